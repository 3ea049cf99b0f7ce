// The I/O chip at 0xA10000-0xA1001F: version register, the data and control
// registers of the two controller ports and EXT, the three- and six-button
// gamepad protocol, and the hand-over of port accesses to the mouse and the
// light guns.
#include "machine/io_ports.h"

#include <cstdio>

#include "machine/bus.h"
#include "media/cartridge.h"
#include "video/vdp.h"

namespace {

int justifierLogLines = 0;
int mouseBusLogLines = 0;
int mouseCtrlLogLines = 0;

// Combines a device's value with the port's pin directions: output pins read
// back what the CPU drives, undriven inputs float high, bit 7 reads 0.
uint8_t portPins(uint8_t c, uint8_t out, uint8_t mask, uint8_t v) {
  return uint8_t((((~c & 0x7F) | (c & out)) & ((c & 0x7F) | (~mask & 0x7F))) | (mask & ~c & v));
}

}  // namespace

int IoPorts::frameCount() const {
  return bus_->owner.connected() ? bus_->owner.frameCount() : 0;
}

uint8_t IoPorts::versionRegister() const {
  const Bus& bus = *bus_;
  uint8_t v = 0;
  const bool expansion =
      bus.megaCd != nullptr || (bus.cartridgeHardware && bus.cartridgeHardware->occupiesExpansionPort());
  if (!expansion) v |= 0x20;
  const bool pal = bus.videoStandard == VideoStandard::PAL;
  if (pal) v |= 0x40;
  bool overseas = true;
  if (bus.megaCd && !(bus.rom && bus.romSize > 0)) {
    overseas = !bus.mcdBiosJapan;
  } else if (bus.cartridge) {
    const auto preferred = pal ? Cartridge::Europe : Cartridge::Americas;
    overseas = bus.cartridge->resolveConsoleRegion(preferred) != Cartridge::Japan;
  }
  if (overseas) v |= 0x80;
  return v;
}

void IoPorts::reset() {
  for (int i = 0; i < 3; ++i) {
    ioData[i] = 0x7F;
    ioControl[i] = 0;
  }
  for (int p = 0; p < 2; ++p) {
    padButtons[p] = padExtraButtons[p] = 0xFF;
    sixButtonPhase[p] = sixButtonTimeout[p] = 0;
    lastTh[p] = 0x40;
  }
  resetPortDevices();
}

// Reset keeps the chosen devices and their calibration; their run-time state
// starts over.
void IoPorts::resetPortDevices() {
  for (int p = 0; p < 2; ++p) {
    mouseReadClock[p] = 0;
    mouseReadClockValid[p] = false;
    ioWordMemoValid[p] = false;
    ioWordMemoClock[p] = 0;
    mouse[p] = MousePortState{};
    lightgun[p] = LightgunPortState{};
    menacerBeamOnLine[p] = 0;
    lightgunBeamScheduled[p] = false;
    lightgunHvRead[p] = LightgunHvRead{};
  }
  ioWordDepth = 0;
  lightgunBeamHold = 0;
  rebuildLightgunDiagnosticsFromState();
}

// The mouse never sees time run backwards: an access earlier than the last one
// handed to it is placed a little after that one instead.
uint64_t IoPorts::mouseAccessTime(int p, int32_t cycleOffset) {
  const Bus& bus = *bus_;
  const uint64_t clock = bus.m68kAccessMclk((bus.m68k ? bus.m68k->accessCycleBias : 0) + cycleOffset);
  if (ioWordDepth > 0 && ioWordMemoValid[p] && ioWordMemoClock[p] == clock) return mouseReadClock[p];
  uint64_t t = clock;
  if (!mouseReadClockValid[p]) {
    mouseReadClockValid[p] = true;
  } else if (mouseReadClock[p] > clock) {
    t = mouseReadClock[p] + 392;
  }
  mouseReadClock[p] = t;
  if (ioWordDepth > 0) {
    ioWordMemoValid[p] = true;
    ioWordMemoClock[p] = clock;
  }
  return t;
}

