// The relaxation engine on a box read from a MOL2 file (with its cell), for
// compare_lammps_relax.py, which sets up the same box in LAMMPS:
//
//   bench_relax_tool terms BOX.mol2          the typed atoms and every bonded term with the
//                                            coefficients of LAMMPS's matching styles
//   bench_relax_tool eval BOX.mol2 T R OUT   R evaluations on T workers (1: the calling thread);
//                                            the fastest time, the energies, forces into OUT
//   bench_relax_tool relax BOX.mol2 T F N    FIRE on T workers to threshold F in N steps at most;
//                                            time, evaluations and the last Fmax
//
// Cutoff 6 Angstrom throughout. Numbers are written with 17 significant digits.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "core/builder/relax.h"
#include "core/builder/relax_internal.h"
#include "ostrel/forcefield/angle_bend.h"
#include "ostrel/forcefield/bond_stretch.h"
#include "ostrel/forcefield/parameters.h"
#include "ostrel/forcefield/planarity.h"
#include "ostrel/forcefield/torsion.h"
#include "ostrel/ostrel.h"
#include "ostrel/spatial/pair_scale.h"
#include "parsers/mol2.h"

using namespace kuvo;
using namespace kuvo::ostrel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kCutoff = 6.0;

ostrel::UffSystem read_box(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    auto system = parse_mol2_system(text.str());
    if (!system) {
        std::fprintf(stderr, "%s\n", system.error().message().c_str());
        std::exit(1);
    }
    return to_uff_system(*system);
}

// LAMMPS's cosine/squared K (K (cos t - cos t0)^2), or cosine's K (K (1 + cos t)) for a linear
// center, read off kuvo's own angle term: at t = 180 degrees the first is K (1 + cos t0)^2, and at
// t = 0 the second is 2 K.
void print_angle(const UffSystem& system, std::size_t a, std::size_t c, std::size_t b) {
    const UffParams* center = system.atoms[c].params;
    const UffParams* end_a = system.atoms[a].params;
    const UffParams* end_b = system.atoms[b].params;
    if (!center || !end_a || !end_b) return;
    const bool linear = std::abs(center->theta0 - 180.0) < 1e-4 * kDegreesPerRadian;
    if (linear) {
        const double e = angle_bend(end_a, center, end_b, Vec3{1, 0, 0}, Vec3{1, 0, 0})->energy;
        std::printf("%zu %zu %zu cosine %.17g 180\n", a, c, b, e / 2);
        return;
    }
    const double u = std::cos(center->theta0 * kRadiansPerDegree);
    const double e = angle_bend(end_a, center, end_b, Vec3{1, 0, 0}, Vec3{-1, 0, 0})->energy;
    std::printf("%zu %zu %zu cosine/squared %.17g %.17g\n", a, c, b, e / ((1 + u) * (1 + u)), center->theta0);
}

// LAMMPS's harmonic dihedral K [1 + d cos(n phi)], read off kuvo's torsion at phi = 0 (n = 3,
// energy V) or phi = 90 degrees (n = 2, energy V).
void print_torsion(const UffSystem& system, const NeighborLists& lists, std::size_t bond, std::size_t a,
                   std::size_t d) {
    const UffBond& central = system.bonds[bond];
    const UffParams* b = system.atoms[central.i].params;
    const UffParams* c = system.atoms[central.j].params;
    const std::size_t count = torsions_about_bond(central.i, central.j, lists[central.i], lists[central.j]);
    const bool two_fold = central.order > 1.2f;
    const Vec3 b1{0, -1, 0}, b2{1, 0, 0}, b3 = two_fold ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
    const auto term = torsion_term(b1, b2, b3, b, c, central.order, count);
    const double V = term ? term->energy : 0.0;
    if (V == 0.0) return;
    std::printf("%zu %zu %zu %zu %.17g %d %d\n", a, central.i, central.j, d, V / 2, two_fold ? -1 : 1,
                two_fold ? 2 : 3);
}

