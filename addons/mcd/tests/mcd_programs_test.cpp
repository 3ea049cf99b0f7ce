// Self-made main-CPU images (stand-ins for a BIOS) and sub programs run on
// the whole console; results come back through the gate array's words.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "addons/mcd/mcd_board.h"
#include "machine/genesis.h"
#include "state/state_visitor.h"
#include "tests/support/testdata.h"
#include "video/vdp.h"

namespace {

std::vector<uint8_t> subProgram(const std::string& name) {
  std::ifstream in(std::string(ZUDARODI_MCD_PROGRAM_DIR) + "/" + name + ".bin", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<Genesis> boot(const std::string& mainImage, int frames) {
  auto console = std::make_unique<Genesis>();
  std::vector<uint8_t> bios = subProgram(mainImage);
  EXPECT_EQ(bios.size(), 131072u) << mainImage;
  console->installMcdHardware(std::move(bios));
  console->reset(ConsoleResetKind::PowerOn);
  for (int i = 0; i < frames; ++i) console->runFrame();
  return console;
}

uint16_t peek(const Genesis& console, uint32_t address) {
  return console.bus.debugPeek16(address);
}

TEST(McdPrograms, ThousandCommandStatusRoundTrips) {
  auto console = boot("main_pingpong", 60);
  EXPECT_EQ(peek(*console, 0xA12012), 1000);
  EXPECT_EQ(peek(*console, 0xA12020), 1000);
}

TEST(McdPrograms, SubCpuSuspendedOnWordRamReadsWhatMainWroteBeforeDmna) {
  auto console = boot("main_handover", 30);
  EXPECT_EQ(peek(*console, 0xA12020), 2);
  EXPECT_EQ(peek(*console, 0xA12012), 0x1234);
  EXPECT_FALSE(console->megaCd->wordRam.mainOwns);
}

TEST(McdPrograms, OneMegSwapShowsEachCpuTheOthersBank) {
  auto console = boot("main_swap", 30);
  EXPECT_EQ(peek(*console, 0xA12020), 2);
  EXPECT_EQ(peek(*console, 0xA12012), 0xAAAA);  // the main CPU read the sub CPU's old bank
  EXPECT_EQ(peek(*console, 0xA12022), 0x5555);  // and the other way round
}

TEST(McdPrograms, StoppedSubCpuWokenByMainLevelTwo) {
  auto console = boot("main_stop", 30);
  EXPECT_EQ(peek(*console, 0xA12020), 2);
  EXPECT_EQ(peek(*console, 0xA12026), 0xBEEF);
}

TEST(McdPrograms, TimerNineCountsOnePerFifteenThousandThreeHundredSixtyTicks) {
  auto console = boot("main_timer", 100);
  const int frames = peek(*console, 0xA12012);
  const int ticks = peek(*console, 0xA12024);
  ASSERT_GE(frames, 98);
  // An NTSC frame is 262 x 3,420 master clocks = 896,040 x 2,000,000 /
  // 2,147,727 ticks; the timer interrupts every (9 + 1) x 1,536 ticks.
  const double perFrame = 896040.0 * 2000000.0 / 2147727.0 / 15360.0;
  EXPECT_NEAR(ticks, frames * perFrame, 2.0 + perFrame) << frames << " frames";
  EXPECT_NEAR(double(ticks) / frames, perFrame, 0.6);
}

TEST(McdPrograms, VdpDmaFromWordRamTakesTheWordTwoBytesBelow) {
  auto console = boot("main_dma", 3);
  EXPECT_EQ(peek(*console, 0xA12010), 0x1111);
  EXPECT_EQ(peek(*console, 0xA12012), 0x2222);
}

TEST(McdPrograms, Z80ReadsPrgRamThroughItsBankWindow) {
  auto console = boot("main_z80", 5);
  EXPECT_EQ(peek(*console, 0xA12010), 0x0067);
}

// A source the sub program enables while it is already pending is offered
// at the start of the board's next step, and the board's steps end wherever
// the main CPU's instructions end (a DBRA loop here, 16 sub CPU cycles a
// pass): one ends inside the handler's last two instructions (40 cycles),
// so the request is taken before the first pass.
TEST(McdPrograms, RequestEnabledByTheSubProgramIsTakenAtTheNextStep) {
  auto console = boot("main_late_mask", 10);
  EXPECT_EQ(peek(*console, 0xA12020), 2);
  EXPECT_EQ(peek(*console, 0xA12012), 0);
}

// A state of a console without the board does not load into one with it,
// which keeps running with its board.
TEST(McdPrograms, StateWithoutTheBoardIsRefused) {
  Genesis plain;
  std::vector<uint8_t> state;
  ASSERT_TRUE(plain.saveStateToBuffer(state, nullptr, false));
  auto console = boot("main_pingpong", 2);
  std::vector<uint8_t> out;
  EXPECT_TRUE(console->saveStateToBuffer(out, nullptr, false));
  EXPECT_FALSE(console->loadStateFromBytesWithPreflight(state.data(), state.size(), false, 0));
  EXPECT_EQ(console->stateLoadError,
            "Save state cartridge board mismatch (state for plain cartridge, running Mega-CD)");
  ASSERT_NE(console->megaCd, nullptr);
  for (int i = 0; i < 58; ++i) console->runFrame();
  EXPECT_EQ(peek(*console, 0xA12012), 1000);
}

// ---------------------------------------------------------------------------
// The console's fast paths with the board against the exact ones: the board
// following every frontier step at once, the VDP brought up after every
// instruction, the Z80 never running ahead, both 68000s under their
// transcripts for every instruction and every main CPU access going the
// whole way through the bus.
// Every frame's state must be the same bytes.

void forceExactPaths(Genesis& console) {
  console.exactVdpSync = true;
  console.z80RunaheadEnabled = false;
  console.bus.directWindowAllowed = false;
  console.m68k.resumeState()->directFormAllowed = false;
  if (MegaCdHardware* board = console.megaCd) {
    board->lazyFrontier = false;
    board->clockOnlyStretches = false;
    board->sub.resumeState()->directFormAllowed = false;
  }
}

// A cartridge with the board beside it; with `sub` named, the sub CPU runs
// that PRG-RAM program from reset, else it stays held in reset.
std::unique_ptr<Genesis> besideTheBoard(const std::vector<uint8_t>& rom, const char* sub) {
  auto c = std::make_unique<Genesis>();
  if (!c->loadROMBytes(rom)) return nullptr;
  c->installMcdHardware(std::vector<uint8_t>(131072, 0xFF));
  if (*sub) {
    const std::vector<uint8_t> program = subProgram(sub);
    if (program.empty()) return nullptr;
    MegaCdHardware& board = *c->megaCd;
    std::copy(program.begin(), program.end(), board.prgRam.data.begin());
    board.gate.sres = true;
    board.gate.sbrq = false;
    board.sub.reset();
  }
  return c;
}

// The board's own clocks at work beside a held or stopped sub CPU: its
// timer counting (its interrupt left as the caller sets it), the fader
// stepping from 0 (a step per 1,100 ticks: about 6 frames to 0x180) and PCM
// channel 0 looping a square wave.
void setTheBoardsClocksGoing(MegaCdHardware& board) {
  board.gate.timer = 3;
  board.cdd.faderTarget = 0x180;
  board.pcm.on = true;
  McdPcm::Channel& ch = board.pcm.channels[0];
  ch.enabled = true;
  ch.env = ch.pan = 0xFF;
  ch.fd = 0x0500;
  for (int i = 0; i < 64; ++i) board.pcm.waveRam[size_t(i)] = i < 32 ? 0xF0 : 0x70;
  board.pcm.waveRam[64] = 0xFF;  // the loop back to 0
}

void expectSameStates(Genesis& fast, Genesis& exact, int frames, const std::string& what) {
  for (int f = 0; f < frames; ++f) {
    fast.runFrame();
    exact.runFrame();
    if (f % 4 != 3) continue;
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(fast.saveStateToBuffer(a, nullptr, false));
    ASSERT_TRUE(exact.saveStateToBuffer(b, nullptr, false));
    ASSERT_TRUE(a == b) << what << ": frame " << f;
  }
}

TEST(McdPrograms, FastPathsLeaveEveryFrameAsTheExactOnes) {
  for (const char* name : {"main_pingpong", "main_handover", "main_swap", "main_stop", "main_timer",
                           "main_dma", "main_z80", "main_late_mask"}) {
    auto fast = boot(name, 0);
    auto exact = boot(name, 0);
    forceExactPaths(*exact);
    expectSameStates(*fast, *exact, 12, name);
  }
}

// A public cartridge with the board beside it: the sub CPU held in reset,
// waiting in STOP, or running a loop of PRG-RAM and register accesses with
// a timer interrupt.
TEST(McdPrograms, FastPathsMatchTheExactOnesBesideACartridge) {
  ZUDARODI_REQUIRE_TESTDATA(path, "roms/miniplanets.bin");
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (const char* sub : {"", "sub_stop", "sub_busy"}) {
    std::unique_ptr<Genesis> consoles[2];
    for (auto& c : consoles) {
      c = besideTheBoard(rom, sub);
      ASSERT_TRUE(c) << sub;
    }
    forceExactPaths(*consoles[1]);
    expectSameStates(*consoles[0], *consoles[1], 24, *sub ? sub : "held in reset");
  }
}

// Beside a board whose sub CPU is held in reset, the steps between two
// sector ticks run as one while only the PCM clock's divider ticks: its
// stopwatch, the timer raising its interrupt flag and a PCM channel playing
// a loop (keyed off over frames 16-27, its output draining), with the fader
// stepping to its target on the way and the drive's sector clock ending
// each stretch; and the lines where the board is silent pass it by.
// Against every divider tick ending a step and every sample asking the
// board: every frame's state the same bytes and the same sound.
TEST(McdPrograms, HeldBoardsClockStretchesLeaveEveryFrameAsItsSteps) {
  ZUDARODI_REQUIRE_TESTDATA(path, "roms/miniplanets.bin");
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::unique_ptr<Genesis> consoles[2];
  for (auto& c : consoles) {
    c = besideTheBoard(rom, "");
    ASSERT_TRUE(c);
    setTheBoardsClocksGoing(*c->megaCd);
    c->megaCd->gate.interruptMask = 0x08;
  }
  consoles[1]->megaCd->clockOnlyStretches = false;
  consoles[1]->mcdSilentLinesPassed = false;
  for (int f = 0; f < 40; ++f) {
    std::vector<uint8_t> a, b;
    for (auto& c : consoles) {
      if (f == 16 || f == 28) c->megaCd->pcm.channels[0].enabled = f == 28;
      c->runFrame();
    }
    ASSERT_TRUE(consoles[0]->saveStateToBuffer(a, nullptr, false));
    ASSERT_TRUE(consoles[1]->saveStateToBuffer(b, nullptr, false));
    ASSERT_TRUE(a == b) << "frame " << f;
    const auto x = consoles[0]->frameAudio(), y = consoles[1]->frameAudio();
    ASSERT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end())) << "frame " << f;
  }
  const MegaCdHardware& board = *consoles[0]->megaCd;
  EXPECT_TRUE(board.gate.level3Pending) << "the timer ran";
  EXPECT_EQ(board.cdd.faderVolume, board.cdd.faderTarget);
  EXPECT_NE(board.pcm.channels[0].address, 0u);
  EXPECT_GT(board.clockOnlyStretchCount, 5000u);
  EXPECT_EQ(consoles[1]->megaCd->clockOnlyStretchCount, 0u);
}

// A cartridge whose Z80 reads the YM2612's status in a loop (so every
// run-ahead stops inside an instruction, before its read) while the 68000
// reads ROM in a loop whose accesses fall on every phase of the Z80's clock;
// with `wakeSubCpu` it sends the sub CPU a level 2 request every 16 passes,
// with `z80ReadsRom` the Z80 also reads the 68000's ROM through its bank
// window on every pass (each read holding the 68000's bus) and the 68000
// reads the VDP's status before a fetch in one instruction.
// With `z80WritesYm` the Z80 instead selects a YM2612 register after each
// status read (its run-ahead stops inside that instruction, before the
// write, and the next reads meet the write in the chip's pipeline).
std::vector<uint8_t> z80StatusLoopCartridge(bool wakeSubCpu = false, bool z80ReadsRom = false,
                                            bool z80WritesYm = false) {
  std::vector<uint8_t> rom(0x2000, 0);
  size_t at = 0x200;
  auto word = [&](uint16_t w) {
    rom[at++] = uint8_t(w >> 8);
    rom[at++] = uint8_t(w);
  };
  auto moveWord = [&](uint16_t value, uint32_t address) {  // move.w #value,address
    word(0x33FC), word(value), word(uint16_t(address >> 16)), word(uint16_t(address));
  };
  rom[2] = 0xFF, rom[3] = 0xFE;  // stack at $FFFE; start at $200
  rom[6] = 0x02;
  moveWord(0x0100, 0xA11200);  // Z80 out of reset
  moveWord(0x0100, 0xA11100);  // and its bus requested
  const size_t wait = at;
  word(0x0839), word(0), word(0x00A1), word(0x1100);  // btst #0,$A11100
  word(uint16_t(0x6600 | uint8_t(wait - (at + 2))));  // bne.s wait
  // ld a,($4000); jr -5, or ld a,($4000); ld a,($8000); jr -8, or
  // ld a,($4000); ld a,$22; ld ($4000),a; jr -10
  const std::vector<uint8_t> z80 =
      z80ReadsRom   ? std::vector<uint8_t>{0x3A, 0x00, 0x40, 0x3A, 0x00, 0x80, 0x18, 0xF8}
      : z80WritesYm ? std::vector<uint8_t>{0x3A, 0x00, 0x40, 0x3E, 0x22, 0x32, 0x00, 0x40, 0x18, 0xF6}
                    : std::vector<uint8_t>{0x3A, 0x00, 0x40, 0x18, 0xFB};
  for (size_t i = 0; i < z80.size(); ++i)
    word(0x13FC), word(z80[i]), word(0x00A0), word(uint16_t(i));  // move.b #byte,$A0000i
  moveWord(0, 0xA11200);
  moveWord(0, 0xA11100);
  moveWord(0x0100, 0xA11200);
  const size_t loop = at;
  if (wakeSubCpu) word(0x7E0F);  // moveq #15,d7
  const size_t pass = at;
  word(0x41F9), word(0), word(0x1000);                        // lea $1000,a0
  word(0x3010), word(0x4E71);                                 // move.w (a0),d0; nop
  word(0x2418), word(0xD240);                                 // move.l (a0)+,d2; add.w d0,d1
  word(0x3010);                                               // move.w (a0),d0
  if (z80ReadsRom) word(0x3639), word(0x00C0), word(0x0004);  // move.w $C00004,d3
  if (wakeSubCpu) {
    word(0x51CF), word(uint16_t(pass - at));  // dbra d7,pass
    moveWord(0x0101, 0xA12000);               // level 2 to the sub CPU
  }
  word(uint16_t(0x6000 | uint8_t(loop - (at + 2))));  // bra.s loop
  return rom;
}

// The Z80's whole stage at each line start (its registers and the stage of
// an instruction in progress) as a state taken there would record it.
struct LineStages {
  struct Line {
    int number;
    std::string bytes;
    bool operator==(const Line&) const = default;
  };
  Genesis* console = nullptr;
  std::vector<Line> lines;
  static void hook(void* self) {
    auto& s = *static_cast<LineStages*>(self);
    std::ostringstream out;
    state_visitor::StreamWriter<std::endian::big> w{out};
    w(s.console->z80);
    s.lines.push_back({s.console->vdp->lineNumber, out.str()});
  }
};

// Where two runs' line stages first part: the line and the byte.
std::string firstDifference(const std::vector<LineStages::Line>& a, const std::vector<LineStages::Line>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    size_t at = 0;
    while (at < a[i].bytes.size() && at < b[i].bytes.size() && a[i].bytes[at] == b[i].bytes[at]) ++at;
    return "line " + std::to_string(a[i].number) + ", byte " + std::to_string(at);
  }
  return "the number of lines";
}

