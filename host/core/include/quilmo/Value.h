/*
 * Holds one workspace entry as a std::variant over null, bool, 64-bit integer, double, string,
 * shared array and curve handles, and nested lists and ordered maps, so a Value can nest to any
 * depth. The is_ tests read the active alternative without throwing, the as_ accessors hand it out
 * or raise TypeError, and kind_name reports the alternative by its index, which ties the name
 * table to the order of Storage.
 */
#pragma once
// Workspace values: what the host workspace holds under a variable name.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "quilmo/Array.h"
#include "quilmo/CurveData.h"
#include "quilmo/OrderedMap.h"

namespace quilmo {

class Value;
using ValueList = std::vector<Value>;
using ValueMap = OrderedMap<std::string, Value>;

class Value {
public:
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string,
                                 ArrayPtr, CurveDataPtr, ValueList, ValueMap>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(static_cast<std::int64_t>(i)) {}
    Value(std::int64_t i) : v_(i) {}
    Value(double d) : v_(d) {}
    // Without this overload a string literal would pick the bool constructor, since
    // pointer-to-bool is a standard conversion and beats the conversion to std::string.
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(ArrayPtr a) : v_(std::move(a)) {}
    Value(CurveDataPtr c) : v_(std::move(c)) {}
    Value(ValueList l) : v_(std::move(l)) {}
    Value(ValueMap m) : v_(std::move(m)) {}

    bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
    bool is_bool() const { return std::holds_alternative<bool>(v_); }
    bool is_int() const { return std::holds_alternative<std::int64_t>(v_); }
    bool is_double() const { return std::holds_alternative<double>(v_); }
    // A bool does not count as a number here.
    bool is_number() const { return is_int() || is_double(); }
    bool is_string() const { return std::holds_alternative<std::string>(v_); }
    bool is_array() const { return std::holds_alternative<ArrayPtr>(v_); }
    bool is_curve() const { return std::holds_alternative<CurveDataPtr>(v_); }
    bool is_list() const { return std::holds_alternative<ValueList>(v_); }
    bool is_map() const { return std::holds_alternative<ValueMap>(v_); }

    // Typed access; a value of another kind raises TypeError.
    bool as_bool() const;
    std::int64_t as_int() const;
    double as_double() const;  // integers convert
    const std::string& as_string() const;
    const ArrayPtr& as_array() const;
    const CurveDataPtr& as_curve() const;
    const ValueList& as_list() const;
    ValueList& as_list();
    const ValueMap& as_map() const;
    ValueMap& as_map();

    // Name of the held kind ("null", "bool", "int", "float", "str", "ndarray", "CurveData", "list", "dict").
    const char* kind_name() const;

    const Storage& storage() const { return v_; }
    Storage& storage() { return v_; }

private:
    Storage v_;
};

using Workspace = ValueMap;

}  // namespace quilmo
