#pragma once
// DICOM files (.dcm), read through DCMTK.
//
// Transfer syntaxes read: Implicit VR Little Endian, Explicit VR Little Endian,
// Explicit VR Big Endian, Deflated Explicit VR Little Endian, and compressed:
// JPEG (baseline, extended, progressive, lossless), JPEG-LS (lossless and
// near-lossless) and RLE Lossless. Any other (JPEG 2000, video, ...) is refused
// with an error that names it.
//
// Images: grayscale only (one sample per pixel, MONOCHROME2 or MONOCHROME1).
// Integer samples of 8, 16 or 32 bits allocated, signed or unsigned, with any
// Bits Stored from 1 up to that (the low bits); or Float (32-bit) or Double
// Float (64-bit) Pixel Data. A dataset with the Number of Frames attribute
// gives frames x rows x columns, one without it gives rows x columns. The
// modality rescale (Rescale Slope and Intercept) is applied when present.
//
// The header must agree with the data, or the file is refused: the stored pixel
// data must hold frames x rows x columns samples (padding after the last frame,
// less than a frame, is read past); compressed pixel data needs a fragment per
// frame, may decode to at most 1032 times its size (64 MiB always allowed), and
// each frame must be coded as an image of Rows x Columns (JPEG and JPEG-LS frame
// headers and RLE segments are checked before decoding); the rescale slope must
// be finite and not zero, the intercept finite. Samples are decoded by the
// transfer syntax's byte order whatever the Pixel Data's VR (OB or OW).
//
// Structure: sequences may nest 256 deep, and a file may hold 2^20 data elements
// and items; both are checked before the library parses the file, in the file
// meta group, the data set, private elements the library's dictionary knows as
// sequences, and the inflated data set of a deflated file. A deflated data set
// may inflate to the pixel data its header describes and 64 MiB besides; its
// stream must be whole, and bytes after the stream's end (such as the checksum
// and length a gzip-style writer appends) are not part of it and are not read.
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
// as stored, anything else is scaled from its smallest and largest finite value
// (over all frames) and rounded; MONOCHROME1 images are inverted so that bright
// means high signal; samples that are not finite (NaN or infinite float data)
// become 0. Without it the values are the rescaled stored values, as stored.
ArrayPtr read_dicom_file(const std::string& path, bool as_uint8 = true);
CurveDataPtr read_curve_dicom_file(const std::string& path);

}  // namespace quilmo::utils::FileIO
