/*
 * Resamples arrays and the frames x columns grids stored in segmentation records, rescales
 * intensities into a gray range, and finds a depth band around the brightest part of a volume.
 * Volumes are laid out frames x rows (depth) x columns and read through data() as one dense block.
 * resize_3d is the single resampler: resize_offset and resize_curve_data call it with
 * nearest-neighbour order on two-axis grids. The one-argument mat2gray finds the finite range and
 * hands it to the span overload, which does the parallel work.
 */
#include "quilmo/utils/DataProcessing_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <xtensor/xview.hpp>

#include "quilmo/Parallel.h"

namespace quilmo::utils::DataProcessing {

namespace {

// Position in the input of output sample i, with sample centres aligned.
double source_position(std::size_t i, std::size_t n_in, std::size_t n_out) {
    // Example: shrinking 4 samples to 2 gives positions 0.5 and 2.5, each halfway between the
    // inputs it covers; growing 2 to 4 gives -0.25, 0.25, 0.75 and 1.25, which fall outside [0, 1]
    // at the edges.
    return (static_cast<double>(i) + 0.5) * static_cast<double>(n_in) / static_cast<double>(n_out) - 0.5;
}

// Input index per output sample for nearest-neighbour resampling: the floor of the centre-aligned
// position plus 0.5, so an exact half rounds up. Example: 3 inputs to 2 outputs gives floor(0.75)
// = 0 and floor(2.25) = 2; 2 inputs to 4 outputs gives 0, 0, 1, 1.
std::vector<std::size_t> nearest_indices(std::size_t n_in, std::size_t n_out) {
    std::vector<std::size_t> idx(n_out);
    for (std::size_t i = 0; i < n_out; ++i) {
        const auto j = static_cast<std::size_t>(std::floor(
            (static_cast<double>(i) + 0.5) * static_cast<double>(n_in) / static_cast<double>(n_out)));
        idx[i] = std::min(j, n_in - 1);
    }
    return idx;
}

struct LinearTap {
    std::size_t i0, i1;
    double w1;  // weight of i1; i0 gets 1 - w1
};

// Clamping the position to [0, n_in - 1] makes samples beyond an edge copy the border value
// instead of extrapolating. Example: 2 inputs to 4 outputs clamps -0.25 and 1.25 to 0 and 1,
// giving taps (0, 1, 0), (0, 1, 0.25), (0, 1, 0.75) and (1, 1, 0); at the last input i1 stays at
// n_in - 1 with weight 0.
std::vector<LinearTap> linear_taps(std::size_t n_in, std::size_t n_out) {
    std::vector<LinearTap> taps(n_out);
    for (std::size_t i = 0; i < n_out; ++i) {
        double x = std::clamp(source_position(i, n_in, n_out), 0.0, static_cast<double>(n_in - 1));
        const auto i0 = static_cast<std::size_t>(std::floor(x));
        const std::size_t i1 = std::min(i0 + 1, n_in - 1);
        taps[i] = {i0, i1, x - static_cast<double>(i0)};
    }
    return taps;
}

// Integer types are rounded to nearest and clamped to the type's range before the cast, so for
// std::uint8_t -3.2 becomes 0 and 300.4 becomes 255; floating types are cast directly.
template <typename T>
T from_double(double v) {
    if constexpr (std::is_integral_v<T>) {
        const double r = std::nearbyint(v);
        return static_cast<T>(std::clamp(r, static_cast<double>(std::numeric_limits<T>::lowest()),
                                         static_cast<double>(std::numeric_limits<T>::max())));
    } else {
        return static_cast<T>(v);
    }
}

}  // namespace

// Formats a shape like a Python tuple: {} gives "()", {3} gives "(3,)" and {2, 3} gives "(2, 3)".
std::string shape_text(const std::vector<std::size_t>& shape) {
    std::string s = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) s += (i ? ", " : "") + std::to_string(shape[i]);
    return s + (shape.size() == 1 ? ",)" : ")");
}

// Elements per thread for the element-wise passes over a volume.
constexpr std::size_t kElementsPerThread = std::size_t(1) << 20;

