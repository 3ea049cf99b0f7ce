#include "vision/zozure_didaru_artwork_mask.h"

#include <algorithm>

// ---- STAND-IN (presentation-shader issue "artwork mask"): no pixel is held.
void zozureDidaruArtworkMask(const uint32_t*, const uint32_t*, const uint32_t*,
                             std::span<const VDPPatternSnapshot>, uint32_t, int width, int height,
                             std::vector<uint8_t>& mask, ZozureDidaruArtworkMaskScratch*) {
  mask.resize(size_t(std::max(width, 0)) * size_t(std::max(height, 0)));
  std::fill(mask.begin(), mask.end(), uint8_t(0));
}
// ---- END STAND-IN
