// The UFF parameter table and its label lookup.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kuvo::ostrel {

// One row of the table: lengths in Angstrom, angles in degrees, energies in kcal/mol.
struct UffParams {
    std::string_view label;
    double r1;      // bond radius
    double theta0;  // natural angle
    double x1;      // van der Waals distance
    double D1;      // van der Waals well depth
    double zeta;    // van der Waals shape; stored, read by no term
    double Z1;      // effective charge
    double Xi;      // GMP electronegativity
    double Vi;      // sp3 torsional barrier

    bool operator==(const UffParams&) const = default;
};

// 129 rows in a fixed order, on which the lookup's precedence depends.
extern const std::array<UffParams, 129> UFF_PARAMETERS;

// The row a label resolves to, or nullptr. Five tests in order of precedence, each tried over
// the whole table before the next: the row's label equals the query; begins with the query;
// begins with the query stripped of trailing underscores; is a prefix of the query; stripped of
// its own trailing underscores, is a prefix of the stripped query. The pointer stays valid for
// the life of the program.
const UffParams* find_uff_row(std::string_view label);

// The same row, copied out.
std::optional<UffParams> find_uff_params(std::string_view label);

}  // namespace kuvo::ostrel
