// The view's AI segmentation button, with tiny models whose labels are exact:
// what the user sees (question, progress dialog, status texts), what is
// stored, that every failure closes the dialog and loses nothing, and that a
// run given up (its dialog closed, the view closed or reset) stores nothing
// while its thread ends on its own.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <xtensor/xview.hpp>

#include "ModelCipher.h"
#include "ModelUtils.h"
#include "FailingSession.h"
#include "TestModels.h"
#include "ViewRendering.h"
#include "ViewSegmentation.h"
#include "Voskar.h"
#include "plotkit/PlotCurveItem.h"
#include "quilmo/utils/CurveEditorPlot.h"
#include "edit_fixture.h"
#include "quilmo/Guard.h"
#include "quilmo/Parallel.h"
#include "quilmo/ui/Interaction.h"
#include "ui_Hestrel.h"

namespace fs = std::filesystem;
namespace onnxp = quilmo::utils::utilsONNXProvider;

namespace {

const char* kKey = "4711";

using viewtest::advanced;
using viewtest::opened;
using viewtest::ProgressCall;

// Model batches wait here while it is shut, so that a test can act while a run is inside one.
class Gate {
public:
    void shut() {
        std::lock_guard<std::mutex> lock(m_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard<std::mutex> lock(m_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void pass() {
        std::unique_lock<std::mutex> lock(m_);
        ++waiting_;
        // Never for ever: a test that forgets to open it fails instead of hanging.
        cv_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
        --waiting_;
    }
    int waiting() const {
        std::lock_guard<std::mutex> lock(m_);
        return waiting_;
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool open_ = true;
    int waiting_ = 0;
};

// The session the view is given: the real one behind the gate, keeping every
// input batch it is handed.
class TestSession : public onnxp::InferenceSession {
public:
    TestSession(onnxp::InferenceSessionPtr inner, Gate& gate, std::vector<quilmo::Array>& inputs, std::mutex& m)
        : inner_(std::move(inner)), gate_(gate), inputs_(inputs), m_(m) {}
    quilmo::Array run(const quilmo::Array& input) override {
        {
            std::lock_guard<std::mutex> lock(m_);
            inputs_.push_back(input);
        }
        gate_.pass();
        return inner_->run(input);
    }
    int device_id() const override { return inner_->device_id(); }
    bool uses_gpu() const override { return inner_->uses_gpu(); }

private:
    onnxp::InferenceSessionPtr inner_;
    Gate& gate_;
    std::vector<quilmo::Array>& inputs_;
    std::mutex& m_;
};

// Keeps the buttons and the default button of each question as well.
class RecordingInteraction : public quilmo::ui::ScriptedInteraction {
public:
    QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override {
        questionButtons.push_back({buttons, defaultButton});
        return ScriptedInteraction::question(parent, title, text, buttons, defaultButton);
    }
    std::vector<std::pair<QMessageBox::StandardButtons, QMessageBox::StandardButton>> questionButtons;
};

class ScopedRecordingInteraction {
public:
    ScopedRecordingInteraction() { quilmo::ui::setInteraction(&script); }
    ~ScopedRecordingInteraction() { quilmo::ui::setInteraction(nullptr); }
    RecordingInteraction script;
};

// The progress calls of one run without the values between the fixed ones
// (no text, strictly between 40 and 90), which must rise.
std::vector<ProgressCall> fixed_steps(const std::vector<ProgressCall>& calls) {
    std::vector<ProgressCall> fixed;
    double last_between = 40;
    for (const auto& c : calls) {
        if (!c.opened && !c.text && c.value > 40 && c.value < 90) {
            EXPECT_GT(c.value, last_between) << "the progress went back";
            last_between = c.value;
            continue;
        }
        fixed.push_back(c);
    }
    return fixed;
}

// A package with both tiny models; the model file manager's answer and the
// session factory are the test's.
class ViewAI : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("quilmo_view_ai_" + std::to_string(::getpid()));
        fs::create_directories(root_ / "model");
        std::ofstream(root_ / "extension.json") << R"({"model_access_key": ")" << kKey << "\"}";
        write(root_ / "model" / "layersegmodel_sparse.enc", testmodels::intensity_model(1, 0));
        write(root_ / "cache" / "layersegmodel.enc", testmodels::intensity_model(3, 1));
        saved_ = Lamivor::sessionServices();
        Lamivor::sessionServices() = [this] {
            lamivor::SessionServices s;
            s.get_model_file_path = [this] { return manager_answer_; };
            s.create_onnx_session = [this](const onnxp::ModelBytes& bytes, int device_id, bool prefer_gpu,
                                           const std::string& level) -> onnxp::InferenceSessionPtr {
                load_gate_.pass();
                ++sessions_made_;
                if (failing_session_) return std::make_unique<testmodels::FailingSession>();
                return std::make_unique<TestSession>(onnxp::create_onnx_session(bytes, device_id, prefer_gpu, level),
                                                     run_gate_, inputs_, inputs_mutex_);
            };
            s.model_utils = [](const std::string&) -> const modelutils::ModelUtilities& { return *quilmo_model_utils(); };
            s.package_root = root_.string();
            return s;
        };
        view_ = std::make_unique<viewtest::EditView>(&host_);
        volume_ = viewtest::layered(3, 120, 4, 3);
        host_.load(quilmo::make_array(volume_.volume));
    }
    void TearDown() override {
        load_gate_.open();
        run_gate_.open();
        view_.reset();
        Lamivor::sessionServices() = saved_;
        fs::remove_all(root_);
    }
    static void write(const fs::path& path, const std::vector<std::uint8_t>& model) {
        fs::create_directories(path.parent_path());
        const auto bytes = modelutils::encipher_model(model, kKey);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // Runs the button until the run has ended, and lets closed dialogs go.
    void press() {
        view_->controlPanel->pushButton_ai_seg->click();
        ASSERT_TRUE(view_->waitForAISeg());
        deleteDeferred();
    }
    // Lets events run until `gate` holds a waiting batch (or model load).
    static bool inside(const Gate& gate) {
        return quilmo_test::wait_for([&] { return gate.waiting() > 0; }, 20000);
    }
    QProgressDialog* open_dialog() const {
        for (auto* d : view_->findChildren<QProgressDialog*>())
            if (d->isVisible()) return d;
        return nullptr;
    }
    std::size_t batches() {
        std::lock_guard<std::mutex> lock(inputs_mutex_);
        return inputs_.size();
    }
    int open_dialogs() const {
        int open = 0;
        for (auto* d : view_->findChildren<QProgressDialog*>()) open += d->isVisible();
        return open;
    }
    bool asked(const quilmo::ui::ScriptedInteraction& script) const { return !script.callsOf("question").empty(); }

    fs::path root_;
    std::optional<std::string> manager_answer_;
    bool failing_session_ = false;
    std::atomic<int> sessions_made_ = 0;
    Gate load_gate_;
    Gate run_gate_;
    std::mutex inputs_mutex_;
    std::vector<quilmo::Array> inputs_;
    std::function<lamivor::SessionServices()> saved_;
    viewtest::EditHost host_;
    std::unique_ptr<viewtest::EditView> view_;
    viewtest::Layered volume_;
};

}  // namespace

TEST_F(ViewAI, SegmentsTheDisplayedVolumeAndStoresEverythingTogether) {
    quilmo::ui::ScopedScriptedInteraction ui;
    view_->controlPanel->checkBox_sparse->setChecked(true);
    const auto replaced = host_.gCurve_data;
    replaced->volume_size = {7, 7, 7};
    const auto records_before = std::make_shared<quilmo::CurveDataDict>(*host_.curve_data_dict);
    press();

    EXPECT_FALSE(asked(ui.script));  // an all-zero record is covered without asking
    EXPECT_EQ(open_dialogs(), 0);
    EXPECT_EQ(host_.messages, (std::vector<std::string>{"Loading AI model...", "AI model Loaded", "Runing...",
                                                        "Segmentation Done"}));
    ASSERT_NE(host_.gCurve_data, replaced);
    EXPECT_EQ(host_.curve_data_dict->records.at("None_012"), host_.gCurve_data);
    EXPECT_EQ(host_.gCurve_data->volume_size, (std::vector<std::size_t>{7, 7, 7}));
    for (std::size_t k = 1; k <= 14; ++k)
        EXPECT_EQ(host_.gCurve_data->curves.item(k - 1).second(2, 3), volume_.boundary(k, 2, 3)) << k;
    ASSERT_TRUE(host_.gRF_labelVolume);
    EXPECT_EQ(host_.gRF_labelVolume, view_->all_fluid_data);
    EXPECT_EQ((*host_.gRF_labelVolume)(volume_.fluid[0], volume_.fluid[1], volume_.fluid[2]), 1);
    // The automatic crop (the whole of this shallow volume) became the region of interest.
    EXPECT_EQ(host_.roiTop->value(), 0);
    EXPECT_EQ(host_.roiBot->value(), 120);
    ASSERT_FALSE(view_->refreshes.empty());
    EXPECT_EQ(view_->refreshes.back(), UpdateUIItems::All());
    EXPECT_EQ(fixed_steps(view_->progress),
              (std::vector<ProgressCall>{opened("AI Layer Segmentation", "Loading AI model..."),
                                         advanced(10, "Loading AI model..."), advanced(30, "Preparing data..."),
                                         advanced(40, " Runing segmentation..."),
                                         advanced(90, " Generating layer boundaries..."),
                                         advanced(100, " Runing segmentation...")}));

    // Exactly what the segmentation gives when called directly, with the same session.
    lamivor::SegmentationRequest request;
    request.volume = host_.oct_data;
    request.input_channels = 1;
    const auto direct = lamivor::segment_displayed_volume(*quilmo_model_utils(), *view_->ort_session,
                                                          *records_before, request);
    EXPECT_EQ(host_.gCurve_data->curves, direct.record->curves);
    EXPECT_EQ(*host_.gRF_labelVolume, *direct.fluid);

    // A second run asks first, keeps the session and shows no model loading.
    ui.script.questionAnswers = {QMessageBox::Yes};
    host_.messages.clear();
    view_->progress.clear();
    press();
    EXPECT_TRUE(asked(ui.script));
    EXPECT_EQ(sessions_made_.load(), 1);
    EXPECT_EQ(host_.messages, (std::vector<std::string>{"Runing...", "Segmentation Done"}));
    EXPECT_EQ(fixed_steps(view_->progress),
              (std::vector<ProgressCall>{opened("AI Layer Segmentation", "Loading AI model..."),
                                         advanced(30, "Preparing data..."), advanced(40, " Runing segmentation..."),
                                         advanced(90, " Generating layer boundaries..."),
                                         advanced(100, " Runing segmentation...")}));
}

TEST_F(ViewAI, NothingRunsWithoutAVolumeOrAgainstTheUsersAnswer) {
    ScopedRecordingInteraction ui;
    host_.oct_data.reset();
    press();
    EXPECT_EQ(host_.messages, std::vector<std::string>{"No OCT data to segment"});
    EXPECT_TRUE(view_->findChildren<QProgressDialog*>().empty());
    EXPECT_FALSE(asked(ui.script));

    host_.load(quilmo::make_array(volume_.volume));
    host_.gCurve_data->curves.at("ILM")(0, 0) = 12;
    const auto record = host_.gCurve_data;
    ui.script.questionAnswers = {QMessageBox::No};
    press();
    ASSERT_EQ(ui.script.callsOf("question").size(), 1u);
    EXPECT_EQ(ui.script.callsOf("question")[0].caption, "AI Segmentation");
    EXPECT_EQ(ui.script.callsOf("question")[0].text, "Do you want to cover the current curve data?");
    // Enter keeps the corrected boundaries.
    ASSERT_EQ(ui.script.questionButtons.size(), 1u);
    EXPECT_EQ(ui.script.questionButtons[0].first, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(ui.script.questionButtons[0].second, QMessageBox::No);
    EXPECT_EQ(host_.gCurve_data, record);
    EXPECT_EQ(sessions_made_.load(), 0);
    EXPECT_TRUE(view_->progress.empty());
}

TEST_F(ViewAI, InvalidRegionOfInterestIsRefusedBeforeTheModelLoads) {
    quilmo::ui::ScopedScriptedInteraction ui;
    const auto record = host_.gCurve_data;
    for (auto [top, bottom] : {std::pair{80, 40}, {50, 50}, {10, 121}}) {
        host_.messages.clear();
        host_.roiTop->setValue(top);
        host_.roiBot->setValue(bottom);
        press();
        ASSERT_EQ(host_.messages.size(), 1u);
        EXPECT_EQ(host_.messages[0].rfind("Invalid region of interest: ", 0), 0u) << host_.messages[0];
    }
    EXPECT_TRUE(view_->findChildren<QProgressDialog*>().empty());
    EXPECT_EQ(sessions_made_.load(), 0);
    EXPECT_EQ(host_.gCurve_data, record);

    // A valid region is used as it is and left in the boxes.
    host_.roiTop->setValue(20);
    host_.roiBot->setValue(100);
    view_->controlPanel->checkBox_sparse->setChecked(true);
    press();
    EXPECT_EQ(host_.roiTop->value(), 20);
    EXPECT_EQ(host_.roiBot->value(), 100);
    EXPECT_EQ(host_.gCurve_data->curves.at("ILM")(1, 1), volume_.boundary(2, 1, 1));
}

TEST_F(ViewAI, FailedModelLoadClosesTheDialogAndCanBeRetriedWithAnotherChoice) {
    quilmo::ui::ScopedScriptedInteraction ui;
    quilmo::LogCapture log;
    const auto record = host_.gCurve_data;
    press();  // the full model, which the model file manager cannot provide
    EXPECT_EQ(open_dialogs(), 0);
    EXPECT_EQ(host_.messages,
              (std::vector<std::string>{"Loading AI model...",
                                        "Failed to load AI Model: Failed to load model file. The model may not have "
                                        "been properly reassembled from chunks. Please reinstall the package."}));
    EXPECT_EQ(view_->progress, (std::vector<ProgressCall>{opened("AI Layer Segmentation", "Loading AI model..."),
                                                          advanced(10, "Loading AI model..."),
                                                          advanced(99, "Load AI model failed!")}));
    EXPECT_FALSE(view_->controlPanel->pushButton_ai_seg->isEnabled());
    EXPECT_FALSE(view_->ort_session);
    EXPECT_EQ(host_.gCurve_data, record);
    const auto warnings = viewLines(log, QtWarningMsg);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Failed to load AI model: Failed to load model file"), std::string::npos);
    for (const auto& r : log.records()) EXPECT_EQ(r.message.find(kKey), std::string::npos) << r.message;

    // Choosing the sparse model makes the button usable again, and the run works.
    view_->controlPanel->checkBox_sparse->click();
    EXPECT_TRUE(view_->controlPanel->pushButton_ai_seg->isEnabled());
    press();
    EXPECT_NE(host_.gCurve_data, record);
    EXPECT_EQ(host_.messages.back(), "Segmentation Done");

    // A device change also drops the session and re-enables a disabled button.
    view_->controlPanel->pushButton_ai_seg->setEnabled(false);
    view_->controlPanel->comboBox_gpu->addItem("Another device");
    view_->controlPanel->comboBox_gpu->setCurrentIndex(view_->controlPanel->comboBox_gpu->count() - 1);
    EXPECT_FALSE(view_->ort_session);
    EXPECT_TRUE(view_->controlPanel->pushButton_ai_seg->isEnabled());
}

// Whatever keeps the model from loading, the status line says why after its
// own text, in the words of the log line, so that the user need not read the log.
TEST_F(ViewAI, AModelThatCannotBeLoadedSaysWhyOnTheStatusLine) {
    quilmo::ui::ScopedScriptedInteraction ui;
    // A cache root under a plain file: the model file manager cannot make its folder.
    std::ofstream(root_ / "plain_file") << "x";
    const fs::path cache_under_file = root_ / "plain_file" / "cache";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string reason_part;
    };
    const Case cases[] = {
        {"the model file manager has no model", [] {}, "Failed to load model file. The model may not have been"},
        {"the model file is missing", [&] { manager_answer_ = (root_ / "gone.enc").string(); },
         "Model file not found at: " + (root_ / "gone.enc").string()},
        {"the cache folder cannot be made", [&] {
             // The shipped package through the real model file manager.
             ::setenv(voskar::MODEL_CACHE_DIR_ENV, cache_under_file.c_str(), 1);
             voskar::ModelFileManager::reset_for_tests(fs::path(QUILMO_TEST_PACKAGE_DIR));
             Lamivor::sessionServices() = [] { return lamivor::default_session_services(QUILMO_TEST_PACKAGE_DIR); };
         },
         (cache_under_file / "layersegmodel").string()},
    };
    const auto services = Lamivor::sessionServices();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quilmo::LogCapture log;
        manager_answer_.reset();
        c.arrange();
        host_.messages.clear();
        view_->controlPanel->pushButton_ai_seg->setEnabled(true);
        press();
        ::unsetenv(voskar::MODEL_CACHE_DIR_ENV);
        voskar::ModelFileManager::reset_for_tests();
        Lamivor::sessionServices() = services;

        const auto warnings = viewLines(log, QtWarningMsg);
        ASSERT_EQ(warnings.size(), 1u);
        const std::string logged = "Failed to load AI model: ";
        ASSERT_EQ(warnings[0].rfind(logged, 0), 0u) << warnings[0];
        const std::string reason = warnings[0].substr(logged.size());
        EXPECT_NE(reason.find(c.reason_part), std::string::npos) << reason;
        EXPECT_EQ(host_.messages, (std::vector<std::string>{"Loading AI model...", "Failed to load AI Model: " + reason}));
        EXPECT_FALSE(view_->ort_session);
        EXPECT_EQ(open_dialogs(), 0);
    }
}

TEST_F(ViewAI, FailureDuringTheRunChangesNothing) {
    quilmo::ui::ScopedScriptedInteraction ui;
    quilmo::LogCapture log;
    view_->controlPanel->checkBox_sparse->setChecked(true);
    failing_session_ = true;
    const auto record = host_.gCurve_data;
    const auto fluid = std::make_shared<const quilmo::LabelVolume>(quilmo::LabelVolume::from_shape({1, 1, 1}));
    host_.gRF_labelVolume = fluid;
    view_->all_fluid_data = fluid;
    view_->refreshes.clear();
    press();
    EXPECT_EQ(open_dialogs(), 0);
    ASSERT_FALSE(host_.messages.empty());
    EXPECT_EQ(host_.messages.back(), "AI segmentation failed: device lost");
    EXPECT_EQ(host_.gCurve_data, record);
    EXPECT_EQ(host_.curve_data_dict->records.at("None_012"), record);
    EXPECT_EQ(host_.gRF_labelVolume, fluid);
    EXPECT_EQ(view_->all_fluid_data, fluid);
    for (const auto& r : view_->refreshes) EXPECT_NE(r, UpdateUIItems::All());
    EXPECT_EQ(viewLines(log, QtWarningMsg), std::vector<std::string>{"AI segmentation failed: device lost"});

    // No record under the display's key: a clear reason, nothing stored.
    failing_session_ = false;
    view_->ort_session.reset();
    host_.curve_data_dict->records.erase("None_012");
    press();
    EXPECT_EQ(host_.messages.back(), "AI segmentation failed: No segmentation record under the transform key None_012");
    EXPECT_EQ(host_.gCurve_data, record);
    EXPECT_EQ(open_dialogs(), 0);
}

// Closing the dialog gives the run up, whether the model is still loading or
// already running, and whichever way the user closes it: nothing is stored,
// the status says so, and the view's next run works.
TEST_F(ViewAI, ClosingTheProgressDialogGivesTheRunUp) {
    struct Case {
        const char* name;
        bool while_loading;
        bool escape;
    };
    for (const Case c : {Case{"close button, model running", false, false}, Case{"Escape, model running", false, true},
                         Case{"close button, model loading", true, false}, Case{"Escape, model loading", true, true}}) {
        SCOPED_TRACE(c.name);
        quilmo::ui::ScopedScriptedInteraction ui;
        view_->controlPanel->checkBox_sparse->setChecked(true);
        if (c.while_loading) view_->ort_session.reset();
        const auto record = host_.gCurve_data;
        const auto fluid = view_->all_fluid_data;
        Gate& gate = c.while_loading ? load_gate_ : run_gate_;
        gate.shut();
        view_->controlPanel->pushButton_ai_seg->click();
        ASSERT_TRUE(inside(gate));
        QProgressDialog* dialog = open_dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        host_.messages.clear();
        view_->refreshes.clear();
        if (c.escape)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->close();
        ASSERT_TRUE(view_->waitForAISeg(5000)) << "the run went on after its dialog was closed";
        EXPECT_EQ(host_.messages, std::vector<std::string>{"AI segmentation cancelled"});
        gate.open();  // the batch in progress ends; its result goes nowhere
        ASSERT_TRUE(quilmo_test::wait_for([&] { return gate.waiting() == 0; }));
        quilmo_test::wait_for([] { return false; }, 100);
        deleteDeferred();
        EXPECT_EQ(open_dialogs(), 0);
        EXPECT_EQ(host_.gCurve_data, record);
        EXPECT_EQ(host_.curve_data_dict->records.at("None_012"), record);
        EXPECT_EQ(view_->all_fluid_data, fluid);
        EXPECT_EQ(view_->count(UpdateUIItems::All()), 0);

        // The next run goes through, after the given-up one has let the session go.
        host_.messages.clear();
        press();
        EXPECT_EQ(host_.messages.back(), "Segmentation Done");
        EXPECT_NE(host_.gCurve_data, record);
        host_.load(quilmo::make_array(volume_.volume));
    }
}

// A run given up while a batch is inside the model hands the model no further
// batch: it ends with that batch and lets the session go, and the next run
// goes through on it.
TEST_F(ViewAI, AGivenUpRunHandsTheModelNoFurtherBatch) {
    quilmo::ui::ScopedScriptedInteraction ui;
    view_->controlPanel->checkBox_sparse->setChecked(true);
    // The model is handed a few frames per core at a time: these take several batches.
    const quilmo::ArrayPtr several =
        quilmo::make_array(viewtest::layered(6 * quilmo::hardware_threads() + 1, 120, 4, 3).volume);
    host_.load(several);
    press();
    ASSERT_EQ(host_.messages.back(), "Segmentation Done");
    const std::size_t per_run = batches();
    ASSERT_GE(per_run, 3u) << "the volume must take several batches";

    struct Case {
        const char* name;
        std::function<void()> give_up;
    };
    const Case cases[] = {
        {"its dialog closed", [&] { open_dialog()->close(); }},
        {"the view reset for new data", [&] {
             view_->reset_state();
             host_.load(several);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(inputs_mutex_);
            inputs_.clear();
        }
        ui.script.questionAnswers = {QMessageBox::Yes, QMessageBox::Yes};
        run_gate_.shut();
        view_->controlPanel->pushButton_ai_seg->click();
        ASSERT_TRUE(inside(run_gate_));
        ASSERT_NE(open_dialog(), nullptr);
        c.give_up();
        ASSERT_TRUE(view_->waitForAISeg(5000));
        run_gate_.open();

        // The next run takes the session only once the given-up one has let it go.
        press();
        EXPECT_EQ(host_.messages.back(), "Segmentation Done");
        EXPECT_EQ(batches(), 1 + per_run) << "the given-up run went on with the model";
    }
}

// A view closed or reset for new data mid-run drops the run; a view going away
// waits for the batch in progress and does not crash.
TEST_F(ViewAI, ClosingOrResettingTheViewMidRunStoresNothing) {
    quilmo::ui::ScopedScriptedInteraction ui;
    view_->controlPanel->checkBox_sparse->setChecked(true);
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        const auto record = host_.gCurve_data;
        view_->refreshes.clear();
        run_gate_.shut();
        view_->controlPanel->pushButton_ai_seg->click();
        ASSERT_TRUE(inside(run_gate_));
        if (reset) {
            // New data arrive: the main window resets the view first.
            view_->reset_state();
            host_.load(quilmo::make_array(volume_.volume));
        } else {
            view_->close();
        }
        EXPECT_FALSE(view_->isAISegRunning());
        EXPECT_EQ(open_dialogs(), 0);
        run_gate_.open();
        quilmo_test::wait_for([&] { return run_gate_.waiting() == 0; });
        quilmo_test::wait_for([] { return false; }, 100);
        if (!reset) {
            EXPECT_EQ(host_.gCurve_data, record);
        }
        EXPECT_EQ(host_.curve_data_dict->records.at("None_012"), host_.gCurve_data);
        EXPECT_FALSE(host_.gRF_labelVolume);
        EXPECT_EQ(view_->count(UpdateUIItems::All()), 0);
        view_->show();
    }

    // Going away while a batch is inside the model: the view waits for it.
    run_gate_.shut();
    view_->controlPanel->pushButton_ai_seg->click();
    ASSERT_TRUE(inside(run_gate_));
    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        run_gate_.open();
    });
    view_.reset();
    EXPECT_EQ(run_gate_.waiting(), 0);
    opener.join();
    EXPECT_FALSE(host_.gRF_labelVolume);
}

