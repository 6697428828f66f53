// The native .qlm format and JSON segmentations: write-then-read round trips.

#include <gtest/gtest.h>

#include <QDir>
#include <cmath>
#include <functional>
#include <limits>

#include "fileio_test_util.h"
#include "quilmo/Errors.h"
#include "quilmo/utils/FileIO.h"

using namespace quilmo;
namespace FileIO = quilmo::utils::FileIO;
using fileio_test::Scratch;

// Each value kind goes into one map: an array, a nested map, a curve record, a list holding a
// null, an empty map and a zero-element array. The map is written and read back, and every value
// is compared. "zeta" comes before "alpha", so equal key lists prove that insertion order survives
// rather than sorted order.
TEST(QlmFile, NestedMapRoundTripKeepsOrderKindsAndValues) {
    Scratch s;
    Array vol = Array::from_shape({2, 3, 4});
    // Element i holds i * 0.5 - 3, so the 24 values run from -3.0 to 8.5 and include negative and
    // fractional numbers.
    for (std::size_t i = 0; i < vol.size(); ++i) vol.data()[i] = static_cast<float>(i) * 0.5f - 3.0f;
    auto rec = std::make_shared<CurveData>(fileio_test::sample_record());
    ValueMap inner{{"id", Value(std::int64_t{7})}, {"name", Value("eye one")}, {"ok", Value(true)}};
    ValueMap data{{"zeta", Value(make_array(vol))},
                  {"alpha", Value(inner)},
                  {"curve", Value(rec)},
                  {"list", Value(ValueList{Value(1.5), Value(), Value("x")})},
                  {"empty", Value(ValueMap{})},
                  {"scalar_array", Value(make_array(Array::from_shape({0, 5})))}};

    const std::string p = s.path("data.qlm");
    FileIO::write_qlm_file(p, data);
    const ValueMap back = FileIO::read_qlm_file(p);

    // ASSERT rather than EXPECT, because every at() call below needs these keys to be present.
    ASSERT_EQ(back.keys(), data.keys());
    EXPECT_EQ(*back.at("zeta").as_array(), vol);
    EXPECT_EQ(back.at("alpha").as_map().keys(), inner.keys());
    EXPECT_EQ(back.at("alpha").as_map().at("id").as_int(), 7);
    EXPECT_EQ(back.at("alpha").as_map().at("name").as_string(), "eye one");
    EXPECT_TRUE(back.at("alpha").as_map().at("ok").as_bool());
    fileio_test::expect_same_record(*back.at("curve").as_curve(), *rec);
    const auto& list = back.at("list").as_list();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].as_double(), 1.5);
    EXPECT_TRUE(list[1].is_null());
    EXPECT_EQ(list[2].as_string(), "x");
    EXPECT_TRUE(back.at("empty").as_map().empty());
    // A 0 x 5 array holds no elements, so only its shape can show that it was kept.
    EXPECT_EQ(back.at("scalar_array").as_array()->shape(), (Array::shape_type{0, 5}));
}

// Two writes go to one path. The second, gzip-compressed, must fully replace the first, and only
// the target file may be left in the folder afterwards.
TEST(QlmFile, SegmentationRoundTripIsGzipAndReplacesAnExistingFile) {
    Scratch s;
    const std::string p = s.path("seg.qlm");
    CurveData first = fileio_test::sample_record();
    // The first record's flatten offset differs from the second's, so a leftover of the first
    // write would fail expect_same_record below.
    first.flatten_offset = 2.5;
    FileIO::write_curve_qlm_file(p, first);
    CurveData second = fileio_test::sample_record();
    second.curves.at("ILM")(0, 0) = std::numeric_limits<double>::quiet_NaN();
    FileIO::write_curve_qlm_file(p, second, "gzip");

    const std::string bytes = Scratch::read(p);
    ASSERT_GE(bytes.size(), 2u);
    // 0x1f 0x8b are the gzip magic bytes, so the compression argument really took effect.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x8b);

    auto back = FileIO::read_curve_qlm_file(p);
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::isnan(back->curves.at("ILM")(0, 0)));
    // NaN never compares equal, so the NaN is checked above and then zeroed on both sides before
    // the whole records are compared.
    back->curves.at("ILM")(0, 0) = second.curves.at("ILM")(0, 0) = 0;
    fileio_test::expect_same_record(*back, second);
    // Only the target remains in the folder: the temporary file was renamed into place.
    EXPECT_EQ(QDir(s.dir.path()).entryList(QDir::Files), QStringList{"seg.qlm"});
}