// Both consoles run `frames` frames: each frame's state the same bytes and
// every line's Z80 stage the same.
void expectSameStatesAndLines(std::unique_ptr<Genesis> (&consoles)[2], int frames, const std::string& what) {
  LineStages stages[2];
  for (int i = 0; i < 2; ++i) {
    stages[i].console = consoles[i].get();
    consoles[i]->scanlineHook = &LineStages::hook;
    consoles[i]->scanlineHookContext = &stages[i];
  }
  struct Unhook {  // the stages end with this call, however it returns
    std::unique_ptr<Genesis> (&consoles)[2];
    ~Unhook() {
      for (auto& c : consoles) c->scanlineHook = nullptr;
    }
  } unhook{consoles};
  for (int f = 0; f < frames; ++f) {
    std::vector<uint8_t> a, b;
    for (int i = 0; i < 2; ++i) consoles[i]->runFrame();
    ASSERT_TRUE(consoles[0]->saveStateToBuffer(a, nullptr, false));
    ASSERT_TRUE(consoles[1]->saveStateToBuffer(b, nullptr, false));
    ASSERT_TRUE(a == b) << what << ": frame " << f;
    ASSERT_TRUE(stages[0].lines == stages[1].lines)
        << what << ": frame " << f << ", " << firstDifference(stages[0].lines, stages[1].lines);
    stages[0].lines.clear(), stages[1].lines.clear();
  }
}

