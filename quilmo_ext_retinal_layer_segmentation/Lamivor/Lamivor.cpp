// The layer segmentation view: construction order and state.

#include "Lamivor.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QOpenGLContext>
#include <QShowEvent>
#include <QStatusBar>

#include "quilmo/Guard.h"
#include "quilmo/Logging.h"

namespace {

std::optional<bool>& vtkAvailability() {
    static std::optional<bool> available;
    return available;
}

}  // namespace

bool VTK_AVAILABLE() {
    auto& available = vtkAvailability();
    if (!available) {
        // A render window draws through an OpenGL context of the widget; where
        // none can be made, creating the widget would bring the window down.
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
    setupUI();
}

Lamivor::~Lamivor() {
    if (_themeBus && _themeSubscription) _themeBus->unsubscribe(_themeSubscription);
}

Lamivor::PanelOwner::~PanelOwner() { delete panel.data(); }

void Lamivor::setupUI() {
    LayerSegCtrlPanelWidget = new QWidget();
    _panelOwner.panel = LayerSegCtrlPanelWidget;
}

void Lamivor::runSlot(const char* where, const std::function<void()>& body) {
    quilmo::guarded(logger(), where, body, [this](const std::string& message) {
        if (!parentWindow) return;
        if (QStatusBar* bar = parentWindow->hostForm().statusbar)
            bar->showMessage(QString::fromStdString(message), 5000);
    });
}

// The forms are compiled in with the view's set-up; until then no form object exists.
void Lamivor::FormDeleter::operator()(Ui_Lamivor*) const {}
void Lamivor::FormDeleter::operator()(Ui_LayerSegSideControlPanel*) const {}

void Lamivor::reset_state() { _invalidateVolumeCache(); }

void Lamivor::closeEvent(QCloseEvent* event) {
    if (event) QWidget::closeEvent(event);
}

void Lamivor::onTabChanged(bool, bool roi_update) {
    _refreshGUI(roi_update ? UpdateUIItems{.bframeA_curve = true} : UpdateUIItems::All());
}

void Lamivor::showEvent(QShowEvent* event) { QWidget::showEvent(event); }

void Lamivor::keyReleaseEvent(QKeyEvent* event) { QWidget::keyReleaseEvent(event); }

std::string Lamivor::_get_slab_key() const { return {}; }
void Lamivor::_update_enface_square_state(const quilmo::Array&) {}
void Lamivor::_update_enface_square_state(const quilmo::Curve&) {}
void Lamivor::_set_slab_by_key(const std::string&) {}

void Lamivor::_on_theme_changed(const quilmo::ValueMap&) {}