// A plain map whose top-level keys are record fields is accepted by the segmentation reader.
// Fields left out take defaults: flip here becomes "None".
TEST(QlmFile, RecordFieldsAtTheTopLevelAreASegmentation) {
    Scratch s;
    // A float array, read back as a double Curve of the same values.
    Array ilm = {{1.0f, 2.0f}};
    ValueMap data{{"curves", Value(ValueMap{{"ILM", Value(make_array(ilm))}})},
                  {"permute", Value("0,1,2")},
                  {"volume_size", Value(ValueList{Value(1), Value(9), Value(2)})}};
    FileIO::write_qlm_file(s.path("top.qlm"), data);
    auto rec = FileIO::read_curve_qlm_file(s.path("top.qlm"));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->curves.at("ILM"), (Curve{{1.0, 2.0}}));
    // The list holds integer Values, which become the size_t entries of volume_size.
    EXPECT_EQ(rec->volume_size, (std::vector<std::size_t>{1, 9, 2}));
    EXPECT_EQ(rec->flip, "None");
}

// An unknown compression name is rejected before any file is created. A missing folder raises
// OSError, and its message must contain the full path.
TEST(QlmFile, RefusesAnUnknownCompressionAndAMissingFolderWithoutWriting) {
    Scratch s;
    EXPECT_THROW(FileIO::write_qlm_file(s.path("a.qlm"), ValueMap{}, "zip"), std::invalid_argument);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(s.path("a.qlm"))));
    const std::string p = s.path("no/such/folder/b.qlm");
    try {
        FileIO::write_curve_qlm_file(p, fileio_test::sample_record());
        // Reached only when the write does not throw.
        FAIL() << "expected a failure";
    } catch (const OSError& e) {
        EXPECT_NE(std::string(e.what()).find(p), std::string::npos) << e.what();
    }
}

// "EZ" is inserted after the sample's two boundaries, so it must come back last. Its leading NaN
// must survive the JSON round trip.
TEST(JsonFile, SegmentationRoundTripKeepsBoundaryOrderAndNaN) {
    Scratch s;
    CurveData rec = fileio_test::sample_record();
    rec.curves.insert_or_assign("EZ", Curve{{std::numeric_limits<double>::quiet_NaN(), 1, 2}, {3, 4, 5}});
    const std::string p = s.path("seg.json");
    FileIO::write_curve_json_file(p, rec);
    auto back = FileIO::read_curve_json_file(p);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->curves.keys(), (std::vector<std::string>{"ILM", "RPEBM", "EZ"}));
    EXPECT_TRUE(std::isnan(back->curves.at("EZ")(0, 0)));
    back->curves.at("EZ")(0, 0) = rec.curves.at("EZ")(0, 0) = 0;
    fileio_test::expect_same_record(*back, rec);
    const std::string text = Scratch::read(p);
    // The written text must carry a version field of 1, in compact form with no space after the
    // colon.
    EXPECT_NE(text.find("\"version\":1"), std::string::npos);
}

TEST(JsonFile, OnlyCurvesAreRequired) {
    Scratch s;
    // Only curves and volume_size are given. 2.0 must be accepted as the whole number 2, and null
    // must read as NaN.
    const auto p = s.write("min.json", R"({"curves": {"ILM": [[1, 2.5], [3, null]]}, "volume_size": [2.0, 5, 2]})");
    auto rec = FileIO::read_curve_json_file(p);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->permute, "0,1,2");
    EXPECT_EQ(rec->flip, "None");
    EXPECT_EQ(rec->volume_size, (std::vector<std::size_t>{2, 5, 2}));
    // When no flatten baseline is given, it defaults to -1.
    EXPECT_EQ(rec->flatten_baseline, -1);
    EXPECT_EQ(rec->curves.at("ILM")(0, 1), 2.5);
    EXPECT_TRUE(std::isnan(rec->curves.at("ILM")(1, 1)));
}

namespace {

// The reason of a reader's error, after checking that it names the file.
std::string read_error(const std::function<void()>& read, const std::string& path) {
    // Returns the message with its "Cannot read '<path>': " prefix removed. A message without that
    // prefix is returned whole, after an EXPECT failure. If nothing is thrown, an empty string
    // comes back, so the caller's find also fails.
    try {
        read();
    } catch (const std::exception& e) {
        const std::string msg = e.what();
        const std::string head = "Cannot read '" + path + "': ";
        // rfind(head, 0) only matches at position 0, so this is a prefix test.
        EXPECT_EQ(msg.rfind(head, 0), 0u) << msg;
        return msg.rfind(head, 0) == 0 ? msg.substr(head.size()) : msg;
    }
    ADD_FAILURE() << path << " was read";
    return {};
}

}  // namespace

