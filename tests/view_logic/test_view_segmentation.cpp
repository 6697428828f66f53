// The view's AI segmentation without widgets: device choice, the inference
// session from the package's models, and the segmentation of a displayed
// volume into the display's geometry, with tiny models whose labels are exact.

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>

#include <xtensor/xmanipulation.hpp>
#include <xtensor/xview.hpp>

#include "ModelCipher.h"
#include "TestModels.h"
#include "LayeredVolume.h"
#include "ViewSegmentation.h"
#include "quilmo/Errors.h"
#include "quilmo/Parallel.h"
#include "quilmo/utils/DataProcessing.h"

namespace fs = std::filesystem;
namespace onnxp = quilmo::utils::utilsONNXProvider;
namespace dp = quilmo::utils::DataProcessing;
using quilmo::Value;
using quilmo::ValueMap;
using Grid = xt::xtensor<double, 2>;

namespace {

// Key used both to encipher the two test models in SetUp and as the model_access_key written to
// extension.json; the failure test checks that no error message ever contains it.
const char* kAccessKey = "2468";

// Parent folders are created first, so the cache folder for the full model exists before the
// write; the stream is a temporary that is closed at the end of the statement.
void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Device records in the form choose_device reads, with provider, device_id and name keys; the CPU
// record carries device_id -1.
Value cpu_record() { return ValueMap{{"provider", "CPUExecutionProvider"}, {"device_id", -1}, {"name", "CPU"}}; }
Value gpu_record(int id, const char* name) {
    return ValueMap{{"provider", "OpenCLExecutionProvider"}, {"device_id", id}, {"name", name}};
}

// Counts the runs of the session it wraps.
class CountingSession : public onnxp::InferenceSession {
public:
    // Wraps a real session: run counts each call in runs, and the other members forward unchanged.
    explicit CountingSession(onnxp::InferenceSessionPtr inner) : inner_(std::move(inner)) {}
    // The count rises before forwarding, so a call that throws in the inner session is still
    // counted.
    quilmo::Array run(const quilmo::Array& input) override {
        ++runs;
        return inner_->run(input);
    }
    int device_id() const override { return inner_->device_id(); }
    bool uses_gpu() const override { return inner_->uses_gpu(); }
    int runs = 0;

private:
    onnxp::InferenceSessionPtr inner_;
};

// A package root with extension.json, the sparse model and a full model in a
// cache folder that a fake model file manager names.
class ViewSession : public ::testing::Test {
protected:
    // Builds a fresh package root for each test, named by process id and test name so no two tests
    // share files. The one-channel sparse model goes under model/ and the three-channel full model
    // under cache/, both enciphered with kAccessKey.
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("quilmo_view_session_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root_ / "model");
        write_settings(kAccessKey);
        write_bytes(sparse_path(), modelutils::encipher_model(testmodels::intensity_model(1, 0), kAccessKey));
        write_bytes(full_path(), modelutils::encipher_model(testmodels::intensity_model(3, 1), kAccessKey));

        // Fake model file manager: counts its calls and returns manager_answer_, which stays empty
        // unless a test sets it, so the full model is found only when a test names its path.
        services_.get_model_file_path = [this] {
            ++manager_calls_;
            return manager_answer_;
        };
        // Records each request (device, GPU preference, level) and then builds a real ONNX
        // session, so tests can check both what was asked for and what the session computes.
        services_.create_onnx_session = [this](const onnxp::ModelBytes& bytes, int device_id, bool prefer_gpu,
                                               const std::string& level) {
            requests_.push_back({device_id, prefer_gpu, level});
            return onnxp::create_onnx_session(bytes, device_id, prefer_gpu, level);
        };
        // Every model name gets the same shared utilities; the failure test replaces this to make
        // loading throw.
        services_.model_utils = [](const std::string&) -> const modelutils::ModelUtilities& { return *quilmo_model_utils(); };
        services_.package_root = root_.string();
    }
    // Removes the whole root with both models; the failure test calls SetUp and TearDown itself
    // for each case.
    void TearDown() override { fs::remove_all(root_); }

