#pragma once
// The whole console in one save-state stream: the VDP blocks, the CPUs, the
// memories and bus, the cartridge save device, the sound chips and audio
// pipeline, the add-on and identity sections and the picture in progress,
// in stream order. Everything the row tables have no place for but that the
// picture or timing depends on travels in tagged blocks ("VDX1" after the
// VDP's second part, "CSX1" inside the audio block, "VDA1" as the active
// output block).
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

class Genesis;

namespace console_state {

struct LoadResult {
  std::string error;    // board and identity refusals only
  std::string warning;  // the loaded-anyway warning, or empty
  bool canonical = false;
};

// Writes the whole stream. `thumbnail` (320 x 224 u32) is used with
// `fileFormat`; null takes the VDP's colour plane. False on any failure.
// Throws std::logic_error while the Z80 run-ahead has speculative cycles.
bool saveStateToStream(Genesis& console, std::ostream& os, const uint32_t* thumbnail, bool fileFormat,
                       bool rawHistory);

// Reads and applies a stream. A refusal may leave the console partly
// overwritten: callers load into a preflight console first.
bool loadStateFromStream(Genesis& console, std::istream& is, bool fileFormat, int timeline, bool probeOnly,
                         LoadResult* result = nullptr);

// The in-memory writers: `saveStateToBuffer` replaces `out` only on success;
// `saveStateToBufferBounded` writes a rewind checkpoint (memory form, raw
// history) of at most `maxBytes`: 0 written, 1 over the limit, 2 failed.
bool saveStateToBuffer(Genesis& console, std::vector<uint8_t>& out, const uint32_t* thumbnail,
                       bool fileFormat);
int saveStateToBufferBounded(Genesis& console, std::vector<uint8_t>& out, size_t maxBytes,
                             const size_t* expectedBytes = nullptr);

}  // namespace console_state
