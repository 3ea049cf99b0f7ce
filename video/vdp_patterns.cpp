// Pattern identity (cheap per-tile hash) and the per-frame snapshot store of
// displayed pattern images.
#include <algorithm>
#include <bit>
#include <string_view>

#include "video/vdp.h"
#include "video/vdp_vram128k.h"

// Hashes the height * 4 bytes in use and mixes in the height. Keys made by intern leave the rest
// of the array zero, so equal keys hash alike even though equality compares all 64 bytes.
size_t VDPPatternSnapshots::ContentKeyHash::operator()(const ContentKey& key) const {
  const size_t n = std::min<size_t>(static_cast<size_t>(key.height) * 4, key.data.size());
  const std::string_view bytes(reinterpret_cast<const char*>(key.data.data()), n);
  return std::hash<std::string_view>{}(bytes) ^ key.height;
}

// Identities are 16-bit and 0 means none, so at most 65535 records can be numbered.
VDPPatternSnapshots::VDPPatternSnapshots(size_t requested) : capacity(std::min<size_t>(requested, 65535)) {
  index.max_load_factor(1.0f);
}

// Builds the pattern as it appears on screen and looks that image up, so two patterns that look
// alike after their flips share one identity.
uint16_t VDPPatternSnapshots::intern(std::span<const uint8_t> bytes, uint8_t height, bool hflip, bool vflip,
                                     uint8_t substituteRow, const uint8_t (&rowBytes)[4]) {
  if ((height != 8 && height != 16) || bytes.size() < static_cast<size_t>(height) * 4) return 0;
  ContentKey key;
  key.height = height;
  std::copy_n(bytes.begin(), height * 4, key.data.begin());
  // The substitute row goes in before the flips, so substituteRow counts rows in stored order. A
  // value of height or more, such as 255, replaces nothing.
  if (substituteRow < height) std::copy_n(rowBytes, 4, key.data.begin() + substituteRow * 4);
  if (vflip) {
    for (int r = 0; r < height / 2; ++r)
      std::swap_ranges(key.data.begin() + r * 4, key.data.begin() + r * 4 + 4,
                       key.data.begin() + (height - 1 - r) * 4);
  }
  if (hflip) {
    for (int r = 0; r < height; ++r) {
      uint8_t* row = key.data.data() + r * 4;
      std::reverse(row, row + 4);
      // Reversing the bytes leaves each pixel pair in the wrong order, so the nibbles swap too: 12
      // 34 56 78 becomes 78 56 34 12, then 87 65 43 21.
      for (int i = 0; i < 4; ++i) row[i] = static_cast<uint8_t>((row[i] << 4) | (row[i] >> 4));
    }
  }
  // Looked up before the capacity test, so a full store still answers for images it already holds.
  if (auto it = index.find(key); it != index.end()) return it->second;
  if (records.size() >= capacity) {
    ++overflowCount;
    return 0;
  }
  VDPPatternSnapshot rec;
  // The identity is the record's index plus one; the carry-over in clearPatternSnapshotFrameState
  // relies on this when it reads records[old - 1].
  rec.identity = static_cast<uint16_t>(records.size() + 1);
  rec.height = height;
  std::copy(key.data.begin(), key.data.end(), rec.data);
  records.push_back(rec);
  index.emplace(key, rec.identity);
  return rec.identity;
}

// Returns an 8-bit identity in the low byte and the number of distinct non-zero colours in the
// high byte. The identity is a folded FNV-1a hash, so different patterns can share one. When
// rowBytes is given, it stands in for row rowIndex of VRAM.
uint16_t VDP::patternRenderMetadata(uint32_t address, int length, bool vram128k, const uint8_t* rowBytes,
                                    int rowIndex) {
  const int table = length == 64 ? 1 : 0;
  const uint32_t tile = (address / static_cast<uint32_t>(length)) & 2047;
  bool cacheable = !vram128k;
  // A row sampled before a later VRAM write no longer matches memory. Its result then neither
  // comes from the cache nor enters it, since it does not describe the current pattern.
  if (cacheable && rowBytes) {
    for (int i = 0; i < 4; ++i)
      if (vram[(address + static_cast<uint32_t>(rowIndex) * 4 + i) & 0xFFFF] != rowBytes[i])
        cacheable = false;
  }
  if (cacheable && patternMetaValid[table][tile]) {
    const uint16_t e = patternMetaCache[table][tile];
    // Cache holds colour count low, identity high; the result is the reverse.
    return static_cast<uint16_t>((e >> 8) | (e << 8));
  }
  uint32_t hash = 2166136261u;
  uint16_t mask = 0;
  for (int i = 0; i < length; ++i) {
    uint8_t b;
    if (rowBytes && i / 4 == rowIndex) {
      b = rowBytes[i & 3];
    } else {
      const uint32_t a = address + static_cast<uint32_t>(i);
      b = vram128k ? vram[vramByte128k(a) & 0xFFFF] : vram[a & 0xFFFF];
    }
    hash = (hash ^ b) * 16777619u;
    // One bit per colour value seen: bytes 12 and 20 set bits 0, 1 and 2, and dropping bit 0 below
    // leaves a count of 2.
    mask |= static_cast<uint16_t>((1u << (b >> 4)) | (1u << (b & 15)));
  }
  const int count = std::popcount(static_cast<unsigned>(mask & 0xFFFE));
  uint16_t result = 0;
  // A pattern with no colours returns 0; otherwise a zero hash byte becomes 1, so identity 0 stays
  // reserved for empty patterns.
  if (count != 0) {
    uint32_t h = hash ^ (hash >> 16);
    h ^= h >> 8;
    uint8_t identity = static_cast<uint8_t>(h);
    if (identity == 0) identity = 1;
    result = static_cast<uint16_t>(identity | (count << 8));
  }
  if (cacheable) {
    patternMetaCache[table][tile] = static_cast<uint16_t>((result >> 8) | (result << 8));
    patternMetaValid[table][tile] = 1;
  }
  return result;
}

