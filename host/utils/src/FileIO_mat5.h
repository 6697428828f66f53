#pragma once
// MATLAB version 5 files, read by their own layout (not part of the public API;
// the mapping to workspace values is documented in FileIO_mat.h).
//
// The whole file is walked once before any value is made: every element of
// every variable, also inside compressed variables (decoded piece by piece,
// never held whole), must be complete and consistent: known element and class
// types, dimensions that fit 64 bits (stored as int32, or as uint32 as some
// writers store them), a data element of exactly the declared element count,
// struct field names that fit, nesting within kMaxNesting, a name in valid
// UTF-8 (in an int8, uint8 or UTF-8 element) for every variable but MATLAB's
// hidden workspace data: the unnamed variable the header's subsystem data
// offset (bytes 116-123) names, or an unnamed last variable in that data's
// form (a real uint8 row whose bytes begin as a MAT stream of their own),
// walked and then passed over; any other unnamed variable is refused. A
// compressed element must hold exactly one variable and end with the checksum
// of its data; its stream may end before the variable's declared length once
// all the variable's parts are there, as a widely used writer stores some
// variables (that slack is the top-level length's only: an element inside the
// variable must be whole).
// Field names are checked for UTF-8 when their struct is read. The walk also
// bounds the work of a read by what a segmentation record or a volume can
// need, far exceeded: at most kMaxMatItems cells, struct elements, fields and
// rows of text, and at most kMaxMatTextCharacters characters of text in one
// file. A variable's value is then read by going back to its element.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FileIO_mat_check.h"
#include "quilmo/Array.h"
#include "quilmo/Value.h"

namespace quilmo::utils::FileIO::detail {

// One row of a MATLAB character matrix of `rows` x `cols` as UTF-8, the
// matrix's element i (MATLAB's column-major order) being `code(i)`: with
// `utf16` 16-bit units whose surrogate pairs make one character, else code
// points. Text that does not decode is handed to `damaged` with the reason,
// which must not return. Shared by the readers of both versions.
std::string mat_text_row(const std::function<std::uint32_t(std::size_t)>& code, std::size_t row, std::size_t rows,
                         std::size_t cols, bool utf16, const std::function<void(const std::string&)>& damaged);

class Mat5File {
public:
    // A top-level variable as its header declares it.
    struct Variable {
        std::string name;
        bool volume = false;       // a real numeric array of three dimensions
        bool is_struct = false;    // a struct or struct array
        std::uint64_t offset = 0;  // where its element (compressed or not) starts in the file
    };

    // Opens and walks the file; raises the read error ("Cannot read '<path>':
    // <reason>") for anything that does not add up.
    explicit Mat5File(const std::string& path);
    ~Mat5File();
    Mat5File(const Mat5File&) = delete;
    Mat5File& operator=(const Mat5File&) = delete;

    // The user's variables in the order in which their names first appear. A name
    // given to several variables stands for the last of them, as MATLAB's own
    // load keeps the last.
    const std::vector<Variable>& variables() const { return variables_; }

    // The variable as a workspace value; raises the read error for a variable
    // that cannot be read (complex, sparse, objects, undecodable text).
    Value value(const Variable& v);
    // A numeric variable as an array of its dimensions (also when it holds one
    // element), row-major.
    ArrayPtr array(const Variable& v);

private:
    Value read(const Variable& v, bool as_array);

    std::string path_;
    int fd_ = -1;
    bool swapped_ = false;
    std::uint64_t size_ = 0;
    std::vector<Variable> variables_;
};

}  // namespace quilmo::utils::FileIO::detail
