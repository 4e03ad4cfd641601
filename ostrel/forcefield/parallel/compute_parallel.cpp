#include "ostrel/forcefield/parallel/compute_parallel.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "ostrel/forcefield/grid_pairs.h"
#include "ostrel/forcefield/interactions.h"

namespace kuvo::ostrel {
namespace {

// Bonded work is cut into chunks of kBondedGrain items (bonds, or atoms as centers).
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
    std::vector<GridCandidate> candidates;
};

// A chunk of bonds (stretch and torsions about them) or of atoms (angles and planarity centered
// on them), with the forces it produced: forces[k] acts on atoms[k].
struct BondedChunk {
    std::vector<std::size_t> atoms;
    std::vector<Vec3> forces;
    double bond = 0.0, angle = 0.0, torsion = 0.0, planarity = 0.0;
};

// A box of grid cells (a CellList's, or a PairGrid's with lo..hi spanning every z), whose atoms'
// non-bonded pairs it evaluates, with the forces it produced: `units` lists each unit it reached
// (a grid cell of a CellList, a row of cells along z of a PairGrid) with where that unit's slots
// start in `forces`, one entry per slot.
struct NonbondedBlock {
    std::array<std::size_t, 3> lo{}, hi{};  // grid-cell range per axis
    std::vector<std::pair<std::size_t, std::size_t>> units;
    std::vector<Vec3> forces;
    double vdw = 0.0, electrostatic = 0.0;
};

// Where the non-bonded forces live: unit u holds slots unit_start[u] .. unit_start[u + 1], slot s
// belongs to atom atom[s].
struct SlotLayout {
    std::span<const std::size_t> unit_start;
    std::span<const std::size_t> atom;
    std::size_t units() const { return unit_start.size() - 1; }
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

// Lists `atom` and its bonded neighbors (all a term centered on it, or on a bond from it, can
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

// Moves the scratch forces of the units the block reached into the block, unit by unit in the
// order they were first reached, leaving the scratch zero.
void take_units(const SlotLayout& layout, const std::vector<std::size_t>& reached, Scratch& scratch,
                NonbondedBlock& block) {
    std::size_t total = 0;
    for (const std::size_t unit : reached) total += layout.unit_start[unit + 1] - layout.unit_start[unit];
    block.forces.reserve(total);
    for (const std::size_t unit : reached) {
        const auto first = scratch.forces.begin() + static_cast<std::ptrdiff_t>(layout.unit_start[unit]);
        const auto last = scratch.forces.begin() + static_cast<std::ptrdiff_t>(layout.unit_start[unit + 1]);
        if (first == last) continue;
        block.units.emplace_back(unit, block.forces.size());
        block.forces.insert(block.forces.end(), first, last);
        std::fill(first, last, Vec3{});
    }
}

// Records `unit` as reached by the task `mark`, once.
void reach_unit(std::size_t unit, std::size_t mark, Scratch& scratch, std::vector<std::size_t>& reached) {
    if (scratch.cell_mark[unit] == mark) return;
    scratch.cell_mark[unit] = mark;
    reached.push_back(unit);
}

// Every pair (i, j > i) with i in the box's grid cells. Forces land in the scratch, indexed like
// the cell list's by_cell().
void run_block(const EvaluationInput& in, const CellList& cells, const AtomsByCell& by_cell, double cutoff,
               std::size_t mark, Scratch& scratch, NonbondedBlock& block) {
    std::vector<std::size_t> reached;
    for (std::size_t x = block.lo[0]; x < block.hi[0]; ++x)
        for (std::size_t y = block.lo[1]; y < block.hi[1]; ++y)
            for (std::size_t z = block.lo[2]; z < block.hi[2]; ++z) {
                const std::size_t own = (x * cells.ny + y) * cells.nz + z;
                reach_unit(own, mark, scratch, reached);
                for (std::size_t k = cells.cell_offset(own); k < cells.cell_offset(own + 1); ++k) {
                    const CellList::CellSet around = cells.candidate_cells(by_cell.position[k]);
                    for (const std::size_t cell : around) reach_unit(cell, mark, scratch, reached);
                    const NonbondedEnergy e =
                        nonbonded_interactions(in, cells, by_cell, k, cutoff, scratch.forces, around);
                    block.vdw += e.vdw;
                    block.electrostatic += e.electrostatic;
                }
            }
    take_units({cells.cell_offsets(), cells.by_cell()}, reached, scratch, block);
}

// Rows of a PairGrid (x, y) hold the cells along z; boxes span w x w rows, w as large as still
// gives kMinRowBlocks boxes. A box of w x w rows reaches (w + 2) x (w + 4) of them, so wide boxes
// move fewer forces; enough of them still keep four to eight workers busy.
constexpr std::size_t kMinRowBlocks = 32;

std::vector<NonbondedBlock> make_row_blocks(const PairGrid& grid) {
    const std::size_t nx = grid.counts[0], ny = grid.counts[1];
    std::size_t w = std::max(nx, ny);
    while (w > 1 && ((nx + w - 1) / w) * ((ny + w - 1) / w) < kMinRowBlocks) --w;
    const std::size_t px = (nx + w - 1) / w, py = (ny + w - 1) / w;
    std::vector<NonbondedBlock> blocks(px * py);
    for (std::size_t x = 0; x < px; ++x)
        for (std::size_t y = 0; y < py; ++y) {
            NonbondedBlock& block = blocks[x * py + y];
            block.lo = {x * nx / px, y * ny / py, 0};
            block.hi = {(x + 1) * nx / px, (y + 1) * ny / py, grid.counts[2]};
        }
    return blocks;
}

// The pairs met from the box's cells; they reach the rows up to two ahead in x and two either
// side in y.
void run_row_block(const EvaluationInput& in, const PairGrid& grid, const GridAtoms& atoms, const SlotLayout& rows,
                   std::size_t mark, Scratch& scratch, NonbondedBlock& block) {
    for (std::size_t x = block.lo[0]; x < block.hi[0]; ++x)
        for (std::size_t y = block.lo[1]; y < block.hi[1]; ++y)
            for (std::size_t z = block.lo[2]; z < block.hi[2]; ++z) {
                const NonbondedEnergy e = grid_cell_pairs(in, grid, atoms, x, y, z, scratch.forces, scratch.candidates);
                block.vdw += e.vdw;
                block.electrostatic += e.electrostatic;
            }
    const std::size_t nx = grid.counts[0], ny = grid.counts[1];
    std::vector<std::size_t> reached;
    for (std::size_t x = block.lo[0]; x < block.hi[0] + 2; ++x)
        for (std::size_t y = block.lo[1] + 2 * ny - 2; y < block.hi[1] + 2 * ny + 2; ++y)
            reach_unit(x % nx * ny + y % ny, mark, scratch, reached);
    take_units(rows, reached, scratch, block);
}

// The non-bonded pass of one evaluation, on one of the two grids.
struct NonbondedPass {
    std::optional<PairGrid> grid;
    std::optional<GridAtoms> grid_atoms;
    std::vector<std::size_t> row_start;
    std::optional<CellList> cells;
    std::optional<AtomsByCell> by_cell;
    SlotLayout layout;
    std::vector<NonbondedBlock> blocks;

