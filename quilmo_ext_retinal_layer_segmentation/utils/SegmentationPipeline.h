#pragma once
// The whole-volume layer segmentation, shared by the stand-alone engine of the
// entry module and the layer segmentation view: halving of very large volumes,
// intensity scaling, crop to the retina, the model run, curve generation and
// the way back to the volume's geometry. No widgets: the view reports progress
// through the stage callback.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ModelUtils.h"
#include "quilmo/Array.h"
#include "quilmo/CurveData.h"

namespace segpipeline {

// A volume is halved in frames and columns when both are at least this large.
inline constexpr std::size_t kHalvingThreshold = 640;
// Whether a volume of `frames` x depth x `columns` goes to the model halved.
inline bool is_halved(std::size_t frames, std::size_t columns) {
    return frames >= kHalvingThreshold && columns >= kHalvingThreshold;
}
// Minimum height of the automatic crop, in depth rows.
inline constexpr std::int64_t kMinCropHeight = 416;

// Depth rows of the model input: top .. bottom-1 of the (possibly halved) volume.
struct CropRows {
    std::int64_t top = 0;
    std::int64_t bottom = 0;
};

enum class Stage {
    Cropped,         // the crop rows are known (before the model runs)
    RunningModel,    // the model is about to run
    GeneratingCurves // curves are about to be generated
};

struct PipelineInput {
    const quilmo::Array* volume = nullptr;  // frames x depth x columns; never modified
    std::int64_t input_channels = 3;
    std::string permute = "0,1,2";
    std::string flip = "None";
    // Offset the volume was flattened with: a number, or frames x columns of the volume.
    quilmo::FlattenOffset flatten_offset = 0.0;
    std::int64_t flatten_baseline = -1;
    bool is_flatten = false;
    // Crop rows chosen by the caller (rows of the volume); none: found automatically.
    std::optional<CropRows> crop;
    // Written into the record before it is resampled back.
    std::vector<std::size_t> record_volume_size;
    quilmo::FlattenOffset record_flatten_offset = 0.0;
};

struct PipelineResult {
    // Curves at the volume's frames and columns, rows of the uncropped, unflattened volume.
    quilmo::CurveDataPtr curve_data;
    // Fluid labels with exactly the volume's shape; taken back to the unflattened
    // geometry when the volume was flattened with an offset array.
    quilmo::LabelVolume fluid_mask;
    // The model's class labels for the prepared (halved, cropped) volume.
    quilmo::LabelVolumePtr layerSegMat;
    CropRows crop;   // rows used
    bool resized = false;
};

using StageCallback = std::function<void(Stage, const CropRows&)>;

// Throws std::invalid_argument unless 0 <= top < bottom <= depth: caller crop
// rows that would give the model an empty or out-of-volume crop.
void check_crop_rows(const CropRows& rows, std::int64_t depth);

// Runs the segmentation. Throws std::invalid_argument for a volume that is not
// three-dimensional or empty, for caller crop rows that check_crop_rows refuses
// (before anything is computed), and passes on the failures of the routines it calls.
PipelineResult run_segmentation(const modelutils::ModelUtilities& utils, modelutils::InferenceSession& session,
                                const PipelineInput& input, const StageCallback& on_stage = {});

// File name of the single-channel model in the package's model folder.
inline constexpr const char* kSparseModelFile = "layersegmodel_sparse.enc";

// The model file to load: the package's single-channel model (sparse) or the
// full model that `full_model_path` provides (the model file manager's path,
// none when it cannot make the file available). Throws std::runtime_error when
// there is no full model path and quilmo::FileNotFoundError when the file does
// not exist.
std::string model_file_path(const std::string& package_root, bool sparse,
                            const std::function<std::optional<std::string>()>& full_model_path);

// The model access key: "model_access_key" of extension.json in the package root.
// Throws std::runtime_error when the file cannot be read or holds no such text.
std::string model_access_key(const std::string& package_root);

}  // namespace segpipeline
