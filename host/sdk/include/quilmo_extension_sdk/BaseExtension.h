#pragma once
// The host's extension interface: what every plug-in's extension class derives from.

#include <memory>
#include <string>

#include "quilmo/Value.h"

class QWidget;

namespace quilmo {
class AppContext;
}

namespace quilmo_extension_sdk {

// Further named arguments of create_widget, passed on to the window unchanged.
using WidgetArgs = quilmo::ValueMap;

class BaseExtension {
public:
    BaseExtension(const std::string& extension_name, const std::string& author_name);
    virtual ~BaseExtension();

    // A text unique among the extension objects of this process ("<name>-<n>").
    const std::string& id() const { return id_; }
    const std::string& extension_name() const { return extension_name_; }
    const std::string& author_name() const { return author_name_; }

    // The host application context; set by the host right after construction.
    quilmo::AppContext* app_context() const { return app_context_; }
    void set_app_context(quilmo::AppContext* context) { app_context_ = context; }

    virtual std::string get_version() const = 0;
    virtual std::string get_description() const = 0;
    virtual std::string get_category() const = 0;
    // A new, unshown top-level widget owned by the caller.
    virtual QWidget* create_widget(QWidget* parent = nullptr, const WidgetArgs& args = {}) = 0;

private:
    std::string extension_name_;
    std::string author_name_;
    std::string id_;
    quilmo::AppContext* app_context_ = nullptr;
};

// Entry points that a plug-in's entry module exports with C linkage:
//   int quilmo_extension_init(const char* host_module_dir, char* error, unsigned long error_size);
//       start-up, once per process; 0 on success. `host_module_dir` is where the
//       host keeps its own loadable modules.
//   const char* const* quilmo_extension_exports();                null-terminated export list
//   quilmo_extension_sdk::BaseExtension* quilmo_create_extension(const char* class_name);
using InitFn = int (*)(const char* host_module_dir, char* error, unsigned long error_size);
using ExportsFn = const char* const* (*)();
using CreateFn = BaseExtension* (*)(const char* class_name);

}  // namespace quilmo_extension_sdk
