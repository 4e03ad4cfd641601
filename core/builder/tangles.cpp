/*
 * Finds two kinds of geometric tangle in a molecule's start coordinates, and undoes the simplest
 * of them. small_rings first sets aside bridge bonds, then closes a breadth-first path around each
 * pair of cyclic bonds at an atom, giving a list of small rings. find_tangles turns each ring into
 * a fan of triangles and tests nearby bonds for crossings. It then joins rings that share atoms
 * into systems and casts rays from atoms outside the rings to see whether a system of three or
 * more rings encloses them. turn_out_ends takes that result and mirrors one-bond atoms through
 * their neighbor; each function works from the bond list on its own.
 */
#include "core/builder/tangles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

namespace kuvo {

namespace {

// Marks an unvisited atom, a missing parent or neighbor, or the absent entering bond of a search
// root.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// A fresh box is inverted (low +inf, high -inf), so the first add sets both corners to that point,
// and a box that was never filled overlaps nothing.
struct Box {
    Vec3 low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::infinity()};
    Vec3 high = -low;

    void add(const Vec3& p) {
        for (std::size_t k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], p[k]);
            high[k] = std::max(high[k], p[k]);
        }
    }
    bool overlaps(const Box& o) const {
        for (std::size_t k = 0; k < 3; ++k)
            if (o.low[k] > high[k] || o.high[k] < low[k]) return false;
        return true;
    }
    // Strict on every axis: a point on a face of the box, or one with a NaN coordinate, is not
    // held.
    bool holds(const Vec3& p) const {
        for (std::size_t k = 0; k < 3; ++k)
            if (!(p[k] > low[k] && p[k] < high[k])) return false;
        return true;
    }
};

bool finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

struct Triangle {
    Vec3 a, b, c;
};

// Moller-Trumbore: whether origin + t * direction meets the triangle for some t in [0, 1] (a
// segment) or t >= 0 (a ray). Edges and corners count as inside, so a ray through the seam of two
// triangles is not lost between them.
bool meets(const Vec3& origin, const Vec3& direction, const Triangle& tri, bool ray) {
    const Vec3 e1 = tri.b - tri.a, e2 = tri.c - tri.a;
    const Vec3 h = cross(direction, e2);
    const double det = dot(e1, h);
    // det is near zero when the direction lies in the triangle's plane or the triangle is
    // degenerate; a zero direction lands here too, and each of these counts as no hit.
    if (std::abs(det) < 1e-12) return false;
    const Vec3 s = origin - tri.a;
    const double u = dot(s, h) / det;
    // u and v are the hit's barycentric weights along e1 and e2; the hit is inside or on the
    // triangle when both are non-negative and their sum is at most 1.
    if (u < 0.0 || u > 1.0) return false;
    const Vec3 q = cross(s, e1);
    const double v = dot(direction, q) / det;
    if (v < 0.0 || u + v > 1.0) return false;
    const double t = dot(e2, q) / det;
    // t is the multiple of direction from origin to the plane, so a ray never counts hits behind
    // its origin.
    return t >= 0.0 && (ray || t <= 1.0);
}

// Needs a non-empty ring because it divides by the size; find_tangles only passes rings of three
// or more. Triangle k joins the centroid to ring atoms k and k+1, with the last wrapping to the
// first, so a six-ring gives six triangles.
std::vector<Triangle> fan(std::span<const Vec3> positions, const std::vector<std::size_t>& ring) {
    Vec3 center;
    for (const std::size_t a : ring) center += positions[a];
    center = center / static_cast<double>(ring.size());
    std::vector<Triangle> out;
    for (std::size_t k = 0; k < ring.size(); ++k)
        out.push_back({center, positions[ring[k]], positions[ring[(k + 1) % ring.size()]]});
    return out;
}

using Adjacency = std::vector<std::vector<std::pair<std::size_t, std::size_t>>>;  // (neighbor, bond)

