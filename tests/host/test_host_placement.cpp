// Where the tool window opens under a real window manager, on a virtual
// display: the manager chooses the host window's place only when it maps the
// window, and the tool window must then open beside the host's frame.

#include <gtest/gtest.h>

#include <QCommandLineParser>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#include "HostSession.h"

namespace {

quilmo::HostOptions default_options() {
    QCommandLineParser parser;
    quilmo::add_host_options(parser, QUILMO_TEST_PACKAGE_DIR, QUILMO_TEST_LIB_DIR);
    EXPECT_TRUE(parser.parse({"quilmo"})) << parser.errorText().toStdString();
    return quilmo::host_options(parser);
}

QString text(const QRect& r) {
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A window manager on the test's display for as long as this object lives.
class WindowManager {
public:
    ~WindowManager() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }
    // True once the manager decorates windows.
    bool start(const QString& program) {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program, {"--sm-disable"});
        if (!process_.waitForStarted(5000)) return false;
        // A window mapped once the manager runs gets its decoration; one
        // mapped before may be adopted without Qt learning of its frame.
        for (int attempt = 0; attempt < 30; ++attempt) {
            QWidget probe;
            probe.resize(200, 100);
            probe.show();
            const bool managed =
                QTest::qWaitFor([&] { return probe.frameGeometry().size() != probe.geometry().size(); }, 500);
            probe.close();
            if (managed) return true;
        }
        return false;
    }
    QString output() { return QString::fromLocal8Bit(process_.readAll()); }

private:
    QProcess process_;
};

}  // namespace

TEST(HostPlacement, UnderAWindowManagerTheToolOpensBesideTheHostsFrame) {
    const QString openbox = QStandardPaths::findExecutable("openbox");
    ASSERT_FALSE(openbox.isEmpty()) << "openbox is installed by scripts/install-deps";
    WindowManager wm;
    ASSERT_TRUE(wm.start(openbox)) << "openbox did not manage a window: " << wm.output().toStdString();

    quilmo::HostSession session(default_options());
    const QWidget& host = session.window();
    QWidget* tool = session.tool();
    ASSERT_TRUE(tool);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return tool->isVisible() && tool->windowHandle() && tool->windowHandle()->isExposed(); }, 15000));
    // The manager decorates and places both windows; their frames then stay.
    QRect hostFrame, toolFrame;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QRect h = host.frameGeometry(), t = tool->frameGeometry();
            const bool settled = h == hostFrame && t == toolFrame && t.size() != tool->geometry().size();
            hostFrame = h;
            toolFrame = t;
            return settled;
        },
        10000));

    const std::string where = "host " + text(hostFrame).toStdString() + ", tool " + text(toolFrame).toStdString();
    EXPECT_FALSE(toolFrame.intersects(hostFrame)) << where;
    // The screen is wide enough for both: the tool sits on the right when it
    // fits there, else on the left; where the manager left room on neither
    // side, the host has stepped aside.
    const QRect screen = host.screen()->availableGeometry();
    const bool roomRight = hostFrame.right() + 8 + toolFrame.width() <= screen.right() + 1;
    ASSERT_TRUE(roomRight || hostFrame.left() - 8 - toolFrame.width() >= screen.left()) << where;
    const int gap = roomRight ? toolFrame.left() - hostFrame.right() : hostFrame.left() - toolFrame.right();
    EXPECT_GT(gap, 0) << where << (roomRight ? " (right)" : " (left)");
    EXPECT_LE(gap, 16) << where << (roomRight ? " (right)" : " (left)");
    // Level with the host, unless that would take the tool off the screen's foot.
    EXPECT_EQ(toolFrame.top(), std::max(screen.top(), std::min(hostFrame.top(), screen.bottom() + 1 - toolFrame.height())))
        << where;
}
