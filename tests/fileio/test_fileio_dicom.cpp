// DICOM files written through DCMTK read back as volumes, images and records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/dcmjpeg/djrploss.h>
#include <dcmtk/dcmjpls/djencode.h>
#include <dcmtk/dcmjpls/djrparam.h>

#include <cmath>

#include "dicom_bytes.h"
#include "fileio_test_util.h"
#include "quilmo/utils/FileIO.h"

using namespace quilmo;
namespace FileIO = quilmo::utils::FileIO;
using fileio_test::Scratch;

namespace {

// A grayscale dataset of `frames` x rows x cols; frames = 0 writes no Number of Frames.
DcmFileFormat image(int frames, Uint16 rows, Uint16 cols, Uint16 bits) {
    // Builds a one-sample, unsigned, MONOCHROME2 dataset whose Bits Stored equals Bits Allocated.
    // No pixel data is added here; each caller inserts its own PixelData or FloatPixelData and may
    // overwrite or delete these attributes.
    DcmFileFormat ff;
    DcmDataset* ds = ff.getDataset();
    // dcmGenerateUniqueIdentifier writes the new UID into this buffer and returns it; a DICOM UID
    // is at most 64 characters, so 100 leaves room.
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    ds->putAndInsertUint16(DCM_Rows, rows);
    ds->putAndInsertUint16(DCM_Columns, cols);
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_BitsAllocated, bits);
    ds->putAndInsertUint16(DCM_BitsStored, bits);
    // High Bit is bits − 1, so the stored bits fill the whole allocated word (16 bits gives high
    // bit 15).
    ds->putAndInsertUint16(DCM_HighBit, bits - 1);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    // Number of Frames is written only when positive. With 0 the reader sees a single image and
    // returns two axes, as the test of a single image expects.
    if (frames > 0) ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str());
    return ff;
}

std::string save(DcmFileFormat& ff, const std::string& path) {
    // EXPECT rather than ASSERT, so the path comes back even when saving fails; the following read
    // then fails and shows the problem.
    EXPECT_TRUE(ff.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    return path;
}

}  // namespace

// Pixel values are 1000 + 10 × i for i from 0 to 59, laid out frame by frame, then row, then
// column. Index (f, r, c) is f × 20 + r × 5 + c. So (2, 3, 4) is 59, the largest value, and (1, 0,
// 2) is 22.
TEST(DicomFile, MultiFrameVolumeReadsRawOrScaledTo8Bit) {
    Scratch s;
    DcmFileFormat ff = image(3, 4, 5, 16);
    std::vector<Uint16> px(3 * 4 * 5);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<Uint16>(1000 + 10 * i);
    ff.getDataset()->putAndInsertUint16Array(DCM_PixelData, px.data(), px.size());
    const auto p = save(ff, s.path("vol.dcm"));

    auto raw = FileIO::read_dicom_file(p, false);
    ASSERT_TRUE(raw);
    ASSERT_EQ(raw->shape(), (Array::shape_type{3, 4, 5}));
    EXPECT_EQ((*raw)(2, 3, 4), 1000.0f + 10.0f * 59);
    EXPECT_EQ((*raw)(1, 0, 2), 1000.0f + 10.0f * 22);

    // Without the flag the reader stretches the stored range to 0..255. 1000 maps to 0 and 1590
    // maps to 255. Index 22 gives 22 × 255 / 59 ≈ 95.08, which is rounded to 95.
    auto u8 = FileIO::read_dicom_file(p);
    EXPECT_EQ((*u8)(0, 0, 0), 0.0f);
    EXPECT_EQ((*u8)(2, 3, 4), 255.0f);
    EXPECT_EQ((*u8)(1, 0, 2), std::nearbyint(22 * 255.0f / 59));
}

