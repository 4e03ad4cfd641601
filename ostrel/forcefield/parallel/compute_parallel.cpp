#include "ostrel/forcefield/parallel/compute_parallel.h"

#include <algorithm>
#include <vector>

#include "ostrel/forcefield/interactions.h"

namespace kuvo::ostrel {
namespace {

// Chunks hold at least kGrain items and number at most kMaxChunks: enough to balance a few
// dozen workers while keeping the per-chunk force buffers (one entry per atom each) small.
constexpr std::size_t kGrain = 256;
constexpr std::size_t kMaxChunks = 32;

struct ChunkBuffers {
    std::size_t n_atoms = 0;
    std::size_t n_chunks = 0;
    std::vector<Vec3> forces;  // n_chunks x n_atoms
    std::vector<double> energy;
    std::vector<double> energy2;

    std::span<Vec3> chunk(std::size_t k) { return {forces.data() + k * n_atoms, n_atoms}; }
};

// Runs item(k, forces) -> (energy, energy2) over [0, n_items) in chunks, then adds the chunk
// buffers into `total_forces` per atom in chunk order. Returns the two energies summed in chunk
// order.
template <class Item>
std::pair<double, double> run_job(pool::LocalPool& workers, ChunkBuffers& buffers, std::size_t n_items,
                                  std::span<Vec3> total_forces, Item&& item) {
    if (n_items == 0) return {0.0, 0.0};
    const std::size_t n_chunks = std::clamp<std::size_t>((n_items + kGrain - 1) / kGrain, 1, kMaxChunks);
    buffers.n_chunks = n_chunks;
    // Each worker zeroes its own chunks: zeroing them all here, on the calling thread, took a
    // good part of a parallel evaluation's time.
    buffers.forces.resize(n_chunks * buffers.n_atoms);
    buffers.energy.assign(n_chunks, 0.0);
    buffers.energy2.assign(n_chunks, 0.0);
    workers.parallel_for(n_chunks, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const std::size_t first = k * n_items / n_chunks, last = (k + 1) * n_items / n_chunks;
            const std::span<Vec3> forces = buffers.chunk(k);
            std::fill(forces.begin(), forces.end(), Vec3{});
            for (std::size_t it = first; it < last; ++it) {
                const auto [e1, e2] = item(it, forces);
                buffers.energy[k] += e1;
                buffers.energy2[k] += e2;
            }
        }
    });
    // Each atom's sum is written by one iteration, in chunk order.
    workers.parallel_for(buffers.n_atoms, [&](std::size_t begin, std::size_t end) {
        for (std::size_t a = begin; a < end; ++a) {
            Vec3 sum;
            for (std::size_t k = 0; k < n_chunks; ++k) sum += buffers.forces[k * buffers.n_atoms + a];
            total_forces[a] += sum;
        }
    });
    std::pair<double, double> energy{0.0, 0.0};
    for (std::size_t k = 0; k < n_chunks; ++k) {
        energy.first += buffers.energy[k];
        energy.second += buffers.energy2[k];
    }
    return energy;
}

}  // namespace

EnergyBreakdown compute_parallel(UffSystem& system, double cutoff, pool::LocalPool& workers,
                                 const BondGraph& graph) {
    const std::size_t n = system.atoms.size();
    const EvaluationInput in{system, graph.neighbours, graph.near};
    std::vector<Vec3> forces(n);
    ChunkBuffers buffers;
    buffers.n_atoms = n;
    const std::size_t n_bonds = system.bonds.size();

    EnergyBreakdown e;
    e.bond = run_job(workers, buffers, n_bonds, forces, [&](std::size_t k, std::span<Vec3> f) {
                 return std::pair{bond_interaction(in, k, f), 0.0};
             }).first;
    e.angle = run_job(workers, buffers, n, forces, [&](std::size_t c, std::span<Vec3> f) {
                  return std::pair{angle_interactions(in, c, f), 0.0};
              }).first;
    e.torsion = run_job(workers, buffers, n_bonds, forces, [&](std::size_t k, std::span<Vec3> f) {
                    return std::pair{torsion_interactions(in, k, f), 0.0};
                }).first;
    e.torsion += run_job(workers, buffers, n, forces, [&](std::size_t c, std::span<Vec3> f) {
                     return std::pair{planarity_interaction(in, c, f), 0.0};
                 }).first;

    std::vector<Vec3> positions(n);
    for (std::size_t a = 0; a < n; ++a) positions[a] = system.atoms[a].position;
    if (n > 0) {
        const CellList cells = CellList::build(positions, system.cell, cutoff);
        const auto [vdw, electrostatic] =
            run_job(workers, buffers, n, forces, [&](std::size_t i, std::span<Vec3> f) {
                thread_local CellList::AboveCache candidates;
                const NonbondedEnergy pair = nonbonded_interactions(in, cells, positions, i, cutoff, f, candidates);
                return std::pair{pair.vdw, pair.electrostatic};
            });
        e.vdw = vdw;
        e.electrostatic = electrostatic;
    }
    e.total = e.bond + e.angle + e.torsion + e.vdw + e.electrostatic;
    for (std::size_t a = 0; a < n; ++a) system.atoms[a].force = forces[a];
    return e;
}

}  // namespace kuvo::ostrel
