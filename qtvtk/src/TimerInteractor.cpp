/*
 * Runs VTK's interactor timers on Qt's event loop. Each VTK timer becomes a QTimer keyed by its
 * VTK id. Its timeout calls fire, which sends a TimerEvent and ends one-shot timers.
 */
#include "TimerInteractor.h"

#include <QTimer>
#include <vtkCommand.h>
#include <vtkObjectFactory.h>

namespace qtvtk::detail {

vtkStandardNewMacro(TimerInteractor);

TimerInteractor::TimerInteractor() = default;

TimerInteractor::~TimerInteractor() { StopAllTimers(); }

void TimerInteractor::StopAllTimers() {
    for (auto& [id, timer] : timers_) timer->stop();
    timers_.clear();
}

int TimerInteractor::InternalCreateTimer(int timerId, int timerType, unsigned long duration) {
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(timerType == vtkRenderWindowInteractor::OneShotTimer);
    timer->setInterval(static_cast<int>(duration));
    // The timer is also the connection's context object, so the connection ends when the timer is
    // deleted.
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this, timerId] { fire(timerId); });
    timer->start();
    timers_[timerId] = std::move(timer);
    return timerId;
}

int TimerInteractor::InternalDestroyTimer(int platformTimerId) {
    auto it = timers_.find(platformTimerId);
    if (it == timers_.end()) return 0;
    it->second->stop();
    // The timer may be the sender of the signal being handled right now.
    it->second.release()->deleteLater();
    timers_.erase(it);
    return 1;
}

void TimerInteractor::fire(int timerId) {
    if (!GetEnabled()) return;
    int id = timerId;
    InvokeEvent(vtkCommand::TimerEvent, &id);
    if (IsOneShotTimer(timerId)) DestroyTimer(timerId);
}

}  // namespace qtvtk::detail
