/*
 * Maps slab combo texts to boundary keys and computes the square that an en-face image is shown
 * in. Images are stretched to that square with a nearest-neighbour index table. The same table
 * places and reads the frame indicator, so the indicator's bands always line up with the repeated
 * rows of the stretched image.
 */
#include "EnfaceSquare.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "quilmo/CurveData.h"
#include "quilmo/Rounding.h"

namespace lamivor {

SlabDisplayToKey slabDisplayToKey() {
    SlabDisplayToKey map;
    // Each text is the boundary's position, ".", and its key; position 1 with key "ILM" gives
    // "1.ILM". Because the position is part of the text, a repeated key still gets its own entry.
    for (std::size_t i = 0; i < quilmo::LAYER_BOUNDARY_KEYS.size(); ++i) {
        const std::string& key = quilmo::LAYER_BOUNDARY_KEYS[i];
        map.insert_or_assign(std::to_string(i) + "." + key, key);
    }
    return map;
}

std::string slabKeyForText(const SlabDisplayToKey& map, const std::string& text) {
    auto it = map.find(text);
    return it == map.end() ? text : it->second;
}

std::optional<std::string> slabTextForKey(const SlabDisplayToKey& map, const std::string& key) {
    // The scan runs in the map's order, so the lowest-numbered entry with the key wins.
    for (const auto& [text, value] : map)
        if (value == key) return text;
    return std::nullopt;
}

EnfaceSquareState enfaceSquareState(std::span<const std::size_t> shape) {
    if (shape.size() < 2)
        throw std::invalid_argument("An en-face image needs at least two dimensions, got " +
                                    std::to_string(shape.size()));
    const std::size_t h = shape[0], w = shape[1];
    // An image with no rows or no columns gets the default state: side 1, scale 1.0, 0 frames.
    if (h == 0 || w == 0) return {};
    EnfaceSquareState state;
    state.display_side = static_cast<int>(std::max(h, w));
    // For 100 rows and 400 columns the side is 400 and the scale 4.0. For 400 rows and 100 columns
    // the side is also 400 and the scale 1.0.
    state.frame_scale = static_cast<double>(state.display_side) / static_cast<double>(h);
    state.frames = h;
    return state;
}

namespace {

// A stretch exists only when there are frames and the side is larger than the frame count.
bool stretched(std::size_t frames, std::size_t side) { return frames > 0 && side > frames; }

}  // namespace

FrameBand enfaceFrameBand(std::size_t frames, std::size_t side, std::int64_t frame) {
    if (!stretched(frames, side)) {
        // Unstretched, frame k maps to [k, k+1). Negative frames become 0, and frames past the end
        // become the last frame; with 5 frames, frame 7 gives [4, 5). With no frames there is no
        // upper bound.
        const double k = static_cast<double>(std::max<std::int64_t>(frame, 0));
        const double last = frames > 0 ? static_cast<double>(frames - 1) : k;
        return {std::min(k, last), std::min(k, last) + 1.0};
    }
    const auto k = std::clamp<std::int64_t>(frame, 0, static_cast<std::int64_t>(frames) - 1);
    const std::vector<std::int64_t> rows = nearestSquareIndices(frames, side);
    // The indices rise by at most one per display row, so every frame has a band.
    const auto first = std::lower_bound(rows.begin(), rows.end(), k);
    const auto end = std::upper_bound(first, rows.end(), k);
    return {static_cast<double>(first - rows.begin()), static_cast<double>(end - rows.begin())};
}

double enfaceFramePosition(std::size_t frames, std::size_t side, std::int64_t frame) {
    const FrameBand band = enfaceFrameBand(frames, side, frame);
    // In that example frame 1 is marked at 2.5.
    return (band.first + band.end) / 2.0;
}

std::optional<std::int64_t> enfaceFrameAt(std::size_t frames, std::size_t side, double position) {
    // NaN and infinite positions give no frame.
    if (!std::isfinite(position)) return std::nullopt;
    if (!stretched(frames, side)) {
        // Without a known frame count the position is held to what a frame number can be.
        const double last = frames > 0 ? static_cast<double>(frames - 1) : double(std::numeric_limits<int>::max() - 1);
        return static_cast<std::int64_t>(std::clamp(std::floor(position), 0.0, last));
    }
    // With 3 frames on side 5, position 3.7 is row 3, which is frame 2. Positions outside the
    // square are clamped to its first or last row.
    const double row = std::clamp(std::floor(position), 0.0, static_cast<double>(side - 1));
    return nearestSquareIndices(frames, side)[static_cast<std::size_t>(row)];
}

std::vector<std::int64_t> nearestSquareIndices(std::size_t length, std::size_t side) {
    if (length == 0 || side == 0)
        throw std::out_of_range("Cannot stretch " + std::to_string(length) + " entries to " + std::to_string(side));
    std::vector<std::int64_t> indices(side, 0);
    if (side == 1) return indices;
    const double last = static_cast<double>(length - 1);
    // With length 3 and side 5 the step is 0.5. Rounding half to even gives 0, 0, 1 and 2, and the
    // last entry is set to 2. When length equals side the step is 1 and the table is the identity.
    const double step = last / static_cast<double>(side - 1);
    for (std::size_t i = 0; i + 1 < side; ++i)
        indices[i] = static_cast<std::int64_t>(quilmo::round_half_even(static_cast<double>(i) * step));
    // The last position is the last entry exactly, whatever the rounding of i * step.
    indices[side - 1] = static_cast<std::int64_t>(length - 1);
    return indices;
}

template <typename T>
std::shared_ptr<const xt::xarray<T>> _nearest_square_upsample(const std::shared_ptr<const xt::xarray<T>>& img) {
    if (!img) throw std::invalid_argument("No image to stretch to a square");
    const std::size_t rank = img->dimension();
    // Images of any other rank are returned as the same pointer.
    if (rank != 2 && rank != 3) return img;
    const std::size_t h = img->shape(0), w = img->shape(1);
    if (h == w) return img;
    if (h == 0 || w == 0)
        throw std::out_of_range("Cannot stretch a " + std::to_string(h) + " x " + std::to_string(w) +
                                " image to a square: it has no " + (h == 0 ? "row" : "column") + " to repeat");
    const std::size_t side = std::max(h, w);
    const std::size_t channels = rank == 3 ? img->shape(2) : 1;
    // One of these two tables is always the identity because its length equals side. For 2 rows
    // and 4 columns, rows becomes [0,0,1,1] and the columns stay as they are.
    const std::vector<std::int64_t> rows = nearestSquareIndices(h, side);
    const std::vector<std::int64_t> cols = nearestSquareIndices(w, side);

    std::vector<std::size_t> shape{side, side};
    if (rank == 3) shape.push_back(channels);
    auto out = std::make_shared<xt::xarray<T>>(xt::xarray<T>::from_shape(shape));
    // Both arrays are row-major: one pass over the result, reading the pixel
    // at the gathered row and column with its channels.
    const T* src = img->data();
    T* dst = out->data();
    for (std::size_t i = 0; i < side; ++i) {
        const T* srcRow = src + static_cast<std::size_t>(rows[i]) * w * channels;
        for (std::size_t j = 0; j < side; ++j) {
            const T* pixel = srcRow + static_cast<std::size_t>(cols[j]) * channels;
            // std::copy returns the end of what it wrote, so dst moves forward by one pixel's
            // channels per column.
            dst = std::copy(pixel, pixel + channels, dst);
        }
    }
    return out;
}

// These explicit instantiations supply the three element types that the header declares extern.
template std::shared_ptr<const xt::xarray<float>> _nearest_square_upsample(
    const std::shared_ptr<const xt::xarray<float>>&);
template std::shared_ptr<const xt::xarray<double>> _nearest_square_upsample(
    const std::shared_ptr<const xt::xarray<double>>&);
template std::shared_ptr<const xt::xarray<std::uint8_t>> _nearest_square_upsample(
    const std::shared_ptr<const xt::xarray<std::uint8_t>>&);

}  // namespace lamivor
