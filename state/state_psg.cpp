#include "state/state_psg.h"

#include <cstring>

#include "machine/psg.h"
#include "state/state_io.h"
#include "state/state_stream.h"

namespace psg_state {

using zudarodi::state_io::readBool;
using zudarodi::state_io::readLE;
using zudarodi::state_io::writeLE;

void writeChip(std::ostream& os, const PSG& psg) {
  for (const PSG::Channel& c : psg.channels) {
    writeLE<uint16_t>(os, c.period);
    writeLE<uint8_t>(os, c.attenuation);
    writeLE<uint8_t>(os, 0);
    writeLE<uint32_t>(os, static_cast<uint32_t>(c.counter));
    writeLE<int32_t>(os, c.polarity);
    // Pads the record to its 14 bytes.
    writeLE<uint16_t>(os, 0);
  }
  writeLE<uint16_t>(os, psg.noiseRegister);
  writeLE<uint8_t>(os, psg.noiseBit);
  // The latch as the chip's own register byte: bits 5-6 channel, bit 4 volume.
  const uint8_t latch = static_cast<uint8_t>(0x80 | (psg.latchedRegister & 7) << 4);
  writeLE<uint8_t>(os, latch);
  writeLE<uint8_t>(os, (psg.latchedRegister >> 1) & 3);
  writeLE<uint8_t>(os, psg.latchedRegister & 1);
  writeLE<uint32_t>(os, static_cast<uint32_t>(psg.tickPhase));
  // The mix sum is a running diagnostic total: its low 32 bits are kept.
  writeLE<uint32_t>(os, static_cast<uint32_t>(psg.tickMixSum));
  writeLE<uint32_t>(os, static_cast<uint32_t>(psg.tickCount));
  writeLE<uint64_t>(os, static_cast<uint64_t>(psg.boxSum));
  writeLE<uint32_t>(os, static_cast<uint32_t>(psg.boxLength));
  writeLE<uint64_t>(os, static_cast<uint64_t>(psg.resamplePhase));
  for (int16_t s : psg.ring) writeLE<int16_t>(os, s);
  writeLE<int32_t>(os, psg.ringRead);
  writeLE<int32_t>(os, psg.ringWrite);
  writeLE<int32_t>(os, psg.ringCount);
}

bool readChip(std::istream& is, PSG& psg, StagedOutput& st) {
  for (PSG::Channel& c : psg.channels) {
    uint8_t zero8;
    uint16_t zero16;
    uint32_t counter;
    if (!readLE(is, c.period) || !readLE(is, c.attenuation) || !readLE(is, zero8) || !readLE(is, counter) ||
        !readLE(is, c.polarity) || !readLE(is, zero16))
      return false;
    c.counter = static_cast<int>(counter);
  }
  uint8_t latch, ignored;
  uint32_t phase, mix, count;
  if (!readLE(is, psg.noiseRegister) || !readLE(is, psg.noiseBit) || !readLE(is, latch) ||
      !readLE(is, ignored) || !readLE(is, ignored) || !readLE(is, phase) || !readLE(is, mix) ||
      !readLE(is, count))
    return false;
  psg.latchedRegister = static_cast<uint8_t>((latch >> 4) & 7);
  psg.tickPhase = static_cast<int>(phase);
  psg.tickMixSum = static_cast<int32_t>(mix);
  psg.tickCount = static_cast<int>(count);
  psg.pendingClocks = 0;
  uint64_t boxSum, resamplePhase;
  if (!readLE(is, boxSum) || !readLE(is, st.boxLength) || !readLE(is, resamplePhase)) return false;
  st.boxSum = static_cast<int64_t>(boxSum);
  st.resamplePhase = static_cast<int64_t>(resamplePhase);
  for (int16_t& s : st.ring)
    if (!readLE(is, s)) return false;
  if (!readLE(is, st.ringRead) || !readLE(is, st.ringWrite) || !readLE(is, st.ringCount)) return false;
  // An out-of-range ring is dropped rather than refused.
  if (st.ringRead < 0 || st.ringRead >= PSG::kRingSize || st.ringWrite < 0 ||
      st.ringWrite >= PSG::kRingSize || st.ringCount < 0 || st.ringCount > PSG::kRingSize) {
    st.ring.fill(0);
    st.ringRead = st.ringWrite = st.ringCount = 0;
  }
  return true;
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
  writeLE<uint8_t>(os, psg.bandLimited);
  writeLE<int32_t>(os, psg.masterClockHz);
  writeLE<int32_t>(os, psg.sampleRate);
  for (int v : psg.filterHistory) writeLE<int32_t>(os, v);
  writeLE<int32_t>(os, psg.filterIndex);
  writeLE<int32_t>(os, psg.decimation);
}

bool readBandLimited(std::istream& is, StagedBandLimited& st) {
  char magic[4] = {};
  is.read(magic, 4);
  if (!is || std::memcmp(magic, state_io::STATE_PSG_OUTPUT_MAGIC, 4) != 0) return false;
  if (!readBool(is, st.enabled) || !readLE(is, st.masterClockHz) || !readLE(is, st.sampleRate) ||
      st.masterClockHz < 0 || st.sampleRate < 0)
    return false;
  for (int32_t& v : st.history)
    if (!readLE(is, v) || v < 0 || v > 32764) return false;
  return readLE(is, st.position) && st.position >= 0 && st.position <= 126 && readLE(is, st.phase) &&
         st.phase >= 0 && st.phase <= 3;
}

bool applyBandLimited(PSG& psg, const StagedBandLimited& st) {
  if (st.enabled == psg.bandLimited && st.masterClockHz == psg.masterClockHz &&
      st.sampleRate == psg.sampleRate) {
    for (size_t i = 0; i < st.history.size(); ++i) psg.filterHistory[i] = st.history[i];
    psg.filterIndex = st.position;
    psg.decimation = st.phase;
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
