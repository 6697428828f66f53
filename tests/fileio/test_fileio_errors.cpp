// Every reader refuses a missing, empty, truncated or malformed file with an
// error that names the file and the reason.

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <matio.h>
#include <zlib.h>

#include <functional>

#include "fileio_test_util.h"
#include "mat_writer.h"
#include "quilmo/Errors.h"
#include "quilmo/utils/FileIO.h"

using namespace quilmo;
namespace FileIO = quilmo::utils::FileIO;
using fileio_test::Scratch;

namespace {

using ReadFn = std::function<void(const std::string&)>;

// Writes `content` through zlib's gzip writer into tmp.gz and returns the file's bytes, so a case
// can hold any payload wrapped as a gzip stream. Each call reuses tmp.gz, which is fine because
// the bytes are returned as a string before the next call.
std::string gzip_of(const Scratch& s, const std::string& content) {
    const std::string p = s.path("tmp.gz");
    gzFile f = gzopen(p.c_str(), "wb");
    // gzwrite takes an unsigned length; the payloads here are far below its limit, the largest
    // being the 50 MB nulls.qlm content.
    gzwrite(f, content.data(), static_cast<unsigned>(content.size()));
    gzclose(f);
    return Scratch::read(p);
}

// Builds a version 5 file of a 4 x 5 x 6 volume through the shared helper and returns its bytes;
// the cut.mat, cut2.mat and head.mat cases are taken from these bytes.
std::string valid_mat(const Scratch& s) {
    const std::string p = s.path("valid.mat");
    fileio_test::write_mat_volume(p, MAT_FT_MAT5, {4, 5, 6}, 1.0);
    return Scratch::read(p);
}

std::string valid_dicom(const Scratch& s) {
    DcmFileFormat ff;
    DcmDataset* ds = ff.getDataset();
    ds->putAndInsertUint16(DCM_Rows, 16);
    ds->putAndInsertUint16(DCM_Columns, 16);
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 16);
    ds->putAndInsertUint16(DCM_HighBit, 15);
    ds->putAndInsertString(DCM_NumberOfFrames, "8");
    std::vector<Uint16> px(8 * 16 * 16, 7);
    ds->putAndInsertUint16Array(DCM_PixelData, px.data(), px.size());
    const std::string p = s.path("valid.dcm");
    ff.saveFile(p.c_str(), EXS_LittleEndianExplicit);
    return Scratch::read(p);
}

// Lays out a header as "QRAW", a 2-byte version, a fixed 2-byte 3, three 4-byte counts f, r, c and
// a 4-byte zero: 4 + 2 + 2 + 12 + 4 = 24 bytes. The foct cases vary the version and counts and
// append data after it, such as 10 bytes where 2 * 3 * 4 elements are declared.
std::string raw_header(std::uint16_t version, std::uint32_t f, std::uint32_t r, std::uint32_t c) {
    std::string h = "QRAW";
    // Appends the raw bytes of the value, so each field's width comes from the argument's type;
    // that is why the constants are given as std::uint16_t and std::uint32_t.
    auto put = [&h](auto v) { h.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(version);
    put(std::uint16_t{3});
    put(f);
    put(r);
    put(c);
    put(std::uint32_t{0});
    return h;
}

// Keeps the first size / 2 bytes, rounding down, so a 7-byte string gives 3; used to make
// truncated copies of valid files.
std::string half(const std::string& s) { return s.substr(0, s.size() / 2); }

// Little-endian fields of the .qlm content.
std::string u64(std::uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }
// Four-byte counterpart of u64, used inside the zeroaxis.qlm payload.
std::string u32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
// A map of one entry "a" whose value is `value` (tag and payload).
std::string map_of_a(const std::string& value) { return "\x07" + u64(1) + u64(1) + "a" + value; }

}  // namespace

