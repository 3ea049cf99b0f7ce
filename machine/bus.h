#pragma once
// The base console's memory and I/O map: the 68000 side (ROM with its mapper,
// work RAM, save RAM and EEPROM lines, the Z80 area, I/O ports, arbitration
// and mapper registers, VDP and PSG ports), the Z80 side with its bank window,
// the access timing of both CPUs and the bus arbitration between them.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "cpu/debug_event_ring.h"
#include "cpu/m68k.h"
#include "machine/bus_owner.h"
#include "machine/io_devices.h"
#include "machine/io_ports.h"
#include "machine/records/bus_debug_records.h"
#include "media/cartridge_hardware.h"
#include "video/vdp_dma_source.h"

// The add-on boards live in addons/, above the console, which holds them by
// pointer.
class MegaCdHardware;
class ThirtyTwoXHardware;

class VDP;
class PSG;
class McdMainWindow;
class YM2612;
class Cartridge;
enum class VideoStandard : uint8_t;

namespace zudarodi {
template <class BusT>
class Z80Core;
}
class Bus;
using Z80 = zudarodi::Z80Core<Bus>;

// A power-on reset clears RAM; a soft reset (the console's reset button)
// keeps it.
enum class ConsoleResetKind : uint8_t { PowerOn = 0, Soft = 1 };

// Z80 RAM writes of one run-ahead, undone newest first when it is rolled back.
struct Z80RamUndoLog {
  static constexpr int kEntries = 128;
  struct Entry {
    uint16_t address = 0;
    uint8_t previous = 0;
    uint32_t cycle = 0;  // the Z80's cycle count where the write starts
  };
  Entry entries[kEntries] = {};
  int count = 0;
};

class Bus final : public zudarodi::M68KBus, public VDPDmaSource {
 public:
  // Tells the Z80 interpreter that this bus sits in front of the 68000 side.
  static constexpr bool kZ80ConsoleSide = true;

  Bus();
  ~Bus() override;
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  void reset(ConsoleResetKind kind);

  // ROM image the 68000 sees.
  bool loadROMData(std::span<const uint8_t> bytes);
  void clearROM();
  void refreshRomReadFastPath();
  bool romMapperIsIdentity() const;
  uint32_t mappedRomAddress(uint32_t address) const;

  // ---- M68KBus ----
  uint8_t read8(uint32_t address) override;
  uint8_t read8(uint32_t address, int32_t cycleOffset) override;
  uint16_t read16(uint32_t address) override;
  uint16_t read16(uint32_t address, int32_t cycleOffset) override;
  void write8(uint32_t address, uint8_t value) override;
  void write8(uint32_t address, uint8_t value, int32_t cycleOffset) override;
  void write16(uint32_t address, uint16_t value) override;
  void write16(uint32_t address, uint16_t value, int32_t cycleOffset) override;
  bool isM68KBusStalled() const override;
  int32_t accessWaitCycles(uint32_t address, int size, bool isWrite) const override;
  bool prepareTimedAccess(uint32_t address, int size, bool isWrite, uint16_t value,
                          int32_t cycleOffset) override;
  AccessWait stallOrWaitCycles(uint32_t address, int size, bool isWrite) const override;
  bool prepareAccess(uint32_t address, int size, bool isWrite, bool timed, uint16_t value,
                     int32_t cycleOffset) override;
  DirectReadWindow directReadWindow() const override;
  // Beside a Mega-CD board (lateAccessAdvances), and on the console alone
  // past the Z80's status reads (lateAccessPassesReads).
  int32_t lateDirectAccess(int32_t cycle, int32_t lastAccessCycle) override;
  int32_t lateAccessBesideBusyBoard(int lineMclk, bool doorServed, int32_t lastAccessCycle);
  // The late accesses' shared steps: the sound side settles first to the
  // instruction's last window access; the bound past an advance that ran
  // nothing of the Z80 is where the Z80 stands.
  void settleFirstToLastWindowAccess(bool inChain, int32_t lastAccessCycle);
  int32_t boundAtZ80Window() const;
  int32_t workRamPastStatusReads(int32_t cycle);
  uint8_t debugPeek8(uint32_t address) const override;
  uint16_t debugPeek16(uint32_t address) const override;
  uint32_t debugPeek32(uint32_t address) const override;

