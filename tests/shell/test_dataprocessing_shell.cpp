/*
 * Tests of the data-processing helpers of the segmentation shell, as plain functions with no
 * window involved. Each record of a curve collection is a set of boundary curves of one display
 * geometry, keyed by flip and permutation, and the tests check how collections are built,
 * validated, flattened and filled from label volumes. A flattening returns an offset per A-scan
 * and a baseline row, and the display helpers and `add_flatten_parameters_in_curve_dict`
 * re-express those in each display geometry. Hand-built volumes whose voxel values or classes
 * encode their position let each check trace a moved value back to its source.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <xtensor/xmanipulation.hpp>
#include <xtensor/xview.hpp>

#include "quilmo/Rounding.h"
#include "quilmo/utils/DataProcessing.h"
#include "quilmo/utils/DemoVolume.h"

namespace dp = quilmo::utils::DataProcessing;
using quilmo::Array;
using quilmo::Curve;

// Keys are the flip, an underscore and the three axis digits, with spaces in the permutation
// dropped, so " 0, 2,1" with "None" gives "None_021".
TEST(CurveDictKey, JoinsFlipAndAxisDigits) {
    struct Case { const char* permute; const char* flip; const char* key; };
    for (const Case& c : {Case{"0,1,2", "None", "None_012"}, Case{"1,2,0", "Up-Down", "Up-Down_120"},
                          Case{"2,1,0", "Left-Right", "Left-Right_210"}, Case{" 0, 2,1", "None", "None_021"}})
        EXPECT_EQ(dp::generate_curve_dict_key(c.permute, c.flip), c.key) << c.permute << " " << c.flip;
    // Rejected in turn: digits without commas, a repeated axis, an axis past 2, a flip that is not
    // offered, and an empty permutation.
    for (auto [permute, flip] : {std::pair{"012", "None"}, std::pair{"0,1,1", "None"}, std::pair{"0,1,3", "None"},
                                 std::pair{"0,1,2", "Diagonal"}, std::pair{"", "None"}})
        EXPECT_THROW(dp::generate_curve_dict_key(permute, flip), std::invalid_argument) << permute << " " << flip;
}

// A collection holds one record per permutation and flip choice; the test expects 18 distinct
// keys.
TEST(ZeroCurves, OneRecordPerTransformShapedForItsPermutation) {
    const std::array<std::size_t, 3> size{5, 40, 7};
    auto dict = dp::create_zero_curve_dict(size[0], size[1], size[2]);
    ASSERT_EQ(dict->records.size(), 18u);
    // The first record by position is "None_012", so the records keep an insertion order and are
    // not just looked up by key.
    EXPECT_EQ(dict->records.item(0).first, "None_012");
    EXPECT_EQ(dict->volume_size, (std::vector<std::size_t>{5, 40, 7}));
    std::set<std::string> keys;
    for (const auto& permute : dp::PERMUTE_CHOICES)
        for (const auto& flip : dp::FLIP_CHOICES) {
            const std::string key = dp::generate_curve_dict_key(permute, flip);
            keys.insert(key);
            const auto& record = dict->records.at(key);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->permute, permute);
            EXPECT_EQ(record->flip, flip);
            EXPECT_EQ(record->volume_size, dict->volume_size);
            ASSERT_EQ(record->curves.size(), quilmo::LAYER_BOUNDARY_KEYS.size());
            // Parsing "2,1,0" gives {2,1,0}, which the shape checks below index into the loaded
            // size.
            const auto p = dp::parse_permute(permute);
            for (std::size_t i = 0; i < record->curves.size(); ++i) {
                EXPECT_EQ(record->curves.item(i).first, quilmo::LAYER_BOUNDARY_KEYS[i]);
                const Curve& curve = record->curves.item(i).second;
                // A curve is rows = size of axis p[0] by columns = size of axis p[2]; the depth
                // axis p[1] never appears. With size {5,40,7} and "2,1,0" the curve is 7 x 5.
                EXPECT_EQ(curve.shape()[0], size[p[0]]) << key;
                EXPECT_EQ(curve.shape()[1], size[p[2]]) << key;
                EXPECT_EQ(xt::amax(xt::abs(curve))(), 0.0);
            }
            EXPECT_TRUE(dp::validate_curve(quilmo::Value(record))) << key;
        }
    EXPECT_EQ(keys.size(), 18u);
    // Records are independent: writing into one leaves the others.
    dict->records.at("None_012")->curves.at("ILM")(0, 0) = 3.0;
    EXPECT_EQ(dict->records.at("Up-Down_012")->curves.at("ILM")(0, 0), 0.0);

    // A single zero record uses the unchanged geometry "0,1,2" with flip "None", so its curves are
    // frames x columns, here 5 x 7.
    auto one = dp::create_zero_curve(5, 40, 7);
    EXPECT_EQ(one->curves.at("RPEBM").shape()[0], 5u);
    EXPECT_EQ(one->curves.at("RPEBM").shape()[1], 7u);
    EXPECT_EQ(one->permute, "0,1,2");
    EXPECT_EQ(one->flip, "None");
}

// A value is valid only when it holds a curve record directly whose boundaries all share one shape
// and whose geometry and sizes agree with it.
TEST(ValidateCurve, AcceptsOnlyUsableRecords) {
    auto good = [] { return dp::create_zero_curve(3, 20, 4); };
    struct Case { const char* what; quilmo::Value value; bool valid; };
    std::vector<Case> cases;
    cases.push_back({"zero record", quilmo::Value(good()), true});
    cases.push_back({"null", quilmo::Value(), false});
    cases.push_back({"number", quilmo::Value(3), false});
    cases.push_back({"text", quilmo::Value("curve"), false});
    cases.push_back({"null record", quilmo::Value(quilmo::CurveDataPtr()), false});
    // A map holding a good record is still refused; nesting is not looked through.
    cases.push_back({"map wrapper", quilmo::Value(quilmo::ValueMap{{"curve", quilmo::Value(good())}}), false});
    {
        auto r = good();
        r->curves.clear();
        cases.push_back({"no boundaries", quilmo::Value(r), false});
    }
    {
        auto r = good();
        // One boundary of 3 x 5 among boundaries of 3 x 4 makes the record invalid.
        r->curves.at("ILM") = xt::zeros<double>({3, 5});
        cases.push_back({"boundaries of two shapes", quilmo::Value(r), false});
    }
    {
        auto r = good();
        r->permute = "012";
        cases.push_back({"permute not offered", quilmo::Value(r), false});
    }
    {
        auto r = good();
        r->flip = "Sideways";
        cases.push_back({"flip not offered", quilmo::Value(r), false});
    }
    {
        auto r = good();
        // The volume size is checked against the curve shape: 9 columns do not match curves with
        // 4.
        r->volume_size = {3, 20, 9};
        cases.push_back({"volume size not matching", quilmo::Value(r), false});
    }
    {
        auto r = good();
        // With no volume size there is nothing to compare against, and a 3 x 4 offset matching the
        // 3 x 4 curves is accepted.
        r->volume_size.clear();
        r->flatten_offset = xt::xtensor<double, 2>(xt::zeros<double>({3, 4}));
        cases.push_back({"no volume size, array offset", quilmo::Value(r), true});
    }
    {
        auto r = good();
        // An array offset must match the curve shape; 2 x 4 against 3 x 4 curves fails.
        r->flatten_offset = xt::xtensor<double, 2>(xt::zeros<double>({2, 4}));
        cases.push_back({"offset of another shape", quilmo::Value(r), false});
    }
    for (const auto& c : cases) EXPECT_EQ(dp::validate_curve(c.value), c.valid) << c.what;
}

// Names are trimmed, runs of other characters become one underscore, a leading digit gets an
// underscore before it, and empty or blank input falls back to the given default.
TEST(ValidateVariableName, MakesValidNamesAndIsIdempotent) {
    struct Case { std::string in; std::string out; };
    for (const Case& c : {Case{"oct_data", "oct_data"}, Case{"  my scan ", "my_scan"}, Case{"", "seg_data"},
                          Case{"   ", "seg_data"}, Case{"2nd", "_2nd"}, Case{"a-b.c", "a_b_c"},
                          Case{"Netzhaut\xc3\xa4", "Netzhaut_"}, Case{"_x1", "_x1"}}) {
        const std::string once = dp::validate_variable_name(c.in, "seg_data");
        EXPECT_EQ(once, c.out) << c.in;
        // Feeding each result back in must return it unchanged.
        EXPECT_EQ(dp::validate_variable_name(once, "seg_data"), once) << c.in;
    }
}

// The region of interest is a pair of depth rows, top and bottom, that should contain the retina
// of a synthetic volume.
TEST(CalculateRoi, BracketsTheRetinaOfADemoVolume) {
    quilmo::utils::DemoVolumeOptions opt;
    opt.frames = 6;
    opt.depth = 200;
    opt.columns = 96;
    for (std::uint32_t seed : {1u, 7u}) {
        opt.seed = seed;
        const auto demo = quilmo::utils::make_demo_volumes(opt);
        // Two seeds give two different demo volumes, so a bound fixed to one layout would fail.
        const auto [top, bottom] = dp::calculate_roi(*demo.oct);
        const double ilm = xt::amin(demo.truth->curves.at("ILM"))();
        const double rpebm = xt::amax(demo.truth->curves.at("RPEBM"))();
        // Top is at or above the highest ILM row and bottom strictly below the lowest RPEBM row,
        // yet both stay inside the 200 rows.
        EXPECT_LE(top, ilm) << seed;
        EXPECT_GT(bottom, rpebm) << seed;
        EXPECT_GT(top, 0) << "the vitreous above the retina is left out";
        EXPECT_LT(bottom, 200) << "the rows below the choroid are left out";
    }
    // An all-zero volume has no structure to bracket and yields the full depth range 0 to 30.
    EXPECT_EQ(dp::calculate_roi(Array(xt::zeros<float>({2, 30, 4}))), (std::pair<int, int>{0, 30}));
    // A 2-D array and a volume with zero frames are both rejected.
    EXPECT_THROW(dp::calculate_roi(Array(xt::zeros<float>({30, 4}))), std::invalid_argument);
    EXPECT_THROW(dp::calculate_roi(Array(xt::zeros<float>({0, 30, 4}))), std::invalid_argument);
}

namespace {
// A volume whose voxel values tell where they came from: value = row + 1000 * (frame * columns + column).
Array labelled_volume(std::size_t F, std::size_t D, std::size_t C) {
    // Each value encodes its source. With C = 5, frame 1, row 7, column 2 holds 7 + 1000 * (5 + 2)
    // = 7007, so after flattening the row part shows which source row moved where; rows stay below
    // 1000 in these tests.
    Array v = Array::from_shape({F, D, C});
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t d = 0; d < D; ++d)
            for (std::size_t c = 0; c < C; ++c) v(f, d, c) = float(d + 1000 * (f * C + c));
    return v;
}
}  // namespace

// "RPE-BM" flattening shifts each A-scan so the reference row lands on one baseline row.
TEST(Flatten, RpeBmMovesTheReferenceOntoTheBaseline) {
    const std::size_t F = 3, D = 50, C = 5;
    auto oct = quilmo::make_array(labelled_volume(F, D, C));
    auto octa = quilmo::make_array(labelled_volume(F, D, C) + 0.5f);
    Curve ref = xt::zeros<double>({F, C});
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t c = 0; c < C; ++c) ref(f, c) = 20.0 + 3.0 * double(f) + double(c) + (c == 2 ? 0.5 : 0.0);
    // "auto" is the only permutation mode accepted, and it reports the identity {0,1,2}.
    const auto r = dp::flatten_oct_octa(oct, octa, "auto", "RPE-BM", ref);
    ASSERT_TRUE(r.oct && r.octa);
    EXPECT_GE(r.baseline, 0);
    EXPECT_LT(r.baseline, int(D));
    EXPECT_EQ(r.permute, (std::array<int, 3>{0, 1, 2}));
    const auto& offset = std::get<xt::xtensor<double, 2>>(r.offset);
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t c = 0; c < C; ++c) {
            const double row = quilmo::round_half_even(ref(f, c));
            // The offset per A-scan is the baseline minus the rounded reference row, so reference
            // plus offset lands on the baseline.
            EXPECT_EQ(offset(f, c), r.baseline - row);
            EXPECT_EQ((*r.oct)(f, r.baseline, c), (*oct)(f, std::size_t(row), c)) << f << "," << c;
            // The OCTA copy is shifted by the same rows; its extra 0.5 tells the two volumes
            // apart.
            EXPECT_EQ((*r.octa)(f, r.baseline, c), (*octa)(f, std::size_t(row), c)) << f << "," << c;
        }
    // A null OCT is allowed and stays null in the result while the OCTA is still flattened.
    const auto onlyOcta = dp::flatten_oct_octa(nullptr, octa, "auto", "RPE-BM", ref);
    EXPECT_FALSE(onlyOcta.oct);
    EXPECT_TRUE(onlyOcta.octa);
}

// "Fitting" flattens to a smooth surface fitted to the reference rather than to the reference
// itself.
TEST(Flatten, FittingMovesASmoothSurfaceOntoTheBaselineAndKeepsTheRest) {
    const std::size_t F = 6, D = 80, C = 9;
    auto oct = quilmo::make_array(labelled_volume(F, D, C));
    // A reference that is a quadratic surface plus a local bump: the fit follows
    // the surface, not the bump. The surface bends across frames and twists
    // (frame-squared and cross terms), which a fit must follow too.
    Curve ref = xt::zeros<double>({F, C});
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t c = 0; c < C; ++c) {
            const double x = double(c) - 4.0, y = double(f) - 2.5;
            ref(f, c) = 40.0 + 0.3 * x * x + 0.8 * y + 0.6 * y * y + 0.3 * x * y + ((f == 3 && c == 4) ? 6.0 : 0.0);
        }
    const auto r = dp::flatten_oct_octa(oct, nullptr, "auto", "Fitting", ref);
    const auto& offset = std::get<xt::xtensor<double, 2>>(r.offset);
    // Away from the bump the moved reference sits within a row of the baseline.
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t c = 0; c < C; ++c) {
            if (f == 3 && c == 4) continue;
            // 1.6 rows of slack covers both rounding and the small pull of the bump on the fit.
            EXPECT_NEAR(ref(f, c) + offset(f, c), r.baseline, 1.6) << f << "," << c;
        }
    // The bump of 6 rows must still sit more than 3 rows past the baseline, which fails if the fit
    // followed the bump.
    EXPECT_GT(ref(3, 4) + offset(3, 4), r.baseline + 3.0) << "the bump stays a bump";
}

TEST(Flatten, RejectsBadInput) {
    auto oct = quilmo::make_array(labelled_volume(2, 10, 3));
    const Curve ref = xt::zeros<double>({2, 3});
    // An unknown method name fails.
    EXPECT_THROW(dp::flatten_oct_octa(oct, nullptr, "auto", "Median", ref), std::invalid_argument);
    // Any permutation other than "auto" fails.
    EXPECT_THROW(dp::flatten_oct_octa(oct, nullptr, "0,1,2", "RPE-BM", ref), std::invalid_argument);
    // A reference of 2 x 4 does not fit a volume of 2 frames x 3 columns.
    EXPECT_THROW(dp::flatten_oct_octa(oct, nullptr, "auto", "RPE-BM", Curve(xt::zeros<double>({2, 4}))),
                 std::invalid_argument);
    // An OCTA of depth 11 does not match an OCT of depth 10.
    EXPECT_THROW(dp::flatten_oct_octa(oct, quilmo::make_array(labelled_volume(2, 11, 3)), "auto", "RPE-BM", ref),
                 std::invalid_argument);
    Curve nan = ref;
    // A NaN anywhere in the reference is refused rather than producing a row.
    nan(1, 1) = std::nan("");
    EXPECT_THROW(dp::flatten_oct_octa(oct, nullptr, "auto", "RPE-BM", nan), std::invalid_argument);
}

// The offset and baseline of the loaded geometry are re-expressed for a display geometry: "2,1,0"
// transposes the offset, Left-Right then reverses its columns, and Up-Down negates it and mirrors
// the baseline.
TEST(DisplayFlatten, OffsetAndBaselineFollowTheDisplay) {
    const xt::xtensor<double, 2> offset = {{1, 2, 3}, {4, 5, 6}};  // 2 frames x 3 columns
    struct Case {
        const char* permute;
        const char* flip;
        std::optional<xt::xtensor<double, 2>> expected;
        int baseline;  // of 40 in a volume of 120 rows
    };
    const Case cases[] = {
        {"0,1,2", "None", offset, 40},
        {"0,1,2", "Left-Right", xt::xtensor<double, 2>{{3, 2, 1}, {6, 5, 4}}, 40},
        {"2,1,0", "None", xt::xtensor<double, 2>{{1, 4}, {2, 5}, {3, 6}}, 40},
        {"2,1,0", "Left-Right", xt::xtensor<double, 2>{{4, 1}, {5, 2}, {6, 3}}, 40},
        {"0,1,2", "Up-Down", xt::xtensor<double, 2>{{-1, -2, -3}, {-4, -5, -6}}, 79},
        {"2,1,0", "Up-Down", xt::xtensor<double, 2>{{-1, -4}, {-2, -5}, {-3, -6}}, 79},
        {"0,2,1", "None", std::nullopt, -1},
        {"1,0,2", "Up-Down", std::nullopt, -1},
    };
    for (const auto& c : cases) {
        const auto got = dp::display_flatten_offset(offset, c.permute, c.flip);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.permute << " " << c.flip;
        if (got) {
            EXPECT_EQ((std::get<xt::xtensor<double, 2>>(*got)), *c.expected) << c.permute << " " << c.flip;
        }
        EXPECT_EQ(dp::display_flatten_baseline(40, 120, c.permute, c.flip), c.baseline) << c.permute << " " << c.flip;
        // A baseline of -1 means none, and stays -1 in every geometry.
        EXPECT_EQ(dp::display_flatten_baseline(-1, 120, c.permute, c.flip), -1) << c.permute << " " << c.flip;
    }
    // A scalar offset passes through a transpose and a Left-Right flip unchanged, and Up-Down only
    // negates it.
    EXPECT_EQ(std::get<double>(*dp::display_flatten_offset(0.0, "2,1,0", "Left-Right")), 0.0);
    EXPECT_EQ(std::get<double>(*dp::display_flatten_offset(4.0, "0,1,2", "Up-Down")), -4.0);
    EXPECT_THROW(dp::display_flatten_offset(offset, "0,1,1", "None"), std::invalid_argument);
}

// Adding flatten parameters to a collection writes each record's own view of the same offset,
// whichever of the two orientations the offset is given in.
TEST(Flatten, EveryRecordOfTheSameCollectionGetsTheParametersInItsOwnGeometry) {
    const std::size_t F = 2, D = 10, C = 3;
    xt::xtensor<double, 2> offset = xt::xtensor<double, 2>::from_shape({F, C});
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t c = 0; c < C; ++c) offset(f, c) = 10.0 * double(f) + double(c);
    // The offset of frame f, column c of the loaded volume, where each display shows that A-scan.
    for (const bool given_transposed : {false, true}) {
        auto dict = dp::create_zero_curve_dict(F, D, C);
        const auto out = given_transposed
                             ? dp::add_flatten_parameters_in_curve_dict(dict, xt::xtensor<double, 2>(xt::transpose(offset)),
                                                                        4, {2, 1, 0})
                             : dp::add_flatten_parameters_in_curve_dict(dict, offset, 4, {0, 1, 2});
        // The collection is changed in place and the same pointer is returned.
        EXPECT_EQ(out, dict);
        for (const auto& [key, record] : dict->records) {
            const auto p = dp::parse_permute(record->permute);
            const std::string where = key + (given_transposed ? " (given as columns x frames)" : "");
            // Records whose permutation moves the depth axis get offset 0.0 and baseline -1.
            if (p[1] != 1) {
                EXPECT_EQ(std::get<double>(record->flatten_offset), 0.0) << where;
                EXPECT_EQ(record->flatten_baseline, -1) << where;
                continue;
            }
            const auto& shown = std::get<xt::xtensor<double, 2>>(record->flatten_offset);
            ASSERT_EQ(shown.shape(), record->curves.at("ILM").shape()) << where;
            const bool up_down = record->flip == "Up-Down";
            // With depth 10 and baseline 4, Up-Down records get 10 - 1 - 4 = 5.
            EXPECT_EQ(record->flatten_baseline, up_down ? int(D) - 1 - 4 : 4) << where;
            for (std::size_t f = 0; f < F; ++f)
                for (std::size_t c = 0; c < C; ++c) {
                    // The expected display position of loaded A-scan (f, c): swap for a
                    // transposing permutation, then mirror the column for Left-Right.
                    std::size_t row = f, col = c;
                    if (p[0] == 2) std::swap(row, col);
                    if (record->flip == "Left-Right") col = shown.shape()[1] - 1 - col;
                    EXPECT_EQ(shown(row, col), up_down ? -offset(f, c) : offset(f, c)) << where << " " << f << "," << c;
                }
        }
    }
    // A number stays a number in every display that keeps the depth axis.
    auto dict = dp::create_zero_curve_dict(F, D, C);
    // A scalar offset stays scalar: kept under Left-Right, negated under Up-Down, and 0.0 where
    // depth is moved.
    dp::add_flatten_parameters_in_curve_dict(dict, 3.0, 4, {0, 1, 2});
    EXPECT_EQ(std::get<double>(dict->records.at("Left-Right_210")->flatten_offset), 3.0);
    EXPECT_EQ(std::get<double>(dict->records.at("Up-Down_012")->flatten_offset), -3.0);
    EXPECT_EQ(std::get<double>(dict->records.at("None_102")->flatten_offset), 0.0);
}

TEST(Flatten, ParametersThatFitNoRecordChangeNothing) {
    auto dict = dp::create_zero_curve_dict(2, 10, 3);
    const xt::xtensor<double, 2> offset = xt::ones<double>({2, 3});
    // A null collection, a repeated axis and a permutation that moves depth all throw.
    EXPECT_THROW(dp::add_flatten_parameters_in_curve_dict(nullptr, offset, 4, {0, 1, 2}), std::invalid_argument);
    EXPECT_THROW(dp::add_flatten_parameters_in_curve_dict(dict, offset, 4, {0, 0, 2}), std::invalid_argument);
    EXPECT_THROW(dp::add_flatten_parameters_in_curve_dict(dict, offset, 4, {1, 0, 2}), std::invalid_argument);
    // An offset of another volume's shape, or a record of an unknown geometry: a
    // clear error, and no record takes the parameters.
    for (auto [bad_offset, bad_flip] :
         {std::pair{xt::xtensor<double, 2>(xt::ones<double>({3, 3})), std::string("None")},
          std::pair{offset, std::string("Diagonal")}}) {
        // A fresh collection per case so a partial write from one case cannot leak into the next;
        // the first case sets flip "None", which is allowed, so only its 3 x 3 offset is wrong.
        auto fresh = dp::create_zero_curve_dict(2, 10, 3);
        fresh->records.at("Up-Down_210")->flip = bad_flip;
        try {
            dp::add_flatten_parameters_in_curve_dict(fresh, bad_offset, 4, {0, 1, 2});
            ADD_FAILURE() << "no error for flip " << bad_flip;
        } catch (const std::invalid_argument& e) {
            // The message must name the function so the error can be traced from a caller.
            EXPECT_NE(std::string(e.what()).find("add_flatten_parameters_in_curve_dict"), std::string::npos) << e.what();
        }
        // Every record still has 0.0 and -1, so the inputs are checked before any record is
        // written.
        for (const auto& [key, record] : fresh->records) {
            EXPECT_EQ(std::get<double>(record->flatten_offset), 0.0) << key;
            EXPECT_EQ(record->flatten_baseline, -1) << key;
        }
    }
}

namespace {

// A label volume (frames x rows x columns) whose boundary k lies at row
// first + k in every A-scan: rows above `first` are class 0, then one class
// per row, the rest class 14.
Array stackedLabels(std::size_t frames, std::size_t rows, std::size_t columns, std::size_t first) {
    // With first = 4, rows 0-3 are class 0, row 4 class 1, row 5 class 2, and from row 17 on class
    // 14, so boundary k lies at row 4 + k.
    Array labels = Array::from_shape({frames, rows, columns});
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < columns; ++c)
                labels(f, r, c) = static_cast<float>(r < first ? 0 : std::min<std::size_t>(14, r - first + 1));
    return labels;
}

}  // namespace

// Labels go in as columns x rows x frames together with the displayed frame, row and column
// counts.
TEST(LabelConversion, BoundariesLieWhereTheClassesChange) {
    // Frames x rows x columns as displayed, handed over columns x rows x frames.
    const Array labels = stackedLabels(2, 30, 3, 4);
    const Array given = xt::transpose(labels, {2, 1, 0});
    auto record = dp::convert_array_to_curve_dict(given, 2, 30, 3, "0,1,2", "None");
    ASSERT_EQ(record->curves.size(), quilmo::LAYER_BOUNDARY_KEYS.size());
    for (std::size_t k = 0; k < quilmo::LAYER_BOUNDARY_KEYS.size(); ++k) {
        const Curve& c = record->curves.at(quilmo::LAYER_BOUNDARY_KEYS[k]);
        ASSERT_EQ(c.shape(), (Curve::shape_type{2, 3}));
        // Boundary k is found at row 4 + k, so the keys come out in LAYER_BOUNDARY_KEYS order.
        EXPECT_EQ(c(1, 2), 4.0 + double(k)) << quilmo::LAYER_BOUNDARY_KEYS[k];
    }
    EXPECT_EQ(record->volume_size, (std::vector<std::size_t>{2, 30, 3}));
    EXPECT_TRUE(dp::validate_curve(quilmo::Value(record)));

    // Fluid inside a layer counts with the layer above it.
    Array fluid = labels;
    // Class 15 replaces class 3 in frame 0, column 1, leaving frame 1 as it was.
    fluid(0, 6, 1) = 15;  // row 6 is class 3
    record = dp::convert_array_to_curve_dict(xt::transpose(fluid, {2, 1, 0}), 2, 30, 3);
    // Fluid counted as class 2 moves NFLGCL from row 6 to 7, onto GCLIPL; frame 1 keeps row 6.
    EXPECT_EQ(record->curves.at("NFLGCL")(0, 1), 7.0);
    EXPECT_EQ(record->curves.at("GCLIPL")(0, 1), 7.0);
    EXPECT_EQ(record->curves.at("NFLGCL")(1, 1), 6.0);
}

TEST(LabelConversion, FollowsTheDisplayedGeometryOfAPermutation) {
    // Loaded 4 x 30 x 6; under "0,2,1" the display is 4 frames x 6 rows x 30 columns.
    const Array displayed = stackedLabels(4, 6, 30, 1);
    // Under "0,2,1" the curves are frames x loaded depth, 4 x 30, while the volume size stays the
    // loaded {4, 30, 6}.
    auto record = dp::convert_array_to_curve_dict(xt::transpose(displayed, {2, 1, 0}), 4, 30, 6, "0,2,1", "Left-Right");
    EXPECT_EQ(record->permute, "0,2,1");
    EXPECT_EQ(record->flip, "Left-Right");
    EXPECT_EQ(record->curves.at("PVD").shape(), (Curve::shape_type{4, 30}));
    // With first = 1 the second boundary, ILM, is at row 2 in every A-scan, including the last
    // column of the last frame.
    EXPECT_EQ(record->curves.at("ILM")(3, 29), 2.0);
    EXPECT_EQ(record->volume_size, (std::vector<std::size_t>{4, 30, 6}));
    EXPECT_TRUE(dp::validate_curve(quilmo::Value(record)));
}

TEST(LabelConversion, RefusesLabelsThatDoNotFitOrAreNoClasses) {
    const Array labels = xt::transpose(stackedLabels(2, 30, 3, 4), {2, 1, 0});
    try {
        // The depth of 31 does not match the labels' 30 rows.
        dp::convert_array_to_curve_dict(labels, 2, 31, 3);
        ADD_FAILURE() << "a label volume of another shape was converted";
    } catch (const std::invalid_argument& e) {
        // The message shows the given shape and the expected shape, both in columns x rows x
        // frames order.
        EXPECT_NE(std::string(e.what()).find("(3, 30, 2)"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("(3, 31, 2)"), std::string::npos) << e.what();
    }
    // Only whole classes from 0 to 15 are accepted: a negative, a value past 15, a fraction and
    // NaN are each refused.
    for (float bad : {-1.0f, 16.0f, 2.5f, std::nanf("")}) {
        Array broken = labels;
        broken(0, 0, 0) = bad;
        EXPECT_THROW(dp::convert_array_to_curve_dict(broken, 2, 30, 3), std::invalid_argument) << bad;
    }
    // A flip that is not offered is refused even when the labels fit.
    EXPECT_THROW(dp::convert_array_to_curve_dict(labels, 2, 30, 3, "0,1,2", "Sideways"), std::invalid_argument);
}
