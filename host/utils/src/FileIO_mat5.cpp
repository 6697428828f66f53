#include "FileIO_mat5.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>

#include "FileIO_common.h"
#include "FileIO_mat_array.h"
#include "quilmo/OrderedMap.h"
#include "quilmo/Parallel.h"

namespace quilmo::utils::FileIO::detail {

namespace {

// Element types of version 5 files.
enum : std::uint32_t {
    miINT8 = 1, miUINT8 = 2, miINT16 = 3, miUINT16 = 4, miINT32 = 5, miUINT32 = 6, miSINGLE = 7, miDOUBLE = 9,
    miINT64 = 12, miUINT64 = 13, miMATRIX = 14, miCOMPRESSED = 15, miUTF8 = 16, miUTF16 = 17, miUTF32 = 18
};
// Array classes.
enum : std::uint32_t {
    mxCELL = 1, mxSTRUCT = 2, mxOBJECT = 3, mxCHAR = 4, mxSPARSE = 5, mxDOUBLE = 6, mxSINGLE = 7, mxINT8 = 8,
    mxUINT8 = 9, mxUINT64 = 15, mxFUNCTION = 16, mxOPAQUE = 17
};

// Bytes per element of a numeric element type, 0 for any other type.
std::uint64_t numeric_size(std::uint32_t type) {
    switch (type) {
        case miINT8: case miUINT8: return 1;
        case miINT16: case miUINT16: return 2;
        case miINT32: case miUINT32: case miSINGLE: return 4;
        case miDOUBLE: case miINT64: case miUINT64: return 8;
        default: return 0;
    }
}

// Bytes per character of a text element type, 0 for a type that holds no text.
std::uint64_t text_unit_size(std::uint32_t type) {
    switch (type) {
        case miINT8: case miUINT8: case miUTF8: return 1;
        case miINT16: case miUINT16: case miUTF16: return 2;
        case miINT32: case miUINT32: case miUTF32: return 4;
        default: return 0;
    }
}

std::uint64_t padded(std::uint64_t n) { return (n + 7) / 8 * 8; }

// Sequential bytes of the file or of a compressed element.
class Stream {
public:
    virtual ~Stream() = default;
    virtual void read(char* out, std::uint64_t n) = 0;  // raises when the data ends first
    virtual void skip(std::uint64_t n) = 0;
    // Skips what is left of a variable's declared length after its last part:
    // up to `n` bytes, as many as there are.
    virtual void skip_rest(std::uint64_t n) { skip(n); }
};

class FileStream : public Stream {
public:
    FileStream(int fd, std::uint64_t pos, const std::string& path) : fd_(fd), pos_(pos), path_(path) {}

    void read(char* out, std::uint64_t n) override {
        while (n > 0) {
            if (pos_ >= buffer_at_ && pos_ < buffer_at_ + buffered_) {
                const std::uint64_t take = std::min(n, buffer_at_ + buffered_ - pos_);
                std::memcpy(out, buffer_.data() + (pos_ - buffer_at_), take);
                out += take;
                n -= take;
                pos_ += take;
            } else if (n >= buffer_.size()) {
                read_large(out, n);
                pos_ += n;
                return;
            } else {
                const ssize_t got = pread_some(buffer_.data(), buffer_.size(), pos_);
                if (got <= 0) cut_short();
                buffer_at_ = pos_;
                buffered_ = static_cast<std::uint64_t>(got);
            }
        }
    }
    // Every skip lies inside an element already checked to fit the file.
    void skip(std::uint64_t n) override { pos_ += n; }

private:
    // Positional reads of a few megabytes each keep several cores copying from
    // the page cache at once.
    static constexpr std::size_t kBytesPerThread = std::size_t(8) << 20;
    static constexpr std::size_t kMaxThreads = 8;

    ssize_t pread_some(char* out, std::size_t n, std::uint64_t at) const {
        for (;;) {
            const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            return got;
        }
    }

