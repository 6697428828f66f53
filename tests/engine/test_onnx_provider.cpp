#include <gtest/gtest.h>

#include <cmath>

#include "OnnxWriter.h"
#include "TestModels.h"
#include "quilmo/utils/utilsONNXProvider.h"

namespace onnxp = quilmo::utils::utilsONNXProvider;

namespace {

quilmo::Array ramp(std::vector<std::size_t> shape) {
    quilmo::Array a = quilmo::Array::from_shape(shape);
    for (std::size_t i = 0; i < a.size(); ++i) a.data()[i] = static_cast<float>(i % 16) / 15.0f;
    return a;
}

}  // namespace

TEST(ONNXProvider, DeviceListStartsWithTheCpuThenNumbersEachGpu) {
    const quilmo::ValueList devices = onnxp::get_available_devices();
    ASSERT_FALSE(devices.empty());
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
    const quilmo::Array input = ramp({2, 3, 4, 5});
    const quilmo::Array scores = session->run(input);
    ASSERT_EQ(scores.dimension(), 4u);
    EXPECT_EQ(scores.shape()[0], 2u);
    EXPECT_EQ(scores.shape()[1], 16u);
    EXPECT_EQ(scores.shape()[2], 4u);
    EXPECT_EQ(scores.shape()[3], 5u);
    // Class k scores 2 c_k x - c_k^2 of the middle channel.
    for (std::size_t k : {0u, 7u, 15u}) {
        const double c = k / 15.0, x = input(1, 1, 2, 3);
        EXPECT_NEAR(scores(1, k, 2, 3), 2 * c * x - c * c, 1e-5);
    }
    // One session serves any number of runs, also of another size.
    EXPECT_EQ(session->run(ramp({1, 3, 7, 9})).shape()[3], 9u);
}

TEST(ONNXProvider, GpuThatCannotBeUsedFallsBackToTheCpu) {
    const auto model = testmodels::intensity_model();
    for (int device : {99, 0, -1}) {
        auto session = onnxp::create_onnx_session(model, device, true, "all");
        const auto devices = onnxp::get_available_devices();
        if (device >= 0 && static_cast<std::size_t>(device) + 1 < devices.size()) continue;  // a real GPU
        EXPECT_FALSE(session->uses_gpu()) << device;
        EXPECT_EQ(session->device_id(), -1) << device;
        EXPECT_EQ(session->run(ramp({1, 3, 2, 2})).shape()[1], 16u);
    }
}

TEST(ONNXProvider, BadModelsAndInputsGiveClearErrors) {
    EXPECT_THROW(onnxp::create_onnx_session({}, -1, false), std::invalid_argument);
    const onnxp::ModelBytes garbage = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_THROW(onnxp::create_onnx_session(garbage, -1, false), std::runtime_error);
    EXPECT_THROW(onnxp::create_onnx_session(testmodels::intensity_model(), -1, false, "fast"), std::invalid_argument);

    auto session = onnxp::create_onnx_session(testmodels::intensity_model(), -1, false, "disable");
    EXPECT_THROW(session->run(ramp({3, 4, 5})), std::invalid_argument);
    EXPECT_THROW(session->run(ramp({1, 2, 4, 4})), std::runtime_error);  // two channels for a three-channel model
}

TEST(OnnxWriter, PoolUpsampleConcatConvComputesBlockMaxima) {
    // y = upsample(maxpool(x)) - x: the maximum of each 2x2 block minus the pixel.
    onnx_writer::GraphBuilder g("unet_step");
    const auto x = g.input("x", {-1, 1, -1, -1});
    const auto up = g.upsample_nearest(g.max_pool(x, 2, 2), 2);
    const auto both = g.concat({up, x}, 1);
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
    const auto conv = g.conv(x, {{1, 1, 3, 3}, identity}, std::nullopt, onnx_writer::same_padding(3));
    const auto bn = g.batch_norm(conv, {{1}, {2.0f}}, {{1}, {1.0f}}, {{1}, {0.0f}}, {{1}, {1.0f - 1e-5f}});
    const auto r = g.relu(bn);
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
        const double p0 = 1.0 / (1.0 + std::exp(o - y));
        EXPECT_NEAR(out(0, 0, 0, c), p0, 1e-4) << c;
        EXPECT_NEAR(out(0, 0, 0, c) + out(0, 1, 0, c), 1.0, 1e-5);
    }
}

TEST(OnnxWriter, RefusesInconsistentTensorsAndSavesAtomically) {
    onnx_writer::GraphBuilder g;
    const auto x = g.input("x", {1, 1, 2, 2});
    EXPECT_THROW(g.conv(x, {{1, 1, 3}, {1, 2, 3}}), std::invalid_argument);
    EXPECT_THROW(g.conv(x, {{1, 1, 1, 1}, {1, 2}}), std::invalid_argument);
    EXPECT_THROW(g.conv(x, {{2, 1, 1, 1}, {1, 2}}, onnx_writer::Tensor{{1}, {0}}), std::invalid_argument);
    EXPECT_THROW(onnx_writer::save({1, 2, 3}, "/nonexistent-folder/model.onnx"), std::runtime_error);
}
