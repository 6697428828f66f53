// The AI segmentation button with the shipped full and sparse models on a
// synthetic volume no training run has seen: fourteen boundaries in depth
// order, close to the generator's truth, stored under the transform key.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include <QCheckBox>
#include <QProgressDialog>
#include <QPushButton>

#include "ViewSegmentation.h"
#include "edit_fixture.h"
#include "quilmo/ui/Interaction.h"
#include "quilmo/utils/DemoVolume.h"
#include "ui_Hestrel.h"

namespace fs = std::filesystem;

namespace {

class ShippedModelsThroughTheView : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() {
        // The directory name carries the process id so that test processes running at the same
        // time each get their own cache. Overwrite flag 1 replaces any value the environment
        // already holds for the whole suite.
        cache_ = fs::temp_directory_path() / ("quilmo_view_shipped_" + std::to_string(::getpid()));
        ::setenv("QUILMO_EXT_MODEL_CACHE_DIR", cache_.c_str(), 1);
    }
    // Removes the cache directory and all its contents once both parameter runs have finished.
    static void TearDownTestSuite() { fs::remove_all(cache_); }
    static inline fs::path cache_;
};

}  // namespace

TEST_P(ShippedModelsThroughTheView, FindsTheBoundariesOfAnUnseenVolume) {
    const bool sparse = GetParam();
    // The package's models, found from the view module's own place.
    auto saved = Lamivor::sessionServices();
    Lamivor::sessionServices() = [] {
        return lamivor::default_session_services(QUILMO_TEST_PACKAGE_DIR);
    };
    quilmo::utils::DemoVolumeOptions options;
    // Six frames keep the volume small enough for both models to run within the wait below.
    options.frames = 6;
    options.seed = 90212;  // not a training seed
    const auto demo = quilmo::utils::make_demo_volumes(options);

    quilmo::ui::ScopedScriptedInteraction ui;
    viewtest::EditHost host;
    viewtest::EditView view(&host);
    host.load(demo.oct);
    // The check box is set before the click, so the run uses the chosen model.
    view.controlPanel->checkBox_sparse->setChecked(sparse);
    view.controlPanel->pushButton_ai_seg->click();
    // Waits up to 600000 ms, ten minutes, for the run to end; a timeout fails the test here.
    ASSERT_TRUE(view.waitForAISeg(600000));
    deleteDeferred();
    Lamivor::sessionServices() = saved;

    ASSERT_EQ(host.messages.back(), "Segmentation Done");
    for (auto* d : view.findChildren<QProgressDialog*>()) EXPECT_FALSE(d->isVisible());
    ASSERT_TRUE(host.gCurve_data);
    // Pointer equality: the host's record under "None_012" is the very object now in gCurve_data.
    EXPECT_EQ(host.curve_data_dict->records.at("None_012"), host.gCurve_data);
    const auto& curves = host.gCurve_data->curves;
    ASSERT_EQ(curves.size(), 14u);
    double mean = 0.0;
    std::size_t out_of_order = 0;
    for (std::size_t k = 0; k < 14; ++k) {
        const auto& key = quilmo::LAYER_BOUNDARY_KEYS[k];
        // item(k) must yield boundaries in the order of LAYER_BOUNDARY_KEYS.
        ASSERT_EQ(curves.item(k).first, key);
        // Each boundary's mean absolute row error is divided by 14, so `mean` ends as the average
        // over boundaries; all fourteen off by one row gives 1.0.
        mean += xt::mean(xt::abs(curves.at(key) - demo.truth->curves.at(key)))() / 14.0;
        // Counts every frame and column where a boundary lies at a smaller row than the one before
        // it.
        if (k > 0) out_of_order += xt::sum(curves.at(key) < curves.at(quilmo::LAYER_BOUNDARY_KEYS[k - 1]))();
    }
    std::printf("%s model through the view: mean error %.3f rows\n", sparse ? "sparse" : "full", mean);
    EXPECT_LT(mean, 1.5);
    EXPECT_EQ(out_of_order, 0u);
}

// false runs the full model and true the sparse one; the name generator gives the two runs the
// suffixes Full and Sparse.
INSTANTIATE_TEST_SUITE_P(FullAndSparse, ShippedModelsThroughTheView, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Sparse") : std::string("Full");
                         });
