// What the Mega-CD board costs the console: a public ROM runs N frames on the
// plain console, then with the board installed (cartridge mode) and its sub
// CPU held in reset, running a busy loop of PRG-RAM and register accesses,
// and waiting in STOP for an interrupt that never comes. Prints frames per
// second (best of five, thread CPU time) and each against the plain console,
// the sub CPU's emulated instructions per second for the busy loop, and a
// hash of every frame's picture and sound.
//
// The board rows' hash is compared with a row of the plain console with an
// idle stand-in in the Mega-CD's clocked slot, not with the plain console:
// with any add-on in that slot the 68000's ROM and work-RAM accesses first
// bring the sound side up to them, so they wait out the bus holds of the
// Z80's bank accesses, which the plain console's ROM reads pass (the Z80 has
// not run yet when they are made). A program that reads the version register
// also sees the board's expansion bit. Otherwise a board whose sub CPU stays
// off the console's buses must leave everything as the stand-in does.
//
//   mcd_board_bench ROM [FRAMES [ROW]]   (600 frames by default; ROW 0-4 runs
//                                         one row once, for a profiler)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "addons/mcd/mcd_board.h"
#include "cpu/thread_cpu_time.h"
#include "machine/genesis.h"
#include "tests/support/bench_support.h"

namespace {

using zudarodi::threadCpuSeconds;
using zudarodi::bench::readFile;

enum class Mode { Plain, IdleAddOn, Held, Busy, Stopped };

struct Result {
  double fps = 0;
  double subInstructionsPerSecond = 0;
  uint64_t hash = 0;  // of every frame's picture and sound
};

void hashBytes(uint64_t& h, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
}

// The busy loop's own counters in PRG-RAM: loops (4 instructions each) and
// timer interrupts (the entry and 2 instructions); 16-bit, read every frame.
uint16_t prgWord(const MegaCdHardware& board, uint32_t a) {
  return uint16_t(board.prgRam.data[a] << 8 | board.prgRam.data[a + 1]);
}
uint64_t busyInstructions(uint16_t loops, uint16_t ticks) {
  return 4 * uint64_t(loops) + 3 * uint64_t(ticks);
}

// A clocked add-on that does nothing: the console then runs as with a board.
struct IdleAddOn final : ClockedHardware {
  void advanceToMasterClock(uint64_t) override {}
};

Result runOnce(const std::vector<uint8_t>& rom, Mode mode, int frames, const std::vector<uint8_t>& busy,
               const std::vector<uint8_t>& stopped) {
  auto console = std::make_unique<Genesis>();
  if (!console->loadROMBytes(rom)) {
    std::fprintf(stderr, "error: the ROM does not load\n");
    std::exit(1);
  }
  IdleAddOn idle;
  if (mode == Mode::IdleAddOn) console->bus.clockedHardware[1] = &idle;
  if (mode != Mode::Plain && mode != Mode::IdleAddOn) {
    console->installMcdHardware(std::vector<uint8_t>(131072, 0xFF));
    MegaCdHardware& board = *console->megaCd;
    const std::vector<uint8_t>* sub = mode == Mode::Busy ? &busy : mode == Mode::Stopped ? &stopped : nullptr;
    if (sub) {
      std::memcpy(board.prgRam.data.data(), sub->data(), sub->size());
      board.gate.sres = true;
      board.gate.sbrq = false;
      board.sub.reset();
    }
  }
  Result r;
  r.hash = 0xCBF29CE484222325ull;
  double seconds = 0;
  uint64_t subInstructions = 0;
  uint16_t loops = 0, ticks = 0;
  for (int i = 0; i < frames; ++i) {
    const double start = threadCpuSeconds();
    console->runFrame();
    seconds += threadCpuSeconds() - start;
    if (mode == Mode::Busy) {
      const uint16_t l = prgWord(*console->megaCd, 0x10000), t = prgWord(*console->megaCd, 0x10004);
      subInstructions += busyInstructions(uint16_t(l - loops), uint16_t(t - ticks));
      loops = l, ticks = t;
    }
    const Genesis::FramePicture picture = console->framePicture();
    hashBytes(r.hash, picture.pixels, size_t(picture.stride) * size_t(picture.rows) * sizeof(uint32_t));
    const auto audio = console->frameAudio();
    hashBytes(r.hash, audio.data(), audio.size_bytes());
  }
  console->bus.clockedHardware[1] = nullptr;
  r.fps = frames / seconds;
  r.subInstructionsPerSecond = double(subInstructions) / seconds;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mcd_board_bench ROM [FRAMES [ROW]]\n");
    return 1;
  }
  const std::vector<uint8_t> rom = readFile(argv[1]);
  const int frames = argc > 2 ? std::atoi(argv[2]) : 600;
  const std::string dir = ZUDARODI_MCD_PROGRAM_DIR;
  const std::vector<uint8_t> busy = readFile(dir + "/sub_busy.bin");
  const std::vector<uint8_t> stopped = readFile(dir + "/sub_stop.bin");
  if (rom.empty() || busy.empty() || stopped.empty()) {
    std::fprintf(stderr, "error: missing the ROM or the sub programs in %s\n", dir.c_str());
    return 1;
  }
  struct Row {
    const char* name;
    Mode mode;
  };
  const Row rows[] = {{"plain console", Mode::Plain},
                      {"plain console, idle add-on", Mode::IdleAddOn},
                      {"board, sub CPU held in reset", Mode::Held},
                      {"board, sub CPU busy loop", Mode::Busy},
                      {"board, sub CPU in STOP", Mode::Stopped}};
  if (argc > 3) {
    const int only = std::atoi(argv[3]);
    if (only < 0 || only > 4) return 1;
    const Result r = runOnce(rom, rows[only].mode, frames, busy, stopped);
    std::printf("%-32s %8.1f fps  hash %016llx\n", rows[only].name, r.fps, (unsigned long long)r.hash);
    return 0;
  }
  double plain = 0;
  uint64_t plainHash = 0, idleHash = 0;
  bool sameAsIdle = true;
  for (const Row& row : rows) {
    Result best;
    for (int i = 0; i < 5; ++i) {
      const Result r = runOnce(rom, row.mode, frames, busy, stopped);
      if (r.fps > best.fps) best = r;
    }
    if (row.mode == Mode::Plain) plain = best.fps, plainHash = best.hash;
    if (row.mode == Mode::IdleAddOn) idleHash = best.hash;
    const bool board = row.mode != Mode::Plain && row.mode != Mode::IdleAddOn;
    if (board && best.hash != idleHash) sameAsIdle = false;
    std::printf("%-32s %8.1f fps  %6.1f %% of plain  hash %016llx%s", row.name, best.fps,
                100.0 * best.fps / plain, (unsigned long long)best.hash,
                board && best.hash != idleHash ? " (differs from the idle add-on's)" : "");
    if (row.mode == Mode::Busy)
      std::printf("  sub CPU %.2f M instructions/s", best.subInstructionsPerSecond / 1e6);
    std::printf("\n");
  }
  if (plainHash == idleHash) {
    std::printf("hashes: the idle add-on's matches the plain console's\n");
  } else {
    std::printf(
        "hashes: with an add-on in the clocked slot the 68000's ROM and work-RAM accesses wait for the\n"
        "        sound side (Z80 bank accesses hold them), so the plain console's hash differs by design\n");
  }
  std::printf("        the board rows %s the idle add-on's%s\n", sameAsIdle ? "match" : "do NOT match",
              sameAsIdle ? "" : " (the board changed what the program sees)");
  return sameAsIdle ? 0 : 1;
}
