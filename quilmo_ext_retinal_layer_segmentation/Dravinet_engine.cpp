// The segmentation engine: the static operations of FundavoExtension.

#include <dlfcn.h>

#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "Dravinet.h"
#include "SegmentationPipeline.h"
#include "Voskar.h"
#include "quilmo/Errors.h"
#include "quilmo/Rounding.h"
#include "quilmo/utils/DataProcessing_engine.h"

namespace dravinet {

namespace {

// Holds a replacement set by the test hook; while it is empty, each call builds the default
// services afresh.
std::mutex g_services_mutex;
std::optional<EngineServices> g_services;

// The caller gets a copy, so a test that swaps the services midway cannot change the set an
// operation already uses. With no replacement, the defaults are rebuilt on every call, and that
// repeats the dlsym lookup of the utilities getter each time.
EngineServices services() {
    std::lock_guard<std::mutex> lock(g_services_mutex);
    if (!g_services) return default_engine_services();
    return *g_services;
}

// Example: 3000000000 is above 2147483647, so it is refused with a TypeError rather than wrapping
// to a negative int.
int int_in_range(const char* name, std::int64_t value) {
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw quilmo::TypeError(std::string("'") + name + "' is out of the integer range: " + std::to_string(value));
    return static_cast<int>(value);
}

// An integer argument given as a number: cut toward zero; NaN, infinity and
// numbers beyond the integer range are refused as the wrong kind.
int int_argument(const char* name, double value) {
    // Truncation goes toward zero, so 2.9 gives 2 and -2.9 gives -2. Any exception from
    // trunc_to_int, such as for NaN, infinity or a value beyond its range, becomes a TypeError
    // that names the parameter.
    std::int64_t whole = 0;
    try {
        whole = quilmo::trunc_to_int(value);
    } catch (const std::exception&) {
        throw quilmo::TypeError(std::string("'") + name + "' must be an integer, not the float " +
                                std::to_string(value));
    }
    return int_in_range(name, whole);
}

// A device number read from a device record.
int device_number(const quilmo::Value& v) {
    // A boolean counts as 0 or 1, an int is only range-checked, and a double is truncated like an
    // argument (2.0 gives 2, 1.7 gives 1); a string, null, list or map is refused.
    if (v.is_bool()) return v.as_bool() ? 1 : 0;
    if (v.is_int()) return int_in_range("device_id", v.as_int());
    if (v.is_double()) return int_argument("device_id", v.as_double());
    throw quilmo::TypeError(std::string("'device_id' must be an integer, not ") + v.kind_name());
}

// Text of a record value for the log.
std::string value_text(const quilmo::Value& v) {
    // Null, true and false are spelled None, True and False; lists and maps show only their kind
    // name.
    if (v.is_string()) return v.as_string();
    if (v.is_null()) return "None";
    if (v.is_bool()) return v.as_bool() ? "True" : "False";
    if (v.is_int()) return std::to_string(v.as_int());
    if (v.is_double()) return std::to_string(v.as_double());
    return v.kind_name();
}

const quilmo::ValueMap& record_of(const quilmo::Value& v) {
    if (!v.is_map()) throw quilmo::TypeError(std::string("a device record must be a dict, not ") + v.kind_name());
    return v.as_map();
}

// Only an int -1 or a double -1.0 matches. A string "-1" does not, so a record holding one counts
// as a device.
bool is_minus_one(const quilmo::Value& v) {
    if (v.is_int()) return v.as_int() == -1;
    if (v.is_double()) return v.as_double() == -1.0;
    return false;  // a boolean or another kind never equals -1
}

// s.utils is nullptr when the utils library did not load at start-up; every operation that needs
// it fails here, inside its try block, so the error reaches the caller wrapped with that
// operation's prefix.
const modelutils::ModelUtilities& require_utils(const EngineServices& s) {
    if (!s.utils) throw std::runtime_error("The model utilities module (utils) is not loaded");
    return *s.utils;
}

// This must only be called from inside a catch block, because the bare throw rethrows the
// exception being handled. The cause's message is logged, and a runtime_error "prefix + message"
// is thrown with the cause nested, where std::rethrow_if_nested can reach it; a non-standard
// exception gives "unknown error".
[[noreturn]] void fail_wrapped(const char* prefix) {
    std::string message;
    try {
        throw;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "unknown error";
    }
    qCCritical(logger(), "%s%s", prefix, message.c_str());
    std::throw_with_nested(std::runtime_error(prefix + message));
}

}  // namespace

EngineServices default_engine_services() {
    EngineServices s;
    // Each call asks the host again, so the devices are listed afresh at every use.
    s.get_available_devices = [] { return quilmo::utils::utilsONNXProvider::get_available_devices(); };
    s.create_onnx_session = [](const quilmo::utils::utilsONNXProvider::ModelBytes& bytes, int device_id,
                               bool prefer_gpu, const std::string& level) {
        return quilmo::utils::utilsONNXProvider::create_onnx_session(bytes, device_id, prefer_gpu, level);
    };
    s.get_model_file_path = [] { return voskar::get_model_file_path(); };
    // The getter is found under the same symbol that start-up required of the library; with no
    // handle or no symbol, utils stays nullptr.
    if (void* handle = model_utils_handle()) {
        using Getter = const modelutils::ModelUtilities* (*)();
        if (auto getter = reinterpret_cast<Getter>(dlsym(handle, "quilmo_model_utils"))) s.utils = getter();
    }
    s.package_dir = package_dir();
    return s;
}

EngineServices set_engine_services_for_testing(EngineServices replacement) {
    std::lock_guard<std::mutex> lock(g_services_mutex);
    // The previous services (the last replacement, or fresh defaults) are returned, so a test can
    // restore them by passing them back.
    EngineServices previous = g_services ? *g_services : default_engine_services();
    g_services = std::move(replacement);
    return previous;
}

}  // namespace dravinet

