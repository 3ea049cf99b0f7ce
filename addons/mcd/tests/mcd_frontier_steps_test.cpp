// The board's fast paths for a running sub CPU against the exact ones: the
// scheduler's frontier points run together (passing the points that would
// offer it nothing) against one step per point, the sub CPU's direct form
// (with the accesses it makes through its window's door) against every
// instruction under the transcript, and the Z80 running ahead beside it
// (its RAM writes handed to the board as the pieces pass them) against the
// Z80 kept to the pieces; the fast consoles' 68000 may also chain its
// instructions (beside a busy sub CPU keeping where each ends, the steps
// between them made after the chain). Every frame's state must be the same
// bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "addons/mcd/mcd_board.h"
#include "config/config_dir.h"
#include "machine/genesis.h"
#include "tests/support/temp_dir.h"
#include "tests/support/testdata.h"

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> program(const std::string& name) {
  return readFile(std::string(ZUDARODI_MCD_PROGRAM_DIR) + "/" + name + ".bin");
}

// A public cartridge by name or, for an empty name, the self-made main
// program `own`; empty where the test data is missing.
std::vector<uint8_t> cartridgeOr(const char* rom, const char* own) {
  if (!*rom) return program(own);
  const std::filesystem::path path = zudarodi::test::testdataPath(std::string("roms/") + rom + ".bin");
  return path.empty() ? std::vector<uint8_t>{} : readFile(path.string());
}

// A main-CPU image from reset, or a cartridge with `sub` running in PRG-RAM.
std::unique_ptr<Genesis> console(const std::vector<uint8_t>& rom, const std::string& sub, bool fast,
                                 uint8_t writeProtect = 0) {
  auto c = std::make_unique<Genesis>();
  c->runaheadBesideBusyBoard = fast;
  c->m68kChaining = fast;
  auto paths = [fast](MegaCdHardware& board) {
    board.mergeFrontierSteps = fast;
    board.subChaining = board.quietMarks = fast;
    board.sub.resumeState()->directFormAllowed = fast;
  };
  if (sub.empty()) {
    c->installMcdHardware(std::vector<uint8_t>(rom));
    paths(*c->megaCd);
    c->reset(ConsoleResetKind::PowerOn);
    return c;
  }
  if (!c->loadROMBytes(rom)) return nullptr;
  c->installMcdHardware(std::vector<uint8_t>(131072, 0xFF));
  MegaCdHardware& board = *c->megaCd;
  paths(board);
  board.prgRam.writeProtect = writeProtect;
  const std::vector<uint8_t> code = program(sub);
  std::copy(code.begin(), code.end(), board.prgRam.data.begin());
  board.gate.sres = true;
  board.gate.sbrq = false;
  board.sub.reset();
  return c;
}

void expectSameFrames(Genesis& fast, Genesis& exact, int frames, const std::string& what) {
  for (int f = 0; f < frames; ++f) {
    fast.runFrame();
    exact.runFrame();
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(fast.saveStateToBuffer(a, nullptr, false));
    ASSERT_TRUE(exact.saveStateToBuffer(b, nullptr, false));
    ASSERT_TRUE(a == b) << what << ": frame " << f;
  }
}

// The self-made programs cover interrupts offered at a step's start (the
// timer, a request the sub program unmasks itself, one waking STOP, one
// enabled for a few instructions while the Z80's RAM writes end most
// steps), word RAM handed over and swapped under a running sub CPU (its
// accesses then suspend), memory DMA and the comm words polled from both
// sides.
TEST(McdFrontierSteps, FastPathsLeaveEveryFrameAsTheExactOnes) {
  for (const char* name : {"main_pingpong", "main_handover", "main_swap", "main_stop", "main_timer",
                           "main_dma", "main_z80", "main_late_mask", "main_battery", "main_z80_marks"}) {
    const std::vector<uint8_t> image = program(name);
    ASSERT_EQ(image.size(), 131072u) << name;
    auto fast = console(image, "", true);
    auto exact = console(image, "", false);
    expectSameFrames(*fast, *exact, 12, name);
  }
}

