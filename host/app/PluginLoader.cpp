/*
 * Opens a package's entry module with dlopen, finds its three extension entry points, starts it
 * with the host module folder and keeps the names it exports; create then builds extension objects
 * through the stored factory. The constructor throws ImportError at the first step that fails,
 * before any later step runs.
 */
#include "PluginLoader.h"

#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>

#include "quilmo/Errors.h"

namespace quilmo {

PluginLoader::PluginLoader(const QString& packageDir, const QString& hostModuleDir) {
    QFileInfo dir(packageDir);
    if (!dir.exists() || !dir.isDir())
        throw ImportError("package folder not found: " + packageDir.toStdString());
    const QString path = QDir(dir.absoluteFilePath()).filePath(kEntryModule);
    if (!QFileInfo::exists(path))
        throw ImportError("entry module not found: " + path.toStdString());
    // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here, not at a
    // later call; RTLD_LOCAL keeps the module's symbols out of other modules' lookups.
    handle_ = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* err = dlerror();
        throw ImportError("cannot load entry module " + path.toStdString() + ": " + (err ? err : "unknown error"));
    }
    auto init = reinterpret_cast<quilmo_extension_sdk::InitFn>(dlsym(handle_, "quilmo_extension_init"));
    auto exportsFn = reinterpret_cast<quilmo_extension_sdk::ExportsFn>(dlsym(handle_, "quilmo_extension_exports"));
    create_ = reinterpret_cast<quilmo_extension_sdk::CreateFn>(dlsym(handle_, "quilmo_create_extension"));
    if (!init || !exportsFn || !create_)
        throw ImportError("entry module " + path.toStdString() + " lacks the extension entry points");
    // The zero-filled buffer lets init write its failure text; any nonzero return counts as
    // failure.
    char error[1024] = {0};
    if (init(hostModuleDir.toLocal8Bit().constData(), error, sizeof(error)) != 0)
        throw ImportError("entry module " + path.toStdString() + " failed to start: " + error);
    // The export list ends at a null entry; a null list gives no exports.
    for (const char* const* name = exportsFn(); name && *name; ++name) exports_.emplace_back(*name);
}

PluginLoader::~PluginLoader() {
    // The module stays loaded for the life of the process: widgets and Qt
    // meta-objects it created may outlive this loader.
}

std::unique_ptr<quilmo_extension_sdk::BaseExtension> PluginLoader::create(const std::string& className) const {
    auto* ext = create_(className.c_str());
    if (!ext) throw ImportError("the entry module does not export " + className);
    // The caller's unique_ptr now owns the object and deletes it.
    return std::unique_ptr<quilmo_extension_sdk::BaseExtension>(ext);
}

}  // namespace quilmo
