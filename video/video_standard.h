#pragma once
#include <cstdint>

// Television standard a console runs: 0 NTSC, 1 PAL.
enum class VideoStandard : uint8_t { NTSC = 0, PAL = 1 };
