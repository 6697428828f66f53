/*
 * Provides the model utilities as one stateless ModelUtilitiesImpl reached through the C-linkage
 * quilmo_model_utils. loadDLModel reads a model file whole and deciphers it with the access key.
 * runModel feeds a frames x rows x columns volume to an inference session in batches of whole
 * frames and reduces the returned class scores to one label per pixel. generateCurve turns such a
 * label volume into per-column layer boundary depths and a fluid mask, then shifts the boundaries
 * by the crop and flatten offsets into a CurveData record. Because the implementation keeps no
 * state, one const instance serves every caller.
 */
#include "ModelUtils.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <xtensor/xview.hpp>

#include "ModelCipher.h"
#include "quilmo/Errors.h"
#include "quilmo/Parallel.h"
#include "quilmo/utils/DataProcessing_engine.h"
#include "quilmo/utils/DataProcessing_roll.h"

namespace modelutils {

using quilmo::utils::DataProcessing::shape_text;

namespace {

// Frames per model call. The session shares a batch out over the cores, so a
// call takes a few frames per core (fewer calls, less waiting at the end of
// each for the last frame), as long as the batch's class scores stay within
// kMaxScoreBytes. The session runs at most one copy of the network per frame
// of the batch, so this also bounds the working memory of the copies.
constexpr std::size_t kFramesPerCore = 2;
// 256 MiB.
constexpr std::size_t kMaxScoreBytes = std::size_t(256) << 20;
// Pixels per thread worth splitting the arg-max for.
constexpr std::size_t kArgMaxPixelsPerThread = std::size_t(1) << 16;

// Example: 8 hardware threads give 16 frames, unless one frame's scores exceed 16 MiB, in which
// case 256 MiB divided by them is smaller. A frame whose scores alone exceed the cap still gets a
// batch of 1.
std::size_t frames_per_call(std::size_t plane) {
    const std::size_t frame_scores = kClassCount * plane * sizeof(float);
    const std::size_t by_memory = std::max<std::size_t>(1, kMaxScoreBytes / frame_scores);
    return std::min(kFramesPerCore * quilmo::hardware_threads(), by_memory);
}

// Class labels of `frames` frames of `plane` pixels from their scores
// (kClassCount planes per frame): the first class of the highest score.
void arg_max(const float* scores, std::size_t frames, std::size_t plane, std::uint8_t* labels) {
    // The work is split over flat pixel indices across all frames, so one frame may be shared
    // between threads.
    quilmo::parallel_for(frames * plane, kArgMaxPixelsPerThread, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t frame = i / plane, p = i % plane;
            // Scores are laid out frame, then class, then pixel, so class k of a pixel lies k *
            // plane further on.
            const float* s = scores + frame * kClassCount * plane + p;
            std::uint8_t best = 0;
            float best_score = s[0];
            for (std::size_t k = 1; k < kClassCount; ++k)
                if (s[k * plane] > best_score) {
                    best_score = s[k * plane];
                    best = static_cast<std::uint8_t>(k);
                }
            // The index i equals frame * plane + p, which matches the label volume's layout from
            // the batch's first frame.
            labels[i] = best;
        }
    });
}

template <typename A>
std::vector<std::size_t> shape_of(const A& a) {
    return {a.shape().begin(), a.shape().end()};
}

ModelBytes read_file(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The error_code overload does not throw; an error while checking counts as a missing file.
    if (!fs::exists(path, ec)) throw quilmo::FileNotFoundError("Model file not found at: " + path);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw quilmo::OSError("Cannot open the model file " + path);
    // Reads every byte up to end of file. Only bad() is checked afterwards, because reaching the
    // end also sets failbit.
    ModelBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw quilmo::OSError("Cannot read the model file " + path);
    return bytes;
}

class ModelUtilitiesImpl final : public ModelUtilities {
public:
    ModelBytes loadDLModel(const std::string& path, const std::string& key) const override {
        // Decipher errors name the file by its path.
        return decipher_model(read_file(path), key, path);
    }