    // Writes an empty download URL and the given key; writing a key other than the one the models
    // were enciphered with makes deciphering fail.
    void write_settings(const std::string& key) {
        std::ofstream(root_ / "extension.json") << R"({"model_download_url": "", "model_access_key": ")" << key
                                                << "\"}";
    }
    fs::path sparse_path() const { return root_ / "model" / "layersegmodel_sparse.enc"; }
    fs::path full_path() const { return root_ / "cache" / "layersegmodel.enc"; }

    struct Request {
        int device_id;
        bool prefer_gpu;
        std::string level;
        // The defaulted comparison lets requests_ be checked against an expected vector in a
        // single EXPECT_EQ.
        bool operator==(const Request&) const = default;
    };
    fs::path root_;
    lamivor::SessionServices services_;
    std::optional<std::string> manager_answer_;
    int manager_calls_ = 0;
    std::vector<Request> requests_;
};

// The display of a volume: axes permuted ("0,1,2" or "2,1,0"), then the
// columns mirrored for "Left-Right".
quilmo::Array shown(const quilmo::Array& v, bool swap, bool mirror) {
    // Swapping transposes axes 0 and 2, as permute "2,1,0" does; mirroring flips axis 2, the
    // displayed columns. A 5 x 120 x 7 volume, swapped, becomes 7 x 120 x 5.
    quilmo::Array out = swap ? quilmo::Array(xt::transpose(v, {2, 1, 0})) : v;
    if (mirror) out = xt::flip(out, 2);
    return out;
}
// The same display transform for a frames x columns grid such as a curve or a flatten offset:
// transposing swaps frames and columns as the volume swap does, and mirroring flips the columns.
xt::xtensor<double, 2> shown(const xt::xtensor<double, 2>& a, bool swap, bool mirror) {
    xt::xtensor<double, 2> out = swap ? xt::xtensor<double, 2>(xt::transpose(a)) : a;
    if (mirror) out = xt::flip(out, 1);
    return out;
}

}  // namespace

// Index 0 means AUTO (device 0, GPU preferred); index i from 1 on picks devices[i - 1], with GPU
// preferred for the OpenCL record and not for the CPU one.
TEST(DeviceChoice, AutoThenTheListedDevices) {
    const quilmo::ValueList devices = {cpu_record(), gpu_record(3, "Iris")};
    struct Case {
        int index;
        int device_id;
        bool prefer_gpu;
        std::string line;
    };
    // Each case gives the index, then the device id, GPU preference and log line expected for it.
    const Case cases[] = {
        {0, 0, true, "Using AUTO device selection - best available device will be chosen"},
        {1, -1, false, "Using device: CPU (provider: CPUExecutionProvider, device_id: -1)"},
        {2, 3, true, "Using device: Iris (provider: OpenCLExecutionProvider, device_id: 3)"},
    };
    for (const auto& c : cases) {
        const auto choice = lamivor::choose_device(c.index, devices);
        EXPECT_EQ(choice.device_id, c.device_id) << c.index;
        EXPECT_EQ(choice.prefer_gpu, c.prefer_gpu) << c.index;
        EXPECT_EQ(choice.log_line, c.line) << c.index;
    }
    // With two listed devices the valid indices are 0 to 2, so 3 and -1 both throw out_of_range.
    EXPECT_THROW(lamivor::choose_device(3, devices), std::out_of_range);
    EXPECT_THROW(lamivor::choose_device(-1, devices), std::out_of_range);
    // A device_id that is a string, and an entry that is not a map at all, both fail as TypeError.
    EXPECT_THROW(lamivor::choose_device(1, {ValueMap{{"provider", "X"}, {"device_id", "one"}, {"name", "X"}}}),
                 quilmo::TypeError);
    EXPECT_THROW(lamivor::choose_device(1, {Value("CPU")}), quilmo::TypeError);
}

// The full model is asked for on device 0 with GPU preferred, the sparse one on the CPU (-1).
TEST_F(ViewSession, SessionFromTheChosenModelOnTheChosenDevice) {
    // Without this answer the manager finds no full model; the sparse model is read straight from
    // the package root without asking it.
    manager_answer_ = full_path().string();
    auto full = lamivor::create_view_session(services_, false, {0, true, ""});
    auto sparse = lamivor::create_view_session(services_, true, {-1, false, ""});
    EXPECT_EQ(manager_calls_, 1);  // only the full model comes from the model file manager
    // Both choices pass an empty level, and it reaches the session factory as "basic".
    const std::vector<Request> expected = {{0, true, "basic"}, {-1, false, "basic"}};
    EXPECT_EQ(requests_, expected);
    // The full model reads three channels, the sparse one one.
    EXPECT_EQ(full->run(quilmo::Array::from_shape({1, 3, 2, 2})).shape()[1], 16u);
    EXPECT_EQ(sparse->run(quilmo::Array::from_shape({1, 1, 2, 2})).shape()[1], 16u);
}

