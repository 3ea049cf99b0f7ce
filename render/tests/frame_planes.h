// Frame planes owned by a test or benchmark, handed to a renderer as
// RenderFrameStreams (the shell points at the VDP's own planes instead).
#pragma once

#include <cstdint>
#include <vector>

#include "render/game_renderer.h"

struct FramePlanes {
  int width = 0, height = 0, stride = 0;
  std::vector<uint32_t> color, rich, underColor, underMeta, candidate, keys;
  std::vector<uint8_t> layer;

  // Every plane sized for `height` rows of `stride` pixels, zero-filled.
  void allocate(int w, int h, int rowStride) {
    width = w;
    height = h;
    stride = rowStride;
    const size_t n = size_t(stride) * size_t(height);
    for (auto* v : {&color, &rich, &underColor, &underMeta, &candidate, &keys}) v->assign(n, 0);
    layer.assign(n, 0);
  }

  RenderFrameStreams streams() const {
    RenderFrameStreams f{};
    f.color = color.data();
    f.rawColor = color.data();
    f.layer = layer.data();
    f.richMetadata = rich.data();
    f.underlayColor = underColor.data();
    f.underlayMetadata = underMeta.data();
    f.transparentCandidateMetadata = candidate.data();
    f.patternKeys = keys.data();
    f.rowStride = stride;
    f.rowsPerLine = 1;
    f.activeWidth = width;
    return f;
  }
};
