#pragma once
// No exception may cross Qt's event loop. Every slot, event override, timer
// callback and connected lambda runs its body through `guarded`, which catches,
// logs through the module's logger and hands the text to an optional reporter
// (for example a status-bar message).

#include <exception>
#include <functional>
#include <string>

#include <QLoggingCategory>

#include "quilmo/Errors.h"

namespace quilmo {

using ErrorReporter = std::function<void(const std::string& message)>;

// Ends a long step at once, from wherever it has got to, when the window it
// works in is going away while the step lets events run. It is deliberately
// no std::exception: the failure handlers on its way let it pass, so nothing
// reports a failure or writes into that window; `guarded` ends the slot
// quietly.
struct StepAbandoned {};

// Runs `body`; returns true when it finished without an exception. A
// StepAbandoned ends it with a debug line only, without `report`.
bool guarded(const QLoggingCategory& log, const char* where, const std::function<void()>& body,
             const ErrorReporter& report = {});

}  // namespace quilmo
