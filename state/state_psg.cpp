/*
 * Saves a PSG as a chip record and a separate band-limited record behind its own magic. Chip
 * fields are read straight into the PSG, while output and filter fields go to staging structs that
 * the apply functions copy in later.
 */
#include "state/state_psg.h"

#include <cstring>

#include "machine/psg.h"
#include "state/state_stream.h"
#include "state/state_visitor.h"

namespace psg_state {

void writeChip(std::ostream& os, const PSG& psg) {
  state_visitor::Writer w{os};
  w(psg);
  PSG::visitOutput(w, psg);
}

bool readChip(std::istream& is, PSG& psg, StagedOutput& st) {
  state_visitor::Reader r{is};
  r(psg);
  PSG::visitOutput(r, st);
  return r.ok;
}

void applyStagedOutput(PSG& psg, const StagedOutput& st) {
  psg.boxSum = st.boxSum;
  psg.boxLength = st.boxLength;
  psg.resamplePhase = st.resamplePhase;
  psg.ring = st.ring;
  psg.ringRead = st.ringRead;
  psg.ringWrite = st.ringWrite;
  psg.ringCount = st.ringCount;
}

void writeBandLimited(std::ostream& os, const PSG& psg) {
  os.write(state_io::STATE_PSG_OUTPUT_MAGIC, 4);
  state_visitor::Writer w{os};
  PSG::visitBandLimited(w, psg);
}

bool readBandLimited(std::istream& is, StagedBandLimited& st) {
  char magic[4] = {};
  is.read(magic, 4);
  if (!is || std::memcmp(magic, state_io::STATE_PSG_OUTPUT_MAGIC, 4) != 0) return false;
  state_visitor::Reader r{is};
  PSG::visitBandLimited(r, st);
  return r.ok;
}

// The filter history is kept only if mode, master clock and sample rate all match the running
// chip. Otherwise the output restarts empty and false is returned. That clears the same fields
// applyStagedOutput fills, so this has to run after it for the clearing to last.
bool applyBandLimited(PSG& psg, const StagedBandLimited& st) {
  if (st.bandLimited == psg.bandLimited && st.masterClockHz == psg.masterClockHz &&
      st.sampleRate == psg.sampleRate) {
    for (size_t i = 0; i < st.filterHistory.size(); ++i) psg.filterHistory[i] = st.filterHistory[i];
    psg.filterIndex = st.filterIndex;
    psg.decimation = st.decimation;
    return true;
  }
  psg.boxSum = 0;
  psg.boxLength = 0;
  psg.resamplePhase = 0;
  psg.ring.fill(0);
  psg.ringRead = psg.ringWrite = psg.ringCount = 0;
  psg.resetBandLimitedOutput();
  return false;
}

}  // namespace psg_state
