// Damaged files made from valid ones, run through every reader. Each input is
// read in a child process with a time limit and a memory limit; it passes when
// every reader either reads it or fails with the documented error
// ("Cannot read '<path>': <reason>"), with no crash, no hang and no blow-up.
//
// The fast form (a few hundred inputs) runs with the tests; set
// QUILMO_ROBUSTNESS_LONG=1 for the long form (thousands of inputs), and
// QUILMO_ROBUSTNESS_KEEP=<folder> to keep each input that fails there.

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/dcmjpls/djencode.h>
#include <dcmtk/dcmjpls/djrparam.h>
#include <hdf5.h>
#include <matio.h>
#include <zlib.h>

#include <QFile>

#include <cctype>
#include <chrono>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>

#include "deflate_bytes.h"
#include "dicom_bytes.h"
#include "fileio_test_util.h"
#include "mat5_bytes.h"
#include "mat73_file.h"
#include "mat_writer.h"
#include "reader_lists.h"
#include "robustness_harness.h"
#include "value_text.h"
#include "quilmo/utils/FileIO.h"

using namespace quilmo;
namespace FileIO = quilmo::utils::FileIO;
using fileio_test::deflate_stream;
using fileio_test::Framing;
using fileio_test::Input;
using fileio_test::kDicomReaders;
using fileio_test::kJsonReaders;
using fileio_test::kMatReaders;
using fileio_test::kQlmReaders;
using fileio_test::kRawReaders;
using fileio_test::long_form;
using fileio_test::outcome;
using fileio_test::raw_deflate;
using fileio_test::Reader;
using fileio_test::run_all;
using fileio_test::Scratch;
using fileio_test::expect_mat_refusal;

namespace {

std::string gzip(const std::string& data) {
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, data.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string gunzip(const std::string& data) {
    z_stream zs{};
    inflateInit2(&zs, 16 + MAX_WBITS);
    std::string out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    char buf[1 << 14];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
    }
    inflateEnd(&zs);
    return out;
}

// A valid file: its bytes are `wrap(payload)`. Damage is done to the payload,
// so that in a compressed file it reaches the content rather than the
// compression (which the inflater alone would refuse).
struct Seed {
    std::string name;
    std::string ext;
    std::string payload;
    std::function<std::string(const std::string&)> wrap;
    const std::vector<Reader>* readers;
};


std::string identity(const std::string& s) { return s; }

// ---- seeds ---------------------------------------------------------------------

std::string read_file(const std::string& p) { return Scratch::read(p); }

std::string dicom_volume_seed() {
    std::vector<std::int64_t> px(3 * 8 * 8);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::int64_t>(i * 37 % 4096);
    return fileio_test::dicom_image(fileio_test::kExplicitLE, 3, 8, 8, 16).pixels(px, 16).file();
}

std::string dicom_be32_seed() {
    std::vector<std::int64_t> px(2 * 4 * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::int64_t>(i) * 65537 - 100000;
    auto d = fileio_test::dicom_image(fileio_test::kExplicitBE, 2, 4, 4, 32, true);
    d.text(0x0028, 0x1052, "DS", "-2").text(0x0028, 0x1053, "DS", "0.5");
    return d.pixels(px, 32).file();
}

std::string dicom_segmentation_seed() {
    const std::size_t n = LAYER_BOUNDARY_KEYS.size();
    auto d = fileio_test::dicom_image(fileio_test::kExplicitLE, static_cast<int>(n), 2, 3, 32);
    d.remove(0x0028, 0x0101).remove(0x0028, 0x0102).remove(0x0028, 0x0103);
    d.text(0x0070, 0x0080, "CS", "LAYER_BOUNDARIES");
    std::string floats;
    for (std::size_t i = 0; i < n * 2 * 3; ++i) {
        const float v = 10.0f + static_cast<float>(i);
        floats.append(reinterpret_cast<const char*>(&v), 4);
    }
    d.raw(0x7fe0, 0x0008, "OF", floats);
    return d.file();
}

std::string dicom_rle_seed(const Scratch& s) {
    DcmRLEEncoderRegistration::registerCodecs();
    DcmFileFormat ff;
    DcmDataset* ds = ff.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.7");
    ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4.5.6.7.8.10");
    ds->putAndInsertUint16(DCM_Rows, 6);
    ds->putAndInsertUint16(DCM_Columns, 5);
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 16);
    ds->putAndInsertUint16(DCM_HighBit, 15);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertString(DCM_NumberOfFrames, "2");
    std::vector<Uint16> px(2 * 6 * 5);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<Uint16>(i / 4 * 300);
    ds->putAndInsertUint16Array(DCM_PixelData, px.data(), px.size());
    EXPECT_TRUE(ds->chooseRepresentation(EXS_RLELossless, nullptr).good());
    const std::string p = s.path("seed_rle.dcm");
    EXPECT_TRUE(ff.saveFile(p.c_str(), EXS_RLELossless).good());
    return read_file(p);
}

std::string mat_seed(const Scratch& s, mat_ft version, matio_compression compression, const char* name) {
    const std::string p = s.path(name);
    mat_t* mat = Mat_CreateVer(p.c_str(), nullptr, version);
    std::vector<double> oct(3 * 4 * 5);
    for (std::size_t i = 0; i < oct.size(); ++i) oct[i] = static_cast<double>(i) * 0.5;
    size_t d3[3] = {3, 4, 5};
    matvar_t* v = Mat_VarCreate("oct", MAT_C_DOUBLE, MAT_T_DOUBLE, 3, d3, oct.data(), 0);
    Mat_VarWrite(mat, v, compression);
    Mat_VarFree(v);
    CurveData rec;
    rec.curves.insert_or_assign("ILM", Curve{{1.5, 2.5, 3.5, 4.5, 5.5}, {1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}});
    rec.curves.insert_or_assign("RPEBM", Curve{{11, 12, 13, 14, 15}, {16, 17, 18, 19, 20}, {1, 1, 1, 1, 1}});
    rec.volume_size = {3, 4, 5};
    matvar_t* r = fileio_test::mat_record(rec);
    Mat_VarWrite(mat, r, compression);
    Mat_VarFree(r);
    size_t cd[2] = {1, 2};
    matvar_t* cell = Mat_VarCreate("notes", MAT_C_CELL, MAT_T_CELL, 2, cd, nullptr, 0);
    Mat_VarSetCell(cell, 0, fileio_test::mat_text("", "left eye"));
    const double three = 3;
    Mat_VarSetCell(cell, 1, fileio_test::mat_matrix("", 1, 1, &three));
    Mat_VarWrite(mat, cell, compression);
    Mat_VarFree(cell);
    Mat_Close(mat);
    return read_file(p);
}

std::string mat5_inner_seed() {
    using namespace fileio_test::mat5;
    std::vector<double> v(2 * 3 * 2);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i);
    const std::string oct = double_var("oct", {2, 3, 2}, doubles(v));
    const std::string cell = matrix(flags(1) + dims({1, 2}) + element(1, "c") + double_var("", {1, 1}, doubles({4})) +
                                    double_var("", {1, 2}, doubles({5, 6})));
    return oct + cell;
}

// Variables in the layouts of other writers: a struct whose field name length
// has the long form, text in UTF-8 (counted in characters), UTF-16 (with a
// surrogate pair) and UTF-32, a logical array, a cell holding an empty
// placeholder.
std::string mat5_other_writers_seed() {
    using namespace fileio_test::mat5;
    const std::string utf8 = "h\xc3\xa9llo";
    const std::string rec = struct_var("rec", {"name", "counts"},
                                       {char_var("", {1, 5}, 16, utf8),
                                        matrix(flags(10) + dims({2, 2}) + element(1, "") + element(3, units16({1, 2, 3, 0xfffb})))},
                                       true);
    const std::string lines = char_var("lines", {2, 2}, 17, units16({0xd83d, 'b', 0xde00, 'c'}));
    const std::string wide = char_var("wide", {1, 2}, 18, units32({'a', 0x1f600}));
    const std::string mask = matrix(element(6, u32(9 | 0x200) + u32(0)) + dims({1, 3}) + element(1, "mask") +
                                    element(2, std::string("\x01\x00\x01", 3)));
    const std::string cells = matrix(flags(1) + dims({1, 2}) + element(1, "c") + u32(14) + u32(0) +
                                     double_var("", {1, 1}, doubles({4})));
    return rec + lines + wide + mask + cells;
}

std::string mat5_wrap_compressed(const std::string& inner) {
    using namespace fileio_test::mat5;
    // Each variable of the payload compressed on its own, as MATLAB writes them.
    std::string out;
    std::size_t pos = 0;
    while (pos + 8 <= inner.size()) {
        std::uint32_t bytes;
        std::memcpy(&bytes, inner.data() + pos + 4, 4);
        const std::size_t take = std::min<std::size_t>(inner.size() - pos, 8 + std::uint64_t{bytes});
        out += compressed(inner.substr(pos, take));
        pos += take;
    }
    return file(out + inner.substr(pos));
}

std::string qlm_payload(const Scratch& s) {
    Array vol = Array::from_shape({2, 3, 4});
    for (std::size_t i = 0; i < vol.size(); ++i) vol.data()[i] = static_cast<float>(i) - 5.0f;
    ValueMap data{{"volume", Value(make_array(vol))},
                  {"curve", Value(std::make_shared<CurveData>(fileio_test::sample_record()))},
                  {"list", Value(ValueList{Value(1.5), Value(), Value("x"), Value(true), Value(std::int64_t{-7})})},
                  {"nested", Value(ValueMap{{"a", Value(ValueMap{{"b", Value("c")}})}})}};
    const std::string p = s.path("seed.qlm");
    FileIO::write_qlm_file(p, data);
    return gunzip(read_file(p));
}