    void read_large(char* out, std::uint64_t n) const {
        const std::uint64_t at = pos_;
        quilmo::parallel_for(
            static_cast<std::size_t>(n), kBytesPerThread,
            [&](std::size_t begin, std::size_t end) {
                if (!pread_exactly(fd_, out + begin, end - begin, at + begin)) cut_short();
            },
            kMaxThreads);
    }

    [[noreturn]] void cut_short() const { fail_read(path_, "truncated (a variable is cut short)"); }

    int fd_;
    std::uint64_t pos_;
    const std::string& path_;
    std::vector<char> buffer_ = std::vector<char>(std::size_t{1} << 16);
    std::uint64_t buffer_at_ = 0;
    std::uint64_t buffered_ = 0;
};

class InflateStream : public Stream {
public:
    InflateStream(Inflater& inflater, std::string where, const std::string& path)
        : in_(inflater), where_(std::move(where)), path_(path) {}
    void read(char* out, std::uint64_t n) override {
        if (in_.read(out, static_cast<std::size_t>(n)) != n) cut_short();
    }
    void skip(std::uint64_t n) override {
        if (!in_.skip(n)) cut_short();
    }
    // A widely used writer declares a compressed variable longer than the data
    // it compresses: once every part of the variable is there, the stream may
    // end (its checksum checked) before the declared length does.
    void skip_rest(std::uint64_t n) override { in_.skip(n); }

private:
    [[noreturn]] void cut_short() const {
        fail_read(path_, "the compressed data of the variable " + where_ + " ends before the variable does");
    }
    Inflater& in_;
    std::string where_;
    const std::string& path_;
};

Inflater::Input fd_region_input(int fd, std::uint64_t offset, std::uint64_t length) {
    return [fd, offset, length, pos = std::uint64_t{0}](char* buffer, std::size_t capacity) mutable -> std::size_t {
        if (pos >= length) return 0;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, length - pos));
        for (;;) {
            const ssize_t got = ::pread(fd, buffer, want, static_cast<off_t>(offset + pos));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return 0;
            pos += static_cast<std::uint64_t>(got);
            return static_cast<std::size_t>(got);
        }
    };
}

// ---- text ------------------------------------------------------------------------

void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

bool is_surrogate(std::uint32_t c) { return c >= 0xd800 && c <= 0xdfff; }

// Strict UTF-8 to code points; false for anything else.
bool decode_utf8(const std::string& in, std::vector<std::uint32_t>& out) {
    for (std::size_t i = 0; i < in.size();) {
        const auto c = next_utf8(in, i);
        if (!c) return false;
        out.push_back(*c);
    }
    return true;
}

std::size_t utf16_length(const std::vector<std::uint32_t>& code_points) {
    std::size_t n = 0;
    for (auto c : code_points) n += c >= 0x10000 ? 2 : 1;
    return n;
}

std::vector<std::uint32_t> to_utf16(const std::vector<std::uint32_t>& code_points) {
    std::vector<std::uint32_t> units;
    units.reserve(utf16_length(code_points));
    for (auto c : code_points) {
        if (c >= 0x10000) {
            units.push_back(0xd800 + ((c - 0x10000) >> 10));
            units.push_back(0xdc00 + ((c - 0x10000) & 0x3ff));
        } else {
            units.push_back(c);
        }
    }
    return units;
}

// ---- the walk ----------------------------------------------------------------------

enum class Pass { Check, Read };

// A top-level variable's header, as the check pass finds it.
struct Header {
    std::string name;
    std::uint32_t cls = 0;
    bool complex = false;
    std::size_t rank = 0;
    // Unnamed, and in the form of MATLAB's hidden workspace data: a real uint8
    // row whose bytes begin as a MAT stream of their own.
    bool workspace_form = false;
};

// The header of the MAT stream MATLAB nests in its hidden workspace data:
// version 0x0100 and the endian indicator, in either byte order.
bool is_nested_mat_header(const char* p) {
    return (std::memcmp(p, "\x00\x01IM", 4) == 0) || (std::memcmp(p, "\x01\x00MI", 4) == 0);
}

