/*
 * Implements the view's data edits without widgets. Key masks hold one byte per frame and column
 * of each boundary and mark edited samples. update_interp_regions first marks a request's columns,
 * then for_each_fill looks in each column for the nearest marked frames within the step around the
 * edited frame (through get_closest_within) and writes straight-line depths between them. OffsetAt
 * adds the flatten offset for that fill and takes it off again, and store_edited_row uses it the
 * same way to turn a drawn row back into stored depths. The remaining functions are small
 * conversions for the colour limits, the indicator frame and the corrector text.
 */
#include "ViewEditing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "quilmo/Errors.h"
#include "quilmo/Rounding.h"
#include "quilmo/utils/DataProcessing_engine.h"

namespace lamivor {

namespace {

using quilmo::utils::DataProcessing::shape_text;

// Only the first two extents, frames and columns, are read.
std::vector<std::size_t> shape_of(const quilmo::Curve& a) { return {a.shape()[0], a.shape()[1]}; }

// The record's flatten offset at (frame, column): a number for the whole volume
// or one entry per frame and column.
class OffsetAt {
public:
    // A per-sample offset must match the curve's frames and columns, or construction throws; only
    // a pointer to the offset array is kept, so the record must outlive this object.
    OffsetAt(const quilmo::FlattenOffset& offset, const quilmo::Curve& curve) {
        if (const auto* array = std::get_if<quilmo::Curve>(&offset)) {
            if (array->shape()[0] != curve.shape()[0] || array->shape()[1] != curve.shape()[1])
                throw std::invalid_argument("The flatten offset has shape " + shape_text(shape_of(*array)) +
                                            " but the boundary has shape " + shape_text(shape_of(curve)));
            array_ = array;
        } else {
            number_ = std::get<double>(offset);
        }
    }
    // Gives the array's entry when one was given, otherwise the single whole-volume number.
    double operator()(std::size_t f, std::size_t c) const { return array_ ? (*array_)(f, c) : number_; }

private:
    const quilmo::Curve* array_ = nullptr;
    double number_ = 0.0;
};

// The straight line from y0 (k = 0) to y1 (k = gap) at k; the product comes
// first so that whole-row ends give exact values.
double line_at(double y0, double y1, std::int64_t k, std::int64_t gap) {
    // Example: y0 = 10, y1 = 20, k = 1, gap = 3 gives 10 + 10 * 1 / 3 = 13.333.
    return y0 + (y1 - y0) * static_cast<double>(k) / static_cast<double>(gap);
}

// Calls fill(f, c, value) for every frame strictly between consecutive anchors
// of each column (get_closest_within of the column's key frames around `frame`
// within `step`), with the value on the line between the two anchors' samples
// of `depth(f, c)`; the anchors themselves are never written.
template <typename Depth, typename Fill>
void for_each_fill(const KeyMask& mask, std::size_t frame, std::int64_t step, const Depth& depth, const Fill& fill) {
    const auto current = static_cast<std::int64_t>(frame);
    const auto frames = static_cast<std::int64_t>(mask.shape()[0]);
    // Key frames farther than the step are never anchors: only the window is searched.
    const std::int64_t lo = std::max<std::int64_t>(0, current - std::max<std::int64_t>(step, 0));
    const std::int64_t hi = std::min<std::int64_t>(frames - 1, current + std::max<std::int64_t>(step, 0));
    std::vector<std::int64_t> keys;
    for (std::size_t c = 0; c < mask.shape()[1]; ++c) {
        keys.clear();
        for (std::int64_t f = lo; f <= hi; ++f)
            if (mask(static_cast<std::size_t>(f), c) > 0) keys.push_back(f);
        // keys come out ascending because f increases; get_closest_within skips a key equal to the
        // current frame and always puts the current frame between the others.
        const std::vector<std::int64_t> anchors = get_closest_within(keys, current, step);
        // The anchors are at most below, current and above. Example: keys {2, 8}, frame 5 and step
        // 3 fill frames 3 and 4 from the depths at 2 and 5, and frames 6 and 7 from the depths at
        // 5 and 8; the current frame's depth is an end even where it is unmarked.
        for (std::size_t i = 0; i + 1 < anchors.size(); ++i) {
            const std::int64_t p = anchors[i], q = anchors[i + 1], gap = q - p;
            const double y0 = depth(static_cast<std::size_t>(p), c), y1 = depth(static_cast<std::size_t>(q), c);
            // Only frames strictly inside a pair are written, so the next pair still reads its
            // ends unchanged.
            for (std::int64_t k = 1; k < gap; ++k) fill(static_cast<std::size_t>(p + k), c, line_at(y0, y1, k, gap));
        }
    }
}

// The offset a flattened display adds; none otherwise.
const quilmo::FlattenOffset& display_offset(const quilmo::CurveData& record, bool flattened) {
    // A static zero keeps the returned reference valid after the function returns.
    static const quilmo::FlattenOffset none = 0.0;
    return flattened ? record.flatten_offset : none;
}

void check_mask_fits(const KeyMask& mask, const quilmo::Curve& curve) {
    if (mask.shape()[0] != curve.shape()[0] || mask.shape()[1] != curve.shape()[1])
        throw std::invalid_argument("The key-sample mask has shape " +
                                    shape_text({mask.shape()[0], mask.shape()[1]}) + " but the boundary has shape " +
                                    shape_text(shape_of(curve)));
}

}  // namespace

// Scans every element, so arr need not be sorted. Example: arr {1, 4, 9}, v = 5, d = 3 gives {4,
// 5}, because 9 is 4 frames away; an empty arr gives {5}.
std::vector<std::int64_t> get_closest_within(const std::vector<std::int64_t>& arr, std::int64_t v, std::int64_t d) {
    std::optional<std::int64_t> below, above;
    for (std::int64_t a : arr) {
        if (a == v || std::abs(a - v) > d) continue;
        if (a < v && (!below || a > *below)) below = a;
        if (a > v && (!above || a < *above)) above = a;
    }
    std::vector<std::int64_t> out;
    if (below) out.push_back(*below);
    out.push_back(v);
    if (above) out.push_back(*above);
    return out;
}

KeyMasks make_key_masks(const quilmo::CurveData& record) {
    KeyMasks masks;
    // One zero mask shaped like each boundary, in the order the record's curves are iterated.
    for (const auto& [key, curve] : record.curves) masks.insert_or_assign(key, KeyMask(xt::zeros<std::uint8_t>(curve.shape())));
    return masks;
}

bool key_masks_fit(const KeyMasks& masks, const quilmo::CurveData& record) {
    // The size check comes first, so m never runs past the end while both maps are walked in step.
    if (masks.size() != record.curves.size()) return false;
    auto m = masks.begin();
    for (const auto& [key, curve] : record.curves) {
        if (m->first != key || m->second.shape()[0] != curve.shape()[0] || m->second.shape()[1] != curve.shape()[1])
            return false;
        ++m;
    }
    return true;
}

// Fills on stored depths with no offset and leaves the mask unchanged.
void fill_between_key_frames(quilmo::Curve& curve, const KeyMask& mask, std::size_t frame, std::int64_t step) {
    check_mask_fits(mask, curve);
    if (frame >= curve.shape()[0]) throw std::out_of_range("frame " + std::to_string(frame) + " is outside the boundary");
    for_each_fill(
        mask, frame, step, [&](std::size_t f, std::size_t c) { return curve(f, c); },
        [&](std::size_t f, std::size_t c, double value) { curve(f, c) = value; });
}

void update_interp_regions(quilmo::CurveData& record, KeyMasks& masks, const InterpRequest& request,
                           std::int64_t step, bool flattened) {
    // Both lookups come first, so a missing key throws before the mask or the curve is touched.
    KeyMask& mask = masks.at(request.key);
    quilmo::Curve& curve = record.curves.at(request.key);
    check_mask_fits(mask, curve);
    const auto frames = static_cast<std::int64_t>(mask.shape()[0]);
    if (request.frame < 0 || request.frame >= frames)
        throw std::out_of_range("frame " + std::to_string(request.frame) + " is outside the key-sample mask of " +
                                std::to_string(frames) + " frames");
    // Built before the mask is marked, so an offset that does not fit throws while the mask is
    // still unchanged.
    const OffsetAt offset(display_offset(record, flattened), curve);

    const auto width = static_cast<std::int64_t>(mask.shape()[1]);
    // Example: width 100 with columns 90 to 120 marks columns 90 to 99; when first is not below
    // end, nothing is marked.
    const std::int64_t first = std::clamp<std::int64_t>(request.first_column, 0, width);
    const std::int64_t end = std::clamp<std::int64_t>(request.end_column, 0, width);
    const auto frame = static_cast<std::size_t>(request.frame);
    // These marks stay in the masks and become anchors for later requests on the same boundary.
    for (std::int64_t c = first; c < end; ++c) mask(frame, static_cast<std::size_t>(c)) = 1;

    // Filled values are computed from the depths as displayed, so that the fill
    // is straight on screen; untouched samples are not rewritten at all.
    for_each_fill(
        mask, frame, step, [&](std::size_t f, std::size_t c) { return curve(f, c) + offset(f, c); },
        [&](std::size_t f, std::size_t c, double value) { curve(f, c) = value - offset(f, c); });
}

const std::string& curve_key_at(const quilmo::CurveData& record, std::int64_t idx) {
    if (idx < 0 || static_cast<std::size_t>(idx) >= record.curves.size())
        throw std::out_of_range("boundary index " + std::to_string(idx) + " is outside the record's " +
                                std::to_string(record.curves.size()) + " boundaries");
    // The position counts in the record's key order, the same order make_key_masks follows.
    return record.curves.item(static_cast<std::size_t>(idx)).first;
}

void store_edited_row(quilmo::CurveData& record, const std::string& key, std::int64_t frame,
                      const std::vector<double>& displayed_row, bool flattened) {
    quilmo::Curve& curve = record.curves.at(key);
    // Both checks run before any write, so a bad frame or row width leaves the curve unchanged.
    if (frame < 0 || static_cast<std::size_t>(frame) >= curve.shape()[0])
        throw std::out_of_range("frame " + std::to_string(frame) + " is outside boundary " + key + " of " +
                                std::to_string(curve.shape()[0]) + " frames");
    if (displayed_row.size() != curve.shape()[1])
        throw std::invalid_argument("The edited curve has " + std::to_string(displayed_row.size()) +
                                    " columns but boundary " + key + " has " + std::to_string(curve.shape()[1]));
    const OffsetAt offset(display_offset(record, flattened), curve);
    const auto f = static_cast<std::size_t>(frame);
    // Example: a displayed depth of 120 with a flatten offset of 15 is stored as 105; when the
    // display is not flattened the offset is 0.
    for (std::size_t c = 0; c < displayed_row.size(); ++c) curve(f, c) = displayed_row[c] - offset(f, c);
}

// Equal values count as out of order. Example: low 5 and high 5 give 4.999; low 3 and high 5 give
// nothing.
std::optional<double> corrected_low(double low, double high) {
    if (low < high) return std::nullopt;
    return quilmo::round_half_even(high - kColorLimitGap, 3);
}

// Example: high 2 and low 2.5 give 2.501.
std::optional<double> corrected_high(double high, double low) {
    if (high > low) return std::nullopt;
    return quilmo::round_half_even(low + kColorLimitGap, 3);
}

// Example: position (12.0, 37.6), direction 1 and scale 2 give 18.8, which rounds to 19. With
// scale 1.0 the value is only cut, so 37.6 gives 37.
std::optional<int> frame_from_indicator(const std::array<double, 2>& position, int direction, double scale) {
    if (direction != 0 && direction != 1) throw std::out_of_range("indicator direction must be 0 or 1");
    double v = position[static_cast<std::size_t>(direction)];
    if (scale != 1.0) v = quilmo::round_half_even(v / scale);
    if (!std::isfinite(v)) return std::nullopt;
    v = std::trunc(v);
    // Clamped before the cast, because converting a double outside int's range to int is undefined
    // behaviour.
    constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(v, lo, hi));
}

// Each byte goes through unsigned char, so bytes above 127 do not reach toupper or tolower as
// negative values; an empty text comes back empty.
std::string capitalize(const std::string& text) {
    std::string out = text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto ch = static_cast<unsigned char>(out[i]);
        out[i] = static_cast<char>(i == 0 ? std::toupper(ch) : std::tolower(ch));
    }
    return out;
}

}  // namespace lamivor
