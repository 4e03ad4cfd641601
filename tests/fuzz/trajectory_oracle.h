// The trajectory readers have no writer, so the oracle is the shape of what loads through the
// public loader: frames x atoms x 3 positions, frames x 3 x 3 cells, one topology record per atom;
// and what it logs: nothing beside an error, at most one warning line beside the frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/trajectory.h"
#include "tests/cpp/log_capture.h"
#include "tests/fuzz/fuzz_support.h"

namespace kuvo::fuzz {

// `suffix` picks the reader, as the loader does by file name.
inline void load_and_check_trajectory(const std::uint8_t* bytes, std::size_t size, const char* suffix) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    const std::string& path = scratch_file(text, suffix);
    log::CapturingSubscriber captured;
    const log::ScopedSubscriber scope(captured);
    const auto trajectory = load_trajectory(path);
    if (!trajectory) {
        check(captured.events.empty(), "a warning beside an error");
        return;
    }
    check(captured.events.size() <= 1, "more than one warning");
    for (const auto& event : captured.events) {
        check(event.message.starts_with("Warning: " + path + " "), "a warning that does not name the file");
        check(event.message.find('\n') == std::string::npos, "a warning of more than one line");
    }
    const auto& positions = trajectory->positions.shape();
    const auto& cells = trajectory->cells.shape();
    check(positions.size() == 3 && cells.size() == 3, "arrays of the wrong rank");
    check(positions[0] >= 1 && positions[0] == cells[0], "frame counts disagree");
    check(positions[1] == trajectory->atoms.size() && positions[2] == 3, "positions do not match the topology");
    check(cells[1] == 3 && cells[2] == 3, "cells are not 3 x 3");
}

}  // namespace kuvo::fuzz
