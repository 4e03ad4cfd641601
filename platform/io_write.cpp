// write_file_atomic (declared in platform/io.h): what happens at an output path depends on what
// sits there, so that writing a result never turns a device, a link or a private file into
// something else.
#include "platform/io.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/interrupt.h"
#include "platform/numbers.h"

namespace kuvo {
namespace {

// Owns a descriptor; closing is explicit where its error matters.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // 0, or the errno of a failed close.
    int close() {
        const int result = ::close(std::exchange(fd_, -1));
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A link of /proc that names one of this process's own open descriptors (/dev/stdout, /dev/fd/N and
// /proc/self/fd/N all lead to one): the descriptor. Its folder is /proc/<pid>/fd or
// /proc/<pid>/task/<tid>/fd, which /proc/self and /proc/thread-self resolve to.
std::optional<int> own_descriptor(const std::string& link) {
    char* resolved = ::realpath(folder_of(link).c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    const std::string folder(resolved);
    std::free(resolved);
    const std::string self = "/proc/" + std::to_string(::getpid()), tasks = self + "/task/";
    // One folder level between tasks and "/fd": the thread's id.
    const bool own = folder == self + "/fd" || (folder.starts_with(tasks) && folder.ends_with("/fd") &&
                                                folder.find('/', tasks.size()) == folder.size() - 3);
    const auto number = try_parse_int<int>(name_of(link));
    if (!own || !number || *number < 0) return std::nullopt;
    const int descriptor = *number;
    if (::fcntl(descriptor, F_GETFD) < 0) return std::nullopt;
    return descriptor;
}

// Where a chain of symbolic links ends.
struct LinkEnd {
    // The path the chain ends at (the path itself when it is no link), relative links taken from the
    // folder of the link that holds them; the file there need not exist.
    std::string path;
    // Set when the chain passes through /proc, whose links name open descriptors rather than paths
    // that can be replaced.
    bool through_proc = false;
    // The descriptor, when it is one of this process's own.
    std::optional<int> descriptor;
};

Result<LinkEnd> follow_links(const std::string& path) {
    std::string current = path;
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return LinkEnd{current};
        // The kernel's own limit on links followed in one lookup.
        if (hops == 40) return os_error(ELOOP);
        struct statfs fs {};
        if (::statfs(folder_of(current).c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC)
            return LinkEnd{current, true, own_descriptor(current)};
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0) return os_error(errno);
        target.resize(static_cast<std::size_t>(n));
        current = target.starts_with('/') ? target : folder_of(current) + "/" + target;
    }
}

Result<void> write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            // A pipe whose reader stalls blocks the write until Ctrl-C breaks it off.
            if (errno == EINTR && interrupted()) return interrupted_error();
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Writes into the file that is there, keeping its identity: for devices and FIFOs, which must stay
// what they are, and for links of /proc to another process's descriptors. Only a regular file is
// truncated first.
Result<void> write_in_place(const std::string& path, std::string_view content, bool regular) {
    int raw = -1;
    // Opening a FIFO waits for a reader; Ctrl-C ends that wait as it ends any other work.
    while ((raw = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (regular ? O_TRUNC : 0))) < 0 &&
           errno == EINTR) {
        if (interrupted()) return interrupted_error();
    }
    Descriptor fd(raw);
    if (!fd.valid()) return os_error(errno);
    if (auto ok = write_all(fd.get(), content); !ok) return ok;
    // Devices and pipes cannot be synced (EINVAL); that is no failure of the write.
    if (regular && ::fsync(fd.get()) != 0) return os_error(errno);
    if (const int error = fd.close(); error != 0) return os_error(error);
    return {};
}

std::atomic<void (*)()> output_flush{nullptr};

// Output to one of this process's own descriptors goes through it, at its position, as the shell
// set it up (`> file` or `>> file`): opening it again by name would start at offset 0 and, with
// truncation, wipe what the process printed there before. What the process still buffers for its
// descriptors goes first, so the text comes out in the order it was made.
Result<void> write_to_descriptor(int descriptor, std::string_view content) {
    std::fflush(nullptr);
    if (auto flush = output_flush.load()) flush();
    return write_all(descriptor, content);
}

// A name for a temporary beside `name` that fits the folder's name limit, however long `name` is:
// the name is shortened, never the part that makes the temporary unique.
std::string temporary_name(const std::string& folder, const std::string& name) {
    static std::atomic<std::uint64_t> counter{0};
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t name_max = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
    // A leftover of a crashed run with the same process id is stepped over by the counter.
    const std::string suffix = "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
    const std::size_t room = name_max > suffix.size() + 1 ? name_max - suffix.size() - 1 : 0;
    return folder + "/." + name.substr(0, room) + suffix;
}

// What a replacement keeps of the file it replaces: mode bits, and owner and group where this
// process may set them (only root may give a file away; others keep their own). Called once the
// data is written: a write by a process without privileges clears the set-user-ID and
// set-group-ID bits.
void keep_identity(int fd, const struct stat& old) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    // After fchown, which clears the set-user-ID and set-group-ID bits.
    (void)::fchmod(fd, old.st_mode & 07777);
}

// The new content under a temporary name in `folder`, flushed to disk; the caller renames it. The
// unnamed O_TMPFILE inode is linked only once it is complete, so a process killed while writing
// leaves nothing behind. Its mode argument goes through the umask like any create, so a new file
// gets 0666 & ~umask without reading the umask (which can only be read by changing it).
Result<std::optional<std::string>> write_unnamed_temporary(const std::string& folder, const std::string& name,
                                                           std::string_view content, const struct stat* old) {
    Descriptor fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, old != nullptr ? 0600 : 0666));
    if (!fd.valid()) {
        // File systems without O_TMPFILE, and kernels that do not know it, take the named route.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::optional<std::string>();
        return os_error(errno);
    }
    if (auto ok = write_all(fd.get(), content); !ok) return ok.error();
    if (old != nullptr) keep_identity(fd.get(), *old);
    if (::fsync(fd.get()) != 0) return os_error(errno);
    // Until it has a name the new file vanishes with the process; from here on it replaces the old
    // one, so a late Ctrl-C either comes first or finds the work done.
    if (!commit_finished_work()) return interrupted_error();
    const std::string proc_path = "/proc/self/fd/" + std::to_string(fd.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = temporary_name(folder, name);
        if (::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            if (const int error = fd.close(); error != 0) {
                ::unlink(temp.c_str());
                return os_error(error);
            }
            return std::optional(temp);
        }
        // Without /proc the named route remains.
        if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0) return std::optional<std::string>();
        if (errno != EEXIST) return os_error(errno);
    }
    return os_error(EEXIST);
}

