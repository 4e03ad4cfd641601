// How much memory a request may ask for: sizes that come from user input (counts, bins, ranges,
// file lengths) are checked here before anything is allocated, so a huge request is an error, not
// an abort or a long wait for the allocator to give up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kuvo {

// The most memory a new request may take, in bytes: the smallest of the machine's physical memory,
// the room left under the process's address-space and data limits (RLIMIT_AS, RLIMIT_DATA) and
// the memory limit of its cgroup; UINT64_MAX when nothing says. The process limits are read on
// every call, so one set after start (or in a forked child) counts at once; the cgroup limit is
// read on the first call and kept for the life of the process.
std::uint64_t memory_bound_bytes();

// count x element_bytes, or nothing when the product overflows or exceeds memory_bound_bytes().
std::optional<std::uint64_t> bytes_within_memory(std::uint64_t count, std::uint64_t element_bytes);

// The longest file a reader that holds the whole text and builds records from it may read: the
// records of a structure file take a few times the text's size, so a quarter of the bound.
std::uint64_t whole_file_bytes_within_memory();

// The smallest memory limit of the cgroups a process is in and their parents: cgroup v2
// memory.max and v1 memory.limit_in_bytes, found through the mounts of `mountinfo` (the text of
// /proc/self/mountinfo) for the groups of `cgroups` (the text of /proc/self/cgroup), with `root`
// put before every mount point. None when no group has a limit.
std::optional<std::uint64_t> cgroup_memory_limit(std::string_view cgroups, std::string_view mountinfo,
                                                 const std::string& root);

}  // namespace kuvo