std::string raw_seed() {
    std::string h = "QRAW";
    auto put = [&h](auto v) { h.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(std::uint16_t{1});
    put(std::uint16_t{3});
    put(std::uint32_t{2});
    put(std::uint32_t{3});
    put(std::uint32_t{4});
    put(std::uint32_t{0});
    for (int i = 0; i < 24; ++i) put(static_cast<float>(i));
    return h;
}

// How each seed is made; a seed's payload is made only by the tests that use it.
struct SeedKind {
    const char* name;
    const char* ext;
    const std::vector<Reader>* readers;
    std::function<std::string(const std::string&)> wrap;
    std::function<std::string(const Scratch&)> payload;

    Seed make(const Scratch& s) const { return {name, ext, payload(s), wrap, readers}; }
};

const std::vector<SeedKind>& seed_kinds() {
    static const std::vector<SeedKind> kinds = {
        {"DICOM 16-bit volume", ".dcm", &kDicomReaders, identity, [](auto&) { return dicom_volume_seed(); }},
        {"DICOM 32-bit big-endian", ".dcm", &kDicomReaders, identity, [](auto&) { return dicom_be32_seed(); }},
        {"DICOM segmentation", ".dcm", &kDicomReaders, identity, [](auto&) { return dicom_segmentation_seed(); }},
        {"DICOM RLE", ".dcm", &kDicomReaders, identity, dicom_rle_seed},
        {"MATLAB 5", ".mat", &kMatReaders, identity,
         [](auto& s) { return mat_seed(s, MAT_FT_MAT5, MAT_COMPRESSION_NONE, "seed5.mat"); }},
        {"MATLAB 5 zlib", ".mat", &kMatReaders, identity,
         [](auto& s) { return mat_seed(s, MAT_FT_MAT5, MAT_COMPRESSION_ZLIB, "seed5z.mat"); }},
        {"MATLAB 5 compressed content", ".mat", &kMatReaders, mat5_wrap_compressed,
         [](auto&) { return mat5_inner_seed(); }},
        {"MATLAB 5 other writers' layouts", ".mat", &kMatReaders, [](const std::string& p) { return fileio_test::mat5::file(p); },
         [](auto&) { return mat5_other_writers_seed(); }},
        {"MATLAB 5 other writers' layouts compressed", ".mat", &kMatReaders, mat5_wrap_compressed,
         [](auto&) { return mat5_other_writers_seed(); }},
        {"MATLAB 7.3", ".mat", &kMatReaders, identity,
         [](auto& s) { return mat_seed(s, MAT_FT_MAT73, MAT_COMPRESSION_NONE, "seed73.mat"); }},
        {"JSON", ".json", &kJsonReaders, identity,
         [](auto& s) {
             const std::string p = s.path("seed.json");
             FileIO::write_curve_json_file(p, fileio_test::sample_record());
             return read_file(p);
         }},
        {"qlm", ".qlm", &kQlmReaders, gzip, qlm_payload},
        {"raw", ".foct", &kRawReaders, identity, [](auto&) { return raw_seed(); }},
    };
    return kinds;
}

// ---- damage --------------------------------------------------------------------

std::vector<Input> damaged(const Seed& seed, bool full) {
    std::vector<Input> out;
    const std::string& p = seed.payload;
    auto add = [&](const std::string& what, const std::string& payload) {
        out.push_back({seed.name + ": " + what, seed.wrap(payload), seed.ext, seed.readers});
    };
    add("as written", p);
    // Truncations.
    const std::size_t cuts = full ? 64 : 6;
    for (std::size_t k = 0; k < cuts; ++k) {
        const std::size_t at = p.size() * k / cuts + (k ? 0 : 1);
        add("cut at " + std::to_string(at), p.substr(0, at));
    }
    add("cut at " + std::to_string(p.size() - 1), p.substr(0, p.size() - 1));
    // Byte flips, from a fixed seed so that a failure can be repeated.
    std::mt19937 rng(std::hash<std::string>{}(seed.name) ^ 0x51ed);
    const int flips = full ? 300 : 8;
    for (int i = 0; i < flips; ++i) {
        std::string b = p;
        const int n = 1 + static_cast<int>(rng() % 4);
        std::string what = "flip";
        for (int j = 0; j < n; ++j) {
            const std::size_t at = rng() % b.size();
            const auto value = static_cast<char>(rng() & 0xff);
            b[at] = value;
            what += " @" + std::to_string(at);
        }
        add(what, b);
    }
    // Oversized and negative size fields: aligned words set to extreme values.
    static const std::uint64_t kWords[] = {0xffffffffffffffffull, 0x7fffffffffffffffull, 0x8000000000000000ull,
                                           0xffffffffull, 0x7fffffffull, 0x80000000ull, 1ull << 40, 0xfffffff0ull};
    const std::size_t positions = p.size() / 4;
    const std::size_t smashes = full ? std::min<std::size_t>(positions * 2, 2000) : 8;
    for (std::size_t i = 0; i < smashes; ++i) {
        const std::size_t at = (full ? i / 2 : rng() % positions) * 4;
        const std::uint64_t word = kWords[full ? (i * 3 + at) % 8 : rng() % 8];
        const std::size_t width = (word >> 32) && at + 8 <= p.size() ? 8 : 4;
        std::string b = p;
        std::memcpy(b.data() + at, &word, std::min(width, b.size() - at));
        char text[64];
        std::snprintf(text, sizeof text, "size field @%zu = 0x%llx", at, static_cast<unsigned long long>(word));
        add(text, b);
    }
    return out;
}

std::string u64(std::uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }
std::string u32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// Inputs made to be hostile, for each kind of file: deep nesting, decompression
// bombs, sizes that the data cannot hold, very many keys.
constexpr std::size_t kDeep = 50000;
const std::uint64_t kBomb = std::uint64_t{2} << 30;  // beyond the memory an input may take

std::vector<Input> hostile_json() {
    std::vector<Input> out;
    out.push_back({"JSON arrays 50000 deep, then a key",
                   R"({"curves": {"ILM": [[1]]}, "x": )" + std::string(kDeep, '[') + std::string(kDeep, ']') + R"(, "y": 1})",
                   ".json", &kJsonReaders, {{"", "nested more than 256 levels deep"}}});
    std::string objects;
    for (std::size_t i = 0; i < kDeep; ++i) objects += R"({"a": )";
    out.push_back({"JSON objects 50000 deep", objects + "1" + std::string(kDeep, '}'), ".json", &kJsonReaders,
                   {{"", "nested more than 256 levels deep"}}});
    std::string json = R"({"curves": {)";
    for (int i = 0; i < 200000; ++i) json += (i ? ", \"k" : "\"k") + std::to_string(i * 7919 % 200000) + "\": [[1]]";
    out.push_back({"JSON: 200000 boundaries", json + "}}", ".json", &kJsonReaders});
    return out;
}

std::vector<Input> hostile_qlm() {
    std::vector<Input> out;
    const std::string head = std::string("QLMDATA") + '\0' + u32(1);
    auto map_of_a = [](const std::string& value) { return "\x07" + u64(1) + u64(1) + "a" + value; };
    std::string nested;
    for (std::size_t i = 0; i < kDeep; ++i) nested += "\x06" + u64(1);
    out.push_back({"qlm lists 50000 deep", gzip(head + map_of_a(nested + std::string(1, '\0'))), ".qlm", &kQlmReaders,
                   {{"", "malformed content at byte 2326: nested more than 256 levels deep"}}});
    out.push_back({"qlm: a small map, then 2 GiB of zeros",
                   deflate_stream(head + map_of_a(std::string(1, '\0')), kBomb, Framing::Gzip), ".qlm", &kQlmReaders,
                   {{"", "malformed content at byte 23: unexpected data after the content"}}});
    out.push_back({"qlm: an array of 2^28 floats with one float of data",
                   gzip(head + map_of_a("\x05" + u32(1) + u64(1u << 28) + u32(0))), ".qlm", &kQlmReaders,
                   {{"", "malformed content at byte 35: an array larger than the data"}}});
    out.push_back({"qlm: 50 million nulls",
                   deflate_stream(head + map_of_a("\x06" + u64(50000000)), 50000000, Framing::Gzip), ".qlm", &kQlmReaders,
                   {{"", "malformed content at byte 31: more than 1048576 list items and map entries"}}});
    out.push_back({"qlm: a zero axis beside 2^63",
                   gzip(head + map_of_a("\x05" + u32(3) + u64(0) + u64(1ull << 63) + u64(1ull << 63))), ".qlm",
                   &kQlmReaders, {{"", "malformed content at byte 43: an array of more than 1099511627776 elements"}}});
    std::string keys = "\x07" + u64(200000);
    for (int i = 0; i < 200000; ++i) {
        const std::string key = "k" + std::to_string(i * 7919 % 200000);
        keys += u64(key.size()) + key + std::string(1, '\0');
    }
    out.push_back({"qlm: 200000 keys", gzip(head + keys), ".qlm", &kQlmReaders});
    return out;
}

std::vector<Input> hostile_mat() {
    using namespace fileio_test::mat5;
    std::vector<Input> out;
    // Cells in cells: each level's header holds the size of all it encloses,
    // so the headers are made from the inside out and written outermost first.
    const std::string innermost = double_var("", {1, 1}, doubles({1}));
    // Cells inside a cell have no names; the outermost is the named variable.
    const std::string parts = flags(1) + dims({1, 1}) + element(1, "");
    const std::string named = flags(1) + dims({1, 1}) + element(1, "c");
    std::vector<std::string> headers;
    std::uint64_t size = innermost.size();
    for (int i = 0; i < 20000; ++i) {
        const std::string& p = i + 1 < 20000 ? parts : named;
        headers.push_back(u32(14) + u32(static_cast<std::uint32_t>(p.size() + size)) + p);
        size += 8 + p.size();
    }
    std::string cells;
    for (auto it = headers.rbegin(); it != headers.rend(); ++it) cells += *it;
    cells += innermost;
    out.push_back({"MATLAB 5 cells 20000 deep", file(cells), ".mat", &kMatReaders,
                   {{"", "the variable 'c' is damaged (nested more than 256 levels deep)"}}});
    out.push_back({"MATLAB 5 compressed cells 20000 deep", file(compressed(cells)), ".mat", &kMatReaders,
                   {{"", "the variable 'c' is damaged (nested more than 256 levels deep)"}}});
    out.push_back({"MATLAB 5: 1024 x 1024 x 512 declared over one double",
                   file(double_var("oct", {1024, 1024, 512}, doubles({1}))), ".mat", &kMatReaders,
                   {{"", "the variable 'oct' is damaged (it declares 536870912 elements but its real data holds 1)"}}});
    out.push_back({"MATLAB 5: a compressed variable declaring 4 GiB",
                   file(compressed(u32(14) + u32(0xfffffff0u) + flags(6) + dims({1, 1}) + element(1, "x") + doubles({1}))),
                   ".mat", &kMatReaders,
                   {{"", "a compressed variable at byte 128 declares 4294967280 bytes, "
                         "more than its 39 compressed bytes can hold"}}});
    std::string empty_cells;
    for (int i = 0; i < 1000000; ++i) empty_cells += u32(14) + u32(0);
    out.push_back({"MATLAB 5: a million empty cells in 12 KB",
                   file(compressed(matrix(flags(1) + dims({1, 1000000}) + element(1, "c") + empty_cells))), ".mat",
                   &kMatReaders});
    const std::string z = deflate_stream(double_var("oct", {1, 1, 2}, doubles({1, 2})), kBomb, Framing::Zlib);
    out.push_back({"MATLAB 5: a variable followed by 2 GiB of zeros in its compressed element",
                   file(u32(15) + u32(static_cast<std::uint32_t>(z.size())) + z), ".mat", &kMatReaders});
    return out;
}

std::vector<Input> hostile_dicom() {
    std::vector<Input> out;
    // Sequences nested 20000 deep, each of undefined length.
    std::string open, close;
    for (int i = 0; i < 20000; ++i) {
        open += std::string("\x08\x00\x15\x11SQ\0\0", 8) + u32(0xffffffffu) + std::string("\xfe\xff\x00\xe0", 4) +
                u32(0xffffffffu);
        close += std::string("\xfe\xff\x0d\xe0", 4) + u32(0) + std::string("\xfe\xff\xdd\xe0", 4) + u32(0);
    }
    // The sequences go right after the meta information, before the first data element (0008,0016).
    auto insert_first = [](std::string bytes, const std::string& what) {
        const std::size_t at = bytes.find(std::string("\x08\x00\x16\x00", 4), 132);
        bytes.insert(at == std::string::npos ? bytes.size() : at, what);
        return bytes;
    };
    const std::string le = fileio_test::dicom_image(fileio_test::kExplicitLE, 1, 2, 2, 16).pixels({1, 2, 3, 4}, 16).file();
    out.push_back({"DICOM sequences 20000 deep", insert_first(le, open + close), ".dcm", &kDicomReaders,
                   {{"", "sequences nested more than 256 deep"}}});

    // The same depth in implicit VR with defined lengths: only the dictionary tells a sequence.
    std::vector<std::string> levels;
    std::uint32_t inner = 0;
    for (int i = 0; i < 20000; ++i) {
        levels.push_back(std::string("\x08\x00\x15\x11", 4) + u32(inner + 8) + std::string("\xfe\xff\x00\xe0", 4) +
                         u32(inner));
        inner += 16;
    }
    std::string content;
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) content += *it;
    const std::string implicit =
        fileio_test::dicom_image(fileio_test::kImplicitLE, 1, 2, 2, 16).pixels({1, 2, 3, 4}, 16).file();
    out.push_back({"DICOM implicit VR sequences 20000 deep", insert_first(implicit, content), ".dcm", &kDicomReaders,
                   {{"", "sequences nested more than 256 deep"}}});

    out.push_back({"DICOM: 2^31-1 frames of 65535 x 65535 over 8 bytes",
                   fileio_test::dicom_image(fileio_test::kExplicitLE, 2147483647, 65535, 65535, 32).pixels({1, 2}, 32).file(),
                   ".dcm", &kDicomReaders,
                   {{"", "an image too large to describe (2147483647 frame(s) of 65535 x 65535 samples of 32 bits)"},
                    {"read_curve_dicom_file", "not a layer segmentation (its Content Label is not LAYER_BOUNDARIES)"}}});
    out.push_back({"DICOM RLE: 65535 x 65535 declared over a few fragments",
                   fileio_test::dicom_image(fileio_test::kRle, 2, 65535, 65535, 16)
                       .fragments({std::string(64, '\0'), std::string(64, '\0')})
                       .file(),
                   ".dcm", &kDicomReaders,
                   {{"", "the compressed pixel data (128 bytes) cannot hold "
                         "the 2 frame(s) of 65535 x 65535 samples of 16 bits the header describes"},
                    {"read_curve_dicom_file", "not a layer segmentation (its Content Label is not LAYER_BOUNDARIES)"}}});
    return out;
}

std::string test_name(const std::string& text) {
    std::string out;
    for (char c : text) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

struct HostileKind {
    const char* name;
    std::vector<Input> (*make)();
};
const HostileKind kHostileKinds[] = {
    {"JSON", hostile_json}, {"qlm", hostile_qlm}, {"MATLAB", hostile_mat}, {"DICOM", hostile_dicom}};

}  // namespace

TEST(ReaderRobustness, SeedsReadAsWritten) {
    Scratch s;
    EXPECT_EQ(FileIO::read_dicom_file(s.write("a.dcm", dicom_volume_seed()), false)->shape(), (Array::shape_type{3, 8, 8}));
    EXPECT_EQ(FileIO::read_dicom_file(s.write("b.dcm", dicom_be32_seed()), false)->shape(), (Array::shape_type{2, 4, 4}));
    EXPECT_EQ(FileIO::read_curve_dicom_file(s.write("c.dcm", dicom_segmentation_seed()))->curves.size(), 14u);
    const ArrayPtr rle = FileIO::read_dicom_file(s.write("d.dcm", dicom_rle_seed(s)), false);
    ASSERT_EQ(rle->shape(), (Array::shape_type{2, 6, 5}));
    EXPECT_EQ((*rle)(1, 5, 4), static_cast<float>(59 / 4 * 300));
    EXPECT_EQ(fileio_test::describe(Value(FileIO::read_mat_file(s.write("e.mat", fileio_test::mat5::file(mat5_other_writers_seed()))))),
              "{rec: {name: \"h\xc3\xa9llo\", counts: [array 2 2: 1 3 2 -5]}, lines: [\"\xf0\x9f\x98\x80\", \"bc\"], "
              "wide: \"a\xf0\x9f\x98\x80\", mask: [array 1 3: 1 0 1], c: [null, 4]}");
    for (const auto& kind : seed_kinds()) {
        const Seed seed = kind.make(s);
        const std::string p = s.write("seed" + seed.ext, seed.wrap(seed.payload));
        for (const auto& reader : *seed.readers) {
            if (std::string(reader.name) == "read_curve_dicom_file" && seed.name != "DICOM segmentation") continue;
            try {
                reader.read(p);
            } catch (const std::exception& e) {
                ADD_FAILURE() << seed.name << ", " << reader.name << ": " << e.what();
            }
        }
    }
}

