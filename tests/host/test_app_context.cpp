/*
 * Checks the default application context: looking components up by name, the workspace manager's
 * ordered variables and its change signal, the theme manager, and the event bus's subscribe,
 * unsubscribe and cross-thread delivery. Each test calls app() first, so one QCoreApplication
 * exists before any context is created and later posted events have a queue to go to.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <thread>

#include "quilmo/AppContext.h"

using namespace quilmo;

namespace {
// Returns the process's one QCoreApplication, making it only if none exists yet; argc and argv are
// static because Qt requires them to stay valid for the application's whole lifetime.
QCoreApplication* app() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = QCoreApplication::instance() ? QCoreApplication::instance()
                                                               : new QCoreApplication(argc, argv);
    return a;
}
}  // namespace

TEST(AppContext, ComponentsAndWorkspace) {
    app();
    std::unique_ptr<AppContext> ctx(AppContext::create_default("light"));
    EXPECT_EQ(ctx->get_component("nope"), nullptr);
    auto* wm = ctx->get_component_as<WorkspaceManager>("workspace_manager");
    ASSERT_NE(wm, nullptr);
    QSignalSpy changed(wm, &WorkspaceManager::workspaceChanged);
    wm->set_variable("b", Value(1));
    wm->set_variable("a", Value(2));
    wm->set_variable("b", Value(3));
    auto ws = wm->get_workspace_data();
    // Setting "b" again replaces its value but keeps its first position, so the order stays b, a.
    EXPECT_EQ(ws.keys(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(ws.at("b").as_int(), 3);
    Workspace replacement{{"z", Value("t")}};
    wm->update_workspace_data(replacement, "Lamivor");
    // update_workspace_data replaces the whole workspace rather than merging into it: "b" and "a"
    // are gone.
    EXPECT_EQ(wm->get_workspace_data().keys(), (std::vector<std::string>{"z"}));
    // Three set_variable calls, the replacement of "b" included, plus the one update each emit
    // once, giving 4.
    ASSERT_EQ(changed.count(), 4);
    // The signal's first argument carries the source name that was passed to
    // update_workspace_data.
    EXPECT_EQ(changed.last().at(0).toString(), "Lamivor");
    auto* tm = ctx->get_component_as<ThemeManager>("theme_manager");
    ASSERT_NE(tm, nullptr);
    EXPECT_EQ(tm->get_current_theme(), "light");
}

TEST(AppContext, ThemeChangePublishesAndUnsubscribeStops) {
    app();
    std::unique_ptr<AppContext> ctx(AppContext::create_default());
    std::vector<std::string> seen;
    int h = ctx->event_bus()->subscribe("theme_changed", [&](const ValueMap& d) {
        seen.push_back(d.at("theme_id").as_string());
    });
    auto* tm = ctx->get_component_as<ThemeManager>("theme_manager");
    tm->set_theme("light");
    // Once the handle is unsubscribed, the "dark" change is not recorded, though the theme itself
    // still changes.
    ctx->event_bus()->unsubscribe(h);
    tm->set_theme("dark");
    EXPECT_EQ(seen, (std::vector<std::string>{"light"}));
    EXPECT_EQ(tm->get_current_theme(), "dark");
}

TEST(AppContext, PublishFromAnotherThreadIsDeliveredOnTheOwnerThread) {
    app();
    std::unique_ptr<AppContext> ctx(AppContext::create_default());
    std::thread::id delivered_on;
    ctx->event_bus()->subscribe("theme_changed", [&](const ValueMap&) { delivered_on = std::this_thread::get_id(); });
    std::thread t([&] { ctx->event_bus()->publish("theme_changed", ValueMap{{"theme_id", Value("x")}}); });
    t.join();
    // Publishing from another thread does not run the handler there or at once, so delivered_on
    // keeps its default id until this thread drains its event queue.
    EXPECT_EQ(delivered_on, std::thread::id());
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered_on, std::this_thread::get_id());
}
