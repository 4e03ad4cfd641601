// Whole-file reading and writing with the operating system's error texts.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace kuvo {

// The text users see for an operating-system error number, e.g.
// "No such file or directory (os error 2)".
Error os_error(int errno_value);

inline constexpr std::size_t kNoSizeLimit = std::numeric_limits<std::size_t>::max();

// Reads the whole file as bytes. A file longer than `max_bytes` is refused with "file is larger
// than {max_bytes} bytes" before more than that is read, also when it has no size of its own (a
// pipe, a device).
Result<std::string> read_file(const std::string& path, std::size_t max_bytes = kNoSizeLimit);

// Reads the whole file and checks that it is UTF-8; "stream did not contain valid UTF-8" if not.
Result<std::string> read_text_file(const std::string& path, std::size_t max_bytes = kNoSizeLimit);

// read_text_file for a regular file only (links followed), so that its size is checked against
// `max_bytes` before anything is read: a pipe or device (a FIFO without a writer, /dev/zero) is
// refused at once with "not a regular file" instead of being read until the limit.
Result<std::string> read_regular_text_file(const std::string& path, std::size_t max_bytes);

// Writes `content` to `path` by what sits there. A regular file, or nothing, is replaced in one
// rename of a complete, synced temporary beside it, so a failed or killed write never leaves a
// half-written file where the old one was, nor a temporary; a replaced file keeps its mode bits
// (and owner and group where the process may set them), and a new one gets 0666 & ~umask. A file
// with several hard links is replaced like any other: the path names the new file, its other names
// keep the old content. Symbolic links are followed and the file they name is replaced in its own
// folder, so the link stays a link. A device or FIFO is written in place, so it stays what it is.
// A path that names one of the process's own open descriptors (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N, also through links) is written through that descriptor at its position, after
// the process's buffered output (set_output_flush), never opened again or truncated. Errors carry
// the operating system's text; a folder is "Is a directory". Once the current call was
// interrupted (platform/interrupt.h) nothing is written: the interrupted error; and the new file
// takes its name only when commit_finished_work() agrees.
Result<void> write_file_atomic(const std::string& path, std::string_view content);

// `flush` runs before output goes through one of the process's own descriptors, to flush what the
// process buffers for them beyond C's streams (the Python module flushes sys.stdout and
// sys.stderr). It runs on the writing thread.
void set_output_flush(void (*flush)());

// Writes `line` and a newline to file descriptor 1 in one piece, straight to the descriptor so
// nothing waits in a buffer and lines from different threads never interleave. A closed or
// failing standard output is ignored: printing progress must never stop a computation. Once the
// current call was interrupted (platform/interrupt.h) nothing more is printed.
void print_line(std::string_view line);

// Writes `text` unchanged to file descriptor `descriptor` (1 or 2) in one piece, as print_line does.
void print_text(int descriptor, std::string_view text);

}  // namespace kuvo
