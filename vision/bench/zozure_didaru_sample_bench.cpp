// sample_bench: the time of one problem-sample package write for a 320 x 224
// frame with every plane, pattern keys naming 2,000 snapshots and a 300 KB
// save state (the size of a base-console state), into a scratch folder under
// the system's temporary directory. It runs on a click, on the main thread.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "tests/support/bench_support.h"
#include "vision/zozure_didaru_sample.h"

int main() {
  namespace fs = std::filesystem;
  const int W = 320, H = 224, N = W * H;
  std::vector<uint32_t> colour(N), rich(N), underlay(N), underlayRich(N), exact(N), keys(N);
  std::vector<uint8_t> brightness(N), mask(N), state(300 * 1024);
  std::vector<VDPPatternSnapshot> snapshots(2000);
  for (size_t i = 0; i < snapshots.size(); ++i) {
    snapshots[i].identity = uint16_t(i + 1);
    snapshots[i].height = 8;
    for (int b = 0; b < 32; ++b) snapshots[i].data[b] = uint8_t(i * 7 + b);
  }
  for (int i = 0; i < N; ++i) {
    colour[size_t(i)] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    rich[size_t(i)] = uint32_t(i & 0x7FFF);
    underlay[size_t(i)] = colour[size_t(i)] ^ 0x00FFFFFFu;
    underlayRich[size_t(i)] = uint32_t(i & 3);
    exact[size_t(i)] = uint32_t(i);
    keys[size_t(i)] = uint32_t(1 + i % 2000) | uint32_t(1 + (i / 7) % 2000) << 16;
    brightness[size_t(i)] = uint8_t(i % 3);
    mask[size_t(i)] = uint8_t(i);
  }
  // The packages' folder is made by the first write, as on a first click.
  const zudarodi::bench::TempFolder scratch("zd_sample_bench");
  const fs::path root = scratch / "samples";
  ZozureDidaruSampleRequest r;
  r.outputRoot = root.string();
  r.gameLabel = r.romId = "bench";
  r.notes = "benchmark";
  r.problemType = 4;
  r.framebuffer = colour.data();
  r.richMetadata = rich.data();
  r.underlayMetadata = underlayRich.data();
  r.underlay = underlay.data();
  r.exactProvenance = exact.data();
  r.pixelBrightness = brightness.data();
  r.patternKeys = keys.data();
  r.patternSnapshots = snapshots;
  r.snapshotCaptureComplete = true;
  r.cramCyclingPresent = r.cyclingBandCarryPresent = true;
  r.compositeMask = mask;
  r.width = W;
  r.height = H;
  r.x = 40;
  r.y = 30;
  r.w = 200;
  r.h = 150;
  r.saveState = state;
  const int runs = 20;
  double total = 0.0, best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    zozureDidaruWriteSamplePackage(r);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    total += ms;
    best = best < ms ? best : ms;
  }
  uintmax_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) bytes += e.file_size();
  std::printf(
      "problem-sample package, 320x224 with keys, 2000 snapshots and a 300 KB state: %.2f ms mean, "
      "%.2f ms best of %d (%.1f MB each)\n",
      total / runs, best, runs, double(bytes) / runs / 1e6);
  return 0;
}
