/*
 * Turns register writes into channel state, mixes the enabled channels into one stereo frame per
 * tick, and resamples those frames to the host rate. writeChip sets the registers, clockTick reads
 * wave RAM and queues a frame, and renderInto pops frames and adds the interpolated result to the
 * caller's buffer. The two rates meet in the FIFO, and clockTick also looks at the resampler's
 * samples to stop queuing silence once both sides are at zero.
 */
#include "addons/mcd/mcd_pcm.h"

#include <algorithm>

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
      // Only a stopped channel follows st at once. st is the top byte of the 16-bit wave address
      // above 11 fraction bits, so 0x12 means wave address 0x1200.
      if (!c.enabled) c.address = uint32_t(value) << 19;
      break;
    case 7:
      on = (value & 0x80) != 0;
      // One write changes either the channel or the bank: 0xC3 selects channel 3 and leaves
      // waveBank alone.
      if (value & 0x40)
        selected = value & 7;
      else
        waveBank = value & 0xF;
      break;
    case 8:
      for (int i = 0; i < 8; ++i) {
        // A set bit stops its channel, so 0xFE leaves only channel 0 running. A channel that was
        // already running keeps its position.
        channels[i].enabled = !(value & (1u << i));
        if (!channels[i].enabled) channels[i].address = uint32_t(channels[i].st) << 19;
      }
      break;
    default: break;
  }
}

void McdPcm::clockTick() {
  int left = 0, right = 0;
  bool produced = false;
  if (on) {
    for (Channel& c : channels) {
      if (!c.enabled) continue;
      produced = true;
      uint8_t s = waveRam[(c.address >> 11) & 0xFFFF];
      if (s != 0xFF) {
        c.address = (c.address + c.fd) & 0x7FFFFFF;
      } else {
        // The loop code: this tick replays the loop start without advancing.
        c.address = uint32_t(c.ls) << 11;
        s = waveRam[c.ls];
        if (s == 0xFF) continue;
      }
      const int m = (s & 0x7F) * c.env;
      const int l = (m * (c.pan & 0xF)) >> 5;
      const int r = (m * (c.pan >> 4)) >> 5;
      if (s & 0x80) {
        left += l;
        right += r;
      } else {
        left -= l;
        right -= r;
      }
    }
  }
  // One channel can reach 127 * 255 * 15 >> 5 = 15180, so the sum of eight can exceed 16 bits.
  left = std::clamp(left, -32768, 32767);
  right = std::clamp(right, -32768, 32767);
  lastLeft = int16_t(left);
  lastRight = int16_t(right);
  // Silence is not queued once the output has settled.
  if (!produced && left == 0 && right == 0 && fifoCount == 0 && prevLeft == 0 && prevRight == 0 &&
      curLeft == 0 && curRight == 0)
    return;
  // When the FIFO is full the oldest frame is dropped, which keeps the newest sound.
  if (fifoCount == kFifoSize) {
    fifoRead = uint16_t((fifoRead + 1) & (kFifoSize - 1));
    --fifoCount;
  }
  fifo[fifoWrite] = Frame{int16_t(left), int16_t(right)};
  fifoWrite = uint16_t((fifoWrite + 1) & (kFifoSize - 1));
  ++fifoCount;
}

void McdPcm::renderInto(int* frames, int count, uint32_t hostRate) {
  const int64_t p = int64_t(hostRate) * 384;
  if (p == 0) return;
  if (resamplePhase >= uint64_t(p)) resamplePhase %= uint64_t(p);
  for (int i = 0; i < count; ++i) {
    // Phase is in units where p is one chip sample. At 48000 Hz p is 18432000, so each host frame
    // moves about 0.68 of a sample.
    resamplePhase += 12500000;
    while (resamplePhase >= uint64_t(p)) {
      prevLeft = curLeft;
      prevRight = curRight;
      if (fifoCount != 0) {
        curLeft = fifo[fifoRead].left;
        curRight = fifo[fifoRead].right;
        fifoRead = uint16_t((fifoRead + 1) & (kFifoSize - 1));
        --fifoCount;
      } else {
        curLeft = curRight = 0;
      }
      resamplePhase -= uint64_t(p);
    }
    const int64_t ph = int64_t(resamplePhase);
    frames[2 * i] += int(prevLeft + ph * (curLeft - prevLeft) / p);
    frames[2 * i + 1] += int(prevRight + ph * (curRight - prevRight) / p);
  }
}
