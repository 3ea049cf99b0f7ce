#pragma once
// Self-made frames for the artwork mask's tests and benchmark: planes built
// from a few drawing calls, with colours chosen on or off the 3-bit level
// grid so a scene decides whether the midpoint step can see it.
#include <cstdint>
#include <span>
#include <vector>

#include "video/vdp.h"
#include "vision/zozure_didaru_artwork_mask.h"

namespace artwork_scenes {

// Colours with a red channel of 20 are off the level grid (the nearest
// levels are 0 and 36), so the midpoint step never sees them.
inline uint32_t offGrid(uint32_t green, uint32_t blue) {
  return (20u << 16) | (green << 8) | blue;
}
// The grid colour of three channel levels 0..7.
inline uint32_t level(int r, int g, int b) {
  auto v = [](int q) { return uint32_t((255 * q + 3) / 7); };
  return (v(r) << 16) | (v(g) << 8) | v(b);
}

struct Scene {
  int width = 0, height = 0;
  std::vector<uint32_t> color;
  std::vector<uint32_t> rich;  // empty: absent
  std::vector<uint32_t> keys;  // empty: absent
  std::vector<VDPPatternSnapshot> snapshots;
  uint32_t overflow = 0;

  Scene(int w, int h) : width(w), height(h), color(size_t(w) * size_t(h), 0) {}
  uint32_t& at(int x, int y) { return color[size_t(y) * size_t(width) + size_t(x)]; }

  // Distinct off-grid colours with no period: nothing of the mask's.
  void noise(uint32_t seed = 1) {
    uint32_t s = seed * 2654435761u + 1u;
    for (uint32_t& c : color) {
      s = s * 1664525u + 1013904223u;
      c = offGrid((s >> 8) & 0xFFu, (s >> 16) & 0xFFu);
    }
  }
  // A periodic patch: `tile` (tw x th colours, row-major) repeated over the
  // rectangle, phase-locked to the rectangle's corner.
  void patch(int x0, int y0, int w, int h, int tw, int th, const std::vector<uint32_t>& tile) {
    for (int y = y0; y < y0 + h && y < height; ++y)
      for (int x = x0; x < x0 + w && x < width; ++x)
        at(x, y) = tile[size_t((y - y0) % th) * size_t(tw) + size_t((x - x0) % tw)];
  }
  // A horizontal two-colour line dither of `length` pixels (a first).
  void lineDither(int x0, int y, int length, uint32_t a, uint32_t b) {
    for (int k = 0; k < length && x0 + k < width; ++k) at(x0 + k, y) = (k & 1) ? b : a;
  }
  void ensurePatternPlanes() {
    rich.resize(color.size(), 0);
    keys.resize(color.size(), 0);
  }
  // One 8 x 8 pattern of colour indices drawn at (x0, y0) through palette
  // `palette` whose entry i shows `colours[i]`, keyed by snapshot `id`.
  void pattern(int x0, int y0, uint16_t id, int palette, const uint8_t (&indices)[64],
               const uint32_t* colours, bool addSnapshot = true) {
    ensurePatternPlanes();
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        const int x = x0 + c, y = y0 + r;
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        const size_t i = size_t(y) * size_t(width) + size_t(x);
        const uint8_t ci = indices[r * 8 + c];
        color[i] = colours[ci];
        rich[i] = (uint32_t(palette) << 8) | (uint32_t(ci) << 12) | (uint32_t(c) << 16) |
                  (uint32_t(r) << 20) | 0x1u;
        keys[i] = id;
      }
    if (!addSnapshot) return;
    VDPPatternSnapshot s;
    s.identity = id;
    s.height = 8;
    for (int k = 0; k < 64; ++k) s.data[k / 2] |= uint8_t((k & 1) ? indices[k] : (indices[k] << 4));
    snapshots.push_back(s);
  }

  std::vector<uint8_t> mask(ZozureDidaruArtworkMaskScratch* scratch) const {
    std::vector<uint8_t> out;
    maskInto(out, scratch);
    return out;
  }
  // The mask into a vector the caller reuses from frame to frame.
  void maskInto(std::vector<uint8_t>& out, ZozureDidaruArtworkMaskScratch* scratch) const {
    zozureDidaruArtworkMask(
        color.data(), rich.empty() ? nullptr : rich.data(), keys.empty() ? nullptr : keys.data(),
        std::span<const VDPPatternSnapshot>(snapshots), overflow, width, height, out, scratch);
  }
};

// A 2 x 2 motif tile of three colours (a b / c d with a != d, b != c).
inline std::vector<uint32_t> motifTile3() {
  return {offGrid(200, 10), offGrid(10, 200), offGrid(90, 90), offGrid(10, 200)};
}

// A busy frame of everything the mask looks for: motif patches, periodic
// regions around them, a line dither with its midpoint shade, a pattern with
// a 4 x 4 motif, and noise between.
inline Scene busyScene(int width, int height, uint32_t seed) {
  Scene s(width, height);
  s.noise(seed);
  s.patch(8, 8, 40, 24, 2, 2, motifTile3());
  s.patch(48, 8, 60, 30, 3, 4,
          {offGrid(1, 2), offGrid(3, 4), offGrid(1, 2), offGrid(5, 6), offGrid(5, 6), offGrid(1, 2),
           offGrid(3, 4), offGrid(3, 4), offGrid(5, 6), offGrid(7, 8), offGrid(7, 8), offGrid(1, 2)});
  s.patch(16, 60, width - 32, 40, 2, 2, {offGrid(30, 30), offGrid(60, 60), offGrid(60, 60), offGrid(30, 30)});
  s.patch(40, 70, 12, 12, 2, 2, {offGrid(30, 30), offGrid(60, 60), offGrid(90, 10), offGrid(30, 30)});
  for (int y = 110; y < 140 && y < height; y += 2) s.lineDither(20, y, 120, level(0, 0, 0), level(2, 0, 0));
  s.at(22, 111) = level(1, 0, 0);
  static const uint8_t kIndices[64] = {1, 2, 1, 2, 1, 2, 1, 2, 3, 2, 3, 2, 3, 2, 3, 2, 1, 2, 1, 2, 1, 2,
                                       1, 2, 3, 2, 3, 2, 3, 2, 3, 2, 1, 2, 1, 2, 1, 2, 1, 2, 3, 2, 3, 2,
                                       3, 2, 3, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
  static const uint32_t kColours[16] = {0, offGrid(250, 0), offGrid(0, 250), offGrid(120, 120),
                                        offGrid(9, 9)};
  for (int k = 0; k < 6; ++k) s.pattern(200 + 8 * k, 150, uint16_t(1 + k % 3), 1, kIndices, kColours, k < 3);
  return s;
}

}  // namespace artwork_scenes
