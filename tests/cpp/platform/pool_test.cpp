#include "platform/pool.h"

#include "tests/cpp/scoped_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace kuvo::pool {
namespace {

TEST(ThreadCount, ParsesOnlyAnOptionalPlusAndDigits) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"8", 8}, {"+8", 8}, {"0", 0}, {"18446744073709551615", UINT64_MAX},
        {"", std::nullopt}, {"+", std::nullopt}, {"8 ", std::nullopt}, {" 8", std::nullopt},
        {"-2", std::nullopt}, {"abc", std::nullopt}, {"18446744073709551616", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_thread_count(c.text), c.value);
    }
}

TEST(ThreadCount, ZeroMeansDefaultAndLargeCountsAreClamped) {
    EXPECT_EQ(effective_threads(0), hardware_threads());
    EXPECT_EQ(effective_threads(3), 3u);
    EXPECT_EQ(effective_threads(UINT64_MAX), 4 * hardware_threads());
}

TEST(ThreadCount, EnvironmentVariableThatIsNotUtf8CountsAsAbsent) {
    const struct {
        const char* value;
        std::optional<std::uint64_t> count;
    } cases[] = {{"\xff", std::nullopt}, {"+3", 3}, {nullptr, std::nullopt}};
    for (const auto& c : cases) {
        const testing_support::ScopedEnv env("RULVA_NUM_THREADS", c.value);
        EXPECT_EQ(env_thread_count(), c.count);
    }
}

// The global pool can be made once per process; this test owns that one chance.
TEST(GlobalPool, FirstCreationWinsAndLaterRequestsFail) {
    if (global_exists()) GTEST_SKIP() << "an earlier test in this process made the pool";
    ASSERT_TRUE(init_global(3));
    EXPECT_TRUE(global_exists());
    EXPECT_EQ(global_threads(), 3u);
    const auto again = init_global(5);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "The global thread pool has already been initialized.");
    EXPECT_EQ(global_threads(), 3u);
    EXPECT_EQ(global_arena().max_concurrency(), 3);
}

// Each case runs in a fresh process, since the pool can be made only once.
TEST(GlobalPool, FirstUseSizesItselfFromTheEnvironment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* value;
        std::size_t threads;
    } cases[] = {{"2", 2}, {"+3", 3}, {"0", hardware_threads()}, {"two", hardware_threads()},
                 {"100000", 4 * hardware_threads()}, {"99999999999999999999", hardware_threads()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EXIT(
            {
                ::setenv("RULVA_NUM_THREADS", c.value, 1);
                std::_Exit(global_threads() == c.threads ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

TEST(ParallelLoops, CoverEveryIndexOnceAndReduce) {
    std::vector<std::atomic<int>> hits(10'007);
    parallel_for(hits.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) hits[k]++;
    });
    for (const auto& h : hits) ASSERT_EQ(h.load(), 1);

    const auto sum = parallel_reduce(
        std::size_t{100'000}, std::uint64_t{0},
        [](std::size_t begin, std::size_t end, std::uint64_t acc) {
            for (std::size_t k = begin; k < end; ++k) acc += k;
            return acc;
        },
        std::plus<>());
    EXPECT_EQ(sum, 99'999ull * 100'000 / 2);
    parallel_for(0, [](std::size_t, std::size_t) { FAIL(); });
}

TEST(LocalPool, RunsWithItsOwnThreadCount) {
    LocalPool local(2);
    EXPECT_EQ(local.threads(), 2u);
    std::atomic<std::size_t> total{0};
    local.parallel_for(1000, [&](std::size_t begin, std::size_t end) { total += end - begin; });
    EXPECT_EQ(total.load(), 1000u);
}

}  // namespace
}  // namespace kuvo::pool
