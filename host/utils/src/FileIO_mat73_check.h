#pragma once
// The check of a MATLAB 7.3 file's HDF5 structures made before matio reads it
// (not part of the public API).
//
// The HDF5 library takes many sizes a file declares on trust: the parts of an
// attribute inside its header message, the objects of a global heap, the
// bytes a compressed chunk inflates to. In a damaged file it then copies past
// what it loaded and hands on whatever memory lies there, so that the same
// file can read as different values from one run (or build) to the next. It
// also follows the addresses and sizes it finds as they stand, so that a
// damaged file can lead it round the same structure for ever. The check finds
// such damage in the file's own bytes before the library decodes them, so
// that the file is refused, and refused the same way every time; it walks each
// structure once, and bounds what it inflates by what the file can hold.

#include <cstdint>
#include <string>
#include <vector>

namespace quilmo::utils::FileIO::detail {

struct Mat73Variable {
    std::string name;
    // The variable's MATLAB class as the file names it ("double", "struct",
    // "cell", "function_handle", a class of objects such as "string").
    std::string matlab_class;
    // The first function handle or object the variable is or holds, which
    // cannot be read: where it is (the variable's name, or a path such as
    // "c{2}" or "s.f") and its class; both empty when there is none.
    std::string unreadable;
    std::string unreadable_class;
};

// Whether matio reads the values of the MATLAB class `cls` (numbers, logical
// values, text, cells and structs; not function handles or objects).
bool readable_mat73_class(const std::string& cls);

// The variables of the file's root group in name order (MATLAB's own hidden
// groups "#refs#" and "#subsystem#" left out), each checked with every HDF5
// object it holds or refers to (but for what function handles and objects
// hold, which is not read). Refuses the file at the first damage found:
// "Cannot read '<path>': the variable '<where>' is damaged (<what>)", where
// <where> names the variable, and the field or cell in it. Besides the
// structures the library takes on trust, the check finds, before any data are
// read: a datatype that is not exactly that of the MATLAB class (integer,
// floating point or character units of the class's size and sign, every bit
// of the element in use, IEEE layout; the byte order may be either), also for
// MATLAB's own integer attributes; data stored in one piece that are smaller
// than the dataset's extent, or an extent beyond its maximum; a struct whose
// members are not exactly the fields its attribute 'MATLAB_fields' lists; a
// link to another file or by a path ("... links to another file, which is not
// read"), or data kept in another file. It counts what the file holds against the bounds of
// FileIO_mat_check.h, each object as often as it is referred to, and nesting
// against kMaxNesting, as a version 5 file's check does. To be run where a
// crash of the HDF5 library is contained (FileIO_contained.h). `data_bytes`,
// when given, receives the bytes of data the file's datasets hold (each
// counted once), what a read of the whole file decodes.
std::vector<Mat73Variable> check_mat73_file(const std::string& path, std::uint64_t* data_bytes = nullptr);

}  // namespace quilmo::utils::FileIO::detail
