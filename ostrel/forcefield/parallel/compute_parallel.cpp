#include "ostrel/forcefield/parallel/compute_parallel.h"

#include <algorithm>
#include <array>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "ostrel/forcefield/interactions.h"

namespace kuvo::ostrel {
namespace {

// Bonded work is cut into chunks of kBondedGrain items (bonds, or atoms as centres).
constexpr std::size_t kBondedGrain = 2048;
// Non-bonded work is cut into boxes of w x w x w grid cells, w as large as still gives at least
// kMinBlocks boxes: enough for the largest pools to balance, while few atoms of a box's
// surroundings take forces from it.
constexpr std::size_t kMinBlocks = 96;

// What one worker thread writes into while it runs a task: a force entry per atom (by atom index
// for bonded chunks, in the cell list's order for boxes), all zero between tasks, and for every
// atom and grid cell the last task that listed it.
struct Scratch {
    std::vector<Vec3> forces;
    std::vector<std::size_t> atom_mark;  // task index + 1; 0 for none
    std::vector<std::size_t> cell_mark;
};

// A chunk of bonds (stretch and torsions about them) or of atoms (angles and planarity centred
// on them), with the forces it produced: forces[k] acts on atoms[k].
struct BondedChunk {
    std::vector<std::size_t> atoms;
    std::vector<Vec3> forces;
    double bond = 0.0, angle = 0.0, torsion = 0.0, planarity = 0.0;
};

// A box of grid cells, whose atoms' non-bonded pairs it evaluates, with the forces it produced:
// `cells` lists each grid cell it reached with where that cell's atoms start in `forces`, one
// entry per atom in the cell's order.
struct NonbondedBlock {
    std::array<std::size_t, 3> lo{}, hi{};  // grid-cell range per axis
    std::vector<std::pair<std::size_t, std::size_t>> cells;
    std::vector<Vec3> forces;
    double vdw = 0.0, electrostatic = 0.0;
};

// The boxes depend only on the grid, never on the number of workers.
std::vector<NonbondedBlock> make_blocks(const CellList& cells) {
    const std::array<std::size_t, 3> counts{cells.nx, cells.ny, cells.nz};
    auto parts_for = [&](std::size_t w) {
        std::array<std::size_t, 3> p{};
        for (std::size_t k = 0; k < 3; ++k) p[k] = (counts[k] + w - 1) / w;
        return p;
    };
    std::size_t w = std::max({counts[0], counts[1], counts[2]});
    for (; w > 1; --w) {
        const auto p = parts_for(w);
        if (p[0] * p[1] * p[2] >= kMinBlocks) break;
    }
    const std::array<std::size_t, 3> parts = parts_for(w);
    std::vector<NonbondedBlock> blocks(parts[0] * parts[1] * parts[2]);
    std::size_t b = 0;
    for (std::size_t x = 0; x < parts[0]; ++x)
        for (std::size_t y = 0; y < parts[1]; ++y)
            for (std::size_t z = 0; z < parts[2]; ++z, ++b) {
                const std::array<std::size_t, 3> at{x, y, z};
                for (std::size_t k = 0; k < 3; ++k) {
                    blocks[b].lo[k] = at[k] * counts[k] / parts[k];
                    blocks[b].hi[k] = (at[k] + 1) * counts[k] / parts[k];
                }
            }
    return blocks;
}

// Lists `atom` and its bonded neighbors (all a term centred on it, or on a bond from it, can
// move) in the chunk, once each.
void reach(const NeighborLists& neighbors, std::size_t atom, std::size_t mark, Scratch& scratch, BondedChunk& chunk) {
    auto add = [&](std::size_t a) {
        if (scratch.atom_mark[a] == mark) return;
        scratch.atom_mark[a] = mark;
        chunk.atoms.push_back(a);
    };
    add(atom);
    for (const std::size_t other : neighbors[atom]) add(other);
}

// Moves the scratch forces of the chunk's atoms into the chunk, leaving the scratch zero.
void take_forces(Scratch& scratch, BondedChunk& chunk) {
    chunk.forces.resize(chunk.atoms.size());
    for (std::size_t k = 0; k < chunk.atoms.size(); ++k) {
        chunk.forces[k] = scratch.forces[chunk.atoms[k]];
        scratch.forces[chunk.atoms[k]] = Vec3{};
    }
}

void run_bond_chunk(const EvaluationInput& in, std::size_t begin, std::size_t end, std::size_t mark, Scratch& scratch,
                    BondedChunk& chunk) {
    for (std::size_t k = begin; k < end; ++k) chunk.bond += bond_interaction(in, k, scratch.forces);
    for (std::size_t k = begin; k < end; ++k) chunk.torsion += torsion_interactions(in, k, scratch.forces);
    for (std::size_t k = begin; k < end; ++k) {
        reach(in.neighbors, in.system.bonds[k].i, mark, scratch, chunk);
        reach(in.neighbors, in.system.bonds[k].j, mark, scratch, chunk);
    }
    take_forces(scratch, chunk);
}

void run_atom_chunk(const EvaluationInput& in, std::size_t begin, std::size_t end, std::size_t mark, Scratch& scratch,
                    BondedChunk& chunk) {
    for (std::size_t c = begin; c < end; ++c) chunk.angle += angle_interactions(in, c, scratch.forces);
    for (std::size_t c = begin; c < end; ++c) chunk.planarity += planarity_interaction(in, c, scratch.forces);
    for (std::size_t c = begin; c < end; ++c) reach(in.neighbors, c, mark, scratch, chunk);
    take_forces(scratch, chunk);
}

// Every pair (i, j > i) with i in the box's grid cells. Forces land in the scratch, indexed like
// the cell list's by_cell(); then the reached cells' entries move into the box, cell by cell in
// the order the cells were first reached.
void run_block(const EvaluationInput& in, const CellList& cells, const AtomsByCell& by_cell, double cutoff,
               std::size_t mark, Scratch& scratch, NonbondedBlock& block) {
    std::vector<std::size_t> reached;
    auto reach_cell = [&](std::size_t cell) {
        if (scratch.cell_mark[cell] == mark) return;
        scratch.cell_mark[cell] = mark;
        reached.push_back(cell);
    };
    for (std::size_t x = block.lo[0]; x < block.hi[0]; ++x)
        for (std::size_t y = block.lo[1]; y < block.hi[1]; ++y)
            for (std::size_t z = block.lo[2]; z < block.hi[2]; ++z) {
                const std::size_t own = (x * cells.ny + y) * cells.nz + z;
                reach_cell(own);
                for (std::size_t k = cells.cell_offset(own); k < cells.cell_offset(own + 1); ++k) {
                    const CellList::CellSet around = cells.candidate_cells(by_cell.position[k]);
                    for (const std::size_t cell : around) reach_cell(cell);
                    const NonbondedEnergy e =
                        nonbonded_interactions(in, cells, by_cell, k, cutoff, scratch.forces, around);
                    block.vdw += e.vdw;
                    block.electrostatic += e.electrostatic;
                }
            }
    std::size_t total = 0;
    for (const std::size_t cell : reached) total += cells.cell(cell).size();
    block.forces.reserve(total);
    for (const std::size_t cell : reached) {
        const auto first = scratch.forces.begin() + static_cast<std::ptrdiff_t>(cells.cell_offset(cell));
        const auto last = scratch.forces.begin() + static_cast<std::ptrdiff_t>(cells.cell_offset(cell + 1));
        if (first == last) continue;
        block.cells.emplace_back(cell, block.forces.size());
        block.forces.insert(block.forces.end(), first, last);
        std::fill(first, last, Vec3{});
    }
}

}  // namespace

EnergyBreakdown compute_parallel(UffSystem& system, double cutoff, pool::LocalPool& workers, const BondGraph& graph) {
    const std::size_t n = system.atoms.size();
    EnergyBreakdown e;
    if (n == 0) return e;
    const EvaluationInput in{system, graph.neighbors, graph.near};
    std::vector<Vec3> positions(n);
    for (std::size_t a = 0; a < n; ++a) positions[a] = system.atoms[a].position;
    const CellList cells = CellList::build(positions, system.cell, cutoff);
    const AtomsByCell by_cell = AtomsByCell::copy(system, cells);

    const std::size_t n_bonds = system.bonds.size();
    const std::size_t bond_chunks = (n_bonds + kBondedGrain - 1) / kBondedGrain;
    const std::size_t atom_chunks = (n + kBondedGrain - 1) / kBondedGrain;
    std::vector<BondedChunk> bonded(bond_chunks + atom_chunks);
    std::vector<NonbondedBlock> blocks = make_blocks(cells);
    const std::size_t n_tasks = blocks.size() + bonded.size();

    // Every task writes only its own chunk or box and its thread's scratch, which it leaves zero;
    // what a task computes, and in which order, depends on the task alone. So the sums below come
    // out the same to the last bit whichever worker ran which task.
    tbb::enumerable_thread_specific<Scratch> scratch;
    workers.execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, n_tasks, 1),
            [&](const tbb::blocked_range<std::size_t>& range) {
                Scratch& own = scratch.local();
                if (own.forces.empty()) own.forces.assign(n, Vec3{});
                for (std::size_t t = range.begin(); t < range.end(); ++t) {
                    const std::size_t mark = t + 1;
                    if (t < blocks.size()) {
                        if (own.cell_mark.empty()) own.cell_mark.assign(cells.cell_count(), 0);
                        run_block(in, cells, by_cell, cutoff, mark, own, blocks[t]);
                        continue;
                    }
                    if (own.atom_mark.empty()) own.atom_mark.assign(n, 0);
                    const std::size_t k = t - blocks.size();
                    if (k < bond_chunks)
                        run_bond_chunk(in, k * n_bonds / bond_chunks, (k + 1) * n_bonds / bond_chunks, mark, own,
                                       bonded[k]);
                    else
                        run_atom_chunk(in, (k - bond_chunks) * n / atom_chunks, (k - bond_chunks + 1) * n / atom_chunks,
                                       mark, own, bonded[k]);
                }
            },
            tbb::simple_partitioner());
    });

    // Each atom's force: its bonded contributions in chunk order, then its non-bonded ones in box
    // order. The bonded ones are a few per atom and added on this thread; for the others, the
    // grid cells index where each box left its contributions.
    std::vector<Vec3> forces(n);
    for (const BondedChunk& chunk : bonded)
        for (std::size_t k = 0; k < chunk.atoms.size(); ++k) forces[chunk.atoms[k]] += chunk.forces[k];
    const std::size_t n_cells = cells.cell_count();
    std::vector<std::size_t> start(n_cells + 1, 0);
    for (const NonbondedBlock& block : blocks)
        for (const auto& [cell, offset] : block.cells) ++start[cell + 1];
    for (std::size_t c = 0; c < n_cells; ++c) start[c + 1] += start[c];
    std::vector<const Vec3*> parts(start[n_cells]);
    {
        std::vector<std::size_t> cursor(start.begin(), start.end() - 1);
        for (const NonbondedBlock& block : blocks)
            for (const auto& [cell, offset] : block.cells) parts[cursor[cell]++] = block.forces.data() + offset;
    }
    workers.parallel_for(n_cells, [&](std::size_t begin, std::size_t end) {
        for (std::size_t c = begin; c < end; ++c) {
            const auto members = cells.cell(c);
            for (std::size_t r = 0; r < members.size(); ++r) {
                Vec3 f = forces[members[r]];
                for (std::size_t p = start[c]; p < start[c + 1]; ++p) f += parts[p][r];
                system.atoms[members[r]].force = f;
            }
        }
    });

    for (std::size_t k = 0; k < bond_chunks; ++k) e.bond += bonded[k].bond;
    for (std::size_t k = bond_chunks; k < bonded.size(); ++k) e.angle += bonded[k].angle;
    for (std::size_t k = 0; k < bond_chunks; ++k) e.torsion += bonded[k].torsion;
    for (std::size_t k = bond_chunks; k < bonded.size(); ++k) e.torsion += bonded[k].planarity;
    for (const NonbondedBlock& block : blocks) {
        e.vdw += block.vdw;
        e.electrostatic += block.electrostatic;
    }
    e.total = e.bond + e.angle + e.torsion + e.vdw + e.electrostatic;
    return e;
}

}  // namespace kuvo::ostrel
