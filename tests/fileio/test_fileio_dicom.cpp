// DICOM files written through DCMTK read back as volumes, images and records.

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "fileio_test_util.h"
#include "quilmo/utils/FileIO.h"

using namespace quilmo;
namespace FileIO = quilmo::utils::FileIO;
using fileio_test::Scratch;

namespace {

// A grayscale dataset of `frames` x rows x cols; frames = 0 writes no Number of Frames.
DcmFileFormat image(int frames, Uint16 rows, Uint16 cols, Uint16 bits) {
    DcmFileFormat ff;
    DcmDataset* ds = ff.getDataset();
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    ds->putAndInsertUint16(DCM_Rows, rows);
    ds->putAndInsertUint16(DCM_Columns, cols);
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_BitsAllocated, bits);
    ds->putAndInsertUint16(DCM_BitsStored, bits);
    ds->putAndInsertUint16(DCM_HighBit, bits - 1);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    if (frames > 0) ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str());
    return ff;
}

std::string save(DcmFileFormat& ff, const std::string& path) {
    EXPECT_TRUE(ff.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    return path;
}

}  // namespace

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

    auto u8 = FileIO::read_dicom_file(p);
    EXPECT_EQ((*u8)(0, 0, 0), 0.0f);
    EXPECT_EQ((*u8)(2, 3, 4), 255.0f);
    EXPECT_EQ((*u8)(1, 0, 2), std::nearbyint(22 * 255.0f / 59));
}

TEST(DicomFile, SingleImageWithoutFrameCountIsTwoAxesAnd8BitStaysAsStored) {
    Scratch s;
    DcmFileFormat ff = image(0, 2, 3, 8);
    Uint8 px[6] = {3, 4, 5, 6, 7, 200};
    ff.getDataset()->putAndInsertUint8Array(DCM_PixelData, px, 6);
    auto img = FileIO::read_dicom_file(save(ff, s.path("img.dcm")));
    ASSERT_TRUE(img);
    EXPECT_EQ(*img, (Array{{3, 4, 5}, {6, 7, 200}}));
}

TEST(DicomFile, LayerBoundariesBecomeARecordAndAnImageIsNotOne) {
    Scratch s;
    const std::size_t frames = 2, cols = 3, n = LAYER_BOUNDARY_KEYS.size();
    DcmFileFormat ff = image(static_cast<int>(n), frames, cols, 32);
    DcmDataset* ds = ff.getDataset();
    ds->findAndDeleteElement(DCM_BitsStored);
    ds->findAndDeleteElement(DCM_HighBit);
    ds->findAndDeleteElement(DCM_PixelRepresentation);
    ds->putAndInsertString(DCM_ContentLabel, "LAYER_BOUNDARIES");
    std::vector<Float32> depth(n * frames * cols);
    for (std::size_t i = 0; i < depth.size(); ++i) depth[i] = static_cast<Float32>(i) + 0.5f;
    ds->putAndInsertFloat32Array(DCM_FloatPixelData, depth.data(), depth.size());
    auto rec = FileIO::read_curve_dicom_file(save(ff, s.path("seg.dcm")));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->curves.keys(), std::vector<std::string>(LAYER_BOUNDARY_KEYS.begin(), LAYER_BOUNDARY_KEYS.end()));
    EXPECT_EQ(rec->curves.at("ILM"), (Curve{{6.5, 7.5, 8.5}, {9.5, 10.5, 11.5}}));
    EXPECT_EQ(rec->permute, "0,1,2");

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