// The Z80 running ahead unseen beside the board (its sub CPU held in reset
// or waiting in STOP), with the 68000 reading ROM and work RAM from its
// direct window up to where the Z80 has run to, against the Z80 kept to the
// pieces the 68000's accesses cut: every frame's state the same bytes and
// every line's Z80 stage the same (a frame ends on few of the lines where a
// window access starts the last piece), and the run-ahead counters
// untouched. Cartridges whose Z80 programs run.
TEST(McdPrograms, UnseenZ80RunaheadLeavesEveryStateAsThePieces) {
  for (const char* name : {"z80 status loop", "minimusic-sample", "projectmd", "miniplanets"})
    for (const char* sub : {"", "sub_stop"}) {
      std::vector<uint8_t> rom;
      if (std::string(name) == "z80 status loop") {
        rom = z80StatusLoopCartridge();
      } else {
        ZUDARODI_REQUIRE_TESTDATA(path, std::string("roms/") + name + ".bin");
        std::ifstream in(path, std::ios::binary);
        rom.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      std::unique_ptr<Genesis> consoles[2];
      for (auto& c : consoles) {
        c = besideTheBoard(rom, sub);
        ASSERT_TRUE(c) << name << " " << sub;
      }
      consoles[1]->unseenRunaheadEnabled = false;
      expectSameStatesAndLines(consoles, 90, std::string(name) + " " + sub);
      if (HasFatalFailure()) return;
      EXPECT_GT(consoles[0]->unseenRunaheadCount, 1000u) << name << " " << sub;
      EXPECT_EQ(consoles[1]->unseenRunaheadCount, 0u) << name << " " << sub;
      EXPECT_EQ(consoles[0]->runaheadCount + consoles[0]->settleCount, 0u) << name << " " << sub;
    }
}

// Beside a board whose sub CPU is held in reset or sleeps in STOP, a VDP
// status read the VDP's status cannot have changed by goes through the
// 68000's direct-form door, counted as the window's last access, while the
// Z80 runs ahead unseen; and the 68000 runs several direct-form
// instructions in one call (the steps between them merged, the sound side
// settled to the last one's last access), folding the passes of a status
// polling loop (the last pass's branch noted as the last access, none
// reaching past the window's ROM bound). Against every status read going
// the whole way through the bus and one instruction per call: every frame's
// state the same bytes and every line's Z80 stage the same, with the door
// serving the reads, instructions chained and polls folded. The console's
// status polling programs (24 overlapping sprites raising both sprite flags
// inside lines; H/V counter and status reads in instructions that give up
// at a store; loops waiting on each status bit) and the V-blank polls of
// two cartridges.
TEST(McdPrograms, StatusReadsThroughTheDoorBesideAQuietBoardLeaveEveryStateAsTheBus) {
  struct Cartridge {
    const char* name;
    bool selfMade;
    bool folds;  // it waits in a loop the 68000 folds
  };
  for (const Cartridge& cart :
       {Cartridge{"status_poll", true, false}, Cartridge{"status_poll_undo", true, false},
        Cartridge{"status_wait", true, true}, Cartridge{"projectmd", false, true},
        Cartridge{"sgdk-hilight-shadow", false, false}})
    for (const char* sub : {"", "sub_stop"}) {
      const char* name = cart.name;
      std::string path = std::string(ZUDARODI_CONSOLE_ROM_DIR) + "/console_rom_" + name + ".bin";
      if (!cart.selfMade) {
        ZUDARODI_REQUIRE_TESTDATA(rom, std::string("roms/") + name + ".bin");
        path = rom;
      }
      std::ifstream in(path, std::ios::binary);
      const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      std::unique_ptr<Genesis> consoles[2];
      for (auto& c : consoles) {
        c = besideTheBoard(rom, sub);
        ASSERT_TRUE(c) << name << " " << sub;
      }
      consoles[1]->bus.statusDoorAllowed = false;
      consoles[1]->m68kChaining = false;
      expectSameStatesAndLines(consoles, 60, std::string(name) + " " + sub);
      if (HasFatalFailure()) return;
      EXPECT_GT(consoles[0]->bus.statusDoorReads, 10000u) << name << " " << sub;
      EXPECT_EQ(consoles[1]->bus.statusDoorReads, 0u) << name << " " << sub;
      EXPECT_GT(consoles[0]->unseenRunaheadCount, 1000u) << name << " " << sub;
      EXPECT_GT(consoles[0]->m68k.resumeState()->chainedRuns, 10000u) << name << " " << sub;
      EXPECT_EQ(consoles[1]->m68k.resumeState()->chainedRuns, 0u) << name << " " << sub;
      if (cart.folds) {
        EXPECT_GT(consoles[0]->m68k.resumeState()->foldedPasses, 10000u) << name << " " << sub;
      }
      EXPECT_EQ(consoles[1]->m68k.resumeState()->foldedPasses, 0u) << name << " " << sub;
    }
}

// The Z80 status loop cartridge waking, every 16 passes, a sub CPU that goes
// back to STOP after each level 2 request (sub_stop with its closing loop
// turned into a branch to its start).
std::unique_ptr<Genesis> subStopWokenByTheMainCpu() {
  auto c = besideTheBoard(z80StatusLoopCartridge(true), "sub_stop");
  if (!c) return nullptr;
  auto& prg = c->megaCd->prgRam.data;
  if ((prg[0x11C] << 8 | prg[0x11D]) != 0x60FE) return nullptr;  // loop: bra.s loop
  prg[0x11D] = 0xE2;                                             // bra.s start ($100)
  return c;
}

// A console beside a quiet board for the comparisons below, by name: the Z80
// status loop cartridge ("z80 status loop", "... and ROM loop", "... and YM
// write loop"), "sub_stop woken", one of the console's test programs
// ("status_poll", "status_wait") or a public ROM. Null, with `missing` set,
// where a public ROM is missing from the test data.
std::unique_ptr<Genesis> quietBoardConsole(const std::string& name, const char* sub, bool& missing) {
  if (name == "sub_stop woken") return subStopWokenByTheMainCpu();
  if (name.starts_with("z80 status")) {
    return besideTheBoard(z80StatusLoopCartridge(false, name.starts_with("z80 status and ROM"),
                                                 name.starts_with("z80 status and YM")),
                          sub);
  }
  std::filesystem::path path = std::string(ZUDARODI_CONSOLE_ROM_DIR) + "/console_rom_" + name + ".bin";
  if (!name.starts_with("status_")) path = zudarodi::test::testdataPath("roms/" + name + ".bin");
  missing = path.empty();
  if (missing) return nullptr;
  std::ifstream in(path, std::ios::binary);
  return besideTheBoard({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, sub);
}

// The two consoles of a quiet-board comparison, the second with its fast path
// switched off by `off`, run 60 frames: every frame's state the same bytes,
// every line's Z80 stage the same and, every 20 frames, the same sound. False
// where the test data lacks the ROM.
template <typename Off>
bool expectSameBesideAQuietBoard(std::unique_ptr<Genesis> (&consoles)[2], const char* name, const char* sub,
                                 Off off) {
  const std::string what = std::string(name) + " " + sub;
  for (auto& console : consoles) {
    bool missing = false;
    console = quietBoardConsole(name, sub, missing);
    if (missing) return false;
    if (!console) {
      ADD_FAILURE() << what << ": the console does not start";
      return true;
    }
  }
  off(*consoles[1]);
  for (int f = 0; f < 60; f += 20) {
    expectSameStatesAndLines(consoles, 20, what);
    if (::testing::Test::HasFatalFailure()) return true;
    const auto x = consoles[0]->frameAudio(), y = consoles[1]->frameAudio();
    EXPECT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end())) << what << ": frame " << f + 19;
  }
  return true;
}

