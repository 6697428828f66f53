// Trains the layer segmentation network on prepared synthetic volumes (see
// make_training_set.cpp) and writes it as an ONNX graph that OpenCV's DNN
// module runs, then checks the written graph against the trained network.
//
// The network works on any frame size: it never changes the resolution, and
// its receptive field grows through dilated 3x3 convolutions (dilation up to
// 128 rows), so that every pixel sees far enough up and down the A-scan to
// tell which layer it lies in. Each block is conv -> batch norm -> ReLU added
// to its input; the batch norms are folded into the convolutions on export.
//
// Usage:
//   quilmo_train_model --data SET --channels 1|3 --out MODEL.onnx
//                      [--iterations N] [--threads T] [--seed S] [--width W]

#include <torch/torch.h>

#include <opencv2/dnn.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "OnnxWriter.h"
#include "TrainingSet.h"

namespace {

constexpr std::int64_t kClasses = 16;
constexpr std::int64_t kLayers = 15;  // classes 0..14 appear in the data; 15 (fluid) never does
constexpr std::int64_t kPatchWidth = 64;
constexpr std::int64_t kBatch = 8;
constexpr std::size_t kNeighbours = 4;   // a batch draws from this many volumes either side in height order
constexpr std::int64_t kIgnored = -100;  // label of padding rows: no loss

// Dilation (rows, columns) of each residual block.
const std::vector<std::array<std::int64_t, 2>> kDilations = {
    {1, 1}, {2, 1}, {4, 2}, {8, 2}, {16, 2}, {32, 4}, {64, 4}, {128, 4}, {1, 1}, {2, 2}, {4, 1}, {8, 1},
};

struct ConvBnImpl : torch::nn::Module {
    ConvBnImpl(std::int64_t in, std::int64_t out, std::array<std::int64_t, 2> dilation)
        : dilation(dilation),
          conv(register_module("conv", torch::nn::Conv2d(torch::nn::Conv2dOptions(in, out, 3)
                                                            .padding({dilation[0], dilation[1]})
                                                            .dilation({dilation[0], dilation[1]})
                                                            .bias(false)))),
          bn(register_module("bn", torch::nn::BatchNorm2d(out))) {}
    torch::Tensor forward(const torch::Tensor& x) { return torch::relu(bn(conv(x))); }
    std::array<std::int64_t, 2> dilation;
    torch::nn::Conv2d conv;
    torch::nn::BatchNorm2d bn;
};
TORCH_MODULE(ConvBn);

struct LayerNetImpl : torch::nn::Module {
    LayerNetImpl(std::int64_t channels, std::int64_t width)
        : stem(register_module("stem", ConvBn(channels, width, std::array<std::int64_t, 2>{1, 1}))),
          head(register_module("head", torch::nn::Conv2d(torch::nn::Conv2dOptions(width, kClasses, 1)))) {
        for (std::size_t i = 0; i < kDilations.size(); ++i)
            blocks.push_back(register_module("block" + std::to_string(i), ConvBn(width, width, kDilations[i])));
    }
    torch::Tensor forward(torch::Tensor x) {
        x = stem(x);
        for (auto& b : blocks) x = x + b(x);
        return head(x);
    }
    ConvBn stem;
    std::vector<ConvBn> blocks;
    torch::nn::Conv2d head;
};
TORCH_MODULE(LayerNet);

// Sampling of training patches: frames with their neighbours, a window of
// columns, labels from the true boundaries (a pixel's class is the number of
// boundaries at or above it, as in the generator).
class Sampler {
public:
    Sampler(const std::vector<trainingset::Volume>& volumes, std::int64_t channels, std::uint32_t seed)
        : volumes_(volumes), channels_(channels), rng_(seed), by_height_(volumes.size()) {
        std::iota(by_height_.begin(), by_height_.end(), std::size_t{0});
        std::stable_sort(by_height_.begin(), by_height_.end(),
                         [&](std::size_t a, std::size_t b) { return volumes_[a].rows < volumes_[b].rows; });
    }

