/*
 * Links the view to the segmentation pipeline. It picks a device, builds an inference session from
 * the package's model utilities, checks a display request and turns it into pipeline input, and
 * runs that input. The blocking run takes the shared session lock only for the model stage. It
 * reports crop, stage and frame progress and stops at the next batch or stage once a stop is
 * requested. BackgroundTask runs such work on its own thread. It keeps any exception for the owner
 * to read after done_ is set.
 */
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
    // Used for device records and error messages: strings pass through, numbers are printed, and
    // any other kind gives its kind name.
    if (v.is_string()) return v.as_string();
    if (v.is_int()) return std::to_string(v.as_int());
    if (v.is_double()) return std::to_string(v.as_double());
    return v.kind_name();
}

int whole_device_number(const quilmo::Value& v) {
    if (v.is_int()) return static_cast<int>(v.as_int());
    // A double counts only when finite and whole: 1.0 gives 1, while 1.5 or infinity falls through
    // to the TypeError.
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
    // A missing symbol and a getter returning null both end in the same ImportError.
    const modelutils::ModelUtilities* utils = getter ? getter() : nullptr;
    if (!utils) throw quilmo::ImportError("cannot import name 'quilmo_model_utils' from " + path);
    return *utils;
}

}  // namespace

DeviceChoice choose_device(int index, const quilmo::ValueList& devices) {
    // Choice 0 means automatic selection, with device 0 and GPU preferred.
    if (index == 0) return {0, true, "Using AUTO device selection - best available device will be chosen"};
    if (index < 0 || static_cast<std::size_t>(index) > devices.size())
        throw std::out_of_range("The device choice " + std::to_string(index) + " names none of the " +
                                std::to_string(devices.size()) + " devices");
    // Choices are 1-based over the list: choice 2 with three devices reads devices[1].
    const quilmo::Value& entry = devices[static_cast<std::size_t>(index) - 1];
    if (!entry.is_map()) throw quilmo::TypeError("a device record must be a dict, not " + std::string(entry.kind_name()));
    const quilmo::ValueMap& record = entry.as_map();
    const std::string provider = text_of(record.at("provider"));
    const int device_id = whole_device_number(record.at("device_id"));
    // The GPU is preferred for every provider except the CPU execution provider.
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
    // A plain function, so the library is loaded only when a session is made, not when the
    // services are built.
    s.model_utils = package_model_utils;
    return s;
}

InferenceSessionPtr create_view_session(const SessionServices& services, bool sparse, const DeviceChoice& device) {
    // The model path is resolved before the utilities are checked, so path errors come first.
    const std::string path = segpipeline::model_file_path(services.package_root, sparse, services.get_model_file_path);
    if (!services.model_utils) throw std::runtime_error("The model utilities are not available");
    // The model bytes are loaded through the package's utilities with the package's access key,
    // then handed to the session factory with optimisation level "basic".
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
        // Any value other than 0.0 counts, NaN included, because NaN != 0.0 is true.
        for (double v : it->second)
            if (v != 0.0) return true;
    }
    return false;
}

SegmentationSource segmentation_source(const SegmentationRequest& request, const quilmo::CurveDataDictPtr& records,
                                       const std::string& key) {
    SegmentationSource source;
    source.is_flatten = request.is_flatten;
    source.volume = request.volume;
    source.flatten_offset = request.flatten_offset;
    source.flatten_baseline = request.flatten_baseline;
    source.permute = request.permute;
    source.flip = request.flip;
    source.records = records;
    // Without records or a non-null record under key, only the request's fields are filled and the
    // record fields keep their defaults.
    if (!records) return source;
    const auto it = records->records.find(key);
    if (it == records->records.end() || !it->second) return source;
    source.replaced = it->second;
    source.volume_size = it->second->volume_size;
    source.record_flatten_offset = it->second->flatten_offset;
    source.record_flatten_baseline = it->second->flatten_baseline;
    return source;
}

PreparedSegmentation prepare_segmentation(const quilmo::CurveDataDict& records, const SegmentationRequest& request) {
    if (!request.volume) throw std::invalid_argument("No OCT volume to segment");
    const quilmo::Array& volume = *request.volume;
    // The checks run in order: volume present, three dimensions, crop rows within the depth,
    // record for the transform key, offset usable.
    if (volume.dimension() != 3)
        throw std::invalid_argument("The OCT volume must be 3D, got shape: " +
                                    dp::shape_text({volume.shape().begin(), volume.shape().end()}));
    const std::size_t depth = volume.shape()[1];
    if (request.roi) segpipeline::check_crop_rows(*request.roi, static_cast<std::int64_t>(depth));

    PreparedSegmentation out;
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

    out.volume = request.volume;
    segpipeline::PipelineInput& in = out.input;
    // Raw pointer into the volume held by out.volume; it stays valid as long as the
    // PreparedSegmentation keeps that shared pointer.
    in.volume = out.volume.get();
    in.input_channels = request.input_channels;
    in.permute = request.permute;
    in.flip = request.flip;
    // The zero offset is reached only when the display is not flattened, since the flattened case
    // without an offset threw above.
    in.flatten_offset = shown ? *shown : quilmo::FlattenOffset(0.0);
    in.flatten_baseline = dp::display_flatten_baseline(request.flatten_baseline, depth, request.permute, request.flip);
    in.is_flatten = request.is_flatten;
    in.crop = request.roi;
    in.record_volume_size = replaced->second->volume_size;
    in.record_flatten_offset = shown ? *shown : quilmo::FlattenOffset(0.0);
    const std::size_t frames = volume.shape()[0];
    // For a halved scan the model sees half the frames, for example 98 frames become 49.
    out.model_frames = segpipeline::is_halved(frames, volume.shape()[2]) ? frames / 2 : frames;
    return out;
}

