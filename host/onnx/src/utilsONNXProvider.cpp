#include "quilmo/utils/utilsONNXProvider.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>
#include <opencv2/dnn.hpp>

#include "quilmo/Parallel.h"

namespace quilmo::utils::utilsONNXProvider {

namespace {

struct GpuDevice {
    std::string name;
    cv::ocl::Device device;
};

// OpenCL GPUs in platform order, then device order; device_id k is the k-th.
std::vector<GpuDevice> opencl_gpus() {
    std::vector<GpuDevice> gpus;
    try {
        if (!cv::ocl::haveOpenCL()) return gpus;
        std::vector<cv::ocl::PlatformInfo> platforms;
        cv::ocl::getPlatfomsInfo(platforms);
        for (const auto& platform : platforms)
            for (int d = 0; d < platform.deviceNumber(); ++d) {
                cv::ocl::Device device;
                platform.getDevice(device, d);
                if ((device.type() & cv::ocl::Device::TYPE_GPU) && device.available() && device.compilerAvailable())
                    gpus.push_back({device.name(), device});
            }
    } catch (const cv::Exception&) {
        gpus.clear();  // a broken OpenCL installation offers no GPU
    }
    return gpus;
}

// Held by every model run in the process. A run on the CPU keeps every core
// busy by itself, so two at once would only compete for them; and a run that
// narrows OpenCV's thread pool, which is process-wide, must never do so while
// another run is using it.
std::mutex& inference_mutex() {
    static std::mutex mutex;
    return mutex;
}

// OpenCV's thread pool narrowed to one thread for this object's lifetime and
// then given back as it was, also when a run fails. Several networks running
// side by side need it: OpenCV would otherwise hand its whole pool to
// whichever of them asks first and leave it competing with the others for the
// cores. Only under inference_mutex().
class SerialOpenCVPool {
public:
    SerialOpenCVPool() : saved_threads_(cv::getNumThreads()) { cv::setNumThreads(1); }
    ~SerialOpenCVPool() { cv::setNumThreads(saved_threads_); }
    SerialOpenCVPool(const SerialOpenCVPool&) = delete;
    SerialOpenCVPool& operator=(const SerialOpenCVPool&) = delete;

private:
    int saved_threads_;
};

cv::dnn::Net load_net(const ModelBytes& model_bytes, bool fusion) {
    cv::dnn::Net net;
    try {
        net = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(model_bytes.data()), model_bytes.size());
    } catch (const cv::Exception& e) {
        throw std::runtime_error("The model cannot be loaded: " + e.msg);
    }
    if (net.empty()) throw std::runtime_error("The model cannot be loaded: it holds no layers");
    net.enableFusion(fusion);
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
}

std::string shape_text(const Array& a) {
    std::ostringstream out;
    out << "(";
    for (std::size_t i = 0; i < a.dimension(); ++i) out << (i ? ", " : "") << a.shape()[i];
    out << ")";
    return out.str();
}

Array to_array(cv::Mat out) {
    if (out.type() != CV_32F) out.convertTo(out, CV_32F);
    if (!out.isContinuous()) out = out.clone();
    std::vector<std::size_t> shape;
    for (int i = 0; i < out.dims; ++i) shape.push_back(static_cast<std::size_t>(out.size[i]));
    Array result = Array::from_shape(shape);
    std::copy(out.ptr<float>(), out.ptr<float>() + out.total(), result.data());
    return result;
}

std::vector<int> int_dims(const Array& a) {
    std::vector<int> dims;
    for (auto s : a.shape()) dims.push_back(static_cast<int>(s));
    return dims;
}

// A model on one device. On the CPU a batch of several items is shared out to
// independent copies of the network, one per core, each taking the next item
// as it finishes: the network's layers split their work over the cores far
// less well than whole items do. Each item goes through the same computation
// as in a batch of its own, so the scores do not depend on the batch. A copy
// holds the working memory of one item, so the copies together never need
// more than the batch run whole would; they keep it between runs.
class OpenCVSession final : public InferenceSession {
public:
    OpenCVSession(cv::dnn::Net net, ModelBytes model_bytes, bool fusion, int device_id,
                  std::optional<cv::ocl::OpenCLExecutionContext> gpu)
        : model_bytes_(std::move(model_bytes)), fusion_(fusion), device_id_(device_id), gpu_(std::move(gpu)) {
        nets_.push_back(std::move(net));
    }

    Array run(const Array& input) override {
        if (input.dimension() != 4)
            throw std::invalid_argument("The model input must be N x C x H x W, got " +
                                        std::to_string(input.dimension()) + " axes");
        std::lock_guard<std::mutex> lock(inference_mutex());
        const std::size_t items = input.shape()[0];
        const std::size_t copies = gpu_ ? 1 : std::min(items, hardware_threads());
        if (copies > 1 && int_dims(input) != unshared_dims_) {
            if (auto shared = run_shared(input, copies)) return std::move(*shared);
            unshared_dims_ = int_dims(input);
        }
        return run_whole(input);
    }

    int device_id() const override { return device_id_; }
    bool uses_gpu() const override { return gpu_.has_value(); }

private:
    // The batch in one call of the first network.
    Array run_whole(const Array& input) {
        const std::vector<int> dims = int_dims(input);
        // The blob borrows the caller's memory; forward() copies what it needs.
        cv::Mat blob(static_cast<int>(dims.size()), dims.data(), CV_32F, const_cast<float*>(input.data()));
        cv::Mat out;
        try {
            if (gpu_) gpu_->bind();
            nets_[0].setInput(blob);
            out = nets_[0].forward();
        } catch (const cv::Exception& e) {
            throw std::runtime_error("The model cannot run on an input of shape " + shape_text(input) + ": " + e.msg);
        }
        return to_array(std::move(out));
    }

