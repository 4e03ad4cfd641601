// The engine's records (atoms, bonds, the system it relaxes) and the UFF atom typing that runs
// when a system is made.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/forcefield/parameters.h"
#include "ostrel/spatial/pbc_cell.h"
#include "platform/vec3.h"

namespace kuvo::ostrel {

struct UffAtom {
    UffAtom() = default;
    // Label "Unknown", zero force, zero charge; callers set the charge afterwards.
    UffAtom(std::uint64_t atomic_number, const Vec3& at) : element(atomic_number), position(at) {}

    std::string label = "Unknown";
    std::uint64_t element = 0;  // atomic number; 0 for a symbol the element table lacks
    Vec3 position;              // Angstrom
    Vec3 force;                 // kcal/mol/Angstrom, overwritten by every evaluation
    double charge = 0.0;        // elementary charges
    // The table row `label` resolves to, looked up once when the label is set; nullptr when it
    // resolves to nothing (every term involving the atom is then skipped).
    const UffParams* params = nullptr;
};

struct UffBond {
    std::size_t i = 0, j = 0;
    float order = 1.0f;  // 1.0 single, 1.5 aromatic, 2.0 double, 3.0 triple; compared in 32 bits
};

// The structure the engine relaxes in place. Both indices of every bond must be below the atom
// count; the engine panics rather than read out of bounds when they are not.
struct UffSystem {
    PbcCell cell;
    std::vector<UffAtom> atoms;
    std::vector<UffBond> bonds;

    // Takes the three parts and types every atom.
    static UffSystem create(PbcCell cell, std::vector<UffAtom> atoms, std::vector<UffBond> bonds);

    // Replaces every atom's label (and its resolved table row) by the UFF typing rules.
    void assign_types();
};

// "H", "He", ..., "Lr" for 1 to 103; "X" for 0 and anything above 103.
std::string_view element_symbol(std::uint64_t element);

}  // namespace kuvo::ostrel
