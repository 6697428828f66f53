// MATLAB files written through matio (versions 5 and 7.3) read back as volumes,
// records and nested maps.

#include <gtest/gtest.h>

#include <matio.h>

#include <cstring>
#include <functional>

#include "fileio_test_util.h"
#include "mat5_bytes.h"
#include "mat_writer.h"
#include "value_text.h"
#include "quilmo/utils/FileIO.h"

using namespace quilmo;
namespace FileIO = quilmo::utils::FileIO;
using fileio_test::Scratch;

namespace {

// A MATLAB array of the given dims whose element at 0-based (i, j, k) is 100*i + 10*j + k,
// stored column-major as MATLAB does.
std::vector<double> indexed(std::size_t d0, std::size_t d1, std::size_t d2) {
    // Fills a d0 x d1 x d2 buffer in column-major order. For 2 x 3 x 4, element (1, 2, 3) lands at
    // 1 + 2*2 + 3*6 = 23, the last slot, with value 123. Reading back a(1, 2, 3) == 123 therefore
    // shows the reader kept MATLAB's indices while changing storage order.
    std::vector<double> v(d0 * d1 * d2);
    for (std::size_t k = 0; k < d2; ++k)
        for (std::size_t j = 0; j < d1; ++j)
            for (std::size_t i = 0; i < d0; ++i) v[i + j * d0 + k * d0 * d1] = 100.0 * i + 10.0 * j + k;
    return v;
}

// MAT_F_DONT_COPY_DATA makes the variable point at the caller's vector. The vector is therefore
// taken by non-const reference and must stay alive until the variable is written.
matvar_t* dbl(const char* name, std::vector<size_t> dims, std::vector<double>& data) {
    return Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, static_cast<int>(dims.size()), dims.data(), data.data(),
                         MAT_F_DONT_COPY_DATA);
}

// Makes a 1 x strlen(s) UTF-8 char row; the const_cast only satisfies Mat_VarCreate's non-const
// data pointer.
matvar_t* text(const char* name, const char* s) {
    size_t dims[2] = {1, std::strlen(s)};
    return Mat_VarCreate(name, MAT_C_CHAR, MAT_T_UTF8, 2, dims, const_cast<char*>(s), 0);
}

// Parameterised on the matio file version, so every test runs once for version 5 and once for 7.3.
// The data vectors are fixture members so they outlive the variables that point at them without
// copying.
class MatFile : public ::testing::TestWithParam<mat_ft> {
protected:
    Scratch s;
    // oct and octa start identical; write_file shifts octa by 0.25 so the two volumes can be told
    // apart.
    std::vector<double> oct = indexed(2, 3, 4);
    std::vector<double> octa = indexed(2, 3, 4);
    // Stored column-major as 2 x 3, so its rows are {1.5, 3.5, 5.5} and {2.5, 4.5, 6.5}, which is
    // what the record test expects.
    std::vector<double> ilm = {1.5, 2.5, 3.5, 4.5, 5.5, 6.5};  // 2 x 3, column-major
    std::vector<double> vsize = {2, 5, 3};  // frames x rows x columns: ILM is 2 x 3
    std::vector<double> scale = {42.0};
    std::vector<double> three = {3.0};

    // Writes the variable, then frees it. For a struct or cell this also frees the variables
    // placed inside it, so those are never freed separately.
    static void put(mat_t* mat, matvar_t* var, matio_compression compression) {
        Mat_VarWrite(mat, var, compression);
        Mat_VarFree(var);
    }