TEST(DicomFile, SingleImageWithoutFrameCountIsTwoAxesAnd8BitStaysAsStored) {
    Scratch s;
    // An 8-bit image of 2 × 3 with no frame count. The value 200 shows that values above 127 stay
    // unsigned, as stored.
    DcmFileFormat ff = image(0, 2, 3, 8);
    Uint8 px[6] = {3, 4, 5, 6, 7, 200};
    ff.getDataset()->putAndInsertUint8Array(DCM_PixelData, px, 6);
    auto img = FileIO::read_dicom_file(save(ff, s.path("img.dcm")));
    ASSERT_TRUE(img);
    EXPECT_EQ(*img, (Array{{3, 4, 5}, {6, 7, 200}}));
}

TEST(DicomFile, LayerBoundariesBecomeARecordAndAnImageIsNotOne) {
    Scratch s;
    // The dataset has one frame per boundary key, each frame 2 rows × 3 columns. Note that
    // `frames` is passed as the row count here.
    const std::size_t frames = 2, cols = 3, n = LAYER_BOUNDARY_KEYS.size();
    DcmFileFormat ff = image(static_cast<int>(n), frames, cols, 32);
    DcmDataset* ds = ff.getDataset();
    // Float pixel data carries no Bits Stored, High Bit or Pixel Representation, so the attributes
    // written by image() are removed.
    ds->findAndDeleteElement(DCM_BitsStored);
    ds->findAndDeleteElement(DCM_HighBit);
    ds->findAndDeleteElement(DCM_PixelRepresentation);
    // This Content Label is what marks the dataset as layer boundaries; the image read further
    // down lacks it and is refused.
    ds->putAndInsertString(DCM_ContentLabel, "LAYER_BOUNDARIES");
    std::vector<Float32> depth(n * frames * cols);
    for (std::size_t i = 0; i < depth.size(); ++i) depth[i] = static_cast<Float32>(i) + 0.5f;
    ds->putAndInsertFloat32Array(DCM_FloatPixelData, depth.data(), depth.size());
    auto rec = FileIO::read_curve_dicom_file(save(ff, s.path("seg.dcm")));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->curves.keys(), std::vector<std::string>(LAYER_BOUNDARY_KEYS.begin(), LAYER_BOUNDARY_KEYS.end()));
    // depth[i] is i + 0.5. ILM receiving 6.5..11.5 means it reads frame 1, values 6..11, which is
    // the second key of LAYER_BOUNDARY_KEYS.
    EXPECT_EQ(rec->curves.at("ILM"), (Curve{{6.5, 7.5, 8.5}, {9.5, 10.5, 11.5}}));
    EXPECT_EQ(rec->permute, "0,1,2");

    // A plain 8-bit image with no boundary label; read_curve_dicom_file must throw a runtime_error
    // naming it "not a layer segmentation".
    DcmFileFormat img = image(0, 2, 3, 8);
    Uint8 px[6] = {};
    img.getDataset()->putAndInsertUint8Array(DCM_PixelData, px, 6);
    const auto p = save(img, s.path("img.dcm"));
    try {
        FileIO::read_curve_dicom_file(p);
        FAIL() << "an image is not a segmentation";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("not a layer segmentation"), std::string::npos) << e.what();
    }
}

namespace {

using fileio_test::DicomBytes;
using fileio_test::DicomSyntax;

// Gives six values, one per pixel of the 2 × 1 × 3 image built in the test below.
std::vector<std::int64_t> sample_values(int bits, bool is_signed) {
    // Each set holds values whose bytes or 16-bit halves differ, so a value read
    // in the wrong byte or word order cannot come back right by chance.
    switch (bits) {
        case 8: return is_signed ? std::vector<std::int64_t>{0, 1, -1, 127, -128, -2}
                                 : std::vector<std::int64_t>{0, 1, 127, 128, 255, 200};
        case 16: return is_signed ? std::vector<std::int64_t>{0, -1, 0x1234, -0x8000, 0x7fff, 0x00ff}
                                  : std::vector<std::int64_t>{0, 1, 0x1234, 0x8000, 0xffff, 0x00ff};
        // The LL suffix matters: 0x80000000 alone is an unsigned int, and negating it would stay
        // positive. As long long it becomes −2147483648, the least signed 32-bit value.
        default: return is_signed ? std::vector<std::int64_t>{0, -1, 0x12340000, 0x00010002, -0x10000, -0x80000000LL}
                                  : std::vector<std::int64_t>{0, 1, 0x12340000, 0x00010002, 0xffff0000, 0x80000000};
    }
}

}  // namespace

