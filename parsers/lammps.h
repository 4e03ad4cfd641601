// LAMMPS text dumps (the "ITEM:" records of the atom and custom dump styles), read frame after
// frame. Lengths are in the dump's own units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/builder/types.h"
#include "parsers/frame_lines.h"
#include "platform/result.h"
#include "platform/vec3.h"

namespace kuvo {

struct DumpFrame {
    std::vector<std::uint64_t> types;  // the "type" column
    // Cartesian x, y, z per atom; scaled columns are converted with the cell below.
    std::vector<Vec3> positions;
    // The "element" column; absent when the dump has none.
    std::optional<std::vector<std::string>> elements;
    std::uint64_t timestep = 0;
    std::uint64_t n_atoms = 0;
    // The bounds of the cell itself. For a tilted box the file holds the bounding box of the
    // parallelepiped instead; these values have the tilts taken back out of it.
    double xlo = 0.0, xhi = 0.0, ylo = 0.0, yhi = 0.0, zlo = 0.0, zhi = 0.0;
    double xy = 0.0, xz = 0.0, yz = 0.0;  // tilts; 0 for an orthogonal box
};

// Reads a dump one frame at a time, so a caller that keeps only positions never holds the whole
// file's frames at once.
class DumpReader {
public:
    // The operating system's error when the file cannot be opened.
    static Result<DumpReader> open(const std::string& path);

    // The next frame, none when no further line starts with "ITEM: TIMESTEP" (other lines before it
    // are skipped), or an error for a frame that cannot be read: a section line of a frame ("ITEM:
    // NUMBER OF ATOMS", "ITEM: BOX BOUNDS", "ITEM: ATOMS", with or without words after them) met
    // before that line, which means the frame's "ITEM: TIMESTEP" line is damaged; a timestep,
    // count, type, id or coordinate that does not read, a bounds line with fewer than two numbers,
    // an atom header without a type or a coordinate column, a header of fewer than two words, an
    // atom line with fewer values than the chosen columns need, or a failed read (the operating
    // system's error or one of line_reader.h). The error names the file, the frame and the line
    // (frame_lines.h), the cause's message last. A frame the file ends inside (a dump still being
    // written, or a copy cut short) is no error: the data end before it, and ended_inside_frame
    // says so, as it does for text without a line end after the last frame (the next frame, cut).
    // A last frame read whole whose last line has no line end is given, and last_frame_unended
    // says so. tests/cpp/parsers/lammps_test.cpp pins the messages. A bounds token that does not
    // read as a number is 0. With an "id" column the frame's atoms are ordered by id.
    Result<std::optional<DumpFrame>> next_frame();

    // Whether the data ended because the file ends inside a frame.
    bool ended_inside_frame() const { return lines_.ended_inside_frame(); }
    // Whether the last frame read ends the file on a line without its line end, which may be cut.
    bool last_frame_unended() const { return lines_.last_frame_unended(); }
    // Bytes consumed so far.
    std::uint64_t bytes_read() const { return lines_.bytes_read(); }

private:
    explicit DumpReader(FrameLines lines) : lines_(std::move(lines)) {}

    FrameLines lines_;
    // Buffers kept from line to line and frame to frame.
    std::vector<std::string_view> tokens_;
    std::vector<std::uint64_t> ids_;
    std::size_t atoms_before_ = 0;  // atoms of the last frame read
};

// Rows a = (xhi - xlo, 0, 0), b = (xy, yhi - ylo, 0), c = (xz, yz, zhi - zlo).
Mat3 dump_cell(const DumpFrame& frame);

// One record per atom: the element column's text, or the type number as text when there is none;
// residue "UNK"; the type as `type_id`.
std::vector<AtomInfo> dump_topology(const DumpFrame& frame);

}  // namespace kuvo
