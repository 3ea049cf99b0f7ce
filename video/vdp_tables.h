// Constant per-line schedules of the VDP, in line master clocks (0..3419).
// 3420 in a table means that the event does not happen in this line.
#pragma once

#include <array>
#include <cstdint>

// Tables sized kLineMclk + 1 also accept 3420, the line's end, as an index; those sized kLineMclk
// need the time clamped to 3419 first.
inline constexpr int kLineMclk = 3420;
inline constexpr int kMaxSlots = 210;
// 488 cycles of 7 mclk make 3416, so 4 mclk of the line remain beyond them.
inline constexpr int kCpuCyclesPerLine = 488;

// The values have gaps, and zeroed table entries read as SlotExternal.
enum VDPSlotKind : uint8_t {
  SlotExternal = 0,
  SlotRefresh = 1,
  SlotScrollLatch = 3,
  SlotPlaneAName = 4,
  SlotPlaneAPattern0 = 5,
  SlotPlaneAPattern1 = 6,
  SlotPlaneBName = 7,
  SlotSpriteScan = 8,
  SlotPlaneBPattern0 = 9,
  SlotPlaneBPattern1 = 10,
  SlotSpriteMapping = 12,
  SlotSpritePattern = 13,
};

// H32 tables use 171 of the 210 places; entries from slotCount on are not schedule data.
struct VDPSlotTable {
  int slotCount = 0;
  uint8_t slotClass[kMaxSlots] = {};  // 0 external, 1 refresh, 2 internal fetch
  int mclk[kMaxSlots] = {};
  // Holds the first matching slot at or after the index, or slotCount when none is left. The two
  // columns below also stop at external slots.
  int nextExternal[kMaxSlots + 1] = {};
  int nextExternalOrPlane[kMaxSlots + 1] = {};
  int nextExternalPlaneOrSprite[kMaxSlots + 1] = {};
  int externalSlotCount = 0;
  int hCounter[kMaxSlots] = {};
  int cycleToSlot[kCpuCyclesPerLine] = {};
  int m68kCycle[kMaxSlots] = {};
  uint8_t kind[kMaxSlots] = {};
  // Plane column number for slots that belong to a column, otherwise 255.
  uint8_t arg[kMaxSlots] = {};
};

extern const VDPSlotTable kH40Active;
extern const VDPSlotTable kH40Blank;
extern const VDPSlotTable kH32Active;
extern const VDPSlotTable kH32Blank;

extern const std::array<uint8_t, kLineMclk> cycle2hc40;
extern const std::array<uint8_t, kLineMclk> cycle2hc32;

extern const std::array<int, kLineMclk + 1> registerCommitMclk40;
extern const std::array<int, kLineMclk + 1> registerCommitMclk40VSync;
extern const std::array<int, kLineMclk + 1> registerCommitMclk32;

extern const std::array<int, kLineMclk + 1> dmaSource40Active;
extern const std::array<int, kLineMclk + 1> dmaSource40Blank;
extern const std::array<int, kLineMclk + 1> dmaSource32Active;
extern const std::array<int, kLineMclk + 1> dmaSource32Blank;

struct VDPPlaneReadTiming {
  // Ascending, six reads per column; only the first count entries are valid.
  int time[126];
  int count;
};
extern const VDPPlaneReadTiming kPlaneReadTiming40;
extern const VDPPlaneReadTiming kPlaneReadTiming32;

struct VDPSpriteTiming {
  int scan[40];
  int mapping[20];
  int scanCount;
  int mappingCount;
};
extern const VDPSpriteTiming kSpriteTiming40;
extern const VDPSpriteTiming kSpriteTiming32;

// Five border source times, then the two slot bounds.
extern const std::array<int, 7> kBorderSourceTiming40;
extern const std::array<int, 7> kBorderSourceTiming32;

namespace border_timing {
extern const std::array<int, 5> kSourceSlot;
}

struct VDPBorderExtraRead {
  int mclk;
  // Entries with extraId 0 use column; those with ids 1 to 12 leave it at 0.
  int extraId;
  int column;
};
struct VDPBorderExtraTiming {
  VDPBorderExtraRead reads[48];
  int count;
};
extern const VDPBorderExtraTiming kBorderExtraTiming40;
extern const VDPBorderExtraTiming kBorderExtraTiming32;