// Each case spoils one thing after a fresh SetUp. The message must contain the case's text, and
// must contain neither the configured key nor the replacement key.
TEST_F(ViewSession, FailedLoadsThrowWithTheirCauseButNeverTheKey) {
    struct Case {
        const char* what;
        bool sparse;
        std::function<void()> spoil;
        std::string in_message;
    };
    // "no full model" leaves manager_answer_ empty. An empty in_message is found in any message,
    // so the "another key" and "damaged file" cases check only that no key leaks.
    const Case cases[] = {
        {"no full model", false, [] {}, "Failed to load model file"},
        {"sparse model missing", true, [this] { fs::remove(sparse_path()); }, "Model file not found at: "},
        {"another key", true, [this] { write_settings("1357"); }, ""},
        {"damaged file", true,
         [this] {
             // Opening with in as well as out keeps the file from being truncated; four bytes at
             // offset 40 are overwritten and the size stays the same.
             std::ofstream out(sparse_path(), std::ios::binary | std::ios::in);
             out.seekp(40);
             out.write("XXXX", 4);
         },
         ""},
        {"no model utilities", true,
         [this] {
             services_.model_utils = [](const std::string&) -> const modelutils::ModelUtilities& {
                 throw quilmo::ImportError("cannot load utils");
             };
         },
         "cannot load utils"},
        {"device fails", true,
         [this] {
             services_.create_onnx_session = [](const onnxp::ModelBytes&, int, bool,
                                                const std::string&) -> onnxp::InferenceSessionPtr {
                 throw std::runtime_error("device busy");
             };
         },
         "device busy"},
    };
    // SetUp runs again for each case and rewrites the files and services that the previous case
    // spoiled; the fixture's own SetUp and TearDown still run once around the whole test.
    for (const auto& c : cases) {
        SetUp();
        c.spoil();
        try {
            // Any exception type is accepted; reaching the next line means the load succeeded
            // where it had to fail.
            lamivor::create_view_session(services_, c.sparse, {0, true, ""});
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::exception& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.in_message), std::string::npos) << c.what << ": " << message;
            EXPECT_EQ(message.find(kAccessKey), std::string::npos) << c.what << ": " << message;
            EXPECT_EQ(message.find("1357"), std::string::npos) << c.what << ": " << message;
        }
        TearDown();
    }
}

// Only the ILM and RPEBM curves decide the answer: it is true if either has a nonzero sample.
// Other boundaries are ignored, and a missing RPEBM does not matter when ILM is nonzero.
TEST(ExistingSegmentation, OnlyIlmAndRpebmCount) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, double>> curves;  // key, value of sample (1, 1)
        bool has;
    };
    const Case cases[] = {
        {"all zero", {{"ILM", 0}, {"RPEBM", 0}}, false},
        {"other boundaries only", {{"ILM", 0}, {"RPEBM", 0}, {"EZ", 5}}, false},
        {"RPEBM", {{"ILM", 0}, {"RPEBM", 5}}, true},
        {"ILM", {{"ILM", 5}, {"RPEBM", 0}}, true},
        {"ILM without RPEBM", {{"ILM", 5}}, true},
        {"neither key", {{"EZ", 5}}, false},
    };
    for (const auto& c : cases) {
        quilmo::CurveData record;
        for (const auto& [key, value] : c.curves) {
            // Each curve is a 3 x 3 zero grid with only sample (1, 1) set, so the case's value
            // alone decides whether the curve is all zero.
            quilmo::Curve curve = xt::zeros<double>({3, 3});
            curve(1, 1) = value;
            record.curves.insert_or_assign(key, curve);
        }
        EXPECT_EQ(lamivor::record_has_segmentation(record), c.has) << c.what;
    }
}