// A path in the scratch folder that was never written must make every one of the thirteen readers
// throw FileNotFoundError, and the message must contain the path.
TEST(FileErrors, MissingFileIsFileNotFoundForEveryReader) {
    Scratch s;
    const std::string p = s.path("missing.any");
    const std::vector<ReadFn> readers = {
        [](auto& p) { FileIO::read_foct_file(p); },       [](auto& p) { FileIO::read_ioct_file(p); },
        [](auto& p) { FileIO::read_ssada_file(p); },      [](auto& p) { FileIO::read_octa_file(p); },
        [](auto& p) { FileIO::read_mat_file(p); },        [](auto& p) { FileIO::read_mat_oct_file(p); },
        [](auto& p) { FileIO::read_mat_octa_file(p); },   [](auto& p) { FileIO::read_curve_mat_file(p); },
        [](auto& p) { FileIO::read_dicom_file(p); },      [](auto& p) { FileIO::read_curve_dicom_file(p); },
        [](auto& p) { FileIO::read_curve_json_file(p); }, [](auto& p) { FileIO::read_qlm_file(p); },
        [](auto& p) { FileIO::read_curve_qlm_file(p); },
    };
    // Loops by index so a failure names the reader by its position in the list. An exception of
    // any other type is not caught here and fails the test through gtest.
    for (std::size_t i = 0; i < readers.size(); ++i) {
        try {
            readers[i](p);
            // Reached only when the reader returned without throwing.
            ADD_FAILURE() << "reader " << i << " read a missing file";
        } catch (const FileNotFoundError& e) {
            // Only requires the path to appear somewhere in the message, not where.
            EXPECT_NE(std::string(e.what()).find(p), std::string::npos) << e.what();
        }
    }
    // A folder is not a file either.
    EXPECT_THROW(FileIO::read_qlm_file(s.dir.path().toStdString()), FileNotFoundError);
}

