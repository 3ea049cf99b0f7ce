#include "addons/mcd/mcd_pcm.h"

void McdPcm::writeChip(uint32_t reg, uint8_t value) {
  if (reg & 0x1000) {
    waveRam[(uint32_t(waveBank) << 12) | (reg & 0xFFF)] = value;
    return;
  }
  Channel& c = channels[selected & 7];
  switch (reg & 0xFFF) {
    case 0: c.env = value; break;
    case 1: c.pan = value; break;
    case 2: c.fd = uint16_t((c.fd & 0xFF00) | value); break;
    case 3: c.fd = uint16_t((c.fd & 0x00FF) | (value << 8)); break;
    case 4: c.ls = uint16_t((c.ls & 0xFF00) | value); break;
    case 5: c.ls = uint16_t((c.ls & 0x00FF) | (value << 8)); break;
    case 6:
      c.st = value;
      if (!c.enabled) c.address = uint32_t(value) << 19;
      break;
    case 7:
      on = (value & 0x80) != 0;
      if (value & 0x40)
        selected = value & 7;
      else
        waveBank = value & 0xF;
      break;
    case 8:
      for (int i = 0; i < 8; ++i) {
        channels[i].enabled = !(value & (1u << i));
        if (!channels[i].enabled) channels[i].address = uint32_t(channels[i].st) << 19;
      }
      break;
    default: break;
  }
}

// Stand-ins until the mixer and the resampler are built.
void McdPcm::clockTick() {}
void McdPcm::renderInto(int* frames, int count, uint32_t hostRate) {
  (void)frames, (void)count, (void)hostRate;
}
