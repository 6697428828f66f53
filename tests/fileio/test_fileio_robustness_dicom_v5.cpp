// DICOM and MATLAB version 5 files: where a data set or a variable ends, and
// which unnamed variable is MATLAB's own, built byte by byte with the exact
// values or the exact reason asserted; then the real test files that Debian's
// python3-pydicom and python3-scipy ship, read as the README says they are.

#include <gtest/gtest.h>
#include <zlib.h>

#include <QDir>
#include <QDirIterator>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "deflate_bytes.h"
#include "dicom_bytes.h"
#include "fileio_test_util.h"
#include "mat5_bytes.h"
#include "robustness_harness.h"
#include "value_text.h"
#include "quilmo/utils/FileIO.h"

using namespace quilmo;
namespace FileIO = quilmo::utils::FileIO;
namespace m5 = fileio_test::mat5;
using fileio_test::describe;
using fileio_test::DicomBytes;
using fileio_test::Input;
using fileio_test::outcome;
using fileio_test::run_all;
using fileio_test::Scratch;

namespace {

const std::string kRead = "(read without an error)";

// ---- DICOM: the end of a deflated data set ---------------------------------------

// Two frames of 2 x 3 16-bit samples, deflated after the file meta group.
const std::vector<std::int64_t> kSamples = {1, 2, 3, 4, 5, 6, 700, 800, 900, 1000, 1100, 65535};
const char* const kSamplesText = "[array 2 2 3: 1 2 3 4 5 6 700 800 900 1000 1100 65535]";

DicomBytes deflated_image() { return fileio_test::dicom_image(fileio_test::kDeflated, 2, 2, 3, 16).pixels(kSamples, 16); }

std::string le32(std::uint32_t v) { return m5::u32(v); }

}  // namespace

// The deflated stream is the data set: what follows its end in the file (the
// pad byte of a stream of odd length, the CRC-32 and length a gzip-style writer
// appends, anything else) is not part of it and is left unread. The stream
// itself must be whole.
TEST(ReaderClasses, DeflatedDataSetsReadToTheEndOfTheirStream) {
    const DicomBytes d = deflated_image();
    const std::string data_set = d.data_set();
    const std::string z = fileio_test::raw_deflate(data_set);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data_set.data()), static_cast<uInt>(data_set.size())));
    const std::string gzip_trailer = le32(crc) + le32(static_cast<std::uint32_t>(data_set.size()));
    Scratch s;
    const struct {
        const char* what;
        std::string after;
    } reads[] = {
        {"nothing", ""},
        {"the pad byte of a stream of odd length", std::string(1, '\0')},
        {"the CRC-32 and length of the data set, as a gzip-style writer leaves them", gzip_trailer},
        {"8 bytes of text", "trailing"},
        {"a byte other than NUL", "x"},
        {"a second deflated data set", fileio_test::raw_deflate(fileio_test::dicom_image(fileio_test::kDeflated, 1, 1, 1, 16)
                                                                     .pixels({9}, 16)
                                                                     .data_set())},
    };
    for (const auto& c : reads) {
        const std::string p = s.write("deflated.dcm", d.meta() + z + c.after);
        EXPECT_EQ(outcome([&] { EXPECT_EQ(describe(Value(FileIO::read_dicom_file(p, false))), kSamplesText) << c.what; }),
                  kRead)
            << c.what;
    }
    auto refused = [&](const char* what, const std::string& stream) {
        return Input{std::string("DICOM deflated: ") + what, d.meta() + stream, ".dcm", &fileio_test::kDicomReaders,
                     {{"", "truncated (the compressed data ends early)"}}};
    };
    run_all({refused("the stream less its last byte", z.substr(0, z.size() - 1)),
             refused("half the stream", z.substr(0, z.size() / 2)),
             refused("the stream cut before a gzip-style trailer", z.substr(0, z.size() - 2) + gzip_trailer)});
}

// The top level of a data set ends at an item delimiter, and the library reads
// no further; the stream may hold more after it. The reader decodes the stream
// to its end all the same, to know it is whole, and all it decodes counts
// toward the size a deflated data set may inflate to: it stops once that is
// exceeded (1 GiB of zeros, made without holding them).
TEST(ReaderClasses, DeflatedDataSetEndingAtADelimiterIsHeldToTheSizeBudget) {
    const DicomBytes d = fileio_test::dicom_image(fileio_test::kDeflated, 1, 2, 2, 16).pixels({1, 2, 3, 4}, 16);
    const std::string delimiter = std::string("\xfe\xff\x0d\xe0", 4) + le32(0);  // (FFFE,E00D)
    const std::uint64_t allowance = std::uint64_t{64} << 20;
    const std::uint64_t budget = allowance + 8;  // and the 2 x 2 16-bit image its header describes
    run_all({{"DICOM deflated: an image, a delimiter, then 1 GiB of zeros",
              d.meta() + fileio_test::deflate_stream(d.data_set() + delimiter, std::uint64_t{1} << 30,
                                                     fileio_test::Framing::Bare),
              ".dcm",
              &fileio_test::kDicomReaders,
              {{"", "its deflated data set holds more than " + std::to_string(budget) +
                        " bytes, more than the image its header describes and " + std::to_string(allowance) +
                        " bytes besides"}}}});
}

