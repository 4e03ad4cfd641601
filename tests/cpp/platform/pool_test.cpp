#include "platform/pool.h"

#include "tests/cpp/scoped_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

namespace kuvo::pool {
namespace {

TEST(ThreadCount, EnvironmentVariableIsAnOptionalPlusAndDigitsInUtf8) {
    const struct {
        const char* value;
        std::optional<std::uint64_t> count;
    } cases[] = {
        {"8", 8},
        {"+8", 8},
        {"0", 0},
        {"18446744073709551615", UINT64_MAX},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"8 ", std::nullopt},
        {" 8", std::nullopt},
        {"-2", std::nullopt},
        {"abc", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"\xff", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        const testing_support::ScopedEnv env("RULVA_NUM_THREADS", c.value);
        EXPECT_EQ(env_thread_count(), c.count);
    }
}

TEST(ThreadCount, ZeroMeansDefaultAndLargeCountsAreClamped) {
    EXPECT_EQ(effective_threads(0), hardware_threads());
    EXPECT_EQ(effective_threads(3), 3u);
    EXPECT_EQ(effective_threads(UINT64_MAX), 4 * hardware_threads());
}

// The global pool can be made once per process; this test owns that one chance.
TEST(GlobalPool, FirstCreationWinsAndLaterRequestsFail) {
    if (!init_global(3)) GTEST_SKIP() << "an earlier test in this process made the pool";
    EXPECT_EQ(global_arena().max_concurrency(), 3);
    const auto again = init_global(5);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), ErrorKind::State);
    EXPECT_EQ(again.error().message(), "The global thread pool has already been initialized.");
    EXPECT_EQ(global_arena().max_concurrency(), 3);
}

// Each case runs in a fresh process, since the pool can be made only once.
TEST(GlobalPool, FirstUseSizesItselfFromTheEnvironment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int hardware = static_cast<int>(hardware_threads());
    const struct {
        const char* value;
        int threads;
    } cases[] = {{"2", 2},
                 {"+3", 3},
                 {"0", hardware},
                 {"two", hardware},
                 {"100000", 4 * hardware},
                 {"99999999999999999999", hardware}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EXIT(
            {
                ::setenv("RULVA_NUM_THREADS", c.value, 1);
                std::_Exit(global_arena().max_concurrency() == c.threads ? 0 : 1);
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
    parallel_for(0, [](std::size_t, std::size_t) { FAIL(); });

    const auto sum_of_indices = [](std::size_t begin, std::size_t end, std::uint64_t acc) {
        for (std::size_t k = begin; k < end; ++k) acc += k;
        return acc;
    };
    for (const std::size_t grain : {0, 1, 7, 100'000, 1'000'000}) {
        SCOPED_TRACE(grain);
        EXPECT_EQ(parallel_reduce(100'000, grain, std::uint64_t{0}, sum_of_indices, std::plus<>()),
                  99'999ull * 100'000 / 2);
    }
    EXPECT_EQ(parallel_reduce(0, 10, std::uint64_t{42}, sum_of_indices, std::plus<>()), 42u);
}

// Keeps what a child process wrote to its standard error, for comparison between children.
class KeepText : public testing::MatcherInterface<const std::string&> {
public:
    explicit KeepText(std::string* out) : out_(out) {}
    bool MatchAndExplain(const std::string& text, testing::MatchResultListener*) const override {
        *out_ = text;
        return true;
    }
    void DescribeTo(std::ostream* os) const override { *os << "any text"; }

private:
    std::string* out_;
};

// Terms of wildly different sizes, so that adding them in another grouping changes the last bits.
// Each worker count needs a fresh process, since the pool is made once.
TEST(ParallelLoops, FloatingReduceGivesTheSameBitsOnAnyNumberOfWorkers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* counts[] = {"1", "2", "3", "8"};
    std::vector<std::string> outputs(std::size(counts));
    for (std::size_t c = 0; c < std::size(counts); ++c) {
        EXPECT_EXIT(
            {
                ::setenv("RULVA_NUM_THREADS", counts[c], 1);
                const double sum = parallel_reduce(
                    std::size_t{200'000}, 500, 0.0,
                    [](std::size_t begin, std::size_t end, double acc) {
                        for (std::size_t k = begin; k < end; ++k)
                            acc += std::sin(static_cast<double>(k)) * std::ldexp(1.0, static_cast<int>(k % 60));
                        return acc;
                    },
                    std::plus<>());
                std::fprintf(stderr, "workers %d sum %a\n", global_arena().max_concurrency(), sum);
                std::_Exit(0);
            },
            testing::ExitedWithCode(0), testing::MakeMatcher(new KeepText(&outputs[c])));
    }
    for (std::size_t c = 0; c < std::size(counts); ++c) {
        ASSERT_EQ(outputs[c].rfind("workers " + std::string(counts[c]) + " sum ", 0), 0u) << outputs[c];
        EXPECT_EQ(outputs[c].substr(outputs[c].find(" sum ")), outputs[0].substr(outputs[0].find(" sum ")));
    }
}

TEST(LocalPool, RunsWithItsOwnThreadCount) {
    LocalPool local(2);
    std::atomic<std::size_t> total{0};
    std::atomic<int> concurrency{0};
    local.parallel_for(1000, [&](std::size_t begin, std::size_t end) {
        total += end - begin;
        concurrency = tbb::this_task_arena::max_concurrency();
    });
    EXPECT_EQ(total.load(), 1000u);
    EXPECT_EQ(concurrency.load(), 2);
}

}  // namespace
}  // namespace kuvo::pool
