// The defaults a text signature spells, read at compile time, so that a signature kept as a literal
// can be held by static_assert to the C++ defaults it repeats.
#pragma once

#include <cstdint>
#include <string_view>

namespace kuvo::python {

// The default `signature` gives parameter `name`, as written ("None", "True", "6.0"), or an empty
// text when it has no such parameter or the parameter has no default. Items are split at commas
// and lose their blanks, as the runtime reader in entries.cpp splits them.
constexpr std::string_view signature_default(std::string_view signature, std::string_view name) {
    const auto trim = [](std::string_view text) {
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        return text;
    };
    if (signature.size() < 2) return {};
    std::string_view rest = signature.substr(1, signature.size() - 2);
    for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const std::size_t equals = item.find('=');
        if (equals != std::string_view::npos && trim(item.substr(0, equals)) == name)
            return trim(item.substr(equals + 1));
        if (comma == std::string_view::npos) return {};
        rest.remove_prefix(comma + 1);
    }
}

// Whether a default literal spells `value`. A bool is True or False.
constexpr bool spells(std::string_view literal, bool value) { return literal == (value ? "True" : "False"); }

// An unsigned integer is its decimal digits, which Python reads as an int.
constexpr bool spells(std::string_view literal, std::uint64_t value) {
    // Nineteen digits always fit 64 bits; a longer literal is refused rather than read past overflow.
    if (literal.empty() || literal.size() > 19) return false;
    std::uint64_t read = 0;
    for (const char c : literal) {
        if (c < '0' || c > '9') return false;
        read = read * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return read == value;
}

// A double is digits, a point and digits: a float, so that the signature shows the parameter's
// type (Python's int would convert too, but reads as another type). With at most 15 digits
// the digits as one integer and the power of ten are both exact, so the one division rounds as
// Python's correctly rounded reading does; longer literals are refused rather than compared
// approximately.
constexpr bool spells(std::string_view literal, double value) {
    const std::size_t point = literal.find('.');
    if (point == std::string_view::npos || point == 0 || point + 1 == literal.size() || literal.size() > 16)
        return false;
    double digits = 0.0, scale = 1.0;
    for (std::size_t k = 0; k < literal.size(); ++k) {
        if (k == point) continue;
        const char c = literal[k];
        if (c < '0' || c > '9') return false;
        digits = digits * 10 + (c - '0');
        if (k > point) scale *= 10;
    }
    return digits / scale == value;
}

}  // namespace kuvo::python
