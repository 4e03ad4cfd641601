#include "ostrel/forcefield/typing.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "ostrel/spatial/pair_scale.h"

namespace kuvo::ostrel {
namespace {

constexpr std::array<std::string_view, 103> kSymbols{
    "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",  "S",  "Cl", "Ar",
    "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge", "As", "Se", "Br", "Kr",
    "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe",
    "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf",
    "Ta", "W",  "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",
    "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr"};

// What the typing rules look at for one atom: its bonds, each bond counted once per end.
struct BondSummary {
    std::size_t n = 0;
    bool aromatic = false;
    bool double_bond = false;
    float order_sum = 0.0f;  // 32-bit, added in bond-list order
};

std::string label_for(std::uint64_t element, const BondSummary& s) {
    const std::size_t n = s.n;
    switch (element) {
        case 1: return "H_";
        case 6:
            if (n == 2) return "C_1";
            if (n == 3) return s.aromatic || s.double_bond ? "C_R" : "C_2";
            return "C_3";
        case 7:
            if (n == 1) return "N_1";
            if (n == 2) return "N_2";
            if (n == 3 && s.aromatic) return "N_R";
            return "N_3";
        case 8:
            if (s.aromatic) return "O_R";
            if (n == 1 && s.double_bond) return "O_2";
            return "O_3";
        case 9: return "F_";
        case 15: return n > 3 || s.order_sum > 4.0f ? "P_3+5" : "P_3+3";
        case 16:
            if (s.aromatic) return "S_R";
            if (s.double_bond && n == 1) return "S_2";
            if (n == 3) return "S_3+4";
            if (s.order_sum > 3.0f && s.order_sum < 5.0f) return "S_3+4";
            if (n > 3 || s.order_sum >= 5.0f) return "S_3+6";
            return "S_3+2";
        case 17: return "Cl";
        case 35: return "Br";
        case 53: return "I_";
        default: return fmt::format("{}_", element_symbol(element));
    }
}

}  // namespace

std::string_view element_symbol(std::uint64_t element) {
    if (element == 0 || element > kSymbols.size()) return "X";
    return kSymbols[element - 1];
}

UffSystem UffSystem::create(PbcCell cell, std::vector<UffAtom> atoms, std::vector<UffBond> bonds) {
    UffSystem system{std::move(cell), std::move(atoms), std::move(bonds)};
    system.assign_types();
    return system;
}

void UffSystem::assign_types() {
    // Built only for its check: it panics on a bond naming an atom outside the list before the
    // summaries below index by it.
    (void)NeighborLists::from_bonds(atoms.size(), bonds);
    std::vector<BondSummary> summary(atoms.size());
    auto add = [&summary](std::size_t atom, float order) {
        BondSummary& s = summary[atom];
        ++s.n;
        if (std::abs(order - 1.5f) < 0.1f) s.aromatic = true;
        if (std::abs(order - 2.0f) < 0.1f) s.double_bond = true;
        s.order_sum += order;
    };
    for (const UffBond& bond : bonds) {
        add(bond.i, bond.order);
        add(bond.j, bond.order);
    }
    // Systems hold few distinct labels; remember their rows rather than scan the table per atom.
    std::vector<std::pair<std::string, const UffParams*>> rows;
    for (std::size_t a = 0; a < atoms.size(); ++a) {
        atoms[a].label = label_for(atoms[a].element, summary[a]);
        auto known = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.first == atoms[a].label; });
        if (known == rows.end()) known = rows.insert(rows.end(), {atoms[a].label, find_uff_row(atoms[a].label)});
        atoms[a].params = known->second;
    }
}

}  // namespace kuvo::ostrel