// Bonds on no cycle (bridges), by an iterative depth-first search with low links, so a long chain
// cannot overflow the stack.
std::vector<bool> bridges(const Adjacency& adjacency, std::size_t bond_count) {
    const std::size_t n = adjacency.size();
    std::vector<bool> out(bond_count, false);
    std::vector<std::size_t> order(n, kNone), low(n, 0);
    // One level of the simulated recursion: the atom, the bond that reached it (kNone for a root),
    // and the index of the next adjacency entry to try.
    struct Frame {
        std::size_t atom, via, next;
    };
    std::vector<Frame> stack;
    std::size_t clock = 0;
    for (std::size_t root = 0; root < n; ++root) {
        if (order[root] != kNone) continue;
        // order is the visit time; low is the earliest visit time the atom's subtree reaches
        // through one back bond.
        order[root] = low[root] = clock++;
        stack.push_back({root, kNone, 0});
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next < adjacency[top.atom].size()) {
                const auto [other, bond] = adjacency[top.atom][top.next++];
                // Only the entering bond is skipped, not every bond to the parent, so a second
                // bond between the same two atoms acts as a back bond and neither of the pair is a
                // bridge.
                if (bond == top.via) continue;
                if (order[other] == kNone) {
                    order[other] = low[other] = clock++;
                    stack.push_back({other, bond, 0});
                } else {
                    low[top.atom] = std::min(low[top.atom], order[other]);
                }
                continue;
            }
            const Frame done = top;
            stack.pop_back();
            if (stack.empty()) continue;
            const std::size_t parent = stack.back().atom;
            low[parent] = std::min(low[parent], low[done.atom]);
            // A child whose subtree reaches nothing visited before the parent hangs on its
            // entering bond alone. Example: chain 0-1-2 gets times 0, 1, 2; popping 2 leaves
            // low[2]=2 > order[1]=1, so bond 1-2 is a bridge, and popping 1 marks bond 0-1 the
            // same way.
            if (low[done.atom] > order[parent]) out[done.via] = true;
        }
    }
    return out;
}

// The 26 directions towards the faces, edges and corners of a cube, nudged off the axes so that no
// ray runs along the edges of a symmetric cage.
std::array<Vec3, 26> cube_rays() {
    std::array<Vec3, 26> out{};
    std::size_t k = 0;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            for (int l = -1; l <= 1; ++l)
                if (i != 0 || j != 0 || l != 0) out[k++] = {i + 0.061, j + 0.037, l + 0.023};
    return out;
}

}  // namespace

std::vector<std::vector<std::size_t>> small_rings(std::size_t atom_count, std::span<const Bond> bonds) {
    Adjacency adjacency(atom_count);
    for (std::size_t b = 0; b < bonds.size(); ++b) {
        const Bond& bond = bonds[b];
        // Dropped bonds keep their indices, so bridge[b] below still lines up with bonds[b].
        if (bond.i >= atom_count || bond.j >= atom_count || bond.i == bond.j) continue;
        adjacency[bond.i].push_back({bond.j, b});
        adjacency[bond.j].push_back({bond.i, b});
    }
    const std::vector<bool> bridge = bridges(adjacency, bonds.size());
    std::vector<std::vector<std::size_t>> cyclic(atom_count);  // neighbors along bonds on cycles
    for (std::size_t a = 0; a < atom_count; ++a)
        for (const auto& [other, bond] : adjacency[a])
            if (!bridge[bond] && std::find(cyclic[a].begin(), cyclic[a].end(), other) == cyclic[a].end())
                cyclic[a].push_back(other);

    std::vector<std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> found;  // (sorted, walk)
    // parent doubles as the visited mark (kNone for unvisited) and is cleared after every search,
    // so these arrays serve all searches.
    std::vector<std::size_t> parent(atom_count, kNone), depth(atom_count, 0), queue;
    for (std::size_t a = 0; a < atom_count; ++a) {
        for (std::size_t x = 0; x < cyclic[a].size(); ++x) {
            for (std::size_t y = x + 1; y < cyclic[a].size(); ++y) {
                // Breadth first from b to c around a: the shortest such path closes the smallest ring.
                const std::size_t b = cyclic[a][x], c = cyclic[a][y];
                queue.assign({b});
                parent[b] = b;
                // Marking a as visited keeps the path from running back through a, so the path
                // plus a forms a cycle.
                parent[a] = a;
                depth[b] = 0;
                // The search stops as soon as c has a parent; breadth-first order makes that path
                // a shortest one.
                for (std::size_t head = 0; head < queue.size() && parent[c] == kNone; ++head) {
                    const std::size_t at = queue[head];
                    // c found at depth d closes a ring of d + 2 atoms, so nodes at depth
                    // kMaxTangleRing - 2 or deeper are not expanded. With the limit at 8,
                    // expansion stops after depth 5, so c is found no deeper than 6, giving at
                    // most 8 atoms.
                    if (depth[at] + 2 >= kMaxTangleRing) continue;
                    for (const std::size_t next : cyclic[at]) {
                        if (parent[next] != kNone) continue;
                        parent[next] = at;
                        depth[next] = depth[at] + 1;
                        queue.push_back(next);
                    }
                }
                if (parent[c] != kNone) {
                    // The walk runs a, then c back along the parents to b; the ring closes from b
                    // back to a.
                    std::vector<std::size_t> walk{a};
                    for (std::size_t at = c; at != b; at = parent[at]) walk.push_back(at);
                    walk.push_back(b);
                    std::vector<std::size_t> key = walk;
                    std::sort(key.begin(), key.end());
                    found.emplace_back(std::move(key), std::move(walk));
                }
                // Every atom given a parent was queued, so clearing the queue and a restores the
                // all-kNone state.
                for (const std::size_t at : queue) parent[at] = kNone;
                parent[a] = kNone;
            }
        }
    }
    // A ring is found once from each of its atoms, so rings are keyed by their sorted atoms.
    // Sorting brings equal keys together and keeps the least walk first. Rings over the same atom
    // set in different orders become one, and the output is ordered by sorted atoms.
    std::sort(found.begin(), found.end());
    std::vector<std::vector<std::size_t>> rings;
    for (std::size_t k = 0; k < found.size(); ++k)
        if (k == 0 || found[k].first != found[k - 1].first) rings.push_back(std::move(found[k].second));
    return rings;
}

