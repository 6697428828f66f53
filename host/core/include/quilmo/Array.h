#pragma once
// Numeric arrays. Volumes are rank 3: frames x depth rows x columns (A-scans).
// Volumes are shared read-only; "the same volume" means the same pointer, and a
// transform that changes nothing hands back the very pointer it was given.

#include <cstdint>
#include <memory>

#include <xtensor/xarray.hpp>
#include <xtensor/xtensor.hpp>

#include "quilmo/VolumeAllocator.h"

namespace quilmo {

// Arrays whose storage comes from the large-volume allocation path.
template <class T>
using ArrayOf = xt::xarray<T, XTENSOR_DEFAULT_LAYOUT, VolumeAllocator<T>>;

using Array = ArrayOf<float>;
using ArrayPtr = std::shared_ptr<const Array>;
using LabelVolume = ArrayOf<std::uint8_t>;
using LabelVolumePtr = std::shared_ptr<const LabelVolume>;
// A boundary: depth (row of the uncropped, unflattened volume) per frame and column.
using Curve = xt::xtensor<double, 2>;

inline ArrayPtr make_array(Array a) { return std::make_shared<const Array>(std::move(a)); }

}  // namespace quilmo