bool is_numeric_class(std::uint32_t cls) { return cls >= mxDOUBLE && cls <= mxUINT64; }

class Walker {
public:
    Walker(const std::string& path, bool swapped) : path_(path), swapped_(swapped) {}

    std::uint32_t u32(const char* p) const {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return swapped_ ? __builtin_bswap32(v) : v;
    }

    // A matrix element's contents of `bytes` bytes. `where` names it in messages
    // (its path below the top-level variable; empty for a top-level variable
    // whose name is not known yet, which is then named by `at`). The check pass
    // returns null and fills `head` for a top-level variable; the read pass
    // returns its value (an array for a numeric one when `as_array`).
    Value matrix(Stream& s, std::uint64_t bytes, int depth, std::string where, std::uint64_t at, Pass pass,
                 Header* head = nullptr, bool as_array = false) {
        where_ = where;
        at_ = at;
        if (depth > kMaxNesting) {
            // A path hundreds of levels long tells a user nothing: the variable's own name does.
            where_ = where_.substr(0, where_.find_first_of("{.("));
            damaged("nested more than " + std::to_string(kMaxNesting) + " levels deep");
        }
        if (bytes == 0) {
            // An empty placeholder, as in an unset cell; at the top level a variable without a name.
            if (head) *head = Header{};
            return Value();
        }
        std::uint64_t left = bytes;

        Tag t = next(s, left);
        if (t.type != miUINT32 || t.bytes != 8) damaged("no array flags");
        const std::string flags = value(s, t, left);
        const std::uint32_t cls = u32(flags.data()) & 0xff;
        const bool complex = u32(flags.data()) & 0x800;
        const bool logical = u32(flags.data()) & 0x200;
        if (cls < mxCELL || cls > mxOPAQUE) damaged("an unknown class " + std::to_string(cls));

        // An opaque object (a MATLAB class instance) may go without dimensions.
        t = next(s, left);
        std::vector<std::size_t> dims;
        std::uint64_t elements = 1;
        // Dimensions are signed 32-bit; some writers store them unsigned.
        const bool dims_unsigned = t.type == miUINT32;
        if (cls != mxOPAQUE || t.type == miINT32 || dims_unsigned) {
            if ((t.type != miINT32 && !dims_unsigned) || t.bytes < 8 || t.bytes % 4 || t.bytes > 4 * 32)
                damaged("a bad dimensions element");
            const std::string dims_bytes = value(s, t, left);
            for (std::size_t i = 0; i < dims_bytes.size(); i += 4) {
                const std::uint32_t raw = u32(dims_bytes.data() + i);
                const std::int64_t d = dims_unsigned ? std::int64_t{raw} : std::int64_t{static_cast<std::int32_t>(raw)};
                if (d < 0) damaged("a negative dimension");
                const auto e = checked_mul(elements, static_cast<std::uint64_t>(d));
                if (!e || *e > kMaxElements) damaged("dimensions of more than " + std::to_string(kMaxElements) + " elements");
                elements = *e;
                dims.push_back(static_cast<std::size_t>(d));
            }
            t = next(s, left);
        }

        // Names are 8-bit text; some writers mark it UTF-8.
        if (t.type != miINT8 && t.type != miUINT8 && t.type != miUTF8) damaged("no name element");
        if (t.bytes > kMaxNameBytes) damaged("a name of " + std::to_string(t.bytes) + " bytes");
        std::string name = value(s, t, left);
        name.resize(::strnlen(name.data(), name.size()));  // some writers pad names with NULs
        if (depth == 0) {
            // Names go on as map keys and into messages: they must be text.
            if (!is_valid_utf8(name))
                fail_read(path_, "the name of the variable at byte " + std::to_string(at_) + " is not valid UTF-8");
            where = name;
            where_ = where;
            if (head) *head = Header{name, cls, complex, dims.size()};
        }
        if (cls == mxFUNCTION || cls == mxOPAQUE) {
            // Not read by the tool: refused by name when asked for; only its extent matters.
            if (pass == Pass::Read) refuse(std::string("a MATLAB ") + (cls == mxFUNCTION ? "function handle" : "opaque object"));
            s.skip(left);
            return Value();
        }

        Value out;
        switch (cls) {
            case mxCELL: {
                if (pass == Pass::Check) count_items(elements);
                ValueList cells;
                for (std::uint64_t i = 0; i < elements; ++i) {
                    Value cell = child(s, left, depth, where + "{" + std::to_string(i + 1) + "}", pass);
                    if (pass == Pass::Read) cells.push_back(std::move(cell));
                }
                out = Value(std::move(cells));
                break;
            }
            case mxSTRUCT:
            case mxOBJECT: {
                if (cls == mxOBJECT) {
                    if (pass == Pass::Read) refuse("a MATLAB object");
                    skip_value(s, next(s, left), left);  // the class name
                }
                t = next(s, left);
                if (t.type != miINT32 || t.bytes != 4) damaged("a bad field name length");
                const std::uint32_t name_length = u32(value(s, t, left).data());
                const Tag names = next(s, left);
                if (names.type != miINT8 && names.type != miUINT8) damaged("no field names");
                if (name_length == 0 ? names.bytes != 0 : names.bytes % name_length != 0) damaged("bad field names");
                const std::uint64_t fields = name_length ? names.bytes / name_length : 0;
                const auto total = checked_mul(elements, fields);
                if (!total) damaged("too many fields");
                if (pass == Pass::Check) {
                    count_items(fields == 0 ? elements : *total);
                    skip_value(s, names, left);
                    for (std::uint64_t i = 0; i < *total; ++i) child(s, left, depth, where, pass);
                    break;
                }
                const std::string packed = value(s, names, left);
                std::vector<std::string> field_names;
                for (std::uint64_t f = 0; f < fields; ++f) {
                    const char* slot = packed.data() + f * name_length;
                    field_names.emplace_back(slot, ::strnlen(slot, name_length));
                    require_utf8_field_name(path_, field_names.back(), where);
                }
                // A struct's fields are told apart by their names: one name
                // given twice would leave one of the two fields unread.
                std::set<std::string_view> seen;
                for (const auto& field : field_names)
                    if (!seen.insert(field).second) damaged("its field '" + field + "' is listed twice");
                ValueList list;
                for (std::uint64_t i = 0; i < elements; ++i) {
                    ValueMap m;
                    for (const auto& field : field_names) m.insert_or_assign(field, child(s, left, depth, where + "." + field, pass));
                    list.emplace_back(std::move(m));
                }
                out = elements == 1 ? std::move(list.front()) : Value(std::move(list));
                break;
            }
            case mxCHAR: {
                t = next(s, left);
                const std::uint64_t unit = text_unit_size(t.type);
                if (unit == 0) damaged("its text is of an unknown type " + std::to_string(t.type));
                const bool ok = t.type == miUTF8 ? t.bytes >= elements && t.bytes / 4 <= elements
                                                 : checked_mul(elements, unit) == t.bytes;
                if (!ok) damaged("it declares " + std::to_string(elements) + " characters but holds " + std::to_string(t.bytes) + " bytes");
                const std::size_t rows = dims.empty() ? 1 : dims[0];
                if (pass == Pass::Check) {
                    bounds_.add_text(elements);
                    if (rows > 1) count_items(rows);
                    skip_value(s, t, left);
                    break;
                }
                out = text(value(s, t, left), t.type, elements, rows);
                break;
            }
            case mxSPARSE:
                if (pass == Pass::Read) refuse(complex ? "complex" : "a MATLAB sparse");
                // Row indices, column starts, values (and imaginary values): each must fit.
                for (int i = 0; i < (complex ? 4 : 3); ++i) skip_value(s, next(s, left), left);
                break;
            default: {  // numeric classes
                if (pass == Pass::Read && complex) refuse("complex");
                t = next(s, left);
                check_data(t, elements, "real");
                if (pass == Pass::Read) {
                    out = numeric(s, t, left, dims, elements, cls, logical, as_array);
                } else if (head && name.empty() && cls == mxUINT8 && !complex && dims.size() == 2 && dims[0] == 1 &&
                           !t.small && t.bytes >= 8) {
                    // Only the first bytes tell whether it holds a nested MAT stream.
                    char lead[8];
                    s.read(lead, sizeof lead);
                    s.skip(t.bytes - sizeof lead);
                    left -= t.bytes;
                    skip_padding(s, t, left);
                    head->workspace_form = is_nested_mat_header(lead);
                } else {
                    skip_value(s, t, left);
                }
                if (complex) {
                    t = next(s, left);
                    check_data(t, elements, "imaginary");
                    skip_value(s, t, left);
                }
            }
        }
        if (depth == 0) s.skip_rest(left);
        else s.skip(left);
        return out;
    }