// Each case writes its bytes under its own name, runs one reader on it, and needs an error that
// quotes the path and contains the case's reason.
TEST(FileErrors, EmptyTruncatedAndMalformedFilesNameTheFileAndTheReason) {
    Scratch s;
    std::string qlm_file = s.path("valid.qlm");
    // A real record is written first so that cut.qlm can be made from half of genuine output
    // rather than invented bytes.
    FileIO::write_curve_qlm_file(qlm_file, fileio_test::sample_record());
    const std::string qlm = Scratch::read(qlm_file);
    // The uncompressed prefix of a .qlm payload: the QLMDATA mark, a NUL and a 4-byte version of
    // 1. newer.qlm differs only by a 2 in that field. The explicit std::string pieces and the
    // length argument keep the embedded zero bytes, which a plain literal would stop at.
    const std::string qlm_content = std::string("QLMDATA") + '\0' + std::string("\x01\0\0\0", 4);
    std::string json_file = s.path("valid.json");
    FileIO::write_curve_json_file(json_file, fileio_test::sample_record());
    const std::string json = Scratch::read(json_file);
    const std::string mat = valid_mat(s);
    const std::string dcm = valid_dicom(s);

    const ReadFn qlm_read = [](auto& p) { FileIO::read_qlm_file(p); };
    const ReadFn seg_qlm_read = [](auto& p) { FileIO::read_curve_qlm_file(p); };
    const ReadFn json_read = [](auto& p) { FileIO::read_curve_json_file(p); };
    const ReadFn raw_read = [](auto& p) { FileIO::read_foct_file(p); };
    const ReadFn mat_read = [](auto& p) { FileIO::read_mat_file(p); };
    const ReadFn mat_oct_read = [](auto& p) { FileIO::read_mat_oct_file(p); };
    const ReadFn dcm_read = [](auto& p) { FileIO::read_dicom_file(p); };

    // One refusal check: the file name to write, its contents, the reader to run and a substring
    // the error must contain.
    struct Case {
        const char* name;
        std::string bytes;
        ReadFn read;
        const char* reason;
    } cases[] = {
        {"empty.qlm", "", qlm_read, "the file is empty"},
        {"text.qlm", "hello, not compressed", qlm_read, "not gzip-compressed"},
        {"cut.qlm", half(qlm), qlm_read, "truncated"},
        {"nomark.qlm", gzip_of(s, "some other gzip content"), qlm_read, "no QLMDATA mark"},
        {"newer.qlm", gzip_of(s, std::string("QLMDATA") + '\0' + std::string("\x02\0\0\0", 4)), qlm_read,
         "unsupported format version 2"},
        {"short.qlm", gzip_of(s, qlm_content + std::string("\x07\x05\0\0\0\0\0\0\0", 9)), qlm_read, "larger than the data"},
        {"zeroaxis.qlm", gzip_of(s, qlm_content + map_of_a("\x05" + u32(2) + u64(0) + u64(std::uint64_t{1} << 63))),
         qlm_read, "an array of more than"},
        {"nulls.qlm", gzip_of(s, qlm_content + map_of_a("\x06" + u64(50000000) + std::string(50000000, '\0'))), qlm_read,
         "more than 1048576 list items"},
        {"count.qlm", gzip_of(s, qlm_content + std::string("\x07\0\0\0\0\0\x01\0\0", 9)), qlm_read, "larger than the data"},
        {"notmap.qlm", gzip_of(s, qlm_content + std::string("\x02\x05\0\0\0\0\0\0\0", 9)), qlm_read, "not a map"},
        {"norecord.qlm", gzip_of(s, qlm_content + std::string("\x07\0\0\0\0\0\0\0\0", 9)), seg_qlm_read,
         "no segmentation record"},
        {"empty.json", "", json_read, "the file is empty"},
        {"cut.json", half(json), json_read, "malformed JSON"},
        {"list.json", "[1, 2]", json_read, "not a segmentation file"},
        {"nocurves.json", R"({"permute": "0,1,2"})", json_read, "no 'curves'"},
        {"ragged.json", R"({"curves": {"ILM": [[1, 2], [3]]}})", json_read, "rows of equal length"},
        {"word.json", R"({"curves": {"ILM": [["a"]]}})", json_read, "not a number"},
        {"newer.json", R"({"version": 2, "curves": {}})", json_read, "later version"},
        {"size.json", R"({"curves": {}, "volume_size": [2.5, 3, 4]})", json_read, "whole sizes"},
        {"empty.foct", "", raw_read, "the file is empty"},
        {"cut.foct", raw_header(1, 2, 3, 4) + std::string(10, '\0'), raw_read, "truncated"},
        {"long.foct", raw_header(1, 1, 1, 1) + std::string(8, '\0'), raw_read, "longer than its header says"},
        {"zero.foct", raw_header(1, 0, 3, 4), raw_read, "empty shape"},
        {"newer.foct", raw_header(9, 1, 1, 1) + std::string(4, '\0'), raw_read, "unsupported format version 9"},
        {"head.foct", "QRAW\x01", raw_read, "truncated header"},
        {"odd.foct", std::string(1000, '\0'), raw_read, "fits no known scan size"},
        {"empty.mat", "", mat_read, "the file is empty"},
        {"text.mat", std::string(200, 'x'), mat_read, "not a MATLAB data file"},
        {"cut.mat", half(mat), mat_read, "truncated"},
        {"cut2.mat", half(mat), mat_oct_read, "truncated"},
        {"head.mat", mat.substr(0, 100), mat_read, "MATLAB"},
        {"empty.dcm", "", dcm_read, "the file is empty"},
        {"text.dcm", std::string(300, 'x'), dcm_read, "not a readable DICOM file"},
        {"cut.dcm", half(dcm), dcm_read, "DICOM"},
    };
    // All cases share one Scratch folder but use distinct names. The loop catches any
    // std::exception, so only the message text, not the error type, is checked here.
    for (const auto& c : cases) {
        const std::string p = s.write(c.name, c.bytes);
        try {
            c.read(p);
            ADD_FAILURE() << c.name << " was read";
        } catch (const std::exception& e) {
            const std::string what = e.what();
            // The quotes around the path make the check require the whole path as the error prints
            // it, not just a prefix of it.
            EXPECT_NE(what.find("'" + p + "'"), std::string::npos) << c.name << ": " << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << c.name << ": " << what;
        }
    }
}
