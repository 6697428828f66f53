#pragma once
// The layer segmentation view's AI segmentation without its widgets: the
// device choice of the device combo box, the inference session, and the
// segmentation of the displayed volume through the shared segmentation
// pipeline with the view's own inputs (region of interest, the record it
// replaces, the main window's flatten state in the display's geometry).
// Nothing here writes into the main window: the caller commits the outcome.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ModelUtils.h"
#include "SegmentationPipeline.h"
#include "quilmo/Array.h"
#include "quilmo/CurveData.h"
#include "quilmo/Value.h"
#include "quilmo/utils/utilsONNXProvider.h"

namespace lamivor {

using InferenceSession = quilmo::utils::utilsONNXProvider::InferenceSession;
using InferenceSessionPtr = quilmo::utils::utilsONNXProvider::InferenceSessionPtr;
using ModelBytes = quilmo::utils::utilsONNXProvider::ModelBytes;

// What a device combo box index asks of the session factory.
struct DeviceChoice {
    int device_id = 0;
    bool prefer_gpu = true;
    std::string log_line;  // information line naming the choice
};

// Index 0 ("AUTO"): device 0, GPU preferred. Index k >= 1: entry k - 1 of
// `devices` (records with "provider", "device_id" and "name"), a GPU preferred
// unless its provider is the CPU's. Throws std::out_of_range for an index that
// names no entry and quilmo::TypeError for a record without a whole device number.
DeviceChoice choose_device(int index, const quilmo::ValueList& devices);

// What the session step uses of the host and the package.
struct SessionServices {
    // The model file manager's path of the full model, none when unavailable.
    std::function<std::optional<std::string>()> get_model_file_path;
    std::function<InferenceSessionPtr(const ModelBytes& model_bytes, int device_id, bool prefer_gpu,
                                      const std::string& optimization_level)>
        create_onnx_session;
    // The model utilities of the package at a root; throws when their module cannot be loaded.
    std::function<const modelutils::ModelUtilities&(const std::string& package_root)> model_utils;
    // Folder holding extension.json and model/.
    std::string package_root;
};

// The host's session factory, the model file manager and the model utilities
// module of the package at `package_root`.
SessionServices default_session_services(const std::string& package_root);

// Loads the sparse (single-channel) or the full model with the package's access
// key and makes a session on the chosen device ("basic" optimisation). Throws on
// any failure; the access key never appears in a message.
InferenceSessionPtr create_view_session(const SessionServices& services, bool sparse, const DeviceChoice& device);

// True when boundary "RPEBM" or "ILM" holds a non-zero depth; a missing
// boundary counts as all zero.
bool record_has_segmentation(const quilmo::CurveData& record);

// The displayed volume and what the main window and its form say about it.
struct SegmentationRequest {
    quilmo::ArrayPtr volume;          // the flattened display when is_flatten, else the plain one
    bool is_flatten = false;
    quilmo::FlattenOffset flatten_offset = 0.0;  // the main window's, as loaded
    int flatten_baseline = -1;                   // the main window's, as loaded
    std::optional<segpipeline::CropRows> roi;    // region of interest; none: crop automatically
    std::string permute = "0,1,2";
    std::string flip = "None";
    std::int64_t input_channels = 3;
};

struct SegmentationOutcome {
    std::string key;                  // transform key the record belongs under
    quilmo::CurveDataPtr record;      // frames x columns of the display, unflattened depth rows
    quilmo::LabelVolumePtr fluid;     // the displayed volume's shape, unflattened
    segpipeline::CropRows crop;       // rows the model saw
};

// Segments the displayed volume. The new record takes the volume size of the
// record it replaces (the one `records` holds under the transform key) and the
// flatten offset and baseline in the display's geometry, the ones the flatten
// step gives every record (DataProcessing::display_flatten_offset); none (0
// and -1) when the permutation moves the depth axis. Throws std::invalid_argument for a
// missing volume, an invalid region of interest or transform texts, a
// std::runtime_error naming the key when no record is there to replace, and
// passes on the pipeline's failures; nothing is changed by a failure.
SegmentationOutcome segment_displayed_volume(const modelutils::ModelUtilities& utils, InferenceSession& session,
                                             const quilmo::CurveDataDict& records, const SegmentationRequest& request,
                                             const segpipeline::StageCallback& on_stage = {});

}  // namespace lamivor
