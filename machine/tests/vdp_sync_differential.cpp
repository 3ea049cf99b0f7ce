// The scheduler brings the VDP up between two instructions only at its next
// event the 68000 can see, a status read the VDP's status cannot have
// changed by is served without bringing the VDP or the sound side up, and
// the 68000 runs several instructions per call where the steps between them
// would only owe the sound side clocks. A console forced to bring the VDP up
// after every instruction and at every port access (exactVdpSync), running
// one instruction per call, and at every Z80 access (z80SyncsEveryAccess),
// and drawing every line span by span (forceExactRender), must show the
// same pictures, play the same sound and write the same state bytes, frame
// by frame, including at stops in the middle of a line: over the self-made
// console programs and the public homebrew ROMs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "machine/genesis.h"
#include "state/state_console.h"
#include "tests/support/testdata.h"
#include "video/tests/vdp_capture_compare.h"
#include "video/vdp.h"

namespace {

std::unique_ptr<Genesis> boot(const std::filesystem::path& rom, bool exact, bool planes) {
  auto g = std::make_unique<Genesis>();
  g->exactVdpSync = exact;
  g->m68kChaining = !exact;
  // ...and at every Z80 access, not only at the VDP's ports and the window.
  g->bus.z80SyncsEveryAccess = exact;
  // The exact console also draws every line span by span, without the
  // whole-line render passes.
  g->vdp->forceExactRender = exact;
  // The state bytes compared below carry every capture plane; without a
  // request the renderer takes its colour-only passes.
  if (planes) g->requestCapture(Genesis::CaptureConsumer::Tests, Genesis::CaptureRequest::all());
  EXPECT_TRUE(g->loadROM(rom.c_str())) << rom;
  return g;
}

std::vector<uint8_t> stateBytes(Genesis& g) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(console_state::saveStateToBuffer(g, out, nullptr, false));
  return out;
}

size_t firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return i;
  return n;
}

// Runs both consoles `frames` frames, comparing picture and sound after each
// and the state bytes after every `stateEvery`-th; every `stopEvery`-th frame
// stops once inside a random line first and compares the state there.
// Returns false at the first difference.
bool runPair(const std::filesystem::path& rom, Genesis* lazy, Genesis* exact, int frames, int stopEvery,
             uint32_t seed, int stateEvery = 5) {
  std::mt19937 random(seed);
  for (int f = 0; f < frames; ++f) {
    if (stopEvery > 0 && f % stopEvery == stopEvery - 1) {
      // A stop somewhere in the frame's 262 or 313 lines.
      const uint64_t at = lazy->masterClock + 1 + random() % (3420u * 262u);
      lazy->requestLineStop(at);
      exact->requestLineStop(at);
      lazy->runFrame();
      exact->runFrame();
      EXPECT_EQ(lazy->lineOpen(), exact->lineOpen()) << "frame " << f;
      const auto a = stateBytes(*lazy), b = stateBytes(*exact);
      if (a != b) {
        ADD_FAILURE() << rom.filename() << ": state bytes differ at the stop in frame " << f << " (byte "
                      << firstDifference(a, b) << " of " << a.size() << ")";
        return false;
      }
    }
    lazy->runFrame();
    exact->runFrame();
    if (lazy->vdp->colorPlane != exact->vdp->colorPlane) {
      ADD_FAILURE() << rom.filename() << ": picture differs at frame " << f;
      return false;
    }
    const int n = lazy->audio.frameAudioSampleCount;
    if (n != exact->audio.frameAudioSampleCount ||
        !std::equal(lazy->audio.frameAudioBuffer.begin(), lazy->audio.frameAudioBuffer.begin() + 2 * n,
                    exact->audio.frameAudioBuffer.begin())) {
      ADD_FAILURE() << rom.filename() << ": sound differs at frame " << f;
      return false;
    }
    if (f % stateEvery != stateEvery - 1) continue;
    const auto a = stateBytes(*lazy), b = stateBytes(*exact);
    if (a != b) {
      ADD_FAILURE() << rom.filename() << ": state bytes differ after frame " << f << " (byte "
                    << firstDifference(a, b) << " of " << a.size() << ")";
      return false;
    }
  }
  return true;
}