// The hostile inputs' compressed streams must really decode to what they claim,
// or a reader could refuse them for a broken stream and pass for the wrong reason.
TEST(ReaderRobustness, BombStreamsDecodeToWhatTheySay) {
    const std::uint64_t zeros = (std::uint64_t{1} << 25) + 12345;
    const std::string expected = "head" + std::string(zeros, '\0');
    EXPECT_TRUE(gunzip(deflate_stream("head", zeros, Framing::Gzip)) == expected);
    const std::string z = deflate_stream("head", zeros, Framing::Zlib);
    std::string back(expected.size(), 'x');
    uLongf n = static_cast<uLongf>(back.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &n, reinterpret_cast<const Bytef*>(z.data()),
                         static_cast<uLong>(z.size())),
              Z_OK);
    EXPECT_TRUE(n == expected.size() && back == expected);
}

// One test per seed and per kind of hostile file, so that they run side by side.
class DamagedFiles : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DamagedFiles, ReadOrFailWithTheDocumentedError) {
    Scratch s;
    run_all(damaged(seed_kinds()[GetParam()].make(s), long_form()));
}

INSTANTIATE_TEST_SUITE_P(ReaderRobustness, DamagedFiles, ::testing::Range<std::size_t>(0, seed_kinds().size()),
                         [](const auto& info) { return test_name(seed_kinds()[info.param].name); });

class HostileFiles : public ::testing::TestWithParam<HostileKind> {};

TEST_P(HostileFiles, FailQuicklyAndWithinMemory) { run_all(GetParam().make()); }

INSTANTIATE_TEST_SUITE_P(ReaderRobustness, HostileFiles, ::testing::ValuesIn(kHostileKinds),
                         [](const auto& info) { return test_name(info.param.name); });

// ==== MATLAB: layouts of other writers, and damage found with fresh files =======
// Each file is built byte by byte here. A layout another writer uses must read
// with its exact values; damage must be refused by every reader with the exact
// reason of the check that targets it.

namespace {

namespace m5 = fileio_test::mat5;
using m5::compressed_declaring_more;
using m5::hidden_workspace;
using m5::with_subsystem_offset;
using m5::workspace_body;
using namespace fileio_test::mat73;

using fileio_test::describe;

std::string utf8_of(char32_t c) { return QString::fromUcs4(&c, 1).toStdString(); }

const std::string kE = utf8_of(0xe9);        // é
const std::string kEuro = utf8_of(0x20ac);   // €
const std::string kSmile = utf8_of(0x1f600);  // outside the basic plane: a surrogate pair in UTF-16

// A double 1 x 1 named `name`.
std::string scalar(const std::string& name, double v) { return m5::double_var(name, {1, 1}, m5::doubles({v})); }

}  // namespace

TEST(ReaderRobustness, MatlabVersion5LayoutsOfOtherWritersReadWithTheirValues) {
    Scratch s;
    const std::string fields_long = m5::struct_var("rec", {"a", "bb"}, {scalar("", 1.5), m5::char_var("", {1, 1}, 16, "x")}, true);
    const std::string fields_small = m5::struct_var("rec", {"a", "bb"}, {scalar("", 1.5), m5::char_var("", {1, 1}, 16, "x")}, false);
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"a struct whose field name length has the long form", m5::file(fields_long), R"({rec: {a: 1.5, bb: "x"}})"},
        {"the same struct compressed", m5::file(m5::compressed(fields_long)), R"({rec: {a: 1.5, bb: "x"}})"},
        {"the same struct in the small form", m5::file(fields_small), R"({rec: {a: 1.5, bb: "x"}})"},
        {"UTF-8 text counted in characters", m5::file(m5::char_var("t", {1, 5}, 16, "h" + kE + "llo")),
         "{t: \"h" + kE + "llo\"}"},
        {"UTF-8 text counted in bytes", m5::file(m5::char_var("t", {1, 6}, 16, "h" + kE + "llo")),
         "{t: \"h" + kE + "llo\"}"},
        {"a UTF-8 character matrix (column-major characters)",
         m5::file(m5::char_var("t", {2, 3}, 16, "ax" + kE + "y" + kEuro + "z")),
         "{t: [\"a" + kE + kEuro + "\", \"xyz\"]}"},
        {"UTF-8 text outside the basic plane counted in UTF-16 units",
         m5::file(m5::char_var("t", {1, 3}, 16, "a" + kSmile)), "{t: \"a" + kSmile + "\"}"},
        {"UTF-16 text with a surrogate pair", m5::file(m5::char_var("t", {1, 3}, 17, m5::units16({'a', 0xd83d, 0xde00}))),
         "{t: \"a" + kSmile + "\"}"},
        {"a UTF-16 character matrix with a surrogate pair",
         m5::file(m5::char_var("t", {2, 2}, 17, m5::units16({0xd83d, 'b', 0xde00, 'c'}))),
         "{t: [\"" + kSmile + "\", \"bc\"]}"},
        {"MATLAB's 16-bit characters", m5::file(m5::char_var("t", {1, 2}, 4, m5::units16({'o', 'k'}))), R"({t: "ok"})"},
        {"UTF-32 text", m5::file(m5::char_var("t", {1, 2}, 18, m5::units32({'a', 'b'}))), R"({t: "ab"})"},
        {"UTF-32 text outside the basic plane", m5::file(m5::char_var("t", {1, 2}, 18, m5::units32({'a', 0x1f600}))),
         "{t: \"a" + kSmile + "\"}"},
        {"8-bit character codes", m5::file(m5::char_var("t", {1, 4}, 2, "caf\xe9")), "{t: \"caf" + kE + "\"}"},
        {"a name padded with NULs", m5::file(m5::double_var(std::string("x\0\0\0\0\0\0\0", 8), {1, 1}, m5::doubles({5}))),
         "{x: 5}"},
        {"a name used twice: the last variable of the name holds",
         m5::file(scalar("x", 1) + scalar("y", 2) + scalar("x", 3)), "{x: 3, y: 2}"},
        {"a name used twice in compressed variables",
         m5::file(m5::compressed(scalar("x", 1)) + m5::compressed(scalar("y", 2)) + m5::compressed(scalar("x", 3))),
         "{x: 3, y: 2}"},
    };
    for (const auto& c : cases) {
        const std::string p = s.write("layout.mat", c.bytes);
        EXPECT_EQ(outcome([&] { EXPECT_EQ(describe(Value(FileIO::read_mat_file(p))), c.expected) << c.what; }),
                  "(read without an error)")
            << c.what;
    }
    // The volume readers take the last variable of a name too.
    const std::string first = m5::double_var("oct", {1, 1, 2}, m5::doubles({1, 2}));
    const std::string last = m5::double_var("oct", {1, 2, 1}, m5::doubles({7, 8}));
    for (const std::string& body : {first + last, m5::compressed(first) + m5::compressed(last)}) {
        const std::string p = s.write("twice.mat", m5::file(body));
        const ArrayPtr oct = FileIO::read_mat_oct_file(p);
        ASSERT_TRUE(oct);
        EXPECT_EQ(describe(Value(oct)), "[array 1 2 1: 7 8]");
    }
}

TEST(ReaderRobustness, MatlabVersion5DamageIsRefusedWithTheReasonOfItsCheck) {
    Scratch s;
    // Stored without compression (level 0), the doubles lie in the stream as they
    // are: one changed byte still inflates, to a different value (2 becomes 2^33).
    // Eight bytes follow the variable in the stream, so that the checksum lies
    // beyond what the variable itself needs.
    std::string flipped =
        m5::compressed(m5::double_var("x", {1, 5}, m5::doubles({0, 1, 2, 3, 4})) + std::string(8, '\0'), 0);
    const double two = 2;
    const std::size_t at = flipped.find(std::string(reinterpret_cast<const char*>(&two), 8));
    ASSERT_NE(at, std::string::npos);
    flipped[at + 7] = 0x42;
    // The zlib stream without its checksum, the element's size telling so.
    std::string no_trailer = m5::compressed(scalar("x", 1));
    no_trailer.resize(no_trailer.size() - 4);
    no_trailer.replace(4, 4, m5::u32(static_cast<std::uint32_t>(no_trailer.size() - 8)));
    std::string empty_cells;
    for (int i = 0; i < 1000000; ++i) empty_cells += m5::u32(14) + m5::u32(0);
    const std::string million_cells =
        m5::compressed(m5::matrix(m5::flags(1) + m5::dims({1, 1000000}) + m5::element(1, "c") + empty_cells));
    const std::string long_text =
        m5::compressed(m5::char_var("t", {1, 2000000}, 4, std::string(4000000, 'a')));
    struct Case {
        const char* what;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"compressed data that fails its checksum", m5::file(flipped), "corrupt compressed data (its checksum does not match)"},
        {"a compressed element cut short before its checksum", m5::file(no_trailer),
         "truncated (the compressed data ends early)"},
        {"two variables in one compressed element", m5::file(m5::compressed(scalar("x", 1) + scalar("y", 2))),
         "a compressed element at byte 128 holds more than one variable"},
        {"data after the variable in its compressed element",
         m5::file(m5::compressed(scalar("x", 1) + std::string(8, '\0'))),
         "a compressed element at byte 128 holds data after its variable"},
        {"a variable without a name", m5::file(scalar("x", 1) + scalar("", 2) + scalar("y", 3)),
         "the variable at byte " + std::to_string(128 + scalar("x", 1).size()) + " has no name"},
        {"a million empty cells in 12 KB", m5::file(million_cells),
         "more than 65536 cells, struct elements, fields and rows of text"},
        {"two million characters of text", m5::file(long_text), "more than 1048576 characters of text"},
    };
    for (const auto& c : cases) {
        const std::string p = s.write("damaged.mat", c.bytes);
        for (const auto& reader : kMatReaders)
            EXPECT_EQ(outcome([&] { reader.read(p); }), "Cannot read '" + p + "': " + c.reason) << c.what << ", " << reader.name;
    }
}

// Text is decoded when a variable is read: only the readers that read it refuse it.
TEST(ReaderRobustness, MatlabVersion5TextThatDoesNotDecodeIsRefused) {
    Scratch s;
    struct Case {
        const char* what;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"bytes that are not UTF-8", m5::file(m5::char_var("t", {1, 3}, 16, "a\xff" "b")),
         "the variable 't' is damaged (its text is not valid UTF-8)"},
        {"UTF-8 text of another length than declared", m5::file(m5::char_var("t", {1, 4}, 16, "h" + kE + "llo")),
         "the variable 't' is damaged (it declares 4 characters but its UTF-8 text holds 5)"},
        {"an unpaired UTF-16 surrogate", m5::file(m5::char_var("t", {1, 2}, 17, m5::units16({'a', 0xd83d}))),
         "the variable 't' is damaged (its text holds an unpaired UTF-16 surrogate)"},
        {"a UTF-32 unit beyond Unicode", m5::file(m5::char_var("t", {1, 1}, 18, m5::units32({0x110000}))),
         "the variable 't' is damaged (its text holds the invalid character code 1114112)"},
    };
    for (const auto& c : cases) {
        const std::string p = s.write("text.mat", c.bytes);
        EXPECT_EQ(outcome([&] { FileIO::read_mat_file(p); }), "Cannot read '" + p + "': " + c.reason) << c.what;
    }
}

// ==== Files of other writers once refused; names and texts that are not UTF-8 ===
// Built byte by byte: the layouts other writers use read with their exact
// values, and what is really damaged, or is not UTF-8 where the format says
// UTF-8, is refused by every reader with the exact reason.