// ---- MATLAB version 5 ------------------------------------------------------------

namespace {

std::string scalar(const std::string& name, double v) { return m5::double_var(name, {1, 1}, m5::doubles({v})); }

const std::string kVolume = m5::double_var("oct", {1, 1, 2}, m5::doubles({5, 6}));
const char* const kVolumeText = "[array 1 1 2: 5 6]";

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A big-endian file of a scalar "x" (1.5) and then an unnamed uint8 row
// holding `bytes`; the header's subsystem data offset is `offset`, stored in
// the file's byte order, or in the other when `offset_swapped`.
std::string big_endian_file(const std::string& bytes, std::uint64_t offset, bool offset_swapped) {
    auto element = [](std::uint32_t type, const std::string& b) {
        return be32(type) + be32(static_cast<std::uint32_t>(b.size())) + b + std::string((8 - b.size() % 8) % 8, '\0');
    };
    const std::string one_and_a_half("\x3f\xf8\0\0\0\0\0\0", 8);
    const std::string x = element(14, element(6, be32(6) + be32(0)) + element(5, be32(1) + be32(1)) + element(1, "x") +
                                          element(9, one_and_a_half));
    const std::string row = element(14, element(6, be32(9) + be32(0)) +
                                            element(5, be32(1) + be32(static_cast<std::uint32_t>(bytes.size()))) +
                                            element(1, "") + element(2, bytes));
    std::string header = "MATLAB 5.0 MAT-file, written by a test";
    header.resize(116, ' ');
    for (int i = 0; i < 8; ++i) {
        const int shift = offset_swapped ? 8 * i : 56 - 8 * i;
        header += static_cast<char>((offset >> shift) & 0xff);
    }
    header += std::string("\x01\x00MI", 4);
    return header + x + row;
}

}  // namespace

// A compressed variable may declare more bytes than its stream holds after its
// last part (a widely used writer does so): that slack is for the variable's
// own length only. An element inside it that declares more than the stream
// holds is cut short, even when it is the last one.
TEST(ReaderClasses, MatlabVersion5LengthSlackIsForTheTopLevelOnly) {
    const std::string row = m5::flags(6) + m5::dims({1, 2}) + m5::element(1, "") + m5::doubles({1.5, 2.5});
    auto declaring_more = [](const std::string& parts, std::uint32_t extra) {
        return m5::u32(14) + m5::u32(static_cast<std::uint32_t>(parts.size()) + extra) + parts;
    };
    const std::string cell_head = m5::flags(1) + m5::dims({1, 1}) + m5::element(1, "c");
    const std::string struct_head = m5::flags(2) + m5::dims({1, 1}) + m5::element(1, "s") + m5::small(5, m5::u32(8)) +
                                    m5::element(1, std::string("f\0\0\0\0\0\0\0", 8));
    Scratch s;
    const struct {
        const char* what;
        std::string parts;
        std::string expected;
    } reads[] = {
        {"a cell whose row is whole", cell_head + m5::matrix(row), "{c: [[array 1 2: 1.5 2.5]]}"},
        {"a struct whose field is whole", struct_head + m5::matrix(row), "{s: {f: [array 1 2: 1.5 2.5]}}"},
    };
    for (const auto& c : reads) {
        const std::string p = s.write("slack.mat", m5::file(m5::compressed_declaring_more(c.parts, 16)));
        EXPECT_EQ(outcome([&] { EXPECT_EQ(describe(Value(FileIO::read_mat_file(p))), c.expected) << c.what; }), kRead)
            << c.what;
    }
    const std::map<std::string, std::string> cut_short = {
        {"", "the compressed data of the variable at byte 128 ends before the variable does"}};
    run_all({
        {"MATLAB 5: a cell whose last (only) row declares 16 bytes more than the stream holds",
         m5::file(m5::compressed_declaring_more(cell_head + declaring_more(row, 16), 16)), ".mat",
         &fileio_test::kMatReaders, cut_short},
        {"MATLAB 5: a struct whose last field declares 16 bytes more than the stream holds",
         m5::file(m5::compressed_declaring_more(struct_head + declaring_more(row, 16), 16)), ".mat",
         &fileio_test::kMatReaders, cut_short},
        {"MATLAB 5: a cell in a cell, the inner one declaring 8 bytes more",
         m5::file(m5::compressed_declaring_more(
             cell_head + declaring_more(m5::flags(1) + m5::dims({1, 1}) + m5::element(1, "") + m5::matrix(row), 8), 8)),
         ".mat", &fileio_test::kMatReaders, cut_short},
    });
}