// Beside a public cartridge whose Z80 and VDP accesses cut the frontier
// finely: busy loops of PRG-RAM, backup RAM and register accesses under a
// timer interrupt (once with the loop's variables write-protected), and the
// timer waking STOP.
TEST(McdFrontierSteps, FastPathsMatchTheExactOnesBesideACartridge) {
  ZUDARODI_REQUIRE_TESTDATA(path, "roms/projectmd.bin");
  const std::vector<uint8_t> rom = readFile(path);
  const struct {
    const char* sub;
    uint8_t writeProtect;  // x 512 bytes from 0; the variables are at $10000
  } cases[] = {{"sub_busy", 0},  {"sub_door", 0},      {"sub_door", 0x81},
               {"sub_timer", 0}, {"sub_late_mask", 0}, {"sub_poll", 0}};
  for (const auto& c : cases) {
    const std::string what = std::string(c.sub) + " protect " + std::to_string(c.writeProtect);
    auto fast = console(rom, c.sub, true, c.writeProtect);
    auto exact = console(rom, c.sub, false, c.writeProtect);
    ASSERT_TRUE(fast && exact) << what;
    expectSameFrames(*fast, *exact, 8, what);
  }
}

// Each of the busy sub CPU's own fast paths off against all on: several
// instructions per call against one a call, the frontier's points that
// pass once one has passed quietly against every point asked, a point
// passed with the level its step start would hand over against the step
// ending there, and the window's own PRG-RAM stores against the door's
// (once with the loop's variables write-protected). Beside the
// cartridge, the busy loops (door accesses in most instructions, a give-up
// after a door write in the same call) and the program polling the fader
// (which the peripherals' frontier moves) and the stopwatch between PRG-RAM
// work, with STOP and the timer's interrupt.
TEST(McdFrontierSteps, BusySubCpuFastPathsLeaveEveryFrameAsEachOneOff) {
  ZUDARODI_REQUIRE_TESTDATA(path, "roms/projectmd.bin");
  const std::vector<uint8_t> rom = readFile(path);
  struct Path {
    const char* name;
    bool MegaCdHardware::*flag;
    bool zudarodi::M68KResumeBus::*cpuFlag = nullptr;  // the sub CPU's, where flag is null
  };
  const Path paths[] = {{"chaining", &MegaCdHardware::subChaining},
                        {"deadline give-ups skipped", nullptr, &zudarodi::M68KResumeBus::deadlineSkips},
                        {"quiet points", &MegaCdHardware::quietMarks},
                        {"quiet points at once", &MegaCdHardware::quietMarksAtOnce},
                        {"step ends crossed", &MegaCdHardware::crossStepEnds},
                        {"levels handed over at points", &MegaCdHardware::deliverAtMarks},
                        {"PRG-RAM writes in the window", &MegaCdHardware::prgRamWindowWrites},
                        {"peripherals at once", &MegaCdHardware::peripheralsAtOnce}};
  const struct {
    const char* sub;
    uint8_t writeProtect;  // x 512 bytes from 0; the variables are at $10000
  } subs[] = {{"sub_poll", 0}, {"sub_busy", 0}, {"sub_door", 0}, {"sub_door", 0x81}, {"sub_late_mask", 0}};
  for (const Path& p : paths) {
    for (const auto& s : subs) {
      const char* sub = s.sub;
      const std::string what = std::string(p.name) + " " + sub + " protect " + std::to_string(s.writeProtect);
      auto fast = console(rom, sub, true, s.writeProtect);
      auto exact = console(rom, sub, true, s.writeProtect);
      ASSERT_TRUE(fast && exact) << what;
      if (p.flag) {
        (*exact->megaCd).*p.flag = false;
      } else {
        exact->megaCd->sub.resumeState()->*p.cpuFlag = false;
      }
      // Points meet interrupt entries under the transcript alone (the direct
      // form's give-up puts the CPU's level back): the hand-over is compared
      // with every entry there.
      if (p.flag == &MegaCdHardware::deliverAtMarks)
        fast->megaCd->subDirectInterrupts = exact->megaCd->subDirectInterrupts = false;
      expectSameFrames(*fast, *exact, 12, what);
      if (HasFatalFailure()) return;
      if (p.flag == &MegaCdHardware::subChaining) {
        EXPECT_GT(fast->megaCd->sub.resumeState()->chainedRuns, 20000u) << what;
        EXPECT_EQ(exact->megaCd->sub.resumeState()->chainedRuns, 0u) << what;
      }
      if (p.cpuFlag == &zudarodi::M68KResumeBus::deadlineSkips) {
        EXPECT_GT(fast->megaCd->sub.resumeState()->directSkips,
                  exact->megaCd->sub.resumeState()->directSkips + 2000)
            << what;
      }
      if (p.flag == &MegaCdHardware::prgRamWindowWrites) {
        if (!s.writeProtect) {
          EXPECT_GT(fast->megaCd->sub.resumeState()->directWindowWrites, 20000u) << what;
        }
        EXPECT_EQ(exact->megaCd->sub.resumeState()->directWindowWrites, 0u) << what;
      }
      if (p.flag == &MegaCdHardware::crossStepEnds) {
        EXPECT_GT(fast->megaCd->stepEndCrossings, 2000u) << what;
        EXPECT_GT(fast->megaCd->stepEndCrossingsUndone, 0u) << what;
        EXPECT_EQ(exact->megaCd->stepEndCrossings, 0u) << what;
      }
      // The timer's interrupt entries meet points before their acknowledge
      // (sub_late_mask takes its interrupts where no point falls).
      if (p.flag == &MegaCdHardware::deliverAtMarks) {
        if (sub != std::string("sub_late_mask")) {
          EXPECT_GT(fast->megaCd->marksDelivered, 1000u) << what;
        }
        EXPECT_EQ(exact->megaCd->marksDelivered, 0u) << what;
      }
    }
  }
  // The poll program went round: fader ramps waited out, STOPs woken.
  auto poll = console(rom, "sub_poll", true);
  for (int f = 0; f < 12; ++f) poll->runFrame();
  // A round is a ramp of 64 x 1,100 ticks: 12 frames hold at most 142.
  EXPECT_GT(poll->megaCd->gate.status[0], 100);   // rounds
  EXPECT_GT(poll->megaCd->gate.status[2], 1000);  // timer interrupts
}

