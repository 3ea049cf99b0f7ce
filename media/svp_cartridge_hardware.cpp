/*
 * Emulates a cartridge signal processor, its DRAM and the registers it shares with the 68000.
 * Console accesses arrive through the read and write methods and reach DRAM or the transfer
 * registers. The DSP runs from advanceToMasterClock, which turns elapsed console time into DSP
 * cycles for runPendingCycles. Its instructions call back into the external-register methods,
 * where the PMC latch programs address generators that stream words from ROM, DRAM or instruction
 * RAM. Both sides meet in xstValue with its two written flags, and in parked, which stops an
 * idling DSP until write16 sees the 68000 deliver something.
 */
#include "media/svp_cartridge_hardware.h"

#include <algorithm>
#include <cstring>

namespace {

// Word steps selected by mode bits 11-13: mode 0x2018 gives index 4, a step of 8. The last entry
// breaks the doubling and is 128.
constexpr uint16_t kIncrements[8] = {0, 1, 2, 4, 8, 16, 32, 128};

bool inDramWindow(uint32_t a) {
  return a >= 0x300000 && a < 0x380000;
}
bool inCellViews(uint32_t a) {
  return a >= 0x390000 && a < 0x3B0000;
}
bool inHostRegisters(uint32_t a) {
  return a >= 0xA15000 && a < 0xA15010;
}

// Generator index of an external register: PM0-PM2, XST (as PM3), PM4.
int generatorIndex(Ssp1601Register reg) {
  const unsigned r = unsigned(reg);
  return r >= 8 && r <= 12 ? int(r - 8) : -1;
}

// PM1, PM2 and PM4 take the PMC latch in any mode; PM0 and XST only in
// PMAC mode (elsewhere they are the status and transfer registers).
bool programmable(Ssp1601Register reg, bool pmacMode) {
  return reg == Ssp1601Register::PM1 || reg == Ssp1601Register::PM2 || reg == Ssp1601Register::PM4 ||
         ((reg == Ssp1601Register::PM0 || reg == Ssp1601Register::XST) && pmacMode);
}

// Modes with bits 5-9 set are never installed; bit 14 with any of 11-13 is
// a contradiction that leaves the generator off.
bool modeRejected(uint16_t mode) {
  return (mode & 0x03E0) != 0;
}
// 0x4018 passes, while 0x4818 asks for the alternating step and a fixed increment at once.
bool modeContradictory(uint16_t mode) {
  return (mode & 0x4000) && (mode & 0x3800);
}

}  // namespace

SvpCartridgeHardware::SvpCartridgeHardware(const SvpIdentity& identityRow, std::vector<uint8_t> romImage)
    : identity(identityRow), rom(std::move(romImage)), dram(kDramBytes, 0) {
  core.host = this;
  romWords.resize(rom.size() / 2);
  // The image is big-endian, so bytes 12 34 become 0x1234 on any host. An odd last byte has no
  // word and is left out.
  for (size_t i = 0; i < romWords.size(); ++i) romWords[i] = uint16_t(rom[2 * i] << 8 | rom[2 * i + 1]);
  reset();
}

bool SvpCartridgeHardware::claimsAddress(uint32_t address) const {
  return inDramWindow(address) || inCellViews(address) || inHostRegisters(address);
}

// Puts everything back to power-on values except the ROM, the identity and masterClockHz. DRAM is
// filled, not resized, so the constructor has to size it first.
void SvpCartridgeHardware::reset() {
  core = Ssp1601Core{};
  // Assigning a fresh core wiped the host pointer, and without it the core could not call back
  // into this board.
  core.host = this;
  // The first address past instruction RAM, so readProgramWord takes the first opcode from ROM, at
  // byte offset 0x800.
  core.pc = 0x0400;
  std::fill(dram.begin(), dram.end(), 0);
  std::fill(std::begin(iram), std::end(iram), 0);
  std::fill(std::begin(hostRegisters), std::end(hostRegisters), 0);
  for (int i = 0; i < 5; ++i) {
    pmacRead[i] = {};
    pmacWrite[i] = {};
    lastTransfer[i] = {};
  }
  pmc = {};
  m68kXstValue = 0;
  m68kWroteXst = 0;
  xstValue = 0;
  dspWroteXst = 0;
  parkedDramOffset = 0;
  programFetches = 0;
  xstPoll = {};
  pm4Poll = {};
  cycleRemainder = 0;
  pendingCycles = 0;
  halted = 0;
  parked = 0;
  lastMasterClock = 0;
  masterClocksSeen = 0;
}

