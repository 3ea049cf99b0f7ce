// Main-thread cost of rewind capture per emulated frame, with rewind off and
// on, over a homebrew ROM from the shared test data.
//
//   rewind_bench [rom.bin or ""] [frames]
//
// The ROM defaults to roms/miniplanets.bin under $ZUDARODI_TESTDATA or
// ../shared/testdata. Each captured state is the console's bounded rewind
// save, as the shell takes it: into a buffer recycled from the states the
// compressor has replaced, so its pages are already touched.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "cpu/thread_cpu_time.h"
#include "machine/genesis.h"
#include "state/rewind_manager.h"
#include "state/state_console.h"

namespace {

using Clock = std::chrono::steady_clock;

// The shell's buffer pool: a raw state's buffer comes back when the
// compressor's result replaces it (possibly on the worker thread).
struct BufferPool {
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> buffers;
  void give(std::vector<uint8_t>&& b) {
    std::lock_guard lock(mutex);
    if (buffers.size() < 4 && b.capacity() != 0) buffers.push_back(std::move(b));
  }
  std::vector<uint8_t> take() {
    std::lock_guard lock(mutex);
    if (buffers.empty()) return {};
    std::vector<uint8_t> b = std::move(buffers.back());
    buffers.pop_back();
    return b;
  }
};

// This thread's own CPU time: on a shared machine the wall clock also counts
// the time other processes (and the compressor) hold the core.
using zudarodi::threadCpuSeconds;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Run {
  double seconds = 0;
  double captureSeconds = 0;
  double saveSeconds = 0;
  double cpuSeconds = 0, captureCpuSeconds = 0;
};

Run run(const std::filesystem::path& rom, int frames, bool rewind, RewindManager& m, size_t& stateBytes) {
  Genesis g;
  if (!g.loadROM(rom.c_str())) {
    std::fprintf(stderr, "cannot load %s\n", rom.c_str());
    std::exit(1);
  }
  const double fps = 60.0;
  Run r;
  const auto pool = std::make_shared<BufferPool>();
  std::vector<uint32_t> picture(320 * 224);
  const auto start = Clock::now();
  const double cpuStart = threadCpuSeconds();
  for (int f = 1; f <= frames; ++f) {
    g.setButton(0, 7, (f / 120) % 2 == 1 && f % 120 < 6);  // press Start now and then
    g.setButton(0, 3, (f / 200) % 2 == 1);
    g.runFrame();
    if (!rewind) continue;
    const auto captureStart = Clock::now();
    const double captureCpuStart = threadCpuSeconds();
    const int32_t frame = g.frameCount;
    const int64_t timeUs = int64_t(frame * 1000000.0 / fps + 0.5);
    m.compressPendingCheckpoints();
    m.recordFrameInputs(frame, timeUs, {uint16_t(f), 0}, {}, {});
    RewindCheckpoint c;
    c.frame = frame;
    c.timeUs = timeUs;
    std::vector<uint8_t> bytes = pool->take();
    const size_t expected = stateBytes;
    // As the shell does: room for a little more than the largest state, so
    // a recycled buffer is not replaced when the size wobbles.
    if (bytes.capacity() < expected) {
      bytes.clear();
      bytes.reserve(expected + expected / 16);
    }
    const auto saveStart = Clock::now();
    if (console_state::saveStateToBufferBounded(g, bytes, 64 << 20, expected ? &expected : nullptr) != 0) {
      std::fprintf(stderr, "state save failed at frame %d\n", frame);
      std::exit(1);
    }
    r.saveSeconds += secondsSince(saveStart);
    stateBytes = std::max(stateBytes, bytes.size());  // the largest, as the shell keeps it
    c.state = std::shared_ptr<const RewindState>(
        new RewindState{std::move(bytes), 0, 0}, [pool](const RewindState* state) {
          pool->give(std::move(const_cast<RewindState*>(state)->bytes));
          delete state;
        });
    if (m.recordFineCheckpoint(std::move(c)) &&
        (m.sparse.empty() || timeUs - m.sparse.back().timeUs >= m.config.sparseSpacingUs)) {
      RewindCheckpoint s = m.fine.back();
      const Genesis::FramePicture frame = g.framePicture();
      std::copy_n(frame.pixels, std::min(picture.size(), size_t(frame.stride) * frame.rows), picture.begin());
      s.thumbnail = picture;
      s.thumbnailWidth = 320;
      s.thumbnailHeight = 224;
      m.recordSparseCheckpoint(std::move(s));
    }
    r.captureSeconds += secondsSince(captureStart);
    r.captureCpuSeconds += threadCpuSeconds() - captureCpuStart;
  }
  r.seconds = secondsSince(start);
  r.cpuSeconds = threadCpuSeconds() - cpuStart;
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
  size_t stateBytes = 0;

  RewindManager m;
  const uint64_t budget = 1024ull << 20;
  m.configure({budget, 120, 120, 5000000, budget, budget});

  const Run off = run(rom, frames, false, m, stateBytes);
  const Run on = run(rom, frames, true, m, stateBytes);
  const double offUs = off.seconds * 1e6 / frames;
  const double onUs = on.seconds * 1e6 / frames;
  const double captureUs = on.captureSeconds * 1e6 / frames;
  const double saveUs = on.saveSeconds * 1e6 / frames;
  size_t compressed = 0;
  uint64_t rawTotal = 0, storedTotal = 0;
  for (const auto& c : m.fine) {
    if (c.state->rawSize == 0) continue;
    ++compressed;
    rawTotal += c.state->rawSize;
    storedTotal += c.state->bytes.size();
  }
  std::printf("ROM %s, %d frames, states of %zu bytes, every-frame capture\n", rom.filename().c_str(), frames,
              stateBytes);
  std::printf("rewind off: %.1f us per frame\n", offUs);
  std::printf("rewind on:  %.1f us per frame (capture on the main thread %.1f us = %.1f %% of emulation)\n",
              onUs, captureUs, 100.0 * captureUs / offUs);
  std::printf("  of which the state save %.1f us, the history's bookkeeping %.1f us (%.2f %% of emulation)\n",
              saveUs, captureUs - saveUs, 100.0 * (captureUs - saveUs) / offUs);
  const double offCpuUs = off.cpuSeconds * 1e6 / frames;
  const double captureCpuUs = on.captureCpuSeconds * 1e6 / frames;
  std::printf(
      "main thread CPU: %.1f us per frame with rewind off, capture %.1f us (%.1f %% of emulation, %.1f %% "
      "of a 60 Hz frame)\n",
      offCpuUs, captureCpuUs, 100.0 * captureCpuUs / offCpuUs, captureCpuUs * 60.0 / 1e4);
  std::printf("history: %zu fine (%zu compressed, ratio %.2f), %zu sparse, usage %.1f MiB of %.1f MiB\n",
              m.fine.size(), compressed, storedTotal ? double(rawTotal) / double(storedTotal) : 0.0,
              m.sparse.size(), double(m.usage()) / 1048576.0, double(m.config.budgetBytes) / 1048576.0);
  return 0;
}
