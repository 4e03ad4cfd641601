// Reads a template from standard input ("atom ELEMENT FORMAL_CHARGE X Y Z" and "bond I J ORDER"
// lines) and prints, one atom per line, its charge ("charges") or its position after the VSEPR
// optimiser with the pipeline's settings ("geometry"), so the Python tests can compare them with
// peer programs.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "core/builder/charges.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "vantgeo/vantgeo.h"

namespace {

[[noreturn]] void fail(std::string_view line, const std::string& why) {
    std::fprintf(stderr, "bad line '%.*s': %s\n", static_cast<int>(line.size()), line.data(), why.c_str());
    std::exit(2);
}

template <class T>
T value_or_exit(kuvo::Result<T> result, std::string_view line) {
    if (!result) fail(line, result.error().message());
    return *result;
}

kuvo::Template read_template() {
    kuvo::Template t;
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto fields = kuvo::split_whitespace(line);
        if (fields.size() == 6 && fields[0] == "atom") {
            kuvo::Atom atom{.res_name = "MOL", .element = std::string(fields[1])};
            atom.formal_charge = value_or_exit(kuvo::parse_f32(fields[2]), line);
            atom.pos = {value_or_exit(kuvo::parse_f64(fields[3]), line),
                        value_or_exit(kuvo::parse_f64(fields[4]), line),
                        value_or_exit(kuvo::parse_f64(fields[5]), line)};
            t.atoms.push_back(atom);
        } else if (fields.size() == 4 && fields[0] == "bond") {
            t.bonds.push_back({value_or_exit(kuvo::parse_int<std::uint64_t>(fields[1]), line),
                               value_or_exit(kuvo::parse_int<std::uint64_t>(fields[2]), line),
                               value_or_exit(kuvo::parse_f64(fields[3]), line)});
        } else if (!fields.empty()) {
            fail(line, "expected an atom or a bond");
        }
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc == 2 ? argv[1] : "";
    if (mode != "charges" && mode != "geometry") {
        std::fprintf(stderr, "usage: template_probe charges|geometry < template\n");
        return 2;
    }
    auto t = read_template();
    const kuvo::vantgeo::VseprConfig pipeline{.max_iter = 1500, .step = 0.15};
    const auto done = mode == "charges" ? kuvo::assign_partial_charges(t)
                                        : kuvo::vantgeo::optimize_geometry(pipeline, t.atoms, t.bonds);
    if (!done) {
        std::fprintf(stderr, "%s\n", done.error().message().c_str());
        return 1;
    }
    for (const auto& atom : t.atoms) {
        if (mode == "charges")
            std::printf("%.17g\n", atom.charge);
        else
            std::printf("%.17g %.17g %.17g\n", atom.pos.x, atom.pos.y, atom.pos.z);
    }
}
