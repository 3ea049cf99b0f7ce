#pragma once
// One SH7604's on-chip units as the 32X board holds them per core: the
// register window ($FFFFFE00-$FFFFFFFF) and the units behind it (the
// free-running timer, the watchdog, the DMA controller, the divider, the
// serial interface, the interrupt priorities and vectors, the user-break
// address registers) and the cache, with the bookkeeping that advances the
// timers lazily. The units reach the rest of the board (the bus, the DREQ
// FIFO, the PWM's request, the core's interrupts and batch) through it.
#include <array>
#include <cstdint>
#include <span>

class ThirtyTwoXHardware;
namespace zudarodi {
class Sh2Core;
}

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

// The registers a core reset clears.
struct Sh7604Units {
  Sh7604FrtState frt;
  Sh7604WdtState wdt;
  Sh7604DmacState dmac;
  Sh7604DivuState divu;
  Sh7604SciState sci;
  uint32_t bara = 0, barb = 0;
};

// The cache's address array: per set and way the tag (address AND
// $1FFFFC00), per set the valid bits (bit w: way w) and the 6-bit LRU.
struct Sh7604CacheMetadata {
  std::array<std::array<uint32_t, 4>, 64> tags{};
  std::array<uint8_t, 64> valid{};
  std::array<uint8_t, 64> lru{};
};

// One entry of the cache lookup memo, per set: the area-0 line address last
// found, its way (bits 0-1) and whether that way is already the set's most
// recent (bit 2, confirmed); tag and flags all ones: none.
struct Sh7604CacheMemoEntry {
  uint32_t tag = 0xFFFFFFFF;
  uint32_t flags = 0xFFFFFFFF;
  uint8_t* line = nullptr;
};
using Sh7604CacheMemo = std::array<Sh7604CacheMemoEntry, 64>;
inline constexpr uint32_t kSh7604CacheMemoConfirmed = 4;

inline constexpr uint32_t kSh7604CacheDataBytes = 4096;
inline constexpr uint64_t kSh7604NoTimerEvent = ~uint64_t{0};
inline constexpr std::array<uint32_t, 3> kSh7604FrtDivisors{8, 32, 128};
inline constexpr std::array<uint32_t, 8> kSh7604WdtDivisors{2, 64, 128, 256, 512, 1024, 4096, 8192};

class Sh7604OnChip : public Sh7604Units {
 public:
  enum class DmacRequest : uint8_t { none, autoRequest, fifo, pwm };
  enum class DmacUnitResult : uint8_t { nothing, proceed, stop, error };

  // index: 0 the master core, 1 the slave.
  Sh7604OnChip(ThirtyTwoXHardware& board, uint8_t index) : board(board), k(index) {}
  Sh7604OnChip(const Sh7604OnChip&) = delete;
  Sh7604OnChip& operator=(const Sh7604OnChip&) = delete;

  // --- Register window ---
  // cpuAccess: a read by the core's program (latches, timer catch-up, the
  // spin-poll detector), not by a DMA unit or a byte merge.
  uint8_t readByte(uint32_t a, bool cpuAccess);
  uint16_t readWord(uint32_t a, bool cpuAccess);
  uint32_t readDividerLong(uint32_t a);
  void writeByte(uint32_t a, uint8_t value, bool cpuAccess);
  void writeWord(uint32_t a, uint16_t value, bool cpuAccess);
  void writeLong(uint32_t a, uint32_t value);
  // The wait cycles of a CPU access of the window, to the host's count.
  void chargeAccess(uint32_t a);
  // A core reset: the registers come up as after power-on; the cache comes
  // up off and empty, its data array keeping its bytes.
  void resetRegisters();

  // --- Timing: the core's cycles passing on the timers, the serial
  // transmitter and the divider ---
  void advanceTimers(uint64_t cycles);
  void advanceTimersToEvent(uint64_t cycles);
  // The timers brought to the running batch's cycle.
  void catchUp();
  // Cycles until the next timer event (refreshed when stale). Asked at every
  // scheduler step: inline.
  uint64_t timerDeadline() {
    if (!deadlineValid) refreshTimerDeadline();
    return deadlineCache;
  }
  void invalidateTimerDeadline();
  void flushDeferredFrtCycles();
  // The 12 cycles of the reset sequence.
  void chargeResetSequence();
  // Timer writes made inside the running batch, waiting for its end.
  uint8_t queuedTimerWrites() const { return timedTimerWriteCount; }
  void replayTimedTimerWrites();
  void forgetTimedTimerWrites() { timedTimerWriteCount = 0; }
  // A serial byte or a watchdog reset counting down: the core stands still.
  // Asked at every busy step: inline.
  bool stallsCore() const {
    const uint64_t sciLeft = sci.sciTransmitting ? sci.sciTransmitCountdown : 0;
    return (sciLeft != 0 && sciLeft != ~uint64_t{0}) || wdt.wdtResetCountdown != 0;
  }
  // A serial or watchdog countdown that must be met at its cycle.
  bool countdownRunning() const {
    return (sci.scr & 0x20) || sci.sciTransmitting || wdt.wdtPulseCountdown != 0 ||
           wdt.wdtResetCountdown != 0;
  }
  void writeFrtByte(uint32_t address, uint8_t value);
  void writeWdtWord(uint32_t address, uint16_t value);
  uint8_t readWdtByte(uint32_t address) const;

