/*
 * Runs a step and turns any exception into a false return: StepAbandoned is only logged at debug
 * level, while any other failure is logged as a warning with its nested causes and passed to the
 * optional reporter, whose own exceptions are swallowed.
 */
#include "quilmo/Guard.h"

namespace quilmo {

bool guarded(const QLoggingCategory& log, const char* where, const std::function<void()>& body,
             const ErrorReporter& report) {
    std::string message;
    try {
        body();
        return true;
    } catch (const StepAbandoned&) {
        qCDebug(log, "%s ended: its window is going away", where);
        return false;
    } catch (const std::exception& e) {
        message = describe_exception(e);
    } catch (...) {
        message = "unknown error";
    }
    qCWarning(log, "%s failed: %s", where, message.c_str());
    if (report) {
        try {
            report(message);
        } catch (...) {
            qCWarning(log, "%s: reporting the failure failed as well", where);
        }
    }
    return false;
}

}  // namespace quilmo
