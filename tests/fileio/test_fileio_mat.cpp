// MATLAB files written through matio (versions 5 and 7.3) read back as volumes,
// records and nested maps.

#include <gtest/gtest.h>

#include <matio.h>

#include <cstring>
#include <functional>

#include "fileio_test_util.h"
#include "mat5_bytes.h"
#include "mat_writer.h"
#include "quilmo/utils/FileIO.h"

using namespace quilmo;
namespace FileIO = quilmo::utils::FileIO;
using fileio_test::Scratch;

namespace {

// A MATLAB array of the given dims whose element at 0-based (i, j, k) is 100*i + 10*j + k,
// stored column-major as MATLAB does.
std::vector<double> indexed(std::size_t d0, std::size_t d1, std::size_t d2) {
    std::vector<double> v(d0 * d1 * d2);
    for (std::size_t k = 0; k < d2; ++k)
        for (std::size_t j = 0; j < d1; ++j)
            for (std::size_t i = 0; i < d0; ++i) v[i + j * d0 + k * d0 * d1] = 100.0 * i + 10.0 * j + k;
    return v;
}

matvar_t* dbl(const char* name, std::vector<size_t> dims, std::vector<double>& data) {
    return Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, static_cast<int>(dims.size()), dims.data(), data.data(),
                         MAT_F_DONT_COPY_DATA);
}

matvar_t* text(const char* name, const char* s) {
    size_t dims[2] = {1, std::strlen(s)};
    return Mat_VarCreate(name, MAT_C_CHAR, MAT_T_UTF8, 2, dims, const_cast<char*>(s), 0);
}

class MatFile : public ::testing::TestWithParam<mat_ft> {
protected:
    Scratch s;
    std::vector<double> oct = indexed(2, 3, 4);
    std::vector<double> octa = indexed(2, 3, 4);
    std::vector<double> ilm = {1.5, 2.5, 3.5, 4.5, 5.5, 6.5};  // 2 x 3, column-major
    std::vector<double> vsize = {2, 5, 3};  // frames x rows x columns: ILM is 2 x 3
    std::vector<double> scale = {42.0};
    std::vector<double> three = {3.0};

    static void put(mat_t* mat, matvar_t* var, matio_compression compression) {
        Mat_VarWrite(mat, var, compression);
        Mat_VarFree(var);
    }

    std::string write_file(bool with_names) {
        const std::string p = s.path(with_names ? "named.mat" : "plain.mat");
        mat_t* mat = Mat_CreateVer(p.c_str(), nullptr, GetParam());
        EXPECT_NE(mat, nullptr);
        for (auto& v : octa) v += 0.25;
        put(mat, dbl(with_names ? "octa" : "first", {2, 3, 4}, octa), MAT_COMPRESSION_NONE);
        put(mat, dbl(with_names ? "oct" : "second", {2, 3, 4}, oct), MAT_COMPRESSION_ZLIB);
        put(mat, dbl("scale", {1, 1}, scale), MAT_COMPRESSION_NONE);
        if (with_names) {
            const char* curve_fields[] = {"ILM", nullptr};
            size_t one[2] = {1, 1};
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
        Mat_Close(mat);
        return p;
    }
};

std::string version_name(const ::testing::TestParamInfo<mat_ft>& info) {
    return info.param == MAT_FT_MAT73 ? "v73" : "v5";
}

}  // namespace

TEST_P(MatFile, WholeFileMapsVariablesInOrderWithMatlabDimensions) {
    const ValueMap m = FileIO::read_mat_file(write_file(true));
    // Version 5 keeps the order of writing; version 7.3 (HDF5) lists names in name order.
    if (GetParam() == MAT_FT_MAT5)
        ASSERT_EQ(m.keys(), (std::vector<std::string>{"octa", "oct", "scale", "curve", "notes"}));
    else
        ASSERT_EQ(m.keys(), (std::vector<std::string>{"curve", "notes", "oct", "octa", "scale"}));
    const Array& a = *m.at("oct").as_array();
    ASSERT_EQ(a.shape(), (Array::shape_type{2, 3, 4}));
    EXPECT_EQ(a(1, 2, 3), 123.0f);
    EXPECT_EQ(a(0, 1, 2), 12.0f);
    EXPECT_EQ(m.at("scale").as_double(), 42.0);
    const ValueMap& rec = m.at("curve").as_map();
    EXPECT_EQ(rec.keys(), (std::vector<std::string>{"curves", "volume_size", "permute", "flip"}));
    EXPECT_EQ(rec.at("flip").as_string(), "Up-Down");
    EXPECT_EQ((*rec.at("curves").as_map().at("ILM").as_array())(1, 0), 2.5f);
    const ValueList& notes = m.at("notes").as_list();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].as_string(), "left eye");
    EXPECT_EQ(notes[1].as_double(), 3.0);
}

TEST_P(MatFile, VolumesAreChosenByNameAndRecordsFromTheCurveStruct) {
    const std::string p = write_file(true);
    auto oct = FileIO::read_mat_oct_file(p);
    auto octa = FileIO::read_mat_octa_file(p);
    ASSERT_TRUE(oct && octa);
    EXPECT_EQ((*oct)(1, 2, 3), 123.0f);
    EXPECT_EQ((*octa)(1, 2, 3), 123.25f);
    auto rec = FileIO::read_curve_mat_file(p);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->curves.at("ILM"), (Curve{{1.5, 3.5, 5.5}, {2.5, 4.5, 6.5}}));
    EXPECT_EQ(rec->volume_size, (std::vector<std::size_t>{2, 5, 3}));
    EXPECT_EQ(rec->flip, "Up-Down");
}

