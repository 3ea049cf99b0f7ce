#pragma once
// How add-on hardware on the cartridge slot (SVP, lock-on, 32X) and boards
// with their own clocks (SVP, 32X, Mega-CD) plug into the console's Bus.
// The Bus offers each access address by address; hardware that claims an
// address takes the whole access and nothing else in the memory map sees it.
#include <cstdint>

// Time stamp of one access handed to add-on hardware.
struct HardwareAccessContext {
  enum Kind : uint8_t { M68KAccess = 0, Z80Access = 1, VdpDmaRead = 2 };

  uint8_t kind = M68KAccess;
  uint64_t masterClock = 0;  // absolute master clock of the access
  int32_t line = -1;         // VDP line, -1 without a VDP
  int32_t lineMclk = 0;      // 0..3420 within the line
  // Z80 reads and DMA source reads only: starts at masterClock; the hardware
  // may raise it to when the access really completes.
  uint64_t* completionClock = nullptr;
  // 68000 reads only: the clocked hardware was not advanced to masterClock.
  bool unsynchronised = false;
};

class CartridgeHardware {
 public:
  virtual ~CartridgeHardware() = default;
  // Asked before every access the Bus could hand over (addresses are 24-bit).
  virtual bool claimsAddress(uint32_t address) const = 0;
  // Reported by the version register as an occupied expansion port.
  virtual bool occupiesExpansionPort() const { return false; }
  // The Bus's ROM fast path never reaches this address.
  virtual uint32_t romReadFastPathLimit() const { return 0xFFFFFFFFu; }
  // False lets the Bus skip advancing the clocked hardware before a read.
  virtual bool requiresM68KReadSync(uint32_t address) const {
    (void)address;
    return true;
  }
  virtual void reset() = 0;
  // value arrives as all ones; false means declined (the Bus returns all ones).
  virtual bool read8(uint32_t address, const HardwareAccessContext& context, uint8_t& value) = 0;
  virtual bool read16(uint32_t address, const HardwareAccessContext& context, uint16_t& value) = 0;
  // A claimed write is consumed whatever the result.
  virtual bool write8(uint32_t address, uint8_t value, const HardwareAccessContext& context) = 0;
  virtual bool write16(uint32_t address, uint16_t value, const HardwareAccessContext& context) = 0;
  // Wait cycles owed by the 68000 for its last claimed access; handed over once.
  virtual int32_t takeM68KWaitCycles() { return 0; }
  virtual uint8_t debugPeek8(uint32_t address) const = 0;
  virtual uint16_t debugPeek16(uint32_t address) const = 0;
  // Low byte: destination steps skipped at once; high byte: a count kept with the DMA.
  virtual uint16_t vdpDmaStartAdjustment(uint32_t sourceAddress) const {
    (void)sourceAddress;
    return 0;
  }
  virtual uint32_t vdpDmaReadAddress(uint32_t sourceAddress) const { return sourceAddress; }
};

class ClockedHardware {
 public:
  virtual ~ClockedHardware() = default;
  virtual void setMasterClockFrequencyHz(uint32_t hz) { (void)hz; }
  // The console's Fast 32X switch; hardware without that mode ignores it.
  virtual void setFast32x(bool on) { (void)on; }
  // Runs the hardware up to an absolute master clock; an earlier or equal
  // clock than before changes nothing.
  virtual void advanceToMasterClock(uint64_t masterClock) = 0;
};
