// The per-thread random generator: a 64-bit engine seeded from the operating system. There is no
// user-visible seed; tests replay a case by installing a fixed engine with ScopedSeed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kuvo::rng {

std::uint64_t next_u64();

// Uniform in [0, 1): (raw >> 11) * 2^-53.
double uniform();
// Uniform in [lo, hi).
double uniform(double lo, double hi);
// A fair coin: true when the highest bit of a fresh draw is clear.
bool coin();
// Uniform integer in [0, n). The range [0, 0) holds no integer, so n = 0 is a caller's bug and
// panics instead of returning a value outside the range.
std::uint64_t below(std::uint64_t n);

template <class T>
void shuffle(std::vector<T>& items) {
    for (std::size_t k = items.size(); k > 1; --k) {
        const auto j = static_cast<std::size_t>(below(k));
        using std::swap;
        swap(items[k - 1], items[j]);
    }
}

// Replaces this thread's engine by one with a fixed seed for the guard's lifetime.
class ScopedSeed {
public:
    explicit ScopedSeed(std::uint64_t seed);
    ~ScopedSeed();
    ScopedSeed(const ScopedSeed&) = delete;
    ScopedSeed& operator=(const ScopedSeed&) = delete;

private:
    std::uint64_t saved_[4];
};

}  // namespace kuvo::rng
