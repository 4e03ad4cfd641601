// What write_file_atomic does at each kind of output path.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/interrupt.h"
#include "platform/io.h"
#include "tests/cpp/temp_dir.h"

namespace kuvo {
namespace {

namespace fs = std::filesystem;

class WriteFile : public testing::Test {
protected:
    std::string path(std::string_view name) const { return dir_.path(name); }
    std::vector<std::string> entries(const std::string& folder = "") const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path(folder))) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    testing_support::TempDir dir_;
};

struct stat status_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Runs `body` in a forked child and returns its wait status; the child's exit code is what `body`
// returns. For what must not touch this process: limits, privileges, descriptors, signals.
template <class Body>
int in_child(Body body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

bool exited_with(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// Runs `body` in a child that gives up root first (groups included), as a user without privileges.
template <class Body>
int unprivileged(Body body) {
    return in_child([&body] {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 2;
        return body();
    });
}

TEST_F(WriteFile, SymbolicLinksAreFollowedAndStayLinks) {
    fs::create_directory(path("sub"));
    const struct {
        const char* link;
        std::string target;  // as written in the link
    } cases[] = {
        {"absolute", path("real.dat")}, {"relative", "real.dat"},           {"chain", "relative"},
        {"sub/up", "../real.dat"},      {"through_folder", "sub/../chain"},
    };
    for (const auto& c : cases) fs::create_symlink(c.target, path(c.link));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        dir_.write("real.dat", "old");
        const std::string content = std::string("new through ") + c.link;
        ASSERT_TRUE(write_file_atomic(path(c.link), content));
        EXPECT_EQ(*read_file(path("real.dat")), content);
        EXPECT_TRUE(fs::is_symlink(path(c.link)));
        EXPECT_EQ(fs::read_symlink(path(c.link)).string(), c.target);
    }
    EXPECT_EQ(entries(),
              (std::vector<std::string>{"absolute", "chain", "real.dat", "relative", "sub", "through_folder"}));
    EXPECT_EQ(entries("sub"), std::vector<std::string>{"up"});
}

TEST_F(WriteFile, ADanglingLinkCreatesTheFileItNames) {
    fs::create_directory(path("sub"));
    fs::create_symlink("sub/made.dat", path("dangling"));
    ASSERT_TRUE(write_file_atomic(path("dangling"), "made"));
    EXPECT_TRUE(fs::is_symlink(path("dangling")));
    EXPECT_EQ(*read_file(path("sub/made.dat")), "made");
    fs::create_symlink("loop_b", path("loop_a"));
    fs::create_symlink("loop_a", path("loop_b"));
    const auto loop = write_file_atomic(path("loop_a"), "x");
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error().message(), "Too many levels of symbolic links (os error 40)");
}

TEST_F(WriteFile, AHardLinkedFileIsReplacedAndItsOtherNamesKeepTheOldContent) {
    dir_.write("a.dat", "old");
    fs::create_hard_link(path("a.dat"), path("b.dat"));
    ASSERT_TRUE(write_file_atomic(path("a.dat"), "new"));
    EXPECT_EQ(*read_file(path("a.dat")), "new");
    EXPECT_EQ(*read_file(path("b.dat")), "old");
    EXPECT_EQ(status_of(path("b.dat")).st_nlink, 1u);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.dat", "b.dat"}));
}

TEST_F(WriteFile, AReplacedFileKeepsItsModeAndOwner) {
    const bool root = ::geteuid() == 0;
    for (const mode_t mode : {0600u, 0640u, 0755u, 0444u}) {
        SCOPED_TRACE(mode);
        const std::string file = dir_.write("private.dat", "old");
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        if (root) {
            ASSERT_EQ(::chown(file.c_str(), 4321, 4322), 0);
        }
        ASSERT_TRUE(write_file_atomic(file, "new"));
        const struct stat info = status_of(file);
        EXPECT_EQ(info.st_mode & 07777, mode);
        if (root) {
            EXPECT_EQ(info.st_uid, 4321u);
            EXPECT_EQ(info.st_gid, 4322u);
        }
        EXPECT_EQ(*read_file(file), "new");
        fs::remove(file);
    }
}

