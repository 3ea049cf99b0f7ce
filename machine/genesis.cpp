// The console object: wiring, reset, single step, input and settings.
#include "machine/genesis.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "cpu/debug_mode.h"
#include "video/vdp.h"
#include "video/vdp_tables.h"

namespace {

bool runaheadFromEnvironment() {
  return zudarodi::devSwitchOn("GENESIS_Z80_RUNAHEAD", true);
}

}  // namespace

// Ties the chips to the Bus and to each other; the session's constructor
// calls it before it adds its own parts.
void Genesis::connectComponents() {
  // Wires the members by raw pointer, and the interrupt callback captures this, so the object must
  // stay at one address afterwards. Connecting bus.owner is what makes the Bus use real clock
  // times instead of its unconnected fallbacks.
  z80.reset();
  psg.reset();
  psg.outputPathEnabled = true;
  z80RunaheadEnabled = runaheadFromEnvironment();
  z80Snapshot = std::make_unique<Z80>();
  m68k.connectBus(&bus, true);
  m68k.dramRefreshEnabled = true;
  z80.bus = &bus;
  vdp->dmaSource = &bus;
  vdp->capture.traceWorkRam = bus.workRam.data();
  vdp->capture.traceA6 = &m68k.a[6];
  bus.owner.connect(*this);
  bus.m68k = &m68k;
  bus.z80 = &z80;
  bus.vdp = vdp.get();
  bus.psg = &psg;
  bus.ym2612 = &ym2612;
  bus.cartridge = &cartridge;
  // Comes after the cartridge pointer is set, since the fast path is rebuilt from it.
  bus.refreshRomReadFastPath();
  m68k.interruptAcknowledge = [this](int level) { interruptAcknowledge(level); };
  // Comes last because it derives the chips' rates from the VDP's video standard and flushes the
  // YM2612 first.
  setAudioSampleRate(48000);
}

uint32_t Genesis::masterClockHz() const {
  return vdp->registers.videoStandard == VideoStandard::PAL ? kPalMasterClockHz : kNtscMasterClockHz;
}

// Each acknowledge clears at most one pending flag. Levels above 5 take the vertical one; if that
// is not pending, a pending horizontal interrupt is cleared instead, as it is for lower levels.
void Genesis::interruptAcknowledge(int level) {
  if (vdp->capture.dev.logMegaTiming) [[unlikely]]
    vdp->megaTimingLog(level > 5 ? "IACK-VINT" : "IACK-HINT");
  if (zudarodi::m68kInstructionTraceOn()) [[unlikely]]
    m68k.noteInterruptForTrace(level);
  if (level > 5 && vdp->vintPending) {
    vdp->vintPending = false;
  } else if (vdp->hintPending) {
    vdp->hintPending = false;
  }
}

void Genesis::reset(ConsoleResetKind kind) {
  // Deferred YM2612 time is worked off while the old clocks still hold; the counters it depends on
  // are zeroed below.
  flushDeferredYM();
  setDebuggerInstrumentationEnabled(false);
  // The add-ons are brought up to the old time before masterClock goes back to 0.
  for (ClockedHardware* h : bus.clockedHardware)
    if (h) h->advanceToMasterClock(masterClock);
  masterClock = 0;
  lineStartMasterClock = 0;
  // Z80 work that has run past the settled audio time cannot be carried through a reset; it has to
  // be settled before this call.
  if (runaheadLive && audioSettledMclk < z80SpeculativeMclk)
    throw std::logic_error("Z80 run-ahead was live at a console reset");
  z80SpeculativeMclk = audioSettledMclk;
  runaheadLive = false;
  runaheadUnseen = false;
  z80UndoLog.count = 0;
  // Detaches the undo log, so that later Z80 RAM writes are not recorded until run-ahead sets it
  // again.
  bus.z80RamUndoLog = nullptr;
  vintDue = false;

  bus.reset(kind);
  m68k.reset();
  z80.reset();
  vdp->reset();
  ym2612.reset();
  psg.reset();
  // masterClock is already 0 here, so the board restarts on the same time base as the console.
  if (mcdHardware) mcdHardware->resetBoard(masterClock);

  frameCount = 0;
  paused = false;
  openLine = OpenLine{};
  lineStopMasterClock = 0;
  counters = FrameCounters{};
  m68kCycleCarry = 0;
  z80Debt = 0;
  z80PulseCycles = 0;
  z80PulseAssertMclk = z80PulseDeassertMclk = 0;
  timings = Timings{};
  z80MasterRemainder = 0;
  ymDeferredMclk = 0;
  ymSlotPhase = 0;
  span = AdvanceSpan{};
  audioSettledMclk = z80SpeculativeMclk = 0;
  m68kConsumedMclk = 0;

  masterClockRemainder = 0;
  m68k.refreshPhase = 0;
  // Taken after m68k.reset(), so refresh timing is measured from the CPU's clock as the reset left
  // it.
  m68k.refreshAnchorMclk = m68k.mclk;

  audio.resetState();
  ymRing.clear();
  portButtonMirror[0] = portButtonMirror[1] = 0x7F;
  std::printf("Genesis reset complete. Starting execution at PC=%08X\n", m68k.pc);
}