// The interrupt entries the direct form takes (the acknowledge through the
// door) against every entry under the transcript, with the frontier's points
// handing levels over and without (a point the entry meets before its
// acknowledge ends the step there, and most entries cross that step end
// before the acknowledge). The busy loops with the timer, and the program
// woken from STOP whose handler enables a pending request.
TEST(McdFrontierSteps, InterruptEntriesInTheDirectFormLeaveEveryFrameAsTheTranscript) {
  ZUDARODI_REQUIRE_TESTDATA(path, "roms/projectmd.bin");
  const std::vector<uint8_t> rom = readFile(path);
  for (const bool handOver : {true, false}) {
    for (const char* sub : {"sub_busy", "sub_door", "sub_late_mask"}) {
      const std::string what = std::string(sub) + (handOver ? "" : ", no hand-over at points");
      auto direct = console(rom, sub, true);
      auto transcript = console(rom, sub, true);
      ASSERT_TRUE(direct && transcript) << what;
      transcript->megaCd->subDirectInterrupts = false;
      direct->megaCd->deliverAtMarks = transcript->megaCd->deliverAtMarks = handOver;
      expectSameFrames(*direct, *transcript, 12, what);
      if (HasFatalFailure()) return;
      if (sub != std::string("sub_late_mask")) {
        EXPECT_GT(direct->megaCd->sub.resumeState()->directAcknowledges, 1000u) << what;
      }
      EXPECT_EQ(transcript->megaCd->sub.resumeState()->directAcknowledges, 0u) << what;
    }
  }
}

