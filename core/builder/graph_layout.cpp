#include "core/builder/graph_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kuvo {

namespace {

constexpr std::size_t kMaxLandmarks = 40;
constexpr std::size_t kAllPairsUpTo = 250;  // atoms in a part; larger parts refine near pairs only
constexpr std::size_t kNearPairBonds = 6;
constexpr int kRefinementSweeps = 40;
constexpr double kPartGap = 3.0;  // Angstrom between the extents of neighboring parts along x
constexpr std::size_t kUnreached = std::numeric_limits<std::size_t>::max();

using Adjacency = std::vector<std::vector<std::size_t>>;

// One connected part: its atoms ascending, and every atom's place in that list.
struct Part {
    std::vector<std::size_t> members;
    const std::vector<std::size_t>* local = nullptr;

    std::size_t size() const { return members.size(); }
    std::size_t at(std::size_t atom) const { return (*local)[atom]; }
};

// Through-bond distances (in bonds) from `source` to the atoms of its part up to `limit` bonds,
// written into `counts` (indexed by place in the part, kUnreached on entry for every atom);
// `queue` ends holding the atoms reached, in order.
void bond_counts_from(const Adjacency& adjacency, const Part& part, std::size_t source, std::size_t limit,
                      std::vector<std::size_t>& counts, std::vector<std::size_t>& queue) {
    queue.clear();
    counts[part.at(source)] = 0;
    queue.push_back(source);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::size_t a = queue[head];
        const std::size_t next = counts[part.at(a)] + 1;
        if (next > limit) continue;
        for (const std::size_t b : adjacency[a]) {
            if (counts[part.at(b)] == kUnreached) {
                counts[part.at(b)] = next;
                queue.push_back(b);
            }
        }
    }
}

// The span of k bonds of 1.5 Angstrom in an all-anti zig-zag with tetrahedral angles: 1.2247 k
// along the chain, plus 0.866 across it when k is odd. Two bonds give 2.45, so the four partners
// of a tetrahedral center, all two bonds apart, are placed at the corners of a tetrahedron.
double target_distance(std::size_t bonds) {
    const double along = 1.2247 * static_cast<double>(bonds);
    return std::sqrt(along * along + (bonds % 2 == 1 ? 0.75 : 0.0));
}

// Eigen-decomposition of the symmetric m x m matrix `a` (row-major, destroyed) by cyclic Jacobi
// rotations: eigenvalue k in values[k], its unit eigenvector in column k of `vectors`.
void symmetric_eigen(std::vector<double>& a, std::size_t m, std::vector<double>& values, std::vector<double>& vectors) {
    vectors.assign(m * m, 0.0);
    for (std::size_t k = 0; k < m; ++k) vectors[k * m + k] = 1.0;
    for (int sweep = 0; sweep < 64; ++sweep) {
        double off = 0.0, diagonal = 0.0;
        for (std::size_t p = 0; p < m; ++p) {
            diagonal += a[p * m + p] * a[p * m + p];
            for (std::size_t q = p + 1; q < m; ++q) off += a[p * m + q] * a[p * m + q];
        }
        if (off <= 1e-24 * diagonal) break;
        for (std::size_t p = 0; p < m; ++p) {
            for (std::size_t q = p + 1; q < m; ++q) {
                const double apq = a[p * m + q];
                if (std::abs(apq) < 1e-300) continue;
                const double theta = (a[q * m + q] - a[p * m + p]) / (2.0 * apq);
                const double t = std::abs(theta) > 1e150
                                     ? 0.5 / theta
                                     : std::copysign(1.0, theta) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                for (std::size_t k = 0; k < m; ++k) {
                    const double kp = a[k * m + p], kq = a[k * m + q];
                    a[k * m + p] = c * kp - s * kq;
                    a[k * m + q] = s * kp + c * kq;
                }
                for (std::size_t k = 0; k < m; ++k) {
                    const double pk = a[p * m + k], qk = a[q * m + k];
                    a[p * m + k] = c * pk - s * qk;
                    a[q * m + k] = s * pk + c * qk;
                }
                for (std::size_t k = 0; k < m; ++k) {
                    const double kp = vectors[k * m + p], kq = vectors[k * m + q];
                    vectors[k * m + p] = c * kp - s * kq;
                    vectors[k * m + q] = s * kp + c * kq;
                }
            }
        }
    }
    values.resize(m);
    for (std::size_t k = 0; k < m; ++k) values[k] = a[k * m + k];
}