    // With names, it writes "octa", "oct", "scale", a "curve" record struct and a "notes" cell.
    // Without names, the volumes are "first" and "second" and there is no struct or cell, which
    // exercises the readers' fallbacks.
    std::string write_file(bool with_names) {
        const std::string p = s.path(with_names ? "named.mat" : "plain.mat");
        mat_t* mat = Mat_CreateVer(p.c_str(), nullptr, GetParam());
        EXPECT_NE(mat, nullptr);
        // Adds 0.25 to every octa element on each call. This is why each test calls write_file
        // once on a fresh fixture; a second call would shift octa to +0.5.
        for (auto& v : octa) v += 0.25;
        // octa is written uncompressed and oct zlib-compressed, so both storage paths are read in
        // every version.
        put(mat, dbl(with_names ? "octa" : "first", {2, 3, 4}, octa), MAT_COMPRESSION_NONE);
        put(mat, dbl(with_names ? "oct" : "second", {2, 3, 4}, oct), MAT_COMPRESSION_ZLIB);
        put(mat, dbl("scale", {1, 1}, scale), MAT_COMPRESSION_NONE);
        if (with_names) {
            const char* curve_fields[] = {"ILM", nullptr};
            size_t one[2] = {1, 1};
            // A 1 x 1 struct whose field list ends with a null entry; "curve" nests it under
            // "curves" with ILM as its only field.
            matvar_t* curves = Mat_VarCreateStruct2("curves", 2, one, curve_fields);
            Mat_VarSetStructFieldByName(curves, "ILM", 0, dbl("ILM", {2, 3}, ilm));
            const char* rec_fields[] = {"curves", "volume_size", "permute", "flip", nullptr};
            matvar_t* rec = Mat_VarCreateStruct2("curve", 2, one, rec_fields);
            Mat_VarSetStructFieldByName(rec, "curves", 0, curves);
            Mat_VarSetStructFieldByName(rec, "volume_size", 0, dbl("volume_size", {1, 3}, vsize));
            Mat_VarSetStructFieldByName(rec, "permute", 0, text("permute", "0,1,2"));
            Mat_VarSetStructFieldByName(rec, "flip", 0, text("flip", "Up-Down"));
            put(mat, rec, MAT_COMPRESSION_NONE);
            size_t cell_dims[2] = {1, 2};
            matvar_t* cell = Mat_VarCreate("notes", MAT_C_CELL, MAT_T_CELL, 2, cell_dims, nullptr, 0);
            Mat_VarSetCell(cell, 0, text("", "left eye"));
            Mat_VarSetCell(cell, 1, dbl("", {1, 1}, three));
            put(mat, cell, MAT_COMPRESSION_NONE);
        }
        // The file must be closed before any reader opens the path, so write_file closes it before
        // returning it.
        Mat_Close(mat);
        return p;
    }
};

// Gives the instantiated tests readable suffixes, v73 or v5, instead of numeric indices.
std::string version_name(const ::testing::TestParamInfo<mat_ft>& info) {
    return info.param == MAT_FT_MAT73 ? "v73" : "v5";
}

}  // namespace

// The whole-file reader maps every variable by name, keeping MATLAB's dimensions and nesting
// structs and cells.
TEST_P(MatFile, WholeFileMapsVariablesInOrderWithMatlabDimensions) {
    const ValueMap m = FileIO::read_mat_file(write_file(true));
    // Version 5 keeps the order of writing; version 7.3 (HDF5) lists names in name order.
    if (GetParam() == MAT_FT_MAT5)
        ASSERT_EQ(m.keys(), (std::vector<std::string>{"octa", "oct", "scale", "curve", "notes"}));
    else
        ASSERT_EQ(m.keys(), (std::vector<std::string>{"curve", "notes", "oct", "octa", "scale"}));
    // The shape stays 2 x 3 x 4, not reversed. (1, 2, 3) reading 123 and (0, 1, 2) reading 12
    // confirm that every axis keeps its index.
    const Array& a = *m.at("oct").as_array();
    ASSERT_EQ(a.shape(), (Array::shape_type{2, 3, 4}));
    EXPECT_EQ(a(1, 2, 3), 123.0f);
    EXPECT_EQ(a(0, 1, 2), 12.0f);
    // A 1 x 1 numeric variable becomes a plain double rather than a one-element array.
    EXPECT_EQ(m.at("scale").as_double(), 42.0);
    // Struct fields come back in declaration order in both versions, even though version 7.3 sorts
    // top-level names.
    const ValueMap& rec = m.at("curve").as_map();
    EXPECT_EQ(rec.keys(), (std::vector<std::string>{"curves", "volume_size", "permute", "flip"}));
    EXPECT_EQ(rec.at("flip").as_string(), "Up-Down");
    // Column-major 2 x 3 ILM puts 2.5 second in storage, which is row 1, column 0.
    EXPECT_EQ((*rec.at("curves").as_map().at("ILM").as_array())(1, 0), 2.5f);
    // The 1 x 2 cell becomes a list whose items keep their own types: a string and a double.
    const ValueList& notes = m.at("notes").as_list();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].as_string(), "left eye");
    EXPECT_EQ(notes[1].as_double(), 3.0);
}

