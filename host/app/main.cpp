// The Quilmo host: loads the retinal layer segmentation plug-in from its
// package folder, creates its extension and shows the tool window beside the
// host's own window.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTimer>
#include <cstdio>

#include "HostSession.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("quilmo");
    QCommandLineParser parser;
    const QString bin = QCoreApplication::applicationDirPath();
    quilmo::add_host_options(parser, QDir(bin + "/../package/quilmo_ext_retinal_layer_segmentation").absolutePath(),
                             QDir(bin + "/../lib").absolutePath());
    parser.process(app);

    // Every option is checked before anything starts.
    quilmo::HostOptions options;
    try {
        options = quilmo::host_options(parser);
    } catch (const quilmo::HostOptionError& e) {
        std::fprintf(stderr, "quilmo: %s\n", e.what());
        return 2;
    }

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
