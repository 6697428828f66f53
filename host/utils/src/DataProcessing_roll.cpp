#include "quilmo/utils/DataProcessing_roll.h"

#include "quilmo/Rounding.h"

namespace quilmo::utils::DataProcessing::detail {

std::int64_t whole_rows(double offset) { return trunc_to_int(round_half_even(offset)); }

}  // namespace quilmo::utils::DataProcessing::detail
