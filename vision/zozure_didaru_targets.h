#pragma once
// The targets the ZozureDidaru passes write, by name, and a target's texels
// as read back from a renderer (or computed by the CPU reference): always
// top line first, whatever the backend stores.
#include <cstdint>
#include <vector>

enum class ZozureDidaruTarget : int { Dedither, Reconstruct, Blur, RouteMap, Edges, Metrics, Detail, Count };
inline constexpr int kZozureDidaruTargetCount = int(ZozureDidaruTarget::Count);

struct ZozureDidaruTargetFormat {
  const char* name;  // "dedither", "reconstruct", "blur", "route_map", "edges", "metrics", "detail"
  const char* file;  // the name of its dump: "dedither.f32", ..., "detail.rgba"
  bool isFloat;      // RGBA32F, else RGBA8
  int layers;
};

inline const ZozureDidaruTargetFormat& zozureDidaruTargetFormat(ZozureDidaruTarget target) {
  static const ZozureDidaruTargetFormat kFormats[kZozureDidaruTargetCount] = {
      {"dedither", "dedither.f32", true, 1}, {"reconstruct", "reconstruct.rgba", false, 1},
      {"blur", "blur.rgba", false, 1},       {"route_map", "route_map.rgba", false, 1},
      {"edges", "edges.rgba", false, 1},     {"metrics", "metrics.f32", true, 4},
      {"detail", "detail.rgba", false, 1},
  };
  return kFormats[int(target)];
}

// One bit per target in a mask of the passes a frame ran.
inline uint32_t zozureDidaruTargetBit(ZozureDidaruTarget target) {
  return 1u << int(target);
}

struct ZozureDidaruTargetImage {
  int width = 0;
  int height = 0;
  int layers = 1;
  bool isFloat = false;
  std::vector<uint8_t> bytes;  // RGBA8: four per texel
  std::vector<float> floats;   // RGBA32F: four per texel, layers one after another
  size_t texels() const { return size_t(width) * size_t(height) * size_t(layers); }
};