// Three- and six-button pad. The step counter follows TH edges as the pad sees
// them when it is read; 24 scanlines without an edge return it to 0.
uint8_t IoPorts::padRead(int p) {
  const uint8_t c = ioControl[p];
  const uint8_t th = (c & 0x40) ? uint8_t(ioData[p] & 0x40) : uint8_t(0x40);
  if (th != lastTh[p]) {
    lastTh[p] = th;
    if (th == 0 && sixButtonPhase[p] < 4) ++sixButtonPhase[p];
    sixButtonTimeout[p] = 24;
  }
  const uint8_t ph = sixButtonPhase[p];
  const uint8_t b = padButtons[p];
  const uint8_t x = padExtraButtons[p];
  uint8_t v;
  if (th) {
    if (ph == 4) sixButtonPhase[p] = 0;
    if (ph == 3) {
      v = uint8_t(((x >> 2) & 1) | (((x >> 1) & 1) << 1) | ((x & 1) << 2) | (((x >> 3) & 1) << 3));
    } else {
      v = b & 0x0F;
    }
    v |= uint8_t(((b >> 5) & 1) << 4) | uint8_t(((b >> 6) & 1) << 5) | 0x40;
  } else {
    v = uint8_t(((b >> 4) & 1) << 4) | uint8_t(((b >> 7) & 1) << 5);
    if (ph < 3) {
      v |= b & 0x03;
    } else if (ph == 4) {
      v |= 0x0F;
    }
  }
  return portPins(c, ioData[p], 0x3F, v);  // the pad never drives TH
}

uint8_t IoPorts::read(uint32_t a, int32_t cycleOffset) {
  const int r = int((a >> 1) & 0xF);
  switch (r) {
    case 0: return versionRegister();
    case 1:
    case 2: {
      const int p = r - 1;
      const uint8_t c = ioControl[p];
      switch (IoDeviceType(portDevice[p])) {
        case IoDeviceType::Justifier: {
          const int sel = lightgun[p].justifierSelect;
          const uint8_t pad = padButtons[sel > 1 ? p : sel];
          const uint8_t v = readJustifierPort(lightgun[p], pad);
          const uint8_t result = portPins(c, ioData[p], 0x7F, v);
          if (pointerInputLogEnabled() && justifierLogLines < 400) {
            ++justifierLogLines;
            std::fprintf(stderr,
                         "[JUST] read port=%d state=%02x sel=%d pad=%02x buttons=%02x -> %02x (ioData=%02x "
                         "ioCtrl=%02x) pc=%06X frame=%d ln=%d\n",
                         p, unsigned(lightgun[p].outputBits), sel, unsigned(pad),
                         unsigned(lightgun[p].buttons), unsigned(result), unsigned(ioData[p]), unsigned(c),
                         unsigned(bus_->getM68KPC()), frameCount(), bus_->vdp ? bus_->vdp->lineNumber : -1);
          }
          return result;
        }
        case IoDeviceType::Menacer:
          return portPins(c, ioData[p], 0x7F, readMenacerPort(lightgun[p], menacerBeamOnLine[p] != 0));
        case IoDeviceType::Mouse: {
          const uint64_t t = mouseAccessTime(p, cycleOffset);
          mouse[p].outputState = ioData[p];
          const uint8_t v = readMousePort(mouse[p], c, t);
          const uint8_t result = portPins(c, mouse[p].outputState, 0x1F, v);
          if (pointerInputLogEnabled() && mouseBusLogLines < 120) {
            ++mouseBusLogLines;
            std::fprintf(
                stderr,
                "[POINTER] bus mouse read port=%d ret=%02x input=%02x output=%02x ctrl=%02x counter=%u\n", p,
                unsigned(result), unsigned(v), unsigned(mouse[p].outputState), unsigned(c),
                unsigned(mouse[p].phase));
          }
          return result;
        }
        default: return padRead(p);
      }
    }
    case 3: return ioData[2];
    case 4:
    case 5:
    case 6: return ioControl[r - 4];
    default: return 0xFF;
  }
}

