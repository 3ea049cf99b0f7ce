// Main-thread cost of rewind capture per emulated frame, with rewind off and
// on, over a homebrew ROM from the shared test data.
//
//   rewind_bench [rom.bin or ""] [frames] [state bytes]
//
// The ROM defaults to roms/miniplanets.bin under $ZUDARODI_TESTDATA or
// ../shared/testdata.
//
// Until the console's in-memory save is available the captured state is a
// stand-in of the same shape: the console's memories (work RAM, VRAM, Z80
// RAM, CRAM, VSRAM) copied into a fresh buffer, padded to `state bytes`
// (default 200,000) with the rest of the machine's registers left as zeros.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "machine/genesis.h"
#include "state/rewind_manager.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<uint8_t> standInSave(const Genesis& g, size_t stateBytes) {
  std::vector<uint8_t> out;
  out.resize(stateBytes);
  size_t at = 0;
  const auto put = [&](const void* data, size_t size) {
    size = std::min(size, out.size() - at);
    std::memcpy(out.data() + at, data, size);
    at += size;
  };
  put(g.bus.workRam.data(), g.bus.workRam.size());
  put(g.vdp->vram, sizeof(g.vdp->vram));
  put(g.bus.z80Ram, sizeof(g.bus.z80Ram));
  put(g.vdp->cram, sizeof(g.vdp->cram));
  put(g.vdp->vsram, sizeof(g.vdp->vsram));
  return out;
}

struct Run {
  double seconds = 0;
  double captureSeconds = 0;
};

Run run(const std::filesystem::path& rom, int frames, bool rewind, size_t stateBytes, RewindManager& m) {
  Genesis g;
  if (!g.loadROM(rom.c_str())) {
    std::fprintf(stderr, "cannot load %s\n", rom.c_str());
    std::exit(1);
  }
  const double fps = 60.0;
  Run r;
  std::vector<uint32_t> picture(320 * 224);
  const auto start = Clock::now();
  for (int f = 1; f <= frames; ++f) {
    g.setButton(0, 7, (f / 120) % 2 == 1 && f % 120 < 6);  // press Start now and then
    g.setButton(0, 3, (f / 200) % 2 == 1);
    g.runFrame();
    if (!rewind) continue;
    const auto captureStart = Clock::now();
    const int32_t frame = g.frameCount;
    const int64_t timeUs = int64_t(frame * 1000000.0 / fps + 0.5);
    m.compressPendingCheckpoints();
    m.recordFrameInputs(frame, timeUs, {uint16_t(f), 0}, {}, {});
    RewindCheckpoint c;
    c.frame = frame;
    c.timeUs = timeUs;
    c.state = std::make_shared<const RewindState>(RewindState{standInSave(g, stateBytes), 0, 0});
    if (m.recordFineCheckpoint(std::move(c)) &&
        (m.sparse.empty() || timeUs - m.sparse.back().timeUs >= m.config.sparseSpacingUs)) {
      RewindCheckpoint s = m.fine.back();
      std::copy_n(g.vdp->colorPlane.begin(), std::min(picture.size(), g.vdp->colorPlane.size()),
                  picture.begin());
      s.thumbnail = picture;
      s.thumbnailWidth = 320;
      s.thumbnailHeight = 224;
      m.recordSparseCheckpoint(std::move(s));
    }
    r.captureSeconds += secondsSince(captureStart);
  }
  r.seconds = secondsSince(start);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const char* dataDir = std::getenv("ZUDARODI_TESTDATA");
  const std::filesystem::path rom =
      argc > 1 && *argv[1] ? std::filesystem::path(argv[1])
                           : std::filesystem::path(dataDir && *dataDir ? dataDir : "../shared/testdata") /
                                 "roms/miniplanets.bin";
  const int frames = argc > 2 ? std::atoi(argv[2]) : 1800;
  const size_t stateBytes = argc > 3 ? size_t(std::atoll(argv[3])) : 200000;

  RewindManager m;
  const uint64_t budget = 512ull << 20;
  m.configure({budget, 120, 120, 5000000, budget, budget});

  const Run off = run(rom, frames, false, stateBytes, m);
  const Run on = run(rom, frames, true, stateBytes, m);
  const double offUs = off.seconds * 1e6 / frames;
  const double onUs = on.seconds * 1e6 / frames;
  const double captureUs = on.captureSeconds * 1e6 / frames;
  size_t compressed = 0;
  uint64_t rawTotal = 0, storedTotal = 0;
  for (const auto& c : m.fine) {
    if (c.state->rawSize == 0) continue;
    ++compressed;
    rawTotal += c.state->rawSize;
    storedTotal += c.state->bytes.size();
  }
  std::printf("ROM %s, %d frames, %zu-byte states, every-frame capture\n", rom.filename().c_str(), frames,
              stateBytes);
  std::printf("rewind off: %.1f us per frame\n", offUs);
  std::printf("rewind on:  %.1f us per frame (capture on the main thread %.1f us = %.1f %% of emulation)\n",
              onUs, captureUs, 100.0 * captureUs / offUs);
  std::printf("history: %zu fine (%zu compressed, ratio %.2f), %zu sparse, usage %.1f MiB of %.1f MiB\n",
              m.fine.size(), compressed, storedTotal ? double(rawTotal) / double(storedTotal) : 0.0,
              m.sparse.size(), double(m.usage()) / 1048576.0, double(m.config.budgetBytes) / 1048576.0);
  return 0;
}
