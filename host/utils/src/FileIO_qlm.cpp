#include "quilmo/utils/FileIO_qlm.h"

#include <zlib.h>

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "FileIO_common.h"

static_assert(std::endian::native == std::endian::little, "the .qlm codec assumes a little-endian machine");

namespace quilmo::utils::FileIO {

namespace {

constexpr char kMagic[8] = {'Q', 'L', 'M', 'D', 'A', 'T', 'A', '\0'};
constexpr std::uint32_t kVersion = 1;
constexpr int kMaxDepth = 256;

enum Tag : std::uint8_t { Null = 0, Bool, Int, Float, Text, ArrayTag, List, Map, Record };

// ---- writing -------------------------------------------------------------------

class Writer {
public:
    std::string out;

    template <typename T>
    void put(T v) {
        char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        out.append(b, sizeof(T));
    }
    void size(std::size_t n) { put<std::uint64_t>(n); }
    void text(const std::string& s) {
        size(s.size());
        out.append(s);
    }
    void matrix(const xt::xtensor<double, 2>& m) {
        size(m.shape(0));
        size(m.shape(1));
        out.append(reinterpret_cast<const char*>(m.data()), m.size() * sizeof(double));
    }

    void value(const Value& v) {
        std::visit([this](const auto& x) { this->item(x); }, v.storage());
    }

private:
    void item(std::monostate) { put<std::uint8_t>(Null); }
    void item(bool b) {
        put<std::uint8_t>(Bool);
        put<std::uint8_t>(b ? 1 : 0);
    }
    void item(std::int64_t i) {
        put<std::uint8_t>(Int);
        put(i);
    }
    void item(double d) {
        put<std::uint8_t>(Float);
        put(d);
    }
    void item(const std::string& s) {
        put<std::uint8_t>(Text);
        text(s);
    }
    void item(const ArrayPtr& a) {
        if (!a) return item(std::monostate{});
        put<std::uint8_t>(ArrayTag);
        put<std::uint32_t>(static_cast<std::uint32_t>(a->dimension()));
        for (std::size_t s : a->shape()) size(s);
        // Contiguous row-major storage: xarray's default layout.
        out.append(reinterpret_cast<const char*>(a->data()), a->size() * sizeof(float));
    }
    void item(const CurveDataPtr& r) {
        if (!r) return item(std::monostate{});
        put<std::uint8_t>(Record);
        size(r->curves.size());
        for (const auto& [key, curve] : r->curves) {
            text(key);
            matrix(curve);
        }
        size(r->volume_size.size());
        for (std::size_t s : r->volume_size) size(s);
        text(r->permute);
        text(r->flip);
        if (const auto* d = std::get_if<double>(&r->flatten_offset)) {
            put<std::uint8_t>(0);
            put(*d);
        } else {
            put<std::uint8_t>(1);
            matrix(std::get<xt::xtensor<double, 2>>(r->flatten_offset));
        }
        put<std::int64_t>(r->flatten_baseline);
    }
    void item(const ValueList& l) {
        put<std::uint8_t>(List);
        size(l.size());
        for (const auto& e : l) value(e);
    }
    void item(const ValueMap& m) {
        put<std::uint8_t>(Map);
        size(m.size());
        for (const auto& [k, e] : m) {
            text(k);
            value(e);
        }
    }
};

std::string gzip(const std::string& data, const std::string& path) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        detail::fail_write(path, "cannot start compression");
    std::string out;
    out.resize(deflateBound(&zs, data.size()));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    // zlib counts in 32-bit units: feed large inputs in slices.
    std::size_t in_left = data.size();
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        const auto in_now = static_cast<uInt>(std::min<std::size_t>(in_left, std::numeric_limits<uInt>::max()));
        zs.avail_in = in_now;
        const std::size_t out_left = out.size() - zs.total_out;
        zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out_left, std::numeric_limits<uInt>::max()));
        rc = deflate(&zs, in_left == in_now ? Z_FINISH : Z_NO_FLUSH);
        in_left -= in_now - zs.avail_in;
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            deflateEnd(&zs);
            detail::fail_write(path, "compression failed");
        }
    }
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// ---- reading -------------------------------------------------------------------

