#pragma once
// The register state of one SH7604's on-chip units as the 32X board keeps it
// per core: the free-running timer, the watchdog, the DMA controller, the
// divider, the serial interface, the interrupt priorities and vectors and
// the user-break address registers, with the bookkeeping that advances the
// timers lazily.
#include <array>
#include <cstdint>

struct Sh7604FrtState {
  uint16_t frc = 0;
  uint16_t ocra = 0xFFFF, ocrb = 0xFFFF;
  uint16_t icr = 0;
  uint16_t vcrc = 0, vcrd = 0;
  uint8_t tier = 0;
  uint8_t ftcsr = 0;
  uint8_t tcr = 0;
  uint8_t tocr = 0;
  uint8_t frtTemp = 0;
  uint8_t ftcsrReadAsOne = 0;
  uint8_t frtRequestLevel = 0;
  uint64_t frtPrescaler = 0;
};

struct Sh7604WdtState {
  uint8_t wtcsr = 0x18;
  uint8_t wtcnt = 0;
  uint8_t rstcsr = 0x1F;
  uint8_t wdtLevel = 0, wdtVector = 0;
  uint8_t wdtRequestLevel = 0;
  uint64_t wdtPrescaler = 0;
  uint64_t wdtPulseCountdown = 0;
  uint64_t wdtResetCountdown = 0;
};

struct Sh7604DmacState {
  // Per channel: SAR, DAR, TCR, CHCR, VCRDMA.
  std::array<uint32_t, 2> sar{}, dar{}, tcr{}, chcr{}, vcrdma{};
  std::array<bool, 2> teRead{};
  std::array<bool, 2> longCount{};
  std::array<uint8_t, 2> drcr{};
  uint32_t dmaor = 0;
  uint8_t dmacLevel = 0;
  uint8_t dmaorReadAsOne = 0;
  uint8_t rotationNextChannel = 0;
};

struct Sh7604DivuState {
  uint8_t divuBusyCycles = 0;
  bool divuSkipNextCount = false;
  uint32_t dvsr = 0, dvcr = 0, vcrdiv = 0, dvdnth = 0, dvdntl = 0;
  uint8_t divuLevel = 0;
};

struct Sh7604SciState {
  uint8_t ssrReadAsOne = 0;
  uint8_t smr = 0, brr = 0xFF, scr = 0, tdr = 0xFF, ssr = 0x84, rdr = 0;
  uint16_t iprb = 0, vcra = 0, vcrb = 0;
  uint8_t sciRequestLevel = 0;
  uint8_t sciShiftByte = 0;
  bool sciTransmitting = false;
  uint64_t sciTransmitCountdown = 0;
};

// A timer register write made inside a batch, replayed after it.
struct Sh7604TimedTimerWrite {
  uint32_t address = 0;
  uint16_t value = 0;
  uint8_t kind = 0;  // 1 FRT byte write, 0 WDT word write
};

struct Sh7604Units {
  Sh7604FrtState frt;
  Sh7604WdtState wdt;
  Sh7604DmacState dmac;
  Sh7604DivuState divu;
  Sh7604SciState sci;
  uint32_t bara = 0, barb = 0;
};

inline constexpr std::array<uint32_t, 3> kSh7604FrtDivisors{8, 32, 128};
inline constexpr std::array<uint32_t, 8> kSh7604WdtDivisors{2, 64, 128, 256, 512, 1024, 4096, 8192};