namespace {

// A 2 x 3 character matrix given in 8-bit codes, as a widely used C writer
// stores it: the name in the small form, the characters ("abc" over "def",
// column-major) in a UTF-8 element.
const std::string kCharMatrixParts = m5::flags(4) + m5::dims({2, 3}) + m5::small(1, "t") + m5::element(16, "adbecf");

const std::string kVolume = m5::double_var("oct", {1, 1, 2}, m5::doubles({5, 6}));
const std::string kFunctionHandle =
    m5::matrix(m5::flags(16) + m5::dims({1, 1}) + m5::element(1, "fh") + m5::struct_var("", {}, {}, false));
// A MATLAB string, an object of its own classes: no dimensions, a uint32 reference.
const std::string kStringObject = m5::matrix(m5::flags(17) + m5::element(1, "s") + m5::element(1, "MCOS") +
                                             m5::element(1, "string") +
                                             m5::matrix(m5::flags(13) + m5::dims({1, 2}) + m5::element(1, "") +
                                                        m5::element(6, m5::u32(0xdd000000u) + m5::u32(2))));
// A segmentation record "curve": one boundary of 1 x 2.
const std::string kRecord = m5::struct_var(
    "curve", {"curves", "permute", "flip"},
    {m5::struct_var("", {"ILM"}, {m5::double_var("", {1, 2}, m5::doubles({10.5, 11.5}))}, false),
     m5::char_var("", {1, 5}, 16, "0,1,2"), m5::char_var("", {1, 4}, 16, "None")},
    false);

// A version 7.3 file made through HDF5 by `fill` (given the file's root),
// with MATLAB's 512-byte header.
void write_mat73(const std::string& p, const std::function<void(hid_t)>& fill) {
    const hid_t fcpl = H5Pcreate(H5P_FILE_CREATE);
    H5Pset_userblock(fcpl, 512);
    const hid_t file = H5Fcreate(p.c_str(), H5F_ACC_TRUNC, fcpl, H5P_DEFAULT);
    fill(file);
    H5Fclose(file);
    H5Pclose(fcpl);
    lay_mat73_header(p);
}

void set_matlab_class(hid_t object, const char* cls) {
    const hid_t text = H5Tcopy(H5T_C_S1);
    H5Tset_size(text, std::strlen(cls));
    const hid_t space = H5Screate(H5S_SCALAR);
    const hid_t attr = H5Acreate2(object, "MATLAB_class", text, space, H5P_DEFAULT, H5P_DEFAULT);
    H5Awrite(attr, text, cls);
    H5Aclose(attr);
    H5Sclose(space);
    H5Tclose(text);
}

// A double 1 x 1 dataset `name` under `parent`.
void put_double73(hid_t parent, const std::string& name, double v) {
    const hsize_t dims[2] = {1, 1};
    const hid_t space = H5Screate_simple(2, dims, nullptr);
    const hid_t set = H5Dcreate2(parent, name.c_str(), H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &v);
    set_matlab_class(set, "double");
    H5Dclose(set);
    H5Sclose(space);
}

// Names and texts that are not UTF-8, each of another kind.
struct BadText {
    const char* what;
    std::string bytes;
    std::string in_messages;  // each byte that is not part of a character as \xNN
};
const BadText kBadTexts[] = {
    {"a byte that starts no character", "a\xff", "a\\xff"},
    {"an overlong form", "\xc0\xaf", "\\xc0\\xaf"},
    {"a surrogate", "\xed\xa0\x80x", "\\xed\\xa0\\x80x"},
    {"a character cut short after UTF-8", kE + "\xe2\x82", kE + "\\xe2\\x82"},
    {"a code point beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
};

// Pieces of .qlm content: the head, a text, a 1 x 1 boundary's sizes and
// value, and a record's end (a flatten offset of 0, not flattened).
const std::string kQlmHead = std::string("QLMDATA") + '\0' + u32(1);
std::string qlm_text(const std::string& s) { return u64(s.size()) + s; }
const std::string kQlmOneByOne = u64(1) + u64(1) + std::string("\0\0\0\0\0\0\xf0\x3f", 8);
const std::string kQlmRecordEnd = std::string(1, '\0') + std::string(8, '\0') + u64(static_cast<std::uint64_t>(-1));

}  // namespace

// A widely used C writer declares a compressed 2 x 3 character matrix 8 bytes
// longer than what it compresses; what the variable declares for itself is
// whole, so it reads. Data cut short inside the variable is still refused, and
// so are a failed checksum and a cut stream.
TEST(ReaderRobustness, MatlabVersion5CompressedVariablesDeclaringMoreThanTheyHold) {
    Scratch s;
    const std::string short_char = compressed_declaring_more(kCharMatrixParts, 8);
    const std::string record_parts = kRecord.substr(8);
    struct Read {
        const char* what;
        std::string bytes;
        std::string expected;
    } reads[] = {
        {"the writer's character matrix", m5::file(short_char), R"({t: ["abc", "def"]})"},
        {"the same with a volume after it", m5::file(short_char + m5::compressed(kVolume)),
         R"({t: ["abc", "def"], oct: [array 1 1 2: 5 6]})"},
        {"a double row declaring 16 bytes more",
         m5::file(compressed_declaring_more(
             m5::flags(6) + m5::dims({1, 2}) + m5::element(1, "x") + m5::doubles({1.5, 2.5}), 16)),
         R"({x: [array 1 2: 1.5 2.5]})"},
        {"a segmentation record declaring 8 bytes more", m5::file(compressed_declaring_more(record_parts, 8)),
         R"({curve: {curves: {ILM: [array 1 2: 10.5 11.5]}, permute: "0,1,2", flip: "None"}})"},
    };
    for (const auto& c : reads) {
        const std::string p = s.write("short.mat", c.bytes);
        EXPECT_EQ(outcome([&] { EXPECT_EQ(describe(Value(FileIO::read_mat_file(p))), c.expected) << c.what; }),
                  "(read without an error)")
            << c.what;
    }
    const std::string p = s.write("short.mat", m5::file(short_char + m5::compressed(kVolume)));
    EXPECT_EQ(outcome([&] { EXPECT_EQ(describe(Value(FileIO::read_mat_oct_file(p))), "[array 1 1 2: 5 6]"); }),
              "(read without an error)");
    const std::string q = s.write("record.mat", m5::file(compressed_declaring_more(record_parts, 8)));
    EXPECT_EQ(outcome([&] {
                  const CurveDataPtr r = FileIO::read_curve_mat_file(q);
                  ASSERT_TRUE(r);
                  EXPECT_EQ(r->curves.at("ILM"), (Curve{{10.5, 11.5}}));
              }),
              "(read without an error)");

    // Stored (level 0), the characters lie in the stream as they are: one changed
    // character still inflates, and only the checksum tells.
    std::string flipped = compressed_declaring_more(kCharMatrixParts, 8, 0);
    const std::size_t at = flipped.find("adbecf");
    ASSERT_NE(at, std::string::npos);
    flipped[at] = 'z';
    std::string cut = short_char;
    cut.resize(cut.size() - 4);
    cut.replace(4, 4, m5::u32(static_cast<std::uint32_t>(cut.size() - 8)));
    const std::string cut_short = "the compressed data of the variable at byte 128 ends before the variable does";
    struct Refusal {
        const char* what;
        std::string bytes;
        std::string reason;
    } refusals[] = {
        // The same writer's matrix of signed 8-bit codes: its data element is missing.
        {"a character matrix without its data", m5::file(compressed_declaring_more(kCharMatrixParts.substr(0, 40), 24)),
         cut_short},
        {"a data element cut short inside", m5::file(compressed_declaring_more(kCharMatrixParts.substr(0, 51), 13)),
         cut_short},
        {"a character matrix failing its checksum", m5::file(flipped), "corrupt compressed data (its checksum does not match)"},
        {"a character matrix whose stream is cut before its checksum", m5::file(cut),
         "truncated (the compressed data ends early)"},
    };
    for (const auto& c : refusals) expect_mat_refusal(s.write("refused.mat", c.bytes), c.reason, c.what);
}

// A file saved by MATLAB with a function handle or an object in it ends with an
// unnamed variable holding MATLAB's hidden workspace data: it is passed over.
// The handle or object itself is refused by name when read; the volume and
// segmentation readers read what they need beside it.
TEST(ReaderRobustness, MatlabHiddenWorkspaceVariableIsPassedOver) {
    Scratch s;
    struct Case {
        const char* what;
        std::vector<std::string> variables;  // the user's, in file order
        bool opaque_workspace;
        std::string all;  // what read_mat_file gives ("{...}"), or its reason
    } cases[] = {
        {"a function handle", {kVolume, kRecord, kFunctionHandle}, false,
         "the variable 'fh' is a MATLAB function handle, which cannot be read"},
        {"a MATLAB string", {kVolume, kStringObject, kRecord}, false,
         "the variable 's' is a MATLAB opaque object, which cannot be read"},
        {"a workspace in the opaque layout", {kVolume, kRecord, kFunctionHandle}, true,
         "the variable 'fh' is a MATLAB function handle, which cannot be read"},
        {"only readable variables", {kVolume, kRecord}, false,
         "{oct: [array 1 1 2: 5 6], curve: {curves: {ILM: [array 1 2: 10.5 11.5]}, permute: \"0,1,2\", flip: \"None\"}}"},
    };
    for (const auto& c : cases) {
        for (const bool compress : {false, true}) {
            const std::string what = std::string(c.what) + (compress ? ", compressed" : ", plain");
            std::string body;
            for (const auto& v : c.variables) body += compress ? m5::compressed(v) : v;
            const std::uint64_t offset = 128 + body.size();
            const std::string hidden = hidden_workspace(c.opaque_workspace);
            body += compress ? m5::compressed(hidden) : hidden;
            const std::string p = s.write("workspace.mat", with_subsystem_offset(m5::file(body), offset));
            if (c.all.front() == '{')
                EXPECT_EQ(outcome([&] { EXPECT_EQ(describe(Value(FileIO::read_mat_file(p))), c.all) << what; }),
                          "(read without an error)")
                    << what;
            else
                EXPECT_EQ(outcome([&] { FileIO::read_mat_file(p); }), "Cannot read '" + p + "': " + c.all) << what;
            EXPECT_EQ(
                outcome([&] { EXPECT_EQ(describe(Value(FileIO::read_mat_oct_file(p))), "[array 1 1 2: 5 6]") << what; }),
                "(read without an error)")
                << what;
            EXPECT_EQ(outcome([&] { EXPECT_EQ(FileIO::read_mat_octa_file(p), nullptr) << what; }), "(read without an error)")
                << what;
            EXPECT_EQ(outcome([&] {
                          const CurveDataPtr r = FileIO::read_curve_mat_file(p);
                          ASSERT_TRUE(r) << what;
                          EXPECT_EQ(r->curves.at("ILM"), (Curve{{10.5, 11.5}})) << what;
                      }),
                      "(read without an error)")
                << what;
        }
    }
    // Not at the end of the file, a variable without a name is damage; so is a
    // damaged workspace variable.
    const std::string hidden = hidden_workspace(false);
    const std::string damaged_hidden = hidden_workspace(false, 1);
    const std::size_t n = workspace_body().size();
    struct Refusal {
        const char* what;
        std::string bytes;
        std::string reason;
    } refusals[] = {
        {"the workspace variable first", m5::file(hidden + kVolume), "the variable at byte 128 has no name"},
        {"the workspace variable compressed, first", m5::file(m5::compressed(hidden) + m5::compressed(kVolume)),
         "the variable at byte 128 has no name"},
        {"a damaged workspace variable", m5::file(kVolume + damaged_hidden),
         "the variable at byte " + std::to_string(128 + kVolume.size()) +
             " is damaged (it declares " + std::to_string(n + 1) + " elements but its real data holds " +
             std::to_string(n) + ")"},
    };
    for (const auto& c : refusals) expect_mat_refusal(s.write("refused.mat", c.bytes), c.reason, c.what);
}

// MATLAB names are ASCII, and other writers' UTF-8: a name of other bytes is
// refused, by every reader when it names a variable (all names are listed when
// the file is opened), by the readers that read the struct when it names a field.
TEST(ReaderRobustness, MatlabNamesThatAreNotUtf8AreRefused) {
    Scratch s;
    const std::string first = scalar("x", 1);
    for (const auto& bad : kBadTexts) {
        for (const bool compress : {false, true}) {
            const std::string what = std::string(bad.what) + (compress ? ", compressed" : ", plain");
            const std::string named = scalar(bad.bytes, 2);
            const std::string body = compress ? m5::compressed(first) + m5::compressed(named) : first + named;
            const std::size_t at = 128 + (compress ? m5::compressed(first) : first).size();
            expect_mat_refusal(s.write("name.mat", m5::file(body)),
                               "the name of the variable at byte " + std::to_string(at) + " is not valid UTF-8", what);

            const std::string rec = m5::struct_var("rec", {bad.bytes}, {scalar("", 3)}, false);
            const std::string p = s.write("field.mat", m5::file(compress ? m5::compressed(rec) + m5::compressed(kVolume)
                                                                         : rec + kVolume));
            const std::string reason = "Cannot read '" + p + "': the name of the field '" + bad.in_messages +
                                       "' of the variable 'rec' is not valid UTF-8";
            EXPECT_EQ(outcome([&] { FileIO::read_mat_file(p); }), reason) << what;
            EXPECT_EQ(outcome([&] { FileIO::read_curve_mat_file(p); }), reason) << what;
            EXPECT_EQ(outcome([&] { EXPECT_EQ(describe(Value(FileIO::read_mat_oct_file(p))), "[array 1 1 2: 5 6]"); }),
                      "(read without an error)")
                << what;
        }
    }
    // Names in UTF-8 other than ASCII are read as they are.
    const std::string p = s.write("utf8.mat", m5::file(scalar("caf" + kE, 1) +
                                                       m5::struct_var("rec", {kEuro}, {scalar("", 2)}, false)));
    EXPECT_EQ(describe(Value(FileIO::read_mat_file(p))), "{caf" + kE + ": 1, rec: {" + kEuro + ": 2}}");

    // Version 7.3: a dataset name, and a field name inside a struct group.
    const std::string v73 = s.path("name73.mat");
    write_mat73(v73, [](hid_t root) {
        put_double73(root, "x", 1);
        put_double73(root, "a\xff", 2);
    });
    expect_mat_refusal(v73, "the name of the variable 'a\\xff' is not valid UTF-8", "7.3 variable");
    const std::string f73 = s.path("field73.mat");
    write_mat73(f73, [](hid_t root) {
        const hid_t group = H5Gcreate2(root, "rec", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        set_matlab_class(group, "struct");
        set_matlab_fields(group, {"b\xff"});
        put_double73(group, "b\xff", 3);
        H5Gclose(group);
    });
    EXPECT_EQ(outcome([&] { FileIO::read_mat_file(f73); }),
              "Cannot read '" + f73 + "': the name of the field 'b\\xff' of the variable 'rec' is not valid UTF-8");
}

// A .qlm file's texts are UTF-8: the reader refuses other bytes in keys,
// boundary names, text values, permute and flip, naming where they start.
TEST(ReaderRobustness, QlmTextsThatAreNotUtf8AreRefused) {
    Scratch s;
    const std::string map_a = kQlmHead + "\x07" + u64(1) + qlm_text("a");
    const std::string record = kQlmHead + "\x07" + u64(1) + qlm_text("curve") + "\x08" + u64(1);
    struct Case {
        const char* where;
        std::string before;  // the content before the text's length
        std::string after;   // the content after the text
        const char* names;   // how the reason names the text
    } cases[] = {
        {"a key", kQlmHead + "\x07" + u64(1), std::string(1, '\0'), "a map key"},
        {"a nested key", map_a + "\x07" + u64(1), std::string(1, '\0'), "a map key"},
        {"a text value", map_a + "\x04", "", "a text"},
        {"a text in a list", map_a + "\x06" + u64(2) + "\x04" + qlm_text("ok") + "\x04", "", "a text"},
        {"a boundary name", record, kQlmOneByOne + u64(0) + qlm_text("0,1,2") + qlm_text("None") + kQlmRecordEnd,
         "a boundary name"},
        {"a permute text", record + qlm_text("ILM") + kQlmOneByOne + u64(0), qlm_text("None") + kQlmRecordEnd,
         "the record's permute text"},
        {"a flip text", record + qlm_text("ILM") + kQlmOneByOne + u64(0) + qlm_text("0,1,2"), kQlmRecordEnd,
         "the record's flip text"},
    };
    for (const auto& c : cases) {
        for (const auto& bad : kBadTexts) {
            const std::string p = s.write("texts.qlm", gzip(c.before + qlm_text(bad.bytes) + c.after));
            // Positions count after the 8-byte mark; the text's bytes follow its 8-byte length.
            const std::string reason = "malformed content at byte " + std::to_string(c.before.size()) + ": " + c.names +
                                       " is not valid UTF-8";
            for (const auto& reader : kQlmReaders)
                EXPECT_EQ(outcome([&] { reader.read(p); }), "Cannot read '" + p + "': " + reason)
                    << c.where << ", " << bad.what << ", " << reader.name;
        }
    }
    // The same places in UTF-8 beyond ASCII read as they are.
    const std::string p = s.write("utf8.qlm", gzip(kQlmHead + "\x07" + u64(2) + qlm_text("caf" + kE) + "\x04" +
                                                   qlm_text(kSmile) + qlm_text("curve") + "\x08" + u64(1) +
                                                   qlm_text(kEuro) + kQlmOneByOne + u64(0) + qlm_text("0,1,2") +
                                                   qlm_text("None") + kQlmRecordEnd));
    const ValueMap m = FileIO::read_qlm_file(p);
    EXPECT_EQ(m.at("caf" + kE).as_string(), kSmile);
    EXPECT_EQ(m.at("curve").as_curve()->curves.keys(), std::vector<std::string>{kEuro});
}

// What the reader refuses, the writer never writes: a text that is not UTF-8
// is refused with where it is, and a file already under the name is kept.
TEST(ReaderRobustness, QlmTextsThatAreNotUtf8AreNotWritten) {
    Scratch s;
    CurveData bad_boundary = fileio_test::sample_record();
    bad_boundary.curves.insert_or_assign("IL\xffM", bad_boundary.curves.at("ILM"));
    CurveData bad_flip = fileio_test::sample_record();
    bad_flip.flip = "Left\xc0\xafRight";
    CurveData bad_permute = fileio_test::sample_record();
    bad_permute.permute = "0,2\xed\xa0\x80";
    struct Case {
        const char* what;
        ValueMap data;
        std::string reason;
    } cases[] = {
        {"a key", ValueMap{{"ok", Value(1.0)}, {"a\xff", Value(2.0)}}, "the key 'a\\xff' is not valid UTF-8"},
        {"a nested key", ValueMap{{"meta", Value(ValueMap{{"b\xe2\x82", Value()}})}},
         "the key 'b\\xe2\\x82' in 'meta' is not valid UTF-8"},
        {"a text in a list", ValueMap{{"notes", Value(ValueList{Value("ok"), Value("bad\xf4\x90\x80\x80")})}},
         "the text of 'notes[1]' is not valid UTF-8"},
        {"a boundary name", ValueMap{{"curve", Value(std::make_shared<CurveData>(bad_boundary))}},
         "the boundary name 'IL\\xffM' in 'curve' is not valid UTF-8"},
        {"a flip text", ValueMap{{"seg", Value(ValueMap{{"curve", Value(std::make_shared<CurveData>(bad_flip))}})}},
         "the flip text of 'seg.curve' is not valid UTF-8"},
        {"a permute text", ValueMap{{"curve", Value(std::make_shared<CurveData>(bad_permute))}},
         "the permute text of 'curve' is not valid UTF-8"},
    };
    const std::string kept = s.path("kept.qlm");
    FileIO::write_qlm_file(kept, ValueMap{{"n", Value(1.0)}});
    for (const auto& c : cases) {
        for (const std::string& p : {s.path("new.qlm"), kept}) {
            EXPECT_EQ(outcome([&] { FileIO::write_qlm_file(p, c.data); }), "Cannot write '" + p + "': " + c.reason)
                << c.what;
        }
        EXPECT_FALSE(QFile::exists(QString::fromStdString(s.path("new.qlm")))) << c.what;
        EXPECT_EQ(describe(Value(FileIO::read_qlm_file(kept))), "{n: 1}") << c.what;
    }
    const std::string p = s.path("record.qlm");
    EXPECT_EQ(outcome([&] { FileIO::write_curve_qlm_file(p, bad_boundary); }),
              "Cannot write '" + p + "': the boundary name 'IL\\xffM' in 'curve' is not valid UTF-8");
    // UTF-8 beyond ASCII is written and read back as it is.
    CurveData named = fileio_test::sample_record();
    named.curves.insert_or_assign(kEuro, named.curves.at("ILM"));
    FileIO::write_qlm_file(p, ValueMap{{"caf" + kE, Value(kSmile)}, {"curve", Value(std::make_shared<CurveData>(named))}});
    const ValueMap m = FileIO::read_qlm_file(p);
    EXPECT_EQ(m.at("caf" + kE).as_string(), kSmile);
    EXPECT_EQ(m.at("curve").as_curve()->curves.keys(), (std::vector<std::string>{"ILM", "RPEBM", kEuro}));
}

// The layouts above as seeds: each reads as written, and damaged as the seeds
// are, every reader reads it or refuses it with the documented error.
TEST(ReaderRobustness, DamagedFilesInTheLayoutsOfOtherWriters) {
    const std::string volume = m5::compressed(kVolume);
    const std::uint64_t offset = 128 + kVolume.size() + kRecord.size();
    const Seed seeds[] = {
        {"MATLAB 5 character matrix declaring more than it holds", ".mat",
         m5::u32(14) + m5::u32(static_cast<std::uint32_t>(kCharMatrixParts.size() + 8)) + kCharMatrixParts,
         [volume](const std::string& p) { return m5::file(m5::compressed(p) + volume); }, &kMatReaders},
        {"MATLAB 5 hidden workspace variable", ".mat", kVolume + kRecord + hidden_workspace(false),
         [offset](const std::string& p) { return with_subsystem_offset(m5::file(p), offset); }, &kMatReaders},
    };
    Scratch s;
    for (const auto& seed : seeds) {
        const std::string p = s.write("seed.mat", seed.wrap(seed.payload));
        for (const auto& reader : *seed.readers)
            EXPECT_EQ(outcome([&] { reader.read(p); }), "(read without an error)") << seed.name << ", " << reader.name;
        run_all(damaged(seed, long_form()));
    }
}

// A version 7.3 dataset can declare any size over unwritten chunks: a file of a
// few kilobytes that declares 128 GiB must be refused before anything is read.
TEST(ReaderRobustness, MatlabVersion73DatasetDeclaringMoreThanTheFileHoldsIsRefused) {
    Scratch s;
    const std::string p = s.path("declares.mat");
    {
        const hid_t fcpl = H5Pcreate(H5P_FILE_CREATE);
        H5Pset_userblock(fcpl, 512);
        const hid_t file = H5Fcreate(p.c_str(), H5F_ACC_TRUNC, fcpl, H5P_DEFAULT);
        ASSERT_GE(file, 0);
        const hsize_t dims[3] = {1024, 4096, 4096};  // MATLAB's 4096 x 4096 x 1024 doubles
        const hsize_t chunk[3] = {1, 64, 64};
        const hid_t space = H5Screate_simple(3, dims, nullptr);
        const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
        H5Pset_chunk(dcpl, 3, chunk);
        const hid_t set = H5Dcreate2(file, "vol", H5T_IEEE_F64LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
        ASSERT_GE(set, 0);
        const hid_t text = H5Tcopy(H5T_C_S1);
        H5Tset_size(text, 6);
        const hid_t scalar_space = H5Screate(H5S_SCALAR);
        const hid_t attr = H5Acreate2(set, "MATLAB_class", text, scalar_space, H5P_DEFAULT, H5P_DEFAULT);
        H5Awrite(attr, text, "double");
        H5Aclose(attr);
        H5Sclose(scalar_space);
        H5Tclose(text);
        H5Dclose(set);
        H5Pclose(dcpl);
        H5Sclose(space);
        H5Fclose(file);
        H5Pclose(fcpl);
    }
    std::string bytes = Scratch::read(p);
    ASSERT_LT(bytes.size(), std::size_t{64} << 10);
    std::string header = "MATLAB 7.3 MAT-file, written by a test";
    header.resize(124, ' ');
    header += std::string("\x00\x02IM", 4);
    bytes.replace(0, 128, header);
    s.write("declares.mat", bytes);
    const std::string reason = "Cannot read '" + p + "': the variable 'vol' declares more data than the file can hold";
    for (const auto& reader : kMatReaders) {
        if (std::string(reader.name) == "read_curve_mat_file") continue;  // reads structs only: none here
        EXPECT_EQ(outcome([&] { reader.read(p); }), reason) << reader.name;
    }
    EXPECT_EQ(FileIO::read_curve_mat_file(p), nullptr);
}

// ==== DICOM and .qlm: one generated case per class once read wrong ===============
// Each class of file that another writer or fresh damage showed the readers
// getting wrong, built here byte by byte: what must be read gives exactly the
// values stored, what must be refused gives exactly its reason. Inputs that
// crashed a reader or blew its memory run in a child process, as above.

namespace {

using fileio_test::DicomBytes;

// The reason `read` refuses `path` with, "read" when it reads it, or the whole
// message when it is not the documented error.
std::string refusal(const std::function<void(const std::string&)>& read, const std::string& path) {
    try {
        read(path);
        return "read";
    } catch (const std::exception& e) {
        const std::string head = "Cannot read '" + path + "': ", msg = e.what();
        return msg.rfind(head, 0) == 0 ? msg.substr(head.size()) : msg;
    }
}

const auto kReadDicom = [](const std::string& p) { FileIO::read_dicom_file(p, false); };

// Little-endian tag and length fields.
std::string tag_le(std::uint16_t group, std::uint16_t element) {
    return std::string{static_cast<char>(group & 0xff), static_cast<char>(group >> 8), static_cast<char>(element & 0xff),
                       static_cast<char>(element >> 8)};
}

// Sequences of undefined length nested `depth` deep in explicit VR little
// endian, each (group,element) holding one item that holds the next.
std::string nested_sequences(std::uint16_t group, std::uint16_t element, int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += tag_le(group, element) + std::string("SQ\0\0", 4) + u32(0xffffffffu) + tag_le(0xfffe, 0xe000) + u32(0xffffffffu);
        close += tag_le(0xfffe, 0xe00d) + u32(0) + tag_le(0xfffe, 0xe0dd) + u32(0);
    }
    return open + close;
}

// `what` inserted before the first element of the data set (0008,0016).
std::string before_first(const std::string& data_set, const std::string& what) {
    const std::size_t at = data_set.find(tag_le(0x0008, 0x0016));
    std::string out = data_set;
    out.insert(at == std::string::npos ? 0 : at, what);
    return out;
}

DicomBytes small_image(fileio_test::DicomSyntax syntax) {
    return fileio_test::dicom_image(syntax, 1, 2, 2, 16).pixels({1, 2, 3, 4}, 16);
}

const std::map<std::string, std::string> kTooDeep = {{"", "sequences nested more than 256 deep"}};

std::vector<Input> hostile_dicom_structure() {
    std::vector<Input> out;
    // A private element of the file meta group holding sequences 20000 deep: with
    // the group length, without it (the library then reads while the group is
    // 0002), and without the preamble (the meta group then starts the file).
    const std::string meta_deep = small_image(fileio_test::kExplicitLE).meta_raw(nested_sequences(0x0002, 0x0102, 20000)).file();
    out.push_back({"DICOM: a meta group element nested 20000 deep", meta_deep, ".dcm", &kDicomReaders, kTooDeep});
    out.push_back({"DICOM: a meta group without its length, an element nested 20000 deep",
                   meta_deep.substr(0, 132) + meta_deep.substr(144), ".dcm", &kDicomReaders, kTooDeep});
    out.push_back({"DICOM: no preamble, a meta group element nested 20000 deep", meta_deep.substr(132), ".dcm",
                   &kDicomReaders, kTooDeep});

    // Implicit VR: a private element that only the library's private dictionary
    // knows as a sequence (its creator named in every item), nested 20000 deep
    // with defined lengths, so that each level's header holds the size of all
    // inside it: made from the inside out, written outermost first.
    const std::string creator = tag_le(0x0009, 0x0010) + u32(16) + "DCMTK_ANONYMIZER";
    std::vector<std::string> headers;
    std::uint64_t inner = creator.size();
    for (int i = 0; i < 20000; ++i) {
        headers.push_back(creator + tag_le(0x0009, 0x1000) + u32(static_cast<std::uint32_t>(inner + 8)) +
                          tag_le(0xfffe, 0xe000) + u32(static_cast<std::uint32_t>(inner)));
        inner += headers.back().size();
    }
    std::string private_deep;
    for (auto it = headers.rbegin(); it != headers.rend(); ++it) private_deep += *it;
    private_deep += creator;
    const DicomBytes implicit = small_image(fileio_test::kImplicitLE);
    out.push_back({"DICOM implicit VR: a private sequence nested 20000 deep",
                   implicit.meta() + before_first(implicit.data_set(), private_deep), ".dcm", &kDicomReaders, kTooDeep});

    // Deflated data sets: the bound holds for what they inflate to.
    const DicomBytes d = small_image(fileio_test::kDeflated);
    out.push_back({"DICOM deflated: sequences nested 20000 deep",
                   d.meta() + raw_deflate(before_first(d.data_set(), nested_sequences(0x0008, 0x1115, 20000))), ".dcm",
                   &kDicomReaders, kTooDeep});
    out.push_back({"DICOM deflated: an image, then 2 GiB of zeros", d.meta() + deflate_stream(d.data_set(), kBomb, Framing::Bare),
                   ".dcm", &kDicomReaders, {{"", "more than 1048576 data elements and items"}}});
    const std::string header = fileio_test::dicom_image(fileio_test::kDeflated, 1, 2, 2, 16).data_set();
    const std::string pixel_head = tag_le(0x7fe0, 0x0010) + std::string("OW\0\0", 4) + u32(1u << 30);
    out.push_back({"DICOM deflated: 1 GiB of pixel data under a 2 x 2 header",
                   d.meta() + deflate_stream(header + pixel_head, std::uint64_t{1} << 30, Framing::Bare), ".dcm", &kDicomReaders,
                   {{"", "its deflated data set holds more than 67108864 bytes, more than the image its header "
                         "describes and 67108864 bytes besides"}}});
    return out;
}

std::vector<Input> hostile_qlm_texts() {
    const std::string content = std::string("QLMDATA") + '\0' + u32(1) + "\x07" + u64(1) + u64(1) + "a" + "\x04" +
                                u64(std::uint64_t{1} << 30);
    return {{"qlm: a text of 1 GiB", deflate_stream(content, std::uint64_t{1} << 30, Framing::Gzip), ".qlm", &kQlmReaders,
             {{"", "malformed content at byte " + std::to_string(content.size() - 8) +  // counted after the mark
                       ": more than 67108864 bytes of text"}}}};
}

const HostileKind kHostileClasses[] = {{"DICOM_structure", hostile_dicom_structure}, {"qlm_texts", hostile_qlm_texts}};

// A deflated file whose damage reaches the data set: the payload is the file with
// its data set stored plainly from `data_start` on, deflated when written.
Seed deflated_seed() {
    std::vector<std::int64_t> px(2 * 6 * 5);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::int64_t>(i * 997 % 4000);
    DicomBytes d = fileio_test::dicom_image(fileio_test::kDeflated, 2, 6, 5, 16).pixels(px, 16);
    d.raw(0x0008, 0x1115, "SQ",
          tag_le(0xfffe, 0xe000) + u32(10) + tag_le(0x0008, 0x1150) + "UI" + std::string("\x02\0" "1\0", 4));
    const std::size_t data_start = d.meta().size();
    return {"DICOM deflated", ".dcm", d.file(),
            [data_start](const std::string& p) {
                if (p.size() <= data_start) return p;
                return p.substr(0, data_start) + raw_deflate(p.substr(data_start));
            },
            &kDicomReaders};
}

// One frame of `rows` x `cols` 8-bit samples (a ramp), compressed by the library
// into `syntax`: the bytes of its fragments.
std::vector<std::string> compressed_frames(E_TransferSyntax syntax, const DcmRepresentationParameter* params, Uint16 frames,
                                           Uint16 rows, Uint16 cols) {
    DcmFileFormat ff;
    DcmDataset* ds = ff.getDataset();
    ds->putAndInsertUint16(DCM_Rows, rows);
    ds->putAndInsertUint16(DCM_Columns, cols);
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_BitsAllocated, 8);
    ds->putAndInsertUint16(DCM_BitsStored, 8);
    ds->putAndInsertUint16(DCM_HighBit, 7);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str());
    std::vector<Uint8> px(std::size_t{frames} * rows * cols);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<Uint8>(i % 251);
    ds->putAndInsertUint8Array(DCM_PixelData, px.data(), static_cast<unsigned long>(px.size()));
    EXPECT_TRUE(ds->chooseRepresentation(syntax, params).good());
    DcmElement* elem = nullptr;
    ds->findAndGetElement(DCM_PixelData, elem);
    DcmPixelSequence* seq = nullptr;
    static_cast<DcmPixelData*>(elem)->getEncapsulatedRepresentation(syntax, params, seq);
    std::vector<std::string> out;
    for (unsigned long i = 1; seq && i < seq->card(); ++i) {
        DcmPixelItem* item = nullptr;
        Uint8* bytes = nullptr;
        seq->getItem(item, i);
        item->getUint8Array(bytes);
        out.emplace_back(reinterpret_cast<const char*>(bytes), item->getLength());
    }
    return out;
}

DicomBytes image8(fileio_test::DicomSyntax syntax, int frames, std::uint16_t rows, std::uint16_t cols) {
    return fileio_test::dicom_image(syntax, frames, rows, cols, 8);
}

// A record of the .qlm layout: one boundary "ILM" of `rows` x `cols`, its values
// (1.0) written only for a boundary of a few, then the flatten offset as given.
std::string qlm_record(std::uint64_t rows, std::uint64_t cols, const std::string& flatten) {
    std::string r = "\x08" + u64(1) + u64(3) + "ILM" + u64(rows) + u64(cols);
    if (rows * cols <= 16)
        for (std::uint64_t i = 0; i < rows * cols; ++i) r += std::string("\0\0\0\0\0\0\xf0\x3f", 8);
    return r + u64(0) + u64(5) + "0,1,2" + u64(4) + "None" + flatten + u64(static_cast<std::uint64_t>(-1));
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(ReaderClasses, HostileFiles, ::testing::ValuesIn(kHostileClasses),
                         [](const auto& info) { return test_name(info.param.name); });

TEST(ReaderClasses, DamagedDeflatedDicom) { run_all(damaged(deflated_seed(), long_form())); }

TEST(ReaderClasses, DeflatedDataSetsReadAsStored) {
    Scratch s;
    const Seed seed = deflated_seed();
    const ArrayPtr a = FileIO::read_dicom_file(s.write("deflated.dcm", seed.wrap(seed.payload)), false);
    ASSERT_EQ(a->shape(), (Array::shape_type{2, 6, 5}));
    for (std::size_t i = 0; i < a->size(); ++i) ASSERT_EQ(a->data()[i], static_cast<float>(i * 997 % 4000)) << i;

    // The same written by the library, a sequence 3 deep in it.
    DcmFileFormat ff;
    DcmDataset* ds = ff.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.7");
    ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4.5.6.7.8.11");
    ds->putAndInsertUint16(DCM_Rows, 3);
    ds->putAndInsertUint16(DCM_Columns, 4);
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 16);
    ds->putAndInsertUint16(DCM_HighBit, 15);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 1);
    DcmItem* item = nullptr;
    ASSERT_TRUE(ds->findOrCreateSequenceItem(DCM_ReferencedSeriesSequence, item).good());
    DcmItem* inner = nullptr;
    ASSERT_TRUE(item->findOrCreateSequenceItem(DCM_ReferencedInstanceSequence, inner).good());
    inner->putAndInsertString(DCM_ReferencedSOPInstanceUID, "1.2.3");
    const std::vector<Sint16> stored = {-3000, 0, 1, -1, 32767, -32768, 12, 13, 14, 15, 16, 17};
    const std::vector<Uint16> words(stored.begin(), stored.end());
    ASSERT_TRUE(ds->putAndInsertUint16Array(DCM_PixelData, words.data(), static_cast<unsigned long>(words.size())).good());
    const std::string p = s.path("library.dcm");
    ASSERT_TRUE(ff.saveFile(p.c_str(), EXS_DeflatedLittleEndianExplicit).good());
    const ArrayPtr b = FileIO::read_dicom_file(p, false);
    EXPECT_EQ(*b, (Array{{-3000, 0, 1, -1}, {32767, -32768, 12, 13}, {14, 15, 16, 17}}));
}

