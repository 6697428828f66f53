#pragma once
// Layer segmentation records as JSON (.json).
//
// Schema, version 1 (UTF-8, one object; key order as below when written):
//   {
//     "format": "quilmo.layer_segmentation",   text; optional when read
//     "version": 1,                             whole number; optional when read (1)
//     "volume_size": [frames, rows, columns],   sizes of the untransformed volume; [] when unknown
//     "permute": "0,1,2",                       axis order of the volume the curves belong to
//     "flip": "None",                           "None", "Left-Right" or "Up-Down"
//     "flatten_offset": 0,                      a number, or frames x columns numbers
//     "flatten_baseline": -1,                   whole number; -1 = not flattened
//     "curves": {                               boundary key -> frames x columns
//       "ILM": [[r, r, ...], ...],              depth rows (0-based, may be fractional)
//       ...                                     in display order; null stands for NaN
//     }
//   }
// Only "curves" is required when reading; the other keys take the defaults
// shown. A file of a later version, or of another "format", is refused.

#include <string>

#include "quilmo/CurveData.h"

namespace quilmo::utils::FileIO {

CurveDataPtr read_curve_json_file(const std::string& path);
// Written to a temporary file and renamed into place.
void write_curve_json_file(const std::string& path, const CurveData& record);

}  // namespace quilmo::utils::FileIO
