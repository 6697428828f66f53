#pragma once
// The flatten shift: every A-scan (frame f, column c) of a volume is rolled
// circularly along depth by offset(f, c) rows, so that a boundary at row r of
// the raw volume lies at row r + offset(f, c) of the flattened one.
// roll_volume_inverse undoes exactly what roll_volume did.

#include <cstdint>
#include <stdexcept>

#include "quilmo/Array.h"
#include "quilmo/CurveData.h"

namespace quilmo::utils::DataProcessing {

namespace detail {
// Offsets are whole rows; a fractional offset is rounded half to even.
std::int64_t whole_rows(double offset);

template <typename T>
xt::xarray<T> roll_depth(const xt::xarray<T>& volume, const xt::xtensor<double, 2>& offset, int sign) {
    if (volume.dimension() != 3) throw std::invalid_argument("roll: the volume must be three-dimensional");
    const std::size_t F = volume.shape()[0], D = volume.shape()[1], C = volume.shape()[2];
    if (offset.shape()[0] != F || offset.shape()[1] != C)
        throw std::invalid_argument("roll: the offset must have one entry per frame and column");
    xt::xarray<T> out = xt::xarray<T>::from_shape(volume.shape());
    if (D == 0) return out;
    const T* src = volume.data();
    T* dst = out.data();
    const auto Ds = static_cast<std::int64_t>(D);
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t c = 0; c < C; ++c) {
            std::int64_t shift = (sign * whole_rows(offset(f, c))) % Ds;
            if (shift < 0) shift += Ds;
            const std::size_t base = f * D * C + c;
            for (std::size_t d = 0; d < D; ++d) {
                const std::size_t to = (d + static_cast<std::size_t>(shift)) % D;
                dst[base + to * C] = src[base + d * C];
            }
        }
    return out;
}
}  // namespace detail

// Flattens: row d of A-scan (f, c) moves to row d + offset(f, c), wrapping around.
template <typename T>
xt::xarray<T> roll_volume(const xt::xarray<T>& volume, const xt::xtensor<double, 2>& offset) {
    return detail::roll_depth(volume, offset, +1);
}

// Undoes roll_volume with the same offset.
template <typename T>
xt::xarray<T> roll_volume_inverse(const xt::xarray<T>& volume, const xt::xtensor<double, 2>& offset) {
    return detail::roll_depth(volume, offset, -1);
}

}  // namespace quilmo::utils::DataProcessing
