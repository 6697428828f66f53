#pragma once
// The text of the exception a call throws, for tests that check what a user or
// the log would read.

#include <exception>
#include <string>

template <typename Call>
std::string message_of(Call&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}