    [[noreturn]] void damaged(const std::string& what) const {
        fail_read(path_, "the variable " + named() + " is damaged (" + what + ")");
    }

private:
    static constexpr std::uint64_t kMaxNameBytes = 4096;

    struct Tag {
        std::uint32_t type = 0;
        std::uint64_t bytes = 0;
        bool small = false;
        char data[4] = {};  // the value of a small element
    };

    std::string named() const {
        return where_.empty() ? "at byte " + std::to_string(at_) : "'" + where_ + "'";
    }

    [[noreturn]] void refuse(const std::string& what) const {
        fail_read(path_, "the variable " + named() + " is " + what + ", which cannot be read");
    }

    // The next element's tag; `left` is what remains of the enclosing element.
    Tag next(Stream& s, std::uint64_t& left) {
        if (left < 8) damaged("an element is cut short");
        char raw[8];
        s.read(raw, 8);
        left -= 8;
        Tag t;
        const std::uint32_t w = u32(raw);
        if (w >> 16) {
            t.small = true;
            t.type = w & 0xffff;
            t.bytes = w >> 16;
            if (t.bytes > 4) damaged("a small element of " + std::to_string(t.bytes) + " bytes");
            std::memcpy(t.data, raw + 4, 4);
            return t;
        }
        t.type = w;
        t.bytes = u32(raw + 4);
        if (t.bytes > left) damaged("an element of " + std::to_string(t.bytes) + " bytes in " + std::to_string(left));
        return t;
    }