TEST(DicomFile, IntegerPixelsReadExactlyInEveryWidthSignAndByteOrder) {
    Scratch s;
    // The three uncompressed syntaxes. Explicit big endian swaps the bytes of each value, so each
    // width is checked in both byte orders.
    const std::pair<const char*, DicomSyntax> syntaxes[] = {
        {"implicit LE", fileio_test::kImplicitLE}, {"explicit LE", fileio_test::kExplicitLE},
        {"explicit BE", fileio_test::kExplicitBE}};
    for (const auto& [syntax_name, syntax] : syntaxes)
        for (int bits : {8, 16, 32})
            for (bool is_signed : {false, true}) {
                const std::string what = std::string(syntax_name) + ", " + std::to_string(bits) + " bits, " +
                                         (is_signed ? "signed" : "unsigned");
                const auto values = sample_values(bits, is_signed);
                // Each case is 2 frames of 1 × 3 in the given syntax, width and sign. The same
                // file name is rewritten on every iteration.
                const std::string p =
                    s.write("px.dcm", fileio_test::dicom_image(syntax, 2, 1, 3, bits, is_signed).pixels(values, bits).file());
                ArrayPtr a;
                try {
                    // A failed read is recorded with its case name and the loop goes on, so one
                    // bad combination does not hide the others.
                    a = FileIO::read_dicom_file(p, false);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << what << ": " << e.what();
                    continue;
                }
                ASSERT_EQ(a->shape(), (Array::shape_type{2, 1, 3})) << what;
                for (std::size_t i = 0; i < values.size(); ++i)
                    EXPECT_EQ(a->data()[i], static_cast<float>(values[i])) << what << ", value " << i;
            }
}

TEST(DicomFile, RescaleIsAppliedToTheStoredValues) {
    Scratch s;
    // Signed 16-bit, explicit big endian, 1 × 2 with no frame count. Intercept (0028,1052) is −10
    // and slope (0028,1053) is 2.5. So 4 gives 4 × 2.5 − 10 = 0, and −2 gives −2 × 2.5 − 10 = −15.
    DicomBytes d = fileio_test::dicom_image(fileio_test::kExplicitBE, 0, 1, 2, 16, true);
    d.text(0x0028, 0x1052, "DS", "-10").text(0x0028, 0x1053, "DS", "2.5").pixels({4, -2}, 16);
    EXPECT_EQ(*FileIO::read_dicom_file(s.write("r.dcm", d.file()), false), (Array{{0.0f, -15.0f}}));
}

TEST(DicomFile, LargeVolumeIsRescaledStretchedAndInvertedInEveryPart) {
    // Big enough to be converted in several parts at once; every value checked.
    Scratch s;
    // 6 × 300 × 320 = 576000 values. (i × 7919) mod 50021 − 20000 keeps each one within
    // −20000..30020, which fits in signed 16 bits.
    const int frames = 6, rows = 300, cols = 320;
    std::vector<std::int64_t> stored(static_cast<std::size_t>(frames) * rows * cols);
    for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<std::int64_t>((i * 7919) % 50021) - 20000;
    // These must match the Rescale Intercept "-3" and Rescale Slope "0.75" written as text below.
    const double slope = 0.75, intercept = -3;
    const auto [lo, hi] = std::minmax_element(stored.begin(), stored.end());
    // The slope is positive, so the smallest stored value gives the smallest rescaled value. The
    // range is taken after rescaling, as the 8-bit stretch uses it.
    const double min = *lo * slope + intercept, range = (*hi - *lo) * slope;
    for (const char* photometric : {"MONOCHROME2", "MONOCHROME1"}) {
        DicomBytes d = fileio_test::dicom_image(fileio_test::kExplicitLE, frames, rows, cols, 16, true, photometric);
        d.text(0x0028, 0x1052, "DS", "-3").text(0x0028, 0x1053, "DS", "0.75").pixels(stored, 16);
        const std::string p = s.write("big.dcm", d.file());
        // MONOCHROME1 is checked only in the 8-bit read, where the expected value becomes 255 − v.
        // Raw values are expected as rescaled, not inverted.
        const bool inverted = std::string(photometric) == "MONOCHROME1";
        for (const bool as_uint8 : {false, true}) {
            const auto a = FileIO::read_dicom_file(p, as_uint8);
            ASSERT_EQ(a->shape(), (Array::shape_type{frames, rows, cols}));
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < stored.size(); ++i) {
                double v = stored[i] * slope + intercept;
                // The expected 8-bit value stretches the rescaled minimum to 0 and the maximum to
                // 255, then rounds to the nearest integer.
                if (as_uint8) v = std::nearbyint((v - min) * 255.0 / range);
                if (as_uint8 && inverted) v = 255.0 - v;
                // Every wrong value is counted, but only the first three are printed.
                if (a->data()[i] != static_cast<float>(v) && wrong++ < 3)
                    ADD_FAILURE() << photometric << (as_uint8 ? " 8-bit" : " raw") << " value " << i << ": "
                                  << a->data()[i] << ", expected " << v;
            }
            EXPECT_EQ(wrong, 0u) << photometric << (as_uint8 ? " 8-bit" : " raw");
        }
    }
}