// The VDP must change first, because masterClockHz() reads the standard from it. The audio rates
// and the clocked hardware are then recomputed from the new frequency.
void Genesis::setVideoStandard(VideoStandard standard) {
  flushDeferredYM();
  vdp->setVideoStandard(standard);
  bus.videoStandard = standard;
  if (mcdHardware) mcdHardware->setPalFlag(standard == VideoStandard::PAL);
  // The host rate stays the same, but its ratio to the master clock has changed, so the resampling
  // is set up again.
  setAudioSampleRate(audio.sampleRate);
  for (ClockedHardware* h : bus.clockedHardware)
    if (h) h->setMasterClockFrequencyHz(masterClockHz());
}

void Genesis::setAudioSampleRate(int rate) {
  // A zero or negative rate is ignored and the current one stays in force.
  if (rate < 1) return;
  // Time already owed to the YM2612 is rendered at the old rate; after that the ring is emptied,
  // so no samples from before the change are mixed with new ones.
  flushDeferredYM();
  audio.setSampleRate(rate, masterClockHz());
  ymRing.clear();
  psg.setOutputSampleRate(int(masterClockHz()), rate);
  if (mars) marsLink.setMixSampleRate(*mars, uint32_t(rate));
  if (mcdHardware) mcdHardware->setAudioHostRate(uint32_t(rate));
}

void Genesis::setAudioConsoleModel(AudioConsoleModel model) {
  if (model == audio.model) return;
  // Pending sound is finished under the old model before the switch.
  flushDeferredYM();
  audio.setConsoleModel(model);
}

// Pad bits are active low: pressing clears a bit and releasing sets it. Buttons 0-7 go to
// padButtons and its mirror; 8-11 go to padExtraButtons as bits 0-3, so button 9 is bit 1. Other
// ports or buttons are ignored.
void Genesis::setButton(int port, int button, bool pressed) {
  if (port < 0 || port > 1 || button < 0 || button > 11) return;
  if (button < 8) {
    const uint8_t bit = uint8_t(1u << button);
    if (pressed) {
      bus.ports.padButtons[port] &= uint8_t(~bit);
      portButtonMirror[port] &= uint8_t(~bit);
    } else {
      bus.ports.padButtons[port] |= bit;
      portButtonMirror[port] |= bit;
    }
  } else {
    const uint8_t bit = uint8_t(1u << (button - 8));
    if (pressed) {
      bus.ports.padExtraButtons[port] &= uint8_t(~bit);
    } else {
      bus.ports.padExtraButtons[port] |= bit;
    }
  }
}

void Genesis::setPortDevice(int port, IoDeviceType type) {
  if (port < 0 || port > 1) return;
  bus.setPortDevice(port, type);
  // The base calibration depends on the device type, so it is worked out again after the change.
  applyLightgunCalibration(port);
}