// The Z80 running ahead beside a busy sub CPU, alone against the Z80 kept
// to the pieces: every frame's state the same bytes, with run-aheads made
// (and, on the cartridges, the main CPU's direct form reading ROM and work
// RAM, and the VDP's status through its door, inside them, as the pieces'
// main CPU does not). Cartridges whose Z80 programs
// write their RAM, beside sub programs whose interrupts are offered at step starts; and the self-made program
// whose sub CPU takes a request only where a step ends, with the Z80 writing its RAM (the main CPU idles in
// long divisions, so most steps end at those writes).
TEST(McdFrontierSteps, Z80RunaheadBesideABusySubCpuLeavesEveryStateAsThePieces) {
  struct Case {
    const char* rom;  // empty: main_z80_marks as the BIOS
    const char* sub;
    bool pollsStatus;
  };
  const Case cases[] = {{"projectmd", "sub_busy", true},
                        {"minimusic-sample", "sub_timer", false},
                        {"miniplanets", "sub_door", false},
                        {"", "", false}};
  for (const Case& k : cases) {
    const std::vector<uint8_t> rom = cartridgeOr(k.rom, "main_z80_marks");
    if (rom.empty()) GTEST_SKIP() << "test data missing: " << k.rom;
    std::unique_ptr<Genesis> consoles[2];
    for (int i = 0; i < 2; ++i) {
      consoles[i] = console(rom, k.sub, true);
      ASSERT_TRUE(consoles[i]) << k.rom << " " << k.sub;
    }
    consoles[1]->runaheadBesideBusyBoard = false;
    const std::string what = std::string(*k.rom ? k.rom : "main_z80_marks") + " " + k.sub;
    expectSameFrames(*consoles[0], *consoles[1], 30, what);
    if (HasFatalFailure()) return;
    EXPECT_GT(consoles[0]->unseenRunaheadCount, 1000u) << what;
    EXPECT_EQ(consoles[1]->unseenRunaheadCount, 0u) << what;
    // main_z80_marks runs from the BIOS window, which the direct form does
    // not read.
    if (*k.rom) {
      EXPECT_GT(consoles[0]->m68k.resumeState()->directRuns,
                consoles[1]->m68k.resumeState()->directRuns + 10000)
          << what;
    }
    // projectmd polls the VDP's status, and the door serves those reads.
    if (k.pollsStatus) {
      EXPECT_GT(consoles[0]->bus.statusDoorReads, 10000u) << what;
    }
  }
}

// The Z80's run-ahead beside a busy sub CPU going on past the YM2612's
// status reads (each read's mark handed to the board as the settled position
// passes it, polling loops folded), against a run-ahead ending at every
// read; and the main CPU's direct form reading past such a read (passing it
// and the marks on the way itself), against those reads going the whole
// way: every frame's state the same bytes. The cartridges' sound drivers
// poll the status beside the busy loop, the timer and the door programs; the
// self-made program's Z80 polls it in a tight loop while the sub CPU takes a
// request only where a step ends.
TEST(McdFrontierSteps, StatusReadsAheadBesideABusySubCpuLeaveEveryStateAsRunAheadsEndingThere) {
  const struct {
    const char* rom;  // empty: main_z80_status as the BIOS
    const char* sub;
  } cases[] = {
      {"projectmd", "sub_busy"}, {"minimusic-sample", "sub_timer"}, {"miniplanets", "sub_door"}, {"", ""}};
  for (const auto& k : cases) {
    const std::vector<uint8_t> rom = cartridgeOr(k.rom, "main_z80_status");
    if (rom.empty()) GTEST_SKIP() << "test data missing: " << k.rom;
    for (const bool readsAhead : {false, true}) {
      auto fast = console(rom, k.sub, true);
      auto slow = console(rom, k.sub, true);
      const std::string what = std::string(*k.rom ? k.rom : "main_z80_status") + " " + k.sub +
                               (readsAhead ? ", late reads the whole way" : ", run-aheads ending at reads");
      ASSERT_TRUE(fast && slow) << what;
      if (readsAhead) {
        slow->bus.lateAccessBesideBusyBoardAllowed = false;
      } else {
        slow->statusReadsBesideBusyBoard = false;
      }
      expectSameFrames(*fast, *slow, 30, what);
      if (HasFatalFailure()) return;
      EXPECT_GT(fast->aheadReadsPassed, 1000u) << what;
      if (readsAhead) {
        // The self-made main program reads no memory past the reads.
        if (*k.rom) {
          EXPECT_GT(fast->bus.lateAccessPassedReads, 1000u) << what;
        }
        EXPECT_EQ(slow->bus.lateAccessPassedReads, 0u) << what;
      } else {
        EXPECT_EQ(slow->aheadReadsPassed, 0u) << what;
      }
    }
  }
}

