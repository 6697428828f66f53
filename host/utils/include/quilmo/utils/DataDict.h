#pragma once
// The host's record conversions, called as DataDict::<routine>.

#include "quilmo/CurveData.h"
#include "quilmo/Value.h"

namespace quilmo::utils::DataDict {

// A segmentation record from a workspace-style value: a record value as it is
// (the same object), or a map with the record's fields ("curves", a map of
// boundary key to a frames x columns array, is required; "volume_size",
// "permute", "flip", "flatten_offset" and "flatten_baseline" are optional).
// Throws std::runtime_error naming the field for anything else. The result is
// not checked for consistency: see DataProcessing::validate_curve.
CurveDataPtr from_dict(const Value& value);

}  // namespace quilmo::utils::DataDict
