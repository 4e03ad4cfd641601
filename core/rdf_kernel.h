// The innermost loop of the g(r) histogram: the A atoms of one cell against ranges of B slots, in
// the widest vectors the processor offers. Private to the RDF.
//
// Why three variants of one loop: on one thread the AVX2 and AVX-512 variants run about 3.3x as
// fast as the portable loop (selection and g(r) of 30,000 random atoms x 5 frames, r_max 10 A,
// 200 bins: 0.39 s portable, 0.11-0.12 s either vector variant, best of 5 runs; the medians on a
// busy shared machine gave 2.9x). AVX-512 and AVX2 measured alike. To re-measure, time one
// trajectory with each variant forced, on one worker, and compare the second number printed:
//   RULVA_NUM_THREADS=1 BENCH_RDF_KERNEL=portable build/bench/bench_rdf_tool FILE QUERY 10 200 5
//   RULVA_NUM_THREADS=1 BENCH_RDF_KERNEL=avx2 build/bench/bench_rdf_tool FILE QUERY 10 200 5
//   RULVA_NUM_THREADS=1 build/bench/bench_rdf_tool FILE QUERY 10 200 5   (the widest that runs)
// bench/compare_rdf.py makes water and Lennard-Jones trajectories to do it on, beside the peers.
//
// Every variant gives each pair exactly the bin of count_pair_exactly, which follows the formula:
// the image by dividing and rounding half away from zero, the bin by dividing the root by dr.
// The lanes either round a product where the formula divides (Round: a lane whose quotient comes
// near a half goes to count_pair_exactly) or take the image a slot carries (Image: the grid sees
// to it that of a pair's slots only the one at the formula's image can count), and they bin with
// a multiplication by 1 / dr (a square whose bin comes near an edge is binned by division).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kuvo::rdf_kernel {

// How a pair's separation is reduced to one image.
enum class Formula {
    Orthorhombic,  // d = x_i - x_j, per axis d - round(d / L) L
    Fractional,    // d = x_j - x_i, s = d C^-1, s - round(s), back through C
};

enum class Mode {
    Round,         // round each quotient
    Image,         // the image is n = k + g: the A atom's k plus the slot's g, per axis
    ImageWrapped,  // every k is 0: the slot holds the image alone (Orthorhombic: times the edge)
};

// One frame's B atoms side by side and how to measure and bin their separations.
struct PairJob {
    Formula formula = Formula::Orthorhombic;
    const double* x = nullptr;
    const double* y = nullptr;
    const double* z = nullptr;
    const std::size_t* index = nullptr;  // the atom each slot holds
    const double* image[3] = {};         // Image modes: per slot, as the mode says
    double edge[3] = {};                 // Orthorhombic: the diagonal of the cell
    double inverse_edge[3] = {};         // 1 / edge
    double cell[3][3] = {};              // Fractional: rows are lattice vectors
    double inverse[3][3] = {};
    // A pair counts when its squared separation is below this: r_max^2 for Orthorhombic, the
    // least square whose root is not below r_max for Fractional.
    double count_below = 0.0;
    double dr = 1.0;
    double inverse_dr = 1.0;
    std::size_t n_bins = 0;
};

struct ImagedAtom {
    double x = 0.0, y = 0.0, z = 0.0;
    double k[3] = {};  // Image: the floor of its fractional coordinates
    std::size_t index = 0;
};

// B slots [begin, end).
struct Range {
    std::size_t begin = 0, end = 0;
};

// Adds `weight` to the bin of every pair of each of n_atoms A atoms with a B slot of the ranges,
// and, when `own` is given, of atom k with a slot of own[k]. The histogram holds n_bins + 1
// counters: the last one takes lanes that count nothing.
using CountRanges = void (*)(const PairJob& job, const ImagedAtom* atoms, std::size_t n_atoms, const Range* own,
                             const Range* ranges, std::size_t n_ranges, std::uint64_t* histogram, std::uint64_t weight);

// The Fractional formula's image of the separation d = x_j - x_i: s = d C^-1 loses its nearest
// integers (s is left reduced) and the Cartesian image e = s C is returned through `e`.
void fractional_image(const PairJob& job, double dx, double dy, double dz, double s[3], double e[3]);

// The formula itself for one pair.
void count_pair_exactly(const PairJob& job, const ImagedAtom& a, std::size_t slot, std::uint64_t* histogram,
                        std::uint64_t weight);

// The bin of a squared distance that counts, by dividing its root by dr.
void count_square_exactly(const PairJob& job, double d2, std::uint64_t* histogram, std::uint64_t weight);

// Round is exact only while every coordinate lies within 2^19 edges (or fractional coordinate
// within 2^19) of the origin; binning by multiplication while r_max / dr is below 2^22.
inline constexpr double kMaxCellsFromOrigin = 0x1p19;
inline constexpr double kMaxBinsInReach = 0x1p22;

// What a variant is compiled for.
struct Shape {
    Formula formula = Formula::Orthorhombic;
    Mode mode = Mode::Round;
    bool lower = false;  // Fractional: the cell has zeros above its diagonal, and so has its inverse
    bool self = true;    // a range may hold the A atom itself
};

enum class Variant { Portable, Avx2, Avx512 };

// The widest variant this processor runs, chosen on first use.
CountRanges count_ranges(Shape shape);

CountRanges count_ranges_portable(Shape shape);
#if defined(KUVO_RDF_X86)
CountRanges count_ranges_avx2(Shape shape);
CountRanges count_ranges_avx512(Shape shape);
#endif

}  // namespace kuvo::rdf_kernel
