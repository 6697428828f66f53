// Data-source logic without a window: extensions, readers by extension,
// automatic pairing and the proposed file name.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "Fundavo.h"
#include "FundavoDataSources.h"
#include "quilmo/Logging.h"
#include "quilmo/utils/FileIO.h"

using namespace fundavo_data;

namespace {

struct Folder {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    // Creates `name`, optionally with a modification time `age` seconds in the past.
    QString touch(const QString& name, int age = 0, const QByteArray& bytes = "x") const {
        QFile f(path(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        if (age) {
            f.open(QIODevice::ReadWrite);
            f.setFileTime(QDateTime::currentDateTime().addSecs(-age), QFileDevice::FileModificationTime);
        }
        return path(name);
    }
};

}  // namespace

TEST(DataLogic, ExtensionAndStemFollowTheLastComponent) {
    struct Case {
        const char* path;
        const char* ext;
        const char* stem;
    } cases[] = {{"/d/eye1.foct", ".foct", "eye1"},       {"/d/scan.day2.foct", ".foct", "scan.day2"},
                 {"/d/volume.tar.json", ".json", "volume.tar"}, {"/d/.json", "", ".json"},
                 {"/d/..hidden.mat", ".mat", "..hidden"}, {"/d.x/noext", "", "noext"},
                 {"scan.FOCT", ".FOCT", "scan"},          {"/d/", "", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(fileExtension(c.path), c.ext) << c.path;
        EXPECT_EQ(fileStem(c.path), c.stem) << c.path;
    }
}

TEST(DataLogic, ProposedSegmentationName) {
    EXPECT_EQ(defaultSegmentationName("/d/eye1.foct", "/d/x.ssada"), "eye1_seg");
    EXPECT_EQ(defaultSegmentationName("/d/scan.day2.foct", ""), "scan.day2_seg");
    EXPECT_EQ(defaultSegmentationName("", "/d/eye1.ssada"), "eye1_seg");
    EXPECT_EQ(defaultSegmentationName("", ""), "segmentation_data");
    EXPECT_EQ(defaultSegmentationName("/d/.hidden", ""), ".hidden_seg");
}

TEST(DataLogic, ReadersChooseByExactExtension) {
    Folder f;
    quilmo::utils::FileIO::write_curve_qlm_file(f.path("seg.qlm").toStdString(), [] {
        quilmo::CurveData r;
        r.curves.insert_or_assign("ILM", quilmo::Curve{{1, 2}});
        return r;
    }());
    const QString upper = f.touch("scan.FOCT");
    const QString img = f.touch("scan.img");
    EXPECT_EQ(readOctFile(upper), nullptr);
    EXPECT_EQ(readOctFile(img), nullptr);
    EXPECT_EQ(readOctaFile(f.path("seg.qlm")), nullptr);
    EXPECT_EQ(readOctFile(f.dir.path()), nullptr);
    EXPECT_EQ(readCurveFile(f.dir.path()), nullptr);
    EXPECT_EQ(readOctFile(f.path("missing.foct")), nullptr);
    auto rec = readCurveFile(f.path("seg.qlm"));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->curves.at("ILM"), (quilmo::Curve{{1, 2}}));
    // A failing host reader reaches the caller.
    const QString bad = f.touch("bad.foct", 0, "too short");
    EXPECT_THROW(readOctFile(bad), std::runtime_error);
}

TEST(DataLogic, PairingProposesThePartnerAndTheNewestSegmentation) {
    Folder f;
    const QString oct = f.touch("eye1.foct");
    const QString octa = f.touch("eye1.ssada");
    f.touch("eye1.json", 100);
    const QString newer = f.touch("eye1_layers.json", 10);
    quilmo::OrderedMap<QString, QString> pairs{{".foct", ".ssada"}};

    Pairing p = pairOctFile(oct, pairs, {".json", "_layers.json"});
    EXPECT_EQ(p.octaFile, octa);
    EXPECT_EQ(p.segFile, newer);

    // Equal times keep the order of the endings.
    f.touch("eye1.json", 10);
    QFile(newer).setFileTime(QFileInfo(f.path("eye1.json")).lastModified(), QFileDevice::FileModificationTime);
    EXPECT_EQ(pairOctFile(oct, pairs, {".json", "_layers.json"}).segFile, f.path("eye1.json"));

    // No segmentation file: empty proposal; no partner: none.
    QFile::remove(octa);
    p = pairOctFile(oct, pairs, {".qlm"});
    EXPECT_FALSE(p.octaFile);
    EXPECT_EQ(p.segFile, "");
}

TEST(DataLogic, PairingMatchesLiterallyAtTheEndAndNeverProposesTheOctFile) {
    Folder f;
    // A key in the middle of the path takes no part; the endings are appended.
    const QString mid = f.touch("a.foct.bin");
    f.touch("a.foct.bin.json");
    f.touch("a.ssada.bin");
    quilmo::OrderedMap<QString, QString> pairs{{".foct", ".ssada"}};
    Pairing p = pairOctFile(mid, pairs, {".json"});
    EXPECT_FALSE(p.octaFile);
    EXPECT_EQ(p.segFile, f.path("a.foct.bin.json"));

    // "." is a full stop, not any character.
    const QString xfoct = f.touch("bxfoct");
    f.touch("bxssada");
    EXPECT_FALSE(pairOctFile(xfoct, pairs, {".json"}).octaFile);

    // Identity pairs (".dcm" in both lists) and an ending equal to the OCT's own give nothing.
    const QString dcm = f.touch("c.dcm");
    quilmo::OrderedMap<QString, QString> same{{".dcm", ".dcm"}};
    p = pairOctFile(dcm, same, {".dcm"});
    EXPECT_FALSE(p.octaFile);
    EXPECT_EQ(p.segFile, "");

    // A key whose partner is missing gives way to the next one, whose ending the
    // segmentation candidates then replace (not the longer key's).
    const QString struc = f.touch("d_structural.dcm");
    f.touch("d_flow.dcm");
    f.touch("d_structural.json");
    f.touch("d_.json");
    quilmo::OrderedMap<QString, QString> two{{"_structural.dcm", "_angio.dcm"}, {"structural.dcm", "flow.dcm"}};
    p = pairOctFile(struc, two, {".json"});
    EXPECT_EQ(p.octaFile, f.path("d_flow.dcm"));
    EXPECT_EQ(p.segFile, f.path("d_.json"));
    // Without any partner the longest key ending the path is the one replaced.
    QFile::remove(f.path("d_flow.dcm"));
    const QString shortest = f.touch("d.json");
    p = pairOctFile(struc, two, {".json"});
    EXPECT_FALSE(p.octaFile);
    EXPECT_EQ(p.segFile, shortest);
}

TEST(DataLogic, AOneImageDicomIsOneFrameForBothVolumeKinds) {
    Folder f;
    const QString p = f.path("scan.dcm");
    {
        DcmFileFormat ff;
        DcmDataset* ds = ff.getDataset();
        ds->putAndInsertUint16(DCM_Rows, 2);
        ds->putAndInsertUint16(DCM_Columns, 3);
        ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
        ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
        ds->putAndInsertUint16(DCM_BitsAllocated, 8);
        ds->putAndInsertUint16(DCM_BitsStored, 8);
        ds->putAndInsertUint16(DCM_HighBit, 7);
        const Uint8 px[6] = {1, 2, 3, 4, 5, 6};
        ds->putAndInsertUint8Array(DCM_PixelData, px, 6);
        ASSERT_TRUE(ff.saveFile(p.toStdString().c_str(), EXS_LittleEndianExplicit).good());
    }
    for (const auto& v : {readOctFile(p), readOctaFile(p)}) {
        ASSERT_TRUE(v);
        EXPECT_EQ(*v, (quilmo::Array{{{1, 2, 3}, {4, 5, 6}}}));
    }
    // The same file is no segmentation: the reader's failure reaches the caller here,
    // while the window's reader logs it once and reads nothing.
    EXPECT_THROW(readCurveFile(p), std::runtime_error);
    quilmo::LogCapture logs;
    EXPECT_EQ(Fundavo::loadCurveFile(p), nullptr);
    const auto errors = logs.records("quilmo_ext_retinal_layer_segmentation.Fundavo", QtCriticalMsg);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, "Error loading curve file: Cannot read '" + p.toStdString() +
                                     "': not a layer segmentation (its Content Label is not LAYER_BOUNDARIES)");
}