// Padding after the last frame (less than a frame) is read past; a whole frame
// more or anything less is refused.
TEST(ReaderClasses, PixelDataPaddingIsReadPastAndShortDataRefused) {
    Scratch s;
    const std::vector<std::int64_t> values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};  // 2 frames of 2 x 4
    const Array expected{{{1, 2, 3, 4}, {5, 6, 7, 8}}, {{9, 10, 11, 12}, {13, 14, 15, 16}}};
    struct Case {
        const char* name;
        std::string pixel_bytes;  // appended to the 32 bytes of the two frames, or cut from them
        int cut;
        const char* reason;  // nullptr: reads as expected
    };
    const Case cases[] = {
        {"2 bytes of padding", std::string(2, '\0'), 0, nullptr},
        {"14 bytes of padding", std::string(14, '\x7f'), 0, nullptr},
        {"a whole frame more", std::string(16, '\0'), 0,
         "the pixel data holds 48 bytes, a frame or more beyond the 2 frame(s) of 2 x 4 samples of 16 bits the header "
         "describes (32 bytes)"},
        {"2 bytes short", "", 2, "truncated pixel data (it holds 30 bytes; 2 frame(s) of 2 x 4 samples of 16 bits need 32)"},
    };
    for (const auto& c : cases) {
        for (const auto& syntax : {fileio_test::kExplicitLE, fileio_test::kExplicitBE}) {
            DicomBytes d = fileio_test::dicom_image(syntax, 2, 2, 4, 16);
            std::string bytes;
            for (auto v : values) bytes += d.ordered(static_cast<std::uint64_t>(v), 2);
            bytes = bytes.substr(0, bytes.size() - static_cast<std::size_t>(c.cut)) + c.pixel_bytes;
            d.raw(0x7fe0, 0x0010, "OW", bytes);
            const std::string p = s.write("pad.dcm", d.file());
            const std::string what = std::string(c.name) + (syntax.big_endian ? ", big endian" : ", little endian");
            if (!c.reason) {
                try {
                    EXPECT_EQ(*FileIO::read_dicom_file(p, false), expected) << what;
                } catch (const std::exception& e) {
                    ADD_FAILURE() << what << ": " << e.what();
                }
            } else {
                EXPECT_EQ(refusal(kReadDicom, p), c.reason) << what;
            }
        }
    }
    // Float pixel data: two frames of 1 x 2, then 4 bytes of padding.
    DicomBytes f = fileio_test::dicom_image(fileio_test::kExplicitLE, 2, 1, 2, 32);
    f.remove(0x0028, 0x0100).remove(0x0028, 0x0101).remove(0x0028, 0x0102).remove(0x0028, 0x0103);
    const float floats[] = {0.5f, -1.5f, 2.25f, 1e6f, 0.0f};
    f.raw(0x7fe0, 0x0008, "OF", std::string(reinterpret_cast<const char*>(floats), sizeof floats));
    EXPECT_EQ(*FileIO::read_dicom_file(s.write("padf.dcm", f.file()), false), (Array{{{0.5f, -1.5f}}, {{2.25f, 1e6f}}}));
}

