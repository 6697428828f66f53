#pragma once
// What the layer segmentation view draws, computed without any widget: the
// B-frame grey images (fast and slow scan), the OCTA overlay, the boundary
// curves handed to the B-frame plots, the en-face height map with its image
// and the interpolation overlay, and the colour table of the 3-D surface.
//
// Index conventions: volumes are frames x depth rows x columns; boundaries and
// flatten offsets are frames x columns of depth rows of the unflattened volume.
// Frame and column indices here are 0-based.

#include <QImage>
#include <QRgb>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <xtensor/xarray.hpp>
#include <xtensor/xtensor.hpp>

#include "quilmo/Array.h"
#include "quilmo/CurveData.h"

namespace lamivor {

// Identity of a volume object, for handing a volume to the B-frame plots once.
// Two keys are equal when both hold no volume, or both were made from the very
// same volume object. A key keeps the object's control block alive (not its
// data), so no later volume can ever take its identity, even at the same
// address; a new object of equal contents is a different volume.
class VolumeKey {
public:
    VolumeKey() = default;
    explicit VolumeKey(const quilmo::ArrayPtr& volume) : owner_(volume), object_(volume.get()) {}

    bool empty() const { return object_ == nullptr; }
    friend bool operator==(const VolumeKey& a, const VolumeKey& b) {
        return a.object_ == b.object_ && !a.owner_.owner_before(b.owner_) && !b.owner_.owner_before(a.owner_);
    }

private:
    std::weak_ptr<const quilmo::Array> owner_;
    const quilmo::Array* object_ = nullptr;
};

// The grey image of frame f (depth rows x columns) into `out`: the host's
// mat2gray with the window [low, high] (8-bit intensity units), times 255.
// `out` takes the image's shape; its storage is kept when the size stays, so
// stepping through frames allocates nothing. Returns false, leaving `out` as
// it was, when the volume is not three-dimensional or has no frame f.
bool fast_scan_image(const quilmo::Array& volume, std::int64_t f, double low, double high, quilmo::Array& out);

// The slow-scan cross-section at column c into `out`: column c of every frame,
// as depth rows x frames, scaled like fast_scan_image. Returns false, leaving
// `out` as it was, when the volume is not three-dimensional or has no column c.
bool slow_scan_image(const quilmo::Array& volume, std::int64_t c, double low, double high, quilmo::Array& out);

// The OCTA overlay of a scaled OCTA image (rows x columns, values 0..255), as
// the ready-coloured image the overlay item shows, drawn into `into`
// (premultiplied ARGB; made anew only when its size differs): each pixel has
// the colour of table entry trunc(v) (v held within 0..255) and the opacity v
// (0 fully transparent, 255 fully opaque, rounded to the nearest of 256 steps
// like any image the plots show). A NaN pixel is fully transparent. `table`
// holds 256 colours; throws std::invalid_argument otherwise.
void octa_overlay_image(const quilmo::Array& scaled, std::span<const QRgb> table, QImage& into);

// The boundaries drawn over the left B-frame: row f of every boundary of the
// record, in the record's own key order. While `flattened`, a row with any
// value above 1 is shifted by the record's flatten offset (the number, or row
// f of the offset array). Each curve is a new array.
// Throws std::out_of_range when a boundary has no frame f, and
// std::invalid_argument when an offset array does not have a boundary's shape.
std::vector<std::vector<double>> left_bframe_curves(const quilmo::CurveData& record, std::int64_t f,
                                                    bool flattened);

// The boundaries drawn over the right B-frame. While `flattened`, a boundary
// with any value above 1 in any frame is shifted by the whole offset first.
// Fast scan: row f of each boundary (throws std::out_of_range when there is
// none). Slow scan: column f, one value per frame; a boundary without column f
// gives a curve of NaN (nothing drawn), so a frame index past the columns
// never reads outside the boundary. Offset shapes are checked as above.
std::vector<std::vector<double>> right_bframe_curves(const quilmo::CurveData& record, std::int64_t f,
                                                     bool flattened, bool fastScan);

// Length of the first axis of the record's volume in the record's own axis
// order: the entry of volume_size at the first number of `permute` (the frame
// count for "0,1,2"). A record whose size is not known (empty volume_size)
// gives `frames`, the frame count of its boundaries, which is what that entry
// holds in a record that fits its boundaries. Throws std::invalid_argument for
// a permutation text that is not three integers separated by commas and
// std::out_of_range when a known volume_size has no such entry.
double record_base(const quilmo::CurveData& record, std::size_t frames);

// Height of boundary `key` per frame and column, in depth rows: base - B, where
// B is shifted by the flatten offset while `flattened` and B has any value
// above 1 (a boundary never found stays unshifted). Throws std::out_of_range
// naming the key when the record has no such boundary; offset and permutation
// errors as above.
quilmo::Curve boundary_height_map(const quilmo::CurveData& record, const std::string& key, bool flattened);

// The en-face image of a height map: mat2gray of the map times 255 (0 at the
// deepest point, 255 at the shallowest), frames x columns, or columns x frames
// when `transposed`.
xt::xarray<float> enface_image(const quilmo::Curve& height, bool transposed);

// The interpolation overlay of a key-sample mask (frames x columns): opaque
// magenta (255, 0, 255, 255) where the mask is set, fully transparent
// elsewhere; rows x columns x 4, transposed when asked.
xt::xarray<std::uint8_t> interp_overlay_rgba(const xt::xtensor<std::uint8_t, 2>& mask, bool transposed);

// A colour table as red, green, blue and alpha bytes, four per entry.
std::vector<std::uint8_t> rgba_bytes(std::span<const QRgb> table);

}  // namespace lamivor
