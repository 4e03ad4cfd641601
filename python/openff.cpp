#include "python/openff.h"

#include <cstdint>
#include <string>

#include "platform/bond_ends.h"
#include "platform/result.h"
#include "python/callout.h"
#include "python/convert.h"
#include "python/errors.h"
#include "python/rdkit_export.h"

namespace kuvo::python {

// Assignments only, no functions or classes: see callout.h for the namespace it runs in.
//
// The conformer list is replaced outright: from_rdkit already holds the Angstrom positions, which
// would otherwise stay as a second conformer. Molecule.are_isomorphic returns a tuple (always true
// as a value); its first item is the answer.
const char OPENFF_EXPORT_SOURCE[] = R"(import openff.toolkit
import openff.units
import numpy as np
from rdkit import Chem

all_pos = np.asarray(pos_nm, dtype=float).reshape(-1, 3)
all_charges = np.asarray(partial_charges, dtype=float)
unit = openff.units.unit
frag_indices = Chem.GetMolFrags(rd_mol, asMols=False)
frags = Chem.GetMolFrags(rd_mol, asMols=True, sanitizeFrags=False)
off_mols = []
for i, idx_list in enumerate(frag_indices):
    idx = list(idx_list)
    m = openff.toolkit.Molecule.from_rdkit(frags[i], allow_undefined_stereo=True)
    m.partial_charges = unit.Quantity(all_charges[idx], unit.elementary_charge)
    m._conformers = [unit.Quantity(all_pos[idx], unit.nanometer)]
    off_mols.append(m)
topology = openff.toolkit.Topology.from_molecules(off_mols)
if is_system:
    topology.box_vectors = unit.Quantity(np.asarray(cell_nm, dtype=float).reshape(3, 3), unit.nanometer)
result = topology
if ff is not None:
    from openff.interchange import Interchange
    if isinstance(ff, str):
        ff_obj = openff.toolkit.ForceField(ff, allow_cosmetic_attributes=True)
    else:
        ff_obj = ff
    seen_isomorphs = []
    unique_charge_mols = []
    for m in off_mols:
        is_new = True
        for seen in seen_isomorphs:
            if openff.toolkit.Molecule.are_isomorphic(m, seen)[0]:
                is_new = False
                break
        if is_new:
            seen_isomorphs.append(m)
            unique_charge_mols.append(m)
    interchange = Interchange.from_smirnoff(
        topology=topology, force_field=ff_obj, charge_from_molecules=unique_charge_mols)
    if is_system:
        interchange.box = topology.box_vectors
    result = interchange
)";

// Bond ends are counted across the whole topology: Bond.atom1_index is the atom's index inside its
// own molecule, so each molecule's bonds are shifted by the atoms before it. An object that carries
// its own current positions (an Interchange after a minimisation) is read from those, not from the
// conformers it was built with.
const char OPENFF_IMPORT_SOURCE[] = R"(import openff.toolkit
import numpy as np
import openff.units

unit = openff.units.unit
input_obj = obj
all_charges = None
all_pos = None
if hasattr(input_obj, "topology"):
    topology = input_obj.topology
    if hasattr(input_obj, "collections") and "Electrostatics" in input_obj.collections:
        coll = input_obj.collections["Electrostatics"]
        charge_of = {}
        for k, v in coll.key_map.items():
            charge_of[k.atom_indices[0]] = float(coll.potentials[v].parameters["charge"].m)
        all_charges = [charge_of[a] for a in range(len(charge_of))]
    current = getattr(input_obj, "positions", None)
    if current is not None:
        all_pos = np.asarray(current.to(unit.angstrom).m, dtype=float).reshape(-1, 3)
elif isinstance(input_obj, openff.toolkit.Molecule):
    topology = input_obj.to_topology()
elif isinstance(input_obj, openff.toolkit.Topology):
    topology = input_obj
else:
    raise TypeError(f"Unsupported type: {type(input_obj)}")

mols = list(topology.molecules)
atoms_data = []
bonds_data = []
ptr = 0
for m_idx, mol in enumerate(mols):
    n = mol.n_atoms
    if all_pos is not None:
        pos = all_pos[ptr:ptr + n]
    elif mol.conformers:
        pos = np.asarray(mol.conformers[0].to(unit.angstrom).m, dtype=float).reshape(-1, 3)
    else:
        pos = np.zeros((n, 3))
    if all_charges is not None:
        charges = all_charges[ptr:ptr + n]
    elif mol.partial_charges is not None:
        charges = mol.partial_charges.to(unit.elementary_charge).m
    else:
        charges = np.zeros(n)
    res_name = mol.name if mol.name else "UNL"
    for i, atom in enumerate(mol.atoms):
        atoms_data.append({
            "id": ptr + i,
            "element": atom.symbol,
            "charge": float(charges[i]),
            "formal_charge": float(atom.formal_charge.m),
            "pos": [float(x) for x in pos[i]],
            "res_name": res_name,
            "res_id": m_idx + 1,
        })
    for b in mol.bonds:
        bonds_data.append({
            "i": ptr + b.atom1_index,
            "j": ptr + b.atom2_index,
            "order": float(b.bond_order) if b.bond_order else 1.0,
        })
    ptr += n

