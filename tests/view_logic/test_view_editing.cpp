// The view's editing logic without widgets: key-frame interpolation, edited
// rows, colour-limit corrections, the indicator's frame and corrector texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <xtensor/xview.hpp>

#include "ViewEditing.h"
#include "quilmo/Errors.h"

using lamivor::InterpRequest;
using lamivor::KeyMask;
using lamivor::KeyMasks;
using quilmo::Curve;
using quilmo::CurveData;

namespace {

// A record of the given boundaries, each frames x columns, sample (f, c) = 1000 + 10 f + c.
CurveData record_of(std::size_t F, std::size_t C, std::initializer_list<const char*> keys = {"ILM", "RPEBM"}) {
    CurveData record;
    for (const char* key : keys) {
        // Each listed key gets its own curve, so every key's samples are the same; sample (2, 3),
        // for example, is 1000 + 20 + 3 = 1023. The keys go in the order listed, and key_masks_fit
        // below depends on that order.
        Curve curve = Curve::from_shape({F, C});
        for (std::size_t f = 0; f < F; ++f)
            for (std::size_t c = 0; c < C; ++c) curve(f, c) = 1000.0 + 10.0 * f + c;
        record.curves.insert_or_assign(key, curve);
    }
    return record;
}

}  // namespace

// The expected result is the nearest key frame below v within d, then v itself, then the nearest
// key frame above v within d. For {1, 4, 6, 12} at 8 within 3: 6 lies 2 below and is kept, 12 lies
// 4 above and is dropped, giving {6, 8}.
TEST(GetClosestWithin, NearestKeyFrameOnEachSideWithinTheDistance) {
    struct Case {
        std::vector<std::int64_t> arr;
        std::int64_t v, d;
        std::vector<std::int64_t> expected;
    };
    const Case cases[] = {
        {{1, 4, 6, 12}, 6, 3, {4, 6}},
        {{1, 4, 6, 12}, 8, 3, {6, 8}},
        {{1, 4, 6, 12}, 5, 1, {4, 5, 6}},
        {{}, 7, 3, {7}},
        {{7}, 7, 3, {7}},             // the frame itself is neither side
        {{2, 10}, 6, 4, {2, 6, 10}},  // exactly the distance away: used
        {{1, 11}, 6, 4, {6}},         // one frame further: not used
        {{0, 1, 2, 9, 10}, 3, 10, {2, 3, 9}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lamivor::get_closest_within(c.arr, c.v, c.d), c.expected) << c.v << " within " << c.d;
}

// Ten frames by four columns, step 3, earlier key samples at frames 2 and 9 of
// column 1, frame 3 of column 2 and frame 7 of column 3; frame 5 was edited in
// columns 1 and 2.
TEST(KeyFrameInterpolation, WorkedExample) {
    // The request marks only columns 1 and 2 of frame 5, yet column 3 is filled as well, because
    // it has a key frame within the step. Column 0 has no key frame and keeps its value.
    CurveData record = record_of(10, 4, {"ILM"});
    Curve& ilm = record.curves.at("ILM");
    ilm(2, 1) = 100;
    ilm(9, 1) = 70;
    ilm(3, 2) = 50;
    ilm(7, 3) = 90;
    // These are the frame 5 depths, one per column; they become the edited end of each
    // interpolated span.
    const double current[4] = {40, 112, 53, 80};
    for (std::size_t c = 0; c < 4; ++c) ilm(5, c) = current[c];
    KeyMasks masks = lamivor::make_key_masks(record);
    // These earlier key samples are set straight in the mask, as earlier edits would have left
    // them.
    for (auto [f, c] : {std::pair{2, 1}, {9, 1}, {3, 2}, {7, 3}}) masks.at("ILM")(f, c) = 1;
    const Curve before = ilm;

    // The request holds the key, the edited frame, and columns [1, 3). Column 1's key at frame 9
    // is 4 frames away, past step 3, so only frame 2 anchors that column.
    lamivor::update_interp_regions(record, masks, InterpRequest{"ILM", 5, 1, 3}, 3, false);

    struct Written {
        std::size_t frame, column;
        double depth;
    };
    const Written written[] = {
        {3, 1, 104}, {4, 1, 108},  // frames 2..5 of column 1: 100, 104, 108, 112
        {4, 2, 51.5},              // frames 3..5 of column 2: 50, 51.5, 53
        {6, 3, 85},                // frames 5..7 of column 3: 80, 85, 90
    };
    // The expected curve starts as the whole earlier curve, and the test compares it exactly, so
    // any cell written beyond the four listed would fail.
    Curve expected = before;
    for (const auto& w : written) expected(w.frame, w.column) = w.depth;
    for (std::size_t f = 0; f < 10; ++f)
        for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(ilm(f, c), expected(f, c)) << "frame " << f << " column " << c;

    // The new marks are the earlier keys plus the edited frame in the requested columns only;
    // column 3 is not marked even though it was filled.
    KeyMask marks = xt::zeros<std::uint8_t>({10, 4});
    for (auto [f, c] : {std::pair{2, 1}, {9, 1}, {3, 2}, {7, 3}, {5, 1}, {5, 2}}) marks(f, c) = 1;
    EXPECT_EQ(masks.at("ILM"), marks);
}

// Only the frames strictly between the edited frame and its nearest key frame
// on each side (within the step) are filled; a key frame between is an end,
// never overwritten, and whatever lies beyond it stays.
TEST(KeyFrameInterpolation, FillsOnlyStrictlyBetweenTheNearestKeyFrames) {
    struct Case {
        std::vector<std::size_t> keys;  // earlier key frames of column 0
        std::size_t edit;
        std::int64_t step;
        std::vector<std::size_t> filled;
    };
    // Only the nearest key frame on each side counts. In {0, 2}, edit 4, frame 2 is the anchor, so
    // frames 0 and 1 stay. In {1, 7} with step 3, both keys are exactly 3 away and used.
    const Case cases[] = {
        {{0, 2}, 4, 4, {3}},
        {{0, 2}, 4, 9, {3}},
        {{0, 2, 7}, 4, 9, {3, 5, 6}},
        {{1, 7}, 4, 3, {2, 3, 5, 6}},
        {{0, 7}, 4, 3, {5, 6}},  // frame 0 lies one frame beyond the step
        {{3}, 4, 9, {}},         // a neighbouring key frame leaves nothing between
        {{4}, 4, 9, {}},         // the edited frame is no anchor of its own
    };
    for (const Case& c : cases) {
        CurveData record = record_of(9, 2, {"ILM"});
        Curve& ilm = record.curves.at("ILM");
        // Depths grow with the square of the frame, so an interpolated frame always differs from
        // its old value. Frame 3 was 163 and becomes (128 + 212) / 2 = 170.
        for (std::size_t f = 0; f < 9; ++f) ilm(f, 0) = 100.0 + 7.0 * double(f * f);
        KeyMasks masks = lamivor::make_key_masks(record);
        for (std::size_t k : c.keys) masks.at("ILM")(k, 0) = 1;
        const Curve before = ilm;
        lamivor::update_interp_regions(record, masks, InterpRequest{"ILM", std::int64_t(c.edit), 0, 1}, c.step,
                                       false);
        const std::string what = ::testing::PrintToString(c.keys) + " edit " + std::to_string(c.edit) + " step " +
                                 std::to_string(c.step);
        for (std::size_t f = 0; f < 9; ++f) {
            const bool filled = std::find(c.filled.begin(), c.filled.end(), f) != c.filled.end();
            if (!filled) {
                EXPECT_EQ(ilm(f, 0), before(f, 0)) << what << ": frame " << f << " changed";
                continue;
            }
            // On the line between the two anchors around it.
            std::size_t p = f, q = f;
            while (p != c.edit && std::find(c.keys.begin(), c.keys.end(), p) == c.keys.end()) --p;
            while (q != c.edit && std::find(c.keys.begin(), c.keys.end(), q) == c.keys.end()) ++q;
            // p and q are the nearest anchors found by walking down and up from f, where an anchor
            // is a key frame or the edited frame. The expected depth lies on the straight line
            // between those two anchors.
            const double expected = before(p, 0) + (before(q, 0) - before(p, 0)) * double(f - p) / double(q - p);
            EXPECT_DOUBLE_EQ(ilm(f, 0), expected) << what << ": frame " << f;
        }
        // Column 1 has no key frame at all, so no request touches it.
        EXPECT_EQ(xt::view(ilm, xt::all(), 1), xt::view(before, xt::all(), 1)) << what;
    }
}

// With flattening on, interpolation runs on stored depth plus offset. The result is stored back
// with the offset taken off. Because the offset here is quadratic in frames, interpolating the
// stored depths instead would give other values.
TEST(KeyFrameInterpolation, FlattenedDisplayFillsDisplayedDepthsAndStoresThemWithoutTheOffset) {
    CurveData record = record_of(6, 3);
    Curve offset = Curve::from_shape({6, 3});
    for (std::size_t f = 0; f < 6; ++f)
        for (std::size_t c = 0; c < 3; ++c) offset(f, c) = 0.1 * double(f * f) + 3.0 * double(c);
    record.flatten_offset = offset;
    Curve& rpe = record.curves.at("RPEBM");
    // Each stored value is the displayed value minus that frame's offset, so the display shows
    // exactly 200 and 240.
    rpe(0, 1) = 200 - offset(0, 1);  // key frame, displayed at 200
    rpe(4, 1) = 240 - offset(4, 1);  // the edit, displayed at 240
    KeyMasks masks = lamivor::make_key_masks(record);
    masks.at("RPEBM")(0, 1) = 1;
    const CurveData before = record;

    // The edit is at frame 4, columns [1, 2), with step 5, which reaches the key frame at 0. The
    // displayed depths 210, 220 and 230 fill frames 1 to 3.
    lamivor::update_interp_regions(record, masks, InterpRequest{"RPEBM", 4, 1, 2}, 5, true);

    for (std::size_t f = 1; f < 4; ++f)
        EXPECT_DOUBLE_EQ(rpe(f, 1) + offset(f, 1), 200.0 + 10.0 * double(f)) << f;
    // Nothing else is rewritten, not even by an add-and-subtract round trip.
    for (std::size_t f = 0; f < 6; ++f)
        for (std::size_t c = 0; c < 3; ++c)
            if (c != 1 || f == 0 || f >= 4) {
                EXPECT_EQ(rpe(f, c), before.curves.at("RPEBM")(f, c)) << f << "," << c;
            }
    EXPECT_EQ(record.curves.at("ILM"), before.curves.at("ILM"));

    // A single-number offset the same way.
    record.flatten_offset = 7.0;
    rpe(0, 0) = 20;
    rpe(2, 0) = 30;
    masks.at("RPEBM")(0, 0) = 1;
    lamivor::update_interp_regions(record, masks, InterpRequest{"RPEBM", 2, 0, 1}, 5, true);
    EXPECT_DOUBLE_EQ(rpe(1, 0), 25.0);
}

// A range can be empty ({2, 2}), reversed ({3, 1}), past the width ({9, 12}) or negative ({-5,
// -1}). None of them marks anything. Each request still fills column 3 from its key at frame 0 to
// the edit at frame 4: 10, 20, 30.
TEST(KeyFrameInterpolation, EmptyOrOutsideRangesMarkNothingYetEarlierKeysStillFill) {
    CurveData record = record_of(5, 4, {"ILM"});
    Curve& ilm = record.curves.at("ILM");
    ilm(0, 3) = 0;
    ilm(4, 3) = 40;
    KeyMasks masks = lamivor::make_key_masks(record);
    masks.at("ILM")(0, 3) = 1;
    for (auto [first, end] : {std::pair<std::int64_t, std::int64_t>{2, 2}, {3, 1}, {9, 12}, {-5, -1}})
        lamivor::update_interp_regions(record, masks, InterpRequest{"ILM", 4, first, end}, 4, false);
    // The sum stays 1, so only the original key sample at (0, 3) remains marked.
    EXPECT_EQ(xt::sum(masks.at("ILM"))(), 1u);
    for (std::size_t f = 1; f < 4; ++f) EXPECT_DOUBLE_EQ(ilm(f, 3), 10.0 * double(f));

    // Bounds past the width are cut to it.
    lamivor::update_interp_regions(record, masks, InterpRequest{"ILM", 1, 2, 99}, 4, false);
    EXPECT_EQ(masks.at("ILM")(1, 2), 1);
    EXPECT_EQ(masks.at("ILM")(1, 3), 1);
}

// Each refused request must throw before it writes anything, leaving both the record and the masks
// exactly as they were.
TEST(KeyFrameInterpolation, RefusedRequestsChangeNothing) {
    struct Case {
        const char* what;
        InterpRequest request;
        std::function<void(CurveData&, KeyMasks&)> spoil;
    };
    const Case cases[] = {
        {"key the masks lack", {"NFLGCL", 2, 0, 2}, [](CurveData& r, KeyMasks&) {
             r.curves.insert_or_assign("NFLGCL", Curve(xt::zeros<double>({4, 3})));
         }},
        {"key the record lacks", {"ILM", 2, 0, 2}, [](CurveData& r, KeyMasks&) { r.curves.erase("ILM"); }},
        {"frame past the masks", {"ILM", 4, 0, 2}, [](CurveData&, KeyMasks&) {}},
        {"negative frame", {"ILM", -1, 0, 2}, [](CurveData&, KeyMasks&) {}},
        {"mask of another shape", {"ILM", 2, 0, 2},
         [](CurveData&, KeyMasks& m) { m.at("ILM") = xt::zeros<std::uint8_t>({4, 5}); }},
        {"offset of another shape", {"ILM", 2, 0, 2},
         [](CurveData& r, KeyMasks&) { r.flatten_offset = Curve(xt::ones<double>({3, 4})); }},
    };
    for (const auto& c : cases) {
        CurveData record = record_of(4, 3);
        KeyMasks masks = lamivor::make_key_masks(record);
        masks.at("ILM")(0, 1) = 1;
        // The spoiling runs after the masks are made, so masks and record disagree in key, shape
        // or offset.
        c.spoil(record, masks);
        const CurveData record_before = record;
        const KeyMasks masks_before = masks;
        // Flattened is true, so the mismatched-offset case is reached. A frame of 4 is past the
        // 4-frame record.
        EXPECT_ANY_THROW(lamivor::update_interp_regions(record, masks, c.request, 5, true)) << c.what;
        for (const auto& [key, curve] : record_before.curves) EXPECT_EQ(record.curves.at(key), curve) << c.what;
        for (const auto& [key, mask] : masks_before) EXPECT_EQ(masks.at(key), mask) << c.what;
    }
}

// make_key_masks gives one all-zero mask per boundary, in record order. A record fits only with
// the same keys, in the same order and of the same frames by columns shape. An empty set of masks
// fits no record.
TEST(KeyMasks, FitOnlyTheRecordTheyWereMadeFor) {
    const CurveData record = record_of(4, 3);
    const KeyMasks masks = lamivor::make_key_masks(record);
    ASSERT_EQ(masks.size(), 2u);
    EXPECT_EQ(masks.item(0).first, "ILM");
    EXPECT_EQ(masks.item(1).first, "RPEBM");
    EXPECT_EQ(xt::sum(masks.at("ILM"))(), 0u);
    EXPECT_TRUE(lamivor::key_masks_fit(masks, record));
    EXPECT_FALSE(lamivor::key_masks_fit(masks, record_of(3, 4)));                  // transposed record
    EXPECT_FALSE(lamivor::key_masks_fit(masks, record_of(4, 3, {"RPEBM", "ILM"})));  // other order
    EXPECT_FALSE(lamivor::key_masks_fit(masks, record_of(4, 3, {"ILM"})));
    EXPECT_FALSE(lamivor::key_masks_fit({}, record));
}

TEST(EditedRow, StoredWithoutTheDisplayOffset) {
    // Frame 1 offsets are 10 to 13, one more per column. Subtracting them from 120 to 123 leaves
    // 110 in every column.
    Curve per_column = Curve::from_shape({3, 4});
    for (std::size_t f = 0; f < 3; ++f)
        for (std::size_t c = 0; c < 4; ++c) per_column(f, c) = double(10 * f + c);
    struct Case {
        const char* what;
        quilmo::FlattenOffset offset;
        bool flattened;
        std::vector<double> stored;  // of the shown row {120, 121, 122, 123} on frame 1
    };
    const Case cases[] = {
        {"not flattened", 5.0, false, {120, 121, 122, 123}},
        {"single offset", 5.0, true, {115, 116, 117, 118}},
        {"offset 0", 0.0, true, {120, 121, 122, 123}},
        {"per-column offsets", per_column, true, {110, 110, 110, 110}},
    };
    for (const auto& c : cases) {
        CurveData record = record_of(3, 4);
        record.flatten_offset = c.offset;
        const CurveData before = record;
        const Curve* array = &record.curves.at("RPEBM");
        // Index 1 names the second key, RPEBM. The offset is subtracted only when flattened is
        // true, so "not flattened" stores the shown row even with an offset of 5.
        lamivor::store_edited_row(record, lamivor::curve_key_at(record, 1), 1, {120, 121, 122, 123}, c.flattened);
        const Curve& rpe = record.curves.at("RPEBM");
        // The row is written into the existing array; the array is not replaced.
        EXPECT_EQ(&rpe, array) << c.what;  // changed in place
        for (std::size_t col = 0; col < 4; ++col) EXPECT_DOUBLE_EQ(rpe(1, col), c.stored[col]) << c.what;
        for (std::size_t f : {0u, 2u}) EXPECT_EQ(xt::view(rpe, f), xt::view(before.curves.at("RPEBM"), f)) << c.what;
        EXPECT_EQ(record.curves.at("ILM"), before.curves.at("ILM")) << c.what;
    }
}

// These cases cover a missing index, a negative index, a row of the wrong width, a frame past the
// end, an unknown key and, when flattened, an offset whose shape does not match. Each throws and
// no curve changes.
TEST(EditedRow, RefusedEditsStoreNothing) {
    CurveData record = record_of(3, 4);
    const CurveData before = record;
    EXPECT_THROW(lamivor::curve_key_at(record, 2), std::out_of_range);
    EXPECT_THROW(lamivor::curve_key_at(record, -1), std::out_of_range);
    EXPECT_THROW(lamivor::store_edited_row(record, "ILM", 1, {1, 2, 3}, false), std::invalid_argument);
    EXPECT_THROW(lamivor::store_edited_row(record, "ILM", 3, {1, 2, 3, 4}, false), std::out_of_range);
    EXPECT_THROW(lamivor::store_edited_row(record, "EZ", 1, {1, 2, 3, 4}, false), quilmo::KeyError);
    record.flatten_offset = Curve(xt::ones<double>({4, 3}));
    EXPECT_THROW(lamivor::store_edited_row(record, "ILM", 1, {1, 2, 3, 4}, true), std::invalid_argument);
    for (const auto& [key, curve] : before.curves) EXPECT_EQ(record.curves.at(key), curve);
}

// A low limit at or above its partner becomes partner minus 0.001, and a high limit at or below
// its partner becomes partner plus 0.001. A pair already in order gets no correction, for example
// low 0.2 against 0.6.
TEST(ColorLimits, PairsAreKeptInOrderWithTheSmallestGap) {
    struct Case {
        double own, partner;
        bool low;
        std::optional<double> corrected;
    };
    const Case cases[] = {
        {0.700, 0.600, true, 0.599},  {0.800, 0.300, false, std::nullopt}, {0.300, 0.300, false, 0.301},
        {0.500, 0.500, true, 0.499},  {0.999, 1.000, true, std::nullopt},  {0.001, 0.000, false, std::nullopt},
        {0.200, 0.600, true, std::nullopt}, {0.100, 0.650, false, 0.651},
    };
    for (const auto& c : cases) {
        const auto got = c.low ? lamivor::corrected_low(c.own, c.partner) : lamivor::corrected_high(c.own, c.partner);
        ASSERT_EQ(got.has_value(), c.corrected.has_value()) << c.own << " vs " << c.partner;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.corrected) << c.own << " vs " << c.partner;
        }
    }
}

