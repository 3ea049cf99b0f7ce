// The SH-2 caches, access timing and poll parking on the 32X board, timed:
// - millions of cached SDRAM instruction fetches plus long reads per second
//   through the host slots (cache on, and off for comparison);
// - the status loop's iterations over one 224-line display period (ADD, a
//   status word read, SHLL, BF: 12 cycles from cached SDRAM, 60 uncached);
// - the drawing program (bench_draw.s) with the cache on and off, Fast 32X
//   off and on, as a multiple of real time;
// - the comm-port ping-pong of words through both cores with the
//   cores parking and with every park cleared at once, in frames per second
//   (5,000 words).
// The board is driven line by line as the console drives it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "addons/mars/mars_board.h"

namespace {

using Clock = std::chrono::steady_clock;
using BootRom = std::array<uint8_t, kMarsBootRomBytes>;

constexpr uint64_t kLineClocks = 3420;
constexpr uint64_t kFrameClocks = 262 * kLineClocks;
constexpr double kNtscFramesPerSecond = 53693175.0 / kFrameClocks;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

BootRom loadProgram(const std::string& name) {
  std::ifstream in(std::string(MARS_SH2_PROGRAM_DIR) + "/mars_sh2_" + name + ".bin", std::ios::binary);
  if (!in) std::fprintf(stderr, "missing SH-2 program %s\n", name.c_str());
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  BootRom rom{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), rom.size()), rom.begin());
  return rom;
}

struct Bench {
  std::unique_ptr<ThirtyTwoXHardware> board =
      std::make_unique<ThirtyTwoXHardware>(std::vector<uint8_t>(512, 1));
  ThirtyTwoXHardware& m = *board;
  uint64_t clock = 0;
  int line = 0;

  Bench(const std::string& master, const std::string& slave, bool fast32x) {
    m.applyBootRoms(loadProgram(master), loadProgram(slave));
    m.fast32x = fast32x;
    write16(0xA15100, 0x0001);
    write16(0xA15100, 0x0003);
  }
  HardwareAccessContext at() const {
    HardwareAccessContext c;
    c.masterClock = clock;
    return c;
  }
  void write16(uint32_t a, uint16_t v) { m.write16(a, v, at()); }
  uint16_t read16(uint32_t a) {
    uint16_t v = 0;
    m.read16(a, at(), v);
    return v;
  }
  // One scanline as the console runs it: the H-blank at 2,584, the line's
  // end, the vertical blank after line 223.
  void runLine() {
    const uint64_t start = clock;
    m.advanceToMasterClock(start + 2584);
    m.syncMarsVdpHBlankStatus(true);
    m.notifyVdpHBlank(line >= 224);
    clock = start + kLineClocks;
    m.advanceToMasterClock(clock);
    m.syncMarsVdpHBlankStatus(false);
    if (line == 223) m.notifyVdpVBlank();
    line = (line + 1) % 262;
  }
};

void hostSlotRates() {
  for (uint8_t ccr : {uint8_t{1}, uint8_t{0}}) {
    Bench b("cache_loops", "idle", false);
    b.m.writeSh2Ccr(true, ccr);
    auto& h = b.m.masterHost;
    const uint32_t base = 0x06000000;
    uint32_t sink = 0;
    for (uint32_t a = 0; a < 2048; a += 4) sink += h.readMemory32(base + a);  // warm the lines
    const int rounds = 4000;
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
      for (uint32_t a = 0; a < 2048; a += 4) {
        sink += h.fetchInstruction16(base + a);
        sink += h.readMemory32(base + a);
        h.extraCycles = 0;
      }
    }
    const double s = secondsSince(start);
    std::printf("host slots, CE %s: %.1f M fetches + long reads per second (sink %u)\n", ccr ? "on " : "off",
                2.0 * rounds * 512 / s / 1e6, sink);
  }
}

