/*
 * Checks how MarsVdp decodes a line of its shown buffer and merges it over the VDP's output rows.
 * The whole path runs through compositeScanline, with a Target whose callbacks hand out rows of
 * in-memory planes; the tests then read the chip's lineState or those planes. The merge tests skip
 * the decoding and give compositeOutputRow colours and indices of their own. A merged pixel is
 * known by its layer byte 33.
 */
#include <gtest/gtest.h>

#include <vector>

#include "addons/mars/mars_vdp.h"
#include "video/vdp.h"

namespace {

// Output planes of a given width, standing in for the VDP's frames.
struct Planes {
  int width;
  int rows;
  std::vector<uint32_t> color, metadata, underlay, underlayMetadata, transparent;
  std::vector<uint8_t> layer;
  // The non-zero fills tell an untouched pixel from a merged one: a merge moves 0xFF112233 and
  // 0x77 into the underlay planes, which start at 0.
  Planes(int w, int r, uint8_t layerByte = 0)
      : width(w),
        rows(r),
        color(w * r, 0xFF112233),
        metadata(w * r, 0x77),
        underlay(w * r, 0),
        underlayMetadata(w * r, 0),
        transparent(w * r, 0x55),
        layer(w * r, layerByte) {}
  VDPOutputRow row(int r) {
    VDPOutputRow o;
    // Tested before the cast to size_t below, where a row of -1 would become a huge offset.
    if (r < 0 || r >= rows) return o;
    const size_t b = static_cast<size_t>(r) * width;
    o.color = color.data() + b;
    o.layer = layer.data() + b;
    o.metadata = metadata.data() + b;
    o.underlay = underlay.data() + b;
    o.underlayMetadata = underlayMetadata.data() + b;
    o.transparentMetadata = transparent.data() + b;
    return o;
  }
  size_t at(int r, int x) const { return static_cast<size_t>(r) * width + x; }
};

struct Target {
  Planes active{320, 480};
  Planes full{347, 664};
  MarsVdpOutputTarget t;
  Target() {
    t.activeRow = [](void* c, int32_t, int32_t r) { return static_cast<Target*>(c)->active.row(r); };
    t.fullRow = [](void* c, int32_t r) { return static_cast<Target*>(c)->full.row(r); };
    // The context is this object's own address, so a Target must stay where it was built: a copy's
    // callbacks would still write into the first one's planes.
    t.context = this;
  }
};

// High byte first, the order in which the chip reads its buffers.
void putWord(uint8_t* b, uint32_t byteAddress, uint16_t v) {
  b[byteAddress] = static_cast<uint8_t>(v >> 8);
  b[byteAddress + 1] = static_cast<uint8_t>(v);
}

// A chip showing `mode` with line `line`'s data at byte $200 of the shown buffer.
void setUp(MarsVdp& v, uint8_t mode, uint8_t shift, int line = 0, uint8_t pri = 0) {
  // These fields are set directly and count at once; a mode written through writeRegister waits
  // for the clock, as the mid-line test below shows.
  v.activeBitmapMode = mode;
  v.activeShift = shift;
  v.activePriority = pri;
  // The line table holds one word per line, and its entries count words: 0x100 stands for byte
  // 0x200.
  putWord(v.displayBuffer, 2 * line, 0x100);
  // Each palette colour reveals its index: index 0x0A decodes to 0x10A.
  for (int i = 0; i < 256; ++i) v.palette[i] = static_cast<uint16_t>(0x100 + i);
}

TEST(MarsVdpDecode, ModesAndShift) {
  struct Case {
    const char* name;
    uint8_t mode, shift;
    std::vector<uint16_t> data;  // words from byte $200
    std::vector<uint16_t> colours;
    std::vector<uint8_t> indices;
  };
  // The shift drops one pixel from the line's start, whatever the mode: a byte in packed pixels, a
  // word in direct colour, one pixel of a run in run length. A run word holds the length less one
  // and then the index, so 0x0205 is three pixels of index 5, or two when shifted.
  const Case cases[] = {
      {"packed", 1, 0, {0x0A0B, 0x0C0D}, {0x10A, 0x10B, 0x10C, 0x10D}, {10, 11, 12, 13}},
      {"packed shifted", 1, 1, {0x0A0B, 0x0C0D, 0x0E00}, {0x10B, 0x10C, 0x10D, 0x10E}, {11, 12, 13, 14}},
      {"direct", 2, 0, {0x8001, 0x0002, 0x7C00}, {0x8001, 0x0002, 0x7C00}, {0, 0, 0}},
      {"direct shifted", 2, 1, {0x8001, 0x0002, 0x7C00, 0x0404}, {0x0002, 0x7C00, 0x0404}, {0, 0, 0}},
      {"run length", 3, 0, {0x0205, 0x0007}, {0x105, 0x105, 0x105, 0x107}, {5, 5, 5, 7}},
      {"run length shifted", 3, 1, {0x0205, 0x0007, 0x0009}, {0x105, 0x105, 0x107, 0x109}, {5, 5, 7, 9}},
  };
  for (const Case& c : cases) {
    MarsVdp v;
    setUp(v, c.mode, c.shift);
    for (size_t i = 0; i < c.data.size(); ++i) putWord(v.displayBuffer, 0x200 + 2 * i, c.data[i]);
    Target out;
    v.compositeScanline(out.t, 0);
    for (size_t x = 0; x < c.colours.size(); ++x) {
      EXPECT_EQ(v.lineState.lineColours[x], c.colours[x]) << c.name << " pixel " << x;
      EXPECT_EQ(v.lineState.lineIndices[x], c.indices[x]) << c.name << " pixel " << x;
    }
  }
}

TEST(MarsVdpDecode, LongRunsCoverTheirLengthAndStopAtTheLineEnd) {
  MarsVdp v;
  setUp(v, 3, 0);
  putWord(v.displayBuffer, 0x200, 0xFF03);  // 256 pixels of index 3
  putWord(v.displayBuffer, 0x202, 0xFF04);  // 256 more, cut at pixel 319
  putWord(v.displayBuffer, 0x204, 0x0009);
  Target out;
  v.compositeScanline(out.t, 0);
  EXPECT_EQ(v.lineState.lineIndices[255], 3);
  EXPECT_EQ(v.lineState.lineIndices[256], 4);
  EXPECT_EQ(v.lineState.lineIndices[319], 4);
  EXPECT_EQ(v.lineState.runPosition, 320);
  // Pixels 256 to 319 use 64 of the second run's 256, which leaves 192; the third word is not
  // reached.
  EXPECT_EQ(v.lineState.runRemaining, 256 - 64);
}

TEST(MarsVdpDecode, LineTableEndsAtLine255) {
  MarsVdp v;
  v.activeBitmapMode = 1;
  v.beginDisplayLine(255);
  EXPECT_TRUE(v.lineState.lineAddressValid);
  // Entry 256 would lie at byte 0x200, just past the 256 words of the table, so the line gets no
  // valid address.
  v.beginDisplayLine(256);
  EXPECT_FALSE(v.lineState.lineAddressValid);
}

TEST(MarsVdpMerge, PriorityAndThroughBit) {
  // Layer bytes: 3 a low sprite, 2 a plane A pixel, 24 the backdrop with palette 3.
  struct Case {
    uint8_t pri;
    bool through;
    uint8_t vdpLayer;
    bool replaced;
  };
  // The through bit reverses pri: with pri 0 a clear bit puts the pixel behind the VDP's, with pri
  // 1 in front of it. The backdrop gives way even to a pixel that would be behind, as the two rows
  // with layer 24 show.
  const Case cases[] = {
      {0, false, 3, false}, {0, false, 24, true}, {0, true, 2, true},
      {1, true, 2, false},  {1, false, 2, true},  {1, true, 24, true},
  };
  for (const Case& c : cases) {
    MarsVdp v;
    Planes p(320, 1, c.vdpLayer);
    // Red is in the lowest five bits and blue in the highest, the reverse of the ARGB result;
    // three different values make a swap of channels show.
    const uint16_t colour = static_cast<uint16_t>((c.through ? 0x8000 : 0) | 31 << 10 | 5 << 5 | 1);
    const uint8_t index = 0x9A;
    v.compositeOutputRow(p.row(0), &colour, &index, 7, 1, 3, c.pri);
    const std::string what = "pri " + std::to_string(c.pri) + " through " + std::to_string(c.through) +
                             " layer " + std::to_string(c.vdpLayer);
    if (!c.replaced) {
      EXPECT_EQ(p.color[7], 0xFF112233u) << what;
      EXPECT_EQ(p.layer[7], c.vdpLayer) << what;
      continue;
    }
    EXPECT_EQ(p.color[7], 0xFF0829FFu) << what;  // R 1 -> 8, G 5 -> 41, B 31 -> 255
    EXPECT_EQ(p.layer[7], 33) << what;
    // The mode starts at bit 4, the palette index at bit 16, and the through bit adds 0x800: mode
    // 3 with index 0x9A gives 0x9A0431, or 0x9A0C31 with the bit set.
    EXPECT_EQ(p.metadata[7], (c.through ? 0xC01u : 0x401u) | 0x30 | 0x9A0000u) << what;
    EXPECT_EQ(p.underlay[7], 0xFF112233u) << what;
    EXPECT_EQ(p.underlayMetadata[7], 0x77u) << what;
    EXPECT_EQ(p.transparent[7], 0x00FF0008u) << what;
    EXPECT_EQ(p.color[6], 0xFF112233u) << what;
    EXPECT_EQ(p.color[8], 0xFF112233u) << what;
  }
}

TEST(MarsVdpMerge, DirectColourCarriesNoPaletteIndex) {
  MarsVdp v;
  Planes p(320, 1);
  const uint16_t colour = 0x1234;
  const uint8_t index = 0xFF;
  v.compositeOutputRow(p.row(0), &colour, &index, 0, 1, 2, 0);
  // 0x401 with mode 2 at bit 4; the index 0xFF passed in must leave no trace.
  EXPECT_EQ(p.metadata[0], 0x421u);
}

TEST(MarsVdpMerge, ChannelsWidenToEightBits) {
  // The widths follow v * 255 / 31 rounded down: 30 gives 246, where repeating the top bits would
  // give 247.
  const std::pair<uint16_t, uint8_t> table[] = {{0, 0}, {1, 8}, {5, 41}, {30, 246}, {31, 255}};
  for (auto [v, w] : table) {
    const uint32_t argb = MarsVdp::argbOf(static_cast<uint16_t>(v | v << 5 | v << 10));
    EXPECT_EQ(argb, 0xFF000000u | w << 16 | w << 8 | w) << v;
  }
}

// Every colour word, through bit set and clear, merged over the backdrop in
// an indexed mode and in direct colour: the colour argbOf gives and the
// metadata of its bit and index (the merge reads the colours from a table).
TEST(MarsVdpMerge, EveryColourWordMergesAsArgbOfIt) {
  MarsVdp v;
  // 204 rows would end at 65,280 pixels, so it takes 205; the last 64 of the 65,600 repeat words 0
  // to 63.
  std::vector<uint16_t> colours(205 * 320);  // every word, in whole rows
  std::vector<uint8_t> indices(colours.size());
  for (uint32_t c = 0; c < colours.size(); ++c) {
    colours[c] = static_cast<uint16_t>(c);
    // Since 7 is odd, the indices run through all 256 values before they repeat.
    indices[c] = static_cast<uint8_t>(c * 7);
  }
  for (uint8_t mode : {uint8_t{1}, uint8_t{2}}) {
    for (uint32_t first = 0; first < colours.size(); first += 320) {
      // New planes for each row keep the layer byte at 0, the backdrop, so words with the through
      // bit set merge too although pri is 1.
      Planes p(320, 1);
      v.compositeOutputRow(p.row(0), colours.data() + first, indices.data() + first, 0, 320, mode, 1);
      for (uint32_t x = 0; x < 320; ++x) {
        const uint16_t c = colours[first + x];
        ASSERT_EQ(p.color[x], MarsVdp::argbOf(c)) << std::hex << c;
        const uint32_t index = mode == 1 ? uint32_t{indices[first + x]} << 16 : 0;
        ASSERT_EQ(p.metadata[x], ((c & 0x8000) ? 0xC01u : 0x401u) | mode << 4 | index) << std::hex << c;
      }
    }
  }
}

TEST(MarsVdpComposite, H32LandsAtColumn32AndTheTailComesThroughTheHook) {
  MarsVdp v;
  setUp(v, 1, 0, 5);
  // Up to pixel 255 the index equals the pixel's number, so the upper half of the metadata tells
  // which pixel landed in a column.
  for (int x = 0; x < 320; ++x) v.displayBuffer[0x200 + x] = static_cast<uint8_t>(x);
  Target out;
  out.t.facts.activeWidth = 256;
  out.t.facts.tailLine = 5;
  out.t.facts.tailRow = 5;
  out.t.facts.tailEmitted = 241;          // the VDP has sent pixels 0-240
  out.t.facts.fullOutputRowOfLine0 = -1;  // no overscan frame to come
  v.compositeScanline(out.t, 5);
  // Pixels from 241 on are still to come from the VDP, so the merge stops before them, and bit 0
  // of pendingTails leaves them to the span hook.
  EXPECT_EQ(v.span.tailStart, 241);
  EXPECT_EQ(v.span.pendingTails & 1, 1);
  auto is32x = [&](int x) { return out.active.layer[out.active.at(5, x)] == 33; };
  EXPECT_FALSE(is32x(31));
  EXPECT_TRUE(is32x(32));
  EXPECT_EQ(out.active.metadata[out.active.at(5, 32 + 240)] >> 16, 240);
  EXPECT_FALSE(is32x(32 + 241));
  // The VDP emits the tail one pixel at a time after the line end.
  const VDPOutputRow row = out.active.row(5);
  for (int x = 241; x < 256; ++x) {
    v.compositeVdpOutputSpan(4, row, x, x + 32, 1);  // another line: nothing
    EXPECT_FALSE(is32x(x + 32));
    v.compositeVdpOutputSpan(5, row, x, x + 32, 1);
    EXPECT_TRUE(is32x(x + 32)) << x;
    EXPECT_EQ(out.active.metadata[out.active.at(5, x + 32)] >> 16, x);
  }
  EXPECT_FALSE(is32x(288));
  // The full-output offset needs its own pending bit.
  v.compositeVdpOutputSpan(5, row, 250, 250 + 45, 1);
  EXPECT_FALSE(is32x(250 + 45));
}

TEST(MarsVdpComposite, NothingIsMergedInInterlaceOrBlankMode) {
  struct Case {
    uint8_t mode;
    int interlace;
  };
  for (const Case c : {Case{1, 1}, Case{1, 3}, Case{0, 0}}) {
    MarsVdp v;
    setUp(v, c.mode, 0);
    Target out;
    out.t.facts.interlaceMode = c.interlace;
    // Facts like these leave a pending tail when a line is merged; here neither the composite nor
    // the later span call at pixel 310 may touch a plane.
    out.t.facts.tailLine = 0;
    out.t.facts.tailRow = 0;
    out.t.facts.tailEmitted = 305;
    v.compositeScanline(out.t, 0);
    EXPECT_EQ(v.span.pendingTails, 0);
    v.compositeVdpOutputSpan(0, out.active.row(0), 310, 310, 1);
    for (size_t i = 0; i < out.active.layer.size(); ++i) ASSERT_EQ(out.active.layer[i], 0) << i;
  }
}

TEST(MarsVdpComposite, RowOffsetsOfThePicture) {
  struct Case {
    bool pal;
    int activeLines;
    int offset;
    uint8_t lines240;
    int expectedRow;
  };
  // An offset of -1 lets the chip choose the row: 17 for 224 lines on PAL, but 0 on NTSC or where
  // either picture has 240 lines. An offset of 0 is taken as it is.
  const Case cases[] = {
      {true, 224, -1, 0, 17}, {true, 224, 0, 0, 0},  {false, 224, -1, 0, 0},
      {true, 240, -1, 1, 0},  {true, 224, -1, 1, 0},  // a 240-line 32X picture over 224 VDP lines
  };
  for (const Case& c : cases) {
    MarsVdp v;
    v.ntsc = !c.pal;
    v.activeLines240 = c.lines240;
    setUp(v, 2, 0);
    putWord(v.displayBuffer, 0x200, 0x0001);
    Target out;
    out.t.facts.pal = c.pal;
    out.t.facts.activeLines = c.activeLines;
    out.t.facts.verticalOutputOffset = c.offset;
    v.compositeScanline(out.t, 0);
    EXPECT_EQ(out.active.layer[out.active.at(c.expectedRow, 0)], 33) << c.pal << " " << c.activeLines;
    int merged = 0;
    for (uint8_t b : out.active.layer) merged += b == 33;
    // Exactly one row of 320 pixels: the line must not appear a second time elsewhere in the
    // plane.
    EXPECT_EQ(merged, 320);
  }
}

TEST(MarsVdpComposite, FullOutputRowsAndTheLineUnderConstruction) {
  MarsVdp v;
  setUp(v, 2, 0, 3);
  Target out;
  out.t.facts.hasFullOutput = true;
  out.t.facts.fullOutputEnabled = true;
  v.compositeScanline(out.t, 3);  // not the line being built: the whole line
  const int row = 11 + 3;
  EXPECT_EQ(out.full.layer[out.full.at(row, 12)], 0);
  EXPECT_EQ(out.full.layer[out.full.at(row, 13)], 33);
  EXPECT_EQ(out.full.layer[out.full.at(row, 13 + 319)], 33);
  EXPECT_EQ(v.span.pendingTails, 0);

  MarsVdp w;
  setUp(w, 2, 0, 3);
  Target building;
  building.t.facts.hasFullOutput = true;
  building.t.facts.fullOutputEnabled = true;
  building.t.facts.fullLine = 3;
  building.t.facts.fullLineRow = row;
  building.t.facts.fullLineProgress = 100;  // 2 x 100 - 13 = 187 pixels out
  w.compositeScanline(building.t, 3);
  // Bit 1 stands for the full output's tail, as bit 0 does for the active one's.
  EXPECT_EQ(w.span.pendingTails, 2);
  EXPECT_EQ(building.full.layer[building.full.at(row, 13 + 186)], 33);
  EXPECT_EQ(building.full.layer[building.full.at(row, 13 + 187)], 0);
  // Without an overscan frame, the tail is kept for one made before it goes out.
  MarsVdp n;
  setUp(n, 2, 0, 3);
  Target none;
  none.t.facts.tailLine = 3;
  none.t.facts.tailRow = 3;
  none.t.facts.tailVCounter = 3;
  none.t.facts.tailEmitted = 305;
  n.compositeScanline(none.t, 3);
  // Both bits are set, since fullOutputRowOfLine0 is not -1 here as it is in the H32 test.
  EXPECT_EQ(n.span.pendingTails, 3);
}

TEST(MarsVdpComposite, MidLineChangesReachOnlyLaterPixels) {
  MarsVdp v;
  v.writeRegister(0, 1);
  v.advanceToMasterClock(3228, nullptr);  // mode 1 applied
  v.advanceToMasterClock(3420, nullptr);  // start of line 1
  putWord(v.displayBuffer, 2, 0x100);
  putWord(v.drawBuffer, 2, 0x100);
  // The buffers differ only in their index, so a pixel's colour tells which buffer it was read
  // from.
  for (int x = 0; x < 320; ++x) {
    v.displayBuffer[0x200 + x] = 1;
    v.drawBuffer[0x200 + x] = 2;
  }
  v.palette[1] = 0x001F;
  v.palette[2] = 0x03E0;
  v.notifyDisplayScanline(1);
  // At 8 clocks a pixel, 807 clocks complete pixels 0 to 99; pixel 100 needs 808 and so takes the
  // palette change that follows.
  v.advanceToMasterClock(3420 + 8 * 100 + 7, nullptr);  // pixel 100 not complete yet
  v.palette[1] = 0x7C00;
  v.advanceToMasterClock(3420 + 8 * 200, nullptr);  // pixels 0-199 decoded
  v.vblank = 1;                                     // lets the swap happen at once
  v.writeRegister(5, 1);
  Target out;
  // Decodes only what is left, pixels 200 to 319, now from the swapped-in buffer with index 2.
  // Decoding the whole line here would give the earlier pixels that colour as well.
  v.compositeScanline(out.t, 1);
  EXPECT_EQ(v.lineState.lineColours[99], 0x001F);
  EXPECT_EQ(v.lineState.lineColours[100], 0x7C00);
  EXPECT_EQ(v.lineState.lineColours[199], 0x7C00);
  EXPECT_EQ(v.lineState.lineColours[200], 0x03E0);
  EXPECT_EQ(v.lineState.lineColours[319], 0x03E0);
}

}  // namespace
