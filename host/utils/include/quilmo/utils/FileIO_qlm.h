#pragma once
// The host's native data files (.qlm): a map of named values, such as volumes
// and layer segmentation records, kept together in one compressed file.
//
// Layout, version 1. The file is one gzip stream (RFC 1952); uncompressed it is:
//   magic    8 bytes   "QLMDATA" followed by a zero byte
//   version  uint32    1
//   root     a value, always a map
// A value is a one-byte tag and its payload. Numbers are little-endian; a
// "size" is a uint64; a text is its byte length (size) and then UTF-8 bytes.
//   0  null
//   1  bool      uint8, 0 or 1
//   2  int       int64
//   3  float     float64
//   4  text      text
//   5  array     uint32 number of axes, one size per axis, then the elements as
//                float32, row-major (last axis fastest)
//   6  list      size (count), then the values
//   7  map       size (count), then per entry its key (text) and its value, in
//                the map's order
//   8  record    a layer segmentation record:
//                  boundaries: size (count), then per boundary its key (text),
//                    frames (size), columns (size), frames*columns float64
//                    (depth rows), row-major
//                  volume_size: size (count), then the sizes (frames, rows, columns)
//                  permute (text), flip (text)
//                  flatten_offset: uint8 0 and a float64, or uint8 1, frames
//                    (size), columns (size) and frames*columns float64
//                  flatten_baseline: int64 (-1 = not flattened)
// A segmentation file written by write_curve_qlm_file holds the record under
// the root key "curve". Files are written to a temporary file beside the
// target and renamed into place.
//
// Texts: every text (map keys, boundary names, text values, permute and flip)
// must be valid UTF-8 (no overlong forms, surrogates or code points beyond
// U+10FFFF). The reader refuses a file with other bytes in a text, naming the
// byte where the text starts; the writer refuses to write such a text, naming
// where it is, and writes nothing.
//
// Bounds (the reader refuses a file beyond them, and the writer one whose
// texts are beyond theirs): lists, maps and records nest 256 deep and hold 2^20
// items and entries in all; an array or a boundary matrix holds at most 2^40
// elements, counting a zero axis as 1 so that no stride overflows; all texts
// together (keys, names, text values) hold at most 64 MiB. Every count and size
// is checked against what the rest of the file can hold before anything is
// made for it.

#include <string>

#include "quilmo/CurveData.h"
#include "quilmo/Value.h"

namespace quilmo::utils::FileIO {

// The whole file as a map, in the order it was written.
ValueMap read_qlm_file(const std::string& path);
// `compression` must be "gzip" (the only kind the format has).
void write_qlm_file(const std::string& path, const ValueMap& data, const std::string& compression = "gzip");

// The record under "curve", or the root itself when it has the record's fields.
CurveDataPtr read_curve_qlm_file(const std::string& path);
void write_curve_qlm_file(const std::string& path, const CurveData& record, const std::string& compression = "gzip");

}  // namespace quilmo::utils::FileIO
