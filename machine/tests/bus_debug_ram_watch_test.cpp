// The developer's watch on work-RAM writes. The switch is read once per
// process, so this runs as its own CTest entry with the variable set
// (machine/tests/io_ports.cmake); in the plain test run it is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/genesis.h"

namespace {

constexpr const char* kWatch = "FF0000-FF00FF, FFFFFE";

TEST(RamWriteWatch, LogsWritesInsideTheListedRangesOnly) {
  const char* env = std::getenv("GENESIS_LOG_RAM_WRITES");
  if (!env || std::strcmp(env, kWatch) != 0) GTEST_SKIP() << "runs as machine_ram_write_watch";
  Genesis g;
  Bus& bus = g.bus;
  testing::internal::CaptureStderr();
  bus.write8(0xFF0000, 0x11, 0);
  bus.write8(0xFF00FF, 0x22, 0);
  bus.write8(0xFF0100, 0x33, 0);     // just past the range
  bus.write16(0xFFFFFC, 0x4444, 0);  // neither byte is 0xFFFFFE
  bus.write16(0xFFFFFE, 0x5555, 0);
  bus.write16(0xFF00FF & ~1u, 0x6666, 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[RAMW8] frame=0 tc="), std::string::npos) << log;
  EXPECT_NE(log.find("addr=FF0000 val=11"), std::string::npos) << log;
  EXPECT_NE(log.find("addr=FF00FF val=22"), std::string::npos) << log;
  EXPECT_EQ(log.find("val=33"), std::string::npos) << log;
  EXPECT_EQ(log.find("val=4444"), std::string::npos) << log;
  EXPECT_NE(log.find("[RAMW16] frame=0"), std::string::npos) << log;
  EXPECT_NE(log.find("addr=FFFFFE val=5555"), std::string::npos) << log;
  EXPECT_NE(log.find("addr=FF00FE val=6666"), std::string::npos) << log;
  EXPECT_NE(log.find(" sr="), std::string::npos) << log;
}

}  // namespace
