#pragma once
// The host's inference-session factory: lists the devices a model can run on
// and creates inference sessions for ONNX models. Models run through OpenCV's
// DNN module, on the CPU or, when OpenCL works, on an OpenCL GPU.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quilmo/Array.h"
#include "quilmo/Value.h"

namespace quilmo::utils::utilsONNXProvider {

// The bytes of an ONNX model (protobuf-encoded ModelProto).
using ModelBytes = std::vector<std::uint8_t>;

// A model ready to run. The caller owns it; one session serves any number of runs.
// Sessions are not meant to be shared between threads.
class InferenceSession {
public:
    virtual ~InferenceSession() = default;

    // Runs the model on one batch, input N x C x H x W float32, and returns the
    // model's first output as it comes (for the segmentation model N x 16 x H x W
    // class scores). Throws std::runtime_error when the model cannot run on it.
    // On the CPU the items of a batch run side by side, each through its own
    // copy of the network, whenever one item's output has 1 first (the outputs
    // are then stacked along that axis); runs of all sessions of the process
    // take turns, each having all the cores.
    virtual Array run(const Array& input) = 0;

    // Device number the session runs on (-1: the CPU) and whether that is a GPU.
    virtual int device_id() const = 0;
    virtual bool uses_gpu() const = 0;
};

using InferenceSessionPtr = std::unique_ptr<InferenceSession>;

// Devices in the order of preference: first the CPU's record
// {"provider": "CPUExecutionProvider", "device_id": -1, "name": "CPU"}, then one
// record per usable OpenCL GPU {"provider": "OpenCLExecutionProvider",
// "device_id": 0, 1, ..., "name": the device's name}. Each element is a ValueMap.
ValueList get_available_devices();

// A session for the model in `model_bytes`.
// - device_id: the "device_id" of a record of get_available_devices; -1 is the CPU.
// - prefer_gpu: run on GPU `device_id` when it exists and works; otherwise, and
//   whenever the GPU cannot be used, the session runs on the CPU.
// - optimization_level: "disable" (no layer fusion), "basic", "extended" or "all"
//   (layer fusion on); another text is refused with std::invalid_argument.
// Throws std::invalid_argument for empty bytes and std::runtime_error when the
// bytes are not a model the runtime can load.
InferenceSessionPtr create_onnx_session(const ModelBytes& model_bytes, int device_id = -1, bool prefer_gpu = true,
                                        const std::string& optimization_level = "basic");

}  // namespace quilmo::utils::utilsONNXProvider
