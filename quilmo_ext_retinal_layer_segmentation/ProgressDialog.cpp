#include "ProgressDialog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QList>

#include "quilmo/Guard.h"
#include "quilmo/ui/Interaction.h"

namespace progress_dialog {

namespace {

// Swallows the deferred deletions (deleteLater, or a close with
// WA_DeleteOnClose) of one object while it filters its events, and remembers
// that one was asked for.
class DeletionCatch : public QObject {
public:
    bool asked() const { return asked_; }

    // A deletion asked for while events ran may still wait in the queue: asked
    // for from deeper down, the next event processing at the caller's depth or
    // above would carry it out (a modal dialog's loop as well). It is taken now.
    void collect() {
        if (target_ && !asked_) QCoreApplication::sendPostedEvents(target_, QEvent::DeferredDelete);
    }

protected:
    DeletionCatch(QObject* target, QObject* parent) : QObject(parent), target_(target) {}
    QObject* target() const { return target_; }
    // Called as each deletion is swallowed.
    virtual void caught() {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != target_ || event->type() != QEvent::DeferredDelete) return false;
        asked_ = true;
        caught();
        return true;
    }

private:
    QPointer<QObject> target_;
    bool asked_ = false;
};

// The held-back deletion of one window that steps work in: a child of the
// window, so that it goes with it. While a step holds it, a deletion of the
// window is swallowed and remembered, and stays remembered: every step in the
// window gives up at its next check and hands the deletion on.
class WindowDeletionGuard : public DeletionCatch {
public:
    static WindowDeletionGuard* of(QWidget* window) {
        for (QObject* child : window->children())
            if (auto* guard = dynamic_cast<WindowDeletionGuard*>(child)) return guard;
        return new WindowDeletionGuard(window);
    }

    int holds() const { return holds_; }
    // A modal hold is one of a dialog running its own loop.
    void hold(bool modal) {
        if (holds_++ == 0) target()->installEventFilter(this);
        if (modal) ++modals_;
    }
    void release(bool modal) {
        if (modal) --modals_;
        if (--holds_ == 0) target()->removeEventFilter(this);
    }

    void handOn();

protected:
    // The window going away takes its open dialogs down with it, as its
    // deletion would, but without freeing them: each is ended, so that the
    // loop it runs returns to the step that opened it, which then gives up.
    // The dialogs of progress updates are closed by their own step.
    void caught() override {
        if (modals_ == 0) return;
        QList<QPointer<QDialog>> open;
        for (QDialog* dialog : target()->findChildren<QDialog*>())
            if (dialog->isVisible()) open.prepend(dialog);  // the innermost first
        for (const QPointer<QDialog>& dialog : open)
            if (dialog) dialog->done(QDialog::Rejected);
    }

private:
    explicit WindowDeletionGuard(QWidget* window) : DeletionCatch(window, window) {}
    int holds_ = 0;
    int modals_ = 0;
};

// Deletes the window when it is deleted itself. Asked for with deleteLater
// from a step's depth, that happens once the step has returned to the event
// loop (Qt's rule for deferred deletions), never under it. A deletion of the
// window asked for again would not do: once one was swallowed, Qt may drop
// the next as a duplicate. A step inside another step's update hands the
// deletion on as well; carried out while the outer step still holds the
// window, the stand-in leaves it to that step.
class DeletionStandIn : public QObject {
public:
    explicit DeletionStandIn(QWidget* window) : window_(window) {}
    ~DeletionStandIn() override {
        if (!window_) return;
        // A step started meanwhile gives up at its next check and hands the
        // deletion on again.
        if (WindowDeletionGuard::of(window_)->holds() > 0) return;
        delete window_.data();
    }

private:
    QPointer<QWidget> window_;
};

void WindowDeletionGuard::handOn() { (new DeletionStandIn(static_cast<QWidget*>(target())))->deleteLater(); }

// The window a step works in, watched over one call that lets events run
// (`modal`: a modal dialog's loop).
class WindowWatch {
public:
    explicit WindowWatch(QWidget* window, bool modal = false) : watched_(window != nullptr), modal_(modal) {
        if (!window) return;
        guard_ = WindowDeletionGuard::of(window);
        guard_->hold(modal_);
    }
    ~WindowWatch() {
        if (guard_) guard_->release(modal_);
    }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // Called after every point that let events run: ends the step when its
    // window is going away or gone (its guard went with it).
    void check(const QPointer<QProgressDialog>& dialog = {}) {
        if (!watched_) return;
        if (guard_) {
            guard_->collect();
            if (!guard_->asked()) return;
        }
        if (dialog) dialog->close();
        if (guard_) guard_->handOn();
        throw quilmo::StepAbandoned();
    }

private:
    bool watched_;
    bool modal_;
    QPointer<WindowDeletionGuard> guard_;
};

QWidget* windowOf(const QWidget* parent) { return parent ? parent->window() : nullptr; }

// Holds the deferred deletion of one object back while it lives.
class DeletionHold : public DeletionCatch {
public:
    explicit DeletionHold(QObject* target) : DeletionCatch(target, nullptr) { target->installEventFilter(this); }
    ~DeletionHold() override {
        if (target()) target()->removeEventFilter(this);
    }
    DeletionHold(const DeletionHold&) = delete;
    DeletionHold& operator=(const DeletionHold&) = delete;
};

// A window-modal dialog that has been up for its minimum duration processes
// pending events inside its own setValue, and goes on using itself after
// them. A deletion of the dialog taking effect there (the user closed it) is
// held back until setValue has returned and carried out then, so that the
// caller finds the dialog gone.
void setValue(const QPointer<QProgressDialog>& dialog, int value) {
    DeletionHold hold(dialog);
    dialog->setValue(value);
    hold.collect();
    if (hold.asked()) delete dialog.data();
}

}  // namespace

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
    WindowWatch watch(windowOf(parent));
    dialog->show();
    QCoreApplication::processEvents();
    watch.check(dialog);
    if (dialog) setValue(dialog, 0);
    watch.check(dialog);
    return dialog;
}

void advance(QPointer<QProgressDialog> dialog, int value, const std::optional<QString>& text, bool close) {
    if (!dialog) return;
    WindowWatch watch(windowOf(dialog->parentWidget()));
    setValue(dialog, value);
    watch.check(dialog);
    if (!dialog) return;
    if (text) dialog->setLabelText(*text);
    QCoreApplication::processEvents();
    watch.check(dialog);
    if (dialog && close) dialog->close();
}

void run_modal(QWidget* parent, const std::function<void()>& ask) {
    WindowWatch watch(windowOf(parent), true);
    // A window already going away asks nothing more.
    watch.check();
    ask();
    watch.check();
}

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    return modal(parent,
                 [&] { return quilmo::ui::interaction().question(parent, title, text, buttons, defaultButton); });
}

void warning(QWidget* parent, const QString& title, const QString& text) {
    modal(parent, [&] { quilmo::ui::interaction().warning(parent, title, text); });
}

void critical(QWidget* parent, const QString& title, const QString& text) {
    modal(parent, [&] { quilmo::ui::interaction().critical(parent, title, text); });
}

Closer::~Closer() {
    if (dialog) dialog->close();
}

}  // namespace progress_dialog
