#pragma once
// MATLAB data files (.mat), versions 5 and 7.3. Version 5 files are read by
// their own layout (little- or big-endian, variables plain or compressed);
// version 7.3 files (HDF5-based) through matio, in a child process.
//
// Mapping of a MATLAB value to a workspace value:
//   struct 1x1             -> map of its fields, in the file's field order
//   struct array (n != 1)  -> list of such maps (MATLAB's linear order)
//   numeric or logical, 1x1 -> double (logical: bool)
//   numeric or logical array -> array of float with MATLAB's dimensions, the
//                             elements moved from MATLAB's column-major order to
//                             row-major: element (i, j, k) is MATLAB's (i+1, j+1, k+1)
//   char row               -> text (UTF-8); char matrix -> list of its rows as texts
//   cell array             -> list of its cells (MATLAB's linear order)
// Complex, sparse, function-handle and object values (also class instances
// such as MATLAB strings and tables) cannot be read: reading one (read_mat_file
// reads every variable), also inside a cell or struct, raises an error naming
// the variable and the cell or field ("c{2}", "s.f", "s(2).f"); the volume and
// segmentation readers read the variables they need beside them (in a version
// 7.3 file, those that come before every variable that is or holds a function
// handle in name order: matio finds a variable by reading those before it, and
// cannot read the group MATLAB keeps a function handle in). Version 4 files
// are not read.
//
// Text is decoded by the encoding its element type declares: UTF-8, UTF-16
// (also MATLAB's own 16-bit characters), UTF-32, and 8-bit character codes
// (code points 0 to 255); in version 7.3, by the units its attribute
// 'MATLAB_int_decode' gives (1, 2 or 4 bytes: 8-bit codes, UTF-16, code points). A version 5 character array counts its characters as
// MATLAB does (UTF-16 units), in code points, or, for UTF-8, in bytes; text
// that does not decode, or holds another count, is refused.
//
// Names: variable and field names must be valid UTF-8 (MATLAB's are ASCII); a
// file with a variable name of other bytes is refused when it is opened, a
// field name when its struct is read. A variable without a name is refused,
// except MATLAB's hidden workspace data in a version 5 file (the data of the
// function handles and objects in the file, not a variable of the user's): the
// unnamed variable the header's subsystem data offset (bytes 116-123) names,
// or an unnamed last variable in that data's form (a uint8 row holding a MAT
// stream of its own), is passed over and appears in no result. A
// name given to more than one variable (possible in version 5) stands for the
// last of them, at the place of the first, as MATLAB's own load keeps the last.
// A struct that gives one field name twice is refused (in either version):
// read by name, one of the two fields would be lost.
//
// Bounds: a version 5 file is checked whole before it is read (every element
// consistent, each compressed element one variable whose checksum matches).
// A compressed variable may declare more bytes than its stream holds after the
// variable's last part (a widely used writer does so); data cut short inside
// the variable is refused.
// A version 7.3 file is checked whole too, before matio reads any data: each
// variable its root group lists, with all it holds or refers to, must be whole
// (every attribute within its header message, every field name within its
// heap, every chunk its index names inside its dataset and named once, every
// compressed chunk inflating to exactly the chunk, the chunks no more data than
// the file can hold, no header or index leading back into itself), and a variable
// listed there that cannot be read is an error naming it. Each dataset's HDF5
// datatype must be exactly that of its MATLAB class (whole numbers, floating
// point or character units of the class's size and sign, every bit in use,
// IEEE layout; either byte order, which is converted), as must MATLAB's own
// integer attributes; data stored in one piece must be as large as the
// dimensions need, and the dimensions within their maximum; a struct's
// members must be exactly the fields its attribute 'MATLAB_fields' lists
// (matio reads only those, and without the list only one member). A variable
// or field that is a link to another file, or to an object by its path, or
// whose data are kept in another file, is refused ("... links to another
// file, which is not read"). Such a file is
// refused naming the variable ("... is damaged (<what>)").
// A file of either version may hold at most 65536 cells, struct elements,
// fields and rows of text and at most 1048576 characters of text, far beyond
// what a segmentation record or a volume needs, nested at most 256 levels
// below a variable; a file beyond them is refused with the reason (naming the
// variable, for version 7.3, where an object referred to twice counts twice).
//
// Volumes are expected as 3-D numeric variables of frames x depth rows x
// columns at the top level of the file:
//   OCT:  the variable named "oct" or "oct_data" (any case); else the first 3-D
//         numeric variable not named "octa" or "octa_data".
//   OCTA: the variable named "octa" or "octa_data" (any case); else the first 3-D
//         numeric variable not named "oct" or "oct_data".
// A segmentation record is a struct with the fields of the record ("curves", a
// struct of boundaries, each frames x columns; "volume_size", "permute",
// "flip", "flatten_offset", "flatten_baseline" optional): the top-level
// variable "curve", else the first top-level struct that has "curves", else
// the file's top-level variables themselves when one of them is "curves".
// A reader returns null when the file holds nothing of its kind.

#include <string>

#include "quilmo/Array.h"
#include "quilmo/CurveData.h"
#include "quilmo/Value.h"

namespace quilmo::utils::FileIO {

// The whole file: its top-level variables in file order (a version 7.3 file
// keeps no order of its own: its variables come in name order).
ValueMap read_mat_file(const std::string& path);
ArrayPtr read_mat_oct_file(const std::string& path);
ArrayPtr read_mat_octa_file(const std::string& path);
CurveDataPtr read_curve_mat_file(const std::string& path);

}  // namespace quilmo::utils::FileIO
