#pragma once
// Test helpers: a volume with one bright boundary, and where a display under a
// permutation and flip shows a loaded volume and a boundary of it.

#include <cstddef>
#include <string>

#include <xtensor/xmanipulation.hpp>

#include "quilmo/Array.h"
#include "quilmo/CurveData.h"
#include "quilmo/utils/DataProcessing.h"

namespace testgeom {

inline constexpr float kBright = 100.0f;

// A boundary of rows 4 to 10 that changes from frame to frame and column to column.
inline quilmo::Curve uneven_boundary(std::size_t frames, std::size_t columns) {
    quilmo::Curve boundary = quilmo::Curve::from_shape({frames, columns});
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < columns; ++c) boundary(f, c) = double(4 + f % 3 + 2 * (c % 3));
    return boundary;
}

// Frames x depth x columns of zeros with kBright on row boundary(f, c) of every A-scan.
inline quilmo::Array bright_boundary_volume(const quilmo::Curve& boundary, std::size_t depth) {
    const std::size_t frames = boundary.shape()[0], columns = boundary.shape()[1];
    quilmo::Array volume = xt::zeros<float>({frames, depth, columns});
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < columns; ++c) volume(f, std::size_t(boundary(f, c)), c) = kBright;
    return volume;
}

// The loaded volume as the display shows it: axis k is loaded axis p[k], then
// "Left-Right" mirrors the columns and "Up-Down" the depth rows.
inline quilmo::Array display_volume(const quilmo::Array& loaded, const std::string& permute, const std::string& flip) {
    const auto p = quilmo::utils::DataProcessing::parse_permute(permute);
    quilmo::Array shown = xt::transpose(loaded, {std::size_t(p[0]), std::size_t(p[1]), std::size_t(p[2])});
    if (flip == "Left-Right") shown = xt::flip(shown, 2);
    if (flip == "Up-Down") shown = xt::flip(shown, 1);
    return shown;
}

// A boundary of the loaded volume (frames x columns, depth rows) as a display
// that keeps the depth axis second holds it: transposed for "2,1,0", columns
// mirrored by "Left-Right", rows counted from the bottom by "Up-Down".
inline quilmo::Curve display_boundary(const quilmo::Curve& loaded, const std::string& permute, const std::string& flip,
                                      std::size_t depth) {
    quilmo::Curve shown = loaded;
    if (quilmo::utils::DataProcessing::parse_permute(permute)[0] == 2) shown = xt::transpose(shown);
    if (flip == "Left-Right") shown = xt::flip(shown, 1);
    if (flip == "Up-Down") shown = double(depth) - 1.0 - shown;
    return shown;
}

// The first depth row of A-scan (f, c) holding kBright, or the depth when none does.
inline std::size_t bright_row(const quilmo::Array& volume, std::size_t f, std::size_t c) {
    const std::size_t depth = volume.shape()[1];
    for (std::size_t r = 0; r < depth; ++r)
        if (volume(f, r, c) == kBright) return r;
    return depth;
}

}  // namespace testgeom
