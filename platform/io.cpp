/*
 * Reads whole files with POSIX calls, refusing anything over `max_bytes` both from `fstat`'s size
 * and while reading. It can also insist on a regular file and on UTF-8 content. Printing writes
 * straight to descriptors under one process-wide mutex, retrying interrupted and partial writes.
 */
#include "platform/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/interrupt.h"
#include "platform/text.h"

namespace kuvo {

Error os_error(int errno_value) {
    char buffer[256];
    const char* text = strerror_r(errno_value, buffer, sizeof buffer);
    return Error(ErrorKind::Io, std::string(text) + " (os error " + std::to_string(errno_value) + ")");
}

namespace {

Error too_large(std::size_t max_bytes) {
    return Error(ErrorKind::Io, "file is larger than " + std::to_string(max_bytes) + " bytes");
}

// A FIFO is opened without waiting for a writer when only regular files are wanted: it is refused
// once it is open.
Result<std::string> read_whole(const std::string& path, std::size_t max_bytes, bool regular_only) {
    // `O_NONBLOCK` lets a FIFO without a writer open at once, so the regular-file check below can
    // refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
    if (fd < 0) return os_error(errno);
    struct stat info {};
    // If `fstat` fails, `info` stays zeroed. The file then counts as not a folder, not regular and
    // of size 0, and only the read loop's limit applies.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return os_error(EISDIR);
    }
    if (regular_only && !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Error(ErrorKind::Io, "not a regular file");
    }
    // Pipes and devices report size 0, so for them only the loop below enforces the limit.
    if (info.st_size > 0 && static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
        ::close(fd);
        return too_large(max_bytes);
    }
    std::string content;
    if (info.st_size > 0) content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A read cut short by a signal is retried.
            if (errno == EINTR) continue;
            const int saved = errno;
            ::close(fd);
            return os_error(saved);
        }
        if (n == 0) break;
        // The subtraction cannot wrap because `content` never exceeds `max_bytes`. With a limit of
        // 100, 90 bytes held and 20 read, 20 > 10 refuses before appending.
        if (static_cast<std::size_t>(n) > max_bytes - content.size()) {
            ::close(fd);
            return too_large(max_bytes);
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

Result<std::string> checked_utf8(Result<std::string> content) {
    // A read error passes through unchanged; only successful content is checked.
    if (content && !is_valid_utf8(*content)) return Error(ErrorKind::Io, "stream did not contain valid UTF-8");
    return content;
}

}  // namespace

Result<std::string> read_file(const std::string& path, std::size_t max_bytes) {
    return read_whole(path, max_bytes, false);
}

Result<std::string> read_text_file(const std::string& path, std::size_t max_bytes) {
    return checked_utf8(read_whole(path, max_bytes, false));
}

Result<std::string> read_regular_text_file(const std::string& path, std::size_t max_bytes) {
    return checked_utf8(read_whole(path, max_bytes, true));
}

void print_line(std::string_view line) {
    // After Ctrl-C the work winds down on its own; what it would still say is noise.
    if (interrupted()) return;
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line).push_back('\n');
    print_text(1, text);
}

void print_text(int descriptor, std::string_view text) {
    // The mutex is static and shared by `print_line` and every `print_text` call, so whole texts
    // from different threads never interleave.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    while (!text.empty()) {
        const ssize_t n = ::write(descriptor, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // Any other write error drops the rest of the text silently.
            return;
        }
        // On a partial write, the loop continues with the unwritten remainder.
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace kuvo
