// A whole trajectory file in memory, in the layout the analyses take.
#pragma once

#include <string>
#include <vector>

#include "core/builder/types.h"
#include "platform/array.h"
#include "platform/result.h"
#include "platform/vec3.h"

namespace kuvo {

struct Trajectory {
    F64Array positions;           // frames x atoms x 3, Cartesian, Angstrom (the dump's own units for LAMMPS)
    F64Array cells;               // frames x 3 x 3, rows are lattice vectors
    std::vector<AtomInfo> atoms;  // the first frame's topology
};

// The cell of frame `frame` of a frames x 3 x 3 cell array, rows being lattice vectors.
inline Mat3 frame_cell(const F64Array& cells, std::size_t frame) {
    Mat3 cell{};
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) cell[r][c] = cells(frame, r, c);
    return cell;
}

// Reads a .gro file (the suffix in any letter case) or, for every other name, a LAMMPS text dump.
// Every frame must hold at least as many atoms as the first; larger frames give their first atoms.
// Errors: the readers' own, a frame that cannot be read among them; kind Parse for a file without
// frames and for a frame with fewer atoms than the first; kind Value when the frames would take
// more than a third of the memory bound (platform/memory.h). tests/cpp/core/trajectory_test.cpp
// pins the messages. A file that ends inside its last frame gives the frames before it and one
// warning on the log that says so, as does a file that ends in NUL bytes (what a crash can leave;
// line_reader.h), however many; a file whose last frame ends on a line without its line end
// gives all its frames and one warning that the line may be cut. Pipes and devices are read as
// files are; a line longer than LineReader::kMaxLineBytes is an error, so a stream without line
// ends does not fill memory.
Result<Trajectory> load_trajectory(const std::string& path);

}  // namespace kuvo
