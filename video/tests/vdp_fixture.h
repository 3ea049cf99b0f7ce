// Shared helpers for the VDP tests: a heap VDP (it is several megabytes) and
// small drivers for lines and port commands.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "video/tests/vdp_test_access.h"
#include "video/vdp.h"

class VdpTest : public ::testing::Test {
 protected:
  std::unique_ptr<VDP> vdp = std::make_unique<VDP>();

  void setReg(int reg, uint8_t value) { vdp->writeControl(static_cast<uint16_t>(0x8000 | reg << 8 | value)); }

  // Two-word address command for an access code (low 4 bits) and address.
  void setAddress(uint8_t code, uint32_t address) {
    vdp->writeControl(static_cast<uint16_t>(((code & 3) << 14) | (address & 0x3FFF)));
    vdp->writeControl(static_cast<uint16_t>(((code & 0x3C) << 2) | ((address >> 14) & 7)));
  }

  void runLine() {
    vdp->beginScanlineCommon();
    vdp->endScanline();
  }

  // Mode 5 with the display on, in force from the next line on.
  void enableDisplay(uint8_t reg1Extra = 0) {
    setReg(1, static_cast<uint8_t>(0x44 | reg1Extra));
    runLine();
    vdp->beginScanlineCommon();
  }
};
