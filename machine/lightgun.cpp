// Controller-port device selection and the light guns: the per-line step that
// turns the pointer into a beam event where the gun would see the electron
// beam, the beam fire (external interrupt and H/V latch), calibration and the
// per-port diagnostics.
#include <algorithm>
#include <cstdio>

#include "machine/audio_output.h"
#include "machine/bus.h"
#include "machine/io_ports.h"
#include "video/vdp.h"

namespace {

// Caps the beam fire trace at 200 lines per run.
int beamFireLogLines = 0;

LightgunDiagnostic emptyDiagnostic() {
  return LightgunDiagnostic{};
}

}  // namespace

void IoPorts::setPortDevice(int port, IoDeviceType type) {
  if (port < 0 || port > 1) return;
  // Stored first because the attached flag and the diagnostic sync below both read the new type.
  portDevice[port] = uint8_t(type);
  refreshLightgunPortActive();
  mouseReadClock[port] = 0;
  mouseReadClockValid[port] = false;
  ioWordMemoValid[port] = false;
  ioWordMemoClock[port] = 0;
  lightgunCalibration[port] = lightgunCalibrationForDevice(type);
  mouse[port] = MousePortState{};
  lightgun[port] = LightgunPortState{};
  lightgunBeamScheduled[port] = false;
  // Runs after the gun state is replaced, so the record shows the default position and no buttons.
  syncLightgunDiagnosticFromState(port);
  menacerBeamOnLine[port] = 0;
  sixButtonPhase[port] = 0;
  sixButtonTimeout[port] = 0;
  lastTh[port] = 0x40;
}

// Caches the answer that refreshLightguns tests on each call. Code that changes portDevice other
// than through setPortDevice must call this afterwards.
void IoPorts::refreshLightgunPortActive() {
  lightgunAttached =
      ioDeviceIsLightgun(IoDeviceType(portDevice[0])) || ioDeviceIsLightgun(IoDeviceType(portDevice[1]));
}

void IoPorts::setLightgunCalibration(int port, LightgunCalibration calibration) {
  if (port < 0 || port > 1) return;
  lightgunCalibration[port] = calibration;
}

void IoPorts::setLightgunDiagnosticsEnabled(bool enabled) {
  // Setting the same value again keeps the records gathered so far.
  if (enabled == lightgunDiagnosticsEnabled) return;
  lightgunDiagnosticsEnabled = enabled;
  // A beam queued before the switch must not be entered in the fresh records when it fires.
  lightgunBeamScheduled[0] = lightgunBeamScheduled[1] = false;
  if (enabled) {
    rebuildLightgunDiagnosticsFromState();
  } else {
    lightgunDiagnostics[0] = lightgunDiagnostics[1] = emptyDiagnostic();
  }
}

void IoPorts::rebuildLightgunDiagnosticsFromState() {
  for (int p = 0; p < 2; ++p) {
    lightgunDiagnostics[p] = emptyDiagnostic();
    syncLightgunDiagnosticFromState(p);
  }
}

// Overwrites only the pointer fields. Schedule, fire and H/V values survive while the port holds a
// gun; with another device the whole record is blanked.
void IoPorts::syncLightgunDiagnosticFromState(int port) {
  if (port < 0 || port > 1) return;
  LightgunDiagnostic& d = lightgunDiagnostics[port];
  if (!ioDeviceIsLightgun(IoDeviceType(portDevice[port]))) {
    d = emptyDiagnostic();
    return;
  }
  d.valid = 1;
  d.x = lightgun[port].x;
  d.y = lightgun[port].y;
  d.buttons = lightgun[port].buttons;
  d.trigger = (lightgun[port].buttons & 0x02) ? 1 : 0;
}

void IoPorts::setLightgunButtons(int port, uint8_t buttons) {
  if (port < 0 || port > 1) return;
  lightgun[port].buttons = buttons;
  // Must precede the trigger test, which reads the latch this call derives from the new buttons.
  syncLightgunDiagnosticFromState(port);
  // The trigger stays marked for six frames after the host last reported
  // it, so a pull shorter than a frame still shows on the pointer overlay.
  if (lightgunDiagnostics[port].trigger) lightgunDiagnostics[port].holdFrames = kLightgunTriggerHoldFrames;
}

