#pragma once
// Synthetic OCT and OCTA volumes with known layer boundaries, for the demo run,
// tests, benchmarks and model training.

#include <cstdint>

#include "quilmo/Array.h"
#include "quilmo/CurveData.h"

namespace quilmo::utils {

struct DemoVolumeOptions {
    std::size_t frames = 64;
    std::size_t depth = 496;
    std::size_t columns = 512;
    std::uint32_t seed = 1;
    double speckle = 0.35;   // strength of the multiplicative speckle, 0 = none
    bool vessels = true;
};

struct DemoVolumes {
    ArrayPtr oct;         // frames x depth x columns, intensities 0..255
    ArrayPtr octa;        // same shape, flow signal 0..255
    CurveDataPtr truth;   // the fourteen boundaries (rows, frames x columns), permute "0,1,2", flip "None"
};

// Boundaries are smooth, strictly ordered in depth (each at least one row below
// the previous) and lie inside the volume for any depth of 64 rows or more.
DemoVolumes make_demo_volumes(const DemoVolumeOptions& options = {});

}  // namespace quilmo::utils
