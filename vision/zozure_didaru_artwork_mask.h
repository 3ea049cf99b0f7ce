#pragma once
// CPU artwork mask: pixels of busy artwork the dedither must leave alone.
#include <cstdint>
#include <span>
#include <vector>

#include "video/vdp_output.h"

// Cache and working buffers of the mask, one per renderer.
struct ZozureDidaruArtworkMaskScratch {
  // ---- STAND-IN (presentation-shader issue "artwork mask"): the cache, the
  // working planes and the two worker threads come with the real mask.
  int32_t width = 0;
  int32_t height = 0;
  // ---- END STAND-IN
};

void zozureDidaruArtworkMask(const uint32_t* color, const uint32_t* richMetadata, const uint32_t* patternKeys,
                             std::span<const VDPPatternSnapshot> snapshots, uint32_t snapshotOverflow,
                             int width, int height, std::vector<uint8_t>& mask,
                             ZozureDidaruArtworkMaskScratch* scratch);
