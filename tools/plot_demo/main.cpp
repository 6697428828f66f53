// Demo of the plot kit and the host plot widgets on the synthetic demo volume:
// a B-frame with its fourteen editable boundaries, an en-face height map of one
// boundary with a draggable frame indicator, colour bars with their menus, and
// the same boundary as a 3-D surface that the mouse rotates.
//
// Options:
//   --quit-after-ms N   quit after N milliseconds
//   --screenshot FILE   grab the window into a PNG (when quitting, or after a
//                       short delay when running on)

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QOpenGLContext>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <xtensor/xview.hpp>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkLookupTable.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include "plotkit/ColorBarItem.h"
#include "plotkit/ColorMapMenu.h"
#include "plotkit/Config.h"
#include "plotkit/GraphicsLayoutWidget.h"
#include "plotkit/ImageItem.h"
#include "quilmo/CurveData.h"
#include "quilmo/utils/CurveEditorPlot.h"
#include "quilmo/utils/DemoVolume.h"
#include "quilmo/utils/IndicatorPlot.h"
#include "qtvtk/RenderWidget.h"
#include "qtvtk/SceneSetup.h"
#include "qtvtk/Surface.h"

namespace {

using quilmo::utils::CurveEditorPlot;
using quilmo::utils::CurveStyle;
using quilmo::utils::IndicatorPlot;

// One colour per boundary, taken in the order the truth curves are iterated; setFrame picks entry
// k % 14, so a fifteenth boundary would reuse the first colour.
const QColor kBoundaryColours[14] = {
    {255, 255, 255}, {255, 64, 64},  {255, 160, 0},  {255, 255, 0},  {160, 255, 0},
    {0, 255, 96},    {0, 255, 255},  {0, 160, 255},  {64, 64, 255},  {160, 64, 255},
    {255, 0, 255},   {255, 96, 160}, {200, 200, 120}, {120, 200, 200},
};

// A colour bar in its own thin layout widget, as shown above a pane.
plotkit::ColorBarItem* addColorBar(QVBoxLayout* column, const QString& map, plotkit::ColorMapSource source) {
    // The holder's margins are zeroed and its height capped at 22 so that the bar fills a thin
    // strip above its pane rather than taking a full plot's space.
    auto* holder = new plotkit::GraphicsLayoutWidget;
    holder->ci()->layout()->setContentsMargins(0, 0, 0, 0);
    holder->setMaximumHeight(22);
    plotkit::ColorBarOptions o;
    // Values and limits of 0..255 match the fixed levels that setFrame gives the B-frame image, so
    // the bar's scale lines up with the displayed intensities.
    o.values = {0, 255};
    o.limits = plotkit::Levels{0, 255};
    o.orientation = Qt::Horizontal;
    // Not interactive, so the levels cannot be dragged; the colour map can still be changed
    // through the menu.
    o.interactive = false;
    o.colorMap = plotkit::colormap::get(map, source);
    o.menu = new plotkit::ColorMapMenu(true);
    auto* bar = new plotkit::ColorBarItem(o);
    bar->getAxis("bottom")->hide();
    holder->addItem(bar);
    column->addWidget(holder);
    return bar;
}

plotkit::GraphicsLayoutWidget* addPane(QVBoxLayout* column, plotkit::PlotItem* plot) {
    auto* pane = new plotkit::GraphicsLayoutWidget;
    pane->ci()->layout()->setContentsMargins(0, 0, 0, 0);
    // The aspect lock keeps image pixels square, and the inverted y axis puts row 0 at the top, as
    // depth grows downward in a B-frame.
    plot->setAspectLocked(true);
    plot->invertY(true);
    plot->hideAxis("left");
    plot->hideAxis("bottom");
    pane->addItem(plot);
    // A stretch of 1 lets the pane take whatever height the labels and colour bar above it leave.
    column->addWidget(pane, 1);
    return pane;
}

class DemoWindow : public QWidget {
public:
    DemoWindow() {
        quilmo::utils::DemoVolumeOptions opts;
        data_ = quilmo::utils::make_demo_volumes(opts);
        const auto& shape = data_.oct->shape();
        // The volume's shape is frames x depth x columns; setFrame relies on this order when it
        // computes the offset of a frame's slice.
        frames_ = int(shape[0]);
        depth_ = int(shape[1]);
        cols_ = int(shape[2]);

        auto* grid = new QHBoxLayout(this);
        auto* left = new QVBoxLayout;
        auto* right = new QVBoxLayout;
        // Left and right columns share the width 3 : 2.
        grid->addLayout(left, 3);
        grid->addLayout(right, 2);

        auto* header = new QHBoxLayout;
        frameLabel_ = new QLabel;
        auto* corrector = new QComboBox;
        corrector->addItems({"None", "Liner", "Livewire", "Anchors"});
        header->addWidget(new QLabel("Corrector:"));
        header->addWidget(corrector);
        header->addStretch(1);
        header->addWidget(frameLabel_);
        left->addLayout(header);
        bframeBar_ = addColorBar(left, "CET-L1", plotkit::ColorMapSource::Builtin);
        bframePlot_ = new CurveEditorPlot(this);
        addPane(left, bframePlot_);
        bframeImage_ = new plotkit::ImageItem;
        bframePlot_->set_added_items(bframeImage_);
        // Binding the bar to the image makes a colour map chosen from the bar's menu apply to that
        // image.
        bframeBar_->setImageItem(bframeImage_);

        right->addWidget(new QLabel("En-face: ILM height (drag the line to step frames)"));
        enfaceBar_ = addColorBar(right, "turbo", plotkit::ColorMapSource::Builtin);
        enfacePlot_ = new IndicatorPlot(this);
        addPane(right, enfacePlot_);
        enfaceImage_ = new plotkit::ImageItem;
        enfacePlot_->set_added_items({enfaceImage_});
        enfaceBar_->setImageItem(enfaceImage_);

        // The probe runs before any VTK widget is created, because the GL widget cannot be built
        // without a context.
        if (!openGLAvailable()) {
            // Without OpenGL (the offscreen platform) a GL widget would bring the window down.
            right->addWidget(new QLabel("3-D: ILM surface (no OpenGL on this display)"));
        } else {
            right->addWidget(new QLabel("3-D: ILM surface (drag to rotate)"));
            surfaceView_ = new qtvtk::RenderWidget;
            surfaceView_->setMinimumHeight(220);
            right->addWidget(surfaceView_, 1);
            surfaceView_->GetRenderWindow()->AddRenderer(renderer_);
            surfaceView_->Initialize();
        }
        // The renderer, mapper and actor are set up even without a view, so drawEnface and
        // colourSurface can always feed the mapper; renderSurface simply does nothing when
        // surfaceView_ is null.
        renderer_->SetBackground(0.17, 0.17, 0.17);
        surfaceActor_->SetMapper(surfaceMapper_);
        // Frames lie further apart than columns: stretch them to the en-face square.
        surfaceActor_->SetScale(double(std::max(frames_, cols_)) / frames_, 1.0, 1.0);
        renderer_->AddActor(surfaceActor_);
        qtvtk::applyLightingPreset(renderer_, "Studio");
        // Changing the en-face bar's colour map recolours the surface and renders it again, so the
        // two views keep the same colours.
        connect(enfaceBar_, &plotkit::ColorBarItem::sigColorMapChanged, this, [this] {
            colourSurface();
            renderSurface();
        });

        connect(corrector, &QComboBox::currentTextChanged, this,
                [this](const QString& t) { bframePlot_->setEditorType(t); });
        // The combo box follows editor changes made inside the plot. The blocker keeps
        // currentTextChanged from firing, which would otherwise call setEditorType again; the text
        // is recased so that, for example, "LIVEWIRE" becomes "Livewire" and matches an item.
        connect(bframePlot_, &CurveEditorPlot::sigCurveEditorTypeChanged, this, [corrector](const QString& t) {
            const QSignalBlocker block(corrector);
            corrector->setCurrentText(t.left(1).toUpper() + t.mid(1).toLower());
        });
        // Each curve edit is written back into the truth volume by storeEdit.
        connect(bframePlot_, &CurveEditorPlot::sigCurveChanged, this, &DemoWindow::storeEdit);
        connect(enfacePlot_, &IndicatorPlot::sigIndicatorChanged, this, [this](const QList<double>& pos) {
            // The indicator's second coordinate is in en-face square units. Dividing by scale_
            // gives a 1-based frame, clamped to 1..frames_; with scale_ 32, a position of 160
            // gives frame 5. setFrame is only called when the frame actually changes.
            const int frame = std::clamp(int(std::lround(pos[1] / scale_)), 1, frames_);
            if (frame != frame_) setFrame(frame);
        });

        // drawEnface must run before setFrame, because it sets scale_, which setFrame uses to
        // place the indicator.
        drawEnface();
        colourSurface();
        qtvtk::applyDefaultCamera(renderer_);
        // Tilted from the top-down view so that the relief shows.
        renderer_->GetActiveCamera()->Elevation(-35);
        renderer_->ResetCameraClippingRange();
        setFrame(frames_ / 2);
        resize(1280, 860);
    }

