// Constant tables of the YM2612 slot engine.
#pragma once

#include <array>
#include <cstdint>

namespace ym2612 {

// Half sine wave in log form (attenuation units of 1/256 octave) and its
// inverse; built once per process by initTables().
extern std::array<uint16_t, 512> logSinTable;
extern std::array<uint16_t, 8192> powTable;
void initTables();

// Key-code note bits by F-number bits 10-7.
inline constexpr std::array<uint8_t, 16> fn_note{0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3};

// Detune offsets by detune magnitude and key code.
inline constexpr uint8_t dt_tab[4][32] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2,  2,  3,  3,  3,  4,  4,  4,  5,  5,  6,  6,  7,
     8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

// Samples between LFO steps, as the bit mask the divider counter must fill.
inline constexpr std::array<uint8_t, 8> lfo_divider_masks{108, 77, 71, 67, 62, 44, 8, 5};

// Operator indices: 0 = S1, 1 = S2, 2 = S3, 3 = S4.
// Slot s belongs to channel s mod 6; the operator groups run S1, S3, S2, S4.
inline constexpr std::array<uint8_t, 24> kSlotChannel{0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5,
                                                      0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5};
inline constexpr std::array<uint8_t, 24> kSlotOperator{0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2,
                                                       1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3, 3};
// First slot of each operator index (S1, S2, S3, S4).
inline constexpr std::array<uint8_t, 4> kOperatorSlotBase{0, 12, 6, 18};

constexpr int slotOf(int channel, int op) {
  return kOperatorSlotBase[op] + channel;
}

// The slots whose operators a slot's stages work on: itself (key, phase and
// envelope input), w+19 (phase accumulate and operator output, i.e. w-5),
// w+18 (accumulation, w-6) and w+6 (route latch).
struct SlotPipelineEntry {
  uint8_t slot[4];
};
inline constexpr auto kSlotPipelineMap = [] {
  std::array<SlotPipelineEntry, 24> map{};
  for (int w = 0; w < 24; ++w) {
    map[w].slot[0] = static_cast<uint8_t>(w);
    map[w].slot[1] = static_cast<uint8_t>((w + 19) % 24);
    map[w].slot[2] = static_cast<uint8_t>((w + 18) % 24);
    map[w].slot[3] = static_cast<uint8_t>((w + 6) % 24);
  }
  return map;
}();

// Channel whose output is mixed in each group of four slots.
inline constexpr std::array<uint8_t, 6> kPanLatchChannel{1, 5, 3, 0, 4, 2};

inline constexpr uint8_t kCarrier[8][4] = {
    {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1},
    {0, 1, 0, 1}, {0, 1, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1},
};

// Modulation inputs: 0 none, 1 self-feedback, 2 S2/2, 3 previous S1/2,
// 4 (S2 + previous S1)/2, 5 current S1/2, 6 current S3/2,
// 7 (current S1 + current S3)/2, 8 (S2 + current S3)/2.
inline constexpr uint8_t kModulationRoute[8][4] = {
    {1, 5, 2, 6}, {1, 0, 4, 6}, {1, 0, 2, 7}, {1, 5, 0, 8},
    {1, 5, 0, 6}, {1, 5, 3, 5}, {1, 5, 0, 0}, {1, 0, 0, 0},
};

// Registers 0xA8, 0xA9, 0xAA set the channel-3 frequency of S3, S1 and S2.
inline constexpr std::array<uint8_t, 3> ch3RegToOp{2, 0, 1};

// AM attenuation shift by AMS 1..3 (index 0 unused).
inline constexpr std::array<uint8_t, 4> kAmShift{0, 3, 1, 0};

// Envelope increment bit patterns by rate & 3.
inline constexpr std::array<uint8_t, 4> kEnvelopePositions{1, 5, 3, 7};

}  // namespace ym2612
