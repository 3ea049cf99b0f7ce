// The VDP's own tests reach a few of its internals through this door, a
// friend of VDP; everything else they read is public.
#pragma once

#include <cstdint>

#include "video/vdp.h"

// Has only static members, so no object is needed. Calls that take a const VDP only read the chip;
// those that take a plain reference may change its state.
struct VDPTestAccess {
  static uint16_t patternRenderMetadata(VDP& v, uint32_t address, int length, bool vram128k,
                                        const uint8_t* rowBytes, int rowIndex) {
    return v.patternRenderMetadata(address, length, vram128k, rowBytes, rowIndex);
  }
  // The first index is 0 or 1 and the second runs from 0 to 2047. Neither is checked here.
  static bool patternMetaValid(const VDP& v, int size, int index) { return v.patternMetaValid[size][index]; }
  static int mclkToNextLineFirstExternalSlot(const VDP& v) { return v.mclkToNextLineFirstExternalSlot(); }
  static int verticalCounterForLine(const VDP& v, int line) { return v.verticalCounterForLine(line); }
  static int beamPixelAt(const VDP& v, int mclk) { return v.beamPixelAt(mclk); }
  static int outputRowForLine(VDP& v, int line) { return v.outputRowForLine(line); }
  static void capturePendingPlaneReadsThroughMclk(VDP& v, int mclk) {
    v.capturePendingPlaneReadsThroughMclk(mclk);
  }
  static void recordCramDot(VDP& v, uint32_t argbColour) { v.recordCramDot(argbColour); }
  static uint16_t lineHScrollA(const VDP& v) { return v.lineHScrollA; }
  static uint32_t lastNameTableAddress(const VDP& v) { return v.lastNameTableAddress; }
  static uint16_t lineVScrollA(const VDP& v) { return v.lineVScrollA; }
  // Returns the live buffers and not a copy, so a test that compares before and after must save
  // the values first.
  static const VDPSpriteLineBuffers& spriteLine(const VDP& v) { return v.spriteLine; }
};
