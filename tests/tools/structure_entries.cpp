// The structure-file entries of kuvo_probe.abi3.so: MOL and MOL2 files read and written by kuvo's
// parsers alone, so the Python tests can compare them with RDKit and Open Babel.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "parsers/mol.h"
#include "parsers/mol2.h"
#include "platform/io.h"
#include "python/errors.h"
#include "python/module.h"
#include "tests/tools/kuvo_probe.h"

namespace kuvo::python::probe {
namespace {

// MOL files become a system in the 20 Angstrom cube, as MOL2 files without CRYSIN do.
System read_system(const std::string& format, const std::filesystem::path& path) {
    const std::string text = value_or_raise(read_text_file(path.string()));
    if (format == "mol2") return value_or_raise(parse_mol2_system(text));
    Template body = value_or_raise(parse_mol(text));
    System system(Mat3{Vec3{20, 0, 0}, Vec3{0, 20, 0}, Vec3{0, 0, 20}});
    system.atoms = std::move(body.atoms);
    system.bonds = std::move(body.bonds);
    return system;
}

// ((element, [x, y, z], charge, res_name) per atom, (i, j, order) per bond) of a "mol" or "mol2" file.
std::tuple<std::vector<std::tuple<std::string, Vec3, double, std::string>>,
           std::vector<std::tuple<std::uint64_t, std::uint64_t, double>>>
read_structure(std::string format, std::filesystem::path path) {
    const System system = read_system(format, path);
    std::vector<std::tuple<std::string, Vec3, double, std::string>> atoms;
    for (const auto& atom : system.atoms) atoms.emplace_back(atom.element, atom.pos, atom.charge, atom.res_name);
    std::vector<std::tuple<std::uint64_t, std::uint64_t, double>> bonds;
    for (const auto& bond : system.bonds) bonds.emplace_back(bond.i, bond.j, bond.order);
    return {atoms, bonds};
}

// Reads `source` (.mol2, else MOL/SDF) and writes it to `target` as "mol" (titled `name`, "probe"
// without one) or "mol2".
void write_structure(std::string format, std::filesystem::path source, std::filesystem::path target,
                     std::optional<std::string> name) {
    const System system = read_system(source.extension() == ".mol2" ? "mol2" : "mol", source);
    value_or_raise(format == "mol2"
                       ? write_mol2_file(target.string(), system, true)
                       : write_mol_file(target.string(), name.value_or("probe"), Template{system.atoms, system.bonds}));
}

// Reads a MOL2 file, stacks it on itself along x and writes the result as MOL2.
void stack_structure(std::filesystem::path source, std::filesystem::path target) {
    System system = read_system("mol2", source);
    value_or_raise(system.stack(system, 0));
    value_or_raise(write_mol2_file(target.string(), system, true));
}

}  // namespace

void add_structure_entries(PyObject* module) {
    add_plain(module, function<&read_structure>("read_structure", "(format, path)"));
    add_plain(module, function<&write_structure>("write_structure", "(format, source, target, name=None)"));
    add_plain(module, function<&stack_structure>("stack_structure", "(source, target)"));
}

}  // namespace kuvo::python::probe