// Scales by the finite minimum and maximum. Each parallel chunk finds its own range and merges it
// under the mutex; a chunk without finite values keeps part_lo above part_hi and is skipped. If no
// value is finite, lo stays +inf and hi -inf, so the span overload takes its empty-range branch.
Array mat2gray(const Array& a) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    std::mutex merge;
    const float* src = a.data();
    parallel_for(a.size(), kElementsPerThread, [&](std::size_t begin, std::size_t end) {
        float part_lo = std::numeric_limits<float>::infinity(), part_hi = -part_lo;
        for (std::size_t i = begin; i < end; ++i)
            if (std::isfinite(src[i])) {
                part_lo = std::min(part_lo, src[i]);
                part_hi = std::max(part_hi, src[i]);
            }
        std::lock_guard<std::mutex> lock(merge);
        if (part_lo <= part_hi) {
            lo = std::min(lo, static_cast<double>(part_lo));
            hi = std::max(hi, static_cast<double>(part_hi));
        }
    });
    return mat2gray(a, lo, hi);
}

Array mat2gray(const Array& a, double low, double high) {
    Array out = Array::from_shape(a.shape());
    mat2gray(std::span<const float>(a.data(), a.size()), std::span<float>(out.data(), out.size()), low, high);
    return out;
}

// Maps [low, high] linearly onto [0, gain] and clamps outside it. Example with low 10, high 20,
// gain 1: 15 becomes 0.5, 25 becomes 1, 5 becomes 0, +inf becomes 1 and -inf becomes 0. Spans of
// different length throw before anything is written.
void mat2gray(std::span<const float> in, std::span<float> out, double low, double high, double gain) {
    if (in.size() != out.size())
        throw std::invalid_argument("mat2gray: " + std::to_string(in.size()) + " values into room for " +
                                    std::to_string(out.size()));
    const float* src = in.data();
    float* dst = out.data();
    // An empty or reversed range, a NaN bound or an infinite width gives no usable scale: every
    // value becomes 0 except NaN, which is copied.
    if (!(high > low) || !std::isfinite(high - low)) {
        for (std::size_t i = 0; i < in.size(); ++i) dst[i] = std::isnan(src[i]) ? src[i] : 0.0f;
        return;
    }
    const double scale = gain / (high - low);
    // Without branches and in blocks of eight, so that the compiler runs it on
    // vector registers. NaN passes through both limits unchanged: each
    // comparison with NaN is false.
    const auto one = [&](float v) {
        const double t = (static_cast<double>(v) - low) * scale;
        const double above = t < 0.0 ? 0.0 : t;
        return static_cast<float>(gain < above ? gain : above);
    };
    parallel_for(in.size(), kElementsPerThread, [&](std::size_t begin, std::size_t end) {
        std::size_t i = begin;
        for (; i + 8 <= end; i += 8)
            for (std::size_t k = 0; k < 8; ++k) dst[i + k] = one(src[i + k]);
        for (; i < end; ++i) dst[i] = one(src[i]);
    });
}