// Beside a board whose sub CPU is held in reset or sleeps in STOP, a ROM or
// work-RAM read the 68000's direct window finds past where the Z80 has run
// to (its run-ahead ends before every YM2612 status read) brings the sound
// side there itself and goes on in the direct form, its bound moved on (in
// an instruction chained on in the same call, or after a status read the
// door served in it, where that runs nothing of the Z80; counted together).
// Against every such access going the whole way through the bus: every
// frame's state the same bytes and every line's Z80 stage the same. The Z80
// status loop cartridge (its 68000 reading ROM on every phase of the Z80's
// clock, and in one run waking the sub CPU from STOP every 16 passes, which
// the board hears; in another its Z80 reads the 68000's ROM on every pass,
// which holds the 68000's bus and so refuses the advance where it met one)
// and two public cartridges whose Z80 programs run.
TEST(McdPrograms, LateWindowAccessesBringTheSoundSideUpBesideAQuietBoard) {
  struct Case {
    const char* name;
    const char* sub;
  };
  for (const Case& c :
       {Case{"z80 status loop", ""}, Case{"z80 status loop", "sub_stop"}, Case{"z80 status and ROM loop", ""},
        Case{"sub_stop woken", ""}, Case{"projectmd", ""}, Case{"projectmd", "sub_stop"},
        Case{"minimusic-sample", "sub_stop"}}) {
    const std::string what = std::string(c.name) + " " + c.sub;
    std::unique_ptr<Genesis> consoles[2];
    if (!expectSameBesideAQuietBoard(consoles, c.name, c.sub,
                                     [](Genesis& g) { g.bus.lateAccessAdvances = false; }))
      GTEST_SKIP() << "test data missing: " << c.name;
    if (HasFailure()) return;  // a console that did not start is null
    EXPECT_GT(consoles[0]->bus.lateAccessAdvanced, 1000u) << what;
    EXPECT_GT(consoles[0]->bus.lateAccessSurelyAdvanced, 100u) << what;
    EXPECT_EQ(consoles[1]->bus.lateAccessAdvanced, 0u) << what;
  }
}

