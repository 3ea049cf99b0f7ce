#pragma once
// How much memory the host can still give us, for sizing the rewind
// history: Linux's MemAvailable, bounded by the cgroup's limit when the
// process runs under one. The texts are read apart from the arithmetic so
// tests can feed their own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace host_memory {

// Contents of the files the estimate reads; a file that could not be read
// stays empty.
struct Sources {
  std::optional<std::string> meminfo;          // /proc/meminfo
  std::optional<std::string> cgroupV2Max;      // memory.max ("max" = no limit)
  std::optional<std::string> cgroupV2Current;  // memory.current
  std::optional<std::string> cgroupV1Limit;    // memory.limit_in_bytes
  std::optional<std::string> cgroupV1Usage;    // memory.usage_in_bytes
  // memory.stat of each: the cgroup's usage counts the page cache, whose
  // inactive part the kernel gives back on demand.
  std::optional<std::string> cgroupV2Stat;
  std::optional<std::string> cgroupV1Stat;
};

Sources readSources();

// MemAvailable in bytes (the file gives kB).
std::optional<uint64_t> parseMemAvailable(const std::string& meminfo);
// What the cgroup still allows, or nothing without a limit: the limit less
// the usage without its inactive file cache (v2 "inactive_file", v1
// "total_inactive_file"), as the kernel would reclaim that cache first.
std::optional<uint64_t> cgroupHeadroom(const Sources& sources);
// The smaller of the two that are known; nothing when neither is.
std::optional<size_t> availableBytes(const Sources& sources);

}  // namespace host_memory

// Bytes of memory that can still be used, or nothing when the host cannot tell.
std::optional<size_t> queryRewindAvailableMemory();
