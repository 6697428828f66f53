#pragma once
// Checks of MATLAB files made before matio reads them (not part of the public
// API). matio trusts the sizes a file declares: a damaged file could make it
// allocate for data the file does not hold, return memory it never filled, or
// quietly drop a variable. These checks walk the file's own structure first and
// refuse it, naming the file and the reason, when anything does not add up.

#include <cstdint>
#include <string>

namespace quilmo::utils::FileIO::detail {

enum class MatVersion { V5, V73 };

// The version of the file from its 128-byte header; refuses a file that is not
// a MATLAB file of version 5 or 7.3.
MatVersion read_mat_version(const std::string& path);

// Version 5: every element of every variable, also inside compressed variables
// (decoded piece by piece, never held whole), must be complete and consistent:
// known element and class types, dimensions that fit 64 bits, a data element
// of exactly the declared element count, struct field names that fit, nesting
// within kMaxNesting, and in all no more list items than kMaxItems.
void check_mat5_structure(const std::string& path);

// Version 7.3 (HDF5): the file must be as long as its superblock says. A cut
// short file would otherwise list fewer variables, or none, without an error.
void check_hdf5_complete(const std::string& path);

}  // namespace quilmo::utils::FileIO::detail
