// The I/O chip at 0xA10000-0xA1001F: version register, the data and control
// registers of the two controller ports and EXT, and the three- and
// six-button gamepad protocol.
#include "machine/bus.h"
#include "machine/genesis.h"

// Serves byte accesses by register number from address bits 1 to 4, so both addresses of an even
// and odd pair reach the same register. Writes only latch data and control bytes; the gamepad
// sequence moves on when padRead finds the select line changed since its previous read.
uint8_t Bus::versionRegister() const {
  uint8_t v = 0;
  const bool expansion = megaCd != nullptr || (cartridgeHardware && cartridgeHardware->occupiesExpansionPort());
  if (!expansion) v |= 0x20;
  const bool pal = videoStandard == VideoStandard::PAL;
  if (pal) v |= 0x40;
  bool overseas = true;
  if (cartridge) {
    const auto preferred = pal ? Cartridge::Europe : Cartridge::Americas;
    overseas = cartridge->resolveConsoleRegion(preferred) != Cartridge::Japan;
  }
  if (overseas) v |= 0x80;
  return v;
}

uint8_t Bus::padRead(int p) {
  const uint8_t c = ioControl[p];
  const uint8_t th = (c & 0x40) ? uint8_t(ioData[p] & 0x40) : uint8_t(0x40);
  if (th != lastTh[p]) {
    lastTh[p] = th;
    // Falls of TH are counted up to 4: low reads see phases 1 to 4 in turn, and the high read
    // after phase 3 carries the extra buttons.
    if (th == 0 && sixButtonPhase[p] < 4) ++sixButtonPhase[p];
    sixButtonTimeout[p] = 24;
  }
  const uint8_t ph = sixButtonPhase[p];
  const uint8_t b = padButtons[p];
  const uint8_t x = padExtraButtons[p];
  uint8_t v;
  if (th) {
    // ph was copied before this reset, so this read still gives the ordinary buttons.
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
  const uint8_t mask = 0x3F;  // the pad never drives TH
  const uint8_t out = ioData[p];
  // Control bits that are set take the latch, clear ones take the pad, TH as an input reads 1 and
  // bit 7 reads 0. With c and out both 0x40 and the pad at 0x3F, the result is 0x7F.
  return uint8_t((((~c & 0x7F) | (c & out)) & ((c & 0x7F) | (~mask & 0x7F))) | (mask & ~c & v));
}

uint8_t Bus::ioRead(uint32_t a) {
  const int r = int((a >> 1) & 0xF);
  switch (r) {
    case 0: return versionRegister();
    case 1:
    case 2: return padRead(r - 1);
    case 3: return ioData[2];
    case 4:
    case 5:
    case 6: return ioControl[r - 4];
    default: return 0xFF;
  }
}

void Bus::ioWrite(uint32_t a, uint8_t value) {
  const int r = int((a >> 1) & 0xF);
  if (r >= 1 && r <= 3) {
    ioData[r - 1] = value;
  } else if (r >= 4 && r <= 6) {
    ioControl[r - 4] = value;
  }
}