    // A batch holds volumes of similar crop heights (neighbours in the order of
    // heights); shorter crops are padded below with zeros whose labels are
    // ignored, so that every patch spans its whole crop, as the model input does.
    std::pair<torch::Tensor, torch::Tensor> batch() {
        const std::size_t n = by_height_.size();
        const std::size_t centre = std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
        const std::size_t lo = centre >= kNeighbours ? centre - kNeighbours : 0;
        const std::size_t hi = std::min(n - 1, centre + kNeighbours);
        std::uniform_int_distribution<std::size_t> pick(lo, hi);
        std::array<std::size_t, kBatch> chosen{};
        std::int64_t height = 0;
        for (auto& v : chosen) {
            v = by_height_[pick(rng_)];
            height = std::max<std::int64_t>(height, volumes_[v].rows);
        }
        auto x = torch::zeros({kBatch, channels_, height, kPatchWidth});
        auto y = torch::full({kBatch, height, kPatchWidth}, kIgnored, torch::kLong);
        float* xp = x.data_ptr<float>();
        std::int64_t* yp = y.data_ptr<std::int64_t>();
        for (std::int64_t b = 0; b < kBatch; ++b) {
            const auto& vol = volumes_[chosen[b]];
            const std::int64_t F = vol.frames, H = vol.rows, W = vol.columns;
            const auto f = std::uniform_int_distribution<std::int64_t>(0, F - 1)(rng_);
            const auto left = std::uniform_int_distribution<std::int64_t>(0, W - kPatchWidth)(rng_);
            const bool mirror = std::uniform_int_distribution<int>(0, 1)(rng_) == 1;
            for (std::int64_t ch = 0; ch < channels_; ++ch) {
                const std::int64_t src = channels_ == 1 ? f : std::clamp<std::int64_t>(f + ch - 1, 0, F - 1);
                for (std::int64_t r = 0; r < H; ++r)
                    for (std::int64_t c = 0; c < kPatchWidth; ++c) {
                        const std::int64_t col = left + (mirror ? kPatchWidth - 1 - c : c);
                        xp[((b * channels_ + ch) * height + r) * kPatchWidth + c] =
                            vol.intensity[(src * H + r) * W + col];
                    }
            }
            for (std::int64_t c = 0; c < kPatchWidth; ++c) {
                const std::int64_t col = left + (mirror ? kPatchWidth - 1 - c : c);
                std::array<float, trainingset::kBoundaries> bnd{};
                for (std::size_t k = 0; k < bnd.size(); ++k)
                    bnd[k] = vol.boundaries[(f * trainingset::kBoundaries + k) * W + col];
                for (std::int64_t r = 0; r < H; ++r) {
                    const float row = float(r);
                    std::int64_t label = 0;
                    while (label < std::int64_t(bnd.size()) && row >= bnd[label]) ++label;
                    yp[(b * height + r) * kPatchWidth + c] = label;
                }
            }
        }
        return {x, y};
    }

private:
    const std::vector<trainingset::Volume>& volumes_;
    std::int64_t channels_;
    std::mt19937 rng_;
    std::vector<std::size_t> by_height_;  // volume indices in the order of their crop heights
};

// The model input for every frame of a volume: N x C x H x W.
torch::Tensor volume_input(const trainingset::Volume& vol, std::int64_t channels) {
    const std::int64_t F = vol.frames, H = vol.rows, W = vol.columns;
    auto x = torch::empty({F, channels, H, W});
    float* xp = x.data_ptr<float>();
    for (std::int64_t f = 0; f < F; ++f)
        for (std::int64_t ch = 0; ch < channels; ++ch) {
            const std::int64_t src = channels == 1 ? f : std::clamp<std::int64_t>(f + ch - 1, 0, F - 1);
            std::copy_n(vol.intensity.data() + src * H * W, H * W, xp + (f * channels + ch) * H * W);
        }
    return x;
}

// Mean absolute boundary error (rows) per boundary over a whole volume. A
// boundary is the number of rows of an A-scan whose label lies above it, as
// the package's curve generation takes it.
std::array<double, trainingset::kBoundaries> boundary_errors(LayerNet& net, const trainingset::Volume& vol,
                                                             std::int64_t channels) {
    torch::NoGradGuard no_grad;
    net->eval();
    const std::int64_t F = vol.frames, H = vol.rows, W = vol.columns;
    std::array<double, trainingset::kBoundaries> err{};
    const auto input = volume_input(vol, channels);
    for (std::int64_t f = 0; f < F; f += 4) {
        const auto n = std::min<std::int64_t>(4, F - f);
        const auto labels = net->forward(input.slice(0, f, f + n)).argmax(1).contiguous();
        const std::int64_t* lp = labels.data_ptr<std::int64_t>();
        for (std::int64_t b = 0; b < n; ++b)
            for (std::int64_t c = 0; c < W; ++c) {
                std::array<std::int64_t, kLayers> count{};
                for (std::int64_t r = 0; r < H; ++r) {
                    auto l = lp[(b * H + r) * W + c];
                    if (l >= kLayers) l = 0;
                    ++count[l];
                }
                std::int64_t above = 0;
                for (std::size_t k = 0; k < trainingset::kBoundaries; ++k) {
                    above += count[k];
                    err[k] += std::abs(double(above) -
                                       double(vol.boundaries[((f + b) * trainingset::kBoundaries + k) * W + c]));
                }
            }
    }
    for (auto& e : err) e /= double(F * W);
    net->train();
    return err;
}

onnx_writer::Tensor to_tensor(const torch::Tensor& t) {
    const auto c = t.contiguous().to(torch::kFloat);
    onnx_writer::Tensor out;
    for (auto d : c.sizes()) out.dims.push_back(d);
    out.values.assign(c.data_ptr<float>(), c.data_ptr<float>() + c.numel());
    return out;
}

// A convolution with its batch norm folded in: w' = w * s, b' = beta - mean * s,
// s = gamma / sqrt(var + eps).
std::string export_conv_bn(onnx_writer::GraphBuilder& g, const std::string& x, ConvBn& layer) {
    const auto& bn = layer->bn;
    const auto scale = bn->weight.detach() / torch::sqrt(bn->running_var + bn->options.eps());
    const auto weight = layer->conv->weight.detach() * scale.view({-1, 1, 1, 1});
    const auto bias = bn->bias.detach() - bn->running_mean * scale;
    onnx_writer::ConvOptions options;
    const auto [dh, dw] = layer->dilation;
    options.pads = {dh, dw, dh, dw};
    options.dilations = {dh, dw};
    return g.relu(g.conv(x, to_tensor(weight), to_tensor(bias), options));
}

std::vector<std::uint8_t> export_onnx(LayerNet& net, std::int64_t channels) {
    onnx_writer::GraphBuilder g("layerseg");
    auto x = export_conv_bn(g, g.input("input", {-1, channels, -1, -1}), net->stem);
    for (auto& b : net->blocks) x = g.add(x, export_conv_bn(g, x, b));
    const auto y = g.conv(x, to_tensor(net->head->weight.detach()), to_tensor(net->head->bias.detach()));
    g.output(y, {-1, kClasses, -1, -1});
    return g.serialize();
}

// Runs the written graph through OpenCV's DNN module on one volume and
// compares it with the trained network: scores and labels.
bool check_with_opencv(const std::vector<std::uint8_t>& model, LayerNet& net, const trainingset::Volume& vol,
                       std::int64_t channels) {
    torch::NoGradGuard no_grad;
    net->eval();
    const auto input = volume_input(vol, channels).slice(0, 0, 2).contiguous();
    const auto expected = net->forward(input).contiguous();
    cv::dnn::Net cvnet = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(model.data()), model.size());
    cvnet.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    cvnet.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    const std::vector<int> shape(input.sizes().begin(), input.sizes().end());
    cv::Mat blob(static_cast<int>(shape.size()), shape.data(), CV_32F, input.data_ptr<float>());
    cvnet.setInput(blob);
    const cv::Mat out = cvnet.forward();
    if (out.total() != static_cast<std::size_t>(expected.numel())) {
        std::printf("opencv check: output has %zu values, expected %lld\n", out.total(),
                    static_cast<long long>(expected.numel()));
        return false;
    }
    const auto got = torch::from_blob(const_cast<float*>(out.ptr<float>()), expected.sizes(), torch::kFloat).clone();
    const double max_diff = (got - expected).abs().max().item<double>();
    const double agree = got.argmax(1).eq(expected.argmax(1)).to(torch::kDouble).mean().item<double>();
    std::printf("opencv check: max score difference %.2e, label agreement %.5f\n", max_diff, agree);
    net->train();
    return max_diff < 1e-2 && agree > 0.999;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string data, out;
        std::int64_t channels = 3, iterations = 3000, width = 24;
        int threads = 4;
        std::uint32_t seed = 7;
        for (int i = 1; i + 1 < argc; i += 2) {
            const std::string a = argv[i], v = argv[i + 1];
            if (a == "--data") data = v;
            else if (a == "--out") out = v;
            else if (a == "--channels") channels = std::stoll(v);
            else if (a == "--iterations") iterations = std::stoll(v);
            else if (a == "--threads") threads = std::stoi(v);
            else if (a == "--seed") seed = static_cast<std::uint32_t>(std::stoul(v));
            else if (a == "--width") width = std::stoll(v);
            else {
                std::fprintf(stderr, "unknown argument: %s\n", a.c_str());
                return 2;
            }
        }
        if (data.empty() || out.empty() || (channels != 1 && channels != 3)) {
            std::fprintf(stderr, "usage: quilmo_train_model --data SET --channels 1|3 --out MODEL.onnx "
                                 "[--iterations N] [--threads T] [--seed S] [--width W]\n");
            return 2;
        }
        // A fixed thread count and seeds make a run repeat itself on the same machine.
        torch::set_num_threads(threads);
        torch::manual_seed(seed);
        at::globalContext().setDeterministicAlgorithms(true, false);

