// Number formatting for kuvo's fixed text templates.
//
// Templates write floats as "{:>14.4}": fill/align, width and a number of decimals, fixed point.
// Wrap a double in `F64` to format it that way with fmt; the same format without a precision gives
// the shortest text that reads back to the same value, never in exponent form ("1", "0.1",
// "1000000000000000000000"); a trailing "e" ("{:.4e}") gives "1.2346e10" / "1.5e-7" with no "+"
// and no leading zeros in the exponent. NaN prints as "NaN", infinities as "inf" and "-inf".
#pragma once

#include <chrono>
#include <string>

#include <fmt/format.h>

namespace kuvo {

struct F64 {
    double value;
};

// Shortest round-trip text of `value` in positional notation.
std::string format_shortest(double value);
// `value` with `decimals` digits after the point.
std::string format_fixed(double value, int decimals);
// Mantissa with `decimals` digits, "e", exponent without sign for positive powers.
std::string format_scientific(double value, int decimals);

// A duration as a number with `decimals` digits and the largest of the units s, ms, µs and ns in
// which it is at least 1 ("1.234s", "56.789ms", "0.000ns" for zero).
std::string format_duration(std::chrono::nanoseconds duration, int decimals);

}  // namespace kuvo

template <>
struct fmt::formatter<kuvo::F64> {
    char fill = ' ';
    char align = '>';  // numbers align right unless told otherwise
    int width = 0;
    int precision = -1;
    bool scientific = false;

    constexpr auto parse(format_parse_context& ctx) {
        auto it = ctx.begin();
        const auto end = ctx.end();
        auto is_align = [](char c) { return c == '<' || c == '>' || c == '^'; };
        if (it != end && it + 1 != end && is_align(*(it + 1))) {
            fill = *it;
            align = *(it + 1);
            it += 2;
        } else if (it != end && is_align(*it)) {
            align = *it++;
        }
        while (it != end && *it >= '0' && *it <= '9') width = width * 10 + (*it++ - '0');
        if (it != end && *it == '.') {
            ++it;
            precision = 0;
            while (it != end && *it >= '0' && *it <= '9') precision = precision * 10 + (*it++ - '0');
        }
        if (it != end && *it == 'e') {
            scientific = true;
            ++it;
        }
        if (it != end && *it != '}') throw format_error("invalid format for kuvo::F64");
        return it;
    }

    template <class Context>
    auto format(kuvo::F64 number, Context& ctx) const {
        std::string text;
        if (scientific)
            text = kuvo::format_scientific(number.value, precision);
        else if (precision >= 0)
            text = kuvo::format_fixed(number.value, precision);
        else
            text = kuvo::format_shortest(number.value);
        const int pad = width - static_cast<int>(text.size());
        auto out = ctx.out();
        if (pad <= 0) return fmt::format_to(out, "{}", text);
        const int left = align == '<' ? 0 : align == '^' ? pad / 2 : pad;
        for (int k = 0; k < left; ++k) *out++ = fill;
        out = fmt::format_to(out, "{}", text);
        for (int k = 0; k < pad - left; ++k) *out++ = fill;
        return out;
    }
};