  // --- DMA controller ---
  DmacRequest dmacChannelRequest(uint32_t n, bool requestOnly) const;
  bool dmacRunnable() const;
  // Whether a register write of the core's own could start a transfer.
  bool dmacActivationArmed() const;
  bool dmacControllerOn() const;
  // A request a step's DMA service should look at.
  bool dmacRequestSeen() const;
  // A transfer that can move now.
  bool dmacTransferPending() const;
  void updateDmacMasks();
  uint16_t readDmacHalf(uint32_t a, bool latch);
  void writeDmacWord(uint32_t address, uint16_t value);
  // Up to maxUnits transfer units; their bus cycles go to the host's count.
  uint32_t serviceDmac(uint32_t maxUnits, bool yieldOnLongCount, bool requestOnly);
  // serviceDmac(1, false, false) where it would move one auto-request unit
  // of 1, 2 or 4 bytes from SDRAM to SDRAM that leaves the transfer under way
  // and meets no poll detector's word: the unit moved without the service's
  // dispatch. Returns its bus cycles, which the service would have added to
  // the host's count; 0, taking nothing, elsewhere.
  uint32_t moveSdramUnitStraight();
  // Channel 1 starts answering the PWM's request.
  void writeDrcr(uint32_t n, uint8_t value);

  // --- Divider and serial interface ---
  void writeDivuLong(uint32_t address, uint32_t value);
  // A core's access that must wait for a division under way.
  void waitForDivide();
  void waitForDivideRead();
  // Cycles one byte takes to send with the internal clock.
  static uint64_t sciByteCycles(const Sh7604SciState& s);

  // --- Cache: lookups take area-0 addresses ---
  bool cacheEnabled() const { return ccr & 1; }
  // The cached read's line (filled on a miss), or nullptr when the CCR
  // forbade the fill.
  uint8_t* cacheLine(uint32_t a, bool fetch);
  int findCacheWay(uint32_t a);
  // A line filled for a (false when the CCR forbids it).
  bool fillCacheLine(uint32_t a, bool fetch);
  const uint8_t* peekCacheLine(uint32_t a) const;
  void confirmCacheWay(uint32_t a, uint32_t way);
  void updateCacheWriteHit(uint32_t a, uint8_t value);
  void updateCacheWriteHitWord(uint32_t a, uint16_t value);
  void purgeCache();
  void invalidateCacheMemo();
  void writeCcr(uint8_t value);
  uint32_t readCacheAddressArray(uint32_t a) const;
  void writeCacheAddressArray(uint32_t a, uint32_t value);
  void purgeCacheAssociative(uint32_t a);

  // --- Interrupts ---
  // The units claim their levels in the interrupt controller's order (a
  // level keeps its first claimant) into the core's pending set; returns
  // the levels claimed.
  uint32_t claimInterruptLevels(zudarodi::Sh2Core& c);

  // Save state: the record lists the units part by part, both cores' part
  // before the next one; each part of one core's list here.
  enum class StatePart : uint8_t {
    dmac,
    divu,
    sci,
    wdt,
    frt,
    cacheData,
    cacheAddressArray,
    ccr,
    breakAddresses,
    sciShift,
    sciReadAsOne,
    divuBusy
  };
  template <class F>
  void visitState(F& f, StatePart part);
  // The checks a loaded record must pass (the FRT's prescaler is first
  // brought within its divisor); false refuses it.
  bool acceptLoadedState();
  // What the record leaves out, rebuilt after a load.
  void finishStateLoad();

  // --- State beside the registers ---
  uint8_t ccr = 0;
  std::array<uint8_t, kSh7604CacheDataBytes> cacheData{};
  Sh7604CacheMetadata cacheMetadata{};
  Sh7604CacheMemo cacheMemo{};
  uint64_t deferredFrtCycles = 0;

