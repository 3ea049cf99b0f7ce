// The free-memory estimate that sizes the rewind budget, fed with texts.
#include <gtest/gtest.h>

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
      {"meminfo only", {kMeminfo, {}, {}, {}, {}}, host},
      {"v2 without limit", {kMeminfo, "max\n", "5000\n", {}, {}}, host},
      {"v2 limit below host", {kMeminfo, "1073741824\n", "73741824\n", {}, {}}, 1000000000},
      {"v2 limit above host", {kMeminfo, "99999999999999\n", "0\n", {}, {}}, host},
      {"v2 over its limit", {kMeminfo, "1000\n", "2000\n", {}, {}}, 0},
      {"v1 limit", {kMeminfo, {}, {}, "536870912\n", "36870912\n"}, 500000000},
      {"v1 unlimited", {kMeminfo, {}, {}, "9223372036854771712\n", "1\n"}, host},
      {"cgroup only", {{}, "4096\n", "96\n", {}, {}}, 4000},
      {"nothing known", {{}, {}, {}, {}, {}}, std::nullopt},
      {"no MemAvailable line", {"MemTotal: 100 kB\nMemFree: 5 kB\n", {}, {}, {}, {}}, std::nullopt},
      {"garbled number", {"MemAvailable: 12x4 kB\n", {}, {}, {}, {}}, std::nullopt},
      {"last line without newline", {"MemTotal: 9 kB\nMemAvailable: 3 kB", {}, {}, {}, {}}, 3072},
  };
  for (const Case& c : cases) EXPECT_EQ(host_memory::availableBytes(c.sources), c.expected) << c.name;
}

TEST(RewindHostMemory, ThisHostAnswers) {
  // Every Linux host has /proc/meminfo with MemAvailable.
  const auto bytes = queryRewindAvailableMemory();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_GT(*bytes, 0u);
}

}  // namespace
