#pragma once
// A volume for segmentation tests whose rows carry their layer class as
// intensity, so that the tiny intensity models label it exactly.

#include <array>
#include <cstdint>

#include "quilmo/Array.h"

namespace viewtest {

// A volume whose rows carry their layer class as intensity: boundary k
// (1..14) lies at row top(f, c) + k * step, rows from it down hold k, rows
// above the first boundary 0; one fluid voxel (15) lies inside layer 7.
struct Layered {
    quilmo::Array volume;
    xt::xtensor<double, 2> top;
    std::int64_t step;
    std::array<std::size_t, 3> fluid;
    double boundary(std::size_t k, std::size_t f, std::size_t c) const {
        return top(f, c) + static_cast<double>(static_cast<std::int64_t>(k) * step);
    }
};

inline Layered layered(std::size_t F, std::size_t D, std::size_t C, std::int64_t step) {
    Layered l{quilmo::Array::from_shape({F, D, C}), xt::xtensor<double, 2>::from_shape({F, C}), step, {}};
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t c = 0; c < C; ++c) {
            l.top(f, c) = 30.0 + double((3 * f + 2 * c) % 11);  // a tilted, uneven retina
            for (std::size_t r = 0; r < D; ++r) {
                float label = 0;
                for (std::size_t k = 1; k <= 14; ++k)
                    if (double(r) >= l.boundary(k, f, c)) label = static_cast<float>(k);
                l.volume(f, r, c) = label;
            }
        }
    l.fluid = {1, static_cast<std::size_t>(l.boundary(7, 1, 2)) + 1, 2};
    l.volume(l.fluid[0], l.fluid[1], l.fluid[2]) = 15.0f;
    return l;
}

}  // namespace viewtest
