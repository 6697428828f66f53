#pragma once
// Writes MATLAB version 5 files byte by byte (little-endian), so that the tests
// can make variables whose parts contradict each other.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fileio_test {

namespace mat5 {

inline std::string u32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// One element: its tag, its bytes and the padding to eight bytes.
inline std::string element(std::uint32_t type, const std::string& bytes) {
    std::string e = u32(type) + u32(static_cast<std::uint32_t>(bytes.size())) + bytes;
    e.append((8 - bytes.size() % 8) % 8, '\0');
    return e;
}

inline std::string flags(std::uint32_t cls) { return element(6, u32(cls) + u32(0)); }

inline std::string dims(const std::vector<std::int32_t>& d) {
    std::string b;
    for (auto v : d) b += u32(static_cast<std::uint32_t>(v));
    return element(5, b);
}

inline std::string doubles(const std::vector<double>& v) {
    return element(9, std::string(reinterpret_cast<const char*>(v.data()), v.size() * 8));
}

// A matrix element from its parts (flags, dims, name, data...).
inline std::string matrix(const std::string& parts) { return element(14, parts); }

// A double array named `name` of the given dims holding `data` (as stored).
inline std::string double_var(const std::string& name, const std::vector<std::int32_t>& d, const std::string& data) {
    return matrix(flags(6) + dims(d) + element(1, name) + data);
}

// An element in the small form: type and size in one word, at most four bytes of data beside them.
inline std::string small(std::uint32_t type, const std::string& bytes) {
    std::string data = bytes;
    data.resize(4, '\0');
    return u32(static_cast<std::uint32_t>(bytes.size()) << 16 | type) + data;
}

// A character array named `name` of the given dims whose text is `data`, an
// element of `type` (4 miINT16/miUINT16, 16 miUTF8, 17 miUTF16, 18 miUTF32, ...).
inline std::string char_var(const std::string& name, const std::vector<std::int32_t>& d, std::uint32_t type,
                            const std::string& data) {
    return matrix(flags(4) + dims(d) + element(1, name) + element(type, data));
}

// UTF-16 or UTF-32 code units as stored (little-endian).
inline std::string units16(const std::vector<std::uint16_t>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 2);
}
inline std::string units32(const std::vector<std::uint32_t>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4);
}

// A 1 x 1 struct named `name` with fields `names` (each padded to `name_length`
// bytes) holding the matrices `values`. The field name length goes in the
// small form, as MATLAB writes it, or in the long form (an 8-byte tag).
inline std::string struct_var(const std::string& name, const std::vector<std::string>& names,
                              const std::vector<std::string>& values, bool long_length_form,
                              std::uint32_t name_length = 32) {
    std::string packed;
    for (const auto& n : names) {
        std::string slot = n;
        slot.resize(name_length, '\0');
        packed += slot;
    }
    const std::string length =
        long_length_form ? element(5, u32(name_length)) : small(5, u32(name_length));
    std::string fields;
    for (const auto& v : values) fields += v;
    return matrix(flags(2) + dims({1, 1}) + element(1, name) + length + element(1, packed) + fields);
}

// A compressed element holding `inner`; level 0 stores the bytes as they are.
inline std::string compressed(const std::string& inner, int level = 6) {
    uLongf n = compressBound(static_cast<uLong>(inner.size()));
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(inner.data()),
              static_cast<uLong>(inner.size()), level);
    out.resize(n);
    return u32(15) + u32(static_cast<std::uint32_t>(out.size())) + out;
}

inline std::string file(const std::string& variables, std::uint16_t version = 0x0100) {
    std::string header = "MATLAB 5.0 MAT-file, written by a test";
    header.resize(116, ' ');
    header.append(8, '\0');
    header.append(reinterpret_cast<const char*>(&version), 2);
    header += "IM";
    return header + variables;
}

}  // namespace mat5

}  // namespace fileio_test
