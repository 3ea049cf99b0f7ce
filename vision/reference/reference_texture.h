#pragma once
// What a pass's sampler sees, for the CPU reference of the ZozureDidaru
// passes: textures as float RGBA texels (top line first), the samplers the
// renderers use (exact fetch, nearest, bilinear; clamp to edge, texel centres
// at (i + 0.5) / size) and the GLSL built-ins by their definitions, all in
// IEEE single precision.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "vision/zozure_didaru_targets.h"

namespace zdref {

struct Vec3 {
  float r = 0.0f, g = 0.0f, b = 0.0f;
};
struct Vec4 {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
  Vec3 rgb() const { return {r, g, b}; }
};

inline Vec3 operator+(Vec3 a, Vec3 b) {
  return {a.r + b.r, a.g + b.g, a.b + b.b};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
  return {a.r - b.r, a.g - b.g, a.b - b.b};
}
inline Vec3 operator*(Vec3 a, float s) {
  return {a.r * s, a.g * s, a.b * s};
}
inline bool operator==(Vec3 a, Vec3 b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

struct Texture {
  int width = 0;
  int height = 0;
  std::vector<Vec4> texels;  // row 0 is the top line

  Vec4 fetch(int x, int y) const { return texels[size_t(y) * size_t(width) + size_t(x)]; }
  // texelFetch at a position clamped into the texture.
  Vec4 fetchClamped(int x, int y) const;
  // Nearest filtering at (u, v), clamp to edge.
  Vec4 nearest(float u, float v) const;
  // Linear filtering at (u, v), clamp to edge.
  Vec4 bilinear(float u, float v) const;
};

// An RGBA8 channel as a shader reads it: byte / 255.
inline float unorm(uint8_t byte) {
  return float(byte) / 255.0f;
}
// A value written into an RGBA8 target: round(clamp(v, 0, 1) x 255).
inline uint8_t toUnorm8(float v) {
  if (!(v > 0.0f)) return 0;  // NaN too
  if (v >= 1.0f) return 255;
  return uint8_t(std::lround(v * 255.0f));
}

// Colour words (ARGB: alpha 24-31, red 16-23) as a B8G8R8A8 texture samples
// them: (red, green, blue, alpha).
Texture colourTexture(const uint32_t* words, int width, int height);
// Metadata words as an R8G8B8A8 texture samples them: bits 0-7 in r.
Texture metadataTexture(const uint32_t* words, int width, int height);
// A read-back target (one layer of it) as the next pass samples it.
Texture targetTexture(const ZozureDidaruTargetImage& image, int layer = 0);

// printf into a string, for the reports' lines.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// GLSL built-ins by their definitions.
inline float clampf(float x, float lo, float hi) {
  return std::fmin(std::fmax(x, lo), hi);
}
inline float mixf(float x, float y, float a) {
  return x * (1.0f - a) + y * a;
}
inline Vec3 mix3(Vec3 x, Vec3 y, float a) {
  return {mixf(x.r, y.r, a), mixf(x.g, y.g, a), mixf(x.b, y.b, a)};
}
inline float smoothstepf(float edge0, float edge1, float x) {
  const float t = clampf((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
inline float fractf(float x) {
  return x - std::floor(x);
}
inline Vec3 minOf(Vec3 a, Vec3 b) {
  return {std::min(a.r, b.r), std::min(a.g, b.g), std::min(a.b, b.b)};
}
inline Vec3 maxOf(Vec3 a, Vec3 b) {
  return {std::max(a.r, b.r), std::max(a.g, b.g), std::max(a.b, b.b)};
}
inline Vec3 clampTo(Vec3 v, Vec3 lo, Vec3 hi) {
  return {clampf(v.r, lo.r, hi.r), clampf(v.g, lo.g, hi.g), clampf(v.b, lo.b, hi.b)};
}

}  // namespace zdref
