#include "quilmo/utils/DemoVolume.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace quilmo::utils {

namespace {

constexpr std::size_t kBoundaries = 14;

// Mean thickness of each band below a boundary, as a fraction of the depth,
// from PVD down to the choroid's lower edge.
constexpr std::array<double, kBoundaries> kBaseDepth = {
    0.18,   // PVD
    0.26,   // ILM
    0.30,   // NFL/GCL
    0.345,  // GCL/IPL
    0.385,  // IPL/INL
    0.425,  // INL/OPL
    0.455,  // OPL/ONL
    0.545,  // ELM
    0.565,  // EZ
    0.585,  // EZ/IZ
    0.605,  // IZ/RPE
    0.635,  // RPE/BM
    0.66,   // SATHAL
    0.80,   // CHOROID
};

// Intensity of the band above boundary k (k = 0: vitreous), and below the last.
constexpr std::array<double, kBoundaries + 1> kBandIntensity = {
    0.04,  // vitreous above PVD
    0.07,  // between PVD and ILM
    0.72,  // NFL
    0.45,  // GCL
    0.58,  // IPL
    0.26,  // INL
    0.52,  // OPL
    0.20,  // ONL
    0.40,  // ELM to EZ
    0.88,  // EZ
    0.48,  // EZ-IZ
    0.74,  // IZ to RPE
    0.95,  // RPE
    0.55,  // Sattler/Haller
    0.12,  // below the choroid
};

// Inner layers thin towards the fovea; these weights say how much.
constexpr std::array<double, kBoundaries> kFovealDip = {
    0.0, 0.11, 0.10, 0.085, 0.07, 0.05, 0.035, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};

struct Vessel {
    double f0, c0, angle, width, curvature;
};

}  // namespace

