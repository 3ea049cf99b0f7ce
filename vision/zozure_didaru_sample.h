#pragma once
// Problem-sample packages for the presentation shader's developers: the
// request a caller fills and the writer. The writer is a stand-in until the
// presentation-shader sample issue builds it; it throws.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "video/vdp_output.h"

struct ZozureDidaruSampleRequest {
  std::string outputRoot;
  std::string gameLabel;
  std::string romId;
  std::string notes;
  uint32_t problemType = 0;
  uint32_t role = 0;
  uint32_t scope = 0;
  const uint32_t* framebuffer = nullptr;
  const uint32_t* richMetadata = nullptr;
  const uint32_t* underlayMetadata = nullptr;
  const uint32_t* underlay = nullptr;
  const uint32_t* exactProvenance = nullptr;
  const uint8_t* pixelBrightness = nullptr;
  const uint32_t* patternKeys = nullptr;
  std::span<const VDPPatternSnapshot> patternSnapshots;
  uint32_t snapshotOverflow = 0;
  bool snapshotCaptureComplete = false;
  bool cramCyclingPresent = false;
  std::array<uint8_t, 8> cramCycling{};
  bool cyclingBandCarryPresent = false;
  std::array<uint8_t, 8> cyclingBandCarry{};
  std::span<const uint8_t> compositeMask;
  int width = 0, height = 0;
  uint32_t frameCount = 0;
  int x = 0, y = 0, w = 0, h = 0;
  std::span<const uint8_t> saveState;
};

struct ZozureDidaruSamplePaths {
  std::string folder, sampleJson, preview;
};

// Throws std::runtime_error with the reason.
ZozureDidaruSamplePaths zozureDidaruWriteSamplePackage(const ZozureDidaruSampleRequest& request);
