// Runs one cell-geometry operation on a system read from standard input and prints the result,
// so the Python tests can compare it with ASE.
//
// usage: geometry_probe distances|angles|dihedrals mic|plain
//        geometry_probe neighbors CUTOFF
//        geometry_probe com|volume|wrap
// input: nine cell numbers (rows a, b, c), the atom count, one "element x y z" line per atom, then
// for angles and dihedrals the tuple count and one line of 3 or 4 indices per tuple.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "core/builder/system.h"

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

template <class T>
void exit_on_error(const kuvo::Result<T>& r) {
    if (!r) fail(r.error().message());
}

template <std::size_t N>
std::vector<std::array<std::uint64_t, N>> read_tuples() {
    std::size_t m = 0;
    std::cin >> m;
    std::vector<std::array<std::uint64_t, N>> tuples(m);
    for (auto& t : tuples)
        for (auto& index : t) std::cin >> index;
    return tuples;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) fail("usage: geometry_probe OPERATION [ARGUMENT]");
    const std::string op = argv[1];
    const std::string arg = argc > 2 ? argv[2] : "";
    const bool mic = arg == "mic";
    kuvo::Mat3 cell{};
    for (auto& row : cell) std::cin >> row.x >> row.y >> row.z;
    kuvo::System system(cell);
    std::size_t n = 0;
    std::cin >> n;
    system.atoms.resize(n);
    for (auto& atom : system.atoms) std::cin >> atom.element >> atom.pos.x >> atom.pos.y >> atom.pos.z;
    if (!std::cin) fail("unreadable input");

    if (op == "distances") {
        const auto matrix = system.get_all_distances(mic);
        exit_on_error(matrix);
        for (const double d : matrix->flat()) std::printf("%.17g\n", d);
    } else if (op == "neighbors") {
        const auto pairs = system.get_neighbor_list(std::atof(arg.c_str()));
        exit_on_error(pairs);
        for (const auto& p : *pairs)
            std::printf("%llu %llu %.17g\n", static_cast<unsigned long long>(p.i), static_cast<unsigned long long>(p.j),
                        p.distance);
    } else if (op == "angles" || op == "dihedrals") {
        const auto values = op == "angles" ? kuvo::bond_angles(system, mic, read_tuples<3>())
                                           : kuvo::dihedral_angles(system, mic, read_tuples<4>());
        exit_on_error(values);
        for (const double v : *values) std::printf("%.17g\n", v);
    } else if (op == "com") {
        const kuvo::Vec3 com = kuvo::center_of_mass(system.atoms);
        std::printf("%.17g %.17g %.17g %.17g\n", com.x, com.y, com.z, kuvo::total_mass(system.atoms));
    } else if (op == "volume") {
        std::printf("%.17g %.17g\n", kuvo::cell_volume(system.cell()), kuvo::density(system.atoms, system.cell()));
    } else if (op == "wrap") {
        exit_on_error(system.wrap());
        for (const auto& atom : system.atoms) std::printf("%.17g %.17g %.17g\n", atom.pos.x, atom.pos.y, atom.pos.z);
    } else {
        fail("unknown operation: " + op);
    }
}
