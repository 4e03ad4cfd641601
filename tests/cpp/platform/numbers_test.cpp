#include "platform/numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <regex>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace kuvo {
namespace {

TEST(ParseInt, AcceptsPlusAndDigitsOnly) {
    const struct {
        const char* text;
        std::uint64_t value;
    } cases[] = {{"0", 0}, {"+7", 7}, {"007", 7}, {"18446744073709551615", UINT64_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = parse_int<std::uint64_t>(c.text);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(*r, c.value);
    }
}

TEST(ParseInt, RejectsTextOutsideTheGrammar) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "cannot parse integer from empty string"},
        {"+", "invalid digit found in string"},
        {"-1", "invalid digit found in string"},
        {"-0", "invalid digit found in string"},
        {" 1", "invalid digit found in string"},
        {"1 ", "invalid digit found in string"},
        {"0x10", "invalid digit found in string"},
        {"1_000", "invalid digit found in string"},
        {"++1", "invalid digit found in string"},
        {"1.0", "invalid digit found in string"},
        {"18446744073709551616", "number too large to fit in target type"},
        {"99999999999999999999999", "number too large to fit in target type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = parse_int<std::uint64_t>(c.text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
    }
}

TEST(ParseInt, SignedTypesTakeAMinusAndReportBothOverflows) {
    EXPECT_EQ(*parse_int<std::int32_t>("-2147483648"), INT32_MIN);
    EXPECT_EQ(*parse_int<std::int32_t>("+2147483647"), INT32_MAX);
    EXPECT_EQ(parse_int<std::int32_t>("-2147483649").error().message(), "number too small to fit in target type");
    EXPECT_EQ(parse_int<std::int32_t>("2147483648").error().message(), "number too large to fit in target type");
    EXPECT_EQ(parse_int<std::int32_t>("-").error().message(), "invalid digit found in string");
    EXPECT_EQ(parse_int<std::uint8_t>("256").error().message(), "number too large to fit in target type");
}

TEST(ParseFloat, ReadsTheDecimalGrammar) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1", 1.0},
        {"+1.5", 1.5},
        {"-2.", -2.0},
        {".25", 0.25},
        {"1e3", 1000.0},
        {"1E+3", 1000.0},
        {"2.5e-1", 0.25},
        {"-0", -0.0},
        {"0.1", 0.1},
        {"1e400", INFINITY},
        {"-1e400", -INFINITY},
        {"1e-400", 0.0},
        {"inf", INFINITY},
        {"-Infinity", -INFINITY},
        {"+INF", INFINITY},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        // Correct rounding at the ends of the range: just above and below half the smallest
        // subnormal, and either side of the midpoint between the largest double and 2^1024.
        {"2.4703282292062328e-324", 0x1p-1074},
        {"2.4703282292062327e-324", 0.0},
        {"-1e-400", -0.0},
        {"1.7976931348623158e308", 0x1.fffffffffffffp1023},
        {"1.7976931348623159e308", INFINITY},
        {"9007199254740993", 9007199254740992.0},
        {"1e0000000000000000000001", 10.0},
        {"0.000000000000000000000000000001e30", 1.0},
        {"iNfInItY", INFINITY},
        {"1.e5", 1e5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = parse_f64(c.text);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(*r, c.value);
        EXPECT_EQ(std::signbit(*r), std::signbit(c.value));
    }
    EXPECT_TRUE(std::isnan(*parse_f64("nan")));
    EXPECT_TRUE(std::isnan(*parse_f64("-NaN")));
}

TEST(ParseFloat, RejectsTextOutsideTheGrammar) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "cannot parse float from empty string"},
        {".", "invalid float literal"},
        {"+", "invalid float literal"},
        {"-.", "invalid float literal"},
        {"e5", "invalid float literal"},
        {"1e", "invalid float literal"},
        {"1e+", "invalid float literal"},
        {"0x1p3", "invalid float literal"},
        {" 1.0", "invalid float literal"},
        {"1.0 ", "invalid float literal"},
        {"1,5", "invalid float literal"},
        {"infinit", "invalid float literal"},
        {"nana", "invalid float literal"},
        {"1.2.3", "invalid float literal"},
        {"--1", "invalid float literal"},
        {"1d0", "invalid float literal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = parse_f64(c.text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
        EXPECT_FALSE(parse_f32(c.text));
    }
}

TEST(ParseFloat, AgreesBitForBitWithStrtod) {
    // Decimals on both sides of the short-decimal path's limits: up to 20 digits, the point
    // anywhere, exponents within and beyond +-22, leading zeros and signs.
    std::mt19937_64 engine(2024);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine); };
    for (int n = 0; n < 200000; ++n) {
        std::string text = pick(0, 3) == 0 ? "-" : pick(0, 3) == 0 ? "+" : "";
        const int digits = pick(1, 20);
        const int point = pick(-1, digits);
        for (int k = 0; k < digits; ++k) {
            if (k == point) text += '.';
            text += static_cast<char>('0' + (k == 0 && pick(0, 2) == 0 ? 0 : pick(0, 9)));
        }
        if (pick(0, 1) == 1) text += (pick(0, 1) ? "e" : "E") + std::to_string(pick(-40, 40));
        SCOPED_TRACE(text);
        const auto r = parse_f64(text);
        ASSERT_TRUE(r) << r.error().message();
        ASSERT_EQ(std::bit_cast<std::uint64_t>(*r), std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)));
    }
}

