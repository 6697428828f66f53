// settings.ini: the INI rules and the file-kind patterns derived from it.

#include <gtest/gtest.h>

#include "FundavoSettings.h"

namespace {

// Parses the text and reads one value, letting any IniError escape to the test.
QString value(const QString& text, const QString& section, const QString& key) {
    return IniFile::parse(text).get(section, key);
}

}  // namespace

// Keys match regardless of case, "=" or ":" separates, "#" and ";" lines are comments, indented
// lines continue a value and keep blank lines, "%%" is a literal percent, "%(base)s" takes its
// value from DEFAULT, and only the first "=" splits.
TEST(IniFile, ReadsEntriesByTheCommonRules) {
    struct Case {
        const char* text;
        const char* key;
        const char* expected;
    } cases[] = {
        {"[S]\nkey = value\n", "key", "value"},
        {"[S]\nKeY=  padded value  \n", "key", "padded value"},
        {"[S]\nkey: colon\n", "KEY", "colon"},
        {"# comment\n; other\n[S]\n  # indented comment\nkey = a\n", "key", "a"},
        {"[S]\nkey = first\n  second\n\n  third\n", "key", "first\nsecond\n\nthird"},
        {"[S]\nkey = 50%% done\n", "key", "50% done"},
        {"[DEFAULT]\nbase = .foct\n[S]\nkey = %(base)s,.dcm\n", "key", ".foct,.dcm"},
        {"[S]\nkey = a = b\n", "key", "a = b"},
        {"[S]\r\nkey = crlf\r\n", "key", "crlf"},
        {"[S]\nkey =\n", "key", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(value(c.text, "S", c.key), c.expected) << c.text;
}

TEST(IniFile, RefusesMalformedFilesAndNamesMissingEntries) {
    // An entry before any section, a repeated section, a key repeated in another case, a line with
    // no separator, and an empty key are all refused.
    const char* bad[] = {
        "key = before any section\n",
        "[S]\nkey = 1\n[S]\nother = 2\n",
        "[S]\nkey = 1\nKEY = 2\n",
        "[S]\njust a line\n",
        "[S]\n= no key\n",
    };
    for (const char* text : bad) EXPECT_THROW(IniFile::parse(text), IniError) << text;

    // A lone "%" and a reference to an unknown name still parse; the error only comes when the
    // value is read.
    const IniFile ini = IniFile::parse("[S]\nlone = 5%\nref = %(nothing)s\n");
    EXPECT_THROW(ini.get("S", "lone"), IniError);
    EXPECT_THROW(ini.get("S", "ref"), IniError);
    try {
        ini.get("DATA_PAIRS", "OCTExtensions");
        FAIL();
    } catch (const IniError& e) {
        // The section name is quoted as the caller gave it.
        EXPECT_STREQ(e.what(), "No section: 'DATA_PAIRS'");
    }
    try {
        ini.get("S", "OCTExtensions");
        FAIL();
    } catch (const IniError& e) {
        // The option name is reported lower-cased, because keys are matched without case.
        EXPECT_STREQ(e.what(), "No option 'octextensions' in section: 'S'");
    }
    // A missing file reads as an empty one.
    EXPECT_FALSE(IniFile::read("/no/such/settings.ini").hasSection("DATA_PAIRS"));
}

TEST(DataPairs, ListsAreLowerCasedSplitAndKeptAsWritten) {
    FileKindPatterns p;
    // Values are lower-cased and split on commas but not trimmed, so " .img" keeps its space and
    // the trailing comma yields an empty item.
    applyDataPairs(IniFile::parse("[DATA_PAIRS]\n"
                                  "OCTExtensions = .FOCT,structural.dcm, .img,\n"
                                  "OCTAExtensions = .ssada,flow.dcm\n"
                                  "SegExtensions = .json,seg.mat\n"),
                   p);
    EXPECT_EQ(p.oct_file_extensions, (QStringList{".foct", "structural.dcm", " .img", ""}));
    // Each item gets a "*" prefix, so " .img" gives "* .img" and the empty item gives a bare "*".
    EXPECT_EQ(p.oct_file_filters, "OCT Files (*.foct *structural.dcm * .img *);;All Files (*)");
    EXPECT_EQ(p.octa_file_filters, "OCTA Files (*.ssada *flow.dcm);;All Files (*)");
    EXPECT_EQ(p.seg_file_filters, "Segmentation Files (*.json *seg.mat);;All Files (*)");
    // Pairs match OCT and OCTA items by position, stopping at the shorter list, so four OCT items
    // against two OCTA items give two pairs.
    EXPECT_EQ(p.data_extension_pairs.keys(), (std::vector<QString>{".foct", "structural.dcm"}));
    EXPECT_EQ(p.data_extension_pairs.at("structural.dcm"), "flow.dcm");
}

TEST(DataPairs, AFailureKeepsWhatWasReadBeforeIt) {
    FileKindPatterns defaults;
    defaults.octa_file_extensions = {".ssada"};
    defaults.octa_file_filters = "OCTA default";
    defaults.seg_file_filters = "Segmentation default";
    defaults.data_extension_pairs.insert_or_assign(".foct", ".ssada");
    FileKindPatterns p = defaults;
    // OCTAExtensions is missing, so the apply throws after the OCT lists are set and before the
    // segmentation lists are read, even though SegExtensions is present.
    EXPECT_THROW(applyDataPairs(IniFile::parse("[DATA_PAIRS]\nOCTExtensions = .vol\nSegExtensions = .json\n"), p),
                 IniError);
    EXPECT_EQ(p.oct_file_extensions, QStringList{".vol"});
    EXPECT_EQ(p.oct_file_filters, "OCT Files (*.vol);;All Files (*)");
    // Everything after the failing entry keeps its defaults.
    EXPECT_EQ(p.octa_file_extensions, defaults.octa_file_extensions);
    EXPECT_EQ(p.octa_file_filters, defaults.octa_file_filters);
    EXPECT_EQ(p.seg_file_filters, defaults.seg_file_filters);
    EXPECT_EQ(p.data_extension_pairs.at(".foct"), ".ssada");
}

TEST(DataPairs, ALaterPairForTheSameOctEndingWins) {
    FileKindPatterns p;
    // The positional pairs are (.a,.x), (.b,.y) and (.a,.z); the unmatched .w is dropped.
    applyDataPairs(IniFile::parse("[DATA_PAIRS]\nOCTExtensions = .a,.b,.a\nOCTAExtensions = .x,.y,.z,.w\n"
                                  "SegExtensions = .json\n"),
                   p);
    // The repeated ".a" keeps its first position but takes the later value ".z".
    EXPECT_EQ(p.data_extension_pairs.keys(), (std::vector<QString>{".a", ".b"}));
    EXPECT_EQ(p.data_extension_pairs.at(".a"), ".z");
}

TEST(DataPairs, TheShippedFileHoldsAllThreeLists) {
    FileKindPatterns p;
    // Reads the settings.ini kept in the source tree.
    applyDataPairs(IniFile::read(QUILMO_TEST_SOURCE_DIR "/quilmo_ext_retinal_layer_segmentation/settings.ini"), p);
    EXPECT_EQ(p.oct_file_extensions, (QStringList{".foct", ".oct", ".dcm", ".img", ".mat", ".ioct"}));
    EXPECT_EQ(p.octa_file_extensions, (QStringList{".ssada", ".octa", ".dcm", ".img", ".mat"}));
    EXPECT_EQ(p.seg_file_extensions, (QStringList{".json", "_seg.qlm"}));
    EXPECT_EQ(p.data_extension_pairs.at(".foct"), ".ssada");
    EXPECT_EQ(p.data_extension_pairs.at(".oct"), ".octa");
}
