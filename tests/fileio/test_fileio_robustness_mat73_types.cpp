// MATLAB 7.3 files whose parts matio and the HDF5 library take as they stand:
// a datatype that does not hold the variable's class, a struct whose members
// are not the fields it lists, more cells or deeper nesting than a version 5
// file may hold, links by path or to another file, function handles and
// objects inside cells and structs. Each file is made through the HDF5
// library, then (for damage) changed byte by byte; what must be read gives
// exactly the values stored, what must be refused gives exactly its reason
// ("Cannot read '<path>': <reason>") from every reader.

#include <gtest/gtest.h>
#include <hdf5.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fileio_test_util.h"
#include "mat5_bytes.h"
#include "mat73_file.h"
#include "reader_lists.h"
#include "value_text.h"
#include "quilmo/utils/FileIO.h"

using namespace quilmo;
namespace FileIO = quilmo::utils::FileIO;
namespace m5 = fileio_test::mat5;
using fileio_test::describe;
using fileio_test::expect_mat_refusal;
using fileio_test::kMatReaders;
using fileio_test::outcome;
using fileio_test::Scratch;
using namespace fileio_test::mat73;

namespace {

// HDF5 object header messages the cases change.
constexpr unsigned kDataspaceMessage = 0x01;
constexpr unsigned kDatatypeMessage = 0x03;
constexpr unsigned kLayoutMessage = 0x08;

// Where the data of the message of `type` of the variable `name` lies.
std::size_t message_at(const std::string& bytes, const std::string& p, const char* name, unsigned type) {
    for (const HeaderMessage& m : header_messages(bytes, header_at(p, name)))
        if (m.type == type) return m.at;
    ADD_FAILURE() << "the variable " << name << " has no message " << type;
    return 0;
}

// `file` with `n` bytes at `at` set to `v` (little-endian).
std::string with_bytes(std::string file, std::size_t at, std::uint64_t v, int n) {
    put_le(file, at, v, n);
    return file;
}

std::string refused(const std::string& p, const std::string& reason) { return "Cannot read '" + p + "': " + reason; }

const double kSeven = 7;
const std::int32_t kBigInt = -2000000001;
const std::uint16_t kAbc[3] = {'a', 'b', 'c'};
const std::uint64_t kNoDims[2] = {0, 0};

}  // namespace