// MATLAB keeps the hidden workspace data of a file's function handles and
// objects in an unnamed variable after the user's, and records its start in
// the header: that variable, or an unnamed last one in its form, is passed
// over. Any other variable without a name is damage: a name lost to damage
// must not make a variable, or a whole file, vanish.
TEST(ReaderClasses, MatlabVersion5UnnamedVariablesArePassedOverOnlyAsWorkspaceData) {
    const std::string hidden = m5::hidden_workspace(false);
    const std::string opaque_hidden = m5::hidden_workspace(true);
    const std::string volume_z = m5::compressed(kVolume);
    const std::uint64_t after_volume = 128 + kVolume.size();
    const std::uint64_t after_volume_z = 128 + volume_z.size();
    // A uint8 row without a name whose bytes are not a MAT stream.
    const std::string plain_row =
        m5::matrix(m5::flags(9) + m5::dims({1, 8}) + m5::element(1, "") + m5::element(2, "abcdefgh"));
    const std::string nameless_volume = m5::double_var(std::string(3, '\0'), {1, 1, 2}, m5::doubles({5, 6}));
    Scratch s;
    const struct {
        const char* what;
        std::string bytes;
    } passed_over[] = {
        {"named by the header", m5::with_subsystem_offset(m5::file(kVolume + hidden), after_volume)},
        {"named by the header, compressed", m5::with_subsystem_offset(m5::file(volume_z + m5::compressed(hidden)), after_volume_z)},
        {"named by the header, in the opaque layout", m5::with_subsystem_offset(m5::file(kVolume + opaque_hidden), after_volume)},
        {"named by the header, not in the form MATLAB writes",
         m5::with_subsystem_offset(m5::file(kVolume + plain_row), after_volume)},
        {"last, in its form, the header naming none", m5::file(kVolume + hidden)},
        {"last, in its form, compressed, the header naming none", m5::file(volume_z + m5::compressed(hidden))},
        {"last, in its form, the header naming another variable", m5::with_subsystem_offset(m5::file(kVolume + hidden), 128)},
    };
    for (const auto& c : passed_over) {
        const std::string p = s.write("workspace.mat", c.bytes);
        EXPECT_EQ(outcome([&] {
                      EXPECT_EQ(describe(Value(FileIO::read_mat_file(p))), std::string("{oct: ") + kVolumeText + "}") << c.what;
                      EXPECT_EQ(describe(Value(FileIO::read_mat_oct_file(p))), kVolumeText) << c.what;
                  }),
                  kRead)
            << c.what;
    }
    // The header's offset is read in the file's byte order.
    const std::string be_row("abcdefgh", 8);
    const std::string be = big_endian_file(be_row, 0, false);
    const std::uint64_t be_row_at = be.size() - (8 + 16 + 16 + 8 + 16);
    const std::string be_named = s.write("big_endian.mat", big_endian_file(be_row, be_row_at, false));
    EXPECT_EQ(outcome([&] { EXPECT_EQ(describe(Value(FileIO::read_mat_file(be_named))), "{x: 1.5}"); }), kRead);

    auto no_name = [](std::uint64_t at) {
        return std::map<std::string, std::string>{{"", "the variable at byte " + std::to_string(at) + " has no name"}};
    };
    auto refused = [](const char* what, std::string bytes, std::map<std::string, std::string> reason) {
        return Input{std::string("MATLAB 5: ") + what, std::move(bytes), ".mat", &fileio_test::kMatReaders,
                     std::move(reason)};
    };
    run_all({
        refused("the only variable, its name bytes damaged", m5::file(nameless_volume), no_name(128)),
        refused("the only variable, compressed, its name bytes damaged", m5::file(m5::compressed(nameless_volume)),
                no_name(128)),
        refused("a variable whose name bytes are damaged, before another", m5::file(nameless_volume + scalar("y", 2)),
                no_name(128)),
        refused("an unnamed variable between two", m5::file(scalar("x", 1) + scalar("", 2) + scalar("y", 3)),
                no_name(128 + scalar("x", 1).size())),
        refused("the workspace form, not last, the header naming none", m5::file(hidden + kVolume), no_name(128)),
        refused("a uint8 row last, not a MAT stream, the header naming none", m5::file(kVolume + plain_row),
                no_name(after_volume)),
        refused("a damaged volume last, the header naming the workspace before it",
                m5::with_subsystem_offset(m5::file(kVolume + hidden + nameless_volume), after_volume),
                no_name(after_volume + hidden.size())),
        refused("big-endian, the header's offset in the other byte order", big_endian_file(be_row, be_row_at, true),
                no_name(be_row_at)),
    });
}