  // ---- Access timing ----
  int accessLineMclk(int32_t accessCycle) const;
  uint64_t m68kAccessMclk(int32_t accessCycle) const;
  HardwareAccessContext makeM68KAccessContext(int32_t accessCycle) const;
  void waitForVDPFIFOForWrite();
  bool waitForVDPFIFOForRead();
  uint16_t read16ForVDPDMA(uint32_t address, const HardwareAccessContext& context);
  uint16_t readWordForDMA(uint32_t address, const VDPDmaReadTime& time, uint64_t& completionClock) override;
  uint16_t vdpDmaStartAdjustment(uint32_t address) const override;
  uint32_t dmaSourceTraceAddress(uint32_t address) const override;
  uint32_t getM68KA6() const;
  uint32_t getM68KPC() const;
  uint16_t openBusWord() const;

  // ---- Z80 side ----
  // Most reads are of the Z80's RAM with nothing watching, which needs no
  // sync and no notice: those stay inline in the interpreter.
  uint8_t z80Read(uint16_t address) {
    if (address < 0x4000 && !z80MemoryAccessObserver) [[likely]]
      return z80Ram[address & 0x1FFF];
    return z80ReadFull(address);
  }
  // Every read, watched RAM and the chips, ports and window included.
  uint8_t z80ReadFull(uint16_t address);
  void z80Write(uint16_t address, uint8_t value);
  void writeZ80VdpPort(uint8_t port, uint8_t value);
  void addZ80BankAccessPenalty();
  uint8_t debugPeekZ80(uint16_t address) const;
  void setDebugArbitrationLoggingEnabled(bool enabled);
  BusArbitrationInfo captureArbitrationInfo() const;
  uint64_t z80AccessMclk() const;
  bool z80AccessSeesBoard(uint16_t addr) const;
  // Brings the VDP, the clocked hardware or the Mega-CD board up to a Z80
  // access as far as it needs them.
  void syncForZ80Access(uint16_t addr);

  // Members the Z80 interpreter needs of a console-side bus.
  bool z80HasVdp() const { return vdp != nullptr; }
  void z80SyncHardware();
  bool z80VdpHoldsM68kBus() const { return isM68KBusStalled(); }
  bool m68kWaitingAtVdpData() const;
  bool z80VdpDataPortBusy(bool isWrite) const;
  bool z80ObserverInstalled() const { return static_cast<bool>(z80MemoryAccessObserver); }
  bool z80AheadStatusRead(uint16_t address, uint8_t& value);

  // ---- Observers ----
  void setMemoryAccessObserver(std::function<bool(uint32_t, uint32_t, bool)> observer);
  void setZ80MemoryAccessObserver(std::function<bool(uint16_t, uint32_t, bool)> observer);
  void clearAllMemoryAccessObservers();

  // ---- Controller-port devices and light guns (the I/O chip's) ----
  void setPortDevice(int port, IoDeviceType type) { ports.setPortDevice(port, type); }
  void refreshLightgunPortActive() { ports.refreshLightgunPortActive(); }
  void setLightgunCalibration(int port, LightgunCalibration calibration) {
    ports.setLightgunCalibration(port, calibration);
  }
  void setLightgunDiagnosticsEnabled(bool enabled) { ports.setLightgunDiagnosticsEnabled(enabled); }
  void rebuildLightgunDiagnosticsFromState() { ports.rebuildLightgunDiagnosticsFromState(); }
  void syncLightgunDiagnosticFromState(int port) { ports.syncLightgunDiagnosticFromState(port); }
  void setLightgunButtons(int port, uint8_t buttons) { ports.setLightgunButtons(port, buttons); }
  void refreshLightguns(int line, VDP& vdp, zudarodi::M68K& cpu) { ports.refreshLightguns(line, vdp, cpu); }
  void fireLightgunBeam(VDP& vdp, zudarodi::M68K& cpu) { ports.fireLightgunBeam(vdp, cpu); }

  // ---- Connections (set once by Genesis) ----
  BusOwner owner;
  zudarodi::M68K* m68k = nullptr;
  Z80* z80 = nullptr;
  VDP* vdp = nullptr;
  PSG* psg = nullptr;
  YM2612* ym2612 = nullptr;
  Cartridge* cartridge = nullptr;