 private:
  bool isMaster() const { return k == 0; }
  // The set's lookup memo or bytes changed: the core's decoded words of its
  // lines may no longer be reused without a fetch.
  void codeLineChanged(uint32_t set);
  Sh7604OnChip& other();
  void prepareTimedRead();
  uint16_t readIprbVcrWord(uint32_t a) const;
  void writeIprbVcr(uint32_t a, uint16_t value, bool byteWrite);
  uint8_t readSerialByte(uint32_t a, bool cpuAccess);
  void writeSerialByte(uint32_t a, uint8_t value);
  uint8_t readFrtByte(uint32_t a, bool cpuAccess);
  void applyFrtByte(uint32_t address, uint8_t value);
  uint16_t readWdtWord(uint32_t address) const;
  void applyWdtWord(uint32_t address, uint16_t value);
  bool deferTimerWrite(bool frt, uint32_t address, uint16_t value);
  void advanceFrt(uint64_t cycles);
  void advanceWdt(uint64_t cycles);
  uint64_t cyclesUntilTimerEvent() const;
  void refreshTimerDeadline();
  void handleDmacControlWrite(bool wasRunnable);
  DmacUnitResult transferDmacUnit(uint32_t n, bool requestOnly, bool yieldOnLongCount, uint32_t unitsLeft);
  uint8_t readDmaByte(uint32_t a);
  void writeDmaByte(uint32_t a, uint8_t value);
  void runDivide();
  void startSciTransmit();
  void completeSciTransmit();

  ThirtyTwoXHardware& board;
  const uint8_t k;
  // The next timer event's distance, kept while valid; deferrable: only the
  // FRT counts, and the watchdog as an interval timer short of its flag, so
  // cycles may pile up in deferredFrtCycles (both counters take them).
  uint64_t deadlineCache = kSh7604NoTimerEvent;
  bool deadlineValid = false;
  bool deadlineDeferrable = false;
  std::array<Sh7604TimedTimerWrite, 4> timedTimerWrites{};
  uint8_t timedTimerWriteCount = 0;
};

template <class F>
void Sh7604OnChip::visitState(F& f, StatePart part) {
  switch (part) {
    case StatePart::dmac:
      for (int n = 0; n < 2; ++n) {
        f(dmac.sar[n]), f(dmac.dar[n]), f(dmac.tcr[n]), f(dmac.chcr[n]), f(dmac.vcrdma[n]);
        f(dmac.teRead[n]), f(dmac.longCount[n]);
      }
      f(dmac.drcr), f(dmac.dmaor), f(dmac.dmacLevel), f(dmac.dmaorReadAsOne), f(dmac.rotationNextChannel);
      break;
    case StatePart::divu:
      f(divu.dvsr), f(divu.dvcr), f(divu.vcrdiv), f(divu.dvdnth), f(divu.dvdntl), f(divu.divuLevel);
      break;
    case StatePart::sci:
      f(sci.smr), f(sci.brr), f(sci.scr), f(sci.tdr), f(sci.ssr), f(sci.rdr);
      f(sci.iprb), f(sci.vcra), f(sci.vcrb), f(sci.sciRequestLevel);
      break;
    case StatePart::wdt:
      f(wdt.wtcsr), f(wdt.wtcnt), f(wdt.rstcsr), f(wdt.wdtLevel), f(wdt.wdtVector), f(wdt.wdtRequestLevel);
      f(wdt.wdtPrescaler), f(wdt.wdtPulseCountdown), f(wdt.wdtResetCountdown);
      break;
    case StatePart::frt:
      f(frt.frc), f(frt.ocra), f(frt.ocrb), f(frt.icr), f(frt.vcrc), f(frt.vcrd);
      f(frt.tier), f(frt.ftcsr), f(frt.tcr), f(frt.tocr), f(frt.frtTemp), f(frt.ftcsrReadAsOne);
      f(frt.frtRequestLevel), f(frt.frtPrescaler);
      break;
    case StatePart::cacheData: {
      std::span<uint8_t, kSh7604CacheDataBytes> data(cacheData);
      f(data);
      break;
    }
    case StatePart::cacheAddressArray:
      f(cacheMetadata.tags), f(cacheMetadata.valid), f(cacheMetadata.lru);
      break;
    case StatePart::ccr: f(ccr); break;
    case StatePart::breakAddresses: f(bara), f(barb); break;
    case StatePart::sciShift: f(sci.sciShiftByte), f(sci.sciTransmitting), f(sci.sciTransmitCountdown); break;
    case StatePart::sciReadAsOne: f(sci.ssrReadAsOne); break;
    case StatePart::divuBusy: f(divu.divuBusyCycles); break;
  }
}
