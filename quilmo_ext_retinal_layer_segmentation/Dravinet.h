#pragma once
// The plug-in's entry module: the extension object the host talks to.

#include <functional>
#include <optional>
#include <string>

#include <QLoggingCategory>

#include "ModelUtils.h"
#include "quilmo/CurveData.h"
#include "quilmo/Value.h"
#include "quilmo/utils/utilsONNXProvider.h"
#include "quilmo_extension_sdk/BaseExtension.h"

class QWidget;

namespace dravinet {
// The module's logger, "quilmo_ext_retinal_layer_segmentation.Dravinet".
const QLoggingCategory& logger();
// Folder that holds this module (the package root).
std::string package_dir();
// True when the optional model utilities module was loaded at start-up.
bool model_utils_loaded();
// Handle of the model utilities module, or nullptr when absent.
void* model_utils_handle();

using InferenceSession = quilmo::utils::utilsONNXProvider::InferenceSession;
using InferenceSessionPtr = quilmo::utils::utilsONNXProvider::InferenceSessionPtr;

// What the engine's static operations use of the host and the package: the
// host's session factory, the model file manager, the model utilities object
// (nullptr when its module did not load) and the package root that holds
// extension.json and model/.
struct EngineServices {
    std::function<quilmo::ValueList()> get_available_devices;
    std::function<InferenceSessionPtr(const quilmo::utils::utilsONNXProvider::ModelBytes& model_bytes, int device_id,
                                      bool prefer_gpu, const std::string& optimization_level)>
        create_onnx_session;
    std::function<std::optional<std::string>()> get_model_file_path;
    const modelutils::ModelUtilities* utils = nullptr;
    std::string package_dir;
};

// The services bound to the real host, package root and model utilities module.
EngineServices default_engine_services();
// Test hook: the engine uses `services` until the next call; returns the ones in use before.
EngineServices set_engine_services_for_testing(EngineServices services);
}  // namespace dravinet

// Results of FundavoExtension::run_retinal_layer_segmentation.
struct LayerSegmentationResult {
    quilmo::CurveDataPtr curve_data;    // curves at the input's frames and columns; volume_size = input shape
    quilmo::LabelVolume fluid_mask;     // fluid labels, exactly the input's shape
    quilmo::LabelVolumePtr layerSegMat; // class labels of the prepared (halved, cropped) volume as the model gave them
};

// Extension wrapper for Fundavo toolbox.
class FundavoExtension : public quilmo_extension_sdk::BaseExtension {
public:
    FundavoExtension();

    std::string get_version() const override;
    std::string get_description() const override;
    std::string get_category() const override;
    // A new main tool window with `parentWindow` = parent and this object's app_context;
    // further named values are passed on ("theme" is understood, others ignored).
    // A further "parentWindow" or "app_context" is refused with TypeError.
    QWidget* create_widget(QWidget* parent = nullptr,
                           const quilmo_extension_sdk::WidgetArgs& args = {}) override;

    // The segmentation engine. Integer parameters are taken as numbers and cut
    // toward zero; a number that is not finite or does not fit is refused with
    // quilmo::TypeError naming the parameter, before anything runs.

    // Device number of the first device whose provider is not the CPU's
    // (0 when that record has no "device_id"), else -1.
    static int get_first_available_gpu();

    // A new inference session on the chosen device: device_id -1 picks the first
    // record whose "device_id" is not -1 (none: device 0 with prefer_gpu false).
    // input_channels 1 loads the sparse model of the package, any other value the
    // full model of the model file manager. A missing model file is passed on as
    // quilmo::FileNotFoundError; any other failure as a std::runtime_error
    // "Failed to create model session: ..." that nests the cause.
    static dravinet::InferenceSessionPtr get_model_session(bool prefer_gpu = true, double device_id = -1,
                                                 double input_channels = 3);

    // Whole-volume segmentation of an OCT volume (frames x depth x columns); the
    // caller's volume is never modified. crop_bottom 0 crops to the retina
    // automatically; otherwise rows crop_top .. crop_bottom-1 go to the model.
    // A null or not three-dimensional volume gives std::invalid_argument; any
    // later failure a std::runtime_error "Layer segmentation failed: ..." that
    // nests the cause.
    static LayerSegmentationResult run_retinal_layer_segmentation(
        dravinet::InferenceSession& session, const quilmo::ArrayPtr& input_volume_array, double input_channels = 3,
        const std::string& permute = "0,1,2", const std::string& flip = "None", double flatten_offset = 0,
        double flatten_baseline = -1, bool is_flatten = false, double crop_top = 0, double crop_bottom = 0);

    // Curves and fluid labels from class labels the caller holds; the results of
    // the model utilities unchanged. A null or not three-dimensional matrix gives
    // std::invalid_argument; any later failure a std::runtime_error "Curve
    // generation failed: ..." that nests the cause.
    static modelutils::GeneratedCurves generate_curve(const quilmo::LabelVolumePtr& layerSegMat,
                                                      const std::string& permute = "0,1,2",
                                                      const std::string& flip = "None", double flatten_offset = 0,
                                                      double flatten_baseline = -1, bool is_flatten = false,
                                                      double crop_top = 0);
};

extern "C" {
int quilmo_extension_init(const char* host_module_dir, char* error, unsigned long error_size);
const char* const* quilmo_extension_exports();
quilmo_extension_sdk::BaseExtension* quilmo_create_extension(const char* class_name);
}