// Dimensions stored as uint32 and names marked UTF-8, as some libraries write
// them, mean what MATLAB's own int32 and 8-bit elements mean.
TEST(ReaderClasses, MatlabVersion5DimensionsAndNamesOfOtherLibraries) {
    const std::string uint32_dims =
        m5::matrix(m5::flags(6) + m5::element(6, m5::u32(1) + m5::u32(3)) + m5::element(1, "a") + m5::doubles({1, 2, 3}));
    const std::string utf8_name = m5::matrix(m5::flags(6) + m5::dims({1, 1}) + m5::element(16, "b\xc3\xa9") + m5::doubles({4}));
    Scratch s;
    for (const std::string& body : {uint32_dims + utf8_name, m5::compressed(uint32_dims) + m5::compressed(utf8_name)}) {
        const std::string p = s.write("libraries.mat", m5::file(body));
        EXPECT_EQ(outcome([&] { EXPECT_EQ(describe(Value(FileIO::read_mat_file(p))), "{a: [array 1 3: 1 2 3], b\xc3\xa9: 4}"); }),
                  kRead);
    }
    run_all({{"MATLAB 5: uint32 dimensions beyond the int32 range",
              m5::file(m5::matrix(m5::flags(6) + m5::element(6, m5::u32(0x80000001u) + m5::u32(1)) + m5::element(1, "c") +
                                  m5::doubles({1}))),
              ".mat",
              &fileio_test::kMatReaders,
              {{"", "the variable 'c' is damaged (it declares 2147483649 elements but its real data holds 1)"}}}});
}

// Two fields of one name: read by name, one of them would be lost without a
// word. The readers of a struct refuse it; the volume readers read beside it.
TEST(ReaderClasses, MatlabVersion5StructsWithAFieldNameGivenTwiceAreRefused) {
    const std::string one = m5::double_var("", {1, 1}, m5::doubles({1})), two = m5::double_var("", {1, 1}, m5::doubles({2}));
    const std::string twice = m5::struct_var("s", {"a", "b", "a"}, {one, two, one}, false);
    const std::string nested = m5::struct_var("t", {"inner"}, {m5::struct_var("", {"x", "x"}, {one, two}, false)}, false);
    auto refused = [](const std::string& reason) {
        return std::map<std::string, std::string>{{"read_mat_file", reason}, {"read_curve_mat_file", reason}};
    };
    const std::string reason = "the variable 's' is damaged (its field 'a' is listed twice)";
    run_all({{"MATLAB 5: a field name given twice", m5::file(twice), ".mat", &fileio_test::kMatReaders, refused(reason)},
             {"MATLAB 5: a field name given twice, compressed", m5::file(m5::compressed(twice)), ".mat",
              &fileio_test::kMatReaders, refused(reason)},
             {"MATLAB 5: a field name given twice in a nested struct", m5::file(nested), ".mat", &fileio_test::kMatReaders,
              refused("the variable 't.inner' is damaged (its field 'x' is listed twice)")}});
}

// ---- real files --------------------------------------------------------------------
// Debian's python3-pydicom and python3-scipy ship their test files; the test
// set-up installs both. Every file must read or fail with the documented error
// (in a child process, as the robustness suite runs its inputs); the files the
// README says are read must read with their values, and the kinds it says are
// not read must be refused with their reason.

