// The public SGDK joy-test ROM detects the device on each port and prints a
// table of what it reads. Its text is checked in the plane A name table (font
// tile = character + 0x580; palette 1 marks a pressed button), which does not
// depend on the renderer.
#include <gtest/gtest.h>

#include <string>

#include "machine/genesis.h"
#include "tests/support/testdata.h"
#include "video/vdp.h"

namespace {

struct Screen {
  std::string text;
  std::string pressed;  // the characters drawn in the highlight palette
};

Screen row(const Genesis& g, int y) {
  const VDP& v = *g.vdp;
  const int base = (v.registers.regs[2] & 0x38) << 10;
  const int width = (v.registers.regs[16] & 3) == 1 ? 64 : (v.registers.regs[16] & 3) == 3 ? 128 : 32;
  Screen s;
  for (int x = 2; x < 40; ++x) {
    const int a = (base + 2 * (y * width + x)) & 0xFFFF;
    const int entry = v.vram[a] << 8 | v.vram[a + 1];
    const int tile = entry & 0x7FF;
    const char c = (tile > 0x5A0 && tile < 0x600) ? char(tile - 0x580) : ' ';
    s.text += c;
    if (c != ' ' && ((entry >> 13) & 3) == 1) s.pressed += c;
  }
  while (!s.text.empty() && s.text.back() == ' ') s.text.pop_back();
  return s;
}

struct JoyTest : ::testing::Test {
  std::unique_ptr<Genesis> g = std::make_unique<Genesis>();
  bool boot(IoDeviceType port1, IoDeviceType port2) {
    const auto path = zudarodi::test::testdataPath("roms/sgdk-joy-test.bin");
    testing::internal::CaptureStdout();
    const bool loaded = g->loadROM(path.string().c_str());
    testing::internal::GetCapturedStdout();
    g->bus.setPortDevice(0, port1);
    g->bus.setPortDevice(1, port2);
    return loaded;
  }
  void run(int frames) {
    for (int i = 0; i < frames; ++i) g->runFrame();
  }
};

TEST_F(JoyTest, SixButtonPadAndMouseShowThePressedButtons) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/sgdk-joy-test.bin");
  ASSERT_TRUE(boot(IoDeviceType::Gamepad, IoDeviceType::Mouse));
  run(60);
  EXPECT_EQ(row(*g, 2).text, "1: D Pad");
  EXPECT_EQ(row(*g, 3).text, "2: 3 Mouse");
  EXPECT_EQ(row(*g, 5).text.substr(0, 11), "1: 6 button");
  EXPECT_EQ(row(*g, 5).pressed, "");
  const struct {
    int button;
    const char* shown;
  } presses[] = {{4, "A"}, {10, "Z"}, {11, "M"}, {7, "S"}, {0, "U"}};
  for (const auto& p : presses) {
    g->setButton(0, p.button, true);
    run(10);
    EXPECT_EQ(row(*g, 5).pressed, p.shown) << "button " << p.button;
    g->setButton(0, p.button, false);
    run(10);
    EXPECT_EQ(row(*g, 5).pressed, "") << "button " << p.button << " released";
  }
}

TEST_F(JoyTest, MouseAndLightGunsAreDetectedOnPortOne) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/sgdk-joy-test.bin");
  const struct {
    IoDeviceType type;
    const char* portLine;
    const char* tableName;
  } cases[] = {
      {IoDeviceType::Mouse, "1: 3 Mouse", "1: megamouse"},
      {IoDeviceType::Menacer, "1: 0 Menacer", "1: menacer"},
      {IoDeviceType::Justifier, "1: 1 Justifier", "1: justifier"},
  };
  for (const auto& c : cases) {
    g = std::make_unique<Genesis>();
    ASSERT_TRUE(boot(c.type, IoDeviceType::Gamepad));
    run(60);
    EXPECT_EQ(row(*g, 2).text, c.portLine);
    EXPECT_EQ(row(*g, 5).text.substr(0, std::string(c.tableName).size()), c.tableName) << row(*g, 5).text;
    EXPECT_EQ(row(*g, 3).text, "2: D Pad");
  }
}

TEST_F(JoyTest, MouseMotionAndButtonReachTheProgram) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/sgdk-joy-test.bin");
  ASSERT_TRUE(boot(IoDeviceType::Mouse, IoDeviceType::Gamepad));
  run(60);
  EXPECT_EQ(row(*g, 6).text, "             0x0000  0x0000");
  for (int i = 0; i < 20; ++i) {
    g->bus.ports.mouse[0].accumulatedX += 3;
    g->bus.ports.mouse[0].accumulatedY -= 2;  // the mouse counts up as positive; the program shows screen y
    run(1);
  }
  g->bus.ports.mouse[0].buttons = 1;  // left
  run(5);
  EXPECT_EQ(row(*g, 6).text, "             0x003C  0x0028");
  EXPECT_EQ(row(*g, 5).pressed, "A");
}

// The program shows the latched H counter (two pixels a step in H40) and the
// line; the Menacer's beam lies 154 pixels further right.
TEST_F(JoyTest, LightGunsReportTheAimedPositionAndButtons) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/sgdk-joy-test.bin");
  const struct {
    IoDeviceType type;
    int x, y;
    const char* shown;
  } cases[] = {
      {IoDeviceType::Menacer, 100, 60, "             0x007F  0x003C"},
      {IoDeviceType::Menacer, 40, 200, "             0x0061  0x00C8"},
      {IoDeviceType::Justifier, 100, 60, "             0x0032  0x003C"},
      {IoDeviceType::Justifier, 200, 160, "             0x0064  0x00A0"},
  };
  for (const auto& c : cases) {
    g = std::make_unique<Genesis>();
    ASSERT_TRUE(boot(c.type, IoDeviceType::Gamepad));
    g->bus.ports.lightgun[0].x = int16_t(c.x);
    g->bus.ports.lightgun[0].y = int16_t(c.y);
    run(70);
    EXPECT_EQ(row(*g, 6).text, c.shown) << ioDeviceTypeName(c.type) << " at " << c.x << "," << c.y;
    g->bus.ports.lightgun[0].buttons = 0x02;  // trigger
    run(5);
    EXPECT_EQ(row(*g, 5).pressed, "A");
    g->bus.ports.lightgun[0].buttons = 0x08;  // start
    run(5);
    EXPECT_EQ(row(*g, 5).pressed, "S");
  }
}

}  // namespace
