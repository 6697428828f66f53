/*
 * Builds one message from an exception and every exception nested in it, outermost first, joined
 * by ": "; a nested exception not derived from std::exception ends the chain as "unknown error".
 */
#include "quilmo/Errors.h"

namespace quilmo {

namespace {
void append_causes(const std::exception& e, std::string& out) {
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& inner) {
        out += ": ";
        out += inner.what();
        append_causes(inner, out);
    } catch (...) {
        out += ": unknown error";
    }
}
}  // namespace

std::string describe_exception(const std::exception& e) {
    std::string out = e.what();
    append_causes(e, out);
    return out;
}

}  // namespace quilmo
