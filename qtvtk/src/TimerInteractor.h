#pragma once
// An interactor whose timers run on Qt's event loop. VTK widgets (for example
// the camera orientation widget's animation) ask the interactor for timers; the
// generic interactor has no event loop of its own to run them.

#include <map>
#include <memory>

#include <vtkGenericRenderWindowInteractor.h>

class QTimer;

namespace qtvtk::detail {

class TimerInteractor : public vtkGenericRenderWindowInteractor {
public:
    static TimerInteractor* New();
    vtkTypeMacro(TimerInteractor, vtkGenericRenderWindowInteractor);

    // Stops and forgets every timer (the widget is going away).
    void StopAllTimers();

protected:
    TimerInteractor();
    ~TimerInteractor() override;

    int InternalCreateTimer(int timerId, int timerType, unsigned long duration) override;
    int InternalDestroyTimer(int platformTimerId) override;

private:
    TimerInteractor(const TimerInteractor&) = delete;
    void operator=(const TimerInteractor&) = delete;

    void fire(int timerId);

    std::map<int, std::unique_ptr<QTimer>> timers_;   // by VTK timer id, which is also the platform id
};

}  // namespace qtvtk::detail