    // Called from main on aboutToQuit; only the 3-D view, when it exists, needs an explicit
    // finalisation.
    void finalize() {
        if (surfaceView_) surfaceView_->Finalize();
    }

    // Run from a zero-delay timer after show(), once the panes have their real sizes.
    void fitAll() {
        bframePlot_->autoRange();
        enfacePlot_->autoRange();
    }

private:
    // Frames are 1-based here. For frame 3 with a depth of 496 and 512 columns, the slice starts
    // (3 - 1) * 496 * 512 = 507904 floats into the volume.
    void setFrame(int frame) {
        frame_ = frame;
        frameLabel_->setText(QString("Frame %1 / %2").arg(frame).arg(frames_));
        const float* slice = data_.oct->data() + std::size_t(frame - 1) * std::size_t(depth_) * std::size_t(cols_);
        bframeImage_->setImage(slice, depth_, cols_, plotkit::Levels{0, 255});
        std::vector<std::vector<double>> curves;
        std::vector<CurveStyle> styles;
        std::size_t k = 0;
        for (const auto& [key, boundary] : data_.truth->curves) {
            auto row = xt::row(boundary, frame - 1);
            curves.emplace_back(row.begin(), row.end());
            CurveStyle s;
            s.color = kBoundaryColours[k % 14];
            // Odd boundaries are drawn solid and even ones dashed, so neighbouring boundaries stay
            // distinguishable even where their colours are alike.
            s.style = k % 2 ? Qt::SolidLine : Qt::DashLine;
            styles.push_back(s);
            ++k;
        }
        bframePlot_->set_curve(std::move(curves), std::move(styles));
        // The ROI spans the middle 80 % of the depth; with a depth of 496 it runs from 49.6 to
        // 446.4.
        bframePlot_->set_roi({double(depth_) * 0.1, double(depth_) * 0.9});
        bframePlot_->plot();
        // Blocking enfacePlot_ stops the indicator move below from emitting sigIndicatorChanged,
        // which would call setFrame again.
        const QSignalBlocker block(enfacePlot_);
        enfacePlot_->setIndicatorPos({frame * scale_, frame * scale_});
        enfacePlot_->plot();
    }

