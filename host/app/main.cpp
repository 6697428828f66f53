// The Quilmo host: loads the retinal layer segmentation plug-in from its
// package folder, creates its extension and shows the tool window.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "DemoRun.h"
#include "HostWindow.h"
#include "PluginLoader.h"
#include "quilmo/AppContext.h"
#include "quilmo/Errors.h"
#include "quilmo/Logging.h"

namespace {

QString default_package_dir() {
    return QDir(QCoreApplication::applicationDirPath() + "/../package/quilmo_ext_retinal_layer_segmentation")
        .absolutePath();
}

bool parse_size(const QString& text, quilmo::utils::DemoVolumeOptions& o) {
    const auto parts = text.split('x');
    if (parts.size() != 3) return false;
    bool ok1, ok2, ok3;
    o.frames = parts[0].toULong(&ok1);
    o.depth = parts[1].toULong(&ok2);
    o.columns = parts[2].toULong(&ok3);
    return ok1 && ok2 && ok3 && o.frames > 0 && o.depth >= 64 && o.columns > 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("quilmo");
    QCommandLineParser parser;
    parser.setApplicationDescription("Quilmo host with the retinal layer segmentation plug-in");
    parser.addHelpOption();
    QCommandLineOption packageOpt("package", "Plug-in package folder.", "dir", default_package_dir());
    QCommandLineOption themeOpt("theme", "Theme: dark or light.", "theme", "dark");
    QCommandLineOption demoOpt("demo", "Put a synthetic OCT and OCTA volume with its layer boundaries into the workspace and load them.");
    QCommandLineOption demoSizeOpt("demo-size", "Demo volume size, frames x depth x columns.", "FxDxC",
                                   "64x496x512");
    QCommandLineOption hostModulesOpt("host-modules", "Folder of the host's loadable modules.", "dir",
                                      QDir(QCoreApplication::applicationDirPath() + "/../lib").absolutePath());
    QCommandLineOption quitOpt("quit-after-ms", "Quit after this many milliseconds.", "ms");
    parser.addOptions({packageOpt, hostModulesOpt, themeOpt, demoOpt, demoSizeOpt, quitOpt});
    parser.process(app);

    const QString theme = parser.value(themeOpt);
    if (theme != "dark" && theme != "light") {
        std::fprintf(stderr, "quilmo: unknown theme '%s' (use dark or light)\n", qPrintable(theme));
        return 2;
    }
    const auto& log = quilmo::logger("quilmo.host");

    auto* context = quilmo::AppContext::create_default(theme.toStdString(), &app);
    auto* workspace = context->get_component_as<quilmo::WorkspaceManager>("workspace_manager");

    if (parser.isSet(demoOpt)) {
        quilmo::utils::DemoVolumeOptions options;
        if (!parse_size(parser.value(demoSizeOpt), options)) {
            std::fprintf(stderr, "quilmo: bad --demo-size '%s' (frames x depth x columns, depth >= 64)\n",
                         qPrintable(parser.value(demoSizeOpt)));
            return 2;
        }
        quilmo::put_demo_variables(*workspace, options);
    }

    std::unique_ptr<quilmo::PluginLoader> loader;
    std::unique_ptr<quilmo_extension_sdk::BaseExtension> extension;
    try {
        loader = std::make_unique<quilmo::PluginLoader>(parser.value(packageOpt), parser.value(hostModulesOpt));
        extension = loader->create("FundavoExtension");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quilmo: cannot load the plug-in: %s\n", quilmo::describe_exception(e).c_str());
        return 1;
    }
    extension->set_app_context(context);
    qCInfo(log, "Loaded extension %s %s: %s [%s]", extension->extension_name().c_str(),
           extension->get_version().c_str(), extension->get_description().c_str(),
           extension->get_category().c_str());

    quilmo::HostWindow hostWindow(context);
    hostWindow.show();

    QWidget* tool = nullptr;
    try {
        quilmo_extension_sdk::WidgetArgs args;
        args.insert_or_assign("theme", quilmo::Value(theme.toStdString()));
        tool = extension->create_widget(&hostWindow, args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quilmo: the plug-in could not create its window: %s\n",
                     quilmo::describe_exception(e).c_str());
        return 1;
    }
    tool->setAttribute(Qt::WA_DeleteOnClose);
    tool->show();

    if (parser.isSet(demoOpt)) {
        // Choose the demo data in the tool's workspace lists once its start-up has run.
        QTimer::singleShot(0, tool, [tool] { quilmo::choose_demo_variables(tool); });
    }

    if (parser.isSet(quitOpt)) {
        bool ok = false;
        const int ms = parser.value(quitOpt).toInt(&ok);
        if (!ok || ms < 0) {
            std::fprintf(stderr, "quilmo: bad --quit-after-ms value\n");
            return 2;
        }
        QTimer::singleShot(ms, &app, [] { QApplication::closeAllWindows(); QApplication::quit(); });
    }
    const int rc = app.exec();
    std::fflush(stdout);
    return rc;
}
