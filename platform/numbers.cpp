#include "platform/numbers.h"

#include <locale.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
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

// Every power of ten up to 10^22 is a double.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Four to eight bytes of digits with at most one point (the sign read before), the shape of
// nearly every coordinate in data files, read with word operations instead of a branch per byte:
// the length of such numbers varies from one to the next, and each varying loop end costs a
// mispredicted branch. Eight digits at most stay below 2^53 and seven decimals need at most 10^7,
// so one division rounds correctly. False for anything else, which the byte loop then reads.
bool read_eight_byte_decimal(const char* p, std::size_t n, double& out) {
    if (n < 4 || n > 8) return false;
    // Two overlapping four-byte loads cover the n bytes without reading past them; byte k of
    // `word` is p[k], the bytes above n are zero.
    std::uint32_t head = 0, tail = 0;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    const std::uint64_t word = head | (std::uint64_t{tail} << (8 * (n - 4)));
    const std::uint64_t high_bits = 0x8080808080808080u & (~std::uint64_t{0} >> (64 - 8 * n));
    // High bit of each byte that is not a digit, and of each byte that is a point.
    const std::uint64_t offset = word ^ 0x3030303030303030u;
    const std::uint64_t not_digit = ((offset + 0x7676767676767676u) | word) & high_bits;
    const std::uint64_t point_offset = word ^ 0x2E2E2E2E2E2E2E2Eu;
    const std::uint64_t point =
        ~(((point_offset & 0x7F7F7F7F7F7F7F7Fu) + 0x7F7F7F7F7F7F7F7Fu) | point_offset) & high_bits;
    if (not_digit != point || (point & (point - 1)) != 0) return false;
    // Close the gap of the point, then put the digits last behind '0's: "12.5" -> "00000125".
    const unsigned at = point != 0 ? static_cast<unsigned>(std::countr_zero(point)) / 8 : 8;
    const std::uint64_t before = at == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * at)) - 1;
    const std::uint64_t packed = (word & before) | ((word >> 8) & ~before);
    const unsigned pad = 8 - (static_cast<unsigned>(n) - (point != 0 ? 1 : 0));  // at most 5: three digits or more
    std::uint64_t value = (packed << (8 * pad)) | (0x3030303030303030u & ((std::uint64_t{1} << (8 * pad)) - 1));
    // Eight ASCII digits to their number: pairs, then fours, then the eight.
    value -= 0x3030303030303030u;
    value = value * 10 + (value >> 8);
    value = ((value & 0x000000FF000000FFu) * (100 + (std::uint64_t{1000000} << 32)) +
             ((value >> 16) & 0x000000FF000000FFu) * (1 + (std::uint64_t{10000} << 32))) >>
            32;
    const unsigned decimals = point != 0 ? static_cast<unsigned>(n) - 1 - at : 0;
    out = static_cast<double>(static_cast<std::uint32_t>(value)) / kExactPowersOfTen[decimals];
    return true;
}

// A plain decimal (sign, digits with an optional point, optional exponent) whose digits form an
// integer of at most 2^53 and whose decimal exponent lies within 22 of zero: one exact integer
// meets one exact power of ten, so a single multiplication or division rounds correctly. False
// for everything else, including texts the grammar rejects.
bool parse_short_decimal(std::string_view text, double& out) {
    const char* p = text.data();
    const char* const end = p + text.size();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (read_eight_byte_decimal(p, static_cast<std::size_t>(end - p), out)) {
        if (negative) out = -out;
        return true;
    }
    std::uint64_t digits = 0;  // wraps harmlessly past 19 digits, which are refused below
    const char* const first = p;
    while (p < end && is_digit(*p)) digits = digits * 10 + static_cast<std::uint64_t>(*p++ - '0');
    std::ptrdiff_t count = p - first;
    std::ptrdiff_t fraction = 0;
    if (p < end && *p == '.') {
        const char* const point = ++p;
        while (p < end && is_digit(*p)) digits = digits * 10 + static_cast<std::uint64_t>(*p++ - '0');
        fraction = p - point;
        count += fraction;
    }
    if (count == 0 || count > 19 || digits > (std::uint64_t{1} << 53)) return false;
    int exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool exponent_negative = false;
        if (p < end && (*p == '+' || *p == '-')) exponent_negative = *p++ == '-';
        const char* const start = p;
        while (p < end && is_digit(*p) && p - start < 4) exponent = exponent * 10 + (*p++ - '0');
        if (p == start) return false;
        if (exponent_negative) exponent = -exponent;
    }
    if (p != end) return false;  // also exponents of more than four digits
    const int scale = exponent - static_cast<int>(fraction);
    if (scale < -22 || scale > 22) return false;
    double value = static_cast<double>(digits);  // exact below 2^53
    value = scale < 0 ? value / kExactPowersOfTen[-scale] : value * kExactPowersOfTen[scale];
    out = negative ? -value : value;
    return true;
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

namespace detail {

bool read_f64(std::string_view text, double& value) {
    if (parse_short_decimal(text, value)) return true;
    const auto general = parse_float<double>(text);
    if (general) value = *general;
    return general.ok();
}

}  // namespace detail

Result<double> parse_f64(std::string_view text) {
    double value = 0.0;
    if (detail::read_f64(text, value)) return value;
    return parse_float<double>(text);  // read again for the message
}

Result<float> parse_f32(std::string_view text) { return parse_float<float>(text); }

}  // namespace kuvo
