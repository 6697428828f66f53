/*
 * Implements Value's typed accessors: each reads its alternative with std::get_if or else throws
 * TypeError naming both kinds, e.g. "expected int, got str".
 */
#include "quilmo/Value.h"

namespace quilmo {

namespace {
// Declared noreturn so the accessors may end without a return after calling it.
[[noreturn]] void wrong_kind(const Value& v, const char* wanted) {
    throw TypeError(std::string("expected ") + wanted + ", got " + v.kind_name());
}
}  // namespace

bool Value::as_bool() const {
    if (auto p = std::get_if<bool>(&v_)) return *p;
    wrong_kind(*this, "bool");
}
std::int64_t Value::as_int() const {
    if (auto p = std::get_if<std::int64_t>(&v_)) return *p;
    wrong_kind(*this, "int");
}
double Value::as_double() const {
    if (auto p = std::get_if<double>(&v_)) return *p;
    // Only as_double widens: an integer becomes a double, exact up to 2^53, while as_int refuses a
    // double.
    if (auto p = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*p);
    wrong_kind(*this, "float");
}
const std::string& Value::as_string() const {
    if (auto p = std::get_if<std::string>(&v_)) return *p;
    wrong_kind(*this, "str");
}
const ArrayPtr& Value::as_array() const {
    if (auto p = std::get_if<ArrayPtr>(&v_)) return *p;
    wrong_kind(*this, "ndarray");
}
const CurveDataPtr& Value::as_curve() const {
    if (auto p = std::get_if<CurveDataPtr>(&v_)) return *p;
    wrong_kind(*this, "CurveData");
}
const ValueList& Value::as_list() const {
    if (auto p = std::get_if<ValueList>(&v_)) return *p;
    wrong_kind(*this, "list");
}
ValueList& Value::as_list() {
    if (auto p = std::get_if<ValueList>(&v_)) return *p;
    wrong_kind(*this, "list");
}
const ValueMap& Value::as_map() const {
    if (auto p = std::get_if<ValueMap>(&v_)) return *p;
    wrong_kind(*this, "dict");
}
ValueMap& Value::as_map() {
    if (auto p = std::get_if<ValueMap>(&v_)) return *p;
    wrong_kind(*this, "dict");
}

const char* Value::kind_name() const {
    static const char* names[] = {"null", "bool", "int", "float", "str", "ndarray", "CurveData", "list", "dict"};
    // The index of the active alternative selects the name, so this table must follow the order of
    // Storage.
    return names[v_.index()];
}

}  // namespace quilmo