    // A tag's value, as stored, and its padding.
    std::string value(Stream& s, const Tag& t, std::uint64_t& left) {
        if (t.small) return std::string(t.data, t.bytes);
        std::string out(t.bytes, '\0');
        s.read(out.data(), t.bytes);
        left -= t.bytes;
        skip_padding(s, t, left);
        return out;
    }

    void skip_value(Stream& s, const Tag& t, std::uint64_t& left) {
        if (t.small) return;
        s.skip(t.bytes);
        left -= t.bytes;
        skip_padding(s, t, left);
    }

    static void skip_padding(Stream& s, const Tag& t, std::uint64_t& left) {
        const std::uint64_t pad = std::min(padded(t.bytes) - t.bytes, left);
        s.skip(pad);
        left -= pad;
    }

    void count_items(std::uint64_t n) {
        bounds_.add_items(n);
    }

    void check_data(const Tag& t, std::uint64_t elements, const char* part) const {
        const std::uint64_t size = numeric_size(t.type);
        if (size == 0) damaged("its " + std::string(part) + " data is of an unknown type " + std::to_string(t.type));
        const auto need = checked_mul(elements, size);
        if (!need || *need != t.bytes)
            damaged("it declares " + std::to_string(elements) + " elements but its " + part + " data holds " +
                    std::to_string(t.bytes / size));
    }

    // A cell or field: a whole matrix element of its own.
    Value child(Stream& s, std::uint64_t& left, int depth, const std::string& where, Pass pass) {
        const Tag t = next(s, left);
        if (t.type != miMATRIX || t.small) damaged("a cell or field that is not an array");
        const std::string outer = where_;
        Value v = matrix(s, t.bytes, depth + 1, where, at_, pass);
        where_ = outer;
        left -= t.bytes;
        skip_padding(s, t, left);
        return v;
    }

