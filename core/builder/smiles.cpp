#include "core/builder/smiles.h"
#include "core/builder/smiles_internal.h"

#include <cmath>
#include <cstdint>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/builder/graph_layout.h"
#include "core/builder/optimize_template.h"
#include "core/builder/system.h"
#include "core/builder/tangles.h"
#include "platform/numbers.h"
#include "platform/rng.h"
#include "platform/smiles_reader.h"
#include "platform/text.h"

namespace kuvo {

namespace {

// What building needs of a SMILES atom beside the model atom.
struct AtomExtras {
    bool aromatic = false;
    std::uint8_t hydrogens = 0;  // bracket count, 0 when none
};

std::string capitalised(std::string symbol) {
    if (!symbol.empty() && symbol[0] >= 'a' && symbol[0] <= 'z') symbol[0] = static_cast<char>(symbol[0] - 'a' + 'A');
    return symbol;
}

Atom model_atom(const smiles::GraphAtom& atom, std::size_t index, AtomExtras& extras) {
    Atom out{.res_name = "MOL"};
    switch (atom.kind) {
        case smiles::AtomKind::Star: out.element = "R"; break;
        case smiles::AtomKind::Aliphatic: out.element = atom.symbol; break;
        case smiles::AtomKind::Aromatic:
            out.element = capitalised(atom.symbol);
            extras.aromatic = true;
            break;
        case smiles::AtomKind::Bracket:
            if (atom.symbol == "*") {
                out.element = "R";
            } else {
                out.element = capitalised(atom.symbol);
                extras.aromatic = out.element != atom.symbol;
            }
            // Counts of 5 and more read as none, and only charges up to four in size are kept.
            if (atom.hydrogens && *atom.hydrogens <= 4) extras.hydrogens = *atom.hydrogens;
            if (atom.charge && *atom.charge >= -4 && *atom.charge <= 4)
                out.formal_charge = static_cast<float>(*atom.charge);
            break;
    }
    out.atom_type = out.element;
    out.id = index;
    return out;
}

double bond_order(smiles::BondKind kind, bool both_aromatic) {
    switch (kind) {
        case smiles::BondKind::Elided: return both_aromatic ? 1.5 : 1.0;
        case smiles::BondKind::Double: return 2.0;
        case smiles::BondKind::Triple: return 3.0;
        case smiles::BondKind::Aromatic: return 1.5;
        case smiles::BondKind::Single:
        case smiles::BondKind::Quadruple:
        case smiles::BondKind::Up:
        case smiles::BondKind::Down: return 1.0;
    }
    return 1.0;
}

// Bonds an atom of this element makes when neutral; every element not listed gets no hydrogens.
double valence(const std::string& element, float formal_charge) {
    const std::string upper = to_upper(element);
    if (upper == "CL" || upper == "BR" || upper == "F" || upper == "H" || upper == "I") return 1.0;
    if (upper == "C") return 4.0;
    if (upper == "N" || upper == "P") return formal_charge > 0.5f ? 4.0 : 3.0;
    if (upper == "O" || upper == "S") return 2.0;
    return 0.0;
}

void add_hydrogens(Template& t, const std::vector<AtomExtras>& extras) {
    const std::size_t heavy = extras.size();
    // Bonds to added hydrogens touch only earlier parents, so the SMILES bonds give every sum.
    std::vector<double> bonded(heavy, 0.0);
    for (const Bond& bond : t.bonds) {
        bonded[bond.i] += bond.order;
        bonded[bond.j] += bond.order;
    }
    for (std::size_t i = 0; i < heavy; ++i) {
        if (t.atoms[i].element == "R") continue;
        std::int64_t count = extras[i].hydrogens;
        if (count == 0) {
            if (t.atoms[i].formal_charge < -0.01f) continue;
            const double missing = valence(t.atoms[i].element, t.atoms[i].formal_charge) - bonded[i];
            count = saturating_cast<std::int32_t>(std::round(missing));
        }
        for (std::int64_t k = 0; k < count; ++k) {
            const std::size_t index = t.atoms.size();
            t.atoms.push_back(Atom{.res_name = "MOL", .element = "H", .atom_type = "H", .id = index});
            t.bonds.push_back({i, index, 1.0});
        }
    }
}

// One draw of what parts the atoms the graph cannot tell apart: each SMILES atom's (0, y, z), y
// before z, then each added hydrogen's offset from its parent, k-th of its parent in turn.
std::vector<Vec3> draw_offsets(const Template& t, std::size_t heavy) {
    static constexpr double kOffsetY[4] = {1.1, -1.1, 0.0, 0.0};
    static constexpr double kOffsetZ[4] = {0.0, 0.0, 1.1, -1.1};
    std::vector<Vec3> offsets(t.atoms.size());
    for (std::size_t i = 0; i < heavy; ++i) {
        const double y = rng::uniform(-0.3, 0.3);
        const double z = rng::uniform(-0.3, 0.3);
        offsets[i] = {0.0, y, z};
    }
    // The hydrogens' bonds close the list, one per hydrogen, grouped by parent.
    std::size_t k = 0;
    for (std::size_t b = t.bonds.size() - (t.atoms.size() - heavy); b < t.bonds.size(); ++b) {
        k = b > 0 && t.bonds[b - 1].i == t.bonds[b].i && t.bonds[b - 1].j >= heavy ? k + 1 : 0;
        const double dx = rng::uniform(-0.1, 0.1);
        const double dy = rng::uniform(-0.1, 0.1);
        const double dz = rng::uniform(-0.1, 0.1);
        offsets[t.bonds[b].j] = {dx, kOffsetY[k % 4] + dy, kOffsetZ[k % 4] + dz};
    }
    return offsets;
}

// Layouts are cheap beside the optimisers, so a knotted one is drawn again more often than a
// knotted result is built again.
constexpr int kLayoutTries = 8;
constexpr int kPipelineTries = 3;

// Lays the graph out from fresh draws until no bond threads a small ring and no atom is shut in a
// cage, at most kLayoutTries times, and keeps the least tangled layout.
std::vector<Vec3> untangled_layout(const Template& t, std::size_t heavy) {
    const auto rings = small_rings(t.atoms.size(), t.bonds);
    std::vector<Vec3> best;
    std::size_t best_count = 0;
    for (int attempt = 0; attempt < kLayoutTries; ++attempt) {
        std::vector<Vec3> layout = graph_layout(t.bonds, draw_offsets(t, heavy));
        if (rings.empty()) return layout;
        Tangles tangles = find_tangles(layout, t.bonds, rings);
        if (turn_out_ends(layout, t.bonds, tangles) > 0) tangles = find_tangles(layout, t.bonds, rings);
        if (attempt == 0 || tangles.total() < best_count) {
            best = std::move(layout);
            best_count = tangles.total();
        }
        if (best_count == 0) break;
    }
    return best;
}

bool is_dummy(const Atom& atom) { return atom.element == "R"; }
bool is_hydrogen(const Atom& atom) { return atom.element == "H"; }

// The first non-hydrogen bonded to the dummy, the bond's i end tested before its j end.
std::optional<std::size_t> attached_to_dummy(const Template& monomer, std::size_t dummy) {
    for (const Bond& bond : monomer.bonds) {
        if (bond.i == dummy && !is_hydrogen(monomer.atoms[bond.j])) return bond.j;
        if (bond.j == dummy && !is_hydrogen(monomer.atoms[bond.i])) return bond.i;
    }
    return std::nullopt;
}

// The hydrogen at the other end of the first bond touching `atom`, passing over `taken`.
std::optional<std::size_t> leaving_hydrogen(const Template& monomer, std::size_t atom,
                                            std::optional<std::size_t> taken = std::nullopt) {
    for (const Bond& bond : monomer.bonds) {
        if (bond.i != atom && bond.j != atom) continue;
        const std::size_t other = bond.i == atom ? bond.j : bond.i;
        if (is_hydrogen(monomer.atoms[other]) && other != taken) return other;
    }
    return std::nullopt;
}

// Positions of the attachment dummies (element exactly "R") and of the heavy atoms (neither "R"
// nor exactly "H"; "h" and "Hg" are heavy), in list order.
std::vector<std::size_t> dummy_atoms(std::span<const Atom> atoms) {
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < atoms.size(); ++k)
        if (is_dummy(atoms[k])) out.push_back(k);
    return out;
}

std::vector<std::size_t> heavy_atoms(std::span<const Atom> atoms) {
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < atoms.size(); ++k)
        if (!is_dummy(atoms[k]) && !is_hydrogen(atoms[k])) out.push_back(k);
    return out;
}

}  // namespace

