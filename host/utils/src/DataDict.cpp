/*
 * Reads a segmentation record out of a generic Value through the shared FileIO record converter.
 */
#include "quilmo/utils/DataDict.h"

#include "FileIO_common.h"

namespace quilmo::utils::DataDict {

CurveDataPtr from_dict(const Value& value) { return FileIO::detail::record_from_value(value, "the segmentation record"); }

}  // namespace quilmo::utils::DataDict
