#pragma once
// The Virtua Racing (SVP) cartridge's extra hardware as the console sees it:
// the SSP1601 with its instruction RAM, 128 KiB of DRAM shared with the
// 68000, the DSP's external registers (XST, the PM0-PM4 address generators
// programmed through PMC), the 68000's window onto them and the 23 MHz clock.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "media/cartridge_hardware.h"
#include "media/ssp1601.h"

class Cartridge;

// One known good dump of an SVP game.
struct SvpIdentity {
  std::string title;
  std::string region;
  std::string serial;
  uint64_t romSize = 0;
  std::string sha1;  // 40 lowercase hex characters; empty while unknown
  bool flag = false;
};

// The three releases of Virtua Racing: USA, Europe, Japan. Their digests are
// not known to this program yet, so no ROM matches them (the rows stay, with
// an empty SHA-1, until the digests of the good dumps are supplied).
extern const std::array<SvpIdentity, 3> kKnownSvpIdentities;

struct SvpRomMetadata {
  uint64_t romSize = 0;
  std::string sha1;
  std::string systemType;
  std::string domesticTitle;
  std::string overseasTitle;
  std::string serial;  // not used by detection
};

struct SvpDetectionResult {
  enum Kind : uint8_t { NotSvp = 0, KnownDump = 1, UnknownDump = 2 };
  uint8_t kind = NotSvp;
  const SvpIdentity* identity = nullptr;
};

std::string uppercaseAscii(std::string text);
bool containsToken(const std::string& text, const std::string& token);
bool hasSegaSystemType(const SvpRomMetadata& metadata);
bool hasCompatibleVirtuaRacingStructure(const SvpRomMetadata& metadata);
SvpDetectionResult detectSvpCartridge(const SvpRomMetadata& metadata);
// Header fields with trailing blanks and NULs removed, ROM size and SHA-1.
SvpRomMetadata svpMetadataForCartridge(const Cartridge& cartridge);

// A replacement for detectSvpCartridge: answers an identity (kind 1) or null
// (kind 0). Tests install SVP programs of their own through it.
struct SvpDetectionOverride {
  const SvpIdentity* (*detect)(const SvpRomMetadata& metadata, void* context) = nullptr;
  void* context = nullptr;
};
SvpDetectionResult detectSvpWithOverride(const SvpRomMetadata& metadata,
                                         const SvpDetectionOverride& override);
// For kind 2: prints the console message, sets loadError and answers true
// (the load must be refused).
bool refuseUnsupportedSvp(const SvpDetectionResult& result, const SvpRomMetadata& metadata,
                          std::string& loadError);

struct SvpPmacState {
  uint16_t address = 0;  // low 16 bits of the 21-bit word address
  uint16_t mode = 0;     // bits 0-4 the address's high bits; see advancePmacAddress
  uint8_t enabled = 0;

  uint32_t fullAddress() const { return (uint32_t(mode & 0x1F) << 16) | address; }

  template <class F>
  void visitState(F& f) {
    f(address), f(mode), f(enabled);
    f.refuseUnless(enabled <= 1);
  }
};

class SvpCartridgeHardware final : public CartridgeHardware, public ClockedHardware, public Ssp1601Host {
 public:
  static constexpr size_t kDramBytes = 0x20000;
  static constexpr size_t kIramWords = 0x400;
  static constexpr uint32_t kDspClockHz = 23'000'000;
  static constexpr size_t kStateRecordBytes = 134'371;
  static constexpr uint16_t kStateVersion = 7;

  SvpCartridgeHardware(const SvpIdentity& identity, std::vector<uint8_t> rom);

  // ---- CartridgeHardware ----
  bool claimsAddress(uint32_t address) const override;
  void reset() override;
  bool read8(uint32_t address, const HardwareAccessContext& context, uint8_t& value) override;
  bool read16(uint32_t address, const HardwareAccessContext& context, uint16_t& value) override;
  bool write8(uint32_t address, uint8_t value, const HardwareAccessContext& context) override;
  bool write16(uint32_t address, uint16_t value, const HardwareAccessContext& context) override;
  uint8_t debugPeek8(uint32_t address) const override;
  uint16_t debugPeek16(uint32_t address) const override;
  uint32_t vdpDmaReadAddress(uint32_t address) const override;