// Data changed under a running segmentation without a reset: the result is
// dropped rather than stored over the new data, also where the objects stay
// the same (flattening writes its parameters into the records in place), only
// the volume is replaced or only the flip or the permutation shown changed.
TEST_F(ViewAI, ResultForChangedDataIsDropped) {
    namespace dp = quilmo::utils::DataProcessing;
    quilmo::ui::ScopedScriptedInteraction ui;
    view_->controlPanel->checkBox_sparse->setChecked(true);
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a new data set", [&] { host_.load(quilmo::make_array(volume_.volume)); }},
        {"the volume replaced, the records kept", [&] { host_.oct_data = quilmo::make_array(volume_.volume); }},
        {"flattened in place, the plain display kept", [&] {
             // What the transform step does, with the display back at "None" by the end.
             xt::xtensor<double, 2> offset = xt::zeros<double>({std::size_t{3}, std::size_t{4}});
             offset(1, 2) = 3;
             host_.oct_data_flatten = quilmo::make_array(volume_.volume);
             host_.flatten_offset = offset;
             host_.flatten_baseline = 60;
             dp::add_flatten_parameters_in_curve_dict(host_.curve_data_dict, offset, 60, {0, 1, 2});
         }},
        {"another flip shown", [&] { host_.flip->setCurrentText("Up-Down"); }},
        {"another permutation shown", [&] { host_.permute->setCurrentText("0,2,1"); }},
    };
    host_.flip->addItem("Up-Down");
    host_.permute->addItem("0,2,1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host_.flip->setCurrentText("None");
        host_.permute->setCurrentText("0,1,2");
        host_.load(quilmo::make_array(volume_.volume));
        host_.roiBot->setValue(0);
        view_->refreshes.clear();
        run_gate_.shut();
        view_->controlPanel->pushButton_ai_seg->click();
        ASSERT_TRUE(inside(run_gate_));
        c.change();
        const auto records = host_.curve_data_dict;
        const auto record = host_.gCurve_data;
        const quilmo::CurveData before = *record;
        host_.messages.clear();
        run_gate_.open();
        ASSERT_TRUE(view_->waitForAISeg());
        EXPECT_EQ(host_.messages,
                  std::vector<std::string>{"AI segmentation result dropped: the data changed while it ran"});
        EXPECT_EQ(host_.curve_data_dict, records);
        EXPECT_EQ(host_.gCurve_data, record);
        EXPECT_EQ(host_.curve_data_dict->records.at("None_012"), record);
        EXPECT_TRUE(record->flatten_offset == before.flatten_offset);
        EXPECT_EQ(record->flatten_baseline, before.flatten_baseline);
        EXPECT_FALSE(host_.gRF_labelVolume);
        EXPECT_EQ(view_->count(UpdateUIItems::All()), 0);
        deleteDeferred();
        EXPECT_EQ(open_dialogs(), 0);
    }
}

