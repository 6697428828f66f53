/*
 * Tests for the retinal layer segmentation engine: device choice, model session creation,
 * whole-volume segmentation and curve generation. The Engine fixture writes a package into a
 * temporary directory for each test, with settings holding the access key, an enciphered
 * one-channel sparse model and an enciphered three-channel full model. It then installs engine
 * services whose device list and model file manager answer from fixture fields while counting
 * calls. Their session factory records each request before building a real ONNX session. TearDown
 * restores the services saved in SetUp and deletes the directory. The tests check results, the
 * lines captured for the engine's logger, and how errors are wrapped with their causes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <xtensor/xview.hpp>

#include "Dravinet.h"
#include "ModelCipher.h"
#include "SegmentationPipeline.h"
#include "FailingSession.h"
#include "TestModels.h"
#include "quilmo/Errors.h"
#include "quilmo/Logging.h"
#include "quilmo/utils/DataProcessing_roll.h"

namespace fs = std::filesystem;
namespace onnxp = quilmo::utils::utilsONNXProvider;
using quilmo::Value;
using quilmo::ValueMap;

namespace {

// Captured log records are filtered by this logger name, so only the engine's own lines are
// compared.
const char* kLogger = "quilmo_ext_retinal_layer_segmentation.Dravinet";
// This key both enciphers the test models and is written into the settings; a test that writes
// another key into the settings expects a wrong key error.
const char* kAccessKey = "2468";
// Text of the error raised when the model file manager gives no path; tests check it both as the
// nested cause and inside the outer message.
const std::string kNoModelFile =
    "Failed to load model file. The model may not have been properly reassembled from chunks. Please reinstall the "
    "package.";

// Missing parent directories are created first, so the cache directory of the full model needs no
// separate setup.
void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Collects just the message texts of the engine logger's records, in capture order, so they
// compare directly with expected lines; type is passed on to narrow the records to one Qt message
// type.
std::vector<std::string> messages(const quilmo::LogCapture& capture, int type = -1) {
    std::vector<std::string> out;
    for (const auto& r : capture.records(kLogger, type)) out.push_back(r.message);
    return out;
}

// The cause a runtime error carries.
template <typename Inner>
std::string cause_of(const std::exception& e) {
    // rethrow_if_nested throws only when e carries a nested exception, so reaching the final
    // return means there is no cause; a cause of another type yields a marker string that fails
    // any comparison.
    try {
        std::rethrow_if_nested(e);
    } catch (const Inner& inner) {
        return inner.what();
    } catch (...) {
        return "<cause of another kind>";
    }
    return "<no cause>";
}

template <typename A>
std::vector<std::size_t> shape_of(const A& a) {
    // Copies a shape into a vector so that shapes of different array types compare as one type.
    return {a.shape().begin(), a.shape().end()};
}

// A package root with extension.json and the sparse model, fake device lists
// and a fake model file manager; the session factory and the model utilities
// are the real ones.
class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        // The name joins process id and test name, so parallel runs and different tests write to
        // different package directories.
        root_ = fs::temp_directory_path() /
                ("quilmo_engine_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        write_package();

        dravinet::EngineServices s;
        // The lambdas capture this, so each call reads the fixture fields as they are at that
        // moment; tests change devices_ and manager_answer_ between calls.
        s.get_available_devices = [this] {
            ++device_list_calls_;
            return devices_;
        };
        s.create_onnx_session = [this](const onnxp::ModelBytes& bytes, int device_id, bool prefer_gpu,
                                       const std::string& level) {
            // The request is recorded before the real factory runs, so tests see the device id,
            // GPU preference and level the engine chose even if creation fails.
            requests_.push_back({device_id, prefer_gpu, level});
            return onnxp::create_onnx_session(bytes, device_id, prefer_gpu, level);
        };
        s.get_model_file_path = [this] {
            ++manager_calls_;
            return manager_answer_;
        };
        s.utils = quilmo_model_utils();
        s.package_dir = root_.string();
        // The services in force before this test are kept so TearDown can put them back.
        previous_ = dravinet::set_engine_services_for_testing(s);
    }
    void TearDown() override {
        dravinet::set_engine_services_for_testing(previous_);
        fs::remove_all(root_);
    }

    // Rewrites the settings and both models; a test calls it before each case to undo the previous
    // case's damage. The sparse model scores input channel 0 of one, the full model channel 1 of
    // three.
    void write_package() {
        fs::create_directories(root_ / "model");
        write_settings(kAccessKey);
        write_bytes(sparse_path(), modelutils::encipher_model(testmodels::intensity_model(1, 0), kAccessKey));
        write_bytes(full_path(), modelutils::encipher_model(testmodels::intensity_model(3, 1), kAccessKey));
    }
    void write_settings(const std::string& key) {
        std::ofstream(root_ / "extension.json") << R"({"model_download_url": "", "model_access_key": ")" << key
                                                << "\"}";
    }
    fs::path sparse_path() const { return root_ / "model" / "layersegmodel_sparse.enc"; }
    // The full model lies outside model/ and is reached only through the path the manager fake
    // returns.
    fs::path full_path() const { return root_ / "cache" / "layersegmodel.enc"; }

    // Setting empty services hands back the current ones; only utils is replaced before they are
    // set again, so the fixture's fakes stay installed.
    void with_utils(const modelutils::ModelUtilities* utils) {
        auto s = dravinet::set_engine_services_for_testing({});
        s.utils = utils;
        dravinet::set_engine_services_for_testing(s);
    }

    struct Request {
        int device_id;
        bool prefer_gpu;
        std::string level;
    };
    fs::path root_;
    quilmo::ValueList devices_;
    // The call counters let tests show whether the device list and the model file manager were
    // consulted.
    int device_list_calls_ = 0;
    std::vector<Request> requests_;
    // An empty optional makes the manager fake report that there is no model file.
    std::optional<std::string> manager_answer_;
    int manager_calls_ = 0;
    dravinet::EngineServices previous_;
};

// Device records in the form the device list returns: provider, device_id and name.
Value cpu_record() { return ValueMap{{"provider", "CPUExecutionProvider"}, {"device_id", -1}, {"name", "CPU"}}; }
Value gpu_record(int id, const char* name) {
    return ValueMap{{"provider", "OpenCLExecutionProvider"}, {"device_id", id}, {"name", name}};
}

// A volume whose rows carry their layer class as intensity: rows from
// boundary k (top + k * step, k = 1..14) down hold k, rows above the first
// boundary 0; one fluid pixel (15) sits in layer 7 of frame 0, column 1.
struct LayeredVolume {
    quilmo::ArrayPtr volume;
    std::int64_t top, step;
    std::array<std::size_t, 3> fluid;
    // Row where layer k begins: with top 100 and step 20, boundary 1 is row 120 and boundary 14 is
    // row 380.
    double boundary(std::size_t k) const { return static_cast<double>(top + static_cast<std::int64_t>(k) * step); }
};

LayeredVolume layered_volume(std::size_t F, std::size_t D, std::size_t C, std::int64_t top, std::int64_t step) {
    quilmo::Array v = quilmo::Array::from_shape({F, D, C});
    for (std::size_t r = 0; r < D; ++r) {
        float label = 0;
        for (std::int64_t k = 1; k <= 14; ++k)
            if (static_cast<std::int64_t>(r) >= top + k * step) label = static_cast<float>(k);
        xt::view(v, xt::all(), r, xt::all()) = label;
    }
    // The fluid pixel sits one row below boundary 7, inside layer 7; with top 100 and step 20 that
    // is row 241.
    const std::array<std::size_t, 3> fluid = {0, static_cast<std::size_t>(top + 7 * step + 1), 1};
    v(fluid[0], fluid[1], fluid[2]) = 15.0f;
    return {quilmo::make_array(std::move(v)), top, step, fluid};
}

}  // namespace

// --- device choice -----------------------------------------------------------

TEST_F(Engine, FirstAvailableGpuWalksTheListInOrder) {
    struct Case {
        const char* what;
        quilmo::ValueList devices;
        int expected;
        std::string line;
    };
    const Case cases[] = {
        {"empty list", {}, -1, "No GPU accelerator detected. Will fall back to CPU."},
        {"CPU only", {cpu_record()}, -1, "No GPU accelerator detected. Will fall back to CPU."},
        {"GPU without device_id",
         {cpu_record(), ValueMap{{"provider", "OpenCLExecutionProvider"}, {"name", "Card"}}},
         0,
         "GPU accelerator available: Card (device_id: 0)"},
        {"CPU record with a device number is passed over",
         {ValueMap{{"provider", "CPUExecutionProvider"}, {"device_id", 3}, {"name", "CPU"}}, gpu_record(2, "B")},
         2,
         "GPU accelerator available: B (device_id: 2)"},
        {"records after the first hit are not read", {gpu_record(1, "A"), ValueMap{}}, 1,
         "GPU accelerator available: A (device_id: 1)"},
        {"fractional device number", {ValueMap{{"provider", "X"}, {"device_id", 2.7}, {"name", "C"}}}, 2,
         "GPU accelerator available: C (device_id: 2)"},
    };
    // Each case must return the expected device and log one line. The first record whose provider
    // is not CPUExecutionProvider wins, and a missing device_id counts as 0. A CPU provider is
    // skipped even with a number, and records after the first hit are not read. 2.7 is cut to 2.
    for (const auto& c : cases) {
        devices_ = c.devices;
        quilmo::LogCapture capture;
        EXPECT_EQ(FundavoExtension::get_first_available_gpu(), c.expected) << c.what;
        EXPECT_EQ(messages(capture), std::vector<std::string>{c.line}) << c.what;
    }
    // A record without a provider raises KeyError, and a device_id that is not a number raises
    // TypeError.
    devices_ = {ValueMap{{"device_id", 0}, {"name", "no provider"}}};
    EXPECT_THROW(FundavoExtension::get_first_available_gpu(), quilmo::KeyError);
    devices_ = {ValueMap{{"provider", "X"}, {"device_id", "zero"}, {"name", "N"}}};
    EXPECT_THROW(FundavoExtension::get_first_available_gpu(), quilmo::TypeError);
}

TEST_F(Engine, ModelSessionChoosesTheDevice) {
    struct Case {
        const char* what;
        quilmo::ValueList devices;
        bool prefer_gpu;
        double device_id;
        int list_calls;
        Request expected;
        std::vector<std::string> device_lines;
    };
    const std::string autodetect = "device_id=-1 specified. Auto-detecting first available GPU...";
    const std::string no_gpu = "No GPU detected. Falling back to CPU execution.";
    const Case cases[] = {
        {"empty list", {}, true, -1, 1, {0, false, "basic"}, {autodetect, no_gpu}},
        {"CPU only", {cpu_record()}, true, -1, 1, {0, false, "basic"}, {autodetect, no_gpu}},
        {"CPU provider with a device number",
         {ValueMap{{"provider", "CPUExecutionProvider"}, {"device_id", 3}, {"name", "Odd CPU"}}},
         true, -1, 1, {3, true, "basic"},
         {autodetect, "Auto-detected GPU: Odd CPU (device_id: 3)"}},
        {"prefer_gpu stays false", {cpu_record(), gpu_record(2, "G")}, false, -1, 1, {2, false, "basic"},
         {autodetect, "Auto-detected GPU: G (device_id: 2)"}},
        {"explicit device: no list", {ValueMap{}}, true, 1, 0, {1, true, "basic"}, {}},
        {"fractional device cut toward zero", {}, true, 2.7, 0, {2, true, "basic"}, {}},
        {"later record without the key is not read", {gpu_record(0, "G"), ValueMap{}}, true, -1, 1,
         {0, true, "basic"}, {autodetect, "Auto-detected GPU: G (device_id: 0)"}},
    };
    // Unlike get_first_available_gpu, here a CPU provider carrying a device number counts as a
    // GPU, and finding none yields device 0 with prefer_gpu turned off. An explicit device_id
    // skips the device list entirely, and prefer_gpu false stays false even when a GPU is found.
    for (const auto& c : cases) {
        devices_ = c.devices;
        device_list_calls_ = 0;
        requests_.clear();
        quilmo::LogCapture capture;
        auto session = FundavoExtension::get_model_session(c.prefer_gpu, c.device_id, 1);
        ASSERT_NE(session, nullptr) << c.what;
        EXPECT_EQ(device_list_calls_, c.list_calls) << c.what;
        ASSERT_EQ(requests_.size(), 1u) << c.what;
        EXPECT_EQ(requests_[0].device_id, c.expected.device_id) << c.what;
        EXPECT_EQ(requests_[0].prefer_gpu, c.expected.prefer_gpu) << c.what;
        EXPECT_EQ(requests_[0].level, "basic");
        // After any device lines come the same three loading lines for every case, with prefer_gpu
        // printed as True or False.
        std::vector<std::string> lines = c.device_lines;
        lines.push_back("Loading layer segmentation model from: " + sparse_path().string());
        lines.push_back(std::string("Creating ONNX inference session (prefer_gpu=") +
                        (c.expected.prefer_gpu ? "True" : "False") +
                        ", device_id=" + std::to_string(c.expected.device_id) + ")");
        lines.push_back("Model session created successfully");
        EXPECT_EQ(messages(capture), lines) << c.what;
    }
    EXPECT_EQ(manager_calls_, 0);  // the sparse model never asks the model file manager
}

TEST_F(Engine, ModelSessionPicksTheModelFile) {
    // Full model for every channel count but 1, through the model file manager.
    manager_answer_ = full_path().string();
    // Channel counts 2, 3 and 3.9 all select the full model and ask the manager once each; the
    // full model's three-channel input and 16 scores show which file was loaded.
    for (double channels : {2.0, 3.0, 3.9}) {
        auto session = FundavoExtension::get_model_session(false, -1, channels);
        ASSERT_NE(session, nullptr);
        // The full model reads three channels.
        EXPECT_EQ(session->run(quilmo::Array::from_shape({1, 3, 2, 2})).shape()[1], 16u);
    }
    EXPECT_EQ(manager_calls_, 3);

    // The manager has no model file: a doubly prefixed runtime error with the inner one as cause.
    manager_answer_.reset();
    quilmo::LogCapture capture;
    // A FileNotFoundError would reach the first handler and fail the test; the error must instead
    // arrive as a runtime_error whose nested cause is the bare text.
    try {
        FundavoExtension::get_model_session(true, 0, 3);
        FAIL() << "no error";
    } catch (const quilmo::FileNotFoundError&) {
        FAIL() << "passed on as a missing file";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to create model session: " + kNoModelFile);
        EXPECT_EQ(cause_of<std::runtime_error>(e), kNoModelFile);
    }
    // Exactly one critical line is logged, and it equals the outer message.
    EXPECT_EQ(messages(capture, QtCriticalMsg),
              std::vector<std::string>{"Failed to create model session: " + kNoModelFile});
}

TEST_F(Engine, MissingSparseModelIsPassedOnAsAMissingFile) {
    fs::remove(sparse_path());
    quilmo::LogCapture capture;
    const std::string text = "Model file not found at: " + sparse_path().string();
    // A missing sparse model, unlike a missing manager answer, reaches the caller as
    // FileNotFoundError, and its log line adds its own prefix. Neither the manager nor the session
    // factory is asked.
    try {
        FundavoExtension::get_model_session(true, 1, 1);
        FAIL() << "no error";
    } catch (const quilmo::FileNotFoundError& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
    EXPECT_EQ(messages(capture, QtCriticalMsg), std::vector<std::string>{"Model file not found: " + text});
    EXPECT_EQ(manager_calls_, 0);
    EXPECT_TRUE(requests_.empty());
}

TEST_F(Engine, UnusableModelFilesFailWithTheirCause) {
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::string cause;
    };
    const Case cases[] = {
        {"damaged file",
         [this] {
             auto bytes = modelutils::encipher_model(testmodels::intensity_model(1, 0), kAccessKey);
             // Flipping one byte of the enciphered file must be caught by the integrity check.
             bytes[70] ^= 0xff;
             write_bytes(sparse_path(), bytes);
         },
         "The model file is damaged (integrity check failed): " + sparse_path().string()},
        {"wrong key in the settings", [this] { write_settings("1357"); },
         "Wrong model access key for " + sparse_path().string()},
        {"no key in the settings", [this] { std::ofstream(root_ / "extension.json") << "{}"; },
         "The package settings " + (root_ / "extension.json").string() + " hold no model access key"},
        {"not a model once deciphered",
         [this] { write_bytes(sparse_path(), modelutils::encipher_model({1, 2, 3, 4}, kAccessKey)); }, ""},
        {"model utilities not loaded", [this] { with_utils(nullptr); },
         "The model utilities module (utils) is not loaded"},
    };
    // write_package and with_utils restore a working package before each spoil, so no case affects
    // the next. A case with an empty cause checks only the wrapping. Every failure logs one
    // critical line and never the success line.
    for (const auto& c : cases) {
        write_package();
        with_utils(quilmo_model_utils());
        c.spoil();
        quilmo::LogCapture capture;
        try {
            FundavoExtension::get_model_session(true, 1, 1);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::runtime_error& e) {
            const std::string cause = cause_of<std::exception>(e);
            if (!c.cause.empty()) {
                EXPECT_EQ(cause, c.cause) << c.what;
            }
            EXPECT_EQ(std::string(e.what()), "Failed to create model session: " + cause) << c.what;
        }
        EXPECT_EQ(messages(capture, QtCriticalMsg).size(), 1u) << c.what;
        EXPECT_NE(messages(capture, QtInfoMsg).back(), "Model session created successfully") << c.what;
    }
}

TEST_F(Engine, SessionArgumentsThatAreNoIntegersAreRefusedBeforeAnything) {
    quilmo::LogCapture capture;
    // NaN, infinity and 1e300 fit no int, so device_id and the channel count are refused with
    // TypeError before any log line or device list call; the device_id message names the argument.
    for (double bad : {std::nan(""), double(INFINITY), 1e300}) {
        try {
            FundavoExtension::get_model_session(true, bad, 1);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const quilmo::TypeError& e) {
            EXPECT_NE(std::string(e.what()).find("'device_id'"), std::string::npos) << e.what();
        }
        EXPECT_THROW(FundavoExtension::get_model_session(true, -1, bad), quilmo::TypeError);
    }
    EXPECT_TRUE(messages(capture).empty());
    EXPECT_EQ(device_list_calls_, 0);
}

// --- whole-volume segmentation -------------------------------------------------

TEST_F(Engine, SegmentationFindsTheBoundariesInRowsOfTheInput) {
    // The sparse model scores each pixel by its intensity, so each row of the layered volume is
    // labelled with its own layer class.
    auto session = FundavoExtension::get_model_session(false, -1, 1);
    const auto lv = layered_volume(3, 496, 6, 100, 20);
    const quilmo::Array before = *lv.volume;
    for (double ignored_top : {0.0, 50.0}) {  // crop_bottom 0: the host chooses, crop_top has no effect
        quilmo::LogCapture capture;
        const auto r = FundavoExtension::run_retinal_layer_segmentation(*session, lv.volume, 1, "0,1,2", "None", 0,
                                                                        -1, false, ignored_top, 0);
        EXPECT_EQ(messages(capture),
                  (std::vector<std::string>{"Running layer segmentation on volume with shape: (3, 496, 6)",
                                            "Running model inference...", "Generating layer boundaries...",
                                            "Layer segmentation completed successfully"}));
        // All 14 boundary keys come back over 3 frames by 6 columns, flat at the row where layer k
        // begins, such as 120 for k = 1.
        ASSERT_EQ(r.curve_data->curves.size(), 14u);
        for (std::size_t k = 1; k <= 14; ++k) {
            const auto& curve = r.curve_data->curves.at(quilmo::LAYER_BOUNDARY_KEYS[k - 1]);
            ASSERT_EQ(curve.shape()[0], 3u);
            ASSERT_EQ(curve.shape()[1], 6u);
            EXPECT_EQ(xt::amin(curve)(), lv.boundary(k)) << k;
            EXPECT_EQ(xt::amax(curve)(), lv.boundary(k)) << k;
        }
        EXPECT_EQ(r.curve_data->volume_size, (std::vector<std::size_t>{3, 496, 6}));
        // The volume is not flattened, so flatten_offset is the scalar 0; the fluid mask has the
        // full input shape and marks only the single pixel of value 15.
        EXPECT_EQ(std::get<double>(r.curve_data->flatten_offset), 0.0);
        EXPECT_EQ(shape_of(r.fluid_mask), shape_of(*lv.volume));
        EXPECT_EQ(xt::sum(r.fluid_mask)(), 1u);
        EXPECT_EQ(r.fluid_mask(lv.fluid[0], lv.fluid[1], lv.fluid[2]), 1);
        // The raw labels: the cropped depth of the automatic crop, at least 416 rows.
        ASSERT_EQ(r.layerSegMat->dimension(), 3u);
        EXPECT_GE(r.layerSegMat->shape()[1], 416u);
        EXPECT_EQ(*lv.volume, before);  // the caller's array is unchanged
    }
}

TEST_F(Engine, CallerCropRowsAndPadding) {
    manager_answer_ = full_path().string();
    auto session = FundavoExtension::get_model_session(false, -1, 3);
    const auto lv = layered_volume(2, 640, 5, 110, 20);  // boundaries at rows 130 .. 390
    // The fractional crop_top 100.9 ends at row 100, as the 300-row label depth shows; the fluid
    // mask keeps all 640 rows and is empty outside the crop.
    const auto r = FundavoExtension::run_retinal_layer_segmentation(*session, lv.volume, 3, "0,1,2", "None", 0, -1,
                                                                    false, 100.9, 400);
    EXPECT_EQ(shape_of(*r.layerSegMat), (std::vector<std::size_t>{2, 300, 5}));  // rows 100 .. 399
    EXPECT_EQ(shape_of(r.fluid_mask), shape_of(*lv.volume));
    EXPECT_EQ(r.fluid_mask(lv.fluid[0], lv.fluid[1], lv.fluid[2]), 1);
    EXPECT_EQ(xt::sum(xt::view(r.fluid_mask, xt::all(), xt::range(0, 100), xt::all()))(), 0u);
    EXPECT_EQ(xt::sum(xt::view(r.fluid_mask, xt::all(), xt::range(400, 640), xt::all()))(), 0u);
    // Boundaries come back as rows of the whole input, not of the crop; item k - 1 is boundary k,
    // such as row 130 for k = 1.
    for (std::size_t k = 1; k <= 14; ++k)
        EXPECT_EQ(r.curve_data->curves.item(k - 1).second(1, 4), lv.boundary(k)) << k;
}

TEST_F(Engine, FluidOfAFlattenedVolumeGoesBackToEachAScansRawRows) {
    auto session = FundavoExtension::get_model_session(false, -1, 1);
    const auto lv = layered_volume(2, 200, 6, 40, 8);  // fluid at frame 0, row 97, column 1
    // Every A-scan moved by its own number of rows, some up, some down.
    xt::xtensor<double, 2> offset = xt::zeros<double>({2, 6});
    for (std::size_t f = 0; f < 2; ++f)
        for (std::size_t c = 0; c < 6; ++c) offset(f, c) = (static_cast<double>(c) - 2.0) * 3.0 + static_cast<double>(f);
    ASSERT_NE(offset(lv.fluid[0], lv.fluid[2]), 0.0);
    // roll_volume shifts each A-scan by its offset; the pipeline, told the volume is flattened
    // with that offset, must return the fluid to row 97 of the unflattened volume.
    const quilmo::Array flattened = quilmo::utils::DataProcessing::roll_volume(*lv.volume, offset);

    segpipeline::PipelineInput input;
    input.volume = &flattened;
    input.input_channels = 1;
    input.is_flatten = true;
    input.flatten_offset = offset;
    input.flatten_baseline = 100;
    input.crop = segpipeline::CropRows{0, 200};
    input.record_volume_size = {2, 200, 6};
    const auto r = segpipeline::run_segmentation(*quilmo_model_utils(), *session, input);
    EXPECT_EQ(shape_of(r.fluid_mask), shape_of(*lv.volume));
    EXPECT_EQ(xt::sum(r.fluid_mask)(), 1u);
    EXPECT_EQ(r.fluid_mask(lv.fluid[0], lv.fluid[1], lv.fluid[2]), 1) << "the fluid is not at its raw row";
}

TEST_F(Engine, VeryLargeVolumesAreHalvedAndComeBackFullSize) {
    auto session = FundavoExtension::get_model_session(false, -1, 1);
    struct Case {
        std::size_t F, C;
        bool halved;
    };
    // Only volumes with at least 640 frames and 640 columns are halved: 640x640 and 1001x768 are,
    // 639x1000 and 1000x639 are not. Halved labels have half the frames and columns, while curves,
    // volume_size and the fluid mask come back at full size.
    for (const Case c : {Case{640, 640, true}, Case{639, 1000, false}, Case{1000, 639, false},
                         Case{1001, 768, true}}) {
        quilmo::Array v = quilmo::Array::from_shape({c.F, 4, c.C});
        // Four rows of values 0 to 3 suffice, since the test checks shapes, not boundaries.
        for (std::size_t r = 0; r < 4; ++r) xt::view(v, xt::all(), r, xt::all()) = static_cast<float>(r);
        const auto volume = quilmo::make_array(std::move(v));
        const quilmo::Array before = *volume;
        const auto r = FundavoExtension::run_retinal_layer_segmentation(*session, volume, 1);
        const std::vector<std::size_t> model_shape = {c.halved ? c.F / 2 : c.F, 4, c.halved ? c.C / 2 : c.C};
        EXPECT_EQ(shape_of(*r.layerSegMat), model_shape) << c.F << "x" << c.C;
        EXPECT_EQ(shape_of(r.fluid_mask), shape_of(*volume));
        EXPECT_EQ(r.curve_data->volume_size, (std::vector<std::size_t>{c.F, 4, c.C}));
        EXPECT_EQ(r.curve_data->curves.at("ILM").shape()[0], c.F);
        EXPECT_EQ(r.curve_data->curves.at("ILM").shape()[1], c.C);
        EXPECT_EQ(*volume, before);
    }
}

TEST_F(Engine, SegmentationRefusesBadInputWithoutLogging) {
    auto session = FundavoExtension::get_model_session(false, -1, 1);
    quilmo::LogCapture capture;
    // A null volume, a two-dimensional volume and a NaN crop_top are each refused without logging;
    // the crop_top check precedes the null check, since it fires even with a null volume.
    try {
        FundavoExtension::run_retinal_layer_segmentation(*session, nullptr);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Input volume array cannot be None");
    }
    try {
        FundavoExtension::run_retinal_layer_segmentation(*session,
                                                         quilmo::make_array(quilmo::Array::from_shape({496, 512})));
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Input volume must be 3D, got shape: (496, 512)");
    }
    try {
        FundavoExtension::run_retinal_layer_segmentation(*session, nullptr, 3, "0,1,2", "None", 0, -1, false, NAN);
        ADD_FAILURE();
    } catch (const quilmo::TypeError& e) {
        EXPECT_NE(std::string(e.what()).find("'crop_top'"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(messages(capture).empty());
}

TEST_F(Engine, FailuresInsideTheStepsAreWrappedWithTheirCause) {
    auto session = FundavoExtension::get_model_session(false, -1, 1);
    const auto lv = layered_volume(2, 496, 4, 100, 20);
    testmodels::FailingSession failing;
    // A model with 15 classes instead of 16 yields a session whose output shape the pipeline
    // refuses.
    auto fifteen = onnxp::create_onnx_session(testmodels::intensity_model(1, 0, 15), -1, false);
    struct Case {
        const char* what;
        onnxp::InferenceSession* session;
        double top, bottom;
        std::string cause;
    };
    const Case cases[] = {
        {"session fails", &failing, 0, 0, "device lost"},
        {"wrong output shape", fifteen.get(), 0, 0, "The model returned scores of shape"},
        {"crop past the depth", session.get(), 100, 600,
         "Crop rows must satisfy 0 <= crop_top < crop_bottom <= 496, got crop_top 100 and crop_bottom 600"},
        {"inverted crop", session.get(), 300, 200, "Crop rows must satisfy"},
        {"negative crop top", session.get(), -5, 200, "Crop rows must satisfy"},
        {"three channels for a one-channel model", session.get(), 0, 0, "The model cannot run"},
    };
    for (const auto& c : cases) {
        quilmo::LogCapture capture;
        // Only the case whose name starts with three asks for three channels, which the
        // one-channel sparse model cannot run.
        const double channels = std::string(c.what).rfind("three", 0) == 0 ? 3 : 1;
        try {
            FundavoExtension::run_retinal_layer_segmentation(*c.session, lv.volume, channels, "0,1,2", "None", 0, -1,
                                                             false, c.top, c.bottom);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::runtime_error& e) {
            const std::string cause = cause_of<std::exception>(e);
            // The cause must start with the expected text. The outer message is the cause with a
            // fixed prefix and is logged once as critical, and the success line never appears.
            EXPECT_EQ(cause.rfind(c.cause, 0), 0u) << c.what << ": " << cause;
            EXPECT_EQ(std::string(e.what()), "Layer segmentation failed: " + cause) << c.what;
            EXPECT_EQ(messages(capture, QtCriticalMsg), std::vector<std::string>{e.what()}) << c.what;
        }
        for (const auto& line : messages(capture))
            EXPECT_NE(line, "Layer segmentation completed successfully") << c.what;
    }
    // Without model utilities segmentation fails as well, with a runtime error.
    with_utils(nullptr);
    EXPECT_THROW(FundavoExtension::run_retinal_layer_segmentation(*session, lv.volume, 1), std::runtime_error);
}

// --- curve generation ---------------------------------------------------------

TEST_F(Engine, GenerateCurveHandsBackTheModelUtilitiesResults) {
    auto labels = std::make_shared<quilmo::LabelVolume>(quilmo::LabelVolume::from_shape({2, 30, 3}));
    for (std::size_t r = 0; r < 30; ++r)
        xt::view(*labels, xt::all(), r, xt::all()) = static_cast<std::uint8_t>(std::min<std::size_t>(r / 2, 14));
    (*labels)(1, 20, 2) = 15;
    quilmo::LogCapture capture;
    // The same request goes through the engine and straight to the model utilities. The engine
    // passes 4 as 4.0 and cuts 7.9 to 7, and the two must agree on curves, fluid mask and curve
    // array.
    const auto out = FundavoExtension::generate_curve(labels, "0,2,1", "Up-Down", 4, 12, true, 7.9);
    const auto direct = quilmo_model_utils()->generateCurve(*labels, "0,2,1", "Up-Down", 4.0, 12, true, 7);
    EXPECT_EQ(out.curve_data->curves, direct.curve_data->curves);
    EXPECT_EQ(out.curve_data->permute, "0,2,1");
    EXPECT_EQ(out.fluid_mask, direct.fluid_mask);
    EXPECT_EQ(out.curve_array, direct.curve_array);
    EXPECT_EQ(out.curve_data->curves.at("PVD")(0, 0), 2 + 7 - 4);
    EXPECT_EQ(messages(capture),
              (std::vector<std::string>{"Generating curves from segmentation matrix with shape: (2, 30, 3)",
                                        "Curve generation completed successfully"}));
}

TEST_F(Engine, GenerateCurveRefusesBadMatricesAndWrapsFailures) {
    quilmo::LogCapture capture;
    try {
        FundavoExtension::generate_curve(nullptr);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Layer segmentation matrix cannot be None");
    }
    try {
        FundavoExtension::generate_curve(
            std::make_shared<quilmo::LabelVolume>(quilmo::LabelVolume::from_shape({1, 2, 3, 4})));
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Layer segmentation matrix must be 3D, got shape: (1, 2, 3, 4)");
    }
    EXPECT_TRUE(messages(capture).empty());

    // Label 16 lies above the 15 used here for fluid; the utilities raise invalid_argument naming
    // it, and the engine wraps that as a runtime error with its prefix and one critical line.
    auto labels = std::make_shared<quilmo::LabelVolume>(xt::ones<std::uint8_t>({1ul, 4ul, 4ul}) * 16);
    try {
        FundavoExtension::generate_curve(labels);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        const std::string cause = cause_of<std::invalid_argument>(e);
        EXPECT_EQ(std::string(e.what()), "Curve generation failed: " + cause);
        EXPECT_NE(cause.find("label 16"), std::string::npos);
    }
    EXPECT_EQ(messages(capture, QtCriticalMsg).size(), 1u);
}

TEST(EngineServices, DefaultsUseThePackageAndTheLoadedModelUtilities) {
    char error[256] = {0};
    // Loads the extension from the test library directory; on failure the error buffer's text is
    // printed with the assertion.
    ASSERT_EQ(quilmo_extension_init(QUILMO_TEST_LIB_DIR, error, sizeof(error)), 0) << error;
    const auto s = dravinet::default_engine_services();
    // The default services point at the test package directory; both paths are made canonical so
    // different spellings of one path still compare equal.
    EXPECT_EQ(fs::canonical(s.package_dir), fs::canonical(QUILMO_TEST_PACKAGE_DIR));
    ASSERT_NE(s.utils, nullptr);
    EXPECT_EQ(s.utils, quilmo_model_utils());  // the module the start-up loaded
    // The shipped settings carry the model access key.
    EXPECT_FALSE(segpipeline::model_access_key(s.package_dir).empty());
    // The real device list is not empty and has a CPU record first.
    const auto devices = s.get_available_devices();
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices[0].as_map().at("provider").as_string(), "CPUExecutionProvider");
}
