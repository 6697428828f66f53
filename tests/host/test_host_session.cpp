// The host's session inside this process: its options, its theme, the demo
// workspace, and where the tool window opens and when it closes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include "HostSession.h"
#include "HostTheme.h"
#include "quilmo/AppContext.h"

namespace {

quilmo::HostOptions options_of(QStringList args) {
    QCommandLineParser parser;
    quilmo::add_host_options(parser, QUILMO_TEST_PACKAGE_DIR, QUILMO_TEST_LIB_DIR);
    args.prepend("quilmo");
    EXPECT_TRUE(parser.parse(args)) << parser.errorText().toStdString();
    return quilmo::host_options(parser);
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Puts the application's palette back after a test that themes it.
struct KeepPalette {
    QPalette palette = QApplication::palette();
    ~KeepPalette() { QApplication::setPalette(palette); }
};

int lightness(const QWidget& w) { return w.palette().color(QPalette::Window).lightness(); }

}  // namespace

TEST(HostOptions, EveryOptionIsCheckedBeforeAnythingStarts) {
    const std::pair<QStringList, const char*> bad[] = {
        {{"--theme", "blue"}, "unknown theme 'blue'"},
        {{"--demo-size", "4x63x64"}, "bad --demo-size '4x63x64'"},
        {{"--demo-size", "4x96"}, "bad --demo-size"},
        {{"--demo-size", "0x96x64"}, "bad --demo-size"},
        {{"--quit-after-ms", "soon"}, "bad --quit-after-ms value 'soon'"},
        {{"--quit-after-ms", "-5"}, "bad --quit-after-ms"},
        {{"--package", QUILMO_TEST_PACKAGE_DIR "/no such folder"}, "package folder not found: "},
        {{"--package", QUILMO_TEST_PACKAGE_DIR "/libDravinet.so"}, "package folder not found: "},
        {{"stray"}, "unexpected argument 'stray'"},
    };
    for (const auto& [args, message] : bad) {
        try {
            options_of(args);
            ADD_FAILURE() << args.join(' ').toStdString() << " was accepted";
        } catch (const quilmo::HostOptionError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    const auto o = options_of({"--demo", "--demo-size", "4x64x8", "--quit-after-ms", "0", "--theme", "light"});
    EXPECT_TRUE(o.demo);
    EXPECT_EQ(o.demo_size.frames, 4u);
    EXPECT_EQ(o.demo_size.depth, 64u);
    EXPECT_EQ(o.demo_size.columns, 8u);
    EXPECT_EQ(o.quit_after_ms, 0);
    EXPECT_EQ(o.theme, "light");
    EXPECT_FALSE(options_of({}).quit_after_ms);
}

TEST(HostSession, TheDemoPutsItsVolumesIntoTheWorkspaceAndTheToolChoosesThem) {
    KeepPalette keep;
    quilmo::HostSession session(options_of({"--demo", "--demo-size", "4x96x64"}));
    const auto workspace =
        session.context()->get_component_as<quilmo::WorkspaceManager>("workspace_manager")->get_workspace_data();
    for (const char* name : {"oct_demo", "octa_demo"}) {
        ASSERT_TRUE(workspace.contains(name)) << name;
        const auto volume = workspace.at(name).as_array();
        ASSERT_TRUE(volume) << name;
        EXPECT_EQ(volume->shape(), (quilmo::Array::shape_type{4, 96, 64})) << name;
    }
    // Their true boundaries, so that the tool shows curves, en-face maps and surfaces at once.
    ASSERT_TRUE(workspace.contains("seg_demo"));
    const auto record = workspace.at("seg_demo").as_curve();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->curves.size(), quilmo::LAYER_BOUNDARY_KEYS.size());
    EXPECT_EQ(record->curves.at("ILM").shape(), (std::array<std::size_t, 2>{4, 64}));
    EXPECT_EQ(session.window().findChild<QListWidget*>("workspaceList")->count(), 3);
    settle();
    ASSERT_TRUE(session.tool());
    EXPECT_EQ(session.tool()->findChild<QComboBox*>("comboBox_OCT")->currentText(), "oct_demo");
    EXPECT_EQ(session.tool()->findChild<QComboBox*>("comboBox_OCTA")->currentText(), "octa_demo");
    EXPECT_EQ(session.tool()->findChild<QComboBox*>("comboBox_Seg")->currentText(), "seg_demo");
}

TEST(HostSession, TheToolWindowOpensBesideTheHostAndClosesWithIt) {
    KeepPalette keep;
    quilmo::HostSession session(options_of({}));
    QPointer<QWidget> tool = session.tool();
    // It shows once the host window is on screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tool && tool->isVisible(); }, 5000));
    EXPECT_TRUE(tool->testAttribute(Qt::WA_DeleteOnClose));
    const QRect available = session.window().screen()->availableGeometry();
    EXPECT_EQ(tool->pos(), quilmo::position_beside(session.window().frameGeometry(), tool->frameGeometry().size(),
                                                   available));

    session.window().close();
    settle();
    EXPECT_TRUE(tool.isNull()) << "the tool window outlived the host window";
    EXPECT_FALSE(session.window().isVisible());
}

TEST(HostSession, TheThemeReachesTheHostAndTheToolAndFollowsChanges) {
    KeepPalette keep;
    quilmo::HostSession session(options_of({"--theme", "light"}));
    ASSERT_TRUE(session.tool());
    EXPECT_GT(lightness(session.window()), 180);
    EXPECT_GT(lightness(*session.tool()), 180);
    session.context()->get_component_as<quilmo::ThemeManager>("theme_manager")->set_theme("dark");
    settle();
    EXPECT_LT(lightness(session.window()), 80);
    EXPECT_LT(lightness(*session.tool()), 80);
    EXPECT_LT(session.window().palette().color(QPalette::Base).lightness(),
              session.window().palette().color(QPalette::Text).lightness());
}

TEST(HostWindow, AToolWindowGoesBesideTheHostWhereTheScreenHasRoom) {
    const QRect screen(0, 0, 1920, 1080);
    struct Case {
        QRect host;
        QSize tool;
        QPoint expected;
    } cases[] = {
        {QRect(100, 50, 320, 480), QSize(1000, 700), QPoint(428, 50)},    // to the right
        {QRect(1500, 50, 320, 480), QSize(1000, 700), QPoint(492, 50)},   // no room right: to the left
        {QRect(600, 50, 320, 480), QSize(1000, 700), QPoint(920, 50)},    // room on neither side: on screen, right
        {QRect(100, 600, 320, 480), QSize(1000, 700), QPoint(428, 380)},  // kept on screen below
        {QRect(0, 0, 320, 480), QSize(2500, 1500), QPoint(0, 0)},         // larger than the screen
    };
    for (const auto& c : cases)
        EXPECT_EQ(quilmo::position_beside(c.host, c.tool, screen), c.expected) << c.host.x() << "," << c.host.y();
}

// A host centred by a window manager on a common screen leaves room for the
// tool on neither side: the host moves left just far enough for the tool to
// fit on its right, and never when the two cannot both be seen.
TEST(HostWindow, TheHostStepsAsideWhereTheToolFitsOnNeitherSide) {
    const QRect screen(0, 0, 1920, 1080);
    struct Case {
        QRect host;
        QSize tool;
        int shift;
    } cases[] = {
        {QRect(800, 300, 322, 510), QSize(1140, 880), -350},  // centred: moves to x 450
        {QRect(100, 50, 320, 480), QSize(1000, 700), 0},      // room on the right
        {QRect(1500, 50, 320, 480), QSize(1000, 700), 0},     // room on the left
        {QRect(800, 0, 322, 510), QSize(1700, 880), 0},       // the two are wider than the screen
    };
    for (const auto& c : cases) {
        const int shift = quilmo::host_shift_for_tool(c.host, c.tool, screen);
        EXPECT_EQ(shift, c.shift) << c.host.x() << " " << c.tool.width();
        if (shift == 0) continue;
        const QRect moved = c.host.translated(shift, 0);
        const QRect tool(quilmo::position_beside(moved, c.tool, screen), c.tool);
        EXPECT_FALSE(tool.intersects(moved));
        EXPECT_TRUE(screen.contains(tool)) << tool.x();
    }
}
