#pragma once
// Volume preparation around the segmentation model: intensity scaling,
// resampling, cropping to the retina and resampling of segmentation records.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quilmo/Array.h"
#include "quilmo/CurveData.h"

namespace quilmo::utils::DataProcessing {

// A shape in its written form for messages: "(496, 512)", "(5,)".
std::string shape_text(const std::vector<std::size_t>& shape);

// Scales an array of any shape to 0..1 by its own minimum and maximum.
// NaN stays NaN and is ignored for the limits; a constant array (or one with
// no finite value) gives zeros.
Array mat2gray(const Array& a);

// Scales with fixed limits: `low` gives 0, `high` gives 1, values outside are
// clipped. high <= low gives zeros.
Array mat2gray(const Array& a, double low, double high);

// The same into a buffer of the caller (same length; throws std::invalid_argument
// otherwise; `out` may be `in`), for callers that scale many frames of one
// size, with the result spread over 0..gain instead of 0..1.
void mat2gray(std::span<const float> in, std::span<float> out, double low, double high, double gain = 1.0);

// Resamples a two- or three-dimensional array to exactly `shape` (same rank).
// order 0: nearest neighbour, values unchanged; order 1: linear, sample centres
// aligned, edges clamped (integer element types are rounded half to even).
// Output index i of an axis of n_in -> n_out samples sits at
// (i + 0.5) * n_in / n_out - 0.5 in the input.
// Throws std::invalid_argument for another rank, a shape of another rank, an
// empty input with a non-empty target, or an order other than 0 and 1.
template <class E>
E resize_3d(const E& a, const std::vector<std::size_t>& shape, int order = 0);

extern template Array resize_3d(const Array&, const std::vector<std::size_t>&, int);
extern template LabelVolume resize_3d(const LabelVolume&, const std::vector<std::size_t>&, int);
extern template xt::xarray<float> resize_3d(const xt::xarray<float>&, const std::vector<std::size_t>&, int);
extern template xt::xarray<double> resize_3d(const xt::xarray<double>&, const std::vector<std::size_t>&, int);
extern template xt::xarray<std::uint8_t> resize_3d(const xt::xarray<std::uint8_t>&, const std::vector<std::size_t>&,
                                                   int);

// A flatten offset array (frames x columns) resampled by nearest neighbour; its
// values are depth shifts and are not scaled.
xt::xtensor<double, 2> resize_offset(const xt::xtensor<double, 2>& offset, std::size_t frames, std::size_t columns);

// The depth rows of a volume that hold the retina.
struct RetinaCrop {
    Array volume;      // rows top .. bottom-1 of every frame and column
    std::int64_t top;     // first row kept
    std::int64_t bottom;  // row just past the last one kept
};

// Finds the retina in a volume scaled to 0..1 (frames x depth x columns) and
// crops it to at least `min_height` rows (the whole depth when the volume is
// shallower), so that 0 <= top < bottom <= depth always holds.
// The rows are found in the volume as given: for a flattened volume
// (is_flatten) the crop also keeps `flatten_baseline` inside when it lies in
// the volume. `flatten_offset` is the offset the volume was flattened with;
// the crop itself needs no more than the baseline.
// Throws std::invalid_argument for a volume that is not three-dimensional or
// has no frames, rows or columns, and for min_height < 1.
RetinaCrop cropping_data_for_layerSegment(const Array& volume, std::int64_t min_height = 416, bool is_flatten = false,
                                          std::int64_t flatten_baseline = -1,
                                          const FlattenOffset& flatten_offset = 0.0);

// A new record whose curves (and an array flatten offset) are resampled by
// nearest neighbour to the frames and columns of `shape` (frames, depth,
// columns); depth values are kept, every other key is copied.
// Throws std::invalid_argument for a null record or a shape without three sizes.
CurveDataPtr resize_curve_data(const CurveDataPtr& record, const std::vector<std::size_t>& shape);

}  // namespace quilmo::utils::DataProcessing
