#pragma once
// The layer segmentation view's AI segmentation without its widgets: the
// device choice of the device combo box, the inference session, and the
// segmentation of the displayed volume through the shared segmentation
// pipeline with the view's own inputs (region of interest, the record it
// replaces, the main window's flatten state in the display's geometry).
// Nothing here writes into the main window: the caller commits the outcome.
// The run can go on a thread of its own (BackgroundTask): it then reports its
// progress through a SegmentationProgress and stops between model batches
// when asked to.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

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

// What a run read of the main window's data: the request's volume, flatten
// state and transform, the record collection and the record under the
// run's transform key, with that record's own values which the result takes
// over or which flattening writes into it in place. A result belongs to the
// data on display only while all of these are as they were: the objects alone
// do not tell, since flattening writes into the records it holds and a plain
// display keeps its volume object.
struct SegmentationSource {
    bool is_flatten = false;
    quilmo::ArrayPtr volume;
    quilmo::FlattenOffset flatten_offset = 0.0;
    int flatten_baseline = -1;
    std::string permute;
    std::string flip;
    quilmo::CurveDataDictPtr records;
    quilmo::CurveDataPtr replaced;  // null when `records` holds nothing under the key
    std::vector<std::size_t> volume_size;
    quilmo::FlattenOffset record_flatten_offset = 0.0;
    int record_flatten_baseline = -1;

    bool operator==(const SegmentationSource&) const = default;
};

// The source of `request` over `records` (which may be null), with the record under `key`.
SegmentationSource segmentation_source(const SegmentationRequest& request, const quilmo::CurveDataDictPtr& records,
                                       const std::string& key);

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

// segment_displayed_volume in two halves: what reads the records and the
// request (on the thread that owns them), then the run itself, which needs
// nothing but what the first half kept.
struct PreparedSegmentation {
    std::string key;                    // transform key the record belongs under
    quilmo::ArrayPtr volume;            // kept alive for input.volume
    segpipeline::PipelineInput input;   // input.volume points at *volume
    std::size_t model_frames = 0;       // frames the model is given (after halving)
};
// Checks and failures as segment_displayed_volume, before anything runs.
PreparedSegmentation prepare_segmentation(const quilmo::CurveDataDict& records, const SegmentationRequest& request);
SegmentationOutcome run_prepared_segmentation(const modelutils::ModelUtilities& utils, InferenceSession& session,
                                              const PreparedSegmentation& prepared,
                                              const segpipeline::StageCallback& on_stage = {});

// Raised inside a run that was asked to stop.
class RunStopped : public std::runtime_error {
public:
    RunStopped() : std::runtime_error("The AI segmentation was stopped") {}
};

// What a run on another thread has got to, for the thread that shows it.
// Written by the run only; `stage` is set after the crop rows it covers.
struct SegmentationProgress {
    static constexpr int kNotStarted = -1;
    std::atomic<int> stage{kNotStarted};  // the last segpipeline::Stage reached, as a number
    std::atomic<std::int64_t> crop_top{0};
    std::atomic<std::int64_t> crop_bottom{0};
    std::atomic<std::size_t> frames_done{0};  // frames the model has labelled

    bool reached(segpipeline::Stage s) const { return stage.load() >= static_cast<int>(s); }
};

// run_prepared_segmentation that records its stages, crop rows and finished
// model frames in `progress`, and throws RunStopped at the next stage or model
// batch once `stop` is requested. `session_lock` is held while the model runs,
// so that one session serves one run at a time.
SegmentationOutcome run_prepared_segmentation(const modelutils::ModelUtilities& utils, InferenceSession& session,
                                              std::mutex& session_lock, const PreparedSegmentation& prepared,
                                              SegmentationProgress& progress, std::stop_token stop);

// A piece of work on a thread of its own. The owner's thread asks whether it
// is done and then for its failure, if any; results travel through whatever
// the work writes to (it is done writing once done() is true). Destroying the
// task asks the work to stop and waits for it to end.
class BackgroundTask {
public:
    explicit BackgroundTask(std::function<void(std::stop_token)> work);
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    bool done() const { return done_.load(std::memory_order_acquire); }
    void request_stop() { thread_.request_stop(); }
    // What the work threw; null while it runs and when it succeeded.
    std::exception_ptr failure() const { return done() ? failure_ : nullptr; }

private:
    std::atomic<bool> done_{false};
    std::exception_ptr failure_;
    std::jthread thread_;  // last: starts once the rest exists, and is joined first
};

}  // namespace lamivor
