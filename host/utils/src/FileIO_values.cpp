/*
 * Encodes Value trees into bytes and decodes them back. Each value is a one-byte tag from Tag
 * followed by its payload. Every size and count is a 64-bit integer, and every number uses the
 * machine's little-endian layout; null arrays and null records are written as Null. ValueDecoder
 * pulls bytes from a source and checks each count against the bytes the source can still hold. It
 * keeps running totals of items and text bytes across the whole decode, so a short or inflated
 * stream fails with its byte position instead of allocating what it claims.
 */
#include "FileIO_values.h"

#include <bit>
#include <cstring>
#include <limits>

static_assert(std::endian::native == std::endian::little, "the value encoding assumes a little-endian machine");

namespace quilmo::utils::FileIO::detail {

namespace {

// The numeric tag values are part of the format, from Null at 0 up to Record at 8, so reordering
// them changes what every file means.
enum Tag : std::uint8_t { Null = 0, Bool, Int, Float, Text, ArrayTag, List, Map, Record };

class Encoder {
public:
    explicit Encoder(std::string& out) : out_(out) {}

    template <typename T>
    void put(T v) {
        char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        out_.append(b, sizeof(T));
    }
    // Sizes and counts are always 8 bytes, whatever size_t is.
    void size(std::size_t n) { put<std::uint64_t>(n); }
    void text(const std::string& s) {
        size(s.size());
        out_.append(s);
    }
    // Writes rows, columns, then rows x columns doubles in the tensor's row-major order; a 2x3
    // matrix takes 16 + 48 bytes.
    void matrix(const xt::xtensor<double, 2>& m) {
        size(m.shape(0));
        size(m.shape(1));
        out_.append(reinterpret_cast<const char*>(m.data()), m.size() * sizeof(double));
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
        // A null array is written as Null, so it reads back as a null Value, not as an array.
        if (!a) return item(std::monostate{});
        put<std::uint8_t>(ArrayTag);
        // Writes the axis count as 32 bits and each axis as 64 bits, then the floats; the reader
        // refuses more than 32 axes.
        put<std::uint32_t>(static_cast<std::uint32_t>(a->dimension()));
        for (std::size_t s : a->shape()) size(s);
        // Contiguous row-major storage: xarray's default layout.
        out_.append(reinterpret_cast<const char*>(a->data()), a->size() * sizeof(float));
    }
    void item(const CurveDataPtr& r) {
        if (!r) return item(std::monostate{});
        // A record is written as the boundary count, each name and its matrix, the volume size
        // count and sizes, permute, flip, a kind byte (0 then one double, 1 then a matrix), and
        // the baseline as 64 bits.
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

    std::string& out_;
};

}  // namespace

void encode_value(std::string& out, const Value& value) { Encoder(out).value(value); }

std::size_t MemorySource::read(char* out, std::size_t n) {
    // Copies what is left, up to n. At the end it returns 0, which take reports as an early end.
    const std::size_t k = std::min(n, bytes_.size() - pos_);
    std::memcpy(out, bytes_.data() + pos_, k);
    pos_ += k;
    return k;
}

void ValueDecoder::fail(const std::string& why) const { fail_at(pos_, why); }

void ValueDecoder::fail_at(std::uint64_t pos, const std::string& why) const {
    fail_read(path_, "malformed content at byte " + std::to_string(pos) + ": " + why);
}

void ValueDecoder::take(char* out, std::size_t n) {
    const std::size_t got = in_.read(out, n);
    // pos_ moves by what was read even when the read is short, so the failure points at where the
    // data ran out.
    pos_ += got;
    if (got < n) fail("the data ends early");
}

// A count of things that each take at least `min_bytes`: never more than the
// data can still hold.
std::size_t ValueDecoder::count(std::size_t min_bytes) {
    const auto n = get<std::uint64_t>();
    // min_bytes is the least one thing can be encoded in, and dividing avoids overflow. With 100
    // bytes left, a map count (9 bytes each: a key length and a tag) above 11 fails.
    if (n > in_.most_left() / min_bytes) fail("a count of " + std::to_string(n) + " is larger than the data");
    return static_cast<std::size_t>(n);
}

// As count, for list items, map entries and boundaries: each costs far more
// memory than the bytes it is stored in, so their total is limited too.
std::size_t ValueDecoder::items(std::size_t min_bytes) {
    const std::size_t n = count(min_bytes);
    // items_ totals across the whole decode, not per list.
    items_ += n;
    if (items_ > kMaxItems) fail("more than " + std::to_string(kMaxItems) + " list items and map entries");
    return n;
}

std::string ValueDecoder::text(const char* what) {
    const std::size_t n = count(1);
    // The text total is kept across the whole decode and checked before the string is allocated.
    text_bytes_ += n;
    if (text_bytes_ > max_text_bytes_) fail("more than " + std::to_string(max_text_bytes_) + " bytes of text");
    std::string s(n, '\0');
    const std::uint64_t start = pos_;
    take(s.data(), n);
    // A UTF-8 failure is reported at the text's first byte, not after it.
    if (require_utf8_ && !is_valid_utf8(s)) fail_at(start, std::string(what) + " is not valid UTF-8");
    return s;
}

xt::xtensor<double, 2> ValueDecoder::matrix(const char* what) {
    const auto rows = get<std::uint64_t>();
    const auto cols = get<std::uint64_t>();
    // The stride of the rows is the number of columns, also when there are no
    // rows: both axes count, as for arrays.
    const auto extent = checked_mul(std::max<std::uint64_t>(rows, 1), std::max<std::uint64_t>(cols, 1));
    if (!extent || *extent > kMaxElements)
        fail(std::string(what) + " of " + std::to_string(rows) + " x " + std::to_string(cols) + " values, more than " +
             std::to_string(kMaxElements));
    // With both axes nonzero, rows * cols equals the checked extent, and with either axis zero it
    // is 0, so the product cannot wrap here.
    if (rows * cols > in_.most_left() / sizeof(double)) fail(std::string(what) + " larger than the data");
    xt::xtensor<double, 2> m = xt::xtensor<double, 2>::from_shape({rows, cols});
    take(reinterpret_cast<char*>(m.data()), m.size() * sizeof(double));
    return m;
}

Value ValueDecoder::value(int depth) {
    // Each list item and map value is decoded one level deeper than its container.
    if (depth > max_depth_) fail("nested more than " + std::to_string(max_depth_) + " levels deep");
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
        case Text: return Value(text("a text"));
        case ArrayTag: return Value(array());
        case List: {
            ValueList l;
            // List items take at least a tag byte each, hence min_bytes 1.
            const std::size_t n = items(1);
            // Grown as the items arrive, not reserved for what the count claims.
            l.reserve(std::min<std::size_t>(n, 4096));
            for (std::size_t i = 0; i < n; ++i) l.push_back(value(depth + 1));
            return Value(std::move(l));
        }
        case Map: {
            ValueMap m;
            // Map entries take at least 9 bytes: an 8-byte key length and a value tag.
            const std::size_t n = items(9);
            for (std::size_t i = 0; i < n; ++i) {
                std::string key = text("a map key");
                // A duplicate key is refused rather than letting the later value win.
                if (m.contains(key)) fail("the key '" + key + "' appears twice in one map");
                m.insert_or_assign(key, value(depth + 1));
            }
            return Value(std::move(m));
        }
        case Record: return Value(record());
        default: fail("unknown value tag " + std::to_string(tag));
    }
}

ArrayPtr ValueDecoder::array() {
    const auto ndim = get<std::uint32_t>();
    // More than 32 axes is refused before the shape vector is sized.
    if (ndim > 32) fail("an array of " + std::to_string(ndim) + " axes");
    std::vector<std::size_t> shape(ndim);
    std::uint64_t extent = 1;  // product of the axes other than zero
    bool empty = false;
    for (auto& s : shape) {
        const auto axis = get<std::uint64_t>();
        // A zero axis is noted but left out of the product, so the nonzero axes are still bounded.
        // For example, {3, 0, 5} gives an extent of 15 and a count of 0, and no data is read.
        if (axis == 0) {
            empty = true;
        } else {
            const auto e = checked_mul(extent, axis);
            if (!e || *e > kMaxElements) fail("an array of more than " + std::to_string(kMaxElements) + " elements");
            extent = *e;
        }
        s = static_cast<std::size_t>(axis);
    }
    const std::uint64_t count = empty ? 0 : extent;
    if (count > in_.most_left() / sizeof(float)) fail("an array larger than the data");
    auto a = std::make_shared<Array>(Array::from_shape(shape));
    if (count) take(reinterpret_cast<char*>(a->data()), count * sizeof(float));
    return a;
}

CurveDataPtr ValueDecoder::record() {
    auto r = std::make_shared<CurveData>();
    // Each boundary takes at least 24 bytes: a name length and the matrix's two sizes.
    const std::size_t n = items(24);
    for (std::size_t i = 0; i < n; ++i) {
        std::string key = text("a boundary name");
        if (r->curves.contains(key)) fail("the boundary '" + key + "' appears twice");
        r->curves.insert_or_assign(key, matrix("a boundary"));
    }
    // Volume sizes take 8 bytes each and are not counted as items.
    const std::size_t nsizes = count(8);
    for (std::size_t i = 0; i < nsizes; ++i) r->volume_size.push_back(static_cast<std::size_t>(get<std::uint64_t>()));
    r->permute = text("the record's permute text");
    r->flip = text("the record's flip text");
    const auto kind = get<std::uint8_t>();
    if (kind == 0) r->flatten_offset = get<double>();
    else if (kind == 1) r->flatten_offset = matrix("a flatten offset");
    else fail("an unknown flatten offset kind");
    const auto baseline = get<std::int64_t>();
    // The baseline is stored as 64 bits but kept as int; values outside int's range are refused
    // rather than cut.
    if (baseline < std::numeric_limits<int>::min() || baseline > std::numeric_limits<int>::max())
        fail("a flatten baseline out of range");
    r->flatten_baseline = static_cast<int>(baseline);
    return r;
}

}  // namespace quilmo::utils::FileIO::detail