// Classical scaling of one part into `positions`. Landmark scaling: the landmarks are placed by the
// eigenvectors of their doubly centered squared-distance matrix, and every atom (landmarks included,
// which lands them where they already are) by the same projection of its squared distances to the
// landmarks.
void scale_part(const Adjacency& adjacency, const Part& part, std::vector<Vec3>& positions) {
    const std::size_t size = part.size();
    std::vector<std::size_t> landmarks;
    std::vector<std::vector<std::size_t>> counts;  // per landmark, bonds to every atom of the part
    std::vector<std::size_t> queue;
    const auto add_landmark = [&](std::size_t atom) {
        landmarks.push_back(atom);
        counts.emplace_back(size, kUnreached);
        bond_counts_from(adjacency, part, atom, kUnreached, counts.back(), queue);
    };
    if (size <= kMaxLandmarks) {
        for (const std::size_t a : part.members) add_landmark(a);
    } else {
        // Farthest-point choice: each new landmark is the atom furthest (in bonds) from all the
        // landmarks so far; ties go to the lower index.
        std::vector<std::size_t> nearest(size, kUnreached);
        std::size_t next = part.members.front();
        while (landmarks.size() < kMaxLandmarks) {
            add_landmark(next);
            std::size_t furthest = 0;
            for (std::size_t k = 0; k < size; ++k) {
                nearest[k] = std::min(nearest[k], counts.back()[k]);
                if (nearest[k] > furthest) {
                    furthest = nearest[k];
                    next = part.members[k];
                }
            }
            if (furthest == 0) break;
        }
    }

    const std::size_t m = landmarks.size();
    const auto squared = [&](std::size_t landmark, std::size_t k) {
        const double d = target_distance(counts[landmark][k]);
        return d * d;
    };
    std::vector<double> mean(m, 0.0);  // of each landmark's squared distances to the landmarks
    double grand_mean = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < m; ++j) mean[i] += squared(i, part.at(landmarks[j])) / static_cast<double>(m);
        grand_mean += mean[i] / static_cast<double>(m);
    }
    std::vector<double> centered(m * m);
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < m; ++j)
            centered[i * m + j] = -0.5 * (squared(i, part.at(landmarks[j])) - mean[i] - mean[j] + grand_mean);

    std::vector<double> values, vectors;
    symmetric_eigen(centered, m, values, vectors);
    std::vector<std::size_t> order(m);
    for (std::size_t k = 0; k < m; ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return values[x] > values[y]; });

    for (const std::size_t a : part.members) positions[a] = {};
    for (std::size_t axis = 0; axis < std::min<std::size_t>(3, m); ++axis) {
        const std::size_t e = order[axis];
        if (!(values[e] > 1e-9)) break;
        const double scale = -0.5 / std::sqrt(values[e]);
        for (std::size_t k = 0; k < size; ++k) {
            double sum = 0.0;
            for (std::size_t i = 0; i < m; ++i) sum += vectors[i * m + e] * (squared(i, k) - mean[i]);
            positions[part.members[k]][axis] = scale * sum;
        }
    }
}

// Stress majorization, one atom at a time: each atom moves to the weighted mean of the places its
// partners' targets put it at. Each sweep cannot raise the weighted stress.
void refine_part(const Adjacency& adjacency, const Part& part, std::vector<Vec3>& positions) {
    const std::size_t size = part.size();
    const std::size_t limit = size <= kAllPairsUpTo ? kUnreached : kNearPairBonds;
    struct Partner {
        std::size_t atom;
        double target;
        double weight;
    };
    std::vector<std::size_t> first(size + 1, 0);
    std::vector<Partner> partners;
    std::vector<std::size_t> counts(size, kUnreached), queue;
    for (std::size_t k = 0; k < size; ++k) {
        bond_counts_from(adjacency, part, part.members[k], limit, counts, queue);
        for (const std::size_t b : queue) {
            const std::size_t bonds = counts[part.at(b)];
            counts[part.at(b)] = kUnreached;
            if (bonds == 0) continue;
            const double target = target_distance(bonds);
            partners.push_back({b, target, 1.0 / (target * target)});
        }
        first[k + 1] = partners.size();
    }

    for (int sweep = 0; sweep < kRefinementSweeps; ++sweep) {
        for (std::size_t k = 0; k < size; ++k) {
            const Vec3 here = positions[part.members[k]];
            Vec3 sum;
            double total_weight = 0.0;
            for (std::size_t p = first[k]; p < first[k + 1]; ++p) {
                const Partner& partner = partners[p];
                const Vec3 away = here - positions[partner.atom];
                const double length = norm(away);
                // Coincident atoms give no direction; they leave the term out until they part.
                if (!(length > 1e-9)) continue;
                sum += partner.weight * (positions[partner.atom] + away * (partner.target / length));
                total_weight += partner.weight;
            }
            if (total_weight > 0.0) positions[part.members[k]] = sum / total_weight;
        }
    }
}

}  // namespace

std::vector<Vec3> graph_layout(std::span<const Bond> bonds, std::span<const Vec3> offsets) {
    const std::size_t n = offsets.size();
    Adjacency adjacency(n);
    for (const Bond& bond : bonds) {
        if (bond.i >= n || bond.j >= n || bond.i == bond.j) continue;
        adjacency[bond.i].push_back(bond.j);
        adjacency[bond.j].push_back(bond.i);
    }
    std::vector<Vec3> positions(n);
    std::vector<bool> placed(n, false);
    std::vector<std::size_t> local(n);
    Part part{.local = &local};
    double next_x = 0.0;
    for (std::size_t first = 0; first < n; ++first) {
        if (placed[first]) continue;
        part.members.assign(1, first);
        placed[first] = true;
        for (std::size_t head = 0; head < part.members.size(); ++head) {
            for (const std::size_t b : adjacency[part.members[head]]) {
                if (!placed[b]) {
                    placed[b] = true;
                    part.members.push_back(b);
                }
            }
        }
        std::sort(part.members.begin(), part.members.end());
        for (std::size_t k = 0; k < part.size(); ++k) local[part.members[k]] = k;

        scale_part(adjacency, part, positions);
        for (const std::size_t a : part.members) positions[a] += offsets[a];
        refine_part(adjacency, part, positions);

        Vec3 center;
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (const std::size_t a : part.members) {
            center += positions[a];
            low = std::min(low, positions[a].x);
            high = std::max(high, positions[a].x);
        }
        center = center / static_cast<double>(part.size());
        const Vec3 shift{next_x - low, -center.y, -center.z};
        for (const std::size_t a : part.members) positions[a] += shift;
        next_x += high - low + kPartGap;
    }
    return positions;
}

}  // namespace kuvo
