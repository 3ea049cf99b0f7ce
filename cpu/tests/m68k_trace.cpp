// The developer instruction trace: in --debug mode the trace switches print a
// counted number of instructions inside a frame window, in the long register
// form with the watched work-RAM values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/debug_mode.h"
#include "cpu/m68k.h"
#include "cpu/tests/m68k_fixtures/m68k_test_bus.h"

namespace zudarodi {
namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(M68KTrace, CountsDownInsideTheFrameWindowWithRegistersAndWorkRam) {
  // Before the first instruction of the process: the switches are read once.
  g_debugMode = true;
  setenv("M68K_TRACE_INSN", "3", 1);
  setenv("M68K_TRACE_FRAME_FIRST", "2", 1);
  setenv("M68K_TRACE_FRAME_LAST", "3", 1);
  setenv("M68K_TRACE_REGS", "1", 1);

  test::M68KTestBus bus;
  bus.poke32(0, 0x10000);
  bus.poke32(4, 0x1000);
  // MOVEQ #1,D0; MOVEQ #2,D1; MOVEQ #-1,D2; NOP x3
  bus.program(0x1000, {0x7001, 0x7202, 0x74FF, 0x4E71, 0x4E71, 0x4E71});
  bus.poke16(0xFF8E04, 0xBEEF);
  bus.poke16(0xFF9FA4, 0x1234);
  bus.poke16(0xFF9FBA, 0x5678);
  bus.mem[0xFFF463] = 0x63;
  bus.mem[0xFFF465] = 0x65;
  bus.mem[0xFFF466] = 0x66;
  M68K cpu;
  cpu.connectBus(&bus, true);
  cpu.reset();

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  cpu.traceFrame = 1;  // before the window: printed nothing, counted nothing
  for (int i = 0; i < 2; ++i) cpu.execute(1000);
  cpu.traceFrame = 2;
  cpu.traceLine = 7;
  for (int i = 0; i < 4; ++i) cpu.execute(1000);  // the fourth is past the count
  const std::string out = testing::internal::GetCapturedStdout();
  const std::vector<std::string> err = lines(testing::internal::GetCapturedStderr());

  EXPECT_EQ(out, "");
  const std::string regs0 =
      " d3=00000000 d4=00000000 d5=00000000 d6=00000000 d7=00000000 a0=00000000 a1=00000000"
      " a2=00000000 a3=00000000 a4=00000000 a5=00000000 a6=00000000 a7=00010000 sr=2708";
  const std::string ram = " ff8e04=BEEF ff8e05=EF ff9fa4=1234 ff9fba=5678 fff463=63 fff465=65 fff466=66";
  const std::string d012 = " d0=00000001 d1=00000002 d2=FFFFFFFF";
  const std::vector<std::string> expected = {
      "[INSN] tc=48 frame=2 ln=7 pc=001004 ir=74FF cyc=4" + d012 + regs0 + ram,
      "[INSN] tc=52 frame=2 ln=7 pc=001006 ir=4E71 cyc=4" + d012 + regs0 + ram,
      "[INSN] tc=56 frame=2 ln=7 pc=001008 ir=4E71 cyc=4" + d012 + regs0 + ram,
  };
  EXPECT_EQ(err, expected);
}

}  // namespace
}  // namespace zudarodi
