// Reads and writes MOL and MOL2 files with kuvo's parsers, so the Python tests can compare them
// with RDKit and Open Babel.
//
// usage: structure_probe read mol|mol2 PATH             prints tab-separated "atom" and "bond" lines
//        structure_probe write mol|mol2 IN OUT [NAME]  reads IN (.mol/.sdf or .mol2), writes OUT
//                                                      (NAME is the MOL title, "probe" by default)
//        structure_probe stack mol2 IN OUT             reads IN, stacks it on itself along x,
//                                                      writes OUT
#include <cstdio>
#include <string>

#include "parsers/mol.h"
#include "parsers/mol2.h"
#include "platform/io.h"

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

template <class T>
T value_or_exit(kuvo::Result<T> r) {
    if (!r) fail(r.error().message());
    return std::move(r).value();
}

// MOL files become a system in the 20 Angstrom cube, as MOL2 files without CRYSIN do.
kuvo::System read_structure(const std::string& format, const std::string& path) {
    const std::string text = value_or_exit(kuvo::read_text_file(path));
    if (format == "mol2") return value_or_exit(kuvo::parse_mol2_system(text));
    kuvo::Template body = value_or_exit(kuvo::parse_mol(text));
    kuvo::System system(kuvo::Mat3{kuvo::Vec3{20, 0, 0}, kuvo::Vec3{0, 20, 0}, kuvo::Vec3{0, 0, 20}});
    system.atoms = std::move(body.atoms);
    system.bonds = std::move(body.bonds);
    return system;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) fail("usage: structure_probe read|write mol|mol2 PATH [OUT]");
    const std::string action = argv[1], format = argv[2], path = argv[3];
    if (action == "read") {
        const kuvo::System system = read_structure(format, path);
        for (const auto& atom : system.atoms)
            std::printf("atom\t%s\t%.17g\t%.17g\t%.17g\t%.17g\t%s\n", atom.element.c_str(), atom.pos.x, atom.pos.y,
                        atom.pos.z, atom.charge, atom.res_name.c_str());
        for (const auto& bond : system.bonds)
            std::printf("bond\t%llu\t%llu\t%.17g\n", static_cast<unsigned long long>(bond.i),
                        static_cast<unsigned long long>(bond.j), bond.order);
    } else if (action == "write" && (argc == 5 || argc == 6)) {
        const std::string in_format = path.ends_with(".mol2") ? "mol2" : "mol";
        const kuvo::System system = read_structure(in_format, path);
        const std::string name = argc == 6 ? argv[5] : "probe";
        const auto written = format == "mol2"
                                 ? kuvo::write_mol2_file(argv[4], system, true)
                                 : kuvo::write_mol_file(argv[4], name, kuvo::Template{system.atoms, system.bonds});
        if (!written) fail(written.error().message());
    } else if (action == "stack" && format == "mol2" && argc == 5) {
        kuvo::System system = read_structure(format, path);
        if (auto ok = system.stack(system, 0); !ok) fail(ok.error().message());
        if (auto ok = kuvo::write_mol2_file(argv[4], system, true); !ok) fail(ok.error().message());
    } else {
        fail("unknown action: " + action);
    }
}
