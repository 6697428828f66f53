// The layer segmentation view's lifecycle: show, reset and close, theme
// changes, arrow keys, tab activation, icons and the progress dialog.

#include "Lamivor.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <cmath>

#include "quilmo/Errors.h"

QProgressDialog* Lamivor::_create_progress_dialog(const QString& title, const QString& text, bool cancelable,
                                                  std::function<void()> cancle_callback) {
    auto* dialog = new QProgressDialog(text, QString(), 0, 100, this);
    // Whoever closes it (the last update, a ProgressCloser, the user) frees it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    if (cancelable) {
        if (cancle_callback)
            connect(dialog, &QProgressDialog::canceled, this,
                    [this, cancle_callback] { runSlot("progress dialog cancel", cancle_callback); });
        else
            connect(dialog, &QProgressDialog::canceled, dialog, &QWidget::close);
    }
    dialog->show();
    QCoreApplication::processEvents();
    dialog->setValue(0);
    return dialog;
}

void Lamivor::_update_progress_dialog(QProgressDialog* msg, double value, const std::optional<QString>& text) {
    if (!msg) return;
    if (!std::isfinite(value)) throw quilmo::TypeError("the progress value is not a finite number");
    const int step = static_cast<int>(std::trunc(value));
    msg->setValue(step);
    if (text) msg->setLabelText(*text);
    QCoreApplication::processEvents();
    // At the end of the range, also when the caller skipped ahead of it.
    if (step >= msg->maximum()) msg->close();
}

Lamivor::ProgressCloser::~ProgressCloser() {
    if (dialog) dialog->close();
}

QIcon Lamivor::getIcon(const QString&) { return QIcon(); }