// The volume readers pick "oct" and "octa" by name, and the record reader builds a record from the
// "curve" struct.
TEST_P(MatFile, VolumesAreChosenByNameAndRecordsFromTheCurveStruct) {
    const std::string p = write_file(true);
    auto oct = FileIO::read_mat_oct_file(p);
    auto octa = FileIO::read_mat_octa_file(p);
    ASSERT_TRUE(oct && octa);
    EXPECT_EQ((*oct)(1, 2, 3), 123.0f);
    EXPECT_EQ((*octa)(1, 2, 3), 123.25f);
    auto rec = FileIO::read_curve_mat_file(p);
    ASSERT_TRUE(rec);
    // The record's curve has one row per row of the 2 x 3 ILM array.
    EXPECT_EQ(rec->curves.at("ILM"), (Curve{{1.5, 3.5, 5.5}, {2.5, 4.5, 6.5}}));
    EXPECT_EQ(rec->volume_size, (std::vector<std::size_t>{2, 5, 3}));
    EXPECT_EQ(rec->flip, "Up-Down");
}

// Without the expected names, the oct reader falls back to the first variable and the record
// reader returns null.
TEST_P(MatFile, UnnamedVolumesFallBackToTheFirstAndNoRecordGivesNull) {
    const std::string p = write_file(false);
    auto oct = FileIO::read_mat_oct_file(p);
    ASSERT_TRUE(oct);
    // "first" was written from the shifted octa buffer, hence 123.25 instead of 123.
    EXPECT_EQ((*oct)(1, 2, 3), 123.25f);  // "first"
    EXPECT_EQ(FileIO::read_curve_mat_file(p), nullptr);
}

// Runs every MatFile test for both MAT_FT_MAT5 and MAT_FT_MAT73, named with version_name.
INSTANTIATE_TEST_SUITE_P(Versions, MatFile, ::testing::Values(MAT_FT_MAT5, MAT_FT_MAT73), version_name);

namespace {

using ReadFn = std::function<void(const std::string&)>;

// A function-local static so the list is built once; each reader is paired with its name for
// failure messages.
const std::vector<std::pair<const char*, ReadFn>>& mat_readers() {
    static const std::vector<std::pair<const char*, ReadFn>> readers = {
        {"read_mat_file", [](auto& p) { FileIO::read_mat_file(p); }},
        {"read_mat_oct_file", [](auto& p) { FileIO::read_mat_oct_file(p); }},
        {"read_curve_mat_file", [](auto& p) { FileIO::read_curve_mat_file(p); }},
    };
    return readers;
}

// Every reader must refuse the file with the read error holding `reason`.
void expect_refused_by_every_reader(const std::string& p, const std::string& what, const std::string& reason) {
    // Every reader must throw. A reader that returns, even with null, counts as a failure.
    for (const auto& [name, read] : mat_readers()) {
        try {
            read(p);
            ADD_FAILURE() << what << ": " << name << " read it";
        } catch (const std::exception& e) {
            const std::string msg = e.what();
            // rfind with start 0 returns 0 only when the message begins with the "Cannot read
            // '<path>': " prefix.
            EXPECT_EQ(msg.rfind("Cannot read '" + p + "': ", 0), 0u) << what << ", " << name << ": " << msg;
            EXPECT_NE(msg.find(reason), std::string::npos) << what << ", " << name << ": " << msg;
        }
    }
}

}  // namespace