// Direction 1 reads the second coordinate and 0 the first, and the position is divided by the
// scale. With scale 4, halves round to even (10.5 to 10, 11.5 to 12). With scale 1, values are cut
// toward zero. NaN, infinity and zero scale give no frame, and huge values clamp to the int
// maximum.
TEST(IndicatorFrame, PositionToFrameNumber) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::array<double, 2> position;
        int direction;
        double scale;
        std::optional<int> frame;
    };
    const Case cases[] = {
        {{0, 42.0}, 1, 4.0, 10},   // 10.5 goes to the even 10
        {{0, 46.0}, 1, 4.0, 12},   // 11.5 goes to the even 12
        {{0, 41.0}, 1, 4.0, 10},
        {{46.0, 0}, 0, 4.0, 12},   // transposed: the first coordinate
        {{0, 7.9}, 1, 1.0, 7},     // scale 1: cut toward zero
        {{0, -0.5}, 1, 1.0, 0},
        {{0, nan}, 1, 1.0, std::nullopt},
        {{0, inf}, 1, 4.0, std::nullopt},
        {{0, 8.0}, 1, 0.0, std::nullopt},
        {{0, 1e30}, 1, 1.0, std::numeric_limits<int>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lamivor::frame_from_indicator(c.position, c.direction, c.scale), c.frame)
            << c.position[0] << "," << c.position[1] << " scale " << c.scale;
}

// Only the first letter is upper case and the rest are lower case; an empty text stays empty.
TEST(Corrector, ReportedTextsAreCapitalised) {
    const std::pair<const char*, const char*> cases[] = {
        {"livewire", "Livewire"}, {"ANCHORS", "Anchors"}, {"none", "None"}, {"", ""}, {"liNER", "Liner"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(lamivor::capitalize(in), out);
}
