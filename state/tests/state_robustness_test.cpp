// Block readers against damaged input: truncated and bit-flipped blocks
// never crash, hang or read out of bounds (run this under ASan/UBSan too),
// and the processors and the YM2612 stay untouched when a read is refused.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "cpu/m68k.h"
#include "cpu/tests/m68k_fixtures/m68k_test_bus.h"
#include "cpu/z80_flat_bus.h"
#include "machine/bus.h"
#include "machine/psg.h"
#include "machine/ym2612.h"
#include "state/state_bus.h"
#include "state/state_cpu.h"
#include "state/state_psg.h"
#include "state/state_stream.h"
#include "state/state_ym2612.h"

namespace zudarodi {
namespace {

// Every truncation point plus `flips` random single-bit flips of `good`.
void damage(const std::string& good, int flips, uint32_t seed,
            const std::function<void(const std::string&)>& run) {
  // Blocks under 300 bytes are cut at each length from 0; longer ones in steps, so 17019 bytes
  // give a step of 1 + 56 = 57 and 299 cuts.
  for (size_t cut = 0; cut < good.size(); cut += 1 + good.size() / 300) run(good.substr(0, cut));
  // The standard fixes the sequence of this generator, so a seed gives the same damage on each run
  // and a failure can be repeated.
  std::mt19937 rng(seed);
  for (int i = 0; i < flips; ++i) {
    std::string bytes = good;
    // The block must not be empty, as the remainder by its size would divide by zero.
    const size_t at = rng() % bytes.size();
    bytes[at] = char(bytes[at] ^ (1 << (rng() % 8)));
    // About one round in four also overwrites a whole byte, which reaches values a single flipped
    // bit cannot.
    if (rng() % 4 == 0) {
      const size_t at2 = rng() % bytes.size();
      bytes[at2] = char(rng());
    }
    run(bytes);
  }
}

// The block is taken from a 68000 stopped inside an instruction, so it also holds the resume
// state.
TEST(StateRobustness, SuspendedM68KBlock) {
  test::M68KTestBus bus;
  // The reset vectors: the stack pointer at address 0 and the program counter at 4.
  bus.poke32(0, 0x10000);
  bus.poke32(4, 0x1000);
  bus.program(0x1000, {0x3290});  // MOVE.W (A0),(A1)
  M68K cpu;
  cpu.connectBus(&bus, true);
  cpu.reset();
  cpu.a[0] = 0x2000;
  cpu.a[1] = 0x3000;
  // The read from 0x2000 goes through and the write to 0x3000 is held, which leaves the move half
  // done.
  bus.blockedAddress = 0x3000;
  cpu.execute(1000);
  ASSERT_TRUE(cpu.resumeState()->suspended);
  std::ostringstream os;
  m68k_state::write(os, cpu);
  int refused = 0;
  damage(os.str(), 1500, 1, [&](const std::string& bytes) {
    M68K target;
    test::M68KTestBus targetBus = bus;
    target.connectBus(&targetBus, true);
    target.reset();
    // Copies only the M68KState base of the processor, the part compared after a refusal.
    const M68KState before = target;
    std::istringstream is(bytes);
    if (!m68k_state::read(is, target)) {
      ++refused;
      ASSERT_EQ(static_cast<M68KState&>(target), before);
    }
  });
  // Shows that the comparison above really ran; a reader that took nearly everything would fail
  // here.
  EXPECT_GT(refused, 100);
}

TEST(StateRobustness, StagedZ80Block) {
  Z80FlatBus bus;
  // Loads IX with 0x9000, stores through IX+3, increments the byte at IX+1 and jumps back, so the
  // indexed accesses keep coming.
  const uint8_t program[] = {0xDD, 0x21, 0x00, 0x90, 0xDD, 0x77, 0x03, 0xDD, 0x34, 0x01, 0x18, 0xF7};
  std::copy(std::begin(program), std::end(program), bus.memory.begin());
  FlatZ80 cpu;
  cpu.reset();
  cpu.bus = &bus;
  std::mt19937 rng(3);
  std::string staged;
  // Budgets of 0 to 8 cycles stop the Z80 at varying places until one falls inside an instruction
  // with more than one event recorded.
  for (int i = 0; i < 200 && staged.empty(); ++i) {
    cpu.execute(int(rng() % 9), false);
    if (cpu.resumeState.inProgress && cpu.resumeState.eventCount > 1) {
      std::ostringstream os;
      z80_state::write(os, cpu);
      staged = os.str();
    }
  }
  ASSERT_FALSE(staged.empty());
  damage(staged, 3000, 2, [&](const std::string& bytes) {
    FlatZ80 target;
    target.reset();
    target.bus = &bus;
    const Z80State before = target.registers();
    std::istringstream is(bytes);
    if (!z80_state::read(is, target)) {
      ASSERT_EQ(target.registers(), before);
    }
  });
}

TEST(StateRobustness, SoundChipAndBusBlocks) {
  YM2612 ym;
  for (uint8_t r : {0x30, 0x40, 0x50, 0x60, 0x28}) {
    ym.writeAddress(r, 0);
    ym.writeData(0x5A, 0);
  }
  YMSample s;
  ym.clockSlots(200, s);
  std::ostringstream ymBytes;
  ym2612_state::write(ymBytes, ym);
  damage(ymBytes.str(), 2000, 4, [&](const std::string& bytes) {
    YM2612 target;
    // The chip is compared through its own written block, before and after a refused read.
    std::ostringstream before;
    ym2612_state::write(before, target);
    std::istringstream is(bytes);
    if (!ym2612_state::read(is, target)) {
      std::ostringstream after;
      ym2612_state::write(after, target);
      ASSERT_EQ(after.str(), before.str());
    }
  });

  PSG psg;
  psg.setOutputSampleRate(53693175, 48000);
  psg.write(0x85);
  psg.runMaster(100000);
  std::ostringstream psgBytes;
  psg_state::writeChip(psgBytes, psg);
  psg_state::writeBandLimited(psgBytes, psg);
  damage(psgBytes.str(), 500, 5, [&](const std::string& bytes) {
    PSG target;
    std::istringstream is(bytes);
    psg_state::StagedOutput out;
    psg_state::StagedBandLimited bl;
    // The staged parts are applied only if both blocks are accepted, and the samples taken
    // afterwards make the loaded ring indices and history get used.
    if (psg_state::readChip(is, target, out) && psg_state::readBandLimited(is, bl)) {
      psg_state::applyStagedOutput(target, out);
      psg_state::applyBandLimited(target, bl);
      for (int i = 0; i < 200; ++i) target.takeOutputSample();
    }
  });

  std::ostringstream busBytes;
  bus_state::write(busBytes, Bus());
  damage(busBytes.str(), 300, 6, [&](const std::string& bytes) {
    Bus target;
    std::istringstream is(bytes);
    // The result is not looked at: a damaged bus block may load or be refused, but the read has to
    // end normally.
    bus_state::read(is, target, 0);
  });
}

TEST(StateRobustness, IdentityAndTail) {
  ::state_io::RomIdentity id;
  // 40 characters is the length of a SHA-1 in hexadecimal.
  id.romSha1 = std::string(40, 'c');
  id.softPatchPath = "patch.bps";
  std::ostringstream os;
  ::state_io::writeRomIdentity(os, id);
  damage(os.str(), 2000, 7, [](const std::string& bytes) {
    std::istringstream is(bytes);
    ::state_io::RomIdentity back;
    // The tail check goes on from where the identity ended, so a damaged length that ends it early
    // leaves stray bytes for the tail.
    if (::state_io::readRomIdentity(is, back)) ::state_io::validateSaveStateTail(is, false);
  });
}

}  // namespace
}  // namespace zudarodi
