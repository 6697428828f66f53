/*
 * Turns one frame's row offsets into per-column shift counts wrapped into [0, depth): each offset
 * becomes whole rows, is multiplied by sign and reduced modulo depth, so -3 rows in a depth of 10
 * becomes 7.
 */
#include "quilmo/utils/DataProcessing_roll.h"

#include "quilmo/Rounding.h"

namespace quilmo::utils::DataProcessing::detail {

std::int64_t whole_rows(double offset) { return trunc_to_int(round_half_even(offset)); }

void frame_shifts(const xt::xtensor<double, 2>& offset, std::size_t f, std::int64_t sign, std::size_t depth,
                  std::vector<std::size_t>& shifts) {
    const std::size_t columns = offset.shape()[1];
    const auto D = static_cast<std::int64_t>(depth);
    shifts.resize(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        std::int64_t shift = (sign * whole_rows(offset(f, c))) % D;
        if (shift < 0) shift += D;
        shifts[c] = static_cast<std::size_t>(shift);
    }
}

}  // namespace quilmo::utils::DataProcessing::detail