IoDeviceType Genesis::portDevice(int port) const {
  // A port outside 0 and 1 is reported as a gamepad rather than indexing past the array.
  return port == 0 || port == 1 ? IoDeviceType(bus.ports.portDevice[port]) : IoDeviceType::Gamepad;
}

bool Genesis::isPal() const {
  return vdp->isPal();
}

std::string Genesis::cartridgeTitle() const {
  return cartridge.getGameName();
}

std::string Genesis::cartridgeRegion() const {
  return cartridge.getRegion();
}

bool Genesis::cartridgeHasConsoleHeader() const {
  return cartridge.hasConsoleHeader();
}

uint16_t Genesis::cartridgeChecksum() const {
  return cartridge.header.checksum;
}

VideoStandard Genesis::cartridgeVideoStandard() const {
  return cartridge.preferredVideoStandard();
}

VDPFrameGeometry Genesis::frameGeometry() const {
  return vdp->frameGeometry();
}

int Genesis::outputRows() const {
  return vdp->outputRows();
}

VDPFramePlanes Genesis::framePlanes() const {
  return vdp->framePlanes();
}

VDPDebugPixelProvenance Genesis::pixelProvenance(int x, int row) const {
  return vdp->debugPixelProvenanceAtFramebufferPixel(x, row);
}

Genesis::BeamPosition Genesis::beamPosition() const {
  // The position is clamped for the table lookup alone; the lineMclk returned is the VDP's own
  // value. The table follows the active width, 320 pixels or not.
  const size_t at = size_t(std::clamp(vdp->lineMclk, 0, kLineMclk - 1));
  const uint8_t hc = vdp->registers.activeWidth == 320 ? cycle2hc40[at] : cycle2hc32[at];
  return {vdp->lineNumber, vdp->lineMclk, hc};
}

int Genesis::interlaceMode() const {
  return vdp->registers.interlaceMode;
}

int Genesis::activeLines() const {
  return vdp->registers.activeLines;
}

uint64_t Genesis::vdpFrameSerial() const {
  return vdp->vdpFrameCount;
}

uint64_t Genesis::cramChangedMask() const {
  return vdp->previousCramChangedMask;
}

void Genesis::setFullOutputEnabled(bool enabled) {
  vdp->setFullOutputEnabled(enabled);
}

bool Genesis::fullOutputEnabled() const {
  return vdp->capture.fullOutputEnabled != 0;
}

void Genesis::setPixelProvenanceEnabled(bool enabled) {
  vdp->setDebugPixelProvenanceEnabled(enabled);
}

void Genesis::aimLightgun(int port, int x, int y) {
  // The port is folded to 0 or 1 rather than rejected, so port 2 aims the gun on port 0.
  LightgunPortState& gun = bus.ports.lightgun[port & 1];
  gun.x = int16_t(x);
  gun.y = int16_t(y);
  bus.syncLightgunDiagnosticFromState(port & 1);
}

void Genesis::addMouseMotion(int port, int dx, int dy) {
  MousePortState& mouse = bus.ports.mouse[port & 1];
  // Added as unsigned 16-bit values so that the sum wraps instead of overflowing: 32767 plus 1
  // becomes -32768.
  mouse.accumulatedX = int16_t(uint16_t(mouse.accumulatedX) + uint16_t(dx));
  mouse.accumulatedY = int16_t(uint16_t(mouse.accumulatedY) + uint16_t(dy));
}

void Genesis::setFast32x(bool enabled) {
  if (fast32xEnabled == enabled) return;
  // The Z80 and the add-ons first reach the present under the old setting, so the switch takes
  // effect at one definite time for them.
  settleZ80ToAudioTime();
  for (ClockedHardware* addOn : bus.clockedHardware)
    if (addOn) addOn->advanceToMasterClock(masterClock);
  fast32xEnabled = enabled;
  for (ClockedHardware* addOn : bus.clockedHardware)
    if (addOn) addOn->setFast32x(enabled);
}

Genesis::FramePicture Genesis::framePicture() const {
  // Hands out the VDP's own pixel buffer, so its contents change as further lines are drawn. The
  // buffer size is fixed, while the active size follows the current registers.
  return {vdp->colorPlane.data(), kOutputWidth, kOutputRows, vdp->registers.activeWidth,
          vdp->registers.activeLines};
}

