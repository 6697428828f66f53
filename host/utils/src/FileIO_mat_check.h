#pragma once
// Checks of MATLAB files made before they are read (not part of the public API):
// the version, and for version 7.3 (read through matio, which trusts what the
// file declares) that the file is whole. Version 5 files are checked by their
// own reader (FileIO_mat5.h).

#include <cstdint>
#include <string>

namespace quilmo::utils::FileIO::detail {

enum class MatVersion { V5, V73 };

// The version of the file from its 128-byte header; refuses a file that is not
// a MATLAB file of version 5 or 7.3.
MatVersion read_mat_version(const std::string& path);

// Version 7.3 (HDF5): the file must be as long as its superblock says, and its
// superblock must say an end past itself. A cut short file would otherwise
// list fewer variables, or none, without an error.
void check_hdf5_complete(const std::string& path);

}  // namespace quilmo::utils::FileIO::detail
