// Atoms to and from the OpenFF Toolkit (with OpenFF Units and, given a force field, OpenFF
// Interchange), through the call-out (callout.h). The class methods call them with the interpreter
// lock held, e.g.
//
//   Ref to_openff(Shared<SystemValue> self, PyObject* forcefield) {     // forcefield=None
//       return atoms_to_openff(self->atoms, self->bonds, atom_positions(self->atoms),
//                              scaled_nm_values(self->cell), forcefield);
//   }
//   SystemValue from_openff(PyObject* obj) {
//       OpenffData data = openff_to_atoms(obj);
//       ...  // atoms, bonds and cell; Molecule.from_openff drops the cell
//   }
#pragma once

#include <Python.h>

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "core/builder/types.h"
#include "platform/vec3.h"
#include "python/ref.h"

namespace kuvo::python {

// Run with `rd_mol`, `pos_nm`, `partial_charges`, `is_system`, `ff` and, with a cell, `cell_nm`;
// leaves the Topology or Interchange in `result`.
extern const char OPENFF_EXPORT_SOURCE[];
// Run with `obj`; leaves `atoms_data`, `bonds_data` and `cell_ang`.
extern const char OPENFF_IMPORT_SOURCE[];

// What openff_to_atoms reads back. Atom ids count from 0 across all molecules, residue numbers
// count molecules from 1, atom types are "XX"; bond ends are positions in `atoms`, across all
// molecules. `cell` holds one lattice vector per row, in Angstrom (a 100 Angstrom cube when the
// object carries no box).
struct OpenffData {
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;
    Mat3 cell{};
};

// A new OpenFF Topology of the atoms, one OpenFF Molecule per connected fragment (taken from the
// RDKit export, atoms_to_rdkit), each with its slice of the atoms' partial charges and of
// `positions` (Angstrom, one per atom, handed over in nanometres) as its only conformer. With
// `cell_nm` (nine numbers, row by row, already in nanometres: scaled_nm_values) the topology gets
// those box vectors. With a `forcefield` other than null or None (a str naming a force field, made
// with allow_cosmetic_attributes=True, or a ForceField object, used as it is) the result is an
// Interchange made by Interchange.from_smirnoff, with the first molecule of each isomorphism class
// as the source of charges and, with a cell, its box set.
//
// Fails with the import error of rdkit.Chem, openff.toolkit or openff.units before anything else
// is done, and with any exception the packages raise (openff.interchange's import error among
// them), unchanged. Panics when `positions` does not hold one position per atom.
Ref atoms_to_openff(std::span<const Atom> atoms, std::span<const Bond> bonds, std::span<const Vec3> positions,
                    const std::optional<std::array<double, 9>>& cell_nm, PyObject* forcefield);

// The atoms, bonds and box of an Interchange (anything with a `topology` attribute: charges from
// its Electrostatics collection, positions from its own `positions` when set, else the
// molecules'), an OpenFF Molecule or an OpenFF Topology. `obj` is borrowed for the call.
// Missing conformers read as zero positions, missing partial charges as zeros, an unnamed molecule
// as residue "UNL", a bond without an order as 1.0.
//
// Fails with the import error of openff.toolkit, with TypeError "Unsupported type: <class '...'>"
// for any other object, with the packages' own exceptions unchanged, with the conversion errors of
// the boundary when the text's results do not read back, and with ValueError (the bond check's)
// when a bond names an atom outside the list; tests/python/test_openff.py pins the messages. Nothing partial is
// returned.
OpenffData openff_to_atoms(PyObject* obj);

// x0, y0, z0, x1, ... of the positions, each multiplied by 0.1 (Angstrom to nanometres).
std::vector<double> positions_nm(std::span<const Vec3> positions);

// The cell's nine numbers, row by row, each multiplied by 0.1 (Angstrom to nanometres).
std::array<double, 9> scaled_nm_values(const Mat3& cell);

}  // namespace kuvo::python
