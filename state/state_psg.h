#pragma once
// The PSG's two save-state blocks: the chip with its resampler and output
// ring (written with the sound chips), and its band-limited output ("PSG1",
// written after the identity section). Little-endian. The resampler and the
// ring are staged: they are stored only when the whole load is accepted, and
// the band-limited output only when it was saved at the same output rates.
#include <array>
#include <cstdint>
#include <istream>
#include <ostream>

class PSG;

namespace psg_state {

// The output side as read, named as the PSG's own fields.
struct StagedOutput {
  int64_t boxSum = 0;
  uint32_t boxLength = 0;
  int64_t resamplePhase = 0;
  std::array<int16_t, 8192> ring{};
  int32_t ringRead = 0, ringWrite = 0, ringCount = 0;
};

// The PSG must have been run up to the present (no pending clocks).
void writeChip(std::ostream& os, const PSG& psg);
// Chip fields go straight into `psg`; the output side into `staged`.
bool readChip(std::istream& is, PSG& psg, StagedOutput& staged);
void applyStagedOutput(PSG& psg, const StagedOutput& staged);

struct StagedBandLimited {
  bool bandLimited = false;
  int32_t masterClockHz = 0, sampleRate = 0;
  std::array<int32_t, 127> filterHistory{};
  int32_t filterIndex = 0, decimation = 0;
};

void writeBandLimited(std::ostream& os, const PSG& psg);
bool readBandLimited(std::istream& is, StagedBandLimited& staged);
// True when the saved band-limited output was kept; otherwise the PSG's
// output (resampler, ring, band-limited history) restarts and the caller
// drops its filter states too.
bool applyBandLimited(PSG& psg, const StagedBandLimited& staged);

}  // namespace psg_state
