// MATLAB 7.3: damage that would make the check of a file's HDF5 structures
// walk for ever, or do work out of all proportion to the file, and the edges
// of the bounds the check keeps. Each file is made through the HDF5 library or
// matio, then changed byte by byte. Every reader must refuse it at once with
// the exact reason of the check that finds the damage: a refusal by the
// contained reader's time limit gives another reason and fails here.

#include <gtest/gtest.h>

#include <hdf5.h>
#include <matio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "fileio_test_util.h"
#include "mat73_file.h"
#include "value_text.h"
#include "quilmo/utils/FileIO.h"

using namespace quilmo;
namespace FileIO = quilmo::utils::FileIO;
using namespace fileio_test;
using namespace fileio_test::mat73;

namespace {

// Every MATLAB reader refuses the file at `p` with `reason`.
void expect_refusal(const std::string& p, const std::string& reason, const std::string& what) {
    const std::function<void()> reads[] = {
        [&] { FileIO::read_mat_file(p); }, [&] { FileIO::read_mat_oct_file(p); },
        [&] { FileIO::read_mat_octa_file(p); }, [&] { FileIO::read_curve_mat_file(p); }};
    for (const auto& read : reads) EXPECT_EQ(outcome(read), "Cannot read '" + p + "': " + reason) << what;
}

// A file of one struct "s" with the fields `fields`, each a double holding its
// position, written through matio (a group, its field names in a global heap).
std::string write_struct(const std::string& p, const std::vector<std::string>& fields) {
    mat_t* mat = Mat_CreateVer(p.c_str(), nullptr, MAT_FT_MAT73);
    size_t one[2] = {1, 1};
    std::vector<const char*> names;
    for (const auto& f : fields) names.push_back(f.c_str());
    names.push_back(nullptr);
    matvar_t* rec = Mat_VarCreateStruct2("s", 2, one, names.data());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        double v = static_cast<double>(i + 1);
        Mat_VarSetStructFieldByName(rec, fields[i].c_str(), 0, Mat_VarCreate(fields[i].c_str(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &v, 0));
    }
    Mat_VarWrite(mat, rec, MAT_COMPRESSION_NONE);
    Mat_VarFree(rec);
    Mat_Close(mat);
    return Scratch::read(p);
}

// Where the first field name of the struct "s" lies: its reference in the
// attribute MATLAB_fields (length, collection address, index), the global
// heap collection, and the name's object in it (its header: index, reference
// count, 4 reserved bytes, size; then its data).
struct FieldName {
    std::size_t reference;
    std::size_t collection;
    std::size_t object;
};
FieldName first_field_name(const std::string& bytes, const std::string& p) {
    const std::size_t reference = attribute_parts(bytes, header_at(p, "s"), "MATLAB_fields").data;
    const std::size_t collection = kUserBlock + le_at(bytes, reference + 4, 4);
    EXPECT_EQ(bytes.compare(collection, 4, "GCOL"), 0);
    const std::uint32_t index = le_at(bytes, reference + 12, 4);
    std::size_t object = collection + 16;
    while (le_at(bytes, object, 2) != index) object += 16 + (le_at(bytes, object + 8, 4) + 7) / 8 * 8;
    return {reference, collection, object};
}

// The node of the B-tree that indexes the links of the group "s" (in its
// symbol table message: the B-tree's address, then the local heap's).
std::size_t group_index_node(const std::string& bytes, const std::string& p) {
    for (const HeaderMessage& m : header_messages(bytes, header_at(p, "s")))
        if (m.type == 0x11) return kUserBlock + le_at(bytes, m.at, 4);
    ADD_FAILURE() << "no symbol table message";
    return 0;
}

// The leaf nodes of the chunk B-trees of a file of 2-D datasets: each holds,
// after a header of 24 bytes, its entries of a key (the chunk's stored size,
// filter mask, offset in each dimension and one more, 8 bytes each) and the
// chunk's address.
constexpr std::size_t kChunkEntry = 4 + 4 + 3 * 8 + 8;
std::vector<std::size_t> chunk_leaves(const std::string& bytes) {
    std::vector<std::size_t> out;
    for (std::size_t at = bytes.find("TREE\x01\x00", kUserBlock, 6); at != std::string::npos;
         at = bytes.find("TREE\x01\x00", at + 1, 6))
        out.push_back(at);
    return out;
}
std::size_t entry_at(std::size_t leaf, std::size_t e) { return leaf + 24 + e * kChunkEntry; }

// A dataset "x" of 4096 x 524288 doubles (16 GiB) in 4096 chunks of 4 MiB of
// zeros, written with a stored stream of one byte each but the first, which
// holds the zeros compressed (4 KiB): its chunk index is whole, the file about
// 200 KB. `rewrite` changes the index's entries (given the leaf entry, the
// first chunk's stored size and address); the file's bytes after it.
std::string with_chunk_index(const Scratch& s, const std::string& name,
                             const std::function<void(std::string&, std::size_t, std::uint32_t, std::uint64_t)>& rewrite) {
    Mat73File f(s.path(name));
    f.dataset("x", "double", H5T_IEEE_F64LE, {4096, 524288}, nullptr, {1, 524288});
    f.chunk({0, 0}, zlib(std::string(std::size_t{4} << 20, '\0')));
    for (hsize_t i = 1; i < 4096; ++i) f.chunk({i, 0}, "x");
    std::string bytes = Scratch::read(f.finish());
    std::uint32_t size = 0;
    std::uint64_t addr = 0;
    for (std::size_t leaf : chunk_leaves(bytes))
        for (std::size_t e = 0; e < le_at(bytes, leaf + 6, 2); ++e)
            if (le_at(bytes, entry_at(leaf, e) + 8, 4) == 0 && le_at(bytes, entry_at(leaf, e) + 16, 4) == 0) {
                size = le_at(bytes, entry_at(leaf, e), 4);
                addr = le_at(bytes, entry_at(leaf, e) + 32, 4);
            }
    EXPECT_GT(size, 1000u) << "the first chunk's entry";
    const std::vector<std::size_t> leaves = chunk_leaves(bytes);
    std::size_t entries = 0;
    for (std::size_t leaf : leaves)
        for (std::size_t e = 0; e < le_at(bytes, leaf + 6, 2); ++e, ++entries) rewrite(bytes, entry_at(leaf, e), size, addr);
    EXPECT_EQ(entries, 4096u);
    EXPECT_LT(bytes.size(), std::size_t{256} << 10);
    return bytes;
}

}  // namespace

