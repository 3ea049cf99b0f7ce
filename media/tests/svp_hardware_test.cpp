/*
 * Exercises the SVP cartridge hardware from both of its sides, the console bus and the DSP's
 * external registers, and then the detection of SVP ROMs from their metadata. Most hardware tests
 * place a short DSP program in a ROM of nops, run it by advancing an absolute master clock, and
 * inspect the object's fields directly. Because the clock is absolute, each later call must pass a
 * larger total for the DSP to run further. The state test saves a running cartridge, loads it into
 * another and then damages single bytes of the record. The detection tests need no hardware
 * object.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "media/svp_cartridge_hardware.h"
#include "state/state_cartridge.h"

namespace {

// Master clocks in one second. The DSP runs 23,000,000 cycles in that time, so one master clock is
// worth less than half a cycle.
constexpr uint32_t kNtsc = 53'693'175;
// The access context matters: transfer flags and parking react to the 68000 but not to DMA, so the
// tests use both kinds.
const HardwareAccessContext kM68K{};
const HardwareAccessContext kDma{HardwareAccessContext::VdpDmaRead};

// The size matches the 128 KiB that romWithProgram returns. The state record stores this SHA-1 and
// compares it on load.
SvpIdentity testIdentity() {
  return {"Test SVP", "World", "GM 00000000-00", 0x20000, "0123456789abcdef0123456789abcdef01234567", false};
}

// A 128 KiB ROM of nops (covers every DSP program address) with a program
// placed at the reset PC, word address 0x400.
std::vector<uint8_t> romWithProgram(std::initializer_list<uint16_t> words, uint16_t at = 0x400) {
  std::vector<uint8_t> rom(0x20000, 0);
  // DSP addresses count words, so 0x400 starts at byte 0x800. Words are stored high byte first.
  size_t offset = size_t(at) * 2;
  for (uint16_t w : words) {
    rom[offset++] = uint8_t(w >> 8);
    rom[offset++] = uint8_t(w);
  }
  return rom;
}

// Master clocks that are certainly worth at least n DSP cycles.
uint64_t clocksFor(uint64_t cycles) {
  // Rounds up, then adds one clock. For 100 cycles, 5,369,317,500 / 23,000,000 is 233.4, which
  // gives 234 + 1 = 235. The result is a total since clock 0, not a step to add to the current
  // time.
  return (cycles * kNtsc + 22'999'999) / 23'000'000 + 1;
}

TEST(SvpHardwareTest, CellViewsReachTheShuffledDramWords) {
  // The last two views share the low bits 0x2A46 yet reach DRAM offsets 0x3152 and 0x21A6, so the
  // windows at 0x390000 and 0x3A0000 shuffle addresses differently.
  struct Case {
    uint32_t view;
    uint32_t linear;
  } cases[] = {{0x390044, 0x301100}, {0x392A46, 0x303152}, {0x3A2A46, 0x3021A6}};
  for (const Case& tc : cases) {
    SvpCartridgeHardware svp(testIdentity(), romWithProgram({}));
    ASSERT_TRUE(svp.claimsAddress(tc.view));
    EXPECT_TRUE(svp.write16(tc.view, 0xBEEF, kM68K));
    uint16_t word = 0;
    EXPECT_TRUE(svp.read16(tc.linear, kM68K, word));
    EXPECT_EQ(word, 0xBEEF) << std::hex << tc.view;
    // The DRAM window repeats every 128 KiB; bytes are big-endian.
    EXPECT_EQ(svp.debugPeek16(tc.linear + 0x60000), 0xBEEF);
    uint8_t low = 0;
    EXPECT_TRUE(svp.read8(tc.view + 1, kM68K, low));
    EXPECT_EQ(low, 0xEF);
    // A byte write to an even address replaces only the high byte, so 0xBEEF becomes 0x12EF when
    // read back through the view.
    EXPECT_TRUE(svp.write8(tc.linear, 0x12, kM68K));
    EXPECT_EQ(svp.debugPeek16(tc.view), 0x12EF);
  }
  SvpCartridgeHardware svp(testIdentity(), romWithProgram({}));
  // These sit at the edges of the claimed ranges, such as the words just below DRAM and just past
  // the second view. An unclaimed access reports false, while a debug peek answers 0xFFFF.
  for (uint32_t outside : {0x2FFFFEu, 0x380000u, 0x38FFFEu, 0x3B0000u, 0xA14FFEu, 0xA15010u}) {
    EXPECT_FALSE(svp.claimsAddress(outside)) << std::hex << outside;
    uint16_t v = 0;
    EXPECT_FALSE(svp.read16(outside, kM68K, v));
    EXPECT_FALSE(svp.write16(outside, 1, kM68K));
    EXPECT_EQ(svp.debugPeek16(outside), 0xFFFF);
  }
}

TEST(SvpHardwareTest, VdpDmaReadsOneWordEarly) {
  SvpCartridgeHardware svp(testIdentity(), romWithProgram({}));
  // The address drops by 2 but wraps inside its own block: 128 KiB for DRAM, so 0x300000 becomes
  // 0x31FFFE, and 64 KiB for the first view, so 0x390000 becomes 0x39FFFE. The last case lies past
  // the end of the 128 KiB ROM and comes back unchanged.
  struct Case {
    uint32_t in, out;
  } cases[] = {{0x000200, 0x0001FE}, {0x300000, 0x31FFFE}, {0x320100, 0x3200FE}, {0x340000, 0x35FFFE},
               {0x390000, 0x39FFFE}, {0x3A1234, 0x3A1232}, {0x0FFFFE, 0x0FFFFE}};
  for (const Case& tc : cases) EXPECT_EQ(svp.vdpDmaReadAddress(tc.in), tc.out) << std::hex << tc.in;
  EXPECT_EQ(svp.vdpDmaStartAdjustment(0x300000), 0);
}

TEST(SvpHardwareTest, XstTransfersBetweenTheProcessors) {
  SvpCartridgeHardware svp(testIdentity(), romWithProgram({}));
  uint16_t v = 0;
  svp.write16(0xA15000, 0, kM68K);  // a zero to 0xA15000 is not a transfer
  EXPECT_EQ(svp.m68kWroteXst, 0);
  svp.write16(0xA15000, 0x55AA, kM68K);
  // Status bit 1 means the 68000 has written and bit 0 that the DSP has. The 68000 reading the
  // status does not clear its own flag; the DSP's first read of PM0 below does, so the second one
  // gives 0.
  svp.read16(0xA15004, kM68K, v);
  EXPECT_EQ(v, 2);
  svp.read16(0xA15002, kM68K, v);
  EXPECT_EQ(v, 0x55AA);
  // The DSP sees the status on PM0 and the value on XST (outside PMAC mode).
  EXPECT_EQ(svp.readSspExternalRegister(Ssp1601Register::PM0, Ssp1601ExternalAccess::Read), 2);
  EXPECT_EQ(svp.readSspExternalRegister(Ssp1601Register::PM0, Ssp1601ExternalAccess::Read), 0);
  EXPECT_EQ(svp.readSspExternalRegister(Ssp1601Register::XST, Ssp1601ExternalAccess::Read), 0x55AA);
  svp.writeSspExternalRegister(Ssp1601Register::XST, 0x1234, Ssp1601ExternalAccess::Write);
  // A DMA read of the status leaves the flag; the 68000's read clears it.
  svp.read16(0xA15004, kDma, v);
  EXPECT_EQ(v, 1);
  uint8_t b = 0;
  svp.read8(0xA15005, kM68K, b);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(svp.debugPeek16(0xA15004), 0);
  EXPECT_EQ(svp.debugPeek16(0xA15000), 0x1234);
  // Byte writes to the host registers are taken and ignored.
  EXPECT_TRUE(svp.write8(0xA15006, 0x0A, kM68K));
  // Index 3 is the word at 0xA15006. The same 0x0A written as a word would hold the DSP.
  EXPECT_EQ(svp.hostRegisters[3], 0);
}

TEST(SvpHardwareTest, ClockRunsTwentyThreeMillionCyclesPerSecond) {
  SvpCartridgeHardware svp(testIdentity(), romWithProgram({}));  // nothing but nops, one cycle each
  svp.advanceToMasterClock(1);
  EXPECT_EQ(svp.programFetches, 0u);
  // The remainder counts in units of 1/53,693,175 of a cycle. Carrying it over keeps fractions
  // from being lost, so a whole second comes to exactly 23,000,000 cycles with nothing left.
  EXPECT_EQ(svp.cycleRemainder, 23'000'000u);
  svp.reset();
  svp.advanceToMasterClock(kNtsc);
  EXPECT_EQ(svp.programFetches, 23'000'000u);
  EXPECT_EQ(svp.cycleRemainder, 0u);
  EXPECT_EQ(svp.pendingCycles, 0u);
  EXPECT_EQ(svp.masterClocksSeen, kNtsc);
  svp.advanceToMasterClock(kNtsc - 5);  // never backwards
  EXPECT_EQ(svp.lastMasterClock, kNtsc);
}

TEST(SvpHardwareTest, AnInstructionWaitsForItsWholeCost) {
  // Three clocks give 69,000,000 / 53,693,175 = 1.28, one whole cycle, which waits in
  // pendingCycles with the PC unmoved. Five clocks give 2.14, enough for the two-cycle load, and
  // the PC then passes both of its words.
  SvpCartridgeHardware svp(testIdentity(), romWithProgram({0x0810, 0x0007}));  // ldi X, 7 (2 cycles)
  svp.advanceToMasterClock(3);  // 3 x 23e6 / 53693175 = 1 cycle
  EXPECT_EQ(svp.pendingCycles, 1u);
  EXPECT_EQ(svp.core.pc, 0x400);
  svp.advanceToMasterClock(5);
  EXPECT_EQ(svp.core.x, 7);
  EXPECT_EQ(svp.core.pc, 0x402);
}

TEST(SvpHardwareTest, IllegalInstructionHaltsUntilReset) {
  // The illegal word 0x1000 sits at 0x402, between two loads of X. X staying at 3 shows that the
  // DSP stops there and does not skip ahead to the load of 9.
  SvpCartridgeHardware svp(testIdentity(), romWithProgram({0x0810, 0x0003, 0x1000, 0x0810, 0x0009}));
  svp.advanceToMasterClock(clocksFor(100));
  EXPECT_EQ(svp.halted, 1);
  EXPECT_EQ(svp.core.x, 3);
  EXPECT_EQ(svp.core.lastStep.status, 1);
  EXPECT_EQ(svp.core.lastStep.pc, 0x402);
  svp.advanceToMasterClock(clocksFor(200));
  EXPECT_EQ(svp.core.x, 3);
  svp.reset();
  EXPECT_EQ(svp.halted, 0);
  EXPECT_EQ(svp.core.pc, 0x400);
}

TEST(SvpHardwareTest, HoldNibbleStopsTheDspWithoutLosingState) {
  // 0x400: addi 1; bra 0x400
  SvpCartridgeHardware svp(testIdentity(), romWithProgram({0x9801, 0x4C00, 0x0400}));
  svp.advanceToMasterClock(clocksFor(30));
  const uint32_t a = svp.core.a;
  EXPECT_GT(a, 0u);
  svp.write16(0xA15006, 0x000A, kM68K);
  svp.advanceToMasterClock(clocksFor(3000));
  EXPECT_EQ(svp.core.a, a);
  // Time spent on hold is dropped, not saved up; otherwise releasing the DSP would run thousands
  // of overdue cycles at once.
  EXPECT_EQ(svp.pendingCycles, 0u);
  svp.write16(0xA15006, 0x0000, kM68K);
  svp.advanceToMasterClock(clocksFor(3100));
  EXPECT_GT(svp.core.a, a);
}

TEST(SvpHardwareTest, StatusPollingParksUntilTheHostWritesXst) {
  // 0x400: ld A, PM0; bra 0x400
  SvpCartridgeHardware svp(testIdentity(), romWithProgram({0x0038, 0x4C00, 0x0400}));
  svp.advanceToMasterClock(clocksFor(200));
  // The value 2 means parked on the status register, and 1, in the DRAM test, parked on a memory
  // word. While parked the clock still advances but nothing is fetched.
  EXPECT_EQ(svp.parked, 2);
  EXPECT_TRUE(svp.externalExecutionBlocked());
  const uint32_t fetches = svp.programFetches;
  EXPECT_LE(fetches, 9u);  // three polls of three fetches each
  svp.advanceToMasterClock(clocksFor(400));
  EXPECT_EQ(svp.programFetches, fetches);
  // Zero is no transfer at 0xA15000, so the DSP stays parked. At 0xA15002 a zero does release it,
  // but only when the 68000 writes it, not DMA.
  svp.write16(0xA15000, 0, kM68K);
  EXPECT_EQ(svp.parked, 2);
  svp.write16(0xA15002, 0, HardwareAccessContext{HardwareAccessContext::VdpDmaRead});
  EXPECT_EQ(svp.parked, 2);
  svp.write16(0xA15002, 0, kM68K);
  EXPECT_EQ(svp.parked, 0);
  svp.advanceToMasterClock(clocksFor(420));
  EXPECT_GT(svp.programFetches, fetches);
}

TEST(SvpHardwareTest, PollsFarApartDoNotPark) {
  // ld A, PM0, then 30 nops, then bra back: 33 fetches between polls.
  std::vector<uint8_t> rom = romWithProgram({0x0038});
  // The branch takes words 31 and 32 after the start, 0x4C00 and 0x0400. Their low bytes are
  // already zero, so only the high ones are set.
  rom[0x800 + 2 * 31] = 0x4C;
  rom[0x800 + 2 * 32] = 0x04;
  SvpCartridgeHardware svp(testIdentity(), rom);
  svp.advanceToMasterClock(clocksFor(2000));
  EXPECT_EQ(svp.parked, 0);
}

TEST(SvpHardwareTest, DramPollingParksUntilTheWordIsWritten) {
  // Program PM4's read generator at DRAM word 0x80 (byte 0x100), no
  // increment, then poll it.
  SvpCartridgeHardware svp(testIdentity(), romWithProgram({0x08E0, 0x0080, 0x08E0, 0x0018, 0x000C,  // 0x400
                                                           0x003C, 0x4C00, 0x0405}));
  svp.advanceToMasterClock(clocksFor(200));
  ASSERT_EQ(svp.parked, 1);
  // The parked position is a byte offset into DRAM, so word 0x80 appears as 0x100.
  EXPECT_EQ(svp.parkedDramOffset, 0x100u);
  const uint32_t view = 0x390000 + 0x8 * 2;  // any view address: never releases
  // None of these three writes wakes the DSP: a zero to the polled word, a value through a cell
  // view, and a value to the neighbouring word.
  svp.write16(0x300100, 0, kM68K);
  svp.write16(view, 5, kM68K);
  svp.write16(0x300102, 5, kM68K);
  EXPECT_EQ(svp.parked, 1);
  // 0x320100 is 128 KiB above 0x300100, so release has to compare offsets after the window's wrap.
  // The resumed poll then loads the new word into the upper half of A.
  svp.write16(0x320100, 0x0042, kM68K);  // a mirror of the same word
  EXPECT_EQ(svp.parked, 0);
  svp.advanceToMasterClock(clocksFor(220));
  EXPECT_EQ(svp.core.ah(), 0x0042);
}

TEST(SvpHardwareTest, PmacAddressGeneratorsAndOverwriteMode) {
  SvpCartridgeHardware svp(testIdentity(), romWithProgram({}));
  svp.dram[0x10] = 0x12;
  svp.dram[0x11] = 0x34;
  // Word address 0x180008 is DRAM byte 0x10. Mode bit 0x0400 selects overwrite, where only nonzero
  // nibbles replace what is there: 0x0F00 over 0x1234 gives 0x1F34. Without that bit the whole
  // word is stored.
  svp.writePmacMappedWord(0x180008, 0x0418, 0x0F00);
  EXPECT_EQ(svp.debugPeek16(0x300010), 0x1F34);
  svp.writePmacMappedWord(0x180008, 0x0018, 0x0F00);
  EXPECT_EQ(svp.debugPeek16(0x300010), 0x0F00);
  svp.writePmacMappedWord(0x1C8003, 0x0000, 0x7777);  // IRAM window
  svp.writePmacMappedWord(0x000010, 0x0000, 0x7777);  // ROM: nothing
  EXPECT_EQ(svp.iram[3], 0x7777);
  EXPECT_EQ(svp.rom[0x20], 0);

  // Mode bit 14 alone makes the step alternate: an even address moves by 1 and an odd one by 31,
  // as in 0, 1, 0x20, 0x21, 0x40.
  SvpPmacState special{0x0000, 0x4000, 1};
  const uint16_t expected[] = {0x0000, 0x0001, 0x0020, 0x0021, 0x0040};
  for (uint16_t want : expected) {
    EXPECT_EQ(special.address, want);
    SvpCartridgeHardware::advancePmacAddress(special);
  }
  // The low mode bits hold the upper part of the address, so the full start is 0x180000. Stepping
  // back by 0x80 must borrow from them, giving 0x17FF80.
  SvpPmacState down{0x0000, uint16_t(0x8000 | (7 << 11) | 0x18), 1};  // -128 across the 64K boundary
  SvpCartridgeHardware::advancePmacAddress(down);
  EXPECT_EQ(down.fullAddress(), 0x17FF80u);
}

TEST(SvpHardwareTest, PmcLatchProgramsTheGenerators) {
  using A = Ssp1601ExternalAccess;
  using R = Ssp1601Register;
  SvpCartridgeHardware svp(testIdentity(), romWithProgram({}));
  svp.writeSspExternalRegister(R::PMC, 0x1234, A::Write);
  // This is not a plain nibble rotation, which would give 0x2341. The value moves up one nibble to
  // 0x2340 and the original's second-lowest nibble, 3, fills the bottom.
  EXPECT_EQ(svp.readSspExternalRegister(R::PMC, A::Read), 0x2343);
  // Address then mode, then the generator takes the latch.
  svp.readSspExternalRegister(R::PMC, A::ResetPmc);
  svp.writeSspExternalRegister(R::PMC, 0x0004, A::Write);
  svp.writeSspExternalRegister(R::PMC, 0x0818, A::Write);  // DRAM, +1
  svp.writeSspExternalRegister(R::PM0, 0xFFFF, A::ProgramPmacWrite);
  EXPECT_EQ(svp.pmacWrite[0].enabled, 0);  // PM0 only in PMAC mode
  EXPECT_EQ(svp.pmc.ready, 1);
  svp.writeSspExternalRegister(R::PM1, 0xFFFF, A::ProgramPmacWrite);
  EXPECT_EQ(svp.pmacWrite[1].enabled, 1);  // PM1 in any mode
  EXPECT_EQ(svp.pmc.ready, 0);
  svp.writeSspExternalRegister(R::PM1, 0x9999, A::Write);  // outside PMAC mode: a plain register
  EXPECT_EQ(svp.debugPeek16(0x300008), 0);
  EXPECT_EQ(svp.readSspExternalRegister(R::PM1, A::Read), 0x9999);
  // These status bits turn on PMAC mode, so the writes to PM1 below go through its generator
  // instead of the plain register.
  svp.core.st = 0x60;
  svp.writeSspExternalRegister(R::PMC, 0x0004, A::Write);
  svp.writeSspExternalRegister(R::PMC, 0x0818, A::Write);
  svp.writeSspExternalRegister(R::PM1, 0xFFFF, A::ProgramPmacWrite);
  ASSERT_EQ(svp.pmacWrite[1].enabled, 1);
  svp.writeSspExternalRegister(R::PM1, 0xAAAA, A::Write);
  svp.writeSspExternalRegister(R::PM1, 0xBBBB, A::Write);
  // Word address 0x180004 is DRAM byte 8, and the step of 1 puts the second value two bytes
  // further on. The latch follows the generator, ending at 4 + 2 = 6, and is ready again.
  EXPECT_EQ(svp.debugPeek16(0x300008), 0xAAAA);
  EXPECT_EQ(svp.debugPeek16(0x30000A), 0xBBBB);
  EXPECT_EQ(svp.pmc.address, 0x0006);
  EXPECT_EQ(svp.pmc.ready, 1);
  // A mode with bits 5-9 set is never installed; bit 14 with 11-13 disables.
  svp.writeSspExternalRegister(R::PMC, 0x0000, A::Write);
  svp.writeSspExternalRegister(R::PMC, 0x0038, A::Write);
  svp.writeSspExternalRegister(R::PM1, 0xFFFF, A::ProgramPmacWrite);
  // The generator installed earlier is still there, which is why it reads as enabled after the
  // refused mode.
  EXPECT_EQ(svp.pmacWrite[1].enabled, 1);
  svp.writeSspExternalRegister(R::PMC, 0x0000, A::Write);
  svp.writeSspExternalRegister(R::PMC, 0x4818, A::Write);
  svp.writeSspExternalRegister(R::PM1, 0xFFFF, A::ProgramPmacWrite);
  EXPECT_EQ(svp.pmacWrite[1].enabled, 0);
  // Reads through a generator that is off answer 0.
  EXPECT_EQ(svp.readSspExternalRegister(R::PM2, A::Read), 0);
}

TEST(SvpHardwareTest, StateRecordRoundTripsAndRefusesOtherDumps) {
  SvpCartridgeHardware svp(testIdentity(), romWithProgram({0x9801, 0x4C00, 0x0400}));
  svp.write16(0x300010, 0x4242, kM68K);
  svp.write16(0xA15000, 0x0101, kM68K);
  svp.advanceToMasterClock(clocksFor(77));
  std::ostringstream saved;
  cartridge_state::writeSvp(saved, svp);
  const std::string record = saved.str();
  ASSERT_EQ(record.size(), SvpCartridgeHardware::kStateRecordBytes);
  // The explicit length of 6 is needed because the string contains a zero byte. Four magic
  // characters are followed by the version, 0x0007, high byte first.
  EXPECT_EQ(record.substr(0, 6), std::string("SVP1\0\7", 6));
  EXPECT_EQ(record.substr(6, 40), testIdentity().sha1);

  // This ROM holds only nops, yet the record loads: the identity's SHA-1 has to match, not the
  // program bytes.
  SvpCartridgeHardware other(testIdentity(), romWithProgram({}));
  std::istringstream in(record);
  ASSERT_TRUE(cartridge_state::readSvp(in, other));
  std::ostringstream again;
  cartridge_state::writeSvp(again, other);
  EXPECT_EQ(again.str(), record);
  EXPECT_EQ(other.debugPeek16(0x300010), 0x4242);
  EXPECT_EQ(other.core.a, svp.core.a);

  // An enabled generator with an impossible mode comes back switched off.
  std::string odd = record;
  // A generator is stored as a two-byte address, a two-byte mode and an enabled byte. Unlike the
  // damage tried below, a bad mode here does not refuse the record; the generator is cleared
  // instead.
  odd[133'188 + 2] = 0x00;
  odd[133'188 + 3] = 0x38;  // bit 5 set
  odd[133'188 + 4] = 1;
  std::istringstream oddIn(odd);
  ASSERT_TRUE(cartridge_state::readSvp(oddIn, other));
  EXPECT_EQ(other.pmacRead[0].enabled, 0);
  EXPECT_EQ(other.pmacRead[0].mode, 0);

  // The target is marked with 0x1111 first, so a refused load that had already copied any DRAM
  // would show. A failed read must leave the cartridge as it was.
  auto refused = [&](std::string bad, const char* why) {
    SvpCartridgeHardware target(testIdentity(), romWithProgram({}));
    target.write16(0x300000, 0x1111, kM68K);
    std::istringstream badIn(bad);
    EXPECT_FALSE(cartridge_state::readSvp(badIn, target)) << why;
    EXPECT_EQ(target.debugPeek16(0x300000), 0x1111) << why;
    EXPECT_EQ(target.core.pc, 0x400) << why;
  };
  std::string bad = record;
  bad[6 + 39] = '8';
  refused(bad, "one SHA-1 character differs");
  refused(record.substr(0, record.size() - 1), "truncated");
  bad = record;
  bad[5] = 6;
  refused(bad, "version");
  bad = record;
  bad[133'295] = 2;
  refused(bad, "halted flag 2");
  bad = record;
  bad[133'296] = 3;
  refused(bad, "parked 3");
  bad = record;
  bad[133'317] = 7;
  refused(bad, "stack pointer 7");
  bad = record;
  bad[134'362] = 4;
  refused(bad, "last status 4");
  bad = record;
  // The offset is four bytes, high byte first, so this makes 0x00020000, the first value past the
  // 128 KiB of DRAM.
  bad[133'297 + 1] = 0x02;  // parked DRAM offset 0x20000
  refused(bad, "parked offset beyond DRAM");
  bad = record;
  bad[0] = 'X';
  refused(bad, "magic");
}

TEST(SvpDetectionTest, KindsFromTheHeaderAndDigest) {
  // The system name must begin with SEGA, so leading spaces fail, and either title may carry the
  // name. Letter case is ignored, but a double space is not. Kind 2 means recognised by the header
  // alone, without a known digest.
  struct Case {
    const char* system;
    const char* domestic;
    const char* overseas;
    uint8_t kind;
  } cases[] = {
      {"SEGA GENESIS", "VIRTUA RACING", "", 2},
      {"sega mega drive", "", "Virtua Racing Deluxe", 2},
      {"SEGA", "", "", 0},
      {"  SEGA", "VIRTUA RACING", "", 0},
      {"SONY", "VIRTUA RACING", "VIRTUA RACING", 0},
      {"SEGA MEGA DRIVE", "VIRTUA  RACING", "", 0},
  };
  for (const Case& tc : cases) {
    SvpRomMetadata m{
        0x200000, "da39a3ee5e6b4b0d3255bfef95601890afd80709", tc.system, tc.domestic, tc.overseas, ""};
    EXPECT_EQ(detectSvpCartridge(m).kind, tc.kind) << tc.system << "/" << tc.domestic << "/" << tc.overseas;
  }
  // With no known digest supplied, even an empty SHA-1 must not match a row.
  SvpRomMetadata empty{0x200000, "", "SEGA", "VIRTUA RACING", "", ""};
  EXPECT_EQ(detectSvpCartridge(empty).kind, 2);
  for (const SvpIdentity& row : kKnownSvpIdentities) {
    EXPECT_EQ(row.title, "Virtua Racing");
    EXPECT_EQ(row.romSize, 0x200000u);
  }
}

TEST(SvpDetectionTest, OverrideDecidesAndUnknownDumpsAreRefused) {
  // Being static, it can be used by a lambda without captures, which is what converts to a plain
  // function pointer. It also lets the result's identity pointer be compared by address.
  static const SvpIdentity identity = testIdentity();
  SvpDetectionOverride override{[](const SvpRomMetadata& m, void*) -> const SvpIdentity* {
                                  return m.domesticTitle == "MINE" ? &identity : nullptr;
                                },
                                nullptr};
  SvpRomMetadata mine{0x20000, identity.sha1, "SEGA", "MINE", "", ""};
  const SvpDetectionResult hit = detectSvpWithOverride(mine, override);
  EXPECT_EQ(hit.kind, 1);
  EXPECT_EQ(hit.identity, &identity);
  SvpRomMetadata vr{0x200000, "00ff", "SEGA", "VIRTUA RACING", "", ""};
  // An override that returns null has the final say: there is no fallback to the header, so the
  // kind is 0. With no override function, the same metadata gives 2.
  EXPECT_EQ(detectSvpWithOverride(vr, override).kind, 0);
  EXPECT_EQ(detectSvpWithOverride(vr, {}).kind, 2);

  std::string error;
  testing::internal::CaptureStdout();
  // Refusal applies to kind 2. It prints the size in decimal (0x200000 is 2097152) and the digest,
  // while the error string gets only the short message. The kind 1 result below passes.
  EXPECT_TRUE(refuseUnsupportedSvp(detectSvpWithOverride(vr, {}), vr, error));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: Unsupported Virtua Racing/SVP ROM metadata (size: 2097152, SHA-1: 00ff)\n");
  EXPECT_EQ(error, "Unsupported Virtua Racing/SVP ROM metadata");
  EXPECT_FALSE(refuseUnsupportedSvp(hit, mine, error));
}

}  // namespace