// The library converts stored elements as their datatype describes them: a
// damaged size, precision, bit offset or floating-point layout gave other
// numbers (a uint8 volume all zeros, an int32 of -2000000001 as 0, a double 7
// as 0, other characters), and a declared size of 2^28 bytes made a file of a
// few kilobytes allocate gigabytes. A datatype must be exactly that of the
// variable's MATLAB class, byte order aside; MATLAB's own integer attributes
// are checked the same way before they are read.
TEST(ReaderRobustness, MatlabVersion73DatatypesThatDoNotHoldTheirClassAreRefused) {
    Scratch s;
    const std::vector<std::uint8_t> volume(24, 200);
    const std::string p = Mat73File(s.path("sound.mat"))
                              .dataset("d", "double", H5T_IEEE_F64LE, {1, 1}, &kSeven)
                              .dataset("e", "double", H5T_STD_U64LE, {2}, kNoDims)
                              .numbers("MATLAB_empty", {1})
                              .dataset("i", "int32", H5T_STD_I32LE, {1, 1}, &kBigInt)
                              .dataset("oct", "uint8", H5T_STD_U8LE, {4, 3, 2}, volume.data())
                              .dataset("t", "char", H5T_STD_U16LE, {3, 1}, kAbc)
                              .numbers("MATLAB_int_decode", {2})
                              .finish();
    const std::string all_200 = "200 200 200 200 200 200 200 200 200 200 200 200 200 200 200 200 200 200 200 200 200 200 200 200";
    ASSERT_EQ(describe(Value(FileIO::read_mat_file(p))),
              "{d: 7, e: [array 0 0:], i: -2000000001, oct: [array 2 3 4: " + all_200 + "], t: \"abc\"}");
    const std::string bytes = Scratch::read(p);
    // A datatype message: class and version, class bits, size (4 bytes), then
    // the class's properties: bit offset (2), precision (2); for floating
    // point then the exponent's place and size, the mantissa's place and size.
    auto datatype = [&](const char* name) { return message_at(bytes, p, name, kDatatypeMessage); };
    auto attribute_type = [&](const char* name, const char* attribute) {
        return attribute_parts(bytes, header_at(p, name), attribute).datatype;
    };
    // A contiguous data layout message (version 3): version, class, address, size.
    const std::size_t volume_layout = message_at(bytes, p, "oct", kLayoutMessage);
    ASSERT_EQ(bytes[volume_layout], 3);
    ASSERT_EQ(bytes[volume_layout + 1], 1);
    const std::string holds = "is damaged (its HDF5 datatype does not hold its MATLAB class ";
    struct Case {
        const char* what;
        std::size_t at;
        std::uint64_t value;
        int bytes;
        std::string reason;
    } cases[] = {
        {"a uint8 volume of elements of 0 bytes", datatype("oct") + 4, 0, 4,
         "the variable 'oct' " + holds + "'uint8' (elements of 0 bytes, not 1))"},
        {"a uint8 volume of elements of 2^28 bytes", datatype("oct") + 4, std::uint64_t{1} << 28, 4,
         "the variable 'oct' " + holds + "'uint8' (elements of 268435456 bytes, not 1))"},
        {"an int32 of 1 byte", datatype("i") + 4, 1, 4, "the variable 'i' " + holds + "'int32' (elements of 1 byte, not 4))"},
        {"an int32 whose value starts at bit 3", datatype("i") + 8, 3, 2,
         "the variable 'i' " + holds + "'int32' (32 bits of value from bit 3 of 32))"},
        {"a double of a precision of 200 bits", datatype("d") + 10, 200, 2,
         "the variable 'd' " + holds + "'double' (200 bits of value from bit 0 of 64))"},
        {"a double whose mantissa is 40 bits", datatype("d") + 15, 40, 1,
         "the variable 'd' " + holds + "'double' (floating-point numbers not laid out as IEEE numbers of 8 bytes))"},
        {"a double whose exponent lies at bit 60", datatype("d") + 12, 60, 1,
         "the variable 'd' " + holds + "'double' (floating-point numbers not laid out as IEEE numbers of 8 bytes))"},
        {"characters of 1 byte", datatype("t") + 4, 1, 4, "the variable 't' " + holds + "'char' (elements of 1 byte, not 2))"},
        {"characters of 12 bits", datatype("t") + 10, 12, 2,
         "the variable 't' " + holds + "'char' (12 bits of value from bit 0 of 16))"},
        {"MATLAB_int_decode of a precision of 200 bits", attribute_type("t", "MATLAB_int_decode") + 10, 200, 2,
         "the variable 't' is damaged (its attribute 'MATLAB_int_decode' is not one whole number (200 bits of value from "
         "bit 0 of 32))"},
        {"MATLAB_empty whose value starts at bit 5", attribute_type("e", "MATLAB_empty") + 8, 5, 2,
         "the variable 'e' is damaged (its attribute 'MATLAB_empty' is not one whole number (32 bits of value from bit 5 "
         "of 32))"},
        {"the dimensions of an empty variable in 3 bytes", datatype("e") + 4, 3, 4,
         "the variable 'e' is damaged (its HDF5 datatype does not hold the dimensions of an empty variable (elements of 3 "
         "bytes))"},
        {"a volume's contiguous data of 16 of its 24 bytes", volume_layout + 2 + 8, 16, 8,
         "the variable 'oct' is damaged (its data hold 16 of the 24 bytes its dimensions need)"},
    };
    for (const Case& c : cases) expect_mat_refusal(s.write("damaged.mat", with_bytes(bytes, c.at, c.value, c.bytes)), c.reason, c.what);

    // Stored as other elements than the class's own (written so, not damaged).
    const double three_doubles[3] = {1, 2, 3};
    const std::uint8_t flags[3] = {1, 0, 1};
    const std::int64_t whole = 7;
    struct Other {
        const char* what;
        std::string path;
        std::string reason;
    } others[] = {
        {"an int32 stored unsigned",
         Mat73File(s.path("sign.mat")).dataset("x", "int32", H5T_STD_U32LE, {1, 1}, &kBigInt).finish(),
         "the variable 'x' " + holds + "'int32' (unsigned elements))"},
        {"a double stored as whole numbers",
         Mat73File(s.path("whole.mat")).dataset("x", "double", H5T_STD_I64LE, {1, 1}, &whole).finish(),
         "the variable 'x' " + holds + "'double' (it is not of floating-point numbers))"},
        {"a single stored in 8 bytes",
         Mat73File(s.path("single.mat")).dataset("x", "single", H5T_IEEE_F64LE, {1, 1}, &kSeven).finish(),
         "the variable 'x' " + holds + "'single' (elements of 8 bytes, not 4))"},
        {"a cell of numbers",
         Mat73File(s.path("cell.mat")).dataset("x", "cell", H5T_IEEE_F64LE, {3, 1}, three_doubles).finish(),
         "the variable 'x' " + holds + "'cell' (it is not of references))"},
        {"logical values coded in 3 bytes",
         Mat73File(s.path("logical.mat"))
             .dataset("x", "logical", H5T_STD_U8LE, {3, 1}, flags)
             .numbers("MATLAB_int_decode", {3})
             .finish(),
         "the variable 'x' is damaged (its logical values do not say how they are stored)"},
    };
    for (const Other& c : others) expect_mat_refusal(c.path, c.reason, c.what);
}

