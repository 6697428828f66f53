// The en-face slab choice and square display without a window: slab texts and
// keys, the display square of an image, and the nearest-neighbour stretch.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <tuple>
#include <memory>
#include <stdexcept>
#include <vector>

#include <xtensor/xarray.hpp>
#include <xtensor/xview.hpp>

#include "EnfaceSquare.h"

namespace {

using lamivor::_nearest_square_upsample;
using Image = xt::xarray<float>;
using ImagePtr = std::shared_ptr<const Image>;

// An image whose every pixel tells where it came from: 100 * row + column
// (+ 0.1 * channel for a third axis).
ImagePtr labelled(std::vector<std::size_t> shape) {
    // from_shape leaves the values unset, but the loops below write every cell before the image is
    // returned.
    Image img = Image::from_shape(shape);
    // A two-axis image counts as one channel, so the innermost loop runs once and writes img(r,
    // c).
    const std::size_t channels = shape.size() == 3 ? shape[2] : 1;
    for (std::size_t r = 0; r < shape[0]; ++r)
        for (std::size_t c = 0; c < shape[1]; ++c)
            for (std::size_t k = 0; k < channels; ++k) {
                // The labels stay distinct while there are fewer than 100 columns. For example,
                // row 2, column 3, channel 1 reads 203.1.
                const float v = static_cast<float>(100 * r + c) + 0.1f * static_cast<float>(k);
                if (shape.size() == 3) img(r, c, k) = v;
                else img(r, c) = v;
            }
    // The image is handed out as a shared pointer to const so that callers can compare object
    // identity against what the stretch returns.
    return std::make_shared<const Image>(std::move(img));
}

// The square side is rows.size(). Here rows and cols hold the expected source index for each
// display row and each display column.
struct StretchCase {
    std::vector<std::size_t> shape;
    std::vector<std::int64_t> rows;
    std::vector<std::int64_t> cols;
};

// Each case lists, for every display row and column, the source row and column the stretch should
// copy. The listed values follow position = i * (n - 1) / (side - 1), rounded half to even. For
// example, 4 rows shown on 7 give positions 0, .5, 1, 1.5, 2, 2.5, 3, and these round to 0, 0, 1,
// 2, 2, 2, 3.
TEST(NearestSquareUpsample, GathersRowsAndColumnsByRoundedEvenPositions) {
    const std::vector<StretchCase> cases = {
        {{2, 4}, {0, 0, 1, 1}, {0, 1, 2, 3}},
        {{2, 3}, {0, 0, 1}, {0, 1, 2}},              // position 0.5 goes to 0
        {{4, 7}, {0, 0, 1, 2, 2, 2, 3}, {0, 1, 2, 3, 4, 5, 6}},  // 0, .5, 1, 1.5, 2, 2.5, 3
        {{5, 2}, {0, 1, 2, 3, 4}, {0, 0, 0, 1, 1}},  // 0, .25, .5, .75, 1
        {{1, 3}, {0, 0, 0}, {0, 1, 2}},
        {{2, 3, 4}, {0, 0, 1}, {0, 1, 2}},           // four channels follow their pixel
    };
    for (const StretchCase& c : cases) {
        // The trace tags every failure below with the input shape, because the same assertions run
        // for every case.
        SCOPED_TRACE(::testing::PrintToString(c.shape));
        const ImagePtr img = labelled(c.shape);
        // A non-square image must come back as a new object. Compare the square cases, which
        // return the very same pointer.
        const ImagePtr out = _nearest_square_upsample(img);
        ASSERT_NE(out, img);
        // The display side is the longer of the two lengths, and it is also the number of expected
        // indices.
        const std::size_t side = c.rows.size();
        std::vector<std::size_t> expectedShape{side, side};
        if (c.shape.size() == 3) expectedShape.push_back(c.shape[2]);
        // Only the first two lengths become the side; a third, channel axis keeps its length.
        ASSERT_EQ(std::vector<std::size_t>(out->shape().begin(), out->shape().end()), expectedShape);
        // The index lists are checked directly, as well as through the pixels they select.
        EXPECT_EQ(lamivor::nearestSquareIndices(c.shape[0], side), c.rows);
        EXPECT_EQ(lamivor::nearestSquareIndices(c.shape[1], side), c.cols);
        for (std::size_t i = 0; i < side; ++i)
            for (std::size_t j = 0; j < side; ++j) {
                // These are the source row and column that display cell (i, j) must copy.
                const auto r = static_cast<std::size_t>(c.rows[i]), k = static_cast<std::size_t>(c.cols[j]);
                // With a channel axis, every channel of a pixel must move together with it.
                if (c.shape.size() == 3) {
                    for (std::size_t ch = 0; ch < c.shape[2]; ++ch)
                        EXPECT_EQ((*out)(i, j, ch), (*img)(r, k, ch)) << i << "," << j << "," << ch;
                } else {
                    EXPECT_EQ((*out)(i, j), (*img)(r, k)) << i << "," << j;
                }
            }
        // The input is never changed.
        EXPECT_EQ(*img, *labelled(c.shape));
    }
}

// The stretch keeps the element type. A uint8 RGBA image stays uint8 and a double height map stays
// double, with no conversion to float.
TEST(NearestSquareUpsample, KeepsTheElementType) {
    auto rgba = std::make_shared<const xt::xarray<std::uint8_t>>(
        xt::xarray<std::uint8_t>{{{1, 2, 3, 255}}, {{4, 5, 6, 128}}});  // 2 x 1 x 4
    const auto out = _nearest_square_upsample(rgba);
    ASSERT_EQ(out->shape(), (std::vector<std::size_t>{2, 2, 4}));
    // Display column 1 of row 1 copies the only source column, 0, with all four channels.
    EXPECT_EQ(xt::view(*out, 1, 1), xt::view(*rgba, 1, 0));
    EXPECT_EQ(xt::view(*out, 0, 1), xt::view(*rgba, 0, 0));

    // One row of three becomes three identical rows; only the rows are repeated.
    auto heights = std::make_shared<const xt::xarray<double>>(xt::xarray<double>{{1.5, 2.5, 3.5}});
    EXPECT_EQ(*_nearest_square_upsample(heights),
              (xt::xarray<double>{{1.5, 2.5, 3.5}, {1.5, 2.5, 3.5}, {1.5, 2.5, 3.5}}));
}

// Images that are already square (including 0 x 0), and images with a rank other than 2 or 3, are
// returned as the same shared object.
TEST(NearestSquareUpsample, SquareOrOtherRankComesBackAsTheSameObject) {
    for (const std::vector<std::size_t>& shape : std::vector<std::vector<std::size_t>>{
             {3, 3}, {3, 3, 2}, {0, 0}, {0, 0, 3}, {5}, {2, 3, 4, 5}, {0}}) {
        SCOPED_TRACE(::testing::PrintToString(shape));
        // The values are never read here: only pointer identity is compared.
        auto img = std::make_shared<const Image>(Image::from_shape(shape));
        EXPECT_EQ(_nearest_square_upsample(img), img);
    }
}

// An image with no rows (or no columns) but some columns (or rows) has nothing
// to repeat: a clear failure, never a division by zero.
TEST(NearestSquareUpsample, EmptyShortSideFailsClearly) {
    // Each shape has one side of zero and the other above zero, so there is no source row or
    // column to copy from.
    for (const std::vector<std::size_t>& shape :
         std::vector<std::vector<std::size_t>>{{0, 1}, {1, 0}, {0, 5}, {7, 0}, {0, 4, 3}}) {
        SCOPED_TRACE(::testing::PrintToString(shape));
        auto img = std::make_shared<const Image>(Image::from_shape(shape));
        // If the call returns normally, ADD_FAILURE records it. Any exception other than
        // out_of_range escapes the catch and fails the test.
        try {
            _nearest_square_upsample(img);
            ADD_FAILURE() << "no failure";
        } catch (const std::out_of_range& e) {
            // The message must contain "to repeat", so the cause is visible to the caller.
            EXPECT_NE(std::string(e.what()).find("to repeat"), std::string::npos) << e.what();
        }
    }
    // A null image pointer is rejected with invalid_argument, not out_of_range.
    EXPECT_THROW(_nearest_square_upsample(ImagePtr()), std::invalid_argument);
    // Asking for indices from zero source lengths fails in the same way as an image with an empty
    // short side.
    EXPECT_THROW(lamivor::nearestSquareIndices(0, 3), std::out_of_range);
}

// The display side is the larger of the first two lengths. The frame scale is side / shape[0], so
// {100, 250} gives 250 / 100 = 2.5. A zero length falls back to side 1 and scale 1.
TEST(EnfaceSquareState, SideAndFrameScaleFromTheFirstTwoLengths) {
    struct Case {
        std::vector<std::size_t> shape;
        int side;
        double scale;
    };
    const std::vector<Case> cases = {
        {{100, 250}, 250, 2.5},
        {{250, 100}, 250, 1.0},
        {{100, 250, 4}, 250, 2.5},
        {{3, 7}, 7, 7.0 / 3.0},  // true division
        {{1, 1}, 1, 1.0},
        {{0, 5}, 1, 1.0},
        {{5, 0}, 1, 1.0},
        {{0, 0}, 1, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.shape));
        const lamivor::EnfaceSquareState s = lamivor::enfaceSquareState(c.shape);
        EXPECT_EQ(s.display_side, c.side);
        EXPECT_DOUBLE_EQ(s.frame_scale, c.scale);
        // The frame count is shape[0], except that it is 0 when there are no columns. So {0, 5}
        // gives 0 frames and {5, 0} gives 0 as well.
        EXPECT_EQ(s.frames, c.shape[1] == 0 ? 0 : c.shape[0]);
    }
    // A shape with fewer than two lengths has no frame axis, so it is rejected with
    // invalid_argument.
    for (const std::vector<std::size_t>& shape : std::vector<std::vector<std::size_t>>{{}, {7}})
        EXPECT_THROW(lamivor::enfaceSquareState(shape), std::invalid_argument);
}