    void swap_units(char* data, std::uint64_t count, std::uint64_t size) const {
        if (!swapped_ || size == 1) return;
        for (std::uint64_t i = 0; i < count; ++i) std::reverse(data + i * size, data + (i + 1) * size);
    }

    template <typename T>
    static double first_as_double(const void* data) {
        T v;
        std::memcpy(&v, data, sizeof v);
        return static_cast<double>(v);
    }

    // The real data of a numeric variable: a number (bool for a logical) when
    // it holds one element, else an array of its dimensions.
    Value numeric(Stream& s, const Tag& t, std::uint64_t& left, const std::vector<std::size_t>& dims,
                  std::uint64_t elements, std::uint32_t cls, bool logical, bool as_array) {
        const std::uint64_t size = numeric_size(t.type);
        // Held in 8-byte words, so that every element type is aligned; filled by the read.
        const auto words = std::make_unique_for_overwrite<std::uint64_t[]>((t.bytes + 7) / 8);
        char* data = reinterpret_cast<char*>(words.get());
        if (t.small) {
            std::memcpy(data, t.data, t.bytes);
        } else {
            s.read(data, t.bytes);
            left -= t.bytes;
            skip_padding(s, t, left);
        }
        swap_units(data, elements, size);
        auto convert = [&](auto kind) {
            using T = decltype(kind);
            if (elements == 1 && !as_array) {
                const double v = first_as_double<T>(data);
                if (logical) return Value(v != 0.0);
                return Value(cls == mxSINGLE ? static_cast<double>(static_cast<float>(v)) : v);
            }
            Array a = Array::from_shape(dims);
            to_row_major_float<T>(data, dims, a.data());
            return Value(make_array(std::move(a)));
        };
        switch (t.type) {
            case miINT8: return convert(std::int8_t{});
            case miUINT8: return convert(std::uint8_t{});
            case miINT16: return convert(std::int16_t{});
            case miUINT16: return convert(std::uint16_t{});
            case miINT32: return convert(std::int32_t{});
            case miUINT32: return convert(std::uint32_t{});
            case miSINGLE: return convert(float{});
            case miDOUBLE: return convert(double{});
            case miINT64: return convert(std::int64_t{});
            default: return convert(std::uint64_t{});
        }
    }

    // A character array: its characters in MATLAB's column-major order, decoded
    // by the element type's encoding, as one text per row (one text for a single
    // row). MATLAB counts a character outside the basic plane as two (UTF-16);
    // other writers count code points, or the bytes of UTF-8: each is accepted
    // where the count tells it.
    Value text(std::string raw, std::uint32_t type, std::uint64_t elements, std::size_t rows) {
        if (elements == 0) return Value(std::string());
        std::vector<std::uint32_t> chars;
        enum class Units { CodePoints, Utf16, Utf8Bytes } units = Units::CodePoints;
        const std::uint64_t unit = text_unit_size(type);
        swap_units(raw.data(), raw.size() / unit, unit);
        if (type == miUTF8) {
            std::vector<std::uint32_t> points;
            if (!decode_utf8(raw, points)) damaged("its text is not valid UTF-8");
            if (points.size() == elements) {
                chars = std::move(points);
            } else if (utf16_length(points) == elements) {
                chars = to_utf16(points);
                units = Units::Utf16;
            } else if (raw.size() == elements) {
                for (char c : raw) chars.push_back(static_cast<unsigned char>(c));
                units = Units::Utf8Bytes;
            } else {
                damaged("it declares " + std::to_string(elements) + " characters but its UTF-8 text holds " +
                        std::to_string(points.size()));
            }
        } else {
            chars.resize(elements);
            for (std::uint64_t i = 0; i < elements; ++i) {
                const char* p = raw.data() + i * unit;
                if (unit == 1) {
                    chars[i] = static_cast<unsigned char>(*p);  // 8-bit character codes
                } else if (unit == 2) {
                    std::uint16_t u;
                    std::memcpy(&u, p, 2);
                    chars[i] = u;
                } else {
                    std::memcpy(&chars[i], p, 4);
                    if (chars[i] > 0x10ffff || is_surrogate(chars[i]))
                        damaged("its text holds the invalid character code " + std::to_string(chars[i]));
                }
            }
            if (unit == 2) units = Units::Utf16;
        }

        const std::size_t cols = static_cast<std::size_t>(elements / rows);
        auto row_text = [&](std::size_t r) {
            std::string out;
            if (units == Units::Utf8Bytes) {
                for (std::size_t c = 0; c < cols; ++c) out += static_cast<char>(chars[r + c * rows]);
                if (!is_valid_utf8(out)) damaged("its text is not valid UTF-8");
                return out;
            }
            return mat_text_row([&](std::size_t i) { return chars[i]; }, r, rows, cols, units == Units::Utf16,
                                [&](const std::string& what) { damaged(what); });
        };
        if (rows == 1) return Value(row_text(0));
        ValueList lines;
        for (std::size_t r = 0; r < rows; ++r) lines.emplace_back(row_text(r));
        return Value(std::move(lines));
    }