std::string gunzip(const std::string& data, const std::string& path) {
    if (data.empty()) detail::fail_read(path, "the file is empty");
    if (data.size() < 2 || static_cast<unsigned char>(data[0]) != 0x1f || static_cast<unsigned char>(data[1]) != 0x8b)
        detail::fail_read(path, "not a .qlm file (not gzip-compressed)");
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) detail::fail_read(path, "cannot start decompression");
    std::string out;
    const char* next = data.data();
    std::size_t in_left = data.size();
    constexpr std::size_t kChunk = 1 << 22;
    auto stop = [&](const char* why) {
        inflateEnd(&zs);
        detail::fail_read(path, why);
    };
    for (;;) {
        // zlib counts in 32-bit units: feed large inputs in slices.
        if (zs.avail_in == 0 && in_left > 0) {
            const auto now = static_cast<uInt>(std::min<std::size_t>(in_left, std::numeric_limits<uInt>::max()));
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(next));
            zs.avail_in = now;
            next += now;
            in_left -= now;
        }
        const std::size_t old = out.size();
        out.resize(old + kChunk);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + old);
        zs.avail_out = static_cast<uInt>(kChunk);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        out.resize(old + (kChunk - zs.avail_out));
        if (rc == Z_STREAM_END) break;
        const bool input_gone = zs.avail_in == 0 && in_left == 0;
        if (rc == Z_OK && !(input_gone && zs.avail_out != 0)) continue;
        if (rc == Z_OK || (rc == Z_BUF_ERROR && input_gone)) stop("truncated (the compressed data ends early)");
        if (rc == Z_BUF_ERROR) continue;
        stop("corrupt compressed data");
    }
    inflateEnd(&zs);
    return out;
}

class Reader {
public:
    Reader(const std::string& data, const std::string& path) : data_(data), path_(path) {}

    [[noreturn]] void fail(const std::string& why) const {
        detail::fail_read(path_, "malformed content at byte " + std::to_string(pos_) + ": " + why);
    }
    std::size_t left() const { return data_.size() - pos_; }
    const char* take(std::size_t n) {
        if (n > left()) fail("the data ends early");
        const char* p = data_.data() + pos_;
        pos_ += n;
        return p;
    }
    template <typename T>
    T get() {
        T v;
        std::memcpy(&v, take(sizeof(T)), sizeof(T));
        return v;
    }
    // A count of items that each take at least `min_bytes`: never more than the data can hold.
    std::size_t count(std::size_t min_bytes) {
        const auto n = get<std::uint64_t>();
        if (n > left() / min_bytes) fail("a count of " + std::to_string(n) + " is larger than the data");
        return static_cast<std::size_t>(n);
    }
    std::string text() {
        const std::size_t n = count(1);
        return std::string(take(n), n);
    }
    bool at_end() const { return pos_ == data_.size(); }

    xt::xtensor<double, 2> matrix() {
        const auto rows = get<std::uint64_t>();
        const auto cols = get<std::uint64_t>();
        if (cols != 0 && rows > left() / sizeof(double) / cols) fail("a boundary larger than the data");
        xt::xtensor<double, 2> m = xt::xtensor<double, 2>::from_shape({rows, cols});
        std::memcpy(m.data(), take(m.size() * sizeof(double)), m.size() * sizeof(double));
        return m;
    }

    Value value(int depth) {
        if (depth > kMaxDepth) fail("nested too deeply");
        const auto tag = get<std::uint8_t>();
        switch (tag) {
            case Null: return Value();
            case Bool: {
                const auto b = get<std::uint8_t>();
                if (b > 1) fail("a bool that is neither 0 nor 1");
                return Value(b == 1);
            }
            case Int: return Value(get<std::int64_t>());
            case Float: return Value(get<double>());
            case Text: return Value(text());
            case ArrayTag: return Value(array());
            case List: {
                ValueList l;
                const std::size_t n = count(1);
                l.reserve(n);
                for (std::size_t i = 0; i < n; ++i) l.push_back(value(depth + 1));
                return Value(std::move(l));
            }
            case Map: {
                ValueMap m;
                const std::size_t n = count(2);
                for (std::size_t i = 0; i < n; ++i) {
                    std::string key = text();
                    if (m.contains(key)) fail("the key '" + key + "' appears twice in one map");
                    m.insert_or_assign(key, value(depth + 1));
                }
                return Value(std::move(m));
            }
            case Record: return Value(record());
            default: fail("unknown value tag " + std::to_string(tag));
        }
    }

private:
    ArrayPtr array() {
        const auto ndim = get<std::uint32_t>();
        if (ndim > 32) fail("an array of " + std::to_string(ndim) + " axes");
        std::vector<std::size_t> shape(ndim);
        std::uint64_t count = 1;
        bool empty = false;
        for (auto& s : shape) {
            s = static_cast<std::size_t>(get<std::uint64_t>());
            if (s == 0) empty = true;
            else if (!empty && count > std::numeric_limits<std::uint64_t>::max() / s) fail("an array larger than the data");
            else if (!empty) count *= s;
        }
        if (empty) count = 0;
        if (count > left() / sizeof(float)) fail("an array larger than the data");
        auto a = std::make_shared<Array>(Array::from_shape(shape));
        const char* bytes = take(count * sizeof(float));
        if (count) std::memcpy(a->data(), bytes, count * sizeof(float));
        return a;
    }

