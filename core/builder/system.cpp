// Records layer (kuvo_records): the bottom of the model; it includes platform and nothing else.
#include "core/builder/system.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "core/builder/elements.h"
#include "core/builder/pair_search.h"
#include "platform/memory.h"
#include "platform/numbers.h"
#include "platform/pool.h"

namespace kuvo {
namespace {

// Checks each index in turn and returns an error for the first one at or above the atom count, so
// an empty list passes. per_tuple calls it once per tuple before any work starts.
Result<void> check_atom_indices(std::span<const std::uint64_t> indices, std::size_t n_atoms) {
    for (const std::uint64_t index : indices)
        if (index >= n_atoms)
            return Error(ErrorKind::Value, "Atom index out of range: " + std::to_string(index) + " (" +
                                               std::to_string(n_atoms) + " atoms)");
    return {};
}

// The vector points from atom `from` to atom `to`. With `mic` it is reduced using the system's
// stored cell and inverse, so the caller must have checked the cell first. No index is checked
// here.
Vec3 displacement(const System& system, bool mic, std::uint64_t from, std::uint64_t to) {
    const Vec3 d = system.atoms[to].pos - system.atoms[from].pos;
    return mic ? minimum_image(d, system.cell(), system.inv_cell()) : d;
}

// t[1] is the vertex. For i = (1,0,0), j = (0,0,0), k = (0,1,0), p = (1,0,0) and q = (0,1,0), so c
// = 0 and the angle is 90. A zero-length arm makes the denominator 0, and the cosine becomes NaN
// or infinite.
double angle_unchecked(const System& system, bool mic, const AngleIndices& t) {
    const Vec3 p = displacement(system, mic, t[1], t[0]);
    const Vec3 q = displacement(system, mic, t[1], t[2]);
    const double c = dot(p, q) / std::sqrt(norm2(p) * norm2(q));
    // std::clamp would hide a NaN cosine behind a bound; a degenerate angle must stay NaN.
    return std::acos(c > 1.0 ? 1.0 : c < -1.0 ? -1.0 : c) * kDegreesPerRadian;
}

// na and nb are the normals of the planes (i, j, k) and (j, k, l). ma lies in the first plane, at
// right angles to b2, so dot(ma, nb) and dot(na, nb) are the sine and cosine parts of the turn. A
// middle bond of length 0 divides by zero and gives NaN.
double dihedral_unchecked(const System& system, bool mic, const DihedralIndices& t) {
    const Vec3 b1 = displacement(system, mic, t[0], t[1]);
    const Vec3 b2 = displacement(system, mic, t[1], t[2]);
    const Vec3 b3 = displacement(system, mic, t[2], t[3]);
    const Vec3 na = cross(b1, b2);
    const Vec3 nb = cross(b2, b3);
    const Vec3 ma = cross(na, b2 / norm(b2));
    const double radians = std::atan2(dot(ma, nb), dot(na, nb));
    // atan2 gives -pi for a trans arrangement with a negative zero sine; the range is (-180, 180].
    return (radians == -std::numbers::pi ? std::numbers::pi : radians) * kDegreesPerRadian;
}

// Every tuple's indices are checked before the cell, so a bad index is reported even when the cell
// is singular too. Each result is written to its own slot, so the order of the output follows the
// tuples whatever the worker count, and the kernel never sees an unchecked index.
template <std::size_t N, class Kernel>
Result<std::vector<double>> per_tuple(const System& system, bool mic,
                                      std::span<const std::array<std::uint64_t, N>> tuples, Kernel kernel) {
    for (const auto& tuple : tuples)
        if (auto ok = check_atom_indices(tuple, system.atoms.size()); !ok) return ok.error();
    if (mic)
        if (auto ok = check_cell_invertible(system.cell()); !ok) return ok.error();
    std::vector<double> out(tuples.size());
    pool::parallel_for(tuples.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t) out[t] = kernel(system, mic, tuples[t]);
    });
    return out;
}

}  // namespace

// The identity cell has determinant 1 and passes. A cell with two equal rows, or with any NaN
// entry, has a zero or non-finite determinant and fails.
Result<void> check_cell_invertible(const Mat3& cell) {
    const double det = determinant(cell);
    if (!std::isfinite(det) || std::abs(det) < 1e-9) return Error(ErrorKind::Value, "Cell matrix is singular");
    return {};
}

// In a 10 Angstrom cube, d = (6, 0, 0) gives f.x = 0.6. That rounds to 1, leaving -0.4, and the
// result is (-4, 0, 0).
Vec3 minimum_image(const Vec3& d, const Mat3& cell, const Mat3& inv_cell) {
    Vec3 f = d * inv_cell;
    f.x -= round_half_away(f.x);
    f.y -= round_half_away(f.y);
    f.z -= round_half_away(f.z);
    return f * cell;
}