void statusLoopCounts() {
  struct Case {
    const char* what;
    uint32_t base;
    uint8_t ccr;
    double expectedCycles;
  };
  const Case cases[] = {{"cached SDRAM", 0x06000000, 1, 12}, {"uncached SDRAM", 0x26000000, 1, 60}};
  for (bool fast : {false, true}) {
    for (const Case& c : cases) {
      Bench b("cache_loops", "idle", fast);
      b.write16(0xA15100, 0x8003);
      b.clock = 700;
      b.m.advanceToMasterClock(b.clock);
      b.m.writeSh2Ccr(true, c.ccr);
      std::copy_n(b.m.masterBootRom.begin() + 0x100, 0x40, b.m.sdram.begin() + 0x1000);
      auto& core = b.m.masterCore;
      core.pc = c.base + 0x1000;
      b.m.masterHost.fetchMemoAddress = 0xFFFFFFFF;
      core.r[1] = 0x2000410A;
      core.r[4] = core.r[5] = 0;
      b.clock += 224 * kLineClocks;
      b.m.advanceToMasterClock(b.clock);
      const double expected = 328320.0 / c.expectedCycles;
      std::printf("status loop, %s, Fast 32X %s: %u iterations in 328,320 cycles (expected %.0f, %+.3f %%)\n",
                  c.what, fast ? "on " : "off", core.r[4], expected, (core.r[4] - expected) / expected * 100);
    }
  }
}

void drawingProgram() {
  for (bool fast : {false, true}) {
    for (uint8_t ccr : {uint8_t{1}, uint8_t{0}}) {
      Bench b("bench_draw", "idle", fast);
      b.m.writeSh2Ccr(true, ccr);
      for (int i = 0; i < 262 * 2; ++i) b.runLine();
      const uint32_t framesBefore = b.m.masterCore.r[8];
      const int frames = 120;
      const auto start = Clock::now();
      for (int i = 0; i < 262 * frames; ++i) b.runLine();
      const double s = secondsSince(start);
      std::printf("drawing program, CE %s, Fast 32X %s: %.2f x real time (%u pictures drawn in %d frames)\n",
                  ccr ? "on " : "off", fast ? "on " : "off", frames / kNtscFramesPerSecond / s,
                  b.m.masterCore.r[8] - framesBefore, frames);
    }
  }
}

void pingPong() {
  for (bool parks : {true, false}) {
    for (uint8_t ccr : {uint8_t{1}, uint8_t{0}}) {
      Bench b("pingpong_master", "pingpong_slave", false);
      b.m.writeSh2Ccr(true, ccr);
      b.m.writeSh2Ccr(false, ccr);
      const auto step = [&] {
        b.clock += 100;
        b.m.advanceToMasterClock(b.clock);
        if (parks) return;
        for (bool master : {true, false}) b.m.clearSh2PollWaitIfParked(master);
      };
      const auto start = Clock::now();
      for (uint32_t i = 1; i <= 5000; ++i) {
        const uint16_t word = static_cast<uint16_t>(i);
        b.write16(0xA15120, word);
        for (int n = 0; n < 4000 && b.read16(0xA15126) != word; ++n) step();
        for (int n = 0; n < 34; ++n) step();  // the 68000 takes a line before the next word
      }
      const double s = secondsSince(start);
      const double frames = static_cast<double>(b.clock) / kFrameClocks;
      std::printf("ping-pong, CE %s, %s: %.0f frames per second (%.1f frames emulated)\n",
                  ccr ? "on " : "off", parks ? "parking      " : "parks cleared", frames / s, frames);
    }
  }
}

}  // namespace

// mars_cache_bench [slots|loop|draw|pingpong]: one part, or all of them.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "slots") hostSlotRates();
  if (only.empty() || only == "loop") statusLoopCounts();
  if (only.empty() || only == "draw") drawingProgram();
  if (only.empty() || only == "pingpong") pingPong();
  return 0;
}