  // Add-on slots (non-owning).
  CartridgeHardware* cartridgeHardware = nullptr;
  ClockedHardware* clockedHardware[2] = {nullptr, nullptr};  // cartridge side, Mega-CD
  MegaCdHardware* megaCd = nullptr;
  McdMainWindow* mcdWindow = nullptr;  // the same board, set with megaCd
  bool mcdBiosJapan = false;           // its BIOS header names Japan alone

  // ---- Mega-CD main-side window (kind 0 none, 1 BIOS, 2 PRG-RAM window,
  // 3 word RAM, 4 gate array, 5 RAM cartridge) ----
  int decodeMcdMain(uint32_t address, uint32_t& offset) const;
  uint64_t mcdMainSyncClock(int32_t cycle, bool fromZ80) const;
  void syncMcdBoard(int32_t cycle, bool fromZ80);
  bool mcdMainRead8(uint32_t address, int32_t cycle, uint8_t& value, bool fromZ80);
  bool mcdMainRead16(uint32_t address, int32_t cycle, uint16_t& value);
  bool mcdMainWrite8(uint32_t address, uint8_t value, int32_t cycle, bool fromZ80);
  bool mcdMainWrite16(uint32_t address, uint16_t value, int32_t cycle);
  bool mcdMainPeek8(uint32_t address, uint8_t& value) const;
  bool mcdMainPeek16(uint32_t address, uint16_t& value) const;
  // A VDP DMA source word from the PRG-RAM window or word RAM.
  bool mcdVdpDmaRead16(uint32_t address, uint16_t& value);

  // ---- Arbitration and Z80 bank ----
  uint16_t z80BankRegister = 0;  // 9 bits: 68000 address bits 15-23
  uint32_t bankAccessCount = 0;
  uint32_t bankPenaltyZ80Cycles = 0;
  uint32_t z80AreaAccessCount = 0;
  uint64_t fifoStallCycles = 0;
  bool z80BusRequested = false;
  bool z80BusGranted = false;
  bool z80ResetHeld = true;
  uint32_t requestZ80Cycle = 0, releaseZ80Cycle = 0;
  uint64_t requestMclk = 0, releaseMclk = 0;
  uint32_t z80CycleCounter = 0;
  uint64_t m68kHoldUntilMclk = 0;
  bool dataPortBlocked = false;