// A struct's field names lie in a global heap collection, whose objects the
// library walks by the sizes they give. A walk that does not lead on within
// the collection, and a name that is not whole there, are refused.
TEST(ReaderRobustness, MatlabVersion73GlobalHeapWalksStayWithinTheirCollection) {
    Scratch s;
    const std::string p = s.path("struct.mat");
    const std::string sound = write_struct(p, {"a"});
    ASSERT_EQ(describe(Value(FileIO::read_mat_file(p))), "{s: {a: 1}}");
    const FieldName name = first_field_name(sound, p);
    ASSERT_EQ(le_at(sound, name.object + 8, 4), 1u);  // the name "a"
    const std::size_t data = name.object + 16 - name.collection;  // where "a" lies in the collection
    const std::size_t free_space = name.object + 24;              // the free space after it
    ASSERT_EQ(le_at(sound, free_space, 2), 0u);

    struct Case {
        const char* what;
        std::size_t at;
        std::uint64_t value;
        int width;
        std::string reason;
    } cases[] = {
        {"a name whose index is not in its collection", name.reference + 12, 99, 4,
         "a field name is missing from its HDF5 heap"},
        {"a name that ends one byte past its collection", name.collection + 8, data, 8,
         "an HDF5 global heap holds an object that runs past its end"},
        {"an object size that wraps around to the same object", name.object + 8, ~std::uint64_t{0} - 15, 8,
         "an HDF5 global heap holds an object that runs past its end"},
        {"free space that leads back to the object before it", free_space + 8,
         ~std::uint64_t{0} - (free_space - name.object) + 1, 8,
         "an HDF5 global heap holds free space that runs past its end"},
        {"free space of no size", free_space + 8, 0, 8, "an HDF5 global heap holds free space of no size"},
    };
    for (const auto& c : cases) {
        std::string bytes = sound;
        put_le(bytes, c.at, c.value, c.width);
        const std::string damaged = s.write("damaged.mat", bytes);
        expect_refusal(damaged, "the variable 's' is damaged (" + c.reason + ")", c.what);
    }
    // The name ending on the collection's last byte is whole.
    std::string bytes = sound;
    put_le(bytes, name.collection + 8, data + 1, 8);
    EXPECT_EQ(describe(Value(FileIO::read_mat_file(s.write("edge.mat", bytes)))), "{s: {a: 1}}");
}

