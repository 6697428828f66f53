// What `quilmo --demo` shows, on a virtual display: the host session of the
// run command loads the plug-in from the package folder, puts the demo volumes
// and their boundaries into its workspace and chooses them in the tool window;
// the B-frame, en-face and 3-D panes then hold real pictures (checked by the
// spread of their pixels as the display shows them, not as a fresh paint into
// an image would give them).

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "HostSession.h"
#include "Lamivor.h"
#include "plotkit/GraphicsLayoutWidget.h"
#include "plotkit/ImageItem.h"
#include "WaitFor.h"
#include "qtvtk/RenderWidget.h"
#include "quilmo/ui/Interaction.h"
#include "ui_Tovaril.h"

namespace {

using quilmo_test::wait_for;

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

// What the display shows of `region` (widget coordinates) of `w`.
QImage on_screen(QWidget* w, const QRect& region) {
    const QPoint origin = w->mapToGlobal(region.topLeft());
    return w->screen()->grabWindow(0, origin.x(), origin.y(), region.width(), region.height()).toImage();
}

// Share of the pixels whose grey level differs by more than 24 between two pictures of one size.
double changed_share(const QImage& a, const QImage& b) {
    const QImage ga = a.convertToFormat(QImage::Format_Grayscale8), gb = b.convertToFormat(QImage::Format_Grayscale8);
    if (ga.size() != gb.size() || ga.isNull()) return 0.0;
    long changed = 0;
    for (int y = 0; y < ga.height(); ++y) {
        const uchar* la = ga.constScanLine(y);
        const uchar* lb = gb.constScanLine(y);
        for (int x = 0; x < ga.width(); ++x) changed += std::abs(int(la[x]) - int(lb[x])) > 24;
    }
    return double(changed) / (double(ga.width()) * ga.height());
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
    // The whole tool window on the 1280 x 1024 display, above the host window.
    tool->move(0, 0);

    Lamivor* view = nullptr;
    ASSERT_TRUE(wait_for([&] { return (view = tool->findChild<Lamivor*>()) != nullptr; })) << "the view's tab";
    ASSERT_TRUE(wait_for([&] { return enface_has_relief(view); })) << "the demo boundaries were not drawn";
    ASSERT_TRUE(VTK_AVAILABLE());

    // Inside the image of each plot, and the middle of the 3-D pane, where the
    // surface lies: a blank or constant picture has no spread there. The
    // display may take a while to show the freshly built window.
    struct Pane {
        const char* pane;
        QWidget* widget;
        QRect region;
    };
    // Where each picture lies once the window has its layout.
    const auto panes = [view] {
        return std::vector<Pane>{
            {"left B-frame", view->imgView_bframe_a, image_rect(view->imgView_bframe_a, view->imgItem_bframe_oct_a)},
            {"right B-frame", view->imgView_bframe_b, image_rect(view->imgView_bframe_b, view->imgItem_bframe_oct_b)},
            {"en-face", view->imgView_enface, image_rect(view->imgView_enface, view->imgItem_enface)},
            {"3-D", view->glView, middle(view->glView)}};
    };
    wait_for([&] {
        const auto now = panes();
        return std::all_of(now.begin(), now.end(), [](const Pane& p) {
            return p.widget && !p.region.isEmpty() && spread(on_screen(p.widget, p.region)) > 8.0;
        });
    });
    for (const Pane& p : panes()) {
        ASSERT_NE(p.widget, nullptr) << p.pane;
        ASSERT_TRUE(p.widget->isVisible()) << p.pane;
        EXPECT_GT(p.region.width() * p.region.height(), 80 * 80) << p.pane;
        const QImage picture = on_screen(p.widget, p.region);
        EXPECT_GT(spread(picture), 8.0) << p.pane << " looks blank";
        if (const char* dir = std::getenv("QUILMO_TEST_SHOTS"))
            picture.save(QString("%1/%2.png").arg(dir, QString(p.pane).replace(' ', '_')));
    }

    // "All Curves": the surfaces of the visible boundaries in their colours
    // take the place of the en-face surface on the display, without any input.
    const QRect scene = middle(view->glView);
    const QImage single = on_screen(view->glView, scene);
    view->ui->checkBox_all_curves_3d->setChecked(true);
    EXPECT_TRUE(wait_for([&] { return changed_share(single, on_screen(view->glView, scene)) > 0.2; }, 10000))
        << "the 3-D pane still shows the old picture";
}
