/*
 * Builds and checks the subcode that accompanies disc sectors, in channel, symbol and pack form.
 * positionQ works out a Q frame from the track list and seals it with the CRC that
 * mcdSubcodeQValid tests. The two conversion functions move between per-channel bits and 96
 * symbols, with Q in bit 6. encodePackedRw restores the parity of three groups of packs and
 * interleaves them into the symbols of one. The Galois field tables behind that parity are
 * computed at compile time.
 */
#include "addons/mcd/mcd_subcode.h"

#include <cstdlib>

#include "addons/mcd/mcd_disc.h"

namespace {

uint8_t bcd(uint64_t value) {
  value %= 100;
  // Adding 6 for each ten moves it into the upper nibble: 42 + 24 = 66, which is 0x42.
  return uint8_t(value + 6 * (value / 10));
}

// 75 frames make a second and 4500 a minute, so 4725 becomes 01:03:00. Minutes wrap at 100.
void writeTime(uint8_t* out, uint64_t frames) {
  out[0] = bcd(frames / 4500);
  out[1] = bcd((frames / 75) % 60);
  out[2] = bcd(frames % 75);
}

uint8_t controlOf(const McdDisc::DiscTrack& track) {
  // The data bit is never stored: the track's type decides it.
  uint8_t control = uint8_t(track.controlFlags & 0x0B);
  if (track.type != McdTrackType::Audio) control |= 0x04;
  return control;
}

// GF(2^6) with x^6 + x + 1, alpha = 2.
struct Gf64 {
  // The powers are stored twice so that mul can add two logs, at most 62 + 62, without a modulo.
  uint8_t exp[126] = {};
  uint8_t log[64] = {};
  constexpr Gf64() {
    uint8_t value = 1;
    for (int i = 0; i < 63; ++i) {
      exp[i] = exp[i + 63] = value;
      log[value] = uint8_t(i);
      value = uint8_t(value << 1);
      // Takes an overflow back into six bits: 0x20 doubles to 0x40, which becomes 0x03.
      if (value & 0x40) value ^= 0x43;
    }
  }
  constexpr uint8_t mul(uint8_t a, uint8_t b) const { return a == 0 || b == 0 ? 0 : exp[log[a] + log[b]]; }
};
constexpr Gf64 kGf;

// (x + 1)(x + alpha)(x + alpha^2)(x + alpha^3), coefficients of x^3 .. x^0.
struct PParityGenerator {
  // The leading coefficient is always 1 and is left out.
  uint8_t g[4] = {};
  constexpr PParityGenerator() {
    uint8_t poly[5] = {1, 0, 0, 0, 0};  // poly[k]: coefficient of x^(degree - k)
    int degree = 0;
    for (int root = 0; root < 4; ++root) {
      const uint8_t r = kGf.exp[root];
      uint8_t next[5] = {};
      for (int k = 0; k <= degree; ++k) {
        next[k] ^= poly[k];                  // x * term
        next[k + 1] ^= kGf.mul(poly[k], r);  // root * term
      }
      ++degree;
      for (int k = 0; k < 5; ++k) poly[k] = next[k];
    }
    for (int k = 0; k < 4; ++k) g[k] = poly[k + 1];
  }
};
constexpr PParityGenerator kPGenerator;

constexpr uint8_t kInterleave[24] = {0,  18, 5,  23, 4,  2,  6, 7,  8,  9,  10, 11,
                                     12, 13, 14, 15, 16, 17, 1, 19, 20, 21, 22, 3};

bool passesUninterleaved(uint8_t modeItem) {
  return modeItem >= 0x15 && modeItem <= 0x17;
}

// Only the data symbols of the input count; symbols 2, 3 and 20 to 23 are computed again, whatever
// they held.
void rebuildPack(const uint8_t* in, uint8_t* pack) {
  for (int i = 0; i < 24; ++i) pack[i] = uint8_t(in[i] & 0x3F);
  const uint8_t s0 = pack[0];
  const uint8_t s1 = pack[1];
  // (a^2 + a + 1) = 7, (a + 1) = 3, (a^2 + a) = 6, a = 2.
  pack[2] = uint8_t(kGf.mul(7, s0) ^ kGf.mul(3, s1));
  // 7 ^ 6 and 3 ^ 2 are both 1, so the first four symbols xor to zero, as the parity requires.
  pack[3] = uint8_t(kGf.mul(6, s0) ^ kGf.mul(2, s1));
  uint8_t r[4] = {};
  // Polynomial division over the first 20 symbols, leaving the remainder as parity. It must follow
  // the two lines above, because symbols 2 and 3 are part of the input.
  for (int i = 0; i < 20; ++i) {
    const uint8_t feedback = uint8_t(pack[i] ^ r[0]);
    r[0] = uint8_t(r[1] ^ kGf.mul(feedback, kPGenerator.g[0]));
    r[1] = uint8_t(r[2] ^ kGf.mul(feedback, kPGenerator.g[1]));
    r[2] = uint8_t(r[3] ^ kGf.mul(feedback, kPGenerator.g[2]));
    r[3] = kGf.mul(feedback, kPGenerator.g[3]);
  }
  for (int i = 0; i < 4; ++i) pack[20 + i] = r[i];
}

}  // namespace

