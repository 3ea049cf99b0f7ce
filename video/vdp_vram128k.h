#pragma once
// Where a byte of the 128 KiB VRAM mode (register 1 bit 7) lies in the
// 64 KiB array: the mode interleaves two banks by 32-bit row words, so a
// 17-bit byte address maps through this one rule, for the VDP's ports, DMA,
// FIFO and fetches and for the debugger's decoders alike.
#include <cstdint>

// Array offset (before the 16-bit reduction) of byte address `a`.
constexpr uint32_t vramByte128k(uint32_t a) {
  return ((a & 0x3FC) | ((a >> 9) & 2) | ((a >> 1) & 0xFC01)) ^ 1;
}

// The same for the pattern row word a fetch reads whole: the byte bits are
// left out.
constexpr uint32_t patternWord128k(uint32_t a) {
  return ((a >> 9) & 2) | (a & 0x3FC) | ((a >> 1) & 0xFC00);
}
