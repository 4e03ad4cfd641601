#include "core/builder/polymer.h"

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "core/builder/charges.h"
#include "core/builder/relax.h"
#include "core/builder/system.h"
#include "platform/interrupt.h"
#include "platform/memory.h"
#include "platform/rng.h"

namespace kuvo {
namespace {

constexpr double kLinkLength = 1.54;  // Angstrom between one unit's tail and the next unit's head
// Head and tail closer than this give no usable chain axis.
constexpr double kShortestAxis = 0.1;
// A side vector shorter than this across the axis gives no usable mirror normal.
constexpr double kShortestSide = 1e-6;
constexpr std::size_t kDropped = std::numeric_limits<std::size_t>::max();

// The reflection that mirrors a unit: through the plane that holds the head atom and the chain
// axis `u` and faces the monomer's side groups (`p`); `w` completes the right-handed frame.
struct MirrorFrame {
    Vec3 u, p, w;
};

Vec3 step_vector(const Vec3& d) {
    const double length = norm(d);
    if (length < kShortestAxis) return {kLinkLength, d.y, d.z};
    return d * (1.0 + kLinkLength / length);
}

// Atoms on the first path the breadth-first search finds from head to tail, or just the two ends
// when the bonds do not join them.
std::vector<bool> backbone(const Template& monomer, std::size_t head, std::size_t tail) {
    const std::size_t n = monomer.atoms.size();
    std::vector<std::vector<std::size_t>> neighbors(n);
    for (const Bond& bond : monomer.bonds) {
        neighbors[bond.i].push_back(bond.j);
        neighbors[bond.j].push_back(bond.i);
    }
    std::vector<std::size_t> parent(n, kDropped);
    std::vector<bool> reached(n, false);
    std::deque<std::size_t> queue{head};
    bool found = false;
    while (!queue.empty()) {
        const std::size_t atom = queue.front();
        queue.pop_front();
        if (atom == tail) {
            found = true;
            break;
        }
        for (const std::size_t next : neighbors[atom]) {
            if (next == head || reached[next]) continue;
            reached[next] = true;
            parent[next] = atom;
            queue.push_back(next);
        }
    }
    std::vector<bool> on_path(n, false);
    on_path[head] = on_path[tail] = true;
    if (found)
        for (std::size_t atom = tail; atom != head; atom = parent[atom]) on_path[atom] = true;
    return on_path;
}

// A unit vector across `u`, from the coordinate axis least aligned with it.
Vec3 across(const Vec3& u) {
    const Vec3 ax{std::abs(u.x), std::abs(u.y), std::abs(u.z)};
    const Vec3 axis = ax.x <= ax.y && ax.x <= ax.z ? Vec3{1, 0, 0} : ax.y <= ax.z ? Vec3{0, 1, 0} : Vec3{0, 0, 1};
    const Vec3 c = cross(u, axis);
    return c / norm(c);
}

MirrorFrame mirror_frame(const Template& monomer, std::size_t head, std::size_t tail, const Vec3& step) {
    const Vec3 origin = monomer.atoms[head].pos;
    const Vec3 d = monomer.atoms[tail].pos - origin;
    // Without a head-to-tail axis the growth direction is the only axis the chain has.
    const Vec3 u = norm(d) < kShortestAxis ? step / norm(step) : d / norm(d);

    const std::vector<bool> on_path = backbone(monomer, head, tail);
    Vec3 side;
    std::size_t side_atoms = 0;
    for (std::size_t k = 0; k < monomer.atoms.size(); ++k) {
        if (on_path[k]) continue;
        side += monomer.atoms[k].pos;
        ++side_atoms;
    }
    const Vec3 c = side_atoms == 0 ? origin + Vec3{1, 0, 0} : side / static_cast<double>(side_atoms);
    const Vec3 s = c - origin;
    const Vec3 across_axis = s - dot(s, u) * u;
    const double length = norm(across_axis);
    // Side groups on the axis itself have no side to point to; any plane through the axis will do.
    const Vec3 p = length < kShortestSide ? across(u) : across_axis / length;
    return {u, p, cross(u, p)};
}

bool mirrored(Tacticity tacticity, std::size_t unit) {
    switch (tacticity) {
        case Tacticity::Isotactic: return false;
        case Tacticity::Syndiotactic: return unit % 2 == 1;
        case Tacticity::Atactic: return rng::coin();
    }
    return false;
}

bool is_dummy(const Atom& atom) { return atom.element == "R"; }

}  // namespace

Result<Template> grow_polymer(const Template& monomer, const PolymerParams& request) {
    const std::size_t n = monomer.atoms.size();
    if (auto ok = check_bond_indices(monomer.bonds, n); !ok) return ok.error();
    const std::size_t head = request.head_index.value_or(0);
    if (head >= n)
        return Error(ErrorKind::Value, fmt::format("Head index {} is outside the monomer's {} atoms", head, n));
    const std::size_t tail = request.tail_index.value_or(n - 1);
    if (tail >= n)
        return Error(ErrorKind::Value, fmt::format("Tail index {} is outside the monomer's {} atoms", tail, n));

    const std::size_t degree = request.degree;
    const std::uint64_t unit_bytes = n * (sizeof(Atom) + sizeof(std::size_t)) + monomer.bonds.size() * sizeof(Bond);
    if (!bytes_within_memory(degree, unit_bytes))
        return Error(ErrorKind::Value,
                     fmt::format("Polymer chain too large: {} units of {} atoms need more memory than the machine has",
                                 degree, n));

    const Tacticity tacticity = request.tacticity.value_or(Tacticity::Isotactic);
    const Vec3 origin = monomer.atoms[head].pos;
    const Vec3 step = step_vector(monomer.atoms[tail].pos - origin);
    const MirrorFrame frame =
        tacticity == Tacticity::Isotactic ? MirrorFrame{} : mirror_frame(monomer, head, tail, step);

    Template chain;
    chain.atoms.reserve(degree * n);
    chain.bonds.reserve(degree * (monomer.bonds.size() + 1));
    std::vector<std::size_t> map(n, kDropped);
    std::size_t previous_tail = kDropped;
    for (std::size_t unit = 0; unit < degree; ++unit) {
        if (interrupted()) return interrupted_error();
        const bool mirror = mirrored(tacticity, unit);
        const bool first = unit == 0, last = unit + 1 == degree;
        const Vec3 shift = static_cast<double>(unit) * step;
        for (std::size_t q = 0; q < n; ++q) {
            map[q] = kDropped;
            const bool head_leaving = q == request.head_leaving_index;
            const bool tail_leaving = q == request.tail_leaving_index;
            if ((head_leaving && !first) || (tail_leaving && !last)) continue;
            const Atom& source = monomer.atoms[q];
            const bool capping = is_dummy(source);
            if (capping && !((first && head_leaving) || (last && tail_leaving))) continue;

            Vec3 pos = source.pos;
            if (tacticity != Tacticity::Isotactic) {
                const Vec3 r = source.pos - origin;
                const double b = dot(r, frame.p);
                pos = origin + dot(r, frame.u) * frame.u + (mirror ? -b : b) * frame.p + dot(r, frame.w) * frame.w;
            }
            map[q] = chain.atoms.size();
            chain.atoms.push_back(Atom{.res_name = source.res_name,
                                       .element = capping ? "H" : source.element,
                                       .atom_type = capping ? "H" : source.atom_type,
                                       .id = chain.atoms.size(),
                                       .res_id = unit + 1,
                                       .pos = pos + shift,
                                       .charge = source.charge,
                                       .component_id = source.component_id,
                                       .formal_charge = source.formal_charge});
        }
        for (const Bond& bond : monomer.bonds)
            if (map[bond.i] != kDropped && map[bond.j] != kDropped)
                chain.bonds.push_back({map[bond.i], map[bond.j], bond.order});
        if (!first && previous_tail != kDropped && map[head] != kDropped)
            chain.bonds.push_back({previous_tail, map[head], 1.0});
        previous_tail = map[tail];
    }
    return chain;
}

Result<Template> build_polymer(const Template& monomer, const PolymerParams& request) {
    auto chain = grow_polymer(monomer, request);
    if (!chain) return chain;
    if (auto ok = assign_partial_charges(*chain); !ok) return ok.error();
    if (auto ok = relax_fixed(*chain); !ok) return ok.error();
    return chain;
}

}  // namespace kuvo