// The cell views lay DRAM out so that the VDP can copy 8x8 tiles from a
// linear frame buffer; the mapping is a fixed shuffle of the address bits.
uint32_t SvpCartridgeHardware::dramWordIndex(uint32_t address) {
  // The window is 512 KiB over 128 KiB of DRAM, so it repeats four times: 0x300000 and 0x320000
  // both give index 0.
  if (inDramWindow(address)) return (address & 0x1FFFF) >> 1;
  const uint32_t o = address & 0xFFFF;
  const uint32_t w = o >> 1;
  // The next tile row is 4 bytes on in the view but 128 words on in DRAM: 0x390004 gives index
  // 128. The next tile, 0x390080, gives index 2. Bits above the tile layout pass through, and the
  // result stays within the first 64 KiB.
  if (address < 0x3A0000) return (w & 0x7001) | (((o >> 2) & 0x1F) << 7) | ((o >> 6) & 0x7E);
  // Same idea with 16 rows instead of 32 before the next column: 0x3A0040 gives index 2.
  return (w & 0x7801) | (((o >> 2) & 0x0F) << 7) | ((o >> 5) & 0x7E);
}

bool SvpCartridgeHardware::read16(uint32_t address, const HardwareAccessContext& context, uint16_t& value) {
  address &= 0xFFFFFF;
  if (inDramWindow(address) || inCellViews(address)) {
    value = dramWord(dramWordIndex(address));
    return true;
  }
  if (!inHostRegisters(address)) return false;
  value = debugPeek16(address);
  // Reading the status acknowledges the DSP's transfer, but only for the 68000; the value was
  // taken beforehand, so this read still shows the flag. read8 comes through here, so a byte read
  // of either half acknowledges it too.
  if (((address >> 1) & 7) == 2 && context.kind == HardwareAccessContext::M68KAccess) dspWroteXst = 0;
  return true;
}

bool SvpCartridgeHardware::read8(uint32_t address, const HardwareAccessContext& context, uint8_t& value) {
  uint16_t word = 0;
  if (!read16(address & ~1u, context, word)) return false;
  value = (address & 1) ? uint8_t(word) : uint8_t(word >> 8);
  return true;
}

// Has no side effects, which is why read16 clears the status flag itself. The first two registers
// show xstValue, so a DSP write is visible there as well as a 68000 one.
uint16_t SvpCartridgeHardware::debugPeek16(uint32_t address) const {
  address &= 0xFFFFFF;
  if (inDramWindow(address) || inCellViews(address)) return dramWord(dramWordIndex(address));
  if (!inHostRegisters(address)) return 0xFFFF;
  const unsigned i = (address >> 1) & 7;
  if (i <= 1) return xstValue;
  if (i == 2) return statusWord();
  return hostRegisters[i];
}

uint8_t SvpCartridgeHardware::debugPeek8(uint32_t address) const {
  if (!claimsAddress(address & 0xFFFFFF)) return 0xFF;
  const uint16_t word = debugPeek16(address & ~1u);
  return (address & 1) ? uint8_t(word) : uint8_t(word >> 8);
}

bool SvpCartridgeHardware::write8(uint32_t address, uint8_t value, const HardwareAccessContext&) {
  address &= 0xFFFFFF;
  if (inDramWindow(address) || inCellViews(address)) {
    dram[dramWordIndex(address) * 2 + (address & 1)] = value;
    return true;
  }
  // Byte writes to the host registers are taken and ignored.
  return inHostRegisters(address);
}