// A run the view gave up while its dialog was still opening (the opening lets
// events through) leaves no dialog behind, and the next run goes through.
TEST_F(ViewAI, ViewClosedOrResetWhileTheDialogOpensLeavesNoDialog) {
    quilmo::ui::ScopedScriptedInteraction ui;
    view_->controlPanel->checkBox_sparse->setChecked(true);
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        const auto record = host_.gCurve_data;
        // Runs inside the dialog's opening, the first place the run lets events in.
        QMetaObject::invokeMethod(view_.get(), [this, reset] {
            if (reset) view_->reset_state();
            else view_->close();
        }, Qt::QueuedConnection);
        view_->controlPanel->pushButton_ai_seg->click();
        EXPECT_FALSE(view_->isAISegRunning());
        EXPECT_EQ(open_dialogs(), 0);
        deleteDeferred();
        EXPECT_TRUE(view_->findChildren<QProgressDialog*>().empty());
        EXPECT_EQ(sessions_made_.load(), 0);
        EXPECT_EQ(host_.gCurve_data, record);

        view_->show();
        host_.messages.clear();
        press();
        EXPECT_EQ(host_.messages.back(), "Segmentation Done");
        view_->ort_session.reset();
        sessions_made_ = 0;
        host_.load(quilmo::make_array(volume_.volume));
    }
}

