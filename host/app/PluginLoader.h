#pragma once
// Loads a plug-in package's entry module and creates its extension object.

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "quilmo_extension_sdk/BaseExtension.h"

namespace quilmo {

class PluginLoader {
public:
    // The entry module's file inside a package folder.
    static constexpr const char* kEntryModule = "libDravinet.so";

    // Loads and starts the entry module of `packageDir`. Throws ImportError with
    // a clear message when the folder, the module or its entry points are missing.
    PluginLoader(const QString& packageDir, const QString& hostModuleDir);
    ~PluginLoader();
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;

    const std::vector<std::string>& exports() const { return exports_; }
    // Creates an extension object of an exported class. Throws ImportError for an unknown name.
    std::unique_ptr<quilmo_extension_sdk::BaseExtension> create(const std::string& className) const;

private:
    void* handle_ = nullptr;
    quilmo_extension_sdk::CreateFn create_ = nullptr;
    std::vector<std::string> exports_;
};

}  // namespace quilmo
