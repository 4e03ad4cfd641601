#include "platform/memory.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/io.h"
#include "tests/cpp/temp_dir.h"

namespace kuvo {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// A "Name: 123 kB" line of this process's /proc/self/status, in bytes.
std::uint64_t status_bytes(const std::string& name) {
    const std::string status = *read_file("/proc/self/status");
    const auto at = status.find(name + ":");
    return std::stoull(status.substr(at + name.size() + 1)) * 1024;
}

// The limits are set in a forked child so that this process keeps its own. Each is one GiB above
// what the process already uses, so the bound is the room left: just under one GiB.
TEST(MemoryBound, IsTheRoomLeftUnderTheProcessLimits) {
    const struct {
        int resource;
        const char* use;
    } cases[] = {{RLIMIT_AS, "VmSize"}, {RLIMIT_DATA, "VmData"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.use);
        const pid_t child = ::fork();
        if (child == 0) {
            const rlim_t limit = status_bytes(c.use) + kGiB;
            const rlimit both{limit, limit};
            if (::setrlimit(c.resource, &both) != 0) ::_exit(2);
            const std::uint64_t bound = memory_bound_bytes();
            const bool fits = bound <= kGiB && bound > kGiB / 2;
            const bool refused = !bytes_within_memory(2, kGiB / 2 + 1) && bytes_within_memory(1, kGiB / 2);
            ::_exit(fits && refused ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

TEST(MemoryBound, WithoutLimitsIsAtMostThePhysicalMemory) {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    EXPECT_LE(memory_bound_bytes(), static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page));
    EXPECT_FALSE(bytes_within_memory(UINT64_MAX / 2, 3));  // the product overflows
}

class CgroupLimit : public testing::Test {
protected:
    // Writes `value` to the limit file `file` below the fake root.
    void limit(const std::string& file, const std::string& value) {
        const std::filesystem::path path = root() + file;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << value;
    }
    std::optional<std::uint64_t> read(std::string_view cgroups, std::string_view mountinfo) {
        return cgroup_memory_limit(cgroups, mountinfo, root());
    }
    std::string root() const { return dir_.path("root"); }
    testing_support::TempDir dir_;
};

constexpr std::string_view kV2Mount = "41 31 0:38 / /sys/fs/cgroup rw,relatime - cgroup2 cgroup2 rw\n";
constexpr std::string_view kV1Mounts =
    "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";

TEST_F(CgroupLimit, TheSmallestLimitOfTheGroupAndItsParentsCounts) {
    limit("/sys/fs/cgroup/a/memory.max", "2147483648\n");
    limit("/sys/fs/cgroup/a/b/memory.max", "max\n");
    EXPECT_EQ(read("0::/a/b\n", kV2Mount), 2 * kGiB);
    limit("/sys/fs/cgroup/a/b/memory.max", "1073741824\n");
    EXPECT_EQ(read("0::/a/b\n", kV2Mount), kGiB);
    EXPECT_EQ(read("0::/\n", kV2Mount), std::nullopt);
}

TEST_F(CgroupLimit, VersionOneMemoryControllerAndHybridMounts) {
    limit("/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
    limit("/sys/fs/cgroup/memory/job/memory.limit_in_bytes", "536870912\n");
    const std::string v1_groups = "5:cpu:/job\n4:memory:/job\n";
    EXPECT_EQ(read(v1_groups, kV1Mounts), kGiB / 2);
    EXPECT_EQ(read("5:cpu:/job\n", kV1Mounts), std::nullopt);  // no memory controller
    // Both hierarchies at once: the smaller limit wins.
    limit("/sys/fs/cgroup/job/memory.max", "268435456\n");
    EXPECT_EQ(read(v1_groups + "0::/job\n", std::string(kV1Mounts) + std::string(kV2Mount)), kGiB / 4);
}

TEST_F(CgroupLimit, MountsOfPartOfTheHierarchyAndEscapedMountPoints) {
    // A container sees its own group mounted at the top, and its path still names the group.
    limit("/cg root/memory.max", "1073741824\n");
    EXPECT_EQ(read("0::/docker/abc\n", "50 40 0:40 /docker/abc /cg\\040root rw - cgroup2 cgroup2 rw\n"), kGiB);
    EXPECT_EQ(read("0::/\n", "50 40 0:40 /docker/abc /cg\\040root rw - cgroup2 cgroup2 rw\n"), kGiB);
    EXPECT_EQ(read("garbage\n0::\n", "not a mount line\n"), std::nullopt);
}

}  // namespace
}  // namespace kuvo
