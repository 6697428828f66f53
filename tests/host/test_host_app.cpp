// Runs the quilmo executable as a separate process: start-up, the optional
// modules of the plug-in, and clear failures for a broken package.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include "HostWindow.h"
#include "quilmo/WorkspaceDrag.h"

namespace {

struct RunResult {
    // Stays -1 when the process crashed, so tests expecting 0 or 2 fail.
    int exitCode = -1;
    QString out;  // stdout and stderr together
};

// `displayless`: no display to reach and no platform chosen, as on a server
// or in a plain terminal session (the application object would abort there).
RunResult run_quilmo(const QStringList& args, bool displayless = false) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Otherwise the offscreen platform lets the host create its window with no display present.
    if (displayless) {
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
    } else {
        env.insert("QT_QPA_PLATFORM", "offscreen");
    }
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QString(QUILMO_TEST_BIN_DIR) + "/quilmo", args);
    // On the 60-second timeout the expectation fails, but whatever output exists is still read.
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAll())};
}

// Copies the built package folder, so one module can be left out.
bool copy_tree(const QString& from, const QString& to) {
    // Walks files only, through every subfolder, and recreates each one's relative path under the
    // target; a failed copy stops the walk and returns false.
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + "/" + QDir(from).relativeFilePath(src);
        QDir().mkpath(QFileInfo(dst).absolutePath());
        if (!QFile::copy(src, dst)) return false;
    }
    return true;
}

}  // namespace

TEST(HostApp, LoadsThePluginShowsItsWindowAndQuits) {
    // --quit-after-ms makes the host exit by itself; the output must show the plug-in's start-up
    // line and its name, version, description and category.
    RunResult r = run_quilmo({"--quit-after-ms", "300"});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("[Fundavo] Extension initialized with ID: Fundavo-")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Loaded extension Fundavo 1.0.0: Comprehensive retinal layer segmentation tool "
                               "with automated analysis and quantitative features [Medical Imaging]"))
        << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("Could not import")) << r.out.toStdString();
}

TEST(HostApp, DemoRunStartsAndExitsCleanly) {
    RunResult r = run_quilmo({"--demo", "--demo-size", "4x96x64", "--theme", "light", "--quit-after-ms", "300"});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
}

TEST(HostApp, BrokenPackagesGiveAClearErrorAndNonZeroExit) {
    // An empty folder given as the package has no entry module.
    QTemporaryDir empty;
    struct Case {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"--package", empty.path()}, "entry module not found"},
        {{"--theme", "blue"}, "unknown theme"},
    };
    for (const auto& c : cases) {
        RunResult r = run_quilmo(c.args);
        // Any non-zero exit counts here; the option errors below must exit with exactly 2.
        EXPECT_NE(r.exitCode, 0) << c.message;
        EXPECT_TRUE(r.out.contains(c.message)) << r.out.toStdString();
    }
}

TEST(HostApp, ABadOptionStopsTheHostBeforeThePluginLoads) {
    const std::pair<QStringList, const char*> cases[] = {
        {{"--quit-after-ms", "soon"}, "bad --quit-after-ms"},
        {{"--demo", "--demo-size", "4x32x64"}, "bad --demo-size"},
    };
    for (const auto& [args, message] : cases) {
        RunResult r = run_quilmo(args);
        EXPECT_EQ(r.exitCode, 2) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(message)) << r.out.toStdString();
        // No start-up line from the plug-in shows the option was rejected before loading began.
        EXPECT_FALSE(r.out.contains("Extension initialized")) << "the plug-in was loaded first";
    }
}

// --help lists the host's options; --help-all, as it says, the window
// system's options as well.
TEST(HostApp, HelpAndOptionErrorsNeedNoDisplay) {
    // Run with no display: help must still print and exit 0.
    for (const char* help : {"--help", "-h", "--help-all"}) {
        const bool all = std::string(help) == "--help-all";
        RunResult r = run_quilmo({help}, true);
        EXPECT_EQ(r.exitCode, 0) << help << ": " << r.out.toStdString();
        EXPECT_TRUE(r.out.startsWith("Usage: quilmo [options]")) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("--help-all")) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("--demo-size <FxDxC>")) << r.out.toStdString();
        for (const char* windowSystem : {"--platform <platformName[:options]>", "--style <style>", "--reverse"})
            EXPECT_EQ(r.out.contains(windowSystem), all) << help << ": " << windowSystem << "\n" << r.out.toStdString();
    }
    QTemporaryDir tmp;
    const QString missing = tmp.path() + "/missing";
    // A bare "--" ends option parsing, so the "--demo" after it is a stray argument rather than an
    // option.
    const std::pair<QStringList, QString> bad[] = {
        {{"--bogus"}, "quilmo: Unknown option 'bogus'."},
        {{"--theme"}, "quilmo: Missing value after '--theme'."},
        {{"--theme", "blue"}, "quilmo: unknown theme 'blue'"},
        {{"--demo", "--demo-size", "4x32x64"}, "quilmo: bad --demo-size '4x32x64'"},
        {{"--package", missing}, "quilmo: package folder not found: " + missing},
        {{"--demo", "stray"}, "quilmo: unexpected argument 'stray'"},
        {{"--", "--demo"}, "quilmo: unexpected argument '--demo'"},
    };
    for (const auto& [args, message] : bad) {
        RunResult r = run_quilmo(args, true);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString() << ": " << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(message)) << r.out.toStdString();
        // No platform-plugin message shows the error came before the window system started.
        EXPECT_FALSE(r.out.contains("platform plugin")) << r.out.toStdString();
    }
}