// Beside a board whose sub CPU is held in reset or sleeps in STOP, the Z80's
// unseen run-ahead goes on past its YM2612 status reads (answered from the
// chip's copy, made for real where the settled position passes them, served
// again from the log when a settle runs the Z80 back over them), and the
// 68000's late window accesses and the frontier's steps pass the reads
// without running the Z80. Against the run-ahead ending before every status
// read: every frame's state the same bytes, every line's Z80 stage the same
// and the same sound. The Z80 status loop cartridge (its 68000 reading ROM on
// every phase of the Z80's clock; waking the sub CPU from STOP every 16
// passes, which ends the run-ahead; its Z80 also reading the 68000's ROM or
// selecting a YM2612 register, which end it inside an instruction) and
// public cartridges whose sound drivers poll the status.
TEST(McdPrograms, UnseenRunaheadPastStatusReadsBesideAQuietBoardKeepsThePieces) {
  struct Case {
    const char* name;
    const char* sub;
  };
  for (const Case& c :
       {Case{"z80 status loop", ""}, Case{"z80 status loop", "sub_stop"}, Case{"z80 status and ROM loop", ""},
        Case{"z80 status and YM write loop", ""}, Case{"z80 status and YM write loop", "sub_stop"},
        Case{"sub_stop woken", ""}, Case{"projectmd", ""}, Case{"projectmd", "sub_stop"},
        Case{"minimusic-sample", ""}, Case{"minimusic-sample", "sub_stop"}}) {
    const std::string what = std::string(c.name) + " " + c.sub;
    std::unique_ptr<Genesis> consoles[2];
    if (!expectSameBesideAQuietBoard(consoles, c.name, c.sub,
                                     [](Genesis& g) { g.runaheadPastStatusReads = false; }))
      GTEST_SKIP() << "test data missing: " << c.name;
    if (HasFailure()) return;  // a console that did not start is null
    EXPECT_GT(consoles[0]->aheadReadsPassed, 1000u) << what;
    EXPECT_EQ(consoles[1]->aheadReadsPassed, 0u) << what;
    EXPECT_EQ(consoles[0]->runaheadCount + consoles[0]->settleCount, 0u) << what;
  }
}

