#pragma once
// Memory and registers both 68000s of the Mega-CD share: PRG-RAM, word RAM
// with its 2M/1M modes and hand-over flags, and the gate array's register
// file.
#include <cstdint>
#include <span>
#include <vector>

struct McdPrgRam {
  static constexpr uint32_t kSize = 524288;
  std::vector<uint8_t> data = std::vector<uint8_t>(kSize, 0);
  uint8_t writeProtect = 0;  // the first value x 512 bytes refuse sub CPU writes
  uint8_t bank = 0;          // the 128 KiB bank the main CPU's window shows

  // Save state: the memory, the write protect and the bank (two bits).
  template <class F>
  void visitState(F& f) {
    std::span<uint8_t, kSize> bytes(data.data(), kSize);
    f(bytes), f(writeProtect), f(bank);
    if constexpr (F::kReading) bank &= 3;
  }
};

// Stored interleaved for the 1M banks: bank b's word k at bytes 4k + 2b and
// 4k + 2b + 1; in 2M mode the same bytes are one linear memory.
struct McdWordRam {
  static constexpr uint32_t kSize = 262144;
  uint8_t data[kSize] = {};
  bool oneMeg = false;
  bool dmna = false;
  bool ret = true;
  bool mainOwns = true;
  bool subStalled = false;

  // Byte index of byte `offset` (0-$1FFFF) of 1M bank `bank`.
  static uint32_t bankByte(uint32_t bank, uint32_t offset) {
    return ((offset >> 1) << 2 | bank << 1 | (offset & 1)) & (kSize - 1);
  }
  // The mode bits both CPUs read.
  uint16_t modeBits() const {
    if (oneMeg) return uint16_t(4 | (dmna ? 2 : 0) | (ret ? 1 : 0));
    return mainOwns ? 1 : 2;
  }
  void reset() {
    for (uint8_t& b : data) b = 0;
    oneMeg = dmna = subStalled = false;
    ret = mainOwns = true;
  }

  template <class F>
  void visitState(F& f) {
    f(data);
    f(oneMeg), f(dmna), f(ret), f(mainOwns), f(subStalled);
  }
};

struct McdGateArray {
  McdPrgRam* prgRam = nullptr;
  McdWordRam* wordRam = nullptr;
  bool ledg = false;
  bool ledr = false;
  bool sres = false;
  bool sbrq = true;
  bool level2Pending = false;
  bool level1Pending = false;
  uint8_t pm = 0;
  uint16_t stopwatch = 0;
  uint8_t timer = 0;
  uint8_t timerCountdown = 0;
  bool level3Pending = false;
  uint8_t interruptMask = 0;
  uint8_t mainCommFlag = 0;
  uint8_t subCommFlag = 0;
  uint16_t command[8] = {};
  uint16_t status[8] = {};
  uint16_t hintVector = 0xFFFF;
  uint8_t fontColour = 0;
  uint16_t fontBits = 0;

  // Registers as after a reset; the memory pointers stay.
  void reset() {
    McdGateArray fresh;
    fresh.prgRam = prgRam;
    fresh.wordRam = wordRam;
    *this = fresh;
  }
  bool subRunsFreely() const { return sres && !sbrq; }
  uint16_t readMain(uint32_t offset) const;
  // The register-file part of a sub read (offsets from $FF8000 the gate
  // array answers itself); the board routes the others.
  uint16_t readSub(uint32_t offset) const;
  void writeSub(uint32_t offset, uint16_t value);
  uint16_t fontWord(uint32_t k) const;

  // Save state: the register file; the memory pointers are the board's.
  template <class F>
  void visitState(F& f) {
    f(ledg), f(ledr), f(sres), f(sbrq), f(level2Pending), f(level1Pending);
    f(pm), f(stopwatch), f(timer), f(timerCountdown), f(level3Pending), f(interruptMask);
    f(mainCommFlag), f(subCommFlag), f(command), f(status), f(hintVector), f(fontColour), f(fontBits);
  }
};
