/*
 * Builds the messages trajectory readers give for a frame they cannot read: the site's file, frame
 * and a line number wrap a cause's message, and long lines shrink to a short quoted excerpt.
 */
#include "parsers/frame_site.h"

#include <fmt/format.h>

namespace kuvo {

Error FrameSite::error(std::uint64_t line, const Error& cause) const {
    return Error(cause.kind(),
                 fmt::format("Cannot read frame {} of {} at line {}: {}", frame, path, line, cause.message()), cause);
}

Error FrameSite::error(std::uint64_t line, std::string reason) const {
    return error(line, Error(ErrorKind::Parse, std::move(reason)));
}

std::string quoted_line(std::string_view text) {
    constexpr std::size_t kShown = 80;
    text = trim(text);
    if (text.size() <= kShown) return fmt::format("'{}'", text);
    // A trimmed line over 80 bytes keeps at most its first 80, fewer when byte 80 continues a
    // character.
    std::size_t end = kShown;
    // Back off continuation bytes so the excerpt stays valid UTF-8.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return fmt::format("'{}...'", text.substr(0, end));
}

}  // namespace kuvo