// A group's index: a B-tree node holds at most twice the K of the superblock
// entries, and its symbol nodes are each met once.
TEST(ReaderRobustness, MatlabVersion73GroupIndexNodesKeepToTheirRoom) {
    Scratch s;
    const std::string p = s.path("struct.mat");
    std::vector<std::string> fields;
    for (char c = 'a'; c <= 'l'; ++c) fields.emplace_back(1, c);  // more than a symbol node holds
    const std::string sound = write_struct(p, fields);
    ASSERT_EQ(describe(Value(FileIO::read_mat_file(p))),
              "{s: {a: 1, b: 2, c: 3, d: 4, e: 5, f: 6, g: 7, h: 8, i: 9, j: 10, k: 11, l: 12}}");
    const std::size_t node = group_index_node(sound, p);
    ASSERT_EQ(sound.compare(node, 5, std::string("TREE\0", 5)), 0);
    ASSERT_EQ(le_at(sound, node + 5, 1), 0u);  // a leaf: its entries lead to symbol nodes
    ASSERT_GE(le_at(sound, node + 6, 2), 2u);
    const std::uint32_t k = le_at(sound, kUserBlock + 18, 2);

    std::string over = sound;
    put_le(over, node + 6, 2 * k + 1, 2);
    expect_refusal(s.write("over.mat", over),
                   "the variable 's' is damaged (an HDF5 group index node holds more entries than it has room for)",
                   "one entry more than the node has room for");
    // The second entry (after a key of 8 bytes, the first address and the
    // second key) leads to the first symbol node again.
    std::string twice = sound;
    put_le(twice, node + 24 + 24, le_at(sound, node + 24 + 8, 4), 8);
    expect_refusal(s.write("twice.mat", twice), "the variable 's' is damaged (an HDF5 group index loops back into itself)",
                   "one symbol node named twice");
}

// A dataset's header continued (by a continuation message) in a chunk that
// lies in a chunk read before: refused at once, wherever in it.
TEST(ReaderRobustness, MatlabVersion73ObjectHeadersDoNotContinueBackIntoThemselves) {
    Scratch s;
    Mat73File f(s.path("header.mat"));
    f.dataset("x", "double", H5T_IEEE_F64LE, {1, 1}, std::vector<double>{7}.data());
    for (int i = 0; i < 24; ++i) f.numbers(("n" + std::to_string(i)).c_str(), {i});
    const std::string p = f.finish();
    ASSERT_EQ(describe(Value(FileIO::read_mat_file(p))), "{x: 7}");
    const std::string sound = Scratch::read(p);
    const std::size_t header = header_at(p, "x");
    std::size_t continuation = 0;
    for (const HeaderMessage& m : header_messages(sound, header))
        if (m.type == 0x10 && continuation == 0) continuation = m.at;
    ASSERT_NE(continuation, 0u) << "the header has no continuation";
    ASSERT_GT(le_at(sound, continuation, 4) + kUserBlock, header) << "the continuation lies after the header";

    struct Case {
        const char* what;
        std::size_t to;  // in the file
    } cases[] = {
        {"back at the header's prefix", header},
        {"back at the first message", header + 16},
        {"back at the continuation message itself", continuation - 8},
    };
    for (const auto& c : cases) {
        std::string bytes = sound;
        put_le(bytes, continuation, c.to - kUserBlock, 8);
        expect_refusal(s.write("back.mat", bytes),
                       "the variable 'x' is damaged (an HDF5 object header continues back into itself)", c.what);
    }
}

// A compressed chunk must inflate to exactly its chunk: also not one byte more.
TEST(ReaderRobustness, MatlabVersion73ChunksInflatingPastTheirChunkAreRefused) {
    Scratch s;
    const std::string eight = doubles_of({1, 2, 3, 4, 5, 6, 7, 8});
    struct Case {
        const char* what;
        std::string stored;
    } cases[] = {
        {"nine doubles in a chunk of eight", zlib(doubles_of({1, 2, 3, 4, 5, 6, 7, 8, 9}))},
        {"one byte more than the chunk", zlib(eight + "x")},
    };
    for (const auto& c : cases) {
        const std::string p = Mat73File(s.path("more.mat"))
                                  .dataset("x", "double", H5T_IEEE_F64LE, {1, 8}, nullptr, {1, 8})
                                  .chunk({0, 0}, c.stored)
                                  .finish();
        expect_refusal(p, "the variable 'x' is damaged (a chunk of its data holds more than the chunk's 64 bytes)", c.what);
    }
}

