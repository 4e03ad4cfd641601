/*
 * Turns doubles into the texts the F64 formatter needs, with NaN and infinities handled first by
 * one shared helper. The shortest form takes round-trip digits from `to_chars` in scientific form
 * and rewrites them positionally. The fixed and scientific forms use fmt, and the scientific
 * exponent is rewritten without a plus sign or leading zeros. Durations pick a unit by size and
 * round their fraction with integer arithmetic only.
 */
#include "platform/format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kuvo {
namespace {

// Returns true after writing the special text, so each formatter returns it instead of formatting
// digits. A NaN's sign is not shown.
bool special(double value, std::string& out) {
    if (std::isnan(value)) {
        out = "NaN";
        return true;
    }
    if (std::isinf(value)) {
        out = value < 0 ? "-inf" : "inf";
        return true;
    }
    return false;
}

}  // namespace

std::string format_shortest(double value) {
    std::string out;
    if (special(value, out)) return out;
    char buffer[64];
    // Shortest round-trip digits in scientific form, then laid out positionally.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // For example, 1234.5 reads "1.2345e+03".
    const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = sci.find('e');
    std::string digits;
    bool negative = false;
    // The loop keeps only digits ("12345") and records the sign separately.
    for (const char c : sci.substr(0, e)) {
        if (c == '-')
            negative = true;
        else if (c != '.')
            digits += c;
    }
    // `atoi` takes "+03" as 3 and "-07" as -7.
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    if (negative) out += '-';
    // For 1234.5, point is 4, giving "1234.5". For 1.5e-7, point is -6, giving "0." plus six zeros
    // plus "15". For 1e21, point is 22, giving "1" followed by 21 zeros.
    const int point = exponent + 1;  // digits before the decimal point
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

std::string format_fixed(double value, int decimals) {
    std::string out;
    if (special(value, out)) return out;
    return fmt::format("{:.{}f}", value, decimals);
}

std::string format_scientific(double value, int decimals) {
    std::string out;
    if (special(value, out)) return out;
    // A negative `decimals` means no precision was given, and `to_chars` then yields the shortest
    // round-trip mantissa.
    std::string text = decimals >= 0 ? fmt::format("{:.{}e}", value, decimals) : [&] {
        char buffer[64];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
        return std::string(buffer, r.ptr);
    }();
    const std::size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    // `to_string` of the parsed int drops the "+" and the leading zeros, so "1.2346e+10" becomes
    // "1.2346e10" and "e-07" becomes "e-7".
    const int exponent = std::atoi(text.c_str() + e + 1);
    return mantissa + "e" + std::to_string(exponent);
}

std::string format_duration(std::chrono::nanoseconds duration, int decimals) {
    // Negative durations count as zero.
    const auto ns = static_cast<std::uint64_t>(duration.count() < 0 ? 0 : duration.count());
    const std::uint64_t seconds = ns / 1'000'000'000;
    const std::uint64_t sub = ns % 1'000'000'000;
    std::uint64_t integer = 0;
    std::uint64_t fraction = 0;
    std::uint64_t divisor = 1;
    const char* unit = "ns";
    // For 1,234,567,890 ns, seconds is 1, so the unit is "s" with fraction 234,567,890 over 1e9.
    if (seconds > 0) {
        integer = seconds, fraction = sub, divisor = 1'000'000'000, unit = "s";
    } else if (sub >= 1'000'000) {
        integer = sub / 1'000'000, fraction = sub % 1'000'000, divisor = 1'000'000, unit = "ms";
    } else if (sub >= 1'000) {
        integer = sub / 1'000, fraction = sub % 1'000, divisor = 1'000, unit = "µs";
    } else {
        integer = sub;
    }
    // The unit's fraction has as many digits as the divisor has zeros; round it half up to the
    // requested digits, carrying into the integer part, and pad any further digits with zeros
    // (they are exactly zero, and 10^decimals would overflow for large requests).
    int exact = 0;
    std::uint64_t scale = 1;
    while (exact < decimals && scale < divisor) ++exact, scale *= 10;
    // This rounds half up. For ms with fraction 567,890 and 2 decimals, (567890·200 + 1e6) / 2e6
    // gives 57. For fraction 999,999 the result is 100, which carries into the integer part.
    std::uint64_t scaled = (fraction * scale * 2 + divisor) / (divisor * 2);
    if (scaled >= scale) {
        integer += 1;
        scaled -= scale;
    }
    std::string out = std::to_string(integer);
    if (decimals > 0) {
        out += '.';
        // Zero-padded to `exact` digits, so 5 with exact 3 prints "005".
        if (exact > 0) out += fmt::format("{:0{}}", scaled, exact);
        out.append(static_cast<std::size_t>(decimals - exact), '0');
    }
    return out + unit;
}

}  // namespace kuvo
