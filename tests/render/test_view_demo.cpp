// What `quilmo --demo` shows, on a virtual display: the host loads the plug-in
// from the package folder, puts the demo volumes into its workspace and
// chooses them in the tool window; the B-frame, en-face and 3-D panes then
// hold real pictures (checked by the spread of their pixels).

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <cmath>
#include <functional>

#include "HostWindow.h"
#include "Lamivor.h"
#include "PluginLoader.h"
#include "plotkit/GraphicsLayoutWidget.h"
#include "plotkit/ImageItem.h"
#include "qtvtk/RenderWidget.h"
#include "quilmo/AppContext.h"
#include "quilmo/ui/Interaction.h"
#include "quilmo/utils/DemoVolume.h"

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// Standard deviation of the grey level over the whole picture.
double spread(const QImage& picture) {
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0, sum2 = 0;
    const double n = double(grey.width()) * grey.height();
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            sum += line[x];
            sum2 += double(line[x]) * line[x];
        }
    }
    return n > 0 ? std::sqrt(std::max(0.0, sum2 / n - (sum / n) * (sum / n))) : 0.0;
}

}  // namespace

TEST(ViewDemo, DemoVolumesFillTheBframeEnfaceAnd3dPanes) {
    quilmo::ui::ScopedScriptedInteraction answers;  // the resolution dialog after the load is dismissed
    auto* context = quilmo::AppContext::create_default("dark", qApp);
    auto* workspace = context->get_component_as<quilmo::WorkspaceManager>("workspace_manager");
    quilmo::utils::DemoVolumeOptions options;
    options.frames = 24;
    options.depth = 256;
    options.columns = 256;
    const auto demo = quilmo::utils::make_demo_volumes(options);
    workspace->set_variable("oct_demo", quilmo::Value(demo.oct));
    workspace->set_variable("octa_demo", quilmo::Value(demo.octa));

    quilmo::PluginLoader loader(QUILMO_TEST_PACKAGE_DIR, QUILMO_TEST_LIB_DIR);
    auto extension = loader.create("FundavoExtension");
    extension->set_app_context(context);
    quilmo::HostWindow hostWindow(context);
    hostWindow.show();
    quilmo_extension_sdk::WidgetArgs args;
    args.insert_or_assign("theme", quilmo::Value(std::string("dark")));
    QWidget* tool = extension->create_widget(&hostWindow, args);
    ASSERT_NE(tool, nullptr);
    tool->resize(1500, 950);
    tool->show();

    Lamivor* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = tool->findChild<Lamivor*>()) != nullptr; })) << "the view's tab";
    tool->findChild<QComboBox*>("comboBox_OCT")->setCurrentText("oct_demo");
    tool->findChild<QComboBox*>("comboBox_OCTA")->setCurrentText("octa_demo");
    ASSERT_TRUE(waitFor([&] { return !view->imgItem_enface->isEmpty(); })) << "the demo volumes were not drawn";
    ASSERT_TRUE(VTK_AVAILABLE());
    waitFor([] { return false; }, 500);  // let the panes paint

    const struct {
        const char* pane;
        QWidget* widget;
    } panes[] = {{"left B-frame", view->imgView_bframe_a},
                 {"right B-frame", view->imgView_bframe_b},
                 {"en-face", view->imgView_enface},
                 {"3-D", view->glView}};
    for (const auto& p : panes) {
        ASSERT_NE(p.widget, nullptr) << p.pane;
        ASSERT_TRUE(p.widget->isVisible()) << p.pane;
        const QImage picture = p.widget->grab().toImage();
        EXPECT_GT(picture.width() * picture.height(), 100 * 100) << p.pane;
        EXPECT_GT(spread(picture), 8.0) << p.pane << " looks blank";
    }
    tool->close();
}
