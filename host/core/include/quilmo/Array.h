#pragma once
// Numeric arrays. Volumes are rank 3: frames x depth rows x columns (A-scans).
// Volumes are shared read-only; "the same volume" means the same pointer, and a
// transform that changes nothing hands back the very pointer it was given.

#include <cstdint>
#include <memory>

#include <xtensor/xarray.hpp>
#include <xtensor/xtensor.hpp>

namespace quilmo {

using Array = xt::xarray<float>;
using ArrayPtr = std::shared_ptr<const Array>;
using LabelVolume = xt::xarray<std::uint8_t>;
using LabelVolumePtr = std::shared_ptr<const LabelVolume>;
// A boundary: depth (row of the uncropped, unflattened volume) per frame and column.
using Curve = xt::xtensor<double, 2>;

inline ArrayPtr make_array(Array a) { return std::make_shared<const Array>(std::move(a)); }

}  // namespace quilmo
