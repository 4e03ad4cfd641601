// Whole-system evaluation: the path choice, the pair rules, serial against parallel, and the
// total force against the gradient of the total energy under periodic boundaries.
#include "ostrel/forcefield/energy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "ostrel/forcefield/electrostatics.h"
#include "ostrel/forcefield/interactions.h"
#include "ostrel/forcefield/van_der_waals.h"
#include "ostrel/spatial/pair_grid.h"
#include "samples/water_box.h"
#include "tests/cpp/scoped_env.h"

namespace kuvo::ostrel {
namespace {

using testing_support::ScopedEnv;

TEST(PlanEvaluation, ChoosesThePathAndReadsTheEnvironmentOnlyForLargeSystems) {
    const struct {
        std::uint64_t num_threads;
        std::size_t atoms;
        const char* env;  // nullptr: unset
        bool parallel;
        std::uint64_t workers;
    } cases[] = {
        {1, 50000, "8", false, 1},
        {0, 999, "8", false, 1},
        {0, 1000, "8", true, 8},
        {0, 1000, "+8", true, 8},
        {0, 1000, "8 ", true, 4},
        {0, 1000, "-2", true, 4},
        {0, 1000, "", true, 4},
        {0, 1000, "abc", true, 4},
        {0, 1000, "+", true, 4},
        {0, 1000, "0", true, 0},
        {0, 1000, nullptr, true, 4},
        {2, 3, "8", true, 2},
        {0, 1000, "99999999999999999999", true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.num_threads << " threads, " << c.atoms << " atoms, env "
                                        << (c.env ? c.env : "(unset)"));
        const ScopedEnv env("RULVA_NUM_THREADS", c.env);
        const EvaluationPlan plan = plan_evaluation(c.num_threads, c.atoms);
        EXPECT_EQ(plan.parallel, c.parallel);
        EXPECT_EQ(plan.workers, c.workers);
    }
}

UffSystem make(PbcCell cell, std::vector<std::pair<std::uint64_t, Vec3>> atoms, std::vector<UffBond> bonds,
               std::vector<double> charges = {}) {
    std::vector<UffAtom> list;
    for (std::size_t k = 0; k < atoms.size(); ++k) {
        list.emplace_back(atoms[k].first, atoms[k].second);
        if (k < charges.size()) list.back().charge = charges[k];
    }
    return UffSystem::create(std::move(cell), std::move(list), std::move(bonds));
}

TEST(ComputeEnergyForces, ScalesNonBondedPairsByTheirBondDistance) {
    // Four atoms in a chain, charges only on the ends of the tested pair.
    const std::vector<std::pair<std::uint64_t, Vec3>> chain{
        {6, {0, 0, 0}}, {6, {1.5, 0, 0}}, {6, {1.5, 1.5, 0}}, {6, {3.0, 1.5, 0.2}}};
    const std::vector<UffBond> bonds{{0, 1, 1.0f}, {1, 2, 1.0f}, {2, 3, 1.0f}};
    const struct {
        std::size_t other;
        double vdw_scale;
        bool coulomb;
    } cases[] = {{1, 0.0, false}, {2, 0.1, true}, {3, 0.5, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.other);
        std::vector<double> charges(4, 0.0);
        charges[0] = 1.0, charges[c.other] = -1.0;
        UffSystem system = make(PbcCell::none(), chain, bonds, charges);
        const EnergyBreakdown e = compute_energy_forces(system, 1, 6.0);
        const Vec3 d = chain[0].second - chain[c.other].second;
        const auto coulomb = coulomb_dsf(d, 1.0, -1.0, 6.0, 0.5);
        EXPECT_NEAR(e.electrostatic, c.coulomb ? coulomb->energy : 0.0, 1e-12);
        // The only other non-bonded pair of the chain is 1-3 (atoms 1 and 3).
        const auto c3 = find_uff_row("C_3");
        const double others =
            vdw_pair(chain[1].second - chain[3].second, c3, c3, 36.0, 0.1)->energy +
            (c.other == 3 ? 0.0 : vdw_pair(chain[0].second - chain[3].second, c3, c3, 36.0, 0.5)->energy) +
            (c.other == 2 ? 0.0 : vdw_pair(chain[0].second - chain[2].second, c3, c3, 36.0, 0.1)->energy);
        const double tested = c.vdw_scale == 0.0 ? 0.0 : vdw_pair(d, c3, c3, 36.0, c.vdw_scale)->energy;
        EXPECT_NEAR(e.vdw, tested + others, 1e-12);
    }
}

TEST(ComputeEnergyForces, UnbondedUnchargedAtomsHaveOnlyVanDerWaalsEnergy) {
    UffSystem system = make(PbcCell::none(), {{18, {0, 0, 0}}, {18, {3.5, 0, 0}}, {18, {0, 3.9, 0}}}, {});
    const EnergyBreakdown e = compute_energy_forces(system, 1, 6.0);
    EXPECT_EQ(e.bond, 0.0);
    EXPECT_EQ(e.angle, 0.0);
    EXPECT_EQ(e.torsion, 0.0);
    EXPECT_EQ(e.electrostatic, 0.0);
    EXPECT_LT(e.vdw, 0.0);
    EXPECT_EQ(e.total, e.vdw);
}

// Propanol-like chain plus an aromatic ring, with charges, in a tilted cell and straddling its
// boundary, so that every term and every minimum image is exercised.
UffSystem mixed_molecule(const PbcCell& cell) {
    std::vector<std::pair<std::uint64_t, Vec3>> atoms{
        {6, {0.0, 0.0, 0.0}}, {6, {1.52, 0.1, 0.0}},  {6, {2.1, 1.5, 0.2}},  {8, {3.5, 1.5, 0.3}},
        {1, {4.0, 2.3, 0.2}}, {1, {-0.4, -1.0, 0.1}}, {1, {-0.4, 0.5, 0.9}}, {1, {-0.3, 0.6, -0.8}},
        {6, {0.0, 4.0, 3.0}}, {6, {1.4, 4.0, 3.1}},   {6, {2.1, 5.2, 3.0}},  {6, {1.4, 6.4, 2.9}},
        {6, {0.0, 6.4, 3.0}}, {6, {-0.7, 5.2, 3.2}},  {7, {-2.1, 5.1, 3.3}},
    };
    // Shifted and wrapped, the molecule straddles the cell's faces: bonds cross the boundary.
    const Vec3 shift{-1.2, -0.6, -0.4};
    for (auto& a : atoms) a.second = cell.wrap(a.second + shift);
    std::vector<UffBond> bonds{{0, 1, 1.0f},   {1, 2, 1.0f},   {2, 3, 1.0f},  {3, 4, 1.0f},  {0, 5, 1.0f},
                               {0, 6, 1.0f},   {0, 7, 1.0f},   {8, 9, 1.5f},  {9, 10, 1.5f}, {10, 11, 1.5f},
                               {11, 12, 1.5f}, {12, 13, 1.5f}, {13, 8, 1.5f}, {13, 14, 1.0f}};
    std::vector<double> charges{-0.1, -0.05, 0.12, -0.6, 0.4, 0.05, 0.05, 0.05, 0, 0, 0.1, 0, 0, 0.15, -0.17};
    return make(cell, atoms, bonds, charges);
}

const PbcCell kTilted = PbcCell::triclinic({Vec3{12.0, 0, 0}, Vec3{3.0, 11.5, 0}, Vec3{-2.0, 2.5, 11.0}});

TEST(ComputeEnergyForces, ForcesAreTheGradientOfTheEnergyUnderPeriodicBoundaries) {
    UffSystem system = mixed_molecule(kTilted);
    // The planarity forces ignore how the plane's normal moves; take those centers out so that
    // what remains is an exact gradient.
    for (UffAtom& atom : system.atoms)
        if (atom.label == "C_R") atom.label = "C_R(no planarity)";
    // Likewise the damped shifted force is the gradient of the shifted potential only up to the
    // constant force shift, which the energy leaves out.
    for (UffAtom& atom : system.atoms) atom.charge = 0.0;
    compute_energy_forces(system, 1, 6.0);
    const double h = 1e-6;
    for (std::size_t a = 0; a < system.atoms.size(); ++a)
        for (std::size_t k = 0; k < 3; ++k) {
            UffSystem plus = system, minus = system;
            plus.atoms[a].position[k] += h;
            minus.atoms[a].position[k] -= h;
            const double derivative =
                (compute_energy_forces(plus, 1, 6.0).total - compute_energy_forces(minus, 1, 6.0).total) / (2 * h);
            EXPECT_NEAR(system.atoms[a].force[k], -derivative, 2e-4) << "atom " << a << " axis " << k;
        }
}

TEST(ComputeEnergyForces, EnergyIgnoresALatticeShiftOfOneAtom) {
    UffSystem system = mixed_molecule(kTilted);
    const double before = compute_energy_forces(system, 1, 6.0).total;
    system.atoms[3].position += kTilted.matrix[0] - kTilted.matrix[2] * 2.0;
    EXPECT_NEAR(compute_energy_forces(system, 1, 6.0).total, before, 1e-9 * std::abs(before));
}

// The mixed molecule repeated on a grid 9 Angstrom apart and jittered: 15 atoms and 14 bonds a
// copy, in a tilted periodic cell (or none) that holds the grid.
UffSystem many_molecules(std::size_t copies_per_axis, bool periodic = true) {
    const double spacing = 9.0;
    const double edge = spacing * static_cast<double>(copies_per_axis);
    const PbcCell cell =
        periodic ? PbcCell::triclinic({Vec3{edge, 0, 0}, Vec3{1.0, edge, 0}, Vec3{0, -2.0, edge}}) : PbcCell::none();
    const UffSystem one = mixed_molecule(PbcCell::none());
    std::mt19937_64 engine(5);
    std::uniform_real_distribution<double> jitter(-0.05, 0.05);
    std::vector<UffAtom> atoms;
    std::vector<UffBond> bonds;
    for (std::size_t x = 0; x < copies_per_axis; ++x)
        for (std::size_t y = 0; y < copies_per_axis; ++y)
            for (std::size_t z = 0; z < copies_per_axis; ++z) {
                const std::size_t first = atoms.size();
                const Vec3 origin = Vec3{double(x), double(y), double(z)} * spacing;
                for (UffAtom atom : one.atoms) {
                    atom.position += origin + Vec3{jitter(engine), jitter(engine), jitter(engine)};
                    atoms.push_back(atom);
                }
                for (UffBond bond : one.bonds) bonds.push_back({bond.i + first, bond.j + first, bond.order});
            }
    return UffSystem::create(cell, std::move(atoms), std::move(bonds));
}

// The same system with its atoms renumbered at random: bonded atoms end up far apart in the list
// and neighbors in space anywhere in it.
UffSystem renumbered(const UffSystem& system) {
    std::vector<std::size_t> to(system.atoms.size());
    for (std::size_t a = 0; a < to.size(); ++a) to[a] = a;
    std::shuffle(to.begin(), to.end(), std::mt19937_64(8));
    std::vector<UffAtom> atoms(system.atoms.size());
    for (std::size_t a = 0; a < to.size(); ++a) atoms[to[a]] = system.atoms[a];
    std::vector<UffBond> bonds;
    for (const UffBond& bond : system.bonds) bonds.push_back({to[bond.i], to[bond.j], bond.order});
    return UffSystem::create(system.cell, std::move(atoms), std::move(bonds));
}

// per_axis^3 waters 3.1 Angstrom apart, jittered, in the cell `rows`.
UffSystem water_box(std::size_t per_axis, const Mat3& rows) {
    return testing_support::water_box(per_axis * per_axis * per_axis, per_axis, rows, 0.1, 11);
}

// Every term the plain way: each bonded item in turn, and every pair of atoms by minimum image and
// the bond-graph search of pair_scale, without a grid.
EnergyBreakdown all_pairs_reference(const UffSystem& system, double cutoff, std::vector<Vec3>& forces) {
    const BondGraph graph(system.atoms.size(), system.bonds);
    const EvaluationInput in{system, graph.neighbors, graph.near};
    const std::size_t n = system.atoms.size();
    forces.assign(n, Vec3{});
    EnergyBreakdown e;
    for (std::size_t k = 0; k < system.bonds.size(); ++k) e.bond += bond_interaction(in, k, forces);
    for (std::size_t c = 0; c < n; ++c) e.angle += angle_interactions(in, c, forces);
    for (std::size_t k = 0; k < system.bonds.size(); ++k) e.torsion += torsion_interactions(in, k, forces);
    for (std::size_t c = 0; c < n; ++c) e.torsion += planarity_interaction(in, c, forces);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            const UffAtom &a = system.atoms[i], &b = system.atoms[j];
            const Vec3 d = system.cell.min_image(a.position, b.position);
            // Both terms give nothing from the cutoff on; the graph search is the slow part.
            if (!(norm2(d) < cutoff * cutoff)) continue;
            const PairScale pair = pair_scale(i, j, graph.neighbors);
            if (pair.excluded) continue;
            auto add = [&](const std::optional<TermResult>& term, double& sum) {
                if (!term) return;
                forces[i] += term->forces[0];
                forces[j] += term->forces[1];
                sum += term->energy;
            };
            add(vdw_pair(d, a.params, b.params, cutoff * cutoff, pair.scale), e.vdw);
            add(coulomb_dsf(d, a.charge, b.charge, cutoff, 0.5), e.electrostatic);
        }
    e.total = e.bond + e.angle + e.torsion + e.vdw + e.electrostatic;
    return e;
}

// Large enough that every job is split (more bonds and atoms than one chunk takes, more grid cells
// than one box), with charges, in cubic, tilted, small and non-periodic cells.
TEST(ComputeEnergyForces, MatchesAnAllPairsSumAndGivesTheSameBitsForEveryWorkerCount) {
    const double edge = 27.9;
    const struct {
        const char* name;
        UffSystem system;
        bool gridded;  // by the half-cutoff grid with image shifts, rather than the cell list
    } cases[] = {
        {"waters, cube", water_box(9, {Vec3{edge, 0, 0}, Vec3{0, edge, 0}, Vec3{0, 0, edge}}), true},
        {"waters, tilted", water_box(9, {Vec3{edge, 0, 0}, Vec3{7.0, edge, 0}, Vec3{-5.0, 6.0, edge}}), true},
        {"waters, cell under two cutoffs across",
         water_box(4, {Vec3{11.6, 0, 0}, Vec3{2.0, 11.6, 0}, Vec3{0, 0, 11.6}}), false},
        {"molecules, atoms renumbered", renumbered(many_molecules(6)), true},
        {"molecules, no periodicity", many_molecules(6, false), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PairGrid::serves(c.system.cell, 6.0), c.gridded);
        std::vector<Vec3> expected;
        const EnergyBreakdown reference = all_pairs_reference(c.system, 6.0, expected);
        std::vector<UffSystem> runs;
        std::vector<EnergyBreakdown> energies;
        for (const std::uint64_t threads : {1, 2, 3, 8}) {
            UffSystem run = c.system;
            energies.push_back(compute_energy_forces(run, threads, 6.0));
            runs.push_back(std::move(run));
        }
        const double components[][2] = {{reference.bond, energies[0].bond},
                                        {reference.angle, energies[0].angle},
                                        {reference.torsion, energies[0].torsion},
                                        {reference.vdw, energies[0].vdw},
                                        {reference.electrostatic, energies[0].electrostatic},
                                        {reference.total, energies[0].total}};
        for (const auto& pair : components) EXPECT_NEAR(pair[1], pair[0], 1e-9 * std::abs(pair[0]));
        for (std::size_t a = 0; a < expected.size(); ++a)
            for (std::size_t k = 0; k < 3; ++k)
                ASSERT_NEAR(runs[0].atoms[a].force[k], expected[a][k], 1e-9 * (1 + std::abs(expected[a][k])))
                    << "atom " << a;
        for (std::size_t r = 1; r < runs.size(); ++r) {
            EXPECT_EQ(energies[r], energies[0]);
            for (std::size_t a = 0; a < expected.size(); ++a)
                ASSERT_EQ(runs[r].atoms[a].force, runs[0].atoms[a].force) << "atom " << a;
        }
    }
}

}  // namespace
}  // namespace kuvo::ostrel
