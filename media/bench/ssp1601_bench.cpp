// Runs a small SSP1601 loop (multiply-accumulate over RAM, pointer loads,
// branches, external register traffic) the way the cartridge driver does:
// fetch, charge the cost from the table, execute. Prints DSP cycles per host
// second; the console needs 23 million per emulated second.
#include <chrono>
#include <cstdio>

#include "media/ssp1601.h"

namespace {

class BenchHost final : public Ssp1601Host {
 public:
  uint16_t readProgramWord(uint16_t address) override { return address < 0x400 ? iram[address] : 0xFFFF; }
  void noteProgramFetch() override { ++fetches; }
  uint16_t readExternalRegister(Ssp1601Register, Ssp1601ExternalAccess) override { return uint16_t(fetches); }
  void writeExternalRegister(Ssp1601Register, uint16_t value, Ssp1601ExternalAccess) override { sink ^= value; }
  bool externalExecutionBlocked() const override { return false; }

  uint16_t iram[0x400] = {};
  uint32_t fetches = 0;
  uint16_t sink = 0;
};

}  // namespace

int main() {
  BenchHost host;
  // Loop at 0x0000:
  const uint16_t program[] = {
      0x0C00 | 0x04, 0x0000,         // ldi (r0+!), 0
      0x1800 | 0x00,                 // ldi r0, 0
      0x1C00 | 0x00,                 // ldi r4, 0
      0xB734,                        // mld (r0+), RAM1[0]
      0x9774, 0x9774, 0x97B4, 0x97F4,  // mpya
      0x0013,                        // ld X, A
      0x0A00 | 0x20 | 0x05,          // ld Y, ((r1+!))
      0x0080 | 0x03,                 // ld PM0, A
      0x00C0 | 0x0C,                 // ld PM4, PM4
      0x8000 | (12 << 9) | 0x01,     // addi 1
      0x9002,                        // shr
      0x2000 | (9 << 9) | 0x00,      // sub r0
      0x4800, 0x0020,                // call 0x20
      0x4C00, 0x0000,                // bra 0
  };
  for (unsigned i = 0; i < sizeof program / sizeof program[0]; ++i) host.iram[i] = program[i];
  host.iram[0x20] = 0x0435;   // ld (r1+!), A
  host.iram[0x21] = 0x1432;   // ld r2, A
  host.iram[0x22] = 0x0065;   // ret

  Ssp1601Core core;
  core.host = &host;
  uint64_t cycles = 0;
  const uint64_t target = 500'000'000;
  const auto start = std::chrono::steady_clock::now();
  while (cycles < target) {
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
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double perSecond = double(cycles) / seconds;
  std::printf("ssp1601: %.1f M DSP cycles per host second (%.1fx the 23 MHz the console needs), sink %04X\n",
              perSecond / 1e6, perSecond / 23e6, host.sink);
  return 0;
}
