// What `quilmo --demo` shows, on a virtual display: the host session of the
// run command loads the plug-in from the package folder, puts the demo volumes
// and their boundaries into its workspace and chooses them in the tool window;
// the B-frame, en-face and 3-D panes then hold real pictures (checked by the
// spread of their pixels as the display shows them, not as a fresh paint into
// an image would give them), a known boundary lies on its true rows in the
// right B-frame, and the first 3-D picture lies wholly inside its pane.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QScreen>
#include <QSpinBox>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "HostSession.h"
#include "Lamivor.h"
#include "ScreenPixels.h"
#include "WaitFor.h"
#include "plotkit/GraphicsLayoutWidget.h"
#include "plotkit/ImageItem.h"
#include "plotkit/ViewBox.h"
#include "qtvtk/RenderWidget.h"
#include "quilmo/ui/Interaction.h"
#include "quilmo/utils/CurveEditorPlot.h"
#include "quilmo/utils/DemoVolume.h"
#include "ui_Tovaril.h"

namespace {

using quilmo_test::changed_share;
using quilmo_test::on_screen;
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

// Columns, every 8th, where the display does not show `boundary` (drawn in pure
// green) on its true row of `frame` (0-based) in the right B-frame: around
// each sampled column (the line may be dashed), the centre of the green
// pixels of each pixel column must lie within 1.5 rows (at least 2 pixels) of
// the true row's centre at that pixel column. Empty when every sampled column agrees.
std::string misplaced_columns(Lamivor* view, const quilmo::Curve& boundary, std::size_t frame) {
    plotkit::GraphicsLayoutWidget* pane = view->imgView_bframe_b;
    plotkit::ViewBox* box = view->bframe_plot_b->getViewBox();
    const auto in_pane = [&](double column, double row) {
        return QPointF(pane->viewport()->mapTo(pane, pane->mapFromScene(box->mapViewToScene({column, row}))));
    };
    const auto column_at = [&](int x) {
        return box->mapSceneToView(pane->mapToScene(pane->viewport()->mapFrom(pane, QPoint(x, 0)))).x();
    };
    const double row_pixels = std::abs(in_pane(0, 1).y() - in_pane(0, 0).y());
    const double tolerance = std::max(2.0, 1.5 * row_pixels);
    const QImage shot = on_screen(pane).convertToFormat(QImage::Format_RGB32);
    const auto columns = boundary.shape()[1];
    std::ostringstream out;
    for (std::size_t c = 4; c < columns; c += 8) {
        const int centre = int(std::lround(in_pane(double(c) + 0.5, 0).x()));
        double off_sum = 0;
        int seen = 0;
        for (int x = centre - 4; x <= centre + 4; ++x) {
            if (x < 0 || x >= shot.width()) continue;
            const double column = std::clamp(std::floor(column_at(x)), 0.0, double(columns - 1));
            const double want = in_pane(column + 0.5, boundary(frame, std::size_t(column)) + 0.5).y();
            double weight = 0, moment = 0;
            for (int y = 0; y < shot.height(); ++y) {
                const QRgb p = shot.pixel(x, y);
                const int green = qGreen(p) - std::max(qRed(p), qBlue(p));
                if (green < 100) continue;
                weight += green;
                moment += green * (y + 0.5);
            }
            if (weight == 0) continue;
            off_sum += moment / weight - want;
            ++seen;
        }
        const double off = seen ? off_sum / seen : 0.0;
        if (!seen || std::abs(off) > tolerance)
            out << "column " << c << ": " << (seen ? "drawn " + std::to_string(off) + " pixels from its true row"
                                                   : std::string("not drawn"))
                << "; ";
    }
    return out.str();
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

    // The first 3-D picture lies wholly inside its pane, without anything
    // having redrawn it (the top right corner holds the orientation widget).
    const auto surface_box = [view] {
        const QImage pane = on_screen(view->glView);
        const QRect corner(pane.width() - 120, 0, 120, 120);
        return std::pair{quilmo_test::content_box(pane, 0xff2b2b2b, 12, corner), pane.rect()};
    };
    const auto inside = [](const std::pair<QRect, QRect>& b) {
        return !b.first.isEmpty() && b.second.adjusted(2, 2, -2, -2).contains(b.first);
    };
    const bool surface_inside = wait_for([&] { return inside(surface_box()); }, 5000);
    const auto [surface, pane] = surface_box();
    EXPECT_TRUE(surface_inside) << "the 3-D surface (" << surface.x() << "," << surface.y() << " " << surface.width()
                                << "x" << surface.height() << ") is cut off by its pane (" << pane.width() << "x"
                                << pane.height() << ")";
    EXPECT_GT(std::max(double(surface.width()) / pane.width(), double(surface.height()) / pane.height()), 0.6)
        << "the 3-D surface does not fill its pane";

    // The demo's ILM (pure green) on its true rows in the right B-frame: in
    // the frame shown first, then in the frame where it lies farthest from
    // there (through the fovea's dip).
    const quilmo::Curve ilm = quilmo::utils::make_demo_volumes(options.demo_size).truth->curves.at("ILM");
    auto* frame_box = tool->findChild<QSpinBox*>("spinBox_frameIdx");
    ASSERT_NE(frame_box, nullptr);
    const std::size_t first = std::size_t(frame_box->value() - 1);
    std::size_t farthest = first;
    double apart = 0;
    for (std::size_t f = 0; f < ilm.shape()[0]; ++f)
        for (std::size_t c = 0; c < ilm.shape()[1]; ++c)
            if (std::abs(ilm(f, c) - ilm(first, c)) > apart) apart = std::abs(ilm(f, c) - ilm(first, c)), farthest = f;
    ASSERT_GT(apart, 12.0) << "sanity: the two frames' boundaries must be told apart";
    std::string misplaced;
    EXPECT_TRUE(wait_for([&] { return (misplaced = misplaced_columns(view, ilm, first)).empty(); }, 5000))
        << "frame " << first + 1 << ": " << misplaced;
    frame_box->setValue(int(farthest) + 1);
    EXPECT_TRUE(wait_for([&] { return (misplaced = misplaced_columns(view, ilm, farthest)).empty(); }, 5000))
        << "frame " << farthest + 1 << ": " << misplaced;

    // "All Curves": the surfaces of the visible boundaries in their colours
    // take the place of the en-face surface on the display, without any input.
    const QRect scene = middle(view->glView);
    const QImage single = on_screen(view->glView, scene);
    view->ui->checkBox_all_curves_3d->setChecked(true);
    EXPECT_TRUE(wait_for([&] { return changed_share(single, on_screen(view->glView, scene)) > 0.2; }, 10000))
        << "the 3-D pane still shows the old picture";
}
