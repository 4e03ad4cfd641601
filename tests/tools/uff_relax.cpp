// Relaxes a molecule read from standard input with kuvo's template relaxation and prints the new
// positions, so the Python tests can compare the geometry with RDKit's UFF optimisation.
//
// Arguments: steps threshold. Input: "atoms N", N lines "symbol x y z", "bonds M", M lines
// "i j order". Output: N lines "x y z" with 17 significant digits.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/builder/relax.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    kuvo::Template body;
    std::string word;
    std::size_t n = 0, m = 0;
    std::cin >> word >> n;
    body.atoms.resize(n);
    for (kuvo::Atom& atom : body.atoms) std::cin >> atom.element >> atom.pos.x >> atom.pos.y >> atom.pos.z;
    std::cin >> word >> m;
    body.bonds.resize(m);
    for (kuvo::Bond& bond : body.bonds) std::cin >> bond.i >> bond.j >> bond.order;
    if (!std::cin) return 1;
    const kuvo::RelaxParams params{
        .steps = std::strtoull(argv[1], nullptr, 10), .threshold = std::strtod(argv[2], nullptr), .verbose = false};
    if (const auto done = kuvo::relax(body, params); !done) {
        std::fprintf(stderr, "%s\n", done.error().message().c_str());
        return 1;
    }
    for (const kuvo::Atom& atom : body.atoms) std::printf("%.17g %.17g %.17g\n", atom.pos.x, atom.pos.y, atom.pos.z);
}
