// The VDP's output contract: the planes a frame leaves and their encodings,
// the overscan frame, the pattern snapshots, the pixel provenance record and
// the output facts. The shell, the renderers, the presentation shader and
// the 32X compositor read these without the chip, so they stay apart from
// video/vdp.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "video/vdp_vram128k.h"

inline constexpr int kOutputWidth = 320;
inline constexpr int kOutputRows = 514;
inline constexpr int kOutputPixels = kOutputWidth * kOutputRows;

// Metadata word of a backdrop pixel with nothing else known: source 0,
// backdrop bit, cell column and row 15.
inline constexpr uint32_t kBackdropMetadata = 0xFF0008;
// The underlay colour plane's value where nothing has been drawn since reset.
inline constexpr uint32_t kClearedUnderlay = 0xFF000000u;

constexpr uint32_t backdropMetadataWord(unsigned backdropIndex) {
  return ((backdropIndex & 15u) << 12) | (((backdropIndex >> 4) & 3u) << 8) | kBackdropMetadata;
}

// Output layer byte of a line-composition layer code (0 backdrop .. 6 sprite high).
constexpr uint8_t outputLayerByte(int layerCode, int paletteLine) {
  constexpr uint8_t kBase[7] = {0, 1, 2, 3, 5, 6, 7};
  if (layerCode <= 0 || layerCode > 6) return 0;
  return static_cast<uint8_t>(kBase[layerCode] + (paletteLine & 3) * 8);
}

// A pattern row as eight nibbles in screen order, the leftmost pixel in the
// top nibble (the row reversed for a horizontally flipped cell).
inline uint32_t patternRowPixels(const uint8_t (&bytes)[4], bool hflip) {
  uint32_t w = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
               static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  if (hflip) {
    w = __builtin_bswap32(w);
    w = (w >> 4 & 0x0F0F0F0Fu) | (w & 0x0F0F0F0Fu) << 4;
  }
  return w;
}

// Where one output pixel came from, for the debugger's selection inspector
// and writer traces. The VDP writes one per pixel only while provenance is
// requested, so it is kept small. Addresses are the VDP's own (17 bits in
// 128 KiB mode, before the VRAM interleave); the "translated" ones are where
// the interleave really stores the bytes in the 64 KiB array.

// The plane or window cell that drew the pixel.
struct VDPDebugPlaneProvenance {
  uint8_t planeValid = 0;
  uint8_t hflip = 0;
  uint8_t vflip = 0;
  uint8_t mapped128K = 0;           // the pattern was fetched through the 128 KiB interleave
  uint8_t nametableSingleByte = 0;  // 128 KiB mode: the entry is one byte, read twice
  uint8_t patternExact = 0;         // the row's two storage addresses below are exact
  uint16_t rawCell = 0;
  int32_t planeKind = 0;  // 0 plane A, 1 plane B, 2 the window
  int32_t sourceX = 0;    // pixel position in the plane
  int32_t sourceY = 0;
  int32_t cellX = 0;  // nametable cell
  int32_t cellY = 0;
  uint16_t nametableAddress = 0;
  uint16_t nametableAddressTranslated = 0;
  uint16_t patternIndex = 0;
  uint16_t patternAddressTranslated = 0;   // where the row's first half is stored
  uint32_t patternAddress = 0;             // the pattern's first byte
  int32_t patternRowAddress = 0;           // the row the pixel came from
  uint16_t patternAddressTranslated2 = 0;  // and its second half
};

// The sprite that drew the pixel.
struct VDPDebugSpriteProvenance {
  uint8_t spriteValid = 0;
  uint8_t hflip = 0;
  uint8_t vflip = 0;
  uint8_t mapped128K = 0;
  uint8_t patternExact = 0;
  uint8_t satMapped128K = 0;  // the attribute entry lies behind the interleave
  uint16_t satAddress = 0;    // the entry's VRAM address
  int32_t satIndex = -1;      // the entry's number; -1 in an empty record
  uint32_t satAddress128K = 0;
  int32_t spriteX = 0;  // the sprite's top left, in the line values the VDP compares
  int32_t spriteY = 0;
  int32_t localX = 0;  // the pixel inside the sprite, as on screen
  int32_t localY = 0;
  int32_t cellX = 0;  // the cell inside the sprite, as on screen
  int32_t cellY = 0;
  uint16_t patternIndex = 0;
  uint16_t patternAddressTranslated = 0;
  uint32_t patternAddress = 0;
  int32_t patternRowAddress = 0;
  uint16_t patternAddressTranslated2 = 0;
};

