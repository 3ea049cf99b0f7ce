// Scanline renderer, sprite, border and output-tail entry points. They are
// called from the timing, port and FIFO paths at the right moments; the
// renderer work fills in their bodies.
#include "video/vdp.h"

void VDP::renderScanlineSegment(int, int, int) {}
void VDP::clearSpriteLineBuffers() {}
void VDP::decodeSpriteLineBuffer(int) {}
void VDP::processSpritePipelineThroughMclk(int mclk) {
  spritePipelines[0].positionMclk = mclk;
}
void VDP::processSpritePatternSlot(int) {}
void VDP::prepareSpriteLine() {}
void VDP::samplePlaneNametablePair(int, int, ColumnTileFetch*, unsigned short, int) {}
void VDP::capturePlanePatternCell(int, int, int) {}
uint16_t VDP::planeHScrollForLine(int) {
  return 0;
}
void VDP::rebaseBorderReadCursors(int) {}
void VDP::captureBorderRows() {}
int VDP::outputRowForLine(int) const {
  return -1;
}
void VDP::beginOutputField() {
  modeAtLastFieldStart = interlaceMode;
}
void VDP::clearOutputFrame(bool, bool) {}
void VDP::prepareActiveOutputTail() {}
void VDP::emitActiveOutputTailThroughMclk(int) {}
void VDP::recordCramDot(uint32_t) {}

void VDP::setFullOutputEnabled(bool enabled) {
  if (!enabled) {
    fullOutput.reset();
    fullOutputEnabled = 0;
    return;
  }
  fullOutputEnabled = 1;
  if (!fullOutput) fullOutput = std::make_unique<VDPFullOutput>(isPal(), interlaceMode, activeLines, isH40());
}

void VDP::beginFullOutputLine() {}
void VDP::clockFullOutputThroughMclk(int) {}
void VDP::publishFullOutputSpan(int, int, int, int) {}
void VDP::promoteFullOutputPrefix() {}
void VDP::remapFullOutputRows() {}