namespace {

// A folder of a Debian Python package (where Debian installs them all), or ""
// when the package is not installed.
std::string package_folder(const char* relative) {
    const QString path = QString("/usr/lib/python3/dist-packages/") + relative;
    return QDir(path).exists() ? path.toStdString() : std::string();
}

// Every file below `base`/`folder`, by its path relative to `base`.
std::map<std::string, std::string> files_below(const std::string& base, const std::string& folder) {
    std::map<std::string, std::string> out;
    QDirIterator it(QString::fromStdString(base + "/" + folder), QDir::Files, QDirIterator::Subdirectories);
    const QDir from(QString::fromStdString(base));
    while (it.hasNext()) {
        const QString path = it.next();
        out[from.relativeFilePath(path).toStdString()] = path.toStdString();
    }
    return out;
}

// Each file read in a child process: it reads or fails with the documented error.
void run_each(const std::map<std::string, std::string>& files, const std::string& ext,
              const std::vector<fileio_test::Reader>& readers) {
    std::vector<Input> inputs;
    for (const auto& [name, path] : files) inputs.push_back({name, Scratch::read(path), ext, &readers});
    run_all(inputs);
}

std::string reason_of(const std::function<void()>& read) {
    const std::string what = outcome(read);
    const std::size_t at = what.find("': ");
    return what.rfind("Cannot read '", 0) == 0 && at != std::string::npos ? what.substr(at + 3) : what;
}

struct DicomImage {
    const char* file;
    std::vector<std::size_t> shape;
    double sum;  // of the rescaled values
};

// Grayscale images in the transfer syntaxes the README lists, with the sums an
// independent decoder (pydicom's own, with its modality rescale) gives; the
// lossy JPEG image, which it cannot decode here, with its decoded sum (both
// files hold the same pixel data), and the JPEG-LS one equal to the image it
// was made from.
const DicomImage kDicomImages[] = {
    {"charset_files/chrArab.dcm", {32, 32}, 141765},
    {"charset_files/chrFren.dcm", {32, 32}, 141765},
    {"charset_files/chrFrenMulti.dcm", {32, 32}, 141765},
    {"charset_files/chrGerm.dcm", {32, 32}, 141765},
    {"charset_files/chrGreek.dcm", {32, 32}, 141765},
    {"charset_files/chrH31.dcm", {32, 32}, 141765},
    {"charset_files/chrH32.dcm", {32, 32}, 141765},
    {"charset_files/chrHbrw.dcm", {32, 32}, 141765},
    {"charset_files/chrI2.dcm", {32, 32}, 141765},
    {"charset_files/chrRuss.dcm", {32, 32}, 141765},
    {"charset_files/chrX1.dcm", {32, 32}, 141765},
    {"charset_files/chrX2.dcm", {32, 32}, 141765},
    {"test_files/CT_small.dcm", {128, 128}, -1950906},
    {"test_files/image_dfl.dcm", {512, 512}, 33322688},  // deflated, a gzip-style trailer after the stream
    {"test_files/JPEG-lossy.dcm", {1, 1024, 256}, 3767007},
    {"test_files/JPGExtended.dcm", {1, 1024, 256}, 3767007},
    {"test_files/MR_small.dcm", {64, 64}, 2125338},
    {"test_files/MR_small_RLE.dcm", {64, 64}, 2125338},
    {"test_files/MR_small_bigendian.dcm", {64, 64}, 2125338},
    {"test_files/MR_small_expb.dcm", {64, 64}, 2125338},
    {"test_files/MR_small_implicit.dcm", {64, 64}, 2125338},
    {"test_files/MR_small_jpeg_ls_lossless.dcm", {64, 64}, 2125338},
    {"test_files/MR_small_padded.dcm", {64, 64}, 2125338},
    {"test_files/rtdose.dcm", {15, 10, 10}, 1519910000},
    {"test_files/rtdose_1frame.dcm", {10, 10}, 101378000},
    {"test_files/rtdose_expb.dcm", {15, 10, 10}, 1519910000},
    {"test_files/rtdose_expb_1frame.dcm", {10, 10}, 101378000},
    {"test_files/rtdose_rle.dcm", {15, 10, 10}, 1519910000},
    {"test_files/rtdose_rle_1frame.dcm", {10, 10}, 101378000},
    {"test_files/dicomdirtests/77654033/CR1/6154", {16, 16}, 493126.244},  // MONOCHROME1, rescaled by 0.684
    {"test_files/dicomdirtests/77654033/CR2/6247", {16, 16}, 324767.852},
    {"test_files/dicomdirtests/77654033/CR3/6278", {16, 16}, 470592.548},
    {"test_files/dicomdirtests/77654033/CT2/17106", {16, 16}, -158395},
    {"test_files/dicomdirtests/77654033/CT2/17136", {16, 16}, 140192},
    {"test_files/dicomdirtests/77654033/CT2/17166", {16, 16}, 360990},
    {"test_files/dicomdirtests/77654033/CT2/17196", {16, 16}, 228448},
    {"test_files/dicomdirtests/98892001/CT2N/6293", {16, 16}, 68221},
    {"test_files/dicomdirtests/98892001/CT2N/6924", {16, 16}, 30886},
    {"test_files/dicomdirtests/98892001/CT5N/2062", {16, 16}, -90697},
    {"test_files/dicomdirtests/98892001/CT5N/2392", {16, 16}, -48364},
    {"test_files/dicomdirtests/98892001/CT5N/2693", {16, 16}, -10964},
    {"test_files/dicomdirtests/98892001/CT5N/3023", {16, 16}, -9701},
    {"test_files/dicomdirtests/98892001/CT5N/3353", {16, 16}, -17594},
    {"test_files/dicomdirtests/98892003/MR1/15820", {16, 16}, 140730},
    {"test_files/dicomdirtests/98892003/MR1/4919", {16, 16}, 183241},
    {"test_files/dicomdirtests/98892003/MR1/5641", {16, 16}, 156143},
    {"test_files/dicomdirtests/98892003/MR2/15970", {16, 16}, 59831},
    {"test_files/dicomdirtests/98892003/MR2/4950", {16, 16}, 171698},
    {"test_files/dicomdirtests/98892003/MR2/4981", {16, 16}, 177641},
    {"test_files/dicomdirtests/98892003/MR2/5011", {16, 16}, 165548},
    {"test_files/dicomdirtests/98892003/MR2/6273", {16, 16}, 161791},
    {"test_files/dicomdirtests/98892003/MR2/6605", {16, 16}, 149273},
    {"test_files/dicomdirtests/98892003/MR2/6935", {16, 16}, 156380},
    {"test_files/dicomdirtests/98892003/MR700/4467", {16, 16}, 15714},
    {"test_files/dicomdirtests/98892003/MR700/4528", {16, 16}, 20777},
    {"test_files/dicomdirtests/98892003/MR700/4558", {16, 16}, 38927},
    {"test_files/dicomdirtests/98892003/MR700/4588", {16, 16}, 16180},
    {"test_files/dicomdirtests/98892003/MR700/4618", {16, 16}, 15206},
    {"test_files/dicomdirtests/98892003/MR700/4648", {16, 16}, 7223},
    {"test_files/dicomdirtests/98892003/MR700/4678", {16, 16}, 7642},
};

// Kinds the README says are not read, by the start of their reason.
const std::pair<const char*, const char*> kDicomRefused[] = {
    {"test_files/693_J2KI.dcm", "its transfer syntax, JPEG 2000"},
    {"test_files/J2K_pixelrep_mismatch.dcm", "its transfer syntax, JPEG 2000"},
    {"test_files/JPEG2000.dcm", "its transfer syntax, JPEG 2000"},
    {"test_files/MR_small_jp2klossless.dcm", "its transfer syntax, JPEG 2000"},
    {"test_files/ExplVR_BigEnd.dcm", "colour images cannot be read (3 samples per pixel)"},
    {"test_files/SC_rgb_rle.dcm", "colour images cannot be read (3 samples per pixel)"},
    {"test_files/SC_rgb_jpeg_dcmtk.dcm", "colour images cannot be read (3 samples per pixel)"},
    {"test_files/SC_ybr_full_422_uncompressed.dcm", "colour images cannot be read (3 samples per pixel)"},
    {"test_files/liver_1frame.dcm", "unsupported Bits Allocated 1 (8, 16 and 32 are read)"},
    {"test_files/rtplan.dcm", "not an image (no Rows or Columns)"},
};

}  // namespace