box = getattr(input_obj, "box", None)
if box is None:
    box = topology.box_vectors
if box is not None:
    cell_ang = np.asarray(box.to(unit.angstrom).m, dtype=float).reshape(3, 3).tolist()
else:
    cell_ang = [[100.0, 0.0, 0.0], [0.0, 100.0, 0.0], [0.0, 0.0, 100.0]]
)";

namespace {

// The value under `key` of a dictionary the import text built; the text builds every dictionary
// with all its keys.
PyObject* entry(PyObject* dictionary, const char* key) {
    PyObject* value = PyDict_GetItemString(dictionary, key);
    if (value == nullptr) panic(std::string("OpenFF import text left an entry without '") + key + "'");
    return value;
}

template <class T>
T read(PyObject* dictionary, const char* key) {
    return from_python<T>(entry(dictionary, key));
}

// Calls `read_one` for each item of `sequence`, which must be a dict.
template <class ReadOne>
void for_each_dictionary(PyObject* sequence, ReadOne&& read_one) {
    Ref iterator = Ref::check(PyObject_GetIter(sequence));
    while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
        if (!PyDict_Check(item.get())) raise_conversion_error(item.get(), "dict");
        read_one(item.get());
    }
    if (PyErr_Occurred()) throw_python_error();
}

}  // namespace

Ref atoms_to_openff(std::span<const Atom> atoms, std::span<const Bond> bonds, std::span<const Vec3> positions,
                    const std::optional<std::array<double, 9>>& cell_nm, PyObject* forcefield) {
    Ref rd_mol = atoms_to_rdkit(atoms, bonds, positions);
    import_modules({"openff.toolkit", "openff.units"});
    std::vector<double> charges;
    charges.reserve(atoms.size());
    for (const Atom& atom : atoms) charges.push_back(atom.charge);
    Ref ff = Ref::borrow(forcefield != nullptr ? forcefield : Py_None);
    std::vector<TextInput> inputs = {{"rd_mol", rd_mol},
                                     {"pos_nm", to_python(positions_nm(positions))},
                                     {"partial_charges", to_python(charges)},
                                     {"is_system", to_python(cell_nm.has_value())},
                                     {"ff", ff}};
    if (cell_nm) inputs.push_back({"cell_nm", to_python(*cell_nm)});
    auto outputs = run_text(OPENFF_EXPORT_SOURCE, inputs, {"result"});
    return std::move(outputs[0]);
}

OpenffData openff_to_atoms(PyObject* obj) {
    import_modules({"openff.toolkit"});
    auto outputs =
        run_text(OPENFF_IMPORT_SOURCE, {{"obj", Ref::borrow(obj)}}, {"atoms_data", "bonds_data", "cell_ang"});
    PyObject* atoms_data = outputs[0].get();
    PyObject* bonds_data = outputs[1].get();
    check_list_source(atoms_data);
    check_list_source(bonds_data);

    OpenffData data;
    data.cell = from_python<Mat3>(outputs[2].get());
    for_each_dictionary(atoms_data, [&](PyObject* item) {
        Atom atom;
        atom.pos = read<Vec3>(item, "pos");
        atom.id = read<std::uint64_t>(item, "id");
        atom.element = read<std::string>(item, "element");
        atom.charge = read<double>(item, "charge");
        atom.formal_charge = static_cast<float>(read<double>(item, "formal_charge"));
        atom.res_name = read<std::string>(item, "res_name");
        atom.res_id = read<std::uint64_t>(item, "res_id");
        data.atoms.push_back(std::move(atom));
    });
    for_each_dictionary(bonds_data, [&](PyObject* item) {
        Bond bond;
        bond.i = read<std::uint64_t>(item, "i");
        bond.j = read<std::uint64_t>(item, "j");
        bond.order = read<double>(item, "order");
        data.bonds.push_back(bond);
    });
    value_or_raise(check_bond_indices(data.bonds, data.atoms.size()));
    return data;
}

std::vector<double> positions_nm(std::span<const Vec3> positions) {
    std::vector<double> flat;
    flat.reserve(3 * positions.size());
    for (const Vec3& p : positions) {
        flat.push_back(p.x * 0.1);
        flat.push_back(p.y * 0.1);
        flat.push_back(p.z * 0.1);
    }
    return flat;
}

std::array<double, 9> scaled_nm_values(const Mat3& cell) {
    std::array<double, 9> values{};
    for (std::size_t r = 0; r < 3; ++r) {
        values[3 * r] = cell[r].x * 0.1;
        values[3 * r + 1] = cell[r].y * 0.1;
        values[3 * r + 2] = cell[r].z * 0.1;
    }
    return values;
}

}  // namespace kuvo::python
