// The AI segmentation button of the view on a demo volume (default 128 x 496 x
// 512) beside the engine's own run of the same volume with the same session.
// Both use the full model; the session is made before either clock starts.
// Goal: the view adds at most 10 % (its crop-row hand-back, progress updates,
// storing and the final redraw included). The view's run goes on a thread of
// its own; its clock stops once the result is stored and drawn.
//
// The two runs take turns, the order swapped each round, and the fastest run
// of each is compared: on a machine shared with other work a slow run says
// more about the neighbours than about the code.
//
// Usage: bench_view_ai [frames depth columns [rounds]]   (rounds: default 3)

#include <QApplication>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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
    int rounds = 3;
    if (argc >= 4) {
        options.frames = std::strtoul(argv[1], nullptr, 10);
        options.depth = std::strtoul(argv[2], nullptr, 10);
        options.columns = std::strtoul(argv[3], nullptr, 10);
    }
    if (argc >= 5) rounds = std::max(1, std::atoi(argv[4]));
    const auto demo = quilmo::utils::make_demo_volumes(options);

    const auto services = lamivor::default_session_services(QUILMO_BENCH_PACKAGE_DIR);
    std::shared_ptr<lamivor::InferenceSession> session =
        lamivor::create_view_session(services, false, lamivor::choose_device(0, {}));
    auto engine_services = dravinet::set_engine_services_for_testing({});
    engine_services.utils = &services.model_utils(services.package_root);
    dravinet::set_engine_services_for_testing(engine_services);

    // One small run first, so that neither clock includes the runtime's first-use set-up.
    FundavoExtension::run_retinal_layer_segmentation(
        *session, quilmo::make_array(quilmo::Array(xt::view(*demo.oct, xt::range(0, 2), xt::all(), xt::all()))), 3);

    auto run_engine = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        FundavoExtension::run_retinal_layer_segmentation(*session, demo.oct, 3);
        return seconds_since(t0);
    };
    // A fresh main window and view each time: the first run over a volume asks nothing.
    auto run_view = [&]() -> double {
        quilmo::ui::ScopedScriptedInteraction ui;
        viewtest::EditHost host;
        viewtest::EditView view(&host);
        host.load(demo.oct);
        view.ort_session = session;
        const auto t0 = std::chrono::steady_clock::now();
        view.controlPanel->pushButton_ai_seg->click();
        while (view.isAISegRunning()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double took = seconds_since(t0);
        if (host.messages.empty() || host.messages.back() != "Segmentation Done") {
            std::fprintf(stderr, "the view's run did not finish: %s\n",
                         host.messages.empty() ? "no message" : host.messages.back().c_str());
            return -1.0;
        }
        return took;
    };

    std::vector<double> engine, through_view;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) engine.push_back(run_engine());
        through_view.push_back(run_view());
        if (through_view.back() < 0) return 1;
        if (r % 2 == 1) engine.push_back(run_engine());
    }
    const double e = *std::min_element(engine.begin(), engine.end());
    const double v = *std::min_element(through_view.begin(), through_view.end());

    std::printf("AI segmentation of %zu x %zu x %zu, full model, fastest of %d runs each\n", options.frames,
                options.depth, options.columns, rounds);
    auto runs = [](const std::vector<double>& t) {
        std::string text;
        for (double s : t) text += " " + std::to_string(s).substr(0, std::to_string(s).find('.') + 3);
        return text;
    };
    std::printf("  engine:            %8.2f s   (runs:%s)\n", e, runs(engine).c_str());
    std::printf("  through the view:  %8.2f s   (runs:%s)\n", v, runs(through_view).c_str());
    std::printf("  ratio: %.3f (goal: at most 1.10)\n", v / e);
    return 0;
}
