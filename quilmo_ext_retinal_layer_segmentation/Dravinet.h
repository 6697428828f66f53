#pragma once
// The plug-in's entry module: the extension object the host talks to.

#include <string>

#include <QLoggingCategory>

#include "quilmo_extension_sdk/BaseExtension.h"

class QWidget;

namespace dravinet {
// The module's logger, "quilmo_ext_retinal_layer_segmentation.Dravinet".
const QLoggingCategory& logger();
// Folder that holds this module (the package root).
std::string package_dir();
// True when the optional model utilities module was loaded at start-up.
bool model_utils_loaded();
// Handle of the model utilities module, or nullptr when absent.
void* model_utils_handle();
}  // namespace dravinet

// Extension wrapper for Fundavo toolbox.
class FundavoExtension : public quilmo_extension_sdk::BaseExtension {
public:
    FundavoExtension();

    std::string get_version() const override;
    std::string get_description() const override;
    std::string get_category() const override;
    // A new main tool window with `parentWindow` = parent and this object's app_context;
    // further named values are passed on ("theme" is understood, others ignored).
    // A further "parentWindow" or "app_context" is refused with TypeError.
    QWidget* create_widget(QWidget* parent = nullptr,
                           const quilmo_extension_sdk::WidgetArgs& args = {}) override;
};

extern "C" {
int quilmo_extension_init(const char* host_module_dir, char* error, unsigned long error_size);
const char* const* quilmo_extension_exports();
quilmo_extension_sdk::BaseExtension* quilmo_create_extension(const char* class_name);
}