// A write by a process without privileges clears the set-user-ID and set-group-ID bits, so the
// mode is given once the data is in.
TEST_F(WriteFile, AnUnprivilegedReplacementKeepsSetIdBits) {
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(dir_.path("").c_str(), 65534, 65534), 0);
    }
    const std::string file = path("tool");
    const int status = unprivileged([&file] {
        for (const mode_t mode : {04755u, 02755u, 06750u}) {
            ::unlink(file.c_str());
            if (!write_file_atomic(file, "old") || ::chmod(file.c_str(), mode) != 0) return 2;
            if (!write_file_atomic(file, "new")) return 3;
            struct stat info {};
            if (::stat(file.c_str(), &info) != 0 || (info.st_mode & 07777) != mode) return 1;
        }
        return 0;
    });
    EXPECT_TRUE(exited_with(status, 0)) << status;
    EXPECT_EQ(*read_file(file), "new");
}

TEST_F(WriteFile, NamesUpToTheFileSystemLimitAreWritten) {
    for (const std::size_t length : {1u, 200u, 251u, 255u}) {
        SCOPED_TRACE(length);
        const std::string file = path(std::string(length, 'n'));
        ASSERT_TRUE(write_file_atomic(file, "first"));
        ASSERT_TRUE(write_file_atomic(file, "second"));
        EXPECT_EQ(*read_file(file), "second");
        EXPECT_EQ(entries().size(), 1u);
        fs::remove(file);
    }
}

TEST_F(WriteFile, AFifoIsWrittenInPlace) {
    const std::string fifo = path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The read end is open before the write, so the writer's open does not wait, and a writer that
    // replaced the FIFO instead would leave this end with nothing rather than waiting forever.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(write_file_atomic(fifo, "through the pipe\n"));
    char buffer[64] = {};
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "through the pipe\n");
    EXPECT_TRUE(S_ISFIFO(status_of(fifo).st_mode));
}

// As root a wrong writer could replace a device; one made here for the test is all it could harm.
TEST_F(WriteFile, ADeviceStaysADevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    const std::string device = path("null");
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    ASSERT_TRUE(write_file_atomic(device, "gone"));
    const struct stat info = status_of(device);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(info.st_rdev, ::makedev(1, 3));
    EXPECT_EQ(entries(), std::vector<std::string>{"null"});
}

// Without privileges a wrong writer cannot replace what sits in /dev: it fails instead.

TEST_F(WriteFile, DevNullTakesTheOutputOfAnUnprivilegedProcess) {
    EXPECT_TRUE(exited_with(unprivileged([] { return write_file_atomic("/dev/null", "discarded") ? 0 : 1; }), 0));
    EXPECT_TRUE(S_ISCHR(status_of("/dev/null").st_mode));
}

TEST_F(WriteFile, DevStdoutWritesToTheProcessStandardOutput) {
    const int status = unprivileged([] {
        // The pipe is made after giving up root, so that its owner may open it again by name.
        int ends[2];
        if (::pipe(ends) != 0 || ::dup2(ends[1], 1) < 0) return 2;
        if (!write_file_atomic("/dev/stdout", "to standard output\n")) return 1;
        char buffer[64] = {};
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        return n > 0 && std::string(buffer, static_cast<std::size_t>(n)) == "to standard output\n" ? 0 : 3;
    });
    EXPECT_TRUE(exited_with(status, 0)) << status;
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
}

TEST_F(WriteFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    const std::string file = dir_.write("keep.dat", "old");
    // A file-size limit makes the write itself fail (EFBIG) after the temporary exists.
    const int status = in_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4, 4};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto written = write_file_atomic(file, std::string(100, 'x'));
        return !written && written.error().message() == "File too large (os error 27)" ? 0 : 1;
    });
    EXPECT_TRUE(exited_with(status, 0)) << status;
    EXPECT_EQ(*read_file(file), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"keep.dat"});
}

TEST_F(WriteFile, AWriterKilledMidWriteLeavesTheOldContentUnderEveryName) {
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "two names" : "one name");
        const std::string file = dir_.write("big.dat", "old");
        if (linked) fs::create_hard_link(file, path("other.dat"));
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const std::string content(std::size_t{128} << 20, 'x');
            (void)::write(ready[1], "r", 1);
            ::_exit(write_file_atomic(file, content) ? 0 : 1);
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFSIGNALED(status)) GTEST_SKIP() << "the write ended before the kill";
        EXPECT_EQ(*read_file(file), "old");
        const std::vector<std::string> names =
            linked ? std::vector<std::string>{"big.dat", "other.dat"} : std::vector<std::string>{"big.dat"};
        EXPECT_EQ(entries(), names);
        for (const std::string& name : names) EXPECT_EQ(*read_file(path(name)), "old") << name;
        fs::remove(path("other.dat"));
    }
}

