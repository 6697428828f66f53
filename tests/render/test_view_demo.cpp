// What `quilmo --demo` shows, on a virtual display: the host session of the
// run command loads the plug-in from the package folder, puts the demo volumes
// and their boundaries into its workspace and chooses them in the tool window;
// the B-frame, en-face and 3-D panes then hold real pictures (checked by the
// spread of their pixels).

#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <QElapsedTimer>
#include <QImage>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "HostSession.h"
#include "Lamivor.h"
#include "plotkit/GraphicsLayoutWidget.h"
#include "plotkit/ImageItem.h"
#include "qtvtk/RenderWidget.h"
#include "quilmo/ui/Interaction.h"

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

// The widget pixels an image item covers.
QRect image_rect(plotkit::GraphicsLayoutWidget* view, plotkit::ImageItem* item) {
    return view->mapFromScene(item->sceneBoundingRect()).boundingRect().intersected(view->rect());
}

// The middle half of a widget, both ways.
QRect middle(QWidget* w) { return QRect(w->width() / 4, w->height() / 4, w->width() / 2, w->height() / 2); }

// The en-face map shows a boundary that has a shape (a record of zeros gives a constant map).
bool enface_has_relief(Lamivor* view) {
    const auto& values = view->imgItem_enface->grayData();
    return std::any_of(values.begin(), values.end(), [](float v) { return v > 0.0f; });
}

}  // namespace

TEST(ViewDemo, DemoVolumesFillTheBframeEnfaceAnd3dPanes) {
    quilmo::ui::ScopedScriptedInteraction answers;  // the resolution dialog after the load is dismissed
    quilmo::HostOptions options;  // what `quilmo --demo --demo-size 24x256x256` asks for
    options.package_dir = QUILMO_TEST_PACKAGE_DIR;
    options.host_modules_dir = QUILMO_TEST_LIB_DIR;
    options.demo = true;
    options.demo_size.frames = 24;
    options.demo_size.depth = 256;
    options.demo_size.columns = 256;
    quilmo::HostSession session(options);
    QWidget* tool = session.tool();
    ASSERT_NE(tool, nullptr);
    tool->resize(1500, 950);

    Lamivor* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = tool->findChild<Lamivor*>()) != nullptr; })) << "the view's tab";
    ASSERT_TRUE(waitFor([&] { return enface_has_relief(view); })) << "the demo boundaries were not drawn";
    ASSERT_TRUE(VTK_AVAILABLE());
    waitFor([] { return false; }, 500);  // let the panes paint

    // Inside the image of each plot, and the middle of the 3-D pane, where the
    // surface lies: a blank or constant picture has no spread there.
    const struct {
        const char* pane;
        QWidget* widget;
        QRect region;
    } panes[] = {{"left B-frame", view->imgView_bframe_a, image_rect(view->imgView_bframe_a, view->imgItem_bframe_oct_a)},
                 {"right B-frame", view->imgView_bframe_b, image_rect(view->imgView_bframe_b, view->imgItem_bframe_oct_b)},
                 {"en-face", view->imgView_enface, image_rect(view->imgView_enface, view->imgItem_enface)},
                 {"3-D", view->glView, middle(view->glView)}};
    for (const auto& p : panes) {
        ASSERT_NE(p.widget, nullptr) << p.pane;
        ASSERT_TRUE(p.widget->isVisible()) << p.pane;
        EXPECT_GT(p.region.width() * p.region.height(), 80 * 80) << p.pane;
        const QImage picture = p.widget->grab().toImage().copy(p.region);
        EXPECT_GT(spread(picture), 8.0) << p.pane << " looks blank";
        if (const char* dir = std::getenv("QUILMO_TEST_SHOTS"))
            picture.save(QString("%1/%2.png").arg(dir, QString(p.pane).replace(' ', '_')));
    }
}