void Genesis::applyLightgunCalibration(int port) {
  if (port < 0 || port > 1) return;
  // The device's base values are combined with the console's lightgun offsets. After a change to
  // either, this must run again for the port.
  const LightgunCalibration base = lightgunCalibrationForDevice(IoDeviceType(bus.ports.portDevice[port]));
  bus.setLightgunCalibration(port, combineLightgunCalibration(base, lightgunOffsetX, lightgunOffsetY));
}

void Genesis::applyLightgunCalibrationForAllPorts() {
  applyLightgunCalibration(0);
  applyLightgunCalibration(1);
}

void Genesis::setDebuggerInstrumentationEnabled(bool enabled) {
  // Leaving early when nothing changes avoids an extra YM2612 flush and keeps the arbitration log
  // from being cleared again.
  if (enabled == debuggerInstrumentationEnabled) return;
  flushDeferredYM();
  debuggerInstrumentationEnabled = enabled;
  bus.setDebugArbitrationLoggingEnabled(enabled);
  vdp->setDebugEventLoggingEnabled(enabled);
  ym2612.setDebugAccessTrackingEnabled(enabled);
}

void Genesis::setVDPDebugRenderConfig(const VDPDebugRenderConfig& config) {
  vdp->setDebugRenderConfig(config);
}

void Genesis::writeDebugCRAMEntry(int index, uint16_t value) {
  vdp->writeDebugCRAMEntry(index, value);
}

Genesis::DebuggerLogTotals Genesis::debuggerLogTotals() const {
  const VDPCapture& c = vdp->capture;
  return {bus.waitStateLog.total,  m68k.prefetchHazardLog.total, ym2612.faultLog.total,
          c.dmaBandwidthLog.total, c.cramContentionLog.total,    c.memoryWriteLog.total,
          c.dmaSourceLog.total};
}

std::vector<VDPDebugMessageSnapshot> Genesis::kdebugMessages() const {
  return vdp->capture.messageLog.snapshot();
}

void Genesis::setDynamicBreakpointProbe(bool (*probe)(void*), void* context,
                                        const zudarodi::M68KPcStops* stops) {
  dynamicBreakpointProbe = probe;
  // Context and stops are dropped along with the probe, so no stale pointers remain. The stops are
  // kept by pointer, so the caller must keep them alive while the probe is set.
  dynamicBreakpointProbeContext = probe ? context : nullptr;
  // The probe sees the machine before an interrupt handler's first
  // instruction too.
  m68k.interruptEntryAlone = probe != nullptr;
  m68k.pcStops = probe ? stops : nullptr;
}

// Advances the 68000 on its own and then clocks the Z80 and YM2612 by the cycles used. Returns
// false when the CPU cannot run now, having changed nothing, and also when the run ends suspended
// in the middle of an access, in which case time has moved on.
bool Genesis::step() {
  // A Z80 window access holds the 68000 until this time; see addZ80BankAccessPenalty.
  if (bus.m68kHoldUntilMclk > masterClock) return false;
  if (vdp->dma68kActive()) return false;
  if (m68k.halted) return false;
  if (m68k.stopped) {
    const int level = m68k.pendingInterruptLevel;
    const int mask = (m68k.sr >> 8) & 7;
    // A stopped CPU wakes for a level above its mask, or for level 7 whatever the mask. With SR
    // $2300 the mask is 3, so level 4 wakes it and level 3 does not.
    if (!(level >= 7 || level > mask)) return false;
  }
  const auto* rb = m68k.resumeState();
  if (rb && rb->suspended && isBusAccess(rb->pending.kind) && (rb->pending.address & 0xFFFFFC) == 0xC00000) {
    const bool isWrite = zudarodi::isWrite(rb->pending.kind);
    // A suspended data port read can resume only once the queued and held writes have drained,
    // since they come before it.
    if (!isWrite && (vdp->fifoCount > 0 || vdp->heldWriteValid || vdp->committedApplyMask != 0)) return false;
    // A write needs just one free place in the four-entry FIFO.
    if (isWrite && vdp->fifoCount > 3) return false;
  }
  // A step takes an interrupt's entry with the handler's first instruction.
  const bool entryAlone = m68k.interruptEntryAlone;
  m68k.interruptEntryAlone = false;
  const int used = m68k.execute(0x7FFFFFFF);
  // Puts the breakpoint probe's setting back, so normal running still stops at a handler's entry.
  m68k.interruptEntryAlone = entryAlone;
  if (used > 0) clockZ80AndYM(used);
  const auto* after = m68k.resumeState();
  return !(after && after->suspended);
}

