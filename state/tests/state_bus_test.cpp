// The memories, bus and I/O block: a round trip of every carried field and
// the refusals of its flags.
#include "state/state_bus.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "machine/bus.h"

namespace {

std::string save(const Bus& b) {
  std::ostringstream os;
  bus_state::write(os, b);
  return os.str();
}

// 65536 + 8192 + 4 + 8 = 73740, so the two SRAM flags are bytes 73740 and 73741.
constexpr size_t kFlags = 65536 + 8192 + 4 + 8;  // SRAM mapped, then write protect

TEST(BusState, RoundTripAndSize) {
  Bus a;
  // The last byte of each memory is set, so a block copied one byte short would show.
  a.workRam[0xFFFF] = 0xAB;
  a.z80Ram[0x1FFF] = 0xCD;
  a.z80BankRegister = 0x1A5;
  a.romBanks[7] = 0x3F;
  a.sramEnabled = true;
  a.ports.ioControl[0] = 0x40;
  a.ports.padButtons[1] = 0x3F;
  a.ports.portDevice[1] = 0;
  a.z80BusRequested = a.z80BusGranted = true;
  a.z80ResetHeld = false;
  a.requestMclk = 0x123456789ull;
  a.releaseZ80Cycle = 77;
  const std::string bytes = save(a);
  // The parts after kFlags add up to 131, which makes 73871 bytes in all.
  EXPECT_EQ(bytes.size(), kFlags + 2 + 3 + 3 + 12 + 64 + 16 + 2 + 12 + 16 + 1);
  Bus b;
  std::istringstream is(bytes);
  ASSERT_TRUE(bus_state::read(is, b, 0));
  EXPECT_EQ(b.workRam[0xFFFF], 0xAB);
  EXPECT_EQ(b.z80Ram[0x1FFF], 0xCD);
  EXPECT_EQ(b.z80BankRegister, 0x1A5);
  EXPECT_FALSE(b.z80ResetHeld);
  // Saving again also covers the fields set above but not compared one by one.
  EXPECT_EQ(save(b), bytes);
}

TEST(BusState, RefusesBadFlagsAndShortInput) {
  const std::string good = save(Bus());
  // The two SRAM flags and the final byte; each must be 0 or 1, so 2 is refused.
  for (size_t at : {kFlags, kFlags + 1, good.size() - 1}) {
    std::string bytes = good;
    bytes[at] = 2;
    Bus b;
    std::istringstream is(bytes);
    EXPECT_FALSE(bus_state::read(is, b, 0)) << "byte " << at;
  }
  Bus b;
  // Cuts off just the last byte, so everything before it is still valid.
  std::istringstream is(good.substr(0, good.size() - 1));
  EXPECT_FALSE(bus_state::read(is, b, 0));
}

}  // namespace