    NonbondedPass(const UffSystem& system, const BondGraph& graph, double cutoff) {
        std::vector<Vec3> positions(system.atoms.size());
        for (std::size_t a = 0; a < positions.size(); ++a) positions[a] = system.atoms[a].position;
        if (PairGrid::serves(system.cell, cutoff)) {
            grid = PairGrid::build(positions, system.cell, cutoff);
            grid_atoms = GridAtoms::copy(system, graph.near, *grid, cutoff);
            const std::size_t n_rows = grid->counts[0] * grid->counts[1];
            row_start.resize(n_rows + 1);
            for (std::size_t r = 0; r <= n_rows; ++r) row_start[r] = grid->start[r * grid->counts[2]];
            layout = {row_start, grid->atom};
            blocks = make_row_blocks(*grid);
        } else {
            cells = CellList::build(positions, system.cell, cutoff);
            by_cell = AtomsByCell::copy(system, *cells);
            layout = {cells->cell_offsets(), cells->by_cell()};
            blocks = make_blocks(*cells);
        }
    }

    void run(const EvaluationInput& in, double cutoff, std::size_t t, std::size_t mark, Scratch& scratch) {
        if (scratch.cell_mark.empty()) scratch.cell_mark.assign(layout.units(), 0);
        if (grid)
            run_row_block(in, *grid, *grid_atoms, layout, mark, scratch, blocks[t]);
        else
            run_block(in, *cells, *by_cell, cutoff, mark, scratch, blocks[t]);
    }
};

// Runs body(begin, end) over [0, n): on the pool when there is one, else on this thread.
template <class Body>
void for_range(pool::LocalPool* workers, std::size_t n, Body&& body) {
    if (workers == nullptr) {
        body(std::size_t{0}, n);
        return;
    }
    workers->execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, n, 1),
            [&](const tbb::blocked_range<std::size_t>& range) { body(range.begin(), range.end()); },
            tbb::simple_partitioner());
    });
}

}  // namespace

