#pragma once
// The progress dialogs of the tool's long steps, shared by the main window and
// the layer segmentation view: window-modal, no cancel button unless asked
// for, deleted once closed. A user may close one at any moment, including
// while an update processes pending events; nothing here touches a dialog
// after it has gone, so a step that opened one may go on without it.

#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <functional>
#include <optional>

namespace progress_dialog {

// Creates the dialog as a child of `parent` (label `text`, range 0 to
// `max_value`, window title `title`, window-modal), shows it, processes
// pending events once and sets the value 0. With `cancelable`, its `canceled`
// signal reaches `on_cancel` when one is given (the caller guards it), else
// closes the dialog; without, nothing is connected. The result is null when
// the dialog was closed while the pending events were processed.
QPointer<QProgressDialog> open(QWidget* parent, const QString& title, const QString& text, int max_value,
                               bool cancelable, std::function<void()> on_cancel);

// Sets `value`, then the label text when one is given, processes pending
// events once and, with `close`, closes the dialog. A null dialog, or one
// closed by the user during the call, is left alone from then on.
void advance(QPointer<QProgressDialog> dialog, int value, const std::optional<QString>& text, bool close);

// Closes the dialog, if it is still there, when the step that opened it ends,
// however it ends.
struct Closer {
    QPointer<QProgressDialog> dialog;
    ~Closer();
};

}  // namespace progress_dialog
