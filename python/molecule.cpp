#include "python/molecule.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/builder/charges.h"
#include "core/builder/polymer.h"
#include "core/builder/relax.h"
#include "core/builder/smiles.h"
#include "core/builder/system.h"
#include "parsers/mol.h"
#include "parsers/mol2.h"
#include "platform/io.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/text.h"
#include "python/openff.h"
#include "python/rdkit_export.h"
#include "python/rdkit_reader.h"
#include "python/relax_arguments.h"

namespace kuvo::python {
namespace {

constexpr const char* kDefaultName = "MOL";

// Every kind of error reported as one class behind one prefix: what failed is the step, whatever
// the inner cause.
ErrorReport all_as(Exc exc, std::string_view prefix) {
    return {.prefix = prefix, .io = exc, .parse = exc, .value = exc, .state = exc};
}

Molecule from_smiles(std::string smiles, std::optional<std::string> name) {
    Template body = value_or_raise(smiles_to_template(smiles), all_as(Exc::RuntimeError, "Failed to parse SMILES: "));
    return {std::move(body), name.value_or(kDefaultName)};
}

// The name is also every atom's residue name.
Molecule from_rdkit(PyObject* mol, std::optional<std::string> name) {
    std::string chosen = name.value_or(kDefaultName);
    Template body = rdkit_to_atoms(mol, chosen);
    return {std::move(body), std::move(chosen)};
}

// The file is read before its format is looked at, so a missing file reports as such whatever
// its name says. A name stored in the file is not used. Only a regular file is read, and only
// when its records can fit in memory: a device or FIFO could not be sized before reading.
Molecule from_file(std::filesystem::path path, std::optional<std::string> name, std::optional<std::string> format) {
    const std::string text = value_or_raise(read_regular_text_file(path.string(), whole_file_bytes_within_memory()),
                                            all_as(Exc::OSError, "Failed to read file: "));
    const std::string kind = format ? to_lower(*format) : lowered_extension(path.string());
    Template body;
    if (kind == "mol2")
        body = value_or_raise(parse_mol2_template(text), all_as(Exc::RuntimeError, "Failed to parse MOL2: "));
    else if (kind == "mol")
        body = value_or_raise(parse_mol(text), all_as(Exc::RuntimeError, "Failed to parse MOL: "));
    else
        raise(Exc::ValueError, "Unsupported file format: " + kind);
    return {std::move(body), name.value_or(kDefaultName)};
}

// Given head and tail are atom positions; the resolver runs only when one is missing and then
// reads the given one as a heavy-atom count (complete_polymer_indices).
Molecule from_polymer(Shared<Molecule> monomer, std::uint64_t degree, std::optional<std::uint64_t> head,
                      std::optional<std::uint64_t> tail, std::optional<std::uint64_t> h_leaving,
                      std::optional<std::uint64_t> t_leaving, std::optional<std::string> tacticity,
                      std::optional<std::string> name) {
    PolymerParams request{.degree = degree,
                          .n_chains = 1,
                          .head_index = head,
                          .tail_index = tail,
                          .head_leaving_index = h_leaving,
                          .tail_leaving_index = t_leaving,
                          .tacticity = tacticity ? tacticity_from_word(*tacticity) : std::nullopt};
    value_or_raise(complete_polymer_indices(monomer->body, request),
                   all_as(Exc::RuntimeError, "Failed to resolve polymer indices: "));
    Template chain = value_or_raise(build_polymer(monomer->body, request),
                                    all_as(Exc::RuntimeError, "Failed to generate polymer chain: "));
    return {std::move(chain), name ? std::move(*name) : monomer->name + "_" + std::to_string(degree)};
}

// A body the writer would not read back the same (too many atoms, a coordinate too wide) is a
// ValueError; a failed write is an IOError.
void to_file(Shared<Molecule> self, std::filesystem::path path) {
    const std::string kind = lowered_extension(path.string());
    if (kind == "mol") {
        value_or_raise(write_mol_file(path.string(), self->name, self->body), {.prefix = "Failed to write MOL: "});
    } else if (kind == "mol2") {
        // The file's molecule line carries the writer's own name, not the molecule's.
        System system(Mat3{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}});
        system.atoms = self->body.atoms;
        system.bonds = self->body.bonds;
        value_or_raise(write_mol2_file(path.string(), system, false), {.prefix = "Failed to write MOL2: "});
    } else {
        raise(Exc::ValueError, "Supported formats for Molecule.to_file: .mol, .mol2");
    }
}

// The engine's outcome is not reported; with `verbose` its report goes to the log.
void relax(Exclusive<Molecule> self, std::optional<std::uint64_t> steps, std::optional<double> threshold, bool verbose,
           std::uint64_t num_threads, double cutoff, std::uint64_t history_size) {
    const RelaxParams params = relax_params(steps, threshold, verbose, num_threads, cutoff, history_size);
    value_or_raise(kuvo::relax(self->body, params));
}

std::uint64_t n_atoms(Shared<Molecule> self) { return self->body.atoms.size(); }

std::string molecule_name(Shared<Molecule> self) { return self->name; }

Ref get_positions(Shared<Molecule> self) {
    const std::vector<Atom>& atoms = self->body.atoms;
    return new_float64_array({atoms.size(), 3}, [&](std::span<double> out) {
        for (std::size_t a = 0; a < atoms.size(); ++a)
            for (std::size_t k = 0; k < 3; ++k) out[3 * a + k] = atoms[a].pos[k];
    });
}

std::vector<std::tuple<std::uint64_t, std::uint64_t, double>> get_bonds(Shared<Molecule> self) {
    std::vector<std::tuple<std::uint64_t, std::uint64_t, double>> bonds;
    bonds.reserve(self->body.bonds.size());
    for (const Bond& bond : self->body.bonds) bonds.emplace_back(bond.i, bond.j, bond.order);
    return bonds;
}

std::vector<double> get_charges(Shared<Molecule> self) {
    std::vector<double> charges;
    charges.reserve(self->body.atoms.size());
    for (const Atom& atom : self->body.atoms) charges.push_back(atom.charge);
    return charges;
}

Ref get_elements(Shared<Molecule> self) { return element_symbols(self->body.atoms); }

void assign_partial_charges(Exclusive<Molecule> self) { value_or_raise(kuvo::assign_partial_charges(self->body)); }

// The export runs Python code while the molecule is borrowed for reading.
Ref to_rdkit(Shared<Molecule> self) {
    return atoms_to_rdkit(self->body.atoms, self->body.bonds, atom_positions(self->body.atoms));
}

// A Topology, or an Interchange when a force field is given; a molecule has no cell.
Ref to_openff(Shared<Molecule> self, PyObject* forcefield) {
    return atoms_to_openff(self->body.atoms, self->body.bonds, atom_positions(self->body.atoms), std::nullopt,
                           forcefield);
}

// The cell the object carries is dropped.
Molecule from_openff(PyObject* obj) {
    OpenffData data = openff_to_atoms(obj);
    return {{std::move(data.atoms), std::move(data.bonds)}, kDefaultName};
}

}  // namespace

