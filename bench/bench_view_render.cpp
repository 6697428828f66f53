// Frame stepping through the layer segmentation view on a full-size volume
// (400 frames x 640 depth rows x 400 columns, fourteen boundaries, OCTA
// overlay): the redraw the frame box asks for (B-frame images, OCTA overlay,
// curves and the en-face indicator) and the browse redraw of Ctrl-stepping,
// each painted, printed beside the plot kit's lookup-table-only cost of the
// same frames. Then the 3-D refresh of one surface and of all fourteen (needs
// an OpenGL display: run under xvfb-run).
//
// Usage: bench_view_render [frames depth columns]

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

#include "FakeViewHost.h"
#include "Lamivor.h"
#include "plotkit/ImageItem.h"
#include "quilmo/utils/DemoVolume.h"
#include "ui_Tovaril.h"

namespace {

double msPerStep(QElapsedTimer& t, int steps) { return t.nsecsElapsed() / 1e6 / steps; }

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    quilmo::utils::DemoVolumeOptions opts;
    opts.frames = 400;
    opts.depth = 640;
    opts.columns = 400;
    if (argc == 4) {
        opts.frames = std::strtoul(argv[1], nullptr, 10);
        opts.depth = std::strtoul(argv[2], nullptr, 10);
        opts.columns = std::strtoul(argv[3], nullptr, 10);
    }
    std::printf("volume %zu x %zu x %zu, %zu boundaries\n", opts.frames, opts.depth, opts.columns,
                quilmo::LAYER_BOUNDARY_KEYS.size());
    const auto demo = quilmo::utils::make_demo_volumes(opts);

    FakeViewHost host;
    host.showVolume(demo.oct, demo.octa);
    host.gCurve_data = demo.truth;
    Lamivor view(&host);
    view.resize(1600, 1000);
    view.show();
    view.onTabChanged(true);
    QApplication::processEvents();

    const int frames = int(opts.frames);
    // What the main window asks for on a frame change.
    const UpdateUIItems frameItems{.bframeA_oct = true, .bframeA_curve = true, .bframeB_oct = true,
                                   .bframeA_octa = true, .bframeB_curve = true, .enfaceA_indicators = true};

    QElapsedTimer t;
    t.start();
    for (int f = 1; f <= frames; ++f) {
        host.frame.setValue(f);
        view._last_browse_frame_idx = -1;
        view._refreshGUI(frameItems);
        view.repaint();
    }
    const double stepMs = msPerStep(t, frames);

    t.restart();
    for (int f = 1; f <= frames; ++f) {
        host.frame.setValue(f);
        view._refreshBrowseFrame();
        view.repaint();
    }
    const double browseMs = msPerStep(t, frames);

    // The plot kit alone: one lookup-table conversion per frame.
    plotkit::ImageItem lutOnly;
    const std::size_t frameSize = opts.depth * opts.columns;
    t.restart();
    for (int f = 0; f < frames; ++f)
        lutOnly.setImage(demo.oct->data() + std::size_t(f) * frameSize, int(opts.depth), int(opts.columns),
                         plotkit::Levels{0, 255});
    const double lutMs = msPerStep(t, frames);

    std::printf("frame step (full redraw, painted): %8.3f ms  %7.1f frames/s  %6.2fx LUT\n", stepMs,
                1000.0 / stepMs, stepMs / lutMs);
    std::printf("browse step (painted):             %8.3f ms  %7.1f frames/s  %6.2fx LUT\n", browseMs,
                1000.0 / browseMs, browseMs / lutMs);
    std::printf("lookup table only:                 %8.3f ms  %7.1f frames/s\n", lutMs, 1000.0 / lutMs);

    if (!VTK_AVAILABLE()) {
        std::printf("3-D: no OpenGL on this display; run under xvfb-run for the 3-D figures\n");
        return 0;
    }
    const UpdateUIItems surfaces{.enfaceB_img = true};
    constexpr int kRuns = 10;
    view._refreshGUI(surfaces);
    t.restart();
    for (int i = 0; i < kRuns; ++i) view._refreshGUI(surfaces);
    const double oneMs = msPerStep(t, kRuns);
    for (const auto& [key, controls] : view.curve_ui_mapping) controls.visible->setChecked(true);
    view.ui->checkBox_all_curves_3d->setChecked(true);
    view._refreshGUI(surfaces);
    t.restart();
    for (int i = 0; i < kRuns; ++i) view._refreshGUI(surfaces);
    const double allMs = msPerStep(t, kRuns);
    std::printf("3-D refresh, one surface (%zu x %zu): %8.1f ms (goal < 50 ms)\n", std::max(opts.frames, opts.columns),
                std::max(opts.frames, opts.columns), oneMs);
    std::printf("3-D refresh, all %zu surfaces:        %8.1f ms\n", quilmo::LAYER_BOUNDARY_KEYS.size(), allMs);
    return 0;
}
