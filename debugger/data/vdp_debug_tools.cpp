/*
 * Turns raw VDP memory and registers into plain records for a debugger: palette colours, pattern
 * pixels, sprite entries, sprite previews and plane map cells. The functions only read their
 * inputs and keep no state between calls. VRAM reads mostly go through byteAt and storage, which
 * turn a VDP address into an index into the 64 KiB array in either memory mode. decodeSpriteTable
 * produces the entries that decodeSpritePreview draws, while the pattern and plane decoders take a
 * VRAM pointer and the mode as arguments.
 */
#include "debugger/data/vdp_debug_tools.h"

#include <algorithm>

#include "video/vdp.h"
#include "video/vdp_vram128k.h"

namespace {

// The result is always 16 bits wide, so the VRAM buffer must hold 65536 bytes. In normal mode the
// cast wraps the address: 0x10010 becomes 0x0010. In 128 KiB mode 17 address bits count and the
// shared mapping picks the byte.
uint16_t storage(uint32_t address, bool vram128k) {
  return uint16_t(vram128k ? vramByte128k(address & 0x1FFFF) : address);
}

// There is no null check here, so functions that accept a null pointer must return before calling
// it.
uint8_t byteAt(const uint8_t* vram, uint32_t address, bool vram128k) {
  return vram[storage(address, vram128k)];
}

// Alpha is always opaque. Levels 36, 73 and 182 pack to 0xFF2449B6. The CRAM word is carried along
// unchanged, even for the shadow and highlight colours.
VDPDebugColor color(uint16_t word, uint8_t red, uint8_t green, uint8_t blue) {
  return {word, red, green, blue, 0xFF000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | blue};
}

bool vram128kMode(const VDP& vdp) {
  return (vdp.registers.regs[1] & 0x80) != 0;
}

bool doubleResolution(const VDP& vdp) {
  // Both bits must be set: 0x87 AND 6 is 6, but 0x83 AND 6 is 2 and counts as normal resolution.
  return (vdp.registers.regs[12] & 6) == 6;
}

}  // namespace

