// The 32X scheduler timed on the board driven line by line as the console
// drives it, in emulated frames per second and as a multiple of real time:
// - both cores idle in BRA-to-itself loops, from the boot ROM and from
//   cached SDRAM;
// - the master drawing into the frame buffer every frame, the slave idle;
// - the slave keeping the PWM's mono FIFO full (a tick every 1,046 cycles),
//   the master idle;
// each with Fast 32X off and on (the drawing also with the cache on), and the
// drawing and the PWM feeding again from copies of the programs in cached
// SDRAM. Also
// the scheduler steps and idle skips per emulated second, which show how the
// time was cut. Then the caches and poll parking:
// - millions of cached SDRAM instruction fetches plus long reads per second
//   through the host slots (cache on, and off for comparison);
// - the status loop's iterations over one 224-line display period (ADD, a
//   status word read, SHLL, BF: 12 cycles from cached SDRAM, 60 uncached);
// - the comm-port ping-pong of 5,000 words through both cores, parking and
//   with every park cleared at once, in frames per second.
// - the busy on-chip units: busy_units.s with the FRT, a watchdog interval
//   and a DMA channel at work against the same program with them idle;
// - the DREQ FIFO: words the 68000 side pushes (one every 3 us, the FULL
//   bit read before each, as a tight 68000 loop would) while the master's
//   DMA channel 0 drains them into SDRAM, per second of host time.
// Times are the thread's CPU time.
// mars_bench [scheduler|slots|loop|pingpong|units|dreq|pwm|pwmsdram|draw] [off|on]
// runs one part (pwm, pwmsdram, draw: the PWM-feeding slave, from the boot
// ROM or from cached SDRAM, or the drawing master alone, for profiles), the
// scheduler's cases and the busy units with Fast 32X off or on only.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "addons/mars/mars_board.h"
#include "cpu/thread_cpu_time.h"

namespace {

// The thread's CPU time: the figures hold on a machine shared with other
// work.
using zudarodi::threadCpuSeconds;
using BootRom = std::array<uint8_t, kMarsBootRomBytes>;

// The board's id of the core named by a flag.
constexpr ThirtyTwoXHardware::CoreId coreOf(bool master) {
  return master ? ThirtyTwoXHardware::kMaster : ThirtyTwoXHardware::kSlave;
}

constexpr uint64_t kLineClocks = 3420;
constexpr uint64_t kFrameClocks = 262 * kLineClocks;
constexpr double kNtscFramesPerSecond = 53693175.0 / kFrameClocks;

// MARS_BENCH_STEP_LOOP=1: a busy core beside an idle one, and the idle
// passes beside a DMA transfer, go through the step loop step by step (the
// shortcuts off), for a comparison in one build.
bool stepLoopOnly = false;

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

