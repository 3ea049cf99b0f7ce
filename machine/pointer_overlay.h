#pragma once
// Light-gun diagnostics burnt into a copy of the presented frame: a label per
// port with the pointer position, an aim square and a trigger square. Drawn by
// the host when its framebuffer diagnostics switch is on.
#include <cstdint>

struct PointerFramebufferDiagnosticPort {
  uint8_t valid = 0;
  int pointerX = 0, pointerY = 0;  // native pixel and line, uncalibrated
  const char* name = nullptr;      // null or empty: "P1" / "P2"
  uint8_t trigger = 0;
  int holdFrames = 0;
  int beamPixel = 0;
  int eventMclk = 0;
  uint8_t externalInterruptEnabled = 0;
  uint8_t hvLatchEnabled = 0;
  uint8_t hvValueValid = 0;
  uint16_t hvValue = 0;
};

// `ports` points at two records, port 0 then port 1. Stride and width in pixels.
void burnPointerFramebufferDiagnostics(uint32_t* pixels, int stride, int width, int height, int activeX,
                                       int activeWidth, const PointerFramebufferDiagnosticPort* ports);