Tangles find_tangles(std::span<const Vec3> positions, std::span<const Bond> bonds,
                     std::span<const std::vector<std::size_t>> rings) {
    Tangles out;
    const std::size_t n = positions.size();
    std::vector<std::vector<Triangle>> surfaces;
    std::vector<Box> ring_boxes;
    std::vector<std::size_t> judged;  // rings with every atom in the list at a finite position
    for (std::size_t r = 0; r < rings.size(); ++r) {
        if (rings[r].size() < 3 || !std::all_of(rings[r].begin(), rings[r].end(),
                                                [&](std::size_t a) { return a < n && finite(positions[a]); }))
            continue;
        // surfaces and ring_boxes follow judged, so index k below means rings[judged[k]], not
        // rings[k].
        judged.push_back(r);
        surfaces.push_back(fan(positions, rings[r]));
        ring_boxes.emplace_back();
        for (const std::size_t a : rings[r]) ring_boxes.back().add(positions[a]);
    }

    // Bonds sorted by the low x of their boxes: a ring meets only bonds from the first whose low x
    // reaches back to the ring's low x less the widest bond, up to the ring's high x.
    std::vector<std::size_t> sorted;
    std::vector<Box> bond_boxes(bonds.size());
    double widest = 0.0;
    for (std::size_t b = 0; b < bonds.size(); ++b) {
        const Bond& bond = bonds[b];
        // Bonds with a bad index or a non-finite end get no box and are left out of sorted, so
        // they never pierce.
        if (bond.i >= n || bond.j >= n || !finite(positions[bond.i]) || !finite(positions[bond.j])) continue;
        bond_boxes[b].add(positions[bond.i]);
        bond_boxes[b].add(positions[bond.j]);
        widest = std::max(widest, bond_boxes[b].high.x - bond_boxes[b].low.x);
        sorted.push_back(b);
    }
    std::sort(sorted.begin(), sorted.end(),
              [&](std::size_t x, std::size_t y) { return bond_boxes[x].low.x < bond_boxes[y].low.x; });
    for (std::size_t k = 0; k < judged.size(); ++k) {
        const auto& ring = rings[judged[k]];
        const Box& box = ring_boxes[k];
        // A bond overlapping the ring in x has high x at least the ring's low x and a width of at
        // most widest. Example: a ring spanning x 2 to 5 with widest 1.5 scans bonds whose low x
        // runs from 0.5 through 5.
        auto it = std::lower_bound(sorted.begin(), sorted.end(), box.low.x - widest,
                                   [&](std::size_t b, double x) { return bond_boxes[b].low.x < x; });
        for (; it != sorted.end() && bond_boxes[*it].low.x <= box.high.x; ++it) {
            const Bond& bond = bonds[*it];
            // The x window bounds one axis only; the full box test drops bonds that are apart in y
            // or z.
            if (!box.overlaps(bond_boxes[*it])) continue;
            // A bond touching a ring atom, the ring's own bonds among them, would meet the fan at
            // a shared corner, so it is not counted.
            if (std::find(ring.begin(), ring.end(), bond.i) != ring.end() ||
                std::find(ring.begin(), ring.end(), bond.j) != ring.end())
                continue;
            // The segment runs from atom i at t = 0 to atom j at t = 1.
            const Vec3 p = positions[bond.i], d = positions[bond.j] - p;
            if (std::any_of(surfaces[k].begin(), surfaces[k].end(),
                            [&](const Triangle& t) { return meets(p, d, t, false); }))
                out.pierced.push_back(*it);
        }
    }

    // A bond through several rings is listed once per ring; sort and unique leave each bond once,
    // ascending.
    std::sort(out.pierced.begin(), out.pierced.end());
    out.pierced.erase(std::unique(out.pierced.begin(), out.pierced.end()), out.pierced.end());

    // Ring systems: rings joined through shared atoms.
    std::vector<std::size_t> system_of(n, kNone), root(judged.size());
    std::iota(root.begin(), root.end(), 0);
    // Root lookup with path halving: each step points k at its grandparent.
    const auto find = [&](std::size_t k) {
        while (root[k] != k) k = root[k] = root[root[k]];
        return k;
    };
    for (std::size_t k = 0; k < judged.size(); ++k) {
        for (const std::size_t a : rings[judged[k]]) {
            if (system_of[a] != kNone) root[find(k)] = find(system_of[a]);
            system_of[a] = k;
        }
    }
    struct System {
        Box box;
        std::vector<Triangle> triangles;
        std::size_t rings = 0;
    };
    // Systems gather at their root's index; slots that are not roots keep zero rings.
    std::vector<System> systems(judged.size());
    for (std::size_t k = 0; k < judged.size(); ++k) {
        System& s = systems[find(k)];
        ++s.rings;
        s.box.add(ring_boxes[k].low);
        s.box.add(ring_boxes[k].high);
        s.triangles.insert(s.triangles.end(), surfaces[k].begin(), surfaces[k].end());
    }
    // Dropping systems of fewer than three rings also drops every slot that was not a root.
    std::erase_if(systems, [](const System& s) { return s.rings < 3; });
    if (systems.empty()) return out;

    // For each atom, the other end of the first valid bond in list order that names it.
    std::vector<std::size_t> first_neighbor(n, kNone);
    for (const Bond& bond : bonds) {
        if (bond.i >= n || bond.j >= n || bond.i == bond.j) continue;
        if (first_neighbor[bond.i] == kNone) first_neighbor[bond.i] = bond.j;
        if (first_neighbor[bond.j] == kNone) first_neighbor[bond.j] = bond.i;
    }
    // Built once and shared by every call.
    static const std::array<Vec3, 26> rays = cube_rays();
    for (std::size_t a = 0; a < n; ++a) {
        const Vec3& p = positions[a];
        // Only atoms of judged rings are skipped; atoms of rings left out for being short or
        // non-finite are still tested.
        if (system_of[a] != kNone || !finite(p)) continue;
        const auto blocked = [&](const System& s, const Vec3& direction) {
            return std::any_of(s.triangles.begin(), s.triangles.end(),
                               [&](const Triangle& t) { return meets(p, direction, t, true); });
        };
        for (const System& s : systems) {
            if (!s.box.holds(p)) continue;
            const std::size_t from = first_neighbor[a];
            // The ray from the first neighbor through the atom goes first: if it escapes, this
            // system does not cage the atom and the 26 rays are never cast. A neighbor at the same
            // point gives no direction and skips this test.
            if (from != kNone && finite(positions[from]) && norm2(p - positions[from]) > 0.0 &&
                !blocked(s, p - positions[from]))
                continue;
            // break lists the atom once even if several systems hold it, and the atom loop keeps
            // caged ascending.
            if (std::all_of(rays.begin(), rays.end(), [&](const Vec3& r) { return blocked(s, r); })) {
                out.caged.push_back(a);
                break;
            }
        }
    }
    return out;
}