bool SvpCartridgeHardware::write16(uint32_t address, uint16_t value, const HardwareAccessContext& context) {
  address &= 0xFFFFFF;
  const bool fromM68K = context.kind == HardwareAccessContext::M68KAccess;
  if (inDramWindow(address) || inCellViews(address)) {
    setDramWord(dramWordIndex(address), value);
    // Wakes a DSP polling a DRAM word. It needs a nonzero 68000 word at the polled offset, in any
    // of the window's repeats; writes through the cell views or by other bus users leave it
    // parked.
    if (fromM68K && parked == 1 && value != 0 && inDramWindow(address) &&
        (address & 0x1FFFE) == parkedDramOffset)
      parked = 0;
    return true;
  }
  if (!inHostRegisters(address)) return false;
  const unsigned i = (address >> 1) & 7;
  hostRegisters[i] = value;
  // A zero written to 0xA15000 is not a transfer; 0xA15002 always is.
  if (i <= 1 && (value != 0 || i == 1)) {
    hostRegisters[0] = hostRegisters[1] = value;
    xstValue = m68kXstValue = value;
    m68kWroteXst = 1;
  }
  if (fromM68K && parked == 2 && (i == 1 || (i == 0 && value != 0))) parked = 0;
  return true;
}

// The VDP's DMA fetches SVP memory one word ahead of the address it was given.
uint32_t SvpCartridgeHardware::vdpDmaReadAddress(uint32_t address) const {
  if (address < rom.size()) return (address - 2) & 0xFFFFFF;
  if (inDramWindow(address)) return ((address - 2) & 0x1FFFF) | (address & 0x360000);
  if (inCellViews(address)) return (address & 0xFF0000) | ((address - 2) & 0xFFFF);
  return address & 0xFFFFFF;
}

// With bit 14 set the address walks a two-word-wide column: upwards 0, 1, 32, 33, and downwards
// 33, 32, 1, 0. Otherwise it moves by a fixed increment, negated by bit 15. The sum wraps at 21
// bits.
void SvpCartridgeHardware::advancePmacAddress(SvpPmacState& state) {
  const uint16_t mode = state.mode;
  int32_t step;
  if (mode & 0x4000) {
    const bool odd = state.address & 1;
    if (mode & 0x8000)
      step = odd ? -1 : -31;
    else
      step = odd ? 31 : 1;
  } else {
    step = kIncrements[(mode >> 11) & 7];
    if (mode & 0x8000) step = -step;
  }
  const uint32_t next = (state.fullAddress() + uint32_t(step)) & 0x1FFFFF;
  state.address = uint16_t(next);
  // The carry goes into the mode's low five bits, so stepping 0x18FFFF by 1 turns bank 0x18 into
  // 0x19, which readPmacWord no longer treats as DRAM.
  state.mode = uint16_t((mode & ~0x1Fu) | (next >> 16));
}

// The mode chooses the memory, and a combination that matches none reads 0. The address advances
// in either case, so a stream keeps its pace.
uint16_t SvpCartridgeHardware::readPmacWord(SvpPmacState& state) {
  const uint32_t a = state.fullAddress();
  const uint16_t mode = state.mode;
  uint16_t value = 0;
  if (!(mode & 0x10))
    value = romWord(a);
  else if ((mode & 0x3FF) == 0x18)
    value = dramWord(a - 0x180000);
  else if ((mode & 0x43FF) == 0x1C && a >= 0x1C8000 && a < 0x1C8400)
    value = iram[a - 0x1C8000];
  advancePmacAddress(state);
  return value;
}

void SvpCartridgeHardware::writePmacMappedWord(uint32_t a, uint16_t mode, uint16_t value) {
  uint16_t* iramWord = nullptr;
  uint16_t stored;
  int dramIndex = -1;
  // This mode repeats the 1K words of instruction RAM over the whole bank. The range test further
  // down serves the alternating step and takes just the exact addresses.
  if ((mode & 0x43FF) == 0x1C) {
    iramWord = &iram[a & 0x3FF];
  } else if ((a & 0x1F0000) == 0x180000 && ((mode & 0x43FF) == 0x18 || (mode & 0x7BFF) == 0x4018)) {
    dramIndex = int(a - 0x180000);
  } else if (a >= 0x1C8000 && a < 0x1C8400) {
    iramWord = &iram[a - 0x1C8000];
  } else {
    return;
  }
  stored = iramWord ? *iramWord : dramWord(uint32_t(dramIndex));
  if (mode & 0x0400) {
    // Overwrite mode: zero nibbles of the value are transparent.
    uint16_t merged = stored;
    // For example 0x0A0B over a stored 0x1234 leaves 0x1A3B.
    for (int shift = 0; shift < 16; shift += 4)
      if ((value >> shift) & 0xF) merged = uint16_t((merged & ~(0xF << shift)) | (value & (0xF << shift)));
    value = merged;
  }
  if (iramWord)
    *iramWord = value;
  else
    setDramWord(uint32_t(dramIndex), value);
}

