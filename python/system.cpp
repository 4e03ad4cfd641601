#include "python/system.h"

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include "core/builder/charges.h"
#include "core/builder/relax.h"
#include "parsers/mol2.h"
#include "platform/io.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/text.h"
#include "python/openff.h"
#include "python/rdkit_export.h"
#include "python/relax_arguments.h"
#include "python/system_geometry.h"

namespace kuvo::python {
namespace {

using BondTuple = std::tuple<std::uint64_t, std::uint64_t, double>;

constexpr const char* kAseMissing =
    "The 'ase' library is required for to_ase(). Please install it via 'pip install ase'.";

// The symbol ASE expects: lower case, then a capital first letter ("CL" and "cl" give "Cl").
std::string ase_symbol(const std::string& element) {
    std::string symbol = to_lower(element);
    if (!symbol.empty() && symbol[0] >= 'a' && symbol[0] <= 'z') symbol[0] = static_cast<char>(symbol[0] - 'a' + 'A');
    return symbol;
}

// Only a regular file is read, and only when its records can fit in memory (as Molecule.from_file).
SystemValue from_file(std::filesystem::path path, std::optional<std::string> format) {
    const std::string text = value_or_raise(read_regular_text_file(path.string(), whole_file_bytes_within_memory()),
                                            {.prefix = "Failed to read file: "});
    const std::string kind = format ? to_lower(*format) : lowered_extension(path.string());
    if (kind != "mol2") raise(Exc::ValueError, "Only .mol2 is supported for System.from_file currently");
    System model = value_or_raise(parse_mol2_system(text), {.prefix = "Failed to parse MOL2 as system: "});
    return system_value(std::move(model.atoms), std::move(model.bonds), model.cell());
}

std::uint64_t n_atoms(Shared<SystemValue> self) { return self->n_atoms; }

Mat3 cell(Shared<SystemValue> self) { return self->cell; }

Ref get_positions(Shared<SystemValue> self) {
    const std::vector<Atom>& atoms = self->atoms;
    return new_float64_array({atoms.size(), 3}, [&](std::span<double> out) {
        for (std::size_t a = 0; a < atoms.size(); ++a)
            for (std::size_t k = 0; k < 3; ++k) out[3 * a + k] = atoms[a].pos[k];
    });
}

std::vector<BondTuple> get_bonds(Shared<SystemValue> self) {
    std::vector<BondTuple> bonds;
    bonds.reserve(self->bonds.size());
    for (const Bond& bond : self->bonds) bonds.emplace_back(bond.i, bond.j, bond.order);
    return bonds;
}

std::vector<double> get_charges(Shared<SystemValue> self) {
    std::vector<double> charges;
    charges.reserve(self->atoms.size());
    for (const Atom& atom : self->atoms) charges.push_back(atom.charge);
    return charges;
}

std::vector<std::string> get_elements(Shared<SystemValue> self) {
    std::vector<std::string> elements;
    elements.reserve(self->atoms.size());
    for (const Atom& atom : self->atoms) elements.push_back(atom.element);
    return elements;
}

void wrap(Exclusive<SystemValue> self) {
    System model = model_system(*self, false);
    value_or_raise(model.wrap());
    self->atoms = std::move(model.atoms);
}

void unwrap(Exclusive<SystemValue> self) {
    System model = model_system(*self, true);
    value_or_raise(model.unwrap());
    self->atoms = std::move(model.atoms);
}

void relax_system(Exclusive<SystemValue> self, std::optional<std::uint64_t> steps, std::optional<double> threshold,
                  bool verbose, std::uint64_t num_threads, double cutoff, std::uint64_t history_size) {
    const RelaxParams params = relax_params(steps, threshold, verbose, num_threads, cutoff, history_size);
    System model = model_system(*self, true);
    value_or_raise(relax(model, params));
    // The engine hands positions back wrapped into the cell; molecules are made whole again.
    value_or_raise(model.unwrap());
    self->atoms = std::move(model.atoms);
}

void stack(Exclusive<SystemValue> self, Shared<SystemValue> other, std::uint64_t axis) {
    System model = model_system(*self, true);
    value_or_raise(model.stack(model_system(*other, true), axis), {.value = Exc::RuntimeError});
    *self = system_value(std::move(model.atoms), std::move(model.bonds), model.cell());
}

Ref to_ase(Shared<SystemValue> self) {
    Ref ase = Ref::steal(PyImport_ImportModule("ase"));
    if (!ase) {
        PyErr_Clear();
        raise(Exc::ImportError, kAseMissing);
    }
    Ref atoms_class = Ref::check(PyObject_GetAttrString(ase.get(), "Atoms"));
    std::vector<std::string> symbols;
    std::vector<Vec3> positions;
    symbols.reserve(self->atoms.size());
    positions.reserve(self->atoms.size());
    for (const Atom& atom : self->atoms) {
        symbols.push_back(ase_symbol(atom.element));
        positions.push_back(atom.pos);
    }
    Ref kwargs = Ref::check(PyDict_New());
    check_status(PyDict_SetItemString(kwargs.get(), "symbols", to_python(symbols).get()));
    check_status(PyDict_SetItemString(kwargs.get(), "positions", to_python(positions).get()));
    check_status(PyDict_SetItemString(kwargs.get(), "cell", to_python(self->cell).get()));
    check_status(PyDict_SetItemString(kwargs.get(), "pbc", Py_True));
    Ref no_arguments = Ref::check(PyTuple_New(0));
    return Ref::check(PyObject_Call(atoms_class.get(), no_arguments.get(), kwargs.get()));
}

// Bonded molecules are made whole for RDKit on a copy; the object keeps its own positions.
Ref to_rdkit(Shared<SystemValue> self) {
    System model = model_system(*self, true);
    value_or_raise(model.unwrap());
    return atoms_to_rdkit(model.atoms, model.bonds, atom_positions(model.atoms));
}

// The positions as stored, neither wrapped nor unwrapped; the cell becomes the box.
Ref to_openff(Shared<SystemValue> self, PyObject* forcefield) {
    return atoms_to_openff(self->atoms, self->bonds, atom_positions(self->atoms), scaled_nm_values(self->cell),
                           forcefield);
}

SystemValue from_openff(PyObject* obj) {
    OpenffData data = openff_to_atoms(obj);
    return system_value(std::move(data.atoms), std::move(data.bonds), data.cell);
}

void to_file(Shared<SystemValue> self, std::filesystem::path path) {
    if (lowered_extension(path.string()) != "mol2")
        raise(Exc::ValueError, "Only .mol2 is supported for to_file currently");
    value_or_raise(write_mol2_file(path.string(), model_system(*self, true), true),
                   {.prefix = "Failed to write file: "});
}

void assign_system_charges(Exclusive<SystemValue> self) {
    System model = model_system(*self, true);
    value_or_raise(assign_partial_charges(model));
    self->atoms = std::move(model.atoms);
}

}  // namespace

ClassData PyClass<SystemValue>::definition() {
    return ClassSpec<SystemValue>()
        .static_method<&from_file>("from_file", "(path, format=None)")
        .getter<&n_atoms>("n_atoms")
        .method<&get_positions>("get_positions", "($self)")
        .method<&get_bonds>("get_bonds", "($self)")
        .method<&get_charges>("get_charges", "($self)")
        .method<&get_elements>("get_elements", "($self)")
        .method<&get_all_distances>("get_all_distances", "($self, mic=False)")
        .method<&get_center_of_mass>("get_center_of_mass", "($self)")
        .method<&get_angles>("get_angles", "($self, indices, mic=False)")
        .method<&get_dihedrals>("get_dihedrals", "($self, indices, mic=False)")
        .method<&wrap>("wrap", "($self)")
        .method<&unwrap>("unwrap", "($self)")
        .method<&get_neighbor_list>("get_neighbor_list", "($self, cutoff)")
        .method<&get_volume>("get_volume", "($self)")
        .method<&get_total_mass>("get_total_mass", "($self)")
        .method<&get_density>("get_density", "($self)")
        .method<&relax_system>("relax", kRelaxSignature)
        .method<&stack>("stack", "($self, other, axis)")
        .method<&to_ase>("to_ase", "($self)")
        .method<&to_rdkit>("to_rdkit", "($self)")
        .method<&to_openff>("to_openff", "($self, forcefield=None)")
        .static_method<&from_openff>("from_openff", "(obj)")
        .method<&to_file>("to_file", "($self, path)")
        .method<&assign_system_charges>("assign_partial_charges", "($self)")
        .getter<&cell>("cell");
}

SystemValue system_value(std::vector<Atom> atoms, std::vector<Bond> bonds, const Mat3& cell) {
    const std::uint64_t n_atoms = atoms.size();
    return SystemValue{.atoms = std::move(atoms), .bonds = std::move(bonds), .n_atoms = n_atoms, .cell = cell};
}

System model_system(const SystemValue& value, bool with_bonds) {
    System model(value.cell);
    model.atoms = value.atoms;
    if (with_bonds) model.bonds = value.bonds;
    return model;
}

Ref new_system_object(SystemValue value) { return new_object(std::move(value)); }

}  // namespace kuvo::python
