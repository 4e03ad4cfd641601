#include "platform/rng.h"

#include "platform/result.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace kuvo::rng {
namespace {

TEST(Rng, ScopedSeedReplaysAndRestores) {
    std::vector<std::uint64_t> first, second;
    {
        ScopedSeed seed(42);
        for (int k = 0; k < 5; ++k) first.push_back(next_u64());
    }
    const std::uint64_t outside = next_u64();
    {
        ScopedSeed seed(42);
        for (int k = 0; k < 5; ++k) second.push_back(next_u64());
    }
    EXPECT_EQ(first, second);
    EXPECT_NE(outside, first[0]);
}

TEST(Rng, UniformDrawsStayInRangeWithTheRightMean) {
    ScopedSeed seed(7);
    double sum = 0.0;
    int heads = 0;
    const int n = 200'000;
    for (int k = 0; k < n; ++k) {
        const double u = uniform();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        const double v = uniform(-0.3, 0.3);
        ASSERT_GE(v, -0.3);
        ASSERT_LT(v, 0.3);
        sum += u;
        heads += coin();
        ASSERT_LT(below(7), 7u);
    }
    EXPECT_NEAR(sum / n, 0.5, 0.005);
    EXPECT_NEAR(static_cast<double>(heads) / n, 0.5, 0.005);
}

TEST(Rng, UniformFollowsTheRawDrawAndNeverReachesTheUpperBound) {
    std::vector<std::uint64_t> raw;
    {
        ScopedSeed seed(11);
        for (int k = 0; k < 100; ++k) raw.push_back(next_u64());
    }
    ScopedSeed seed(11);
    for (const std::uint64_t r : raw) EXPECT_EQ(uniform(), static_cast<double>(r >> 11) * 0x1.0p-53);
    // Eight doubles wide next to 1e6: lo + (hi - lo) u rounds to hi for about one draw in sixteen.
    const double lo = 1e6;
    double hi = lo;
    for (int k = 0; k < 8; ++k) hi = std::nextafter(hi, 2e6);
    for (int k = 0; k < 2000; ++k) {
        const double v = uniform(lo, hi);
        ASSERT_GE(v, lo);
        ASSERT_LT(v, hi);
    }
}

TEST(Rng, BelowStaysInItsRangeAndRefusesAnEmptyOne) {
    ScopedSeed seed(5);
    std::vector<int> seen(3, 0);
    for (int k = 0; k < 300; ++k) {
        ASSERT_EQ(below(1), 0u);
        const auto v = below(3);
        ASSERT_LT(v, 3u);
        seen[v]++;
    }
    EXPECT_GT(*std::min_element(seen.begin(), seen.end()), 50);
    EXPECT_THROW(below(0), Panic);
}

TEST(Rng, ShuffleIsAPermutationAndUniform) {
    ScopedSeed seed(3);
    // Each of the 6 orders of 3 items should come up about a sixth of the time.
    std::vector<int> counts(6, 0);
    for (int trial = 0; trial < 60'000; ++trial) {
        std::vector<int> items{0, 1, 2};
        shuffle(items);
        int code = 0;
        std::vector<int> rest{0, 1, 2};
        for (int k = 0; k < 3; ++k) {
            const auto it = std::find(rest.begin(), rest.end(), items[k]);
            code = code * (3 - k) + static_cast<int>(it - rest.begin());
            rest.erase(it);
        }
        counts[code]++;
    }
    for (const int c : counts) EXPECT_NEAR(c, 10'000, 500);
}

}  // namespace
}  // namespace kuvo::rng
