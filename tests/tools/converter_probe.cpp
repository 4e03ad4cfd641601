// The converters' entries of kuvo_probe.abi3.so: the RDKit export, both OpenFF directions, the
// collectors and the call-out itself, on atoms given as plain tuples, before the class methods
// that call them exist.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/builder/types.h"
#include "python/callout.h"
#include "python/module.h"
#include "python/openff.h"
#include "python/rdkit_export.h"
#include "tests/tools/kuvo_probe.h"

namespace kuvo::python::probe {
namespace {

// (element, res_name, res_id, [x, y, z], charge, formal_charge)
using AtomIn = std::tuple<std::string, std::string, std::uint64_t, Vec3, double, double>;
// (element, res_name, atom_type, id, res_id, [x, y, z], charge, formal_charge)
using AtomOut = std::tuple<std::string, std::string, std::string, std::uint64_t, std::uint64_t, Vec3, double, double>;
using BondTuple = std::tuple<std::uint64_t, std::uint64_t, double>;

std::vector<Atom> to_atoms(const std::vector<AtomIn>& rows) {
    std::vector<Atom> atoms;
    for (std::size_t a = 0; a < rows.size(); ++a) {
        const auto& [element, res_name, res_id, pos, charge, formal_charge] = rows[a];
        Atom atom;
        atom.element = element;
        atom.res_name = res_name;
        atom.res_id = res_id;
        atom.id = a;
        atom.pos = pos;
        atom.charge = charge;
        atom.formal_charge = static_cast<float>(formal_charge);
        atoms.push_back(std::move(atom));
    }
    return atoms;
}

std::vector<Bond> to_bonds(const std::vector<BondTuple>& rows) {
    std::vector<Bond> bonds;
    for (const auto& [i, j, order] : rows) bonds.push_back(Bond{i, j, order});
    return bonds;
}

Ref export_rdkit(std::vector<AtomIn> atom_rows, std::vector<BondTuple> bond_rows) {
    const std::vector<Atom> atoms = to_atoms(atom_rows);
    return atoms_to_rdkit(atoms, to_bonds(bond_rows), atom_positions(atoms));
}

// `cell` in Angstrom, as a System holds it.
Ref export_openff(std::vector<AtomIn> atom_rows, std::vector<BondTuple> bond_rows, std::optional<Mat3> cell,
                  PyObject* forcefield) {
    const std::vector<Atom> atoms = to_atoms(atom_rows);
    std::optional<std::array<double, 9>> cell_nm;
    if (cell) cell_nm = scaled_nm_values(*cell);
    return atoms_to_openff(atoms, to_bonds(bond_rows), atom_positions(atoms), cell_nm, forcefield);
}

std::tuple<std::vector<AtomOut>, std::vector<BondTuple>, Mat3> import_openff(PyObject* obj) {
    OpenffData data = openff_to_atoms(obj);
    std::vector<AtomOut> atoms;
    for (const Atom& a : data.atoms)
        atoms.emplace_back(a.element, a.res_name, a.atom_type, a.id, a.res_id, a.pos, a.charge,
                           static_cast<double>(a.formal_charge));
    std::vector<BondTuple> bonds;
    for (const Bond& b : data.bonds) bonds.emplace_back(b.i, b.j, b.order);
    return {std::move(atoms), std::move(bonds), data.cell};
}

Ref probe_element_symbols(std::vector<AtomIn> rows) { return element_symbols(to_atoms(rows)); }
Ref probe_rows_to_lists(std::vector<Vec3> rows) { return rows_to_lists(rows); }
Ref probe_atom_position_lists(std::vector<AtomIn> rows) { return atom_position_lists(to_atoms(rows)); }
Ref probe_rdkit_atom_tuple(AtomIn row) { return rdkit_atom_tuple(to_atoms({row})[0]); }
std::vector<double> probe_positions_nm(std::vector<Vec3> positions) { return positions_nm(positions); }
std::array<double, 9> probe_scaled_nm_values(Mat3 cell) { return scaled_nm_values(cell); }

// The call-out on any text: imports `modules`, runs `source` with `inputs` ((name, value) pairs)
// and returns the `outputs` as a list.
Ref run_callout(std::vector<std::string> modules, std::string source,
                std::vector<std::tuple<std::string, PyObject*>> inputs, std::vector<std::string> outputs) {
    std::vector<const char*> module_names;
    for (const std::string& m : modules) module_names.push_back(m.c_str());
    import_modules(module_names);
    std::vector<TextInput> text_inputs;
    for (const auto& [name, value] : inputs) text_inputs.push_back({name.c_str(), Ref::borrow(value)});
    std::vector<const char*> output_names;
    for (const std::string& o : outputs) output_names.push_back(o.c_str());
    std::vector<Ref> values = run_text(source.c_str(), text_inputs, output_names);
    Ref list = Ref::check(PyList_New(static_cast<Py_ssize_t>(values.size())));
    for (std::size_t k = 0; k < values.size(); ++k)
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), values[k].release());
    return list;
}

}  // namespace

void add_converter_entries(PyObject* module) {
    add_plain(module, function<&export_rdkit>("atoms_to_rdkit", "(atoms, bonds)"));
    add_plain(module, function<&export_openff>("atoms_to_openff", "(atoms, bonds, cell=None, forcefield=None)"));
    add_plain(module, function<&import_openff>("openff_to_atoms", "(obj)"));
    add_plain(module, function<&probe_element_symbols>("element_symbols", "(atoms)"));
    add_plain(module, function<&probe_rows_to_lists>("rows_to_lists", "(rows)"));
    add_plain(module, function<&probe_atom_position_lists>("atom_position_lists", "(atoms)"));
    add_plain(module, function<&probe_rdkit_atom_tuple>("rdkit_atom_tuple", "(atom)"));
    add_plain(module, function<&probe_positions_nm>("positions_nm", "(positions)"));
    add_plain(module, function<&probe_scaled_nm_values>("scaled_nm_values", "(cell)"));
    add_plain(module, function<&run_callout>("run_callout", "(modules, source, inputs, outputs)"));
}

}  // namespace kuvo::python::probe
