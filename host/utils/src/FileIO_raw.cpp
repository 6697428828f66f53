/*
 * Reads raw volume files into float arrays of frames x depth rows x columns. A file either opens
 * with a 24-byte QRAW header whose sizes must match the data length exactly, or has no header. The
 * header holds a 16-bit version, a 16-bit element type code and three 32-bit sizes, all
 * little-endian. A headerless file takes its type from the reader called and its shape from the
 * one common scan shape whose element count equals the file size. The data is read by positional
 * reads on several threads at once and converted to float in the output. The four public readers
 * differ only in the element type they assume for a headerless file.
 */
#include "quilmo/utils/FileIO_raw.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "FileIO_common.h"
#include "quilmo/Parallel.h"

// Elements and header fields are copied in native order, which matches the files' little-endian
// layout only on such a machine.
static_assert(std::endian::native == std::endian::little, "the raw volume readers assume a little-endian machine");

namespace quilmo::utils::FileIO {

namespace {

// The enum values are the header's type codes, which are checked to lie in 1 to 3 before the cast.
enum class ElementType : std::uint16_t { UInt8 = 1, UInt16 = 2, Float32 = 3 };

std::size_t element_size(ElementType t) {
    switch (t) {
        case ElementType::UInt8: return 1;
        case ElementType::UInt16: return 2;
        case ElementType::Float32: return 4;
    }
    return 0;
}

const char* element_name(ElementType t) {
    switch (t) {
        case ElementType::UInt8: return "uint8";
        case ElementType::UInt16: return "uint16";
        case ElementType::Float32: return "float32";
    }
    return "?";
}

constexpr char kMagic[4] = {'Q', 'R', 'A', 'W'};
// The magic, version, type code and three sizes take 20 bytes; the reader uses none of the last
// four.
constexpr std::size_t kHeaderSize = 24;
constexpr std::uint16_t kVersion = 1;

using Shape = std::array<std::size_t, 3>;

// Frames x depth rows x columns of the scans that devices commonly write.
constexpr std::array<Shape, 7> kCommonShapes = {{{400, 640, 400},
                                                  {304, 640, 304},
                                                  {500, 640, 500},
                                                  {400, 1024, 400},
                                                  {304, 1024, 304},
                                                  {128, 1024, 512},
                                                  {200, 1024, 200}}};

// A file descriptor closed on scope exit.
class File {
public:
    // Takes ownership of the descriptor. A negative one, as a failed open returns, is not closed.
    explicit File(int fd) : fd_(fd) {}
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Returns the bytes at p in native order, which is little-endian here. memcpy keeps unaligned
// header and buffer offsets readable.
template <typename T>
T read_le(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::string shape_text(const Shape& s) {
    return std::to_string(s[0]) + "x" + std::to_string(s[1]) + "x" + std::to_string(s[2]);
}

// Reads exactly `bytes` bytes at `offset`; raises on an error or an early end.
void read_exactly(int fd, void* out, std::size_t bytes, std::uint64_t offset, const std::string& path) {
    auto* p = static_cast<char*>(out);
    while (bytes > 0) {
        // Each pread asks for at most 1 GiB, and interrupted calls are retried. Because pread
        // takes its own offset, threads can share the descriptor without seeking.
        const ssize_t n = ::pread(fd, p, std::min<std::size_t>(bytes, std::size_t(1) << 30), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            detail::fail_read(path, std::strerror(errno));
        }
        // A zero return before all bytes have arrived is an early end of the file.
        if (n == 0) detail::fail_read(path, "unexpected end of data");
        p += n;
        bytes -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
}

// Positional reads of a few megabytes each keep several cores copying from the
// page cache at once; fewer threads than cores already saturate memory.
constexpr std::size_t kReadBytesPerThread = std::size_t(8) << 20;
constexpr std::size_t kMaxReadThreads = 8;

// Reads `count` elements of type `type`, starting at byte `offset`, into the
// volume's buffer, converting them to float.
void read_elements(int fd, std::uint64_t offset, ElementType type, float* out, std::size_t count,
                   const std::string& path) {
    const std::size_t esize = element_size(type);
    // Splits the elements into ranges of about 8 MiB of file data each (4194304 uint16 or 2097152
    // float32 elements), capped by kMaxReadThreads. Each range writes only its own part of out.
    quilmo::parallel_for(
        count, kReadBytesPerThread / esize,
        [&](std::size_t begin, std::size_t end) {
            if (type == ElementType::Float32) {
                // Float32 data has the layout of float on this machine, so it is read straight
                // into the output.
                read_exactly(fd, out + begin, (end - begin) * 4, offset + begin * 4, path);
                return;
            }
            constexpr std::size_t kChunk = std::size_t(1) << 18;
            // Narrower types go through a per-range buffer of at most 2^18 elements (512 KiB for
            // uint16), converted chunk by chunk, so no second full-size copy of the volume is
            // held.
            std::vector<unsigned char> buf(std::min(kChunk, end - begin) * esize);
            for (std::size_t done = begin; done < end;) {
                const std::size_t n = std::min(kChunk, end - done);
                read_exactly(fd, buf.data(), n * esize, offset + done * esize, path);
                float* dst = out + done;
                if (type == ElementType::UInt8) {
                    for (std::size_t i = 0; i < n; ++i) dst[i] = buf[i];
                } else {
                    for (std::size_t i = 0; i < n; ++i) dst[i] = read_le<std::uint16_t>(&buf[2 * i]);
                }
                done += n;
            }
        },
        kMaxReadThreads);
}

ArrayPtr read_raw_volume(const std::string& path, ElementType headerless_type) {
    detail::require_file(path);
    const File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd() < 0) detail::fail_read(path, std::strerror(errno));
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0) detail::fail_read(path, std::strerror(errno));
    const auto file_size = static_cast<std::uint64_t>(info.st_size);
    if (file_size == 0) detail::fail_read(path, "the file is empty");

    unsigned char header[kHeaderSize] = {};
    // A file shorter than the header is read whole; only 4 bytes are needed to see the magic.
    const std::size_t got = std::min<std::uint64_t>(kHeaderSize, file_size);
    read_exactly(file.fd(), header, got, 0, path);
    const bool has_magic = got >= sizeof kMagic && std::memcmp(header, kMagic, sizeof kMagic) == 0;

    ElementType type = headerless_type;
    Shape shape{};
    std::uint64_t data_bytes = file_size;
    if (has_magic) {
        // A file with the magic must hold the whole 24-byte header.
        if (got < kHeaderSize) detail::fail_read(path, "truncated header");
        const auto version = read_le<std::uint16_t>(header + 4);
        if (version != kVersion)
            detail::fail_read(path, "unsupported format version " + std::to_string(version) + " (this reader knows version 1)");
        const auto code = read_le<std::uint16_t>(header + 6);
        // Codes outside 1 to 3 are refused before the cast to ElementType.
        if (code < 1 || code > 3) detail::fail_read(path, "unknown element type code " + std::to_string(code));
        type = static_cast<ElementType>(code);
        for (int i = 0; i < 3; ++i) shape[i] = read_le<std::uint32_t>(header + 8 + 4 * i);
        if (shape[0] == 0 || shape[1] == 0 || shape[2] == 0)
            detail::fail_read(path, "the header gives an empty shape " + shape_text(shape));
        data_bytes = file_size - kHeaderSize;
        // Three 32-bit sizes times at most 4 bytes can exceed 64 bits: compare by division.
        const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / element_size(type);
        std::uint64_t count = shape[0];
        for (int i = 1; i < 3; ++i) {
            if (count > limit / shape[i]) detail::fail_read(path, "the header gives an impossible shape " + shape_text(shape));
            count *= shape[i];
        }
        const std::uint64_t expected = count * element_size(type);
        // Data must match the header to the byte: a 400x640x400 uint16 volume needs 204800000 data
        // bytes, in a file of 204800024 bytes.
        if (data_bytes != expected)
            detail::fail_read(path, std::string(data_bytes < expected ? "truncated" : "longer than its header says") +
                                        ": a " + shape_text(shape) + " " + element_name(type) + " volume needs " +
                                        std::to_string(expected) + " bytes of data, the file holds " +
                                        std::to_string(data_bytes));
    } else {
        const std::size_t esize = element_size(type);
        bool found = false;
        // The size must be a whole number of elements and match one shape's count: a headerless
        // uint8 file of 163840000 bytes reads as 400x1024x400. The seven shapes' counts all
        // differ, so at most one can match.
        if (file_size % esize == 0) {
            for (const Shape& s : kCommonShapes) {
                if (static_cast<std::uint64_t>(s[0]) * s[1] * s[2] == file_size / esize) {
                    shape = s;
                    found = true;
                    break;
                }
            }
        }
        if (!found)
            detail::fail_read(path, "no header, and its size of " + std::to_string(file_size) +
                                        " bytes fits no known scan size of " + element_name(type) + " elements");
    }

    // from_shape leaves the elements unset; read_elements fills all of them or raises.
    auto volume = std::make_shared<Array>(Array::from_shape({shape[0], shape[1], shape[2]}));
    // The data begins at file_size - data_bytes: byte 24 with a header, byte 0 without.
    read_elements(file.fd(), file_size - data_bytes, type, volume->data(), volume->size(), path);
    return volume;
}

// A valid volume larger than the memory there is gives the read error.
ArrayPtr read_volume_guarded(const std::string& path, ElementType headerless_type) {
    return detail::guard_memory(path, [&] { return read_raw_volume(path, headerless_type); });
}

}  // namespace

// The element type given applies only to headerless files; a header's own type code wins.
ArrayPtr read_foct_file(const std::string& path) { return read_volume_guarded(path, ElementType::Float32); }
ArrayPtr read_ioct_file(const std::string& path) { return read_volume_guarded(path, ElementType::UInt16); }
ArrayPtr read_ssada_file(const std::string& path) { return read_volume_guarded(path, ElementType::Float32); }
ArrayPtr read_octa_file(const std::string& path) { return read_volume_guarded(path, ElementType::UInt8); }

}  // namespace quilmo::utils::FileIO