// Its dimensions beyond the maximum its dataspace gives.
TEST(ReaderRobustness, MatlabVersion73DimensionsBeyondTheirMaximumAreRefused) {
    Scratch s;
    const double values[4] = {1, 2, 3, 4};
    const std::string p = Mat73File(s.path("most.mat"))
                              .laid_out("x", "double", H5T_IEEE_F64LE, {4, 1}, {8, 1}, values,
                                        [](hid_t create) {
                                            const hsize_t chunk[2] = {4, 1};
                                            H5Pset_chunk(create, 2, chunk);
                                        })
                              .finish();
    ASSERT_EQ(describe(Value(FileIO::read_mat_file(p))), "{x: [array 1 4: 1 2 3 4]}");
    const std::string bytes = Scratch::read(p);
    // A version 1 dataspace message: version, rank, flags (1: maximum
    // dimensions given), 5 reserved bytes, the dimensions, the maxima.
    const std::size_t space = message_at(bytes, p, "x", kDataspaceMessage);
    ASSERT_EQ(bytes[space], 1);
    ASSERT_EQ(bytes[space + 1], 2);
    ASSERT_EQ(bytes[space + 2] & 1, 1);
    ASSERT_EQ(le_at(bytes, space + 8 + 16, 4), 8u);
    expect_mat_refusal(s.write("beyond.mat", with_bytes(bytes, space + 8 + 16, 2, 8)),
                       "the variable 'x' is damaged (its HDF5 dimensions exceed its maximum dimensions)",
                       "4 x 1 of at most 2 x 1");
}