// Whatever a step of the run throws, the run ends with its dialog, says so,
// and the next run goes through.
TEST_F(ViewAI, AnythingThrownInARunStepEndsTheRun) {
    quilmo::ui::ScopedScriptedInteraction ui;
    view_->controlPanel->checkBox_sparse->setChecked(true);
    struct Case {
        const char* name;
        std::function<void()> fail;
        const char* status;
    };
    struct NotAStandardException {};
    const Case cases[] = {
        {"a standard exception", [] { throw std::runtime_error("the plot went away"); },
         "AI segmentation failed: the plot went away"},
        {"anything else", [] { throw NotAStandardException(); }, "AI segmentation failed: unknown error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = host_.gCurve_data;
        host_.messages.clear();
        view_->beforeUpdate = [&](double value) {
            if (value == 40) c.fail();
        };
        view_->controlPanel->pushButton_ai_seg->click();
        ASSERT_TRUE(view_->waitForAISeg(20000)) << "the run never ended";
        view_->beforeUpdate = nullptr;
        EXPECT_EQ(host_.messages.back(), c.status);
        EXPECT_EQ(host_.gCurve_data, record);
        deleteDeferred();
        EXPECT_EQ(open_dialogs(), 0);

        press();
        EXPECT_EQ(host_.messages.back(), "Segmentation Done");
        host_.load(quilmo::make_array(volume_.volume));
    }
}

// The progress helper ends a step whose window is going away: the run ends
// with it, quietly, since nobody is left to read a failure.
TEST_F(ViewAI, ARunWhoseWindowGoesAwayEndsWithoutAFailure) {
    quilmo::ui::ScopedScriptedInteraction ui;
    view_->controlPanel->checkBox_sparse->setChecked(true);
    const auto record = host_.gCurve_data;
    host_.messages.clear();
    view_->beforeUpdate = [](double value) {
        if (value == 40) throw quilmo::StepAbandoned();
    };
    view_->controlPanel->pushButton_ai_seg->click();
    ASSERT_TRUE(view_->waitForAISeg(20000)) << "the run never ended";
    view_->beforeUpdate = nullptr;
    for (const std::string& m : host_.messages) EXPECT_EQ(m.rfind("AI segmentation failed", 0), std::string::npos) << m;
    EXPECT_EQ(host_.gCurve_data, record);
    deleteDeferred();
    EXPECT_EQ(open_dialogs(), 0);
}

namespace {

// True when a B-frame plot draws `expected`: its curve data and the curve items it shows.
bool plot_draws(const quilmo::utils::CurveEditorPlot& plot, const std::vector<std::vector<double>>& expected) {
    if (plot.curves() != expected) return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const plotkit::PlotCurveItem* item = plot.curveItem(i);
        if (!item || item->yData().size() != expected[i].size()) return false;
        for (std::size_t c = 0; c < expected[i].size(); ++c)
            if (item->yData()[c] != expected[i][c] + 0.5) return false;
    }
    return true;
}

}  // namespace

