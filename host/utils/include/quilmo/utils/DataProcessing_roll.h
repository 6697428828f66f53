#pragma once
// The flatten shift: every A-scan (frame f, column c) of a volume is rolled
// circularly along depth by offset(f, c) rows, so that a boundary at row r of
// the raw volume lies at row r + offset(f, c) of the flattened one.
// roll_volume_inverse undoes exactly what roll_volume did.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "quilmo/Array.h"
#include "quilmo/CurveData.h"
#include "quilmo/Parallel.h"

namespace quilmo::utils::DataProcessing {

namespace detail {
// Offsets are whole rows; a fractional offset is rounded half to even.
std::int64_t whole_rows(double offset);

// Shift of each column of frame f, in 0 .. depth-1 rows.
void frame_shifts(const xt::xtensor<double, 2>& offset, std::size_t f, std::int64_t sign, std::size_t depth,
                  std::vector<std::size_t>& shifts);

template <class E>
E roll_depth(const E& volume, const xt::xtensor<double, 2>& offset, int sign) {
    using T = typename E::value_type;
    if (volume.dimension() != 3) throw std::invalid_argument("roll: the volume must be three-dimensional");
    const std::size_t F = volume.shape()[0], D = volume.shape()[1], C = volume.shape()[2];
    if (offset.shape()[0] != F || offset.shape()[1] != C)
        throw std::invalid_argument("roll: the offset must have one entry per frame and column");
    E out = E::from_shape(volume.shape());
    if (out.size() == 0) return out;
    const T* src = volume.data();
    T* dst = out.data();
    // Whole frames per thread; each output row is written in one pass, taking
    // every column from its own source row of the same frame.
    const std::size_t frame = D * C;
    quilmo::parallel_for(F, std::max<std::size_t>(1, (std::size_t(4) << 20) / (frame * sizeof(T))),
                         [&](std::size_t f0, std::size_t f1) {
                             std::vector<std::size_t> shifts;
                             for (std::size_t f = f0; f < f1; ++f) {
                                 frame_shifts(offset, f, sign, D, shifts);
                                 const T* in = src + f * frame;
                                 T* row = dst + f * frame;
                                 for (std::size_t to = 0; to < D; ++to, row += C)
                                     for (std::size_t c = 0; c < C; ++c) {
                                         const std::size_t s = shifts[c];
                                         const std::size_t from = to >= s ? to - s : to + D - s;
                                         row[c] = in[from * C + c];
                                     }
                             }
                         });
    return out;
}
}  // namespace detail

// Flattens: row d of A-scan (f, c) moves to row d + offset(f, c), wrapping around.
template <class E>
E roll_volume(const E& volume, const xt::xtensor<double, 2>& offset) {
    return detail::roll_depth(volume, offset, +1);
}

// Undoes roll_volume with the same offset.
template <class E>
E roll_volume_inverse(const E& volume, const xt::xtensor<double, 2>& offset) {
    return detail::roll_depth(volume, offset, -1);
}

}  // namespace quilmo::utils::DataProcessing