TEST(RealFiles, PydicomTestImagesReadAsTheReadmeSays) {
    const std::string data = package_folder("pydicom/data");
    if (data.empty()) GTEST_SKIP() << "python3-pydicom is not installed (scripts/install-deps installs it)";
    std::map<std::string, std::string> dicom_files;
    for (const char* folder : {"test_files", "charset_files", "palettes"}) dicom_files.merge(files_below(data, folder));
    run_each(dicom_files, ".dcm", fileio_test::kDicomReaders);
    for (const auto& image : kDicomImages) {
        const std::string p = data + "/" + image.file;
        ASSERT_TRUE(QFile::exists(QString::fromStdString(p))) << image.file << " is no longer shipped: update the table";
        EXPECT_EQ(outcome([&] {
                      const ArrayPtr a = FileIO::read_dicom_file(p, false);
                      ASSERT_EQ(std::vector<std::size_t>(a->shape().begin(), a->shape().end()), image.shape) << image.file;
                      double sum = 0;
                      for (float v : *a) sum += v;
                      EXPECT_NEAR(sum, image.sum, std::abs(image.sum) * 1e-7) << image.file;
                  }),
                  kRead)
            << image.file;
    }
    for (const auto& [file, reason] : kDicomRefused) {
        const std::string p = data + "/" + file;
        ASSERT_TRUE(QFile::exists(QString::fromStdString(p))) << file << " is no longer shipped: update the table";
        const std::string got = reason_of([&] { FileIO::read_dicom_file(p, false); });
        EXPECT_EQ(got.rfind(reason, 0), 0u) << file << ": " << got;
    }
}

