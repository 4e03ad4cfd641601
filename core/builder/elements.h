// Records layer (kuvo_records): the bottom of the model; it includes platform and nothing else.
// Element data: the 103-row table of symbols, atomic numbers and masses (g/mol). The 118
// mixed-case symbols used to guess elements from atom names live in platform, beside the SMILES reader
// that also needs them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/element_symbols.h"

namespace kuvo {

struct ElementRow {
    std::string_view symbol;  // upper case
    std::uint64_t atomic_number;
    double mass;
};

class ElementTable {
public:
    static const std::array<ElementRow, 103>& rows();
    // The row whose symbol equals the full Unicode upper-case form of `symbol` (not trimmed),
    // or nullptr.
    static const ElementRow* lookup(std::string_view symbol);
};

// 0.0 for a symbol the table lacks ("R", "", " Cl", "Rf").
double atomic_mass(std::string_view symbol);
// 0 for a symbol the table lacks.
std::uint64_t atomic_number(std::string_view symbol);

}  // namespace kuvo
