// The engine's records: the atoms, bonds and system it relaxes, and the energies one evaluation
// returns. Callers convert their own atoms and bonds into these; the engine knows nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ostrel/spatial/pbc_cell.h"
#include "platform/vec3.h"

namespace kuvo::ostrel {

struct UffParams;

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

    // Takes the three parts and types every atom (the typing lives in typing.cpp).
    static UffSystem create(PbcCell cell, std::vector<UffAtom> atoms, std::vector<UffBond> bonds);

    // Replaces every atom's label (and its resolved table row) by the UFF typing rules.
    void assign_types();
};

// kcal/mol. `torsion` includes the planarity energy. total = bond + angle + torsion + vdw +
// electrostatic, added in that order.
struct EnergyBreakdown {
    double bond = 0.0;
    double angle = 0.0;
    double torsion = 0.0;
    double electrostatic = 0.0;
    double vdw = 0.0;
    double total = 0.0;

    bool operator==(const EnergyBreakdown&) const = default;
};

}  // namespace kuvo::ostrel