// Beside a board whose sub CPU is held in reset or sleeps in STOP, a VDP
// status read the direct window's door finds past where the Z80 has run to
// brings the sound side there itself (the whole path's first call) and is
// served, refused where a Z80 access on the way brought anything up (the
// Z80 reading the 68000's ROM holds its bus) and after a read the door
// served in the same instruction. Against every such read going the whole
// way: every frame's state the same bytes, every line's Z80 stage the same
// and the same sound. The Z80 status and ROM loop cartridge (its 68000
// reading the status on every pass), the console's status polling programs
// and a public cartridge that polls the status while its Z80 polls the
// YM2612's.
TEST(McdPrograms, StatusDoorBringsTheSoundSideUpBesideAQuietBoard) {
  struct Case {
    const char* name;
    const char* sub;
  };
  for (const Case& c : {Case{"z80 status and ROM loop", ""}, Case{"z80 status and ROM loop", "sub_stop"},
                        Case{"status_poll", ""}, Case{"status_wait", "sub_stop"}, Case{"projectmd", ""},
                        Case{"projectmd", "sub_stop"}}) {
    const std::string what = std::string(c.name) + " " + c.sub;
    std::unique_ptr<Genesis> consoles[2];
    if (!expectSameBesideAQuietBoard(consoles, c.name, c.sub,
                                     [](Genesis& g) { g.bus.statusDoorAdvances = false; }))
      GTEST_SKIP() << "test data missing: " << c.name;
    if (HasFailure()) return;  // a console that did not start is null
    EXPECT_GT(consoles[0]->bus.statusDoorAdvanced, 400u) << what;
    EXPECT_EQ(consoles[1]->bus.statusDoorAdvanced, 0u) << what;
  }
}