// Explicit VR Big Endian stores each sample most significant byte first, also
// when the Pixel Data's VR is OB.
TEST(ReaderClasses, BigEndianObPixelDataIsDecodedByTheSyntax) {
    Scratch s;
    struct Case {
        int bits;
        bool is_signed;
        std::vector<std::int64_t> values;
    };
    const Case cases[] = {
        {16, true, {-3000, 0, 1, -1, 0x1234, -0x8000}},
        {16, false, {3000, 0, 1, 0xffff, 0x1234, 0x8000}},
        {32, true, {-3000, 0, 1, -1, 0x12345678, -0x7fffffff - 1}},
        {32, false, {3000, 0, 1, 0xffffffff, 0x12345678, 0x80000000}},
    };
    for (const auto& c : cases) {
        for (const auto& syntax : {fileio_test::kExplicitBE, fileio_test::kExplicitLE}) {
            DicomBytes d = fileio_test::dicom_image(syntax, 2, 1, 3, c.bits, c.is_signed);
            std::string bytes;
            for (auto v : c.values) bytes += d.ordered(static_cast<std::uint64_t>(v), c.bits / 8);
            d.raw(0x7fe0, 0x0010, "OB", bytes);
            const std::string what = std::to_string(c.bits) + (c.is_signed ? " bits signed, " : " bits unsigned, ") +
                                     (syntax.big_endian ? "big endian" : "little endian");
            ArrayPtr a;
            try {
                a = FileIO::read_dicom_file(s.write("ob.dcm", d.file()), false);
            } catch (const std::exception& e) {
                ADD_FAILURE() << what << ": " << e.what();
                continue;
            }
            ASSERT_EQ(a->size(), c.values.size()) << what;
            for (std::size_t i = 0; i < c.values.size(); ++i)
                EXPECT_EQ(a->data()[i], static_cast<float>(c.values[i])) << what << ", value " << i;
        }
    }
}