// When the run says "Segmentation Done", both B-frame plots already draw the
// stored curves: straight away, and after a run given up before it.
TEST_F(ViewAI, TheStoredCurvesAreDrawnWhenTheRunSaysItIsDone) {
    quilmo::ui::ScopedScriptedInteraction ui;
    view_->controlPanel->checkBox_sparse->setChecked(true);
    std::optional<bool> drawn_at_done;
    QObject::connect(host_.status.get(), &QStatusBar::messageChanged, [&](const QString& m) {
        if (m != "Segmentation Done") return;
        const int f = host_.frame->value() - 1;
        const quilmo::CurveData& stored = *host_.gCurve_data;
        drawn_at_done = plot_draws(*view_->bframe_plot_a, lamivor::left_bframe_curves(stored, f, false)) &&
                        plot_draws(*view_->bframe_plot_b, lamivor::right_bframe_curves(stored, f, false, true));
    });
    for (const bool cancel_first : {false, true}) {
        SCOPED_TRACE(cancel_first ? "after a cancelled run" : "straight away");
        host_.load(quilmo::make_array(volume_.volume));
        host_.frame->setValue(2);
        // Curves far from those the run finds, drawn before it starts.
        for (auto& [key, curve] : host_.gCurve_data->curves) curve.fill(5.0);
        view_->_refreshGUI(UpdateUIItems::All(), false);
        ui.script.questionAnswers = {QMessageBox::Yes, QMessageBox::Yes};
        if (cancel_first) {
            run_gate_.shut();
            view_->controlPanel->pushButton_ai_seg->click();
            ASSERT_TRUE(inside(run_gate_));
            ASSERT_NE(open_dialog(), nullptr);
            open_dialog()->close();
            ASSERT_TRUE(view_->waitForAISeg(5000));
            run_gate_.open();
        }
        drawn_at_done.reset();
        press();
        ASSERT_EQ(host_.messages.back(), "Segmentation Done");
        ASSERT_TRUE(drawn_at_done.has_value());
        EXPECT_TRUE(*drawn_at_done) << "the plots still drew the previous curves when the run said it was done";
    }
}

