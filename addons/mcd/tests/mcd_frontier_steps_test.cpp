// The board running the scheduler's frontier points of a busy sub CPU
// together (passing the points that would offer it nothing) against one
// step per point: every frame's state must be the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "addons/mcd/mcd_board.h"
#include "machine/genesis.h"
#include "tests/support/testdata.h"

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> program(const std::string& name) {
  return readFile(std::string(ZUDARODI_MCD_PROGRAM_DIR) + "/" + name + ".bin");
}

// A main-CPU image from reset, or a cartridge with `sub` running in PRG-RAM.
std::unique_ptr<Genesis> console(const std::vector<uint8_t>& rom, const std::string& sub, bool merge) {
  auto c = std::make_unique<Genesis>();
  if (sub.empty()) {
    c->installMcdHardware(std::vector<uint8_t>(rom));
    c->megaCd->mergeFrontierSteps = merge;
    c->reset(ConsoleResetKind::PowerOn);
    return c;
  }
  if (!c->loadROMBytes(rom)) return nullptr;
  c->installMcdHardware(std::vector<uint8_t>(131072, 0xFF));
  MegaCdHardware& board = *c->megaCd;
  board.mergeFrontierSteps = merge;
  const std::vector<uint8_t> code = program(sub);
  std::copy(code.begin(), code.end(), board.prgRam.data.begin());
  board.gate.sres = true;
  board.gate.sbrq = false;
  board.sub.reset();
  return c;
}

void expectSameFrames(Genesis& merged, Genesis& stepped, int frames, const std::string& what) {
  for (int f = 0; f < frames; ++f) {
    merged.runFrame();
    stepped.runFrame();
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(merged.saveStateToBuffer(a, nullptr, false));
    ASSERT_TRUE(stepped.saveStateToBuffer(b, nullptr, false));
    ASSERT_TRUE(a == b) << what << ": frame " << f;
  }
}

// The self-made programs cover interrupts offered at a step's start (the
// timer, a request the sub program unmasks itself, one waking STOP), word
// RAM handed over and swapped under a running sub CPU (its accesses then
// suspend), memory DMA and the comm words polled from both sides.
TEST(McdFrontierSteps, MergedStepsLeaveEveryFrameAsOneStepPerPoint) {
  for (const char* name : {"main_pingpong", "main_handover", "main_swap", "main_stop", "main_timer",
                           "main_dma", "main_z80", "main_late_mask", "main_battery"}) {
    const std::vector<uint8_t> image = program(name);
    ASSERT_EQ(image.size(), 131072u) << name;
    auto merged = console(image, "", true);
    auto stepped = console(image, "", false);
    expectSameFrames(*merged, *stepped, 12, name);
  }
}

// Beside a public cartridge whose Z80 and VDP accesses cut the frontier
// finely: a busy loop of PRG-RAM and register accesses under a timer
// interrupt, and the timer waking STOP.
TEST(McdFrontierSteps, MergedStepsMatchBesideACartridge) {
  ZUDARODI_REQUIRE_TESTDATA(path, "roms/projectmd.bin");
  const std::vector<uint8_t> rom = readFile(path);
  for (const char* sub : {"sub_busy", "sub_timer", "sub_late_mask"}) {
    auto merged = console(rom, sub, true);
    auto stepped = console(rom, sub, false);
    ASSERT_TRUE(merged && stepped) << sub;
    expectSameFrames(*merged, *stepped, 8, sub);
  }
}

}  // namespace