// NaN and infinite samples take no part in the 8-bit scale and become 0 there;
// read raw they stay as stored.
TEST(ReaderClasses, NonFiniteFloatSamplesDoNotPoisonThe8BitScale) {
    Scratch s;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        bool doubles;
        const char* photometric;
        std::vector<double> stored;
        std::vector<float> as_uint8;
    };
    const Case cases[] = {
        {"float, NaN first", false, "MONOCHROME2", {nan, 0, 10, inf, -inf, 5}, {0, 0, 255, 0, 0, 128}},
        {"float, infinities only beside one value", false, "MONOCHROME2", {inf, -inf, 7, inf, 7, -inf}, {0, 0, 0, 0, 0, 0}},
        {"float, inverted", false, "MONOCHROME1", {nan, 0, 10, 2.5, inf, 5}, {0, 255, 0, 191, 0, 127}},
        {"double, NaN last", true, "MONOCHROME2", {-2, 0, 2, 1, -1, nan}, {0, 128, 255, 191, 64, 0}},
        {"double, the whole range of doubles", true, "MONOCHROME2", {-1.5e308, 1.5e308, 0, nan, 7.5e307, -inf},
         {0, 255, 128, 0, 191, 0}},
        {"all NaN", false, "MONOCHROME2", {nan, nan, nan, nan, nan, nan}, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        DicomBytes d = fileio_test::dicom_image(fileio_test::kExplicitLE, 2, 1, 3, 32, false, c.photometric);
        d.remove(0x0028, 0x0100).remove(0x0028, 0x0101).remove(0x0028, 0x0102).remove(0x0028, 0x0103);
        std::string bytes;
        for (double v : c.stored) {
            if (c.doubles) bytes.append(reinterpret_cast<const char*>(&v), 8);
            else {
                const float f = static_cast<float>(v);
                bytes.append(reinterpret_cast<const char*>(&f), 4);
            }
        }
        d.raw(0x7fe0, c.doubles ? 0x0009 : 0x0008, c.doubles ? "OD" : "OF", bytes);
        const std::string p = s.write("nan.dcm", d.file());
        const ArrayPtr u8 = FileIO::read_dicom_file(p, true);
        ASSERT_EQ(u8->size(), c.as_uint8.size()) << c.name;
        for (std::size_t i = 0; i < c.as_uint8.size(); ++i) EXPECT_EQ(u8->data()[i], c.as_uint8[i]) << c.name << ", value " << i;
        const ArrayPtr raw = FileIO::read_dicom_file(p, false);
        for (std::size_t i = 0; i < c.stored.size(); ++i) {
            const float want = static_cast<float>(c.stored[i]);
            if (std::isnan(want)) EXPECT_TRUE(std::isnan(raw->data()[i])) << c.name << ", raw value " << i;
            else EXPECT_EQ(raw->data()[i], want) << c.name << ", raw value " << i;
        }
    }
}

// A compressed frame must code the image the header describes: the decoder
// would fill the header's frame with a smaller image and zeros, or cut a larger.
TEST(ReaderClasses, CompressedFramesMustCodeTheHeaderImageSize) {
    DJEncoderRegistration::registerCodecs();
    DJLSEncoderRegistration::registerCodecs();
    DcmRLEEncoderRegistration::registerCodecs();
    const DJ_RPLossless lossless(1, 0);
    const DJLSRepresentationParameter ls_lossless(0, OFTrue);
    const fileio_test::DicomSyntax jpeg_ls{"1.2.840.10008.1.2.4.80", false, true};
    const auto jpeg_1024 = compressed_frames(EXS_JPEGProcess14SV1, &lossless, 1, 1024, 16);
    const auto jpeg_two = compressed_frames(EXS_JPEGProcess14SV1, &lossless, 2, 8, 16);
    const auto ls_1024 = compressed_frames(EXS_JPEGLSLossless, &ls_lossless, 1, 1024, 16);
    const auto rle_64 = compressed_frames(EXS_RLELossless, nullptr, 1, 64, 64);
    ASSERT_EQ(jpeg_1024.size(), 1u);
    ASSERT_EQ(jpeg_two.size(), 2u);
    ASSERT_EQ(ls_1024.size(), 1u);
    ASSERT_EQ(rle_64.size(), 1u);
    struct Case {
        const char* name;
        DicomBytes file;
        const char* reason;  // nullptr: reads the ramp the frames were made of
    };
    const Case cases[] = {
        {"JPEG of the header's size", image8(fileio_test::kJpegLossless, 1, 1024, 16).fragments(jpeg_1024), nullptr},
        {"JPEG of 1024 rows under a header of 2048", image8(fileio_test::kJpegLossless, 1, 2048, 16).fragments(jpeg_1024),
         "frame 1 is compressed as an image of 1024 x 16 (1 component), but the header describes 2048 x 16 (1 component)"},
        {"JPEG of 1024 x 16 under a header of 1024 x 8", image8(fileio_test::kJpegLossless, 1, 1024, 8).fragments(jpeg_1024),
         "frame 1 is compressed as an image of 1024 x 16 (1 component), but the header describes 1024 x 8 (1 component)"},
        {"two JPEG frames under a header of one", image8(fileio_test::kJpegLossless, 1, 8, 16).fragments(jpeg_two),
         "the compressed pixel data holds 2 images, but the header declares 1 frame(s)"},
        {"JPEG-LS of 1024 rows under a header of 2048", image8(jpeg_ls, 1, 2048, 16).fragments(ls_1024),
         "frame 1 is compressed as an image of 1024 x 16 (1 component), but the header describes 2048 x 16 (1 component)"},
        {"RLE of the header's size", image8(fileio_test::kRle, 1, 64, 64).fragments(rle_64), nullptr},
        {"RLE of 64 x 64 under a header of 32 x 64", image8(fileio_test::kRle, 1, 32, 64).fragments(rle_64),
         "RLE frame 1 decodes to 4096 samples, but the header describes 32 x 64 (1 component), 2048 samples"},
        {"RLE of 8-bit samples under a header of 16", fileio_test::dicom_image(fileio_test::kRle, 1, 64, 32, 16).fragments(rle_64),
         "RLE frame 1 holds 1 segment(s), but samples of 16 bits need 2"},
    };
    Scratch s;
    for (const auto& c : cases) {
        const std::string p = s.write("frames.dcm", c.file.file());
        if (c.reason) {
            EXPECT_EQ(refusal(kReadDicom, p), c.reason) << c.name;
            continue;
        }
        ArrayPtr a;
        try {
            a = FileIO::read_dicom_file(p, false);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
            continue;
        }
        for (std::size_t i = 0; i < a->size(); ++i) ASSERT_EQ(a->data()[i], static_cast<float>(i % 251)) << c.name << ", " << i;
    }
}

// Sizes whose strides would overflow (a zero axis beside one near 2^63) are
// refused before anything is made, for boundaries and flatten offsets as for arrays.
TEST(ReaderClasses, QlmMatricesWhoseStridesOverflowAreRefused) {
    Scratch s;
    const std::string head = std::string("QLMDATA") + '\0' + u32(1) + "\x07" + u64(1) + u64(5) + "curve";
    const std::uint64_t big = std::uint64_t{1} << 63;
    struct Case {
        const char* name;
        std::string content;
        std::string reason;
    };
    // Where the reader stands when it has the sizes (counted after the 8-byte
    // mark): after the boundary's, or after the offset's.
    const std::string boundary = head.substr(8) + "\x08" + u64(1) + u64(3) + "ILM" + u64(0) + u64(big);
    const std::string rec = qlm_record(1, 1, std::string("\x01") + u64(big) + u64(0));
    const std::string flatten_prefix = head.substr(8) + rec.substr(0, rec.size() - 8);
    const Case cases[] = {
        {"boundary of 0 x 2^63", head + qlm_record(0, big, std::string(1, '\0') + std::string(8, '\0')),
         "malformed content at byte " + std::to_string(boundary.size()) +
             ": a boundary of 0 x 9223372036854775808 values, more than 1099511627776"},
        {"flatten offset of 2^63 x 0", head + rec,
         "malformed content at byte " + std::to_string(flatten_prefix.size()) +
             ": a flatten offset of 9223372036854775808 x 0 values, more than 1099511627776"},
        {"boundary of 2^40 x 2 over no data", head + qlm_record(std::uint64_t{1} << 40, 2, ""),
         "malformed content at byte " + std::to_string(boundary.size()) +
             ": a boundary of 1099511627776 x 2 values, more than 1099511627776"},
    };
    for (const auto& c : cases) {
        const std::string p = s.write("m.qlm", gzip(c.content));
        EXPECT_EQ(refusal([](const std::string& q) { FileIO::read_qlm_file(q); }, p), c.reason) << c.name;
    }
    // An empty boundary of sound sizes is read as a map; as a segmentation it is refused.
    const std::string p = s.write("e.qlm", gzip(head + qlm_record(0, 5, std::string(1, '\0') + std::string(8, '\0'))));
    const ValueMap m = FileIO::read_qlm_file(p);
    EXPECT_EQ(m.at("curve").as_curve()->curves.at("ILM").shape(), (Curve::shape_type{0, 5}));
    EXPECT_NE(refusal([](const std::string& q) { FileIO::read_curve_qlm_file(q); }, p).find("is empty (0 x 5)"),
              std::string::npos);
}

// What the reader refuses, the writer never writes: a file whose texts pass
// the bound is refused with the reason, and nothing is left under its name.
TEST(ReaderClasses, QlmTextsBeyondTheBoundAreNeitherWrittenNorRead) {
    Scratch s;
    const std::string p = s.path("texts.qlm");
    const std::string note(std::size_t{64} << 20, 'x');  // with its key "note", 4 bytes beyond
    try {
        FileIO::write_qlm_file(p, ValueMap{{"note", Value(note)}});
        ADD_FAILURE() << "written";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write '" + p + "': its texts hold 67108868 bytes, more than the 67108864 "
                                         "a .qlm file may hold");
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(p)));
    // Texts within the bound round-trip.
    const std::string q = s.path("ok.qlm");
    FileIO::write_qlm_file(q, ValueMap{{"n", Value(std::string(std::size_t{1} << 20, 'y'))}});
    EXPECT_EQ(FileIO::read_qlm_file(q).at("n").as_string().size(), std::size_t{1} << 20);
}

// ==== MATLAB 7.3: damaged HDF5 structures, and whole numbers ======================
// Each file is made here, through matio or the HDF5 library, and the structure
// one class of damage reaches is then changed byte by byte. The HDF5 library
// passes over such damage without an error: a variable it cannot load drops out
// of the listing, and a size it takes on trust makes it copy from memory past
// what it loaded, so that a value differs from run to run. Every reader must
// refuse each file with the exact reason of the check that finds the damage.

namespace {

// A file of doubles 1 x 1 named `names`, each holding its position, written through matio.
std::string matio_scalars(const Scratch& s, const std::string& file, const std::vector<const char*>& names) {
    const std::string p = s.path(file);
    mat_t* mat = Mat_CreateVer(p.c_str(), nullptr, MAT_FT_MAT73);
    size_t one[2] = {1, 1};
    double value = 0;
    for (const char* name : names) {
        value += 1;
        matvar_t* v = Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &value, 0);
        Mat_VarWrite(mat, v, MAT_COMPRESSION_NONE);
        Mat_VarFree(v);
    }
    Mat_Close(mat);
    return p;
}

// The version byte of the dataspace message of the variable `name` made one
// the HDF5 library does not know: the variable's dataset cannot be opened.
std::string with_unknown_dataspace(const std::string& path, const char* name) {
    std::string bytes = Scratch::read(path);
    for (const HeaderMessage& m : header_messages(bytes, header_at(path, name)))
        if (m.type == 0x01) bytes[m.at] = 9;
    return bytes;
}

}  // namespace

// The file lists the variables its root group holds: one that cannot be read
// is an error naming it, never a shorter map, nor no volume at all.
TEST(ReaderRobustness, MatlabVersion73VariablesTheFileListsAreReadOrNamedInTheError) {
    Scratch s;
    const std::string eight = matio_scalars(s, "eight.mat", {"a", "b", "c", "d", "e", "f", "g", "h"});
    EXPECT_EQ(describe(Value(FileIO::read_mat_file(eight))), "{a: 1, b: 2, c: 3, d: 4, e: 5, f: 6, g: 7, h: 8}");
    // matio's own listing stops at the first variable it cannot read: here it
    // listed nothing of the eight, there one of the three.
    const std::string first = s.write("first.mat", with_unknown_dataspace(eight, "a"));
    const std::string three = matio_scalars(s, "three.mat", {"a", "b", "c"});
    const std::string second = s.write("second.mat", with_unknown_dataspace(three, "b"));
    // A volume beside a damaged variable: the volume readers list the file as well.
    const std::string with_volume = s.path("volume.mat");
    fileio_test::write_mat_volume(with_volume, MAT_FT_MAT73, {2, 3, 4}, 1.5);
    {
        mat_t* mat = Mat_Open(with_volume.c_str(), MAT_ACC_RDWR);
        size_t one[2] = {1, 1};
        double v = 1;
        matvar_t* a = Mat_VarCreate("a", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &v, 0);
        Mat_VarWrite(mat, a, MAT_COMPRESSION_NONE);
        Mat_VarFree(a);
        Mat_Close(mat);
    }
    ASSERT_TRUE(FileIO::read_mat_oct_file(with_volume));
    const std::string volume = s.write("damaged_volume.mat", with_unknown_dataspace(with_volume, "a"));
    struct Case {
        const char* what;
        std::string path;
        std::string reason;
    } cases[] = {
        {"eight variables, the first damaged", first, "the variable 'a' is damaged (an HDF5 dataspace of an unknown version)"},
        {"three variables, the second damaged", second, "the variable 'b' is damaged (an HDF5 dataspace of an unknown version)"},
        {"a volume after a damaged variable", volume, "the variable 'a' is damaged (an HDF5 dataspace of an unknown version)"},
    };
    for (const auto& c : cases)
        for (const auto& reader : kMatReaders)
            EXPECT_EQ(outcome([&] { reader.read(c.path); }), "Cannot read '" + c.path + "': " + c.reason)
                << c.what << ", " << reader.name;
}

