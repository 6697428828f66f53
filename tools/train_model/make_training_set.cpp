// Generates the training volumes for the segmentation network: synthetic OCT
// volumes of several sizes and many seeds, each prepared exactly as the engine
// prepares a volume before the model sees it (intensities scaled to 0..1 by
// the volume's own range, then cropped to the retina with at least 416 rows),
// stored with the true boundaries in rows of the crop.
//
// Usage: quilmo_make_training_set OUTPUT [--volumes N] [--first-seed S]

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "TrainingSet.h"
#include "quilmo/CurveData.h"
#include "quilmo/utils/DataProcessing_engine.h"
#include "quilmo/utils/DemoVolume.h"

namespace {

// Sizes cycled through by the seeds: (frames, depth, columns). Depths run from
// 300 rows (shallower than the crop's minimum height, so the whole depth goes to
// the model) to 1024 (a crop of some 700 rows), so that the network meets the
// layers at thicknesses from half to twice the common 496-row scans; frame
// counts vary so that neighbouring frames lie closer or farther apart.
constexpr std::size_t kSizes[][3] = {
    {16, 496, 512}, {12, 496, 384}, {20, 512, 256}, {10, 640, 512}, {16, 400, 320},
    {24, 496, 448}, {12, 560, 384}, {8, 496, 512},  {8, 1024, 384}, {10, 768, 320},
    {12, 300, 256}, {12, 352, 384}, {8, 880, 256},  {14, 700, 448},
};

trainingset::Volume prepare(std::size_t frames, std::size_t depth, std::size_t columns, std::uint32_t seed) {
    namespace dp = quilmo::utils::DataProcessing;
    quilmo::utils::DemoVolumeOptions options;
    options.frames = frames;
    options.depth = depth;
    options.columns = columns;
    options.seed = seed;
    // Speckle strength varies a little around the generator's default.
    options.speckle = 0.28 + 0.04 * double(seed % 5);
    const auto demo = quilmo::utils::make_demo_volumes(options);
    const quilmo::Array scaled = dp::mat2gray(*demo.oct);
    const auto crop = dp::cropping_data_for_layerSegment(scaled, 416);

    trainingset::Volume v;
    v.frames = static_cast<std::uint32_t>(frames);
    v.rows = static_cast<std::uint32_t>(crop.bottom - crop.top);
    v.columns = static_cast<std::uint32_t>(columns);
    v.intensity.assign(crop.volume.begin(), crop.volume.end());
    v.boundaries.resize(frames * trainingset::kBoundaries * columns);
    for (std::size_t k = 0; k < trainingset::kBoundaries; ++k) {
        const quilmo::Curve& curve = demo.truth->curves.at(quilmo::LAYER_BOUNDARY_KEYS[k]);
        for (std::size_t f = 0; f < frames; ++f)
            for (std::size_t c = 0; c < columns; ++c)
                v.boundaries[(f * trainingset::kBoundaries + k) * columns + c] =
                    static_cast<float>(curve(f, c) - double(crop.top));
    }
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string output;
        std::size_t count = 57;
        std::uint32_t first_seed = 1000;
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--volumes" && i + 1 < argc) count = std::stoul(argv[++i]);
            else if (a == "--first-seed" && i + 1 < argc) first_seed = static_cast<std::uint32_t>(std::stoul(argv[++i]));
            else if (output.empty() && a.rfind("--", 0) != 0) output = a;
            else {
                std::cerr << "unknown argument: " << a << "\n";
                return 2;
            }
        }
        if (output.empty()) {
            std::cerr << "usage: quilmo_make_training_set OUTPUT [--volumes N] [--first-seed S]\n";
            return 2;
        }
        std::vector<trainingset::Volume> volumes;
        volumes.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto& s = kSizes[i % std::size(kSizes)];
            volumes.push_back(prepare(s[0], s[1], s[2], first_seed + static_cast<std::uint32_t>(i)));
            std::printf("volume %zu: %u x %u x %u (seed %u)\n", i, volumes.back().frames, volumes.back().rows,
                        volumes.back().columns, first_seed + static_cast<unsigned>(i));
        }
        trainingset::save(volumes, output);
        std::printf("wrote %zu volumes to %s\n", volumes.size(), output.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "quilmo_make_training_set: " << e.what() << "\n";
        return 1;
    }
}