bool Genesis::m68kSuspended() const {
  const auto* rb = m68k.resumeState();
  return rb && rb->suspended;
}

// Bytes the debugger changed may already sit in the prefetch queue: log the
// overlap, then make the CPU fetch again.
void Genesis::notePrefetchHazard(uint32_t address, uint32_t length) {
  const auto& p = m68k.prefetch;
  if (p.valid) {
    // The four prefetched bytes and the written ones as arcs of the 24-bit
    // address circle, so that ranges across $FFFFFF -> $000000 meet too.
    constexpr uint32_t kMask = 0xFFFFFF;
    const uint32_t window = p.windowAddress & kMask, start = address & kMask;
    // A zero length is treated as one byte, so the arc is never empty.
    const uint64_t written = std::max<uint64_t>(length, 1);
    // Two arcs meet when either one starts inside the other. With the window at $FFFFFE and a
    // write at $000000, the masked difference is 2, below 4, so they overlap across the wrap. A
    // write longer than the address space overlaps whatever the window is.
    const bool overlap =
        written > kMask || ((start - window) & kMask) < 4 || ((window - start) & kMask) < written;
    if (overlap) {
      zudarodi::PrefetchHazardEvent e;
      e.writeAddress = start;
      e.byteCount = length;
      e.prefetchPc = window;
      e.prefetchNext = p.fetchAddress & kMask;
      e.executionPc = m68k.pc & kMask;
      e.masterClock = masterClock;
      m68k.prefetchHazardLog.record(e);
    }
  }
  // Done even without an overlap; the cost is just one more fetch.
  m68k.prefetch.valid = false;
}

// Writes through the Bus as the 68000 would, so mapped hardware reacts, unlike
// writeDebugMemoryBytes, which changes the memories directly. Refused while the CPU is suspended
// within an access.
bool Genesis::injectDebugBytes(uint32_t address, std::span<const uint8_t> bytes) {
  if (m68kSuspended() || bytes.empty()) return false;
  // From an even start the bytes go as words; from an odd one, one by one.
  const bool words = !(address & 1);
  for (size_t i = 0; i < bytes.size();) {
    const uint32_t a = uint32_t(address + i) & 0xFFFFFF;
    // An odd byte left at the end goes out alone: three bytes from an even address become one word
    // and one byte. Addresses wrap at 24 bits.
    if (words && i + 1 < bytes.size()) {
      bus.write16(a, uint16_t(bytes[i] << 8 | bytes[i + 1]), m68k.cycles);
      i += 2;
    } else {
      bus.write8(a, bytes[i], m68k.cycles);
      i += 1;
    }
  }
  notePrefetchHazard(address & 0xFFFFFF, uint32_t(bytes.size()));
  return true;
}

