// Speed of the SH-2 interpreter on a self-made instruction mix over a flat
// host, through step() and through both batch forms with the 227-cycle
// budgets of the 32X scheduler (the remainder carried), plus the rate of an
// idle BRA-to-itself loop and of a cached poll loop through their shortcuts.
// The host lets the core reuse decoded words, as a host may for code held
// in cache lines. Prints millions of SH-2 cycles and instructions per second of
// CPU time; the instructions are counted by a run that fetches every word
// (the shortcuts and the decoded words spare most fetches).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cpu/sh2.h"
#include "cpu/thread_cpu_time.h"

namespace {

using zudarodi::Sh2Core;
using zudarodi::Sh2Host;

// cpu/tests/sh2_programs/bench_mix.s, assembled at 0.
const uint16_t kMix[] = {0x0000, 0x0008, 0x0000, 0x8000, 0xD818, 0xE900, 0xE740, 0x6183, 0x6212, 0x327C,
                         0x229A, 0x4208, 0x2122, 0x4211, 0x8900, 0x7901, 0x6311, 0x7104, 0x633D, 0x4710,
                         0x8FF2, 0x393C, 0x0028, 0x6483, 0x6583, 0x7520, 0x454F, 0x454F, 0x454F, 0x454F,
                         0x454F, 0x454F, 0x454F, 0x454F, 0x001A, 0x390C, 0x6193, 0xE04D, 0x4028, 0x0019,
                         0xE610, 0x3104, 0x4224, 0x4610, 0x8BFB, 0x1811, 0xB002, 0x0009, 0xAFD4, 0x0009,
                         0x2F96, 0x6AF6, 0x000B, 0x7A01, 0x0000, 0x4000};

// reset vectors, then BRA . ; NOP at 8
const uint16_t kIdle[] = {0x0000, 0x0008, 0x0000, 0x8000, 0xAFFE, 0x0009};

// reset vectors; MOV.L @(4,PC),R2 (R2 = 0x2000) and three NOPs; at 0x10
// MOV.B @(1,R2),R0 ; TST #0x80,R0 ; BT back, on a flag byte that stays 0
const uint16_t kPoll[] = {0x0000, 0x0008, 0x0000, 0x8000, 0xD204, 0x0009, 0x0009, 0x0009,
                          0x8421, 0xC880, 0x89FC, 0x0009, 0x0009, 0x0009, 0x0000, 0x2000};

// Without reuse, every word is fetched and no loop is shortened: the count
// of instructions.
class FlatHost final : public Sh2Host {
 public:
  static constexpr uint32_t kMask = 0xFFFFF;
  std::vector<uint8_t> mem = std::vector<uint8_t>(kMask + 1, 0);
  // 16-byte lines that words were fetched from: a write there moves the
  // line's code epoch (writes elsewhere cannot change a decoded word).
  std::vector<uint8_t> codeLines = std::vector<uint8_t>((kMask + 1) / 16, 0);
  uint64_t fetches = 0;
  bool reuse;