// The byte order may be either: the library converts it. Characters come in
// the units MATLAB_int_decode gives (8-bit codes, 16-bit units, 32-bit code
// points) and are decoded as a version 5 file's are; a complex variable is
// refused as such.
TEST(ReaderRobustness, MatlabVersion73OtherByteOrdersAndCharacterUnitsReadAsStored) {
    Scratch s;
    const std::vector<std::uint16_t> volume = {1, 2, 3, 4, 5, 6, 65535, 8};
    const std::uint8_t latin[4] = {'c', 'a', 'f', 0xe9};
    const std::uint32_t wide[3] = {'a', 0x1f600, 'b'};
    const std::uint8_t flags[3] = {1, 0, 1};
    const std::string p = Mat73File(s.path("orders.mat"))
                              .dataset("a_double", "double", H5T_IEEE_F64BE, {1, 1}, nullptr)
                              .dataset("b_int32", "int32", H5T_STD_I32BE, {1, 1}, nullptr)
                              .dataset("c_text", "char", H5T_STD_U16BE, {3, 1}, nullptr)
                              .numbers("MATLAB_int_decode", {2})
                              .dataset("d_latin", "char", H5T_STD_U8LE, {4, 1}, latin)
                              .numbers("MATLAB_int_decode", {1})
                              .dataset("e_wide", "char", H5T_STD_U32LE, {3, 1}, wide)
                              .numbers("MATLAB_int_decode", {4})
                              .dataset("f_mask", "logical", H5T_STD_U8LE, {3, 1}, flags)
                              .numbers("MATLAB_int_decode", {1})
                              .dataset("oct", "uint16", H5T_STD_U16BE, {2, 2, 2}, nullptr)
                              .finish();
    {
        // The big-endian values, converted from native ones by the library.
        const hid_t file = H5Fopen(p.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
        auto put = [&](const char* name, hid_t memory, const void* data) {
            const hid_t set = H5Dopen2(file, name, H5P_DEFAULT);
            EXPECT_GE(H5Dwrite(set, memory, H5S_ALL, H5S_ALL, H5P_DEFAULT, data), 0) << name;
            H5Dclose(set);
        };
        put("a_double", H5T_NATIVE_DOUBLE, &kSeven);
        put("b_int32", H5T_NATIVE_INT32, &kBigInt);
        put("c_text", H5T_NATIVE_UINT16, kAbc);
        put("oct", H5T_NATIVE_UINT16, volume.data());
        H5Fclose(file);
        lay_mat73_header(p);
    }
    EXPECT_EQ(describe(Value(FileIO::read_mat_file(p))),
              "{a_double: 7, b_int32: -2000000001, c_text: \"abc\", d_latin: \"caf\xc3\xa9\", e_wide: \"a\xf0\x9f\x98\x80"
              "b\", f_mask: [array 1 3: 1 0 1], oct: [array 2 2 2: 1 5 3 65535 2 6 4 8]}");

    const std::uint16_t lone[3] = {'a', 0xd800, 'b'};
    const std::uint32_t beyond[2] = {'a', 0x110000};
    struct Complex {
        double re, im;
    } const z = {1, 2};
    const hid_t complex = H5Tcreate(H5T_COMPOUND, sizeof(Complex));
    H5Tinsert(complex, "real", HOFFSET(Complex, re), H5T_IEEE_F64LE);
    H5Tinsert(complex, "imag", HOFFSET(Complex, im), H5T_IEEE_F64LE);
    struct Case {
        const char* what;
        std::string path;
        std::string reason;
    } cases[] = {
        {"an unpaired UTF-16 surrogate",
         Mat73File(s.path("lone.mat")).dataset("t", "char", H5T_STD_U16LE, {3, 1}, lone).numbers("MATLAB_int_decode", {2}).finish(),
         "the variable 't' is damaged (its text holds an unpaired UTF-16 surrogate)"},
        {"a code point beyond U+10FFFF",
         Mat73File(s.path("beyond.mat")).dataset("t", "char", H5T_STD_U32LE, {2, 1}, beyond).numbers("MATLAB_int_decode", {4}).finish(),
         "the variable 't' is damaged (its text holds the invalid character code 1114112)"},
        {"a complex double", Mat73File(s.path("complex.mat")).dataset("z", "double", complex, {1, 1}, &z).finish(),
         "the variable 'z' is complex, which cannot be read"},
    };
    H5Tclose(complex);
    for (const Case& c : cases)
        EXPECT_EQ(outcome([&] { FileIO::read_mat_file(c.path); }), refused(c.path, c.reason)) << c.what;
}

// matio reads only the fields a struct's attribute 'MATLAB_fields' lists, and
// without it only the group's first member: the others went missing without
// an error. MATLAB lists every field there, in the struct's order; a struct
// whose list and members differ is refused naming the variable. (Its members
// alone give no order of the fields, and matio reads no more than one of them.)
TEST(ReaderRobustness, MatlabVersion73StructsAreReadWithAllTheirMembersOrRefused) {
    Scratch s;
    const double one = 1, two = 2, three = 3;
    auto members = [&](Mat73File& f, const char* group) -> Mat73File& {
        const std::string g = group;
        return f.dataset((g + "/a").c_str(), "double", H5T_IEEE_F64LE, {1, 1}, &one)
            .dataset((g + "/b").c_str(), "double", H5T_IEEE_F64LE, {1, 1}, &two)
            .dataset((g + "/c").c_str(), "double", H5T_IEEE_F64LE, {1, 1}, &three);
    };
    auto with_fields = [&](const char* file, const std::vector<std::string>& fields) {
        Mat73File f(s.path(file));
        f.group("s", "struct").fields(fields);
        return members(f, "s").finish();
    };
    // The fields in the listed order; a struct array's elements each with all of them.
    EXPECT_EQ(describe(Value(FileIO::read_mat_file(with_fields("listed.mat", {"c", "a", "b"})))), "{s: {c: 3, a: 1, b: 2}}");
    const std::string array = Mat73File(s.path("array.mat"))
                                  .group("#refs#")
                                  .dataset("#refs#/a1", "double", H5T_IEEE_F64LE, {1, 1}, &one)
                                  .dataset("#refs#/a2", "double", H5T_IEEE_F64LE, {1, 1}, &two)
                                  .dataset("#refs#/b1", "double", H5T_IEEE_F64LE, {1, 1}, &three)
                                  .dataset("#refs#/b2", "double", H5T_IEEE_F64LE, {1, 1}, &kSeven)
                                  .group("s", "struct")
                                  .fields({"a", "b"})
                                  .references("s/a", nullptr, {2, 1}, {"/#refs#/a1", "/#refs#/a2"})
                                  .references("s/b", nullptr, {2, 1}, {"/#refs#/b1", "/#refs#/b2"})
                                  .finish();
    EXPECT_EQ(describe(Value(FileIO::read_mat_file(array))), "{s: [{a: 1, b: 3}, {a: 2, b: 7}]}");

    Mat73File unlisted(s.path("unlisted.mat"));
    unlisted.group("s", "struct");
    const std::string unlisted_path = members(unlisted, "s").finish();
    Mat73File in_cell(s.path("in_cell.mat"));
    in_cell.group("#refs#").group("#refs#/s", "struct");
    const std::string in_cell_path = members(in_cell, "#refs#/s").references("c", "cell", {1, 1}, {"/#refs#/s"}).finish();
    struct Case {
        const char* what;
        std::string path;
        std::string reason;
    } cases[] = {
        {"no list of fields", unlisted_path,
         "the variable 's' is damaged (its fields are not listed (it has no attribute 'MATLAB_fields'))"},
        {"a list of two of three members", with_fields("two.mat", {"a", "c"}),
         "the variable 's' is damaged (its member 'b' is not among its listed fields)"},
        {"a field listed twice", with_fields("twice.mat", {"a", "b", "a", "c"}),
         "the variable 's' is damaged (its field 'a' is listed twice)"},
        {"a listed field that is not stored", with_fields("more.mat", {"a", "b", "c", "d"}),
         "the variable 's' is damaged (its field 'd' is listed but not stored)"},
        {"no list of fields, in a cell", in_cell_path,
         "the variable 'c{1}' is damaged (its fields are not listed (it has no attribute 'MATLAB_fields'))"},
    };
    for (const Case& c : cases) expect_mat_refusal(c.path, c.reason, c.what);
}

namespace {

// A cell `c` whose innermost value, a double 1, lies `levels` levels below
// it, in cells of one cell each: version 5 bytes, and a version 7.3 file at
// `p` of the same.
std::string nested_cells5(int levels) {
    std::string inner = m5::double_var("", {1, 1}, m5::doubles({1}));
    for (int i = 1; i < levels; ++i) inner = m5::matrix(m5::flags(1) + m5::dims({1, 1}) + m5::element(1, "") + inner);
    return m5::file(m5::matrix(m5::flags(1) + m5::dims({1, 1}) + m5::element(1, "c") + inner));
}

std::string nested_cells73(const std::string& p, int levels) {
    const double one = 1;
    Mat73File f(p);
    f.group("#refs#").dataset("#refs#/x0", "double", H5T_IEEE_F64LE, {1, 1}, &one);
    for (int i = 1; i < levels; ++i)
        f.references(("#refs#/x" + std::to_string(i)).c_str(), "cell", {1, 1}, {"/#refs#/x" + std::to_string(i - 1)});
    return f.references("c", "cell", {1, 1}, {"/#refs#/x" + std::to_string(levels - 1)}).finish();
}

// A 1 x 2 struct array `s` of one field "f" whose innermost values lie
// `levels` levels below it: the first element's field holds the next such
// array, the second's a double 2; the innermost array's fields hold 1 and 2.
std::string nested_struct_arrays5(int levels) {
    const std::string f = m5::small(5, m5::u32(32)) + m5::element(1, std::string("f") + std::string(31, '\0'));
    std::string inner = m5::double_var("", {1, 1}, m5::doubles({1}));
    for (int i = 1; i <= levels; ++i) {
        const std::string name = i == levels ? "s" : "";
        inner = m5::matrix(m5::flags(2) + m5::dims({1, 2}) + m5::element(1, name) + f + inner +
                           m5::double_var("", {1, 1}, m5::doubles({2})));
    }
    return m5::file(inner);
}

std::string nested_struct_arrays73(const std::string& p, int levels) {
    const double one = 1, two = 2;
    Mat73File f(p);
    f.group("#refs#")
        .dataset("#refs#/one", "double", H5T_IEEE_F64LE, {1, 1}, &one)
        .dataset("#refs#/two", "double", H5T_IEEE_F64LE, {1, 1}, &two);
    std::string inner = "/#refs#/one";
    for (int i = 1; i <= levels; ++i) {
        const std::string group = i == levels ? "s" : "#refs#/s" + std::to_string(i);
        f.group(group.c_str(), "struct").fields({"f"}).references((group + "/f").c_str(), nullptr, {2, 1}, {inner, "/#refs#/two"});
        inner = "/" + group;
    }
    return f.finish();
}

// What a nesting of `levels` levels reads as: each level's value inside the next.
std::string nested_text(int levels, const std::string& open, const std::string& close, const std::string& innermost) {
    std::string out = innermost;
    for (int i = 0; i < levels; ++i) out = open + out + close;
    return out;
}

}  // namespace

// A version 5 file may nest 256 levels below a variable and hold 65536 cells,
// struct elements, fields and rows of text and 1048576 characters of text in
// all; version 7.3 files are held to the same. Past them (a cell of a million
// elements ran into the reader's time limit; 256 levels were refused for the
// depth of the reader's own answer, naming a byte of it) the file is refused
// before the work, naming the variable. An object referred to twice counts
// twice, as it is read twice.
TEST(ReaderRobustness, MatlabVersion73BoundsAreThoseOfVersion5) {
    Scratch s;
    const std::string deep = "nested more than 256 levels deep";
    struct Nesting {
        const char* what;
        std::string v5;
        std::string v73;
        std::string value;  // read when it is not empty, refused when it is
        std::string reason;
    } nestings[] = {
        {"a value in cells 256 levels below the variable", nested_cells5(256), nested_cells73(s.path("cells256.mat"), 256),
         "{c: " + nested_text(256, "[", "]", "1") + "}", ""},
        {"a value in cells 257 levels below the variable", nested_cells5(257), nested_cells73(s.path("cells257.mat"), 257), "",
         "the variable 'c' is damaged (" + deep + ")"},
        {"values in struct arrays 256 levels below the variable", nested_struct_arrays5(256),
         nested_struct_arrays73(s.path("structs256.mat"), 256),
         "{s: " + nested_text(256, "[{f: ", "}, {f: 2}]", "1") + "}", ""},
        {"values in struct arrays 257 levels below the variable", nested_struct_arrays5(257),
         nested_struct_arrays73(s.path("structs257.mat"), 257), "", "the variable 's' is damaged (" + deep + ")"},
    };
    for (const Nesting& n : nestings) {
        const std::string v5 = s.write("nested5.mat", n.v5);
        for (const std::string& p : {v5, n.v73}) {
            const std::string what = std::string(n.what) + (p == v5 ? ", version 5" : ", version 7.3");
            if (n.value.empty()) expect_mat_refusal(p, n.reason, what);
            else EXPECT_EQ(outcome([&] { EXPECT_EQ(describe(Value(FileIO::read_mat_file(p))), n.value) << what; }), "(read without an error)") << what;
        }
    }

    // Cells met again are not walked again, yet one met deeper down than
    // before may reach too deep now: 'a' holds its value 256 levels down, 'b'
    // the same cells one level further down.
    {
        const double value = 1;
        Mat73File f(s.path("met_deeper.mat"));
        f.group("#refs#").dataset("#refs#/x0", "double", H5T_IEEE_F64LE, {1, 1}, &value);
        for (int i = 1; i < 256; ++i)
            f.references(("#refs#/x" + std::to_string(i)).c_str(), "cell", {1, 1}, {"/#refs#/x" + std::to_string(i - 1)});
        f.references("#refs#/y", "cell", {1, 1}, {"/#refs#/x255"});
        f.references("a", "cell", {1, 1}, {"/#refs#/x255"});
        f.references("b", "cell", {1, 1}, {"/#refs#/y"});
        expect_mat_refusal(f.finish(), "the variable 'b' is damaged (" + deep + ")", "cells met again one level deeper");
    }

    const std::string items = "more than 65536 cells, struct elements, fields and rows of text";
    const double one = 1;
    auto cell_of = [&](const char* file, std::size_t n) {
        return Mat73File(s.path(file))
            .group("#refs#")
            .dataset("#refs#/a", "double", H5T_IEEE_F64LE, {1, 1}, &one)
            .references("c", "cell", {n, 1}, std::vector<std::string>(n, "/#refs#/a"))
            .finish();
    };
    // At the bound a file reads, past it not: a cell of 2 and a character
    // matrix of 65534 or 65535 rows (cheaper to read than as many cells).
    std::vector<std::uint16_t> rows(65537, 'x');
    auto cell_and_rows = [&](const char* file, std::size_t n) {
        return Mat73File(s.path(file))
            .group("#refs#")
            .dataset("#refs#/a", "double", H5T_IEEE_F64LE, {1, 1}, &one)
            .references("c", "cell", {2, 1}, {"/#refs#/a", "/#refs#/a"})
            .dataset("t", "char", H5T_STD_U16LE, {1, n}, rows.data())
            .finish();
    };
    const ValueMap at_bound = FileIO::read_mat_file(cell_and_rows("bound.mat", 65534));
    EXPECT_EQ(describe(at_bound.at("c")), "[1, 1]");
    ASSERT_TRUE(at_bound.at("t").is_list());
    EXPECT_EQ(at_bound.at("t").as_list().size(), 65534u);
    // A cell of 256 cells each referring to the same cell of 256: 65792 in all.
    std::vector<std::string> inner(256, "/#refs#/a");
    const std::string shared = Mat73File(s.path("shared.mat"))
                                   .group("#refs#")
                                   .dataset("#refs#/a", "double", H5T_IEEE_F64LE, {1, 1}, &one)
                                   .references("#refs#/inner", "cell", {256, 1}, inner)
                                   .references("c", "cell", {256, 1}, std::vector<std::string>(256, "/#refs#/inner"))
                                   .finish();
    std::vector<std::uint16_t> text(std::size_t{1} << 20, 'x');
    std::vector<std::uint16_t> more_text(text.size() + 1, 'x');
    const std::uint64_t fieldless[2] = {1, 65537};
    struct Case {
        const char* what;
        std::string path;
        std::string reason;
    } cases[] = {
        {"a cell of 2 and 65535 rows of text", cell_and_rows("past.mat", 65535), items + " (reached in the variable 't')"},
        {"a cell of 65537", cell_of("cells65537.mat", 65537), items + " (reached in the variable 'c')"},
        {"a cell of a million", cell_of("cells1e6.mat", 1000000), items + " (reached in the variable 'c')"},
        {"a cell of 256 referring 256 times to a cell of 256", shared, items + " (reached in the variable 'c')"},
        {"a struct array of 65537 elements without fields",
         Mat73File(s.path("fieldless.mat"))
             .dataset("s", "struct", H5T_STD_U64LE, {2}, fieldless)
             .numbers("MATLAB_empty", {1})
             .finish(),
         items + " (reached in the variable 's')"},
        {"a character matrix of 65537 rows",
         Mat73File(s.path("rows.mat")).dataset("t", "char", H5T_STD_U16LE, {1, 65537}, rows.data()).finish(),
         items + " (reached in the variable 't')"},
        {"1048576 characters of text and one more",
         Mat73File(s.path("text.mat"))
             .dataset("a", "char", H5T_STD_U16LE, {text.size(), 1}, text.data())
             .dataset("b", "char", H5T_STD_U16LE, {1, 1}, more_text.data())
             .finish(),
         "more than 1048576 characters of text (reached in the variable 'b')"},
    };
    for (const Case& c : cases) expect_mat_refusal(c.path, c.reason, c.what);
    const std::string text_only = Mat73File(s.path("text_only.mat")).dataset("a", "char", H5T_STD_U16LE, {text.size(), 1}, text.data()).finish();
    EXPECT_EQ(FileIO::read_mat_file(text_only).at("a").as_string().size(), text.size());
}

// A variable or field that is a link to another file was followed into it, and
// one that is a link by path read whatever object the path names: both are
// refused by every reader, naming the variable. A function handle or object
// in a cell or a struct is refused by name when read, as in a version 5 file,
// and the volume and segmentation readers read what they need beside it.
TEST(ReaderRobustness, MatlabVersion73LinksAndObjectsAreRefusedByName) {
    Scratch s;
    const std::string other = Mat73File(s.path("other.mat")).dataset("secret", "double", H5T_IEEE_F64LE, {1, 1}, &kSeven).finish();
    struct Case {
        const char* what;
        std::string path;
        std::string reason;
    };
    std::vector<Case> links = {
        {"a variable linked to another file", Mat73File(s.path("external.mat")).external_link("x", other, "/secret").finish(),
         "the variable 'x' links to another file, which is not read"},
        {"a field linked to another file",
         Mat73File(s.path("external_field.mat")).group("s", "struct").fields({"x"}).external_link("s/x", other, "/secret").finish(),
         "the variable 's.x' links to another file, which is not read"},
        {"a variable linked by path",
         Mat73File(s.path("soft.mat"))
             .dataset("a", "double", H5T_IEEE_F64LE, {1, 1}, &kSeven)
             .soft_link("b", "/a")
             .finish(),
         "the variable 'b' is a link to an object by its path, which is not read"},
    };
    // A dataset's data kept outside the file: raw bytes in another file, or a
    // virtual dataset mapping another file's dataset.
    const std::string raw = s.write("raw.bin", std::string(reinterpret_cast<const char*>(&kSeven), sizeof kSeven));
    auto outside = [&](const char* file, const std::function<void(hid_t)>& layout) {
        return Mat73File(s.path(file)).laid_out("x", "double", H5T_IEEE_F64LE, {1, 1}, {}, nullptr, layout).finish();
    };
    const std::string external_data = outside("raw_outside.mat", [&](hid_t create) {
        H5Pset_external(create, raw.c_str(), 0, sizeof kSeven);
    });
    const std::string virtual_data = outside("virtual.mat", [&](hid_t create) {
        const hsize_t dims[2] = {1, 1};
        const hid_t space = H5Screate_simple(2, dims, nullptr);
        H5Pset_virtual(create, space, other.c_str(), "/secret", space);
        H5Sclose(space);
    });
    links.emplace_back(Case{"a variable whose data lie in another file", external_data,
                            "the variable 'x' keeps its data in another file, which is not read"});
    links.emplace_back(Case{"a virtual dataset over another file", virtual_data,
                            "the variable 'x' keeps its data in another file, which is not read"});
    for (const Case& c : links) expect_mat_refusal(c.path, c.reason, c.what);

    // MATLAB keeps a function handle as a group of its class, an object (here
    // a MATLAB string) as numbers of its class that refer to hidden data. The
    // holders come after the volume in name order: matio finds a variable by
    // reading those before it, and it cannot read a function handle's group.
    const std::uint32_t ids[6] = {3707764736u, 2, 1, 1, 1, 1};
    const std::uint64_t one_by_one[2] = {1, 1};
    std::vector<double> volume(2 * 3 * 4, 1.5);
    auto with = [&](const char* file, const std::function<void(Mat73File&)>& add) {
        Mat73File f(s.path(file));
        f.group("#refs#")
            .group("#refs#/fh", "function_handle")
            .dataset("#refs#/fh/function_handle", "struct", H5T_STD_U64LE, {2}, one_by_one)
            .numbers("MATLAB_empty", {1})
            .dataset("#refs#/text", "string", H5T_STD_U32LE, {6, 1}, ids)
            .numbers("MATLAB_object_decode", {3})
            .dataset("#refs#/seven", "double", H5T_IEEE_F64LE, {1, 1}, &kSeven)
            .dataset("oct", "double", H5T_IEEE_F64LE, {4, 3, 2}, volume.data());
        add(f);
        return f.finish();
    };
    struct Unreadable {
        const char* what;
        std::string path;
        std::string reason;
        bool in_struct;  // the segmentation reader reads a struct, and refuses it as well
    } unreadable[] = {
        {"a function handle in a cell",
         with("handle.mat", [](Mat73File& f) { f.references("x", "cell", {2, 1}, {"/#refs#/seven", "/#refs#/fh"}); }),
         "the variable 'x{2}' is a MATLAB function handle, which cannot be read", false},
        {"an object in a cell",
         with("object.mat", [](Mat73File& f) { f.references("x", "cell", {1, 1}, {"/#refs#/text"}); }),
         "the variable 'x{1}' is a MATLAB object, which cannot be read", false},
        {"an object in a cell in a struct's field",
         with("field.mat",
              [](Mat73File& f) {
                  f.group("x", "struct").fields({"a", "t"}).references("x/a", "cell", {1, 1}, {"/#refs#/seven"});
                  f.references("x/t", "cell", {1, 1}, {"/#refs#/text"});
              }),
         "the variable 'x.t{1}' is a MATLAB object, which cannot be read", true},
        {"a function handle in a struct array",
         with("array.mat",
              [](Mat73File& f) {
                  f.group("x", "struct").fields({"f"}).references("x/f", nullptr, {2, 1}, {"/#refs#/seven", "/#refs#/fh"});
              }),
         "the variable 'x(2).f' is a MATLAB function handle, which cannot be read", true},
    };
    for (const Unreadable& c : unreadable) {
        EXPECT_EQ(outcome([&] { FileIO::read_mat_file(c.path); }), refused(c.path, c.reason)) << c.what;
        EXPECT_EQ(outcome([&] { EXPECT_EQ(FileIO::read_mat_oct_file(c.path)->shape(), (Array::shape_type{2, 3, 4})); }),
                  "(read without an error)")
            << c.what;
        EXPECT_EQ(outcome([&] { EXPECT_EQ(FileIO::read_curve_mat_file(c.path), nullptr); }),
                  c.in_struct ? refused(c.path, c.reason) : "(read without an error)")
            << c.what;
    }
}
