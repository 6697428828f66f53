#pragma once
// Deflate streams for the reader tests, made without holding what they inflate
// to: a stream of gigabytes of zeros costs a few megabytes to make and to keep.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace fileio_test {

// `prefix` and then `zeros` zero bytes, compressed, without compressing (or
// holding) all the zeros: after a full flush a block of compressed zeros may be
// repeated as it is, and only the stream's checksum needs to know how often
// (a bare stream has none).
enum class Framing { Zlib, Gzip, Bare };
inline std::string deflate_stream(const std::string& prefix, std::uint64_t zeros, Framing framing) {
    z_stream zs{};
    const int bits = framing == Framing::Gzip ? 16 + MAX_WBITS : framing == Framing::Bare ? -MAX_WBITS : MAX_WBITS;
    deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, bits, 9, Z_DEFAULT_STRATEGY);
    auto feed = [&zs](const char* data, std::size_t n, int flush) {
        std::string out;
        char buf[1 << 16];
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        zs.avail_in = static_cast<uInt>(n);
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = sizeof buf;
            deflate(&zs, flush);
            out.append(buf, sizeof buf - zs.avail_out);
        } while (zs.avail_out == 0);
        return out;
    };
    const std::string block_in(std::size_t{1} << 24, '\0');
    std::string out = feed(prefix.data(), prefix.size(), Z_FULL_FLUSH);
    const std::string block = feed(block_in.data(), block_in.size(), Z_FULL_FLUSH);
    const std::uint64_t blocks = zeros / block_in.size();
    for (std::uint64_t i = 0; i < blocks; ++i) out += block;
    const std::size_t rest = static_cast<std::size_t>(zeros % block_in.size());
    out += feed(block_in.data(), rest, Z_FINISH);
    deflateEnd(&zs);
    if (framing == Framing::Bare) return out;
    // The checksum of the whole: prefix, the repeated blocks, the rest.
    const auto* bytes = reinterpret_cast<const Bytef*>(prefix.data());
    const auto* zero = reinterpret_cast<const Bytef*>(block_in.data());
    const auto block_len = static_cast<z_off_t>(block_in.size());
    if (framing == Framing::Gzip) {
        uLong crc = crc32(0, bytes, static_cast<uInt>(prefix.size()));
        const uLong block_crc = crc32(0, zero, static_cast<uInt>(block_in.size()));
        for (std::uint64_t i = 0; i < blocks; ++i) crc = crc32_combine(crc, block_crc, block_len);
        crc = crc32_combine(crc, crc32(0, zero, static_cast<uInt>(rest)), static_cast<z_off_t>(rest));
        const auto total = static_cast<std::uint32_t>(prefix.size() + zeros);
        const auto crc32v = static_cast<std::uint32_t>(crc);
        std::memcpy(out.data() + out.size() - 8, &crc32v, 4);
        std::memcpy(out.data() + out.size() - 4, &total, 4);
    } else {
        uLong sum = adler32(1, bytes, static_cast<uInt>(prefix.size()));
        const uLong block_sum = adler32(1, zero, static_cast<uInt>(block_in.size()));
        for (std::uint64_t i = 0; i < blocks; ++i) sum = adler32_combine(sum, block_sum, block_len);
        sum = adler32_combine(sum, adler32(1, zero, static_cast<uInt>(rest)), static_cast<z_off_t>(rest));
        for (int i = 0; i < 4; ++i) out[out.size() - 4 + i] = static_cast<char>((sum >> (24 - 8 * i)) & 0xff);
    }
    return out;
}

// A bare deflate stream (RFC 1951), as a deflated DICOM data set is stored.
inline std::string raw_deflate(const std::string& data) { return deflate_stream(data, 0, Framing::Bare); }

}  // namespace fileio_test
