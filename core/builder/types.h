// Records layer (kuvo_records): the bottom of the model; it includes platform and nothing else.
// The plain value records every subsystem passes around. Lengths are in Angstrom, charges in
// elementary charges. Copies are deep; no record refers to another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vec3.h"

namespace kuvo {

struct Atom {
    std::string res_name;
    // The symbol as the producer read it, letter case kept; "R" marks a monomer's attachment dummy.
    std::string element;
    std::string atom_type = "XX";  // "XX": no type set
    // The producer's 0-based number for the atom; not necessarily its position in the list.
    std::uint64_t id = 0;
    std::uint64_t res_id = 0;  // 0: none
    Vec3 pos;
    double charge = 0.0;
    std::uint64_t component_id = 0;  // recipe component, set by placement only
    float formal_charge = 0.0f;

    bool operator==(const Atom&) const = default;
};

// i and j are positions in the atom list that holds the bond; producers do not check them.
// order: 1.0 single, 2.0 double, 3.0 triple, 1.5 aromatic.
struct Bond {
    std::uint64_t i = 0;
    std::uint64_t j = 0;
    double order = 1.0;

    bool operator==(const Bond&) const = default;
};

// A molecule body without a name.
struct Template {
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;

    bool operator==(const Template&) const = default;
};

struct Molecule {
    Template body;
    std::string name;

    bool operator==(const Molecule&) const = default;
};

// Per-atom topology of trajectories, selections and analyses.
struct AtomInfo {
    std::string element;
    std::string res_name;
    std::uint64_t index = 0;    // position in the atom list
    std::uint64_t type_id = 0;  // LAMMPS atom type; 0 for every other source

    bool operator==(const AtomInfo&) const = default;
};

}  // namespace kuvo