// The same through a named temporary, which a killed process leaves behind.
Result<std::string> write_named_temporary(const std::string& folder, const std::string& name, std::string_view content,
                                          const struct stat* old) {
    std::string temp;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temp = temporary_name(folder, name);
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old != nullptr ? 0600 : 0666);
        if (raw < 0 && errno != EEXIST) return os_error(errno);
    }
    Descriptor fd(raw);
    if (!fd.valid()) return os_error(EEXIST);
    if (auto written = write_all(fd.get(), content); !written) {
        ::unlink(temp.c_str());
        return written.error();
    }
    if (old != nullptr) keep_identity(fd.get(), *old);
    const int error = ::fsync(fd.get()) != 0 ? errno : fd.close();
    if (error != 0) {
        ::unlink(temp.c_str());
        return os_error(error);
    }
    return temp;
}

// Replaces (or creates) the regular file at `path` in one rename, so that a failed write leaves
// the old file as it was.
Result<void> replace_file(const std::string& path, std::string_view content, const struct stat* old) {
    const std::string folder = folder_of(path), name = name_of(path);
    auto unnamed = write_unnamed_temporary(folder, name, content, old);
    if (!unnamed) return unnamed.error();
    std::string temp;
    if (*unnamed) {
        temp = std::move(**unnamed);
    } else {
        auto named = write_named_temporary(folder, name, content, old);
        if (!named) return named.error();
        temp = std::move(*named);
        if (!commit_finished_work()) {
            ::unlink(temp.c_str());
            return interrupted_error();
        }
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return os_error(error);
    }
    // The rename itself lasts only once the folder is on disk; a folder that cannot be synced
    // still holds the new file.
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) (void)::fsync(dir.get());
    return {};
}

}  // namespace

Result<void> write_file_atomic(const std::string& path, std::string_view content) {
    // Work stopped by Ctrl-C is not saved, whichever writer it reaches.
    if (interrupted()) return interrupted_error();
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) return os_error(errno);
    if (exists && S_ISDIR(info.st_mode)) return os_error(EISDIR);
    auto followed = follow_links(path);
    if (!followed) return followed.error();
    if (followed->descriptor) return write_to_descriptor(*followed->descriptor, content);
    if (exists && !S_ISREG(info.st_mode)) return write_in_place(path, content, false);
    // Another process's descriptor link to a regular file is written through, as a shell's `>` to
    // it would.
    if (followed->through_proc) return write_in_place(path, content, exists);
    // Every other name of a hard-linked file keeps the old content: writing it in place would
    // leave a half-written file under all of them when the write fails.
    return replace_file(followed->path, content, exists ? &info : nullptr);
}

void set_output_flush(void (*flush)()) { output_flush.store(flush); }

}  // namespace kuvo
