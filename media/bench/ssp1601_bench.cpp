// DSP cycles per host second, twice: the bare SSP1601 core under a minimal
// driver, and the whole SVP cartridge hardware (its fetch loop, chunking,
// program memory in ROM, external registers) advanced by master clocks. The
// console needs 23 million DSP cycles per emulated second.
#include <chrono>
#include <cstdio>
#include <vector>

#include "media/ssp1601.h"
#include "media/svp_cartridge_hardware.h"

namespace {

// A loop of multiply-accumulates over RAM, pointer loads, immediates,
// program-indirect reads, external register traffic, a call and branches.
std::vector<uint16_t> benchProgram(uint16_t base) {
  std::vector<uint16_t> p = {
      0x0C00 | 0x04,
      0x0000,         // ldi (r0+!), 0
      0x1800 | 0x00,  // ldi r0, 0
      0x1C00 | 0x00,  // ldi r4, 0
      0xB734,         // mld
      0x9774,
      0x9774,
      0x97B4,
      0x97F4,                     // mpya
      0x0013,                     // ld X, A
      0x0A00 | 0x20 | 0x05,       // ld Y, ((r1+!))
      0x0080 | 0x03,              // ld PM0, A
      0x00C0 | 0x0C,              // ld PM4, PM4
      0x8000 | (12 << 9) | 0x01,  // addi 1
      0x9002,                     // shr
      0x2000 | (9 << 9) | 0x00,   // sub r0
      0x4800,
      uint16_t(base + 0x20),  // call
      0x4C00,
      base,  // bra
  };
  p.resize(0x20, 0);
  p.insert(p.end(), {0x0435, 0x1432, 0x0065});  // ld (r1+!), A; ld r2, A; ret
  return p;
}

class BenchHost final : public Ssp1601Host {
 public:
  uint16_t readProgramWord(uint16_t address) override { return address < 0x400 ? iram[address] : 0xFFFF; }
  void noteProgramFetch() override { ++fetches; }
  uint16_t readExternalRegister(Ssp1601Register, Ssp1601ExternalAccess) override { return uint16_t(fetches); }
  void writeExternalRegister(Ssp1601Register, uint16_t value, Ssp1601ExternalAccess) override {
    sink ^= value;
  }
  bool externalExecutionBlocked() const override { return false; }

  uint16_t iram[0x400] = {};
  uint32_t fetches = 0;
  uint16_t sink = 0;
};

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  BenchHost host;
  const std::vector<uint16_t> program = benchProgram(0);
  for (size_t i = 0; i < program.size(); ++i) host.iram[i] = program[i];
  Ssp1601Core core;
  core.host = &host;
  uint64_t cycles = 0;
  auto start = std::chrono::steady_clock::now();
  while (cycles < 500'000'000) {
    const uint16_t pc = core.pc;
    const uint16_t opcode = host.readProgramWord(pc);
    const uint32_t cost = kOpcodeCycles[opcode];
    host.noteProgramFetch();
    core.pc = uint16_t(pc + 1);
    if (core.executeFetchedOpcode(opcode, pc, cost).status != 0) {
      std::printf("unexpected status %d at %04X\n", core.lastStep.status, pc);
      return 1;
    }
    cycles += cost;
  }
  double perSecond = double(cycles) / seconds(start);
  std::printf("ssp1601 core: %.1f M DSP cycles per host second (%.1fx real time), sink %04X\n",
              perSecond / 1e6, perSecond / 23e6, host.sink);

  // The same loop from ROM at the DSP's reset PC, run by the cartridge.
  std::vector<uint8_t> rom(0x20000, 0);
  const std::vector<uint16_t> romProgram = benchProgram(0x400);
  for (size_t i = 0; i < romProgram.size(); ++i) {
    rom[0x800 + 2 * i] = uint8_t(romProgram[i] >> 8);
    rom[0x801 + 2 * i] = uint8_t(romProgram[i]);
  }
  SvpCartridgeHardware svp(SvpIdentity{"bench", "", "", rom.size(), "", false}, rom);
  const uint64_t clocksPerLine = 3420;
  const uint64_t emulatedSeconds = 20;
  const uint64_t lines = emulatedSeconds * 53'693'175 / clocksPerLine;
  start = std::chrono::steady_clock::now();
  for (uint64_t line = 1; line <= lines; ++line) svp.advanceToMasterClock(line * clocksPerLine);
  const double hostSeconds = seconds(start);
  if (svp.halted || svp.parked) {
    std::printf("unexpected stop: halted %d parked %d\n", svp.halted, svp.parked);
    return 1;
  }
  const double dspCycles = double(lines * clocksPerLine) * 23e6 / 53'693'175.0;
  perSecond = dspCycles / hostSeconds;
  std::printf("svp cartridge: %.1f M DSP cycles per host second (%.1fx real time)\n", perSecond / 1e6,
              perSecond / 23e6);
  return 0;
}