    const std::string& path_;
    bool swapped_;
    std::string where_;
    std::uint64_t at_ = 0;
    MatBounds bounds_{path_};
};

// After the variable of a compressed element: the stream must end there, and
// its checksum must match. Decoding on for a little (never through a bomb of
// trailing data) lets a failed checksum speak before the data after the variable.
void finish_compressed(Inflater& inflater, const Walker& w, std::uint64_t at, const std::string& path) {
    char extra[8];
    const std::size_t got = inflater.read(extra, sizeof extra);
    if (got == 0) return;
    if (got == sizeof extra) inflater.skip(std::uint64_t{1} << 16);
    const std::string where = "a compressed element at byte " + std::to_string(at);
    if (got == sizeof extra && w.u32(extra) == miMATRIX) fail_read(path, where + " holds more than one variable");
    fail_read(path, where + " holds data after its variable");
}

}  // namespace

std::string mat_text_row(const std::function<std::uint32_t(std::size_t)>& code, std::size_t row, std::size_t rows,
                         std::size_t cols, bool utf16, const std::function<void(const std::string&)>& damaged) {
    std::string out;
    for (std::size_t c = 0; c < cols; ++c) {
        std::uint32_t ch = code(row + c * rows);
        if (utf16 && is_surrogate(ch)) {
            const std::uint32_t low = c + 1 < cols ? code(row + (c + 1) * rows) : 0;
            if (ch > 0xdbff || low < 0xdc00 || low > 0xdfff) damaged("its text holds an unpaired UTF-16 surrogate");
            ch = 0x10000 + ((ch - 0xd800) << 10) + (low - 0xdc00);
            ++c;
        } else if (ch > 0x10ffff || is_surrogate(ch)) {
            damaged("its text holds the invalid character code " + std::to_string(ch));
        }
        append_utf8(out, ch);
    }
    return out;
}

