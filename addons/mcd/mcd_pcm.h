#pragma once
// The Mega-CD's eight-channel PCM chip with its 64 KiB wave RAM and the FIFO
// of mixed samples the host rate is resampled from.
#include <cstdint>

class McdPcm {
 public:
  struct Channel {
    uint8_t env = 0;
    uint8_t pan = 0;
    uint8_t st = 0;
    uint8_t spare = 0;
    uint16_t fd = 0;
    uint16_t ls = 0;
    bool enabled = false;
    uint32_t address = 0;  // 16-bit wave address with 11 fraction bits

    template <class F>
    void visitState(F& f) {
      f(env), f(pan), f(st), f(fd), f(ls), f(enabled), f(address);
      if constexpr (F::kReading) address &= 0x7FFFFFF;
    }
  };
  struct Frame {
    int16_t left = 0, right = 0;
  };

  static constexpr uint16_t kFifoSize = 4096;

  uint8_t waveRam[65536] = {};
  Channel channels[8];
  bool on = false;
  uint8_t waveBank = 0;
  uint8_t selected = 0;
  int16_t lastLeft = 0, lastRight = 0;
  Frame fifo[kFifoSize];
  uint16_t fifoRead = 0, fifoWrite = 0, fifoCount = 0;
  uint64_t resamplePhase = 0;
  int16_t prevLeft = 0, prevRight = 0, curLeft = 0, curRight = 0;

  void reset() { *this = McdPcm{}; }
  // True when nothing is queued and the resampler has settled at zero.
  bool idle() const {
    return fifoCount == 0 && prevLeft == 0 && prevRight == 0 && curLeft == 0 && curRight == 0;
  }
  // Save state: wave RAM, the registers and the channels. The output side
  // (the last sample, the FIFO, the resampler) starts afresh on a load.
  template <class F>
  void visitState(F& f) {
    f(waveRam), f(on), f(waveBank), f(selected), f(channels);
    if constexpr (F::kReading) {
      waveBank &= 0xF;
      selected &= 7;
      lastLeft = lastRight = 0;
      fifoRead = fifoWrite = fifoCount = 0;
      resamplePhase = 0;
      prevLeft = prevRight = curLeft = curRight = 0;
    }
  }
  void writeChip(uint32_t reg, uint8_t value);
  void clockTick();
  void renderInto(int* frames, int count, uint32_t hostRate);
};
