/*
 * Loads the plug-in's companion libraries once and hands the extension object to the host through
 * three C entry points. quilmo_extension_init runs start_up under a mutex; start_up first loads
 * the model utilities library, whose handle stays in a file-scope variable that the engine reads
 * through model_utils_handle, then tries a fixed group of sub-module libraries. A failed load is
 * logged, not raised, so a missing optional library still lets init report success.
 * quilmo_create_extension builds a FundavoExtension only for the one exported name, and
 * create_widget builds the main tool window from the host's named arguments.
 */
#include "Dravinet.h"

#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>
#include <cstring>
#include <mutex>

#include "Fundavo.h"
#include "quilmo/Errors.h"
#include "quilmo/Logging.h"

namespace dravinet {

namespace {
// Set only after a start_up call that did not throw; from then on, every init call returns 0
// without loading anything again.
bool g_initialised = false;
// Stays nullptr when the utils library failed to load; the engine's services then carry no
// utilities object.
void* g_utils_handle = nullptr;
std::mutex g_init_mutex;

// Loads a shared library; throws ImportError with the loader's message.
void* load_module(const std::string& path, const char* symbol) {
    // RTLD_NOW resolves every symbol at load time, so a library with an unresolved dependency
    // fails here instead of at its first call; RTLD_LOCAL keeps its symbols out of the global
    // lookup.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = dlerror();
        throw quilmo::ImportError(err ? err : ("cannot load " + path));
    }
    // With a symbol given, the library counts as loaded only if it exports that name, and the
    // handle is closed before the throw; a null symbol skips this check.
    if (symbol && !dlsym(handle, symbol)) {
        dlclose(handle);
        throw quilmo::ImportError("cannot import name '" + std::string(symbol) + "' from " + path);
    }
    return handle;
}
}  // namespace

const QLoggingCategory& logger() { return quilmo::logger("quilmo_ext_retinal_layer_segmentation.Dravinet"); }

std::string package_dir() {
    // dladdr on one of this library's own functions gives the file it was loaded from, and that
    // file's folder is the package root; when the lookup fails, the working directory is used
    // instead.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&package_dir), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath().toStdString();
    return QDir::currentPath().toStdString();
}

bool model_utils_loaded() { return g_utils_handle != nullptr; }
void* model_utils_handle() { return g_utils_handle; }

// The module's start-up. The required dependencies (Qt, the main window module
// and through it the form, the view and the dialogs, the host libraries) are
// linked, so the dynamic loader has resolved them before this runs; what is
// left are the optional loads.
void start_up(const std::string& host_module_dir) {
    const auto& log = logger();
    const std::string pkg = package_dir();
    try {
        g_utils_handle = load_module(pkg + "/utils/libutils.so", "quilmo_model_utils");
    } catch (const quilmo::ImportError& e) {
        qCWarning(log, "Could not import Fundavo utils: %s", e.what());
        g_utils_handle = nullptr;
    }
    // The view, the resolution calculator, the loader settings dialog and the
    // host's loader dialog, as one group that stops at the first failure.
    const std::pair<std::string, const char*> group[] = {
        {pkg + "/Lamivor/libLamivor.so", nullptr},
        {pkg + "/ResolutionHelper/libMundero.so", nullptr},
        {pkg + "/NivelloDlg/libNivello.so", nullptr},
        {host_module_dir + "/libquilmo_loadqlmdata.so", "quilmo_loadqlmdata_dialog"},
    };
    try {
        // The loop stops at the first library that fails, so the ones after it are not tried; the
        // returned handles are dropped and never closed, which keeps the loaded libraries in
        // memory.
        for (const auto& [path, symbol] : group) load_module(path, symbol);
    } catch (const quilmo::ImportError& e) {
        qCWarning(log, "Could not import some Fundavo sub-modules: %s", e.what());
    }
}

}  // namespace dravinet

FundavoExtension::FundavoExtension() : BaseExtension("Fundavo", "Quilmo Team") {
    qCInfo(dravinet::logger(), "[Fundavo] Extension initialized with ID: %s", id().c_str());
}

std::string FundavoExtension::get_version() const { return "1.0.0"; }

std::string FundavoExtension::get_description() const {
    return "Comprehensive retinal layer segmentation tool with automated analysis and quantitative features";
}

std::string FundavoExtension::get_category() const { return "Medical Imaging"; }

QWidget* FundavoExtension::create_widget(QWidget* parent, const quilmo_extension_sdk::WidgetArgs& args) {
    // The window receives these two from the host's own values, so a caller who also passes them
    // gets a TypeError naming the duplicate.
    for (const char* reserved : {"parentWindow", "app_context"})
        if (args.contains(reserved))
            throw quilmo::TypeError(std::string("Fundavo() got multiple values for keyword argument '") + reserved +
                                    "'");
    QString theme = "dark";
    // The theme defaults to "dark"; when given, it must be a string.
    if (auto it = args.find("theme"); it != args.end()) {
        if (!it->second.is_string())
            throw quilmo::TypeError(std::string("theme must be str, not ") + it->second.kind_name());
        theme = QString::fromStdString(it->second.as_string());
    }
    return new Fundavo(parent, app_context(), theme);
}

extern "C" {

int quilmo_extension_init(const char* host_module_dir, char* error, unsigned long error_size) {
    // The mutex makes concurrent init calls run one at a time, so start_up cannot run twice in
    // parallel.
    std::lock_guard<std::mutex> lock(dravinet::g_init_mutex);
    if (dravinet::g_initialised) return 0;
    try {
        dravinet::start_up(host_module_dir ? host_module_dir : "");
        dravinet::g_initialised = true;
        return 0;
    } catch (const std::exception& e) {
        // On failure, the description is copied into the caller's buffer, cut to at most
        // error_size - 1 bytes, and 1 is returned.
        if (error && error_size) std::strncpy(error, quilmo::describe_exception(e).c_str(), error_size - 1);
        return 1;
    }
}

const char* const* quilmo_extension_exports() {
    // The list ends with nullptr so the host can walk it without a count.
    static const char* const names[] = {"FundavoExtension", nullptr};
    return names;
}

quilmo_extension_sdk::BaseExtension* quilmo_create_extension(const char* class_name) {
    // A null or any other class name gives nullptr rather than an error.
    if (!class_name || std::strcmp(class_name, "FundavoExtension") != 0) return nullptr;
    return new FundavoExtension();
}

}  // extern "C"