TEST(DicomFile, HeadersThatContradictTheirDataAreRefused) {
    Scratch s;
    const DicomSyntax le = fileio_test::kExplicitLE;
    // Each image is 2 × 2, so a frame holds 4 pixels. The lists of 4, 8 and 12 sevens either match
    // frames × 4 or contradict it.
    auto image = [&](int frames, int bits) { return fileio_test::dicom_image(le, frames, 2, 2, bits); };
    const std::vector<std::int64_t> four(4, 7), eight(8, 7), twelve(12, 7);
    struct Case {
        const char* name;
        DicomBytes file;
        const char* reason;
        const char* also = "";  // a second part the message must hold
    };
    // Sizes traced: 2 frames of 8 bits need 8 bytes but get 16. Two frames need 8 values but get
    // 12. Three frames need 12 values but get 8. 2e9 frames of 4096 × 4096 at 32 bits would need
    // far more than the 16 bytes given.
    std::vector<Case> cases = {
        {"8 bits allocated over 16-bit data", image(2, 8).pixels(eight, 16), "pixel data"},
        {"fewer frames declared than stored", image(2, 16).pixels(twelve, 16), "pixel data"},
        {"pixel data cut short", image(3, 16).pixels(eight, 16), "pixel data"},
        {"huge frame count over a few bytes", fileio_test::dicom_image(le, 2000000000, 4096, 4096, 32).pixels(four, 32),
         "pixel data"},
        {"bits stored 0", image(1, 16).us(0x0028, 0x0101, 0).pixels(four, 16), "Bits Stored"},
        {"bits stored 40", image(1, 16).us(0x0028, 0x0101, 40).pixels(four, 16), "Bits Stored"},
        {"bits allocated 12", image(1, 16).us(0x0028, 0x0100, 12).pixels(four, 16), "Bits Allocated"},
        {"rescale slope 0", image(1, 16).text(0x0028, 0x1053, "DS", "0").pixels(four, 16), "Rescale Slope"},
        {"rescale slope infinite", image(1, 16).text(0x0028, 0x1053, "DS", "1e999").pixels(four, 16), "Rescale Slope"},
        {"rescale slope not a number", image(1, 16).text(0x0028, 0x1053, "DS", "NaN").pixels(four, 16), "Rescale Slope"},
        {"rescale intercept infinite", image(1, 16).text(0x0028, 0x1052, "DS", "-1e999").pixels(four, 16),
         "Rescale Intercept"},
        {"RGB with one sample", fileio_test::dicom_image(le, 1, 2, 2, 8, false, "RGB").pixels(four, 8), "colour"},
        {"zero rows", fileio_test::dicom_image(le, 1, 0, 2, 16).pixels({}, 16), "empty image"},
        {"JPEG 2000", fileio_test::dicom_image(fileio_test::kJpeg2000, 1, 2, 2, 16).fragments({std::string(40, 'j')}),
         "transfer syntax, JPEG 2000", "is not supported"},
    };
    // Every case rewrites the same bad.dcm before reading it.
    for (auto& c : cases) {
        const std::string p = s.write("bad.dcm", c.file.file());
        try {
            FileIO::read_dicom_file(p, false);
            ADD_FAILURE() << c.name << ": read";
        } catch (const std::exception& e) {
            const std::string what = e.what();
            // Each refusal must carry the documented prefix. `also` defaults to "", and find("")
            // is 0, so a case without it passes that check.
            EXPECT_EQ(what.rfind("Cannot read '" + p + "': ", 0), 0u) << c.name << ": " << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << c.name << ": " << what;
            EXPECT_NE(what.find(c.also), std::string::npos) << c.name << ": " << what;
        }
    }
}

