// Frame stepping through the layer segmentation view on a full-size volume
// (400 frames x 640 depth rows x 400 columns, fourteen boundaries, OCTA
// overlay): the redraw the frame box asks for (B-frame images, OCTA overlay,
// curves and the en-face indicator) and the browse redraw of Ctrl-stepping,
// each with the event-loop turn that paints it, printed beside the plot kit's
// lookup-table cost for the same frames. Then the 3-D refresh of one surface
// and of all fourteen (needs an OpenGL display: run under xvfb-run).
//
// Usage: bench_view_render [frames depth columns]

#include <QApplication>
#include <QCheckBox>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <algorithm>
#include <vector>

#include "render_fixture.h"
#include "Lamivor.h"
#include "ViewRendering.h"
#include "plotkit/ColorBarItem.h"
#include "plotkit/ImageItem.h"
#include "quilmo/utils/DemoVolume.h"
#include "ui_Tovaril.h"

namespace {

// Processor time of this thread, which draws and paints everything: the
// figures hold on a machine busy with other work too.
class CpuClock {
public:
    void restart() { start_ = now(); }
    qint64 nsecsElapsed() const { return now() - start_; }

private:
    static qint64 now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    qint64 start_ = now();
};

double msPerStep(const CpuClock& t, int steps) { return t.nsecsElapsed() / 1e6 / steps; }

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

    FakeHost host;
    show_volume(host, demo.oct, demo.octa);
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

    // Each step ends with the event loop's turn, where the plots repaint.
    CpuClock t;
    for (int f = 1; f <= frames; ++f) {
        host.frame->setValue(f);
        view._last_browse_frame_idx = -1;
        view._refreshGUI(frameItems);
        QApplication::processEvents();
    }
    const double stepMs = msPerStep(t, frames);

    t.restart();
    for (int f = 1; f <= frames; ++f) {
        host.frame->setValue(f);
        view._refreshBrowseFrame();
        QApplication::processEvents();
    }
    const double browseMs = msPerStep(t, frames);

    // The same two without the event-loop turn: what the refresh itself costs.
    t.restart();
    for (int f = 1; f <= frames; ++f) {
        host.frame->setValue(f);
        view._last_browse_frame_idx = -1;
        view._refreshGUI(frameItems);
    }
    const double stepRefreshMs = msPerStep(t, frames);
    t.restart();
    for (int f = 1; f <= frames; ++f) {
        host.frame->setValue(f);
        view._last_browse_frame_idx = -1;
        view._refreshBrowseFrame();
    }
    const double browseRefreshMs = msPerStep(t, frames);
    QApplication::processEvents();

    // The lookup-table passes alone, from values made ready outside the clock:
    // the two grey images through the plot kit's table and the OCTA overlay
    // through its colour table, one pass each.
    plotkit::ImageItem grey, overlay;
    const std::size_t frameSize = opts.depth * opts.columns;
    const auto table = view.bframeA_cmpbar->colorMap()->getLookupTable(256);
    quilmo::Array octaFrame = quilmo::Array::from_shape({opts.depth, opts.columns});
    QImage overlayImage[2];
    qint64 lutNs = 0;
    for (int f = 0; f < frames; ++f) {
        std::copy_n(demo.octa->data() + std::size_t(f) * frameSize, frameSize, octaFrame.data());
        t.restart();
        for (int side = 0; side < 2; ++side)
            grey.setImage(demo.oct->data() + std::size_t(f) * frameSize, int(opts.depth), int(opts.columns),
                          plotkit::Levels{0, 255});
        lamivor::octa_overlay_image(octaFrame, table, overlayImage[f % 2]);
        overlay.setImage(overlayImage[f % 2]);
        lutNs += t.nsecsElapsed();
    }
    const double lutMs = lutNs / 1e6 / frames;

    std::printf("frame step (full redraw):  %8.3f ms  %7.1f frames/s  %5.2fx the lookup tables (goal >= 60 frames/s)\n",
                stepMs, 1000.0 / stepMs, stepMs / lutMs);
    std::printf("browse step:               %8.3f ms  %7.1f frames/s  %5.2fx the lookup tables (goal <= 2x)\n",
                browseMs, 1000.0 / browseMs, browseMs / lutMs);
    std::printf("  refresh alone:           %8.3f ms  %7.1f frames/s  %5.2fx the lookup tables\n", stepRefreshMs,
                1000.0 / stepRefreshMs, stepRefreshMs / lutMs);
    std::printf("  browse refresh alone:    %8.3f ms  %7.1f frames/s  %5.2fx the lookup tables\n", browseRefreshMs,
                1000.0 / browseRefreshMs, browseRefreshMs / lutMs);
    std::printf("lookup tables of a step:   %8.3f ms  %7.1f frames/s\n", lutMs, 1000.0 / lutMs);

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
