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

// `file` with the header's subsystem data offset (bytes 116 to 123), where MATLAB
// records the start of its hidden workspace variable.
inline std::string with_subsystem_offset(std::string file, std::uint64_t offset) {
    file.replace(116, 8, std::string(reinterpret_cast<const char*>(&offset), 8));
    return file;
}

// A compressed variable whose matrix tag declares `extra` bytes more than the
// `parts` (flags, dimensions, name, data) that follow it in the stream.
inline std::string compressed_declaring_more(const std::string& parts, std::uint32_t extra, int level = 6) {
    return compressed(u32(14) + u32(static_cast<std::uint32_t>(parts.size()) + extra) + parts, level);
}

// The bytes MATLAB keeps in its hidden workspace variable: a small MAT-file
// body of their own, never read by the tool.
inline std::string workspace_body() {
    return std::string("\0\x01IM\0\0\0\0", 8) + struct_var("", {"MCOS"}, {double_var("", {1, 1}, doubles({0}))}, false);
}

// MATLAB's hidden workspace variable: no name, its bytes as a uint8 row or in
// an opaque layout. `more_declared`: elements the row declares beyond its bytes.
inline std::string hidden_workspace(bool opaque, std::int32_t more_declared = 0) {
    const std::string body = workspace_body();
    if (opaque) return matrix(flags(17) + element(1, "") + element(1, "MCOS") + element(1, "") + body);
    return matrix(flags(9) + dims({1, static_cast<std::int32_t>(body.size()) + more_declared}) + element(1, "") +
                  element(2, body));
}

}  // namespace mat5

}  // namespace fileio_test