std::size_t turn_out_ends(std::span<Vec3> positions, std::span<const Bond> bonds, const Tangles& tangles) {
    // Nothing moves when both lists are empty.
    if (tangles.total() == 0) return 0;
    const std::size_t n = positions.size();
    // neighbor keeps the other end of the last valid bond, which for a degree-1 atom is its only
    // neighbor, the only case read below. Two bonds between one pair give degree 2, so such an
    // atom never moves.
    std::vector<std::size_t> degree(n, 0), neighbor(n, kNone);
    for (const Bond& bond : bonds) {
        if (bond.i >= n || bond.j >= n || bond.i == bond.j) continue;
        ++degree[bond.i], ++degree[bond.j];
        neighbor[bond.i] = bond.j;
        neighbor[bond.j] = bond.i;
    }
    std::vector<std::size_t> ends;
    for (const std::size_t a : tangles.caged)
        if (a < n && degree[a] == 1) ends.push_back(a);
    for (const std::size_t b : tangles.pierced) {
        if (b >= bonds.size() || bonds[b].i >= n || bonds[b].j >= n) continue;
        const std::size_t i = bonds[b].i, j = bonds[b].j;
        // A bond between two one-bond atoms moves neither end.
        if (degree[i] == 1 && degree[j] > 1) ends.push_back(i);
        if (degree[j] == 1 && degree[i] > 1) ends.push_back(j);
    }
    std::sort(ends.begin(), ends.end());
    // An atom that is both caged and ends a pierced bond, or that ends several pierced bonds, is
    // mirrored once.
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    // Reflection through the neighbor keeps the bond length and reverses the bond's direction: a
    // neighbor at (1, 0, 0) and an atom at (1.5, 0, 0) give (0.5, 0, 0).
    for (const std::size_t a : ends) positions[a] = 2.0 * positions[neighbor[a]] - positions[a];
    return ends.size();
}

}  // namespace kuvo