int terms(const char* path) {
    const UffSystem system = read_box(path);
    const auto& m = system.cell.matrix;
    std::printf("cell %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", m[0].x, m[0].y, m[0].z, m[1].x, m[1].y,
                m[1].z, m[2].x, m[2].y, m[2].z);
    std::printf("atoms %zu\n", system.atoms.size());
    for (const UffAtom& atom : system.atoms)
        std::printf("%s %.17g %.17g %.17g %.17g %.17g %.17g\n", atom.label.c_str(), atom.charge,
                    atom.params ? atom.params->x1 : 0.0, atom.params ? atom.params->D1 : 0.0, atom.position.x,
                    atom.position.y, atom.position.z);
    std::printf("bonds %zu\n", system.bonds.size());
    for (const UffBond& bond : system.bonds) {
        const UffParams* i = system.atoms[bond.i].params;
        const UffParams* j = system.atoms[bond.j].params;
        const double r0 = i && j ? bond_rest_length(*i, *j, bond.order) : 0.0;
        std::printf("%zu %zu %.17g %.17g\n", bond.i, bond.j, r0, i && j ? bond_force_constant(*i, *j, r0) : 0.0);
    }
    const NeighborLists lists = NeighborLists::from_bonds(system.atoms.size(), system.bonds);
    std::printf("angles\n");
    for (std::size_t c = 0; c < system.atoms.size(); ++c)
        for (std::size_t s = 0; s < lists[c].size(); ++s)
            for (std::size_t t = s + 1; t < lists[c].size(); ++t) print_angle(system, lists[c][s], c, lists[c][t]);
    std::printf("dihedrals\n");
    for (std::size_t k = 0; k < system.bonds.size(); ++k)
        for (const std::size_t a : lists[system.bonds[k].i]) {
            if (a == system.bonds[k].j) continue;
            for (const std::size_t d : lists[system.bonds[k].j])
                if (d != system.bonds[k].i && d != a) print_torsion(system, lists, k, a, d);
        }
    std::size_t planar = 0;
    for (std::size_t c = 0; c < system.atoms.size(); ++c)
        planar += lists[c].size() == 3 && is_planar_center(system.atoms[c].label);
    std::printf("planarity %zu\nend\n", planar);
    return 0;
}

int eval(const char* path, std::uint64_t threads, int repeats, const char* out) {
    UffSystem system = read_box(path);
    const BondGraph graph(system.atoms.size(), system.bonds);
    double best = std::numeric_limits<double>::infinity();
    EnergyBreakdown e;
    for (int r = 0; r < repeats; ++r) {
        const auto start = Clock::now();
        e = compute_energy_forces(system, threads, kCutoff, graph);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::printf("seconds %.9g\nenergy %.17g %.17g %.17g %.17g %.17g %.17g\n", best, e.bond, e.angle, e.torsion, e.vdw,
                e.electrostatic, e.total);
    std::FILE* file = std::fopen(out, "w");
    for (const UffAtom& atom : system.atoms)
        std::fprintf(file, "%.17g %.17g %.17g\n", atom.force.x, atom.force.y, atom.force.z);
    std::fclose(file);
    return 0;
}

int relax(const char* path, std::uint64_t threads, double threshold, std::uint64_t steps) {
    UffSystem system = read_box(path);
    std::uint64_t evaluations = 0;
    double last_fmax = 0.0, last_total = 0.0;
    RelaxOptions options;
    options.max_steps = steps;
    options.threshold = threshold;
    options.num_threads = threads;
    options.cutoff = kCutoff;
    options.history_size = 10;
    options.max_displacement = 0.2;
    options.progress = [&](std::uint64_t, double fmax, double total) {
        ++evaluations;
        last_fmax = fmax;
        last_total = total;
    };
    const auto start = Clock::now();
    optimize(options, system);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("seconds %.9g\nevaluations %llu\nfmax %.17g\nenergy %.17g\n", seconds,
                static_cast<unsigned long long>(evaluations), last_fmax, last_total);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "terms" && argc == 3) return terms(argv[2]);
    if (command == "eval" && argc == 6)
        return eval(argv[2], std::strtoull(argv[3], nullptr, 10), std::atoi(argv[4]), argv[5]);
    if (command == "relax" && argc == 6)
        return relax(argv[2], std::strtoull(argv[3], nullptr, 10), std::strtod(argv[4], nullptr),
                     std::strtoull(argv[5], nullptr, 10));
    std::fprintf(stderr, "usage: %s terms|eval|relax BOX.mol2 ...\n", argv[0]);
    return 2;
}
