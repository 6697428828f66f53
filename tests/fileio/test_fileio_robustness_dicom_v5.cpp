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