// The inverse is computed even for a singular cell; nothing is checked here.
System::System(const Mat3& cell) : cell_(cell), inv_cell_(inverse(cell)) {}

// The cell and its inverse change together here, which keeps the pair consistent for every later
// operation.
void System::set_cell(const Mat3& cell) {
    cell_ = cell;
    inv_cell_ = inverse(cell);
}

// In a 10 Angstrom cube, x = -3 gives f = -0.3. fmod leaves -0.3 and adding 1 makes 0.7, so x
// becomes 7. Likewise x = 25 gives 2.5, which becomes 0.5 and then 5.
Vec3 wrap_position(const Vec3& pos, const Mat3& cell, const Mat3& inv_cell) {
    Vec3 f = pos * inv_cell;
    for (std::size_t k = 0; k < 3; ++k) {
        f[k] = std::fmod(f[k], 1.0);  // keeps the sign of the coordinate
        if (f[k] < 0.0) f[k] += 1.0;
    }
    return f * cell;
}

// The cell check comes first, so a singular cell leaves every atom where it was.
Result<void> System::wrap() {
    if (auto ok = check_cell_invertible(cell_); !ok) return ok;
    for (Atom& atom : atoms) atom.pos = wrap_position(atom.pos, cell_, inv_cell_);
    return {};
}

// n is read before anything is appended, so ids and bond ends are offset by the original count.
// Example: with 10 atoms, a 10 Angstrom a-edge and another system whose a-edge is 5, the added
// atoms get ids raised by 10 and x raised by 10, and the a-edge grows to 15.
Result<void> System::stack(const System& other, std::uint64_t axis) {
    if (axis > 2) return Error(ErrorKind::Value, "Invalid axis");
    const std::uint64_t n = atoms.size();
    const double shift = cell_[axis][axis];
    // Copies first: `other` may be this very system.
    std::vector<Atom> added_atoms = other.atoms;
    std::vector<Bond> added_bonds = other.bonds;
    const double other_edge = other.cell_[axis][axis];
    for (Atom& atom : added_atoms) {
        atom.id += n;
        atom.pos[axis] += shift;
    }
    for (Bond& bond : added_bonds) {
        bond.i += n;
        bond.j += n;
    }
    atoms.insert(atoms.end(), added_atoms.begin(), added_atoms.end());
    bonds.insert(bonds.end(), added_bonds.begin(), added_bonds.end());
    Mat3 grown = cell_;
    grown[axis][axis] += other_edge;
    set_cell(grown);
    return {};
}

// Both checks run before any atom moves, so a failure leaves the system unchanged.
Result<void> System::unwrap() {
    if (auto ok = check_cell_invertible(cell_); !ok) return ok;
    if (auto ok = check_bond_indices(bonds, atoms.size()); !ok) return ok;
    const std::size_t n = atoms.size();
    if (n == 0) return {};
    // These adjacency lists are built from the bonds; a bond listed twice just repeats a neighbor,
    // and that neighbor is skipped once visited.
    std::vector<std::vector<std::size_t>> neighbors(n);
    for (const Bond& bond : bonds) {
        neighbors[bond.i].push_back(bond.j);
        neighbors[bond.j].push_back(bond.i);
    }
    std::vector<bool> visited(n, false);
    std::vector<std::size_t> stack;
    for (std::size_t start = 0; start < n; ++start) {
        if (visited[start]) continue;
        visited[start] = true;
        stack.push_back(start);
        while (!stack.empty()) {
            const std::size_t p = stack.back();
            stack.pop_back();
            for (const std::size_t q : neighbors[p]) {
                if (visited[q]) continue;
                // The position is taken from the already placed atom p, so offsets add up along a
                // chain across the boundary. In a 10 Angstrom cell, bonded atoms at x = 9.5 and
                // 0.5 end at 9.5 and 10.5. Bonds that close a ring are not used again once both
                // ends are placed.
                atoms[q].pos = atoms[p].pos + minimum_image(atoms[q].pos - atoms[p].pos, cell_, inv_cell_);
                visited[q] = true;
                stack.push_back(q);
            }
        }
    }
    return {};
}

// A singular cell fails before the memory test and the allocation. The test asks whether n rows of
// 8 n bytes fit in the memory bound.
Result<F64Array> System::get_all_distances(bool mic) const {
    if (mic)  // before the allocation
        if (auto ok = check_cell_invertible(cell_); !ok) return ok.error();
    const std::size_t n = atoms.size();
    if (!bytes_within_memory(n, sizeof(double) * n))
        return Error(ErrorKind::Value, "Distance matrix too large: " + std::to_string(n) + " atoms");
    // Every entry is written by the rows, so the buffer is not zeroed first; its pages are then
    // first touched by the workers in parallel, which more than halves the time at n = 4000.
    F64Array matrix = F64Array::uninitialized({n, n});
    if (auto ok = get_all_distances_into(mic, matrix.flat()); !ok) return ok.error();
    return matrix;
}

