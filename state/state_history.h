#pragma once
// The VDP picture in states: the rows of the line being drawn (partial rows)
// and the output history, the six saved output planes raw ("VDHR", memory
// streams) or zlib-compressed ("VDH1"). Everything is read into staging
// buffers; the VDP is filled only once the whole load is accepted.
//
// A raw history may also hold the colour plane with the layer plane alone
// (flag bit 3: the 32X compositor reads the layer plane, nothing else does
// without a consumer), and always lists its colour rows in a row map (flag
// bit 4): rows left out are all zero, which most of the 514 rows are outside
// an interlaced or PAL picture.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

namespace state_history {

inline constexpr size_t kRows = 514, kWidth = 320, kPixels = kRows * kWidth;
inline constexpr size_t kColourPlaneBytes = kPixels * 4;                // 657,920
inline constexpr size_t kExtendedHistoryBytes = kPixels * (5 * 4 + 1);  // 3,454,080
inline constexpr size_t kPartialRowBytes = kWidth * (5 * 4 + 1);        // 6,720

// What planes 1-5 hold where the VDP has drawn nothing into them since its
// reset (it draws into them only while something collects them).
struct ClearedPlanes {
  uint8_t layer = 0;
  uint32_t front = 0;
  uint32_t underlay = 0;
  uint32_t underlayMetadata = 0;
  uint32_t fifth = 0;
};

// The six saved planes (514 x 320 each): colour, layer, front metadata,
// underlay colour, underlay metadata, fifth metadata.
struct Planes {
  uint32_t* colour;
  uint8_t* layer;
  uint32_t* front;
  uint32_t* underlay;
  uint32_t* underlayMetadata;
  uint32_t* fifth;
  ClearedPlanes cleared{};
};

struct HistoryHeader {
  int32_t topOffsetOverride = -1;  // -1 none, 0, or 17 (PAL only)
  int32_t outputMode = -1;         // -1 to 3
  uint8_t flags = 0;               // bit 0 extended; bit 1 only with bit 0; bit 2; raw only: bit 3, bit 4
};

inline constexpr uint8_t kExtendedHistory = 1, kLayerHistory = 8, kRowMapHistory = 16;
// Raw only, with the row map: the planes a plain or layer history leaves out
// follow, as the rows where any of them differs from its cleared value
// (their own row map, then those rows plane by plane), so that a restore
// gives them back too.
inline constexpr uint8_t kRestHistory = 32;
inline constexpr size_t kRowMapBytes = (kRows + 7) / 8;

// The history's size once read: colour, then the layer plane (bit 3) or
// every other plane (bit 0). A history with bit 5 is longer by the rows of
// the other planes it lists.
size_t historyBytes(uint8_t flags);

// The planes as the history stores them: plane 0, or planes 0-5 extended.
std::vector<uint8_t> snapshot(const Planes& planes, bool extended);
// The same into `out` (cleared first; its storage is kept).
void snapshotInto(const Planes& planes, bool extended, std::vector<uint8_t>& out);

// Writes section 16. Without `raw`, `snapshot` (taken before the chips were
// flushed) is compressed. A raw history adds the row map (bit 4) itself.
// False on a compression or allocation failure.
bool writeHistory(std::ostream& os, const HistoryHeader& header, const Planes& planes, bool raw,
                  const std::vector<uint8_t>* snapshot);
// Reads section 16 into `history` (exactly the history size).
bool readHistory(std::istream& is, bool fileFormat, bool pal, HistoryHeader& header,
                 std::vector<uint8_t>& history);
// Fills the planes from a history; a plain history without bit 5 leaves
// plane 1 at 0x40 (unless it carries it, bit 3), planes 2, 4 and 5 at zero
// and plane 3 a copy of plane 0.
void restoreHistory(const std::vector<uint8_t>& history, uint8_t flags, const Planes& planes);

// Section 15 for the given rows (from `savedOutputRows`).
void writePartialRows(std::ostream& os, const std::vector<uint16_t>& rows, bool extended,
                      const Planes& planes);
struct PartialRows {
  bool extended = false;
  std::vector<uint16_t> rows;
  std::vector<uint8_t> bytes;  // kPartialRowBytes per row, plain rows already widened
};
bool readPartialRows(std::istream& is, const std::vector<uint16_t>& expected, PartialRows& out);
void restorePartialRows(const PartialRows& rows, const Planes& planes);

}  // namespace state_history
