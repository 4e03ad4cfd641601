// The trajectory readers have no writer, so the oracle is the shape of what loads through the
// public loader: frames x atoms x 3 positions, frames x 3 x 3 cells, one topology record per atom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/trajectory.h"
#include "tests/fuzz/fuzz_support.h"

namespace kuvo::fuzz {

// `suffix` picks the reader, as the loader does by file name.
inline void load_and_check_trajectory(const std::uint8_t* bytes, std::size_t size, const char* suffix) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    const auto trajectory = load_trajectory(scratch_file(text, suffix));
    if (!trajectory) return;
    const auto& positions = trajectory->positions.shape();
    const auto& cells = trajectory->cells.shape();
    check(positions.size() == 3 && cells.size() == 3, "arrays of the wrong rank");
    check(positions[0] >= 1 && positions[0] == cells[0], "frame counts disagree");
    check(positions[1] == trajectory->atoms.size() && positions[2] == 3, "positions do not match the topology");
    check(cells[1] == 3 && cells[2] == 3, "cells are not 3 x 3");
}

}  // namespace kuvo::fuzz
