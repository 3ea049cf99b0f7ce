#pragma once
// Prototype fixture: the per-pixel inputs of the passes for one frame, written
// to a folder for the shader's developers, and the same planes held in memory
// (what tests and tools hand a renderer as prepared planes).
#include <cstdint>
#include <filesystem>
#include <vector>

struct ZozureDidaruPrototypeFixtureFrame {
  int width = 0;
  int height = 0;
  const uint32_t* source = nullptr;  // colour with the compact metadata byte in bits 24-31
  const uint32_t* richMetadata = nullptr;
  const uint32_t* underlayColor = nullptr;
  const uint32_t* underlayMetadata = nullptr;
  const uint32_t* transparentCandidateMetadata = nullptr;
  const uint32_t* meshOverlay = nullptr;
};

// Writes "source.rgba", "rich.rgba", "artwork.mask", the optional planes the
// frame has and "fixture.json" last into the folder (made with its parents;
// files of those names are replaced). False on any failure, including bytes
// that could not be flushed; files written before it stay. Never throws.
bool writeZozureDidaruPrototypeFixture(const std::filesystem::path& directory,
                                       const ZozureDidaruPrototypeFixtureFrame& frame);

// Planes owned: an empty optional plane is absent.
struct ZozureDidaruPreparedPlanes {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> source, richMetadata, underlayColor, underlayMetadata, transparentCandidateMetadata,
      meshOverlay;

  // Source and rich metadata of w x h zero words, no optional plane.
  void allocate(int w, int h) {
    width = w;
    height = h;
    source.assign(size_t(w) * size_t(h), 0u);
    richMetadata.assign(source.size(), 0u);
    for (auto* plane : {&underlayColor, &underlayMetadata, &transparentCandidateMetadata, &meshOverlay})
      plane->clear();
  }
  ZozureDidaruPrototypeFixtureFrame frame() const {
    auto at = [](const std::vector<uint32_t>& v) { return v.empty() ? nullptr : v.data(); };
    return {width,
            height,
            at(source),
            at(richMetadata),
            at(underlayColor),
            at(underlayMetadata),
            at(transparentCandidateMetadata),
            at(meshOverlay)};
  }
};