uint16_t mcdSubcodeQCrc(const uint8_t* bytes, size_t count) {
  uint16_t crc = 0;
  for (size_t i = 0; i < count; ++i) {
    crc ^= uint16_t(bytes[i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  // The CRC is stored inverted, so ten zero bytes give 0xFFFF and an all-zero frame doesn't pass
  // as valid.
  return uint16_t(~crc);
}

bool mcdSubcodeQValid(const uint8_t* q) {
  return mcdSubcodeQCrc(q, 10) == uint16_t(q[10] << 8 | q[11]);
}

McdSubcodeQ mcdSubcodeQFromSymbols(const uint8_t* symbols) {
  McdSubcodeQ q{};
  for (int i = 0; i < 96; ++i) q[i / 8] = uint8_t(q[i / 8] << 1 | ((symbols[i] >> 6) & 1));
  return q;
}

McdSubcodeBytes mcdSubcodeFromChannels(const uint8_t* channels) {
  McdSubcodeBytes out{};
  for (int j = 0; j < 12; ++j) {
    for (int k = 0; k < 8; ++k) {
      uint8_t symbol = 0;
      for (int channel = 0; channel < 8; ++channel) {
        // Turns eight runs of 12 bytes into 96 symbols. Channel 0 ends up in bit 7 and channel 1
        // in bit 6, first bit first.
        symbol |= uint8_t(((channels[channel * 12 + j] >> (7 - k)) & 1) << (7 - channel));
      }
      out[size_t(8 * j + k)] = symbol;
    }
  }
  return out;
}

McdSubcodeQ McdSubcode::positionQ(const McdDisc& disc, int32_t sector) {
  uint32_t position = 0;
  int64_t reference = 0;
  uint8_t control = 0;
  uint8_t index = 0;
  if (sector >= 0) {
    const auto unsignedSector = uint32_t(sector);
    // Outside the disc everything stays zero, and the relative time then counts from sector 0.
    if (unsignedSector < disc.totalSectors && !disc.tracks.empty()) {
      position = disc.trackPositionForSector(unsignedSector);
      if (position != 0) {
        const McdDisc::DiscTrack& track = disc.tracks[position - 1];
        control = controlOf(track);
        reference = track.start;
        if (unsignedSector >= track.start) {
          index = 1;
          // The last matching point wins, so the list has to be in ascending order.
          for (const IndexPoint& point : track.indexes) {
            if (point.sector <= unsignedSector) index = point.number;
          }
        }
      }
    }
  } else {
    // The lead-in gap counts down to the first track.
    position = 1;
    if (!disc.tracks.empty()) {
      control = controlOf(disc.tracks.front());
      reference = disc.tracks.front().start;
    }
  }
  McdSubcodeQ q{};
  q[0] = uint8_t(control << 4 | 1);
  q[1] = bcd(position);
  q[2] = bcd(index);
  // Before the track's start index stays 0 and the absolute value makes the time count down to it.
  writeTime(&q[3], uint64_t(std::llabs(int64_t(sector) - reference)));
  // Absolute time starts 150 frames earlier, so sector 0 reads 00:02:00.
  const int64_t absolute = int64_t(sector) + 150;
  writeTime(&q[7], absolute < 0 ? 0 : uint64_t(absolute));
  const uint16_t crc = mcdSubcodeQCrc(q.data(), 10);
  q[10] = uint8_t(crc >> 8);
  q[11] = uint8_t(crc);
  return q;
}

McdSubcodeBytes McdSubcode::encodePackedRw(const std::array<McdSubcodeBytes, 3>& groups) {
  uint8_t packs[12][24];
  // Each group holds four packs of 24 symbols, so the three fill packs 0 to 11 and only the last
  // group's slots are output.
  for (int p = 0; p < 12; ++p) rebuildPack(groups[size_t(p / 4)].data() + (p % 4) * 24, packs[p]);
  McdSubcodeBytes out{};
  for (int i = 0; i < 96; ++i) {
    const int outputPack = 8 + i / 24;
    const int j = i % 24;
    if (passesUninterleaved(packs[outputPack][0])) {
      out[size_t(i)] = packs[outputPack][j];
      continue;
    }
    // Symbol j comes from up to seven packs back, so output pack 8 reaches back to pack 1. This is
    // why the earlier groups are needed.
    const int source = outputPack - j % 8;
    // A pack that passes straight through must not also leak into its neighbours, so its
    // interleaved places are filled with 0.
    out[size_t(i)] = passesUninterleaved(packs[source][0]) ? 0 : packs[source][kInterleave[j]];
  }
  return out;
}