// A redraw that fails once the result is stored loses nothing and is told as
// what it is: the segmentation is done and stored, its drawing failed.
TEST_F(ViewAI, ARedrawFailingAfterTheStoreIsToldAsSuch) {
    quilmo::ui::ScopedScriptedInteraction ui;
    view_->controlPanel->checkBox_sparse->setChecked(true);
    const auto record = host_.gCurve_data;
    view_->beforeRefresh = [](const UpdateUIItems& items) {
        if (items == UpdateUIItems::All()) throw std::runtime_error("no room to draw");
    };
    press();
    view_->beforeRefresh = nullptr;
    EXPECT_EQ(host_.messages.back(), "Segmentation Done; drawing it failed: no room to draw");
    EXPECT_NE(host_.gCurve_data, record);
    EXPECT_EQ(host_.curve_data_dict->records.at("None_012"), host_.gCurve_data);
    EXPECT_TRUE(host_.gRF_labelVolume);
    EXPECT_EQ(open_dialogs(), 0);
}

// While a run goes, the button cannot start a second one on the same session.
TEST_F(ViewAI, OneRunAtATime) {
    quilmo::ui::ScopedScriptedInteraction ui;
    view_->controlPanel->checkBox_sparse->setChecked(true);
    run_gate_.shut();
    view_->controlPanel->pushButton_ai_seg->click();
    ASSERT_TRUE(inside(run_gate_));
    host_.messages.clear();
    view_->on_AISeg();
    EXPECT_EQ(host_.messages, std::vector<std::string>{"An AI segmentation is already running"});
    EXPECT_EQ(view_->findChildren<QProgressDialog*>().size(), 1);
    run_gate_.open();
    ASSERT_TRUE(view_->waitForAISeg());
    EXPECT_EQ(host_.messages.back(), "Segmentation Done");
    EXPECT_EQ(batches(), 1u);
}

