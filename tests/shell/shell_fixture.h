#pragma once
// Shared pieces of the main window tests: a recording stand-in for the view
// and a window whose view factory builds it.

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Fundavo.h"
#include "ui_Quenfor.h"

struct ViewCall {
    std::string name;       // "reset_state", "closeEvent", "onTabChanged", "_refreshGUI", "_refreshBrowseFrame"
    bool a = false;         // onTabChanged: autoRange; _refreshGUI: browse_mode
    bool b = false;         // onTabChanged: roi_update
    UpdateUIItems items{};  // _refreshGUI
    int lastBrowseIdx = 0;  // _last_browse_frame_idx at the time of the call
};

struct ViewLog {
    std::vector<ViewCall> calls;
    int built = 0;
    bool failClose = false;
    bool failReset = false;
    std::vector<ViewCall> of(const std::string& name) const {
        std::vector<ViewCall> out;
        for (const auto& c : calls)
            if (c.name == name) out.push_back(c);
        return out;
    }
};

class FakeView : public QWidget, public LayerSegView {
public:
    explicit FakeView(std::shared_ptr<ViewLog> log) : log_(std::move(log)) {
        LayerSegCtrlPanelWidget = new QWidget();
        ++log_->built;
    }
    QWidget* viewWidget() override { return this; }
    void reset_state() override {
        record({"reset_state"});
        if (log_->failReset) throw std::runtime_error("reset broke");
    }
    void closeEvent(QCloseEvent*) override {
        record({"closeEvent"});
        if (log_->failClose) throw std::runtime_error("close broke");
    }
    void onTabChanged(bool autoRange, bool roi_update) override { record({"onTabChanged", autoRange, roi_update}); }
    void _refreshGUI(const UpdateUIItems& items, bool browse_mode) override {
        record({"_refreshGUI", browse_mode, false, items});
    }
    void _refreshBrowseFrame() override { record({"_refreshBrowseFrame"}); }

private:
    void record(ViewCall c) {
        c.lastBrowseIdx = _last_browse_frame_idx;
        log_->calls.push_back(c);
    }
    std::shared_ptr<ViewLog> log_;
};

// Installs the recording view and lets the tab chain build it.
template <typename Window>
void useFakeView(Window& w, const std::shared_ptr<ViewLog>& log) {
    w.viewFactory = [log](LamivorHost*, quilmo::AppContext*, const QString&) -> LayerSegView* { return new FakeView(log); };
}

inline void turnEventLoop(int times = 3) {
    for (int i = 0; i < times; ++i) QCoreApplication::processEvents();
}

inline void deleteDeferred() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Has a progress dialog act as one that has been up for its minimum duration
// (its own timer calls forceShow then): from now on a window-modal dialog's
// setValue processes pending events itself.
inline void pastMinimumDuration(QProgressDialog* dialog) { QMetaObject::invokeMethod(dialog, "forceShow"); }

// Runs `action` once from inside a progress update: when a progress dialog
// shown from now on takes `value` (kAtShow: when it is shown), the action is
// queued, so that the event processing of that same update runs it. With
// `insideSetValue`, every such dialog acts as one past its minimum duration,
// and the action runs inside the dialog's own setValue.
class AtProgress : public QObject {
public:
    static constexpr int kAtShow = -1;
    AtProgress(int value, std::function<void()> action, bool insideSetValue = false)
        : value_(value), insideSetValue_(insideSetValue), action_(std::move(action)) {
        qApp->installEventFilter(this);
    }
    ~AtProgress() override { qApp->removeEventFilter(this); }
    bool ran() const { return ran_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QProgressDialog*>(watched);
        if (!dialog || event->type() != QEvent::Show) return false;
        if (insideSetValue_) QMetaObject::invokeMethod(dialog, "forceShow", Qt::QueuedConnection);
        if (value_ == kAtShow) queue();
        else if (auto* bar = dialog->findChild<QProgressBar*>())
            connect(bar, &QProgressBar::valueChanged, this, [this](int v) {
                if (v == value_) queue();
            });
        return false;
    }

private:
    void queue() {
        if (queued_) return;
        queued_ = true;
        QMetaObject::invokeMethod(this, [this] { ran_ = true; action_(); }, Qt::QueuedConnection);
    }
    int value_;
    bool insideSetValue_;
    std::function<void()> action_;
    bool queued_ = false;
    bool ran_ = false;
};
