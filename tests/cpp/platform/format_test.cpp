/*
 * Tests how F64 values and durations are printed: fixed decimals with width, alignment and fill,
 * set spellings for NaN and inf, plain digits in the default form, the exponent form, and how
 * format_duration chooses its unit and rounds.
 */
#include "platform/format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace kuvo {
namespace {

// Precision counts digits after the point; NaN prints without a sign even from -NAN; the bare {}
// form never switches to an exponent, even for 1e21; the e form writes its exponent with no plus
// sign and no leading zeros.
TEST(FormatF64, FixedDecimalsWidthsAndSpecialValues) {
    const struct {
        const char* expected;
        std::string actual;
    } cases[] = {
        {"    1.2346", fmt::format("{:>10.4}", F64{1.23456})},
        {"1.2346    ", fmt::format("{:<10.4}", F64{1.23456})},
        {"   -0.5000", fmt::format("{:10.4}", F64{-0.5})},
        {"  2.5  ", fmt::format("{:^7.1}", F64{2.5})},
        {"       NaN", fmt::format("{:>10.4}", F64{NAN})},
        {"NaN", fmt::format("{:.4}", F64{-NAN})},
        {"inf", fmt::format("{:.2}", F64{INFINITY})},
        {"-inf      ", fmt::format("{:<10.4}", F64{-INFINITY})},
        {"1", fmt::format("{}", F64{1.0})},
        {"0.1", fmt::format("{}", F64{0.1})},
        {"-0", fmt::format("{}", F64{-0.0})},
        {"1000000000000000000000", fmt::format("{}", F64{1e21})},
        {"0.000001", fmt::format("{}", F64{1e-6})},
        {"123.456", fmt::format("{}", F64{123.456})},
        {"1.2346e10", fmt::format("{:.4e}", F64{12345678901.0})},
        {"-2.5000e10", fmt::format("{:.4e}", F64{-2.5e10})},
        {"1.5000e-7", fmt::format("{:.4e}", F64{1.5e-7})},
        {"=====1.0", fmt::format("{:=>8.1}", F64{1.0})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// The unit is picked before rounding: 999'999'999 ns is under one second, so it stays in ms and
// rounds to 1000.000ms, while 1'999'999'999 ns is already in seconds and rounds to 2.000s.
TEST(FormatDuration, PicksTheLargestUnitAtLeastOne) {
    using namespace std::chrono;
    const struct {
        nanoseconds duration;
        const char* expected;
    } cases[] = {
        {nanoseconds(0), "0.000ns"},
        {nanoseconds(999), "999.000ns"},
        {nanoseconds(1'234), "1.234µs"},
        {nanoseconds(56'789'000), "56.789ms"},
        {nanoseconds(1'234'000'000), "1.234s"},
        {nanoseconds(1'999'999'999), "2.000s"},
        {nanoseconds(999'999'999), "1000.000ms"},
        {seconds(75), "75.000s"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_duration(c.duration, 3), c.expected);
    EXPECT_EQ(format_duration(nanoseconds(1'236'000), 2), "1.24ms");
    EXPECT_EQ(format_duration(nanoseconds(1'005'000), 2), "1.01ms");  // a tie rounds up
    EXPECT_EQ(format_duration(nanoseconds(250'500), 2), "250.50µs");
    EXPECT_EQ(format_duration(nanoseconds(800), 2), "800.00ns");
    // 1500 ns is 1.5 µs, a tie with no decimals, so it rounds up to 2.
    EXPECT_EQ(format_duration(nanoseconds(1'500), 0), "2µs");
    // More digits than the unit holds are zeros, not an overflowed product.
    EXPECT_EQ(format_duration(nanoseconds(123'456'789'123), 12), "123.456789123000s");
    EXPECT_EQ(format_duration(nanoseconds(7'250), 5), "7.25000µs");
}

}  // namespace
}  // namespace kuvo