// Settles the beam left over from the previous line, then looks for a gun aimed at this one. Both
// ports share one pending beam, v.lightgunBeamMclk, counted from the start of the line, with
// negative meaning none.
void IoPorts::refreshLightguns(int line, VDP& v, zudarodi::M68K& cpu) {
  // A beam still pending is handled even when no gun is attached any more.
  if (!lightgunAttached && v.lightgunBeamMclk < 0) return;
  if (line == 0) {
    for (auto& d : lightgunDiagnostics)
      if (d.holdFrames > 0) --d.holdFrames;
  }

  // A beam left from the previous line fires at once; one that lies beyond the
  // previous line's end moves into this line.
  if (v.lightgunBeamMclk >= 0 && v.lightgunBeamMclk < kMasterClocksPerLine) {
    fireLightgunBeam(v, cpu);
  } else if (v.lightgunBeamMclk >= kMasterClocksPerLine) {
    // Rebases the time to the new line: 3500 becomes 80 with 3420 clocks per line.
    v.lightgunBeamMclk -= kMasterClocksPerLine;
    for (int p = 0; p < 2; ++p) {
      if (lightgunBeamScheduled[p]) {
        lightgunDiagnostics[p].scheduledLine = line;
        lightgunDiagnostics[p].scheduledEventMclk = v.lightgunBeamMclk;
      }
    }
    // The line may already have run past the rebased time, in which case the beam is due now.
    if (v.lineMclk >= v.lightgunBeamMclk) fireLightgunBeam(v, cpu);
  }

  for (int p = 0; p < 2; ++p) {
    const IoDeviceType type = IoDeviceType(portDevice[p]);
    if (!ioDeviceIsLightgun(type)) continue;
    const bool menacer = type == IoDeviceType::Menacer;
    const int y = lightgun[p].y + lightgunCalibration[p].y;
    // A y outside the active lines matches nothing, so aiming off screen produces no beam.
    const bool onLine = y >= 0 && y < v.registers.activeLines && y == line;
    // Horizontal calibration counts in steps of two pixels. An uncalibrated Menacer at x = 160
    // gives 160 + 2 * 77 = 314, a Justifier 160.
    const int beamPixel = lightgun[p].x + 2 * (lightgunCalibration[p].x + (menacer ? 77 : 0));
    // Bit 7 of the port's control register enables the beam event.
    const bool event = onLine && (ioControl[p] & 0x80) != 0;
    if (lightgunDiagnosticsEnabled) {
      syncLightgunDiagnosticFromState(p);
      lightgunDiagnostics[p].beamOnLine = onLine ? 1 : 0;
      lightgunDiagnostics[p].beamPixel = beamPixel;
    }
    // Set before the event test, since readMenacerPort reports the line even when the port's beam
    // event is disabled.
    if (menacer) menacerBeamOnLine[p] = onLine ? 1 : 0;
    if (!event) continue;

    // Turns the pixel into master clocks within the line: pixel 160 gives 8 * 160 + 780 = 2060 in
    // H40 and 10 * 160 + 1240 = 2840 otherwise. Negative pixels count as 0. The result can exceed
    // a line, which the carry-over above handles.
    const int e = v.isH40() ? 8 * std::max(beamPixel, 0) + 780 : 10 * std::max(beamPixel, 0) + 1240;
    // The earlier beam wins when both guns aim at the same line, and on a tie port 0 keeps it.
    if (v.lightgunBeamMclk >= 0 && v.lightgunBeamMclk <= e) continue;
    v.lightgunBeamMclk = e;
    // The Justifier holds the counter latch for two lines' worth of clocks.
    lightgunBeamHold = menacer ? 0 : 6840;
    if (lightgunDiagnosticsEnabled) {
      // Tells fireLightgunBeam which port's record to complete.
      lightgunBeamScheduled[p] = true;
      LightgunDiagnostic& d = lightgunDiagnostics[p];
      d.scheduledLine = line;
      d.scheduledEventMclk = e;
      d.externalInterruptEnabled = (v.registers.regs[11] & 0x08) ? 1 : 0;
      d.hvLatchEnabled = (v.registers.regs[0] & 0x02) ? 1 : 0;
    }
    if (pointerInputLogEnabled()) {
      std::fprintf(stderr,
                   "[POINTER] lightgun beam schedule frame=%d port=%d device=%s native=(%d,%d) beamPixel=%d "
                   "eventMclk=%d line=%d width=%d hl=%d extInt=%d m3=%d\n",
                   frameCount(), p, ioDeviceTypeName(type), lightgun[p].x, lightgun[p].y, beamPixel, e, line,
                   v.registers.activeWidth, 1, (v.registers.regs[11] & 0x08) ? 1 : 0,
                   (v.registers.regs[0] & 0x02) ? 1 : 0);
    }
  }
}

