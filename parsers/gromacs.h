// GROMACS coordinate files (.gro), read frame after frame. GRO stores nanometres; everything
// returned here is in Angstrom.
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

struct GroFrame {
    std::vector<Vec3> positions;  // Angstrom
    // Rows are the box vectors in Angstrom: diagonal from a three-number box line, the full
    // triclinic cell from a nine-number one.
    Mat3 cell{};
};

// A multi-frame .gro file: the topology of the first frame, and a reader that yields one frame
// after another from the file's start.
class GroReader {
public:
    // Reads the first frame, taking the topology from its atom lines; next_frame yields that frame
    // first, so no line is read twice. Errors: kind Parse for a file of zero bytes, a count line
    // that does not read and an atom line shorter than 20 bytes with its line end or missing; the
    // operating system's error when the file cannot be opened or read, and the errors of reading
    // its lines (platform/line_reader.h). tests/cpp/parsers/gromacs_test.cpp pins the messages. A
    // first frame that cannot be read for its coordinates or box (see next_frame) is no error here:
    // next_frame reports it.
    static Result<GroReader> open(const std::string& path);

    // The next frame; none when the data end; an error for a frame that cannot be read: an
    // unreadable count, coordinate or box number, an atom line of 43 bytes or fewer with its line
    // end (too short to carry coordinates; its atom is not dropped, which would shift the atoms
    // after it), or a failed read (line_reader.h). The error names the file, the frame and the
    // line (frame_lines.h). A frame the file ends inside (a trajectory still being written, or a
    // copy cut short) is no error: the data end before it, and ended_inside_frame says so; a last
    // frame read whole whose box line has no line end is given, and last_frame_unended says so.
    // Blank lines after the last frame end the data as the file's end does. Frames read before
    // stay valid; after the end or an error, every later call gives none.
    Result<std::optional<GroFrame>> next_frame();

    // Whether the data ended because the file ends inside a frame.
    bool ended_inside_frame() const { return lines_.ended_inside_frame(); }
    // Whether the last frame read ends the file on a line without its line end, which may be cut.
    bool last_frame_unended() const { return lines_.last_frame_unended(); }
    // One record per atom line of the first frame; `type_id` is 0.
    const std::vector<AtomInfo>& topology() const { return topology_; }
    // Bytes of the file read so far: after open, those of the first frame.
    std::uint64_t bytes_read() const { return lines_.bytes_read(); }

private:
    using FrameRead = Result<std::optional<GroFrame>>;

    explicit GroReader(FrameLines lines) : lines_(std::move(lines)) {}

    FrameRead read_frame();
    Result<bool> rest_is_blank();

    std::vector<AtomInfo> topology_;
    FrameLines lines_;
    std::optional<FrameRead> first_;  // read by open, not yet handed out
    bool ended_ = false;
};

// The element of a GRO atom name: the first two-letter symbol matching the upper-cased name's first
// two bytes, else the first one-letter symbol matching its first byte, spelled as in
// PERIODIC_SYMBOLS ("CA" gives "Ca", "OW" gives "O"); "X" when none matches or the name is empty.
std::string guess_element(std::string_view atom_name);

}  // namespace kuvo
