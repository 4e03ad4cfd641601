#include "core/selection.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <unordered_set>
#include <variant>

#include <fmt/format.h>

#include "platform/numbers.h"
#include "platform/text.h"

namespace kuvo {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (ascii_lower(a[k]) != ascii_lower(b[k])) return false;
    return true;
}

// The first occurrence of `needle` (ASCII letters only) in `text`, ignoring ASCII case.
std::size_t find_ignoring_ascii_case(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return std::string_view::npos;
    for (std::size_t k = 0; k + needle.size() <= text.size(); ++k)
        if (equal_ignoring_ascii_case(text.substr(k, needle.size()), needle)) return k;
    return std::string_view::npos;
}

template <class Match>
std::vector<std::size_t> select_where(std::span<const AtomInfo> atoms, Match&& match) {
    std::vector<std::size_t> out;
    for (const AtomInfo& atom : atoms)
        if (match(atom)) out.push_back(static_cast<std::size_t>(atom.index));
    return out;
}

Error missing(const char* what) { return Error(ErrorKind::Parse, what); }

// An "index" range kept as its bounds (first <= last): " and " and "not" need only the bounds,
// so a range of millions of entries is spelled out once, at the end, if at all.
struct IndexRange {
    std::size_t first, last;

    bool contains(std::size_t v) const { return first <= v && v <= last; }
};

// What a query or one of its parts selects, before it is handed out as a list.
using Selected = std::variant<std::vector<std::size_t>, IndexRange>;

std::vector<std::size_t> to_list(Selected selected) {
    if (auto* list = std::get_if<std::vector<std::size_t>>(&selected)) return std::move(*list);
    const IndexRange range = std::get<IndexRange>(selected);
    std::vector<std::size_t> out(range.last - range.first + 1);
    std::iota(out.begin(), out.end(), range.first);
    return out;
}

// a, a+1, ..., last; empty when last < a. The size is checked before anything is held.
Result<Selected> index_range(std::size_t a, std::size_t last) {
    if (last < a) return Selected{};
    const std::size_t span = last - a;  // entries minus one, so a full-width range cannot overflow
    if (span >= kMaxIndexRange) {
        const std::string entries = span == SIZE_MAX ? "18446744073709551616" : std::to_string(span + 1);
        return Error(ErrorKind::Value,
                     fmt::format("Index range too large: {} entries (at most {})", entries, kMaxIndexRange));
    }
    return Selected{IndexRange{a, last}};
}

Result<Selected> select_index(std::string_view q, const std::vector<std::string_view>& tokens) {
    if (tokens.size() < 2) return missing("Missing index range");
    if (q.find(" to ") != std::string_view::npos) {
        const auto a = parse_int<std::size_t>(tokens[1]);
        if (!a) return a.error();
        const auto b = parse_int<std::size_t>(tokens.size() > 3 ? tokens[3] : std::string_view{});
        if (!b) return b.error();
        return index_range(*a, *b);
    }
    const std::string_view range = tokens[1];
    if (const std::size_t colon = range.find(':');
        colon != std::string_view::npos && range.find(':', colon + 1) == std::string_view::npos) {
        const auto a = parse_int<std::size_t>(range.substr(0, colon));
        if (!a) return a.error();
        const auto b = parse_int<std::size_t>(range.substr(colon + 1));
        if (!b) return b.error();
        if (*b <= *a) return Selected{};
        return index_range(*a, *b - 1);
    }
    std::vector<std::size_t> out;
    for (std::size_t t = 1; t < tokens.size(); ++t)
        if (const auto value = try_parse_int<std::size_t>(tokens[t])) out.push_back(*value);
    return Selected{std::move(out)};
}

std::vector<std::size_t> select_by_element(std::span<const AtomInfo> atoms, std::string_view element) {
    return select_where(atoms, [&](const AtomInfo& a) { return equal_ignoring_ascii_case(a.element, element); });
}