using namespace dravinet;

int FundavoExtension::get_first_available_gpu() {
    // The first record whose provider is not the CPU's decides the result; a provider that is not
    // a string also counts as non-CPU.
    const EngineServices s = services();
    const quilmo::ValueList devices = s.get_available_devices();
    for (const auto& entry : devices) {
        // An entry that is not a map gives a TypeError, and record.at throws std::out_of_range
        // when a record lacks "provider" or "name".
        const quilmo::ValueMap& record = record_of(entry);
        const quilmo::Value& provider = record.at("provider");
        if (provider.is_string() && provider.as_string() == "CPUExecutionProvider") continue;
        const std::string name = value_text(record.at("name"));
        // Example: [{provider "CPUExecutionProvider"}, {provider "CUDAExecutionProvider", name
        // "X", device_id 1}] skips the first record and returns 1; without device_id, the second
        // would give 0.
        const int id = record.contains("device_id") ? device_number(record.at("device_id")) : 0;
        qCInfo(logger(), "GPU accelerator available: %s (device_id: %d)", name.c_str(), id);
        return id;
    }
    qCWarning(logger(), "No GPU accelerator detected. Will fall back to CPU.");
    return -1;
}

InferenceSessionPtr FundavoExtension::get_model_session(bool prefer_gpu, double device_id_arg,
                                                        double input_channels_arg) {
    // The arguments are converted before the try block, so a bad number escapes as an unwrapped
    // TypeError.
    int device_id = int_argument("device_id", device_id_arg);
    const int input_channels = int_argument("input_channels", input_channels_arg);
    const EngineServices s = services();
    try {
        // Auto-detection judges by device_id alone, not by provider as get_first_available_gpu
        // does, so a CPU record with device_id 0 is picked. Each record here must hold
        // "device_id", or record.at throws, and that error is wrapped.
        if (device_id == -1) {
            qCInfo(logger(), "device_id=-1 specified. Auto-detecting first available GPU...");
            const quilmo::ValueList devices = s.get_available_devices();
            const quilmo::ValueMap* gpu_device = nullptr;
            for (const auto& entry : devices) {
                const quilmo::ValueMap& record = record_of(entry);
                if (!is_minus_one(record.at("device_id"))) {
                    gpu_device = &record;
                    break;
                }
            }
            if (gpu_device) {
                device_id = device_number(gpu_device->at("device_id"));
                const std::string name = value_text(gpu_device->at("name"));
                qCInfo(logger(), "Auto-detected GPU: %s (device_id: %d)", name.c_str(), device_id);
            } else {
                qCWarning(logger(), "No GPU detected. Falling back to CPU execution.");
                // With no record left, the session is created on device 0 with prefer_gpu off,
                // whatever the caller asked for.
                device_id = 0;
                prefer_gpu = false;
            }
        }

        const std::string extension_dir = std::filesystem::absolute(s.package_dir).string();
        // input_channels == 1 selects the package's sparse model; any other value takes the full
        // model's path from the get_model_file_path callback.
        const std::string model_path =
            segpipeline::model_file_path(extension_dir, input_channels == 1, s.get_model_file_path);

        qCInfo(logger(), "Loading layer segmentation model from: %s", model_path.c_str());
        const auto& utils = require_utils(s);
        // Both the utilities check and the model read run inside the try block, so a missing utils
        // module or an unreadable model is wrapped like any other failure.
        const auto model_buffer = utils.loadDLModel(model_path, segpipeline::model_access_key(extension_dir));

        qCInfo(logger(), "Creating ONNX inference session (prefer_gpu=%s, device_id=%d)",
               prefer_gpu ? "True" : "False", device_id);
        // A null session from the factory becomes an error, so this method never returns nullptr.
        InferenceSessionPtr session = s.create_onnx_session(model_buffer, device_id, prefer_gpu, "basic");
        if (!session) throw std::runtime_error("The session factory returned no session");
        qCInfo(logger(), "Model session created successfully");
        return session;
    } catch (const quilmo::FileNotFoundError& e) {
        qCCritical(logger(), "Model file not found: %s", e.what());
        throw;
    } catch (...) {
        fail_wrapped("Failed to create model session: ");
    }
}

