// Whole-volume layer segmentation of a demo volume on the CPU: seconds and
// A-scans per second, with the machine's thread count, and where the time goes
// (preparation, inference, curve generation). Then the arithmetic behind the
// figure: the model's floating-point operations per A-scan, the rate the run
// reached, what one core reaches with one copy of the network, and so what the
// cores could reach at best without changing the computation.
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

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "Dravinet.h"
#include "ModelUtils.h"
#include "OnnxWriter.h"
#include "quilmo/Parallel.h"
#include "quilmo/utils/DemoVolume.h"
#include "SegmentationPipeline.h"

namespace {

onnx_writer::Tensor random_tensor(std::vector<std::int64_t> dims, std::mt19937& rng) {
    return onnx_writer::random_tensor(std::move(dims), rng, 0.2f);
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

#if defined(__x86_64__)
// The peak single-precision rate of one core, in operations per second:
// independent chains of fused multiply-adds on the widest vectors it has.
constexpr int kChains = 12;  // enough in flight to hide the latency of each
constexpr std::size_t kSteps = 20'000'000;

__attribute__((target("avx512f"))) double fma_peak_avx512() {
    __m512 acc[kChains];
    for (int k = 0; k < kChains; ++k) acc[k] = _mm512_set1_ps(static_cast<float>(k));
    const __m512 m = _mm512_set1_ps(0.9999999f), a = _mm512_set1_ps(1e-7f);
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kSteps; ++i)
#pragma GCC unroll 12
        for (int k = 0; k < kChains; ++k) acc[k] = _mm512_fmadd_ps(acc[k], m, a);
    const double t = seconds_since(t0);
    for (int k = 1; k < kChains; ++k) acc[0] = _mm512_add_ps(acc[0], acc[k]);
    alignas(64) float lanes[16];
    _mm512_store_ps(lanes, acc[0]);
    volatile float keep = lanes[0];
    (void)keep;
    return 2.0 * 16 * kChains * kSteps / t;
}

__attribute__((target("avx2,fma"))) double fma_peak_avx2() {
    __m256 acc[kChains];
    for (int k = 0; k < kChains; ++k) acc[k] = _mm256_set1_ps(static_cast<float>(k));
    const __m256 m = _mm256_set1_ps(0.9999999f), a = _mm256_set1_ps(1e-7f);
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kSteps; ++i)
#pragma GCC unroll 12
        for (int k = 0; k < kChains; ++k) acc[k] = _mm256_fmadd_ps(acc[k], m, a);
    const double t = seconds_since(t0);
    for (int k = 1; k < kChains; ++k) acc[0] = _mm256_add_ps(acc[0], acc[k]);
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, acc[0]);
    volatile float keep = lanes[0];
    (void)keep;
    return 2.0 * 8 * kChains * kSteps / t;
}

// The peak and the vectors it was measured on (0 without fused multiply-add).
std::pair<double, const char*> core_peak() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return {fma_peak_avx512(), "AVX-512"};
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return {fma_peak_avx2(), "AVX2"};
    return {0.0, "none"};
}
#else
std::pair<double, const char*> core_peak() { return {0.0, "unknown"}; }
#endif

// Floating-point operations of one frame through the model, and the seconds
// one core takes for it with a single copy of the network (best of three).
struct OneCore {
    double flops = 0;
    double seconds = 0;
};

OneCore one_core(const std::vector<std::uint8_t>& model, int channels, int rows, int columns) {
    cv::dnn::Net net = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(model.data()), model.size());
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    const std::vector<int> dims = {1, channels, rows, columns};
    OneCore out;
    out.flops = static_cast<double>(net.getFLOPS(cv::dnn::MatShape(dims.begin(), dims.end())));
    cv::Mat frame(4, dims.data(), CV_32F);
    cv::randu(frame, 0.0f, 1.0f);
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    out.seconds = 1e30;
    for (int run = 0; run < 4; ++run) {  // the first sets the network up
        const auto t0 = std::chrono::steady_clock::now();
        net.setInput(frame);
        net.forward();
        if (run > 0) out.seconds = std::min(out.seconds, seconds_since(t0));
    }
    cv::setNumThreads(threads);
    return out;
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
    std::vector<std::uint8_t> model_bytes;
    if (std::filesystem::exists(sparse)) {
        session = FundavoExtension::get_model_session(false, -1, 1);
        channels = 1;
        model_name = "shipped sparse model (1 channel)";
        model_bytes = services.utils->loadDLModel(sparse, segpipeline::model_access_key(services.package_dir));
    } else {
        model_bytes = bench_model();
        session = onnxp::create_onnx_session(model_bytes, -1, false, "basic");
    }

    const double ascans = static_cast<double>(options.frames * options.columns);
    std::printf("volume %zu x %zu x %zu, %s, CPU, %zu threads\n", options.frames, options.depth, options.columns,
                model_name, quilmo::hardware_threads());
    double best = 1e30;
    std::size_t rows = 0;
    for (int run = 0; run < 2; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto result = FundavoExtension::run_retinal_layer_segmentation(*session, demo.oct, channels);
        const double t = seconds_since(t0);
        best = std::min(best, t);
        rows = result.layerSegMat->shape()[1];
        std::printf("run %d: %.2f s, %.0f A-scans/s (goal: at least 10000 on 8 cores; model input %zu rows)\n",
                    run + 1, t, ascans / t, rows);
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

    // The arithmetic: what the goal asks of the cores, and what they give.
    const auto columns = static_cast<int>(options.columns);
    const OneCore core = one_core(model_bytes, channels, static_cast<int>(rows), columns);
    const double per_ascan = core.flops / columns;
    const double cores = static_cast<double>(quilmo::hardware_threads());
    const double core_rate = core.flops / core.seconds;
    std::printf("model: %.1f MFLOP per A-scan (%.1f GFLOP per frame of %zu x %d)\n", per_ascan / 1e6,
                core.flops / 1e9, rows, columns);
    std::printf("the goal of 10000 A-scans/s needs %.0f GFLOP/s; the best run reached %.0f GFLOP/s\n",
                10000 * per_ascan / 1e9, ascans * per_ascan / best / 1e9);
    std::printf("one core, one network copy: %.1f GFLOP/s (%.0f A-scans/s); %.0f cores at that rate: at most "
                "%.0f A-scans/s\n",
                core_rate / 1e9, columns / core.seconds, cores, cores * columns / core.seconds);
    const auto [peak, vectors] = core_peak();
    if (peak > 0)
        std::printf("one core's peak (%s fused multiply-adds): %.1f GFLOP/s, so the network runs at %.0f%% of it; "
                    "%.0f cores at their peak: at most %.0f A-scans/s\n",
                    vectors, peak / 1e9, 100 * core_rate / peak, cores, cores * peak / per_ascan);
    return 0;
}
