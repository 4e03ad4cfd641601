#include "platform/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/io.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace kuvo {
namespace {

// Texts of /proc and cgroup files are short; mountinfo grows with the mounts, still far below this.
constexpr std::size_t kMaxProcFileBytes = std::size_t{1} << 20;

std::uint64_t physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return UINT64_MAX;
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(page_size), &bytes))
        return UINT64_MAX;
    return bytes;
}

std::vector<std::string_view> split_on(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Mount points in mountinfo write blanks, tabs, newlines and backslashes as \ooo.
std::string unescape_octal(std::string_view text) {
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const auto is_octal = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '7'; };
        if (text[k] == '\\' && is_octal(k + 1) && is_octal(k + 2) && is_octal(k + 3)) {
            out.push_back(static_cast<char>((text[k + 1] - '0') * 64 + (text[k + 2] - '0') * 8 + (text[k + 3] - '0')));
            k += 3;
        } else {
            out.push_back(text[k]);
        }
    }
    return out;
}

struct CgroupMount {
    bool v2 = false;
    std::string root;   // the part of the hierarchy mounted
    std::string point;  // where it is mounted
};

// The cgroup v2 mounts and the v1 mounts of the memory controller.
std::vector<CgroupMount> cgroup_mounts(std::string_view mountinfo) {
    std::vector<CgroupMount> mounts;
    for (const std::string_view line : split_on(mountinfo, '\n')) {
        const auto fields = split_whitespace(line);
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
        const std::string_view type = dash[1];
        const auto options = split_on(dash[3], ',');
        const bool v1_memory = type == "cgroup" && std::find(options.begin(), options.end(), "memory") != options.end();
        if (type == "cgroup2" || v1_memory)
            mounts.push_back({type == "cgroup2", unescape_octal(fields[3]), unescape_octal(fields[4])});
    }
    return mounts;
}

// A limit file's value; none for "max" (v2's no limit) or what does not read.
std::optional<std::uint64_t> read_limit(const std::string& path) {
    const auto text = read_file(path, 64);
    if (!text) return std::nullopt;
    return try_parse_int<std::uint64_t>(trim(*text));
}

}  // namespace

std::optional<std::uint64_t> cgroup_memory_limit(std::string_view cgroups, std::string_view mountinfo,
                                                 const std::string& root) {
    const auto mounts = cgroup_mounts(mountinfo);
    std::optional<std::uint64_t> smallest;
    for (const std::string_view line : split_on(cgroups, '\n')) {
        // "hierarchy:controllers:path", where v2 is hierarchy 0 with no controllers.
        const auto first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view group = line.substr(second + 1);
        const bool v2 = line.substr(0, first) == "0" && controllers.empty();
        const auto names = split_on(controllers, ',');
        if (!v2 && std::find(names.begin(), names.end(), "memory") == names.end()) continue;
        for (const CgroupMount& mount : mounts) {
            if (mount.v2 != v2) continue;
            // Inside a cgroup namespace the path may not start with the mounted root; then it is
            // already relative to it.
            std::string_view relative = group;
            if (mount.root != "/" && relative.starts_with(mount.root)) relative.remove_prefix(mount.root.size());
            const std::string top = root + mount.point;
            std::string folder = top + (relative.starts_with('/') ? "" : "/") + std::string(relative);
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            // Every group above limits this one too.
            for (;;) {
                const auto limit = read_limit(folder + (v2 ? "/memory.max" : "/memory.limit_in_bytes"));
                if (limit) smallest = std::min(smallest.value_or(UINT64_MAX), *limit);
                if (folder.size() <= top.size()) break;
                folder.resize(folder.find_last_of('/'));
            }
        }
    }
    return smallest;
}

namespace {

// The process's cgroup limit, read once: a process does not move between groups on its own, and
// the files take a few reads.
std::uint64_t own_cgroup_limit() {
    static const std::uint64_t limit = [] {
        const auto cgroups = read_file("/proc/self/cgroup", kMaxProcFileBytes);
        const auto mountinfo = read_file("/proc/self/mountinfo", kMaxProcFileBytes);
        if (!cgroups || !mountinfo) return UINT64_MAX;
        return cgroup_memory_limit(*cgroups, *mountinfo, "").value_or(UINT64_MAX);
    }();
    return limit;
}

// A "Name:   123 kB" line of /proc/self/status, in bytes.
std::optional<std::uint64_t> status_bytes(std::string_view status, std::string_view name) {
    for (const std::string_view line : split_on(status, '\n')) {
        if (!line.starts_with(name) || line.size() == name.size() || line[name.size()] != ':') continue;
        const auto words = split_whitespace(line.substr(name.size() + 1));
        const auto kib = words.empty() ? std::nullopt : try_parse_int<std::uint64_t>(words[0]);
        if (!kib || *kib > UINT64_MAX / 1024) return std::nullopt;
        return *kib * 1024;
    }
    return std::nullopt;
}

// What is left under a resource limit, given the use the kernel counts against it.
std::uint64_t room_under(int resource, std::string_view use_name, std::optional<std::string>& status) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    if (!status) {
        auto text = read_file("/proc/self/status", kMaxProcFileBytes);
        status = text ? std::move(*text) : std::string();
    }
    const std::uint64_t used = status_bytes(*status, use_name).value_or(0);
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

}  // namespace

std::uint64_t memory_bound_bytes() {
    std::optional<std::string> status;  // read only when a limit is set
    return std::min({physical_memory_bytes(), own_cgroup_limit(), room_under(RLIMIT_AS, "VmSize", status),
                     room_under(RLIMIT_DATA, "VmData", status)});
}

std::optional<std::uint64_t> bytes_within_memory(std::uint64_t count, std::uint64_t element_bytes) {
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(count, element_bytes, &bytes) || bytes > memory_bound_bytes()) return std::nullopt;
    return bytes;
}

std::uint64_t whole_file_bytes_within_memory() { return memory_bound_bytes() / 4; }

}  // namespace kuvo
