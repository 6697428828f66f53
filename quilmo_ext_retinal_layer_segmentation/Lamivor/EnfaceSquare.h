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
// least 1), the display rows per image row (side / rows) and the image's row
// count (its frames; 0 for an image without rows or columns).
struct EnfaceSquareState {
    int display_side = 1;
    double frame_scale = 1.0;
    std::size_t frames = 0;
};

// From the first two lengths of an image's shape; further lengths are ignored.
// An image with no rows or no columns gets side 1 and scale 1.0. Throws
// std::invalid_argument for a shape of fewer than two dimensions.
EnfaceSquareState enfaceSquareState(std::span<const std::size_t> shape);

// Row (or column) indices that stretch `length` entries to `side` entries:
// positions spaced evenly from 0 to length - 1, rounded half to even. Throws
// std::out_of_range when there is no entry to repeat (length 0) or side is 0.
std::vector<std::int64_t> nearestSquareIndices(std::size_t length, std::size_t side);

// Where each frame (image row) appears once `frames` rows are stretched to
// `side` display rows by nearestSquareIndices: a band of display rows that
// covers display positions [first, end). A band is wider or narrower than
// side / frames near the ends, so the frame indicator is placed and read
// through these bands, never by the plain scale. Without a stretch (side not
// above frames, or no frames) frame k covers [k, k + 1).
struct FrameBand {
    double first = 0.0;
    double end = 1.0;
};
// Frame index `frame` (0-based) is held within the frames.
FrameBand enfaceFrameBand(std::size_t frames, std::size_t side, std::int64_t frame);
// The display position that marks a frame: the centre of its band.
double enfaceFramePosition(std::size_t frames, std::size_t side, std::int64_t frame);
// The frame (0-based) whose band holds a display position; positions before
// the square give the first frame, positions past it the last one. Nothing for
// a position that is not finite.
std::optional<std::int64_t> enfaceFrameAt(std::size_t frames, std::size_t side, double position);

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