ClassData PyClass<Molecule>::definition() {
    return ClassSpec<Molecule>()
        .static_method<&from_smiles>("from_smiles", "(smiles, name=None)")
        .static_method<&from_rdkit>("from_rdkit", "(mol, name=None)")
        .static_method<&from_file>("from_file", "(path, name=None, format=None)")
        .static_method<&from_polymer>("from_polymer",
                                      "(monomer, degree, head=None, tail=None, h_leaving=None, t_leaving=None, "
                                      "tacticity=None, name=None)")
        .method<&to_file>("to_file", "($self, path)")
        .method<&relax>("relax", kRelaxSignature)
        .getter<&n_atoms>("n_atoms")
        .getter<&molecule_name>("name")
        .method<&get_positions>("get_positions", "($self)")
        .method<&get_bonds>("get_bonds", "($self)")
        .method<&get_charges>("get_charges", "($self)")
        .method<&get_elements>("get_elements", "($self)")
        .method<&assign_partial_charges>("assign_partial_charges", "($self)")
        .method<&to_rdkit>("to_rdkit", "($self)")
        .method<&to_openff>("to_openff", "($self, forcefield=None)")
        .static_method<&from_openff>("from_openff", "(obj)");
}

Ref new_molecule_object(Molecule value) { return new_object(std::move(value)); }

}  // namespace kuvo::python
