// Drop classification, folder scans, the path a drop names and the check of
// items picked inside a nested file, without a window.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include "FundavoDrop.h"
#include "dnd_fixture.h"

namespace drop = fundavo_drop;

namespace {

const drop::KindPatterns kDefaults{{".foct", ".dcm", ".img", ".mat"}, {".ssada", ".dcm", ".img", ".mat"}, {".json"}};

void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

}  // namespace

TEST(DropKind, PatternsFirstThenTheExtension) {
    struct Case {
        const char* path;
        const char* byPattern;
        const char* byExtension;
    };
    const Case cases[] = {
        {"C:/Scans/EYE_OD.FOCT", "oct", "oct"},
        {"/d/scan.ssada", "octa", "octa"},
        {"/d/scan.octa", "", "octa"},    // no default pattern covers it
        {"/d/scan.dcm", "oct", "oct"},   // in both volume lists: OCT decides
        {"/d/labels.mat", "oct", ""},
        {"/d/scan.img", "oct", ""},
        {"/d/seg.qlm", "", ""},
        {"/d/notes.txt", "", ""},
        {"/d/.json", "seg", ""},        // a leading dot starts no extension
        {"/d/a.b.JSON", "seg", "seg"},
        {"/d.json/scan", "", ""},       // the folder's dot is no extension
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(drop::kindByPatterns(c.path, kDefaults), c.byPattern) << c.path;
        EXPECT_EQ(drop::kindByExtension(c.path), c.byExtension) << c.path;
    }
}

TEST(DropKind, EveryExtensionOfTheIntakeHasItsKindInAnyCase) {
    struct Case {
        const char* extension;
        const char* kind;
    };
    const Case cases[] = {
        {".foct", "oct"}, {".oct", "oct"}, {".ioct", "oct"}, {".dcm", "oct"}, {".ssada", "octa"}, {".octa", "octa"},
        {".json", "seg"}, {".mat", ""},    {".img", ""},     {".qlm", ""},   {".txt", ""},       {"", ""},
    };
    for (const Case& c : cases) {
        const QString ext = c.extension;
        for (const QString& path : {"scan" + ext, "/d/SCAN" + ext.toUpper(), "/d/v1.2/scan.day2" + ext}) {
            EXPECT_EQ(drop::kindByExtension(path), c.kind) << path.toStdString();
            // No default pattern names these, so the extension alone decides.
            if (ext == ".oct" || ext == ".ioct" || ext == ".octa") {
                EXPECT_EQ(drop::kindByPatterns(path, kDefaults), "") << path.toStdString();
            }
        }
    }
}

TEST(DropKind, PatternsAreUsedAsStoredAndEmptyOnesMatchNothing) {
    // settings.ini entries are lower-cased and split, not trimmed: a doubled
    // comma leaves an empty entry, a blank after a comma stays in the entry.
    const drop::KindPatterns p{{".foct", "", " .oct"}, {"structural.dcm", ""}, {""}};
    EXPECT_EQ(drop::kindByPatterns("/d/notes.txt", p), "");
    EXPECT_EQ(drop::kindByPatterns("/d/scan.oct", p), "");
    EXPECT_EQ(drop::kindByPatterns("/d/my scan .oct", p), "oct");
    EXPECT_EQ(drop::kindByPatterns("/d/EYE_Structural.DCM", p), "octa");
    EXPECT_EQ(drop::scanEndings(p), (QStringList{".foct", " .oct", "structural.dcm", ".dcm", ".json"}));
}