TEST(ParseFloat, TakesExactlyTheGrammarFromBytesNearDigitsAndPoints) {
    // Short texts of the bytes beside '0'-'9' and '.' in ASCII, signs, exponent letters, blanks,
    // NUL and high bytes: accepted exactly when the grammar matches, with strtod's value.
    const std::regex grammar(R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
    std::string alphabet =
        "0123456789.-+eE/: \x80\xff"
        "0123456789";
    alphabet += '\0';
    std::mt19937_64 engine(9);
    for (int n = 0; n < 100000; ++n) {
        std::string text(1 + engine() % 10, ' ');
        for (char& c : text) c = alphabet[engine() % alphabet.size()];
        SCOPED_TRACE(testing::PrintToString(text));
        const auto r = parse_f64(text);
        ASSERT_EQ(r.ok(), std::regex_match(text, grammar));
        if (r) {
            const double expected = std::strtod(text.c_str(), nullptr);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(*r), std::bit_cast<std::uint64_t>(expected));
        }
    }
}

TEST(TryParse, FailsExactlyWhereTheParsersGiveAnError) {
    for (const char* text : {"",
                             "+",
                             "-",
                             "7",
                             "+7",
                             "-7",
                             "007",
                             "1.5",
                             "-2.",
                             ".25",
                             "1e3",
                             "1e",
                             "0x10",
                             " 1",
                             "1 ",
                             "nan",
                             "-inf",
                             "18446744073709551615",
                             "18446744073709551616",
                             "-9223372036854775809",
                             "9.5e-400",
                             "1.2.3",
                             "--1"}) {
        SCOPED_TRACE(text);
        const auto u = parse_int<std::uint64_t>(text);
        EXPECT_EQ(try_parse_int<std::uint64_t>(text), u ? std::optional(*u) : std::nullopt);
        const auto i = parse_int<std::int64_t>(text);
        EXPECT_EQ(try_parse_int<std::int64_t>(text), i ? std::optional(*i) : std::nullopt);
        const auto f = parse_f64(text);
        const auto g = try_parse_f64(text);
        ASSERT_EQ(g.has_value(), f.ok());
        if (g && !std::isnan(*g)) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*g), std::bit_cast<std::uint64_t>(*f));
        }
    }
}

TEST(ParseFloat, SinglePrecisionRoundsAndOverflowsAsFloat) {
    EXPECT_EQ(*parse_f32("0.1"), 0.1f);
    EXPECT_EQ(*parse_f32("1e39"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(*parse_f32("3.4028235e38"), std::numeric_limits<float>::max());
    EXPECT_EQ(*parse_f32("3.4028236e38"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(*parse_f32("1e-45"), std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(*parse_f32("7e-46"), 0.0f);
}

TEST(SaturatingCast, ClampsNanAndOutOfRange) {
    EXPECT_EQ(saturating_cast<std::uint64_t>(NAN), 0u);
    EXPECT_EQ(saturating_cast<std::uint64_t>(-3.5), 0u);
    EXPECT_EQ(saturating_cast<std::uint64_t>(1e30), UINT64_MAX);
    EXPECT_EQ(saturating_cast<std::uint64_t>(INFINITY), UINT64_MAX);
    EXPECT_EQ(saturating_cast<std::int32_t>(-1e30), INT32_MIN);
    EXPECT_EQ(saturating_cast<std::int32_t>(-2.9), -2);
    EXPECT_EQ(saturating_cast<std::uint64_t>(18446744073709549568.0), 18446744073709549568u);
}

TEST(RoundHalfAway, GivesTheBitsOfStdRound) {
    const auto same = [](double x) {
        SCOPED_TRACE(testing::Message() << std::hexfloat << x);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(round_half_away(x)), std::bit_cast<std::uint64_t>(std::round(x)));
    };
    for (const double x :
         {0.0, 0.3, 0.5, 1.5, 2.5, 0.49999999999999994, 0.5000000000000001, 1.0 - 0x1p-53, 1e-310, 0x1p52 - 0.5, 0x1p52,
          0x1p52 + 1, 0x1p53 + 2, 9.223372036854775e18, 9.3e18, 1e300, double(INFINITY), std::nan("")}) {
        same(x);
        same(-x);
    }
    std::mt19937_64 engine(5);
    std::uniform_real_distribution<double> fraction(-3.0, 3.0);
    std::uniform_real_distribution<double> wide(-1e3, 1e3);
    for (int k = 0; k < 10000; ++k) {
        same(fraction(engine));
        same(wide(engine));
    }
}

}  // namespace
}  // namespace kuvo