struct VDPDebugPixelProvenance {
  uint8_t valid = 0;
  uint8_t source = 0;  // 0 unknown, 1 backdrop, 2 plane B, 3 plane A or window, 4 sprite
  uint8_t priority = 0;
  uint8_t paletteLine = 0;
  uint8_t colorIndex = 0;
  uint8_t tileInfoValid = 0;  // the four tile fields are known
  uint8_t tileLocalX = 0;     // the column and row in the pattern, as fetched (after the flips)
  uint8_t tileLocalY = 0;
  uint8_t patternId = 0;    // the pattern's id byte of the pixel metadata
  uint8_t colorCount = 0;   // distinct non-zero colours in the pattern
  int16_t activeWidth = 0;  // the active display when the pixel was drawn
  int16_t activeHeight = 0;
  int32_t displayX = 0;
  int32_t displayY = 0;
  int32_t frameRow = 0;    // the output row
  int32_t framePixel = 0;  // frameRow * 320 + the output x
  VDPDebugPlaneProvenance plane;
  VDPDebugSpriteProvenance sprite;
};
static_assert(sizeof(VDPDebugPixelProvenance) == 136);

// The pattern row a plane or sprite pixel came from: the pattern's start,
// the row, and where the row's two halves are stored. In 128 KiB mode each
// half is one byte shown twice, and the interleave puts both bytes into one
// word of the 64 KiB array.
template <class Part>
void notePatternRow(Part& part, uint32_t rowAddress, int rowInCell, bool wide) {
  part.patternRowAddress = static_cast<int32_t>(rowAddress);
  part.patternAddress = rowAddress - 4u * static_cast<uint32_t>(rowInCell);
  part.mapped128K = wide;
  part.patternExact = wide;
  part.patternAddressTranslated = static_cast<uint16_t>(wide ? vramByte128k(rowAddress) : rowAddress);
  part.patternAddressTranslated2 =
      static_cast<uint16_t>(wide ? vramByte128k(rowAddress + 2) : rowAddress + 2);
}

struct VDPOutputRow {
  uint32_t* color = nullptr;
  uint8_t* layer = nullptr;
  uint32_t* metadata = nullptr;
  uint32_t* underlay = nullptr;
  uint32_t* underlayMetadata = nullptr;
  uint32_t* transparentMetadata = nullptr;
  uint32_t* exactProvenance = nullptr;
  uint8_t* pixelBrightness = nullptr;
  uint32_t* patternKeys = nullptr;
  VDPDebugPixelProvenance* provenance = nullptr;
};

struct VDPFullOutput {
  static constexpr int kWidth = 347;
  static constexpr int kRows = 664;
  static constexpr int kPixels = kWidth * kRows;
  struct Line {
    int32_t line = -1;
    int32_t vCounter = 0;
    int32_t row = -1;
    int32_t activeWidth = 320;
    int32_t pairsEmitted = 0;
    int32_t firstPairMclk = 876;
    int32_t mclkPerPair = 16;
    int32_t firstRow = 0;
    int32_t rowCount = 1;
    int32_t rowsPerLine = 1;
    uint8_t inVBlank = 1;
    uint8_t blankingLine = 0;
    uint8_t borderCaptured = 0;
    uint8_t borderUsable = 0;
    uint8_t borderBaseCell = 0;
    uint8_t borderPalette[2] = {};
    uint8_t borderHOffset[2] = {};
    uint8_t borderRows[256] = {};
  };
  Line lines[2];
  int32_t topOffset = 11;
  int32_t rowCount = 243;
  int32_t rowsPerLine = 1;
  uint8_t h40 = 1;
  std::vector<uint32_t> color;
  std::vector<uint8_t> layer;
  std::vector<uint32_t> metadata;
  std::vector<uint32_t> underlay;
  std::vector<uint32_t> underlayMetadata;
  std::vector<uint32_t> transparentMetadata;
  std::vector<uint32_t> patternKeys;
  std::vector<uint32_t> exactProvenance;
  std::vector<uint8_t> pixelBrightness;

  VDPFullOutput(bool pal, int interlaceMode, int activeLines, bool h40Mode);
};

struct VDPPatternSnapshot {
  uint16_t identity = 0;
  uint8_t height = 0;
  uint8_t data[64] = {};
};

