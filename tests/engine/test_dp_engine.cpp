/*
 * Unit tests for the DataProcessing helpers that the segmentation pipeline relies on: grey
 * scaling, three-dimensional resampling, depth cropping around the retina and resampling of
 * boundary records. Each test builds a small array by hand or from a demo volume and calls one
 * helper. It checks values that can be traced by hand, and the argument checks that must throw
 * std::invalid_argument. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>
#include <vector>

#include <xtensor/xview.hpp>

#include "quilmo/utils/DataProcessing.h"
#include "quilmo/utils/DemoVolume.h"

namespace dp = quilmo::utils::DataProcessing;
using quilmo::Array;

// Without limits the range comes from the array itself with NaN ignored: min 2 and max 6, so 4
// maps to (4 - 2) / (6 - 2) = 0.5, and NaN stays NaN.
TEST(Mat2Gray, ScalesByOwnRangeOrByLimits) {
    const Array a = {{2.0f, 4.0f}, {6.0f, std::numeric_limits<float>::quiet_NaN()}};
    const Array g = dp::mat2gray(a);
    ASSERT_EQ(g.shape(), a.shape());
    EXPECT_FLOAT_EQ(g(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(g(0, 1), 0.5f);
    EXPECT_FLOAT_EQ(g(1, 0), 1.0f);
    EXPECT_TRUE(std::isnan(g(1, 1)));

    // With limits [3, 5], values at or below 3 give 0 and at or above 5 give 1: 1 -> 0, 3 -> 0, 5
    // -> 1, 9 -> 1.
    const Array limited = dp::mat2gray(Array{1.0f, 3.0f, 5.0f, 9.0f}, 3.0, 5.0);
    EXPECT_EQ(limited, (Array{0.0f, 0.0f, 1.0f, 1.0f}));
    // A range of zero width, from constant data or equal limits, turns every finite value into 0
    // rather than dividing by zero.
    EXPECT_EQ(dp::mat2gray(Array{7.0f, 7.0f}), (Array{0.0f, 0.0f}));            // constant
    EXPECT_EQ(dp::mat2gray(Array{1.0f, 2.0f}, 5.0, 5.0), (Array{0.0f, 0.0f}));  // empty range
}

TEST(Mat2Gray, IntoABufferScalesTheSameMayWorkInPlaceAndSpreadsOverAGain) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> values{1.0f, 3.0f, 4.0f, 9.0f, nan, -2.0f};
    std::vector<float> out(values.size());
    // The span form writes into a caller buffer of the same length: 4 maps to (4 - 3) / (5 - 3) =
    // 0.5, and -2, below the window, clamps to 0.
    dp::mat2gray(values, out, 3.0, 5.0);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), (std::vector<float>{0.0f, 0.0f, 0.5f, 1.0f}));
    EXPECT_TRUE(std::isnan(out[4]));
    EXPECT_EQ(out[5], 0.0f);
    dp::mat2gray(values, values, 3.0, 3.0);  // empty range, in place: zeros, NaN kept
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_TRUE(std::isnan(values[4]));
    // An output buffer shorter than the input is refused rather than written past.
    EXPECT_THROW(dp::mat2gray(values, std::span<float>(out).first(2), 0.0, 1.0), std::invalid_argument);
    // Spread over 0..255: the window [51, 204] puts 127.5 at 127.5.
    const std::vector<float> grey{0.0f, 51.0f, 127.5f, 204.0f, 300.0f};
    std::vector<float> bytes(grey.size());
    // The fifth argument multiplies the scaled value, so 0 and 51 give 0 while 204 and 300, at or
    // above the window, give the full 255.
    dp::mat2gray(grey, bytes, 51.0, 204.0, 255.0);
    EXPECT_EQ(bytes, (std::vector<float>{0.0f, 0.0f, 127.5f, 255.0f, 255.0f}));
}

TEST(Resize3D, NearestPicksCentredSamplesAndKeepsValues) {
    // Each voxel holds its own flat index, so a sample's value shows which input voxel it came
    // from; the 48 indices fit in uint8.
    xt::xarray<std::uint8_t> v = xt::xarray<std::uint8_t>::from_shape({4, 2, 6});
    for (std::size_t i = 0; i < v.size(); ++i) v.data()[i] = static_cast<std::uint8_t>(i);
    const auto half = dp::resize_3d(v, {2, 2, 3}, 0);
    ASSERT_EQ(half.shape(), (std::vector<std::size_t>{2, 2, 3}));
    // Output i of n -> n/2 takes input 2i + 1.
    for (std::size_t f = 0; f < 2; ++f)
        for (std::size_t d = 0; d < 2; ++d)
            for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(half(f, d, c), v(2 * f + 1, d, 2 * c + 1));
    // Back to the full size: every sample is one of the kept values.
    const auto back = dp::resize_3d(half, {4, 2, 6}, 0);
    // Going from 2 back to 4 frames, outputs sit at (i + 0.5) / 2 - 0.5: output 0 at -0.25 takes
    // input 0 and output 3 at 1.25 takes input 1; columns 6 from 3 likewise map output 5 to input
    // 2.
    EXPECT_EQ(back(0, 1, 0), half(0, 1, 0));
    EXPECT_EQ(back(3, 0, 5), half(1, 0, 2));
    // Same shape: the values as they are; 641 frames survive halving and return.
    EXPECT_EQ(dp::resize_3d(v, {4, 2, 6}, 0), v);
    // 641 frames go down to 320 by explicit shape, and resizing back must give exactly 641, not
    // 640; columns go 3 -> 1 -> 3.
    const auto odd = dp::resize_3d(dp::resize_3d(xt::xarray<float>(xt::zeros<float>({641, 1, 3})), {320, 1, 1}, 0),
                                   {641, 1, 3}, 0);
    EXPECT_EQ(odd.shape()[0], 641u);
}

TEST(Resize3D, LinearFollowsARampAndTwoDimensionalArrays) {
    // A two-dimensional ramp 0..3 is upsampled to 8 columns with order 1, which the test name
    // calls linear.
    xt::xarray<double> ramp = xt::xarray<double>::from_shape({1, 4});
    for (std::size_t i = 0; i < 4; ++i) ramp(0, i) = static_cast<double>(i);
    const auto up = dp::resize_3d(ramp, {1, 8}, 1);
    // Sample centres: (i + 0.5) / 2 - 0.5, clamped to the edges.
    const double expected[] = {0.0, 0.25, 0.75, 1.25, 1.75, 2.25, 2.75, 3.0};
    // Output 1 lies at 1.5 / 2 - 0.5 = 0.25 on the ramp and so reads 0.25; outputs 0 and 7 fall at
    // -0.25 and 3.25 and clamp to 0 and 3.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(up(0, i), expected[i]) << i;
    // resize_offset stretches a 2x2 flatten offset to 4x4; both checked samples equal the original
    // entry nearest them: (3, 3) comes from (1, 1) and (0, 1) from (0, 0).
    const auto offset = dp::resize_offset(xt::xtensor<double, 2>{{1, 2}, {3, 4}}, 4, 4);
    EXPECT_EQ(offset(3, 3), 4.0);
    EXPECT_EQ(offset(0, 1), 1.0);
}

TEST(Resize3D, RefusesWhatItCannotResample) {
    const xt::xarray<float> v = xt::xarray<float>::from_shape({2, 2, 2});
    // Refused: a one-dimensional input, a target shape of another rank, order 3 and a dimension of
    // size zero.
    EXPECT_THROW(dp::resize_3d(xt::xarray<float>::from_shape({4}), {2}, 0), std::invalid_argument);
    EXPECT_THROW(dp::resize_3d(v, {2, 2}, 0), std::invalid_argument);
    EXPECT_THROW(dp::resize_3d(v, {2, 2, 2}, 3), std::invalid_argument);
    EXPECT_THROW(dp::resize_3d(xt::xarray<float>::from_shape({0, 2, 2}), {1, 2, 2}, 0), std::invalid_argument);
}

TEST(RetinaCrop, KeepsEveryBoundaryOfADemoVolume) {
    quilmo::utils::DemoVolumeOptions o;
    o.frames = 6;
    o.columns = 96;
    const auto demo = quilmo::utils::make_demo_volumes(o);
    const Array scaled = dp::mat2gray(*demo.oct);
    // With a minimum height of 416 the crop rows [top, bottom) must fit inside the 496-row depth
    // and still hold every true boundary of the demo volume.
    const auto crop = dp::cropping_data_for_layerSegment(scaled, 416);
    EXPECT_GE(crop.top, 0);
    EXPECT_LE(crop.bottom, 496);
    EXPECT_GE(crop.bottom - crop.top, 416);
    ASSERT_EQ(crop.volume.shape(), (std::vector<std::size_t>{6, std::size_t(crop.bottom - crop.top), 96}));
    // The cropped volume begins at row top, so its row 0 equals row top of the scaled input.
    EXPECT_EQ(crop.volume(2, 0, 5), scaled(2, crop.top, 5));
    for (const auto& [key, curve] : demo.truth->curves) {
        EXPECT_GE(xt::amin(curve)(), crop.top) << key;
        EXPECT_LT(xt::amax(curve)(), crop.bottom) << key;
    }
    // A smaller minimum still keeps the retina from the ILM to the choroid.
    const auto tight = dp::cropping_data_for_layerSegment(scaled, 64);
    EXPECT_LT(tight.bottom - tight.top, 496);
    EXPECT_LE(tight.top, xt::amin(demo.truth->curves.at("ILM"))());
    EXPECT_GT(tight.bottom, xt::amax(demo.truth->curves.at("CHOROID"))());
}

TEST(RetinaCrop, NeverEmptyOrInverted) {
    struct Case {
        std::size_t depth;
        float value;
        bool is_flatten;
        std::int64_t baseline;
        std::int64_t min_height;
    };
    const Case cases[] = {
        {100, 0.5f, false, -1, 416},  // shallower than the minimum: the whole depth
        {600, 0.0f, false, -1, 416},  // nothing stands out
        {600, 1.0f, true, 590, 100},  // flattened: the baseline stays inside
        {1, 0.3f, false, -1, 416},
    };
    for (const auto& c : cases) {
        // Constant volumes give the crop nothing to find, so these cases check its fallbacks. The
        // result stays within [0, depth), is never inverted and has at least min(depth,
        // min_height) rows, and a flattened volume keeps its baseline row inside.
        Array v = xt::ones<float>({2ul, c.depth, 3ul}) * c.value;
        const auto crop = dp::cropping_data_for_layerSegment(v, c.min_height, c.is_flatten, c.baseline);
        const auto depth = static_cast<std::int64_t>(c.depth);
        EXPECT_GE(crop.top, 0) << c.depth;
        EXPECT_LT(crop.top, crop.bottom) << c.depth;
        EXPECT_LE(crop.bottom, depth) << c.depth;
        EXPECT_GE(crop.bottom - crop.top, std::min(depth, c.min_height)) << c.depth;
        if (c.is_flatten) {
            EXPECT_GT(crop.bottom, c.baseline);
        }
    }
    // A depth of 100 is below the 416-row minimum, so the crop starts at row 0.
    EXPECT_EQ(dp::cropping_data_for_layerSegment(xt::ones<float>({2ul, 100ul, 3ul}), 416).top, 0);
    // Refused: a two-dimensional array, zero frames and a minimum height of zero.
    EXPECT_THROW(dp::cropping_data_for_layerSegment(xt::ones<float>({4ul, 4ul}), 416), std::invalid_argument);
    EXPECT_THROW(dp::cropping_data_for_layerSegment(xt::ones<float>({0ul, 4ul, 4ul}), 416), std::invalid_argument);
    EXPECT_THROW(dp::cropping_data_for_layerSegment(xt::ones<float>({1ul, 4ul, 4ul}), 0), std::invalid_argument);
}

TEST(ResizeCurveData, ResamplesFramesAndColumnsKeepingDepthsAndKeys) {
    auto rec = std::make_shared<quilmo::CurveData>();
    rec->curves.insert_or_assign("ILM", quilmo::Curve{{10.5, 20.0, 30.0}, {40.0, 50.0, 60.0}});
    rec->curves.insert_or_assign("RPEBM", quilmo::Curve{{1, 2, 3}, {4, 5, 6}});
    rec->volume_size = {4, 100, 6};
    rec->permute = "1,0,2";
    rec->flip = "Up-Down";
    rec->flatten_offset = xt::xtensor<double, 2>{{1, 2, 3}, {4, 5, 6}};
    rec->flatten_baseline = 42;
    // A deep copy taken before the call lets the test show that the input record is left
    // unmodified.
    const auto before = rec->deep_copy();

    // The target matches volume_size. Curves of 2 frames by 3 columns grow to 4 by 6 while their
    // depth values stay as they were, so the corners keep 10.5 and 60.0.
    const auto out = dp::resize_curve_data(rec, {4, 100, 6});
    // A new record comes back, not the input pointer.
    ASSERT_NE(out, rec);
    EXPECT_EQ(out->curves.keys(), (std::vector<std::string>{"ILM", "RPEBM"}));
    const auto& ilm = out->curves.at("ILM");
    ASSERT_EQ(ilm.shape()[0], 4u);
    ASSERT_EQ(ilm.shape()[1], 6u);
    EXPECT_EQ(ilm(0, 0), 10.5);
    EXPECT_EQ(ilm(3, 5), 60.0);
    // flatten_offset holds a matrix here and is resampled to 6 columns as well; volume_size,
    // permute, flip and flatten_baseline are carried over as they were.
    const auto& offset = std::get<xt::xtensor<double, 2>>(out->flatten_offset);
    EXPECT_EQ(offset.shape()[1], 6u);
    EXPECT_EQ(out->volume_size, rec->volume_size);
    EXPECT_EQ(out->permute, "1,0,2");
    EXPECT_EQ(out->flip, "Up-Down");
    EXPECT_EQ(out->flatten_baseline, 42);
    EXPECT_EQ(rec->curves.at("ILM"), before->curves.at("ILM"));  // the input record is untouched

    // A null record and a two-element target shape are refused.
    EXPECT_THROW(dp::resize_curve_data(nullptr, {1, 1, 1}), std::invalid_argument);
    EXPECT_THROW(dp::resize_curve_data(rec, {1, 1}), std::invalid_argument);
}
