/*
 * Opens a MATLAB file to tell version 5 from version 7.3 by its 128-byte header. For a version 7.3
 * file, it checks that the file is as long as the end address its HDF5 superblock declares. It
 * also keeps the running counts of items and text that the checks of both versions add to as they
 * walk a file's variables. Every refusal goes through fail_read with the file's path. MatBounds
 * fails through fail_bound, which adds the variable's name when one is given.
 */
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

// Opens for binary reading. A failed open raises the read error with the system's reason, so
// callers never get a null handle.
FilePtr open_file(const std::string& path) {
    FilePtr f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) fail_read(path, std::strerror(errno));
    return f;
}

// Leaves the file position at the end, so callers seek before they read. A negative ftello result
// gives 0, and the superblock search then probes nothing and reports no superblock.
std::uint64_t file_size(std::FILE* f) {
    fseeko(f, 0, SEEK_END);
    const off_t size = ftello(f);
    return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

// ---- version 7.3 ---------------------------------------------------------------

std::uint64_t le_value(const unsigned char* p, int bytes) {
    // Builds a little-endian value of 1 to 8 bytes from the last byte down: the bytes 0x10 0x02
    // with bytes = 2 give 0x0210.
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The reason a bound was passed for, with the variable it was reached in.
[[noreturn]] void fail_bound(const std::string& path, const std::string& reason, const std::string& variable) {
    fail_read(path, variable.empty() ? reason : reason + " (reached in the variable '" + variable + "')");
}

}  // namespace

void MatBounds::add_items(std::uint64_t n, const std::string& variable) {
    // Saturates instead of adding when n alone passes the bound, so the sum cannot wrap. items_
    // never stays above the bound without failing, so items_ + n is at most twice kMaxMatItems.
    items_ = n > kMaxMatItems ? kMaxMatItems + 1 : items_ + n;
    if (items_ > kMaxMatItems)
        fail_bound(path_, "more than " + std::to_string(kMaxMatItems) + " cells, struct elements, fields and rows of text",
                   variable);
}

void MatBounds::add_text(std::uint64_t n, const std::string& variable) {
    // Uses the same saturation as add_items, for the count of text characters.
    text_ = n > kMaxMatTextCharacters ? kMaxMatTextCharacters + 1 : text_ + n;
    if (text_ > kMaxMatTextCharacters)
        fail_bound(path_, "more than " + std::to_string(kMaxMatTextCharacters) + " characters of text", variable);
}

MatVersion read_mat_version(const std::string& path) {
    require_nonempty_file(path);
    FilePtr f = open_file(path);
    unsigned char header[128];
    if (std::fread(header, 1, sizeof header, f.get()) != sizeof header)
        fail_read(path, "not a MATLAB data file of version 5 or 7.3 (its header is cut short)");
    // The two endian bytes read 'IM' when the writer was little-endian, and the version field then
    // has its low byte first.
    const bool le = header[126] == 'I' && header[127] == 'M';
    const bool be = header[126] == 'M' && header[127] == 'I';
    if (!le && !be) fail_read(path, "not a MATLAB data file of version 5 or 7.3");
    const unsigned version = le ? header[124] | (header[125] << 8) : (header[124] << 8) | header[125];
    // Version 5 files carry 0x0100 and version 7.3 files 0x0200. On a little-endian file the bytes
    // 0x00 0x01 give 0x0100.
    if (version == 0x0100) return MatVersion::V5;
    if (version == 0x0200) return MatVersion::V73;
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", version);
    fail_read(path, std::string("an unknown MATLAB file version ") + text + " (versions 5 and 7.3 are read)");
}

void check_hdf5_complete(const std::string& path) {
    FilePtr f = open_file(path);
    const std::uint64_t size = file_size(f.get());
    static const unsigned char kSignature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
    // The superblock sits at 0 or at a power of two from 512 on (after a user block;
    // MATLAB's header is one).
    for (std::uint64_t at = 0; at + 8 <= size; at = at ? at * 2 : 512) {
        // 96 bytes cover the fields needed from every superblock version. A short read leaves the
        // rest zero, and the length check below catches it.
        unsigned char sb[96] = {};
        // Probes offsets 0, 512, 1024, 2048 and so on while 8 bytes still fit. The first offset
        // holding the signature decides, and later ones are not looked at.
        fseeko(f.get(), static_cast<off_t>(at), SEEK_SET);
        const std::size_t got = std::fread(sb, 1, sizeof sb, f.get());
        if (got < 8 || std::memcmp(sb, kSignature, 8) != 0) continue;
        const int version = sb[8];
        int offsets = 0;
        std::size_t eof_at = 0;  // where the end-of-file address lies in the superblock
        if (version == 0 || version == 1) {
            // Versions 0 and 1 keep the size of offsets at byte 13. The base address starts at 24
            // (28 in version 1), followed by the free-space and end-of-file addresses, so the end
            // address lies two addresses on: byte 40 for version 0 with 8-byte offsets.
            offsets = sb[13];
            eof_at = (version == 0 ? 24 : 28) + 2 * static_cast<std::size_t>(offsets);
        } else if (version == 2 || version == 3) {
            // Versions 2 and 3 keep the size at byte 9. The base address is at 12, then the
            // superblock extension address, then the end-of-file address, which is at 28 with
            // 8-byte offsets.
            offsets = sb[9];
            eof_at = 12 + 2 * static_cast<std::size_t>(offsets);
        } else {
            fail_read(path, "an unknown HDF5 superblock version " + std::to_string(version));
        }
        if (offsets != 2 && offsets != 4 && offsets != 8) fail_read(path, "a damaged HDF5 superblock");
        // The whole end address must lie within what was read; with 8-byte offsets in version 0
        // that is 48 bytes.
        if (got < eof_at + static_cast<std::size_t>(offsets)) fail_read(path, "truncated (its HDF5 superblock is cut short)");
        // The end-of-file address counts from the start of the file, user block included.
        const std::uint64_t eof = le_value(sb + eof_at, offsets);
        // The library takes an end before the superblock's own (0, say) as it
        // stands and reads nothing past it: the variables would all be missing.
        if (eof < at + eof_at + static_cast<std::uint64_t>(offsets))
            fail_read(path, "a damaged HDF5 superblock (its HDF5 data ends at byte " + std::to_string(eof) +
                                ", inside the superblock)");
        // A file longer than the declared end passes; only a shorter one is refused.
        if (eof > size)
            fail_read(path, "truncated (it holds " + std::to_string(size) + " bytes; its HDF5 data ends at byte " +
                                std::to_string(eof) + ")");
        return;
    }
    // Reached when no probed offset holds the signature, including an empty file.
    fail_read(path, "not a MATLAB 7.3 file (no HDF5 superblock)");
}

}  // namespace quilmo::utils::FileIO::detail
