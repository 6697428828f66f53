// A scripted session as a user runs it on `quilmo --demo`: the host session
// loads the plug-in from its package folder and chooses the demo volumes and
// boundaries in the tool window; the AI segmentation runs with the shipped
// model, one boundary is corrected on two frames in interpolation mode and the
// result is saved with the panel's save button. The saved file must read back
// with the edits and the frames filled between them. Runs on a virtual
// display, with the 3-D view.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include <xtensor/xview.hpp>

#include "HostSession.h"
#include "Lamivor.h"
#include "PlotTestUtil.h"
#include "plotkit/GraphicsLayoutWidget.h"
#include "quilmo/ui/Interaction.h"
#include "quilmo/utils/CurveEditorPlot.h"
#include "quilmo/utils/DemoVolume.h"
#include "quilmo/utils/FileIO_qlm.h"
#include "WaitFor.h"
#include "ui_Hestrel.h"

namespace fs = std::filesystem;

namespace {

using quilmo_test::wait_for;

QPointF at(double col, double row) { return {col + 0.5, row + 0.5}; }

// Mean distance, in rows, between two records' boundaries over all fourteen.
double mean_error(const quilmo::CurveData& a, const quilmo::CurveData& b) {
    double sum = 0.0;
    for (const auto& key : quilmo::LAYER_BOUNDARY_KEYS)
        sum += xt::mean(xt::abs(a.curves.at(key) - b.curves.at(key)))();
    return sum / double(quilmo::LAYER_BOUNDARY_KEYS.size());
}

}  // namespace

TEST(DemoSession, SegmentEditInterpolateAndSave) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ::setenv("QUILMO_EXT_MODEL_CACHE_DIR", qPrintable(dir.filePath("cache")), 1);
    quilmo::ui::ScopedScriptedInteraction ui;  // every dialog is answered by the script (the calculator: Cancel)

    quilmo::HostOptions options;  // what `quilmo --demo --demo-size 8x496x256` asks for
    options.package_dir = QUILMO_TEST_PACKAGE_DIR;
    options.host_modules_dir = QUILMO_TEST_LIB_DIR;
    options.demo = true;
    options.demo_size.frames = 8;
    options.demo_size.columns = 256;
    options.demo_size.seed = 90213;  // not a training seed
    quilmo::HostSession session(options);
    QWidget* tool = session.tool();
    ASSERT_NE(tool, nullptr);
    tool->resize(1500, 950);

    Lamivor* view = nullptr;
    ASSERT_TRUE(wait_for([&] { return (view = tool->findChild<Lamivor*>()) != nullptr; })) << "the view's tab";
    ASSERT_TRUE(VTK_AVAILABLE());
    LamivorHost& mw = *view->parentWindow;
    // The demo's own boundaries are the generator's truth.
    ASSERT_TRUE(wait_for([&] { return mw.gCurve_data && xt::any(mw.gCurve_data->curves.at("ILM") > 0.0); }))
        << "the demo boundaries were not loaded";
    const quilmo::CurveDataPtr truth = mw.gCurve_data;
    const LamivorHostForm form = mw.hostForm();

    // AI segmentation with the shipped full model, covering the demo's boundaries.
    ui.script.questionAnswers = {QMessageBox::Yes};
    view->controlPanel->pushButton_ai_seg->click();
    ASSERT_TRUE(wait_for([&] { return form.statusbar->currentMessage() == "Segmentation Done"; }, 600000))
        << form.statusbar->currentMessage().toStdString();
    ASSERT_EQ(ui.script.callsOf("question").size(), 1u);
    ASSERT_NE(mw.gCurve_data, truth);
    EXPECT_EQ(mw.curve_data_dict->records.at("None_012"), mw.gCurve_data);
    const quilmo::CurveData segmented = *mw.gCurve_data;
    EXPECT_LT(mean_error(segmented, *truth), 1.5);

    // Interpolation on; RPE-BM lowered by four rows over columns 100 to 140 on frames 2 and 6.
    view->controlPanel->pushButton_Switch_Interp->click();
    ASSERT_TRUE(view->enableInterpolation);
    view->controlPanel->comboBox_corrector->setCurrentText("Liner");
    const auto rpe = static_cast<std::size_t>(mw.gCurve_data->curves.find("RPEBM") - mw.gCurve_data->curves.begin());
    for (int frame_number : {2, 6}) {
        form.spinBox_frameIdx->setValue(frame_number);
        QApplication::processEvents();
        const std::vector<double> shown = view->bframe_plot_b->curves().at(rpe);
        plottest::drag(*view->imgView_bframe_b, *view->bframe_plot_b, at(100, shown[100]),
                       at(140, shown[140] + 4));
    }
    const quilmo::Curve edited = mw.gCurve_data->curves.at("RPEBM");
    const quilmo::Curve& before = segmented.curves.at("RPEBM");
    for (std::size_t f : {1u, 5u}) {
        EXPECT_NEAR(edited(f, 140), before(f, 140) + 4, 0.5) << "frame " << f;
        EXPECT_NE(xt::view(edited, f), xt::view(before, f)) << "frame " << f;
    }
    // Frames 3 to 5 lie on the line between the two edited frames, column by column.
    for (std::size_t c = 100; c <= 140; ++c)
        for (std::size_t f = 2; f < 5; ++f)
            EXPECT_NEAR(edited(f, c), edited(1, c) + (edited(5, c) - edited(1, c)) * double(f - 1) / 4.0, 1e-9)
                << f << "," << c;
    // Frames outside the edited stretch, columns outside the edit and the other boundaries keep their depths.
    for (std::size_t f : {0u, 6u, 7u}) EXPECT_EQ(xt::view(edited, f), xt::view(before, f)) << "frame " << f;
    EXPECT_EQ(xt::view(edited, xt::all(), 50), xt::view(before, xt::all(), 50));
    for (const auto& [key, curve] : mw.gCurve_data->curves) {
        if (key == "RPEBM") continue;
        EXPECT_EQ(curve, segmented.curves.at(key)) << key;
    }
    EXPECT_EQ(view->_get_slab_key(), "RPEBM");

    // Saved through the panel's save button, read back.
    const QString path = dir.filePath("session.qlm");
    ui.script.fileAnswers = {path};
    ui.script.filterAnswers = {"QLM Files (*.qlm)"};
    view->controlPanel->pushButton_save_to_file->click();
    ASSERT_EQ(form.statusbar->currentMessage(), "Segmentation saved to " + path);
    ASSERT_TRUE(fs::exists(path.toStdString()));
    const quilmo::CurveDataPtr back = quilmo::utils::FileIO::read_curve_qlm_file(path.toStdString());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->curves.at("RPEBM"), edited);
    ASSERT_EQ(back->curves.size(), 14u);
    for (const auto& [key, curve] : mw.gCurve_data->curves) EXPECT_EQ(back->curves.at(key), curve) << key;
}