  Bench(const std::string& master, const std::string& slave, bool fast32x, uint8_t ccr = 0)
      : Bench(loadProgram(master), loadProgram(slave), fast32x, ccr) {}
  Bench(const BootRom& master, const BootRom& slave, bool fast32x, uint8_t ccr = 0) {
    m.applyBootRoms(master, slave);
    m.fast32x = fast32x;
    m.busyStepsBesideIdle = m.idlePassesBesideDma = !stepLoopOnly;
    write16(0xA15100, 0x0001);
    write16(0xA15100, 0x0003);
    m.onChip[ThirtyTwoXHardware::kMaster].writeCcr(ccr);
    m.onChip[ThirtyTwoXHardware::kSlave].writeCcr(ccr);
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
  // One scanline: the H-blank edge, the line's end, the vertical blank
  // after line 223.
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
  void runFrame() {
    for (int i = 0; i < 262; ++i) runLine();
  }
};

double secondsSince(double start) {
  return threadCpuSeconds() - start;
}

// Both cores to BRA-to-itself loops in SDRAM at $06001000 and $06002000.
void idleInCachedSdram(Bench& b) {
  b.runFrame();  // past the reset debt
  for (bool m : {true, false}) {
    const uint32_t at = m ? 0x1000 : 0x2000;
    const uint8_t loop[4] = {0xAF, 0xFE, 0x00, 0x09};
    std::copy_n(loop, 4, b.m.sdram.begin() + at);
    b.m.core(coreOf(m)).pc = 0x06000000 + at;
    b.m.host(coreOf(m)).fetchMemoAddress = 0xFFFFFFFF;
  }
}

// Both cores restarted at their programs' entry points from copies in
// SDRAM ($06020000 and $06030000), run through the cache when CE is set:
// where games run their code.
void runFromSdram(Bench& b) {
  b.runFrame();  // past the reset debt
  for (bool m : {true, false}) {
    const auto id = coreOf(m);
    const uint32_t at = m ? 0x20000 : 0x30000;
    const BootRom& rom = m ? b.m.masterBootRom : b.m.slaveBootRom;
    std::copy_n(rom.begin(), 0x1000, b.m.sdram.begin() + at);
    const uint32_t entry = uint32_t(rom[0]) << 24 | rom[1] << 16 | rom[2] << 8 | rom[3];
    b.m.core(id).pc = 0x06000000 + at + entry;
    b.m.host(id).fetchMemoAddress = 0xFFFFFFFF;
  }
}

// "off" or "on" as the second argument: that Fast 32X setting alone.
std::string fastOnly;
// MARS_BENCH_FRAMES=n: exactly n frames per case, for instruction counts
// (callgrind) that compare builds.
int fixedFrames = 0;

enum class Start : uint8_t { bootRom, sdramIdle, sdramPrograms };

// sdramIdle: both cores are moved to BRA-to-itself loops in cached SDRAM
// (the cache on), where the core folds the loop; from the boot ROM it
// cannot, as no fetch from there is served by a cache line.
void measure(const char* what, const std::string& master, const std::string& slave, uint8_t ccr = 0,
             Start start = Start::bootRom) {
  for (bool fast : {false, true}) {
    if (fastOnly == (fast ? "off" : "on")) continue;
    Bench b(master, slave, fast, ccr);
    if (start == Start::sdramIdle) idleInCachedSdram(b);
    if (start == Start::sdramPrograms) runFromSdram(b);
    for (int i = 0; i < 10; ++i) b.runFrame();  // past the start-up
    const uint64_t steps = b.m.schedulerSteps, skips = b.m.idleSkips;
    int frames = 0;
    const double start = threadCpuSeconds();
    double seconds = 0;
    while (fixedFrames != 0 ? frames < fixedFrames : seconds < 1.5 || frames < 5) {
      b.runFrame();
      ++frames;
      seconds = secondsSince(start);
    }
    const double fps = frames / seconds, emulated = frames / kNtscFramesPerSecond;
    std::printf(
        "%-28s Fast 32X %s: %8.1f frames/s, %6.2f x real time, %6.2f M steps and %5.2f M idle skips per "
        "emulated second\n",
        what, fast ? "on " : "off", fps, fps / kNtscFramesPerSecond,
        (b.m.schedulerSteps - steps) / emulated / 1e6, (b.m.idleSkips - skips) / emulated / 1e6);
  }
}

void hostSlotRates() {
  for (uint8_t ccr : {uint8_t{1}, uint8_t{0}}) {
    Bench b("idle", "idle", false, ccr);
    auto& h = b.m.masterHost;
    const uint32_t base = 0x06000000;
    for (uint32_t i = 0; i < 2048; ++i) b.m.sdram[i] = static_cast<uint8_t>(i * 7);
    uint32_t sink = 0;
    for (uint32_t a = 0; a < 2048; a += 4) sink += h.readMemory32(base + a);  // fills the lines
    const int rounds = 4000;
    const double start = threadCpuSeconds();
    for (int r = 0; r < rounds; ++r) {
      for (uint32_t a = 0; a < 2048; a += 4) {
        sink += h.fetchInstruction16(base + a);
        sink += h.readMemory32(base + a);
        h.extraCycles = 0;
      }
    }
    const double s = secondsSince(start);
    std::printf("host slots, CE %s: %6.1f M cached-SDRAM fetches + long reads per second (sum %08X)\n",
                ccr ? "on " : "off", 2.0 * rounds * 512 / s / 1e6, sink);
  }
}

void statusLoopCounts() {
  struct Case {
    const char* what;
    uint32_t base;
    double cyclesPerIteration;
  };
  const Case cases[] = {{"cached SDRAM  ", 0x06000000, 12}, {"uncached SDRAM", 0x26000000, 60}};
  for (bool fast : {false, true}) {
    for (const Case& c : cases) {
      Bench b("cache_loops", "idle", fast, 1);
      b.write16(0xA15100, 0x8003);  // FM: the status register is the SH-2's
      b.clock = 700;                // past the reset debt
      b.m.advanceToMasterClock(b.clock);
      std::copy_n(b.m.masterBootRom.begin() + 0x100, 0x40, b.m.sdram.begin() + 0x1000);
      auto& core = b.m.masterCore;
      core.pc = c.base + 0x1000;
      b.m.masterHost.fetchMemoAddress = 0xFFFFFFFF;
      core.r[1] = 0x2000410A;
      core.r[4] = core.r[5] = 0;
      b.clock += 224 * kLineClocks;
      b.m.advanceToMasterClock(b.clock);
      const double expected = 328320.0 / c.cyclesPerIteration;
      std::printf(
          "status loop from %s Fast 32X %s: %5u iterations in 328,320 cycles (328,320 / %.0f = %.0f, "
          "%+.3f %%)\n",
          c.what, fast ? "on " : "off", core.r[4], c.cyclesPerIteration, expected,
          (core.r[4] - expected) / expected * 100);
    }
  }
}

void pingPong() {
  for (bool parks : {true, false}) {
    for (uint8_t ccr : {uint8_t{1}, uint8_t{0}}) {
      Bench b("pingpong_master", "pingpong_slave", false, ccr);
      const auto step = [&] {
        b.clock += 100;
        b.m.advanceToMasterClock(b.clock);
        if (parks) return;
        for (bool master : {true, false}) b.m.clearSh2PollWaitIfParked(coreOf(master));
      };
      const double start = threadCpuSeconds();
      for (uint32_t i = 1; i <= 5000; ++i) {
        const uint16_t word = static_cast<uint16_t>(i);
        b.write16(0xA15120, word);
        for (int n = 0; n < 4000 && b.read16(0xA15126) != word; ++n) step();
        for (int n = 0; n < 34; ++n) step();  // the 68000 takes a line before its next word
      }
      const double s = secondsSince(start);
      const double frames = static_cast<double>(b.clock) / kFrameClocks;
      std::printf("comm-port ping-pong, CE %s, %s: %6.1f frames/s (%.1f frames emulated)\n",
                  ccr ? "on " : "off", parks ? "parking      " : "parks cleared", frames / s, frames);
    }
  }
}

void busyUnits() {
  // MARS_BENCH_UNITS=0, 1 or 3: that row alone (idle, timers, all), for
  // instruction counts of one row.
  const char* only = std::getenv("MARS_BENCH_UNITS");
  for (bool fast : {false, true}) {
    if (fastOnly == (fast ? "off" : "on")) continue;
    double idleFps = 0;
    for (uint8_t busy : {uint8_t{0}, uint8_t{1}, uint8_t{3}}) {
      if (only && only[0] && std::atoi(only) != busy) continue;
      BootRom master = loadProgram("busy_units");
      master[0x3FF] = busy;
      Bench b(master, loadProgram("idle"), fast);
      for (int i = 0; i < 10; ++i) b.runFrame();
      const auto count = [&b](uint32_t at) {
        const uint8_t* p = b.m.sdram.data() + at;
        return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
      };
      const uint32_t frt = count(0x100), wdt = count(0x104), dma = count(0x108), loops = b.m.masterCore.r[2];
      int frames = 0;
      const double start = threadCpuSeconds();
      double seconds = 0;
      while (fixedFrames != 0 ? frames < fixedFrames : seconds < 1.5 || frames < 5) {
        b.runFrame();
        ++frames;
        seconds = secondsSince(start);
      }
      const double fps = frames / seconds, emulated = frames / kNtscFramesPerSecond;
      if (!busy) idleFps = fps;
      std::printf(
          "on-chip units %s Fast 32X %s: %8.1f frames/s, %6.2f x real time%s; per emulated second %.0f FRT "
          "matches, %.0f watchdog overflows, %.0f DMA ends, %.2f M loop passes\n",
          busy == 0   ? "idle,       "
          : busy == 1 ? "timers busy,"
                      : "all busy,   ",
          fast ? "on " : "off", fps, fps / kNtscFramesPerSecond,
          busy && idleFps > 0
              ? (" (" + std::to_string(static_cast<int>((fps / idleFps - 1) * 100)) + " % against idle)")
                    .c_str()
              : "",
          (count(0x100) - frt) / emulated, (count(0x104) - wdt) / emulated, (count(0x108) - dma) / emulated,
          (b.m.masterCore.r[2] - loops) / emulated / 1e6);
    }
  }
}

void dreqFifo() {
  // A 68000 loop of a FULL test and a word write takes about 3 us: 161
  // master clocks.
  constexpr uint64_t kPushClocks = 161;
  const double programWordsPerSecond = 53693175.0 / kPushClocks;
  for (int variant = 0; variant < 4; ++variant) {
    const bool cached = variant >= 2, fast = variant & 1;
    Bench b("idle", "idle", fast, cached ? 1 : 0);
    if (cached)
      idleInCachedSdram(b);
    else
      b.runFrame();
    auto& m = b.m;
    m.onChip[ThirtyTwoXHardware::kMaster].writeDmacWord(0xFFFFFF80, 0x2000);  // SAR0 $20004012
    m.onChip[ThirtyTwoXHardware::kMaster].writeDmacWord(0xFFFFFF82, 0x4012);
    m.onChip[ThirtyTwoXHardware::kMaster].writeDmacWord(0xFFFFFF84, 0x0600);  // DAR0 $06000000
    m.onChip[ThirtyTwoXHardware::kMaster].writeDmacWord(0xFFFFFF86, 0x0000);
    m.onChip[ThirtyTwoXHardware::kMaster].writeDmacWord(0xFFFFFF8A, 0x0000);  // TCR0 0: 16,777,216
    m.onChip[ThirtyTwoXHardware::kMaster].writeDmacWord(0xFFFFFFB2, 1);       // DME
    m.onChip[ThirtyTwoXHardware::kMaster].writeDmacWord(0xFFFFFF8E, 0x4401);  // DM increment, words, DE
    uint64_t words = 0, dropped = 0;
    const double start = threadCpuSeconds();
    double seconds = 0;
    while (seconds < 1.5) {
      b.write16(0xA15110, 0);  // 65,536 words
      b.write16(0xA15106, 4);  // 68S
      for (uint32_t i = 0; i < 65536; ++i) {
        b.clock += kPushClocks;
        m.advanceToMasterClock(b.clock);
        if (b.read16(0xA15106) & 0x80) {
          ++dropped;  // FULL: a program would wait
          continue;
        }
        b.write16(0xA15112, static_cast<uint16_t>(i));
        ++words;
      }
      seconds = secondsSince(start);
      if (m.onChip[0].dmac.dar[0] >= 0x0603F000u)
        m.onChip[ThirtyTwoXHardware::kMaster].writeDmacWord(0xFFFFFF84, 0x0600);
    }
    const double rate = words / seconds;
    std::printf(
        "DREQ FIFO, cores idle %s, Fast 32X %s: %.2f M words/s through the FIFO and DMA (%llu FULL waits), "
        "%.1f x a program's %.0f k words/s\n",
        cached ? "in cached SDRAM" : "in the boot ROM", fast ? "on " : "off", rate / 1e6,
        static_cast<unsigned long long>(dropped), rate / programWordsPerSecond, programWordsPerSecond / 1e3);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  fastOnly = argc > 2 ? argv[2] : "";
  if (const char* n = std::getenv("MARS_BENCH_FRAMES")) fixedFrames = std::atoi(n);
  if (const char* s = std::getenv("MARS_BENCH_STEP_LOOP")) stepLoopOnly = s[0] == '1';
  if (only.empty() || only == "scheduler") {
    measure("both cores idle", "idle", "idle");
    measure("both idle in cached SDRAM", "idle", "idle", 1, Start::sdramIdle);
    measure("master drawing, slave idle", "bench_draw", "idle");
    measure("master drawing, CE on", "bench_draw", "idle", 1);
    measure("drawing from cached SDRAM", "bench_draw", "idle", 1, Start::sdramPrograms);
    measure("slave feeding the PWM", "idle", "console_slave");
    measure("PWM fed from cached SDRAM", "idle", "console_slave", 1, Start::sdramPrograms);
  }
  if (only == "pwm") measure("slave feeding the PWM", "idle", "console_slave");
  if (only == "pwmsdram")
    measure("PWM fed from cached SDRAM", "idle", "console_slave", 1, Start::sdramPrograms);
  if (only == "draw") {
    measure("master drawing, slave idle", "bench_draw", "idle");
    measure("master drawing, CE on", "bench_draw", "idle", 1);
  }
  if (only.empty() || only == "slots") hostSlotRates();
  if (only.empty() || only == "loop") statusLoopCounts();
  if (only.empty() || only == "pingpong") pingPong();
  if (only.empty() || only == "units") busyUnits();
  if (only.empty() || only == "dreq") dreqFifo();
  return 0;
}
