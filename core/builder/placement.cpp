#include "core/builder/placement.h"

#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "platform/interrupt.h"
#include "platform/io.h"
#include "platform/numbers.h"
#include "platform/rng.h"

namespace kuvo {
namespace {

constexpr int kAttemptsPerCandidate = 8;
constexpr int kCandidatesPerInstance = 15;
constexpr std::uint64_t kProgressEveryAtoms = 2000;

Vec3 posed(const PlacementPose& pose, const Vec3& pos) {
    return rotate(pose.rotation, pos - pose.centroid) + pose.target;
}

Vec3 centroid_of(const std::vector<Atom>& atoms) {
    Vec3 sum;
    for (const Atom& atom : atoms) sum += atom.pos;
    return sum / static_cast<double>(atoms.size());
}

Quaternion normalized_draw() {
    const std::array<double, 4> q = random_quaternion();
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    return {q[1] / length, q[2] / length, q[3] / length, q[0] / length};
}

// The shuffled grid and its used flags. Grid point t stands for the triple (i, j, k) of
// points[t] = (i g + j) g + k, at (i a/g, j b/g, k c/g).
class PointGrid {
public:
    PointGrid(std::uint64_t n_instances, const Mat3& cell)
        : g_(grid_size(n_instances)), points_(g_ * g_ * g_), used_(points_.size(), 0) {
        for (std::uint64_t t = 0; t < points_.size(); ++t) points_[t] = t;
        rng::shuffle(points_);
        for (std::size_t k = 0; k < 3; ++k) edge_[k] = cell[k][k];
    }

    std::uint64_t size() const { return points_.size(); }
    bool used(std::uint64_t t) const { return used_[t] != 0; }
    void use(std::uint64_t t) { used_[t] = 1; }

    Vec3 point(std::uint64_t t) const {
        const std::uint64_t k = points_[t] % g_, j = points_[t] / g_ % g_, i = points_[t] / g_ / g_;
        const auto g = static_cast<double>(g_);
        return {static_cast<double>(i) * edge_[0] / g, static_cast<double>(j) * edge_[1] / g,
                static_cast<double>(k) * edge_[2] / g};
    }

