// How many seconds of YM2612 plus PSG output one second of CPU produces, with
// all six FM channels keyed on (mixed algorithms, feedback, LFO with AM and
// PM) and all four PSG channels sounding through the band-limited output.
// The console needs 1.
//
//   sound_bench [emulated seconds, default 20]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "machine/psg.h"
#include "machine/ym2612.h"

namespace {

constexpr int kMasterHz = 53693175;
constexpr int kLineMclk = 3420;

// FNV-1a over every sample produced, so that a faster engine can show that its
// output is unchanged.
struct OutputHash {
  uint64_t value = 1469598103934665603ull;
  void add(uint32_t word) {
    for (int i = 0; i < 4; ++i) {
      value ^= (word >> (8 * i)) & 0xFF;
      value *= 1099511628211ull;
    }
  }
};

void ymWrite(YM2612& ym, int port, int reg, int value) {
  YMSample s;
  ym.writeAddress(static_cast<uint8_t>(reg), port);
  ym.clockSlots(1, s);
  ym.writeData(static_cast<uint8_t>(value), port);
  ym.clockSlots(24, s);
  ym.clockSlots(8, s);
}

void setUpYm(YM2612& ym) {
  ymWrite(ym, 0, 0x22, 0x0B);  // LFO on
  for (int ch = 0; ch < 6; ++ch) {
    const int port = ch / 3, c = ch % 3;
    ymWrite(ym, port, 0xB0 + c, (ch * 9) & 0x3F);  // algorithm ch, feedback
    ymWrite(ym, port, 0xB4 + c, 0xC0 | 0x20 | 3);  // both sides, AMS 2, PMS 3
    for (int op = 0; op < 4; ++op) {
      const int off = op * 4 + c;
      ymWrite(ym, port, 0x30 + off, 0x10 * (op & 3) + 1 + op);
      ymWrite(ym, port, 0x40 + off, 0x08 + 4 * op);
      ymWrite(ym, port, 0x50 + off, 0x1C);
      ymWrite(ym, port, 0x60 + off, 0x80 | 0x05);
      ymWrite(ym, port, 0x70 + off, 0x02);
      ymWrite(ym, port, 0x80 + off, 0x27);
      ymWrite(ym, port, 0x90 + off, 0);
    }
    ymWrite(ym, port, 0xA4 + c, (3 + ch % 3) << 3 | 2);
    ymWrite(ym, port, 0xA0 + c, 0x6A + 16 * ch);
    ymWrite(ym, 0, 0x28, 0xF0 | (ch < 3 ? ch : ch + 1));
  }
}

void setUpPsg(PSG& psg) {
  psg.outputPathEnabled = true;
  psg.setOutputSampleRate(kMasterHz, 48000);
  psg.setBandLimitedOutput(true);
  const int periods[3] = {254, 339, 427};
  for (int ch = 0; ch < 3; ++ch) {
    psg.write(static_cast<uint8_t>(0x80 | ch << 5 | (periods[ch] & 15)));
    psg.write(static_cast<uint8_t>(periods[ch] >> 4));
    psg.write(static_cast<uint8_t>(0x90 | ch << 5 | 2));
  }
  psg.write(0xE4);  // white noise
  psg.write(0xF4);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  YM2612 ym;
  PSG psg;
  setUpYm(ym);
  setUpPsg(psg);

  const long lines = static_cast<long>(seconds * kMasterHz / kLineMclk);
  long ymSamples = 0, psgSamples = 0;
  int ymPhase = 0;
  OutputHash hash;
  double outPhase = 0;
  const double outPerLine = 48000.0 * kLineMclk / kMasterHz;

  // Process CPU time, so that waiting for a busy machine's cores is not counted.
  const std::clock_t start = std::clock();
  for (long line = 0; line < lines; ++line) {
    // As the console does once per line: owe the clocks, run whole slots.
    ymPhase += kLineMclk;
    int slots = ymPhase / YM2612::kMasterClocksPerSlot;
    ymPhase %= YM2612::kMasterClocksPerSlot;
    while (slots > 0) {
      const int n = std::min(slots, 24);
      YMSample s;
      if (ym.clockSlots(n, s)) {
        ++ymSamples;
        hash.add(s.word);
      }
      slots -= n;
    }
    psg.clockMaster(kLineMclk);
    outPhase += outPerLine;
    for (; outPhase >= 1.0; outPhase -= 1.0) {
      hash.add(static_cast<uint32_t>(psg.takeOutputSample()));
      ++psgSamples;
    }
  }
  const double cpu = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  const double emulated = static_cast<double>(lines) * kLineMclk / kMasterHz;
  std::printf("emulated %.2f s (%ld YM samples, %ld PSG samples at 48 kHz) in %.3f s of CPU\n", emulated,
              ymSamples, psgSamples, cpu);
  std::printf("YM2612 + PSG: %.1f seconds of output per CPU second (output hash %016llx)\n", emulated / cpu,
              static_cast<unsigned long long>(hash.value));
  return 0;
}
