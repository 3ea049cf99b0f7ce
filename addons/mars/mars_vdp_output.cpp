// Where the 32X picture goes in the VDP's output: the facts of the VDP's
// current line, its output tail and its overscan frame.
#include "addons/mars/mars_vdp.h"

namespace {

VDPOutputRow activeRowOf(void* context, int32_t line, int32_t row) {
  return static_cast<VDP*>(context)->resolveOutputRow(line, row, true, false, false);
}

// A VDP without a full-size frame, or a row outside it, gets a default-built row. The range test
// comes before the cast to size_t, which would turn a negative row into a huge offset.
VDPOutputRow fullRowOf(void* context, int32_t row) {
  VDPFullOutput* f = static_cast<VDP*>(context)->fullOutput.get();
  VDPOutputRow out;
  if (!f || row < 0 || row >= VDPFullOutput::kRows) return out;
  const size_t base = static_cast<size_t>(row) * VDPFullOutput::kWidth;
  out.color = f->color.data() + base;
  out.layer = f->layer.data() + base;
  out.metadata = f->metadata.data() + base;
  out.underlay = f->underlay.data() + base;
  out.underlayMetadata = f->underlayMetadata.data() + base;
  out.transparentMetadata = f->transparentMetadata.data() + base;
  return out;
}

}  // namespace

void MarsVdp::compositeScanline(VDP& vdp, int32_t line) {
  MarsVdpOutputTarget t;
  t.activeWidth = vdp.activeWidth;
  t.activeLines = vdp.activeLines;
  t.pal = vdp.isPal();
  t.interlaceMode = vdp.interlaceMode;
  t.verticalOutputOffset = vdp.palRowOffset;
  // Without a pending tail these fields keep the target's defaults, and the tail values are not
  // copied.
  if (vdp.outputTailPending) {
    t.tailLine = vdp.outputTailLine;
    t.tailRow = vdp.outputTailActiveRow[0];
    t.tailFullRow = vdp.outputTailFullRow[0];
    t.tailVCounter = vdp.outputTailVCounter;
    t.tailEmitted = vdp.outputTailNextX;
  }
  // Read through a const pointer: this step only reports how far the frame's first line entry has
  // got.
  if (const VDPFullOutput* f = vdp.fullOutput.get()) {
    t.hasFullOutput = true;
    t.fullLine = f->lines[0].line;
    t.fullLineRow = f->lines[0].row;
    t.fullLineProgress = f->lines[0].pairsEmitted;
  }
  t.fullOutputEnabled = vdp.fullOutputEnabled;
  t.fullOutputRowOfLine0 = vdp.fullOutputTopOffset;
  t.activeRow = activeRowOf;
  t.fullRow = fullRowOf;
  // Both callbacks cast this pointer back to VDP, so it must be the object whose rows they
  // resolve. The target lives on the stack and ends with this call.
  t.context = &vdp;
  compositeScanline(t, line);
}
