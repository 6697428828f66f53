/*
 * Turns the command line into checked HostOptions and builds one host session from them.
 * add_host_options registers the host's options, and the window system's so they are accepted, on
 * a parser that needs no application object. host_options reads the parsed result and throws
 * HostOptionError at the first bad value. The HostSession constructor then applies the theme,
 * creates the context, subscribes to theme changes, optionally fills the workspace with demo
 * volumes, loads the extension named "FundavoExtension", shows the host window and opens the tool
 * widget in it. The destructor takes these down roughly in reverse, the tool first and the context
 * last.
 */
#include "HostSession.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>

#include "HostTheme.h"
#include "PluginLoader.h"
#include "quilmo/AppContext.h"
#include "quilmo/Errors.h"
#include "quilmo/Guard.h"
#include "quilmo/Logging.h"
#include "quilmo_extension_sdk/BaseExtension.h"

namespace quilmo {

namespace {

// Logging category "quilmo.host", used for the start-up message and for every guarded callback.
const QLoggingCategory& host_log() { return logger("quilmo.host"); }

// The demo's fourteen layer boundaries need at least this many depth rows.
constexpr std::size_t kMinDemoDepth = 64;

// Splits on a lower-case 'x' and needs exactly three parts: "64x496x512" passes, "64x496" has two
// parts and "10x32x10" has depth 32 < 64, so both give nullopt. A part that is not a number, or
// zero frames or columns, also gives nullopt.
std::optional<utils::DemoVolumeOptions> parse_demo_size(const QString& text) {
    const auto parts = text.split('x');
    if (parts.size() != 3) return std::nullopt;
    bool ok[3];
    utils::DemoVolumeOptions o;
    o.frames = parts[0].toULong(&ok[0]);
    o.depth = parts[1].toULong(&ok[1]);
    o.columns = parts[2].toULong(&ok[2]);
    if (!ok[0] || !ok[1] || !ok[2] || o.frames == 0 || o.depth < kMinDemoDepth || o.columns == 0) return std::nullopt;
    return o;
}

}  // namespace

void add_host_options(QCommandLineParser& parser, const QString& default_package_dir,
                      const QString& default_host_modules_dir, bool list_window_system_options) {
    parser.setApplicationDescription("Quilmo host with the retinal layer segmentation plug-in");
    // The command line is read before the application object exists, so that
    // help and option errors need no display. The window system's own options
    // (-platform offscreen, -style fusion, ...) are taken by the application
    // object afterwards; here they are only let through, listed by --help-all.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    // The "demo-size" default is what host_options parses when the option is absent;
    // "quit-after-ms" has no default, so only isSet tells whether it was given.
    parser.addOptions({
        {"package", "Plug-in package folder.", "dir", default_package_dir},
        {"host-modules", "Folder of the host's loadable modules.", "dir", default_host_modules_dir},
        {"theme", "Theme: dark or light.", "theme", "dark"},
        {"demo", "Put a synthetic OCT and OCTA volume with their layer boundaries into the workspace and load them."},
        {"demo-size", "Demo volume size, frames x depth x columns (depth at least 64).", "FxDxC", "64x496x512"},
        {"quit-after-ms", "Quit after this many milliseconds.", "ms"},
    });
    struct WindowSystemOption {
        const char* name;
        const char* value;  // null: a switch
        const char* description;
    };
    const WindowSystemOption window_system_options[] = {
        {"platform", "platformName[:options]", "Window system plug-in, e.g. xcb, wayland or offscreen."},
        {"platformpluginpath", "path", "Folder of the window system plug-ins."},
        {"platformtheme", "theme", "Platform theme."},
        {"plugin", "plugin", "Additional input plug-in to load; may be given more than once."},
        {"qmljsdebugger", "value", "QML/JS debugger port, port:1234[,block]."},
        {"qwindowgeometry", "geometry", "Geometry of the first window, X11 syntax, e.g. 100x100+50+50."},
        {"qwindowicon", "icon", "Default window icon."},
        {"qwindowtitle", "title", "Title of the first window."},
        {"session", "session", "Restores the application from an earlier session."},
        {"display", "hostname:screen", "X11 display to connect to."},
        {"geometry", "geometry", "Geometry of the first window (X11)."},
        {"name", "name", "Application name of the X11 resources."},
        {"style", "style", "Widget style, e.g. fusion."},
        {"stylesheet", "file", "Style sheet file applied to the widgets."},
        {"reverse", nullptr, "Lays the windows out right to left."},
        {"widgetcount", nullptr, "Prints the number of widgets left at exit."},
        {"nograb", nullptr, "Never grabs the mouse or the keyboard (X11)."},
        {"dograb", nullptr, "Grabs the mouse and the keyboard also under a debugger (X11)."},
        {"sync", nullptr, "Runs X11 calls synchronously."},
    };
    // A null value leaves the value name empty, which makes the option a switch that takes no
    // value. Unless the flag is set, every one is hidden from the help text.
    for (const WindowSystemOption& w : window_system_options) {
        QCommandLineOption option(w.name, w.description, w.value ? w.value : QString());
        if (!list_window_system_options) option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// The checks run in order and the first bad value throws, so only one error is reported per run.
HostOptions host_options(const QCommandLineParser& parser) {
    HostOptions o;
    if (const QStringList stray = parser.positionalArguments(); !stray.isEmpty())
        throw HostOptionError("unexpected argument '" + stray.first().toStdString() + "' (the host takes options only)");
    o.package_dir = parser.value("package");
    // Checked here, so that a mistyped folder is reported without a display.
    if (!QFileInfo(o.package_dir).isDir())
        throw HostOptionError("package folder not found: " + o.package_dir.toStdString());
    o.host_modules_dir = parser.value("host-modules");
    o.theme = parser.value("theme");
    // Exact, case-sensitive match; host_palette accepts the same two names, so options that pass
    // here cannot make apply_host_theme throw.
    if (o.theme != "dark" && o.theme != "light")
        throw HostOptionError("unknown theme '" + o.theme.toStdString() + "' (use dark or light)");
    o.demo = parser.isSet("demo");
    // Checked also without --demo: a mistyped size is reported, not ignored.
    const auto size = parse_demo_size(parser.value("demo-size"));
    if (!size)
        throw HostOptionError("bad --demo-size '" + parser.value("demo-size").toStdString() +
                              "' (frames x depth x columns, depth >= 64)");
    o.demo_size = *size;
    if (parser.isSet("quit-after-ms")) {
        bool ok = false;
        const int ms = parser.value("quit-after-ms").toInt(&ok);
        // Zero passes and an unset option leaves quit_after_ms empty.
        if (!ok || ms < 0)
            throw HostOptionError("bad --quit-after-ms value '" + parser.value("quit-after-ms").toStdString() +
                                  "' (milliseconds, 0 or more)");
        o.quit_after_ms = ms;
    }
    return o;
}

HostSession::HostSession(const HostOptions& options) {
    // The application palette and style are set before any window exists.
    apply_host_theme(options.theme);
    // A raw pointer owned by the session and deleted in the destructor.
    context_ = AppContext::create_default(options.theme.toStdString());
    // A theme chosen later reaches the host's windows and the tools' alike.
    theme_subscription_ = context_->event_bus()->subscribe("theme_changed", [](const ValueMap& event) {
        guarded(host_log(), "theme_changed",
                [&] { apply_host_theme(QString::fromStdString(event.at("theme_id").as_string())); });
    });

    // Filled before the plug-in loads and the tool is created, so the variables already exist when
    // the tool builds its lists.
    if (options.demo) {
        auto* workspace = context_->get_component_as<WorkspaceManager>("workspace_manager");
        const auto demo = utils::make_demo_volumes(options.demo_size);
        workspace->set_variable("oct_demo", Value(demo.oct));
        workspace->set_variable("octa_demo", Value(demo.octa));
        workspace->set_variable("seg_demo", Value(demo.truth));
    }

    // Every std::exception from loading or creation becomes a HostStartError that names the step.
    try {
        loader_ = std::make_unique<PluginLoader>(options.package_dir, options.host_modules_dir);
        extension_ = loader_->create("FundavoExtension");
    } catch (const std::exception& e) {
        throw HostStartError("cannot load the plug-in: " + describe_exception(e));
    }
    // The extension gets the context before create_widget is called.
    extension_->set_app_context(context_);
    qCInfo(host_log(), "Loaded extension %s %s: %s [%s]", extension_->extension_name().c_str(),
           extension_->get_version().c_str(), extension_->get_description().c_str(),
           extension_->get_category().c_str());

    window_ = std::make_unique<HostWindow>(context_);
    window_->show();
    QWidget* tool = nullptr;
    try {
        quilmo_extension_sdk::WidgetArgs args;
        args.insert_or_assign("theme", Value(options.theme.toStdString()));
        tool = extension_->create_widget(window_.get(), args);
    } catch (const std::exception& e) {
        throw HostStartError("the plug-in could not create its window: " + describe_exception(e));
    }
    // A null widget counts as a failed start, the same as a thrown one.
    if (!tool) throw HostStartError("the plug-in could not create its window: it gave none");
    // A QPointer, so tool() turns null once the widget is destroyed.
    tool_ = tool;
    window_->open_tool_window(tool);

    if (options.demo) {
        // Choose the demo data in the tool's workspace lists once its start-up has
        // run: the volumes first (a volume starts its data afresh), then their
        // boundaries, so that the B-frames, en-face map and 3-D view show them.
        QTimer::singleShot(0, tool, [tool] {
            // Each box that findChild cannot find is skipped, so a tool that lacks one still takes
            // the others.
            guarded(host_log(), "choose demo volumes", [tool] {
                if (auto* oct = tool->findChild<QComboBox*>("comboBox_OCT")) oct->setCurrentText("oct_demo");
                if (auto* octa = tool->findChild<QComboBox*>("comboBox_OCTA")) octa->setCurrentText("octa_demo");
                if (auto* seg = tool->findChild<QComboBox*>("comboBox_Seg")) seg->setCurrentText("seg_demo");
            });
        });
    }
}

HostSession::~HostSession() {
    // The tool goes first: it holds the context and the host window, and its
    // code stays loaded (the loader never unloads it).
    delete tool_.data();
    window_.reset();
    extension_.reset();
    if (context_) {
        // Unsubscribed before the delete, so no later theme event reaches a handler on a dead bus.
        context_->event_bus()->unsubscribe(theme_subscription_);
        delete context_;
    }
}

}  // namespace quilmo