// Installs the latched address and mode once. The latch is used up even when the mode is rejected,
// in which case the generator keeps its earlier setting; a contradictory mode switches it off.
void SvpCartridgeHardware::programGenerator(SvpPmacState& state) {
  if (!pmc.ready) return;
  pmc.ready = 0;
  if (modeRejected(pmc.mode)) return;
  if (modeContradictory(pmc.mode))
    state = {};
  else
    state = {pmc.address, pmc.mode, 1};
}

// Idle detection: the same instruction seeing nothing new three times within
// 24 fetches of each other parks the DSP until the 68000 writes.
void SvpCartridgeHardware::notePoll(PollTracker& tracker, uint32_t address, uint8_t parkMode) {
  // The repeats test keeps an empty tracker from matching a poll at pc 0 and address 0.
  if (tracker.repeats != 0 && tracker.pc == core.pc && tracker.address == address) {
    // Unsigned subtraction stays right when the fetch counter wraps.
    const uint32_t distance = programFetches - tracker.fetchCount;
    tracker.pc = core.pc;
    tracker.fetchCount = programFetches;
    tracker.repeats = distance >= 25 ? 1 : uint8_t(tracker.repeats + 1);
    if (tracker.repeats >= 3) {
      parked = parkMode;
      // Turns the generator's word address into the byte offset write16 compares: 0x187F03 becomes
      // 0xFE06.
      if (parkMode == 1) parkedDramOffset = (2 * address - 0x300000) & 0x1FFFF;
      tracker = {};
    }
    return;
  }
  tracker = {core.pc, address, programFetches, 1};
}

uint16_t SvpCartridgeHardware::readSspExternalRegister(Ssp1601Register reg, Ssp1601ExternalAccess access) {
  const int g = generatorIndex(reg);
  const bool generatorRole = reg == Ssp1601Register::PM4 || (g >= 0 && pmacMode());
  if (access == Ssp1601ExternalAccess::ProgramPmacRead) {
    if (programmable(reg, pmacMode())) programGenerator(pmacRead[g]);
    return 0xFFFF;
  }
  if (access == Ssp1601ExternalAccess::ResetPmc) {
    pmc = {};
    return 0xFFFF;
  }
  if (generatorRole) {
    SvpPmacState& state = pmacRead[g];
    if (!state.enabled) return 0;
    // Position and mode are saved first because the read advances both, and the poll tracker needs
    // the word that was actually read.
    const uint32_t before = state.fullAddress();
    const uint16_t modeBefore = state.mode;
    const uint16_t word = readPmacWord(state);
    if (reg == Ssp1601Register::PM4) {
      if (word != 0 || (modeBefore & 0x1F) != 0x18)
        pm4Poll = {};
      else
        notePoll(pm4Poll, before, 1);
    }
    // The latch follows the advanced position and is ready at once, so a program access can copy
    // it to another generator.
    pmc = {state.address, state.mode, 0, 1};
    lastTransfer[g] = {word, 1};
    return word;
  }
  switch (reg) {
    case Ssp1601Register::PM0: {
      const uint16_t status = statusWord();
      if (access == Ssp1601ExternalAccess::Read) {
        if (status != 0)
          xstPoll = {};
        else
          notePoll(xstPoll, 0, 2);
        // The DSP's plain status read acknowledges the 68000's transfer, mirroring what read16
        // does for the other side.
        m68kWroteXst = 0;
      }
      return status;
    }
    case Ssp1601Register::PM1:
    case Ssp1601Register::PM2: return lastTransfer[g].valid ? lastTransfer[g].value : 0;
    case Ssp1601Register::XST: return xstValue;
    case Ssp1601Register::PMC: {
      // PMC reads alternate between the address and a nibble-shifted second word: a latched mode
      // of 0x1234 reads as 0x2343.
      if (pmc.expectMode) {
        const uint16_t v = pmc.ready ? pmc.mode : pmc.address;
        pmc.expectMode = 0;
        pmc.ready = 1;
        return uint16_t(((v << 4) & 0xFFFF) | ((v >> 4) & 0xF));
      }
      pmc.expectMode = 1;
      return pmc.address;
    }
    default: return 0xFFFF;
  }
}

