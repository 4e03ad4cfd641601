// Gasteiger-Marsili partial charges: iterative partial equalisation of orbital electronegativity
// over a bond graph. The solver takes plain inputs (atomic numbers, formal charges, bond ends) and
// knows nothing of the model records; core/builder/charges adapts templates and systems to it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/result.h"

namespace kuvo::pelacharge {

struct GasteigerConfig {
    std::uint64_t max_iter = 6;  // number of sweeps
    double damping = 0.5;        // factor applied to the transfer after each sweep
};

enum class Hybridization : std::uint8_t { Sp3 = 0, Sp2 = 1, Sp = 2, Other = 3 };

// Orbital electronegativity of an atom carrying charge q (e): chi(q) = a + b q + c q^2.
struct GasteigerParams {
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;

    bool operator==(const GasteigerParams&) const = default;
};

struct ChargeAtom {
    std::uint64_t atomic_number = 0;  // 0: unknown element, which has no parameters
    double formal_charge = 0.0;       // e
};

// Ends of a bond as positions in the atom list.
struct ChargeBond {
    std::uint64_t i = 0;
    std::uint64_t j = 0;
};

// The table row for an element and hybridisation, or none when the table has no such row.
std::optional<GasteigerParams> gasteiger_params(std::uint64_t atomic_number, Hybridization hybridization);

// The class that selects an element's table row, from its degree (number of listed bonds) alone:
// bond orders play no part, so a carbon without its hydrogens listed is typed Sp2 or Sp.
Hybridization hybridization(std::uint64_t atomic_number, std::uint64_t degree);

// One charge (e) per atom, in atom order. Atoms start at their formal charge; atoms without
// parameters keep it and take part in no transfer. Every transfer moves charge between the two
// ends of a bond, so the sum stays the total formal charge up to rounding. A bond naming a
// position outside the atom list fails with the bond-end check's error (platform/bond_ends.h,
// kind Value).
Result<std::vector<double>> compute_gasteiger_charges(const GasteigerConfig& config, std::span<const ChargeAtom> atoms,
                                                      std::span<const ChargeBond> bonds);

}  // namespace kuvo::pelacharge