    quilmo::LabelVolume runModel(InferenceSession& session, const quilmo::Array& volume,
                                 const InputShape& input_shape) const override {
        if (volume.dimension() != 3)
            throw std::invalid_argument("runModel: the volume must be three-dimensional, got shape " +
                                        shape_text(shape_of(volume)));
        const std::size_t F = volume.shape()[0], H = volume.shape()[1], W = volume.shape()[2];
        if (F == 0 || H == 0 || W == 0)
            throw std::invalid_argument("runModel: the volume is empty, shape " + shape_text(shape_of(volume)));
        // An unset height or width fits any volume; a set one must equal the volume's rows or
        // columns.
        if ((input_shape.height && *input_shape.height != H) || (input_shape.width && *input_shape.width != W))
            throw std::invalid_argument("runModel: the input shape does not fit a volume of shape " +
                                        shape_text(shape_of(volume)));
        if (input_shape.channels != 1 && input_shape.channels != 3)
            throw std::invalid_argument("runModel: the model takes 1 or 3 input channels, not " +
                                        std::to_string(input_shape.channels));
        const auto channels = static_cast<std::size_t>(input_shape.channels);
        const std::size_t plane = H * W;
        quilmo::LabelVolume labels = quilmo::LabelVolume::from_shape({F, H, W});
        const std::size_t batch_frames = frames_per_call(plane);
        // Example: 100 frames with a batch of 32 make calls of 32, 32, 32 and 4 frames; the last
        // batch is cut to F - first.
        for (std::size_t first = 0; first < F; first += batch_frames) {
            const std::size_t n = std::min(batch_frames, F - first);
            // Batch layout is frame, channel, row, column, so frame b and channel ch start at (b *
            // channels + ch) * plane.
            quilmo::Array batch = quilmo::Array::from_shape({n, channels, H, W});
            for (std::size_t b = 0; b < n; ++b) {
                const std::size_t f = first + b;
                for (std::size_t ch = 0; ch < channels; ++ch) {
                    // Three channels: previous, this and next frame, repeated at the edges.
                    std::size_t src = f;
                    // With three channels, frame 0 takes frames 0, 0, 1 and the last frame takes
                    // F-2, F-1, F-1. A single-frame volume takes frame 0 three times.
                    if (channels == 3) src = ch == 0 ? (f == 0 ? 0 : f - 1) : ch == 2 ? std::min(f + 1, F - 1) : f;
                    std::copy_n(volume.data() + src * plane, plane, batch.data() + (b * channels + ch) * plane);
                }
            }
            const quilmo::Array scores = session.run(batch);
            const std::vector<std::size_t> expected = {n, kClassCount, H, W};
            // The scores must match the batch exactly, one plane per class per frame; otherwise
            // arg_max would read outside them.
            if (shape_of(scores) != expected)
                throw std::runtime_error("The model returned scores of shape " + shape_text(shape_of(scores)) +
                                         "; expected " + shape_text(expected));
            arg_max(scores.data(), n, plane, labels.data() + first * plane);
        }
        return labels;
    }

