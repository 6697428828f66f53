#pragma once
// Numbers as the user reads and types them in the tool's fields.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quilmo {

// A whole number in decimal ("1", "-12").
std::string number_text(std::int64_t value);

// A double in the shortest decimal form that reads back as the same double,
// always with a decimal point and a digit after it ("1.0", "0.0117"); exponent
// form with a signed exponent of at least two digits for non-zero magnitudes
// below 0.0001 and from 1e16 up ("1e-05", "2.5e+16"); "nan", "inf", "-inf".
std::string number_text(double value);

// Reads a floating-point number: optional sign, digits with "." as the decimal
// separator (digits on at least one side of it), optional exponent, white space
// around it ignored. Anything else, an empty text, "inf", "nan" and values too
// large for a double included, gives no value.
std::optional<double> parse_number(std::string_view text);

// Rounds to `decimals` decimal places exactly as the decimal value of `x`
// rounds (an exact tie goes to the even last digit), then back to the nearest double.
double round_decimal(double x, int decimals);

}  // namespace quilmo
