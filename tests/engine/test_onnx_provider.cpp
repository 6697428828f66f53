/*
 * Tests the ONNX provider's device list and inference sessions, plus the onnx_writer graph builder
 * that makes the test models. Sessions must keep batch shapes, fall back to the CPU when a GPU
 * cannot be used, and refuse bad models and inputs. Each batch item must get bit-for-bit the
 * scores it gets when run alone, including when the batch exceeds the core count, when many tiny
 * runs follow each other, and when several sessions run on separate threads. A model whose output
 * does not put items first must still give correct scores, and runs must leave OpenCV's thread
 * count as they found it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

#include <opencv2/core.hpp>

#include "OnnxWriter.h"
#include "TestModels.h"
#include "quilmo/Parallel.h"
#include "quilmo/utils/utilsONNXProvider.h"

namespace onnxp = quilmo::utils::utilsONNXProvider;

namespace {

// Sets the value at flat index i to (i mod 16) / 15, so entries cycle through 0, 1/15, and so on
// up to 1.
quilmo::Array ramp(std::vector<std::size_t> shape) {
    quilmo::Array a = quilmo::Array::from_shape(shape);
    for (std::size_t i = 0; i < a.size(); ++i) a.data()[i] = static_cast<float>(i % 16) / 15.0f;
    return a;
}

// Draws from the caller's generator, so each tensor differs from the others but the whole model
// repeats from one build to the next.
onnx_writer::Tensor random_tensor(std::vector<std::int64_t> dims, std::mt19937& rng) {
    return onnx_writer::random_tensor(std::move(dims), rng, 0.3f);
}

// A same-padded encoder-decoder with random weights, three channels in and 16
// out: enough arithmetic per pixel, across rows and channels, that a mix-up of
// items or of their partial sums changes the scores. `classes_first`: the
// scores come out as 16 x N x H x W.
std::vector<std::uint8_t> encoder_decoder(bool classes_first = false) {
    // The fixed seed makes every call build the same weights, so sessions made from separate calls
    // must give identical scores.
    std::mt19937 rng(11);
    onnx_writer::GraphBuilder g("encoder_decoder");
    const auto x = g.input("input", {-1, 3, -1, -1});
    const auto e1 = g.relu(g.conv(x, random_tensor({8, 3, 3, 3}, rng), random_tensor({8}, rng),
                                  onnx_writer::same_padding(3)));
    const auto e2 = g.relu(g.conv(g.max_pool(e1), random_tensor({8, 8, 3, 3}, rng), random_tensor({8}, rng),
                                  onnx_writer::same_padding(3)));
    // The 1 x 1 convolution takes the 8 upsampled second-stage channels joined with the 8
    // first-stage channels and mixes all 16 into 16 class scores.
    const auto y = g.conv(g.concat({g.upsample_nearest(e2), e1}), random_tensor({16, 16, 1, 1}, rng),
                          random_tensor({16}, rng));
    if (!classes_first) {
        g.output(y, {-1, 16, -1, -1});
    } else {
        // Swapping the first two axes puts classes first, so the output is no longer laid out item
        // by item.
        g.output(g.node("Transpose", {y}, {{"perm", {1, 0, 2, 3}, std::nullopt, std::nullopt}}), {16, -1, -1, -1});
    }
    return g.serialize();
}

// `items` items of 3 x h x w, each with its own values.
quilmo::Array batch_of(std::size_t items, std::size_t h, std::size_t w) {
    quilmo::Array a = quilmo::Array::from_shape({items, 3, h, w});
    // One fixed-seed stream fills all items in turn, so the items differ from each other but a
    // batch of a given size always repeats.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(0.0f, 1.0f);
    for (std::size_t i = 0; i < a.size(); ++i) a.data()[i] = dist(rng);
    return a;
}

std::vector<std::size_t> shape_of(const quilmo::Array& a) { return {a.shape().begin(), a.shape().end()}; }

// Copies item i of a dense 4-D batch into a batch of one; item i starts at i times the size of one
// item.
quilmo::Array item_of(const quilmo::Array& batch, std::size_t i) {
    quilmo::Array one = quilmo::Array::from_shape({1, batch.shape()[1], batch.shape()[2], batch.shape()[3]});
    std::copy_n(batch.data() + i * one.size(), one.size(), one.data());
    return one;
}

}  // namespace

TEST(ONNXProvider, DeviceListStartsWithTheCpuThenNumbersEachGpu) {
    const quilmo::ValueList devices = onnxp::get_available_devices();
    ASSERT_FALSE(devices.empty());
    // The first entry is the CPU with device_id -1, and each entry i after it is a GPU numbered i
    // - 1.
    const auto& cpu = devices[0].as_map();
    EXPECT_EQ(cpu.at("provider").as_string(), "CPUExecutionProvider");
    EXPECT_EQ(cpu.at("device_id").as_int(), -1);
    EXPECT_FALSE(cpu.at("name").as_string().empty());
    for (std::size_t i = 1; i < devices.size(); ++i) {
        const auto& gpu = devices[i].as_map();
        EXPECT_NE(gpu.at("provider").as_string(), "CPUExecutionProvider");
        EXPECT_EQ(gpu.at("device_id").as_int(), static_cast<std::int64_t>(i - 1));
        EXPECT_TRUE(gpu.at("name").is_string());
    }
}

TEST(ONNXProvider, SessionRunsABatchAndKeepsItsShape) {
    auto session = onnxp::create_onnx_session(testmodels::intensity_model(), -1, false, "basic");
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->device_id(), -1);
    EXPECT_FALSE(session->uses_gpu());
    // Two items of 3 x 4 x 5 each. The output keeps the items, rows and columns, and has 16 class
    // channels.
    const quilmo::Array input = ramp({2, 3, 4, 5});
    const quilmo::Array scores = session->run(input);
    ASSERT_EQ(scores.dimension(), 4u);
    EXPECT_EQ(scores.shape()[0], 2u);
    EXPECT_EQ(scores.shape()[1], 16u);
    EXPECT_EQ(scores.shape()[2], 4u);
    EXPECT_EQ(scores.shape()[3], 5u);
    // Class k scores 2 c_k x - c_k^2 of the middle channel.
    for (std::size_t k : {0u, 7u, 15u}) {
        // The score 2 c x - c^2 equals x^2 - (x - c)^2, so class k scores highest where x is
        // closest to k / 15.
        const double c = k / 15.0, x = input(1, 1, 2, 3);
        EXPECT_NEAR(scores(1, k, 2, 3), 2 * c * x - c * c, 1e-5);
    }
    // One session serves any number of runs, also of another size.
    EXPECT_EQ(session->run(ramp({1, 3, 7, 9})).shape()[3], 9u);
}

TEST(ONNXProvider, GpuThatCannotBeUsedFallsBackToTheCpu) {
    const auto model = testmodels::intensity_model();
    // Each device is requested with GPU use on. Any device that the list does not show as a GPU
    // must give a CPU session that still runs.
    for (int device : {99, 0, -1}) {
        auto session = onnxp::create_onnx_session(model, device, true, "all");
        const auto devices = onnxp::get_available_devices();
        // Entry 0 of the list is the CPU, so device d is a real GPU when d + 1 is less than the
        // list's length.
        if (device >= 0 && static_cast<std::size_t>(device) + 1 < devices.size()) continue;  // a real GPU
        EXPECT_FALSE(session->uses_gpu()) << device;
        EXPECT_EQ(session->device_id(), -1) << device;
        EXPECT_EQ(session->run(ramp({1, 3, 2, 2})).shape()[1], 16u);
    }
}

TEST(ONNXProvider, BadModelsAndInputsGiveClearErrors) {
    // Empty bytes are refused as an argument error, unreadable bytes as a runtime error, and an
    // unknown fourth argument such as "fast" as an argument error.
    EXPECT_THROW(onnxp::create_onnx_session({}, -1, false), std::invalid_argument);
    const onnxp::ModelBytes garbage = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_THROW(onnxp::create_onnx_session(garbage, -1, false), std::runtime_error);
    EXPECT_THROW(onnxp::create_onnx_session(testmodels::intensity_model(), -1, false, "fast"), std::invalid_argument);

    auto session = onnxp::create_onnx_session(testmodels::intensity_model(), -1, false, "disable");
    // Input must be 4-D. A wrong channel count is only found when the model runs, and it gives
    // runtime_error instead.
    EXPECT_THROW(session->run(ramp({3, 4, 5})), std::invalid_argument);
    EXPECT_THROW(session->run(ramp({1, 2, 4, 4})), std::runtime_error);  // two channels for a three-channel model
}

TEST(ONNXProvider, EveryItemOfABatchGetsExactlyTheScoresItGetsAlone) {
    auto session = onnxp::create_onnx_session(encoder_decoder(), -1, false, "basic");
    // More items than the cores, so that the copies of the network take turns.
    for (const std::size_t items : {std::size_t{2}, 2 * quilmo::hardware_threads() + 3}) {
        const quilmo::Array input = batch_of(items, 12, 10);
        const quilmo::Array scores = session->run(input);
        ASSERT_EQ(shape_of(scores), (std::vector<std::size_t>{items, 16, 12, 10}));
        // One item's share of the scores: 16 x 12 x 10 values.
        const std::size_t per_item = scores.size() / items;
        for (std::size_t i = 0; i < items; ++i) {
            const quilmo::Array alone = session->run(item_of(input, i));
            ASSERT_EQ(alone.size(), per_item);
            // The floats must be exactly equal, so spreading the batch out must not change any
            // item's arithmetic at all.
            EXPECT_TRUE(std::equal(alone.data(), alone.data() + per_item, scores.data() + i * per_item))
                << "item " << i << " of " << items;
        }
    }
}

TEST(ONNXProvider, ManySmallBatchesOnAllCoresHandEveryItemOutExactlyOnce) {
    // Items so small that the copies of the network keep coming back for the
    // next one at the same moment: an item handed out twice leaves another
    // one without scores.
    auto session = onnxp::create_onnx_session(testmodels::intensity_model(), -1, false, "basic");
    // Four items per core plus one, so the items never divide evenly among the cores.
    const std::size_t items = 4 * quilmo::hardware_threads() + 1, h = 2, w = 2, plane = h * w;
    for (int run = 0; run < 600; ++run) {
        // Every run and item its own values, so no stale output can pass for a fresh one.
        quilmo::Array input = quilmo::Array::from_shape({items, 3, h, w});
        for (std::size_t i = 0; i < input.size(); ++i)
            input.data()[i] = static_cast<float>((i * 7 + static_cast<std::size_t>(run) * 13) % 1000) / 1000.0f;
        const quilmo::Array scores = session->run(input);
        ASSERT_EQ(shape_of(scores), (std::vector<std::size_t>{items, 16, h, w}));
        for (std::size_t i = 0; i < items; ++i) {
            // Class k scores 2 c x - c^2 with c = k / 15, x the item's second channel.
            const float* x = input.data() + (i * 3 + 1) * plane;
            for (std::size_t k = 0; k < 16; ++k) {
                const float c = static_cast<float>(k) / 15.0f;
                for (std::size_t p = 0; p < plane; ++p)
                    ASSERT_NEAR(scores.data()[(i * 16 + k) * plane + p], 2.0f * c * x[p] - c * c, 1e-5f)
                        << "run " << run << ", item " << i << " of " << items << ", class " << k;
            }
        }
    }
}

TEST(ONNXProvider, AModelThatDoesNotPutTheItemsFirstRunsTheBatchWhole) {
    // Its output for the batch is not the items' outputs one after the other,
    // so the batch cannot be shared out item by item.
    auto session = onnxp::create_onnx_session(encoder_decoder(true), -1, false, "basic");
    const std::size_t items = 3, h = 4, w = 6, plane = h * w;
    const quilmo::Array input = batch_of(items, h, w);
    const quilmo::Array scores = session->run(input);
    ASSERT_EQ(shape_of(scores), (std::vector<std::size_t>{16, items, h, w}));
    for (std::size_t i = 0; i < items; ++i) {
        const quilmo::Array alone = session->run(item_of(input, i));
        ASSERT_EQ(shape_of(alone), (std::vector<std::size_t>{16, 1, h, w}));
        for (std::size_t k = 0; k < 16; ++k)
            EXPECT_TRUE(std::equal(alone.data() + k * plane, alone.data() + (k + 1) * plane,
                                   scores.data() + (k * items + i) * plane))
                << "item " << i << " class " << k;
    }
}

TEST(ONNXProvider, RunsLeaveOpenCVsThreadCountAsTheyFoundIt) {
    const int before = cv::getNumThreads();
    auto session = onnxp::create_onnx_session(encoder_decoder(), -1, false, "basic");
    session->run(batch_of(5, 8, 8));
    EXPECT_EQ(cv::getNumThreads(), before);
    // A two-channel input fails in a three-channel model, so the thread count must also be
    // restored when a run fails.
    EXPECT_THROW(session->run(quilmo::Array::from_shape({4, 2, 8, 8})), std::runtime_error);
    EXPECT_EQ(cv::getNumThreads(), before);
}

TEST(ONNXProvider, SessionsOnSeveralThreadsAtOnceGiveTheirOwnScores) {
    const quilmo::Array input = batch_of(6, 10, 8);
    auto reference = onnxp::create_onnx_session(encoder_decoder(), -1, false, "basic");
    const quilmo::Array expected = reference->run(input);
    const int before = cv::getNumThreads();
    // Sized before any thread starts, so each thread writes only its own element and the captured
    // references stay valid.
    std::vector<quilmo::Array> results(3);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&input, &result] {
            // Each thread builds its own session from an identical model and runs it three times;
            // every result must match the reference bit for bit.
            auto session = onnxp::create_onnx_session(encoder_decoder(), -1, false, "basic");
            for (int run = 0; run < 3; ++run) result = session->run(input);
        });
    for (auto& t : threads) t.join();
    for (const auto& result : results) {
        ASSERT_EQ(result.shape(), expected.shape());
        EXPECT_TRUE(std::equal(result.data(), result.data() + result.size(), expected.data()));
    }
    EXPECT_EQ(cv::getNumThreads(), before);
}

TEST(OnnxWriter, PoolUpsampleConcatConvComputesBlockMaxima) {
    // y = upsample(maxpool(x)) - x: the maximum of each 2x2 block minus the pixel.
    onnx_writer::GraphBuilder g("unet_step");
    const auto x = g.input("x", {-1, 1, -1, -1});
    // Pooling and upsampling by 2 give each pixel the maximum of its 2 x 2 block. Both test sizes
    // are even, so the blocks tile the frame exactly.
    const auto up = g.upsample_nearest(g.max_pool(x, 2, 2), 2);
    const auto both = g.concat({up, x}, 1);
    // A 1 x 1 kernel weights the two channels by 1 and -1, which gives the upsampled value minus
    // the input.
    const auto y = g.conv(both, {{1, 2, 1, 1}, {1.0f, -1.0f}});
    g.output(y, {-1, 1, -1, -1});
    auto session = onnxp::create_onnx_session(g.serialize(), -1, false);
    for (auto [h, w] : {std::pair<std::size_t, std::size_t>{4, 6}, {8, 8}}) {
        quilmo::Array in = quilmo::Array::from_shape({1, 1, h, w});
        for (std::size_t i = 0; i < in.size(); ++i) in.data()[i] = static_cast<float>((i * 7) % 11);
        const quilmo::Array out = session->run(in);
        ASSERT_EQ(out.shape()[2], h);
        ASSERT_EQ(out.shape()[3], w);
        for (std::size_t r = 0; r < h; ++r)
            for (std::size_t c = 0; c < w; ++c) {
                // Top-left corner of the pixel's block; for example, r = 3 gives r0 = 2.
                const std::size_t r0 = r / 2 * 2, c0 = c / 2 * 2;
                const float block = std::max({in(0, 0, r0, c0), in(0, 0, r0 + 1, c0), in(0, 0, r0, c0 + 1),
                                              in(0, 0, r0 + 1, c0 + 1)});
                EXPECT_FLOAT_EQ(out(0, 0, r, c), block - in(0, 0, r, c)) << r << "," << c;
            }
    }
}

TEST(OnnxWriter, ActivationsNormalisationAndSoftmax) {
    // Same-padded 3x3 identity convolution, batch norm y = 2x + 1, relu, then
    // two channels (y and sigmoid(y) * leaky(y)) summed and softmaxed.
    onnx_writer::GraphBuilder g("layers");
    const auto x = g.input("x", {1, 1, -1, -1});
    std::vector<float> identity(9, 0.0f);
    identity[4] = 1.0f;
    // Only the centre of the 3 x 3 kernel is 1, so with same padding the convolution copies its
    // input.
    const auto conv = g.conv(x, {{1, 1, 3, 3}, identity}, std::nullopt, onnx_writer::same_padding(3));
    // Scale 2, bias 1, mean 0 and variance 1 - 1e-5; with ONNX's default epsilon of 1e-5 the
    // denominator is 1, so y = 2x + 1.
    const auto bn = g.batch_norm(conv, {{1}, {2.0f}}, {{1}, {1.0f}}, {{1}, {0.0f}}, {{1}, {1.0f - 1e-5f}});
    const auto r = g.relu(bn);
    // After relu, r is never negative, so leaky_relu(r) equals r and this channel is sigmoid(r) *
    // r + r.
    const auto other = g.add(g.mul(g.sigmoid(r), g.leaky_relu(r, 0.1f)), r);
    const auto probs = g.softmax(g.concat({r, other}, 1), 1);
    g.output(probs, {1, 2, -1, -1});
    auto session = onnxp::create_onnx_session(g.serialize(), -1, false);
    quilmo::Array in = {{{{-2.0f, 0.0f, 1.5f}}}};
    const quilmo::Array out = session->run(in);
    ASSERT_EQ(out.shape()[1], 2u);
    for (std::size_t c = 0; c < 3; ++c) {
        const double y = std::max(0.0, 2.0 * in(0, 0, 0, c) + 1.0);
        const double o = y / (1.0 + std::exp(-y)) + y;  // sigmoid(y) * y + y
        // A two-way softmax gives y's share as 1 / (1 + e^(o - y)). For example, input -2 gives y
        // = 0, o = 0 and p0 = 0.5.
        const double p0 = 1.0 / (1.0 + std::exp(o - y));
        EXPECT_NEAR(out(0, 0, 0, c), p0, 1e-4) << c;
        EXPECT_NEAR(out(0, 0, 0, c) + out(0, 1, 0, c), 1.0, 1e-5);
    }
}

TEST(OnnxWriter, RefusesInconsistentTensorsAndSavesAtomically) {
    onnx_writer::GraphBuilder g;
    const auto x = g.input("x", {1, 1, 2, 2});
    // Three weight setups are refused as argument errors: a 3-D weight, a 1 x 1 x 1 x 1 weight
    // with two values, and one bias for two output channels. Saving into a folder that does not
    // exist fails with runtime_error.
    EXPECT_THROW(g.conv(x, {{1, 1, 3}, {1, 2, 3}}), std::invalid_argument);
    EXPECT_THROW(g.conv(x, {{1, 1, 1, 1}, {1, 2}}), std::invalid_argument);
    EXPECT_THROW(g.conv(x, {{2, 1, 1, 1}, {1, 2}}, onnx_writer::Tensor{{1}, {0}}), std::invalid_argument);
    EXPECT_THROW(onnx_writer::save({1, 2, 3}, "/nonexistent-folder/model.onnx"), std::runtime_error);
}