TEST(HostApp, TheWindowSystemsOwnOptionsStillReachIt) {
    // Single-dash window-system options pass through to Qt; with a display-free environment,
    // -platform offscreen alone lets the host start.
    RunResult r = run_quilmo({"-platform", "offscreen", "-style", "fusion", "--quit-after-ms", "200"}, true);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("[Fundavo] Extension initialized with ID: Fundavo-")) << r.out.toStdString();
}

TEST(HostApp, MissingOptionalModulesOnlyLog) {
    QTemporaryDir tmp;
    const QString pkg = tmp.path() + "/pkg";
    ASSERT_TRUE(copy_tree(QUILMO_TEST_PACKAGE_DIR, pkg));
    // Removing the utils library from a copy of the package must still let the host exit 0, with
    // the import failure logged exactly once.
    ASSERT_TRUE(QFile::remove(pkg + "/utils/libutils.so"));
    RunResult r = run_quilmo({"--package", pkg, "--quit-after-ms", "200"});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_EQ(r.out.count("Could not import Fundavo utils: "), 1) << r.out.toStdString();

    QTemporaryDir noHostModules;
    // An empty host-modules folder leaves the sub-modules unimportable; that is logged once and
    // the plug-in still initializes.
    RunResult r2 = run_quilmo({"--host-modules", noHostModules.path(), "--quit-after-ms", "200"});
    EXPECT_EQ(r2.exitCode, 0) << r2.out.toStdString();
    EXPECT_EQ(r2.out.count("Could not import some Fundavo sub-modules: "), 1) << r2.out.toStdString();
    EXPECT_TRUE(r2.out.contains("[Fundavo] Extension initialized with ID:"));
}

TEST(HostApp, NoQt5LibraryInThePackage) {
    QDirIterator it(QUILMO_TEST_PACKAGE_DIR, {"*.so"}, QDir::Files, QDirIterator::Subdirectories);
    int checked = 0;
    while (it.hasNext()) {
        QProcess ldd;
        ldd.start("ldd", {it.next()});
        ASSERT_TRUE(ldd.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(ldd.readAllStandardOutput());
        EXPECT_FALSE(out.contains("libQt5")) << it.filePath().toStdString();
        ++checked;
    }
    // At least 8 libraries must have been checked, so an empty or wrong package folder cannot pass
    // with nothing tested.
    EXPECT_GE(checked, 8);
}

TEST(HostApp, WorkspaceLinesDescribeValues) {
    auto arr = quilmo::make_array(quilmo::Array::from_shape({2, 3, 4}));
    // The line is the name, two spaces, then the kind, with an array's dimensions joined by " x ".
    EXPECT_EQ(quilmo::describe_workspace_value("oct", quilmo::Value(arr)), "oct  (ndarray, 2 x 3 x 4)");
    EXPECT_EQ(quilmo::describe_workspace_value("n", quilmo::Value(1)), "n  (int)");
}

// Each row of the host's variable list starts a drag that names its variable,
// whatever the row shows.
TEST(HostApp, VariableListDragsCarryTheVariableName) {
    auto context = std::unique_ptr<quilmo::AppContext>(quilmo::AppContext::create_default());
    auto* workspace = context->get_component_as<quilmo::WorkspaceManager>("workspace_manager");
    workspace->set_variable("oct scan", quilmo::Value(quilmo::make_array(quilmo::Array::from_shape({2, 3, 4}))));
    workspace->set_variable("n", quilmo::Value(1));
    quilmo::HostWindow window(context.get());
    // The list is found by its object name and shows one row per workspace variable.
    auto* list = window.findChild<quilmo::WorkspaceList*>("workspaceList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_TRUE(list->dragEnabled());
    EXPECT_EQ(list->dragDropMode(), QAbstractItemView::DragOnly);

    const QModelIndexList rows{list->model()->index(0, 0)};
    std::unique_ptr<QMimeData> data(list->model()->mimeData(rows));
    ASSERT_TRUE(data);
    // The plain text prefixes the name with "ws.", while the custom MIME type carries the bare
    // name, space included.
    EXPECT_EQ(data->text(), "ws.oct scan");
    EXPECT_EQ(QString::fromUtf8(data->data(quilmo::kWorkspaceVariableMimeType)), "oct scan");
    EXPECT_FALSE(data->hasUrls());

    // The list follows the workspace.
    workspace->set_variable("later", quilmo::Value(2));
    // Adding a variable adds a row at once; the new variable is row 2, after the two earlier ones.
    ASSERT_EQ(list->count(), 3);
    std::unique_ptr<QMimeData> later(list->model()->mimeData({list->model()->index(2, 0)}));
    EXPECT_EQ(later->text(), "ws.later");
}