Result<PolymerIndices> resolve_polymer_indices(const Template& monomer, std::optional<std::size_t> head,
                                               std::optional<std::size_t> tail) {
    if (auto ok = check_bond_indices(monomer.bonds, monomer.atoms.size()); !ok) return ok.error();

    const std::vector<std::size_t> dummies = dummy_atoms(monomer.atoms);
    if (dummies.size() >= 2 && !monomer.bonds.empty()) {
        const auto head_atom = attached_to_dummy(monomer, dummies[0]);
        const auto tail_atom = attached_to_dummy(monomer, dummies[1]);
        if (head_atom && tail_atom) return PolymerIndices{dummies[0], *head_atom, *tail_atom, dummies[1]};
    }

    const std::vector<std::size_t> heavy = heavy_atoms(monomer.atoms);
    if (heavy.empty()) return Error(ErrorKind::Value, "No heavy atoms found in template");
    const std::size_t h = head.value_or(0);
    const std::size_t t = tail.value_or(heavy.size() - 1);
    if (h >= heavy.size() || t >= heavy.size())
        return Error(ErrorKind::Value,
                     fmt::format("Head/Tail index out of bounds. Found {} heavy atoms.", heavy.size()));
    PolymerIndices out{.head = heavy[h], .tail = heavy[t]};
    out.h_leaving = leaving_hydrogen(monomer, out.head);
    // One atom as both ends must lose two different hydrogens, or the middle units would bond it
    // to both neighbors while dropping only one of its atoms.
    out.t_leaving = leaving_hydrogen(monomer, out.tail, out.head == out.tail ? out.h_leaving : std::nullopt);
    return out;
}