    CurveDataPtr record() {
        auto r = std::make_shared<CurveData>();
        const std::size_t n = count(24);
        for (std::size_t i = 0; i < n; ++i) {
            std::string key = text();
            if (r->curves.contains(key)) fail("the boundary '" + key + "' appears twice");
            r->curves.insert_or_assign(key, matrix());
        }
        const std::size_t nsizes = count(8);
        for (std::size_t i = 0; i < nsizes; ++i) r->volume_size.push_back(static_cast<std::size_t>(get<std::uint64_t>()));
        r->permute = text();
        r->flip = text();
        const auto kind = get<std::uint8_t>();
        if (kind == 0) r->flatten_offset = get<double>();
        else if (kind == 1) r->flatten_offset = matrix();
        else fail("an unknown flatten offset kind");
        const auto baseline = get<std::int64_t>();
        if (baseline < std::numeric_limits<int>::min() || baseline > std::numeric_limits<int>::max())
            fail("a flatten baseline out of range");
        r->flatten_baseline = static_cast<int>(baseline);
        return r;
    }

    const std::string& data_;
    const std::string& path_;
    std::size_t pos_ = 0;
};

}  // namespace

ValueMap read_qlm_file(const std::string& path) {
    const std::string content = gunzip(detail::read_all_bytes(path), path);
    Reader in(content, path);
    if (content.size() < sizeof kMagic || std::memcmp(content.data(), kMagic, sizeof kMagic) != 0)
        detail::fail_read(path, "not a .qlm file (no QLMDATA mark)");
    in.take(sizeof kMagic);
    const auto version = in.get<std::uint32_t>();
    if (version != kVersion)
        detail::fail_read(path, "unsupported format version " + std::to_string(version) + " (this reader knows version " +
                                    std::to_string(kVersion) + ")");
    Value root = in.value(0);
    if (!root.is_map()) detail::fail_read(path, "malformed content: the top level is not a map");
    if (!in.at_end()) in.fail("unexpected data after the content");
    return std::move(root.as_map());
}

void write_qlm_file(const std::string& path, const ValueMap& data, const std::string& compression) {
    if (compression != "gzip")
        throw std::invalid_argument("Unsupported compression '" + compression + "' for '" + path + "': use \"gzip\"");
    Writer w;
    w.out.append(kMagic, sizeof kMagic);
    w.put<std::uint32_t>(kVersion);
    w.value(Value(data));
    detail::write_file_atomically(path, gzip(w.out, path));
}

CurveDataPtr read_curve_qlm_file(const std::string& path) {
    const ValueMap root = read_qlm_file(path);
    CurveDataPtr record;
    try {
        if (auto it = root.find("curve"); it != root.end()) record = detail::record_from_value(it->second, "'curve'");
        else record = detail::record_from_value(Value(root), "the top level");
    } catch (const std::runtime_error& e) {
        detail::fail_read(path, std::string("no segmentation record: ") + e.what());
    }
    detail::check_record(path, *record);
    return record;
}

void write_curve_qlm_file(const std::string& path, const CurveData& record, const std::string& compression) {
    write_qlm_file(path, ValueMap{{"curve", Value(std::make_shared<CurveData>(record))}}, compression);
}

}  // namespace quilmo::utils::FileIO
