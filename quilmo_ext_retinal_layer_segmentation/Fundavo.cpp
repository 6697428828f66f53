#include "Fundavo.h"

#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include "ui_Quenfor.h"

Fundavo::Fundavo(QWidget* parentWindow_, quilmo::AppContext* app_context_, const QString& theme_)
    : QMainWindow(nullptr), app_context(app_context_), parentWindow(parentWindow_), theme(theme_) {
    setupUI();
}

Fundavo::~Fundavo() = default;

void Fundavo::setupUI() {
    ui = std::make_unique<Ui_Fundavo>();
    ui->setupUi(this);

    status_data_shape = new QLabel(this);
    status_mouse_pos = new QLabel(this);
    status_pixel_value_pos = new QLabel(this);
    statusBar()->addPermanentWidget(status_data_shape);
    statusBar()->addPermanentWidget(status_mouse_pos);
    statusBar()->addPermanentWidget(status_pixel_value_pos);

    _frame_browse_timer = new QTimer(this);
    _frame_browse_timer->setSingleShot(true);
    _frame_browse_timer->setInterval(16);
}
