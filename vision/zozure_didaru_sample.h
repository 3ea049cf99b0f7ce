#pragma once
// Problem-sample packages for the presentation shader's developers: a folder
// with one frame's colour and metadata planes, previews, pattern snapshots,
// an optional save state and a sample.json that describes them, for study
// outside the program. Nothing here reads a package back; the file layouts
// are the contract with outside tools.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "video/vdp_output.h"

struct ZozureDidaruSampleRequest {
  std::string outputRoot;
  std::string gameLabel;
  std::string romId;  // also names the game folder (the label when empty)
  std::string notes;
  uint32_t problemType = 0;                // 0..7 named, above 7 "other"
  uint32_t role = 0;                       // 1 guard, else target
  uint32_t scope = 0;                      // 1..4 named, else "selected_rectangle"
  const uint32_t* framebuffer = nullptr;   // width x height ARGB words (required)
  const uint32_t* richMetadata = nullptr;  // required
  const uint32_t* underlayMetadata = nullptr;
  const uint32_t* underlay = nullptr;
  const uint32_t* exactProvenance = nullptr;
  const uint8_t* pixelBrightness = nullptr;
  const uint32_t* patternKeys = nullptr;  // front id bits 0-15, underlay id bits 16-31
  std::span<const VDPPatternSnapshot> patternSnapshots;
  uint32_t snapshotOverflow = 0;
  bool snapshotCaptureComplete = false;
  bool cramCyclingPresent = false;
  std::array<uint8_t, 8> cramCycling{};
  bool cyclingBandCarryPresent = false;
  std::array<uint8_t, 8> cyclingBandCarry{};
  std::span<const uint8_t> compositeMask;  // written only at width x height bytes
  int width = 0, height = 0;
  uint32_t frameCount = 0;
  int x = 0, y = 0, w = 0, h = 0;  // the problem region
  std::span<const uint8_t> saveState;
};

struct ZozureDidaruSamplePaths {
  std::string folder, sampleJson, preview;
};

// Validates the request, makes a fresh folder outputRoot/<game>/<time>_<type>
// and writes every file, sample.json last. Throws std::invalid_argument for a
// bad request (nothing written), std::filesystem::filesystem_error when the
// folder cannot be made, and std::runtime_error ("Could not open ... for
// writing", "Could not write ...") when a file cannot be written; files
// written before a failure stay.
ZozureDidaruSamplePaths zozureDidaruWriteSamplePackage(const ZozureDidaruSampleRequest& request);

namespace ZozureDidaruSample {

// Replaces the file (binary) with the bytes; a failure that shows only at
// the flush or the close counts as a failed write.
void writeBytes(const std::filesystem::path& path, const void* data, size_t size);
void appendLe32(std::vector<uint8_t>& out, uint32_t value);
void appendLe16(std::vector<uint8_t>& out, uint16_t value);
// JSON string contents: the short escapes, \u00XX below 32, other bytes as
// they are (bytes of 127 and above included).
std::string jsonEscape(const std::string& text);
// The game folder's name from the ROM id or the label.
std::string gameFolderName(const std::string& romId, const std::string& gameLabel);
const char* problemTypeName(uint32_t type);
const char* scopeName(uint32_t scope);

// Test seams: the clock that names the sample folder, and where a file goes
// (given the path the package means, the path actually opened).
extern std::function<std::chrono::system_clock::time_point()> clockForTesting;
extern std::function<std::filesystem::path(const std::filesystem::path&)> fileRouteForTesting;

}  // namespace ZozureDidaruSample