Result<void> System::get_all_distances_into(bool mic, std::span<double> out) const {
    if (mic)
        if (auto ok = check_cell_invertible(cell_); !ok) return ok;
    const std::size_t n = atoms.size();
    std::size_t entries = 0;
    // The multiplication is checked so that n * n cannot wrap around and pass the size test. A
    // wrong buffer size is the caller's mistake, so it panics rather than returning an error.
    if (__builtin_mul_overflow(n, n, &entries) || out.size() != entries)
        panic("Distance matrix buffer of " + std::to_string(out.size()) + " values for " + std::to_string(n) +
              " atoms");
    // The positions are copied into separate x, y, z arrays, which is the layout PairSquares
    // reads. Each worker fills whole rows, so no two workers write the same entry.
    std::vector<double> x(n), y(n), z(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = atoms[i].pos.x, y[i] = atoms[i].pos.y, z[i] = atoms[i].pos.z;
    const PairSquares squares(cell_, inv_cell_, mic, largest_finite_coordinate(atoms));
    pool::parallel_for(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t a = begin; a < end; ++a) {
            double* row = out.data() + a * n;
            squares(atoms[a].pos, x.data(), y.data(), z.data(), n, row);
            for (std::size_t i = 0; i < n; ++i) row[i] = std::sqrt(row[i]);
            row[a] = 0.0;  // also for an atom whose own difference is NaN
        }
    });
    return {};
}

namespace {

// Atoms per share of the neighbor search. Shares are fixed by the atom count alone and joined in
// order, so the list is the same on any number of workers.
constexpr std::size_t kNeighborBlock = 256;
// Candidates measured at a time, into a buffer on the stack.
constexpr std::size_t kNeighborChunk = 64;

// Holds a candidate and its squared distance, so the square root is taken only for pairs that
// pass, after sorting.
struct Near {
    std::uint64_t j = 0;
    double r2 = 0.0;
};

// Appends the pairs (i, j > i) of atom i closer than sqrt(cutoff2), in ascending j.
void neighbor_pairs_of(const System& system, const CellGrid& grid, const PairSquares& squares, std::size_t i,
                       double cutoff2, std::vector<Near>& near, std::vector<NeighborPair>& out) {
    const std::size_t own = grid.cell_of(i);
    if (own == CellGrid::kNoCell) return;  // a non-finite position is NaN apart from everything
    near.clear();
    const Vec3 p = system.atoms[i].pos;
    double r2[kNeighborChunk];
    for (const std::size_t cell : grid.around(own)) {
        // A grid cell holds its atoms in index order: those above i are a suffix.
        const std::uint64_t* atom = grid.atom();
        const std::size_t last = grid.first(cell + 1);
        // upper_bound skips the atoms at or below i, so each pair is found only from its smaller
        // index.
        std::size_t slot = static_cast<std::size_t>(std::upper_bound(atom + grid.first(cell), atom + last, i) - atom);
        while (slot < last) {
            const std::size_t m = std::min(kNeighborChunk, last - slot);
            squares(p, grid.x() + slot, grid.y() + slot, grid.z() + slot, m, r2);
            for (std::size_t k = 0; k < m; ++k)
                if (r2[k] < cutoff2) near.push_back({atom[slot + k], r2[k]});
            slot += m;
        }
    }
    // The grid cells are visited in grid order, not index order, so sorting by j is what gives the
    // ascending order the list promises.
    std::sort(near.begin(), near.end(), [](const Near& a, const Near& b) { return a.j < b.j; });
    for (const Near& n : near) out.push_back({i, n.j, std::sqrt(n.r2)});
}

// Joins the shares in order, each copied by a worker into its place.
std::vector<NeighborPair> collect_neighbor_pairs(std::vector<std::vector<NeighborPair>>& shares) {
    // The offsets are prefix sums of the share sizes. Sizes 3, 0 and 2 give 0, 3, 3, 5, so the
    // second share copies nothing and the third starts at slot 3.
    std::vector<std::size_t> offset(shares.size() + 1, 0);
    for (std::size_t b = 0; b < shares.size(); ++b) offset[b + 1] = offset[b] + shares[b].size();
    std::vector<NeighborPair> out(offset.back());
    pool::parallel_for(shares.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t b = begin; b < end; ++b) {
            std::copy(shares[b].begin(), shares[b].end(), out.begin() + static_cast<std::ptrdiff_t>(offset[b]));
            std::vector<NeighborPair>().swap(shares[b]);
        }
    });
    return out;
}

}  // namespace