  template <size_t N>
  FlatHost(const uint16_t (&words)[N], bool allowReuse) : reuse(allowReuse) {
    reusesDecodedFetches = allowReuse;
    for (size_t i = 0; i < N; ++i) {
      mem[2 * i] = static_cast<uint8_t>(words[i] >> 8);
      mem[2 * i + 1] = static_cast<uint8_t>(words[i]);
    }
  }
  uint16_t word(uint32_t a) const {
    a &= kMask;
    return static_cast<uint16_t>(mem[a] << 8 | mem[(a + 1) & kMask]);
  }
  // The programs' accesses are aligned: one line per access.
  void wrote(uint32_t a) {
    if (codeLines[(a & kMask) >> 4]) ++codeEpoch[codeEpochIndex(a)];
  }
  uint8_t readMemory8(uint32_t a) override { return mem[a & kMask]; }
  uint8_t readMemory8ForTas(uint32_t a) override { return mem[a & kMask]; }
  uint16_t readMemory16(uint32_t a) override { return word(a); }
  uint32_t readMemory32(uint32_t a) override { return uint32_t{word(a)} << 16 | word(a + 2); }
  void writeMemory8(uint32_t a, uint8_t v) override {
    mem[a & kMask] = v;
    wrote(a);
  }
  void writeMemory16(uint32_t a, uint16_t v) override {
    mem[a & kMask] = static_cast<uint8_t>(v >> 8);
    mem[(a + 1) & kMask] = static_cast<uint8_t>(v);
    wrote(a);
  }
  void writeMemory32(uint32_t a, uint32_t v) override {
    for (uint32_t i = 0; i < 4; ++i) mem[(a + i) & kMask] = static_cast<uint8_t>(v >> (24 - 8 * i));
    wrote(a);
  }
  uint16_t fetchInstruction16(uint32_t a) override {
    ++fetches;
    codeLines[(a & kMask) >> 4] = 1;
    return word(a);
  }
  bool canReuseIdleLoopFetch(uint32_t) const override { return reuse; }
  bool canReuseCachedPollByte(uint32_t, uint8_t) const override { return reuse; }
  uint16_t peekInstruction16(uint32_t a) override { return word(a); }
};

// The machine may be shared: rates are per second of this thread's CPU time.
using zudarodi::threadCpuSeconds;

enum class Mode { Step, Exact, Fast };

struct Figures {
  double cyclesPerSecond, instructionsPerSecond, fetchesPerSecond;
  uint64_t cycles;
};

// Instructions per cycle of a program: every word fetched, step by step.
template <size_t N>
double instructionsPerCycle(const uint16_t (&program)[N]) {
  FlatHost host(program, false);
  Sh2Core core(host);
  uint64_t cycles = 0;
  while (cycles < 1000000) cycles += core.step().cycles;
  return static_cast<double>(host.fetches) / static_cast<double>(cycles);
}

// A run for a fixed number of SH-2 cycles (0: for a span of CPU time), so that
// an instruction count under callgrind is repeatable.
uint64_t fixedCycles = 0;

template <size_t N>
Figures run(const uint16_t (&program)[N], Mode mode, double seconds) {
  const double perCycle = instructionsPerCycle(program);
  FlatHost host(program, true);
  Sh2Core core(host);
  constexpr uint64_t kBudget = 227;
  uint64_t cycles = 0;
  int64_t owed = 0;
  const double start = threadCpuSeconds();
  double elapsed = 0;
  while (fixedCycles != 0 ? cycles < fixedCycles : elapsed < seconds) {
    for (int i = 0; i < 2000; ++i) {
      switch (mode) {
        case Mode::Step: {
          uint64_t spent = 0;
          while (spent < kBudget) spent += core.step().cycles;
          cycles += spent;
          break;
        }
        case Mode::Exact: {
          owed += kBudget;
          const uint64_t spent = core.runCycleBudgetImpl<false>(static_cast<uint64_t>(owed), true);
          owed -= static_cast<int64_t>(spent);
          cycles += spent;
          break;
        }
        case Mode::Fast: {
          owed += kBudget;
          if (owed <= 0) break;
          const uint64_t spent = core.runCycleBudgetImpl<true>(static_cast<uint64_t>(owed), true);
          owed -= static_cast<int64_t>(spent);
          cycles += spent;
          break;
        }
      }
    }
    elapsed = threadCpuSeconds() - start;
  }
  return Figures{cycles / elapsed, cycles * perCycle / elapsed, host.fetches / elapsed, cycles};
}

void print(const char* name, const Figures& f) {
  std::printf("%-34s %9.1f M cycles/s %9.1f M instructions/s %9.1f M fetches/s\n", name,
              f.cyclesPerSecond / 1e6, f.instructionsPerSecond / 1e6, f.fetchesPerSecond / 1e6);
  if (fixedCycles != 0) std::printf("%-34s %llu cycles run\n", "", static_cast<unsigned long long>(f.cycles));
}

}  // namespace

// sh2_bench [seconds] [only]: `only` (step, exact, fast, idle, poll) runs one
// line, for profiling. sh2_bench --cycles N [only] runs each line for at least
// N SH-2 cycles in whole rounds of 2000 budgets, for instruction counts.
int main(int argc, char** argv) {
  double seconds = 1.0;
  std::string only;
  if (argc > 2 && std::string(argv[1]) == "--cycles") {
    fixedCycles = std::strtoull(argv[2], nullptr, 10);
    if (argc > 3) only = argv[3];
  } else {
    if (argc > 1) seconds = std::atof(argv[1]);
    if (argc > 2) only = argv[2];
  }
  auto wanted = [&](const char* name) { return only.empty() || only == name; };
  if (wanted("step")) print("mix, step()", run(kMix, Mode::Step, seconds));
  if (wanted("exact")) print("mix, runCycleBudgetImpl<false>", run(kMix, Mode::Exact, seconds));
  if (wanted("fast")) print("mix, runCycleBudgetImpl<true>", run(kMix, Mode::Fast, seconds));
  if (wanted("idle")) print("idle BRA loop, <true> (skip)", run(kIdle, Mode::Fast, seconds / 4));
  if (wanted("poll")) {
    print("cached poll loop, <true> (fold)", run(kPoll, Mode::Fast, seconds / 4));
    print("cached poll loop, step()", run(kPoll, Mode::Step, seconds / 4));
  }
  return 0;
}
