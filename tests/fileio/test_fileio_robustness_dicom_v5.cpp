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
