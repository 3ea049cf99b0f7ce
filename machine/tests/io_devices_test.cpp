// Controller-port devices: the mouse handshake, the light-gun port reads, the
// per-line beam step and its fire, calibration, and the mouse access times the
// I/O chip hands over.
#include "machine/io_devices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "machine/genesis.h"
#include "video/vdp.h"

namespace {

TEST(LightgunCalibrationTest, UserOffsetsAreClampedTo200) {
  const LightgunCalibration c =
      combineLightgunCalibration(lightgunCalibrationForDevice(IoDeviceType::Menacer), 300, -250);
  EXPECT_EQ(c.x, 200);
  EXPECT_EQ(c.y, -200);
  const LightgunCalibration d = combineLightgunCalibration({0, 0}, -17, 199);
  EXPECT_EQ(d.x, -17);
  EXPECT_EQ(d.y, 199);
}

// A whole mouse packet with TH and TR as outputs (control 0x60): TR toggles,
// and each step answers 672 master clocks plus the step's slack later.
TEST(MouseHandshake, FullPacketWithOverflowAndSigns) {
  MousePortState m;
  m.accumulatedX = 100;   // 0x064
  m.accumulatedY = -300;  // 0xFED4: Y overflows
  m.buttons = 0x5;
  uint64_t t = 1000;
  writeMousePort(m, 0x60, 0x60, t);
  EXPECT_EQ(readMousePort(m, 0x60, t), 0x10) << "TH high: TL follows TR, data 0";
  writeMousePort(m, 0x60, 0x20, t);  // TH falls, TR stays high: no step
  EXPECT_EQ(readMousePort(m, 0x60, t), 0x1B);

  const uint8_t slack[8] = {16, 24, 0, 36, 8, 0, 16, 0};
  struct Step {
    uint8_t tr;
    uint8_t expected;  // nibble, | 0x10 on an even phase
  } steps[] = {
      {0x00, 0x0F},  // phase 1
      {0x20, 0x1F},  // phase 2
      {0x00, 0x0A},  // phase 3: Y overflow, Y negative, X positive
      {0x20, 0x15},  // buttons
      {0x00, 0x06},  // dx high
      {0x20, 0x14},  // dx low
      {0x00, 0x0D},  // dy high (-300 >> 4 = -19)
      {0x20, 0x14},  // dy low
  };
  for (int i = 0; i < 8; ++i) {
    writeMousePort(m, 0x60, steps[i].tr, t);
    const uint64_t ready = t + 7 * slack[i] + 672;
    EXPECT_EQ(m.readyMclk, ready) << "step " << i;
    t = ready;
    EXPECT_EQ(readMousePort(m, 0x60, t), steps[i].expected) << "step " << i;
  }
  // TH high ends the packet: the sent motion becomes the reference.
  writeMousePort(m, 0x60, 0x60, t);
  EXPECT_EQ(m.phase, 0);
  EXPECT_EQ(m.previousLatchedX, 100);
  EXPECT_EQ(m.previousLatchedY, -300);
}

TEST(MouseHandshake, ReadJustBeforeTheStepSeesTheNextNibble) {
  MousePortState m;
  writeMousePort(m, 0x60, 0x20, 0);
  writeMousePort(m, 0x60, 0x00, 0);  // ready at 7 * 16 + 672 = 784
  EXPECT_EQ(readMousePort(m, 0x60, 784 - 260), 0x1B);
  EXPECT_EQ(readMousePort(m, 0x60, 784 - 259), 0x1F) << "soon: the next nibble, parity of the current phase";
  EXPECT_EQ(m.phase, 0);
  EXPECT_EQ(readMousePort(m, 0x60, 784), 0x0F);
  EXPECT_EQ(m.phase, 1);
}

TEST(MouseHandshake, SmallMotionLeavesTheOverflowBitsClear) {
  MousePortState m;
  m.accumulatedX = -255;
  m.accumulatedY = 255;
  uint64_t t = 0;
  writeMousePort(m, 0x60, 0x20, t);
  for (uint8_t tr : {0x00, 0x20, 0x00}) {
    writeMousePort(m, 0x60, tr, t);
    t = m.readyMclk;
  }
  EXPECT_EQ(readMousePort(m, 0x60, t), 0x01) << "X negative only";
}

TEST(LightgunPorts, MenacerAndJustifierReads) {
  LightgunPortState gun;
  gun.buttons = 0x0A;  // trigger and start
  EXPECT_EQ(readMenacerPort(gun, false), 0x4A);
  EXPECT_EQ(readMenacerPort(gun, true), 0x0A);

  struct Case {
    uint8_t outputBits, buttons, pad, expected;
  } cases[] = {
      {0x40, 0x00, 0xFF, 0x30},                            // TH driven high: identification
      {0x10, 0x00, 0xFF, 0x73}, {0x00, 0x00, 0xFF, 0x73},  // nothing pressed, pad C and Start released
      {0x00, 0x02, 0xFF, 0x72},                            // trigger
      {0x00, 0x08, 0xFF, 0x71},                            // start
      {0x00, 0x00, 0x7F, 0x71},                            // the selected pad's Start pressed
  };
  for (const auto& c : cases) {
    gun.outputBits = c.outputBits;
    gun.buttons = c.buttons;
    EXPECT_EQ(readJustifierPort(gun, c.pad), c.expected)
        << std::hex << int(c.outputBits) << " " << int(c.buttons) << " " << int(c.pad);
  }
}

// Master clock of a beam at `pixel` within the line: H40 8 clocks a pixel, H32 10.
int beamClock(const VDP& v, int pixel) {
  return v.isH40() ? 8 * pixel + 780 : 10 * pixel + 1240;
}

struct PortsConsole : ::testing::Test {
  Genesis g;
  Bus& bus = g.bus;
  void SetUp() override {
    std::vector<uint8_t> rom(0x4000, 0);
    const uint8_t vectors[8] = {0x00, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x02, 0x00};
    std::copy(vectors, vectors + 8, rom.begin());
    rom[0x200] = 0x60;  // BRA.S *
    rom[0x201] = 0xFE;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(g.loadROMBytes(rom));
    testing::internal::GetCapturedStdout();
  }
  void aim(int port, IoDeviceType type, int x, int y) {
    bus.setPortDevice(port, type);
    bus.ports.lightgun[port].x = int16_t(x);
    bus.ports.lightgun[port].y = int16_t(y);
    bus.ports.ioControl[port] = 0x80;  // external interrupt enable
  }
};

TEST_F(PortsConsole, DeviceChangeResetsThePortState) {
  bus.ports.sixButtonPhase[1] = 3;
  bus.ports.mouse[1].phase = 5;
  bus.setPortDevice(1, IoDeviceType::Justifier);
  EXPECT_TRUE(bus.ports.lightgunAttached);
  EXPECT_EQ(bus.ports.sixButtonPhase[1], 0);
  EXPECT_EQ(bus.ports.mouse[1].outputState, 0x60);
  EXPECT_EQ(bus.ports.lightgun[1].x, 160);
  EXPECT_EQ(bus.ports.lightgun[1].y, 112);
  bus.setPortDevice(1, IoDeviceType::Mouse);
  EXPECT_FALSE(bus.ports.lightgunAttached);
  bus.setPortDevice(2, IoDeviceType::Menacer);  // ignored
  EXPECT_FALSE(bus.ports.lightgunAttached);
  bus.ports.mouse[1].phase = 4;
  bus.setLightgunCalibration(1, {7, -3});
  g.reset(ConsoleResetKind::Soft);
  EXPECT_EQ(bus.ports.portDevice[1], uint8_t(IoDeviceType::Mouse)) << "reset keeps the device";
  EXPECT_EQ(bus.ports.mouse[1].phase, 0) << "and restarts its state";
  EXPECT_EQ(bus.ports.lightgunCalibration[1].x, 7) << "and keeps the calibration";
}

TEST_F(PortsConsole, CounterReadsAreRecordedForGunPorts) {
  bus.setPortDevice(0, IoDeviceType::Justifier);
  bus.setLightgunDiagnosticsEnabled(true);
  const uint16_t hv = bus.read16(0xC00008, 0);
  EXPECT_EQ(bus.ports.lightgunDiagnostics[0].hvValueValid, 1);
  EXPECT_EQ(bus.ports.lightgunDiagnostics[0].hvValue, hv);
  EXPECT_EQ(bus.ports.lightgunDiagnostics[1].hvValueValid, 0) << "a pad port records nothing";
  bus.setLightgunDiagnosticsEnabled(false);
  EXPECT_EQ(bus.ports.lightgunDiagnostics[0].valid, 0);
}

TEST_F(PortsConsole, MouseSeesTimeMoveForwardOnlyAndOneTimePerWordAccess) {
  bus.setPortDevice(0, IoDeviceType::Mouse);
  const uint64_t base = (g.m68k.totalCycles + 10) * 7;
  bus.read8(0xA10003, 10);
  EXPECT_EQ(bus.ports.mouseReadClock[0], base);
  bus.read8(0xA10003, 10);
  EXPECT_EQ(bus.ports.mouseReadClock[0], base) << "same clock, same time";
  bus.read8(0xA10003, 5);  // earlier than the last access
  EXPECT_EQ(bus.ports.mouseReadClock[0], base + 392);
  bus.read16(0xA10002, 5);  // both halves at the time of the first
  EXPECT_EQ(bus.ports.mouseReadClock[0], base + 2 * 392);
  EXPECT_EQ(bus.ports.ioWordDepth, 0);
}

TEST_F(PortsConsole, MouseThroughTheDataRegister) {
  bus.setPortDevice(1, IoDeviceType::Mouse);
  bus.write8(0xA1000B, 0x60, 0);
  bus.write8(0xA10005, 0x60, 0);
  EXPECT_EQ(bus.read8(0xA10005, 0), 0x70) << "TH, TR driven high; TL follows TR";
  bus.write8(0xA10005, 0x20, 0);
  EXPECT_EQ(bus.read8(0xA10005, 0), 0x3B) << "TH low: first nibble 0xB with TL set";
  EXPECT_EQ(bus.ports.ioData[1], 0x20);
}

TEST_F(PortsConsole, BeamOnTheAimedLineAtTheComputedClock) {
  aim(0, IoDeviceType::Menacer, 100, 50);
  VDP& v = *g.vdp;
  v.registers.activeWidth = 320;  // H40
  bus.refreshLightguns(49, v, g.m68k);
  EXPECT_EQ(v.lightgunBeamMclk, -1);
  EXPECT_EQ(bus.ports.menacerBeamOnLine[0], 0);
  bus.refreshLightguns(50, v, g.m68k);
  EXPECT_EQ(bus.ports.menacerBeamOnLine[0], 1);
  EXPECT_EQ(v.lightgunBeamMclk, 8 * (100 + 2 * 77) + 780);
  EXPECT_EQ(bus.read8(0xA10003, 0) & 0x40, 0) << "the Menacer reports the beam on its line";

  // A user x offset moves the beam by twice its value in pixels.
  v.lightgunBeamMclk = -1;
  bus.setLightgunCalibration(0, combineLightgunCalibration({0, 0}, 10, 0));
  bus.refreshLightguns(50, v, g.m68k);
  EXPECT_EQ(v.lightgunBeamMclk, 8 * (100 + 2 * (10 + 77)) + 780);
}

TEST_F(PortsConsole, NoBeamOffTheActiveLinesOrWithoutTheInterruptEnable) {
  VDP& v = *g.vdp;
  aim(0, IoDeviceType::Justifier, 100, 230);  // below the 224 active lines
  bus.refreshLightguns(230, v, g.m68k);
  EXPECT_EQ(v.lightgunBeamMclk, -1);
  aim(0, IoDeviceType::Justifier, 100, 40);
  bus.ports.ioControl[0] = 0x00;
  bus.refreshLightguns(40, v, g.m68k);
  EXPECT_EQ(v.lightgunBeamMclk, -1);
}

TEST_F(PortsConsole, TwoGunsOnOneLineTheEarlierEventWins) {
  VDP& v = *g.vdp;
  ASSERT_FALSE(v.isH40());
  aim(0, IoDeviceType::Justifier, 200, 60);
  aim(1, IoDeviceType::Justifier, 30, 60);
  bus.refreshLightguns(60, v, g.m68k);
  EXPECT_EQ(v.lightgunBeamMclk, 10 * 30 + 1240);
  // Port 1 first this time: the earlier event still wins.
  v.lightgunBeamMclk = -1;
  bus.ports.lightgun[0].x = 10;
  bus.refreshLightguns(60, v, g.m68k);
  EXPECT_EQ(v.lightgunBeamMclk, 10 * 10 + 1240);
}

TEST_F(PortsConsole, FireRaisesLevelTwoAndTheJustifierAlwaysLatches) {
  VDP& v = *g.vdp;
  struct Case {
    IoDeviceType type;
    uint8_t reg0;
    bool latched;
  } cases[] = {
      {IoDeviceType::Justifier, 0x00, true},
      {IoDeviceType::Menacer, 0x00, false},
      {IoDeviceType::Menacer, 0x02, true},
  };
  for (const auto& c : cases) {
    aim(0, c.type, 40, 20);
    v.registers.regs[0] = c.reg0;
    v.registers.regs[11] = 0x08;
    v.lightgunHoldFrame = -1;
    v.hvLatchActive = false;
    v.latchedHV = 0x1234;
    g.m68k.pendingInterruptLevel = -1;
    bus.refreshLightguns(20, v, g.m68k);
    ASSERT_GE(v.lightgunBeamMclk, 0);
    bus.fireLightgunBeam(v, g.m68k);
    EXPECT_EQ(g.m68k.pendingInterruptLevel, 2);
    EXPECT_EQ(v.lightgunBeamMclk, -1);
    EXPECT_EQ(v.latchedHV != 0x1234, c.latched) << ioDeviceTypeName(c.type) << " reg0 " << int(c.reg0);
    EXPECT_EQ(v.lightgunHoldFrame != -1, c.type == IoDeviceType::Justifier);
    EXPECT_EQ(bus.ports.lightgunBeamHold, 0);
  }
  // A pending higher level stays.
  aim(0, IoDeviceType::Menacer, 40, 20);
  g.m68k.pendingInterruptLevel = 4;
  bus.refreshLightguns(20, v, g.m68k);
  bus.fireLightgunBeam(v, g.m68k);
  EXPECT_EQ(g.m68k.pendingInterruptLevel, 4);
}

// The scheduler runs the step on every line and fires the beam inside the
// aimed line once the VDP reaches its clock.
TEST_F(PortsConsole, FrameFiresTheBeamOnTheAimedLine) {
  aim(1, IoDeviceType::Menacer, 20, 100);
  bus.setLightgunDiagnosticsEnabled(true);
  bus.ports.lightgunDiagnostics[1].holdFrames = 2;
  g.runFrame();
  const LightgunDiagnostic& d = bus.ports.lightgunDiagnostics[1];
  EXPECT_EQ(d.valid, 1);
  EXPECT_EQ(d.scheduledLine, 100);
  EXPECT_EQ(d.fireLine, 100);
  EXPECT_EQ(d.fireEventMclk, beamClock(*g.vdp, 20 + 154));
  EXPECT_GT(d.fireMclk, d.fireEventMclk - 7) << "the 68000 cycle in which the event falls";
  EXPECT_LT(d.fireMclk, d.fireEventMclk + 7 * 12) << "fired within a few cycles of the event";
  EXPECT_EQ(d.holdFrames, 2 - 1) << "counted down once, at line 0";
  EXPECT_EQ(g.vdp->lightgunBeamMclk, -1);
  EXPECT_EQ(bus.ports.lightgunDiagnostics[0].valid, 0) << "a pad port has no record";
}

// The host's trigger restarts the record's hold on every report, so the
// trigger mark outlasts a pull shorter than a frame by six frames.
TEST_F(PortsConsole, APulledTriggerHoldsItsMarkForSixFrames) {
  bus.setPortDevice(0, IoDeviceType::Menacer);
  bus.setLightgunButtons(0, 0x08);  // Start alone latches nothing
  const LightgunDiagnostic& d = bus.ports.lightgunDiagnostics[0];
  EXPECT_EQ(d.trigger, 0);
  EXPECT_EQ(d.holdFrames, 0);
  bus.setLightgunButtons(0, 0x02);
  EXPECT_EQ(bus.ports.lightgun[0].buttons, 0x02);
  EXPECT_EQ(d.trigger, 1);
  EXPECT_EQ(d.holdFrames, kLightgunTriggerHoldFrames);
  g.runFrame();
  bus.setLightgunButtons(0, 0x02);
  EXPECT_EQ(d.holdFrames, 6) << "a trigger still pulled restarts the hold";
  bus.setLightgunButtons(0, 0);
  EXPECT_EQ(d.trigger, 0);
  for (int frame = 1; frame <= 7; ++frame) {
    g.runFrame();
    EXPECT_EQ(d.holdFrames, std::max(0, 6 - frame)) << "frame " << frame << " after the release";
  }
  bus.setLightgunButtons(1, 0x02);  // a pad port keeps no record
  EXPECT_EQ(bus.ports.lightgunDiagnostics[1].holdFrames, 0);
  EXPECT_EQ(bus.ports.lightgunDiagnostics[1].valid, 0);
}

TEST_F(PortsConsole, SixButtonStepsFollowReadsAndTimeOutAfter24Lines) {
  bus.write8(0xA10009, 0x40, 0);
  g.setButton(0, 10, true);  // Z
  // Writes alone do not step the pad: it sees TH when it is read.
  for (int i = 0; i < 3; ++i) {
    bus.write8(0xA10003, 0x00, 0);
    bus.write8(0xA10003, 0x40, 0);
  }
  EXPECT_EQ(bus.ports.sixButtonPhase[0], 0);
  for (int i = 0; i < 3; ++i) {
    bus.write8(0xA10003, 0x00, 0);
    bus.read8(0xA10003, 0);
    bus.write8(0xA10003, 0x40, 0);
    if (i < 2) bus.read8(0xA10003, 0);
  }
  EXPECT_EQ(bus.read8(0xA10003, 0) & 0x0F, 0x0E) << "third TH-high read: Z in bit 0";
  EXPECT_EQ(bus.ports.sixButtonPhase[0], 3);
  EXPECT_EQ(bus.ports.sixButtonTimeout[0], 24);
  g.runFrame();  // far more than 24 lines without an edge
  EXPECT_EQ(bus.ports.sixButtonPhase[0], 0);
  EXPECT_EQ(bus.read8(0xA10003, 0) & 0x0F, 0x0F) << "back to the directions";
}

TEST_F(PortsConsole, VersionRegisterRegionsAndStandards) {
  // The loaded cartridge has an empty header: resolves to the preferred region.
  EXPECT_EQ(bus.read8(0xA10001, 0), 0xA0);
  g.setVideoStandard(VideoStandard::PAL);
  EXPECT_EQ(bus.read8(0xA10001, 0), 0xE0);

  // A Japan-only cartridge clears the overseas bit on either standard.
  g.cartridge.header.regionCodes[0] = 'J';
  g.cartridge.header.regionCodes[1] = g.cartridge.header.regionCodes[2] = ' ';
  EXPECT_EQ(bus.read8(0xA10001, 0), 0x60);
  g.setVideoStandard(VideoStandard::NTSC);
  EXPECT_EQ(bus.read8(0xA10001, 0), 0x20);
}

}  // namespace

namespace {

// The console's port door plugs the device and applies its calibration with
// the user offsets (clamped to 200); other port numbers change nothing.
TEST(GenesisPortDoor, PlugsTheDeviceWithItsCalibration) {
  auto g = std::make_unique<Genesis>();
  g->lightgunOffsetX = 300;
  g->lightgunOffsetY = -5;
  g->setPortDevice(1, IoDeviceType::Menacer);
  EXPECT_EQ(g->portDevice(1), IoDeviceType::Menacer);
  EXPECT_EQ(g->portDevice(0), IoDeviceType::Gamepad);
  EXPECT_EQ(g->bus.ports.lightgunCalibration[1].x, 200);
  EXPECT_EQ(g->bus.ports.lightgunCalibration[1].y, -5);
  g->setPortDevice(2, IoDeviceType::Mouse);
  g->setPortDevice(-1, IoDeviceType::Mouse);
  EXPECT_EQ(g->portDevice(2), IoDeviceType::Gamepad);
  EXPECT_EQ(g->portDevice(0), IoDeviceType::Gamepad);
  EXPECT_EQ(g->portDevice(1), IoDeviceType::Menacer);
}

}  // namespace