  // The save-state record: kStateRecordBytes, big-endian, tied to this dump
  // by its SHA-1. The list reads straight into the fields: the state side
  // runs a load over a throw-away copy first and over this one only once
  // that copy took the record.
  template <class F>
  void visitState(F& f) {
    char magic[4] = {'S', 'V', 'P', '1'};
    uint16_t version = kStateVersion;
    char sha[40] = {};
    if constexpr (!F::kReading)
      std::memcpy(sha, identity.sha1.data(), std::min<size_t>(40, identity.sha1.size()));
    f(magic), f(version), f(sha);
    if constexpr (F::kReading)
      f.refuseUnless(std::memcmp(magic, "SVP1", 4) == 0 && version == kStateVersion &&
                     identity.sha1.size() == 40 && std::memcmp(sha, identity.sha1.data(), 40) == 0);
    std::span<uint8_t, kDramBytes> dramBytes(dram.data(), kDramBytes);
    f(dramBytes), f(iram), f(hostRegisters), f(pmc), f(pmacRead), f(pmacWrite);
    if constexpr (F::kReading) {
      // A generator saved in a mode this board never installs comes back off.
      for (SvpPmacState* bank : {pmacRead, pmacWrite})
        for (int i = 0; i < 5; ++i)
          if (bank[i].enabled && !pmacModeInstallable(bank[i].mode)) bank[i] = {};
    }
    f(lastTransfer);
    f(m68kXstValue), f(m68kWroteXst), f(xstValue), f(dspWroteXst);
    f(lastMasterClock), f(masterClocksSeen), f(masterClockHz), f(cycleRemainder), f(pendingCycles);
    f(halted), f(parked), f(parkedDramOffset);
    f.refuseUnless(m68kWroteXst <= 1 && dspWroteXst <= 1 && halted <= 1 && parked <= 2 &&
                   parkedDramOffset <= 0x1FFFF);
    f(core);
    if constexpr (F::kReading) {
      core.host = this;
      xstPoll = {};
      pm4Poll = {};
    }
  }
  // False for modes with bits 5-9 set, or bit 14 with any of bits 11-13.
  static bool pmacModeInstallable(uint16_t mode);

  // ---- ClockedHardware ----
  void setMasterClockFrequencyHz(uint32_t hz) override { masterClockHz = hz; }
  void advanceToMasterClock(uint64_t masterClock) override;

  // ---- Ssp1601Host ----
  uint16_t readProgramWord(uint16_t address) override {
    if (address < kIramWords) return iram[address];
    return romWord(uint32_t(address));
  }
  void noteProgramFetch() override { ++programFetches; }
  uint16_t readExternalRegister(Ssp1601Register reg, Ssp1601ExternalAccess access) override {
    return readSspExternalRegister(reg, access);
  }
  void writeExternalRegister(Ssp1601Register reg, uint16_t value, Ssp1601ExternalAccess access) override {
    writeSspExternalRegister(reg, value, access);
  }
  bool externalExecutionBlocked() const override { return parked != 0; }

  uint16_t readSspExternalRegister(Ssp1601Register reg, Ssp1601ExternalAccess access);
  void writeSspExternalRegister(Ssp1601Register reg, uint16_t value, Ssp1601ExternalAccess access);
  uint16_t readPmacWord(SvpPmacState& state);
  void writePmacMappedWord(uint32_t address, uint16_t mode, uint16_t value);
  static void advancePmacAddress(SvpPmacState& state);

  // The DRAM word index a 68000 address reaches (DRAM window or cell views);
  // the address must be claimed and not a host register.
  static uint32_t dramWordIndex(uint32_t address);

  struct PmcLatch {
    uint16_t address = 0;
    uint16_t mode = 0;
    uint8_t expectMode = 0;
    uint8_t ready = 0;

    template <class F>
    void visitState(F& f) {
      f(address), f(mode), f(expectMode), f(ready);
      f.refuseUnless(expectMode <= 1 && ready <= 1);
    }
  };
  struct Transfer {
    uint16_t value = 0;
    uint8_t valid = 0;

    template <class F>
    void visitState(F& f) {
      f(value), f(valid);
      f.refuseUnless(valid <= 1);
    }
  };
  struct PollTracker {
    uint16_t pc = 0;
    uint32_t address = 0;
    uint32_t fetchCount = 0;
    uint8_t repeats = 0;
  };

  Ssp1601Core core;
  SvpIdentity identity;
  std::vector<uint8_t> rom;
  std::vector<uint8_t> dram;
  uint16_t iram[kIramWords] = {};
  uint16_t hostRegisters[8] = {};
  SvpPmacState pmacRead[5];
  SvpPmacState pmacWrite[5];
  PmcLatch pmc;
  Transfer lastTransfer[5];
  uint16_t m68kXstValue = 0;
  uint8_t m68kWroteXst = 0;
  uint16_t xstValue = 0;
  uint8_t dspWroteXst = 0;
  uint32_t masterClockHz = 53'693'175;
  uint64_t cycleRemainder = 0;
  uint64_t pendingCycles = 0;
  uint8_t halted = 0;
  uint8_t parked = 0;  // 1 waiting for a DRAM word, 2 for an XST write
  uint32_t parkedDramOffset = 0;
  uint32_t programFetches = 0;
  PollTracker xstPoll;
  PollTracker pm4Poll;
  uint64_t lastMasterClock = 0;
  uint64_t masterClocksSeen = 0;

 private:
  // The ROM as host-order words: the DSP fetches every instruction from it.
  std::vector<uint16_t> romWords;

  uint16_t romWord(uint32_t wordAddress) const {
    return wordAddress < romWords.size() ? romWords[wordAddress] : uint16_t(0xFFFF);
  }
  uint16_t dramWord(uint32_t index) const { return uint16_t(dram[index * 2] << 8 | dram[index * 2 + 1]); }
  void setDramWord(uint32_t index, uint16_t value) {
    dram[index * 2] = uint8_t(value >> 8);
    dram[index * 2 + 1] = uint8_t(value);
  }
  bool pmacMode() const { return (core.st & 0x60) != 0; }
  uint16_t statusWord() const { return uint16_t(m68kWroteXst << 1 | dspWroteXst); }
  void programGenerator(SvpPmacState& state);
  void notePoll(PollTracker& tracker, uint32_t address, uint8_t parkMode);
  void runPendingCycles();
};
