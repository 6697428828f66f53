#pragma once
// Routines the main tool window calls on the host: flattening, the keys and
// zero sets of segmentation records, record and variable-name validation and
// the automatic region of interest.
//
// Volumes are frames x depth rows x columns. Depths are rows of the volume
// they were measured in; offsets follow the roll convention of
// DataProcessing_roll.h: offset(f, c) = baseline - round_half_even(reference(f, c)).

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "quilmo/Array.h"
#include "quilmo/CurveData.h"
#include "quilmo/Value.h"

namespace quilmo::utils::DataProcessing {

// The permutation and flip texts the tool offers, in the order it lists them.
inline const std::array<std::string, 6> PERMUTE_CHOICES = {"0,1,2", "0,2,1", "1,0,2", "1,2,0", "2,0,1", "2,1,0"};
inline const std::array<std::string, 3> FLIP_CHOICES = {"None", "Left-Right", "Up-Down"};

// Parses a permutation text such as "1,2,0" (three comma-separated axis digits,
// each of 0, 1, 2 once). Throws std::invalid_argument otherwise.
std::array<int, 3> parse_permute(const std::string& permute);

struct FlattenResult {
    ArrayPtr oct;                 // flattened OCT volume, or null when none was given
    ArrayPtr octa;                // flattened OCTA volume, or null when none was given
    FlattenOffset offset;         // frames x columns rows shift of every A-scan
    int baseline = -1;            // the depth row the reference lies on after flattening
    std::array<int, 3> permute{0, 1, 2};  // axis order the offsets refer to
};

// Flattens the volumes so that the reference boundary (frames x columns, rows of
// the volumes as given) lies on one depth row, the baseline.
// method "RPE-BM": the boundary itself is moved to the baseline;
// method "Fitting": a smooth surface (a 2-D polynomial of degree two in frame and
// column, least squares) fitted to the boundary is moved there, which keeps the
// retina's own shape and removes only its tilt and curvature.
// permute "auto": the volumes are in frames x depth x columns order (the only order
// the tool hands over). The baseline is the mean depth of the moved surface.
// Throws std::invalid_argument for an unknown method or permute, volumes that are
// not three-dimensional, do not match each other or the reference, or a reference
// with values that are not finite.
FlattenResult flatten_oct_octa(const ArrayPtr& oct, const ArrayPtr& octa, const std::string& permute,
                               const std::string& method, const Curve& reference_curve);

// A flatten offset of the volume as loaded (a number, or frames x columns of
// depth shifts) as a display under `permute` and `flip` sees it: transposed when
// the permutation swaps frames and columns, columns mirrored by "Left-Right",
// shifts negated by "Up-Down" (depth runs the other way there). A number stays
// a number (negated by "Up-Down"). Nothing when the permutation moves the depth
// axis: a depth shift of the loaded volume is no depth shift of that display.
// Throws std::invalid_argument for a permutation text that is not one.
std::optional<FlattenOffset> display_flatten_offset(const FlattenOffset& offset, const std::string& permute,
                                                    const std::string& flip);

// A flatten baseline (depth row of the loaded volume, -1: not flattened) in the
// depth rows of the display: mirrored by "Up-Down" within `depth` rows; -1
// when the permutation moves the depth axis.
int display_flatten_baseline(int baseline, std::size_t depth, const std::string& permute, const std::string& flip);

// Writes the flatten offset and baseline into every record of the collection,
// each in the geometry of its own display (its `permute` and `flip`, see
// display_flatten_offset), and returns the collection (the same object).
// `offset` refers to the loaded volume taken in the axis order `permute`, which
// must keep the depth axis second. A record whose permutation moves the depth
// axis cannot be shown flattened: it gets the offset 0 and the baseline -1.
// Throws std::invalid_argument, changing no record, for a missing collection,
// an axis order that is no such permutation, a record whose permutation or flip
// is not one the tool offers, or an offset array that does not fit a record's
// boundaries in its geometry.
CurveDataDictPtr add_flatten_parameters_in_curve_dict(const CurveDataDictPtr& curve_dict,
                                                      const FlattenOffset& offset, int baseline,
                                                      const std::array<int, 3>& permute);

// "<flip>_<axis digits>": ("0,1,2", "None") gives "None_012".
// Throws std::invalid_argument for a permutation or flip the tool does not offer.
std::string generate_curve_dict_key(const std::string& permute, const std::string& flip);

// One all-zero record for a volume of frames x rows x columns as loaded: the
// fourteen boundaries, each frames x columns, permute "0,1,2", flip "None".
CurveDataPtr create_zero_curve(std::size_t frames, std::size_t rows, std::size_t columns);

// All-zero records under every key of the offered permutations and flips (18),
// each with boundaries shaped for its permutation: frames x columns of the
// permuted volume. The collection and every record carry the loaded size.
CurveDataDictPtr create_zero_curve_dict(std::size_t frames, std::size_t rows, std::size_t columns);

// One record from a layer label volume of the displayed data set. `labels` is
// given columns x depth rows x frames of the volume as displayed under
// `permute` (the displayed volume is frames x rows x columns of the loaded
// nimgs x nrows x ncols volume, axes taken in the permutation's order). Each
// element is a whole class number: 0 above the first boundary, k (1 to 14)
// below the k-th boundary of LAYER_BOUNDARY_KEYS and above the next, 15 fluid
// (counted with the layer above it). Boundary k lies at the number of rows of
// its A-scan whose class is at most k (0-based k), the rule the segmentation
// model's curves follow. The record's boundaries are frames x columns of the
// displayed volume; its volume size is the loaded one.
// Throws std::invalid_argument naming both shapes when `labels` is not of the
// displayed shape, and for an element that is not a class number, a
// permutation or flip the tool does not offer, or a size of zero.
CurveDataPtr convert_array_to_curve_dict(const Array& labels, std::size_t nimgs, std::size_t nrows, std::size_t ncols,
                                         const std::string& permute = "0,1,2", const std::string& flip = "None");

// The consistency check every segmentation record passes before the tool uses
// it, whatever it was read from: at least one boundary, every boundary of one
// shape with at least one frame and one column, an offered permute and flip, a
// volume size that is empty or three sizes matching the boundaries under the
// permutation, and a flatten offset that is a number or an array of the
// boundaries' shape. Throws std::invalid_argument naming the first field that
// fails ("field 'flip' ...").
void check_curve(const CurveData& record);

// True only for a value holding a record that check_curve accepts. Never throws.
bool validate_curve(const Value& value) noexcept;

// A valid workspace variable name made from `name`: blanks at the ends dropped,
// every character other than an ASCII letter, digit or underscore replaced by
// "_", a leading digit prefixed by "_"; an empty result gives `default_name`.
// A valid name comes back unchanged, so the routine is idempotent.
std::string validate_variable_name(const std::string& name, const std::string& default_name);

// The depth rows that hold the retina: (top, bottom) with 0 <= top < bottom <= depth,
// top the first row and bottom the row past the last one, with a small margin.
// Throws std::invalid_argument for a volume that is not three-dimensional or is empty.
std::pair<int, int> calculate_roi(const Array& volume);

}  // namespace quilmo::utils::DataProcessing
