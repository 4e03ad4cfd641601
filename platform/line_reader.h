// Line-by-line reading of a file through a fixed buffer, for readers that must not hold a whole
// trajectory file in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/text.h"

namespace kuvo {

// Lines follow the LineSplitter rule: a line ends at a line feed, a carriage return directly before
// it belongs to the line end, and `Line::raw_length` counts that line end. Memory stays at the
// buffer plus the longest line.
//
// No text holds NUL bytes, but a file whose writer died often ends in them: the file system had
// made room for data never written. NUL bytes with nothing but more NUL bytes and line ends after
// them up to the end of the file (a NUL tail) end the lines as the end of the file does; the line
// they begin in is cut by them and is not returned. NUL bytes with anything else after them are
// damage, an error.
class LineReader {
public:
    // No line of a text this reads comes near this many bytes; a longer one means the file is
    // something else (a device such as /dev/zero, a binary), which must not fill memory.
    static constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

    // The operating system's error when the file cannot be opened. A pipe or device is read as a
    // file is.
    static Result<LineReader> open(const std::string& path, std::size_t max_line_bytes = kMaxLineBytes);

    LineReader(LineReader&& other) noexcept;
    LineReader& operator=(LineReader&& other) noexcept;
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader();

    // The next line, none at the end of the file or its NUL tail, or an error: the operating
    // system's for a failed read, "stream did not contain valid UTF-8" for a line that is not
    // UTF-8, "line {n} is longer than {max_line_bytes} bytes" (counted with its line end, from 1)
    // as soon as that many bytes hold no line end, "NUL bytes with more text after them" for NUL
    // bytes that are no tail. A tail may be of any length in a file; in a pipe or device, whose
    // end may never come (/dev/zero), a run of NUL bytes longer than max_line_bytes is the error of
    // a long line. The line's text stays valid until the next call. After an error about NUL bytes
    // every call gives that error again.
    Result<std::optional<Line>> next();

    // Whether the lines ended at a NUL tail.
    bool ended_at_nul_tail() const { return ended_at_nul_tail_; }

    // Whether the last line returned has no line end: it is then the file's last, which a file cut
    // short ends inside.
    bool last_line_unended() const { return last_line_unended_; }
    // Bytes of the lines returned so far, line ends included.
    std::uint64_t bytes_read() const { return bytes_read_; }
    // Lines returned so far; the number of the last line, counted from 1.
    std::uint64_t line_number() const { return line_number_; }

private:
    LineReader(int fd, std::size_t max_line_bytes, bool regular_file);
    Error too_long() const;
    Result<bool> refill();
    Result<std::optional<Line>> too_long_unless_nul_tail(std::size_t line_bytes);
    Result<std::optional<Line>> nul_run(std::size_t at);
    Error stop(Error error);

    int fd_ = -1;
    std::size_t max_line_bytes_ = kMaxLineBytes;
    bool regular_file_ = false;  // its end is sure to come
    std::vector<char> buffer_;
    std::size_t begin_ = 0;  // unread bytes are [begin_, end_)
    std::size_t end_ = 0;
    // Bytes before this offset are ASCII and not NUL, so their lines need neither the UTF-8 check
    // nor a search for NUL bytes: one scan of each buffer's worth instead of one per line.
    std::size_t plain_end_ = 0;
    bool at_eof_ = false;
    bool last_line_unended_ = false;
    bool ended_at_nul_tail_ = false;
    std::optional<Error> stopped_;  // the error every call gives, once NUL bytes ended the reading
    std::uint64_t bytes_read_ = 0;
    std::uint64_t line_number_ = 0;
};

}  // namespace kuvo
