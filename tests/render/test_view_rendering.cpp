// What the layer segmentation view draws, without a window.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <xtensor/xview.hpp>

#include "DisplayGeometry.h"
#include "ThrownMessage.h"
#include "ViewRendering.h"

using namespace lamivor;
using quilmo::Array;
using quilmo::Curve;
using quilmo::CurveData;

namespace {

// A missing depth; NaN never compares equal, so the checks below test it with std::isnan instead
// of comparing values.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A record with the given boundaries, in the given order.
CurveData record_of(std::vector<std::pair<std::string, Curve>> boundaries,
                    quilmo::FlattenOffset offset = 0.0) {
    // Builds the record by value. Each boundary is stored under its key, and a key given twice
    // keeps the later curve.
    CurveData r;
    for (auto& [key, b] : boundaries) r.curves.insert_or_assign(key, b);
    // The default offset 0.0 is a scalar; callers pass a Curve when each frame and column needs
    // its own shift.
    r.flatten_offset = std::move(offset);
    return r;
}

template <typename A>
std::vector<float> flat(const A& a) {
    // Copies the elements in storage order, row after row for these row-major arrays. The shape is
    // lost, so the tests check it separately.
    return std::vector<float>(a.data(), a.data() + a.size());
}

}  // namespace

// A key compares the array object a pointer refers to. Two pointers to one array give equal keys,
// arrays with equal contents give different keys, and a null pointer gives the same key as the
// default key, which is empty.
TEST(VolumeKey, IsTheVolumeObjectNotItsContentsNorItsAddress) {
    const auto a = quilmo::make_array(xt::ones<float>({1, 1, 1}));
    const auto sameContents = quilmo::make_array(xt::ones<float>({1, 1, 1}));
    const quilmo::ArrayPtr copyOfA = a;
    EXPECT_EQ(VolumeKey(), VolumeKey());
    EXPECT_TRUE(VolumeKey().empty());
    EXPECT_EQ(VolumeKey(a), VolumeKey(copyOfA));
    EXPECT_NE(VolumeKey(a), VolumeKey(sameContents));
    EXPECT_NE(VolumeKey(a), VolumeKey());
    EXPECT_EQ(VolumeKey(quilmo::ArrayPtr()), VolumeKey());

    // A volume made after the keyed one is gone is new, wherever it lies in memory.
    std::vector<quilmo::ArrayPtr> later;
    // The keyed volume is destroyed at the end of the inner block. The 64 volumes made afterwards
    // make it likely that one reuses its freed address, and even then the key must differ.
    VolumeKey key;
    {
        auto gone = quilmo::make_array(xt::ones<float>({1, 1, 1}));
        key = VolumeKey(gone);
    }
    for (int i = 0; i < 64; ++i) {
        later.push_back(quilmo::make_array(xt::ones<float>({1, 1, 1})));
        EXPECT_NE(key, VolumeKey(later.back()));
    }
}

