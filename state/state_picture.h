#pragma once
// The overscan full output in states: its line records, its fixed-size
// payload (two line records, four scalars, nine planes) and the section that
// carries the payload raw (memory streams) or zlib-compressed.
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>

#include "video/vdp_output.h"

namespace state_picture {

inline constexpr size_t kFullOutputLineBytes = 305;
inline constexpr uint32_t kFullOutputPayloadBytes = 6912863;

std::ostream& writeFullOutputLine(std::ostream& os, const VDPFullOutput::Line& line);
bool readFullOutputLine(std::istream& is, VDPFullOutput::Line& line);

// False when a plane does not have its fixed size.
bool writeFullOutputPayload(std::ostream& os, const VDPFullOutput& out);
// With `colourAndLayer` (raw kind 3) only those two planes follow the head.
std::unique_ptr<VDPFullOutput> readFullOutputPayload(std::istream& is, bool colourAndLayer = false);

// The raw section without the metadata planes: two line records, four
// scalars, the colour and layer planes.
inline constexpr uint32_t kFullOutputColourLayerBytes =
    2 * kFullOutputLineBytes + 13 + VDPFullOutput::kPixels * 5;

// Section kind byte: 0 none, 1 compressed, 2 raw, 3 raw colour and layer
// (raw without `metadataPlanes`: the 32X compositor reads the layer plane;
// the others come back cleared). `out` null writes kind 0. False on a write,
// size or compression failure.
bool writeFullOutputSection(std::ostream& os, const VDPFullOutput* out, bool raw, bool metadataPlanes = true);
// File streams accept kinds 0-1, memory streams 0-3. `out` is left null for
// kind 0. Lengths are checked before allocating.
bool readFullOutputSection(std::istream& is, bool fileFormat, std::unique_ptr<VDPFullOutput>& out);

}  // namespace state_picture
