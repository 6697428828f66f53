// Segmentation records from every kind of file pass one consistency check:
// an inconsistent record is refused with an error naming the field.

#include <gtest/gtest.h>

#include <functional>

#include "fileio_test_util.h"
#include "mat_writer.h"
#include "quilmo/utils/FileIO.h"

using namespace quilmo;
namespace FileIO = quilmo::utils::FileIO;
using fileio_test::Scratch;

namespace {

// One segmentation format under test: its name is used as the file extension and in failure
// messages.
struct Format {
    const char* name;
    std::function<void(const std::string&, const CurveData&)> write;
    std::function<CurveDataPtr(const std::string&)> read;
};

// Two of the four formats share read_curve_mat_file and differ only in the matio file type the
// test writer uses: version 5 or version 7.3.
std::vector<Format> formats() {
    return {
        {"json", [](auto& p, auto& r) { FileIO::write_curve_json_file(p, r); }, &FileIO::read_curve_json_file},
        {"qlm", [](auto& p, auto& r) { FileIO::write_curve_qlm_file(p, r); }, &FileIO::read_curve_qlm_file},
        {"mat", [](auto& p, auto& r) { fileio_test::write_mat_record(p, r, MAT_FT_MAT5); }, &FileIO::read_curve_mat_file},
        {"mat73", [](auto& p, auto& r) { fileio_test::write_mat_record(p, r, MAT_FT_MAT73); },
         &FileIO::read_curve_mat_file},
    };
}

}  // namespace

// Every damaged record must be written by every format, then refused when read. The message must
// start with the "Cannot read" prefix and name the damaged field.
TEST(SegmentationRecords, InconsistentRecordsAreRefusedByEveryReaderNamingTheField) {
    Scratch s;
    struct Case {
        const char* what;
        std::function<void(CurveData&)> damage;
        const char* field;
    };
    const std::vector<Case> cases = {
        {"boundaries of two shapes", [](CurveData& r) { r.curves.at("RPEBM") = Curve{{1, 2}, {3, 4}}; },
         "field 'curves.RPEBM'"},
        {"flatten offset of another shape",
         [](CurveData& r) { r.flatten_offset = xt::xtensor<double, 2>{{1, 2, 3}}; }, "field 'flatten_offset'"},
        {"flip Sideways", [](CurveData& r) { r.flip = "Sideways"; }, "field 'flip'"},
        {"permute banana", [](CurveData& r) { r.permute = "banana"; }, "field 'permute'"},
        {"permute not a permutation", [](CurveData& r) { r.permute = "0,0,1"; }, "field 'permute'"},
        {"no boundaries", [](CurveData& r) { r.curves.clear(); }, "field 'curves'"},
        {"volume size of two entries", [](CurveData& r) { r.volume_size = {2, 3}; }, "field 'volume_size'"},
        {"volume size that does not fit", [](CurveData& r) { r.volume_size = {9, 3, 64}; }, "field 'volume_size'"},
    };
    for (const auto& f : formats())
        for (const auto& c : cases) {
            // Each case starts from a fresh sample record, so damage never carries over from one
            // case to the next.
            CurveData r = fileio_test::sample_record();
            c.damage(r);
            const std::string p = s.path(std::string("bad.") + f.name);
            // The write sits outside the try, so every writer must accept the inconsistent record.
            // An exception from a writer fails the whole test.
            f.write(p, r);
            try {
                f.read(p);
                ADD_FAILURE() << f.name << ", " << c.what << ": read";
            } catch (const std::exception& e) {
                const std::string msg = e.what();
                EXPECT_EQ(msg.rfind("Cannot read '" + p + "': ", 0), 0u) << f.name << ", " << c.what << ": " << msg;
                EXPECT_NE(msg.find(c.field), std::string::npos) << f.name << ", " << c.what << ": " << msg;
            }
        }
}

// A record of one frame and one column, with 1 x 1 boundaries and a 1 x 1 flatten offset, must
// read back with its values and key order in every format.
TEST(SegmentationRecords, OneFrameOfOneColumnReadsFromEveryFormat) {
    Scratch s;
    CurveData r;
    r.curves.insert_or_assign("ILM", Curve{{12.5}});
    r.curves.insert_or_assign("RPEBM", Curve{{40.0}});
    r.volume_size = {1, 64, 1};
    r.flatten_offset = xt::xtensor<double, 2>{{3.0}};
    for (const auto& f : formats()) {
        const std::string p = s.path(std::string("one.") + f.name);
        f.write(p, r);
        // Exceptions are caught per format, so one failing format does not hide the results of the
        // others.
        try {
            const CurveDataPtr back = f.read(p);
            ASSERT_TRUE(back) << f.name;
            EXPECT_EQ(back->curves.keys(), r.curves.keys()) << f.name;
            EXPECT_EQ(back->curves.at("ILM"), (Curve{{12.5}})) << f.name;
            EXPECT_EQ(back->curves.at("RPEBM"), (Curve{{40.0}})) << f.name;
            EXPECT_EQ(back->volume_size, r.volume_size) << f.name;
        } catch (const std::exception& e) {
            ADD_FAILURE() << f.name << ": " << e.what();
        }
    }
}

// Records kept as plain maps (as MATLAB structs and .qlm maps hold them): a
// number that the record's field cannot hold is refused, never wrapped round.
TEST(SegmentationRecords, FieldValuesOutOfRangeAreRefused) {
    // Each value is past what its field can take: a baseline beyond 32 bits (2^32) or fractional
    // (2.5), and sizes that are huge, exactly 2^64 (one past the uint64 maximum) or negative.
    Scratch s;
    struct Case {
        const char* what;
        const char* field;
        Value value;
    };
    const std::vector<Case> cases = {
        {"a baseline of 1e30", "flatten_baseline", Value(1e30)},
        {"a baseline beyond 32 bits", "flatten_baseline", Value(4294967296.0)},
        {"a fractional baseline", "flatten_baseline", Value(2.5)},
        {"a size of 1e30", "volume_size", Value(ValueList{Value(1e30), Value(1.0), Value(2.0)})},
        {"a size of 2^64", "volume_size", Value(ValueList{Value(18446744073709551616.0), Value(1.0), Value(2.0)})},
        {"a negative size", "volume_size", Value(ValueList{Value(-1.0), Value(1.0), Value(2.0)})},
    };
    for (const auto& c : cases) {
        // The record is a plain map with one boundary plus the field under test. This lets a
        // double that no CurveData field could hold be stored as given.
        ValueMap record{{"curves", Value(ValueMap{{"ILM", Value(make_array(Array{{1.0f, 2.0f}}))}})},
                        {c.field, c.value}};
        const std::string p = s.path("range.qlm");
        // The record sits under "curve", which is where read_curve_qlm_file looks for it.
        FileIO::write_qlm_file(p, ValueMap{{"curve", Value(std::move(record))}});
        try {
            FileIO::read_curve_qlm_file(p);
            ADD_FAILURE() << c.what << ": read";
        } catch (const std::exception& e) {
            const std::string msg = e.what();
            EXPECT_EQ(msg.rfind("Cannot read '" + p + "': ", 0), 0u) << c.what << ": " << msg;
            // The reason must name the field, for example "field 'volume_size'".
            EXPECT_NE(msg.find(std::string("field '") + c.field + "'"), std::string::npos) << c.what << ": " << msg;
        }
    }
}
