#include "quilmo/utils/FileIO_json.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "FileIO_common.h"

namespace quilmo::utils::FileIO {

namespace {

using json = nlohmann::ordered_json;

constexpr const char* kFormat = "quilmo.layer_segmentation";
constexpr int kVersion = 1;

json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// A whole number, also when written with a fraction of zero (3.0).
bool whole(const json& v) {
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
xt::xtensor<double, 2> matrix_from_json(const json& j, const std::string& path, const std::string& field) {
    if (!j.is_array()) detail::fail_read(path, "'" + field + "' must be a list of rows");
    const std::size_t rows = j.size();
    const std::size_t cols = rows ? (j[0].is_array() ? j[0].size() : 0) : 0;
    xt::xtensor<double, 2> m = xt::xtensor<double, 2>::from_shape({rows, cols});
    for (std::size_t i = 0; i < rows; ++i) {
        const json& row = j[i];
        if (!row.is_array() || row.size() != cols)
            detail::fail_read(path, "'" + field + "' must be rows of equal length");
        for (std::size_t c = 0; c < cols; ++c) {
            const json& v = row[c];
            if (v.is_null()) m(i, c) = std::numeric_limits<double>::quiet_NaN();
            else if (v.is_number()) m(i, c) = v.get<double>();
            else detail::fail_read(path, "'" + field + "' holds a value that is not a number");
        }
    }
    return m;
}

}  // namespace

CurveDataPtr read_curve_json_file(const std::string& path) {
    const std::string bytes = detail::read_all_bytes(path);
    if (bytes.empty()) detail::fail_read(path, "the file is empty");
    json doc;
    try {
        doc = json::parse(bytes);
    } catch (const json::exception& e) {
        detail::fail_read(path, std::string("malformed JSON (") + e.what() + ")");
    }
    if (!doc.is_object()) detail::fail_read(path, "not a segmentation file (the top level is not an object)");
    if (auto it = doc.find("format"); it != doc.end() && (!it->is_string() || it->get<std::string>() != kFormat))
        detail::fail_read(path, "not a segmentation file (format " + it->dump() + ")");
    if (auto it = doc.find("version"); it != doc.end()) {
        if (!it->is_number_integer()) detail::fail_read(path, "'version' must be a whole number");
        if (it->get<long long>() > kVersion)
            detail::fail_read(path, "written by a later version (" + it->dump() + ") than this reader knows (" +
                                        std::to_string(kVersion) + ")");
    }
    auto curves = doc.find("curves");
    if (curves == doc.end()) detail::fail_read(path, "not a segmentation file (no 'curves')");
    if (!curves->is_object()) detail::fail_read(path, "'curves' must be an object of boundaries");

    auto rec = std::make_shared<CurveData>();
    for (const auto& [key, value] : curves->items())
        rec->curves.insert_or_assign(key, matrix_from_json(value, path, "curves." + key));
    if (auto it = doc.find("volume_size"); it != doc.end()) {
        if (!it->is_array()) detail::fail_read(path, "'volume_size' must be a list of sizes");
        for (const json& v : *it) {
            if (!whole(v) || v.get<double>() < 0) detail::fail_read(path, "'volume_size' must hold whole sizes");
            rec->volume_size.push_back(static_cast<std::size_t>(v.get<double>()));
        }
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
    return rec;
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
