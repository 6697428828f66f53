#include "ViewSegmentation.h"

#include <dlfcn.h>

#include <cmath>
#include <stdexcept>

#include "Voskar.h"
#include "quilmo/Errors.h"
#include "quilmo/utils/DataProcessing.h"

namespace lamivor {

namespace dp = quilmo::utils::DataProcessing;

namespace {

std::string text_of(const quilmo::Value& v) {
    if (v.is_string()) return v.as_string();
    if (v.is_int()) return std::to_string(v.as_int());
    if (v.is_double()) return std::to_string(v.as_double());
    return v.kind_name();
}

int whole_device_number(const quilmo::Value& v) {
    if (v.is_int()) return static_cast<int>(v.as_int());
    if (v.is_double() && std::isfinite(v.as_double()) && std::trunc(v.as_double()) == v.as_double())
        return static_cast<int>(v.as_double());
    throw quilmo::TypeError(std::string("'device_id' must be a whole number, not ") + text_of(v));
}

const modelutils::ModelUtilities& package_model_utils(const std::string& package_root) {
    const std::string path = package_root + "/utils/libutils.so";
    // The entry module has usually loaded it already; this hands back the same module.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = dlerror();
        throw quilmo::ImportError(err ? err : "cannot load " + path);
    }
    using Getter = const modelutils::ModelUtilities* (*)();
    auto getter = reinterpret_cast<Getter>(dlsym(handle, "quilmo_model_utils"));
    const modelutils::ModelUtilities* utils = getter ? getter() : nullptr;
    if (!utils) throw quilmo::ImportError("cannot import name 'quilmo_model_utils' from " + path);
    return *utils;
}

}  // namespace

DeviceChoice choose_device(int index, const quilmo::ValueList& devices) {
    if (index == 0) return {0, true, "Using AUTO device selection - best available device will be chosen"};
    if (index < 0 || static_cast<std::size_t>(index) > devices.size())
        throw std::out_of_range("The device choice " + std::to_string(index) + " names none of the " +
                                std::to_string(devices.size()) + " devices");
    const quilmo::Value& entry = devices[static_cast<std::size_t>(index) - 1];
    if (!entry.is_map()) throw quilmo::TypeError("a device record must be a dict, not " + std::string(entry.kind_name()));
    const quilmo::ValueMap& record = entry.as_map();
    const std::string provider = text_of(record.at("provider"));
    const int device_id = whole_device_number(record.at("device_id"));
    return {device_id, provider != "CPUExecutionProvider",
            "Using device: " + text_of(record.at("name")) + " (provider: " + provider +
                ", device_id: " + std::to_string(device_id) + ")"};
}

SessionServices default_session_services(const std::string& package_root) {
    SessionServices s;
    s.get_model_file_path = [] { return voskar::get_model_file_path(); };
    s.create_onnx_session = [](const ModelBytes& bytes, int device_id, bool prefer_gpu, const std::string& level) {
        return quilmo::utils::utilsONNXProvider::create_onnx_session(bytes, device_id, prefer_gpu, level);
    };
    s.package_root = package_root;
    s.model_utils = package_model_utils;
    return s;
}

InferenceSessionPtr create_view_session(const SessionServices& services, bool sparse, const DeviceChoice& device) {
    const std::string path = segpipeline::model_file_path(services.package_root, sparse, services.get_model_file_path);
    if (!services.model_utils) throw std::runtime_error("The model utilities are not available");
    const ModelBytes bytes =
        services.model_utils(services.package_root).loadDLModel(path, segpipeline::model_access_key(services.package_root));
    if (!services.create_onnx_session) throw std::runtime_error("No inference-session factory");
    InferenceSessionPtr session = services.create_onnx_session(bytes, device.device_id, device.prefer_gpu, "basic");
    if (!session) throw std::runtime_error("The session factory returned no session");
    return session;
}

bool record_has_segmentation(const quilmo::CurveData& record) {
    for (const char* key : {"RPEBM", "ILM"}) {
        const auto it = record.curves.find(key);
        if (it == record.curves.end()) continue;
        for (double v : it->second)
            if (v != 0.0) return true;
    }
    return false;
}

SegmentationOutcome segment_displayed_volume(const modelutils::ModelUtilities& utils, InferenceSession& session,
                                             const quilmo::CurveDataDict& records, const SegmentationRequest& request,
                                             const segpipeline::StageCallback& on_stage) {
    if (!request.volume) throw std::invalid_argument("No OCT volume to segment");
    const quilmo::Array& volume = *request.volume;
    if (volume.dimension() != 3)
        throw std::invalid_argument("The OCT volume must be 3D, got shape: " +
                                    dp::shape_text({volume.shape().begin(), volume.shape().end()}));
    const std::size_t depth = volume.shape()[1];
    if (request.roi) segpipeline::check_crop_rows(*request.roi, static_cast<std::int64_t>(depth));

    SegmentationOutcome out;
    out.key = dp::generate_curve_dict_key(request.permute, request.flip);
    const auto replaced = records.records.find(out.key);
    if (replaced == records.records.end() || !replaced->second)
        throw std::runtime_error("No segmentation record under the transform key " + out.key);

    // The offset in the display's geometry, as the flatten step gives it to every
    // record; a display whose permutation moved the depth axis has none.
    const std::optional<quilmo::FlattenOffset> shown =
        dp::display_flatten_offset(request.flatten_offset, request.permute, request.flip);
    if (!shown && request.is_flatten)
        throw std::invalid_argument("A flattened display needs the depth rows on the second axis; the permutation " +
                                    request.permute + " moves them");

    segpipeline::PipelineInput in;
    in.volume = &volume;
    in.input_channels = request.input_channels;
    in.permute = request.permute;
    in.flip = request.flip;
    in.flatten_offset = shown ? *shown : quilmo::FlattenOffset(0.0);
    in.flatten_baseline = dp::display_flatten_baseline(request.flatten_baseline, depth, request.permute, request.flip);
    in.is_flatten = request.is_flatten;
    in.crop = request.roi;
    in.record_volume_size = replaced->second->volume_size;
    in.record_flatten_offset = shown ? *shown : quilmo::FlattenOffset(0.0);
    auto result = segpipeline::run_segmentation(utils, session, in, on_stage);

    out.record = std::move(result.curve_data);
    out.fluid = std::make_shared<const quilmo::LabelVolume>(std::move(result.fluid_mask));
    out.crop = result.crop;
    return out;
}

}  // namespace lamivor
