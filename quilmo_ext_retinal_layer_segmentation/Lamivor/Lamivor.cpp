// The layer segmentation view: module state, construction order and the
// view's own state. The set-up steps live in the files named in Lamivor.h.

#include "Lamivor.h"

#include <QOpenGLContext>
#include <QStatusBar>

#include "plotkit/Config.h"
#include "qtvtk/SceneSetup.h"
#include "quilmo/Guard.h"
#include "quilmo/Logging.h"
#include "ui_Hestrel.h"
#include "ui_Tovaril.h"

namespace {

// The plot kit's process-wide background, "#151515" with alpha 60 (#1515153c),
// set as this module loads: every plot of the view gets it, whoever builds the view.
[[maybe_unused]] const bool kPlotBackgroundSet = [] {
    plotkit::setConfigOption("background", QStringLiteral("#151515") + QString::asprintf("%02x", 60));
    return true;
}();

std::optional<bool>& vtkAvailability() {
    static std::optional<bool> available;
    return available;
}

}  // namespace

bool VTK_AVAILABLE() {
    auto& available = vtkAvailability();
    if (!available) {
        // A render window draws through an OpenGL context of its widget; where
        // none can be made, showing such a widget would bring the window down.
        QOpenGLContext probe;
        available = probe.create();
        if (!*available) {
            qCWarning(Lamivor::logger(), "VTK modules not available in Lamivor: %s",
                      "no OpenGL context can be created on this display");
            qCWarning(Lamivor::logger(), "VTK-related functionality will be disabled.");
        }
    }
    return *available;
}

void setVtkAvailableForTesting(std::optional<bool> available) { vtkAvailability() = available; }

const QLoggingCategory& Lamivor::logger() {
    return quilmo::logger("quilmo_ext_retinal_layer_segmentation.Lamivor.Lamivor");
}

std::function<quilmo::ValueList()>& Lamivor::deviceQuery() {
    static std::function<quilmo::ValueList()> query = [] {
        return quilmo::utils::utilsONNXProvider::get_available_devices();
    };
    return query;
}

QString Lamivor::menuStyleSheet(const QString& theme) {
    if (theme == QLatin1String("dark"))
        return QStringLiteral(
            "QMenu {background-color: rgb(37, 37, 38); color: rgb(240, 240, 240);} "
            "QMenu::item:selected {background-color: rgb(0, 120, 212);}");
    return QStringLiteral(
        "QMenu {background-color: rgb(240, 240, 240); color: rgb(37, 37, 38);} "
        "QMenu::item:selected {background-color: rgb(0, 120, 212);}");
}

Lamivor::Lamivor(LamivorHost* parentWindow_, quilmo::AppContext* app_context_, const QString& theme_)
    : QWidget(nullptr), parentWindow(parentWindow_), app_context(app_context_), theme(theme_) {
    // The host's current theme wins over the one handed down by the main window.
    if (app_context) {
        auto* manager = app_context->get_component_as<quilmo::ThemeManager>("theme_manager");
        if (manager)
            theme = QString::fromStdString(manager->get_current_theme());
        else
            qCInfo(logger(), "The application context has no theme manager; the view uses the theme \"%s\".",
                   qUtf8Printable(theme));
    }
    setupUI();
}

Lamivor::~Lamivor() {
    // The host's event bus outlives views that the main window rebuilds.
    if (_themeBus && _themeSubscription) _themeBus->unsubscribe(_themeSubscription);
}

Lamivor::PanelOwner::~PanelOwner() { delete panel.data(); }

void Lamivor::FormDeleter::operator()(Ui_Lamivor* form) const { delete form; }
void Lamivor::FormDeleter::operator()(Ui_LayerSegSideControlPanel* form) const { delete form; }

void Lamivor::setupUI() {
    _setupForms();
    _setupDeviceList();
    _setupColorButtons();
    _setupButtons();
    _setupColorBars();
    _setupPlots();
    _setupScene3d();
    _wireControls();
    _setupSlabCombo();
    _setupBoundaryActors();
    _setup3dControls();
    _subscribeTheme();
}

void Lamivor::runSlot(const char* where, const std::function<void()>& body) {
    quilmo::guarded(logger(), where, body, [this](const std::string& message) {
        if (!parentWindow) return;
        if (QStatusBar* bar = parentWindow->hostForm().statusbar)
            bar->showMessage(QString::fromStdString(message), 5000);
    });
}