// Each register has separate read and write generators, so writing here does not move the read
// position. Data for a disabled generator is dropped and leaves the latch alone.
void SvpCartridgeHardware::writeSspExternalRegister(Ssp1601Register reg, uint16_t value,
                                                    Ssp1601ExternalAccess access) {
  const int g = generatorIndex(reg);
  const bool generatorRole = reg == Ssp1601Register::PM4 || (g >= 0 && pmacMode());
  if (access == Ssp1601ExternalAccess::ProgramPmacWrite) {
    if (programmable(reg, pmacMode())) programGenerator(pmacWrite[g]);
    return;
  }
  if (access == Ssp1601ExternalAccess::ResetPmc) {
    pmc = {};
    return;
  }
  if (generatorRole) {
    SvpPmacState& state = pmacWrite[g];
    if (!state.enabled) return;
    writePmacMappedWord(state.fullAddress(), state.mode, value);
    advancePmacAddress(state);
    pmc = {state.address, state.mode, 0, 1};
    lastTransfer[g] = {value, 1};
    return;
  }
  switch (reg) {
    case Ssp1601Register::PM1:
    case Ssp1601Register::PM2: lastTransfer[g] = {value, 1}; return;
    case Ssp1601Register::XST:
      xstValue = value;
      dspWroteXst = 1;
      return;
    case Ssp1601Register::PMC:
      // Writes come in pairs, address then mode, and the latch is ready only after the second.
      if (pmc.expectMode) {
        pmc.mode = value;
        pmc.expectMode = 0;
        pmc.ready = 1;
      } else {
        pmc.address = value;
        pmc.expectMode = 1;
        pmc.ready = 0;
      }
      return;
    default: return;
  }
}

void SvpCartridgeHardware::advanceToMasterClock(uint64_t masterClock) {
  if (masterClock <= lastMasterClock) return;
  const uint64_t delta = masterClock - lastMasterClock;
  // Time is marked as seen before the halt test, so a halted DSP builds up no backlog.
  lastMasterClock = masterClock;
  masterClocksSeen += delta;
  if (halted || masterClockHz == 0) return;
  // 128-bit product: a long gap (a loaded state, a paused console) must not
  // overflow delta x 23 MHz.
  const unsigned __int128 acc = (unsigned __int128)delta * kDspClockHz + cycleRemainder;
  const uint64_t newCycles = uint64_t(acc / masterClockHz);
  // The remainder carries over so that rounding never drifts: 1000 clocks at 53,693,175 Hz give
  // 428 cycles and leave 19,321,100.
  cycleRemainder = uint64_t(acc % masterClockHz);
  // Cycles spent on hold or parked are thrown away, not saved up for a burst on waking.
  if ((hostRegisters[3] & 0xF) == 0xA || parked) {
    pendingCycles = 0;
    return;
  }
  pendingCycles += newCycles;
  runPendingCycles();
}

// Runs whole instructions in chunks and charges each before executing it. An instruction that
// costs more than what is left keeps its cycles pending for the next call. Parking discards the
// rest, and a nonzero core status sets halted, which reset clears.
void SvpCartridgeHardware::runPendingCycles() {
  while (pendingCycles != 0) {
    const uint32_t limit = uint32_t(std::min<uint64_t>(pendingCycles, kMaxSspCyclesPerRunChunk));
    uint32_t used = 0;
    while (used < limit) {
      if (parked) break;
      const uint16_t pc = core.pc;
      const uint16_t opcode = readProgramWord(pc);
      const uint32_t cost = kOpcodeCycles[opcode];
      if (limit - used < cost) break;  // the instruction waits for later cycles
      ++programFetches;
      core.pc = uint16_t(pc + 1);
      used += cost;
      if (core.executeFetchedOpcode(opcode, pc, cost).status != 0) break;
    }
    if (used == 0) {
      if (parked) pendingCycles = 0;
      return;
    }
    pendingCycles -= used;
    halted = core.lastStep.status != 0;
    if (parked) {
      pendingCycles = 0;
      return;
    }
    if (halted) return;
  }
}

bool SvpCartridgeHardware::pmacModeInstallable(uint16_t mode) {
  return !modeRejected(mode) && !modeContradictory(mode);
}