SegmentationOutcome run_prepared_segmentation(const modelutils::ModelUtilities& utils, InferenceSession& session,
                                              const PreparedSegmentation& prepared,
                                              const segpipeline::StageCallback& on_stage) {
    auto result = segpipeline::run_segmentation(utils, session, prepared.input, on_stage);
    SegmentationOutcome out;
    out.key = prepared.key;
    out.record = std::move(result.curve_data);
    // The fluid mask is moved into shared const storage so that several holders can read it
    // without copying.
    out.fluid = std::make_shared<const quilmo::LabelVolume>(std::move(result.fluid_mask));
    out.crop = result.crop;
    return out;
}

SegmentationOutcome segment_displayed_volume(const modelutils::ModelUtilities& utils, InferenceSession& session,
                                             const quilmo::CurveDataDict& records, const SegmentationRequest& request,
                                             const segpipeline::StageCallback& on_stage) {
    return run_prepared_segmentation(utils, session, prepare_segmentation(records, request), on_stage);
}

namespace {

// Hands every batch to the session it stands for; stops before a batch once
// a stop is requested and counts the frames of each batch done.
class ReportingSession final : public InferenceSession {
public:
    ReportingSession(InferenceSession& inner, const std::stop_token& stop, std::atomic<std::size_t>& frames_done)
        : inner_(inner), stop_(stop), frames_done_(frames_done) {}

    quilmo::Array run(const quilmo::Array& input) override {
        // Checked before each batch, so a stop ends the run at the next batch rather than in the
        // middle of one.
        if (stop_.stop_requested()) throw RunStopped();
        quilmo::Array scores = inner_.run(input);
        // Frames are counted only after the inner run returns, so a failing batch adds nothing.
        if (input.dimension() > 0) frames_done_ += input.shape()[0];
        return scores;
    }
    int device_id() const override { return inner_.device_id(); }
    bool uses_gpu() const override { return inner_.uses_gpu(); }

private:
    InferenceSession& inner_;
    std::stop_token stop_;
    std::atomic<std::size_t>& frames_done_;
};

}  // namespace

SegmentationOutcome run_prepared_segmentation(const modelutils::ModelUtilities& utils, InferenceSession& session,
                                              std::mutex& session_lock, const PreparedSegmentation& prepared,
                                              SegmentationProgress& progress, std::stop_token stop) {
    // An early stop throws before the lock is touched.
    if (stop.stop_requested()) throw RunStopped();
    // Deferred, so the session is held only between the RunningModel and GeneratingCurves stages.
    // If RunStopped is thrown in between, the lock's destructor releases it.
    std::unique_lock<std::mutex> lock(session_lock, std::defer_lock);
    ReportingSession reporting(session, stop, progress.frames_done);
    return run_prepared_segmentation(
        utils, reporting, prepared, [&](segpipeline::Stage stage, const segpipeline::CropRows& rows) {
            if (stop.stop_requested()) throw RunStopped();
            if (stage == segpipeline::Stage::Cropped) {
                progress.crop_top = rows.top;
                progress.crop_bottom = rows.bottom;
            }
            // The session is taken for the model run and given back before the curves are made.
            if (stage == segpipeline::Stage::RunningModel) lock.lock();
            if (stage == segpipeline::Stage::GeneratingCurves) lock.unlock();
            progress.stage = static_cast<int>(stage);
        });
}

BackgroundTask::BackgroundTask(std::function<void(std::stop_token)> work)
    : thread_([this, work = std::move(work)](std::stop_token stop) {
          try {
              work(stop);
          } catch (...) {
              // Every exception is kept rather than lost on the worker thread.
              failure_ = std::current_exception();
          }
          // The release store makes failure_ visible to a thread that reads done_ with acquire
          // before reading failure_.
          done_.store(true, std::memory_order_release);
      }) {}

BackgroundTask::~BackgroundTask() {
    // Requests the stop first so that work checking its token can return, and then waits for the
    // thread to finish.
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

}  // namespace lamivor