// Resamples a two- or three-axis array to shape, order 0 being nearest neighbour and order 1
// linear along each axis. Another rank, a target of the wrong rank or another order throws
// invalid_argument. An empty target is returned at once, even from an empty source; a non-empty
// target from an empty source throws.
template <class E>
E resize_3d(const E& a, const std::vector<std::size_t>& shape, int order) {
    using T = typename E::value_type;
    const std::size_t rank = a.dimension();
    if (rank != 2 && rank != 3)
        throw std::invalid_argument("resize_3d: expected a two- or three-dimensional array, got shape " +
                                    shape_text({a.shape().begin(), a.shape().end()}));
    if (shape.size() != rank)
        throw std::invalid_argument("resize_3d: target shape " + shape_text(shape) + " does not match an array of " +
                                    std::to_string(rank) + " axes");
    if (order != 0 && order != 1)
        throw std::invalid_argument("resize_3d: order must be 0 or 1, got " + std::to_string(order));
    // Treat a two-dimensional array as one frame.
    const std::array<std::size_t, 3> in = rank == 3 ? std::array<std::size_t, 3>{a.shape()[0], a.shape()[1], a.shape()[2]}
                                                   : std::array<std::size_t, 3>{1, a.shape()[0], a.shape()[1]};
    const std::array<std::size_t, 3> out = rank == 3 ? std::array<std::size_t, 3>{shape[0], shape[1], shape[2]}
                                                    : std::array<std::size_t, 3>{1, shape[0], shape[1]};
    // Built from the caller's shape, so a two-axis request returns a two-axis result while the
    // loops use the three-axis in and out sizes.
    E result = E::from_shape(shape);
    if (result.size() == 0) return result;
    if (a.size() == 0)
        throw std::invalid_argument("resize_3d: cannot resample an empty array to shape " + shape_text(shape));
    if (in == out) {
        std::copy(a.begin(), a.end(), result.begin());
        return result;
    }
    const T* src = a.data();
    T* dst = result.data();
    if (order == 0) {
        const auto i0 = nearest_indices(in[0], out[0]), i1 = nearest_indices(in[1], out[1]),
                   i2 = nearest_indices(in[2], out[2]);
        for (std::size_t f = 0; f < out[0]; ++f)
            for (std::size_t d = 0; d < out[1]; ++d) {
                const T* row = src + (i0[f] * in[1] + i1[d]) * in[2];
                for (std::size_t c = 0; c < out[2]; ++c) *dst++ = row[i2[c]];
            }
        return result;
    }
    // Blends the eight surrounding samples: along columns, then rows within a frame, then between
    // two frames. Example: [[0, 2], [4, 6]] resized to 1 x 1 uses tap (0, 1, 0.5) on both axes and
    // gives 3; the frame axis of size 1 gets tap (0, 0, 0), so one frame counts.
    const auto t0 = linear_taps(in[0], out[0]), t1 = linear_taps(in[1], out[1]), t2 = linear_taps(in[2], out[2]);
    auto at = [&](std::size_t f, std::size_t d, std::size_t c) {
        return static_cast<double>(src[(f * in[1] + d) * in[2] + c]);
    };
    for (std::size_t f = 0; f < out[0]; ++f)
        for (std::size_t d = 0; d < out[1]; ++d)
            for (std::size_t c = 0; c < out[2]; ++c) {
                const auto &a0 = t0[f], &a1 = t1[d], &a2 = t2[c];
                auto plane = [&](std::size_t ff) {
                    const double top = at(ff, a1.i0, a2.i0) * (1 - a2.w1) + at(ff, a1.i0, a2.i1) * a2.w1;
                    const double bot = at(ff, a1.i1, a2.i0) * (1 - a2.w1) + at(ff, a1.i1, a2.i1) * a2.w1;
                    return top * (1 - a1.w1) + bot * a1.w1;
                };
                *dst++ = from_double<T>(plane(a0.i0) * (1 - a0.w1) + plane(a0.i1) * a0.w1);
            }
    return result;
}

// The template is defined only in this file, so these five types are the only ones other files can
// resample.
template Array resize_3d(const Array&, const std::vector<std::size_t>&, int);
template LabelVolume resize_3d(const LabelVolume&, const std::vector<std::size_t>&, int);
template xt::xarray<float> resize_3d(const xt::xarray<float>&, const std::vector<std::size_t>&, int);
template xt::xarray<double> resize_3d(const xt::xarray<double>&, const std::vector<std::size_t>&, int);
template xt::xarray<std::uint8_t> resize_3d(const xt::xarray<std::uint8_t>&, const std::vector<std::size_t>&, int);

// Nearest-neighbour resampling keeps every entry one of the original offsets, so no fractional
// shift appears; the grid passes through xt::xarray<double>, one of the instantiated types.
xt::xtensor<double, 2> resize_offset(const xt::xtensor<double, 2>& offset, std::size_t frames, std::size_t columns) {
    const xt::xarray<double> resized = resize_3d(xt::xarray<double>(offset), {frames, columns}, 0);
    return resized;
}

