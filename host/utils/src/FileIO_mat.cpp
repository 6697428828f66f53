#include "quilmo/utils/FileIO_mat.h"

#include <matio.h>
#include <sys/stat.h>

#include <QString>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "FileIO_common.h"
#include "FileIO_contained.h"
#include "FileIO_mat5.h"
#include "FileIO_mat73_check.h"
#include "FileIO_mat_array.h"
#include "FileIO_mat_check.h"

namespace quilmo::utils::FileIO {

namespace {

using detail::to_row_major_float;

// matio reports problems through a log function; keep the last message so that
// errors can say what went wrong, and keep it off standard error.
thread_local std::string g_last_matio_message;

void matio_log(int /*level*/, char* message) {
    if (message) g_last_matio_message = message;
}

void install_matio_log() {
    static std::once_flag once;
    std::call_once(once, [] { Mat_LogInitFunc("quilmo", matio_log); });
}

struct MatCloser {
    void operator()(mat_t* m) const { Mat_Close(m); }
};
struct VarFreer {
    void operator()(matvar_t* v) const { Mat_VarFree(v); }
};
using MatPtr = std::unique_ptr<mat_t, MatCloser>;
using VarPtr = std::unique_ptr<matvar_t, VarFreer>;

std::string matio_reason(const std::string& fallback) {
    std::string m = g_last_matio_message;
    g_last_matio_message.clear();
    return m.empty() ? fallback : fallback + " (" + m + ")";
}

MatPtr open_mat(const std::string& path) {
    install_matio_log();
    g_last_matio_message.clear();
    MatPtr mat(Mat_Open(path.c_str(), MAT_ACC_RDONLY));
    if (!mat) detail::fail_read(path, matio_reason("not a MATLAB data file of version 5 or 7.3"));
    return mat;
}

// Bytes of data the variable (with its fields and cells, as far as matio lists
// them without reading data) declares; saturates instead of overflowing.
std::uint64_t declared_bytes(const matvar_t* v, int depth = 0) {
    constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
    if (!v || depth > detail::kMaxNesting) return 0;
    std::uint64_t n = 1;
    for (int i = 0; i < v->rank; ++i) {
        const auto m = detail::checked_mul(n, v->dims[i]);
        if (!m) return kHuge;
        n = *m;
    }
    if (v->class_type == MAT_C_STRUCT || v->class_type == MAT_C_CELL) {
        if (!v->data) return 0;
        const std::uint64_t parts = v->class_type == MAT_C_CELL
                                        ? n
                                        : detail::checked_mul(n, Mat_VarGetNumberOfFields(const_cast<matvar_t*>(v)))
                                              .value_or(kHuge);
        std::uint64_t total = 0;
        auto* const* items = static_cast<matvar_t* const*>(v->data);
        for (std::uint64_t i = 0; i < parts && i < v->nbytes / sizeof(matvar_t*); ++i) {
            const std::uint64_t b = declared_bytes(items[i], depth + 1);
            if (b > kHuge - total) return kHuge;
            total += b;
        }
        return total;
    }
    return detail::checked_mul(n, std::max<std::size_t>(1, Mat_SizeOfClass(v->class_type))).value_or(kHuge);
}

VarPtr read_variable_info(mat_t* mat, const std::string& name, const std::string& path) {
    g_last_matio_message.clear();
    VarPtr v(Mat_VarReadInfo(mat, name.c_str()));
    if (!v) detail::fail_read(path, matio_reason("cannot read the variable '" + name + "' (the file may be truncated)"));
    return v;
}

VarPtr read_variable(mat_t* mat, const std::string& name, const std::string& path) {
    if (Mat_GetVersion(mat) == MAT_FT_MAT73) {
        // A version 5 file's sizes were checked before it was opened; here the
        // HDF5 layout only tells them now, before anything is allocated for them.
        struct stat st {};
        const std::uint64_t size = ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        VarPtr info = read_variable_info(mat, name, path);
        if (declared_bytes(info.get()) > detail::max_decoded_size(size))
            detail::fail_read(path, "the variable '" + name + "' declares more data than the file can hold");
    }
    g_last_matio_message.clear();
    VarPtr v(Mat_VarRead(mat, name.c_str()));
    if (!v) detail::fail_read(path, matio_reason("cannot read the variable '" + name + "' (the file may be truncated)"));
    return v;
}

std::size_t element_count(const matvar_t* v) {
    std::size_t n = 1;
    for (int i = 0; i < v->rank; ++i) n *= v->dims[i];
    return n;
}

bool is_numeric_class(matio_classes c) {
    switch (c) {
        case MAT_C_DOUBLE: case MAT_C_SINGLE: case MAT_C_INT8: case MAT_C_UINT8: case MAT_C_INT16:
        case MAT_C_UINT16: case MAT_C_INT32: case MAT_C_UINT32: case MAT_C_INT64: case MAT_C_UINT64:
            return true;
        default:
            return false;
    }
}

const char* class_name(matio_classes c) {
    switch (c) {
        case MAT_C_SPARSE: return "sparse";
        case MAT_C_FUNCTION: return "function handle";
        case MAT_C_OBJECT: return "object";
        case MAT_C_OPAQUE: return "opaque object";
        default: return "unknown";
    }
}

// Column-major elements of any numeric type to a row-major float array of the same dimensions.
Array numeric_array(const matvar_t* v, const std::string& where, const std::string& path) {
    const std::size_t n = element_count(v);
    const std::vector<std::size_t> shape(v->dims, v->dims + v->rank);
    Array out = Array::from_shape(shape);
    if (n > 0) {
        if (!v->data) detail::fail_read(path, "the variable '" + where + "' has no data (the file may be truncated)");
        float* o = out.data();
        switch (v->data_type) {
            case MAT_T_DOUBLE: to_row_major_float<double>(v->data, shape, o); break;
            case MAT_T_SINGLE: to_row_major_float<float>(v->data, shape, o); break;
            case MAT_T_INT8: to_row_major_float<std::int8_t>(v->data, shape, o); break;
            case MAT_T_UINT8: to_row_major_float<std::uint8_t>(v->data, shape, o); break;
            case MAT_T_INT16: to_row_major_float<std::int16_t>(v->data, shape, o); break;
            case MAT_T_UINT16: to_row_major_float<std::uint16_t>(v->data, shape, o); break;
            case MAT_T_INT32: to_row_major_float<std::int32_t>(v->data, shape, o); break;
            case MAT_T_UINT32: to_row_major_float<std::uint32_t>(v->data, shape, o); break;
            case MAT_T_INT64: to_row_major_float<std::int64_t>(v->data, shape, o); break;
            case MAT_T_UINT64: to_row_major_float<std::uint64_t>(v->data, shape, o); break;
            default: detail::fail_read(path, "the variable '" + where + "' has an unsupported element type");
        }
    }
    return out;
}

template <typename T>
double first_as_double(const void* data) {
    T x;
    std::memcpy(&x, data, sizeof x);
    return static_cast<double>(x);
}

// The one element of a numeric variable, in its own type, as a double.
double scalar_value(const matvar_t* v, const std::string& where, const std::string& path) {
    if (!v->data || v->nbytes < Mat_SizeOf(v->data_type))
        detail::fail_read(path, "the variable '" + where + "' has no data (the file may be truncated)");
    switch (v->data_type) {
        case MAT_T_DOUBLE: return first_as_double<double>(v->data);
        case MAT_T_SINGLE: return first_as_double<float>(v->data);
        case MAT_T_INT8: return first_as_double<std::int8_t>(v->data);
        case MAT_T_UINT8: return first_as_double<std::uint8_t>(v->data);
        case MAT_T_INT16: return first_as_double<std::int16_t>(v->data);
        case MAT_T_UINT16: return first_as_double<std::uint16_t>(v->data);
        case MAT_T_INT32: return first_as_double<std::int32_t>(v->data);
        case MAT_T_UINT32: return first_as_double<std::uint32_t>(v->data);
        case MAT_T_INT64: return first_as_double<std::int64_t>(v->data);
        case MAT_T_UINT64: return first_as_double<std::uint64_t>(v->data);
        default: detail::fail_read(path, "the variable '" + where + "' has an unsupported element type");
    }
}

// The character code of element `i` of a character array, in the units matio
// read it in: as the file's attribute 'MATLAB_int_decode' says, 8-bit
// character codes, 16-bit units (MATLAB's own, UTF-16) or 32-bit code points.
std::uint32_t char_code(const matvar_t* v, std::size_t i) {
    switch (v->data_type) {
        case MAT_T_UINT8: case MAT_T_UTF8: return static_cast<const std::uint8_t*>(v->data)[i];
        case MAT_T_UINT32: return static_cast<const std::uint32_t*>(v->data)[i];
        default: return static_cast<const std::uint16_t*>(v->data)[i];
    }
}

// One row of a character matrix (MATLAB's column-major order) as UTF-8. Text
// that does not decode is refused as in a version 5 file.
std::string char_row(const matvar_t* v, std::size_t row, std::size_t rows, std::size_t cols, const std::string& where,
                     const std::string& path) {
    return detail::mat_text_row([v](std::size_t i) { return char_code(v, i); }, row, rows, cols,
                                v->data_type == MAT_T_UINT16 || v->data_type == MAT_T_UTF16,
                                [&](const std::string& what) {
                                    detail::fail_read(path, "the variable '" + where + "' is damaged (" + what + ")");
                                });
}

Value to_value(matvar_t* v, const std::string& where, const std::string& path) {
    if (v->isComplex) detail::fail_read(path, "the variable '" + where + "' is complex, which cannot be read");
    const std::size_t n = element_count(v);
    switch (v->class_type) {
        case MAT_C_EMPTY:
            // matio knows no class of this name: a function handle or object kept in a cell or field.
            detail::fail_read(path, "the variable '" + where + "' is a MATLAB object, which cannot be read");
        case MAT_C_CHAR: {
            if (n == 0) return Value(std::string());
            if (!v->data || v->nbytes / std::max<std::size_t>(1, Mat_SizeOf(v->data_type)) < n)
                detail::fail_read(path, "the variable '" + where + "' holds fewer characters than its dimensions");
            const std::size_t rows = v->rank >= 1 ? v->dims[0] : 1;
            const std::size_t cols = rows ? n / rows : 0;
            if (rows == 1) return Value(char_row(v, 0, 1, cols, where, path));
            ValueList lines;
            for (std::size_t r = 0; r < rows; ++r) lines.emplace_back(char_row(v, r, rows, cols, where, path));
            return Value(std::move(lines));
        }
        case MAT_C_STRUCT: {
            const unsigned nfields = Mat_VarGetNumberOfFields(v);
            char* const* names = Mat_VarGetStructFieldnames(v);
            auto element = [&](std::size_t index) {
                ValueMap fields;
                for (unsigned f = 0; f < nfields; ++f) {
                    const std::string fname = names && names[f] ? names[f] : "";
                    detail::require_utf8_field_name(path, fname, where);
                    matvar_t* field = Mat_VarGetStructFieldByIndex(v, f, index);
                    const std::string inner = where + "." + fname;
                    fields.insert_or_assign(fname, field ? to_value(field, inner, path) : Value());
                }
                return Value(std::move(fields));
            };
            if (n == 1) return element(0);
            ValueList list;
            for (std::size_t i = 0; i < n; ++i) list.push_back(element(i));
            return Value(std::move(list));
        }
        case MAT_C_CELL: {
            ValueList list;
            for (std::size_t i = 0; i < n; ++i) {
                matvar_t* cell = Mat_VarGetCell(v, static_cast<int>(i));
                list.push_back(cell ? to_value(cell, where + "{" + std::to_string(i + 1) + "}", path) : Value());
            }
            return Value(std::move(list));
        }
        default:
            break;
    }
    if (!is_numeric_class(v->class_type))
        detail::fail_read(path, "the variable '" + where + "' is a MATLAB " + class_name(v->class_type) +
                                    ", which cannot be read");
    if (n == 1) {
        // A number keeps the digits its own type holds (a double holds every
        // 32-bit integer); only arrays become float.
        const double x = scalar_value(v, where, path);
        if (v->isLogical) return Value(x != 0.0);
        return Value(x);
    }
    return Value(make_array(numeric_array(v, where, path)));
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool is_volume_info(const matvar_t* info) {
    return info->rank == 3 && !info->isComplex && is_numeric_class(info->class_type);
}

// A MATLAB file's top-level variables, whichever its version.
class MatSource {
public:
    struct Kind {
        bool volume = false;     // a real numeric array of three dimensions
        bool is_struct = false;  // a struct or struct array
    };
    virtual ~MatSource() = default;
    // Each name once, in file order.
    virtual std::vector<std::string> names() = 0;
    virtual Kind kind(const std::string& name) = 0;
    virtual Value value(const std::string& name) = 0;
    virtual ArrayPtr array(const std::string& name) = 0;
};

// Version 5: read by its own layout, checked whole when opened.
class Mat5Source : public MatSource {
public:
    explicit Mat5Source(const std::string& path) : file_(path) {
        for (const auto& v : file_.variables()) by_name_.insert_or_assign(v.name, v);
    }
    std::vector<std::string> names() override { return by_name_.keys(); }
    Kind kind(const std::string& name) override {
        const auto& v = by_name_.at(name);
        return {v.volume, v.is_struct};
    }
    Value value(const std::string& name) override { return file_.value(by_name_.at(name)); }
    ArrayPtr array(const std::string& name) override { return file_.array(by_name_.at(name)); }

private:
    detail::Mat5File file_;
    OrderedMap<std::string, detail::Mat5File::Variable> by_name_;
};

// Version 7.3: checked whole when opened (FileIO_mat73_check.h), then read
// through matio (in the contained reader's child process). The variables are
// those the file's root group lists: matio's own listing stops short at a
// variable it cannot read, without an error.
class Mat73Source : public MatSource {
public:
    explicit Mat73Source(const std::string& path)
        : path_(path), variables_(checked(path)), mat_(open_mat(path)) {}
    std::vector<std::string> names() override {
        std::vector<std::string> names;
        for (const auto& v : variables_) {
            if (v.name.empty()) detail::fail_read(path_, "a variable has no name");
            if (!detail::is_valid_utf8(v.name))
                detail::fail_read(path_, "the name of the variable '" + detail::escape_invalid_utf8(v.name) +
                                             "' is not valid UTF-8");
            names.push_back(v.name);
        }
        return names;
    }
    Kind kind(const std::string& name) override {
        const detail::Mat73Variable& v = variable(name);
        // A variable that is or holds a function handle or an object is not
        // given to matio, which may fail on it: it can be no volume, and a
        // struct of it is refused by name when its value is read.
        if (!v.unreadable.empty()) return {false, v.matlab_class == "struct"};
        VarPtr info = read_variable_info(mat_.get(), name, path_);
        return {is_volume_info(info.get()), info->class_type == MAT_C_STRUCT};
    }
    Value value(const std::string& name) override {
        refuse_unreadable(name);
        VarPtr var = read_variable(mat_.get(), name, path_);
        return to_value(var.get(), name, path_);
    }
    ArrayPtr array(const std::string& name) override {
        refuse_unreadable(name);
        VarPtr var = read_variable(mat_.get(), name, path_);
        return make_array(numeric_array(var.get(), name, path_));
    }

private:
    const detail::Mat73Variable& variable(const std::string& name) const {
        for (const auto& v : variables_)
            if (v.name == name) return v;
        detail::fail_read(path_, "cannot read the variable '" + name + "'");
    }
    // Function handles and objects (MATLAB strings, tables, ...) are kept in
    // classes of their own, which matio does not read: refused by name, as
    // in a version 5 file, also inside a cell or a struct.
    void refuse_unreadable(const std::string& name) const {
        const detail::Mat73Variable& v = variable(name);
        if (v.unreadable.empty()) return;
        detail::fail_read(path_, "the variable '" + detail::escape_invalid_utf8(v.unreadable) + "' is a MATLAB " +
                                     (v.unreadable_class == "function_handle" ? "function handle" : "object") +
                                     ", which cannot be read");
    }

    // The file's variables, checked; the data they hold are given their time.
    static std::vector<detail::Mat73Variable> checked(const std::string& path) {
        std::uint64_t data_bytes = 0;
        std::vector<detail::Mat73Variable> variables = detail::check_mat73_file(path, &data_bytes);
        detail::allow_time_for(data_bytes);
        return variables;
    }

    std::string path_;
    std::vector<detail::Mat73Variable> variables_;
    MatPtr mat_;
};

// Opens the file and runs `body` on it. A version 5 file is read here; a
// version 7.3 file, whose HDF5 library can crash on a damaged file, is checked
// as far as it can be and read in a child process.
Value with_mat(const std::string& path, const std::function<Value(MatSource&)>& body) {
    if (detail::read_mat_version(path) == detail::MatVersion::V5) {
        Mat5Source source(path);
        return body(source);
    }
    detail::check_hdf5_complete(path);
    return detail::run_contained(path, "its MATLAB 7.3 reader", [&] {
        Mat73Source source(path);
        return body(source);
    });
}

// The volume chosen by name first, else the first 3-D numeric variable whose
// name does not belong to the other kind.
ArrayPtr read_mat_volume(const std::string& path, const std::vector<std::string>& own_names,
                         const std::vector<std::string>& other_names) {
    return detail::guard_memory(path, [&] {
        const Value v = with_mat(path, [&](MatSource& mat) -> Value {
            auto in = [](const std::vector<std::string>& list, const std::string& name) {
                return std::find(list.begin(), list.end(), lower(name)) != list.end();
            };
            std::string chosen;
            std::string fallback;
            for (const auto& name : mat.names()) {
                if (!mat.kind(name).volume) continue;
                if (in(own_names, name)) {
                    chosen = name;
                    break;
                }
                if (fallback.empty() && !in(other_names, name)) fallback = name;
            }
            if (chosen.empty()) chosen = fallback;
            if (chosen.empty()) return Value();
            return Value(mat.array(chosen));
        });
        return v.is_array() ? v.as_array() : ArrayPtr();
    });
}

}  // namespace

ValueMap read_mat_file(const std::string& path) {
    return detail::guard_memory(path, [&] {
        Value all = with_mat(path, [&](MatSource& mat) {
            ValueMap out;
            for (const auto& name : mat.names()) out.insert_or_assign(name, mat.value(name));
            return Value(std::move(out));
        });
        return std::move(all.as_map());
    });
}

ArrayPtr read_mat_oct_file(const std::string& path) {
    return read_mat_volume(path, {"oct", "oct_data"}, {"octa", "octa_data"});
}

ArrayPtr read_mat_octa_file(const std::string& path) {
    return read_mat_volume(path, {"octa", "octa_data"}, {"oct", "oct_data"});
}

CurveDataPtr read_curve_mat_file(const std::string& path) {
    auto as_record = [&](const Value& v, const std::string& where) {
        CurveDataPtr record;
        try {
            record = detail::record_from_value(v, where);
        } catch (const std::runtime_error& e) {
            detail::fail_read(path, e.what());
        }
        detail::check_record(path, *record);
        return record;
    };
    return detail::guard_memory(path, [&]() -> CurveDataPtr {
        const Value v = with_mat(path, [&](MatSource& mat) -> Value {
            const std::vector<std::string> names = mat.names();
            // The variable "curve" first, then any struct with "curves".
            std::vector<std::string> structs;
            for (const auto& name : names) {
                if (!mat.kind(name).is_struct) continue;
                if (name == "curve") structs.insert(structs.begin(), name);
                else structs.push_back(name);
            }
            for (const auto& name : structs) {
                Value v = mat.value(name);
                if (v.is_map() && v.as_map().contains("curves")) return Value(as_record(v, "the variable '" + name + "'"));
            }
            // The record's fields as top-level variables.
            if (std::find(names.begin(), names.end(), "curves") == names.end()) return Value();
            ValueMap fields;
            for (const char* field : {"curves", "volume_size", "permute", "flip", "flatten_offset", "flatten_baseline"}) {
                if (std::find(names.begin(), names.end(), field) == names.end()) continue;
                fields.insert_or_assign(field, mat.value(field));
            }
            return Value(as_record(Value(std::move(fields)), "the file's top-level variables"));
        });
        return v.is_curve() ? v.as_curve() : CurveDataPtr();
    });
}

}  // namespace quilmo::utils::FileIO