// Writes arrays of ranks 2 to 5 in several numeric types, then checks that every element of the
// row-major result holds its column-major position.
TEST(MatFileChecks, EveryElementKeepsItsPlaceWhateverTheSizeAxesAndType) {
    // Each element holds its own column-major position (modulo what the type
    // can hold), so an element read from the wrong place shows. The large one
    // is converted in many parts at once; its sides are not multiples of any
    // block size.
    struct Case {
        std::vector<size_t> dims;
        matio_classes cls;
        matio_types type;
    };
    // The sides mix 1-length axes (1 x 300 and 300 x 1), odd sizes like 67, 129 and 65, and a 130
    // x 70 x 150 double of 1,365,000 elements.
    const Case cases[] = {
        {{130, 70, 150}, MAT_C_DOUBLE, MAT_T_DOUBLE},
        {{67, 3, 129}, MAT_C_SINGLE, MAT_T_SINGLE},
        {{3, 4, 5, 6}, MAT_C_UINT16, MAT_T_UINT16},
        {{2, 3, 1, 2, 5}, MAT_C_INT8, MAT_T_INT8},
        {{1, 300}, MAT_C_INT32, MAT_T_INT32},
        {{300, 1}, MAT_C_DOUBLE, MAT_T_DOUBLE},
        {{65, 129}, MAT_C_UINT8, MAT_T_UINT8},
    };
    Scratch s;
    for (const auto& c : cases) {
        std::size_t n = 1;
        for (auto d : c.dims) n *= d;
        std::vector<double> positions(n);
        for (std::size_t i = 0; i < n; ++i) positions[i] = static_cast<double>(i);
        std::vector<unsigned char> bytes;
        // A generic lambda that receives a zero value only to name the element type. Each element
        // stores position % 100, which fits every integer type used, including int8.
        auto store = [&](auto type_tag) {
            using T = decltype(type_tag);
            bytes.resize(n * sizeof(T));
            for (std::size_t i = 0; i < n; ++i) {
                const T v = static_cast<T>(static_cast<std::int64_t>(i) % 100);
                std::memcpy(bytes.data() + i * sizeof(T), &v, sizeof v);
            }
        };
        // Float and double hold each position exactly; the single case has at most 67*3*129 =
        // 25,929 elements, far below 2^24. Integer types are instead compared against position %
        // 100.
        const bool whole = c.type == MAT_T_DOUBLE || c.type == MAT_T_SINGLE;
        if (c.type == MAT_T_SINGLE) {
            bytes.resize(n * sizeof(float));
            for (std::size_t i = 0; i < n; ++i) {
                const float v = static_cast<float>(i);
                std::memcpy(bytes.data() + i * sizeof v, &v, sizeof v);
            }
        } else if (c.type == MAT_T_UINT16) {
            store(std::uint16_t{});
        } else if (c.type == MAT_T_INT8) {
            store(std::int8_t{});
        } else if (c.type == MAT_T_INT32) {
            store(std::int32_t{});
        } else if (c.type == MAT_T_UINT8) {
            store(std::uint8_t{});
        }
        // Doubles point straight at the positions vector; every other type points at the packed
        // bytes. Both outlive the write because the variable is created without copying its data.
        void* data = c.type == MAT_T_DOUBLE ? static_cast<void*>(positions.data()) : bytes.data();
        const std::string p = s.path("axes.mat");
        mat_t* mat = Mat_CreateVer(p.c_str(), nullptr, MAT_FT_MAT5);
        ASSERT_NE(mat, nullptr);
        std::vector<size_t> dims = c.dims;
        matvar_t* var = Mat_VarCreate("v", c.cls, c.type, static_cast<int>(dims.size()), dims.data(), data,
                                      MAT_F_DONT_COPY_DATA);
        Mat_VarWrite(mat, var, MAT_COMPRESSION_NONE);
        Mat_VarFree(var);
        Mat_Close(mat);

        const ValueMap m = FileIO::read_mat_file(p);
        const Array& a = *m.at("v").as_array();
        ASSERT_EQ(std::vector<std::size_t>(a.shape().begin(), a.shape().end()),
                  std::vector<std::size_t>(c.dims.begin(), c.dims.end()));
        // Walk the row-major result, keeping the column-major position of each element.
        std::vector<std::size_t> index(c.dims.size(), 0);
        // Counts every mismatch but reports only the first three, so a wholesale layout error does
        // not flood the output.
        std::size_t wrong = 0;
        for (std::size_t r = 0; r < n; ++r) {
            // Column-major position is the sum of index[k] times the product of the earlier dims.
            // For dims {3, 4, 5, 6} and index {1, 2, 0, 0}, that is 1 + 2*3 = 7.
            std::size_t position = 0, stride = 1;
            for (std::size_t k = 0; k < c.dims.size(); ++k) {
                position += index[k] * stride;
                stride *= c.dims[k];
            }
            const float expected = whole ? static_cast<float>(position) : static_cast<float>(position % 100);
            if (a.data()[r] != expected && wrong++ < 3)
                ADD_FAILURE() << c.dims.size() << " axes, first " << c.dims[0] << ": element " << r << " is "
                              << a.data()[r] << ", expected " << expected;
            // Advances the index like an odometer from the last axis, matching the row-major walk
            // over r. For dims {2, 3}, (0, 2) carries to (1, 0).
            for (std::size_t k = c.dims.size(); k-- > 0;) {
                if (++index[k] < c.dims[k]) break;
                index[k] = 0;
            }
        }
        EXPECT_EQ(wrong, 0u) << c.dims.size() << " axes, first " << c.dims[0];
    }
}

