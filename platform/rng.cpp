#include "platform/rng.h"

#include <cmath>
#include <cstring>
#include <random>

#include "platform/result.h"

namespace kuvo::rng {
namespace {

__extension__ typedef unsigned __int128 u128;

// xoshiro256** (Blackman and Vigna): small state, fast, good enough for geometry and shuffles.
struct Xoshiro {
    std::uint64_t s[4];

    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    void seed(std::uint64_t value) {
        // SplitMix64 spreads one word over the whole state, never all zero.
        for (auto& word : s) {
            value += 0x9e3779b97f4a7c15ULL;
            std::uint64_t z = value;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            word = z ^ (z >> 31);
        }
    }

    std::uint64_t next() {
        const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
        const std::uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        return result;
    }
};

Xoshiro& engine() {
    thread_local Xoshiro e = [] {
        Xoshiro x{};
        std::random_device os;
        x.seed((static_cast<std::uint64_t>(os()) << 32) ^ os());
        return x;
    }();
    return e;
}

}  // namespace

std::uint64_t next_u64() { return engine().next(); }

double uniform() { return static_cast<double>(next_u64() >> 11) * 0x1.0p-53; }

double uniform(double lo, double hi) {
    // lo + (hi - lo) u can round up to hi when the range is narrow next to lo's magnitude; the
    // range is half-open, so such a draw becomes the largest double below hi.
    const double x = lo + (hi - lo) * uniform();
    return x < hi || !(lo < hi) ? x : std::nextafter(hi, lo);
}

bool coin() { return (next_u64() >> 63) == 0; }

std::uint64_t below(std::uint64_t n) {
    if (n == 0) panic("rng::below: empty range [0, 0)");
    // Lemire's nearly divisionless method: unbiased without a modulo per draw.
    u128 m = static_cast<u128>(next_u64()) * n;
    auto low = static_cast<std::uint64_t>(m);
    if (low < n) {
        const std::uint64_t threshold = -n % n;
        while (low < threshold) {
            m = static_cast<u128>(next_u64()) * n;
            low = static_cast<std::uint64_t>(m);
        }
    }
    return static_cast<std::uint64_t>(m >> 64);
}

ScopedSeed::ScopedSeed(std::uint64_t seed) {
    std::memcpy(saved_, engine().s, sizeof saved_);
    engine().seed(seed);
}

ScopedSeed::~ScopedSeed() { std::memcpy(engine().s, saved_, sizeof saved_); }

}  // namespace kuvo::rng