// A full file system: the write fails with ENOSPC before the new file is complete. In a mount
// namespace of a child of its own, so the small file system is seen by nobody else.
TEST_F(WriteFile, AFullFileSystemLeavesTheOldContentUnderEveryName) {
    const std::string mount_point = path("small");
    fs::create_directory(mount_point);
    const int status = in_child([&mount_point] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0)
            return 77;
        const std::string old(20000, 'o'), content(40000, 'n');
        const std::string one = mount_point + "/one.dat", first = mount_point + "/first.dat",
                          second = mount_point + "/second.dat";
        for (const std::string& file : {one, first})
            if (!write_file_atomic(file, old)) return 2;
        if (::link(first.c_str(), second.c_str()) != 0) return 2;
        for (const std::string& file : {one, first}) {
            const auto written = write_file_atomic(file, content);
            if (written || written.error().message() != "No space left on device (os error 28)") return 3;
        }
        for (const std::string& file : {one, first, second})
            if (const auto kept = read_file(file); !kept || *kept != old) return 4;
        std::size_t names = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(mount_point)) ++names;
        return names == 3 ? 0 : 5;
    });
    if (exited_with(status, 77)) GTEST_SKIP() << "mounting a small file system needs root";
    EXPECT_TRUE(exited_with(status, 0)) << status;
}

// The process's own descriptors, in each way a path can name one: the output goes where the
// descriptor stands, after what was written through it before, and what is written after it
// follows; nothing is truncated, so a redirection's earlier lines and a `>>` log survive.
TEST_F(WriteFile, APathNamingAnOwnDescriptorIsWrittenThroughIt) {
    const struct {
        const char* prefix;  // the descriptor's number follows
        bool through_link;
        int flags;
    } cases[] = {
        {"/dev/fd/", false, 0}, {"/proc/self/fd/", false, 0},  {"/proc/thread-self/fd/", false, 0},
        {"/dev/fd/", true, 0},  {"/dev/fd/", false, O_APPEND}, {"/proc/self/fd/", true, O_APPEND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + (c.through_link ? " through a link" : "") +
                     (c.flags != 0 ? " appending" : ""));
        const std::string file = dir_.write("out.txt", c.flags != 0 ? "earlier log\n" : "");
        const int fd = ::open(file.c_str(), O_WRONLY | c.flags);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "progress\n", 9), 9);
        std::string target = c.prefix + std::to_string(fd);
        if (c.through_link) {
            fs::create_symlink(target, path("link"));
            target = path("link");
        }
        ASSERT_TRUE(write_file_atomic(target, "data\n"));
        ASSERT_EQ(::write(fd, "Saved\n", 6), 6);
        ::close(fd);
        EXPECT_EQ(*read_file(file), std::string(c.flags != 0 ? "earlier log\n" : "") + "progress\ndata\nSaved\n");
        fs::remove(path("link"));
    }
}

// Ctrl-C while the writer waits for a FIFO's reader ends the wait with the interrupted error, not
// with the operating system's "Interrupted system call".
TEST_F(WriteFile, AnInterruptEndsTheWaitForAFifoReader) {
    const std::string fifo = path("pipe.dat");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        struct sigaction action {};
        action.sa_handler = [](int) { request_interrupt(); };  // no SA_RESTART: open gives EINTR
        ::sigaction(SIGINT, &action, nullptr);
        const auto written = write_file_atomic(fifo, "never read");
        ::_exit(!written && written.error().kind() == ErrorKind::Interrupted ? 0 : 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(child, SIGINT);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(exited_with(status, 0)) << status;
    EXPECT_TRUE(S_ISFIFO(status_of(fifo).st_mode));
}

// The new file takes its name only when the interrupt scope's last word agrees; asked once the
// data is complete, so nothing of a refused write stays behind.
TEST_F(WriteFile, TheNewFileTakesItsNameOnlyWhenTheCommitAgrees) {
    static int commits = 0;
    const std::string file = dir_.write("result.dat", "old");
    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree);
        commits = 0;
        const InterruptScope scope([] { return false; },
                                   agree ? +[] { return ++commits > 0; } : +[] { return ++commits < 0; });
        const auto written = write_file_atomic(file, "new");
        EXPECT_EQ(commits, 1);
        EXPECT_EQ(bool(written), agree);
        if (!agree) {
            EXPECT_EQ(written.error().kind(), ErrorKind::Interrupted);
        }
        EXPECT_EQ(*read_file(file), agree ? "new" : "old");
        EXPECT_EQ(entries(), std::vector<std::string>{"result.dat"});
    }
}

}  // namespace
}  // namespace kuvo