// Permuted and mirrored displays, plain and flattened: the record comes back in
// the display's frames and columns and in rows of the unflattened display, the
// fluid voxel where it lies in the display.
TEST_F(ViewSession, ResultsLandInTheDisplayedGeometry) {
    // Frames, depth rows and columns of the loaded volume.
    const std::size_t F = 5, D = 120, C = 7;
    const viewtest::Layered raw = viewtest::layered(F, D, C, 3);
    // Flattened so that the retina's top lies on row 40 (shifts 0 to 10 rows down).
    const xt::xtensor<double, 2> offset = 40.0 - raw.top;
    const quilmo::Array flat = dp::roll_volume(raw.volume, offset);
    // One CPU session on the sparse model serves all eight displays.
    auto session = lamivor::create_view_session(services_, true, {-1, false, ""});

    // Every combination of permutation, mirroring and flattening.
    for (const bool swap : {false, true})
        for (const bool mirror : {false, true})
            for (const bool flattened : {false, true}) {
                const std::string permute = swap ? "2,1,0" : "0,1,2", flip = mirror ? "Left-Right" : "None";
                const std::string where = permute + " " + flip + (flattened ? " flattened" : "");
                // Fresh zero records for each combination, so no result from an earlier display is
                // left in them; the key combines permute and flip.
                auto records = dp::create_zero_curve_dict(F, D, C);
                const std::string key = dp::generate_curve_dict_key(permute, flip);
                // A marker size; the check below shows the returned record keeps it rather than
                // taking the volume's shape.
                records->records.at(key)->volume_size = {9, 9, 9};  // what the replaced record says

                lamivor::SegmentationRequest request;
                // The input is exactly what the display shows: the raw or flattened volume, then
                // permuted, then mirrored.
                request.volume = quilmo::make_array(shown(flattened ? flat : raw.volume, swap, mirror));
                request.is_flatten = flattened;
                request.flatten_offset = offset;
                request.flatten_baseline = 40;
                request.permute = permute;
                request.flip = flip;
                request.input_channels = 1;
                // Rows the flattening wrapped around stay outside the crop, as the
                // retina crop keeps them out of a real volume.
                request.roi = segpipeline::CropRows{12, 100};
                // A copy of the input, to show that segmentation leaves the request's volume
                // unchanged.
                const quilmo::Array before = *request.volume;
                std::vector<segpipeline::Stage> stages;
                const auto out = lamivor::segment_displayed_volume(
                    *quilmo_model_utils(), *session, *records, request,
                    [&](segpipeline::Stage s, const segpipeline::CropRows&) { stages.push_back(s); });

                EXPECT_EQ(out.key, key) << where;
                EXPECT_EQ(*request.volume, before) << where;
                // The callback is called once for each of three stages.
                EXPECT_EQ(stages.size(), 3u) << where;
                EXPECT_EQ(out.record->volume_size, (std::vector<std::size_t>{9, 9, 9})) << where;
                EXPECT_EQ(out.record->permute, permute) << where;
                EXPECT_EQ(out.record->flip, flip) << where;
                // The offset comes back in display geometry, transformed just as the curves are.
                EXPECT_EQ(std::get<Grid>(out.record->flatten_offset), shown(offset, swap, mirror))
                    << where;
                // Fourteen curves, compared by their position in the record with boundaries 1 to
                // 14 of the layered volume.
                ASSERT_EQ(out.record->curves.size(), 14u);
                for (std::size_t k = 1; k <= 14; ++k) {
                    // The truth is built in loaded frames x columns from the unflattened volume
                    // and then moved into the display, so even a flattened input must yield curves
                    // in the rows of the unflattened display.
                    xt::xtensor<double, 2> truth = xt::xtensor<double, 2>::from_shape({F, C});
                    for (std::size_t f = 0; f < F; ++f)
                        for (std::size_t c = 0; c < C; ++c) truth(f, c) = raw.boundary(k, f, c);
                    EXPECT_EQ(out.record->curves.item(k - 1).second, shown(truth, swap, mirror))
                        << where << " boundary " << k;
                }
                // One fluid voxel, set at raw.fluid in loaded geometry and then permuted and
                // mirrored like the display; the output must match exactly, flattened or not.
                quilmo::LabelVolume fluid = xt::zeros<std::uint8_t>({F, D, C});
                fluid(raw.fluid[0], raw.fluid[1], raw.fluid[2]) = 1;
                const quilmo::LabelVolume expected_fluid = xt::cast<std::uint8_t>(shown(quilmo::Array(fluid), swap, mirror));
                EXPECT_EQ(*out.fluid, expected_fluid) << where;
            }
}