    GeneratedCurves generateCurve(const quilmo::LabelVolume& layerSegMat, const std::string& permute,
                                  const std::string& flip, const quilmo::FlattenOffset& flatten_offset,
                                  std::int64_t flatten_baseline, bool is_flatten,
                                  std::int64_t crop_top) const override {
        if (layerSegMat.dimension() != 3)
            throw std::invalid_argument("generateCurve: the matrix must be three-dimensional, got shape " +
                                        shape_text(shape_of(layerSegMat)));
        const std::size_t F = layerSegMat.shape()[0], D = layerSegMat.shape()[1], C = layerSegMat.shape()[2];
        // A two-dimensional offset gives one shift per frame and column and must be F x C. A
        // double gives one shift for all. Any other alternative gives no offsets and a shift of 0.
        const auto* offsets = std::get_if<xt::xtensor<double, 2>>(&flatten_offset);
        if (offsets && (offsets->shape()[0] != F || offsets->shape()[1] != C))
            throw std::invalid_argument("generateCurve: the flatten offset has shape " +
                                        shape_text(shape_of(*offsets)) + ", the matrix " +
                                        shape_text(shape_of(layerSegMat)));
        const std::int64_t scalar_shift =
            std::holds_alternative<double>(flatten_offset)
                ? quilmo::utils::DataProcessing::detail::whole_rows(std::get<double>(flatten_offset))
                : 0;
        constexpr std::size_t K = quilmo::LAYER_BOUNDARY_KEYS.size();

        GeneratedCurves out;
        out.curve_array = xt::xtensor<double, 3>::from_shape({K, F, C});
        out.fluid_mask = quilmo::LabelVolume::from_shape({F, D, C});
        // Per-column label counts and the last non-fluid label seen in each column are reused for
        // every frame and reset at its start.
        std::vector<std::array<std::uint32_t, K + 1>> counts(C);
        std::vector<std::uint8_t> layer_above(C);
        for (std::size_t f = 0; f < F; ++f) {
            for (auto& c : counts) c.fill(0);
            // Resetting to 0 means fluid at the top of a column counts as class 0.
            std::fill(layer_above.begin(), layer_above.end(), 0);
            for (std::size_t d = 0; d < D; ++d) {
                const std::uint8_t* row = layerSegMat.data() + (f * D + d) * C;
                std::uint8_t* fluid = out.fluid_mask.data() + (f * D + d) * C;
                for (std::size_t c = 0; c < C; ++c) {
                    std::uint8_t label = row[c];
                    // Labels above the fluid class are rejected before they could index counts.
                    if (label > kFluidClass)
                        throw std::invalid_argument("generateCurve: label " + std::to_string(label) +
                                                    " is not a class of the model (0 to 15)");
                    fluid[c] = label == kFluidClass;
                    // Fluid pixels still count toward the layer above them in the same column, so
                    // fluid does not move the boundaries below it.
                    if (label == kFluidClass) label = layer_above[c];
                    else layer_above[c] = label;
                    ++counts[c][label];
                }
            }
            for (std::size_t c = 0; c < C; ++c) {
                std::uint32_t rows_above = 0;
                for (std::size_t k = 0; k < K; ++k) {
                    rows_above += counts[c][k];
                    // Each boundary is the running total of rows in classes 0 to k. Example: a
                    // column labelled 0,0,0,1,1,fluid,2 counts 3, 3 and 1 rows, giving boundaries
                    // 3, 6 and 7.
                    out.curve_array(k, f, c) = rows_above;
                }
            }
        }

        auto record = std::make_shared<quilmo::CurveData>();
        for (std::size_t k = 0; k < K; ++k) {
            quilmo::Curve curve = xt::view(out.curve_array, k, xt::all(), xt::all());
            for (std::size_t f = 0; f < F; ++f)
                for (std::size_t c = 0; c < C; ++c) {
                    std::int64_t shift = crop_top;
                    if (is_flatten)
                        shift -= offsets ? quilmo::utils::DataProcessing::detail::whole_rows((*offsets)(f, c))
                                         : scalar_shift;
                    // Every boundary is shifted by crop_top and, when flattened, moved back by the
                    // offset in whole rows. Example: crop_top 20 and a 5-row flatten offset add
                    // 15.
                    curve(f, c) += static_cast<double>(shift);
                }
            record->curves.insert_or_assign(quilmo::LAYER_BOUNDARY_KEYS[k], std::move(curve));
        }
        record->permute = permute;
        record->flip = flip;
        record->flatten_offset = flatten_offset;
        // The baseline is narrowed from int64 to int for the record.
        record->flatten_baseline = static_cast<int>(flatten_baseline);
        out.curve_data = std::move(record);
        return out;
    }
};

}  // namespace

}  // namespace modelutils

extern "C" {
const modelutils::ModelUtilities* quilmo_model_utils() {
    // The function-local static is constructed once, on the first call, and lives until the
    // program ends.
    static const modelutils::ModelUtilitiesImpl instance;
    return &instance;
}
}