namespace VDPDebugTools {

std::vector<VDPDebugPaletteEntry> capturePalette(const uint16_t* cram) {
  std::vector<VDPDebugPaletteEntry> palette;
  palette.reserve(64);
  for (int i = 0; i < 64; ++i) {
    // Clears the bits that carry no colour, so 0x0FFF is stored as 0x0EEE. A null pointer gives
    // zero words and still yields all 64 entries.
    const uint16_t word = uint16_t((cram ? cram[i] : 0) & 0xEEE);
    // The chip's own DAC levels.
    const uint32_t argb = VDP::cramToRGB(word);
    const uint8_t r = uint8_t(argb >> 16), g = uint8_t(argb >> 8), b = uint8_t(argb);
    VDPDebugPaletteEntry e;
    e.index = i;
    e.line = i / 16;
    e.entry = i % 16;
    e.cramWord = word;
    e.normal = color(word, r, g, b);
    // Halving keeps shadow levels at 127 or less, so setting bit 7 for highlight is the same as
    // adding 128: 182 gives 91 in shadow and 219 in highlight.
    e.shadow = color(word, uint8_t(r >> 1), uint8_t(g >> 1), uint8_t(b >> 1));
    e.highlight = color(word, uint8_t(r >> 1 | 0x80), uint8_t(g >> 1 | 0x80), uint8_t(b >> 1 | 0x80));
    palette.push_back(e);
  }
  return palette;
}

VDPDebugPatternPixels decodePatternAt(const uint8_t* vram, int patternIndex, uint32_t address,
                                      bool vram128k) {
  VDPDebugPatternPixels p;
  p.patternIndex = patternIndex & 0x7FF;
  p.address = address;
  p.storageAddress = storage(address, vram128k);
  // Returns only after the index and address fields are set, so a caller without VRAM still sees
  // where the pattern would lie.
  if (vram == nullptr) return p;
  for (uint32_t i = 0; i < 32; ++i) {
    // Maps each byte's address separately, because neighbouring addresses need not be neighbours
    // in storage in 128 KiB mode, and because a pattern may run past the end of VRAM.
    const uint8_t b = byteAt(vram, address + i, vram128k);
    p.pixels[i * 2] = b >> 4;
    p.pixels[i * 2 + 1] = b & 15;
  }
  return p;
}

std::vector<VDPDebugSpriteEntry> decodeSpriteTable(const VDP& vdp) {
  const bool h40 = vdp.registers.activeWidth == 320;
  const bool wide = vram128kMode(vdp);
  const bool doubleRes = doubleResolution(vdp);
  // At 320 pixels the table has 80 entries of 8 bytes, 640 in all, and register bit 0 is ignored,
  // which puts the base on a 1024-byte boundary. At 256 pixels 64 entries fill 512 bytes and the
  // bit counts.
  const uint32_t base = uint32_t(vdp.registers.regs[5] & (h40 ? 0xFE : 0xFF)) << 9;
  const uint32_t count = h40 ? 80 : 64;
  std::vector<VDPDebugSpriteEntry> table;
  table.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    VDPDebugSpriteEntry s;
    s.index = i;
    s.address = base + 8 * i;
    s.storageAddress = storage(s.address, wide);
    // Y, size and link as the VDP's own copy holds them; the rest from VRAM.
    const uint8_t* cached = &vdp.sprites.spriteAttributeCache[i * 4];
    // The cache holds four bytes per sprite, against eight in VRAM, hence i * 4 here and 8 * i for
    // the address.
    s.rawY = uint16_t((cached[0] << 8 | cached[1]) & (doubleRes ? 0x3FF : 0x1FF));
    // Sizes are stored as cells minus one: 0x06 means 3 cells high and 2 wide.
    s.heightCells = uint8_t((cached[2] & 3) + 1);
    s.widthCells = uint8_t(((cached[2] >> 2) & 3) + 1);
    s.link = cached[3] & 0x7F;
    const uint16_t attribute =
        uint16_t(byteAt(vdp.vram, s.address + 4, wide) << 8 | byteAt(vdp.vram, s.address + 5, wide));
    s.rawX =
        uint16_t((byteAt(vdp.vram, s.address + 6, wide) & 1) << 8 | byteAt(vdp.vram, s.address + 7, wide));
    // The raw origin lies off screen, so results can be negative: raw 0 gives -128 in normal
    // resolution, or -256 for Y in double resolution.
    s.y = int16_t(s.rawY - (doubleRes ? 256 : 128));
    s.x = int16_t(s.rawX - 128);
    s.priority = uint8_t(attribute >> 15);
    s.palette = uint8_t((attribute >> 13) & 3);
    s.vflip = uint8_t((attribute >> 12) & 1);
    s.hflip = uint8_t((attribute >> 11) & 1);
    s.pattern = attribute & 0x7FF;
    const uint32_t offset = uint32_t(s.pattern) << (doubleRes ? 6 : 5);
    // Pattern 0x7FF << 6 is 0x1FFC0, more than 16 bits, so the mask wraps it to 0xFFC0. Bit 16
    // comes from register 6 instead, and only in 128 KiB mode.
    s.patternAddress = (offset & 0xFFF0) | (wide && (vdp.registers.regs[6] & 0x20) ? 0x10000 : 0);
    s.patternStorageAddress = wide ? storage(s.patternAddress, true) : uint16_t(offset);
    table.push_back(s);
  }
  return table;
}

