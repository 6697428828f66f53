// Frame stepping through the plot kit: 200 B-frames of 496 x 512 with fourteen
// boundary curves, each step a full redraw of the curve-editor plot rendered
// into an image of the widget's size. Printed beside the cost of the lookup-table
// conversion of the same frames alone.

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsLayout>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <xtensor/xview.hpp>

#include "plotkit/GraphicsLayoutWidget.h"
#include "plotkit/ImageItem.h"
#include "quilmo/utils/CurveEditorPlot.h"
#include "quilmo/utils/DemoVolume.h"

// Times stepping through 200 demo B-frames in the curve-editor plot. Each step loads the frame
// into the image item with levels 0 to 255, gives the plot one curve per truth boundary from that
// frame's row, replots, and renders the widget to an image. A second loop times only the image
// item's lookup-table conversion of the same frames, so the gap between the two figures is the
// cost of the curves and of rendering.
int main(int argc, char** argv) {
    // The platform is chosen when QApplication is built, so this must come first; a value already
    // set in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    constexpr int kFrames = 200;
    quilmo::utils::DemoVolumeOptions opts;
    opts.frames = kFrames;
    opts.depth = 496;
    opts.columns = 512;
    opts.vessels = false;
    const quilmo::utils::DemoVolumes data = quilmo::utils::make_demo_volumes(opts);
    // 496 x 512 = 253,952 floats per frame; frame f starts at f * frameSize in the volume's
    // contiguous data.
    const std::size_t frameSize = opts.depth * opts.columns;

    plotkit::GraphicsLayoutWidget widget;
    widget.ci()->layout()->setContentsMargins(0, 0, 0, 0);
    auto* plot = new quilmo::utils::CurveEditorPlot(nullptr);
    plot->setAspectLocked(true);
    plot->invertY(true);
    plot->hideAxis("left");
    plot->hideAxis("bottom");
    widget.addItem(plot);
    auto* image = new plotkit::ImageItem;
    plot->set_added_items(image);
    widget.resize(800, 700);
    widget.show();
    // Lets the show and layout take effect so the viewport has its final size before the first
    // draw.
    QApplication::processEvents();

    std::vector<quilmo::utils::CurveStyle> styles(14);
    for (std::size_t k = 0; k < styles.size(); ++k) {
        // Hues run 0, 25, ..., 325 for the 14 styles, inside the 0 to 359 range.
        styles[k].color = QColor::fromHsv(int(k * 25), 255, 255);
        styles[k].style = k % 2 ? Qt::SolidLine : Qt::DashLine;
    }
    auto stepTo = [&](int f) {
        image->setImage(data.oct->data() + std::size_t(f) * frameSize, int(opts.depth), int(opts.columns),
                        plotkit::Levels{0, 255});
        std::vector<std::vector<double>> curves;
        for (const auto& [key, boundary] : data.truth->curves) {
            // Row f of a boundary holds that frame's curve, one value per column.
            auto row = xt::row(boundary, f);
            curves.emplace_back(row.begin(), row.end());
        }
        plot->set_curve(std::move(curves), styles);
        plot->plot();
    };
    stepTo(0);
    // Fits the view once to the first frame; the timed loop keeps that range.
    plot->autoRange();

    // Full redraw per step.
    QElapsedTimer t;
    std::size_t checksum = 0;
    t.start();
    for (int f = 0; f < kFrames; ++f) {
        stepTo(f);
        const QImage out = widget.renderToImage();
        // Summing a centre pixel uses each rendered image.
        checksum += out.pixel(out.width() / 2, out.height() / 2);
    }
    const double fullMs = t.nsecsElapsed() / 1e6;

    // The lookup-table conversion alone.
    plotkit::ImageItem lutOnly;
    // This image item is in no plot, so setImage here triggers no redraw.
    t.restart();
    for (int f = 0; f < kFrames; ++f)
        lutOnly.setImage(data.oct->data() + std::size_t(f) * frameSize, int(opts.depth), int(opts.columns),
                         plotkit::Levels{0, 255});
    const double lutMs = t.nsecsElapsed() / 1e6;

    std::printf("bench_plot: %d frames of %zu x %zu, 14 curves, widget %d x %d\n", kFrames, opts.depth,
                opts.columns, widget.viewport()->width(), widget.viewport()->height());
    std::printf("  full redraw (image + curves, rendered): %8.2f ms/frame  %7.1f frames/s  (goal >= 60)\n",
                fullMs / kFrames, 1000.0 * kFrames / fullMs);
    std::printf("  lookup-table conversion alone:          %8.2f ms/frame  %7.1f frames/s\n", lutMs / kFrames,
                1000.0 * kFrames / lutMs);
    std::printf("  (checksum %zu)\n", checksum);
    return 0;
}
