// The public homebrew ROMs (none written here) boot and run 600 frames
// without an exception or a halted CPU, and run the same way twice.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "machine/genesis.h"
#include "tests/support/testdata.h"
#include "video/vdp.h"

namespace {

struct Outcome {
  uint32_t pc = 0;
  int frames = 0;
  bool halted = false;
  uint64_t audioHash = 0xCBF29CE484222325ull;
  uint64_t videoHash = 0xCBF29CE484222325ull;
};

void mix(uint64_t& h, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
}

Outcome run(const std::filesystem::path& rom, int frames) {
  Outcome out;
  auto g = std::make_unique<Genesis>();
  EXPECT_TRUE(g->loadROM(rom.c_str())) << rom;
  for (int f = 0; f < frames; ++f) {
    g->runFrame();
    mix(out.audioHash, g->audio.frameAudioBuffer.data(), size_t(g->audio.frameAudioSampleCount) * 2);
  }
  mix(out.videoHash, g->vdp->colorPlane.data(), g->vdp->colorPlane.size() * 4);
  out.pc = g->programCounter();
  out.frames = g->frameCount;
  out.halted = g->m68k.halted;
  return out;
}

TEST(HomebrewRoms, EveryRomRuns600Frames) {
  ZUDARODI_REQUIRE_TESTDATA(dir, "roms");
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".bin") continue;
    ++count;
    SCOPED_TRACE(entry.path().filename().string());
    Outcome o;
    EXPECT_NO_THROW(o = run(entry.path(), 600));
    EXPECT_EQ(o.frames, 600);
    EXPECT_FALSE(o.halted);
    std::printf("%-28s frames=%d pc=%06X\n", entry.path().filename().c_str(), o.frames, o.pc);
  }
  EXPECT_GT(count, 0);
}

// miniplanets sums its ROM words at boot (routine at 0x270): equal to the
// header checksum it returns through 0x29C, otherwise it reaches TRAP #1 at
// 0x29A. The probe watches the program counter after every instruction.
struct ChecksumWatch {
  Genesis* console = nullptr;
  bool passed = false;
  bool trapped = false;
};

bool watchChecksum(void* context) {
  auto* w = static_cast<ChecksumWatch*>(context);
  const uint32_t pc = w->console->programCounter() & 0xFFFFFF;
  if (pc == 0x29A) w->trapped = true;
  if (pc == 0x29C) w->passed = true;
  return false;
}

TEST(HomebrewRoms, MiniplanetsPassesItsBootChecksum) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  auto g = std::make_unique<Genesis>();
  ASSERT_TRUE(g->loadROM(rom.c_str()));
  ChecksumWatch watch;
  watch.console = g.get();
  g->setDynamicBreakpointProbe(watchChecksum, &watch);
  for (int f = 0; f < 120 && !watch.passed && !watch.trapped; ++f) g->runFrame();
  EXPECT_TRUE(watch.passed);
  EXPECT_FALSE(watch.trapped);
}

TEST(HomebrewRoms, TwoRunsGiveTheSameVideoAndAudio) {
  ZUDARODI_REQUIRE_TESTDATA(dir, "roms");
  const auto rom = dir / "minimusic-sample.bin";
  const Outcome a = run(rom, 120), b = run(rom, 120);
  EXPECT_EQ(a.audioHash, b.audioHash);
  EXPECT_EQ(a.videoHash, b.videoHash);
  EXPECT_EQ(a.pc, b.pc);
}

}  // namespace

// The profile's figures of a frame are disjoint parts of it: the VDP's and
// the mix's figures are measured (not left at 0), the VDP's total is its
// three parts, and together they never exceed the frame's own time.
TEST(HomebrewRoms, ProfiledFrameFiguresAreMeasuredAndDisjoint) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  auto g = std::make_unique<Genesis>();
  ASSERT_TRUE(g->loadROM(rom.c_str()));
  g->profilingEnabled = true;
  for (int f = 0; f < 20; ++f) {
    const auto t0 = std::chrono::steady_clock::now();
    g->runFrame();
    const double frameMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const Genesis::Timings& t = g->timings;
    SCOPED_TRACE(f);
    EXPECT_GT(t.vdpTotal, 0.0);
    EXPECT_GT(t.vdpSync, 0.0);
    EXPECT_GT(t.vdpLineStart, 0.0);
    EXPECT_GT(t.vdpLineEnd, 0.0);
    EXPECT_GT(t.audio, 0.0);
    EXPECT_GT(t.m68k, 0.0);
    EXPECT_DOUBLE_EQ(t.vdpTotal, t.vdpLineStart + t.vdpSync + t.vdpLineEnd);
    EXPECT_LE(t.cheats + t.m68k + t.z80 + t.vdpTotal + t.ym2612 + t.psg + t.audio, frameMs);
  }
}
