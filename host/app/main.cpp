// The Quilmo host: loads the retinal layer segmentation plug-in from its
// package folder, creates its extension and shows the tool window beside the
// host's own window.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

#include "HostSession.h"

namespace {

// The folder of this executable, found without an application object.
QString executable_dir(const char* argv0) {
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    const QString target = self.canonicalFilePath();
    if (!target.isEmpty()) return QFileInfo(target).absolutePath();
    return QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName("quilmo");

    // Every option is checked before anything starts, and before the
    // application object connects to a display: help and option errors are
    // printed also where there is none.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (arguments.isEmpty()) arguments << "quilmo";
    QCommandLineParser parser;
    const QString bin = executable_dir(argc > 0 ? argv[0] : "quilmo");
    const QString package_dir = QDir(bin + "/../package/quilmo_ext_retinal_layer_segmentation").absolutePath();
    const QString host_modules_dir = QDir(bin + "/../lib").absolutePath();
    quilmo::add_host_options(parser, package_dir, host_modules_dir);
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "quilmo: %s\n", qUtf8Printable(parser.errorText()));
        return 2;
    }
    if (parser.isSet("help") || parser.isSet("help-all")) {
        // --help-all lists the window system's options too; Qt's own listing
        // of them would need the application object, and so a display.
        QCommandLineParser shown;
        quilmo::add_host_options(shown, package_dir, host_modules_dir, parser.isSet("help-all"));
        // Without an application object the parser cannot name the program.
        QString help = shown.helpText();
        help.replace("<executable_name>", QFileInfo(arguments.first()).fileName());
        std::fputs(qUtf8Printable(help), stdout);
        return 0;
    }
    quilmo::HostOptions options;
    try {
        options = quilmo::host_options(parser);
    } catch (const quilmo::HostOptionError& e) {
        std::fprintf(stderr, "quilmo: %s\n", e.what());
        return 2;
    }

    QApplication app(argc, argv);
    int rc = 0;
    try {
        quilmo::HostSession session(options);
        if (options.quit_after_ms)
            QTimer::singleShot(*options.quit_after_ms, &app, [] {
                QApplication::closeAllWindows();
                QApplication::quit();
            });
        rc = app.exec();
    } catch (const quilmo::HostStartError& e) {
        std::fprintf(stderr, "quilmo: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quilmo: start-up failed: %s\n", e.what());
        return 1;
    }
    std::fflush(stdout);
    return rc;
}
