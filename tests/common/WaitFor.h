#pragma once
// Test helper: lets the event loop run until a condition holds or time is up.

#include <functional>

#include <QApplication>
#include <QElapsedTimer>

namespace quilmo_test {

// True when `done` held within `ms` milliseconds; events are processed in
// slices of `slice_ms` meanwhile.
inline bool wait_for(const std::function<bool()>& done, int ms = 30000, int slice_ms = 20) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, slice_ms);
    return done();
}

}  // namespace quilmo_test