        auto volumes = trainingset::load(data);
        if (volumes.size() < 2) throw std::runtime_error("need at least two volumes (the last one is held out)");
        const trainingset::Volume held_out = volumes.back();
        volumes.pop_back();
        std::printf("%zu training volumes, held out %u x %u x %u\n", volumes.size(), held_out.frames, held_out.rows,
                    held_out.columns);

        LayerNet net(channels, width);
        std::int64_t params = 0;
        for (const auto& p : net->parameters()) params += p.numel();
        std::printf("network: %lld parameters\n", static_cast<long long>(params));

        const double lr = 2e-3;
        torch::optim::Adam opt(net->parameters(), torch::optim::AdamOptions(lr));
        Sampler sampler(volumes, channels, seed);
        const auto start = std::chrono::steady_clock::now();
        double running = 0.0;
        for (std::int64_t it = 1; it <= iterations; ++it) {
            // Cosine decay from lr to lr/50 after a short warm-up.
            const double warm = std::min(1.0, double(it) / 100.0);
            const double t = double(it) / double(iterations);
            const double rate = warm * (lr / 50 + (lr - lr / 50) * 0.5 * (1 + std::cos(M_PI * t)));
            for (auto& group : opt.param_groups())
                static_cast<torch::optim::AdamOptions&>(group.options()).lr(rate);
            auto [x, y] = sampler.batch();
            opt.zero_grad();
            const auto loss = torch::nn::functional::cross_entropy(
                net->forward(x), y, torch::nn::functional::CrossEntropyFuncOptions().ignore_index(kIgnored));
            loss.backward();
            opt.step();
            running = it == 1 ? loss.item<double>() : 0.98 * running + 0.02 * loss.item<double>();
            if (it % 50 == 0) {
                const double secs =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                std::printf("iteration %lld  loss %.4f  lr %.2e  %.0f s\n", static_cast<long long>(it), running,
                            rate, secs);
                std::fflush(stdout);
            }
            if (it % 500 == 0 || it == iterations) {
                const auto err = boundary_errors(net, held_out, channels);
                double mean = 0;
                std::printf("held-out boundary error (rows):");
                for (double e : err) {
                    std::printf(" %.2f", e);
                    mean += e / double(err.size());
                }
                std::printf("  mean %.3f\n", mean);
                std::fflush(stdout);
            }
        }
        const auto model = export_onnx(net, channels);
        onnx_writer::save(model, out);
        std::printf("wrote %s (%zu bytes)\n", out.c_str(), model.size());
        if (!check_with_opencv(model, net, held_out, channels)) {
            std::fprintf(stderr, "the written graph does not match the trained network in OpenCV DNN\n");
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quilmo_train_model: %s\n", e.what());
        return 1;
    }
}