// A display whose permutation moved the depth axis (here the loaded frames are
// its depth rows) cannot be flattened: its record gets no offset and no
// baseline, as the flatten step gives such records.
TEST_F(ViewSession, ADisplayWithTheDepthAxisMovedGetsNoFlattenParameters) {
    // The layered volume is the display, 3 x 120 x 4, of a volume loaded as 120 x 3 x 4.
    const viewtest::Layered raw = viewtest::layered(3, 120, 4, 3);  // the display: loaded 120 x 3 x 4 as "1,0,2"
    // Records sized for the loaded geometry: 120 frames, 3 depth rows, 4 columns.
    auto records = dp::create_zero_curve_dict(120, 3, 4);
    auto session = lamivor::create_view_session(services_, true, {-1, false, ""});
    lamivor::SegmentationRequest request;
    request.volume = quilmo::make_array(raw.volume);
    request.input_channels = 1;
    request.permute = "1,0,2";
    // A nonzero offset, which the result must drop.
    request.flatten_offset = xt::xtensor<double, 2>(xt::ones<double>({120, 4}));  // frames x columns as loaded
    request.flatten_baseline = 40;
    request.roi = segpipeline::CropRows{12, 100};
    const auto out = lamivor::segment_displayed_volume(*quilmo_model_utils(), *session, *records, request);
    // The key joins the flip, here the default "None", with the permutation's digits.
    EXPECT_EQ(out.key, "None_102");
    // The offset is stored as the number 0.0 instead of a grid, and the baseline as -1.
    EXPECT_EQ(std::get<double>(out.record->flatten_offset), 0.0);
    EXPECT_EQ(out.record->flatten_baseline, -1);
    // Curves keep the shape of the record they replace.
    EXPECT_EQ(out.record->curves.at("ILM").shape(), records->records.at("None_102")->curves.at("ILM").shape());
}

TEST_F(ViewSession, RegionOfInterestIsUsedOrRefusedBeforeTheModelRuns) {
    const viewtest::Layered raw = viewtest::layered(3, 120, 4, 3);
    auto records = dp::create_zero_curve_dict(3, 120, 4);
    CountingSession session(lamivor::create_view_session(services_, true, {-1, false, ""}));
    lamivor::SegmentationRequest request;
    request.volume = quilmo::make_array(raw.volume);
    request.input_channels = 1;

    // Rows 20 to 100 of the 120 depth rows.
    request.roi = segpipeline::CropRows{20, 100};
    std::vector<std::int64_t> reported;
    auto out = lamivor::segment_displayed_volume(*quilmo_model_utils(), session, *records, request,
                                                 [&](segpipeline::Stage s, const segpipeline::CropRows& rows) {
                                                     if (s == segpipeline::Stage::Cropped) {
                                                         reported.push_back(rows.top);
                                                         reported.push_back(rows.bottom);
                                                     }
                                                 });
    // The Cropped stage reports exactly the requested rows.
    EXPECT_EQ(reported, (std::vector<std::int64_t>{20, 100}));
    EXPECT_EQ(out.crop.top, 20);
    // Although the crop starts at row 20, ILM at frame 1, column 2 equals boundary 2 of the
    // uncropped volume, so curves come back in rows of the full volume.
    EXPECT_EQ(out.record->curves.at("ILM")(1, 2), raw.boundary(2, 1, 2));
    EXPECT_GT(session.runs, 0);

    // The count saved here shows at the end that no refused call reached the model.
    const int runs = session.runs;
    // An empty range, an inverted range, a negative top and a bottom past the 120 rows each throw
    // invalid_argument.
    for (const auto rows : {segpipeline::CropRows{100, 100}, {100, 20}, {-1, 50}, {20, 121}}) {
        request.roi = rows;
        EXPECT_THROW(lamivor::segment_displayed_volume(*quilmo_model_utils(), session, *records, request),
                     std::invalid_argument)
            << rows.top << ".." << rows.bottom;
    }
    // No record to replace under the display's key: refused before the model runs.
    request.roi.reset();
    // "None_012" is the key of the default display (no flip, identity permutation).
    records->records.erase("None_012");
    try {
        lamivor::segment_displayed_volume(*quilmo_model_utils(), session, *records, request);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No segmentation record under the transform key None_012");
    }
    // A flattened display whose permutation moved the depth rows.
    request.permute = "0,2,1";
    request.is_flatten = true;
    request.flatten_offset = xt::xtensor<double, 2>(xt::zeros<double>({3, 4}));
    // A record under "None_021" exists, so the refusal comes from the permutation and not from a
    // missing key.
    records->records.insert_or_assign("None_021", std::make_shared<quilmo::CurveData>());
    EXPECT_THROW(lamivor::segment_displayed_volume(*quilmo_model_utils(), session, *records, request),
                 std::invalid_argument);
    // None of the refused calls ran the model.
    EXPECT_EQ(session.runs, runs);
}