// Beside a busy sub CPU, a VDP status read the VDP's status cannot have
// changed by goes through the main CPU's direct-form door too, inside the
// Z80's unseen run-ahead (its RAM writes handed to the board as the settled
// position passes them, the door's read among the accesses it settles to).
// Against every status read going the whole way through the bus: every
// frame's state the same bytes. The console's status-polling programs (24
// overlapping sprites raising both sprite flags inside lines; H/V counter and
// status reads in instructions that give up at a store) beside the busy loop
// and the timer program.
TEST(McdFrontierSteps, StatusReadsThroughTheDoorBesideABusySubCpuLeaveEveryStateAsTheBus) {
  for (const char* name : {"status_poll", "status_poll_undo"}) {
    const std::vector<uint8_t> rom =
        readFile(std::string(ZUDARODI_CONSOLE_ROM_DIR) + "/console_rom_" + name + ".bin");
    ASSERT_FALSE(rom.empty()) << name;
    for (const char* sub : {"sub_busy", "sub_timer"}) {
      const std::string what = std::string(name) + " " + sub;
      auto door = console(rom, sub, true);
      auto bus = console(rom, sub, true);
      ASSERT_TRUE(door && bus) << what;
      bus->bus.statusDoorAllowed = false;
      expectSameFrames(*door, *bus, 30, what);
      if (HasFatalFailure()) return;
      EXPECT_GT(door->bus.statusDoorReads, 10000u) << what;
      EXPECT_GT(door->unseenRunaheadCount, 1000u) << what;
    }
  }
}

// The main CPU's chain beside a busy sub CPU (the frontier's steps between
// its instructions, the folded status polls' among them, made after it, each
// where it fell, with the Z80's RAM writes of its run-ahead among them)
// against one instruction a call: cartridges whose Z80 writes its RAM and
// whose main CPU polls the VDP's status, beside the busy loops, the timer
// program and the ones whose sub CPU takes a request only where a step
// starts (the drive's host clock enabled a few instructions at a time); and
// the self-made program whose main CPU idles in long divisions while the Z80
// writes.
TEST(McdFrontierSteps, MainCpuChainBesideABusySubCpuLeavesEveryStateAsOneInstructionACall) {
  struct Case {
    const char* rom;  // empty: main_z80_marks as the BIOS
    const char* sub;
  };
  const Case cases[] = {{"projectmd", "sub_hock_window"},
                        {"projectmd", "sub_busy"},
                        {"projectmd", "sub_late_mask"},
                        {"projectmd", "sub_poll"},
                        {"minimusic-sample", "sub_timer"},
                        {"miniplanets", "sub_door"},
                        {"sgdk-starfield-donut", "sub_hock_window"},
                        {"", ""}};
  for (const Case& k : cases) {
    const std::vector<uint8_t> rom = cartridgeOr(k.rom, "main_z80_marks");
    if (rom.empty()) GTEST_SKIP() << "test data missing: " << k.rom;
    const std::string what = std::string(*k.rom ? k.rom : "main_z80_marks") + " " + k.sub;
    auto chained = console(rom, k.sub, true);
    auto single = console(rom, k.sub, true);
    ASSERT_TRUE(chained && single) << what;
    single->m68kChainBesideBusyBoard = false;
    expectSameFrames(*chained, *single, 20, what);
    if (HasFatalFailure()) return;
    if (*k.rom) {
      EXPECT_GT(chained->m68k.resumeState()->chainedRuns, single->m68k.resumeState()->chainedRuns + 5000)
          << what;
    }
    // The host clock's requests were taken, each where a step started.
    if (k.sub == std::string("sub_hock_window")) {
      EXPECT_GT(chained->megaCd->prgRam.data[0x10001], 20) << what;
    }
    // projectmd's status polls fold inside the chain.
    if (k.rom == std::string("projectmd")) {
      EXPECT_GT(chained->m68k.resumeState()->foldedPasses, 1000u) << what;
      EXPECT_EQ(single->m68k.resumeState()->foldedPasses, 0u) << what;
    }
  }
}

