/*
 * Opens a trajectory's lines and builds the messages for frames that fail. Each error names the
 * file, the frame and the line, and long lines are shortened before they are quoted.
 */
#include "parsers/frame_lines.h"

#include <fmt/format.h>

namespace kuvo {

Result<FrameLines> FrameLines::open(const std::string& path) {
    auto lines = LineReader::open(path);
    if (!lines) return lines.error();
    return FrameLines(std::move(*lines), path);
}

Result<bool> FrameLines::refuse(const Line& line, const Error& cause) {
    // Equal lengths mean no line end was stripped, so this is the file's cut last line.
    if (line.raw_length == line.text.size()) return ended_inside();
    return error(lines_.line_number(), cause);
}

Error FrameLines::error(std::uint64_t line, const Error& cause) const {
    return Error(cause.kind(),
                 fmt::format("Cannot read frame {} of {} at line {}: {}", frame_, path_, line, cause.message()), cause);
}

std::string quoted_line(std::string_view text) {
    constexpr std::size_t kShown = 80;
    text = trim(text);
    if (text.size() <= kShown) return fmt::format("'{}'", text);
    std::size_t end = kShown;
    // Back off continuation bytes so the excerpt stays valid UTF-8.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return fmt::format("'{}...'", text.substr(0, end));
}

}  // namespace kuvo
