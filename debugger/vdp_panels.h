#pragma once
// What the debugger reads of the video chip for its VDP panels and traces.
#include <cstdint>
#include <string>

#include "video/vdp_debug.h"

// Which ROM bytes a 68000-to-VDP DMA copied to a VDP address.
struct VDPDmaSourceTrace {
  bool found = false;
  uint32_t sourceAddress = 0;  // 24-bit 68000 address
  uint32_t length = 0;         // bytes
  uint8_t cdlFlags = 0;        // the code/data-log byte at the source
  std::string message;
};
