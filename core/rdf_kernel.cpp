#include "core/rdf_kernel.h"
#include "core/rdf_kernel_internal.h"

#include <atomic>
#include <cmath>

#include "platform/numbers.h"

namespace kuvo::rdf_kernel {
namespace {

// One lane in plain arithmetic, for processors without the vector sets below.
struct Portable {
    static constexpr int kLanes = 1;
    using D = double;
    using M = bool;

    static D set1(double v) { return v; }
    static M all() { return true; }
    static M none() { return false; }
    static M first(int n) { return n > 0; }
    static D load(const double* p, M, bool) { return *p; }
    static D add(D a, D b) { return a + b; }
    static D sub(D a, D b) { return a - b; }
    static D mul(D a, D b) { return a * b; }
    static D sqrt(D a) { return std::sqrt(a); }
    // To even, by adding and removing 1.5 x 2^52 (exact below 2^51); larger values are integers.
    static D round(D a) { return std::abs(a) < 0x1p51 ? (a + 0x1.8p52) - 0x1.8p52 : a; }
    static D floor(D a) {
        const D even = round(a);
        return even > a ? even - 1.0 : even;
    }
    static D abs(D a) { return std::abs(a); }
    static M lt(D a, D b) { return a < b; }
    static M gt(D a, D b) { return a > b; }
    static M eq(D a, D b) { return a == b; }
    static D max(D a, D b) { return a > b ? a : b; }
    static D select(M m, D a, D b) { return m ? a : b; }
    static M or_(M a, M b) { return a || b; }
    static M not_(M a) { return !a; }
    static M and_(M a, M b) { return a && b; }
    static unsigned bits(M m) { return m ? 1u : 0u; }
    static std::size_t compress_store(double* out, D a, M m) {
        *out = a;
        return m ? 1 : 0;
    }
    static void store_bins(int* out, D a) { out[0] = a >= 0 && a < 0x1p31 ? static_cast<int>(a) : 0; }
};

}  // namespace
}  // namespace kuvo::rdf_kernel

#include "core/rdf_kernel_body.h"

namespace kuvo::rdf_kernel {
namespace {

bool runs(Variant variant) {
#if defined(KUVO_RDF_X86)
    __builtin_cpu_init();
    if (variant == Variant::Avx512) return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("popcnt");
    if (variant == Variant::Avx2) return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#endif
    return variant == Variant::Portable;
}

Variant widest() {
    for (const Variant variant : {Variant::Avx512, Variant::Avx2})
        if (runs(variant)) return variant;
    return Variant::Portable;
}

std::atomic<Variant>& chosen() {
    static std::atomic<Variant> variant{widest()};
    return variant;
}

}  // namespace

void fractional_image(const PairJob& job, double dx, double dy, double dz, double s[3], double e[3]) {
    const auto& inv = job.inverse;
    const auto& c = job.cell;
    double fx = dx * inv[0][0] + dy * inv[1][0] + dz * inv[2][0];
    double fy = dx * inv[0][1] + dy * inv[1][1] + dz * inv[2][1];
    double fz = dx * inv[0][2] + dy * inv[1][2] + dz * inv[2][2];
    fx -= round_half_away(fx), fy -= round_half_away(fy), fz -= round_half_away(fz);
    s[0] = fx, s[1] = fy, s[2] = fz;
    e[0] = fx * c[0][0] + fy * c[1][0] + fz * c[2][0];
    e[1] = fx * c[0][1] + fy * c[1][1] + fz * c[2][1];
    e[2] = fx * c[0][2] + fy * c[1][2] + fz * c[2][2];
}

void count_pair_exactly(const PairJob& job, const ImagedAtom& a, std::size_t slot, std::uint64_t* histogram,
                        std::uint64_t weight) {
    if (job.index[slot] == a.index) return;
    double d2 = 0.0;
    if (job.formula == Formula::Orthorhombic) {
        const double* edge = job.edge;
        double dx = a.x - job.x[slot], dy = a.y - job.y[slot], dz = a.z - job.z[slot];
        dx -= round_half_away(dx / edge[0]) * edge[0];
        dy -= round_half_away(dy / edge[1]) * edge[1];
        dz -= round_half_away(dz / edge[2]) * edge[2];
        d2 = dx * dx + dy * dy + dz * dz;
    } else {
        double f[3], e[3];
        fractional_image(job, job.x[slot] - a.x, job.y[slot] - a.y, job.z[slot] - a.z, f, e);
        d2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    }
    if (d2 < job.count_below) count_square_exactly(job, d2, histogram, weight);
}

void count_square_exactly(const PairJob& job, double d2, std::uint64_t* histogram, std::uint64_t weight) {
    const auto bin = saturating_cast<std::size_t>(std::floor(std::sqrt(d2) / job.dr));
    if (bin < job.n_bins) histogram[bin] += weight;
}

CountRanges count_ranges_portable(Shape shape) { return count_ranges_for<Portable>(shape); }

CountRanges count_ranges(Shape shape) {
    switch (chosen().load(std::memory_order_relaxed)) {
#if defined(KUVO_RDF_X86)
        case Variant::Avx512: return count_ranges_avx512(shape);
        case Variant::Avx2: return count_ranges_avx2(shape);
#endif
        default: return count_ranges_portable(shape);
    }
}

bool use_variant(Variant variant) {
    if (!runs(variant)) return false;
    chosen().store(variant, std::memory_order_relaxed);
    return true;
}

}  // namespace kuvo::rdf_kernel