TEST(FolderScan, CollectsSupportedFilesTopDown) {
    QTemporaryDir dir;
    const QString top = dir.path() + "/drop";
    for (const char* name : {"eye.foct", "EYE2.FOCT", "eye.ssada", "eye.json", "notes.txt", "eye.ioct", "eye.octa",
                             ".hidden.json", "b/x.json", "b/c/deep.dcm", "b/skip.bin"})
        touch(top + "/" + name);
    touch(dir.path() + "/elsewhere/linked.json");
    ASSERT_TRUE(QFile::link(dir.path() + "/elsewhere", top + "/link"));
    ASSERT_TRUE(QFile::link(top + "/gone", top + "/dangling.json"));

    std::vector<QString> found;
    drop::scanFolder(top, drop::scanEndings(kDefaults), found);
    QStringList names;
    for (const QString& f : found) names << f.mid(top.size() + 1);
    // A folder's own files first, in the file system's order, then each sub-folder's tree.
    ASSERT_EQ(names.size(), 8) << names.join(", ").toStdString();
    QStringList topFiles = names.mid(0, 6), expectedTop{".hidden.json", "EYE2.FOCT", "dangling.json",
                                                        "eye.foct", "eye.json", "eye.ssada"};
    topFiles.sort();
    expectedTop.sort();
    EXPECT_EQ(topFiles, expectedTop);
    EXPECT_EQ(names.mid(6), (QStringList{"b/x.json", "b/c/deep.dcm"}));

    // The top folder is written as given; nothing is found under a non-folder.
    found.clear();
    drop::scanFolder(top + "/b/", drop::scanEndings(kDefaults), found);
    EXPECT_EQ(found, (std::vector<QString>{top + "/b/x.json", top + "/b/c/deep.dcm"}));
    for (const QString& none : {top + "/eye.foct", dir.path() + "/missing", QString()}) {
        found.clear();
        drop::scanFolder(none, drop::scanEndings(kDefaults), found);
        EXPECT_TRUE(found.empty()) << none.toStdString();
    }
}

TEST(DroppedPath, FirstLocalUrlElseTheTextOnOneLine) {
    struct Case {
        QList<QUrl> urls;
        std::optional<QString> text;
        QString path;
    };
    const Case cases[] = {
        {{QUrl("https://example.invalid/a.foct"), QUrl::fromLocalFile("/d/a.foct"), QUrl::fromLocalFile("/d/b.foct")},
         std::nullopt, "/d/a.foct"},
        {{QUrl("https://example.invalid/a.foct")}, QString("/d/fallback.json"), "/d/fallback.json"},
        {{}, QString("file:///d/my%20scan.foct"), "/d/my scan.foct"},
        {{}, QString("  /d/long\r\nname.foct \n"), "/d/longname.foct"},
        {{}, QString("https://example.invalid/x"), "https://example.invalid/x"},
        {{}, QString("ws.oct"), "ws.oct"},
        {{}, QString(" \t\n "), ""},
        // Qt reads a link list as text too, so a web link alone is taken as it is.
        {{QUrl("https://example.invalid/a.foct")}, std::nullopt, "https://example.invalid/a.foct"},
        {{}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        QMimeData data;
        if (!c.urls.isEmpty()) data.setUrls(c.urls);
        if (c.text) data.setText(*c.text);
        EXPECT_EQ(drop::extractDroppedPath(&data), c.path) << c.path.toStdString();
    }
    EXPECT_EQ(drop::extractDroppedPath(nullptr), "");
}

TEST(GroupPicks, VolumesAndRecordsAreCheckedBeforeUse) {
    const auto oct = rampVolume(2, 3, 4), octa = rampVolume(2, 3, 4, 9);
    const auto set = drop::checkGroupSelection(groupPicks(oct, octa, recordFor(2, 3, 4)));
    EXPECT_EQ(set.oct, oct);
    EXPECT_EQ(set.octa, octa);
    ASSERT_TRUE(set.curve);

    // Nothing picked is an empty set, not an error.
    const auto none = drop::checkGroupSelection(groupPicks({}, {}, {}));
    EXPECT_FALSE(none.oct || none.octa || none.curve);
    EXPECT_FALSE(drop::checkGroupSelection({}).oct);

    // A record stored as a map of its fields is converted.
    quilmo::ValueMap curves, fields;
    curves.insert_or_assign("ILM", quilmo::Value(quilmo::make_array(quilmo::Array::from_shape({2, 4}))));
    fields.insert_or_assign("curves", quilmo::Value(curves));
    EXPECT_TRUE(drop::checkGroupSelection(groupPicks(oct, {}, quilmo::Value(fields))).curve);

    struct Bad {
        quilmo::ValueMap picks;
        const char* says;
    };
    const Bad bad[] = {
        {groupPicks(quilmo::Value(fields), {}, {}), "picked as OCT is a dict"},
        {groupPicks({}, quilmo::make_array(quilmo::Array::from_shape({3, 4})), {}), "picked as OCTA has the shape (3, 4)"},
        {groupPicks(oct, rampVolume(2, 4, 3), {}), "differ in shape"},
        {groupPicks({}, {}, quilmo::Value(7)), "picked as segmentation is not a segmentation record"},
        {groupPicks(oct, {}, recordFor(5, 3, 4)), "does not fit the volume"},
    };
    for (const Bad& b : bad) {
        try {
            drop::checkGroupSelection(b.picks);
            ADD_FAILURE() << b.says;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
        }
    }
}
