#pragma once
// Tiny segmentation models for tests, written with onnx_writer.

#include <cstdint>
#include <vector>

#include "OnnxWriter.h"

namespace testmodels {

// A 1x1 convolution from `channels` inputs to 16 class scores whose arg-max is
// the class nearest to 15 * x, x being input channel `source`: class k scores
// 2 c_k x - c_k^2 with c_k = k / 15, which orders like -(x - c_k)^2.
inline std::vector<std::uint8_t> intensity_model(std::int64_t channels = 3, std::int64_t source = 1,
                                                 std::int64_t classes = 16) {
    onnx_writer::GraphBuilder g("intensity_classes");
    const auto x = g.input("input", {-1, channels, -1, -1});
    onnx_writer::Tensor w{{classes, channels, 1, 1}, std::vector<float>(classes * channels, 0.0f)};
    onnx_writer::Tensor b{{classes}, std::vector<float>(classes, 0.0f)};
    for (std::int64_t k = 0; k < classes; ++k) {
        const float c = static_cast<float>(k) / 15.0f;
        w.values[k * channels + source] = 2.0f * c;
        b.values[k] = -c * c;
    }
    const auto y = g.conv(x, w, b);
    g.output(y, {-1, classes, -1, -1});
    return g.serialize();
}

}  // namespace testmodels
