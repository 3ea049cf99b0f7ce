/*
 * Checks how displayed tile images get their numbers. VDPPatternSnapshots stores an image as it
 * looks after flips and row replacement and hands out keys from 1, with 0 for a refusal, so key n
 * belongs to record n - 1. patternRenderMetadata reduces a pattern in VRAM to a colour count and
 * an 8-bit identity, which can be cached. The last test ties the store to the VDP's output rows,
 * whose keys must be renumbered when the store is rebuilt.
 */
#include <cstring>

#include "video/tests/vdp_fixture.h"

namespace {

const uint8_t kNoRow[4] = {};

// An asymmetric 8x8 pattern: row r holds colour r+1 in its leftmost pixel.
std::array<uint8_t, 32> asymmetricPattern() {
  std::array<uint8_t, 32> p{};
  // Two pixels share a byte, the left one in the high nibble, and a row takes 4 bytes.
  for (int r = 0; r < 8; ++r) p[r * 4] = static_cast<uint8_t>((r + 1) << 4);
  return p;
}

// Reverses the 4 bytes of each row and swaps their nibbles: row 0 goes from 10 00 00 00 to 00 00
// 00 01.
std::array<uint8_t, 32> mirroredHorizontally(const std::array<uint8_t, 32>& p) {
  std::array<uint8_t, 32> m{};
  for (int r = 0; r < 8; ++r)
    for (int i = 0; i < 4; ++i) {
      const uint8_t b = p[r * 4 + 3 - i];
      m[r * 4 + i] = static_cast<uint8_t>((b << 4) | (b >> 4));
    }
  return m;
}

TEST(VdpPatternSnapshotsTest, OneIdentityPerDisplayedImage) {
  VDPPatternSnapshots store(65535);
  const auto p = asymmetricPattern();
  // Row 255 lies outside the pattern, so kNoRow replaces nothing.
  const uint16_t plain = store.intern(p, 8, false, false, 255, kNoRow);
  const uint16_t flipped = store.intern(p, 8, true, true, 255, kNoRow);
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(flipped, 2);
  EXPECT_EQ(store.intern(p, 8, false, false, 255, kNoRow), plain);
  // A mirrored copy elsewhere in VRAM, drawn flipped, displays like the original.
  const auto m = mirroredHorizontally(p);
  EXPECT_EQ(store.intern(m, 8, true, false, 255, kNoRow), plain);
  EXPECT_EQ(store.records.size(), 2u);
  EXPECT_EQ(store.records[1].data[28] >> 4, 0);  // vflip+hflip: last row's right pixel...
  EXPECT_EQ(store.records[1].data[3] & 15, 8);   // ...row 7 colour now top right
}

TEST(VdpPatternSnapshotsTest, FetchedRowReplacesVramRow) {
  VDPPatternSnapshots store(65535);
  const auto p = asymmetricPattern();
  const uint8_t row[4] = {0x11, 0x11, 0x11, 0x11};
  const uint16_t a = store.intern(p, 8, false, false, 2, row);
  EXPECT_NE(a, store.intern(p, 8, false, false, 255, kNoRow));
  // Row 2 starts at byte 2 * 4 = 8, which held 0x30 in the pattern.
  EXPECT_EQ(store.records[0].data[8], 0x11);
}

TEST(VdpPatternSnapshotsTest, FullStoreRefusesNewImagesOnly) {
  VDPPatternSnapshots store(2);
  auto p = asymmetricPattern();
  EXPECT_EQ(store.intern(p, 8, false, false, 255, kNoRow), 1);
  EXPECT_EQ(store.intern(p, 8, false, true, 255, kNoRow), 2);
  EXPECT_EQ(store.intern(p, 8, true, false, 255, kNoRow), 0);
  EXPECT_EQ(store.overflowCount, 1u);
  EXPECT_EQ(store.intern(p, 8, false, false, 255, kNoRow), 1);
  // Unusable input is refused without counting an overflow.
  EXPECT_EQ(store.intern(p, 12, false, false, 255, kNoRow), 0);
  EXPECT_EQ(store.intern(p, 16, false, false, 255, kNoRow), 0);  // 32 bytes < 64
  EXPECT_EQ(store.overflowCount, 1u);
  // Keys are 16 bits wide and 0 means refused, so 65535 is the most that a store can number.
  EXPECT_EQ(VDPPatternSnapshots(100000).capacity, 65535u);
}

using VdpPatternMetadataTest = VdpTest;

TEST_F(VdpPatternMetadataTest, IdentityAndColourCount) {
  EXPECT_EQ(VDPTestAccess::patternRenderMetadata(*vdp, 0x40, 32, false, nullptr, 0), 0);  // all zero
  vdp->writeDebugMemoryByte(MemoryDebugRegion::VRAM, 0x40, 0x12);
  vdp->writeDebugMemoryByte(MemoryDebugRegion::VRAM, 0x5F, 0x03);
  const uint16_t meta = VDPTestAccess::patternRenderMetadata(*vdp, 0x40, 32, false, nullptr, 0);
  EXPECT_EQ(meta >> 8, 3);  // colours 1, 2, 3
  // Reference FNV-1a fold computed here.
  uint32_t h = 2166136261u;
  for (int i = 0; i < 32; ++i) h = (h ^ vdp->vram[0x40 + i]) * 16777619u;
  h ^= h >> 16;
  h ^= h >> 8;
  // A fold that comes out as 0 becomes 1, so a pattern with colours never has identity 0.
  const uint8_t id = static_cast<uint8_t>(h) ? static_cast<uint8_t>(h) : 1;
  EXPECT_EQ(meta & 0xFF, id);
  // The cache index is the address over the pattern size, 0x40 / 32 = 2.
  EXPECT_TRUE(VDPTestAccess::patternMetaValid(*vdp, 0, 2));
  // A differing fetched row (colours 4 and 3 left) is not cached.
  const uint8_t row[4] = {0x44, 0, 0, 0};
  EXPECT_EQ(VDPTestAccess::patternRenderMetadata(*vdp, 0x40, 32, false, row, 0) >> 8, 2);
  EXPECT_EQ(VDPTestAccess::patternRenderMetadata(*vdp, 0x40, 32, false, nullptr, 0), meta);
}

TEST_F(VdpPatternMetadataTest, WideVramIsNeverCached) {
  vdp->vram[1] = 0x11;
  VDPTestAccess::patternRenderMetadata(*vdp, 0, 32, true, nullptr, 0);
  EXPECT_FALSE(VDPTestAccess::patternMetaValid(*vdp, 0, 0));
}

TEST_F(VdpPatternMetadataTest, CarryOverRenumbersSpareRowKeys) {
  auto p = asymmetricPattern();
  for (int k = 0; k < 7; ++k) {
    p[31] = static_cast<uint8_t>(k + 1);
    ASSERT_EQ(vdp->capture.patternSnapshots.intern(p, 8, false, false, 255, kNoRow), k + 1);
  }
  VDPOutputRow spare = vdp->resolveOutputRow(0, 480, false, false, true);
  VDPOutputRow visible = vdp->resolveOutputRow(0, 10, false, false, true);
  // One word holds two keys, 7 in the low half and 3 in the high half. The rebuilt store keeps
  // just these two images and numbers them in the order found, so 7 becomes 1 and 3 becomes 2. An
  // unknown key and the keys of visible rows become 0.
  spare.patternKeys[0] = 7 | (3u << 16);
  spare.patternKeys[1] = 99;  // unknown to the store
  visible.patternKeys[0] = 5;
  vdp->outputTail.modeAtLastFieldStart = vdp->registers.interlaceMode;
  vdp->clearPatternSnapshotFrameState(true);
  EXPECT_EQ(spare.patternKeys[0], 1u | (2u << 16));
  EXPECT_EQ(spare.patternKeys[1], 0u);
  EXPECT_EQ(visible.patternKeys[0], 0u);
  ASSERT_EQ(vdp->capture.patternSnapshots.records.size(), 2u);
  // Key 7 was interned with k = 6, so its last byte is 7: the image moved along with its new key.
  EXPECT_EQ(vdp->capture.patternSnapshots.records[0].data[31], 7);

  // Without carry-over even a valid key in a spare row is cleared, since the store is emptied.
  spare.patternKeys[0] = 1;
  vdp->clearPatternSnapshotFrameState(false);
  EXPECT_EQ(spare.patternKeys[0], 0u);
  EXPECT_TRUE(vdp->capture.patternSnapshots.records.empty());
}

}  // namespace