Mat5File::Mat5File(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) fail_read(path, std::strerror(errno));
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        const int err = errno;
        ::close(fd_);
        fail_read(path, std::strerror(err));
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    try {
        char header[128];
        if (size_ < sizeof header || !pread_exactly(fd_, header, sizeof header, 0)) fail_read(path, "truncated header");
        swapped_ = header[126] == 'M';
        // Where MATLAB's hidden workspace data starts, when the file has any
        // (writers without it leave zeros or spaces, which name no variable).
        std::uint64_t subsystem_offset;
        std::memcpy(&subsystem_offset, header + 116, 8);
        if (swapped_) subsystem_offset = __builtin_bswap64(subsystem_offset);
        Walker walker(path_, swapped_);
        OrderedMap<std::string, Variable> by_name;
        std::uint64_t pos = 128;
        while (pos < size_) {
            const std::uint64_t start = pos;
            if (size_ - pos < 8) fail_read(path_, "truncated (a variable's header is cut short)");
            FileStream fs(fd_, pos, path_);
            char raw[8];
            fs.read(raw, 8);
            const std::uint32_t type = walker.u32(raw), bytes = walker.u32(raw + 4);
            if (bytes > size_ - pos - 8) fail_read(path_, "truncated (a variable's data is cut short)");
            Header head;
            if (type == miCOMPRESSED) {
                const std::string at = "at byte " + std::to_string(pos);
                Inflater inflater(fd_region_input(fd_, pos + 8, bytes), bytes, Inflater::Framing::Zlib, path_);
                InflateStream in(inflater, at, path_);
                char inner[8];
                in.read(inner, 8);
                if (walker.u32(inner) != miMATRIX) fail_read(path_, "a compressed element " + at + " holds no variable");
                const std::uint64_t matrix_bytes = walker.u32(inner + 4);
                if (matrix_bytes > max_decoded_size(bytes))
                    fail_read(path_, "a compressed variable " + at + " declares " + std::to_string(matrix_bytes) +
                                         " bytes, more than its " + std::to_string(bytes) + " compressed bytes can hold");
                walker.matrix(in, matrix_bytes, 0, "", pos, Pass::Check, &head);
                finish_compressed(inflater, walker, pos, path_);
                pos += 8 + std::uint64_t{bytes};
            } else if (type == miMATRIX) {
                walker.matrix(fs, bytes, 0, "", pos, Pass::Check, &head);
                pos += 8 + padded(bytes);
            } else {
                fail_read(path_, "damaged (an element of unknown type " + std::to_string(type) + " at byte " +
                                     std::to_string(pos) + ")");
            }
            if (head.name.empty()) {
                // MATLAB keeps the hidden workspace data of the function handles
                // and objects in a file in an unnamed variable after the user's
                // variables, and records where it starts in the header: not a
                // variable of the user's, so it is passed over. Any other
                // variable without a name is damage (a name lost to damage must
                // not make a variable vanish).
                const bool workspace = start == subsystem_offset || (pos >= size_ && head.workspace_form);
                if (!workspace) fail_read(path_, "the variable at byte " + std::to_string(start) + " has no name");
                continue;
            }
            Variable v;
            v.name = head.name;
            v.volume = head.rank == 3 && is_numeric_class(head.cls) && !head.complex;
            v.is_struct = head.cls == mxSTRUCT;
            v.offset = start;
            by_name.insert_or_assign(head.name, v);
        }
        for (const auto& [name, v] : by_name) variables_.push_back(v);
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

Mat5File::~Mat5File() {
    if (fd_ >= 0) ::close(fd_);
}

Value Mat5File::value(const Variable& v) { return read(v, false); }

ArrayPtr Mat5File::array(const Variable& v) {
    const Value out = read(v, true);
    if (!out.is_array()) fail_read(path_, "the variable '" + v.name + "' is not a numeric array");
    return out.as_array();
}

Value Mat5File::read(const Variable& v, bool as_array) {
    Walker walker(path_, swapped_);
    FileStream fs(fd_, v.offset, path_);
    char raw[8];
    fs.read(raw, 8);
    const std::uint32_t type = walker.u32(raw), bytes = walker.u32(raw + 4);
    if (type != miCOMPRESSED) return walker.matrix(fs, bytes, 0, "", v.offset, Pass::Read, nullptr, as_array);
    const std::string at = "at byte " + std::to_string(v.offset);
    Inflater inflater(fd_region_input(fd_, v.offset + 8, bytes), bytes, Inflater::Framing::Zlib, path_);
    InflateStream in(inflater, at, path_);
    char inner[8];
    in.read(inner, 8);
    return walker.matrix(in, walker.u32(inner + 4), 0, "", v.offset, Pass::Read, nullptr, as_array);
}

}  // namespace quilmo::utils::FileIO::detail