std::vector<std::size_t> select_by_residue(std::span<const AtomInfo> atoms, std::string_view res_name) {
    return select_where(atoms, [&](const AtomInfo& a) { return equal_ignoring_ascii_case(a.res_name, res_name); });
}

std::vector<std::size_t> select_by_type(std::span<const AtomInfo> atoms, std::uint64_t type_id) {
    return select_where(atoms, [&](const AtomInfo& a) { return a.type_id == type_id; });
}

std::vector<std::size_t> select_not_in_set(std::span<const AtomInfo> atoms, std::span<const std::size_t> excluded) {
    const std::unordered_set<std::size_t> set(excluded.begin(), excluded.end());
    return select_where(atoms, [&](const AtomInfo& a) { return !set.contains(static_cast<std::size_t>(a.index)); });
}

void retain_in_set(std::vector<std::size_t>& list, std::span<const std::size_t> kept) {
    const std::unordered_set<std::size_t> set(kept.begin(), kept.end());
    std::erase_if(list, [&](std::size_t index) { return !set.contains(index); });
}

std::vector<std::size_t> not_in(std::span<const AtomInfo> atoms, const Selected& excluded) {
    if (const auto* range = std::get_if<IndexRange>(&excluded))
        return select_where(atoms,
                            [&](const AtomInfo& a) { return !range->contains(static_cast<std::size_t>(a.index)); });
    return select_not_in_set(atoms, std::get<std::vector<std::size_t>>(excluded));
}

// retain_in_set for either kind on either side. A range filtered by anything keeps its entries in
// ascending order, each once: the intersection of two ranges is a range, and a range filtered by
// a list is the list's distinct entries inside it, sorted.
void retain(Selected& running, const Selected& kept) {
    const auto* kept_range = std::get_if<IndexRange>(&kept);
    if (auto* list = std::get_if<std::vector<std::size_t>>(&running)) {
        if (kept_range)
            std::erase_if(*list, [&](std::size_t v) { return !kept_range->contains(v); });
        else
            retain_in_set(*list, std::get<std::vector<std::size_t>>(kept));
        return;
    }
    const IndexRange range = std::get<IndexRange>(running);
    if (kept_range) {
        const std::size_t first = std::max(range.first, kept_range->first),
                          last = std::min(range.last, kept_range->last);
        running = first <= last ? Selected{IndexRange{first, last}} : Selected{};
        return;
    }
    std::vector<std::size_t> inside;
    for (const std::size_t v : std::get<std::vector<std::size_t>>(kept))
        if (range.contains(v)) inside.push_back(v);
    std::sort(inside.begin(), inside.end());
    inside.erase(std::unique(inside.begin(), inside.end()), inside.end());
    running = std::move(inside);
}

Result<Selected> select(std::span<const AtomInfo> atoms, std::string_view query);