namespace {

// What read_mat_file gives for each file: its workspace ("{...}"), or the
// reason it is refused with. The values agree with what scipy's own tests
// expect of them (arrays hold float, so pi/4 steps read as floats).
const char* const kTheta =
    "[array 1 9: 0 0.78539818525314331 1.5707963705062866 2.3561944961547852 3.1415927410125732 3.9269907474517822 "
    "4.7123889923095703 5.4977869987487793 6.2831854820251465]";
const char* const kMatrix = "[array 3 5: 1 2 3 4 5 2 0 0 0 0 3 0 0 0 0]";
const char* const kNotVersion5 = "not a MATLAB data file of version 5 or 7.3";
const char* const kNotVersion5Short = "not a MATLAB data file of version 5 or 7.3 (its header is cut short)";

std::map<std::string, std::string> scipy_expectations(const std::string& data) {
    const std::string cube = "[array 2 3 4: 1 7 13 19 3 9 15 21 5 11 17 23 2 8 14 20 4 10 16 22 6 12 18 24]";
    // The text scipy's tests expect of it, shipped beside it.
    const std::string unicode = "\"" + Scratch::read(data + "/japanese_utf8.txt") + "\"";
    std::map<std::string, std::string> out = {
        // Files of other writers and of scipy's own.
        {"big_endian.mat", "{floats: [array 2 2: 2 3 3 4], strings: [\"hello\", \"world\"]}"},
        {"little_endian.mat", "{floats: [array 2 2: 2 3 3 4], strings: [\"hello\", \"world\"]}"},
        {"one_by_zero_char.mat", "{var: \"\"}"},
        {"single_empty_string.mat", "{a: \"\"}"},
        {"test_empty_struct.mat", "{a: {}}"},
        {"testbool_8_WIN64.mat", "{testbools: [array 2 1: 1 0]}"},
        {"testscalarcell_7.4_GLNX86.mat", "{testscalarcell: [1]}"},
        {"testsimplecell.mat", "{s: {mycell: [\"a\", \"b\", \"c\"]}}"},
        {"miuint32_for_miint32.mat", "{an_array: [array 1 10: 0 1 2 3 4 5 6 7 8 9]}"},
        {"miutf8_array_name.mat", "{array_name: 1}"},
        {"bad_miutf8_array_name.mat", "{\xc3\xa4ray_name: 1}"},  // scipy wants ASCII; the README takes UTF-8 names
        {"testhdf5_7.4_GLNX86.mat", std::string("{testdouble: ") + kTheta + "}"},  // version 7.3
        {"testmulti_7.1_GLNX86.mat", std::string("{theta: ") + kTheta + ", a: " + kMatrix + "}"},
        {"testmulti_7.4_GLNX86.mat", std::string("{a: ") + kMatrix + ", theta: " + kTheta + "}"},
        {"testunicode_7.1_GLNX86.mat", "{testunicode: " + unicode + "}"},
        {"testunicode_7.4_GLNX86.mat", "{testunicode: " + unicode + "}"},
        // Not read: damaged files, and kinds the README names.
        {"bad_miuint32.mat", "the variable 'an_array' is damaged (it declares 21474836490 elements but its real data holds 10)"},
        {"broken_utf8.mat", "the variable 'bad_string' is damaged (its text is not valid UTF-8)"},
        {"corrupted_zlib_checksum.mat", "corrupt compressed data (its checksum does not match)"},
        {"corrupted_zlib_data.mat", "truncated (the compressed data ends early)"},
        {"malformed1.mat", "truncated (a variable's data is cut short)"},
        // A 1 x 1 character field whose text element holds no byte.
        {"nasty_duplicate_fieldnames.mat", "the variable 'Summary' is damaged (it declares 1 characters but holds 0 bytes)"},
        {"logical_sparse.mat", "the variable 'sp_log_5_4' is a MATLAB sparse, which cannot be read"},
        {"parabola.mat", "the variable 'parabola' is a MATLAB function handle, which cannot be read"},
        {"some_functions.mat", "the variable 'sqr' is a MATLAB function handle, which cannot be read"},
        {"sqr.mat", "the variable 'sqr' is a MATLAB function handle, which cannot be read"},
        {"testfunc_7.4_GLNX86.mat", "the variable 'testfunc' is a MATLAB function handle, which cannot be read"},
        {"testsparsefloat_7.4_GLNX86.mat", "the variable 'testsparsefloat' is a MATLAB sparse, which cannot be read"},
        {"test_mat4_le_floats.mat", kNotVersion5Short},
        {"testvec_4_GLNX86.mat", kNotVersion5Short},
    };
    // The same variables as saved by several MATLAB versions (5.3 to 7.4).
    const std::map<std::string, std::string> by_kind = {
        {"test3dmatrix", "{test3dmatrix: " + cube + "}"},
        {"testcell", "{testcell: [\"This cell contains this string and 3 arrays of increasing length\", 1, [array 1 2: 1 "
                     "2], [array 1 3: 1 2 3]]}"},
        {"testcellnest", "{testcellnest: [1, [2, 3, [4, 5]]]}"},
        {"testdouble", std::string("{testdouble: ") + kTheta + "}"},
        {"testemptycell", "{testemptycell: [1, 2, [array 0 0:], [array 0 0:], 3]}"},
        {"testmatrix", std::string("{testmatrix: ") + kMatrix + "}"},
        {"testminus", "{testminus: -1}"},
        {"testonechar", "{testonechar: \"r\"}"},
        {"teststring", "{teststring: \"\"Do nine men interpret?\" \"Nine men,\" I nod.\"}"},
        {"teststringarray", "{teststringarray: [\"one  \", \"two  \", \"three\"]}"},
        {"teststructarr", "{teststructarr: [{one: 1, two: 2}, {one: \"number 1\", two: \"number 2\"}]}"},
        {"teststructnest", "{teststructnest: {one: 1, two: {three: \"number 3\"}}}"},
        {"testcomplex", "the variable 'testcomplex' is complex, which cannot be read"},
        {"testobject", "the variable 'testobject' is a MATLAB object, which cannot be read"},
        {"testsparse", "the variable 'testsparse' is a MATLAB sparse, which cannot be read"},
        {"testsparsecomplex", "the variable 'testsparsecomplex' is complex, which cannot be read"},
        {"teststruct", "the variable 'teststruct.complexfield' is complex, which cannot be read"},
    };
    for (const auto& [kind, expected] : by_kind) {
        for (const char* version : {"_6.1_SOL2", "_6.5.1_GLNX86", "_7.1_GLNX86", "_7.4_GLNX86"})
            out[kind + version + ".mat"] = expected;
    }
    out.erase("testemptycell_6.1_SOL2.mat");
    out["testemptycell_5.3_SOL2.mat"] = by_kind.at("testemptycell");
    // Version 4 files.
    for (const char* kind : {"testcomplex", "testmatrix", "testmulti", "testsparse", "testsparsecomplex", "teststring",
                             "teststringarray"})
        out[std::string(kind) + "_4.2c_SOL2.mat"] = kNotVersion5;
    for (const char* kind : {"testdouble", "testminus", "testonechar"})
        out[std::string(kind) + "_4.2c_SOL2.mat"] = kNotVersion5Short;
    return out;
}

}  // namespace