void VDP::invalidatePatternMetadata(uint32_t byteAddress) {
  // 16-row patterns may start above 65535 and alias, so both 64-byte
  // entries that can hold the byte are dropped.
  patternMetaValid[0][(byteAddress >> 5) & 2047] = 0;
  // The four entries are the flip combinations internPattern caches separately.
  std::fill_n(capture.snapshotCacheGen[0][(byteAddress >> 5) & 2047], 4, 0u);
  std::fill_n(capture.snapshotCacheGen[1][(byteAddress >> 6) & 2047], 4, 0u);
  std::fill_n(capture.snapshotCacheGen[1][((byteAddress >> 6) + 1024) & 2047], 4, 0u);
  patternMetaValid[1][(byteAddress >> 6) & 2047] = 0;
  patternMetaValid[1][((byteAddress >> 6) + 1024) & 2047] = 0;
}

// Starts a new snapshot store. Without carryOver the key planes are zeroed; with it, and an
// unchanged interlace mode, the spare rows at the planes' ends keep their keys, renumbered for the
// new store.
void VDP::clearPatternSnapshotFrameState(bool carryOver) {
  ++capture.snapshotCacheGeneration;  // the ids refer to the store being replaced
  capture.patternKeyComplete = 0;
  VDPPatternSnapshots fresh(65535);
  uint32_t* keys = capture.patternKeyPlane.get();
  const bool sameMode = registers.interlaceMode == outputTail.modeAtLastFieldStart;
  if (!carryOver) {
    outputTail.spareRowsKeyByte = 0;
    if (capture.fullOutput)
      std::fill(capture.fullOutput->patternKeys.begin(), capture.fullOutput->patternKeys.end(), 0u);
    if (outputTail.outputTailPending) outputTail.outputTailKeyByte = 0;
    if (keys) std::fill(keys, keys + kOutputPixels, 0u);
  } else {
    // Remembers each old id's new number, so a pattern covering many pixels is interned once.
    std::unordered_map<uint16_t, uint16_t> renumbered;
    auto remap = [&](uint16_t old) -> uint16_t {
      if (old == 0) return 0;
      if (auto it = renumbered.find(old); it != renumbered.end()) return it->second;
      uint16_t id = 0;
      if (old <= capture.patternSnapshots.records.size()) {
        const VDPPatternSnapshot& rec = capture.patternSnapshots.records[old - 1];
        const uint8_t noRow[4] = {};
        // Records already hold the displayed image, so no flips are applied, and row 255
        // substitutes nothing.
        id = fresh.intern(std::span<const uint8_t>(rec.data, 64), rec.height, false, false, 255, noRow);
      }
      renumbered.emplace(old, id);
      return id;
    };
    // A key word packs two ids, one per 16-bit half, and 0 stays 0.
    auto remapWord = [&](uint32_t w) -> uint32_t {
      return remap(static_cast<uint16_t>(w & 0xFFFF)) |
             static_cast<uint32_t>(remap(static_cast<uint16_t>(w >> 16))) << 16;
    };
    if (sameMode) {
      if (keys) {
        // Rows 480 to 496 carry over, or 480 to 513 when interlaced; the fills below clear the
        // others.
        const int lastSpare = isInterlaced() ? 513 : 496;
        for (size_t i = 480 * kOutputWidth; i < static_cast<size_t>(lastSpare + 1) * kOutputWidth; ++i)
          keys[i] = remapWord(keys[i]);
      }
      if (capture.fullOutput) {
        auto& fk = capture.fullOutput->patternKeys;
        for (size_t i = 588 * VDPFullOutput::kWidth; i < fk.size(); ++i) fk[i] = remapWord(fk[i]);
        std::fill(fk.begin(), fk.begin() + 588 * VDPFullOutput::kWidth, 0u);
      }
    }
    if (keys) {
      if (sameMode) {
        std::fill(keys, keys + 480 * kOutputWidth, 0u);
        if (!isInterlaced()) std::fill(keys + 497 * kOutputWidth, keys + kOutputPixels, 0u);
      } else {
        std::fill(keys, keys + kOutputPixels, 0u);
      }
    }
  }
  std::fill(&linePatternIdentityCache[0][0], &linePatternIdentityCache[0][0] + 2 * 64, uint16_t{0});
  // Replaced last, because remap reads the old records until here.
  capture.patternSnapshots = std::move(fresh);
}
