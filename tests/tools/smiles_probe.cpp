// Runs the SMILES pipeline on every line of standard input (one SMILES per line, anything after the
// first blank ignored, empty lines and lines starting with "#" skipped) and prints, per line and run, either "error
// MESSAGE" or a block
//   template ATOMS BONDS
//   atom ELEMENT FORMAL_CHARGE CHARGE X Y Z     (one line per atom)
//   bond I J ORDER                              (one line per bond)
// so the Python tests and the geometry study can compare the templates with peer programs.
//
//   smiles_probe [--runs N] [--seed S] [--stage start|vsepr|full] < molecules
//
// --runs (default 1) repeats every line; --seed fixes this thread's random generator for the whole
// session, so a run can be replayed; --stage stops the pipeline after the start positions, after the
// VSEPR geometry, or (the default) runs it whole.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "core/builder/smiles.h"
#include "core/builder/smiles_internal.h"
#include "platform/numbers.h"
#include "platform/rng.h"
#include "platform/text.h"
#include "vantgeo/vantgeo.h"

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

int usage() {
    std::fprintf(stderr, "usage: smiles_probe [--runs N] [--seed S] [--stage start|vsepr|full] < molecules\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t runs = 1;
    std::optional<kuvo::rng::ScopedSeed> seed;
    std::string_view stage = "full";
    for (int k = 1; k + 1 < argc; k += 2) {
        const std::string_view flag = argv[k];
        const auto number = kuvo::parse_int<std::uint64_t>(argv[k + 1]);
        if (flag == "--runs" && number) {
            runs = *number;
        } else if (flag == "--seed" && number) {
            seed.emplace(*number);
        } else if (flag == "--stage") {
            stage = argv[k + 1];
        } else {
            return usage();
        }
    }
    if (argc % 2 == 0 || (stage != "start" && stage != "vsepr" && stage != "full")) return usage();

    std::string line;
    while (std::getline(std::cin, line)) {
        const auto fields = kuvo::split_whitespace(line);
        if (fields.empty() || fields[0].starts_with('#')) continue;
        for (std::uint64_t run = 0; run < runs; ++run) {
            auto t = stage == "full" ? kuvo::smiles_to_template(fields[0]) : kuvo::smiles_start_template(fields[0]);
            if (!t) {
                std::printf("error %s\n", t.error().message().c_str());
                continue;
            }
            if (stage == "vsepr") {
                if (auto ok = kuvo::vantgeo::optimize_geometry({.max_iter = 1500, .step = 0.15}, t->atoms, t->bonds);
                    !ok) {
                    std::printf("error %s\n", ok.error().message().c_str());
                    continue;
                }
            }
            print_template(*t);
        }
    }
}
