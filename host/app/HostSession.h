#pragma once
// One run of the host: its command-line options, checked before anything
// starts, and the session they describe (theme, workspace, plug-in, windows).

#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>

#include "HostWindow.h"
#include "quilmo/utils/DemoVolume.h"

class QCommandLineParser;

namespace quilmo_extension_sdk {
class BaseExtension;
}

namespace quilmo {

class AppContext;
class PluginLoader;

struct HostOptions {
    QString package_dir;
    QString host_modules_dir;
    QString theme = "dark";
    bool demo = false;
    utils::DemoVolumeOptions demo_size;
    std::optional<int> quit_after_ms;  // none: run until the windows close
};

// A bad command-line option; its text names the option and what it takes.
class HostOptionError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Adds the host's options to `parser`, with the given default folders. The
// window system's own options are let through as well, listed in the help
// text only with `list_window_system_options` (what --help-all shows).
void add_host_options(QCommandLineParser& parser, const QString& default_package_dir,
                      const QString& default_host_modules_dir, bool list_window_system_options = false);

// The options of a parsed command line, every one checked. Throws HostOptionError.
HostOptions host_options(const QCommandLineParser& parser);

// A start-up step that failed; its text says which and why.
class HostStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Applies the theme to the whole application, puts the demo volumes into the
// workspace when asked, loads the plug-in, shows the host window and opens
// the tool window beside it. Throws HostStartError when the plug-in cannot be
// loaded or cannot create its window.
class HostSession {
public:
    explicit HostSession(const HostOptions& options);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    AppContext* context() const { return context_; }
    HostWindow& window() const { return *window_; }
    QWidget* tool() const { return tool_; }  // null once the tool window has closed

private:
    AppContext* context_ = nullptr;
    int theme_subscription_ = 0;
    std::unique_ptr<PluginLoader> loader_;
    std::unique_ptr<quilmo_extension_sdk::BaseExtension> extension_;
    std::unique_ptr<HostWindow> window_;
    QPointer<QWidget> tool_;
};

}  // namespace quilmo