Result<std::vector<NeighborPair>> System::get_neighbor_list(double cutoff) const {
    // While they are joined, the shares (up to twice their size as they grow) and the joined list
    // are held at once.
    return get_neighbor_list(cutoff, memory_bound_bytes() / (3 * sizeof(NeighborPair)));
}

Result<std::vector<NeighborPair>> System::get_neighbor_list(double cutoff, std::uint64_t max_pairs) const {
    if (auto ok = check_cell_invertible(cell_); !ok) return ok.error();
    const double reach = std::abs(cutoff);
    // NaN or 0 keeps no pair: no squared distance is below it.
    if (!(reach > 0.0) || atoms.size() < 2) return std::vector<NeighborPair>{};
    const double cutoff2 = reach * reach;
    const CellGrid grid(atoms, inv_cell_, reach);
    const PairSquares squares(cell_, inv_cell_, true, largest_finite_coordinate(atoms));

    const std::size_t n = atoms.size();
    // This rounds up. For example, 600 atoms make 3 shares covering 0-255, 256-511 and 512-599.
    std::vector<std::vector<NeighborPair>> shares((n + kNeighborBlock - 1) / kNeighborBlock);
    std::atomic<std::uint64_t> found{0};
    std::atomic<bool> too_many{false};
    pool::parallel_for(shares.size(), [&](std::size_t begin, std::size_t end) {
        std::vector<Near> near;
        for (std::size_t b = begin; b < end; ++b) {
            std::vector<NeighborPair>& out = shares[b];
            for (std::size_t i = b * kNeighborBlock; i < std::min(n, (b + 1) * kNeighborBlock); ++i) {
                // Once any worker has gone over the limit, the others stop at their next atom, and
                // the whole call then returns the error.
                if (too_many.load(std::memory_order_relaxed)) return;
                const std::size_t before = out.size();
                neighbor_pairs_of(*this, grid, squares, i, cutoff2, near, out);
                const std::uint64_t added = out.size() - before;
                // fetch_add returns the count before this atom's pairs. Adding them back gives the
                // running total, and that total is compared with max_pairs.
                if (found.fetch_add(added, std::memory_order_relaxed) + added > max_pairs) {
                    too_many.store(true, std::memory_order_relaxed);
                    return;
                }
            }
        }
    });
    if (too_many.load()) {
        return Error(ErrorKind::Value, "Neighbor list too large: more than " + std::to_string(max_pairs) + " pairs");
    }
    return collect_neighbor_pairs(shares);
}

// A single tuple goes through the batch path, so it gets the same checks and the same error
// messages.
Result<double> bond_angle(const System& system, bool mic, const AngleIndices& ijk) {
    auto out = bond_angles(system, mic, std::span(&ijk, 1));
    if (!out) return out.error();
    return out->front();
}

Result<double> dihedral_angle(const System& system, bool mic, const DihedralIndices& ijkl) {
    auto out = dihedral_angles(system, mic, std::span(&ijkl, 1));
    if (!out) return out.error();
    return out->front();
}

Result<std::vector<double>> bond_angles(const System& system, bool mic, std::span<const AngleIndices> tuples) {
    return per_tuple<3>(system, mic, tuples, angle_unchecked);
}

Result<std::vector<double>> dihedral_angles(const System& system, bool mic, std::span<const DihedralIndices> tuples) {
    return per_tuple<4>(system, mic, tuples, dihedral_unchecked);
}

MassSums mass_weighted_sums(std::span<const Atom> atoms) {
    return pool::parallel_reduce(
        atoms.size(), 1024, MassSums{},
        [&](std::size_t begin, std::size_t end, MassSums sums) {
            for (std::size_t k = begin; k < end; ++k) {
                const double m = atomic_mass(atoms[k].element);
                sums.weighted += atoms[k].pos * m;
                sums.mass += m;
            }
            return sums;
        },
        [](MassSums a, const MassSums& b) {
            a.weighted += b.weighted;
            a.mass += b.mass;
            return a;
        });
}

double total_mass(std::span<const Atom> atoms) { return mass_weighted_sums(atoms).mass; }

Vec3 center_of_mass(std::span<const Atom> atoms) {
    const MassSums sums = mass_weighted_sums(atoms);
    // The negated test also returns the origin when the mass is NaN.
    if (!(sums.mass > 0.0)) return {};
    return sums.weighted / sums.mass;
}

double cell_volume(const Mat3& cell) { return std::abs(determinant(cell)); }

double density(std::span<const Atom> atoms, const Mat3& cell) {
    const double volume = cell_volume(cell);
    // A flat or nearly flat cell gives 0 instead of dividing by a tiny volume.
    if (volume < 1e-9) return 0.0;
    return total_mass(atoms) / (volume * kAvogadroPer1e24);
}

}  // namespace kuvo
