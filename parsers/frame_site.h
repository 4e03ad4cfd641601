// What the trajectory readers share about a frame they cannot read: whether the file was cut
// inside it, and an error that lets a user find the spot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/text.h"

namespace kuvo {

// Where a trajectory reader is: its file and the frame it reads (counted from 1).
struct FrameSite {
    std::string path;
    std::uint64_t frame = 0;

    // "Cannot read frame {frame} of {path} at line {line}: " and the cause's message, of the
    // cause's kind, with the cause kept behind it.
    Error error(std::uint64_t line, const Error& cause) const;
    Error error(std::uint64_t line, std::string reason) const;
};

// A line that ends without its line end is the file's last, cut there when its frame fails on
// it: simulators end every line they write. Such a frame ends the data, where a frame that fails
// on a whole line is damaged.
inline bool cut_short(const Line& line) { return line.raw_length == line.text.size(); }

// A line for a message: trimmed and quoted, the first 80 bytes only (cut at a character
// boundary, "..." added) so that a huge line does not drown the message.
std::string quoted_line(std::string_view text);

}  // namespace kuvo