// 50000 nested arrays must be refused with a nesting error, while 100 levels still read.
TEST(JsonFile, DeepNestingIsRefusedBeforeTheDocumentIsBuilt) {
    Scratch s;
    const std::size_t depth = 50000;
    // The key after the brackets keeps the deep nesting inside a complete, well-formed document.
    const std::string p = s.write("deep.json", R"({"curves": {"ILM": [[1]]}, "notes": )" + std::string(depth, '[') +
                                                   std::string(depth, ']') + R"(, "more": 1})");
    EXPECT_NE(read_error([&] { FileIO::read_curve_json_file(p); }, p).find("nested more than"), std::string::npos);
    // Nesting within the limit is fine.
    const std::string ok = s.write("ok.json", R"({"curves": {"ILM": [[1]]}, "notes": )" + std::string(100, '[') +
                                                  std::string(100, ']') + "}");
    EXPECT_TRUE(FileIO::read_curve_json_file(ok));
}

// Numbers must be taken exactly, never clamped or wrapped. 2^64-1 and -1 are refused as volume
// sizes. Versions 2^64-1, -5 and 0 are refused with reasons that differ. A duplicated key is
// refused. A size of 2^32 must still read, so sizes are not limited to 32 bits.
TEST(JsonFile, SizesAndVersionsAreTakenExactly) {
    Scratch s;
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"size 2^64-1", R"({"curves": {"ILM": [[1]]}, "volume_size": [18446744073709551615, 2, 1]})", "volume_size"},
        {"negative size", R"({"curves": {"ILM": [[1]]}, "volume_size": [-1, 2, 1]})", "volume_size"},
        {"version 2^64-1", R"({"version": 18446744073709551615, "curves": {"ILM": [[1]]}})", "later version"},
        {"version -5", R"({"version": -5, "curves": {"ILM": [[1]]}})", "unknown version -5"},
        {"version 0", R"({"version": 0, "curves": {"ILM": [[1]]}})", "unknown version 0"},
        {"a key twice", R"({"curves": {"ILM": [[1]], "ILM": [[2]]}})", "appears twice"},
    };
    for (const auto& c : cases) {
        // Every case reuses one file name, and the lambda captures p by reference.
        const std::string p = s.write("case.json", c.text);
        EXPECT_NE(read_error([&] { FileIO::read_curve_json_file(p); }, p).find(c.reason), std::string::npos) << c.what;
    }
    const std::string big = s.write("big.json", R"({"curves": {"ILM": [[1]]}, "volume_size": [1, 4294967296, 1]})");
    EXPECT_EQ(FileIO::read_curve_json_file(big)->volume_size, (std::vector<std::size_t>{1, 4294967296u, 1}));
}

// Key i is "k" + (i * 7919) % 200000. 7919 shares no factor with 200000 (2^6 * 5^5), so the 200000
// keys are all distinct and come in unsorted order. For example, i = 1 gives "k7919".
TEST(NativeFiles, TwoHundredThousandKeysReadInFileOrder) {
    Scratch s;
    const std::size_t n = 200000;
    std::string text = R"({"curves": {)";
    ValueMap map;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string key = "k" + std::to_string((i * 7919) % n);  // not in sorted order
        text += (i ? ", \"" : "\"") + key + R"(": [[)" + std::to_string(i % 10) + "]]";
        // The map stores i under each key, so "k7919" must read back as 1.
        map.insert_or_assign(key, Value(static_cast<std::int64_t>(i)));
    }
    text += "}}";
    auto rec = FileIO::read_curve_json_file(s.write("keys.json", text));
    ASSERT_EQ(rec->curves.size(), n);
    // Item 1 in file order is "k7919", whereas sorted order would put "k1" there.
    EXPECT_EQ(rec->curves.item(1).first, "k7919");
    // The last entry holds (200000 - 1) % 10 = 9.
    EXPECT_EQ(rec->curves.item(n - 1).second(0, 0), double((n - 1) % 10));

    FileIO::write_qlm_file(s.path("keys.qlm"), map);
    const ValueMap back = FileIO::read_qlm_file(s.path("keys.qlm"));
    ASSERT_EQ(back.size(), n);
    EXPECT_EQ(back.item(1).first, "k7919");
    EXPECT_EQ(back.at("k7919").as_int(), 1);
}
