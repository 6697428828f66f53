#pragma once
// Numeric rules shared by the tool.

#include <cstdint>

namespace quilmo {

// Round half to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
double round_half_even(double x);

// Round half to even to the given number of decimals.
double round_half_even(double x, int decimals);

// Truncate toward zero; throws std::invalid_argument for NaN or infinity
// and std::out_of_range when the value does not fit.
std::int64_t trunc_to_int(double x);

}  // namespace quilmo
