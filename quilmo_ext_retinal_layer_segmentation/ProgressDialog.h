#pragma once
// The progress dialogs of the tool's long steps, and the modal dialogs its
// steps and slots run, shared by the main window and the layer segmentation
// view. The progress dialogs are window-modal, without a cancel button unless
// asked for, and deleted once closed. A user may close one at any moment,
// including while an update processes pending events (a window-modal dialog
// that has been up for its minimum duration does so inside its own setValue
// as well; its deletion is carried out once setValue has returned). Nothing
// here touches a dialog after it has gone, so a step that opened one may go
// on without it.
//
// The window the step works in (the top-level window of the dialog's parent)
// may go away meanwhile as well: the dialog is modal to that window only, and
// the host closes and deletes its tool windows when its own window closes.
// While `open` or `advance` lets events run, a deferred deletion of that
// window is held back. When one was asked for, or the window was deleted
// outright, the call closes the dialog and throws quilmo::StepAbandoned
// (quilmo/Guard.h): the step ends there, its own failure handlers let it
// pass, and the slot guard ends the slot quietly. The held deletion is
// carried out once the step has returned to the event loop, never under it.
// A window closed without being deleted lets the step go on.
//
// A modal dialog (a message box, a file dialog, a dialog's exec) runs an
// event loop of its own on the step's stack, and such a dialog usually lives
// on that stack too: deleted with its window under its own loop, it would be
// freed twice, and the step would go on in a window that is gone. `modal`
// runs one under the same hold.

#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <functional>
#include <optional>
#include <type_traits>

namespace progress_dialog {

// Creates the dialog as a child of `parent` (label `text`, range 0 to
// `max_value`, window title `title`, window-modal), shows it, processes
// pending events once and sets the value 0. With `cancelable`, its `canceled`
// signal reaches `on_cancel` when one is given (the caller guards it), else
// closes the dialog; without, nothing is connected. The result is null when
// the dialog was closed while the pending events were processed. Throws
// quilmo::StepAbandoned when the window of `parent` is going away.
QPointer<QProgressDialog> open(QWidget* parent, const QString& title, const QString& text, int max_value,
                               bool cancelable, std::function<void()> on_cancel);

// Sets `value`, then the label text when one is given, processes pending
// events once and, with `close`, closes the dialog. A null dialog, or one
// closed by the user during the call, is left alone from then on. Throws
// quilmo::StepAbandoned when the window the dialog's parent sits in is going
// away.
void advance(QPointer<QProgressDialog> dialog, int value, const std::optional<QString>& text, bool close);

// Runs `ask`, one modal exchange with the user over the window of `parent`
// (through quilmo::ui::interaction(): a message box, a file dialog, or a
// dialog created and run inside `ask`), while a deferred deletion of that
// window is held back; returns what `ask` returns. When the window's deletion
// is asked for before or during the exchange, the window's open dialogs are
// ended (rejected) so that `ask` returns, and the call throws
// quilmo::StepAbandoned: nothing after it touches the window. Dialogs that a
// dialog run here opens over itself are held with it.
void run_modal(QWidget* parent, const std::function<void()>& ask);

template <typename Ask>
std::invoke_result_t<Ask&> modal(QWidget* parent, Ask&& ask) {
    using Result = std::invoke_result_t<Ask&>;
    if constexpr (std::is_void_v<Result>) {
        run_modal(parent, ask);
    } else {
        std::optional<Result> result;
        run_modal(parent, [&] { result.emplace(ask()); });
        return std::move(*result);
    }
}

// The message boxes of quilmo::ui::interaction(), each run under `modal`.
QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton);
void warning(QWidget* parent, const QString& title, const QString& text);
void critical(QWidget* parent, const QString& title, const QString& text);

// Closes the dialog, if it is still there, when the step that opened it ends,
// however it ends.
struct Closer {
    QPointer<QProgressDialog> dialog;
    ~Closer();
};

}  // namespace progress_dialog