// The same hand-built 1 x 2 x 2 variable, holding 1 to 4 column-major, must read identically plain
// and wrapped in a compressed element.
TEST(MatFileChecks, HandWrittenVariablesReadPlainAndCompressed) {
    using namespace fileio_test::mat5;
    Scratch s;
    const std::string var = double_var("oct", {1, 2, 2}, doubles({1, 2, 3, 4}));
    for (const std::string& body : {var, compressed(var)}) {
        auto oct = FileIO::read_mat_oct_file(s.write("ok.mat", file(body)));
        ASSERT_TRUE(oct);
        // Column-major storage puts 3 at (0, 0, 1): position 0 + 0*1 + 1*2 = 2.
        EXPECT_EQ(*oct, (Array{{{1, 3}, {2, 4}}}));
    }
}

// Each hand-built file carries one inconsistency, and all three mat readers must refuse it with
// the matching reason.
TEST(MatFileChecks, Version5VariablesThatContradictThemselvesAreRefused) {
    using namespace fileio_test::mat5;
    Scratch s;
    const std::string good = double_var("ok", {1, 2}, doubles({1, 2}));
    std::string nested = double_var("", {1, 1}, doubles({1}));
    // Each pass wraps the previous variable in another matrix element, giving 300 levels around
    // the double; only the outermost is named "deep".
    for (int i = 0; i < 300; ++i) nested = matrix(flags(1) + dims({1, 1}) + element(1, i == 299 ? "deep" : "") + nested);
    // A struct whose field-name length element says 8 while the names element holds 12 bytes,
    // which 8 does not divide.
    const std::string fields = matrix(flags(2) + dims({1, 1}) + element(1, "rec") + element(5, u32(8)) +
                                      element(1, std::string(12, 'f')));
    // Declares 100000 x 100000 = 10^10 cells with no cell data at all.
    const std::string huge_cell = matrix(flags(1) + dims({100000, 100000}) + element(1, "cells"));
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"dimensions claiming far more than the data", file(double_var("oct", {1024, 1024, 512}, doubles({1}))),
         "declares 536870912 elements but its real data holds 1"},
        {"an empty data element", file(double_var("oct", {2, 2, 2}, element(9, ""))), "declares 8 elements"},
        {"data of an unknown type", file(double_var("oct", {1, 2, 1}, element(11, std::string(16, '\0')))),
         "unknown type 11"},
        {"a bad dimensions element", file(matrix(flags(6) + element(2, "ab") + element(1, "oct") + doubles({1}))),
         "bad dimensions element"},
        {"a negative dimension", file(double_var("oct", {-1, 2, 1}, doubles({1, 2}))), "negative dimension"},
        {"an unknown class", file(matrix(flags(40) + dims({1, 1}) + element(1, "x") + doubles({1}))), "unknown class 40"},
        {"compressed data that does not inflate", file(good + u32(15) + u32(16) + std::string(16, 'x')),
         "corrupt compressed data"},
        {"a compressed variable cut short", file(compressed(double_var("oct", {1, 4, 1}, doubles({1, 2, 3}) + std::string(8, '\0')))
                                                     .substr(0, 20)),
         "truncated"},
        {"an unknown header version", file(good, 0x0300), "unknown MATLAB file version 0x0300"},
        {"nesting 300 levels deep", file(nested), "nested more than 256 levels deep"},
        {"field names that do not divide by their length", file(fields), "bad field names"},
        {"a cell array claiming ten billion cells", file(huge_cell), "more than 65536 cells"},
        {"an element of unknown type after a variable", file(good + element(3, "zz")), "unknown type 3"},
    };
    // Every case overwrites the same bad.mat, which is safe because each case is fully checked
    // before the next one writes.
    for (const auto& c : cases) expect_refused_by_every_reader(s.write("bad.mat", c.bytes), c.what, c.reason);
}

namespace {

// A version 7.3 file of one variable "oct"; its bytes.
std::string version73_file(const Scratch& s) {
    const std::string p = s.path("full.mat");
    fileio_test::write_mat_volume(p, MAT_FT_MAT73, {2, 3, 4}, 1.5);
    return Scratch::read(p);
}

}  // namespace

