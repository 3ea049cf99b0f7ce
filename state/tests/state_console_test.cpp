#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "state/tests/state_console_roundtrip.h"

namespace {

std::vector<uint8_t> romBytes(const char* name) {
  std::ifstream in(std::string(ZUDARODI_CONSOLE_ROM_DIR) + "/console_rom_" + name + ".bin", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Case {
  const char* rom;
  int frames;
  int midLineSteps;
  bool fileFormat;
  bool raw;
};

class ConsoleRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(ConsoleRoundTrip, SavesAgainIdenticallyAndRunsInStep) {
  const Case c = GetParam();
  const auto rom = romBytes(c.rom);
  ASSERT_FALSE(rom.empty()) << c.rom;
  roundtrip::check(rom, c.frames, c.midLineSteps, c.fileFormat, c.raw);
}

INSTANTIATE_TEST_SUITE_P(SelfMade, ConsoleRoundTrip,
                         ::testing::Values(Case{"interrupts", 0, 0, false, true},
                                           Case{"interrupts", 5, 0, true, false},
                                           Case{"interrupts", 3, 1234, false, true},
                                           Case{"z80_handshake", 4, 0, false, true},
                                           Case{"z80_handshake", 2, 777, true, false},
                                           Case{"ym_timer", 6, 0, false, true},
                                           Case{"ym_timer", 3, 2001, false, true},
                                           Case{"fifo_stall", 2, 0, false, true},
                                           Case{"fifo_stall", 1, 333, true, false}));

}  // namespace
