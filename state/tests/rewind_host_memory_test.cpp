// The free-memory estimate that sizes the rewind budget, fed with texts.
#include <gtest/gtest.h>

#include <string>

#include "state/host_memory.h"

namespace {

const char* kMeminfo =
    "MemTotal:       16384000 kB\n"
    "MemFree:         1000000 kB\n"
    "MemAvailable:    8000000 kB\n"
    "Buffers:          100000 kB\n";

TEST(RewindHostMemory, MemAvailableBoundedByTheCgroup) {
  struct Case {
    const char* name;
    host_memory::Sources sources;
    std::optional<size_t> expected;
  };
  const uint64_t host = 8000000ull * 1024;
  const Case cases[] = {
      {"meminfo only", {kMeminfo, {}, {}, {}, {}, {}, {}}, host},
      {"v2 without limit", {kMeminfo, "max\n", "5000\n", {}, {}, {}, {}}, host},
      {"v2 limit below host", {kMeminfo, "1073741824\n", "73741824\n", {}, {}, {}, {}}, 1000000000},
      {"v2 limit above host", {kMeminfo, "99999999999999\n", "0\n", {}, {}, {}, {}}, host},
      {"v2 over its limit", {kMeminfo, "1000\n", "2000\n", {}, {}, {}, {}}, 0},
      {"v1 limit", {kMeminfo, {}, {}, "536870912\n", "36870912\n", {}, {}}, 500000000},
      {"v1 unlimited", {kMeminfo, {}, {}, "9223372036854771712\n", "1\n", {}, {}}, host},
      {"cgroup only", {{}, "4096\n", "96\n", {}, {}, {}, {}}, 4000},
      {"nothing known", {{}, {}, {}, {}, {}, {}, {}}, std::nullopt},
      {"no MemAvailable line", {"MemTotal: 100 kB\nMemFree: 5 kB\n", {}, {}, {}, {}, {}, {}}, std::nullopt},
      {"garbled number", {"MemAvailable: 12x4 kB\n", {}, {}, {}, {}, {}, {}}, std::nullopt},
      {"last line without newline", {"MemTotal: 9 kB\nMemAvailable: 3 kB", {}, {}, {}, {}, {}, {}}, 3072},
  };
  for (const Case& c : cases) EXPECT_EQ(host_memory::availableBytes(c.sources), c.expected) << c.name;
}

// A container whose usage is mostly page cache, as after a build: 15 GB
// free by MemAvailable, 16 GiB limit, 15.65 GiB "used" of which 12 GiB is
// inactive file cache. Counting that cache as used left about 350 MiB, and
// so a rewind budget of some 50 MiB; the kernel gives the cache back.
TEST(RewindHostMemory, TheCgroupsInactiveFileCacheIsNotCountedAsUsed) {
  const std::string meminfo = "MemTotal: 24000000 kB\nMemAvailable: 15000000 kB\n";
  const uint64_t gib = uint64_t(1) << 30;
  const std::string limit = std::to_string(16 * gib) + "\n";
  const std::string usage = std::to_string(16 * gib - 350 * (uint64_t(1) << 20)) + "\n";
  const std::string cache = std::to_string(12 * gib);
  host_memory::Sources v2;
  v2.meminfo = meminfo;
  v2.cgroupV2Max = limit;
  v2.cgroupV2Current = usage;
  v2.cgroupV2Stat = "anon 3000000000\nfile 13000000000\nactive_file 900\ninactive_file " + cache + "\n";
  host_memory::Sources v1;
  v1.meminfo = meminfo;
  v1.cgroupV1Limit = limit;
  v1.cgroupV1Usage = usage;
  v1.cgroupV1Stat = "cache 5\ninactive_file 7\ntotal_cache 13000000000\ntotal_inactive_file " + cache + "\n";
  const uint64_t expected = 12 * gib + 350 * (uint64_t(1) << 20);
  EXPECT_EQ(host_memory::availableBytes(v2), expected);
  EXPECT_EQ(host_memory::availableBytes(v1), expected);
  // No stat file, or one without the key: the usage as it stands.
  v2.cgroupV2Stat = "anon 1\n";
  EXPECT_EQ(host_memory::availableBytes(v2), 350 * (uint64_t(1) << 20));
  v1.cgroupV1Stat.reset();
  EXPECT_EQ(host_memory::availableBytes(v1), 350 * (uint64_t(1) << 20));
  // More cache reported than usage: all of the limit, never more.
  v2.cgroupV2Stat = "inactive_file " + std::to_string(20 * gib) + "\n";
  EXPECT_EQ(host_memory::availableBytes(v2), std::min<uint64_t>(16 * gib, 15000000ull * 1024));
}

TEST(RewindHostMemory, ThisHostAnswers) {
  // Every Linux host has /proc/meminfo with MemAvailable.
  const auto bytes = queryRewindAvailableMemory();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_GT(*bytes, 0u);
}

}  // namespace
