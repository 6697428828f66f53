#include "quilmo/utils/FileIO_json.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "FileIO_common.h"

namespace quilmo::utils::FileIO {

namespace {

using json = nlohmann::ordered_json;
// Read into a map-keyed document: inserting many keys stays fast, and the one
// order that matters, that of the boundaries, is kept on the side.
using document = nlohmann::json;

constexpr const char* kFormat = "quilmo.layer_segmentation";
constexpr int kVersion = 1;

json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// A whole number, also when written with a fraction of zero (3.0).
bool whole(const document& v) {
    if (v.is_number_integer()) return true;
    if (!v.is_number_float()) return false;
    const double d = v.get<double>();
    return std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15;
}

json matrix_json(const xt::xtensor<double, 2>& m) {
    json rows = json::array();
    for (std::size_t i = 0; i < m.shape(0); ++i) {
        json row = json::array();
        for (std::size_t j = 0; j < m.shape(1); ++j) row.push_back(number(m(i, j)));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Rows of numbers (null = NaN), all of one length.
xt::xtensor<double, 2> matrix_from_json(const document& j, const std::string& path, const std::string& field) {
    if (!j.is_array()) detail::fail_read(path, "'" + field + "' must be a list of rows");
    const std::size_t rows = j.size();
    const std::size_t cols = rows ? (j[0].is_array() ? j[0].size() : 0) : 0;
    xt::xtensor<double, 2> m = xt::xtensor<double, 2>::from_shape({rows, cols});
    for (std::size_t i = 0; i < rows; ++i) {
        const document& row = j[i];
        if (!row.is_array() || row.size() != cols)
            detail::fail_read(path, "'" + field + "' must be rows of equal length");
        for (std::size_t c = 0; c < cols; ++c) {
            const document& v = row[c];
            if (v.is_null()) m(i, c) = std::numeric_limits<double>::quiet_NaN();
            else if (v.is_number()) m(i, c) = v.get<double>();
            else detail::fail_read(path, "'" + field + "' holds a value that is not a number");
        }
    }
    return m;
}

// A size: a whole number from 0 up, taken exactly (no detour through double
// that would turn 2^64-1 into 0).
std::size_t size_from_json(const document& v, const std::string& path) {
    if (v.is_number_unsigned()) return static_cast<std::size_t>(v.get<std::uint64_t>());
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::size_t>(v.get<std::int64_t>());
    if (whole(v) && v.get<double>() >= 0) return static_cast<std::size_t>(v.get<double>());
    detail::fail_read(path, "'volume_size' must hold whole sizes");
}

// Builds the document from the parser's events. Nesting is limited before
// anything is built, so that a file of deeply nested arrays cannot exhaust the
// stack; a key given twice in one object is refused rather than silently
// letting one value win.
class Builder : public nlohmann::json_sax<document> {
public:
    document root;
    std::vector<std::string> curve_keys;  // the keys of the top-level "curves" object, in file order
    std::string error;                    // why the build stopped, when it was the builder

    bool null() override { return place(document(nullptr)) != nullptr; }
    bool boolean(bool v) override { return place(document(v)) != nullptr; }
    bool number_integer(number_integer_t v) override { return place(document(v)) != nullptr; }
    bool number_unsigned(number_unsigned_t v) override { return place(document(v)) != nullptr; }
    bool number_float(number_float_t v, const string_t&) override { return place(document(v)) != nullptr; }
    bool string(string_t& v) override { return place(document(std::move(v))) != nullptr; }
    bool binary(binary_t& v) override { return place(document(std::move(v))) != nullptr; }
    bool start_object(std::size_t) override { return open(document::object()); }
    bool start_array(std::size_t) override { return open(document::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        key_ = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        parse_message_ = e.what();
        return false;
    }
    const std::string& parse_message() const { return parse_message_; }

private:
    document* place(document&& v) {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        document& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        auto& object = top.get_ref<document::object_t&>();
        auto [it, inserted] = object.emplace(key_, std::move(v));
        if (!inserted) {
            error = "the key \"" + key_ + "\" appears twice in one object";
            return nullptr;
        }
        if (&top == curves_) curve_keys.push_back(key_);
        return &it->second;
    }
    bool open(document&& container) {
        if (stack_.size() >= static_cast<std::size_t>(detail::kMaxNesting)) {
            error = "nested more than " + std::to_string(detail::kMaxNesting) + " levels deep";
            return false;
        }
        const bool is_curves = stack_.size() == 1 && key_ == "curves" && container.is_object();
        document* placed = place(std::move(container));
        if (!placed) return false;
        if (is_curves && !curves_) curves_ = placed;
        stack_.push_back(placed);
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }
    std::vector<document*> stack_;
    std::string key_;
    document* curves_ = nullptr;
    std::string parse_message_;
};

}  // namespace

CurveDataPtr read_curve_json_file(const std::string& path) {
    return detail::guard_memory(path, [&] {
        const std::string bytes = detail::read_all_bytes(path);
        if (bytes.empty()) detail::fail_read(path, "the file is empty");
        Builder built;
        if (!document::sax_parse(bytes, &built)) {
            if (!built.error.empty()) detail::fail_read(path, built.error);
            detail::fail_read(path, "malformed JSON (" + built.parse_message() + ")");
        }
        const document& doc = built.root;
        if (!doc.is_object()) detail::fail_read(path, "not a segmentation file (the top level is not an object)");
        if (auto it = doc.find("format"); it != doc.end() && (!it->is_string() || it->get<std::string>() != kFormat))
            detail::fail_read(path, "not a segmentation file (format " + it->dump() + ")");
        if (auto it = doc.find("version"); it != doc.end()) {
            if (!it->is_number_integer()) detail::fail_read(path, "'version' must be a whole number");
            if (it->is_number_unsigned() ? it->get<std::uint64_t>() > kVersion : it->get<std::int64_t>() > kVersion)
                detail::fail_read(path, "written by a later version (" + it->dump() + ") than this reader knows (" +
                                            std::to_string(kVersion) + ")");
            if (it->get<std::int64_t>() < 1)
                detail::fail_read(path, "an unknown version " + it->dump() + " (versions start at 1)");
        }
        auto curves = doc.find("curves");
        if (curves == doc.end()) detail::fail_read(path, "not a segmentation file (no 'curves')");
        if (!curves->is_object()) detail::fail_read(path, "'curves' must be an object of boundaries");

        auto rec = std::make_shared<CurveData>();
        for (const auto& key : built.curve_keys)
            rec->curves.insert_or_assign(key, matrix_from_json(curves->at(key), path, "curves." + key));
        if (auto it = doc.find("volume_size"); it != doc.end()) {
            if (!it->is_array()) detail::fail_read(path, "'volume_size' must be a list of sizes");
            for (const document& v : *it) rec->volume_size.push_back(size_from_json(v, path));
        }
        for (const char* name : {"permute", "flip"}) {
            auto it = doc.find(name);
            if (it == doc.end()) continue;
            if (!it->is_string()) detail::fail_read(path, std::string("'") + name + "' must be text");
            (std::string(name) == "permute" ? rec->permute : rec->flip) = it->get<std::string>();
        }
        if (auto it = doc.find("flatten_offset"); it != doc.end()) {
            if (it->is_number()) rec->flatten_offset = it->get<double>();
            else if (it->is_null()) rec->flatten_offset = std::numeric_limits<double>::quiet_NaN();
            else rec->flatten_offset = matrix_from_json(*it, path, "flatten_offset");
        }
        if (auto it = doc.find("flatten_baseline"); it != doc.end()) {
            if (!whole(*it) || std::fabs(it->get<double>()) > 1e9)
                detail::fail_read(path, "'flatten_baseline' must be a whole number");
            rec->flatten_baseline = static_cast<int>(it->get<double>());
        }
        detail::check_record(path, *rec);
        return rec;
    });
}

void write_curve_json_file(const std::string& path, const CurveData& record) {
    json doc;
    doc["format"] = kFormat;
    doc["version"] = kVersion;
    doc["volume_size"] = record.volume_size;
    doc["permute"] = record.permute;
    doc["flip"] = record.flip;
    if (const auto* d = std::get_if<double>(&record.flatten_offset)) doc["flatten_offset"] = number(*d);
    else doc["flatten_offset"] = matrix_json(std::get<xt::xtensor<double, 2>>(record.flatten_offset));
    doc["flatten_baseline"] = record.flatten_baseline;
    json curves = json::object();
    for (const auto& [key, curve] : record.curves) curves[key] = matrix_json(curve);
    doc["curves"] = std::move(curves);
    detail::write_file_atomically(path, doc.dump());
}

}  // namespace quilmo::utils::FileIO