class VDPPatternSnapshots {
 public:
  struct ContentKey {
    uint8_t height = 0;
    std::array<uint8_t, 64> data{};
    bool operator==(const ContentKey&) const = default;
  };
  struct ContentKeyHash {
    size_t operator()(const ContentKey& key) const;
  };

  explicit VDPPatternSnapshots(size_t capacity);

  // Identity of the displayed image of a pattern (1-based, per frame); 0
  // when the store is full or the input is unusable.
  uint16_t intern(std::span<const uint8_t> bytes, uint8_t height, bool hflip, bool vflip,
                  uint8_t substituteRow, const uint8_t (&rowBytes)[4]);

  uint64_t capacity = 0;
  uint32_t overflowCount = 0;
  std::vector<VDPPatternSnapshot> records;
  std::unordered_map<ContentKey, uint16_t, ContentKeyHash> index;
};

// Where the active picture and its late pixels stand, for a picture merged
// into the output planes from outside (the 32X).
struct VDPOutputFacts {
  int32_t activeWidth = 320;
  int32_t activeLines = 224;
  bool pal = false;
  int32_t interlaceMode = 0;          // 0 none, 1 interlace, 3 double resolution
  int32_t verticalOutputOffset = -1;  // -1: derived (17 on PAL with 224 lines)
  // The output tail: the line whose last 15 pixels are still going out.
  int32_t tailLine = -1;
  int32_t tailRow = -1;
  int32_t tailFullRow = -1;
  int32_t tailVCounter = 0;
  int32_t tailEmitted = 0;  // pixels of that line out so far
  // The overscan frame and the line it is building.
  bool hasFullOutput = false;
  bool fullOutputEnabled = false;
  int32_t fullLine = -1;
  int32_t fullLineRow = -1;
  int32_t fullLineProgress = 0;  // pairs of columns out
  int32_t fullOutputRowOfLine0 = 11;
};

// The finished frame as a viewer lays it out. With full borders on it
// describes the overscan frame (a 32-cell frame's picture starts
// `columnOffset` pixels into the 347-pixel rows; 0 x 0 until the first
// overscan frame exists), else the 320-pixel output planes.
struct VDPFrameGeometry {
  bool fullOutput = false;
  int columnOffset = 0;  // where each shown row starts inside a plane row
  int width = 0, height = 0;
  int rowStride = 0;
  int rowsPerLine = 1;  // 2 in the interlace modes
  // The active picture inside the shown frame.
  int leftOffset = 0, topOffset = 0;
  int activeWidth = 0, activeHeight = 0;
};

// The finished frame's planes as the renderer, the picture samples and the
// tools read them, with what the capture covered: views of the VDP's own
// buffers, good until the next frame runs.
struct VDPFramePlanes {
  VDPFrameGeometry geometry;
  // The normal output planes: kOutputWidth pixels a row, `rows` rows (the
  // active lines, 240 for a PAL frame of 224, doubled when interlaced).
  int rows = 0;
  int activeWidth = 0;
  int interlaceMode = 0;
  const uint32_t* color = nullptr;
  const uint8_t* layer = nullptr;
  const uint32_t* richMetadata = nullptr;
  const uint32_t* underlayColor = nullptr;
  const uint32_t* underlayMetadata = nullptr;
  const uint32_t* transparentCandidateMetadata = nullptr;
  const uint8_t* brightness = nullptr;
  const uint32_t* exactProvenance = nullptr;
  const uint32_t* patternKeys = nullptr;  // null when no key plane exists
  std::span<const VDPPatternSnapshot> patternSnapshots;
  uint32_t patternSnapshotOverflow = 0;
  // The capture's flags for the frame.
  bool richMetadataCapture = false;
  bool exactProvenanceActive = false, exactProvenanceComplete = false;
  bool patternKeyActive = false;
  // Pattern keys and snapshots describe the frame only when captured for
  // all of it, and never in interlace mode 1 (its rows are fields).
  bool patternCaptureUsable = false;
  // The overscan frame while full borders are on (null until one exists).
  const VDPFullOutput* fullOutput = nullptr;
};

// Called for each pixel the output tail writes, with the row handle at column
// 0 and the pixel's column in it (the 32X merges its own last pixels there).
using VDPOutputSpanHook = void (*)(void* context, int line, const VDPOutputRow& row, int pixel, int column,
                                   int count);
