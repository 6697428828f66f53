#pragma once
// The en-face panel's slab choice and square display, without widgets: the
// slab combo box texts and their boundary keys, the square an en-face image
// is shown in, and the nearest-neighbour stretch of an image to that square.
// Images are rows first, then columns, then any channels; the rows of an
// en-face height map are frames, its columns A-scans.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <xtensor/xarray.hpp>

#include "quilmo/OrderedMap.h"

namespace lamivor {

// Slab combo entry text -> boundary key, one entry per boundary in display
// order; an entry reads its 0-based position, "." and the key ("0.PVD" ...
// "13.CHOROID").
using SlabDisplayToKey = quilmo::OrderedMap<std::string, std::string>;
SlabDisplayToKey slabDisplayToKey();

// The boundary key of a combo text; a text without an entry is its own key
// (so an empty combo box gives the empty text).
std::string slabKeyForText(const SlabDisplayToKey& map, const std::string& text);

// The text of the first entry whose key is exactly `key` (case counts), or
// nothing when no entry has it.
std::optional<std::string> slabTextForKey(const SlabDisplayToKey& map, const std::string& key);

// The square an en-face image is shown in: its side in display pixels (at
// least 1) and the display rows per image row (side / rows), by which a frame
// number becomes an indicator position.
struct EnfaceSquareState {
    int display_side = 1;
    double frame_scale = 1.0;
};

// From the first two lengths of an image's shape; further lengths are ignored.
// An image with no rows or no columns gets side 1 and scale 1.0. Throws
// std::invalid_argument for a shape of fewer than two dimensions.
EnfaceSquareState enfaceSquareState(std::span<const std::size_t> shape);

// Row (or column) indices that stretch `length` entries to `side` entries:
// positions spaced evenly from 0 to length - 1, rounded half to even. Throws
// std::out_of_range when there is no entry to repeat (length 0) or side is 0.
std::vector<std::int64_t> nearestSquareIndices(std::size_t length, std::size_t side);

// Stretches a 2-D or 3-D image to a square of its longer side by repeating
// rows or columns (nearest neighbour; channels carried along unchanged).
// Returns the very same pointer for a square image or one of another rank.
// Throws std::out_of_range for an image whose shorter side is 0 while the
// other is not (nothing to repeat), std::invalid_argument for no image.
template <typename T>
std::shared_ptr<const xt::xarray<T>> _nearest_square_upsample(const std::shared_ptr<const xt::xarray<T>>& img);

extern template std::shared_ptr<const xt::xarray<float>> _nearest_square_upsample(
    const std::shared_ptr<const xt::xarray<float>>&);
extern template std::shared_ptr<const xt::xarray<double>> _nearest_square_upsample(
    const std::shared_ptr<const xt::xarray<double>>&);
extern template std::shared_ptr<const xt::xarray<std::uint8_t>> _nearest_square_upsample(
    const std::shared_ptr<const xt::xarray<std::uint8_t>>&);

}  // namespace lamivor
