// Smart Query: the small text language that picks atoms for the analyses.
//
// A query is trimmed and lower-cased (full Unicode mapping), split at every " and " (each part
// filters the first part's list, keeping its order and repeats), and then read by its first
// word: "not" Q, "type" N, "index" (a "to" b, a:b, or a list), "element" X, "resname"/"residue" X,
// or any other word as an element. A query shorter than three bytes made of letters only is an
// element. Element and residue texts are compared ignoring ASCII letter case only.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "core/builder/types.h"
#include "platform/result.h"

namespace kuvo {

// The two groups of a pair query; both hold the same indices when the query has no separator.
struct SelectionPair {
    std::vector<std::size_t> group_a;
    std::vector<std::size_t> group_b;

    bool operator==(const SelectionPair&) const = default;
};

// The most entries one "index" range may produce: a range from the query is held in memory
// entry by entry, and one larger than any trajectory we can load is a typing mistake.
inline constexpr std::size_t kMaxIndexRange = std::size_t{1} << 24;

// The indices of the atoms the query selects: the records' `index` values in list order for the
// filters, the numbers as written for "index" (not compared with the atom count). Neither sorted
// nor de-duplicated. Errors: kind Parse for a query that does not read (a word without what it
// needs after it, a number that does not parse or lies out of bounds), kind Value for an index
// range of more than kMaxIndexRange entries; tests/cpp/core/selection_test.cpp pins the messages.
Result<std::vector<std::size_t>> select_atoms(std::span<const AtomInfo> atoms, std::string_view query);

// Splits the query at the first " with ", else the first " - ", else the first "-" (ASCII letter
// case ignored) into group A and group B; without a separator both groups are the whole query.
// A hyphen anywhere splits, also inside an index list. The first failing side's error is returned.
Result<SelectionPair> select_pair(std::span<const AtomInfo> atoms, std::string_view query);

// Succeeds when every index is below `n_atoms`; otherwise fails (kind Value) with "Index {} is out
// of bounds for system with {} atoms", naming the first index that is not. The analyses require
// every index below the atom count, and "index" queries and long topologies can break that.
Result<void> check_indices_below(std::span<const std::size_t> indices, std::size_t n_atoms);

// The first two steps of every analysis of a query, for the command and the Python functions
// alike: select, then check the selection against the atom count of the frames. That count comes
// from `frame_atoms`, asked with the selection once it is made, so that a bad query is reported
// before anything about the frames; a caller reports the selection there, or refuses frames it
// cannot analyse. Errors: select_pair's or select_atoms', frame_atoms', check_indices_below's
// (group A before group B).
Result<SelectionPair> select_pair_within(std::span<const AtomInfo> atoms, std::string_view query,
                                         const std::function<Result<std::size_t>(const SelectionPair&)>& frame_atoms);
Result<std::vector<std::size_t>> select_atoms_within(
    std::span<const AtomInfo> atoms, std::string_view query,
    const std::function<Result<std::size_t>(std::span<const std::size_t>)>& frame_atoms);

}  // namespace kuvo