TEST(RealFiles, ScipyMatlabTestFilesReadAsTheReadmeSays) {
    const std::string data = package_folder("scipy/io/matlab/tests/data");
    if (data.empty()) GTEST_SKIP() << "python3-scipy is not installed (scripts/install-deps installs it)";
    std::map<std::string, std::string> mat_files;
    for (const auto& [name, path] : files_below(data, "."))
        if (name.size() > 4 && name.substr(name.size() - 4) == ".mat") mat_files[name] = path;
    run_each(mat_files, ".mat", fileio_test::kMatReaders);
    for (const auto& [file, expected] : scipy_expectations(data)) {
        const std::string p = data + "/" + file;
        ASSERT_TRUE(QFile::exists(QString::fromStdString(p))) << file << " is no longer shipped: update the table";
        std::string got;
        const std::string reason = reason_of([&] { got = describe(Value(FileIO::read_mat_file(p))); });
        EXPECT_EQ(reason == kRead ? got : reason, expected) << file;
    }
    // MATLAB's hidden workspace data after a function handle is passed over:
    // the volume and segmentation readers find nothing of their kind, without an error.
    for (const char* file : {"parabola.mat", "sqr.mat", "some_functions.mat"}) {
        const std::string p = data + "/" + file;
        EXPECT_EQ(outcome([&] {
                      EXPECT_EQ(FileIO::read_mat_oct_file(p), nullptr) << file;
                      EXPECT_EQ(FileIO::read_curve_mat_file(p), nullptr) << file;
                  }),
                  kRead)
            << file;
    }
}