// Compare and replace: the bytes change only if the memory still holds what the caller expected.
// It requires a paused console, a CPU that is not suspended within an access, a region from 1 to
// 5, and 1 to 4096 bytes of equal length on both sides.
bool Genesis::writeDebugMemoryBytes(MemoryDebugRegion region, uint32_t address,
                                    std::span<const uint8_t> expected, std::span<const uint8_t> replacement) {
  const uint32_t r = uint32_t(region);
  if (m68kSuspended() || r == 0 || r > 5 || !paused) return false;
  if (expected.size() != replacement.size() || expected.empty() || expected.size() > 4096) return false;
  const uint64_t size = MemoryDebugView::regionByteSize(region);
  // Added in 64 bits, so an address near the top of 32 bits cannot wrap round and pass the check.
  if (uint64_t(address) + expected.size() > size) return false;
  auto current = [&](uint32_t a) -> uint8_t {
    switch (region) {
      case MemoryDebugRegion::M68KRam: return bus.workRam[a];
      case MemoryDebugRegion::Z80Ram: return bus.z80Ram[a];
      case MemoryDebugRegion::VRAM: return vdp->vram[a];
      // Color and scroll memory are held as words; an even address is the high byte and an odd one
      // the low byte.
      case MemoryDebugRegion::CRAM: return uint8_t((a & 1) ? vdp->cram[a >> 1] : vdp->cram[a >> 1] >> 8);
      case MemoryDebugRegion::VSRAM: return uint8_t((a & 1) ? vdp->vsram[a >> 1] : vdp->vsram[a >> 1] >> 8);
      default: return 0;
    }
  };
  // The whole range is compared before the first write, so a mismatch leaves memory untouched.
  for (size_t i = 0; i < expected.size(); ++i)
    if (current(address + uint32_t(i)) != expected[i]) return false;
  for (size_t i = 0; i < replacement.size(); ++i) {
    const uint32_t a = address + uint32_t(i);
    if (region == MemoryDebugRegion::M68KRam) {
      bus.workRam[a] = replacement[i];
    } else if (region == MemoryDebugRegion::Z80Ram) {
      bus.z80Ram[a] = replacement[i];
    } else {
      vdp->writeDebugMemoryByte(region, a, replacement[i]);
    }
  }
  if (region == MemoryDebugRegion::M68KRam)
    notePrefetchHazard(0xFF0000 + address, uint32_t(replacement.size()));
  return true;
}

// Each consumer has its own slot, and a new request replaces its earlier one. What the VDP
// captures is the union of the slots, so one consumer letting go does not take data away from
// another.
void Genesis::requestCapture(CaptureConsumer who, CaptureRequest what) {
  captureRequests[size_t(who)] = what;
  applyCaptureRequests();
}

Genesis::CaptureRequest Genesis::captureRequested() const {
  CaptureRequest u;
  for (const CaptureRequest& r : captureRequests) {
    // Exact provenance and pattern keys depend on the rich metadata, so asking for either turns it
    // on as well.
    u.richMetadata |= r.richMetadata || r.exactProvenance || r.patternKeys;
    u.exactProvenance |= r.exactProvenance;
    u.patternKeys |= r.patternKeys;
    u.pixelProvenance |= r.pixelProvenance;
  }
  return u;
}

void Genesis::applyCaptureRequests() {
  const CaptureRequest u = captureRequested();
  // The 32X compositor reads the metadata planes, so its board keeps them on.
  const bool rich = mars != nullptr || (presentationMetadataEnabled && u.richMetadata);
  // The setters run only on a real change, so repeated requests do not disturb the line being
  // drawn.
  if ((vdp->capture.richMetadataCapture != 0) != rich) setVdpRichMetadataCapture(rich);
  // These two follow rich, so they stay off while metadata capture is off, even if a consumer
  // asked for them.
  vdp->capture.exactProvenanceRequest = rich && u.exactProvenance ? 1 : 0;
  vdp->capture.patternKeyRequest = rich && u.patternKeys ? 1 : 0;
  if ((vdp->capture.provenanceEnabled != 0) != u.pixelProvenance)
    vdp->setDebugPixelProvenanceEnabled(u.pixelProvenance);
}

// A line already under way only starts capturing when none of its pixels
// has been drawn; switching off stops the current line at once.
void Genesis::setVdpRichMetadataCapture(bool on) {
  // Remembered before the flag changes: if capture was already on, the current line's state is
  // left alone.
  const bool wasOn = vdp->capture.richMetadataCapture != 0;
  vdp->capture.richMetadataCapture = on ? 1 : 0;
  if (!on)
    vdp->lineRichCapture = 0;
  else if (!wasOn)
    vdp->lineRichCapture = vdp->renderedPixel < 1 ? 1 : 0;
}
