#pragma once
// Prototype fixture: the per-pixel inputs of the passes for one frame, written
// to a folder for the shader's developers.
#include <cstdint>
#include <filesystem>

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

bool writeZozureDidaruPrototypeFixture(const std::filesystem::path& directory,
                                       const ZozureDidaruPrototypeFixtureFrame& frame);
