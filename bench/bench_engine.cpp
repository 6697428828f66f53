// Whole-volume layer segmentation of a demo volume on the CPU: seconds and
// A-scans per second, with the machine's thread count, and where the time goes
// (preparation, inference, curve generation).
// Goal: at least 10,000 A-scans per second on 8 cores.
//
// Usage: bench_engine [frames]   (default 128; 64 is the host's demo size)
//
// Uses the shipped sparse model when the package has one, otherwise a small
// encoder-decoder written with onnx_writer (three-channel input, 16 classes).

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "Dravinet.h"
#include "OnnxWriter.h"
#include "quilmo/Parallel.h"
#include "quilmo/utils/DemoVolume.h"
#include "SegmentationPipeline.h"

namespace {

onnx_writer::Tensor random_tensor(std::vector<std::int64_t> dims, std::mt19937& rng) {
    std::size_t n = 1;
    for (auto d : dims) n *= static_cast<std::size_t>(d);
    std::normal_distribution<float> dist(0.0f, 0.2f);
    onnx_writer::Tensor t{std::move(dims), std::vector<float>(n)};
    for (auto& v : t.values) v = dist(rng);
    return t;
}

std::vector<std::uint8_t> bench_model() {
    std::mt19937 rng(7);
    onnx_writer::GraphBuilder g("bench_layerseg");
    const auto x = g.input("input", {-1, 3, -1, -1});
    const auto e1 = g.relu(g.conv(x, random_tensor({8, 3, 3, 3}, rng), random_tensor({8}, rng),
                                  onnx_writer::same_padding(3)));
    const auto e2 = g.relu(g.conv(g.max_pool(e1), random_tensor({16, 8, 3, 3}, rng), random_tensor({16}, rng),
                                  onnx_writer::same_padding(3)));
    const auto d1 = g.concat({g.upsample_nearest(e2), e1});
    const auto y = g.conv(d1, random_tensor({16, 24, 1, 1}, rng), random_tensor({16}, rng));
    g.output(y, {-1, 16, -1, -1});
    return g.serialize();
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    namespace onnxp = quilmo::utils::utilsONNXProvider;
    auto services = dravinet::default_engine_services();
    services.utils = quilmo_model_utils();
    dravinet::set_engine_services_for_testing(services);

    quilmo::utils::DemoVolumeOptions options;
    options.frames = 128;
    if (argc > 1) {
        std::size_t used = 0;
        const std::string text = argv[1];
        try {
            options.frames = std::stoul(text, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != text.size() || options.frames == 0) {
            std::fprintf(stderr, "usage: bench_engine [frames]\n");
            return 2;
        }
    }
    options.depth = 496;
    options.columns = 512;
    const auto demo = quilmo::utils::make_demo_volumes(options);

    const std::string sparse = services.package_dir + "/model/layersegmodel_sparse.enc";
    onnxp::InferenceSessionPtr session;
    int channels = 3;
    const char* model_name = "onnx_writer bench model (3 channels)";
    if (std::filesystem::exists(sparse)) {
        session = FundavoExtension::get_model_session(false, -1, 1);
        channels = 1;
        model_name = "shipped sparse model (1 channel)";
    } else {
        session = onnxp::create_onnx_session(bench_model(), -1, false, "basic");
    }

    const double ascans = static_cast<double>(options.frames * options.columns);
    std::printf("volume %zu x %zu x %zu, %s, CPU, %zu threads\n", options.frames, options.depth, options.columns,
                model_name, quilmo::hardware_threads());
    for (int run = 0; run < 2; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto result = FundavoExtension::run_retinal_layer_segmentation(*session, demo.oct, channels);
        const double t = seconds_since(t0);
        std::printf("run %d: %.2f s, %.0f A-scans/s (goal: at least 10000 on 8 cores; model input %zu rows)\n",
                    run + 1, t, ascans / t, result.layerSegMat->shape()[1]);
    }

    // The same pipeline with a clock at each stage.
    segpipeline::PipelineInput input;
    input.volume = demo.oct.get();
    input.input_channels = channels;
    std::vector<std::pair<segpipeline::Stage, std::chrono::steady_clock::time_point>> marks;
    const auto t0 = std::chrono::steady_clock::now();
    segpipeline::run_segmentation(*services.utils, *session, input, [&](segpipeline::Stage stage, const auto&) {
        marks.emplace_back(stage, std::chrono::steady_clock::now());
    });
    const auto t1 = std::chrono::steady_clock::now();
    auto at = [&](segpipeline::Stage stage) {
        for (const auto& [s, t] : marks)
            if (s == stage) return t;
        return t1;
    };
    const auto span = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    const double total = span(t0, t1);
    const double prep = span(t0, at(segpipeline::Stage::RunningModel));
    const double infer = span(at(segpipeline::Stage::RunningModel), at(segpipeline::Stage::GeneratingCurves));
    const double curves = span(at(segpipeline::Stage::GeneratingCurves), t1);
    std::printf("stages: preparation %.2f s (%.0f%%), inference %.2f s (%.0f%%), curves and back %.2f s (%.0f%%)\n",
                prep, 100 * prep / total, infer, 100 * infer / total, curves, 100 * curves / total);
    return 0;
}
