#pragma once
// The overscan full output in states: its line records, its fixed-size
// payload (two line records, four scalars, nine planes) and the section that
// carries the payload raw (memory streams) or zlib-compressed.
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>

#include "video/vdp.h"

namespace state_picture {

inline constexpr size_t kFullOutputLineBytes = 305;
inline constexpr uint32_t kFullOutputPayloadBytes = 6912863;

std::ostream& writeFullOutputLine(std::ostream& os, const VDPFullOutput::Line& line);
bool readFullOutputLine(std::istream& is, VDPFullOutput::Line& line);

// False when a plane does not have its fixed size.
bool writeFullOutputPayload(std::ostream& os, const VDPFullOutput& out);
std::unique_ptr<VDPFullOutput> readFullOutputPayload(std::istream& is);

// Section kind byte: 0 none, 1 compressed, 2 raw. `out` null writes kind 0.
// False on a write, size or compression failure.
bool writeFullOutputSection(std::ostream& os, const VDPFullOutput* out, bool raw);
// File streams accept kinds 0-1, memory streams 0-2. `out` is left null for
// kind 0. Lengths are checked before allocating.
bool readFullOutputSection(std::istream& is, bool fileFormat, std::unique_ptr<VDPFullOutput>& out);

}  // namespace state_picture
