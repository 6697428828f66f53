/*
 * Builds an ONNX ModelProto from records that GraphBuilder collects. Each layer method appends a
 * node record, adds initializers for its weights, and returns the generated output name that the
 * next layer takes as input. No protobuf is touched until serialize, which writes inputs, outputs,
 * initializers and nodes in the order they were added. All names come from one counter shared by
 * every stem. save then writes the bytes through a temporary file.
 */
#include "OnnxWriter.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <onnx/onnx_pb.h>

namespace onnx_writer {

namespace {

// The product of the dimensions. An empty list gives 1, a scalar, and any zero dimension gives 0,
// as for the {0} roi tensor of Resize.
std::size_t element_count(const std::vector<std::int64_t>& dims) {
    std::size_t n = 1;
    for (auto d : dims) {
        if (d < 0) throw std::invalid_argument("onnx_writer: tensor dimensions must not be negative");
        n *= static_cast<std::size_t>(d);
    }
    return n;
}

// `value` was checked when it was added to the graph.
void fill_tensor(onnx::TensorProto* t, const std::string& name, const Tensor& value) {
    t->set_name(name);
    t->set_data_type(onnx::TensorProto_DataType_FLOAT);
    for (auto d : value.dims) t->add_dims(d);
    // The floats are copied byte for byte in the host's float layout, values.size() * 4 bytes,
    // into raw_data.
    t->set_raw_data(std::string(reinterpret_cast<const char*>(value.values.data()), value.values.size() * sizeof(float)));
}

void fill_value_info(onnx::ValueInfoProto* v, const std::string& name, const std::vector<std::int64_t>& shape) {
    // A negative dimension becomes a symbolic one named after its position, so in {-1, 1, -1, -1}
    // the free axes are N, H and W. From the ninth axis on, every free one is called "D".
    static const char* free_names[] = {"N", "C", "H", "W", "D4", "D5", "D6", "D7"};
    v->set_name(name);
    auto* tensor = v->mutable_type()->mutable_tensor_type();
    tensor->set_elem_type(onnx::TensorProto_DataType_FLOAT);
    auto* s = tensor->mutable_shape();
    for (std::size_t i = 0; i < shape.size(); ++i) {
        auto* dim = s->add_dim();
        if (shape[i] < 0) dim->set_dim_param(i < 8 ? free_names[i] : "D");
        else dim->set_dim_value(shape[i]);
    }
}

}  // namespace

ConvOptions same_padding(std::int64_t kernel) {
    ConvOptions o;
    const std::int64_t p = kernel / 2;
    o.pads = {p, p, p, p};
    return o;
}

GraphBuilder::GraphBuilder(std::string graph_name, std::int64_t opset)
    : graph_name_(std::move(graph_name)), opset_(opset) {}

// counter_ is shared by every stem, so numbers keep rising across calls. A first conv with a bias
// gets conv_w_0, conv_b_1 and its output Conv_2.
std::string GraphBuilder::fresh(const std::string& stem) { return stem + "_" + std::to_string(counter_++); }

std::string GraphBuilder::input(const std::string& name, const std::vector<std::int64_t>& shape) {
    inputs_.push_back({name, shape});
    return name;
}

void GraphBuilder::output(const std::string& tensor, const std::vector<std::int64_t>& shape) {
    outputs_.push_back({tensor, shape});
}

std::string GraphBuilder::constant(const std::string& name, const Tensor& value) {
    // Checked here so that fill_tensor can copy the values later without looking at dims again.
    // For example, dims {16, 1, 3, 3} need exactly 144 values.
    if (element_count(value.dims) != value.values.size())
        throw std::invalid_argument("onnx_writer: tensor '" + name + "' has " + std::to_string(value.values.size()) +
                                    " values for its dimensions");
    initializers_.emplace_back(name, value);
    return name;
}

std::string GraphBuilder::node(const std::string& op_type, const std::vector<std::string>& inputs,
                               const std::vector<Attribute>& attributes) {
    // The generated string serves as both the node's output and its node name in serialize.
    // Callers chain it into later layers.
    std::string out = fresh(op_type);
    nodes_.push_back({op_type, inputs, out, attributes});
    return out;
}

std::string GraphBuilder::conv(const std::string& x, const Tensor& weight, const std::optional<Tensor>& bias,
                               const ConvOptions& options) {
    if (weight.dims.size() != 4) throw std::invalid_argument("onnx_writer: a convolution weight is O x I x kH x kW");
    std::vector<std::string> ins = {x, constant(fresh("conv_w"), weight)};
    if (bias) {
        // A bias needs exactly one value per output channel, weight.dims[0]: 16 values for a
        // 16x1x1x1 weight.
        if (bias->dims.size() != 1 || bias->dims[0] != weight.dims[0])
            throw std::invalid_argument("onnx_writer: a convolution bias has one value per output channel");
        ins.push_back(constant(fresh("conv_b"), *bias));
    }
    // kernel_shape is taken from the weight's last two dimensions. The pads go out in the header's
    // order of top, left, bottom, right, which is ONNX's order of both begins followed by both
    // ends for H and W.
    return node("Conv", ins,
                {{"kernel_shape", {weight.dims[2], weight.dims[3]}, {}, {}},
                 {"strides", options.strides, {}, {}},
                 {"pads", {options.pads[0], options.pads[1], options.pads[2], options.pads[3]}, {}, {}},
                 {"dilations", options.dilations, {}, {}},
                 {"group", {}, options.group, {}}});
}

std::string GraphBuilder::relu(const std::string& x) { return node("Relu", {x}); }

std::string GraphBuilder::leaky_relu(const std::string& x, float alpha) {
    return node("LeakyRelu", {x}, {{"alpha", {}, {}, alpha}});
}

std::string GraphBuilder::sigmoid(const std::string& x) { return node("Sigmoid", {x}); }

std::string GraphBuilder::max_pool(const std::string& x, std::int64_t kernel, std::int64_t stride) {
    return node("MaxPool", {x}, {{"kernel_shape", {kernel, kernel}, {}, {}}, {"strides", {stride, stride}, {}, {}}});
}

std::string GraphBuilder::upsample_nearest(const std::string& x, std::int64_t factor) {
    const auto f = static_cast<float>(factor);
    // Resize takes roi before scales, so an empty roi tensor (dims {0}, no values) fills that
    // slot. The scales {1, 1, f, f} keep N and C and multiply H and W, so 64x64 becomes 128x128 at
    // factor 2.
    const std::string roi = constant(fresh("resize_roi"), Tensor{{0}, {}});
    const std::string scales = constant(fresh("resize_scales"), Tensor{{4}, {1.0f, 1.0f, f, f}});
    // The "mode" attribute (nearest) is a text attribute, written in serialize().
    return node("Resize", {x, roi, scales});
}

std::string GraphBuilder::concat(const std::vector<std::string>& xs, std::int64_t axis) {
    return node("Concat", xs, {{"axis", {}, axis, {}}});
}

std::string GraphBuilder::add(const std::string& a, const std::string& b) { return node("Add", {a, b}); }
std::string GraphBuilder::mul(const std::string& a, const std::string& b) { return node("Mul", {a, b}); }

std::string GraphBuilder::batch_norm(const std::string& x, const Tensor& scale, const Tensor& bias,
                                     const Tensor& mean, const Tensor& var, float epsilon) {
    // The four per-channel tensors become initializers with consecutive numbers before the node
    // takes its own name.
    return node("BatchNormalization",
                {x, constant(fresh("bn_scale"), scale), constant(fresh("bn_bias"), bias),
                 constant(fresh("bn_mean"), mean), constant(fresh("bn_var"), var)},
                {{"epsilon", {}, {}, epsilon}});
}

std::string GraphBuilder::softmax(const std::string& x, std::int64_t axis) {
    return node("Softmax", {x}, {{"axis", {}, axis, {}}});
}

std::vector<std::uint8_t> GraphBuilder::serialize() const {
    onnx::ModelProto model;
    model.set_ir_version(8);
    model.set_producer_name("quilmo onnx_writer");
    auto* opset = model.add_opset_import();
    // The empty domain selects the default ONNX operator set, at the version given to the
    // constructor.
    opset->set_domain("");
    opset->set_version(opset_);
    auto* graph = model.mutable_graph();
    graph->set_name(graph_name_);
    for (const auto& v : inputs_) fill_value_info(graph->add_input(), v.name, v.shape);
    for (const auto& v : outputs_) fill_value_info(graph->add_output(), v.name, v.shape);
    for (const auto& [name, value] : initializers_) fill_tensor(graph->add_initializer(), name, value);
    for (const auto& n : nodes_) {
        auto* node = graph->add_node();
        node->set_op_type(n.op_type);
        node->set_name(n.output);
        for (const auto& in : n.inputs) node->add_input(in);
        node->add_output(n.output);
        for (const auto& a : n.attributes) {
            auto* attr = node->add_attribute();
            attr->set_name(a.name);
            // The attribute kind follows which field is set. i wins over f, and when neither is
            // set the ints list is written, even if it is empty.
            if (a.i) {
                attr->set_type(onnx::AttributeProto_AttributeType_INT);
                attr->set_i(*a.i);
            } else if (a.f) {
                attr->set_type(onnx::AttributeProto_AttributeType_FLOAT);
                attr->set_f(*a.f);
            } else {
                attr->set_type(onnx::AttributeProto_AttributeType_INTS);
                for (auto v : a.ints) attr->add_ints(v);
            }
        }
        // Resize nodes get their text mode here because Attribute has no string field.
        if (n.op_type == "Resize") {
            auto* mode = node->add_attribute();
            mode->set_name("mode");
            mode->set_type(onnx::AttributeProto_AttributeType_STRING);
            mode->set_s("nearest");
        }
    }
    std::string bytes;
    if (!model.SerializeToString(&bytes)) throw std::runtime_error("onnx_writer: the model cannot be serialised");
    return {bytes.begin(), bytes.end()};
}

void save(const std::vector<std::uint8_t>& bytes, const std::string& path) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("onnx_writer: cannot write " + tmp);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("onnx_writer: cannot write " + tmp);
    }
    // If the rename fails, the temporary file is removed so that no .tmp is left beside the
    // target.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        throw std::runtime_error("onnx_writer: cannot rename " + tmp + " to " + path);
    }
}

}  // namespace onnx_writer
