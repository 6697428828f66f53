// The AI segmentation button of the view on a demo volume (default 128 x 496 x
// 512) beside the engine's own run of the same volume with the same session.
// Both use the full model; the session is made before either clock starts.
// Goal: the view adds at most 10 % (its crop-row hand-back, progress updates,
// storing and the final redraw included).
//
// Usage: bench_view_ai [frames depth columns]

#include <QApplication>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <xtensor/xview.hpp>

#include "Dravinet.h"
#include "ViewSegmentation.h"
#include "Voskar.h"
#include "edit_fixture.h"
#include "quilmo/ui/Interaction.h"
#include "quilmo/utils/DemoVolume.h"
#include "ui_Hestrel.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    quilmo::utils::DemoVolumeOptions options;
    options.frames = 128;
    if (argc == 4) {
        options.frames = std::strtoul(argv[1], nullptr, 10);
        options.depth = std::strtoul(argv[2], nullptr, 10);
        options.columns = std::strtoul(argv[3], nullptr, 10);
    }
    const auto demo = quilmo::utils::make_demo_volumes(options);

    const auto services = lamivor::default_session_services(QUILMO_BENCH_PACKAGE_DIR);
    auto engine_session = lamivor::create_view_session(services, false, lamivor::choose_device(0, {}));
    auto engine_services = dravinet::set_engine_services_for_testing({});
    engine_services.utils = &services.model_utils(services.package_root);
    dravinet::set_engine_services_for_testing(engine_services);

    // One small run first, so that neither clock includes the runtime's first-use set-up.
    FundavoExtension::run_retinal_layer_segmentation(
        *engine_session, quilmo::make_array(quilmo::Array(xt::view(*demo.oct, xt::range(0, 2), xt::all(), xt::all()))), 3);

    auto t0 = std::chrono::steady_clock::now();
    FundavoExtension::run_retinal_layer_segmentation(*engine_session, demo.oct, 3);
    const double engine = seconds_since(t0);

    quilmo::ui::ScopedScriptedInteraction ui;
    viewtest::EditHost host;
    viewtest::EditView view(&host);
    host.load(demo.oct);
    view.ort_session = std::move(engine_session);
    t0 = std::chrono::steady_clock::now();
    view.controlPanel->pushButton_ai_seg->click();
    const double through_view = seconds_since(t0);
    if (host.messages.empty() || host.messages.back() != "Segmentation Done") {
        std::fprintf(stderr, "the view's run did not finish: %s\n",
                     host.messages.empty() ? "no message" : host.messages.back().c_str());
        return 1;
    }

    std::printf("AI segmentation of %zu x %zu x %zu, full model\n", options.frames, options.depth, options.columns);
    std::printf("  engine:            %8.2f s\n", engine);
    std::printf("  through the view:  %8.2f s\n", through_view);
    std::printf("  ratio: %.3f (goal: at most 1.10)\n", through_view / engine);
    return 0;
}