// The fast scan takes volume(frame, :, :) as a depth by column image. Each value is clipped to
// [low, high] and mapped linearly onto 0..255, so 300 becomes 255 in the full window.
TEST(BframeImage, FastScanIsTheFrameThroughTheGreyWindow) {
    // 2 frames x 2 rows x 3 columns.
    const Array volume{{{0, 51, 127.5}, {204, 255, 300}}, {{10, 20, 30}, {40, 50, 60}}};
    Array image;
    ASSERT_TRUE(fast_scan_image(volume, 0, 0.0, 255.0, image));
    EXPECT_EQ(image.shape(), (Array::shape_type{2, 3}));
    EXPECT_EQ(flat(image), (std::vector<float>{0, 51, 127.5f, 204, 255, 255}));
    // The storage address is kept so the check after the third call can show the buffer was
    // refilled in place rather than reallocated.
    const float* storage = image.data();

    // The window [0.2, 0.8] x 255: 51 is black, 204 white, halfway 127.5.
    ASSERT_TRUE(fast_scan_image(volume, 0, 51.0, 204.0, image));
    // Traced through the mapping, (127.5 - 51) / (204 - 51) x 255 = 76.5 / 153 x 255 = 127.5. The
    // value 255 is clipped to 204 and so becomes 255.
    EXPECT_EQ(flat(image), (std::vector<float>{0, 0, 127.5f, 255, 255, 255}));

    ASSERT_TRUE(fast_scan_image(volume, 1, 0.0, 255.0, image));
    EXPECT_EQ(flat(image), (std::vector<float>{10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(image.data(), storage);  // frames of one size reuse the buffer
}

// The slow scan fixes one column and gives slow(d, f) = volume(f, d, column), a depth by frames
// image. Column 1 gives row d=0 as 1, 101, 201 and row d=1 as 11, 111, 211.
TEST(BframeImage, SlowScanIsOneColumnOfEveryFrameAsDepthByFrames) {
    // 3 frames x 2 rows x 2 columns; value = 100 f + 10 d + c.
    Array volume = Array::from_shape({3, 2, 2});
    for (std::size_t f = 0; f < 3; ++f)
        for (std::size_t d = 0; d < 2; ++d)
            for (std::size_t c = 0; c < 2; ++c) volume(f, d, c) = float(100 * f + 10 * d + c);
    // The 7 x 7 starting image shows that the output is reshaped to 2 x 3, whatever it held
    // before.
    Array slow = xt::ones<float>({7, 7});  // any earlier image
    ASSERT_TRUE(slow_scan_image(volume, 1, 0.0, 255.0, slow));
    EXPECT_EQ(slow.shape(), (Array::shape_type{2, 3}));
    EXPECT_EQ(flat(slow), (std::vector<float>{1, 101, 201, 11, 111, 211}));
}

// Each failing case must return false and leave the earlier image untouched.
TEST(BframeImage, NoFrameOrColumnGivesNoImage) {
    const Array volume = xt::ones<float>({3, 4, 2});
    const Array empty = Array::from_shape({0, 0, 0});
    const Array plane = xt::ones<float>({4, 2});
    struct Case {
        const char* what;
        const Array& volume;
        std::int64_t index;
        bool slow;
    };
    // A slow scan's index is checked against the column count (2), not the frame count (3), so
    // index 2 fails there. A two-dimensional array fails as well, since it is not a volume.
    const Case cases[] = {
        {"frame before the first", volume, -1, false}, {"frame past the last", volume, 3, false},
        {"column past the last (more frames than columns)", volume, 2, true},
        {"negative column", volume, -1, true},         {"empty volume", empty, 0, false},
        {"empty volume, slow", empty, 0, true},        {"not a volume", plane, 0, false},
    };
    for (const Case& c : cases) {
        Array image{1.0f, 2.0f};
        const bool drawn = c.slow ? slow_scan_image(c.volume, c.index, 0, 255, image)
                                  : fast_scan_image(c.volume, c.index, 0, 255, image);
        EXPECT_FALSE(drawn) << c.what;
        EXPECT_EQ(flat(image), (std::vector<float>{1, 2})) << c.what << ": left as it was";
    }
    Array image;
    // Both bounds are inclusive: the last column and the last frame still draw.
    EXPECT_TRUE(slow_scan_image(volume, 1, 0, 255, image)) << "last column";
    EXPECT_TRUE(fast_scan_image(volume, 2, 0, 255, image)) << "last frame";
}

// Each pixel takes the colour of table entry floor(value) and uses the value as its opacity. The
// result is premultiplied, and anything at or below 0, including NaN, is fully transparent. Values
// above 255 use entry 255 and are opaque.
TEST(OctaOverlay, TableEntryOfTheTruncatedValueWithTheValueAsOpacity) {
    std::vector<QRgb> table(256);
    // Entry i is (i, 255 - i, i / 2), so entry 127 is (127, 128, 63) and entry 255 is (255, 0,
    // 127).
    for (int i = 0; i < 256; ++i) table[std::size_t(i)] = qRgb(i, 255 - i, i / 2);
    const Array scaled{{0.0f, 127.9f, 255.0f}, {300.0f, -5.0f, float(kNaN)}};
    QImage overlay(1, 1, QImage::Format_RGB32);  // any earlier image is replaced
    octa_overlay_image(scaled, table, overlay);
    ASSERT_EQ(overlay.size(), QSize(3, 2));
    const struct {
        int row, col;
        QRgb expected;
        const char* what;
    } pixels[] = {
        {0, 0, 0u, "0: fully transparent"},
        {0, 1, qPremultiply(qRgba(127, 128, 63, 128)), "127.9: entry 127, opacity 127.9"},
        {0, 2, qRgb(255, 0, 127), "255: the map's end colour, opaque"},
        {1, 0, qRgb(255, 0, 127), "beyond the table: its last entry, opaque"},
        {1, 1, 0u, "below it: transparent"},
        {1, 2, 0u, "NaN: transparent"},
    };
    for (const auto& p : pixels) EXPECT_EQ(overlay.pixel(p.col, p.row), p.expected) << p.what;
    // The table must hold 256 entries; one short of that is rejected with std::invalid_argument.
    EXPECT_THROW(octa_overlay_image(scaled, std::span<const QRgb>(table).first(255), overlay), std::invalid_argument);
}

// Left curves are taken per frame. When flattened, each boundary row gets the offset added, except
// a row whose values are all at most 1, which stays as it is. The result follows the record's key
// order.
TEST(BframeCurves, LeftCurvesFollowTheRecordOrderAndTheDisplayOffset) {
    // Two frames x three columns. "B" only has a boundary in frame 1.
    const Curve a{{200, 201, 202}, {210, 211, 212}};
    const Curve b{{0, 1, 0}, {50, 60, 70}};
    const Curve offsets{{1, 2, 3}, {4, 5, 6}};
    struct Case {
        const char* what;
        quilmo::FlattenOffset offset;
        bool flattened;
        std::int64_t frame;
        std::vector<std::vector<double>> expected;
    };
    // With the offset array at frame 1, the offset row is 4, 5, 6: 210 + 4 = 214, 211 + 5 = 216,
    // 212 + 6 = 218, and 50 + 4 = 54, 60 + 5 = 65, 70 + 6 = 76.
    const Case cases[] = {
        {"not flattened: as stored", 40.0, false, 0, {{200, 201, 202}, {0, 1, 0}}},
        {"scalar offset; a row at most 1 stays", 40.0, true, 0, {{240, 241, 242}, {0, 1, 0}}},
        {"offset array: the frame's own row", offsets, true, 1, {{214, 216, 218}, {54, 65, 76}}},
        {"offset array, empty row unshifted", offsets, true, 0, {{201, 203, 205}, {0, 1, 0}}},
    };
    for (const Case& c : cases) {
        // Keys in another order than the display order: the record's order wins.
        const CurveData r = record_of({{"RPEBM", a}, {"ILM", b}}, c.offset);
        EXPECT_EQ(left_bframe_curves(r, c.frame, c.flattened), c.expected) << c.what;
    }
}

// Right curves decide whether to shift over the whole boundary rather than per frame. B's row in
// frame 0 is 0, 1, 0 and is still shifted to 1, 3, 3, unlike in the left curves.
TEST(BframeCurves, RightCurvesShiftWholeBoundariesAndTakeRowOrColumn) {
    const Curve a{{200, 201, 202}, {210, 211, 212}};
    const Curve b{{0, 1, 0}, {50, 60, 70}};  // empty in frame 0 only
    const Curve offsets{{1, 2, 3}, {4, 5, 6}};
    const CurveData r = record_of({{"ILM", a}, {"RPEBM", b}}, offsets);
    // Fast: frame 0; B is shifted there because another frame has values above 1.
    EXPECT_EQ(right_bframe_curves(r, 0, true, true), (std::vector<std::vector<double>>{{201, 203, 205}, {1, 3, 3}}));
    // Slow at index 1: column 1 of every frame, each frame with its own offset.
    EXPECT_EQ(right_bframe_curves(r, 1, true, false), (std::vector<std::vector<double>>{{203, 216}, {3, 65}}));
    // Unflattened, the slow scan at column 1 reads a(0,1) = 201 and a(1,1) = 211, then b(0,1) = 1
    // and b(1,1) = 60, with no offset.
    EXPECT_EQ(right_bframe_curves(r, 1, false, false), (std::vector<std::vector<double>>{{201, 211}, {1, 60}}));
    // Slow past the last column: one NaN per frame, nothing drawn and nothing read.
    const auto past = right_bframe_curves(r, 3, true, false);
    ASSERT_EQ(past.size(), 2u);
    for (const auto& curve : past) {
        ASSERT_EQ(curve.size(), 2u);
        EXPECT_TRUE(std::isnan(curve[0]) && std::isnan(curve[1]));
    }
}

// When flattened, an offset array must have the boundary's shape. The message names both shapes,
// as (rows, columns).
TEST(BframeCurves, RecordThatDoesNotFitFailsWithAClearMessage) {
    const Curve a{{200, 201, 202}, {210, 211, 212}};
    CurveData wrongOffset = record_of({{"ILM", a}}, Curve{{1, 2}, {3, 4}, {5, 6}});
    const std::string offsetMessage = "the flatten offset of shape (3, 2) does not fit boundary \"ILM\" of shape (2, 3)";
    EXPECT_EQ(message_of([&] { left_bframe_curves(wrongOffset, 0, true); }), offsetMessage);
    EXPECT_EQ(message_of([&] { right_bframe_curves(wrongOffset, 0, true, false); }), offsetMessage);
    EXPECT_EQ(message_of([&] { boundary_height_map(wrongOffset, "ILM", true); }), offsetMessage);
    EXPECT_THROW(right_bframe_curves(wrongOffset, 0, true, true), std::invalid_argument);
    // Unflattened, the offset is not used and its shape does not matter.
    EXPECT_NO_THROW(left_bframe_curves(wrongOffset, 0, false));

    const CurveData r = record_of({{"ILM", a}});
    // Frame index 2 is reported as "frame 3", counting frames from one.
    EXPECT_EQ(message_of([&] { left_bframe_curves(r, 2, false); }), "frame 3 is outside boundary \"ILM\" of 2 frames");
    // A negative frame in the fast right scan is rejected as std::out_of_range.
    EXPECT_THROW(right_bframe_curves(r, -1, false, true), std::out_of_range);
}

// A flattened volume and its segmentation under every permutation and flip: the
// flatten step gives each record the offset in its own display's geometry, so
// the curves drawn flattened lie on the boundary of the flattened display.
TEST(BframeCurves, FlattenedRecordsOfEveryDisplayLieOnTheFlattenedBoundary) {
    namespace dp = quilmo::utils::DataProcessing;
    // With 3 frames and 5 columns, an offset laid out in another display's axis order would have
    // the wrong shape and throw.
    const std::size_t F = 3, D = 16, C = 5;  // frames differ from columns: a transposed offset must fit
    const quilmo::Curve truth = testgeom::uneven_boundary(F, C);
    const auto flat = dp::flatten_oct_octa(quilmo::make_array(testgeom::bright_boundary_volume(truth, D)), nullptr,
                                           "auto", "RPE-BM", truth);
    auto dict = dp::create_zero_curve_dict(F, D, C);
    for (auto& [key, record] : dict->records) {
        Curve& rpebm = record->curves.at("RPEBM");
        // Only displays whose permutation keeps depth as the second axis receive the true
        // boundary. The others hold a constant 7, which the checks below expect to see unchanged.
        if (dp::parse_permute(record->permute)[1] == 1)
            rpebm = testgeom::display_boundary(truth, record->permute, record->flip, D);
        else
            rpebm = xt::ones<double>(rpebm.shape()) * 7.0;
    }
    // Fills in the flatten offset and related parameters for every display's record from the
    // single flatten result.
    dp::add_flatten_parameters_in_curve_dict(dict, flat.offset, flat.baseline, flat.permute);

    for (const auto& [key, record] : dict->records) {
        std::size_t k = 0;
        while (record->curves.item(k).first != "RPEBM") ++k;
        if (dp::parse_permute(record->permute)[1] != 1) {
            // This display cannot be flattened: drawn as stored, without a shape error.
            EXPECT_EQ(left_bframe_curves(*record, 0, true)[k], std::vector<double>(record->curves.at("RPEBM").shape()[1], 7.0))
                << key;
            EXPECT_NO_THROW(right_bframe_curves(*record, 0, true, false)) << key;
            EXPECT_NO_THROW(boundary_height_map(*record, "RPEBM", true)) << key;
            continue;
        }
        const Array shown = testgeom::display_volume(*flat.oct, record->permute, record->flip);
        const std::size_t frames = shown.shape()[0], columns = shown.shape()[2];
        const Curve height = boundary_height_map(*record, "RPEBM", true);
        // The height map's base comes from the record's own permutation and volume size. It is
        // checked as base - row below.
        const double base = record_base(*record, frames);
        for (std::size_t f = 0; f < frames; ++f) {
            const auto left = left_bframe_curves(*record, std::int64_t(f), true)[k];
            const auto fast = right_bframe_curves(*record, std::int64_t(f), true, true)[k];
            const auto slow = right_bframe_curves(*record, std::int64_t(f), true, false)[k];
            for (std::size_t c = 0; c < columns; ++c) {
                // The bright row in the flattened display volume is where the boundary should be
                // drawn.
                const double row = double(testgeom::bright_row(shown, f, c));
                ASSERT_LT(row, double(D)) << key;
                EXPECT_EQ(left[c], row) << key << " frame " << f << " column " << c;
                EXPECT_EQ(fast[c], row) << key << " frame " << f << " column " << c;
                EXPECT_EQ(height(f, c), base - row) << key << " frame " << f << " column " << c;
            }
            // The slow scan reuses the frame index as a column index, so it exists only while f is
            // below the column count.
            if (f >= columns) continue;
            for (std::size_t g = 0; g < frames; ++g)  // slow scan at column f: one point per frame
                EXPECT_EQ(slow[g], double(testgeom::bright_row(shown, g, f))) << key << " column " << f;
        }
    }
}

// An empty record gives empty results, even for a slow index past any column.
TEST(BframeCurves, NoRecordBoundariesGiveNoCurves) {
    EXPECT_TRUE(left_bframe_curves(CurveData{}, 0, true).empty());
    EXPECT_TRUE(right_bframe_curves(CurveData{}, 5, true, false).empty());
}

// The base is volume_size[p0], where p0 is the first axis of the permutation text. "2,0,1" gives
// 512 and " 1 , 0 , 2" gives 640, since spaces around entries and a leading + are accepted.
TEST(RecordBase, FirstAxisOfTheRecordsVolumeInItsOwnOrder) {
    CurveData r;
    r.volume_size = {128, 640, 512};
    const std::pair<const char*, double> good[] = {{"0,1,2", 128}, {"2,0,1", 512}, {" 1 , 0 , 2", 640}, {"+2,1,0", 512}};
    for (const auto& [permute, base] : good) {
        r.permute = permute;
        EXPECT_EQ(record_base(r, 7), base) << permute;
    }
    // Rejected with std::invalid_argument: a count other than three, non-integers, empty entries,
    // a fractional axis, or spaces used instead of commas.
    for (const char* bad : {"0,1", "a,b,c", "0,1,2,3", "", "0,,2", "0.5,1,2", "0 1 2"}) {
        r.permute = bad;
        EXPECT_THROW(record_base(r, 7), std::invalid_argument) << bad;
    }
    r.permute = "3,1,2";
    EXPECT_EQ(message_of([&] { record_base(r, 7); }),
              "the permutation \"3,1,2\" names axis 3 of a volume size with 3 entries");
    r.permute = "-1,1,2";
    // A negative axis is rejected as std::out_of_range, while the axis 3 case above fails with its
    // own message.
    EXPECT_THROW(record_base(r, 7), std::out_of_range);
    // A size not known: the boundaries' own frame count; the text is still checked.
    r.volume_size.clear();
    r.permute = "2,0,1";
    // With no volume size, the base falls back to the frame count passed in, 7, yet a malformed
    // permutation still throws.
    EXPECT_EQ(record_base(r, 7), 7);
    r.permute = "2,0";
    EXPECT_THROW(record_base(r, 7), std::invalid_argument);
}

// Height is base minus depth, and when flattened the offset is subtracted as well. ILM at (0,1)
// gives 100 - (20 + 2) = 78, and NaN stays NaN.
TEST(EnfaceHeightMap, BaseMinusTheBoundaryWithTheOffsetWhileFlattened) {
    CurveData r = record_of({{"ILM", Curve{{10, 20}, {30, kNaN}}}, {"PVD", Curve{{0, 1}, {1, 0}}}},
                            Curve{{1, 2}, {3, 4}});
    r.volume_size = {100, 496, 2};  // base: the frame count entry, 100
    const Curve plain = boundary_height_map(r, "ILM", false);
    EXPECT_EQ(plain(0, 0), 90);
    EXPECT_EQ(plain(0, 1), 80);
    EXPECT_EQ(plain(1, 0), 70);
    EXPECT_TRUE(std::isnan(plain(1, 1)));
    const Curve flattened = boundary_height_map(r, "ILM", true);
    EXPECT_EQ(flattened(0, 0), 89);
    EXPECT_EQ(flattened(0, 1), 78);
    EXPECT_EQ(flattened(1, 0), 67);
    // A boundary never found (every value at most 1) is never shifted.
    EXPECT_EQ(boundary_height_map(r, "PVD", true), (Curve{{100, 99}, {99, 100}}));
    EXPECT_EQ(message_of([&] { boundary_height_map(r, "RPEBM", false); }),
              "the segmentation has no boundary \"RPEBM\"");
}

// Heights are mapped from their range to 0..255 with NaN left out: 90 becomes 255, 50 becomes 0,
// and 70 becomes (70 - 50) / 40 x 255 = 127.5. NaN passes through unchanged.
TEST(EnfaceImage, ShallowestIsWhiteDeepestIsBlackTransposedOnRequest) {
    const Curve height{{90, 80, 70}, {60, 50, kNaN}};
    const xt::xarray<float> image = enface_image(height, false);
    EXPECT_EQ(image.shape(), (Array::shape_type{2, 3}));
    EXPECT_FLOAT_EQ(image(0, 0), 255.0f);
    EXPECT_FLOAT_EQ(image(1, 1), 0.0f);
    EXPECT_FLOAT_EQ(image(0, 2), 127.5f);
    EXPECT_TRUE(std::isnan(image(1, 2)));
    // The transposed image swaps the axes, so transposed(2, 0) is height(0, 2) = 70.
    const xt::xarray<float> transposed = enface_image(height, true);
    EXPECT_EQ(transposed.shape(), (Array::shape_type{3, 2}));
    EXPECT_FLOAT_EQ(transposed(2, 0), 127.5f);
    EXPECT_FLOAT_EQ(transposed(1, 1), 0.0f);
    // A constant boundary: what mat2gray gives for a constant array, zeros.
    EXPECT_EQ(flat(enface_image(Curve{{5, 5}, {5, 5}}, false)), (std::vector<float>{0, 0, 0, 0}));
    // Zero frames give an empty image rather than a failure.
    EXPECT_EQ(enface_image(Curve::from_shape({0, 4}), false).size(), 0u);
}

// Every non-zero mask sample becomes (255, 0, 255, 255) and every zero sample (0, 0, 0, 0). The
// output shape is rows x columns x 4, or columns x rows x 4 when transposed.
TEST(InterpOverlay, MarkedSamplesAreOpaqueMagentaTheRestTransparent) {
    xt::xtensor<std::uint8_t, 2> mask = xt::zeros<std::uint8_t>(std::array<std::size_t, 2>{3, 5});
    xt::view(mask, 1, xt::range(2, 4)) = 1;
    const auto rgba = interp_overlay_rgba(mask, false);
    ASSERT_EQ(rgba.shape(), (xt::xarray<std::uint8_t>::shape_type{3, 5, 4}));
    const auto transposed = interp_overlay_rgba(mask, true);
    ASSERT_EQ(transposed.shape(), (xt::xarray<std::uint8_t>::shape_type{5, 3, 4}));
    const std::vector<std::uint8_t> magenta{255, 0, 255, 255}, none{0, 0, 0, 0};
    for (std::size_t f = 0; f < 3; ++f)
        for (std::size_t c = 0; c < 5; ++c) {
            const auto& expected = (f == 1 && (c == 2 || c == 3)) ? magenta : none;
            const auto px = xt::view(rgba, f, c, xt::all());
            const auto tpx = xt::view(transposed, c, f, xt::all());
            EXPECT_EQ(std::vector<std::uint8_t>(px.begin(), px.end()), expected) << f << "," << c;
            EXPECT_EQ(std::vector<std::uint8_t>(tpx.begin(), tpx.end()), expected) << f << "," << c;
        }
}

// Each colour becomes four bytes in R, G, B, A order. The alpha is copied as it is, so the second
// entry keeps 7 rather than becoming 255.
TEST(SurfaceColours, TableBytesKeepEachEntrysAlpha) {
    const std::vector<QRgb> table{qRgba(1, 2, 3, 255), qRgba(4, 5, 6, 7)};
    EXPECT_EQ(rgba_bytes(table), (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 7}));
}
