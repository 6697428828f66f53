#pragma once
// The package's model utilities: decoding the enciphered model file, running
// the segmentation network over a volume and turning its class labels into
// boundary curves and a fluid label volume.
//
// The module (utils/libutils.so) is optional: the entry module loads it at
// start-up and looks up the C symbol `quilmo_model_utils`, which returns the
// one ModelUtilities object of the module.
//
// Model contract. Input: a batch N x C x H x W float32 with intensities in
// [0, 1], N frames; C = input channels: 3 gives the frame with its two
// neighbours (previous, frame, next; the first and last frame repeat
// themselves), 1 the frame alone. Output: N x 16 x H x W class scores; the
// label of a pixel is the class of the highest score:
//   class 0        above the first boundary of LAYER_BOUNDARY_KEYS (PVD),
//   class k 1..13  below the k-th boundary and above the (k+1)-th,
//   class 14       below the last boundary (CHOROID),
//   class 15       fluid.

#include <cstdint>
#include <optional>
#include <string>

#include <xtensor/xtensor.hpp>

#include "quilmo/Array.h"
#include "quilmo/CurveData.h"
#include "quilmo/utils/utilsONNXProvider.h"

namespace modelutils {

using InferenceSession = quilmo::utils::utilsONNXProvider::InferenceSession;
using ModelBytes = quilmo::utils::utilsONNXProvider::ModelBytes;

inline constexpr std::size_t kClassCount = 16;
inline constexpr std::uint8_t kFluidClass = 15;

// The model input shape asked for: height and width follow the data when not
// given; channels is 1 or 3.
struct InputShape {
    std::optional<std::size_t> height;
    std::optional<std::size_t> width;
    std::int64_t channels = 3;
};

struct GeneratedCurves {
    // Boundaries of LAYER_BOUNDARY_KEYS, frames x columns of the matrix, in rows
    // of the uncropped, unflattened volume; permute, flip, flatten_offset and
    // flatten_baseline as passed; volume_size empty (the caller knows it).
    quilmo::CurveDataPtr curve_data;
    // 1 where the label is fluid, else 0; the matrix's shape (cropped depth, still
    // flattened when the volume was).
    quilmo::LabelVolume fluid_mask;
    // The fourteen boundaries as found in the matrix rows (before the crop top
    // and the flatten offset are taken back): 14 x frames x columns.
    xt::xtensor<double, 3> curve_array;
};

class ModelUtilities {
public:
    virtual ~ModelUtilities() = default;

    // Reads and deciphers an enciphered model file (.enc, see ModelCipher.h).
    // Throws quilmo::FileNotFoundError when the file does not exist,
    // quilmo::OSError when it cannot be read, and ModelFileError (a
    // std::runtime_error) for a wrong key or a damaged file.
    virtual ModelBytes loadDLModel(const std::string& path, const std::string& key) const = 0;

    // Runs the network over a volume (frames x rows x columns, values 0..1) and
    // returns the class labels, the volume's shape. Throws std::invalid_argument
    // for a volume that is not three-dimensional or empty, an input shape that
    // does not fit it, or a channel count other than 1 and 3; std::runtime_error
    // when the model fails or its output is not N x 16 x H x W.
    virtual quilmo::LabelVolume runModel(InferenceSession& session, const quilmo::Array& volume,
                                         const InputShape& input_shape) const = 0;

    // Turns class labels (frames x rows x columns) into boundaries and fluid.
    // A boundary k is the number of rows of the A-scan above it, that is the
    // rows whose label is below k (fluid rows count as the layer above them), so
    // the fourteen boundaries are always in depth order. Rows go back to the
    // uncropped volume by adding crop_top and, for a flattened volume, to the
    // unflattened one by taking off the flatten offset (whole rows, half to even).
    // Throws std::invalid_argument for a matrix that is not three-dimensional or
    // an offset array whose shape is not frames x columns of the matrix.
    virtual GeneratedCurves generateCurve(const quilmo::LabelVolume& layerSegMat, const std::string& permute,
                                          const std::string& flip, const quilmo::FlattenOffset& flatten_offset,
                                          std::int64_t flatten_baseline, bool is_flatten,
                                          std::int64_t crop_top) const = 0;
};

}  // namespace modelutils

extern "C" {
// The module's model utilities object; lives as long as the module is loaded.
const modelutils::ModelUtilities* quilmo_model_utils();
}
