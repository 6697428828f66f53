// A scripted session as a user runs it on the demo: the host's workspace holds
// the demo volumes, the tool window loads them, the AI segmentation runs, one
// boundary is corrected on two frames in interpolation mode and the result is
// saved. The saved file must read back with the edits and the frames filled
// between them. Runs on a virtual display, with the 3-D view.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

#include "Fundavo.h"
#include "Lamivor.h"
#include "PlotTestUtil.h"
#include "ViewSegmentation.h"
#include "plotkit/GraphicsLayoutWidget.h"
#include "quilmo/AppContext.h"
#include "quilmo/ui/Interaction.h"
#include "quilmo/utils/CurveEditorPlot.h"
#include "quilmo/utils/DemoVolume.h"
#include "quilmo/utils/FileIO_qlm.h"
#include "ui_Hestrel.h"
#include "ui_Quenfor.h"

namespace fs = std::filesystem;

namespace {

// Runs the event loop until `done` holds or about `ms` milliseconds passed.
template <typename Done>
bool wait_for(Done done, int ms = 20000) {
    for (int waited = 0; waited < ms && !done(); waited += 20) QTest::qWait(20);
    return done();
}

QPointF at(double col, double row) { return {col + 0.5, row + 0.5}; }

}  // namespace

TEST(DemoSession, SegmentEditInterpolateAndSave) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ::setenv("QUILMO_EXT_MODEL_CACHE_DIR", qPrintable(dir.filePath("cache")), 1);
    auto saved_services = Lamivor::sessionServices();
    Lamivor::sessionServices() = [] {
        return lamivor::default_session_services(QUILMO_TEST_PACKAGE_DIR);
    };
    quilmo::ui::ScopedScriptedInteraction ui;  // every dialog is answered by the script (the calculator: Cancel)

    // What `quilmo --demo` does: the demo volumes in the workspace, chosen in the tool's lists.
    auto* context = quilmo::AppContext::create_default("dark", qApp);
    quilmo::utils::DemoVolumeOptions options;
    options.frames = 8;
    options.columns = 256;
    options.seed = 90213;
    const auto demo = quilmo::utils::make_demo_volumes(options);
    auto* workspace = context->get_component_as<quilmo::WorkspaceManager>("workspace_manager");
    workspace->set_variable("oct_demo", quilmo::Value(demo.oct));
    workspace->set_variable("octa_demo", quilmo::Value(demo.octa));

    auto* tool = new Fundavo(nullptr, context, "dark");
    tool->resize(1400, 900);
    tool->show();
    ASSERT_TRUE(wait_for([&] { return tool->Lamivor != nullptr; }));
    auto* view = dynamic_cast<Lamivor*>(tool->Lamivor);
    ASSERT_NE(view, nullptr);
    tool->ui->comboBox_OCT->setCurrentText("oct_demo");
    tool->ui->comboBox_OCTA->setCurrentText("octa_demo");
    ASSERT_TRUE(wait_for([&] { return tool->oct_data && tool->gCurve_data; }));

    // AI segmentation with the single-channel model.
    view->controlPanel->checkBox_sparse->setChecked(true);
    view->controlPanel->pushButton_ai_seg->click();
    ASSERT_TRUE(wait_for([&] { return tool->gCurve_data && lamivor::record_has_segmentation(*tool->gCurve_data); }));
    const quilmo::Curve segmented = tool->gCurve_data->curves.at("RPEBM");

    // Interpolation on; RPE-BM lowered by four rows over columns 100 to 140 on frames 2 and 6.
    view->controlPanel->pushButton_Switch_Interp->click();
    view->controlPanel->comboBox_corrector->setCurrentText("Liner");
    const std::size_t rpe = tool->gCurve_data->curves.find("RPEBM") - tool->gCurve_data->curves.begin();
    for (int frame_number : {2, 6}) {
        tool->ui->spinBox_frameIdx->setValue(frame_number);
        QCoreApplication::processEvents();
        const auto& shown = view->bframe_plot_b->curves().at(rpe);
        plottest::drag(*view->imgView_bframe_b, *view->bframe_plot_b, at(100, shown[100]), at(140, shown[140] + 4));
    }
    const quilmo::Curve edited = tool->gCurve_data->curves.at("RPEBM");
    for (std::size_t f : {1u, 5u}) EXPECT_NE(xt::view(edited, f), xt::view(segmented, f)) << "frame " << f;
    // Frames 3 to 5 lie on the line between the two edited frames, column by column.
    for (std::size_t c = 100; c <= 140; ++c)
        for (std::size_t f = 2; f < 5; ++f)
            EXPECT_NEAR(edited(f, c), edited(1, c) + (edited(5, c) - edited(1, c)) * double(f - 1) / 4.0, 1e-9)
                << f << "," << c;
    EXPECT_EQ(xt::view(edited, 0), xt::view(segmented, 0));

    // Saved through the main window's save button, read back.
    const QString path = dir.filePath("session.qlm");
    ui.script.fileAnswers = {path};
    ui.script.filterAnswers = {"QLM Files (*.qlm)"};
    tool->on_saveData();
    ASSERT_TRUE(fs::exists(path.toStdString()));
    const quilmo::CurveDataPtr back = quilmo::utils::FileIO::read_curve_qlm_file(path.toStdString());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->curves.at("RPEBM"), edited);
    EXPECT_EQ(back->curves.at("ILM"), tool->gCurve_data->curves.at("ILM"));

    tool->close();
    delete tool;
    Lamivor::sessionServices() = saved_services;
}