    // The batch item by item on `copies` networks at once, the outputs stacked
    // along the first axis. Nothing when the model's output does not keep the
    // items apart that way (one item's output must have 1 first, and the same
    // shape for every item); the batch then has to run whole.
    std::optional<Array> run_shared(const Array& input, std::size_t copies) {
        while (nets_.size() < copies) nets_.push_back(load_net(model_bytes_, fusion_));
        const std::size_t items = input.shape()[0];
        std::vector<int> item_dims = int_dims(input);
        item_dims[0] = 1;
        const std::size_t item_size = input.size() / items;

        ItemHandOut<> hand_out(items);
        std::atomic<bool> stop{false};
        std::mutex result_mutex;
        std::optional<Array> result;      // made by the first item to finish
        std::vector<int> item_output;     // the shape of that item's output
        bool stacked = true;
        // Takes an item's output; false when it does not fit the stacked output.
        const auto keep = [&](std::size_t item, const cv::Mat& out) {
            const std::vector<int> shape(out.size.p, out.size.p + out.dims);
            {
                std::lock_guard<std::mutex> lock(result_mutex);
                if (!result && stacked && !shape.empty() && shape[0] == 1) {
                    item_output = shape;
                    std::vector<std::size_t> whole(shape.begin(), shape.end());
                    whole[0] = items;
                    result = Array::from_shape(whole);
                } else if (!result || shape != item_output) {
                    stacked = false;
                    return false;
                }
            }
            std::copy(out.ptr<float>(), out.ptr<float>() + out.total(), result->data() + item * out.total());
            return true;
        };
        const auto work = [&](cv::dnn::Net& net) {
            try {
                while (!stop) {
                    const std::optional<std::size_t> next = hand_out.next();
                    if (!next) return;
                    const std::size_t item = *next;
                    cv::Mat blob(static_cast<int>(item_dims.size()), item_dims.data(), CV_32F,
                                 const_cast<float*>(input.data() + item * item_size));
                    net.setInput(blob);
                    cv::Mat out = net.forward();
                    if (out.type() != CV_32F) out.convertTo(out, CV_32F);
                    if (!out.isContinuous()) out = out.clone();
                    if (!keep(item, out)) stop = true;
                }
            } catch (const cv::Exception& e) {
                stop = true;
                throw std::runtime_error("The model cannot run on an input of shape " + shape_text(input) + ": " +
                                         e.msg);
            } catch (...) {
                stop = true;
                throw;
            }
        };
        const SerialOpenCVPool serial;
        parallel_for(
            copies, 1,
            [&](std::size_t begin, std::size_t end) {
                for (std::size_t c = begin; c < end; ++c) work(nets_[c]);
            },
            copies);
        if (!stacked) return std::nullopt;
        return result;
    }

    ModelBytes model_bytes_;
    bool fusion_;
    std::vector<cv::dnn::Net> nets_;  // the first runs whole batches; the others join it for shared ones
    int device_id_;
    std::optional<cv::ocl::OpenCLExecutionContext> gpu_;
    std::vector<int> unshared_dims_;  // the last input shape whose batch had to run whole
};

bool fusion_for(const std::string& level) {
    if (level == "disable") return false;
    if (level == "basic" || level == "extended" || level == "all") return true;
    throw std::invalid_argument("Unknown optimization level '" + level +
                                "'; expected \"disable\", \"basic\", \"extended\" or \"all\"");
}

// An execution context on GPU `device_id`, or nothing when that GPU cannot be used.
std::optional<cv::ocl::OpenCLExecutionContext> gpu_context(int device_id) {
    if (device_id < 0) return std::nullopt;
    const auto gpus = opencl_gpus();
    if (static_cast<std::size_t>(device_id) >= gpus.size()) return std::nullopt;
    try {
        cv::ocl::Context context = cv::ocl::Context::fromDevice(gpus[device_id].device);
        if (!context.ptr()) return std::nullopt;
        return cv::ocl::OpenCLExecutionContext::create(context, gpus[device_id].device);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

}  // namespace

ValueList get_available_devices() {
    ValueList devices;
    devices.emplace_back(ValueMap{{"provider", "CPUExecutionProvider"}, {"device_id", -1}, {"name", "CPU"}});
    const auto gpus = opencl_gpus();
    for (std::size_t k = 0; k < gpus.size(); ++k)
        devices.emplace_back(ValueMap{{"provider", "OpenCLExecutionProvider"},
                                      {"device_id", static_cast<std::int64_t>(k)},
                                      {"name", gpus[k].name}});
    return devices;
}

InferenceSessionPtr create_onnx_session(const ModelBytes& model_bytes, int device_id, bool prefer_gpu,
                                        const std::string& optimization_level) {
    const bool fusion = fusion_for(optimization_level);
    if (model_bytes.empty()) throw std::invalid_argument("The model is empty");
    cv::dnn::Net net = load_net(model_bytes, fusion);

    std::optional<cv::ocl::OpenCLExecutionContext> gpu;
    if (prefer_gpu) gpu = gpu_context(device_id);
    if (gpu) {
        try {
            gpu->bind();
            net.setPreferableTarget(cv::dnn::DNN_TARGET_OPENCL);
        } catch (const cv::Exception&) {
            gpu.reset();
        }
    }
    if (!gpu) {
        net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        device_id = -1;
    }
    return std::make_unique<OpenCVSession>(std::move(net), model_bytes, fusion, device_id, std::move(gpu));
}

}  // namespace quilmo::utils::utilsONNXProvider
