// The one check, and the one message, for bond ends that must be positions in an atom list. The
// records and the engines that take plain bond inputs share it, so a bond naming a missing atom
// reads the same whichever road it arrives on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/result.h"

namespace kuvo {

// "Bond atom index out of range: bond {b} ({i}, {j}) with {n} atoms"
inline Error bond_index_error(std::size_t bond, std::uint64_t i, std::uint64_t j, std::size_t n_atoms) {
    return Error(ErrorKind::Value, "Bond atom index out of range: bond " + std::to_string(bond) + " (" +
                                       std::to_string(i) + ", " + std::to_string(j) + ") with " +
                                       std::to_string(n_atoms) + " atoms");
}

// Fails for the first bond (any record with unsigned fields i and j) that names a position at or
// above n_atoms.
template <class Bonds>
Result<void> check_bond_indices(const Bonds& bonds, std::size_t n_atoms) {
    std::size_t b = 0;
    for (const auto& bond : bonds) {
        if (bond.i >= n_atoms || bond.j >= n_atoms) return bond_index_error(b, bond.i, bond.j, n_atoms);
        ++b;
    }
    return {};
}

}  // namespace kuvo
