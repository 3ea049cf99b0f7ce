#pragma once
// Hand-built prepared frames for the pass tests: colour words carrying the
// compact metadata byte the upload would give them, and rich metadata words
// field by field.
#include <cstdint>
#include <random>
#include <vector>

#include "render/game_renderer.h"
#include "vision/zozure_didaru_fixture.h"

namespace zdtest {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// The VDP's rich metadata word (bits 0-1 source, 2 priority, 3 backdrop, 4-7
// pattern colours, 8-9 palette, 10 a 32X pixel, 12-15 colour index, 16-23
// position in the tile, 24-31 pattern identity).
struct Rich {
  int source = 1;  // 0 backdrop, 1 plane B, 2 plane A or window, 3 sprite
  int priority = 0;
  bool backdrop = false;
  int colours = 8;  // colours in the pattern: 1 to 4 is "low colour"
  int palette = 0;
  int index = 1;
  int tileX = 0, tileY = 0;
  int identity = 1;
  bool mars = false;
  uint32_t word() const {
    if (mars) return 1u << 10;
    return uint32_t(source & 3) | uint32_t(priority & 1) << 2 | uint32_t(backdrop) << 3 |
           uint32_t(colours & 15) << 4 | uint32_t(palette & 3) << 8 | uint32_t(index & 15) << 12 |
           uint32_t(tileX & 15) << 16 | uint32_t(tileY & 15) << 20 | uint32_t(identity & 255) << 24;
  }
  // The layer byte the VDP gives this pixel.
  uint8_t layer() const {
    if (mars) return 0x20;
    return uint8_t((source & 3) | (priority & 1) << 2 | (palette & 3) << 3);
  }
};

// A game-texture word as the upload writes it: the colour with the compact
// byte of its metadata (and the artwork flag) in the alpha.
inline uint32_t gameWord(Rgb c, const Rich& m, bool artwork = false) {
  const uint32_t compact = zozureDidaruCompactMetadataByte(m.layer(), m.word(), artwork);
  return compact << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

// A frame where every pixel is plane B with `m` (8 colours: not low-colour)
// and the colour `paint` gives it.
template <typename Paint>
ZozureDidaruPreparedPlanes frameOf(int width, int height, Paint paint, const Rich& m = Rich{}) {
  ZozureDidaruPreparedPlanes planes;
  planes.allocate(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t i = size_t(y) * size_t(width) + size_t(x);
      planes.source[i] = gameWord(paint(x, y), m);
      planes.richMetadata[i] = m.word();
    }
  return planes;
}

inline void setPixel(ZozureDidaruPreparedPlanes& planes, int x, int y, Rgb c, const Rich& m,
                     bool artwork = false) {
  const size_t i = size_t(y) * size_t(planes.width) + size_t(x);
  planes.source[i] = gameWord(c, m, artwork);
  planes.richMetadata[i] = m.word();
}

inline Rgb colourAt(const ZozureDidaruPreparedPlanes& planes, int x, int y) {
  const uint32_t w = planes.source[size_t(y) * size_t(planes.width) + size_t(x)];
  return {uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
}

// A seeded frame of `colours` colours (2 to 5) in patches of dithering: flat
// runs, one-pixel checkers, stray texels and darker specks, so that every
// rule of the dedither guard meets something.
inline ZozureDidaruPreparedPlanes ditheredFrame(int width, int height, int colours, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Rgb> palette;
  for (int i = 0; i < colours; ++i)
    palette.push_back({uint8_t(random() % 256), uint8_t(random() % 256), uint8_t(random() % 256)});
  std::vector<int> index(size_t(width) * size_t(height), 0);
  // Patches of 3 to 8 texels: flat, checker of two colours, or noise.
  for (int patch = 0; patch < width * height / 12; ++patch) {
    const int x0 = int(random() % unsigned(width)), y0 = int(random() % unsigned(height));
    const int pw = 3 + int(random() % 6), ph = 3 + int(random() % 6);
    const int kind = int(random() % 3);
    const int a = int(random() % unsigned(colours)), b = int(random() % unsigned(colours));
    for (int y = y0; y < std::min(height, y0 + ph); ++y)
      for (int x = x0; x < std::min(width, x0 + pw); ++x)
        index[size_t(y) * size_t(width) + size_t(x)] = kind == 0   ? a
                                                       : kind == 1 ? ((x + y) % 2 ? a : b)
                                                                   : int(random() % unsigned(colours));
  }
  return frameOf(width, height,
                 [&](int x, int y) { return palette[size_t(index[size_t(y) * size_t(width) + size_t(x)])]; });
}

}  // namespace zdtest
