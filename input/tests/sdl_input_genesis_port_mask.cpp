// The port-mask writers on the real console: pad bytes are active low, and
// the extra-button byte keeps its upper four bits.
#include <gtest/gtest.h>

#include <memory>

#include "input/sdl_input.h"
#include "machine/genesis.h"

namespace input {
namespace {

TEST(GenesisPortMask, FullMaskPressesTwelveButtonsOfPortOneOnly) {
  auto genesis = std::make_unique<Genesis>();
  EXPECT_EQ(applyPortMaskToGenesis(*genesis, 0, 0xFFFF), 0x0FFF);
  EXPECT_EQ(genesis->bus.ports.padButtons[0], 0x00);
  EXPECT_EQ(genesis->bus.ports.padExtraButtons[0], 0xF0);
  EXPECT_EQ(genesis->bus.ports.padButtons[1], 0xFF);
  EXPECT_EQ(genesis->bus.ports.padExtraButtons[1], 0xFF);

  // Start and Mode on port 2 (addressed as 1), then everything let go.
  PortMasks masks{0x0FFF, 0};
  setTrackedButton(*genesis, masks, 1, 7, true);
  setTrackedButton(*genesis, masks, 1, 11, true);
  EXPECT_EQ(genesis->bus.ports.padButtons[1], 0x7F);
  EXPECT_EQ(genesis->bus.ports.padExtraButtons[1], 0xF7);
  EXPECT_EQ(masks[1], 0x0880);
  releasePort(*genesis, masks, 0);
  releasePort(*genesis, masks, 1);
  EXPECT_EQ(masks, (PortMasks{0, 0}));
  for (int port = 0; port < 2; ++port) {
    EXPECT_EQ(genesis->bus.ports.padButtons[port], 0xFF);
    EXPECT_EQ(genesis->bus.ports.padExtraButtons[port], 0xFF);
  }
  EXPECT_EQ(applyPortMaskToGenesis(*genesis, 2, 0xFFFF), 0);
}

}  // namespace
}  // namespace input
