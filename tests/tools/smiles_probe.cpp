// Runs the SMILES pipeline on every line of standard input (one SMILES per line, anything after the
// first blank ignored) and prints, per line and run, either "error MESSAGE" or a block
//   template ATOMS BONDS
//   atom ELEMENT FORMAL_CHARGE CHARGE X Y Z     (one line per atom)
//   bond I J ORDER                              (one line per bond)
// so the Python tests and the geometry study can compare the templates with peer programs.
//
//   smiles_probe [RUNS [SEED]] < molecules
//
// RUNS (default 1) repeats every line; SEED fixes this thread's random generator for the whole
// session, so a run can be replayed.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "core/builder/smiles.h"
#include "platform/numbers.h"
#include "platform/rng.h"
#include "platform/text.h"

namespace {

void print_template(const kuvo::Template& t) {
    std::printf("template %zu %zu\n", t.atoms.size(), t.bonds.size());
    for (const auto& a : t.atoms)
        std::printf("atom %s %g %.17g %.17g %.17g %.17g\n", a.element.c_str(), static_cast<double>(a.formal_charge),
                    a.charge, a.pos.x, a.pos.y, a.pos.z);
    for (const auto& b : t.bonds)
        std::printf("bond %llu %llu %g\n", static_cast<unsigned long long>(b.i), static_cast<unsigned long long>(b.j),
                    b.order);
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t runs = 1;
    std::optional<kuvo::rng::ScopedSeed> seed;
    if (argc > 1) {
        const auto parsed = kuvo::parse_int<std::uint64_t>(argv[1]);
        if (!parsed) {
            std::fprintf(stderr, "usage: smiles_probe [RUNS [SEED]] < molecules\n");
            return 2;
        }
        runs = *parsed;
    }
    if (argc > 2) {
        const auto parsed = kuvo::parse_int<std::uint64_t>(argv[2]);
        if (!parsed) {
            std::fprintf(stderr, "usage: smiles_probe [RUNS [SEED]] < molecules\n");
            return 2;
        }
        seed.emplace(*parsed);
    }
    std::string line;
    std::size_t raw_length = 0;
    while (kuvo::read_line(std::cin, line, raw_length)) {
        const auto fields = kuvo::split_whitespace(line);
        if (fields.empty()) continue;
        for (std::uint64_t run = 0; run < runs; ++run) {
            const auto t = kuvo::smiles_to_template(fields[0]);
            if (t)
                print_template(*t);
            else
                std::printf("error %s\n", t.error().message().c_str());
        }
    }
}
