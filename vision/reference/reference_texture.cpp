/*
 * Builds float RGBA textures from packed 32-bit words or a read-back target, then samples them on
 * the CPU. Each builder settles its source's channel order, so the samplers need no knowledge of
 * it. Both filters reduce (u, v) to integer positions and read through fetchClamped, which makes
 * the edge texels repeat outside the image.
 */
#include "vision/reference/reference_texture.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace zdref {

std::string format(const char* fmt, ...) {
  // Text past 1023 characters is cut off; vsnprintf still terminates it.
  char text[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  return text;
}

Vec4 Texture::fetchClamped(int x, int y) const {
  return fetch(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
}

Vec4 Texture::nearest(float u, float v) const {
  // u = 1 gives x = width, one past the end; fetchClamped pulls it back.
  const float x = std::floor(clampf(u, 0.0f, 1.0f) * float(width));
  const float y = std::floor(clampf(v, 0.0f, 1.0f) * float(height));
  return fetchClamped(int(x), int(y));
}

Vec4 Texture::bilinear(float u, float v) const {
  // Texel i's centre lies at (i + 0.5) / size.
  const float x = u * float(width) - 0.5f;
  const float y = v * float(height) - 0.5f;
  // floor rather than a cast keeps the weights in 0 to 1 below the first centre: width 4 and u = 0
  // give x = -0.5, x0 = -1, fx = 0.5, and both columns clamp to 0.
  const float x0 = std::floor(x), y0 = std::floor(y);
  const float fx = x - x0, fy = y - y0;
  const int ix = int(x0), iy = int(y0);
  const Vec4 a = fetchClamped(ix, iy), b = fetchClamped(ix + 1, iy);
  const Vec4 c = fetchClamped(ix, iy + 1), d = fetchClamped(ix + 1, iy + 1);
  auto lerp2 = [&](float pa, float pb, float pc, float pd) {
    return mixf(mixf(pa, pb, fx), mixf(pc, pd, fx), fy);
  };
  return {lerp2(a.r, b.r, c.r, d.r), lerp2(a.g, b.g, c.g, d.g), lerp2(a.b, b.b, c.b, d.b),
          lerp2(a.a, b.a, c.a, d.a)};
}

Texture colourTexture(const uint32_t* words, int width, int height) {
  Texture t{width, height, std::vector<Vec4>(size_t(width) * size_t(height))};
  for (size_t i = 0; i < t.texels.size(); ++i) {
    const uint32_t w = words[i];
    // 0x80FF4000 becomes (1, 64/255, 0, 128/255).
    t.texels[i] = {unorm(uint8_t(w >> 16)), unorm(uint8_t(w >> 8)), unorm(uint8_t(w)),
                   unorm(uint8_t(w >> 24))};
  }
  return t;
}

Texture metadataTexture(const uint32_t* words, int width, int height) {
  Texture t{width, height, std::vector<Vec4>(size_t(width) * size_t(height))};
  for (size_t i = 0; i < t.texels.size(); ++i) {
    const uint32_t w = words[i];
    t.texels[i] = {unorm(uint8_t(w)), unorm(uint8_t(w >> 8)), unorm(uint8_t(w >> 16)),
                   unorm(uint8_t(w >> 24))};
  }
  return t;
}

Texture targetTexture(const ZozureDidaruTargetImage& image, int layer) {
  Texture t{image.width, image.height, std::vector<Vec4>(size_t(image.width) * size_t(image.height))};
  // Counted in components, not bytes, so it indexes either array: layer 1 of a 2 x 2 image starts
  // at 16.
  const size_t base = size_t(layer) * t.texels.size() * 4;
  for (size_t i = 0; i < t.texels.size(); ++i) {
    if (image.isFloat) {
      const float* f = &image.floats[base + i * 4];
      t.texels[i] = {f[0], f[1], f[2], f[3]};
    } else {
      const uint8_t* b = &image.bytes[base + i * 4];
      t.texels[i] = {unorm(b[0]), unorm(b[1]), unorm(b[2]), unorm(b[3])};
    }
  }
  return t;
}

}  // namespace zdref