// Returns the volume cropped to the retina's rows with the half-open range [top, bottom). The
// volume must be three-axis and non-empty and min_height at least 1, else invalid_argument.
RetinaCrop cropping_data_for_layerSegment(const Array& volume, std::int64_t min_height, bool is_flatten,
                                          std::int64_t flatten_baseline, const FlattenOffset& /*flatten_offset*/) {
    if (volume.dimension() != 3)
        throw std::invalid_argument("cropping_data_for_layerSegment: the volume must be three-dimensional, got shape " +
                                    shape_text({volume.shape().begin(), volume.shape().end()}));
    const std::size_t F = volume.shape()[0], D = volume.shape()[1], C = volume.shape()[2];
    if (F == 0 || D == 0 || C == 0)
        throw std::invalid_argument("cropping_data_for_layerSegment: the volume is empty, shape " +
                                    shape_text({F, D, C}));
    if (min_height < 1) throw std::invalid_argument("cropping_data_for_layerSegment: min_height must be at least 1");

    // Mean intensity of every depth row, per frame and over the whole volume.
    std::vector<double> frame_profile(F * D, 0.0), profile(D, 0.0);
    const float* p = volume.data();
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t d = 0; d < D; ++d) {
            double sum = 0.0;
            std::size_t n = 0;
            for (std::size_t c = 0; c < C; ++c, ++p)
                if (std::isfinite(*p)) {
                    sum += *p;
                    ++n;
                }
            frame_profile[f * D + d] = n ? sum / static_cast<double>(n) : 0.0;
            profile[d] += frame_profile[f * D + d] / static_cast<double>(F);
        }
    const auto [lo_it, hi_it] = std::minmax_element(profile.begin(), profile.end());
    // Threshold 30% of the way from the darkest to the brightest mean row: means from 10 to 110
    // give 40.
    const double threshold = *lo_it + 0.3 * (*hi_it - *lo_it);

    // The retina: every row brighter than the threshold in some frame.
    std::int64_t top = static_cast<std::int64_t>(D), bottom = 0;
    // A flat profile skips the search and leaves top above bottom. A single frame's row can pass
    // the threshold even when the averaged row does not.
    if (*hi_it > *lo_it)
        for (std::size_t f = 0; f < F; ++f)
            for (std::size_t d = 0; d < D; ++d)
                if (frame_profile[f * D + d] > threshold) {
                    top = std::min(top, static_cast<std::int64_t>(d));
                    bottom = std::max(bottom, static_cast<std::int64_t>(d) + 1);
                }
    const auto depth = static_cast<std::int64_t>(D);
    if (top >= bottom) {  // nothing stands out: centre the crop
        top = depth / 2;
        bottom = top + 1;
    }
    // At least 8 rows, or 1/32 of the depth when larger: 512 rows give 16, 200 rows give 8.
    const std::int64_t margin = std::max<std::int64_t>(8, depth / 32);
    top = std::max<std::int64_t>(0, top - margin);
    bottom = std::min(depth, bottom + margin);
    if (is_flatten && flatten_baseline >= 0 && flatten_baseline < depth) {
        top = std::min(top, flatten_baseline);
        bottom = std::max(bottom, flatten_baseline + 1);
    }
    // Grow evenly to the minimum height, then shift back inside the volume.
    const std::int64_t height = std::min(min_height, depth);
    if (bottom - top < height) {
        const std::int64_t extra = height - (bottom - top);
        top -= extra / 2;
        bottom += extra - extra / 2;
        if (top < 0) {
            bottom -= top;
            top = 0;
        }
        if (bottom > depth) {
            top -= bottom - depth;
            bottom = depth;
        }
    }
    Array cropped = xt::view(volume, xt::all(), xt::range(top, bottom), xt::all());
    return {std::move(cropped), top, bottom};
}

// Returns a copy whose boundary grids and array flatten offset are frames x columns of shape;
// shape[1] is not used. Grids already that size are left alone, others are resampled
// nearest-neighbour, and the depth values inside them are not rescaled. A null record or a shape
// without three entries throws; a scalar offset is kept.
CurveDataPtr resize_curve_data(const CurveDataPtr& record, const std::vector<std::size_t>& shape) {
    if (!record) throw std::invalid_argument("resize_curve_data: the record is missing");
    if (shape.size() != 3)
        throw std::invalid_argument("resize_curve_data: expected a shape of three sizes, got " + shape_text(shape));
    auto out = record->deep_copy();
    const std::size_t F = shape[0], C = shape[2];
    for (auto& [key, curve] : out->curves) {
        if (curve.shape()[0] == F && curve.shape()[1] == C) continue;
        const xt::xarray<double> resized = resize_3d(xt::xarray<double>(curve), {F, C}, 0);
        curve = resized;
    }
    if (auto* offset = std::get_if<xt::xtensor<double, 2>>(&out->flatten_offset))
        if (offset->shape()[0] != F || offset->shape()[1] != C) *offset = resize_offset(*offset, F, C);
    return out;
}

}  // namespace quilmo::utils::DataProcessing
