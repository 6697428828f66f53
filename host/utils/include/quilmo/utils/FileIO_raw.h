#pragma once
// Readers of the raw device volume kinds: .foct and .oct, .ioct, .ssada, .octa.
//
// A file holds one volume of frames x depth rows x columns (A-scans), stored
// row-major (columns vary fastest, then rows, then frames), little-endian.
// Two layouts are read:
//
// 1. With a header of 24 bytes, then exactly frames*rows*columns elements:
//      offset  size  field
//      0       4     magic "QRAW"
//      4       2     version, uint16, currently 1
//      6       2     element type, uint16: 1 = uint8, 2 = uint16, 3 = float32
//      8       4     frames, uint32
//      12      4     depth rows, uint32
//      16      4     columns, uint32
//      20      4     reserved, written as 0 and ignored
//
// 2. Without a header: the elements only, in the kind's element type, and the
//    shape taken from the element count, which must be that of one of the
//    common scan sizes (frames x depth rows x columns):
//      400x640x400, 304x640x304, 500x640x500, 400x1024x400, 304x1024x304,
//      128x1024x512, 200x1024x200
//    Element type of each kind:
//      .foct, .oct   float32
//      .ioct         uint16
//      .ssada        float32  (angiography decorrelation)
//      .octa         uint8    (angiography, 8-bit export)
//
// The values come back as float. A file that is empty, truncated, longer than
// its header says, or headerless with a size that fits no known scan size is
// refused with an error that names the file and the reason.

#include <string>

#include "quilmo/Array.h"

namespace quilmo::utils::FileIO {

ArrayPtr read_foct_file(const std::string& path);   // .foct and .oct
ArrayPtr read_ioct_file(const std::string& path);   // .ioct
ArrayPtr read_ssada_file(const std::string& path);  // .ssada
ArrayPtr read_octa_file(const std::string& path);   // .octa

}  // namespace quilmo::utils::FileIO
