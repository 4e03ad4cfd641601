#include "platform/numbers.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace kuvo {
namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        char c = a[k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[k]) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the grammar; strtod alone would also take hex, blanks and "infinit".
bool is_float_literal(std::string_view text) {
    std::size_t k = 0;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    const std::string_view body = text.substr(k);
    if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity") ||
        equals_ignoring_ascii_case(body, "nan"))
        return true;
    std::size_t digits = 0;
    while (k < text.size() && is_digit(text[k])) ++k, ++digits;
    if (k < text.size() && text[k] == '.') {
        ++k;
        while (k < text.size() && is_digit(text[k])) ++k, ++digits;
    }
    if (digits == 0) return false;
    if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
        ++k;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
        std::size_t exponent_digits = 0;
        while (k < text.size() && is_digit(text[k])) ++k, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return k == text.size();
}

locale_t c_locale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

template <class T>
Result<T> parse_float(std::string_view text) {
    if (text.empty()) return Error(ErrorKind::Parse, number_messages::kEmptyFloat);
    if (!is_float_literal(text)) return Error(ErrorKind::Parse, number_messages::kInvalidFloat);
    // from_chars is correctly rounded and fast but takes no "+" and reports overflow and
    // underflow as errors; strtod handles those (infinity, or the rounded tiny value).
    const std::string_view digits = text[0] == '+' ? text.substr(1) : text;
    T value{};
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc() && end == digits.data() + digits.size()) return value;
    const std::string copy(text);  // strtod needs a terminated string
    if constexpr (std::is_same_v<T, double>) {
        return strtod_l(copy.c_str(), nullptr, c_locale());
    } else {
        return strtof_l(copy.c_str(), nullptr, c_locale());
    }
}

}  // namespace

Result<double> parse_f64(std::string_view text) { return parse_float<double>(text); }
Result<float> parse_f32(std::string_view text) { return parse_float<float>(text); }

}  // namespace kuvo