// Beside the memory DMA and a disc-fed decoder: the stream program kept busy
// (stream_busy_sub: its loop runs between sectors and while each transfer
// runs, under the timer's interrupt and the decoder's), booted from a disc by
// the test boot ROM, with each busy-sub fast path off against all on, and all
// on against the exact paths: every frame's state the same bytes.
TEST(McdFrontierSteps, BusySubCpuBesideTheDmaAndTheDecoderLeavesEveryFrameAsTheExactPaths) {
  namespace fs = std::filesystem;
  zudarodi::test::TempDir dir;
  const std::string savedConfig = configDirOverride;
  configDirOverride = (dir.path() / "config").string();
  const std::string programs = ZUDARODI_MCD_PROGRAM_DIR;
  const fs::path folder = dir.path() / "disc";
  const std::string command = std::string(ZUDARODI_PYTHON) + " '" + ZUDARODI_MAKE_TEST_DISCS + "' '" +
                              folder.string() + "' --main '" + programs + "/stream_busy_main.bin' --sub '" +
                              programs + "/stream_busy_sub.bin' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  auto boot = [&folder](void (*set)(MegaCdHardware&)) {
    auto g = std::make_unique<Genesis>();
    g->setMcdBiosDirectory(std::string(ZUDARODI_MCD_BOOT_ROM_DIR) + "/mcd_test_boot_rom_us.bin");
    EXPECT_TRUE(g->loadDiscAndBoot((folder / "disc.cue").string(), std::nullopt, VideoStandardMode::Auto))
        << g->loadError;
    if (g->megaCd) set(*g->megaCd);
    return g;
  };
  const struct {
    const char* what;
    void (*set)(MegaCdHardware&);
  } cases[] = {
      {"exact paths",
       [](MegaCdHardware& b) {
         b.mergeFrontierSteps = b.subChaining = b.quietMarks = b.crossStepEnds = false;
         b.sub.resumeState()->directFormAllowed = false;
       }},
      {"chaining off", [](MegaCdHardware& b) { b.subChaining = false; }},
      {"quiet points off", [](MegaCdHardware& b) { b.quietMarks = false; }},
      {"quiet points one at a time", [](MegaCdHardware& b) { b.quietMarksAtOnce = false; }},
      {"step ends not crossed", [](MegaCdHardware& b) { b.crossStepEnds = false; }},
      {"levels not handed over at points", [](MegaCdHardware& b) { b.deliverAtMarks = false; }},
      {"PRG-RAM writes through the door", [](MegaCdHardware& b) { b.prgRamWindowWrites = false; }},
      {"peripherals through the loop", [](MegaCdHardware& b) { b.peripheralsAtOnce = false; }},
      {"interrupt entries under the transcript", [](MegaCdHardware& b) { b.subDirectInterrupts = false; }},
  };
  for (const auto& c : cases) {
    auto fast = boot([](MegaCdHardware&) {});
    auto exact = boot(c.set);
    ASSERT_TRUE(fast->megaCd && exact->megaCd) << c.what;
    expectSameFrames(*fast, *exact, 150, c.what);
    if (HasFatalFailure()) break;
    const MegaCdHardware& b = *fast->megaCd;
    EXPECT_GT(b.gate.status[2], 40) << c.what;  // sectors moved
    EXPECT_GT(b.stepEndCrossings, 1000u) << c.what;
    EXPECT_GT(b.marksDelivered, 2000u) << c.what;  // entries under the transcript meet them
    EXPECT_GT(b.sub.resumeState()->directAcknowledges, 1000u) << c.what;
  }
  configDirOverride = savedConfig;
}

}  // namespace