Result<Selected> select(std::span<const AtomInfo> atoms, std::string_view query) {
    const std::string q = to_lower(trim(query));
    const std::string_view view = q;

    if (const std::size_t first_and = view.find(" and "); first_and != std::string_view::npos) {
        auto result = select(atoms, view.substr(0, first_and));
        if (!result) return result;
        std::size_t start = first_and + 5;
        while (true) {
            const std::size_t next = view.find(" and ", start);
            const auto part = select(atoms, view.substr(start, next == std::string_view::npos ? next : next - start));
            if (!part) return part.error();
            retain(*result, *part);
            if (next == std::string_view::npos) break;
            start = next + 5;
        }
        return result;
    }

    if (view.size() < 3 && is_alphabetic(view)) return Selected{select_by_element(atoms, view)};

    const std::vector<std::string_view> tokens = split_whitespace(view);
    const std::string_view form = tokens.front();  // not empty: a blank query is all letters
    if (form == "not") {
        // A chain of "not"s is peeled in a loop rather than by recursion, so that a long chain
        // neither deepens the stack nor copies the rest of the query once per word.
        std::size_t negations = 0;
        std::string_view rest = view;
        std::vector<std::string_view> words = tokens;
        while (!words.empty() && words.front() == "not") {
            if (words.size() < 2) return missing("Missing selection after 'not'");
            ++negations;
            rest = trim(rest.substr(rest.find("not") + 3));
            if (rest.size() < 3) break;  // a short rest is never "not" and is read on its own
            split_whitespace(rest, words);
        }
        auto selected = select(atoms, rest);
        if (!selected) return selected;
        for (std::size_t k = 0; k < negations; ++k) *selected = not_in(atoms, *selected);
        return selected;
    }
    if (form == "type") {
        if (tokens.size() < 2) return missing("Missing type ID");
        const auto type_id = parse_int<std::uint64_t>(tokens[1]);
        if (!type_id) return type_id.error();
        return Selected{select_by_type(atoms, *type_id)};
    }
    if (form == "index") return select_index(view, tokens);
    if (form == "element") {
        if (tokens.size() < 2) return missing("Missing element name");
        return Selected{select_by_element(atoms, tokens[1])};
    }
    if (form == "resname" || form == "residue") {
        if (tokens.size() < 2) return missing("Missing residue name");
        return Selected{select_by_residue(atoms, tokens[1])};
    }
    return Selected{select_by_element(atoms, form)};
}

}  // namespace

Result<std::vector<std::size_t>> select_atoms(std::span<const AtomInfo> atoms, std::string_view query) {
    auto selected = select(atoms, query);
    if (!selected) return selected.error();
    return to_list(std::move(*selected));
}

Result<SelectionPair> select_pair(std::span<const AtomInfo> atoms, std::string_view query) {
    std::size_t at = std::string_view::npos, length = 0;
    for (const std::string_view separator :
         {std::string_view(" with "), std::string_view(" - "), std::string_view("-")}) {
        at = find_ignoring_ascii_case(query, separator);
        if (at != std::string_view::npos) {
            length = separator.size();
            break;
        }
    }
    if (at == std::string_view::npos) {
        auto both = select_atoms(atoms, query);
        if (!both) return both.error();
        SelectionPair pair{*both, std::move(*both)};
        return pair;
    }
    auto group_a = select_atoms(atoms, query.substr(0, at));
    if (!group_a) return group_a.error();
    auto group_b = select_atoms(atoms, query.substr(at + length));
    if (!group_b) return group_b.error();
    return SelectionPair{std::move(*group_a), std::move(*group_b)};
}

Result<void> check_indices_below(std::span<const std::size_t> indices, std::size_t n_atoms) {
    for (const std::size_t index : indices)
        if (index >= n_atoms)
            return Error(ErrorKind::Value,
                         fmt::format("Index {} is out of bounds for system with {} atoms", index, n_atoms));
    return {};
}

Result<SelectionPair> select_pair_within(std::span<const AtomInfo> atoms, std::string_view query,
                                         const std::function<Result<std::size_t>(const SelectionPair&)>& frame_atoms) {
    auto pair = select_pair(atoms, query);
    if (!pair) return pair;
    const auto n_atoms = frame_atoms(*pair);
    if (!n_atoms) return n_atoms.error();
    if (auto ok = check_indices_below(pair->group_a, *n_atoms); !ok) return ok.error();
    if (auto ok = check_indices_below(pair->group_b, *n_atoms); !ok) return ok.error();
    return pair;
}

Result<std::vector<std::size_t>> select_atoms_within(
    std::span<const AtomInfo> atoms, std::string_view query,
    const std::function<Result<std::size_t>(std::span<const std::size_t>)>& frame_atoms) {
    auto selection = select_atoms(atoms, query);
    if (!selection) return selection;
    const auto n_atoms = frame_atoms(*selection);
    if (!n_atoms) return n_atoms.error();
    if (auto ok = check_indices_below(*selection, *n_atoms); !ok) return ok.error();
    return selection;
}

}  // namespace kuvo