  // ---- Memory ----
  std::unique_ptr<uint8_t[]> rom;
  uint32_t romSize = 0;
  std::vector<uint8_t> workRam;
  uint8_t z80Ram[8192] = {};
  uint8_t romBanks[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  bool sramWriteProtect = false;
  bool sramEnabled = false;

  // ---- I/O chip (0xA10000-0xA1001F) ----
  IoPorts ports{*this};

  // The memories, the bus and the ports in a save state.
  template <class F>
  void visitState(F& f) {
    std::span<uint8_t> ram(workRam);
    f(ram), f(z80Ram);
    f.template as<uint32_t>(z80BankRegister);
    if constexpr (F::kReading) z80BankRegister &= 0x1FF;
    f(romBanks), f(sramEnabled), f(sramWriteProtect);
    if constexpr (F::kReading) {
      if (f.ok) refreshRomReadFastPath();
    }
    f(ports);
    f(z80BusRequested), f(z80BusGranted);
    f(z80CycleCounter), f(requestZ80Cycle), f(releaseZ80Cycle), f(requestMclk), f(releaseMclk);
    f(z80ResetHeld);
    // Cached answers about the VDP FIFO belong to the console that made them.
    if constexpr (F::kReading) fifoReadMemoValid = false;
  }

  VideoStandard videoStandard{};

  // ---- VDP FIFO-read memo ----
  bool fifoReadMemoValid = false;
  int32_t fifoReadMemoLineCycle = 0;
  int32_t fifoReadMemoWait = 0;
  uint64_t fifoReadMemoActivity = 0;

  WaitStateLog waitStateLog;
  bool arbitrationLoggingEnabled = false;

  std::function<void(uint32_t, uint32_t)> dmaSourceReadObserver;
  std::function<bool(uint32_t, uint32_t, bool)> memoryAccessObserver;
  std::function<bool(uint16_t, uint32_t, bool)> z80MemoryAccessObserver;
  Z80RamUndoLog* z80RamUndoLog = nullptr;
  // Brings the VDP and the clocked hardware up at every Z80 write and every
  // Z80 read outside its RAM, the YM2612's too: the reference the lazier way
  // is compared with.
  bool z80SyncsEveryAccess = false;

  uint32_t romFastPathLimit = 0;
  uint32_t romDirectLimit = 0;
  // The ROM image is followed by 0xFF bytes up to the next 64 KiB, which is
  // what the ROM area reads past its end while nothing else answers there
  // (no save RAM or EEPROM, the mapper as at power-on): the direct window
  // beside the 32X reaches up to here (0 when it may not go past the ROM).
  uint32_t romPaddedLimit = 0;
  // The 32X board when it fills the cartridge slot and clocked slot 0: it
  // sees none of the 68000's reads of the ROM (but the vector overlay's
  // first 256 bytes) or of work RAM, so the direct window serves them beside
  // it, bounded as beside any clocked add-on.
  const CartridgeHardware* marsCartridge = nullptr;
  const ClockedHardware* marsClocked = nullptr;
  // The board's ADEN and vector-ROM flags: with both set its overlay may
  // cover the ROM's first bytes, and the window leaves the ROM out.
  const bool* marsAdapterEnabled = nullptr;
  const bool* marsVectorRomPresent = nullptr;
  // The board's answer to a 68000 read of its ROM windows, for the direct
  // window's door (ThirtyTwoXHardware::readRomWindowDirect).
  bool (*marsRomRead)(const CartridgeHardware* board, uint32_t address, bool word, uint16_t& out) = nullptr;
  // Off, the 68000 takes every access the whole way (tests compare the two).
  bool directWindowAllowed = true;
  // Off, the direct window offers no door for VDP status reads: they go the
  // whole way (tests compare the two).
  bool statusDoorAllowed = true;
  // Off, the door refuses a status read past where the Z80 has run to
  // instead of bringing the sound side there itself (tests compare).
  bool statusDoorAdvances = true;
  // Status reads the direct window's door served (diagnostics), and those
  // of them it brought the sound side to.
  uint64_t statusDoorReads = 0, statusDoorAdvanced = 0;
  // Off, the door works every status read out in full, also a poll's
  // repeat of one it served in the same call (tests compare). Its repeats
  // served from the last read's findings are counted (diagnostics).
  bool statusDoorRepeats = true;
  uint64_t statusDoorRepeated = 0;
  // Beside a Mega-CD board that keeps its answer that where the frontier's
  // steps end changes nothing, a ROM or work-RAM access the direct window
  // finds past where the Z80 has run to brings the sound side there itself
  // (the whole path's first call) and the window's bound with it. Off, the
  // access goes the whole way (tests compare). Counted (diagnostics).
  bool lateAccessAdvances = true;
  // Of those advanced, the ones in a chained instruction or after a status
  // read the door served in it.
  uint64_t lateAccessAdvanced = 0, lateAccessSurelyAdvanced = 0;
  // On the console alone, a work-RAM access the direct window finds past
  // where the Z80's run-ahead would have ended at a YM2612 status read, but
  // not past where the Z80 stands, passes the reads itself (the whole
  // path's first call, which runs nothing of the Z80) and moves the
  // window's bound to the next read. Off, the access goes the whole way
  // (tests compare). Counted (diagnostics).
  bool lateAccessPassesReads = true;
  uint64_t lateAccessPassedReads = 0;
  // Beside a busy Mega-CD board, inside the Z80's unseen run-ahead (which
  // logs the board's marks), the same past its status reads: the access
  // passes them and hands the board the marks on the way. Off, the access
  // goes the whole way (tests compare). Counted with the above.
  bool lateAccessBesideBusyBoardAllowed = true;
  void forgetStatusDoorUndo() { statusDoorSaved.instructionStartMclk = ~uint64_t{0}; }
  bool observersSuppressed = false;
  // GENESIS_LOG_RAM_WRITES names work-RAM addresses to report writes to.
  bool ramWriteWatch = ramWriteWatchConfigured();
  uint32_t ramWatchPc = 0, ramWatchLastPc = 0;

 private:
  // Decoding behind the fast paths; `c` is the access cycle.
  uint8_t readByteSlow(uint32_t a, int32_t cycleOffset);
  uint16_t readWordSlow(uint32_t a, int32_t cycleOffset);
  void writeByteSlow(uint32_t a, uint8_t value, int32_t cycleOffset);
  void writeWordSlow(uint32_t a, uint16_t value, int32_t cycleOffset);

  bool claimed(uint32_t a) const;
  bool inEepromRange(uint32_t a, const void** map = nullptr) const;
  uint8_t eepromByte(uint32_t a) const;
  uint16_t eepromWord(uint32_t a) const;
  bool sramReadable(uint32_t a) const;
  uint8_t sramByte(uint32_t a) const;
  void sramWriteByte(uint32_t a, uint8_t value);
  bool sramWritable(uint32_t a) const;
  uint8_t romByte(uint32_t a) const;

  uint8_t claimedRead8(uint32_t a, int32_t cycleOffset);
  uint16_t claimedRead16(uint32_t a, int32_t cycleOffset);
  void claimedWrite8(uint32_t a, uint8_t value, int32_t cycleOffset);
  void claimedWrite16(uint32_t a, uint16_t value, int32_t cycleOffset);
  // GENESIS_LOG_MARS_BUS / GENESIS_LOG_MARS_COMM_BUS: the 68000's accesses to
  // the 32X system and communication registers (0xA15100-0xA1512F).
  static bool marsBusTraced(uint32_t a);
  void traceMarsBus(char op, int bits, uint32_t a, uint16_t value, const HardwareAccessContext& ctx) const;
  void advanceClocked(uint64_t masterClock);

  uint8_t ymStatusRead(uint32_t a, int32_t cycleOffset);
  uint8_t arbitrationRead(int32_t cycleOffset);
  void arbitrationWrite(uint32_t a, uint8_t value, int32_t cycleOffset);
  void mapperWrite(uint32_t a, uint8_t value);
  void chargeWait(int32_t cycles);
  void catchUpVdp(int32_t cycleOffset);
  uint16_t vdpPortReadWord(uint32_t a, int32_t cycleOffset);
  void vdpPortWrite(uint32_t a, uint16_t value, bool word, int32_t cycleOffset);
  void takeDmaStall();
  void notify(uint32_t a, uint32_t size, bool isWrite);
  void notifyZ80(uint16_t a, uint32_t size, bool isWrite);

  static bool ramWriteWatchConfigured();
  void logRamWrite(uint32_t a, uint32_t value, bool word, int32_t cycleOffset);

  bool vdpDataPortBusy(bool isWrite) const;
  uint8_t z80VdpPortRead(uint32_t port);

  // The direct window's door to the VDP's status: a status read that the
  // VDP's status cannot have changed by, served without bringing the VDP up
  // (it follows later, to the same result), nor the sound side where it has
  // already passed the read. Past there, on the console alone, the door
  // brings the sound side up itself (statusDoorAdvances). What the served
  // reads of an instruction cleared, as it stood before its first one (keyed
  // by the instruction's start clock, forgotten at every line start).
  static bool statusDoor(void* context, zudarodi::M68KAccessKind kind, uint32_t address, uint16_t value,
                         int32_t cycle, uint16_t& out);
  static void statusDoorUndo(void* context);
  // A status read again with nothing but the 68000's direct form run since
  // the door served one (the VDP stands where it stood): the same answer
  // but for the H-blank bit and the undriven bits (the queue's), and the
  // sprite flags that read cleared, while short of where that one found
  // the status could change and not past where the Z80 has run to.
  static bool statusDoorRepeat(void* context, zudarodi::M68KAccessKind kind, uint32_t address, uint16_t value,
                               int32_t cycle, uint16_t& out);
  // The door beside the 32X: reads of its ROM windows, which change nothing
  // but the sound side's pieces (as the window's own reads).
  static bool marsRomDoor(void* context, zudarodi::M68KAccessKind kind, uint32_t address, uint16_t value,
                          int32_t cycle, uint16_t& out);
  struct StatusDoorUndo {
    uint64_t instructionStartMclk = ~uint64_t{0};
    bool controlPending = false, spriteCollision = false, spriteOverflow = false;
  } statusDoorSaved;
  // What the door's last served read found, for its repeats.
  struct StatusDoorRepeat {
    int steadyUntilMclk = 0;
    uint16_t bits = 0;
  } statusDoorLast;
};
