#pragma once
// Mesh-overlay separation: a checkerboard "translucent" layer split into the
// picture beneath and a soft overlay image, and sprite checkerboards over
// other sprites replaced by the mean of their two phases.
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

  // Working planes of the detection, kept so that a steady frame size
  // allocates nothing after its first frame. Classes are 0..31, -1 none.
  struct Work {
    std::vector<int8_t> front;       // X
    std::vector<int8_t> candidate;   // Y
    std::vector<int8_t> consistent;  // C1
    std::vector<int8_t> lattice;     // C2
    std::vector<int8_t> padded;      // C1 with a border of two
    std::vector<int8_t> mesh;        // M
    std::vector<int8_t> final;       // F
    std::vector<int8_t> runClass;
    std::vector<int32_t> runLength;
    std::vector<int32_t> component;
    std::vector<uint8_t> open;  // lattice pixels not yet in a component
    std::vector<uint32_t> componentPixels;
    std::vector<uint32_t> queue;
    std::vector<int32_t> parent;
    std::vector<uint8_t> eligible;   // 0 not computed, 1 eligible, 2 not
    std::vector<int8_t> ownSupport;  // support count of a pixel's own front class, -1 not computed
    std::vector<uint32_t> added;
    std::vector<int32_t> rootSize, rootDiagonals, rootHidden, componentDiagonals;
    std::vector<uint8_t> rootBorder;
    std::vector<int32_t> hiddenStamp;
    std::vector<uint8_t> hiddenKey;  // front rank << 5 | underlay class, 0 never hidden
    std::vector<uint32_t> hiddenOrder, hiddenStart;
    struct Dot {
      int32_t tileX, tileY, cls;
      uint32_t color;
      uint8_t pattern, phase;
      bool tall;
      uint32_t pixel;
      bool lattice;  // on a group's first dot: the group is a lattice
    };
    std::vector<Dot> dots;
    std::vector<Dot> latticeTiles;
    std::vector<int8_t> stripe;  // G
    std::vector<int32_t> stripeId;
    std::vector<uint8_t> visited;
    std::vector<int32_t> stripeHistogram;  // 7 counters per stripe
    std::vector<uint8_t> area, plain;
    std::vector<uint8_t> spriteMark, spriteMask, spriteGrown;
    std::vector<uint32_t> before;
    std::vector<uint64_t> rowSums;  // the overlay's weighted row sums, four lanes
  };
  Work work;
};

bool zozureDidaruSeparateMeshOverlay(const ZozureDidaruMeshOverlayInput& input,
                                     ZozureDidaruMeshOverlay& overlay);