Result<std::optional<PolymerIndices>> complete_polymer_indices(const Template& monomer, PolymerParams& request) {
    if (request.head_index && request.tail_index) return std::optional<PolymerIndices>();
    auto resolved = resolve_polymer_indices(monomer, request.head_index, request.tail_index);
    if (!resolved) return resolved.error();
    const PolymerIndices& r = *resolved;
    // A given head or tail is an atom position while the resolver read it as a heavy-atom count,
    // so the two may name different atoms; the resolved leaving atom then belongs to the wrong one.
    const std::size_t head = request.head_index.value_or(r.head);
    const std::size_t tail = request.tail_index.value_or(r.tail);
    if (!request.head_leaving_index)
        request.head_leaving_index = head == r.head ? r.h_leaving : leaving_hydrogen(monomer, head);
    if (!request.tail_leaving_index) {
        request.tail_leaving_index = tail == r.tail ? r.t_leaving : leaving_hydrogen(monomer, tail);
        if (head == tail && request.tail_leaving_index && request.tail_leaving_index == request.head_leaving_index)
            request.tail_leaving_index = leaving_hydrogen(monomer, tail, request.head_leaving_index);
    }
    request.head_index = head;
    request.tail_index = tail;
    return std::optional<PolymerIndices>(r);
}

namespace {

Error smiles_parse_error(std::string_view text, const smiles::ReadError& error) {
    return Error(ErrorKind::Parse, fmt::format("Failed to parse SMILES '{}': {}", text, error.text()));
}

}  // namespace

Result<Template> smiles_start_template(std::string_view text) {
    auto read = smiles::read_smiles(text);
    if (const auto* error = std::get_if<smiles::ReadError>(&read)) {
        if (error->is_parse_error()) return smiles_parse_error(text, *error);
        return Error(ErrorKind::Parse, fmt::format("Failed to build graph: {}", error->text()));
    }
    const smiles::Graph& graph = std::get<smiles::Graph>(read);

    Template t;
    std::vector<AtomExtras> extras(graph.atoms.size());
    t.atoms.reserve(graph.atoms.size());
    for (std::size_t i = 0; i < graph.atoms.size(); ++i) t.atoms.push_back(model_atom(graph.atoms[i], i, extras[i]));

    for (std::size_t i = 0; i < graph.atoms.size(); ++i)
        for (const smiles::Edge& edge : graph.atoms[i].bonds)
            if (i < edge.atom)
                t.bonds.push_back(
                    {i, edge.atom, bond_order(edge.kind, extras[i].aromatic && extras[edge.atom].aromatic)});

    add_hydrogens(t, extras);

    // A line of atoms folds into rings with bonds threaded through them. Start instead from a
    // layout of the bond graph; the draws part what the graph cannot.
    const std::vector<Vec3> layout = untangled_layout(t, graph.atoms.size());
    for (std::size_t i = 0; i < t.atoms.size(); ++i) t.atoms[i].pos = layout[i];
    return t;
}

Result<Template> smiles_to_template(std::string_view text) {
    // The optimisers can still tie a knot the layout did not have (a squeezed cage takes in its
    // bridgehead hydrogen); the whole pipeline then runs again from a new layout, a bounded number
    // of times, and the least tangled result is kept.
    std::optional<Template> best;
    std::size_t best_count = 0;
    for (int attempt = 0; attempt < kPipelineTries; ++attempt) {
        auto start = smiles_start_template(text);
        if (!start) return start;
        // The template's bonds are our own, so none names a missing atom; a refusal would be our bug.
        if (auto ok = optimize_template(*start); !ok) return ok.error();
        const auto rings = small_rings(start->atoms.size(), start->bonds);
        if (rings.empty()) return start;
        std::vector<Vec3> positions(start->atoms.size());
        for (std::size_t k = 0; k < positions.size(); ++k) positions[k] = start->atoms[k].pos;
        const std::size_t count = find_tangles(positions, start->bonds, rings).total();
        if (!best || count < best_count) {
            best = std::move(*start);
            best_count = count;
        }
        if (best_count == 0) break;
    }
    return std::move(*best);
}

}  // namespace kuvo