DemoVolumes make_demo_volumes(const DemoVolumeOptions& o) {
    const std::size_t F = std::max<std::size_t>(o.frames, 1);
    const std::size_t D = std::max<std::size_t>(o.depth, 16);
    const std::size_t C = std::max<std::size_t>(o.columns, 1);
    std::mt19937 rng(o.seed);
    std::uniform_real_distribution<double> uni(0.0, 1.0);

    const double phase1 = uni(rng) * 6.283, phase2 = uni(rng) * 6.283;
    const double tilt_f = (uni(rng) - 0.5) * 0.04, tilt_c = (uni(rng) - 0.5) * 0.06;
    const double fovea_f = 0.5 + (uni(rng) - 0.5) * 0.1, fovea_c = 0.5 + (uni(rng) - 0.5) * 0.1;

    auto truth = std::make_shared<CurveData>();
    truth->volume_size = {F, D, C};
    std::vector<Curve> curves(kBoundaries, Curve::from_shape({F, C}));

    for (std::size_t f = 0; f < F; ++f) {
        const double y = F > 1 ? double(f) / double(F - 1) : 0.5;
        for (std::size_t c = 0; c < C; ++c) {
            const double x = C > 1 ? double(c) / double(C - 1) : 0.5;
            const double r2 = (x - fovea_c) * (x - fovea_c) + (y - fovea_f) * (y - fovea_f);
            const double dip = std::exp(-r2 / (2 * 0.012));
            const double bowl = 0.06 * ((x - 0.5) * (x - 0.5) + (y - 0.5) * (y - 0.5));
            const double wave = 0.008 * std::sin(6.0 * x + phase1) + 0.006 * std::sin(5.0 * y + phase2);
            double prev = -1.0;
            for (std::size_t k = 0; k < kBoundaries; ++k) {
                double frac = kBaseDepth[k] + bowl + wave + tilt_f * (y - 0.5) + tilt_c * (x - 0.5) +
                              kFovealDip[k] * dip;
                if (k == 0) frac += 0.03 * std::sin(3.0 * x + phase2);  // the detached vitreous wanders
                double row = frac * double(D - 1);
                row = std::clamp(row, 1.0, double(D) - 2.0);
                if (row < prev + 1.0) row = prev + 1.0;
                prev = row;
                curves[k](f, c) = row;
            }
        }
    }
    for (std::size_t k = 0; k < kBoundaries; ++k) truth->curves.insert_or_assign(LAYER_BOUNDARY_KEYS[k], curves[k]);

    std::vector<Vessel> vessels;
    if (o.vessels) {
        for (int v = 0; v < 7; ++v)
            vessels.push_back({uni(rng), uni(rng), uni(rng) * 3.1416, 0.006 + 0.01 * uni(rng), (uni(rng) - 0.5) * 2.0});
    }
    // Vessel mask in the en-face plane: 1 on a vessel's centre line, falling off across its width.
    std::vector<float> vessel_mask(F * C, 0.0f);
    for (std::size_t f = 0; f < F; ++f) {
        const double y = F > 1 ? double(f) / double(F - 1) : 0.5;
        for (std::size_t c = 0; c < C; ++c) {
            const double x = C > 1 ? double(c) / double(C - 1) : 0.5;
            double m = 0.0;
            for (const auto& ves : vessels) {
                const double dx = x - ves.c0, dy = y - ves.f0;
                const double along = dx * std::cos(ves.angle) + dy * std::sin(ves.angle);
                const double across = -dx * std::sin(ves.angle) + dy * std::cos(ves.angle) -
                                      ves.curvature * 0.3 * along * along;
                m = std::max(m, std::exp(-(across * across) / (2 * ves.width * ves.width)));
            }
            vessel_mask[f * C + c] = float(m);
        }
    }

    Array oct = Array::from_shape({F, D, C});
    Array octa = Array::from_shape({F, D, C});
    std::gamma_distribution<double> speckle(1.0 / std::max(o.speckle * o.speckle, 1e-6),
                                            std::max(o.speckle * o.speckle, 1e-6));
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::array<double, kBoundaries> b{};
    for (std::size_t f = 0; f < F; ++f) {
        for (std::size_t c = 0; c < C; ++c) {
            for (std::size_t k = 0; k < kBoundaries; ++k) b[k] = curves[k](f, c);
            const double vm = vessel_mask[f * C + c];
            std::size_t band = 0;
            for (std::size_t d = 0; d < D; ++d) {
                const double row = double(d);
                while (band < kBoundaries && row >= b[band]) ++band;
                double value = kBandIntensity[band];
                // Thin bright lines: the detached vitreous and the external limiting membrane.
                if (std::abs(row - b[0]) < 1.0) value = 0.35;
                if (std::abs(row - b[7]) < 1.0) value = std::max(value, 0.5);
                // Intensity falls with depth inside the choroid.
                if (band == 13) value *= 1.0 - 0.5 * (row - b[12]) / std::max(b[13] - b[12], 1.0);
                // Vessel shadows below the nerve fibre layer.
                if (vm > 0.05 && band >= 3) value *= 1.0 - 0.55 * vm;
                if (vm > 0.05 && band == 2 && row > b[1] + 0.5 * (b[2] - b[1])) value = std::max(value, 0.8 * vm + value * (1 - vm));
                double noisy = o.speckle > 0 ? value * speckle(rng) : value;
                oct(f, d, c) = float(std::clamp(noisy * 255.0, 0.0, 255.0));

                // Flow: large vessels in the inner retina, capillary plexuses at the IPL and
                // OPL, and the choriocapillaris; decorrelation noise elsewhere.
                double flow = 0.03;
                if (band >= 2 && band <= 4) flow = std::max(flow, 0.85 * vm);
                if (band == 4 || band == 6) flow = std::max(flow, 0.3 + 0.1 * std::sin(double(c) * 0.7 + double(f) * 1.3));
                if (band == 13) flow = 0.45;
                flow += 0.06 * gauss(rng);
                octa(f, d, c) = float(std::clamp(flow * 255.0, 0.0, 255.0));
            }
        }
    }
    return {make_array(std::move(oct)), make_array(std::move(octa)), truth};
}

}  // namespace quilmo::utils
