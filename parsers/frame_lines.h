// The lines of a trajectory file, read frame by frame by both trajectory readers: a frame that
// fails on a whole line is damaged, and its error names the file, the frame and the line; a frame
// the file ends inside (a run still writing it, a copy cut short, or the NUL bytes a crash leaves
// at the end) ends the data instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line_reader.h"
#include "platform/result.h"
#include "platform/text.h"

namespace kuvo {

class FrameLines {
public:
    // The operating system's error when the file cannot be opened.
    static Result<FrameLines> open(const std::string& path);

    // The lines without any of the checks below, for what lies outside a frame.
    LineReader& raw() { return lines_; }

    // Starts the next frame; frames count from 1.
    void start_frame() { ++frame_; }
    // Ends the frame, read whole. Its last line may still be cut, when the file ends on it without
    // its line end: nothing tells a cut number from a whole one then (simulators end every line
    // they write, so that line is suspect).
    void end_frame() { last_frame_unended_ = lines_.last_line_unended(); }

    // The next line of the frame, none at the end of the file or at its NUL tail; a failed read is
    // an error placed at its line.
    Result<std::optional<Line>> next() {
        const std::uint64_t at = lines_.line_number() + 1;  // a line that fails may count as read
        auto line = lines_.next();
        if (!line) return error(at, line.error());
        return line;
    }

    // Reads the frame's next line and hands it to `use`, which returns Result<void>. True when the
    // line was used; false when the file ends inside the frame, before the line or on it (see
    // refuse); else the error, placed.
    template <class Use>
    Result<bool> take(Use&& use) {
        // next()'s work in place: every atom line comes through here, and the copy of next()'s
        // result costs a fifth of a load.
        const std::uint64_t at = lines_.line_number() + 1;
        const auto line = lines_.next();
        if (!line) return error(at, line.error());
        if (!*line) return ended_inside();
        if (const Result<void> used = use(**line); !used) return refuse(**line, used.error());
        return true;
    }

    // The frame fails on `line`, the last one read, for `cause`. A line without its line end is the
    // file's last, cut there (simulators end every line they write): false, the file ends inside
    // the frame. Else `cause`, placed at the line.
    Result<bool> refuse(const Line& line, const Error& cause);

    // Records that the file ends inside the frame being read; false, as take gives then.
    bool ended_inside() {
        cut_ = true;
        return false;
    }
    // A NUL tail (line_reader.h) is where the writer died: a frame was being written there.
    bool ended_inside_frame() const { return cut_ || lines_.ended_at_nul_tail(); }
    // Whether the last frame read whole ends the file on a line without its line end.
    bool last_frame_unended() const { return last_frame_unended_; }

    // "Cannot read frame {frame} of {path} at line {line}: " and the cause's message, of the
    // cause's kind, with the cause kept behind it.
    Error error(std::uint64_t line, const Error& cause) const;

    std::uint64_t bytes_read() const { return lines_.bytes_read(); }
    std::uint64_t line_number() const { return lines_.line_number(); }

private:
    FrameLines(LineReader lines, std::string path) : lines_(std::move(lines)), path_(std::move(path)) {}

    LineReader lines_;
    std::string path_;
    std::uint64_t frame_ = 0;
    bool cut_ = false;
    bool last_frame_unended_ = false;
};

// What a reader's next_frame gives when a frame's line was not taken: the error, or none when the
// file ends inside the frame.
template <class Frame>
Result<std::optional<Frame>> stopped(const Result<bool>& taken) {
    if (!taken) return taken.error();
    return std::optional<Frame>();
}

// A line for a message: trimmed and quoted, the first 80 bytes only (cut at a character
// boundary, "..." added) so that a huge line does not drown the message.
std::string quoted_line(std::string_view text);

}  // namespace kuvo