TEST(MatFileChecks, CutShortVersion73FilesAreRefused) {
    Scratch s;
    const std::string full = version73_file(s);
    const std::string p = s.write("whole.mat", full);
    // The uncut file must read first, so any later refusal comes from the cutting alone.
    ASSERT_TRUE(FileIO::read_mat_oct_file(p));
    for (double f : {0.25, 0.5, 0.75, 0.9}) {
        // Cut points are fractions of the full length, rounded down; for example, a 4000-byte file
        // cut at 0.9 keeps 3600 bytes.
        const std::size_t n = static_cast<std::size_t>(static_cast<double>(full.size()) * f);
        expect_refused_by_every_reader(s.write("cut.mat", full.substr(0, n)), "cut at " + std::to_string(n), "truncated");
    }
}

// The HDF5 library dereferences the addresses of a version 7.3 file as it finds
// them: with the root group's B-tree address broken it crashes. The reader's
// process, here the test's own, must come through with the read error.
TEST(MatFileChecks, AVersion73FileThatCrashesTheLibraryIsARefusal) {
    // Corrupts only the root group's B-tree address, leaving the rest of a valid version 7.3 file
    // intact.
    Scratch s;
    std::string bytes = version73_file(s);
    // The root group's symbol table message (type 0x11, 16 bytes): B-tree address, local heap address.
    const std::size_t message = bytes.find(std::string("\x11\x00\x10\x00", 4), 512);
    ASSERT_NE(message, std::string::npos);
    // Per the layout noted above, the 8 bytes after message + 8 are the B-tree address; all 0xff
    // bytes point it far beyond the file.
    bytes.replace(message + 8, 8, std::string(8, '\xff'));
    // An empty reason matches any message, so this only requires each reader to throw with the
    // standard prefix rather than crash.
    expect_refused_by_every_reader(s.write("broken.mat", bytes), "a broken B-tree address", "");
}