void IoPorts::write(uint32_t a, uint8_t value, int32_t cycleOffset) {
  const int r = int((a >> 1) & 0xF);
  if (r >= 1 && r <= 3) {
    const int p = r - 1;
    const IoDeviceType device = p < 2 ? IoDeviceType(portDevice[p]) : IoDeviceType::Gamepad;
    if (device == IoDeviceType::Justifier) {
      lightgun[p].outputBits = uint8_t(ioControl[p] & 0x7F & value);
      lightgun[p].justifierSelect = uint8_t((lightgun[p].outputBits >> 5) & 1);
      ioData[p] = value;
      if (pointerInputLogEnabled() && justifierLogLines < 400) {
        ++justifierLogLines;
        std::fprintf(stderr,
                     "[JUST] write port=%d val=%02x mask=%02x state=%02x sel=%d pc=%06X frame=%d ln=%d\n", p,
                     unsigned(value), unsigned(ioControl[p] & 0x7F), unsigned(lightgun[p].outputBits),
                     int(lightgun[p].justifierSelect), unsigned(bus_->getM68KPC()), frameCount(),
                     bus_->vdp ? bus_->vdp->lineNumber : -1);
      }
    } else if (device == IoDeviceType::Mouse) {
      writeMousePort(mouse[p], ioControl[p], value, mouseAccessTime(p, cycleOffset));
      ioData[p] = mouse[p].outputState;
    } else {
      ioData[p] = value;
    }
  } else if (r >= 4 && r <= 6) {
    const int p = r - 4;
    if (p < 2 && portDevice[p] == uint8_t(IoDeviceType::Mouse) && pointerInputLogEnabled() &&
        mouseCtrlLogLines < 40) {
      ++mouseCtrlLogLines;
      std::fprintf(stderr, "[POINTER] ioCtrl write port=%d ctrl=%02x->%02x\n", p, unsigned(ioControl[p]),
                   unsigned(value));
    }
    ioControl[p] = value;
  }
}

namespace {

// A word access reaches the chip as two byte accesses, high byte first; a
// fresh memo for the pair makes both halves hand the mouse the same time,
// and the outer access's memo comes back afterwards.
class IoWordScope {
 public:
  explicit IoWordScope(IoPorts& ports)
      : ports_(ports),
        depth_(ports.ioWordDepth),
        valid_{ports.ioWordMemoValid[0], ports.ioWordMemoValid[1]},
        clocks_{ports.ioWordMemoClock[0], ports.ioWordMemoClock[1]} {
    ++ports.ioWordDepth;
    ports.ioWordMemoValid[0] = ports.ioWordMemoValid[1] = false;
    ports.ioWordMemoClock[0] = ports.ioWordMemoClock[1] = 0;
  }
  ~IoWordScope() {
    ports_.ioWordDepth = depth_;
    for (int p = 0; p < 2; ++p) {
      ports_.ioWordMemoValid[p] = valid_[p];
      ports_.ioWordMemoClock[p] = clocks_[p];
    }
  }
  IoWordScope(const IoWordScope&) = delete;
  IoWordScope& operator=(const IoWordScope&) = delete;

 private:
  IoPorts& ports_;
  int32_t depth_;
  bool valid_[2];
  uint64_t clocks_[2];
};

}  // namespace

uint16_t IoPorts::readWord(uint32_t a, int32_t cycleOffset) {
  IoWordScope scope(*this);
  const uint8_t hi = read(a, cycleOffset);
  const uint8_t lo = read(a + 1, cycleOffset);
  return uint16_t(hi << 8 | lo);
}

void IoPorts::writeWord(uint32_t a, uint16_t value, int32_t cycleOffset) {
  IoWordScope scope(*this);
  write(a, uint8_t(value >> 8), cycleOffset);
  write(a + 1, uint8_t(value), cycleOffset);
}