namespace {

// A session whose batches wait while the test holds them back; counts them.
class HeldSession : public onnxp::InferenceSession {
public:
    // Forwards to a real session, but each run can be held back and is counted.
    explicit HeldSession(onnxp::InferenceSessionPtr inner) : inner_(std::move(inner)) {}
    // Each call raises inside_ and notifies waiters, then blocks while held_ is set; the lock is
    // dropped before the inner run so hold, release and the counters never wait on the model.
    quilmo::Array run(const quilmo::Array& input) override {
        std::unique_lock<std::mutex> lock(m_);
        ++inside_;
        cv_.notify_all();
        // The 20-second limit bounds a test whose release never comes; after it the run goes on
        // even while held.
        cv_.wait_for(lock, std::chrono::seconds(20), [this] { return !held_; });
        --inside_;
        ++runs_;
        lock.unlock();
        return inner_->run(input);
    }
    int device_id() const override { return inner_->device_id(); }
    bool uses_gpu() const override { return inner_->uses_gpu(); }

    // Set before the task starts, so the first batch blocks inside run.
    void hold() {
        std::lock_guard<std::mutex> lock(m_);
        held_ = true;
    }
    // Cleared under the lock and notified after it, so woken runs can take the mutex at once.
    void release() {
        {
            std::lock_guard<std::mutex> lock(m_);
            held_ = false;
        }
        cv_.notify_all();
    }
    // True once a run has entered; false if none did within 20 seconds.
    bool wait_inside() {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [this] { return inside_ > 0; });
    }
    // Counts only runs that got past the hold.
    int runs() {
        std::lock_guard<std::mutex> lock(m_);
        return runs_;
    }

private:
    onnxp::InferenceSessionPtr inner_;
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;
    int inside_ = 0;
    int runs_ = 0;
};

// Polls up to 2000 times at 10 ms intervals (about 20 seconds) and returns the final state.
bool wait_done(const lamivor::BackgroundTask& task) {
    for (int i = 0; i < 2000 && !task.done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return task.done();
}

}  // namespace