EnergyBreakdown evaluate(UffSystem& system, double cutoff, const BondGraph& graph, pool::LocalPool* workers) {
    const std::size_t n = system.atoms.size();
    EnergyBreakdown e;
    if (n == 0) return e;
    const EvaluationInput in{system, graph.neighbors, graph.near};
    NonbondedPass pass(system, graph, cutoff);
    std::vector<NonbondedBlock>& blocks = pass.blocks;

    const std::size_t n_bonds = system.bonds.size();
    const std::size_t bond_chunks = (n_bonds + kBondedGrain - 1) / kBondedGrain;
    const std::size_t atom_chunks = (n + kBondedGrain - 1) / kBondedGrain;
    std::vector<BondedChunk> bonded(bond_chunks + atom_chunks);
    const std::size_t n_tasks = blocks.size() + bonded.size();

    // Every task writes only its own chunk or box and its thread's scratch, which it leaves zero;
    // what a task computes, and in which order, depends on the task alone. So the sums below come
    // out the same to the last bit whichever thread ran which task, and however many there were.
    tbb::enumerable_thread_specific<Scratch> scratch;
    for_range(workers, n_tasks, [&](std::size_t begin, std::size_t end) {
        Scratch& own = scratch.local();
        if (own.forces.empty()) own.forces.assign(n, Vec3{});
        for (std::size_t t = begin; t < end; ++t) {
            const std::size_t mark = t + 1;
            if (t < blocks.size()) {
                pass.run(in, cutoff, t, mark, own);
                continue;
            }
            if (own.atom_mark.empty()) own.atom_mark.assign(n, 0);
            const std::size_t k = t - blocks.size();
            if (k < bond_chunks)
                run_bond_chunk(in, k * n_bonds / bond_chunks, (k + 1) * n_bonds / bond_chunks, mark, own, bonded[k]);
            else
                run_atom_chunk(in, (k - bond_chunks) * n / atom_chunks, (k - bond_chunks + 1) * n / atom_chunks, mark,
                               own, bonded[k]);
        }
    });

    // Each atom's force: its bonded contributions in chunk order, then its non-bonded ones in box
    // order. The bonded ones are a few per atom and added on this thread; for the others, the
    // units index where each box left its contributions.
    std::vector<Vec3> forces(n);
    for (const BondedChunk& chunk : bonded)
        for (std::size_t k = 0; k < chunk.atoms.size(); ++k) forces[chunk.atoms[k]] += chunk.forces[k];
    const SlotLayout& layout = pass.layout;
    const std::size_t n_units = layout.units();
    std::vector<std::size_t> start(n_units + 1, 0);
    for (const NonbondedBlock& block : blocks)
        for (const auto& [unit, offset] : block.units) ++start[unit + 1];
    for (std::size_t u = 0; u < n_units; ++u) start[u + 1] += start[u];
    std::vector<const Vec3*> parts(start[n_units]);
    {
        std::vector<std::size_t> cursor(start.begin(), start.end() - 1);
        for (const NonbondedBlock& block : blocks)
            for (const auto& [unit, offset] : block.units) parts[cursor[unit]++] = block.forces.data() + offset;
    }
    for_range(workers, n_units, [&](std::size_t begin, std::size_t end) {
        for (std::size_t u = begin; u < end; ++u) {
            const std::size_t first = layout.unit_start[u], count = layout.unit_start[u + 1] - first;
            for (std::size_t r = 0; r < count; ++r) {
                const std::size_t atom = layout.atom[first + r];
                Vec3 f = forces[atom];
                for (std::size_t p = start[u]; p < start[u + 1]; ++p) f += parts[p][r];
                system.atoms[atom].force = f;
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

EnergyBreakdown compute_parallel(UffSystem& system, double cutoff, pool::LocalPool& workers, const BondGraph& graph) {
    return evaluate(system, cutoff, graph, &workers);
}

}  // namespace kuvo::ostrel
