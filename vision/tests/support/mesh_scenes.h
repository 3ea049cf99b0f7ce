#pragma once
// Self-made planes for the mesh-overlay separation's tests and benchmark:
// plane B over the backdrop, plane-A pixels and sprites put in front of it
// with the underlay, candidate and key planes the VDP gives such a picture.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "vision/zozure_didaru_mesh_overlay.h"

namespace mesh_scenes {

// Rich words. Plane B palette 0 index 2 (pattern 5), plane A palette 1
// index 4 (pattern 9) with its holes (index 0), sprites of pattern 17.
constexpr uint32_t kPlaneB = 0x05002001u;
constexpr uint32_t kPlaneBColour = 0x00336699u;
constexpr uint32_t kBackdrop = 0xFF0008u;
constexpr uint32_t kBackdropColour = 0x00101010u;

inline uint32_t planeA(bool priority, uint32_t index = 4) {
  return 0x09000102u | (priority ? 4u : 0u) | (index << 12);
}
inline uint32_t sprite(uint32_t palette, uint32_t index) {
  return 0x11000003u | (palette << 8) | (index << 12);
}
inline uint8_t layerOf(uint32_t rich) {
  return uint8_t((rich & 7u) | (((rich >> 8) & 3u) << 3));
}

struct Planes {
  int w, h;
  std::vector<uint32_t> color, rich, underColor, underMeta, cand, keys;
  std::vector<uint8_t> layer;
  bool withKeys = true, withUnderlay = true;

  // Plane B everywhere (top byte 0xAB), the backdrop beneath, no candidate.
  Planes(int width, int height)
      : w(width),
        h(height),
        color(size_t(width * height), 0xAB000000u | kPlaneBColour),
        rich(size_t(width * height), kPlaneB),
        underColor(size_t(width * height), kBackdropColour),
        underMeta(size_t(width * height), kBackdrop),
        cand(size_t(width * height), kBackdrop),
        keys(size_t(width * height), 0x00000005u),
        layer(size_t(width * height), layerOf(kPlaneB)) {}
  size_t at(int x, int y) const { return size_t(y) * size_t(w) + size_t(x); }

  // Plane A is transparent over [x0, x1) x [y0, y1): its holes are candidates.
  void holes(int x0, int y0, int x1, int y1, bool priority) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) cand[at(x, y)] = planeA(priority, 0);
  }
  // An opaque plane-A pixel over what was the front pixel there.
  void planeAPixel(int x, int y, bool priority, uint32_t colour = 0x00C86433u, uint32_t extraRich = 0) {
    const size_t i = at(x, y);
    underColor[i] = color[i] & 0xFFFFFFu;
    underMeta[i] = rich[i];
    keys[i] = (keys[i] << 16) | 9u;
    color[i] = 0xAB000000u | colour;
    rich[i] = planeA(priority) | extraRich;
    cand[i] = rich[i];
    layer[i] = layerOf(rich[i]);
  }
  void spritePixel(int x, int y, uint32_t palette, uint32_t index, uint32_t colour) {
    const size_t i = at(x, y);
    underColor[i] = color[i] & 0xFFFFFFu;
    underMeta[i] = rich[i];
    keys[i] = (keys[i] << 16) | 11u;
    color[i] = 0xAB000000u | colour;
    rich[i] = sprite(palette, index);
    layer[i] = layerOf(rich[i]);
  }
  ZozureDidaruMeshOverlayInput input() const {
    ZozureDidaruMeshOverlayInput in;
    in.width = w;
    in.height = h;
    in.color = color.data();
    in.layer = layer.data();
    in.richMetadata = rich.data();
    in.underlayColor = withUnderlay ? underColor.data() : nullptr;
    in.underlayMetadata = withUnderlay ? underMeta.data() : nullptr;
    in.transparentCandidateMetadata = cand.data();
    in.patternKeys = withKeys ? keys.data() : nullptr;
    return in;
  }
  bool separate(ZozureDidaruMeshOverlay& o) const { return zozureDidaruSeparateMeshOverlay(input(), o); }
};

// A plane-A checkerboard over [x0, x1) x [y0, y1), the pixels with even
// x + y opaque, inside a region of holes one pixel wider.
inline void checkerboard(Planes& p, int x0, int y0, int x1, int y1, bool priority) {
  p.holes(std::max(0, x0 - 1), std::max(0, y0 - 1), std::min(p.w, x1 + 1), std::min(p.h, y1 + 1), priority);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (((x + y) & 1) == 0) p.planeAPixel(x, y, priority);
}

}  // namespace mesh_scenes