// With the flatten choice on, the model is given the flattened volume, not the plain one.
TEST_F(ViewAI, FlattenedDisplayGoesToTheModelFlattened) {
    quilmo::ui::ScopedScriptedInteraction ui;
    view_->controlPanel->checkBox_sparse->setChecked(true);
    // The flattened display: the same layers, one row higher (its baseline stays in the volume).
    quilmo::Array flat = xt::zeros<float>(volume_.volume.shape());
    xt::view(flat, xt::all(), xt::range(0, 119), xt::all()) = xt::view(volume_.volume, xt::all(), xt::range(1, 120), xt::all());
    host_.oct_data_flatten = quilmo::make_array(flat);
    host_.flatten_offset = 0.0;
    host_.flatten_baseline = 60;
    host_.roiTop->setValue(0);
    host_.roiBot->setValue(120);
    for (const bool flattened : {true, false}) {
        SCOPED_TRACE(flattened ? "flattened" : "plain");
        host_.flatten->setCurrentText(flattened ? "Fitting" : "None");
        {
            std::lock_guard<std::mutex> lock(inputs_mutex_);
            inputs_.clear();
        }
        ui.script.questionAnswers = {QMessageBox::Yes};
        press();
        ASSERT_EQ(host_.messages.back(), "Segmentation Done");
        ASSERT_EQ(batches(), 1u);
        // One channel: the scaled volume, frame by frame.
        const quilmo::Array expected = quilmo::utils::DataProcessing::mat2gray(flattened ? flat : volume_.volume);
        const quilmo::Array& input = inputs_[0];
        ASSERT_EQ(input.shape()[0], 3u);
        for (std::size_t f = 0; f < 3; ++f)
            EXPECT_EQ(quilmo::Array(xt::view(input, f, 0)), quilmo::Array(xt::view(expected, f))) << f;
    }
}