    // Flags are only ever set, so the lowest free position only moves up.
    std::uint64_t take_lowest_free() {
        while (used_[lowest_free_] != 0) ++lowest_free_;
        use(lowest_free_);
        return lowest_free_;
    }

private:
    std::uint64_t g_;
    std::vector<std::uint64_t> points_;
    std::vector<unsigned char> used_;
    Vec3 edge_;
    std::uint64_t lowest_free_ = 0;
};

bool rotation_clashes(const ClashIndex& placed, const std::vector<Vec3>& clash_offsets, const Quaternion& rotation,
                      const Vec3& target) {
    for (const Vec3& offset : clash_offsets)
        if (placed.clashes(rotate(rotation, offset) + target)) return true;
    return false;
}

void place(System& system, ClashIndex& placed, const PlacementInstance& instance, const PlacementPose& pose,
           std::uint64_t& atom_counter) {
    const std::size_t first = system.atoms.size();
    add_placed_molecule(system, instance, pose, atom_counter);
    for (std::size_t a = first; a < system.atoms.size(); ++a)
        if (is_clash_atom(system.atoms[a])) placed.add(system.atoms[a].pos);
}

}  // namespace

Vec3 rotate(const Quaternion& q, const Vec3& v) {
    const Vec3 u{q.x, q.y, q.z};
    return (q.w * q.w - dot(u, u)) * v + 2.0 * dot(u, v) * u + 2.0 * q.w * cross(u, v);
}

std::array<double, 4> random_quaternion() {
    const double u1 = rng::uniform();
    const double u2 = rng::uniform();
    const double u3 = rng::uniform();
    constexpr double two_pi = 2.0 * std::numbers::pi;
    const double r1 = std::sqrt(1.0 - u1), r2 = std::sqrt(u1);
    return {r1 * std::sin(two_pi * u2), r1 * std::cos(two_pi * u2), r2 * std::sin(two_pi * u3),
            r2 * std::cos(two_pi * u3)};
}

void add_placed_molecule(System& system, const PlacementInstance& instance, const PlacementPose& pose,
                         std::uint64_t& atom_counter) {
    const std::uint64_t base = atom_counter;
    for (const Atom& atom : instance.atoms) {
        Atom out;
        out.res_name = instance.name;
        out.element = atom.element;
        out.atom_type = atom.atom_type;
        out.charge = atom.charge;
        out.formal_charge = atom.formal_charge;
        out.id = atom_counter++;
        out.res_id = pose.molecule_number;
        out.component_id = instance.component_index;
        out.pos = wrap_position(posed(pose, atom.pos), system.cell(), system.inv_cell());
        system.atoms.push_back(std::move(out));
    }
    for (const Bond& bond : instance.bonds) system.bonds.push_back({bond.i + base, bond.j + base, bond.order});
}

std::uint64_t grid_size(std::uint64_t n_instances) {
    auto g = saturating_cast<std::uint64_t>(std::ceil(std::pow(static_cast<double>(n_instances), 1.0 / 3.0)));
    // The fallback relies on g^3 >= n. pow could fall a rounding short of that only for counts far
    // beyond any memory, but the loop costs nothing and keeps the guarantee unconditional.
    while (g * g * g < n_instances) ++g;
    return g;
}

bool is_clash_atom(const Atom& atom) { return atom.element != "H"; }

Result<PlacementOutcome> place_instances(System& system, const std::vector<PlacementInstance>& instances,
                                         ClashIndex& placed) {
    PointGrid grid(instances.size(), system.cell());
    PlacementOutcome outcome;
    std::uint64_t atom_counter = 0, last_reported = 0;
    print_line("Starting molecule placement...");
    // Every instance is placed exactly once, so the records are reserved once rather than grown
    // copy by copy, each growth moving every record placed so far.
    std::size_t n_atoms = system.atoms.size(), n_bonds = system.bonds.size();
    for (const PlacementInstance& instance : instances) {
        n_atoms += instance.atoms.size();
        n_bonds += instance.bonds.size();
    }
    system.atoms.reserve(n_atoms);
    system.bonds.reserve(n_bonds);
    std::vector<Vec3> clash_offsets;
    for (std::uint64_t m = 0; m < instances.size(); ++m) {
        if (interrupted()) return interrupted_error();
        const PlacementInstance& instance = instances[m];
        PlacementPose pose{.molecule_number = m + 1, .centroid = centroid_of(instance.atoms)};
        clash_offsets.clear();
        for (const Atom& atom : instance.atoms)
            if (is_clash_atom(atom)) clash_offsets.push_back(atom.pos - pose.centroid);

        bool done = false;
        int failures = 0;
        for (std::uint64_t t = m;; ++t) {
            while (t < grid.size() && grid.used(t)) ++t;
            if (t >= grid.size()) break;
            pose.target = grid.point(t);
            for (int attempt = 0; attempt < kAttemptsPerCandidate && !done; ++attempt) {
                pose.rotation = normalized_draw();
                if (rotation_clashes(placed, clash_offsets, pose.rotation, pose.target)) continue;
                place(system, placed, instance, pose, atom_counter);
                grid.use(t);
                done = true;
            }
            if (done || failures == kCandidatesPerInstance - 1) break;
            ++failures;
        }
        if (!done) {
            print_line(fmt::format("Warning: Possible overlap detected for molecule {} ({}).", m + 1, instance.name));
            ++outcome.fallbacks;
            pose.target = grid.point(grid.take_lowest_free());
            pose.rotation = Quaternion{};
            place(system, placed, instance, pose, atom_counter);
        }
        if (atom_counter - last_reported >= kProgressEveryAtoms) {
            print_line(fmt::format("... {} atoms generated", atom_counter));
            last_reported = atom_counter;
        }
    }
    if (outcome.fallbacks > 0)
        print_line("!!! Warning: Initial placement failed to resolve all overlaps. Consider lower density. !!!");
    print_line(fmt::format("Finished placement (Total {} atoms).", atom_counter));
    return outcome;
}

}  // namespace kuvo
