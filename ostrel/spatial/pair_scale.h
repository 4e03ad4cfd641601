// The bond graph as per-atom neighbor lists, and the rule that excludes or weakens a
// non-bonded pair by its distance in that graph.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace kuvo::ostrel {

// For every atom the indices of its bonded atoms, in bond order: each bond (i, j) adds j to the
// list of i and then i to the list of j. A bond of an atom to itself appears twice in its list.
class NeighborLists {
public:
    // `bonds` holds records with fields i and j. A bond naming an atom at or beyond `n_atoms` is a
    // broken precondition of the engine and panics rather than read out of bounds.
    template <class Bonds>
    static NeighborLists from_bonds(std::size_t n_atoms, const Bonds& bonds) {
        NeighborLists lists;
        lists.start_.assign(n_atoms + 1, 0);
        for (std::size_t k = 0; k < bonds.size(); ++k) {
            const auto& bond = bonds[k];
            if (bond.i >= n_atoms || bond.j >= n_atoms)
                panic("Bond " + std::to_string(k) + " names an atom outside the " + std::to_string(n_atoms) +
                      " atoms of the system");
            ++lists.start_[bond.i + 1];
            ++lists.start_[bond.j + 1];
        }
        for (std::size_t a = 0; a < n_atoms; ++a) lists.start_[a + 1] += lists.start_[a];
        lists.items_.resize(lists.start_[n_atoms]);
        std::vector<std::size_t> cursor(lists.start_.begin(), lists.start_.end() - 1);
        for (const auto& bond : bonds) {
            lists.items_[cursor[bond.i]++] = bond.j;
            lists.items_[cursor[bond.j]++] = bond.i;
        }
        return lists;
    }

    std::size_t size() const { return start_.empty() ? 0 : start_.size() - 1; }
    std::span<const std::size_t> operator[](std::size_t atom) const {
        return {items_.data() + start_[atom], start_[atom + 1] - start_[atom]};
    }

private:
    std::vector<std::size_t> start_;
    std::vector<std::size_t> items_;
};

struct PairScale {
    bool excluded = false;
    double scale = 1.0;  // multiplies the van der Waals term only
    bool operator==(const PairScale&) const = default;
};

// Same atom or 1-2: excluded; 1-3: 0.1; 1-4: 0.5; otherwise 1.0. The shortest path wins, so
// every non-bonded pair of a five-membered ring is 1-3.
PairScale pair_scale(std::size_t i, std::size_t j, const NeighborLists& lists);

// pair_scale of every pair closer than four bonds, listed once per atom for the partners above
// it, so that an evaluation walks each atom's list beside its ascending candidates instead of
// searching the bond graph for every pair. Every pair not listed has scale 1.0.
class NearPairs {
public:
    struct Partner {
        std::size_t atom = 0;
        PairScale scale;
    };

    explicit NearPairs(const NeighborLists& lists);

    // The partners j > atom within three bonds, in ascending j.
    std::span<const Partner> above(std::size_t atom) const {
        return {items_.data() + start_[atom], start_[atom + 1] - start_[atom]};
    }

    // pair_scale(i, j) for i < j, found by a binary search of i's few partners.
    PairScale scale(std::size_t i, std::size_t j) const {
        const auto partners = above(i);
        const auto found = std::lower_bound(partners.begin(), partners.end(), j,
                                            [](const Partner& p, std::size_t atom) { return p.atom < atom; });
        return found != partners.end() && found->atom == j ? found->scale : PairScale{};
    }

    // The connected part of the bond graph the atom belongs to: atoms of different parts are
    // never partners, which spares most pairs of a box of molecules the search above.
    std::size_t part(std::size_t atom) const { return part_[atom]; }

private:
    std::vector<std::size_t> start_;
    std::vector<Partner> items_;
    std::vector<std::size_t> part_;
};

// What an energy evaluation reads from the bonds alone, so that a relaxation, whose bonds never
// change, builds it once for all its evaluations. Panics like NeighborLists::from_bonds.
struct BondGraph {
    template <class Bonds>
    BondGraph(std::size_t n_atoms, const Bonds& bonds)
        : neighbors(NeighborLists::from_bonds(n_atoms, bonds)), near(neighbors) {}

    NeighborLists neighbors;
    NearPairs near;
};

}  // namespace kuvo::ostrel
