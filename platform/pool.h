// The process-wide worker pool and the parallel loops that run on it.
//
// The pool is created once: explicitly with a thread count (the commands and the module's import
// do that), or on first use, sized from RULVA_NUM_THREADS. Later requests to create it fail and
// leave the existing pool in force. Its threads live until the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_arena.h>

#include "platform/result.h"

namespace kuvo::pool {

std::size_t hardware_threads();

// Worker counts as users give them: 0 means the pool's default (hardware concurrency), and
// anything above 4 x hardware concurrency is clamped to that.
std::size_t effective_threads(std::uint64_t requested);

// RULVA_NUM_THREADS as an unsigned decimal count: the whole value must be an optional single "+"
// and ASCII digits fitting 64 bits. Absent, not valid UTF-8, or anything else gives nullopt.
std::optional<std::uint64_t> parse_thread_count(std::string_view text);
std::optional<std::uint64_t> env_thread_count();

// Creates the global pool with `threads` workers (0: the default, more than 4 x hardware
// concurrency: clamped to that). oneTBB starts the worker threads on the pool's first parallel
// loop, not here. Fails when a global pool exists already; the existing pool stays.
Result<void> init_global(std::uint64_t threads);
bool global_exists();
// The global pool, created on first use from RULVA_NUM_THREADS (default size when unset or not a
// count).
tbb::task_arena& global_arena();
std::size_t global_threads();

// Runs body(begin, end) over [0, n) split into ranges, on the global pool; waits for all.
template <class Body>
void parallel_for(std::size_t n, Body&& body) {
    if (n == 0) return;
    global_arena().execute([&] {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n),
                          [&](const tbb::blocked_range<std::size_t>& r) { body(r.begin(), r.end()); });
    });
}

// Folds [0, n) in ranges: fold(begin, end, acc) -> acc over each share starting from `identity`,
// then joins shares with combine(a, b). The join order depends on the split.
template <class T, class Fold, class Combine>
T parallel_reduce(std::size_t n, T identity, Fold&& fold, Combine&& combine) {
    if (n == 0) return identity;
    T result = identity;
    global_arena().execute([&] {
        result = tbb::parallel_reduce(
            tbb::blocked_range<std::size_t>(0, n), identity,
            [&](const tbb::blocked_range<std::size_t>& r, T acc) { return fold(r.begin(), r.end(), std::move(acc)); },
            combine);
    });
    return result;
}

// A pool that lives for one scope only (the relaxation engine makes one per evaluation). The
// global pool is not touched.
class LocalPool {
public:
    explicit LocalPool(std::uint64_t threads);
    std::size_t threads() const { return threads_; }

    template <class Body>
    void parallel_for(std::size_t n, Body&& body) {
        if (n == 0) return;
        arena_.execute([&] {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n),
                              [&](const tbb::blocked_range<std::size_t>& r) { body(r.begin(), r.end()); });
        });
    }

    template <class F>
    void execute(F&& f) {
        arena_.execute(std::forward<F>(f));
    }

private:
    std::size_t threads_;
    tbb::task_arena arena_;
};

}  // namespace kuvo::pool