// Delivers the pending beam and clears it. The diagnostics and the log come first because they
// still need the event time.
void IoPorts::fireLightgunBeam(VDP& v, zudarodi::M68K& cpu) {
  const int frame = frameCount();
  const int cycle = v.lineMclk / 7;
  const bool extInt = (v.registers.regs[11] & 0x08) != 0;
  const bool latch = (v.registers.regs[0] & 0x02) != 0;
  if (lightgunDiagnosticsEnabled) {
    for (int p = 0; p < 2; ++p) {
      LightgunDiagnostic& d = lightgunDiagnostics[p];
      if (lightgunBeamScheduled[p] && d.valid && ioDeviceIsLightgun(IoDeviceType(portDevice[p]))) {
        d.fireFrame = frame;
        d.fireLine = v.lineNumber;
        d.fireCycle = cycle;
        // Rounded down to a whole 68000 cycle: lineMclk 2068 is cycle 295 and is recorded as 2065.
        d.fireMclk = cycle * 7;
        d.fireEventMclk = v.lightgunBeamMclk;
        d.externalInterruptEnabled = extInt ? 1 : 0;
        d.hvLatchEnabled = latch ? 1 : 0;
      }
      // Cleared even when the record was not filled, so the mark can't carry over to a later beam.
      lightgunBeamScheduled[p] = false;
    }
  }
  if (pointerInputLogEnabled() && beamFireLogLines < 200) {
    ++beamFireLogLines;
    std::fprintf(
        stderr,
        "[POINTER] lightgun beam fire frame=%d ln=%d cyc=%d mclk=%d eventMclk=%d extInt=%d m3Latch=%d "
        "width=%d pc=%06X total68k=%llu\n",
        frame, v.lineNumber, cycle, cycle * 7, v.lightgunBeamMclk, extInt ? 1 : 0, latch ? 1 : 0,
        v.registers.activeWidth, unsigned(cpu.instructionPc), (unsigned long long)cpu.totalCycles);
  }
  // Raises the pending level to 2 but leaves a higher one in place.
  if (extInt && cpu.pendingInterruptLevel < 2) cpu.pendingInterruptLevel = 2;
  // A Justifier's nonzero hold latches the counter even when bit 1 of register 0 is clear; a
  // Menacer depends on that bit.
  if (latch || lightgunBeamHold > 0) v.latchLightgunHVCounterAtBeamEvent(lightgunBeamHold);
  lightgunBeamHold = 0;
  // Back to no beam pending; otherwise refreshLightguns would fire it again on the next line.
  v.lightgunBeamMclk = -1;
}

// The read doesn't tell which gun it serves, so each port with a valid gun record gets the value
// and the place of the read. Line and clock are -1 without a VDP.
void IoPorts::noteLightgunHvRead(uint16_t hv) {
  for (int p = 0; p < 2; ++p) {
    LightgunDiagnostic& d = lightgunDiagnostics[p];
    if (!d.valid || !ioDeviceIsLightgun(IoDeviceType(portDevice[p]))) continue;
    d.hvValueValid = 1;
    d.hvValue = hv;
    lightgunHvRead[p].pc = bus_->getM68KPC();
    lightgunHvRead[p].frame = frameCount();
    lightgunHvRead[p].line = bus_->vdp ? bus_->vdp->lineNumber : -1;
    lightgunHvRead[p].lineMclk = bus_->vdp ? bus_->vdp->lineMclk : -1;
  }
}
