#pragma once
// Mesh-overlay separation: a checkerboard "translucent" layer split into the
// picture beneath and a soft overlay image.
#include <cstdint>
#include <vector>

struct ZozureDidaruMeshOverlayInput {
  int width = 0;
  int height = 0;
  const uint32_t* color = nullptr;
  const uint8_t* layer = nullptr;
  const uint32_t* richMetadata = nullptr;
  const uint32_t* underlayColor = nullptr;
  const uint32_t* underlayMetadata = nullptr;
  const uint32_t* transparentCandidateMetadata = nullptr;
  const uint32_t* patternKeys = nullptr;
};

struct ZozureDidaruMeshOverlay {
  std::vector<uint32_t> color;
  std::vector<uint8_t> layer;
  std::vector<uint32_t> richMetadata;
  std::vector<uint32_t> transparentCandidateMetadata;
  std::vector<uint32_t> patternKeys;
  std::vector<uint32_t> overlayImage;  // premultiplied, RGBA byte order
  std::vector<uint8_t> meshFlags;
};

bool zozureDidaruSeparateMeshOverlay(const ZozureDidaruMeshOverlayInput& input,
                                     ZozureDidaruMeshOverlay& overlay);
