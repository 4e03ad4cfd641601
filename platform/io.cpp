#include "platform/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

}  // namespace

Result<std::string> read_file(const std::string& path, std::size_t max_bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return os_error(EISDIR);
    }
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
            if (errno == EINTR) continue;
            const int saved = errno;
            ::close(fd);
            return os_error(saved);
        }
        if (n == 0) break;
        if (static_cast<std::size_t>(n) > max_bytes - content.size()) {
            ::close(fd);
            return too_large(max_bytes);
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

Result<std::string> read_text_file(const std::string& path, std::size_t max_bytes) {
    auto content = read_file(path, max_bytes);
    if (!content) return content.error();
    if (!is_valid_utf8(*content)) return Error(ErrorKind::Io, "stream did not contain valid UTF-8");
    return content;
}

namespace {

// Creates a new file beside the target under a name no one else uses. A plain create with mode
// 0666 lets the kernel apply the umask, as creating the target itself would; mkstemp makes the
// file 0600, and restoring the mode needs the umask, which can only be read by changing it for
// every thread of the process.
int create_temporary(const std::filesystem::path& folder, const std::string& name, std::string& temp) {
    static std::atomic<std::uint64_t> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A leftover of a crashed run with the same process id is stepped over by the counter.
        temp = (folder / ("." + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++))).string();
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;  // errno is EEXIST
}

}  // namespace

Result<void> write_file_atomic(const std::string& path, std::string_view content) {
    const std::filesystem::path target(path);
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string temp;
    const int fd = create_temporary(folder, target.filename().string(), temp);
    if (fd < 0) return os_error(errno);
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int saved = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return os_error(saved);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        return os_error(saved);
    }
    return {};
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
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    while (!text.empty()) {
        const ssize_t n = ::write(descriptor, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace kuvo
