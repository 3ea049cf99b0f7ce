#pragma once
// A folder of frame planes drawn by the probe in place of a ROM's frame
// (--planes): the problem-sample package's file names, so a captured sample
// replays as it is, plus two planes a sample does not carry.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "video/vdp_output.h"

namespace render_probe {

struct PlanesFolder {
  int width = 0, height = 0;
  std::vector<uint32_t> color;                // "framebuffer.argb"
  std::vector<uint32_t> rich;                 // "metadata.u32"
  std::vector<uint8_t> layer;                 // "layer.u8", else derived from the rich words
  std::vector<uint32_t> underColor;           // "underlay.argb" (empty: absent)
  std::vector<uint32_t> underMeta;            // "underlay_metadata.u32" (empty: absent)
  std::vector<uint32_t> candidate;            // "transparent_metadata.u32" (empty: absent)
  std::vector<uint32_t> keys;                 // "pattern_keys.u32" (empty: absent)
  std::vector<VDPPatternSnapshot> snapshots;  // "pattern_snapshots.bin"
};

// The layer byte the VDP gives a rich word: palette x 8 + source + 4 for
// priority, 33 for a 32X pixel, 64 for a word without metadata.
uint8_t layerOfRichWord(uint32_t rich);

// Reads the folder; false with one line of reason for a missing or short
// plane, a size out of range or a malformed snapshot file.
bool readPlanesFolder(const std::filesystem::path& directory, PlanesFolder& out, std::string& error);

}  // namespace render_probe
