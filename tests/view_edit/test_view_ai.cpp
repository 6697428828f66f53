// The view's AI segmentation button, with tiny models whose labels are exact:
// what the user sees (question, progress dialog, status texts), what is
// stored, and that every failure closes the dialog and loses nothing.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <QProgressDialog>
#include <QPushButton>

#include <xtensor/xview.hpp>

#include "ModelCipher.h"
#include "ModelUtils.h"
#include "FailingSession.h"
#include "TestModels.h"
#include "ViewSegmentation.h"
#include "edit_fixture.h"
#include "quilmo/ui/Interaction.h"
#include "ui_Hestrel.h"

namespace fs = std::filesystem;
namespace onnxp = quilmo::utils::utilsONNXProvider;

namespace {

const char* kKey = "4711";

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
                ++sessions_made_;
                if (failing_session_) return std::make_unique<testmodels::FailingSession>();
                return onnxp::create_onnx_session(bytes, device_id, prefer_gpu, level);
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
        view_.reset();
        Lamivor::sessionServices() = saved_;
        fs::remove_all(root_);
    }
    static void write(const fs::path& path, const std::vector<std::uint8_t>& model) {
        fs::create_directories(path.parent_path());
        const auto bytes = modelutils::encipher_model(model, kKey);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // Runs the button and lets closed dialogs go.
    void press() {
        view_->controlPanel->pushButton_ai_seg->click();
        deleteDeferred();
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
    int sessions_made_ = 0;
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

    // A second run asks first, keeps the session and shows no model loading.
    ui.script.questionAnswers = {QMessageBox::Yes};
    host_.messages.clear();
    press();
    EXPECT_TRUE(asked(ui.script));
    EXPECT_EQ(sessions_made_, 1);
    EXPECT_EQ(host_.messages, (std::vector<std::string>{"Runing...", "Segmentation Done"}));
}

TEST_F(ViewAI, NothingRunsWithoutAVolumeOrAgainstTheUsersAnswer) {
    quilmo::ui::ScopedScriptedInteraction ui;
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
    EXPECT_EQ(host_.gCurve_data, record);
    EXPECT_EQ(sessions_made_, 0);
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
    EXPECT_EQ(sessions_made_, 0);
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
    EXPECT_EQ(host_.messages, (std::vector<std::string>{"Loading AI model...", "Failed to load AI Model"}));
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
