#include "Lamivor.h"

#include <QCloseEvent>

Lamivor::Lamivor(LamivorHost* parentWindow_, quilmo::AppContext* app_context_, const QString& theme_)
    : QWidget(nullptr), parentWindow(parentWindow_), app_context(app_context_), theme(theme_) {
    LayerSegCtrlPanelWidget = new QWidget();
    panel_ = LayerSegCtrlPanelWidget;
}

// The panel has no Qt parent until the main window places it; release it here
// when nobody took it.
Lamivor::~Lamivor() {
    if (panel_ && !panel_->parent()) delete panel_.data();
}

void Lamivor::reset_state() { _last_browse_frame_idx = -1; }

void Lamivor::closeEvent(QCloseEvent* event) {
    if (event) QWidget::closeEvent(event);
}

void Lamivor::onTabChanged(bool autoRange, bool roi_update) {
    Q_UNUSED(autoRange);
    _refreshGUI(roi_update ? UpdateUIItems{.bframeA_curve = true} : UpdateUIItems::All());
}

void Lamivor::_refreshGUI(const UpdateUIItems&, bool) {}

void Lamivor::_refreshBrowseFrame() {}

QIcon Lamivor::getIcon(const QString&) { return QIcon(); }