bool runSideBySide(const std::filesystem::path& rom, int frames, int stopEvery, uint32_t seed,
                   bool planes = true) {
  auto lazy = boot(rom, false, planes);
  auto exact = boot(rom, true, planes);
  return runPair(rom, lazy.get(), exact.get(), frames, stopEvery, seed);
}

TEST(VdpSyncDifferential, SelfMadeProgramsMatchTheExactSync) {
  for (const char* name : {"interrupts", "z80_handshake", "ym_timer", "fifo_stall", "status_poll",
                           "status_poll_undo", "status_wait", "z80_vdp_ports", "ym_status_poll"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path rom =
        std::filesystem::path(ZUDARODI_TEST_ROM_DIR) / ("console_rom_" + std::string(name) + ".bin");
    EXPECT_TRUE(runSideBySide(rom, 60, 7, 1));
    EXPECT_TRUE(runSideBySide(rom, 60, 7, 2, false));
  }
}

// The status-polling program meets what the comparison above must see: reads
// served without the VDP, and the H-blank, V-blank and both sprite flags
// changing under them.
TEST(VdpSyncDifferential, StatusPollingProgramReadsThroughTheWindow) {
  auto g = boot(std::filesystem::path(ZUDARODI_TEST_ROM_DIR) / "console_rom_status_poll.bin", false, false);
  for (int f = 0; f < 4; ++f) g->runFrame();
  EXPECT_GT(g->bus.statusDoorReads, 1000u);
  const int seen = g->bus.workRam[8] << 8 | g->bus.workRam[9];
  EXPECT_EQ(seen & 0x6C, 0x6C) << std::hex << seen;
  EXPECT_GT(g->bus.workRam[0] << 8 | g->bus.workRam[1], 100);
}

// The waiting program's loops go round mostly without decoding (the 68000
// folds their passes), and each is left where its bit turns.
TEST(VdpSyncDifferential, StatusWaitingProgramFoldsItsPolls) {
  auto g = boot(std::filesystem::path(ZUDARODI_TEST_ROM_DIR) / "console_rom_status_wait.bin", false, false);
  for (int f = 0; f < 6; ++f) g->runFrame();
  auto word = [&](int at) { return g->bus.workRam[at] << 8 | g->bus.workRam[at + 1]; };
  EXPECT_GE(word(0), 4) << "frames";
  EXPECT_GE(word(2), 16 * 4) << "H-blanks";
  EXPECT_GE(word(4), 4) << "collisions";
  EXPECT_EQ(word(6) & 0x08, 0x08);
  EXPECT_GT(g->m68k.resumeState()->foldedPasses, 2000u);
}

// A status read the door served once in a call of the 68000 is served again
// from what the door found then while the status stays steady and the Z80
// stands past it (a poll's next passes, folded or decoded): the same
// pictures, sound and state bytes as a console whose door works every read
// out in full, also where the sprite flags the first read cleared were set,
// where a read is taken back and where the door brings the sound side up.
TEST(VdpSyncDifferential, DoorRepeatsMatchFullReads) {
  uint32_t seed = 20;
  for (const char* name : {"status_poll", "status_poll_undo", "status_wait", "ym_status_poll"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path rom =
        std::filesystem::path(ZUDARODI_TEST_ROM_DIR) / ("console_rom_" + std::string(name) + ".bin");
    auto repeating = boot(rom, false, true);
    auto full = boot(rom, false, true);
    full->bus.statusDoorRepeats = false;
    EXPECT_TRUE(runPair(rom, repeating.get(), full.get(), 40, 3, seed++, 1));
    EXPECT_GT(repeating->bus.statusDoorRepeated, 500u);
    EXPECT_EQ(full->bus.statusDoorRepeated, 0u);
  }
}

// A status read past where the Z80 has run to (its run-ahead stopped at a
// YM2612 status read) is served by the door, which brings the sound side up
// itself as the whole path would: the same pictures, sound and state bytes
// (the run-ahead and settle counts among them) as a console whose door
// refuses such reads, also where the Z80 reaches the 68000's ROM and the
// PSG on the way and the door refuses after all.
TEST(VdpSyncDifferential, DoorBringsTheSoundSideUpAsTheWholePath) {
  const auto rom = std::filesystem::path(ZUDARODI_TEST_ROM_DIR) / "console_rom_ym_status_poll.bin";
  auto advancing = boot(rom, false, true);
  auto refusing = boot(rom, false, true);
  refusing->bus.statusDoorAdvances = false;
  EXPECT_TRUE(runPair(rom, advancing.get(), refusing.get(), 40, 3, 5, 1));
  EXPECT_GT(advancing->bus.statusDoorAdvanced, 1000u);
  EXPECT_EQ(refusing->bus.statusDoorAdvanced, 0u);
  EXPECT_GT(advancing->runaheadCount, 10000u);
  EXPECT_GT(advancing->settleCount, 0u);
  auto word = [&](int at) { return advancing->bus.workRam[at] << 8 | advancing->bus.workRam[at + 1]; };
  EXPECT_GE(word(0), 40) << "frames";
  EXPECT_GT(word(2), 100) << "the Z80's passes";
  EXPECT_GT(word(4), 3) << "polls of a timer wait";
  EXPECT_EQ(advancing->bus.workRam[7] & 1, 1) << "the held status shows timer A's flag";
}

// The Z80's run-ahead going on past its YM2612 status reads (answered
// ahead, read from the chip where the settled position passes them, served
// again from the log when a settle runs the Z80 back over them): the same
// pictures, sound and state bytes (the run-ahead and settle counts and the
// Z80's last-call figures among them) as a console whose run-ahead ends at
// every status read, also at stops inside lines.
TEST(VdpSyncDifferential, RunaheadPastStatusReadsMatchesOneEndingAtEach) {
  const auto rom = std::filesystem::path(ZUDARODI_TEST_ROM_DIR) / "console_rom_ym_status_poll.bin";
  auto past = boot(rom, false, true);
  auto ending = boot(rom, false, true);
  ending->runaheadPastStatusReads = false;
  EXPECT_TRUE(runPair(rom, past.get(), ending.get(), 40, 3, 7, 1));
  EXPECT_GT(past->aheadReadsPassed, 10000u);
  EXPECT_EQ(ending->aheadReadsPassed, 0u);
  EXPECT_GT(past->settleCount, 0u);
  EXPECT_EQ(past->runaheadCount, ending->runaheadCount);
}

// The same over the public homebrew ROMs whose drivers poll the status.
TEST(VdpSyncDifferential, RunaheadPastStatusReadsMatchesOnHomebrewRoms) {
  ZUDARODI_REQUIRE_TESTDATA(dir, "roms");
  uint32_t seed = 60;
  for (const char* name : {"projectmd", "dragons-castle", "minimusic-sample", "5stars"}) {
    SCOPED_TRACE(name);
    const auto rom = dir / (std::string(name) + ".bin");
    auto past = boot(rom, false, false);
    auto ending = boot(rom, false, false);
    ending->runaheadPastStatusReads = false;
    EXPECT_TRUE(runPair(rom, past.get(), ending.get(), 90, 4, seed++, 1));
  }
}

// The run-ahead going round the Z80's polling loops without stepping (from
// any boundary of a recorded pass up to the first status read answered
// otherwise): the same pictures, sound and state bytes (the Z80's registers
// and R, its cycle and instruction counts, its RAM and the YM2612's timers
// among them) as a console that steps every instruction, also at stops
// inside lines; over programs whose loops poll the status (with busy waits
// and timers of changing periods), a RAM flag the 68000 writes, and the
// homebrew ROMs whose sound drivers poll.
TEST(VdpSyncDifferential, Z80PollFoldMatchesSteppingEveryInstruction) {
  uint32_t seed = 80;
  // Frame by frame, with a stop inside every third; the Z80's registers, its
  // stage and the counters the frame kept are compared too.
  auto compare = [&](const std::filesystem::path& rom, int frames, bool planes) -> std::unique_ptr<Genesis> {
    auto folding = boot(rom, false, planes);
    auto stepping = boot(rom, false, planes);
    stepping->z80PollFoldEnabled = false;
    for (int f = 0; f < frames; ++f) {
      if (!runPair(rom, folding.get(), stepping.get(), 1, f % 3 == 2 ? 1 : 0, seed++, 1)) break;
      const Genesis::FrameCounters &a = folding->counters, &b = stepping->counters;
      EXPECT_TRUE(folding->z80.registers() == stepping->z80.registers()) << "frame " << f;
      EXPECT_TRUE(folding->z80.resumeState == stepping->z80.resumeState) << "frame " << f;
      EXPECT_EQ(a.z80Instr, b.z80Instr) << "frame " << f;
      EXPECT_EQ(a.z80Exec, b.z80Exec) << "frame " << f;
      EXPECT_EQ(a.z80Budget, b.z80Budget) << "frame " << f;
      EXPECT_EQ(a.ymReads, b.ymReads) << "frame " << f;
      EXPECT_EQ(a.ymBusyReads, b.ymBusyReads) << "frame " << f;
      EXPECT_EQ(a.z80IntPulseExpirations, b.z80IntPulseExpirations) << "frame " << f;
      EXPECT_EQ(folding->aheadReadsPassed, stepping->aheadReadsPassed) << "frame " << f;
      if (HasFailure()) break;
    }
    EXPECT_EQ(stepping->pollFoldedInstructions, 0u);
    return folding;
  };
  for (const char* name :
       {"z80_command_poll", "ym_status_poll", "ym_status_ram", "z80_handshake", "ym_timer"}) {
    SCOPED_TRACE(name);
    compare(std::filesystem::path(ZUDARODI_TEST_ROM_DIR) / ("console_rom_" + std::string(name) + ".bin"), 40,
            true);
  }
  // The driver's idle loop goes round folded, and still sees every command
  // and every flag.
  auto driver =
      compare(std::filesystem::path(ZUDARODI_TEST_ROM_DIR) / "console_rom_z80_command_poll.bin", 30, false);
  EXPECT_GT(driver->pollFoldedInstructions, 20000u);
  EXPECT_GT(driver->bus.z80Ram[0x1F00] | driver->bus.z80Ram[0x1F01] << 8, 50) << "commands";
  EXPECT_GT(driver->bus.z80Ram[0x1F02] | driver->bus.z80Ram[0x1F03] << 8, 100) << "timer flags";

  ZUDARODI_REQUIRE_TESTDATA(dir, "roms");
  for (const char* name : {"projectmd", "dragons-castle", "minimusic-sample", "5stars"}) {
    SCOPED_TRACE(name);
    auto folding = compare(dir / (std::string(name) + ".bin"), 90, false);
    // Its sound driver's idle loop polls the timers' flags and a command byte.
    if (std::string(name) == "projectmd") {
      EXPECT_GT(folding->pollFoldedInstructions, 100000u);
    }
  }
}

// A work-RAM access the direct window finds past where the Z80's run-ahead
// would have ended at a status read, but not past where the Z80 stands,
// passes the reads itself and goes on in the direct form: the same
// pictures, sound and state bytes (the run-ahead counts among them) as a
// console where such an access goes the whole way, and as one whose
// run-ahead ends at every read, on a program whose accesses fall on every
// cycle around the Z80's reads and on the homebrew ROMs that poll.
TEST(VdpSyncDifferential, WorkRamPastStatusReadsMatchesTheWholePath) {
  const auto rom = std::filesystem::path(ZUDARODI_TEST_ROM_DIR) / "console_rom_ym_status_ram.bin";
  auto passing = boot(rom, false, true);
  auto whole = boot(rom, false, true);
  whole->bus.lateAccessPassesReads = false;
  EXPECT_TRUE(runPair(rom, passing.get(), whole.get(), 40, 3, 11, 1));
  EXPECT_GT(passing->bus.lateAccessPassedReads, 1000u);
  EXPECT_EQ(whole->bus.lateAccessPassedReads, 0u);
  EXPECT_GT(passing->bus.workRam[0] << 8 | passing->bus.workRam[1], 40) << "sweeps";
  auto again = boot(rom, false, true);
  auto ending = boot(rom, false, true);
  ending->runaheadPastStatusReads = false;
  EXPECT_TRUE(runPair(rom, again.get(), ending.get(), 20, 3, 12, 1));

  ZUDARODI_REQUIRE_TESTDATA(dir, "roms");
  uint32_t seed = 70;
  for (const char* name : {"projectmd", "dragons-castle", "minimusic-sample", "5stars"}) {
    SCOPED_TRACE(name);
    const auto path = dir / (std::string(name) + ".bin");
    auto on = boot(path, false, false);
    auto off = boot(path, false, false);
    off->bus.lateAccessPassesReads = false;
    EXPECT_TRUE(runPair(path, on.get(), off.get(), 90, 4, seed++, 1));
  }
}

TEST(VdpSyncDifferential, HomebrewRomsMatchTheExactSync) {
  ZUDARODI_REQUIRE_TESTDATA(dir, "roms");
  std::vector<std::filesystem::path> roms;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".bin") roms.push_back(entry.path());
  std::sort(roms.begin(), roms.end());
  ASSERT_FALSE(roms.empty());
  uint32_t seed = 24;
  for (const auto& rom : roms) {
    SCOPED_TRACE(rom.filename().string());
    EXPECT_TRUE(runSideBySide(rom, 120, 9, seed++));
    EXPECT_TRUE(runSideBySide(rom, 120, 9, seed++, false));
  }
}

// The renderer's whole-line passes (the plane reads taken at once, the
// planes drawn in one pass, the border reads in batches) against every line
// drawn span by span: with rich capture on, alone as the 32X keeps it and
// with exact provenance and pattern keys, every output plane alike after
// every frame.
TEST(VdpSyncDifferential, RichCaptureOfTheWholeLinePassesMatchesTheSpanRenderer) {
  ZUDARODI_REQUIRE_TESTDATA(dir, "roms");
  std::vector<std::filesystem::path> roms;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".bin") roms.push_back(entry.path());
  std::sort(roms.begin(), roms.end());
  ASSERT_FALSE(roms.empty());
  for (const auto& rom : roms) {
    for (const bool everything : {false, true}) {
      SCOPED_TRACE(rom.filename().string() + (everything ? ", every capture" : ", rich metadata"));
      std::unique_ptr<Genesis> pair[2];
      for (int i = 0; i < 2; ++i) {
        pair[i] = std::make_unique<Genesis>();
        pair[i]->vdp->forceExactRender = i == 1;
        pair[i]->requestCapture(Genesis::CaptureConsumer::Tests,
                                everything ? Genesis::CaptureRequest::all() : Genesis::CaptureRequest{true});
        ASSERT_TRUE(pair[i]->loadROM(rom.c_str()));
      }
      for (int f = 0; f < 60; ++f) {
        pair[0]->runFrame();
        pair[1]->runFrame();
        const std::string difference = firstOutputPlaneDifference(*pair[0]->vdp, *pair[1]->vdp);
        if (!difference.empty()) {
          ADD_FAILURE() << "frame " << f << ": " << difference;
          break;
        }
      }
    }
  }
}

}  // namespace
