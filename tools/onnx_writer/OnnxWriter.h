#pragma once
// Writes small ONNX graphs with given weights: enough layers for a compact
// segmentation network (convolutions, activations, pooling, upsampling,
// concatenation, normalisation). Used to export trained models and to build
// test models. Tensors are float32; layouts are ONNX's (N x C x H x W
// activations, O x I x kH x kW convolution weights).
//
// Example, a 1x1 convolution from 1 to 16 channels:
//   onnx_writer::GraphBuilder g("layerseg");
//   auto x = g.input("input", {-1, 1, -1, -1});
//   auto y = g.conv(x, {{16, 1, 1, 1}, weights}, onnx_writer::Tensor{{16}, biases});
//   g.output(y, {-1, 16, -1, -1});
//   onnx_writer::save(g.serialize(), "model.onnx");

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace onnx_writer {

// A float32 tensor: dimensions and values in row-major order.
struct Tensor {
    std::vector<std::int64_t> dims;
    std::vector<float> values;
};

// A tensor of the given dimensions filled with normally distributed weights of
// mean 0 and standard deviation `sigma`, drawn from `rng`.
inline Tensor random_tensor(std::vector<std::int64_t> dims, std::mt19937& rng, float sigma) {
    std::size_t n = 1;
    for (auto d : dims) n *= static_cast<std::size_t>(d);
    std::normal_distribution<float> dist(0.0f, sigma);
    Tensor t{std::move(dims), std::vector<float>(n)};
    for (auto& v : t.values) v = dist(rng);
    return t;
}

struct ConvOptions {
    std::vector<std::int64_t> strides = {1, 1};
    std::vector<std::int64_t> pads = {0, 0, 0, 0};  // top, left, bottom, right
    std::vector<std::int64_t> dilations = {1, 1};
    std::int64_t group = 1;
};

// Padding that keeps H and W for an odd kernel at stride 1.
ConvOptions same_padding(std::int64_t kernel);

// A graph under construction. Every layer method returns the name of the
// tensor it produces; names are generated unless the graph has a clash.
class GraphBuilder {
public:
    explicit GraphBuilder(std::string graph_name = "graph", std::int64_t opset = 13);

    // Declares a float32 input; a dimension of -1 is left free (named "N", "H", ...).
    std::string input(const std::string& name, const std::vector<std::int64_t>& shape);
    // Declares `tensor` as a graph output with the given (possibly free) shape.
    void output(const std::string& tensor, const std::vector<std::int64_t>& shape);
    // A constant tensor; returns its name.
    std::string constant(const std::string& name, const Tensor& value);

    std::string conv(const std::string& x, const Tensor& weight, const std::optional<Tensor>& bias = std::nullopt,
                     const ConvOptions& options = {});
    std::string relu(const std::string& x);
    std::string leaky_relu(const std::string& x, float alpha = 0.01f);
    std::string sigmoid(const std::string& x);
    std::string max_pool(const std::string& x, std::int64_t kernel = 2, std::int64_t stride = 2);
    // Nearest-neighbour upsampling of H and W by an integer factor.
    std::string upsample_nearest(const std::string& x, std::int64_t factor = 2);
    std::string concat(const std::vector<std::string>& xs, std::int64_t axis = 1);
    std::string add(const std::string& a, const std::string& b);
    std::string mul(const std::string& a, const std::string& b);
    // Inference-time batch normalisation per channel.
    std::string batch_norm(const std::string& x, const Tensor& scale, const Tensor& bias, const Tensor& mean,
                           const Tensor& var, float epsilon = 1e-5f);
    std::string softmax(const std::string& x, std::int64_t axis = 1);

    // Any other operator: inputs, integer-list and float attributes.
    struct Attribute {
        std::string name;
        std::vector<std::int64_t> ints;
        std::optional<std::int64_t> i;
        std::optional<float> f;
    };
    std::string node(const std::string& op_type, const std::vector<std::string>& inputs,
                     const std::vector<Attribute>& attributes = {});

    // The model: ModelProto bytes (IR version 8, the opset given above).
    std::vector<std::uint8_t> serialize() const;

private:
    std::string fresh(const std::string& stem);
    struct NodeRecord {
        std::string op_type;
        std::vector<std::string> inputs;
        std::string output;
        std::vector<Attribute> attributes;
    };
    struct ValueRecord {
        std::string name;
        std::vector<std::int64_t> shape;
    };
    std::string graph_name_;
    std::int64_t opset_;
    std::vector<ValueRecord> inputs_, outputs_;
    std::vector<std::pair<std::string, Tensor>> initializers_;
    std::vector<NodeRecord> nodes_;
    std::size_t counter_ = 0;
};

// Writes bytes to a file (through a temporary file renamed into place).
void save(const std::vector<std::uint8_t>& bytes, const std::string& path);

}  // namespace onnx_writer
