#pragma once
// The console's I/O chip at 0xA10000-0xA1001F: the version register, the
// data and control registers of the two controller ports and EXT, the three-
// and six-button pad protocol, and the devices behind the ports (mouse, light
// guns) with the light-gun beam step the scheduler runs every line. The Bus
// holds it by value and hands it every access in that range.
#include <cstdint>

#include "machine/io_devices.h"

class Bus;
class VDP;
namespace zudarodi {
class M68K;
}

class IoPorts {
 public:
  // `bus` answers what the chip reads of the console around it: the access
  // clock for the mouse, the region and standard for the version register,
  // and the positions the logs and diagnostics record.
  explicit IoPorts(const Bus& bus) : bus_(&bus) {}
  IoPorts(const IoPorts&) = delete;
  IoPorts& operator=(const IoPorts&) = delete;

  // Construction and console reset: registers and pad state to their power-on
  // values; the devices stay plugged with their calibration, their run-time
  // state starts over.
  void reset();

  // `cycleOffset` is the access's offset within the 68000's instruction.
  uint8_t read(uint32_t a, int32_t cycleOffset);
  void write(uint32_t a, uint8_t value, int32_t cycleOffset);
  // Two byte accesses, high byte first, that hand the mouse one time.
  uint16_t readWord(uint32_t a, int32_t cycleOffset);
  void writeWord(uint32_t a, uint16_t value, int32_t cycleOffset);

  // Once per scanline: a pad that saw no TH edge for 24 lines starts its
  // six-button sequence over.
  void countDownSixButtonTimeouts() {
    for (int p = 0; p < 2; ++p) {
      if (sixButtonTimeout[p] != 0 && --sixButtonTimeout[p] == 0) sixButtonPhase[p] = 0;
    }
  }

  // ---- Devices and light guns ----
  void setPortDevice(int port, IoDeviceType type);
  void refreshLightgunPortActive();
  void setLightgunCalibration(int port, LightgunCalibration calibration);
  void setLightgunDiagnosticsEnabled(bool enabled);
  void rebuildLightgunDiagnosticsFromState();
  void syncLightgunDiagnosticFromState(int port);
  // The host's buttons for a gun, with the diagnostics synced; a pulled
  // trigger also restarts the record's hold countdown.
  void setLightgunButtons(int port, uint8_t buttons);
  void refreshLightguns(int line, VDP& vdp, zudarodi::M68K& cpu);
  void fireLightgunBeam(VDP& vdp, zudarodi::M68K& cpu);
  // The VDP's H/V counter was read (only called with diagnostics on).
  void noteLightgunHvRead(uint16_t hv);

  // ---- Registers and pad state ----
  uint8_t ioData[3] = {0x7F, 0x7F, 0x7F};
  uint8_t ioControl[3] = {};
  uint8_t padButtons[2] = {0xFF, 0xFF};
  uint8_t padExtraButtons[2] = {0xFF, 0xFF};
  uint8_t sixButtonPhase[2] = {};
  uint8_t sixButtonTimeout[2] = {};
  uint8_t lastTh[2] = {0x40, 0x40};
  uint8_t portDevice[2] = {};  // IoDeviceType

  // The ports in a save state. The pointer-device records and light-gun
  // latches stay at their power-on form: this console keeps no motion or
  // latch across a load, and a load skips them.
  template <class F>
  void visitState(F& f) {
    f(ioData), f(ioControl);
    f(padButtons), f(padExtraButtons), f(sixButtonPhase), f(sixButtonTimeout), f(lastTh), f(portDevice);
    for (int port = 0; port < 2; ++port) {
      uint8_t mode = 0x60;
      f(mode);
      f.zero(31);
    }
    f.zero(16);
  }

  // Mouse access times: the clock last handed to each port's mouse, and the
  // memo that lets both halves of a word access see the same time.
  uint64_t mouseReadClock[2] = {};
  bool mouseReadClockValid[2] = {};
  int32_t ioWordDepth = 0;
  bool ioWordMemoValid[2] = {};
  uint64_t ioWordMemoClock[2] = {};

  MousePortState mouse[2];
  LightgunPortState lightgun[2];
  LightgunCalibration lightgunCalibration[2];
  uint8_t menacerBeamOnLine[2] = {};
  int lightgunBeamHold = 0;  // master clocks the H/V latch holds after a Justifier beam
  bool lightgunAttached = false;
  bool lightgunDiagnosticsEnabled = false;
  bool lightgunBeamScheduled[2] = {};
  LightgunDiagnostic lightgunDiagnostics[2];
  // Where the last H/V counter read happened, for the light-gun diagnostics.
  struct LightgunHvRead {
    uint32_t pc = 0;
    int frame = -1, line = -1, lineMclk = -1;
  } lightgunHvRead[2];

 private:
  void resetPortDevices();
  uint64_t mouseAccessTime(int port, int32_t cycleOffset);
  uint8_t versionRegister() const;
  uint8_t padRead(int port);
  // The console's frame count for the logs and diagnostics (0 on a Bus of
  // its own).
  int frameCount() const;

  const Bus* bus_;
};