namespace {

using fileio_test::describe;

// Returns the error text, or a fixed marker when nothing was thrown, so one EXPECT_EQ shows the
// whole outcome either way.
std::string outcome_of(const std::function<void()>& read) {
    try {
        read();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(read without an error)";
}

}  // namespace

// Each kind of version 5 value, written by matio plain and compressed, maps as
// FileIO_mat.h documents.
TEST(MatFileValues, Version5ValuesMapAsDocumented) {
    // Writes one variable of each value kind twice, plain and zlib-compressed, and compares one
    // text rendering of the whole map.
    Scratch s;
    for (const matio_compression compression : {MAT_COMPRESSION_NONE, MAT_COMPRESSION_ZLIB}) {
        const std::string p = s.path("values.mat");
        mat_t* mat = Mat_CreateVer(p.c_str(), nullptr, MAT_FT_MAT5);
        ASSERT_NE(mat, nullptr);
        auto put = [&](matvar_t* v) {
            Mat_VarWrite(mat, v, compression);
            Mat_VarFree(v);
        };
        size_t one[2] = {1, 1}, two_by_two[2] = {2, 2}, row3[2] = {1, 3}, col2[2] = {2, 1}, none[2] = {0, 0},
               two_by_three[2] = {2, 3}, row2[2] = {1, 2};
        // The logical flag turns the 1 x 1 uint8 into the boolean true, while the 2 x 2 mask stays
        // an array of 1s and 0s.
        std::uint8_t truth = 1, mask[4] = {1, 0, 0, 1};
        put(Mat_VarCreate("flag", MAT_C_UINT8, MAT_T_UINT8, 2, one, &truth, MAT_F_LOGICAL));
        put(Mat_VarCreate("mask", MAT_C_UINT8, MAT_T_UINT8, 2, two_by_two, mask, MAT_F_LOGICAL));
        // 16777217 is 2^24 + 1, the first integer a float cannot hold; passing it through float
        // would print 16777216.
        std::int32_t count = 16777217;  // not a float: must keep every digit
        put(Mat_VarCreate("count", MAT_C_INT32, MAT_T_INT32, 2, one, &count, 0));
        float half = 0.5f;
        put(Mat_VarCreate("half", MAT_C_SINGLE, MAT_T_SINGLE, 2, one, &half, 0));
        // A 0 x 0 double with no data still maps to an empty array, printed "[array 0 0:]".
        put(Mat_VarCreate("nothing", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, none, nullptr, 0));
        std::uint16_t u16[3] = {1, 2, 65535};
        put(Mat_VarCreate("u16", MAT_C_UINT16, MAT_T_UINT16, 2, row3, u16, 0));
        std::int8_t i8[2] = {-1, -128};
        put(Mat_VarCreate("i8", MAT_C_INT8, MAT_T_INT8, 2, col2, i8, 0));
        const char* a_field[] = {"a", nullptr};
        // A 1 x 2 struct array maps to a list of two maps, while the 1 x 1 struct "bare" with no
        // fields maps to an empty map.
        matvar_t* pair = Mat_VarCreateStruct2("pair", 2, row2, a_field);
        double one_d = 1, two_d = 2;
        Mat_VarSetStructFieldByName(pair, "a", 0, Mat_VarCreate("a", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &one_d, 0));
        Mat_VarSetStructFieldByName(pair, "a", 1, Mat_VarCreate("a", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &two_d, 0));
        put(pair);
        const char* no_fields[] = {nullptr};
        put(Mat_VarCreateStruct2("bare", 2, one, no_fields));
        matvar_t* cells = Mat_VarCreate("cells", MAT_C_CELL, MAT_T_CELL, 2, row3, nullptr, 0);
        Mat_VarSetCell(cells, 0, Mat_VarCreate("", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &one_d, 0));
        Mat_VarSetCell(cells, 1, text("", "x"));
        Mat_VarSetCell(cells, 2, Mat_VarCreate("", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, none, nullptr, 0));
        put(cells);
        // A 2 x 3 char array stored column-major reads back as one string per row: "abc" and
        // "def".
        char lines[] = "adbecf";  // column-major "abc" over "def"
        put(Mat_VarCreate("lines", MAT_C_CHAR, MAT_T_UTF8, 2, two_by_three, lines, 0));
        Mat_Close(mat);

        const ValueMap m = FileIO::read_mat_file(p);
        EXPECT_EQ(describe(Value(m)),
                  "{flag: true, mask: [array 2 2: 1 0 0 1], count: 16777217, half: 0.5, nothing: [array 0 0:], "
                  "u16: [array 1 3: 1 2 65535], i8: [array 2 1: -1 -128], pair: [{a: 1}, {a: 2}], bare: {}, "
                  "cells: [1, \"x\", [array 0 0:]], lines: [\"abc\", \"def\"]}")
            << (compression == MAT_COMPRESSION_NONE ? "plain" : "compressed");
    }
}

// Values the tool cannot use are refused, naming the variable (and where in it);
// the volume readers pass over them.
TEST(MatFileValues, Version5ValuesThatCannotBeReadAreRefusedByName) {
    using namespace fileio_test::mat5;
    // Each unreadable variable is followed by a readable volume: the whole-map reader must fail
    // naming the variable, while the volume reader skips past it.
    Scratch s;
    const std::string complex_flags = element(6, u32(6 | 0x800) + u32(0));
    // The variable carries two double elements, {1, 2} and {3, 4}, after its name.
    const std::string complex_var = matrix(complex_flags + dims({1, 2}) + element(1, "z") + doubles({1, 2}) + doubles({3, 4}));
    const std::string complex_field = struct_var("rec", {"z"}, {matrix(complex_flags + dims({1, 1}) + element(1, "") +
                                                                       doubles({1}) + doubles({2}))}, false);
    const std::string sparse = matrix(element(6, u32(5) + u32(1)) + dims({2, 2}) + element(1, "sp") + element(5, u32(0)) +
                                      element(5, u32(0) + u32(1) + u32(1)) + doubles({9}));
    const std::string handle = matrix(flags(16) + dims({1, 1}) + element(1, "fh") + struct_var("", {}, {}, false));
    const std::string object = matrix(flags(3) + dims({1, 1}) + element(1, "obj") + element(1, "Thing") +
                                      small(5, u32(32)) + element(1, std::string(32, '\0')) + double_var("", {1, 1}, doubles({1})));
    // A readable 1 x 1 x 2 volume "v" placed after every refused variable, which read_mat_oct_file
    // must still return.
    const std::string volume = double_var("v", {1, 1, 2}, doubles({5, 6}));
    struct Case {
        const char* what;
        std::string variable;
        std::string reason;
    } cases[] = {
        {"complex", complex_var, "the variable 'z' is complex, which cannot be read"},
        {"a complex field", complex_field, "the variable 'rec.z' is complex, which cannot be read"},
        {"sparse", sparse, "the variable 'sp' is a MATLAB sparse, which cannot be read"},
        {"a function handle", handle, "the variable 'fh' is a MATLAB function handle, which cannot be read"},
        {"an object", object, "the variable 'obj' is a MATLAB object, which cannot be read"},
    };
    for (const auto& c : cases) {
        // Each refused variable is tried both as written and inside a compressed element.
        for (const std::string& body : {c.variable, compressed(c.variable)}) {
            const std::string p = s.write("refused.mat", file(body + volume));
            // The message must equal the prefix plus the reason exactly. For a struct field, the
            // name is given as a path such as 'rec.z'.
            EXPECT_EQ(outcome_of([&] { FileIO::read_mat_file(p); }), "Cannot read '" + p + "': " + c.reason) << c.what;
            const ArrayPtr v = FileIO::read_mat_oct_file(p);
            ASSERT_TRUE(v) << c.what;
            EXPECT_EQ(describe(Value(v)), "[array 1 1 2: 5 6]") << c.what;
        }
    }
}

// A file written on a big-endian machine ("MI") holds every number byte-swapped.
TEST(MatFileValues, BigEndianVersion5FilesRead) {
    // Reverses the byte order of v so the file's 4-byte fields match the "MI" header below.
    auto be32 = [](std::uint32_t v) {
        v = __builtin_bswap32(v);
        return std::string(reinterpret_cast<const char*>(&v), 4);
    };
    // A full element: an 8-byte tag of type and length, then the data padded with zeros to a
    // multiple of 8. Three data bytes get 5 bytes of padding.
    auto element = [&](std::uint32_t type, const std::string& bytes) {
        std::string e = be32(type) + be32(static_cast<std::uint32_t>(bytes.size())) + bytes;
        e.append((8 - bytes.size() % 8) % 8, '\0');
        return e;
    };
    auto flags = [&](std::uint32_t cls) { return element(6, be32(cls) + be32(0)); };
    auto dims = [&](std::uint32_t a, std::uint32_t b) { return element(5, be32(a) + be32(b)); };
    std::string doubles;
    for (double d : {1.0, 2.0, 3.0, 4.0}) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        bits = __builtin_bswap64(bits);
        doubles.append(reinterpret_cast<const char*>(&bits), 8);
    }
    // A 2 x 2 double holding 1 to 4 column-major; it prints row-major as "1 3 2 4".
    const std::string m = element(14, flags(6) + dims(2, 2) + element(1, "m") + element(9, doubles));
    // A 1 x 2 char whose 2-byte units, stored big-endian, read back as "ok".
    const std::string t = element(14, flags(4) + dims(1, 2) + element(1, "t") + element(4, std::string("\0o\0k", 4)));
    // A small-format element packing byte count 4 in its upper 16 bits and type 5 in the lower,
    // holding a field-name length of 8.
    const std::string small_length = be32(4u << 16 | 5) + be32(8);
    // A 1 x 1 field whose data is a small-format 2-byte element. Read big-endian, the bytes ff fb
    // are 0xfffb, which is -5 as a signed 16-bit value; that gives rec.a = -5.
    const std::string field = element(14, flags(10) + dims(1, 1) + element(1, "") + (be32(2u << 16 | 3) + std::string("\xff\xfb\0\0", 4)));
    const std::string rec = element(14, flags(2) + dims(1, 1) + element(1, "rec") + small_length + element(1, std::string("a\0\0\0\0\0\0\0", 8)) + field);
    // The text is padded to 124 bytes, then followed by the 2-byte version and the "MI" mark,
    // making a 128-byte header.
    std::string header = "MATLAB 5.0 MAT-file, written on a big-endian machine";
    header.resize(124, ' ');
    header += std::string("\x01\x00MI", 4);
    Scratch s;
    const std::string p = s.write("big.mat", header + m + t + rec);
    EXPECT_EQ(describe(Value(FileIO::read_mat_file(p))), R"({m: [array 2 2: 1 3 2 4], t: "ok", rec: {a: -5}})");
    // The helper builds the compressed element's tag in little-endian order, so it is rewritten as
    // a big-endian type 15 and length (size minus the 8-byte tag). The inflated payload m is
    // already big-endian.
    std::string z = fileio_test::mat5::compressed(m);
    z.replace(0, 8, be32(15) + be32(static_cast<std::uint32_t>(z.size() - 8)));
    EXPECT_EQ(describe(Value(FileIO::read_mat_file(s.write("bigz.mat", header + z)))), "{m: [array 2 2: 1 3 2 4]}");
}
