#include "ProgressDialog.h"

#include <QCoreApplication>

namespace progress_dialog {

QPointer<QProgressDialog> open(QWidget* parent, const QString& title, const QString& text, int max_value,
                               bool cancelable, std::function<void()> on_cancel) {
    QPointer<QProgressDialog> dialog = new QProgressDialog(text, QString(), 0, max_value, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    // Sized for its label and bar alone, the dialog would cut its title short
    // in the title bar; the room allowed covers the title bar's own buttons.
    dialog->setMinimumWidth(dialog->fontMetrics().horizontalAdvance(title) + 160);
    if (cancelable) {
        if (on_cancel)
            QObject::connect(dialog, &QProgressDialog::canceled, dialog, std::move(on_cancel));
        else
            QObject::connect(dialog, &QProgressDialog::canceled, dialog, &QWidget::close);
    }
    dialog->show();
    QCoreApplication::processEvents();
    if (dialog) dialog->setValue(0);
    return dialog;
}

void advance(QPointer<QProgressDialog> dialog, int value, const std::optional<QString>& text, bool close) {
    // A window-modal dialog processes events inside setValue already: the user's
    // close can take effect there as well as below.
    if (!dialog) return;
    dialog->setValue(value);
    if (!dialog) return;
    if (text) dialog->setLabelText(*text);
    QCoreApplication::processEvents();
    if (dialog && close) dialog->close();
}

Closer::~Closer() {
    if (dialog) dialog->close();
}

}  // namespace progress_dialog