    // index is the curve's position in the iteration order of truth->curves, the same order
    // setFrame used to build the curves. The edit overwrites row frame_ - 1 of that boundary, so
    // returning to this frame shows the edited curve.
    void storeEdit(int index, const QList<double>& curve) {
        auto it = data_.truth->curves.begin() + index;
        auto row = xt::row(it->second, frame_ - 1);
        std::copy(curve.begin(), curve.end(), row.begin());
        // Only the ILM feeds the en-face map and the surface, so only ILM edits redraw them.
        if (it->first == "ILM") {
            drawEnface();
            renderSurface();
        }
    }

    void renderSurface() {
        if (surfaceView_) surfaceView_->GetRenderWindow()->Render();
    }

    static bool openGLAvailable() {
        QOpenGLContext probe;
        // create() fails where there is no OpenGL, for example on the offscreen platform.
        return probe.create();
    }

    // The surface takes the en-face bar's colour map.
    void colourSurface() {
        // The bar's 256-entry lookup table is flattened into RGB bytes, three per entry, to build
        // the VTK lookup table.
        std::vector<std::uint8_t> rgb;
        for (QRgb c : enfaceBar_->colorMap()->getLookupTable(256)) {
            rgb.push_back(std::uint8_t(qRed(c)));
            rgb.push_back(std::uint8_t(qGreen(c)));
            rgb.push_back(std::uint8_t(qBlue(c)));
        }
        surfaceMapper_->SetLookupTable(qtvtk::lookupTableFromColours(rgb, 3));
        surfaceMapper_->SetScalarRange(0.0, 1.0);
    }