// Each frame's band is exactly the display rows that the stretch fills with
// that frame; the indicator marks a frame at its band's middle and reads back
// the frame whose band holds a position, so placing and choosing agree.
TEST(EnfaceFrameBands, EveryFrameIsMarkedAtItsBandsMiddleAndChosenWithinIt) {
    // A band is the half-open range [first, end) of display rows that show one frame when `frames`
    // frames are stretched over `side` rows.
    struct Case {
        std::size_t frames, side;
        std::vector<std::tuple<std::int64_t, double, double>> bands;  // frame, first, end
    };
    // For 3 frames on 7 rows, the stretch indices are 0, 0, 1, 1, 1, 2, 2. So frame 0 fills rows
    // [0, 2), frame 1 fills [2, 5) and frame 2 fills [5, 7).
    const std::vector<Case> cases = {
        {64, 512, {{0, 0, 5}, {1, 5, 13}, {31, 248, 256}, {63, 507, 512}}},
        {128, 512, {{0, 0, 3}, {9, 35, 39}, {10, 39, 43}, {127, 509, 512}}},
        {20, 20, {{0, 0, 1}, {7, 7, 8}, {19, 19, 20}}},   // square: no stretch
        {400, 400, {{0, 0, 1}, {399, 399, 400}}},
        {3, 7, {{0, 0, 2}, {1, 2, 5}, {2, 5, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frames << " frames on " << c.side);
        for (const auto& [frame, first, end] : c.bands) {
            const lamivor::FrameBand band = lamivor::enfaceFrameBand(c.frames, c.side, frame);
            EXPECT_EQ(band.first, first) << frame;
            EXPECT_EQ(band.end, end) << frame;
            // The marker sits at the middle of the band. For frame 1 of 3 on 7, that is (2 + 5) /
            // 2 = 3.5.
            EXPECT_EQ(lamivor::enfaceFramePosition(c.frames, c.side, frame), (first + end) / 2) << frame;
        }
        // Every frame, both ways, against the rows the stretch really fills.
        const std::vector<std::int64_t> shown = c.side > c.frames
                                                    ? lamivor::nearestSquareIndices(c.frames, c.side)
                                                    : std::vector<std::int64_t>();
        for (std::int64_t frame = 0; frame < std::int64_t(c.frames); ++frame) {
            const lamivor::FrameBand band = lamivor::enfaceFrameBand(c.frames, c.side, frame);
            // Each whole row in the band is visited. Checking row + 0.999 as well shows that a
            // fractional position reads as the frame of the row it falls in.
            for (double row = band.first; row < band.end; ++row) {
                if (!shown.empty()) {
                    EXPECT_EQ(shown[std::size_t(row)], frame) << row;
                }
                EXPECT_EQ(lamivor::enfaceFrameAt(c.frames, c.side, row), frame) << row;
                EXPECT_EQ(lamivor::enfaceFrameAt(c.frames, c.side, row + 0.999), frame) << row;
            }
            // Reading the frame back at its own marker position must return that same frame.
            EXPECT_EQ(lamivor::enfaceFrameAt(c.frames, c.side, lamivor::enfaceFramePosition(c.frames, c.side, frame)),
                      frame);
        }
        const auto last = std::int64_t(c.frames) - 1;
        // Positions before the first row map to frame 0. Positions at or past the side, even huge
        // ones, map to the last frame.
        EXPECT_EQ(lamivor::enfaceFrameAt(c.frames, c.side, -3.0), 0);
        EXPECT_EQ(lamivor::enfaceFrameAt(c.frames, c.side, double(c.side)), last);
        EXPECT_EQ(lamivor::enfaceFrameAt(c.frames, c.side, 1e30), last);
        // NaN gives an empty result rather than a clamped frame.
        EXPECT_EQ(lamivor::enfaceFrameAt(c.frames, c.side, std::nan("")), std::nullopt);
        // A frame number outside the boundary is marked at the nearest end.
        EXPECT_EQ(lamivor::enfaceFramePosition(c.frames, c.side, last + 5),
                  lamivor::enfaceFramePosition(c.frames, c.side, last));
        EXPECT_EQ(lamivor::enfaceFramePosition(c.frames, c.side, -1), lamivor::enfaceFramePosition(c.frames, c.side, 0));
    }
    // No image measured yet: one display unit per frame.
    EXPECT_EQ(lamivor::enfaceFramePosition(0, 1, 4), 4.5);
    EXPECT_EQ(lamivor::enfaceFrameAt(0, 1, 4.5), 4);
}

// Each display text is the boundary number, a dot and the key, with no slash or space. keys()
// returns them in boundary order, 0 to 13.
TEST(SlabSelection, TextsInBoundaryOrderAndTheirKeys) {
    const lamivor::SlabDisplayToKey map = lamivor::slabDisplayToKey();
    const std::vector<std::string> texts = {"0.PVD",    "1.ILM",   "2.NFLGCL",  "3.GCLIPL",  "4.IPLINL",
                                            "5.INLOPL", "6.OPLONL", "7.ELM",    "8.EZ",      "9.EZIZ",
                                            "10.IZRPE", "11.RPEBM", "12.SATHAL", "13.CHOROID"};
    EXPECT_EQ(map.keys(), texts);
    EXPECT_EQ(map.at("11.RPEBM"), "RPEBM");

    struct KeyCase {
        const char* text;
        const char* key;
    };
    // A text found in the map gives its key. Any other text, including "", a bare key or a wrongly
    // cased text, comes back unchanged.
    for (const KeyCase& c : {KeyCase{"1.ILM", "ILM"}, KeyCase{"13.CHOROID", "CHOROID"}, KeyCase{"", ""},
                             KeyCase{"ILM", "ILM"}, KeyCase{"1.ilm", "1.ilm"}})
        EXPECT_EQ(lamivor::slabKeyForText(map, c.text), c.key) << c.text;

    // The reverse lookup is exact. A key that differs in case, has extra spaces, contains a slash,
    // or is a display text gives nullopt.
    EXPECT_EQ(lamivor::slabTextForKey(map, "RPEBM"), "11.RPEBM");
    EXPECT_EQ(lamivor::slabTextForKey(map, "PVD"), "0.PVD");
    for (const char* missing : {"rpebm", "RPE/BM", " RPEBM", "", "11.RPEBM"})
        EXPECT_EQ(lamivor::slabTextForKey(map, missing), std::nullopt) << missing;

    // Every key maps back to the text it came from.
    for (const auto& [text, key] : map) EXPECT_EQ(lamivor::slabTextForKey(map, key), text);
}

}  // namespace
