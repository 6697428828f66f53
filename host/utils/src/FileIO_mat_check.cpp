#include "FileIO_mat_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "FileIO_common.h"

namespace quilmo::utils::FileIO::detail {

namespace {

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

FilePtr open_file(const std::string& path) {
    FilePtr f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) fail_read(path, std::strerror(errno));
    return f;
}

std::uint64_t file_size(std::FILE* f) {
    fseeko(f, 0, SEEK_END);
    const off_t size = ftello(f);
    return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

// ---- version 5 -----------------------------------------------------------------

// Element types of version 5 files.
enum : std::uint32_t {
    miINT8 = 1, miUINT8 = 2, miINT16 = 3, miUINT16 = 4, miINT32 = 5, miUINT32 = 6, miSINGLE = 7, miDOUBLE = 9,
    miINT64 = 12, miUINT64 = 13, miMATRIX = 14, miCOMPRESSED = 15, miUTF8 = 16, miUTF16 = 17, miUTF32 = 18
};
// Array classes.
enum : std::uint32_t {
    mxCELL = 1, mxSTRUCT = 2, mxOBJECT = 3, mxCHAR = 4, mxSPARSE = 5, mxDOUBLE = 6, mxUINT64 = 15,
    mxFUNCTION = 16, mxOPAQUE = 17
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

// Sequential bytes of the file or of a compressed element.
class Stream {
public:
    virtual ~Stream() = default;
    virtual void read(char* out, std::size_t n) = 0;  // raises when the data ends first
    virtual void skip(std::uint64_t n) = 0;
};

class FileStream : public Stream {
public:
    FileStream(std::FILE* f, std::uint64_t pos, const std::string& path) : f_(f), pos_(pos), path_(path) {}
    void read(char* out, std::size_t n) override {
        if (fseeko(f_, static_cast<off_t>(pos_), SEEK_SET) != 0 || std::fread(out, 1, n, f_) != n)
            fail_read(path_, "truncated (a variable is cut short)");
        pos_ += n;
    }
    void skip(std::uint64_t n) override { pos_ += n; }  // every skip lies inside an element already checked to fit

private:
    std::FILE* f_;
    std::uint64_t pos_;
    const std::string& path_;
};

class InflateStream : public Stream {
public:
    InflateStream(Inflater& inflater, const std::string& where, const std::string& path)
        : in_(inflater), where_(where), path_(path) {}
    void read(char* out, std::size_t n) override {
        if (in_.read(out, n) != n) cut_short();
    }
    void skip(std::uint64_t n) override {
        if (!in_.skip(n)) cut_short();
    }

private:
    [[noreturn]] void cut_short() const {
        fail_read(path_, "the compressed data of the variable '" + where_ + "' ends before the variable does");
    }
    Inflater& in_;
    const std::string& where_;
    const std::string& path_;
};

class Mat5Checker {
public:
    Mat5Checker(const std::string& path, bool swapped) : path_(path), swapped_(swapped) {}

    void check_file(std::FILE* f, std::uint64_t size) {
        std::uint64_t pos = 128;
        while (pos < size) {
            if (size - pos < 8) fail_read(path_, "truncated (a variable's header is cut short)");
            FileStream fs(f, pos, path_);
            char raw[8];
            fs.read(raw, 8);
            const std::uint32_t type = u32(raw), bytes = u32(raw + 4);
            if (bytes > size - pos - 8) fail_read(path_, "truncated (a variable's data is cut short)");
            where_ = "at byte " + std::to_string(pos);
            if (type == miCOMPRESSED) {
                Inflater inflater(file_region_input(f, pos + 8, bytes), bytes, Inflater::Framing::Zlib, path_);
                InflateStream in(inflater, where_, path_);
                char inner[8];
                in.read(inner, 8);
                if (u32(inner) != miMATRIX) fail_read(path_, "a compressed element " + where_ + " holds no variable");
                const std::uint64_t matrix_bytes = u32(inner + 4);
                if (matrix_bytes > max_decoded_size(bytes))
                    fail_read(path_, "a compressed variable " + where_ + " declares " + std::to_string(matrix_bytes) +
                                         " bytes, more than its " + std::to_string(bytes) + " compressed bytes can hold");
                check_matrix(in, matrix_bytes, 0);
                pos += 8 + std::uint64_t{bytes};
            } else if (type == miMATRIX) {
                check_matrix(fs, bytes, 0);
                pos += 8 + padded(bytes);
            } else {
                fail_read(path_, "damaged (an element of unknown type " + std::to_string(type) + " " + where_ + ")");
            }
        }
    }

private:
    struct Tag {
        std::uint32_t type = 0;
        std::uint64_t bytes = 0;
        bool small = false;
        char data[4] = {};  // the value of a small element
    };

    static std::uint64_t padded(std::uint64_t n) { return (n + 7) / 8 * 8; }

    std::uint32_t u32(const char* p) const {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return swapped_ ? __builtin_bswap32(v) : v;
    }

    [[noreturn]] void damaged(const std::string& what) const {
        fail_read(path_, "the variable '" + where_ + "' is damaged (" + what + ")");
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

    // Reads a tag's value (at most `cap` bytes of it are kept) and its padding.
    std::string value(Stream& s, const Tag& t, std::uint64_t& left, std::size_t cap = 4096) {
        if (t.small) return std::string(t.data, t.bytes);
        const std::uint64_t keep = std::min<std::uint64_t>(t.bytes, cap);
        std::string out(keep, '\0');
        s.read(out.data(), keep);
        s.skip(t.bytes - keep);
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
        items_ += n;
        if (items_ > kMaxItems)
            fail_read(path_, "more than " + std::to_string(kMaxItems) + " cells, struct elements and fields");
    }

    void check_data(const Tag& t, std::uint64_t elements, const char* part) {
        const std::uint64_t size = numeric_size(t.type);
        if (size == 0) damaged("its " + std::string(part) + " data is of an unknown type " + std::to_string(t.type));
        const auto need = checked_mul(elements, size);
        if (!need || *need != t.bytes)
            damaged("it declares " + std::to_string(elements) + " elements but its " + part + " data holds " +
                    std::to_string(t.bytes / size));
    }

    void check_matrix(Stream& s, std::uint64_t bytes, int depth) {
        if (depth > kMaxNesting) damaged("nested more than " + std::to_string(kMaxNesting) + " levels deep");
        if (bytes == 0) return;  // an empty placeholder, as in an unset cell
        std::uint64_t left = bytes;

        Tag t = next(s, left);
        if (t.type != miUINT32 || t.bytes != 8) damaged("no array flags");
        const std::string flags = value(s, t, left);
        const std::uint32_t cls = u32(flags.data()) & 0xff;
        const bool complex = u32(flags.data()) & 0x800;
        if (cls < mxCELL || cls > mxOPAQUE) damaged("an unknown class " + std::to_string(cls));
        if (cls == mxFUNCTION || cls == mxOPAQUE) {
            // Not read by the tool (refused by name when asked for); only its extent matters.
            s.skip(left);
            return;
        }

        t = next(s, left);
        if (t.type != miINT32 || t.bytes < 8 || t.bytes % 4 || t.bytes > 4 * 32) damaged("a bad dimensions element");
        const std::string dims = value(s, t, left);
        std::uint64_t elements = 1;
        for (std::size_t i = 0; i < dims.size(); i += 4) {
            const auto d = static_cast<std::int32_t>(u32(dims.data() + i));
            if (d < 0) damaged("a negative dimension");
            const auto e = checked_mul(elements, static_cast<std::uint64_t>(d));
            if (!e || *e > kMaxElements) damaged("dimensions of more than " + std::to_string(kMaxElements) + " elements");
            elements = *e;
        }

        t = next(s, left);
        if (t.type != miINT8 && t.type != miUINT8) damaged("no name element");
        const std::string name = value(s, t, left, 256);
        if (depth == 0) where_ = name;

        switch (cls) {
            case mxCELL:
                count_items(elements);
                for (std::uint64_t i = 0; i < elements; ++i) child(s, left, depth);
                break;
            case mxSTRUCT:
            case mxOBJECT: {
                if (cls == mxOBJECT) skip_value(s, next(s, left), left);  // the class name
                t = next(s, left);
                if (t.type != miINT32 || t.bytes != 4) damaged("a bad field name length");
                const std::uint32_t name_length = u32(value(s, t, left).data());
                const Tag names = next(s, left);
                if (names.type != miINT8 && names.type != miUINT8) damaged("no field names");
                if (name_length == 0 ? names.bytes != 0 : names.bytes % name_length != 0) damaged("bad field names");
                const std::uint64_t fields = name_length ? names.bytes / name_length : 0;
                skip_value(s, names, left);
                const auto total = checked_mul(elements, fields);
                if (!total) damaged("too many fields");
                count_items(fields == 0 ? elements : *total);
                for (std::uint64_t i = 0; i < *total; ++i) child(s, left, depth);
                break;
            }
            case mxCHAR: {
                t = next(s, left);
                const std::uint64_t size = t.type == miUTF8 ? 1 : t.type == miUTF16 ? 2 : t.type == miUTF32 ? 4
                                                                                              : numeric_size(t.type);
                if (size == 0) damaged("its text is of an unknown type " + std::to_string(t.type));
                const bool ok = t.type == miUTF8 ? t.bytes >= elements && t.bytes / 4 <= elements
                                                 : checked_mul(elements, size) == t.bytes;
                if (!ok) damaged("it declares " + std::to_string(elements) + " characters but holds " + std::to_string(t.bytes) + " bytes");
                skip_value(s, t, left);
                break;
            }
            case mxSPARSE:
                // Row indices, column starts, values (and imaginary values): each must fit.
                for (int i = 0; i < (complex ? 4 : 3); ++i) skip_value(s, next(s, left), left);
                break;
            default: {  // numeric classes
                t = next(s, left);
                check_data(t, elements, "real");
                skip_value(s, t, left);
                if (complex) {
                    t = next(s, left);
                    check_data(t, elements, "imaginary");
                    skip_value(s, t, left);
                }
            }
        }
        s.skip(left);
    }

    // A cell or field: a whole matrix element of its own.
    void child(Stream& s, std::uint64_t& left, int depth) {
        const Tag t = next(s, left);
        if (t.type != miMATRIX || t.small) damaged("a cell or field that is not an array");
        check_matrix(s, t.bytes, depth + 1);
        left -= t.bytes;
        skip_padding(s, t, left);
    }

    const std::string& path_;
    bool swapped_;
    std::string where_;
    std::uint64_t items_ = 0;
};

// ---- version 7.3 ---------------------------------------------------------------

std::uint64_t le_value(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

MatVersion read_mat_version(const std::string& path) {
    require_nonempty_file(path);
    FilePtr f = open_file(path);
    unsigned char header[128];
    if (std::fread(header, 1, sizeof header, f.get()) != sizeof header)
        fail_read(path, "not a MATLAB data file of version 5 or 7.3 (its header is cut short)");
    const bool le = header[126] == 'I' && header[127] == 'M';
    const bool be = header[126] == 'M' && header[127] == 'I';
    if (!le && !be) fail_read(path, "not a MATLAB data file of version 5 or 7.3");
    const unsigned version = le ? header[124] | (header[125] << 8) : (header[124] << 8) | header[125];
    if (version == 0x0100) return MatVersion::V5;
    if (version == 0x0200) return MatVersion::V73;
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", version);
    fail_read(path, std::string("an unknown MATLAB file version ") + text + " (versions 5 and 7.3 are read)");
}

void check_mat5_structure(const std::string& path) {
    FilePtr f = open_file(path);
    const std::uint64_t size = file_size(f.get());
    unsigned char header[128];
    std::fseek(f.get(), 0, SEEK_SET);
    if (std::fread(header, 1, sizeof header, f.get()) != sizeof header) fail_read(path, "truncated header");
    Mat5Checker(path, header[126] == 'M').check_file(f.get(), size);
}

void check_hdf5_complete(const std::string& path) {
    FilePtr f = open_file(path);
    const std::uint64_t size = file_size(f.get());
    static const unsigned char kSignature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
    // The superblock sits at 0 or at a power of two from 512 on (after a user block;
    // MATLAB's header is one).
    for (std::uint64_t at = 0; at + 8 <= size; at = at ? at * 2 : 512) {
        unsigned char sb[96] = {};
        fseeko(f.get(), static_cast<off_t>(at), SEEK_SET);
        const std::size_t got = std::fread(sb, 1, sizeof sb, f.get());
        if (got < 8 || std::memcmp(sb, kSignature, 8) != 0) continue;
        const int version = sb[8];
        int offsets = 0;
        std::size_t eof_at = 0;  // where the end-of-file address lies in the superblock
        if (version == 0 || version == 1) {
            offsets = sb[13];
            eof_at = (version == 0 ? 24 : 28) + 2 * static_cast<std::size_t>(offsets);
        } else if (version == 2 || version == 3) {
            offsets = sb[9];
            eof_at = 12 + 2 * static_cast<std::size_t>(offsets);
        } else {
            fail_read(path, "an unknown HDF5 superblock version " + std::to_string(version));
        }
        if (offsets != 2 && offsets != 4 && offsets != 8) fail_read(path, "a damaged HDF5 superblock");
        if (got < eof_at + static_cast<std::size_t>(offsets)) fail_read(path, "truncated (its HDF5 superblock is cut short)");
        // The end-of-file address counts from the start of the file, user block included.
        const std::uint64_t eof = le_value(sb + eof_at, offsets);
        if (eof > size)
            fail_read(path, "truncated (it holds " + std::to_string(size) + " bytes; its HDF5 data ends at byte " +
                                std::to_string(eof) + ")");
        return;
    }
    fail_read(path, "not a MATLAB 7.3 file (no HDF5 superblock)");
}

}  // namespace quilmo::utils::FileIO::detail
