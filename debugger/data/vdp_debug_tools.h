#pragma once
// The VDP's memories decoded for the debugger's asset views: the palette
// with its shadow and highlight colours, one pattern, the sprite attribute
// table, a rendered preview of one sprite and a window of a plane's
// nametable. They read the chip's memories and registers and change
// nothing; the records are the debugger's own.
#include <array>
#include <cstdint>
#include <vector>

class VDP;

// The VRAM tools' choice of pattern.
struct VDPDebugPatternSelection {
  int32_t patternIndex = 0;
  int32_t kind = 0;       // 0 a plain index, 1 a pattern of plane A, 2 of plane B, 3 an explicit address
  uint32_t address = 0;   // kind 3
  bool vram128k = false;  // kind 3
};

struct VDPDebugColor {
  uint16_t cramWord = 0;  // masked with $EEE
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint32_t argb = 0;  // opaque
};

struct VDPDebugPaletteEntry {
  int32_t index = 0;  // 0-63
  int32_t line = 0;   // index / 16
  int32_t entry = 0;  // index % 16
  uint16_t cramWord = 0;
  VDPDebugColor normal;
  VDPDebugColor shadow;
  VDPDebugColor highlight;
};

struct VDPDebugPatternPixels {
  int32_t patternIndex = 0;  // as asked, AND $7FF
  uint32_t address = 0;      // the VDP byte address read
  uint16_t storageAddress = 0;
  std::array<uint8_t, 64> pixels = {};  // colour indices, eight rows of eight
};

struct VDPDebugSpriteEntry {
  uint32_t index = 0;  // table position
  uint16_t storageAddress = 0;
  uint32_t address = 0;  // table base + 8 x index
  uint16_t rawY = 0;
  uint16_t rawX = 0;
  int16_t y = 0;  // on the active display
  int16_t x = 0;
  uint8_t widthCells = 1;
  uint8_t heightCells = 1;
  uint8_t link = 0;
  uint8_t priority = 0;
  uint8_t palette = 0;
  uint8_t vflip = 0;
  uint8_t hflip = 0;
  uint16_t pattern = 0;
  uint32_t patternAddress = 0;
  uint16_t patternStorageAddress = 0;
};

struct VDPDebugSpritePreview {
  int32_t spriteIndex = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t paletteLine = 0;
  std::vector<uint8_t> pixels;  // colour indices, row-major
};

enum class VDPDebugPlaneKind : uint32_t { PlaneA = 0, PlaneB = 1 };

struct VDPDebugPlaneCell {
  int32_t x = 0;                // plane column
  int32_t y = 0;                // plane row
  uint16_t storageAddress = 0;  // of the entry's high byte
  uint16_t entry = 0;
  uint8_t priority = 0;
  uint8_t palette = 0;
  uint8_t vflip = 0;
  uint8_t hflip = 0;
  uint16_t pattern = 0;
  uint32_t patternAddress = 0;  // filled by the asset snapshot
  uint16_t patternStorageAddress = 0;
};

struct VDPDebugPlaneMapWindow {
  VDPDebugPlaneKind kind = VDPDebugPlaneKind::PlaneA;
  uint32_t baseAddress = 0;
  int32_t planeWidth = 0;  // cells; 0 before any capture
  int32_t planeHeight = 0;
  int32_t originX = 0;  // wrapped into the plane
  int32_t originY = 0;
  int32_t windowWidth = 0;  // cells
  int32_t windowHeight = 0;
  std::vector<VDPDebugPlaneCell> cells;  // row-major
};

namespace VDPDebugTools {

// Exactly 64 entries; a null CRAM reads as zeros.
std::vector<VDPDebugPaletteEntry> capturePalette(const uint16_t* cram);
// The 32 bytes at `address` (through the 128 KiB mapping when `vram128k`);
// allocates nothing. A null VRAM leaves the pixels 0.
VDPDebugPatternPixels decodePatternAt(const uint8_t* vram, int patternIndex, uint32_t address, bool vram128k);
// 80 entries in H40, 64 in H32, in table order whatever the links.
std::vector<VDPDebugSpriteEntry> decodeSpriteTable(const VDP& vdp);
// The whole sprite, cells down each column first, flips mirroring it whole;
// `doubleHeight` for cells of 16 rows.
VDPDebugSpritePreview decodeSpritePreview(const VDP& vdp, const VDPDebugSpriteEntry& sprite,
                                          bool doubleHeight);
VDPDebugPlaneMapWindow decodePlaneMapWindow(const uint8_t* vram, VDPDebugPlaneKind kind, uint32_t baseAddress,
                                            bool vram128k, int planeWidth, int planeHeight, int originX,
                                            int originY, int windowWidth, int windowHeight);

}  // namespace VDPDebugTools
