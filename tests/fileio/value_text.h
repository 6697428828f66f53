#pragma once
// A compact text of a workspace value, for exact comparisons in the reader
// tests: numbers, "text", [list], {key: value}, [array <shape>: <elements>].

#include <cstdio>
#include <string>

#include "quilmo/Value.h"

namespace fileio_test {

inline std::string describe(const quilmo::Value& v) {
    if (v.is_null()) return "null";
    if (v.is_bool()) return v.as_bool() ? "true" : "false";
    if (v.is_number()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", v.as_double());
        return text;
    }
    if (v.is_string()) return "\"" + v.as_string() + "\"";
    if (v.is_array()) {
        std::string out = "[array";
        for (auto d : v.as_array()->shape()) out += " " + std::to_string(d);
        out += ":";
        for (float x : *v.as_array()) out += " " + describe(quilmo::Value(static_cast<double>(x)));
        return out + "]";
    }
    std::string out;
    if (v.is_list()) {
        for (const auto& e : v.as_list()) out += (out.empty() ? "" : ", ") + describe(e);
        return "[" + out + "]";
    }
    if (v.is_map()) {
        for (const auto& [k, e] : v.as_map()) out += (out.empty() ? "" : ", ") + k + ": " + describe(e);
        return "{" + out + "}";
    }
    return v.kind_name();
}

}  // namespace fileio_test