// Damage the HDF5 library reads past: each class refused with its reason.
TEST(ReaderRobustness, MatlabVersion73DamageTheLibraryReadsPastIsRefused) {
    Scratch s;
    const std::vector<double> eight = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* what;
        std::string path;
        std::string reason;
    };
    std::vector<Case> cases;

    // The superblock's end-of-file address 0: the library reads nothing.
    {
        const std::string p = matio_scalars(s, "eof.mat", {"x"});
        std::string bytes = Scratch::read(p);
        put_le(bytes, kUserBlock + 40, 0, 8);  // a version 0 superblock: after its base and free-space addresses
        cases.push_back({"an end-of-file address of 0", s.write("eof0.mat", bytes),
                         "a damaged HDF5 superblock (its HDF5 data ends at byte 0, inside the superblock)"});
    }
    // The root group's local heap cut just before the NUL that ends the name
    // "x": the library copies the name on into whatever memory follows.
    {
        const std::string p = matio_scalars(s, "heap.mat", {"x"});
        std::string bytes = Scratch::read(p);
        const std::size_t heap = bytes.find("HEAP", kUserBlock);
        ASSERT_NE(heap, std::string::npos);
        const std::size_t data = kUserBlock + le_at(bytes, heap + 24, 4);
        const std::size_t name = bytes.find(std::string("x\0", 2), data);
        ASSERT_LT(name, data + le_at(bytes, heap + 8, 4));
        put_le(bytes, heap + 8, name + 1 - data, 8);
        cases.push_back({"a name without its end in its heap", s.write("heap_cut.mat", bytes),
                         "cannot list its variables (a name runs past the end of its HDF5 heap)"});
    }
    // The MATLAB class, 6 characters, declared 1024 long: the library copies
    // 1024 bytes from where the 6 lie, past the end of the header it loaded.
    {
        const std::string p = matio_scalars(s, "class.mat", {"x"});
        std::string bytes = Scratch::read(p);
        const AttributeParts parts = attribute_parts(bytes, header_at(p, "x"), "MATLAB_class");
        ASSERT_EQ(le_at(bytes, parts.datatype + 4, 4), 6u);  // "double"
        put_le(bytes, parts.datatype + 4, 1024, 4);
        cases.push_back({"a MATLAB class longer than its message", s.write("class1024.mat", bytes),
                         "the variable 'x' is damaged (its attribute 'MATLAB_class' runs past the end of its HDF5 message)"});
    }
    // A struct's field name declared longer than the heap object that holds
    // it: the library fills the rest from whatever memory follows.
    {
        const std::string p = s.path("fields.mat");
        mat_t* mat = Mat_CreateVer(p.c_str(), nullptr, MAT_FT_MAT73);
        size_t one[2] = {1, 1};
        const char* fields[] = {"a", nullptr};
        matvar_t* rec = Mat_VarCreateStruct2("s", 2, one, fields);
        double v = 5;
        Mat_VarSetStructFieldByName(rec, "a", 0, Mat_VarCreate("a", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &v, 0));
        Mat_VarWrite(mat, rec, MAT_COMPRESSION_NONE);
        Mat_VarFree(rec);
        Mat_Close(mat);
        EXPECT_EQ(describe(Value(FileIO::read_mat_file(p))), "{s: {a: 5}}");
        std::string bytes = Scratch::read(p);
        const AttributeParts parts = attribute_parts(bytes, header_at(p, "s"), "MATLAB_fields");
        ASSERT_EQ(le_at(bytes, parts.data, 4), 1u);  // the length of "a", then where the heap holds it
        put_le(bytes, parts.data, 200, 4);
        cases.push_back({"a field name longer than its heap object", s.write("fields200.mat", bytes),
                         "the variable 's' is damaged (a field name does not fit its place in its HDF5 heap)"});
    }
    // A chunk of 8 doubles whose stream inflates to 3: the library hands on
    // the 8, the last 5 from memory it never filled.
    cases.push_back({"a compressed chunk that inflates short",
                     Mat73File(s.path("chunk.mat"))
                         .dataset("x", "double", H5T_IEEE_F64LE, {1, 8}, nullptr, {1, 8})
                         .chunk({0, 0}, zlib(doubles_of({1, 2, 3})))
                         .finish(),
                     "the variable 'x' is damaged (a chunk of its data holds 24 of the chunk's 64 bytes)"});
    // matio reads MATLAB_empty into one int: two values overrun it.
    const std::uint64_t no_dims[2] = {0, 0};
    cases.push_back({"an empty mark of two values",
                     Mat73File(s.path("mark2.mat"))
                         .dataset("e", "double", H5T_STD_U64LE, {2}, no_dims)
                         .numbers("MATLAB_empty", {1, 1})
                         .finish(),
                     "the variable 'e' is damaged (its attribute 'MATLAB_empty' is not one whole number)"});
    // Marked empty, its stored dimensions 3 x 1: matio makes room for 3
    // doubles and reads the 2 elements the dataset has into it.
    const std::uint64_t three_by_one[2] = {3, 1};
    cases.push_back({"marked empty over dimensions that are not",
                     Mat73File(s.path("mark.mat"))
                         .dataset("e", "double", H5T_STD_U64LE, {2}, three_by_one)
                         .numbers("MATLAB_empty", {1})
                         .finish(),
                     "the variable 'e' is damaged (it is marked empty but its dimensions are not)"});
    // A class matio does not know, with the mark of how text is stored: matio
    // would read it as numbers.
    const std::uint16_t none[4] = {'N', 'o', 'n', 'e'};
    cases.push_back({"an unknown class marked as text",
                     Mat73File(s.path("chaw.mat"))
                         .dataset("t", "chaW", H5T_STD_U16LE, {4, 1}, none)
                         .numbers("MATLAB_int_decode", {2})
                         .finish(),
                     "the variable 't' is damaged (its MATLAB class 'chaW' is unknown)"});

    for (const auto& c : cases)
        for (const auto& reader : kMatReaders)
            EXPECT_EQ(outcome([&] { reader.read(c.path); }), "Cannot read '" + c.path + "': " + c.reason)
                << c.what << ", " << reader.name;

    // The same layouts undamaged read as stored.
    const std::string sound = Mat73File(s.path("sound.mat"))
                                  .dataset("x", "double", H5T_IEEE_F64LE, {1, 8}, nullptr, {1, 8})
                                  .chunk({0, 0}, zlib(doubles_of(eight)))
                                  .dataset("e", "double", H5T_STD_U64LE, {2}, no_dims)
                                  .numbers("MATLAB_empty", {1})
                                  .dataset("t", "char", H5T_STD_U16LE, {4, 1}, none)
                                  .numbers("MATLAB_int_decode", {2})
                                  .finish();
    EXPECT_EQ(describe(Value(FileIO::read_mat_file(sound))), "{e: [array 0 0:], t: \"None\", x: [array 8 1: 1 2 3 4 5 6 7 8]}");
}

// Objects (a MATLAB string here) are kept under a class of their own: the
// variable is refused by name when read, and the volume beside it is read.
TEST(ReaderRobustness, MatlabVersion73ObjectsAreRefusedByNameAndPassedOverForTheVolume) {
    Scratch s;
    const std::uint32_t ids[6] = {3707764736u, 2, 1, 1, 1, 1};
    std::vector<double> volume(2 * 3 * 4, 1.5);
    const std::string p = Mat73File(s.path("object.mat"))
                              .dataset("a_text", "string", H5T_STD_U32LE, {6, 1}, ids)
                              .numbers("MATLAB_object_decode", {3})
                              .dataset("oct", "double", H5T_IEEE_F64LE, {4, 3, 2}, volume.data())
                              .finish();
    EXPECT_EQ(outcome([&] { FileIO::read_mat_file(p); }),
              "Cannot read '" + p + "': the variable 'a_text' is a MATLAB object, which cannot be read");
    const ArrayPtr oct = FileIO::read_mat_oct_file(p);
    ASSERT_TRUE(oct);
    EXPECT_EQ(oct->shape(), (Array::shape_type{2, 3, 4}));
}

// Whole numbers of every integer class keep every digit a double holds, in
// version 7.3 as in version 5 (int32 16777217 is not a float).
TEST(ReaderRobustness, MatlabVersion73WholeNumbersKeepTheirDigitsAsInVersion5) {
    Scratch s;
    for (const mat_ft version : {MAT_FT_MAT5, MAT_FT_MAT73}) {
        const std::string p = s.path(version == MAT_FT_MAT73 ? "numbers73.mat" : "numbers5.mat");
        mat_t* mat = Mat_CreateVer(p.c_str(), nullptr, version);
        size_t one[2] = {1, 1};
        auto put = [&](const char* name, matio_classes cls, matio_types type, auto value) {
            matvar_t* v = Mat_VarCreate(name, cls, type, 2, one, &value, 0);
            Mat_VarWrite(mat, v, MAT_COMPRESSION_NONE);
            Mat_VarFree(v);
        };
        put("a_i8", MAT_C_INT8, MAT_T_INT8, std::int8_t{-128});
        put("b_u8", MAT_C_UINT8, MAT_T_UINT8, std::uint8_t{255});
        put("c_i16", MAT_C_INT16, MAT_T_INT16, std::int16_t{-32768});
        put("d_u16", MAT_C_UINT16, MAT_T_UINT16, std::uint16_t{65535});
        put("e_i32", MAT_C_INT32, MAT_T_INT32, std::int32_t{16777217});
        put("f_u32", MAT_C_UINT32, MAT_T_UINT32, std::uint32_t{4294967295u});
        put("g_i64", MAT_C_INT64, MAT_T_INT64, std::int64_t{-9007199254740991});
        put("h_u64", MAT_C_UINT64, MAT_T_UINT64, std::uint64_t{9007199254740993u});  // the nearest double: ...992
        put("i_single", MAT_C_SINGLE, MAT_T_SINGLE, 16777217.0f);                       // a float already: 16777216
        put("j_double", MAT_C_DOUBLE, MAT_T_DOUBLE, 0.1);
        Mat_Close(mat);
        EXPECT_EQ(describe(Value(FileIO::read_mat_file(p))),
                  "{a_i8: -128, b_u8: 255, c_i16: -32768, d_u16: 65535, e_i32: 16777217, f_u32: 4294967295, "
                  "g_i64: -9007199254740991, h_u64: 9007199254740992, i_single: 16777216, j_double: 0.10000000000000001}")
            << (version == MAT_FT_MAT73 ? "7.3" : "5");
    }
}

// ==== DICOM and MATLAB version 5: checks pinned by generated cases ================
// Each case below passes only while the check it is made for stands: the
// reader's scan of a DICOM file's meta group and the element bound of a MATLAB
// version 5 file. Inputs that the library
// would crash on without the check run in a child process.

namespace {

// A small image whose file meta group carries, without the group's length, a
// sequence of group 0002 whose first item holds an element of group 0008 and
// whose second holds `nested`: the library reads the meta group while the
// elements at its top level are of group 0002, whatever the items inside hold.
std::string meta_sequence_with_other_groups(const std::string& nested) {
    const std::string item = tag_le(0xfffe, 0xe000) + u32(0xffffffffu);
    const std::string item_end = tag_le(0xfffe, 0xe00d) + u32(0);
    const std::string sequence = tag_le(0x0002, 0x0102) + std::string("SQ\0\0", 4) + u32(0xffffffffu) + item +
                                 tag_le(0x0008, 0x0016) + "UI" + std::string("\x04\0" "1.2\0", 6) + item_end + item +
                                 nested + item_end + tag_le(0xfffe, 0xe0dd) + u32(0);
    const std::string with_length = small_image(fileio_test::kExplicitLE).meta_raw(sequence).file();
    return with_length.substr(0, 132) + with_length.substr(144);  // the group length (0002,0000) left out
}

}  // namespace

TEST(ReaderClasses, MetaGroupSequencesHoldingOtherGroupsAreWalkedWhole) {
    run_all({{"DICOM: a meta group sequence holding group 0008, then sequences 20000 deep",
              meta_sequence_with_other_groups(nested_sequences(0x0008, 0x1115, 20000)), ".dcm", &kDicomReaders, kTooDeep}});
    Scratch s;
    const std::string p = s.write("shallow.dcm", meta_sequence_with_other_groups(nested_sequences(0x0008, 0x1115, 3)));
    EXPECT_EQ(describe(Value(FileIO::read_dicom_file(p, false))), "[array 1 2 2: 1 2 3 4]");
}

// A struct array without fields holds nothing but its elements: they count
// toward the bound as cells do.
TEST(ReaderRobustness, MatlabVersion5StructArraysWithoutFieldsCountTheirElements) {
    const std::string fieldless =
        m5::matrix(m5::flags(2) + m5::dims({1, 100000}) + m5::element(1, "s") + m5::small(5, m5::u32(32)) + m5::element(1, ""));
    const std::map<std::string, std::string> bound = {{"", "more than 65536 cells, struct elements, fields and rows of text"}};
    run_all({{"MATLAB 5: a struct array of 100000 elements without fields", m5::file(fieldless), ".mat", &kMatReaders, bound},
             {"MATLAB 5: the same compressed", m5::file(m5::compressed(fieldless)), ".mat", &kMatReaders, bound}});
    Scratch s;
    const std::string few =
        m5::matrix(m5::flags(2) + m5::dims({1, 3}) + m5::element(1, "s") + m5::small(5, m5::u32(32)) + m5::element(1, ""));
    EXPECT_EQ(describe(Value(FileIO::read_mat_file(s.write("few.mat", m5::file(few))))), "{s: [{}, {}, {}]}");
}
