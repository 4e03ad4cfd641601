// The UFF entries of kuvo_probe.abi3.so: the parameters kuvo's engine assigns to a molecule, its
// parameter table, and one evaluation of energy and forces without periodicity and charges.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "ostrel/forcefield/bond_stretch.h"
#include "ostrel/forcefield/torsion.h"
#include "ostrel/forcefield/typing.h"
#include "ostrel/ostrel.h"
#include "platform/numbers.h"
#include "python/errors.h"
#include "python/module.h"
#include "tests/tools/kuvo_probe.h"

namespace kuvo::python::probe {
namespace {

using namespace kuvo::ostrel;

// (atomic number, or a UFF label that overrides kuvo's typing (a carbon with implicit hydrogens can
// be "C_3"), [x, y, z])
using UffAtomIn = std::tuple<std::string, Vec3>;
using BondTuple = std::tuple<std::uint64_t, std::uint64_t, double>;

UffSystem uff_system(const std::vector<UffAtomIn>& rows, const std::vector<BondTuple>& bond_rows) {
    std::vector<UffAtom> atoms;
    for (const auto& [atom, pos] : rows) atoms.emplace_back(try_parse_int<std::uint64_t>(atom).value_or(0), pos);
    std::vector<UffBond> bonds;
    for (const auto& [i, j, order] : bond_rows) {
        if (i >= rows.size() || j >= rows.size()) raise(Exc::ValueError, "bond names an atom beyond the list");
        bonds.push_back({.i = i, .j = j, .order = static_cast<float>(order)});
    }
    UffSystem system = UffSystem::create(PbcCell::none(), std::move(atoms), std::move(bonds));
    for (std::size_t k = 0; k < rows.size(); ++k)
        if (const std::string& label = std::get<0>(rows[k]); !try_parse_int<std::uint64_t>(label)) {
            system.atoms[k].label = label;
            system.atoms[k].params = find_uff_row(label);
        }
    return system;
}

using Parameters =
    std::tuple<std::vector<std::string>, std::vector<std::tuple<std::uint64_t, std::uint64_t, double, double>>,
               std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, double>>,
               std::vector<std::tuple<std::uint64_t, std::uint64_t, double, double>>,
               std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, double>>>;

// (labels, bonds (i, j, r0, k), angles (a, b, c, theta0) with b the center, van der Waals pairs
// (i, j, x, D), torsions (a, b, c, d, energy) about the bond b-c at the given positions).
Parameters uff_parameters(std::vector<UffAtomIn> rows, std::vector<BondTuple> bond_rows) {
    const UffSystem system = uff_system(rows, bond_rows);
    const auto& a = system.atoms;
    Parameters out;
    auto& [labels, bonds, angles, vdw, torsions] = out;
    for (const auto& atom : a) labels.push_back(atom.label);
    std::vector<std::vector<std::size_t>> neighbors(a.size());
    for (const UffBond& b : system.bonds) {
        neighbors[b.i].push_back(b.j);
        neighbors[b.j].push_back(b.i);
        if (a[b.i].params == nullptr || a[b.j].params == nullptr) continue;
        const double r0 = bond_rest_length(*a[b.i].params, *a[b.j].params, b.order);
        bonds.emplace_back(b.i, b.j, r0, bond_force_constant(*a[b.i].params, *a[b.j].params, r0));
    }
    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t s = 0; s < neighbors[c].size(); ++s)
            for (std::size_t t = s + 1; t < neighbors[c].size(); ++t)
                if (a[c].params != nullptr)
                    angles.emplace_back(neighbors[c][s], c, neighbors[c][t], a[c].params->theta0);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = i + 1; j < a.size(); ++j)
            if (a[i].params != nullptr && a[j].params != nullptr)
                vdw.emplace_back(i, j, std::sqrt(a[i].params->x1 * a[j].params->x1),
                                 std::sqrt(a[i].params->D1 * a[j].params->D1));
    for (const UffBond& bond : system.bonds) {
        const std::size_t count = torsions_about_bond(bond.i, bond.j, neighbors[bond.i], neighbors[bond.j]);
        for (const std::size_t x : neighbors[bond.i])
            for (const std::size_t y : neighbors[bond.j]) {
                if (x == bond.j || y == bond.i || x == y) continue;
                const auto term = torsion_term(
                    a[bond.i].position - a[x].position, a[bond.j].position - a[bond.i].position,
                    a[y].position - a[bond.j].position, a[bond.i].params, a[bond.j].params, bond.order, count);
                if (term) torsions.emplace_back(x, bond.i, bond.j, y, term->energy);
            }
    }
    return out;
}

// (label, r1, theta0, x1, D1, zeta, Z1, Xi, Vi), one row a label.
std::vector<std::tuple<std::string, double, double, double, double, double, double, double, double>> uff_table() {
    std::vector<std::tuple<std::string, double, double, double, double, double, double, double, double>> rows;
    for (const UffParams& p : UFF_PARAMETERS)
        rows.emplace_back(std::string(p.label), p.r1, p.theta0, p.x1, p.D1, p.zeta, p.Z1, p.Xi, p.Vi);
    return rows;
}

// ((bond, angle, torsion, vdw, electrostatic, total), forces) of one evaluation on one worker.
std::tuple<std::array<double, 6>, std::vector<Vec3>> uff_energy(std::vector<UffAtomIn> rows,
                                                                std::vector<BondTuple> bond_rows, double cutoff) {
    if (rows.empty()) raise(Exc::ValueError, "no atoms");
    UffSystem system = uff_system(rows, bond_rows);
    const EnergyBreakdown e = compute_energy_forces(system, 1, cutoff);
    std::vector<Vec3> forces;
    for (const UffAtom& atom : system.atoms) forces.push_back(atom.force);
    return {{e.bond, e.angle, e.torsion, e.vdw, e.electrostatic, e.total}, forces};
}

}  // namespace

void add_uff_entries(PyObject* module) {
    add_plain(module, function<&uff_parameters>("uff_parameters", "(atoms, bonds)"));
    add_plain(module, function<&uff_table>("uff_table", "()"));
    add_plain(module, function<&uff_energy>("uff_energy", "(atoms, bonds, cutoff)"));
}

}  // namespace kuvo::python::probe