TEST_P(MatFile, UnnamedVolumesFallBackToTheFirstAndNoRecordGivesNull) {
    const std::string p = write_file(false);
    auto oct = FileIO::read_mat_oct_file(p);
    ASSERT_TRUE(oct);
    EXPECT_EQ((*oct)(1, 2, 3), 123.25f);  // "first"
    EXPECT_EQ(FileIO::read_curve_mat_file(p), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Versions, MatFile, ::testing::Values(MAT_FT_MAT5, MAT_FT_MAT73), version_name);

namespace {

using ReadFn = std::function<void(const std::string&)>;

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
    for (const auto& [name, read] : mat_readers()) {
        try {
            read(p);
            ADD_FAILURE() << what << ": " << name << " read it";
        } catch (const std::exception& e) {
            const std::string msg = e.what();
            EXPECT_EQ(msg.rfind("Cannot read '" + p + "': ", 0), 0u) << what << ", " << name << ": " << msg;
            EXPECT_NE(msg.find(reason), std::string::npos) << what << ", " << name << ": " << msg;
        }
    }
}

}  // namespace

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
        auto store = [&](auto type_tag) {
            using T = decltype(type_tag);
            bytes.resize(n * sizeof(T));
            for (std::size_t i = 0; i < n; ++i) {
                const T v = static_cast<T>(static_cast<std::int64_t>(i) % 100);
                std::memcpy(bytes.data() + i * sizeof(T), &v, sizeof v);
            }
        };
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
        std::size_t wrong = 0;
        for (std::size_t r = 0; r < n; ++r) {
            std::size_t position = 0, stride = 1;
            for (std::size_t k = 0; k < c.dims.size(); ++k) {
                position += index[k] * stride;
                stride *= c.dims[k];
            }
            const float expected = whole ? static_cast<float>(position) : static_cast<float>(position % 100);
            if (a.data()[r] != expected && wrong++ < 3)
                ADD_FAILURE() << c.dims.size() << " axes, first " << c.dims[0] << ": element " << r << " is "
                              << a.data()[r] << ", expected " << expected;
            for (std::size_t k = c.dims.size(); k-- > 0;) {
                if (++index[k] < c.dims[k]) break;
                index[k] = 0;
            }
        }
        EXPECT_EQ(wrong, 0u) << c.dims.size() << " axes, first " << c.dims[0];
    }
}

TEST(MatFileChecks, HandWrittenVariablesReadPlainAndCompressed) {
    using namespace fileio_test::mat5;
    Scratch s;
    const std::string var = double_var("oct", {1, 2, 2}, doubles({1, 2, 3, 4}));
    for (const std::string& body : {var, compressed(var)}) {
        auto oct = FileIO::read_mat_oct_file(s.write("ok.mat", file(body)));
        ASSERT_TRUE(oct);
        EXPECT_EQ(*oct, (Array{{{1, 3}, {2, 4}}}));
    }
}

TEST(MatFileChecks, Version5VariablesThatContradictThemselvesAreRefused) {
    using namespace fileio_test::mat5;
    Scratch s;
    const std::string good = double_var("ok", {1, 2}, doubles({1, 2}));
    std::string nested = double_var("", {1, 1}, doubles({1}));
    for (int i = 0; i < 300; ++i) nested = matrix(flags(1) + dims({1, 1}) + element(1, i == 299 ? "deep" : "") + nested);
    const std::string fields = matrix(flags(2) + dims({1, 1}) + element(1, "rec") + element(5, u32(8)) +
                                      element(1, std::string(12, 'f')));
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
        {"a cell array claiming ten billion cells", file(huge_cell), "more than 1048576"},
        {"an element of unknown type after a variable", file(good + element(3, "zz")), "unknown type 3"},
    };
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
    ASSERT_TRUE(FileIO::read_mat_oct_file(p));
    for (double f : {0.25, 0.5, 0.75, 0.9}) {
        const std::size_t n = static_cast<std::size_t>(static_cast<double>(full.size()) * f);
        expect_refused_by_every_reader(s.write("cut.mat", full.substr(0, n)), "cut at " + std::to_string(n), "truncated");
    }
}

// The HDF5 library dereferences the addresses of a version 7.3 file as it finds
// them: with the root group's B-tree address broken it crashes. The reader's
// process, here the test's own, must come through with the read error.
TEST(MatFileChecks, AVersion73FileThatCrashesTheLibraryIsARefusal) {
    Scratch s;
    std::string bytes = version73_file(s);
    // The root group's symbol table message (type 0x11, 16 bytes): B-tree address, local heap address.
    const std::size_t message = bytes.find(std::string("\x11\x00\x10\x00", 4), 512);
    ASSERT_NE(message, std::string::npos);
    bytes.replace(message + 8, 8, std::string(8, '\xff'));
    expect_refused_by_every_reader(s.write("broken.mat", bytes), "a broken B-tree address", "");
}