// The chunks an index names are bounded by the dataset before any is
// inflated: each on the dataset's grid of chunks and named once, and all of
// them no more than the file can hold. A file of 200 KB whose index names one
// chunk of 4 MiB 4096 times would otherwise have it inflated 4096 times.
TEST(ReaderRobustness, MatlabVersion73ChunkIndexesAreBoundedBeforeInflating) {
    Scratch s;
    struct Case {
        const char* what;
        std::string bytes;
        std::string reason;
    };
    std::vector<Case> cases;
    cases.push_back({"one stored chunk named 4096 times at the first place",
                     with_chunk_index(s, "repeated.mat",
                                      [](std::string& b, std::size_t entry, std::uint32_t size, std::uint64_t addr) {
                                          put_le(b, entry, size, 4);
                                          for (int i = 0; i < 3; ++i) put_le(b, entry + 8 + 8 * i, 0, 8);
                                          put_le(b, entry + 32, addr, 8);
                                      }),
                     "its HDF5 chunk index names a chunk twice"});
    cases.push_back({"one stored chunk named at each of 4096 places",
                     with_chunk_index(s, "shared.mat",
                                      [](std::string& b, std::size_t entry, std::uint32_t size, std::uint64_t addr) {
                                          put_le(b, entry, size, 4);
                                          put_le(b, entry + 32, addr, 8);
                                      }),
                     "its chunks declare more data than the file can hold"});
    // A chunk of 128 MiB whose stream is a few bytes: no stream in a file of a
    // few KB inflates to that much.
    {
        const std::string p = Mat73File(s.path("big.mat"))
                                  .dataset("x", "double", H5T_IEEE_F64LE, {1, std::uint64_t{16} << 20}, nullptr,
                                           {1, std::uint64_t{16} << 20})
                                  .chunk({0, 0}, zlib(std::string(64, '\0')))
                                  .finish();
        cases.push_back({"a chunk declared far larger than the file can hold", Scratch::read(p),
                         "its chunks declare more data than the file can hold"});
    }
    // Two chunks of eight doubles, the second's place moved off the grid.
    for (const auto& [what, dimension, place] :
         {std::tuple{"a chunk past the dataset's end", 0, 2}, std::tuple{"a chunk between two places", 1, 3}}) {
        const std::string p = Mat73File(s.path("grid.mat"))
                                  .dataset("x", "double", H5T_IEEE_F64LE, {2, 8}, nullptr, {1, 8})
                                  .chunk({0, 0}, zlib(doubles_of({1, 2, 3, 4, 5, 6, 7, 8})))
                                  .chunk({1, 0}, zlib(doubles_of({9, 10, 11, 12, 13, 14, 15, 16})))
                                  .finish();
        std::string bytes = Scratch::read(p);
        const std::vector<std::size_t> leaves = chunk_leaves(bytes);
        EXPECT_EQ(leaves.size(), 1u);
        EXPECT_EQ(describe(Value(FileIO::read_mat_file(p))).substr(0, 30), "{x: [array 8 2: 1 9 2 10 3 11 ");
        put_le(bytes, entry_at(leaves[0], 1) + 8 + 8 * static_cast<std::size_t>(dimension), static_cast<std::uint64_t>(place), 8);
        cases.push_back({what, bytes, "its HDF5 chunk index names a chunk outside the dataset"});
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string p = s.write("case" + std::to_string(i) + ".mat", cases[i].bytes);
        expect_refusal(p, "the variable 'x' is damaged (" + cases[i].reason + ")", cases[i].what);
    }
}

// A dataset under two names is one dataset: its chunks count once against
// what the file holds. Here they take most of the file, so that counting them
// twice would refuse it.
TEST(ReaderRobustness, MatlabVersion73DatasetUnderTwoNamesIsCheckedOnce) {
    Scratch s;
    std::mt19937_64 rng(7);
    std::vector<double> values(4096);
    for (double& v : values) v = static_cast<double>(rng() >> 40);  // whole numbers a float holds; they compress little
    Mat73File f(s.path("twice.mat"));
    f.dataset("a", "double", H5T_IEEE_F64LE, {1, 4096}, values.data(), {1, 4096});
    const std::string p = f.finish();
    const hid_t file = H5Fopen(p.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(H5Lcreate_hard(file, "a", file, "b", H5P_DEFAULT, H5P_DEFAULT), 0);
    H5Fclose(file);
    lay_mat73_header(p);
    const ValueMap read = FileIO::read_mat_file(p);
    ASSERT_EQ(read.keys(), (std::vector<std::string>{"a", "b"}));
    const std::string a = describe(read.at("a"));
    EXPECT_EQ(a, describe(read.at("b")));
    char first[64];
    std::snprintf(first, sizeof first, "[array 4096 1: %.17g ", values[0]);
    EXPECT_EQ(a.substr(0, std::strlen(first)), first);
}