// Every compressed transfer syntax the reader takes: lossless ones give back
// exactly the values written, lossy ones values close to them.
TEST(DicomFile, CompressedPixelDataDecodesInEveryReadSyntax) {
    // Lossy coding moves the values to the range the image uses; the encoder
    // then records the modality rescale that takes them back.
    DJEncoderRegistration::registerCodecs(ECC_lossyYCbCr, EUC_default, OFFalse, 0, 0, 0, OFTrue, ESS_422, OFTrue, OFFalse,
                                          0, 0, 0.0, 0.0, 0, 0, 0, 0, OFTrue, /*pUseModalityRescale=*/OFTrue);
    // Registering the JPEG, JPEG-LS and RLE encoders lets chooseRepresentation compress the
    // dataset in memory before it is saved.
    DJLSEncoderRegistration::registerCodecs();
    DcmRLEEncoderRegistration::registerCodecs();
    // Lossless JPEG uses prediction 1 with point transform 0. Lossy JPEG uses quality 95. JPEG-LS
    // near-lossless allows a deviation of 2, which matches that case's tolerance.
    const DJ_RPLossless lossless(1, 0);
    const DJ_RPLossy lossy(95);
    const DJLSRepresentationParameter ls_lossless(0, OFTrue);
    const DJLSRepresentationParameter ls_near(2, OFFalse);
    struct Case {
        const char* name;
        E_TransferSyntax syntax;
        const DcmRepresentationParameter* params;
        Uint16 bits_stored;  // in 8 (up to 8) or 16 bits allocated
        double tolerance;
    };
    const Case cases[] = {
        {"JPEG baseline", EXS_JPEGProcess1, &lossy, 8, 3},
        {"JPEG extended, 12 bits", EXS_JPEGProcess2_4, &lossy, 12, 8},
        {"JPEG progressive", EXS_JPEGProcess10_12, &lossy, 8, 3},
        {"JPEG lossless", EXS_JPEGProcess14, &lossless, 16, 0},
        {"JPEG lossless, first-order prediction", EXS_JPEGProcess14SV1, &lossless, 16, 0},
        {"JPEG-LS lossless", EXS_JPEGLSLossless, &ls_lossless, 16, 0},
        {"JPEG-LS near-lossless", EXS_JPEGLSLossy, &ls_near, 16, 2},
        {"RLE lossless", EXS_RLELossless, nullptr, 16, 0},
    };
    Scratch s;
    const Uint16 frames = 2, rows = 16, cols = 16;
    for (const auto& c : cases) {
        // Up to 8 stored bits use 8 bits allocated, otherwise 16; the 12-bit JPEG case stores 12
        // of 16.
        const Uint16 allocated = c.bits_stored <= 8 ? 8 : 16;
        DcmFileFormat ff = image(frames, rows, cols, allocated);
        DcmDataset* ds = ff.getDataset();
        // These overwrite the Bits Stored and High Bit that image() set equal to Bits Allocated.
        ds->putAndInsertUint16(DCM_BitsStored, c.bits_stored);
        ds->putAndInsertUint16(DCM_HighBit, c.bits_stored - 1);
        // A smooth ramp over the stored range: lossy coding keeps it close.
        const double top = std::ldexp(1.0, c.bits_stored) - 1;
        std::vector<double> expected(std::size_t{frames} * rows * cols);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const std::size_t f = i / (rows * cols), r = i / cols % rows, col = i % cols;
            // The largest factor, at frame 1, row 15, column 15, is 0.1 + 0.3 + 0.225 + 0.2 =
            // 0.825. The smallest is 0.1. So the ramp always stays inside 0..top.
            expected[i] = std::floor(top * (0.1 + 0.02 * double(r) + 0.015 * double(col) + 0.2 * double(f)));
        }
        if (allocated == 8) {
            std::vector<Uint8> px(expected.begin(), expected.end());
            ds->putAndInsertUint8Array(DCM_PixelData, px.data(), px.size());
        } else {
            std::vector<Uint16> px(expected.begin(), expected.end());
            ds->putAndInsertUint16Array(DCM_PixelData, px.data(), px.size());
        }
        const std::string p = s.path("compressed.dcm");
        // RLE takes null parameters. The file is then saved in the same syntax, so its pixel data
        // is written compressed.
        ASSERT_TRUE(ds->chooseRepresentation(c.syntax, c.params).good()) << c.name;
        ASSERT_TRUE(ff.saveFile(p.c_str(), c.syntax).good()) << c.name;
        ArrayPtr a;
        try {
            a = FileIO::read_dicom_file(p, false);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
            continue;
        }
        ASSERT_EQ(a->shape(), (Array::shape_type{frames, rows, cols})) << c.name;
        double worst = 0;
        // This is the largest absolute error over all pixels. A tolerance of 0 demands that
        // lossless syntaxes return every value exactly.
        for (std::size_t i = 0; i < expected.size(); ++i) worst = std::max(worst, std::fabs(a->data()[i] - expected[i]));
        EXPECT_LE(worst, c.tolerance) << c.name;
    }
}

