#pragma once
// Subcode the images do not store, computed from the track list: the Q
// channel's position data, and packed R-W packs turned back into the raw,
// interleaved symbols a drive would read.
#include <array>
#include <cstddef>
#include <cstdint>

class McdDisc;

using McdSubcodeQ = std::array<uint8_t, 12>;
using McdSubcodeBytes = std::array<uint8_t, 96>;

struct McdSubcode {
  // Q of a sector (-150 and up): control/ADR, track, index, relative and
  // absolute BCD time, CRC.
  static McdSubcodeQ positionQ(const McdDisc& disc, int32_t sector);
  // groups: packed R-W of sectors n-2, n-1 and n. Returns sector n's raw R-W
  // symbols in bits 5-0, parities recomputed.
  static McdSubcodeBytes encodePackedRw(const std::array<McdSubcodeBytes, 3>& groups);
};

// The Q channel's CRC-16 (0x1021, initial 0, not reflected), inverted.
uint16_t mcdSubcodeQCrc(const uint8_t* bytes, size_t count);
// True when bytes 10-11 of q hold the CRC of bytes 0-9.
bool mcdSubcodeQValid(const uint8_t* q);
// Q carried in bit 6 of 96 interleaved symbols.
McdSubcodeQ mcdSubcodeQFromSymbols(const uint8_t* symbols);
// Eight channels of 12 bytes each (P first) to one symbol per byte.
McdSubcodeBytes mcdSubcodeFromChannels(const uint8_t* channels);
