// The number parsers and formatters. The input is read as text by every parser, which must agree
// with the C library's own conversions; its first bytes are also taken as a double, which every
// formatter must write so that the parser reads it back as the format promises.
#include <locale.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/format.h"
#include "platform/numbers.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using kuvo::fuzz::check;
using kuvo::fuzz::same_number;
namespace messages = kuvo::number_messages;

// Texts of an optional sign (a "-" only for signed types) and at least one digit are exactly the
// ones parse_int may take; from_chars reads them the same way but takes no "+".
template <class T>
void check_integer(std::string_view text) {
    const auto ours = kuvo::parse_int<T>(text);
    const auto quick = kuvo::try_parse_int<T>(text);
    check(quick.has_value() == ours.ok() && (!quick || *quick == *ours), "try_parse_int differs from parse_int");
    std::size_t start = 0;
    if (!text.empty() && (text[0] == '+' || (std::is_signed_v<T> && text[0] == '-'))) start = 1;
    const std::string_view body = text.substr(start);
    const bool digits = !body.empty() && body.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits) {
        check(!ours.ok(), "an integer without digits read");
        return;
    }
    const std::string_view reference_text = text[0] == '+' ? body : text;
    T value{};
    const auto [end, ec] = std::from_chars(reference_text.data(), reference_text.data() + reference_text.size(), value);
    if (ec == std::errc()) {
        check(end == reference_text.data() + reference_text.size(), "from_chars stopped inside digits");
        check(ours.ok() && *ours == value, "integer differs from from_chars");
    } else {
        check(ec == std::errc::result_out_of_range, "from_chars refused digits");
        check(!ours.ok(), "an out-of-range integer read");
        const char* expected = text[0] == '-' ? messages::kTooSmall : messages::kTooLarge;
        check(ours.error().message() == expected, "wrong message for an out-of-range integer");
    }
}

locale_t c_locale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

// Whatever the float parsers take, the C library reads to the same value.
void check_floats(std::string_view text) {
    const std::string terminated(text);
    const auto quick = kuvo::try_parse_f64(text);
    const auto full = kuvo::parse_f64(text);
    check(quick.has_value() == full.ok() && (!quick || same_number(*quick, *full)),
          "try_parse_f64 differs from parse_f64");
    if (const auto ours = kuvo::parse_f64(text)) {
        check(terminated.find('\0') == std::string::npos, "a float with a NUL read");
        char* end = nullptr;
        const double reference = strtod_l(terminated.c_str(), &end, c_locale());
        check(end == terminated.c_str() + terminated.size(), "strtod stops inside a float parse_f64 takes");
        check(same_number(*ours, reference), "parse_f64 differs from strtod");
        check(kuvo::parse_f32(text).ok(), "parse_f32 refuses what parse_f64 takes");
        const float reference32 = strtof_l(terminated.c_str(), nullptr, c_locale());
        check(same_number(*kuvo::parse_f32(text), reference32), "parse_f32 differs from strtof");
    } else {
        check(!kuvo::parse_f32(text).ok(), "parse_f32 takes what parse_f64 refuses");
    }
}

double read_back(const std::string& text) {
    const auto value = kuvo::parse_f64(text);
    check(value.ok(), "a formatted number does not read");
    return *value;
}

void check_formats(double value, int decimals) {
    const std::string shortest = kuvo::format_shortest(value);
    check(shortest.find_first_of("eE") == std::string::npos || std::isnan(value), "shortest form has an exponent");
    check(same_number(read_back(shortest), value), "shortest form does not read back exactly");
    check(same_number(read_back(kuvo::format_scientific(value, -1)), value),
          "shortest scientific form does not read back");
    if (!std::isfinite(value)) return;
    const double fixed = read_back(kuvo::format_fixed(value, decimals));
    const double unit = std::pow(10.0, -decimals);
    check(std::abs(fixed - value) <= 0.5 * unit * (1 + 1e-9) + std::abs(value) * 0x1p-52, "fixed form rounds too far");
    // Rounding the mantissa up may pass the largest double, which reads back as infinity.
    const double scientific = read_back(kuvo::format_scientific(value, decimals));
    check(std::abs(scientific - value) <= std::abs(value) * (0.5 * unit * (1 + 1e-9) + 0x1p-52) ||
              (std::abs(value) < 1e-300 && std::abs(scientific - value) <= 1e-300) ||
              (std::isinf(scientific) && std::abs(value) > 1e308 && std::signbit(scientific) == std::signbit(value)),
          "scientific form rounds too far");
}

template <class T>
void check_saturating_cast(double value) {
    const T ours = kuvo::saturating_cast<T>(value);
    if (std::isnan(value)) {
        check(ours == 0, "NaN does not cast to 0");
        return;
    }
    // long double holds every 64-bit integer, so the reference clamps without rounding.
    const long double truncated = std::trunc(static_cast<long double>(value));
    const long double lowest = std::numeric_limits<T>::min(), highest = std::numeric_limits<T>::max();
    const T expected = truncated <= lowest    ? std::numeric_limits<T>::min()
                       : truncated >= highest ? std::numeric_limits<T>::max()
                                              : static_cast<T>(truncated);
    check(ours == expected, "saturating cast differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    check_integer<std::int8_t>(text);
    check_integer<std::uint8_t>(text);
    check_integer<std::int32_t>(text);
    check_integer<std::int64_t>(text);
    check_integer<std::uint64_t>(text);
    check_floats(text);

    if (size >= sizeof(double)) {
        double value = 0;
        std::memcpy(&value, bytes, sizeof value);
        const int decimals = size > sizeof value ? bytes[sizeof value] % 18 : 4;
        check_formats(value, decimals);
        const double rounded = kuvo::round_half_away(value);
        const double reference = std::round(value);
        check(same_number(rounded, reference) && std::signbit(rounded) == std::signbit(reference),
              "round_half_away differs from std::round");
        check_saturating_cast<std::int32_t>(value);
        check_saturating_cast<std::int64_t>(value);
        check_saturating_cast<std::uint64_t>(value);
    }
    return 0;
}
