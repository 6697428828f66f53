#pragma once
// DICOM files (.dcm), read through DCMTK (uncompressed, JPEG, JPEG-LS and RLE
// transfer syntaxes).
//
// Images: grayscale only (one sample per pixel). A dataset with the Number of
// Frames attribute gives frames x rows x columns, one without it gives
// rows x columns. Integer and float pixel data are read; the modality rescale
// (Rescale Slope and Intercept) is applied when present.
//
// Layer segmentations: a multi-frame dataset whose Content Label (0070,0080)
// is "LAYER_BOUNDARIES", with one frame per boundary, fourteen frames in the
// display order of the boundary keys (PVD, ILM, ..., CHOROID). Each frame has
// one row per volume frame and one column per A-scan, and holds the boundary's
// depth rows (0-based), as float pixel data or as integers with the rescale
// applied. The record belongs to the untransformed volume (permute "0,1,2",
// flip "None"); its volume size is left unknown.

#include <string>

#include "quilmo/Array.h"
#include "quilmo/CurveData.h"

namespace quilmo::utils::FileIO {

// With `as_uint8` the values are brought to 0..255: 8-bit unsigned data stay
// as stored, anything else is scaled from its minimum and maximum (over all
// frames) and rounded; MONOCHROME1 images are inverted so that bright means
// high signal. Without it the values are the rescaled stored values.
ArrayPtr read_dicom_file(const std::string& path, bool as_uint8 = true);
CurveDataPtr read_curve_dicom_file(const std::string& path);

}  // namespace quilmo::utils::FileIO
