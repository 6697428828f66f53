/*
 * Rounds doubles half to even and truncates them to 64-bit integers; infinities and NaN pass
 * through rounding unchanged.
 */
#include "quilmo/Rounding.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace quilmo {

double round_half_even(double x) {
    if (!std::isfinite(x)) return x;
    double r = std::floor(x);
    double diff = x - r;
    if (diff > 0.5) return r + 1.0;
    if (diff < 0.5) return r;
    // An exact tie keeps the even neighbour: -2.5 has floor -3, fmod gives -1, so the result is
    // -2.
    return std::fmod(r, 2.0) == 0.0 ? r : r + 1.0;
}

double round_half_even(double x, int decimals) {
    if (!std::isfinite(x)) return x;
    const double scale = std::pow(10.0, decimals);
    const double scaled = x * scale;
    if (!std::isfinite(scaled)) return x;
    return round_half_even(scaled) / scale;
}

std::int64_t trunc_to_int(double x) {
    if (!std::isfinite(x)) throw std::invalid_argument("cannot convert a non-finite number to an integer");
    const double t = std::trunc(x);
    // The int64 maximum converts to 2^63, which does not fit, so that value itself is refused as
    // well.
    if (t < static_cast<double>(std::numeric_limits<std::int64_t>::min()) ||
        t >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        throw std::out_of_range("integer out of range");
    return static_cast<std::int64_t>(t);
}

}  // namespace quilmo