// Beside a board whose sub CPU sleeps in STOP with nothing enabled that
// could wake it but the main CPU's request, the steps between two sector
// ticks run as one while only the PCM clock's divider ticks (each step's
// cycles paying off the stopped CPU's debt or making its 4-cycle calls), as
// for one held in reset: with the fader stepping and a PCM channel playing,
// and with the main CPU waking the sub CPU every 16 passes of its loop (the
// sub CPU going back to STOP after each request, its debt left by the
// instructions it ran); from frame 12 on the timer's interrupt (counting all
// along) is enabled too and wakes it at its next flag, which no stretch may
// pass; and with every frontier step run as it comes (the board asks at
// each whether a stretch may start). Against every divider tick ending a
// step: every frame's state the same bytes and the same sound.
TEST(McdPrograms, StoppedBoardsClockStretchesLeaveEveryFrameAsItsSteps) {
  ZUDARODI_REQUIRE_TESTDATA(path, "roms/miniplanets.bin");
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  struct Case {
    bool woken, lazy;
  };
  for (const Case k : {Case{false, true}, Case{true, true}, Case{false, false}}) {
    const std::string what =
        std::string(k.woken ? "woken" : "left") + (k.lazy ? "" : ", every frontier step run");
    std::unique_ptr<Genesis> consoles[2];
    for (auto& c : consoles) {
      c = k.woken ? subStopWokenByTheMainCpu() : besideTheBoard(rom, "sub_stop");
      ASSERT_TRUE(c) << what;
      c->megaCd->lazyFrontier = k.lazy;
      MegaCdHardware& board = *c->megaCd;
      setTheBoardsClocksGoing(board);  // the timer's interrupt not enabled
      std::copy_n(board.prgRam.data.begin() + 0x68, 4, board.prgRam.data.begin() + 0x6C);  // level 3: as 2
    }
    consoles[1]->megaCd->clockOnlyStretches = false;
    for (int f = 0; f < 30; ++f) {
      std::vector<uint8_t> a, b;
      for (auto& c : consoles) {
        if (f == 12) {
          c->megaCd->gate.interruptMask |= 0x08;
          c->megaCd->forgetLazyAnswer();
        }
        c->runFrame();
      }
      ASSERT_TRUE(consoles[0]->saveStateToBuffer(a, nullptr, false));
      ASSERT_TRUE(consoles[1]->saveStateToBuffer(b, nullptr, false));
      ASSERT_TRUE(a == b) << what << ": frame " << f;
      const auto x = consoles[0]->frameAudio(), y = consoles[1]->frameAudio();
      ASSERT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end())) << what << ": frame " << f;
    }
    const MegaCdHardware& board = *consoles[0]->megaCd;
    EXPECT_EQ(board.cdd.faderVolume, board.cdd.faderTarget) << what;
    EXPECT_GT(board.clockOnlyStretchCount, k.woken ? 500u : 2000u) << what;
    EXPECT_EQ(consoles[1]->megaCd->clockOnlyStretchCount, 0u) << what;
    EXPECT_EQ(peek(*consoles[0], 0xA12026), 0xBEEF) << what << ": the handler ran";
  }
}

// The sub CPU woken by the 68000 while the Z80 runs ahead unseen: the write
// lets the sub CPU run, so it ends the run-ahead first (an observer of the
// 68000's accesses, which sends each one through the bus, sees none live
// after a write to the board), and every frame's state and every line's Z80
// stage stay as the pieces leave them.
TEST(McdPrograms, MainCpuBoardAccessEndsTheUnseenRunahead) {
  std::unique_ptr<Genesis> consoles[2];
  for (auto& c : consoles) {
    c = subStopWokenByTheMainCpu();
    ASSERT_TRUE(c);
  }
  consoles[1]->unseenRunaheadEnabled = false;
  Genesis& watched = *consoles[0];
  // A run-ahead still ahead of the settled position (after the access before).
  auto ahead = [&] { return watched.runaheadLive && watched.audioSettledMclk < watched.z80SpeculativeMclk; };
  bool live = false;
  int liveWakes = 0, leftLive = 0;
  watched.bus.memoryAccessObserver = [&](uint32_t address, uint32_t, bool isWrite) {
    if (isWrite && address == 0xA12000 && live) {
      ++liveWakes;
      if (ahead()) ++leftLive;
    }
    live = ahead() && watched.runaheadUnseen;
    return false;
  };
  expectSameStatesAndLines(consoles, 60, "sub_stop woken");
  if (HasFatalFailure()) return;
  EXPECT_GT(watched.unseenRunaheadCount, 1000u);
  EXPECT_GT(peek(watched, 0xA12026), 0u);  // the handler ran
  // Wakes met a live run-ahead (the Z80 polls, the sub CPU sleeps) and ended it.
  EXPECT_GT(liveWakes, 1000);
  EXPECT_EQ(leftLive, 0);
}