    // Height map of the ILM, resampled to a square of side max(frames, columns).
    void drawEnface() {
        const quilmo::Curve& ilm = data_.truth->curves.at("ILM");
        // The map is resampled by nearest neighbour. With 16 frames and a side of 512, row 511
        // maps to frame round(511 * 15 / 511) = 15, and row 34 maps to round(0.998) = 1.
        const int side = std::max(frames_, cols_);
        scale_ = double(side) / frames_;
        std::vector<float> square(std::size_t(side) * std::size_t(side));
        for (int r = 0; r < side; ++r) {
            const int f = std::min(frames_ - 1, int(std::lround(r * double(frames_ - 1) / (side - 1))));
            for (int c = 0; c < side; ++c) {
                const int col = std::min(cols_ - 1, int(std::lround(c * double(cols_ - 1) / (side - 1))));
                // Height is depth minus the ILM row, so a boundary nearer the top of the B-frame
                // appears higher on the map.
                square[std::size_t(r) * side + c] = float(depth_ - ilm(f, col));
            }
        }
        enfaceImage_->setImage(square.data(), side, side);
        // The surface uses the full resolution of frames x columns, not the square; the actor's x
        // scale stretches it instead.
        std::vector<double> heights(std::size_t(frames_) * std::size_t(cols_));
        for (int f = 0; f < frames_; ++f)
            for (int c = 0; c < cols_; ++c) heights[std::size_t(f) * cols_ + c] = depth_ - ilm(f, c);
        surfaceMapper_->SetInputData(qtvtk::surfaceFromHeightMap(heights, std::size_t(frames_), std::size_t(cols_)));
        enfacePlot_->setPlotSize({double(side), double(side)});
        enfacePlot_->setDirection(1);
    }

    quilmo::utils::DemoVolumes data_;
    int frames_ = 0, depth_ = 0, cols_ = 0;
    int frame_ = 1;
    double scale_ = 1.0;
    QLabel* frameLabel_;
    plotkit::ColorBarItem* bframeBar_;
    plotkit::ColorBarItem* enfaceBar_;
    CurveEditorPlot* bframePlot_;
    IndicatorPlot* enfacePlot_;
    plotkit::ImageItem* bframeImage_;
    plotkit::ImageItem* enfaceImage_;
    qtvtk::RenderWidget* surfaceView_ = nullptr;
    vtkNew<vtkRenderer> renderer_;
    vtkNew<vtkPolyDataMapper> surfaceMapper_;
    vtkNew<vtkActor> surfaceActor_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Plot kit demo on the synthetic OCT volume");
    parser.addHelpOption();
    parser.addOption({"quit-after-ms", "Quit after <ms> milliseconds.", "ms"});
    parser.addOption({"screenshot", "Grab the window into the PNG <file>.", "file"});
    parser.process(app);

    bool ok = true;
    // A missing --quit-after-ms gives -1, meaning run on; a value that is not a number or is
    // negative ends the program with status 2.
    const int quitAfter = parser.isSet("quit-after-ms") ? parser.value("quit-after-ms").toInt(&ok) : -1;
    if (!ok || (parser.isSet("quit-after-ms") && quitAfter < 0)) {
        std::fprintf(stderr, "plot_demo: --quit-after-ms needs a whole number of milliseconds\n");
        return 2;
    }
    const QString screenshot = parser.value("screenshot");

    plotkit::setConfigOption("background", QStringLiteral("#1515153c"));
    DemoWindow window;
    window.setWindowTitle("Plot kit demo");
    window.show();
    // Deferred to the event loop, so that fitAll runs after the window has been laid out.
    QTimer::singleShot(0, &window, [&window] { window.fitAll(); });
    QObject::connect(&app, &QApplication::aboutToQuit, [&window] { window.finalize(); });

    int status = 0;
    // A failed save sets status to 1 without stopping the program; main returns that status once
    // the event loop ends.
    auto grab = [&] {
        if (screenshot.isEmpty()) return;
        if (!window.grab().save(screenshot, "PNG")) {
            std::fprintf(stderr, "plot_demo: cannot write %s\n", qPrintable(screenshot));
            status = 1;
        }
    };
    if (quitAfter >= 0) {
        QTimer::singleShot(quitAfter, &app, [&] {
            grab();
            app.exit(status);
        });
    } else if (!screenshot.isEmpty()) {
        // Without a quit time, the screenshot is taken after 500 ms and the window stays open.
        QTimer::singleShot(500, &app, grab);
    }
    const int rc = app.exec();
    // A non-zero exit code from the event loop wins; otherwise the screenshot status is returned.
    return rc != 0 ? rc : status;
}
