#pragma once
// What the layer segmentation view does to its data when the user edits:
// key-frame interpolation of a boundary, storing an edited B-frame row, the
// colour-limit corrections, the frame an en-face indicator position selects
// and the corrector text. No widgets: the view's slots read their controls
// and hand the values here.
//
// Frames and columns are 0-based indices of the record's boundary arrays
// (frames x columns); a "frame number" is 1-based, as the frame spin box shows
// it. Stored depths are rows of the unflattened volume; "displayed" depths
// include the record's flatten offset.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quilmo/Array.h"
#include "quilmo/CurveData.h"
#include "quilmo/OrderedMap.h"

namespace lamivor {

// Key samples of one boundary: 1 where the boundary was edited in interpolation
// mode, frames x columns like the boundary's array.
using KeyMask = xt::xtensor<std::uint8_t, 2>;
// Key samples per boundary key, in the record's key order.
using KeyMasks = quilmo::OrderedMap<std::string, KeyMask>;

// The anchors of an interpolation around frame v: the nearest element of `arr`
// (ascending frame indices) below v and the nearest above v, each used only when
// at most d frames away, with v between them. Always holds v; ascending.
std::vector<std::int64_t> get_closest_within(const std::vector<std::int64_t>& arr, std::int64_t v, std::int64_t d);

// All-zero masks for every boundary of the record, in its key order.
KeyMasks make_key_masks(const quilmo::CurveData& record);

// True when the masks hold exactly the record's keys, in its order, each shaped
// like its boundary.
bool key_masks_fit(const KeyMasks& masks, const quilmo::CurveData& record);

// Fills, in every column, the frames between `frame` and the nearest key frame
// of that column on either side that lies at most `step` frames away. The fill
// is the monotone cubic through the two end samples, which for two samples is
// their straight line; the end frames keep their values. Columns without such a
// key frame are left alone. The mask must be shaped like `curve`.
void fill_between_key_frames(quilmo::Curve& curve, const KeyMask& mask, std::size_t frame, std::int64_t step);

// One edit to interpolate from: boundary key, 0-based frame, edited columns
// [first_column, end_column).
struct InterpRequest {
    std::string key;
    std::int64_t frame = 0;
    std::int64_t first_column = 0;
    std::int64_t end_column = 0;
};

// Marks the edited columns of the request's frame as key samples of its
// boundary (bounds cut to the mask; an empty range marks nothing), then fills
// that boundary between the frame and its nearest key frames within `step`.
// With `flattened` the fill runs on displayed depths (stored + the record's
// flatten offset) and is stored with the offset taken off again. Only filled
// samples are written, and only after every check passed: a failure leaves the
// record unchanged. Throws quilmo::KeyError for a key the masks or the record
// lack, std::out_of_range for a frame outside the mask, std::invalid_argument
// for a mask or offset that does not fit the boundary.
void update_interp_regions(quilmo::CurveData& record, KeyMasks& masks, const InterpRequest& request,
                           std::int64_t step, bool flattened);

// The record's boundary key at position idx of its key order. Throws
// std::out_of_range for a position past the keys.
const std::string& curve_key_at(const quilmo::CurveData& record, std::int64_t idx);

// Stores the edited row of one frame: `displayed_row` (one depth per column, as
// drawn) minus, with `flattened`, the record's flatten offset of that frame,
// replaces row `frame` of boundary `key`. Throws quilmo::KeyError for an unknown
// key, std::out_of_range for a frame outside the boundary and
// std::invalid_argument for a row of another width; nothing is stored then.
void store_edited_row(quilmo::CurveData& record, const std::string& key, std::int64_t frame,
                      const std::vector<double>& displayed_row, bool flattened);

// Smallest gap kept between the low and the high limit of a colour window.
inline constexpr double kColorLimitGap = 0.001;

// The value a low limit box must take so that low < high: high - 0.001 at three
// decimals, or nothing when the pair is already in order.
std::optional<double> corrected_low(double low, double high);
// The value a high limit box must take so that low < high: low + 0.001 at three
// decimals, or nothing when the pair is already in order.
std::optional<double> corrected_high(double high, double low);

// The frame number selected by an en-face indicator position: coordinate
// `direction` (1 untransposed, 0 transposed) divided by the display scale and
// rounded half to even (a scale of 1.0 uses the coordinate as it is), then cut
// toward zero. Numbers beyond the integer range are held at its ends (the spin
// box keeps them within its own range). Nothing for a position that is not finite.
std::optional<int> frame_from_indicator(const std::array<double, 2>& position, int direction, double scale);

// First character upper case, the rest lower case ("livewire" -> "Livewire").
std::string capitalize(const std::string& text);

}  // namespace lamivor
