// GROMACS coordinate files (.gro), read frame after frame. GRO stores nanometres; everything
// returned here is in Angstrom.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/builder/types.h"
#include "platform/line_reader.h"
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
    // operating system's error when the file cannot be opened or read.
    // tests/cpp/parsers/gromacs_test.cpp pins the messages. A first frame that cannot be read
    // for its coordinates or box (see next_frame) is no error here: the data then hold no frame.
    static Result<GroReader> open(const std::string& path);

    // The next frame, or none when the data end. Anything that makes a frame unreadable also ends
    // the data: a read error, an unreadable count, coordinate or box number, a missing box line, or
    // an atom line of 43 bytes or fewer with its line end (one too short to carry coordinates; its
    // atom is not dropped, which would shift the atoms after it). Frames read before stay valid;
    // once the data have ended, every later call gives none.
    std::optional<GroFrame> next_frame();

    // One record per atom line of the first frame; `type_id` is 0.
    const std::vector<AtomInfo>& topology() const { return topology_; }
    // Bytes of the file read so far: after open, those of the first frame.
    std::uint64_t bytes_read() const { return lines_.bytes_read(); }

private:
    explicit GroReader(LineReader lines) : lines_(std::move(lines)) {}

    std::optional<GroFrame> read_frame();

    std::vector<AtomInfo> topology_;
    LineReader lines_;
    std::optional<GroFrame> first_;  // read by open, not yet handed out
    bool ended_ = false;
};

// The element of a GRO atom name: the first two-letter symbol matching the upper-cased name's first
// two bytes, else the first one-letter symbol matching its first byte, spelled as in
// PERIODIC_SYMBOLS ("CA" gives "Ca", "OW" gives "O"); "X" when none matches or the name is empty.
std::string guess_element(std::string_view atom_name);

}  // namespace kuvo