TEST(DicomFile, OnlyTheStoredBitsCountAndFloatPixelDataReadsExactly) {
    Scratch s;
    const DicomSyntax le = fileio_test::kExplicitLE;
    // 12 of 16 bits stored: the high bits hold something else (an overlay) and are dropped.
    const std::vector<std::int64_t> words = {0x0fff, 0xf001, 0x0800, 0xa7ff};
    for (bool is_signed : {false, true}) {
        DicomBytes d = fileio_test::dicom_image(le, 0, 1, 4, 16, is_signed);
        // (0028,0101) is Bits Stored and (0028,0102) is High Bit, so 12 bits are stored with the
        // high bit at 11.
        d.us(0x0028, 0x0101, 12).us(0x0028, 0x0102, 11).pixels(words, 16);
        const Array expected = is_signed ? Array{{-1, 1, -2048, 2047}} : Array{{4095, 1, 2048, 2047}};
        EXPECT_EQ(*FileIO::read_dicom_file(s.write("bits.dcm", d.file()), false), expected) << is_signed;
    }
    // Double float pixel data, values a float holds exactly.
    const double values[] = {-1.5, 0.0, 1e-3f, 123456.75};
    // The doubles are copied in the host's byte order and written as the value of an OD element.
    std::string bytes(reinterpret_cast<const char*>(values), sizeof values);
    DicomBytes d = fileio_test::dicom_image(le, 0, 2, 2, 32);
    // Double Float Pixel Data carries no Bits Allocated, Bits Stored, High Bit or Pixel
    // Representation, so all four are removed.
    d.remove(0x0028, 0x0100).remove(0x0028, 0x0101).remove(0x0028, 0x0102).remove(0x0028, 0x0103);
    d.raw(0x7fe0, 0x0009, "OD", bytes);
    const ArrayPtr a = FileIO::read_dicom_file(s.write("double.dcm", d.file()), false);
    // With no frame count the four doubles read as a 2 × 2 image, row by row.
    EXPECT_EQ(*a, (Array{{-1.5f, 0.0f}, {1e-3f, 123456.75f}}));
}