VDPDebugSpritePreview decodeSpritePreview(const VDP& vdp, const VDPDebugSpriteEntry& sprite,
                                          bool doubleHeight) {
  VDPDebugSpritePreview preview;
  // The cell height follows the caller's argument, not register 12, so the caller has to pass the
  // mode that fits the entry.
  const int cellHeight = doubleHeight ? 16 : 8;
  preview.spriteIndex = int32_t(sprite.index);
  preview.width = sprite.widthCells * 8;
  preview.height = sprite.heightCells * cellHeight;
  preview.paletteLine = sprite.palette;
  preview.pixels.assign(size_t(preview.width) * size_t(preview.height), 0);
  const bool wide = vram128kMode(vdp);
  const uint32_t upperBank = wide && (vdp.registers.regs[6] & 0x20) ? 0x10000 : 0;
  for (int y = 0; y < preview.height; ++y) {
    for (int x = 0; x < preview.width; ++x) {
      // Flips are applied to the coordinates of the whole sprite before cell and pixel are chosen.
      // This reverses the order of the cells as well as the pixels in them.
      const int sx = sprite.hflip ? preview.width - 1 - x : x;
      const int sy = sprite.vflip ? preview.height - 1 - y : y;
      // Cells run down each column first, as the VDP fetches them.
      const uint32_t cell =
          (sprite.pattern + uint32_t(sx >> 3) * sprite.heightCells + uint32_t(sy / cellHeight)) & 0x7FF;
      const uint32_t row = uint32_t(sy % cellHeight);
      const uint32_t cellOffset = cell << (doubleHeight ? 6 : 5);
      // A row is four bytes of two pixels. For sx = 13 this gives byte 6 AND 3 = 2, and the odd sx
      // then selects the low nibble.
      const uint32_t column = uint32_t(sx >> 1) & 3;
      // The last branch indexes VRAM directly, so its mask keeps the sum within 64 KiB. In 128 KiB
      // mode the cell offset is wrapped first; adding at most 4 x 15 to 0xFFC0 gives 0xFFFC, so no
      // carry reaches the bank bit.
      const uint8_t b = wide
                            ? byteAt(vdp.vram, (((cellOffset & 0xFFF0) + 4 * row) | column) | upperBank, true)
                            : vdp.vram[((cellOffset + 4 * row) & 0xFFFC) | column];
      preview.pixels[size_t(y) * size_t(preview.width) + size_t(x)] = (sx & 1) ? b & 15 : b >> 4;
    }
  }
  return preview;
}

VDPDebugPlaneMapWindow decodePlaneMapWindow(const uint8_t* vram, VDPDebugPlaneKind kind, uint32_t baseAddress,
                                            bool vram128k, int planeWidth, int planeHeight, int originX,
                                            int originY, int windowWidth, int windowHeight) {
  VDPDebugPlaneMapWindow window;
  window.kind = kind;
  window.baseAddress = baseAddress;
  // The sizes are clamped first because they serve as divisors below; a zero would make the
  // remainders undefined.
  window.planeWidth = std::max(planeWidth, 1);
  window.planeHeight = std::max(planeHeight, 1);
  // In C++ the remainder keeps the sign of the left side. For origin -1 and width 64 it is -1,
  // adding 64 gives 63; the second remainder brings sums of 64 and more back into range.
  window.originX = ((originX % window.planeWidth) + window.planeWidth) % window.planeWidth;
  window.originY = ((originY % window.planeHeight) + window.planeHeight) % window.planeHeight;
  window.windowWidth = std::max(windowWidth, 0);
  window.windowHeight = std::max(windowHeight, 0);
  window.cells.reserve(size_t(window.windowWidth) * size_t(window.windowHeight));
  // Without VRAM the window still reports its sizes and origin, but has no cells.
  if (vram == nullptr) return window;
  for (int row = 0; row < window.windowHeight; ++row) {
    for (int column = 0; column < window.windowWidth; ++column) {
      VDPDebugPlaneCell c;
      // The sum is taken in 64 bits, since origin plus column could overflow an int. Going past
      // the edge of the plane comes back to column 0.
      c.x = int32_t((int64_t(window.originX) + column) % window.planeWidth);
      c.y = int32_t((int64_t(window.originY) + row) % window.planeHeight);
      // Entries are two bytes each, row after row: row 22, column 0 of a 64-wide plane at 0xC000
      // lies at 0xC000 + 2 x 1408 = 0xCB00.
      const uint32_t address =
          baseAddress + uint32_t(2 * (uint64_t(c.y) * uint64_t(window.planeWidth) + uint64_t(c.x)));
      c.storageAddress = storage(address, vram128k);
      // The high byte comes first. Both bytes are mapped on their own, and in 128 KiB mode they
      // can land on the same storage byte; storageAddress names that of the high byte.
      c.entry = uint16_t(byteAt(vram, address, vram128k) << 8 | byteAt(vram, address + 1, vram128k));
      c.priority = uint8_t(c.entry >> 15);
      c.palette = uint8_t((c.entry >> 13) & 3);
      c.vflip = uint8_t((c.entry >> 12) & 1);
      c.hflip = uint8_t((c.entry >> 11) & 1);
      c.pattern = c.entry & 0x7FF;
      // Cells are added row by row, so the cell at (column, row) of the window has index row *
      // windowWidth + column.
      window.cells.push_back(c);
    }
  }
  return window;
}

}  // namespace VDPDebugTools
