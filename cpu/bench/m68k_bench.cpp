// Speed of the 68000 interpreter on a self-made instruction mix (moves, ALU,
// branches, MOVEM, MULU/DIVU) over a flat bus, in the direct and the
// resumable form, and in the console's form: connected with a transcript,
// DRAM refresh on, over a bus that offers ROM and work RAM as its direct
// window as the console's does. Prints millions of instructions per second.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cpu/m68k.h"

namespace {

using zudarodi::M68K;
using zudarodi::M68KBus;

// cpu/tests/m68k_fixtures/bench_mix.s, assembled at 0x200.
const uint16_t kMix[] = {0x207C, 0x00FF, 0x0000, 0x227C, 0x00FF, 0x8000, 0x7E00, 0x3C3C, 0x00C7,
                         0x2007, 0x5680, 0x30C0, 0x2211, 0xD280, 0x0241, 0x07FF, 0xE549, 0xB340,
                         0x3341, 0x0004, 0x0C41, 0x0064, 0x6C02, 0x5242, 0x48E7, 0xF080, 0x4CDF,
                         0x010F, 0xC6C1, 0x383C, 0x04D2, 0x5244, 0x86C4, 0x4843, 0x4A03, 0x6702,
                         0x4685, 0x45E9, 0x0008, 0x6114, 0x51CE, 0xFFC0, 0x207C, 0x00FF, 0x0000,
                         0x3C3C, 0x00C7, 0x5287, 0x6000, 0xFFB0, 0x1A1A, 0x8405, 0x4E75};

// Work RAM is 64 KB at 0xE00000, mirrored up to 0xFFFFFF.
class FlatBus final : public M68KBus {
 public:
  FlatBus() : mem(1u << 24, 0) {}
  std::vector<uint8_t> mem;
  bool window = false;  // offers ROM and work RAM as the direct window
  static uint32_t at(uint32_t a) { return a >= 0xE00000 ? 0xE00000 | (a & 0xFFFF) : a; }
  uint16_t word(uint32_t a) const { return static_cast<uint16_t>(mem[at(a)] << 8 | mem[at(a) + 1]); }
  uint8_t read8(uint32_t a) override { return mem[at(a)]; }
  uint8_t read8(uint32_t a, int32_t) override { return mem[at(a)]; }
  uint16_t read16(uint32_t a) override { return word(a); }
  uint16_t read16(uint32_t a, int32_t) override { return word(a); }
  void write8(uint32_t a, uint8_t v) override { mem[at(a)] = v; }
  void write8(uint32_t a, uint8_t v, int32_t) override { mem[at(a)] = v; }
  void write16(uint32_t a, uint16_t v) override {
    mem[at(a)] = static_cast<uint8_t>(v >> 8);
    mem[at(a) + 1] = static_cast<uint8_t>(v);
  }
  void write16(uint32_t a, uint16_t v, int32_t) override { write16(a, v); }
  bool isM68KBusStalled() const override { return false; }
  DirectReadWindow directReadWindow() const override {
    if (!window) return {};
    return {mem.data(), 0x400000, const_cast<uint8_t*>(mem.data()) + 0xE00000, 0x7FFFFFFF, true};
  }
  uint8_t debugPeek8(uint32_t a) const override { return mem[at(a & 0xFFFFFF)]; }
  uint16_t debugPeek16(uint32_t a) const override { return word(a & 0xFFFFFE); }
  uint32_t debugPeek32(uint32_t a) const override {
    return uint32_t{debugPeek16(a)} << 16 | debugPeek16(a + 2);
  }
};

struct Result {
  double mips;
  uint64_t cycles;
};

Result run(bool resumable, bool refresh, uint64_t instructions, bool window = false) {
  FlatBus bus;
  bus.window = window;
  const uint32_t start = 0x200;
  bus.write16(0, 0x00FF);
  bus.write16(2, 0xFFF0);
  bus.write16(4, 0x0000);
  bus.write16(6, static_cast<uint16_t>(start));
  for (size_t i = 0; i < sizeof kMix / sizeof kMix[0]; ++i)
    bus.write16(start + 2 * static_cast<uint32_t>(i), kMix[i]);
  M68K cpu;
  cpu.connectBus(&bus, resumable);
  cpu.dramRefreshEnabled = refresh;
  cpu.reset();
  uint64_t cycles = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (uint64_t i = 0; i < instructions; ++i) cycles += static_cast<uint64_t>(cpu.execute(488));
  const auto t1 = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(t1 - t0).count();
  return {static_cast<double>(instructions) / seconds / 1e6, cycles};
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000000ull;
  if (argc > 2) {  // profiling aid: one form only
    const std::string form = argv[2];
    Result r{};
    if (form == "direct") {
      r = run(false, false, n);
    } else if (form == "direct-refresh") {  // the direct form with the refresh model on
      r = run(false, true, n);
    } else if (form == "resumable") {
      r = run(true, false, n);
    } else if (form == "console") {
      r = run(true, true, n, true);
    } else {
      std::fprintf(stderr, "usage: m68k_bench [N [direct|direct-refresh|resumable|console]]\n");
      return 2;
    }
    std::printf("m68k_bench: %s form %8.1f MIPS\n", form.c_str(), r.mips);
    return 0;
  }
  run(false, false, 100000);  // builds the decode tables and warms the caches
  run(true, false, 100000);
  const Result direct = run(false, false, n);
  const Result resumable = run(true, false, n);
  const Result refreshed = run(true, true, n);
  const Result console = run(true, true, n, true);
  std::printf("m68k_bench: %llu instructions of the mix per run\n", static_cast<unsigned long long>(n));
  std::printf("m68k_bench: direct form             %8.1f MIPS (%.1f x the console's 1.5 MIPS)\n", direct.mips,
              direct.mips / 1.5);
  std::printf("m68k_bench: resumable form          %8.1f MIPS (%.1f x)\n", resumable.mips,
              resumable.mips / 1.5);
  std::printf("m68k_bench: resumable, refresh on   %8.1f MIPS (%.1f x)\n", refreshed.mips,
              refreshed.mips / 1.5);
  std::printf(
      "m68k_bench: console's form          %8.1f MIPS (%.1f x; resumable, refresh on, direct window)\n",
      console.mips, console.mips / 1.5);
  std::printf("m68k_bench: %.2f cycles per instruction on average\n",
              static_cast<double>(direct.cycles) / static_cast<double>(n));
  return direct.cycles == resumable.cycles && refreshed.cycles == console.cycles ? 0 : 1;
}
