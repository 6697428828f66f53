#pragma once
// Checks of MATLAB files made before they are read (not part of the public API):
// the version, for version 7.3 (read through matio, which trusts what the
// file declares) that the file is whole, and the bounds of the work of a read,
// which the checks of both versions count against. Version 5 files are
// checked by their own reader (FileIO_mat5.h), version 7.3 files' structures
// by FileIO_mat73_check.h.

#include <cstdint>
#include <string>

namespace quilmo::utils::FileIO::detail {

// The work of reading one MATLAB file is bounded by what a segmentation
// record or a volume can need, far exceeded: at most kMaxMatItems cells,
// struct elements, fields and rows of text, and at most kMaxMatTextCharacters
// characters of text in the whole file (nesting is bounded by kMaxNesting).
inline constexpr std::uint64_t kMaxMatItems = std::uint64_t{1} << 16;
inline constexpr std::uint64_t kMaxMatTextCharacters = std::uint64_t{1} << 20;

// Counts what a file's variables hold as its check comes to them; the count
// that passes a bound raises the read error for the file ("more than 65536
// cells, struct elements, fields and rows of text"), naming the variable it
// was reached in when one is given.
class MatBounds {
public:
    explicit MatBounds(std::string path) : path_(std::move(path)) {}
    // `n` cells, struct elements, fields or rows of text.
    void add_items(std::uint64_t n, const std::string& variable = {});
    // `n` characters of text.
    void add_text(std::uint64_t n, const std::string& variable = {});
    std::uint64_t items() const { return items_; }
    std::uint64_t text() const { return text_; }

private:
    std::string path_;
    std::uint64_t items_ = 0;
    std::uint64_t text_ = 0;
};

enum class MatVersion { V5, V73 };

// The version of the file from its 128-byte header; refuses a file that is not
// a MATLAB file of version 5 or 7.3.
MatVersion read_mat_version(const std::string& path);

// Version 7.3 (HDF5): the file must be as long as its superblock says, and its
// superblock must say an end past itself. A cut short file would otherwise
// list fewer variables, or none, without an error.
void check_hdf5_complete(const std::string& path);

}  // namespace quilmo::utils::FileIO::detail