LayerSegmentationResult FundavoExtension::run_retinal_layer_segmentation(
    InferenceSession& session, const quilmo::ArrayPtr& input_volume_array, double input_channels_arg,
    const std::string& permute, const std::string& flip, double flatten_offset_arg, double flatten_baseline_arg,
    bool is_flatten, double crop_top_arg, double crop_bottom_arg) {
    // All five numbers are checked before the volume, so a bad argument is reported even when the
    // volume is also null.
    const int input_channels = int_argument("input_channels", input_channels_arg);
    const int flatten_offset = int_argument("flatten_offset", flatten_offset_arg);
    const int flatten_baseline = int_argument("flatten_baseline", flatten_baseline_arg);
    const int crop_top = int_argument("crop_top", crop_top_arg);
    const int crop_bottom = int_argument("crop_bottom", crop_bottom_arg);

    // These checks sit outside the try block, so they escape as an unwrapped
    // std::invalid_argument.
    if (!input_volume_array) throw std::invalid_argument("Input volume array cannot be None");
    const quilmo::Array& volume = *input_volume_array;
    const std::vector<std::size_t> raw_size(volume.shape().begin(), volume.shape().end());
    if (raw_size.size() != 3)
        throw std::invalid_argument("Input volume must be 3D, got shape: " + quilmo::utils::DataProcessing::shape_text(raw_size));

    const EngineServices s = services();
    try {
        qCInfo(logger(), "Running layer segmentation on volume with shape: %s",
               quilmo::utils::DataProcessing::shape_text(raw_size).c_str());
        segpipeline::PipelineInput in;
        in.volume = &volume;
        in.input_channels = input_channels;
        in.permute = permute;
        in.flip = flip;
        in.flatten_offset = static_cast<double>(flatten_offset);
        in.flatten_baseline = flatten_baseline;
        in.is_flatten = is_flatten;
        // crop_bottom 0 leaves the crop unset, and the pipeline then crops to the retina on its
        // own, ignoring crop_top. Example: crop_top 10 with crop_bottom 200 sends rows 10 to 199
        // to the model.
        if (crop_bottom != 0) in.crop = segpipeline::CropRows{crop_top, crop_bottom};
        // The curves are recorded against the raw input shape, not the halved and cropped one the
        // model sees.
        in.record_volume_size = raw_size;
        in.record_flatten_offset = static_cast<double>(flatten_offset);
        // The stage callback only logs; the crop rows it receives are not used.
        const auto on_stage = [](segpipeline::Stage stage, const segpipeline::CropRows&) {
            if (stage == segpipeline::Stage::RunningModel) qCInfo(logger(), "Running model inference...");
            if (stage == segpipeline::Stage::GeneratingCurves) qCInfo(logger(), "Generating layer boundaries...");
        };
        auto result = segpipeline::run_segmentation(require_utils(s), session, in, on_stage);
        qCInfo(logger(), "Layer segmentation completed successfully");
        // The three results are moved out of the pipeline's result and into the returned struct.
        return {std::move(result.curve_data), std::move(result.fluid_mask), std::move(result.layerSegMat)};
    } catch (...) {
        fail_wrapped("Layer segmentation failed: ");
    }
}

modelutils::GeneratedCurves FundavoExtension::generate_curve(const quilmo::LabelVolumePtr& layerSegMat,
                                                            const std::string& permute, const std::string& flip,
                                                            double flatten_offset_arg, double flatten_baseline_arg,
                                                            bool is_flatten, double crop_top_arg) {
    const int flatten_offset = int_argument("flatten_offset", flatten_offset_arg);
    const int flatten_baseline = int_argument("flatten_baseline", flatten_baseline_arg);
    const int crop_top = int_argument("crop_top", crop_top_arg);

    // As in the full run, these checks sit outside the try block and are not wrapped.
    if (!layerSegMat) throw std::invalid_argument("Layer segmentation matrix cannot be None");
    const std::vector<std::size_t> shape(layerSegMat->shape().begin(), layerSegMat->shape().end());
    if (shape.size() != 3)
        throw std::invalid_argument("Layer segmentation matrix must be 3D, got shape: " +
                                    quilmo::utils::DataProcessing::shape_text(shape));

    const EngineServices s = services();
    try {
        qCInfo(logger(), "Generating curves from segmentation matrix with shape: %s",
               quilmo::utils::DataProcessing::shape_text(shape).c_str());
        // The returned curves are exactly those of the utilities object; flatten_offset goes in as
        // a double, as it does in the pipeline.
        auto result = require_utils(s).generateCurve(*layerSegMat, permute, flip, static_cast<double>(flatten_offset),
                                                     flatten_baseline, is_flatten, crop_top);
        qCInfo(logger(), "Curve generation completed successfully");
        return result;
    } catch (...) {
        fail_wrapped("Curve generation failed: ");
    }
}
