#include "quilmo/utils/utilsONNXProvider.h"

#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>
#include <opencv2/dnn.hpp>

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

std::string shape_text(const cv::Mat& m) {
    std::ostringstream out;
    out << "(";
    for (int i = 0; i < m.dims; ++i) out << (i ? ", " : "") << m.size[i];
    out << ")";
    return out.str();
}

class OpenCVSession final : public InferenceSession {
public:
    OpenCVSession(cv::dnn::Net net, int device_id, std::optional<cv::ocl::OpenCLExecutionContext> gpu)
        : net_(std::move(net)), device_id_(device_id), gpu_(std::move(gpu)) {}

    Array run(const Array& input) override {
        if (input.dimension() != 4)
            throw std::invalid_argument("The model input must be N x C x H x W, got " +
                                        std::to_string(input.dimension()) + " axes");
        std::vector<int> dims;
        for (auto s : input.shape()) dims.push_back(static_cast<int>(s));
        // The blob borrows the caller's memory; forward() copies what it needs.
        cv::Mat blob(static_cast<int>(dims.size()), dims.data(), CV_32F, const_cast<float*>(input.data()));
        std::lock_guard<std::mutex> lock(mutex_);
        cv::Mat out;
        try {
            if (gpu_) gpu_->bind();
            net_.setInput(blob);
            out = net_.forward();
        } catch (const cv::Exception& e) {
            throw std::runtime_error("The model cannot run on an input of shape " + shape_text(blob) + ": " + e.msg);
        }
        if (out.type() != CV_32F) out.convertTo(out, CV_32F);
        if (!out.isContinuous()) out = out.clone();
        std::vector<std::size_t> shape;
        for (int i = 0; i < out.dims; ++i) shape.push_back(static_cast<std::size_t>(out.size[i]));
        Array result = Array::from_shape(shape);
        std::copy(out.ptr<float>(), out.ptr<float>() + out.total(), result.data());
        return result;
    }

    int device_id() const override { return device_id_; }
    bool uses_gpu() const override { return gpu_.has_value(); }

private:
    cv::dnn::Net net_;
    int device_id_;
    std::optional<cv::ocl::OpenCLExecutionContext> gpu_;
    std::mutex mutex_;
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
    cv::dnn::Net net;
    try {
        net = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(model_bytes.data()), model_bytes.size());
    } catch (const cv::Exception& e) {
        throw std::runtime_error("The model cannot be loaded: " + e.msg);
    }
    if (net.empty()) throw std::runtime_error("The model cannot be loaded: it holds no layers");
    net.enableFusion(fusion);
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);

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
    return std::make_unique<OpenCVSession>(std::move(net), device_id, std::move(gpu));
}

}  // namespace quilmo::utils::utilsONNXProvider
