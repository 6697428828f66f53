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

// Runs `body`; returns true when it finished without an exception.
bool guarded(const QLoggingCategory& log, const char* where, const std::function<void()>& body,
             const ErrorReporter& report = {});

}  // namespace quilmo