// On a thread of its own the run gives exactly what the direct call gives,
// reporting its crop rows, stages and finished frames on the way; it waits
// for the session while another run holds it.
TEST_F(ViewSession, RunOnItsOwnThreadReportsProgressAndMatchesTheDirectRun) {
    // Tied to the hardware thread count so the run takes several batches; at least three runs are
    // checked below.
    const std::size_t frames = 4 * quilmo::hardware_threads() + 1;  // several model batches
    const viewtest::Layered raw = viewtest::layered(frames, 120, 4, 3);
    auto records = dp::create_zero_curve_dict(frames, 120, 4);
    HeldSession session(lamivor::create_view_session(services_, true, {-1, false, ""}));
    lamivor::SegmentationRequest request;
    request.volume = quilmo::make_array(raw.volume);
    request.input_channels = 1;
    // Prepared once on this thread; the background run works only from this result.
    const auto prepared = lamivor::prepare_segmentation(*records, request);
    EXPECT_EQ(prepared.model_frames, frames);

    // Stands for the lock another run holds on the session: it is taken here before the task
    // starts, so the background run has to wait once it has cropped.
    std::mutex session_lock;
    std::unique_lock<std::mutex> other_run(session_lock);
    lamivor::SegmentationProgress progress;
    std::optional<lamivor::SegmentationOutcome> outcome;
    // The work runs on its own thread with a stop token; outcome is written there and read only
    // after wait_done.
    lamivor::BackgroundTask task([&](std::stop_token stop) {
        outcome = lamivor::run_prepared_segmentation(*quilmo_model_utils(), session, session_lock, prepared, progress, stop);
    });
    // Waits up to about 10 seconds for the crop to be reported.
    for (int i = 0; i < 2000 && !progress.reached(segpipeline::Stage::Cropped); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(progress.reached(segpipeline::Stage::Cropped));
    // Leaves time for a run that ignored the lock to reach the model stage, which the next checks
    // would catch.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(progress.reached(segpipeline::Stage::RunningModel)) << "the model ran while another run held the session";
    EXPECT_EQ(session.runs(), 0);
    // Releasing the lock lets the waiting run go on to the model.
    other_run.unlock();

    ASSERT_TRUE(wait_done(task));
    ASSERT_FALSE(task.failure());
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(progress.reached(segpipeline::Stage::GeneratingCurves));
    // Every frame is counted as done.
    EXPECT_EQ(progress.frames_done.load(), frames);
    EXPECT_EQ(progress.crop_top.load(), outcome->crop.top);
    EXPECT_EQ(progress.crop_bottom.load(), outcome->crop.bottom);
    EXPECT_GE(session.runs(), 3);

    // A direct call on the same session and records must give the same key, curves and fluid.
    const auto direct = lamivor::segment_displayed_volume(*quilmo_model_utils(), session, *records, request);
    EXPECT_EQ(outcome->key, direct.key);
    EXPECT_EQ(outcome->record->curves, direct.record->curves);
    EXPECT_EQ(*outcome->fluid, *direct.fluid);
}

// Asked to stop, the run ends after the batch in progress with RunStopped; a
// task going away asks its work to stop and waits for it.
TEST_F(ViewSession, RunStopsBetweenBatchesAndTheTaskWaitsForIt) {
    const std::size_t frames = 4 * quilmo::hardware_threads() + 1;
    const viewtest::Layered raw = viewtest::layered(frames, 120, 4, 3);
    auto records = dp::create_zero_curve_dict(frames, 120, 4);
    HeldSession session(lamivor::create_view_session(services_, true, {-1, false, ""}));
    lamivor::SegmentationRequest request;
    request.volume = quilmo::make_array(raw.volume);
    request.input_channels = 1;
    const auto prepared = lamivor::prepare_segmentation(*records, request);

    std::mutex session_lock;
    lamivor::SegmentationProgress progress;
    // Held before the task starts, so the first batch blocks inside run.
    session.hold();
    lamivor::BackgroundTask task([&](std::stop_token stop) {
        lamivor::run_prepared_segmentation(*quilmo_model_utils(), session, session_lock, prepared, progress, stop);
    });
    // Once a batch is inside, stop is requested before release, so the run sees the stop when that
    // batch ends.
    ASSERT_TRUE(session.wait_inside());
    task.request_stop();
    session.release();
    ASSERT_TRUE(wait_done(task));
    ASSERT_TRUE(task.failure());
    EXPECT_THROW(std::rethrow_exception(task.failure()), lamivor::RunStopped);
    // Only the batch in progress ran.
    EXPECT_EQ(session.runs(), 1);
    EXPECT_FALSE(progress.reached(segpipeline::Stage::GeneratingCurves));
    // A lock still held by the stopped run would make try_lock fail.
    EXPECT_TRUE(session_lock.try_lock()) << "the stopped run kept the session";
    session_lock.unlock();

    // Other failures come back as they were thrown; going away waits for the work.
    lamivor::BackgroundTask failing([](std::stop_token) { throw std::out_of_range("no such device"); });
    ASSERT_TRUE(wait_done(failing));
    EXPECT_THROW(std::rethrow_exception(failing.failure()), std::out_of_range);
    std::atomic<bool> ended{false};
    {
        // Leaving the block destroys the task, which must request stop and wait; otherwise this
        // loop never ends and ended stays false.
        lamivor::BackgroundTask endless([&](std::stop_token stop) {
            while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ended = true;
        });
        EXPECT_FALSE(endless.done());
    }
    EXPECT_TRUE(ended);
}
