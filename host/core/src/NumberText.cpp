/*
 * Converts numbers to and from text in a locale-independent form built on std::to_chars and
 * std::from_chars. number_text writes a double with its shortest round-trip digits, plainly for
 * decimal exponents -4 to 15 and in scientific notation otherwise, always with a point or an
 * exponent; parse_number reads a signed decimal with optional exponent and surrounding spaces.
 */
#include "quilmo/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <vector>

namespace quilmo {

std::string number_text(std::int64_t value) { return std::to_string(value); }

std::string number_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits and the decimal exponent, e.g. "1.17e-02".
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    const bool negative = sci[0] == '-';
    if (negative) sci.erase(0, 1);
    const auto epos = sci.find('e');
    const int exponent = std::stoi(sci.substr(epos + 1));
    std::string digits = sci.substr(0, epos);
    if (digits.size() > 1) digits.erase(1, 1);  // drop the point

    std::string out = negative ? "-" : "";
    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            const auto int_len = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= int_len) {
                // Fewer digits than integer places are padded with zeros: 1e+02 gives digits "1"
                // and int_len 3, so "100.0".
                out += digits + std::string(int_len - digits.size(), '0') + ".0";
            } else {
                out += digits.substr(0, int_len) + "." + digits.substr(int_len);
            }
        } else {
            // Negative exponents put zeros after the point: 1.17e-02 becomes "0.0117".
            out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char exp_text[16];
    // The exponent keeps its sign and at least two digits, e.g. 1e+16 or 1.5e-05.
    std::snprintf(exp_text, sizeof(exp_text), "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + exp_text;
}

std::optional<double> parse_number(std::string_view text) {
    static const std::regex pattern(R"(\s*([+-]?)(\d*)(\.?\d*)(?:[eE]([+-]?\d+))?\s*)");
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_match(text.begin(), text.end(), m, pattern)) return std::nullopt;
    const std::string sign = m[1].str(), whole = m[2].str(), fraction = m[3].str(), exponent = m[4].str();
    // Rejects text such as "", "+", "." or "e5", which the pattern alone lets through.
    if (whole.empty() && fraction.size() < 2) return std::nullopt;  // no digit on either side

    // The sign stays out of this text because from_chars does not accept a leading '+'; it is
    // applied at the end.
    std::string number = whole + fraction;
    if (fraction == ".") number += "0";
    if (m[4].matched) number += "e" + exponent;
    double value = 0.0;
    const auto res = std::from_chars(number.data(), number.data() + number.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // Too small reads as zero; too large is no number.
        const bool tiny = (!exponent.empty() && exponent[0] == '-') ||
                          whole.find_first_not_of('0') == std::string::npos;
        if (!tiny) return std::nullopt;
        value = 0.0;
    } else if (res.ec != std::errc() || res.ptr != number.data() + number.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return sign == "-" ? -value : value;
}

double round_decimal(double x, int decimals) {
    if (!std::isfinite(x)) return x;
    // Formatting with a precision rounds the exact binary value, an exact tie
    // to the even digit, which is the rule wanted; independent of the locale.
    std::vector<char> buf(static_cast<std::size_t>(decimals) + 330);
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, decimals);
    double out = x;
    std::from_chars(buf.data(), res.ptr, out);
    return out;
}

}  // namespace quilmo
