#pragma once
// What the console calls on an installed Mega-CD board: its clock, its
// main-side windows (BIOS, PRG-RAM, word RAM, gate array, RAM cartridge) and
// the console-wide settings it follows. The board implements it in the
// Mega-CD library, above this one; the Bus decodes the addresses and passes
// the offset inside each window.
#include <cstdint>

#include "media/cartridge_hardware.h"

class McdMainWindow : public ClockedHardware {
 public:
  // The scheduler's frontier reached masterClock. The board may follow later,
  // while nothing it would do could depend on the steps it was given:
  // advanceToMasterClock (before every access and at every line end) catches
  // up first.
  virtual void followFrontier(uint64_t masterClock) { advanceToMasterClock(masterClock); }
  // The scheduler's way in, at every frontier step: while the board keeps
  // its answer that the steps may be merged, only the latest step is noted,
  // with no call into the board.
  void followFrontierStep(uint64_t masterClock) {
    if (lazyAnswerKept) {
      if (masterClock > deferredMasterClock) deferredMasterClock = masterClock;
      return;
    }
    // While the board collects the steps as points for its next run, a later
    // one is added here: the board's own call takes the first (which decides
    // that they are collected) and the last room (which runs them).
    if (frontierMarkCount != 0 && frontierMarkCount + 1 < kMaxFrontierMarks) {
      if (masterClock > frontierMarks[frontierMarkCount - 1]) {
        frontierMarks[frontierMarkCount++] = masterClock;
      }
      return;
    }
    followFrontier(masterClock);
  }
  // Where the frontier's steps end changes nothing on the board now (it
  // follows them lazily): the console may then cut the sound side's time
  // differently around it.
  virtual bool stepsUnobserved() const { return false; }
  // The board's answer "where the frontier's steps end changes nothing" can
  // change only when the board runs or is brought up to an access (every
  // main-side access that may change it is, first): the board keeps a yes
  // here until then.
  bool lazyAnswerKept = false;
  // The last frontier step not yet run (0: none).
  uint64_t deferredMasterClock = 0;
  // The frontier's steps the board collects as points for its next run.
  static constexpr uint32_t kMaxFrontierMarks = 64;
  uint64_t frontierMarks[kMaxFrontierMarks] = {};
  uint32_t frontierMarkCount = 0;
  // BIOS image: never synchronised, no side effects.
  virtual uint8_t biosRead8(uint32_t offset) const = 0;
  virtual uint16_t biosRead16(uint32_t offset) const = 0;
  // PRG-RAM window: the main CPU may use it unless the sub CPU runs with its
  // bus not requested. The peek gives the bank's word whatever that rule.
  virtual bool prgWindowAccessible() const = 0;
  virtual uint16_t prgWindowPeek16(uint32_t offset) const = 0;
  virtual uint8_t prgWindowRead8(uint32_t offset) const = 0;
  virtual void prgWindowWrite8(uint32_t offset, uint8_t value) = 0;
  virtual void prgWindowWrite16(uint32_t offset, uint16_t value) = 0;
  // Word RAM (offset 0-$3FFFF): the main CPU never stalls on it.
  virtual uint8_t wordRamMainRead8(uint32_t offset) const = 0;
  virtual uint16_t wordRamMainRead16(uint32_t offset) const = 0;
  virtual void wordRamMainWrite8(uint32_t offset, uint8_t value) = 0;
  virtual void wordRamMainWrite16(uint32_t offset, uint16_t value) = 0;
  // Gate array (offset 0-$FF).
  virtual uint8_t gateRead8(uint32_t offset) = 0;
  virtual uint16_t gateRead16(uint32_t offset) = 0;
  virtual void gateWrite8(uint32_t offset, uint8_t value) = 0;
  virtual void gateWrite16(uint32_t offset, uint16_t value) = 0;
  // The word a read would give, without consuming host data.
  virtual uint16_t gatePeek16(uint32_t offset) const = 0;
  // RAM cartridge (offset from $400000), when one is present.
  virtual bool ramCartPresent() const = 0;
  virtual uint8_t ramCartRead8(uint32_t offset) const = 0;
  virtual void ramCartWrite8(uint32_t offset, uint8_t value) = 0;
  virtual void ramCartWrite16(uint32_t offset, uint16_t value) = 0;
  // Console reset, video standard and host audio rate.
  virtual void resetBoard(uint64_t masterClock) = 0;
  virtual void setPalFlag(bool pal) = 0;
  virtual void setAudioHostRate(uint32_t hz) = 0;
  // Adds `count` interleaved stereo frames of the board's audio at the host
  // rate.
  virtual void renderAudio(int* frames, int count) = 0;
  // Brought up to the frontier: whether renderAudio would add nothing and
  // change nothing until the board runs again (no CD-DA, the PCM chip's
  // output drained), so a line's samples may pass it by.
  virtual bool audioSilentNow() { return false; }
};