// The board keeps its yes to "may the frontier's steps be merged" between
// its runs and accesses. Asked at every step instead, the answer is never
// a no while a kept yes would still stand, and every frame's state is the
// same: programs whose sub CPU is woken from STOP by the main CPU, its
// timer or a request it enables itself, held in reset or left in STOP.
TEST(McdPrograms, KeptLazyAnswerIsTheOneAskedAtEveryStep) {
  ZUDARODI_REQUIRE_TESTDATA(path, "roms/miniplanets.bin");
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  struct Case {
    const char* name;
    std::unique_ptr<Genesis> (*make)(const std::vector<uint8_t>& rom);
  };
  const Case cases[] = {
      {"main_stop", [](const std::vector<uint8_t>&) { return boot("main_stop", 0); }},
      {"main_timer", [](const std::vector<uint8_t>&) { return boot("main_timer", 0); }},
      {"main_late_mask", [](const std::vector<uint8_t>&) { return boot("main_late_mask", 0); }},
      {"sub_stop woken", [](const std::vector<uint8_t>&) { return subStopWokenByTheMainCpu(); }},
      {"miniplanets held", [](const std::vector<uint8_t>& r) { return besideTheBoard(r, ""); }},
      {"miniplanets sub_stop", [](const std::vector<uint8_t>& r) { return besideTheBoard(r, "sub_stop"); }},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Genesis> kept = c.make(rom), asked = c.make(rom);
    ASSERT_TRUE(kept && asked) << c.name;
    asked->megaCd->checkKeptAnswer = true;
    for (int f = 0; f < 30; ++f) {
      kept->runFrame();
      asked->runFrame();
      std::vector<uint8_t> a, b;
      ASSERT_TRUE(kept->saveStateToBuffer(a, nullptr, false));
      ASSERT_TRUE(asked->saveStateToBuffer(b, nullptr, false));
      ASSERT_TRUE(a == b) << c.name << ": frame " << f;
    }
    EXPECT_EQ(asked->megaCd->keptAnswerMismatches, 0u) << c.name;
  }
}

// A Z80 access that cannot reach the board (its RAM, the YM2612) only marks
// where the board's step ends, and while the board keeps its answer that
// where they end changes nothing, not even that. Against every such access
// marking, every frame's state is the same: the Z80 writing its RAM beside
// a sub CPU that takes requests enabled for a few instructions (no answer
// kept), sleeps in STOP, runs the timer or is held in reset.
TEST(McdPrograms, Z80AccessesTheBoardCannotSeeNeedNoMarkWhileItsAnswerIsKept) {
  for (const char* name : {"main_z80_marks", "main_z80", "main_stop", "main_timer"}) {
    auto skipped = boot(name, 0);
    auto marked = boot(name, 0);
    marked->unseenZ80MarksSkipped = false;
    expectSameStates(*skipped, *marked, 16, name);
    if (HasFatalFailure()) return;
  }
}

// Beside a busy sub CPU the board hears where the frontier's steps end, so
// the Z80 runs ahead there only handing the board its writes as the pieces
// pass them: a cartridge beside the busy sub program keeps every frame's
// state as the pieces leave it. Without the writes handed over (the Z80
// running ahead as beside a held board) miniplanets parted from the pieces
// at frame 166.
TEST(McdPrograms, UnseenZ80RunaheadBesideABusySubCpuKeepsThePieces) {
  ZUDARODI_REQUIRE_TESTDATA(path, "roms/miniplanets.bin");
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::unique_ptr<Genesis> consoles[2];
  for (auto& c : consoles) {
    c = besideTheBoard(rom, "sub_busy");
    ASSERT_TRUE(c);
  }
  consoles[1]->unseenRunaheadEnabled = false;
  for (int f = 0; f < 180; ++f) {
    std::vector<uint8_t> a, b;
    for (int i = 0; i < 2; ++i) consoles[i]->runFrame();
    ASSERT_TRUE(consoles[0]->saveStateToBuffer(a, nullptr, false));
    ASSERT_TRUE(consoles[1]->saveStateToBuffer(b, nullptr, false));
    ASSERT_TRUE(a == b) << "frame " << f;
  }
  EXPECT_GT(consoles[0]->unseenRunaheadCount, 1000u);
  EXPECT_EQ(consoles[1]->unseenRunaheadCount, 0u);
}

}  // namespace
