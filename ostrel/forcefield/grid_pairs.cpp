#include "ostrel/forcefield/grid_pairs.h"

#include <cmath>

#include "ostrel/forcefield/parameters.h"

namespace kuvo::ostrel {

GridAtoms GridAtoms::copy(const UffSystem& system, const NearPairs& near, const PairGrid& grid, double cutoff) {
    GridAtoms out;
    const std::size_t n = grid.atom.size();
    out.kind.resize(n);
    out.charge.resize(n);
    out.part.resize(n);
    // A system holds a handful of distinct rows; the last one found is nearly always the next.
    std::vector<const UffParams*> rows;
    std::uint32_t last = 0;
    for (std::size_t s = 0; s < n; ++s) {
        const UffAtom& atom = system.atoms[grid.atom[s]];
        out.charge[s] = atom.charge;
        out.part[s] = near.part(grid.atom[s]);
        if (rows.empty() || rows[last] != atom.params) {
            last = 0;
            while (last < rows.size() && rows[last] != atom.params) ++last;
            if (last == rows.size()) rows.push_back(atom.params);
        }
        out.kind[s] = last;
    }
    out.n_kinds = rows.size();
    out.mixed.resize(rows.size() * rows.size());
    for (std::size_t a = 0; a < rows.size(); ++a)
        for (std::size_t b = 0; b < rows.size(); ++b)
            if (rows[a] != nullptr && rows[b] != nullptr)
                out.mixed[a * rows.size() + b] = {std::sqrt(rows[a]->x1 * rows[b]->x1),
                                                  std::sqrt(rows[a]->D1 * rows[b]->D1), true};
    out.cutoff = cutoff;
    out.cutoff_sq = cutoff * cutoff;
    out.rc = std::sqrt(out.cutoff_sq);
    out.r_on = kSwitchOnFraction * out.rc;
    out.shift = DsfShift::at(cutoff);
    return out;
}

// The terms of vdw_pair and coulomb_dsf, through the same radial formulas; only the two forces of
// a pair are added together before they reach the atoms. The candidates of each atom are first
// filtered by distance without a branch, whose outcome is close to random, and the terms then run
// over the few that passed.
NonbondedEnergy grid_cell_pairs(const EvaluationInput& in, const PairGrid& grid, const GridAtoms& atoms, std::size_t x,
                                std::size_t y, std::size_t z, std::span<Vec3> forces,
                                std::vector<GridCandidate>& candidates) {
    std::array<PairGrid::Run, 38> runs;
    const std::size_t n_runs = grid.runs(x, y, z, runs);
    const std::size_t own = grid.cell_index(x, y, z);
    std::size_t most = 0;
    for (std::size_t k = 0; k < n_runs; ++k) most += runs[k].last - runs[k].first;
    if (candidates.size() < most) candidates.resize(most);
    const Vec3* position = grid.position.data();
    GridCandidate* const within = candidates.data();
    NonbondedEnergy energy;
    for (std::size_t s = grid.start[own]; s < grid.start[own + 1]; ++s) {
        std::size_t n_within = 0;
        for (std::size_t k = 0; k < n_runs; ++k) {
            const PairGrid::Run& run = runs[k];
            const Vec3 p = position[s] - run.shift;
            for (std::size_t t = run.self ? s + 1 : run.first; t < run.last; ++t) {
                const Vec3 d = p - position[t];
                const double r_sq = norm2(d);
                within[n_within] = {d, r_sq, t};
                n_within += static_cast<std::size_t>((r_sq < atoms.cutoff_sq) & (r_sq > kMinPairDistanceSq));
            }
        }
        const std::size_t i = grid.atom[s];
        const double q_i = atoms.charge[s];
        const bool charged_i = !(std::abs(q_i) < kChargeFloor);
        const GridAtoms::Mixed* mixed_i = atoms.mixed.data() + atoms.kind[s] * atoms.n_kinds;
        const std::size_t part_i = atoms.part[s];
        Vec3 f_i;
        for (std::size_t c = 0; c < n_within; ++c) {
            const auto& [d, r_sq, t] = within[c];
            const std::size_t j = grid.atom[t];
            PairScale pair;
            if (atoms.part[t] == part_i) {
                pair = i < j ? in.near.scale(i, j) : in.near.scale(j, i);
                if (pair.excluded) continue;
            }
            const double r = std::sqrt(r_sq);
            double f = 0.0;
            const GridAtoms::Mixed& m = mixed_i[atoms.kind[t]];
            if (m.present) {
                const RadialTerm lj = lj_switched(r, m.x, m.D * pair.scale, atoms.rc, atoms.r_on);
                energy.vdw += lj.energy;
                f = lj.force;
            }
            const double q_j = atoms.charge[t];
            Vec3 force = d * (f / r);
            if (charged_i && !(std::abs(q_j) < kChargeFloor)) {
                const RadialTerm dsf = damped_shifted(r, kElectrostaticFactor * (kCoulomb * q_i * q_j), atoms.shift);
                energy.electrostatic += dsf.energy;
                force += d * (dsf.force / r);
            }
            f_i += force;
            forces[t] -= force;
        }
        forces[s] += f_i;
    }
    return energy;
}

}  // namespace kuvo::ostrel
