// The developer's watch on work-RAM writes, a switch of the developer mode.
// The switch is read once per process, so this runs as its own CTest entry
// with the variable set (machine/tests/io_ports.cmake), which fails if the
// test skips; in the plain test run, without the variable, it is skipped.
// Without --debug the watch stays off (tools/headless/tests/developer_traces.cmake).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cpu/debug_mode.h"
#include "machine/genesis.h"

namespace {

// The ranges as the variable lists them: "<hex>" or "<hex>-<hex>", comma-separated.
std::vector<std::pair<uint32_t, uint32_t>> rangesOf(const std::string& text) {
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  std::istringstream entries(text);
  std::string entry;
  while (std::getline(entries, entry, ',')) {
    const size_t dash = entry.find('-');
    const uint32_t lo = uint32_t(std::stoul(entry.substr(0, dash), nullptr, 16));
    const uint32_t hi =
        dash == std::string::npos ? lo : uint32_t(std::stoul(entry.substr(dash + 1), nullptr, 16));
    ranges.emplace_back(std::min(lo, hi), std::max(lo, hi));
  }
  return ranges;
}

std::string hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, unsigned(value));
  return text;
}

TEST(RamWriteWatch, LogsWritesInsideTheListedRangesOnly) {
  const char* env = std::getenv("GENESIS_LOG_RAM_WRITES");
  if (!env) GTEST_SKIP() << "runs as machine_ram_write_watch, with GENESIS_LOG_RAM_WRITES set";
  const auto ranges = rangesOf(env);
  ASSERT_FALSE(ranges.empty()) << "GENESIS_LOG_RAM_WRITES lists no range: '" << env << "'";
  const auto watched = [&](uint32_t a) {
    for (const auto& [lo, hi] : ranges)
      if (a >= lo && a <= hi) return true;
    return false;
  };
  // The first and last byte of each range and the bytes just outside, as
  // bytes and as the words holding them (a word is reported when either of
  // its bytes is watched). Each write has its own value to find in the log.
  std::vector<uint32_t> addresses;
  for (const auto& [lo, hi] : ranges)
    for (const uint32_t a : {lo - 1, lo, hi, hi + 1})
      if (a >= 0xFF0000 && a <= 0xFFFFFF) addresses.push_back(a);
  zudarodi::g_debugMode = true;  // before the console: the watch is read once
  Genesis g;
  uint32_t value = 0x10;
  int reported = 0;
  for (const uint32_t a : addresses) {
    for (const bool word : {false, true}) {
      const uint32_t at = word ? a & ~1u : a;
      const bool expected = word ? watched(at) || watched(at + 1) : watched(at);
      SCOPED_TRACE((word ? "word at " : "byte at ") + hex(at, 6));
      value += 0x0101;
      testing::internal::CaptureStderr();
      if (word)
        g.bus.write16(at, uint16_t(value), 0);
      else
        g.bus.write8(at, uint8_t(value), 0);
      const std::string log = testing::internal::GetCapturedStderr();
      const std::string line = std::string(word ? "[RAMW16] frame=0 tc=" : "[RAMW8] frame=0 tc=");
      const std::string field =
          "addr=" + hex(at, 6) + " val=" + hex(word ? value & 0xFFFF : value & 0xFF, word ? 4 : 2);
      if (expected) {
        EXPECT_EQ(log.rfind(line, 0), 0u) << log;
        EXPECT_NE(log.find(field), std::string::npos) << log;
        if (word) {
          EXPECT_NE(log.find(" sr="), std::string::npos) << log;
        }
        ++reported;
      } else {
        EXPECT_EQ(log, "");
      }
    }
  }
  EXPECT_GT(reported, 0);
}

}  // namespace
