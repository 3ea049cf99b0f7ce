// vision_bench: the presentation shader's CPU analyses per call at 320 x 224
// (and at 320 x 480, the largest frame): the artwork mask on a cache hit, on
// a frame with no seeds, on the motif and dither scenes and on a worst case
// of periodic patterns over the whole frame, each on the calling thread and
// with the two workers; the mesh-overlay separation on a frame without
// candidates, with a checkerboard scene and with a full-frame mesh; the
// allocations of a steady frame. Given ROMs (vision_bench ROM... [--frames N]
// [--pictures DIR]), it also runs each through the renderer's preparation
// in ZozureDidaru mode with dedither and counts the frames with a mask mark
// and with a separated mesh, with the analyses' time per frame; --pictures
// writes the first frames where either fires as PPM pictures. --only TEXT
// keeps the figures whose name holds TEXT and --runs N times N calls each,
// so that one figure can be counted under callgrind; --threads N tells the
// mask N hardware threads (2 keeps all its work on the calling thread, where
// callgrind's --toggle-collect=*runAnalyses* counts a ROM frame's analyses);
// --digest prints a hash of every output, to check a speed change bit for bit.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cpu/thread_cpu_time.h"
#include "machine/genesis.h"
#include "render/game_renderer.h"
#include "tests/support/allocation_counter.h"
#include "vision/tests/support/artwork_scenes.h"
#include "vision/tests/support/mesh_scenes.h"
#include "vision/zozure_didaru_artwork_mask.h"
#include "vision/zozure_didaru_mesh_overlay.h"

namespace {

using Clock = std::chrono::steady_clock;
using artwork_scenes::offGrid;
using artwork_scenes::Scene;

std::string g_only;
int g_runs = 0;
// > 0: the hardware thread count the mask is told (2: never threaded, 4:
// threaded on frames large enough), for the figures and the survey alike.
int g_threads = 0;
// --digest: a hash of every output the figures and the survey produced,
// printed at the end, so that a speed change is checked bit for bit.
bool g_digest = false;
uint64_t g_hash = 1469598103934665603ull;

template <class T>
void digest(const std::vector<T>& plane) {
  if (!g_digest) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(plane.data());
  for (size_t i = 0; i < plane.size() * sizeof(T); ++i) g_hash = (g_hash ^ bytes[i]) * 1099511628211ull;
  g_hash = (g_hash ^ plane.size()) * 1099511628211ull;
}

void digest(const ZozureDidaruMeshOverlay& o, bool found) {
  digest(std::vector<uint8_t>{uint8_t(found)});
  if (!found) return;
  digest(o.color);
  digest(o.layer);
  digest(o.richMetadata);
  digest(o.transparentCandidateMetadata);
  digest(o.patternKeys);
  digest(o.overlayImage);
}

bool wanted(const std::string& figure) {
  return g_only.empty() || figure.find(g_only) != std::string::npos;
}

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The calling thread's processor time in ms: unlike the wall time, it does
// not grow while a loaded machine runs other work (the workers' share is not
// in it, so it is the analyses' whole cost only with --threads 2).
using zudarodi::threadCpuMilliseconds;

// The median of `runs` timed calls, and the calls' allocations (the
// timing's own are not counted).
template <class F>
double medianMs(int runs, F&& call, uint64_t& allocations) {
  std::vector<double> t;
  t.reserve(size_t(runs));
  allocations = 0;
  for (int i = 0; i < runs; ++i) {
    const uint64_t before = AllocationCounter::count();
    const auto t0 = Clock::now();
    call(i);
    t.push_back(msSince(t0));
    allocations += AllocationCounter::count() - before;
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

Scene motifScene(int w, int h, uint32_t seed) {
  Scene s(w, h);
  s.noise(seed);
  for (int k = 0; k < 6; ++k) s.patch(10 + 50 * k, 20, 30, 30, 2, 2, artwork_scenes::motifTile3());
  s.patch(10, 80, w - 20, 60, 2, 2, {offGrid(30, 30), offGrid(60, 60), offGrid(60, 60), offGrid(30, 30)});
  return s;
}

Scene ditherScene(int w, int h, uint32_t seed) {
  Scene s(w, h);
  s.noise(seed);
  for (int y = 40; y < h - 40; y += 2)
    s.lineDither(16, y, w - 32, artwork_scenes::level(0, 0, 0), artwork_scenes::level(2, 2, 0));
  for (int y = 41; y < h - 40; y += 8) s.at(18, y) = artwork_scenes::level(1, 1, 0);
  return s;
}

// Periodic tiles of periods 2 to 8 over the whole frame, a motif in every
// band: every window test passes somewhere and growth runs its 32 passes.
Scene worstScene(int w, int h, uint32_t seed) {
  Scene s(w, h);
  int band = 0;
  for (int y = 0; y < h; y += 16, ++band) {
    const int period = 2 + band % 7;
    std::vector<uint32_t> tile(size_t(period * period));
    for (size_t k = 0; k < tile.size(); ++k)
      tile[k] = offGrid(uint32_t(k * 37 % 251), uint32_t((k * 11 + seed) % 7));
    s.patch(0, y, w, 16, period, period, tile);
    s.patch(0, y, 8, 8, 2, 2, artwork_scenes::motifTile3());
  }
  return s;
}

struct Threads {
  explicit Threads(int n) { g_zozureDidaruArtworkMaskTestSeams.hardwareThreads = n; }
  ~Threads() { g_zozureDidaruArtworkMaskTestSeams.hardwareThreads = 0; }
};

// Two frames that differ in one pixel, alternated so that every call
// computes (or, for the hit, one frame again and again).
void maskFigure(const char* what, Scene a, bool hit) {
  if (!wanted(std::string("artwork mask ") + what + " " + std::to_string(a.width) + "x" +
              std::to_string(a.height)))
    return;
  Scene b = a;
  b.color[b.color.size() / 2] ^= 1u;
  for (int threads : {2, 4}) {
    if (g_threads > 0 && threads != (g_threads > 2 ? 4 : 2)) continue;
    Threads seam(threads);
    ZozureDidaruArtworkMaskScratch scratch;
    std::vector<uint8_t> mask;
    auto call = [&](int i) {
      const Scene& s = (hit || (i & 1) == 0) ? a : b;
      zozureDidaruArtworkMask(s.color.data(), s.rich.empty() ? nullptr : s.rich.data(),
                              s.keys.empty() ? nullptr : s.keys.data(), s.snapshots, s.overflow, s.width,
                              s.height, mask, &scratch);
    };
    for (int i = 0; i < 4; ++i) call(i);
    const int runs = g_runs > 0 ? g_runs : hit ? 400 : 40;
    uint64_t allocations = 0;
    const double ms = medianMs(runs, call, allocations);
    const size_t marked = size_t(std::count(mask.begin(), mask.end(), 1));
    digest(mask);
    std::printf("artwork mask %-28s %dx%d %-12s %8.3f ms  (%zu marked, %.1f allocations per call)\n", what,
                a.width, a.height, threads == 2 ? "unthreaded" : "two workers", ms, marked,
                double(allocations) / runs);
  }
}

void meshFigure(const char* what, const mesh_scenes::Planes& p) {
  if (!wanted(std::string("mesh separation ") + what + " " + std::to_string(p.w) + "x" + std::to_string(p.h)))
    return;
  ZozureDidaruMeshOverlay o;
  bool found = false;
  auto call = [&](int) { found = p.separate(o); };
  for (int i = 0; i < 3; ++i) call(i);
  const int runs = g_runs > 0 ? g_runs : 40;
  uint64_t allocations = 0;
  const double ms = medianMs(runs, call, allocations);
  digest(o, found);
  std::printf("mesh separation %-26s %dx%d %8.3f ms  (%s, %.1f allocations per call)\n", what, p.w, p.h, ms,
              found ? "separated" : "nothing", double(allocations) / runs);
}

mesh_scenes::Planes noCandidates(int w, int h) {
  mesh_scenes::Planes p(w, h);
  // Plane B with sprites and solid plane-A art, no holes anywhere.
  for (int y = 20; y < 60; ++y)
    for (int x = 20; x < 100; ++x) p.planeAPixel(x, y, true);
  for (int y = 100; y < 140; ++y)
    for (int x = 150; x < 190; ++x) p.spritePixel(x, y, 2, 5, 0x00EEEEEEu);
  return p;
}

mesh_scenes::Planes checkerboardScene(int w, int h) {
  mesh_scenes::Planes p(w, h);
  mesh_scenes::checkerboard(p, 40, 40, 200, 120, true);
  for (int y = 150; y < 190; ++y)
    for (int x = 20; x < 80; ++x)
      if ((x + y) & 1) p.spritePixel(x, y, 2, 5, 0x00EEEEEEu);
  return p;
}

mesh_scenes::Planes fullMesh(int w, int h) {
  mesh_scenes::Planes p(w, h);
  mesh_scenes::checkerboard(p, 0, 0, w, h, true);
  return p;
}

// ---------------------------------------------------------------------------
// The homebrew ROMs through the renderer's preparation.

class CpuRenderer : public GameRenderer {
 public:
  void init(int w, int h) override {
    width = w;
    height = h;
  }
  void upload(const RenderFrameStreams& f, bool) override { prepareUpload(f, true); }
  void resize(int w, int h) override { init(w, h); }
  void draw(int, int, ScalingMode, AspectRatio) override {}
  RenderPreviewTexture renderPreview(int, int, ScalingMode, AspectRatio) override { return {}; }
  void setFilterMode(bool) override {}
  void setShaderMode(ShaderMode m) override { shaderMode = m; }
  void shutdown() override {}
};

// The frame as the shell describes it (the render probe's ROM path).
RenderFrameStreams describeFrame(const VDP& vdp, int& rows) {
  const bool interlaced = vdp.registers.interlaceMode == 1 || vdp.registers.interlaceMode == 3;
  rows = vdp.registers.activeLines;
  if (vdp.isPal() && rows == 224) rows = 240;
  if (interlaced) rows *= 2;
  RenderFrameStreams f{};
  f.color = vdp.colorPlane.data();
  f.rawColor = vdp.colorPlane.data();
  f.layer = vdp.layerPlane.data();
  f.richMetadata = vdp.metadataPlane.data();
  f.underlayColor = vdp.underlayPlane.data();
  f.underlayMetadata = vdp.underlayMetadataPlane.data();
  f.transparentCandidateMetadata = vdp.transparentPlane.data();
  const bool keys = vdp.capture.patternKeyPlane && vdp.registers.interlaceMode != 1;
  f.patternKeys = keys ? vdp.capture.patternKeyPlane.get() : nullptr;
  if (keys) {
    f.patternSnapshots = vdp.capture.patternSnapshots.records;
    f.patternSnapshotOverflow = vdp.capture.patternSnapshots.overflowCount;
  }
  f.rowStride = kOutputWidth;
  f.rowsPerLine = interlaced ? 2 : 1;
  f.activeWidth = vdp.registers.activeWidth;
  return f;
}

bool writePpm(const std::filesystem::path& path, int w, int h, const std::vector<uint32_t>& rgb) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  for (uint32_t c : rgb) {
    const char px[3] = {char((c >> 16) & 0xFF), char((c >> 8) & 0xFF), char(c & 0xFF)};
    out.write(px, 3);
  }
  return bool(out);
}

// Three pictures of a frame: the colour with the mask's marks in magenta,
// the separated colour, and the overlay image's coverage over grey.
void writePictures(const std::filesystem::path& dir, const std::string& stem, const CpuRenderer& r,
                   const RenderFrameStreams& packed) {
  const int w = r.width, h = r.height;
  const size_t n = size_t(w) * size_t(h);
  std::vector<uint32_t> pic(n);
  for (size_t i = 0; i < n; ++i)
    pic[i] =
        (r.artworkMaskAny && r.artworkMask.size() == n && r.artworkMask[i]) ? 0xFF00FFu : packed.color[i];
  writePpm(dir / (stem + "-mask.ppm"), w, h, pic);
  if (r.meshOverlayActive) {
    for (size_t i = 0; i < n; ++i) pic[i] = r.meshOverlay.color[i];
    writePpm(dir / (stem + "-separated.ppm"), w, h, pic);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t o = r.meshOverlay.overlayImage[i];
      const uint32_t cover = o >> 24, red = o & 0xFF, green = (o >> 8) & 0xFF, blue = (o >> 16) & 0xFF;
      auto over = [&](uint32_t c) { return std::min(255u, c + (64u * (255u - cover)) / 255u); };
      pic[i] = (over(red) << 16) | (over(green) << 8) | over(blue);
    }
    writePpm(dir / (stem + "-overlay.ppm"), w, h, pic);
  }
}

// The two analyses alone on one frame's packed planes, as the renderer ran
// them on it (the mask on the mesh step's planes and the renderer's
// presentation planes), with the bench's own overlay and scratch so that
// their time is theirs alone. Kept out of line for callgrind's
// --toggle-collect.
struct Analyses {
  ZozureDidaruMeshOverlay overlay;
  ZozureDidaruArtworkMaskScratch scratch;
  std::vector<uint8_t> mask;
  bool separated = false;
};
[[gnu::noinline]] void runAnalyses(Analyses& a, const CpuRenderer& r, const RenderFrameStreams& packed) {
  const ZozureDidaruMeshOverlayInput in{r.width,
                                        r.height,
                                        packed.color,
                                        packed.layer,
                                        packed.richMetadata,
                                        packed.underlayColor,
                                        packed.underlayMetadata,
                                        packed.transparentCandidateMetadata,
                                        packed.patternKeys};
  const bool separated = zozureDidaruSeparateMeshOverlay(in, a.overlay);
  const uint32_t* color = separated ? a.overlay.color.data() : packed.color;
  const uint32_t* rich = packed.richMetadata ? r.presentationMetadata.data() : nullptr;
  const uint32_t* keys =
      packed.richMetadata && packed.patternKeys ? r.presentationPatternKeys.data() : nullptr;
  zozureDidaruArtworkMask(color, rich, keys, packed.patternSnapshots, packed.patternSnapshotOverflow, r.width,
                          r.height, a.mask, &a.scratch);
  a.separated = separated;
}

int surveyRoms(const std::vector<std::string>& roms, int frames, const std::string& pictures) {
  std::printf(
      "\nROM survey: %d frames each, ZozureDidaru with dedither. \"upload\" is the renderer's whole\n"
      "preparation; \"both\" the two analyses alone (mean, mean of the frames the mask computed,\n"
      "which are not cache hits, and the worst frame), and the two means again in the calling\n"
      "thread's processor time (\"cpu\", the whole cost with --threads 2)\n",
      frames);
  std::printf("%-22s %7s %5s %5s %8s %9s %9s %9s %9s %9s %9s\n", "rom", "size", "mask", "mesh", "computed",
              "upload ms", "both ms", "computed", "max ms", "both cpu", "computed");
  for (const std::string& rom : roms) {
    auto console = std::make_unique<Genesis>();
    console->requestCapture(Genesis::CaptureConsumer::Shader, Genesis::CaptureRequest::all());
    if (!console->loadROM(rom.c_str())) {
      std::fprintf(stderr, "error: cannot load %s\n", rom.c_str());
      return 1;
    }
    CpuRenderer r;
    r.init(kOutputWidth, 224);
    r.setShaderMode(ShaderMode::ZozureDidaru);
    r.deditherEnabled = true;
    auto analyses = std::make_unique<Analyses>();
    int maskFrames = 0, meshFrames = 0, computedFrames = 0, picturesWritten = 0;
    double uploadTotal = 0, total = 0, computedTotal = 0, worst = 0, cpuTotal = 0, computedCpuTotal = 0;
    const std::string stem = std::filesystem::path(rom).stem().string();
    auto& motifRuns = g_zozureDidaruArtworkMaskTestSeams.stepRuns[size_t(ZozureDidaruArtworkStep::Motif)];
    for (int f = 0; f < frames; ++f) {
      console->runFrame();
      int rows = 0;
      const RenderFrameStreams s = describeFrame(*console->vdp, rows);
      if (rows != r.height) r.resize(kOutputWidth, rows);
      const auto t0 = Clock::now();
      r.upload(s, false);
      uploadTotal += msSince(t0);
      maskFrames += r.artworkMaskAny ? 1 : 0;
      meshFrames += r.meshOverlayActive ? 1 : 0;
      const RenderFrameStreams packed = r.packedFrameStreams(s);
      const uint32_t motifBefore = motifRuns.load();
      const double cpu0 = threadCpuMilliseconds();
      const auto t1 = Clock::now();
      runAnalyses(*analyses, r, packed);
      const double ms = msSince(t1);
      const double cpu = threadCpuMilliseconds() - cpu0;
      cpuTotal += cpu;
      digest(analyses->mask);
      digest(analyses->overlay, analyses->separated);
      total += ms;
      worst = std::max(worst, ms);
      if (motifRuns.load() != motifBefore) {
        ++computedFrames;
        computedTotal += ms;
        computedCpuTotal += cpu;
      }
      if (!pictures.empty() && (r.artworkMaskAny || r.meshOverlayActive) && picturesWritten < 3 &&
          (f % 100 == 0 || picturesWritten == 0)) {
        std::filesystem::create_directories(pictures);
        writePictures(pictures, stem + "-" + std::to_string(f), r, packed);
        ++picturesWritten;
      }
    }
    std::printf("%-22s %3dx%-3d %5d %5d %8d %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f\n", stem.c_str(), r.width,
                r.height, maskFrames, meshFrames, computedFrames, uploadTotal / frames, total / frames,
                computedFrames ? computedTotal / computedFrames : 0.0, worst, cpuTotal / frames,
                computedFrames ? computedCpuTotal / computedFrames : 0.0);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> roms;
  int frames = 600;
  std::string pictures;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--frames" && i + 1 < argc)
      frames = std::atoi(argv[++i]);
    else if (a == "--pictures" && i + 1 < argc)
      pictures = argv[++i];
    else if (a == "--only" && i + 1 < argc)
      g_only = argv[++i];
    else if (a == "--runs" && i + 1 < argc)
      g_runs = std::atoi(argv[++i]);
    else if (a == "--digest")
      g_digest = true;
    else if (a == "--threads" && i + 1 < argc)
      g_threads = std::atoi(argv[++i]);
    else
      roms.push_back(a);
  }

  for (auto [w, h] : {std::pair{320, 224}, {320, 480}}) {
    maskFigure("cache hit", artwork_scenes::busyScene(w, h, 1), true);
    Scene plain(w, h);
    plain.noise(7);
    maskFigure("no seeds", plain, false);
    maskFigure("motif scene", motifScene(w, h, 3), false);
    maskFigure("dither scene", ditherScene(w, h, 4), false);
    maskFigure("busy scene", artwork_scenes::busyScene(w, h, 5), false);
    maskFigure("worst case", worstScene(w, h, 6), false);
    meshFigure("without candidates", noCandidates(w, h));
    meshFigure("checkerboard scene", checkerboardScene(w, h));
    meshFigure("full-frame mesh", fullMesh(w, h));
  }
  int status = 0;
  if (!roms.empty()) {
    // The survey runs as the machine would, unless told otherwise.
    const Threads seam(g_threads);
    status = surveyRoms(roms, frames, pictures);
  }
  if (g_digest) std::printf("digest of every output: %016llx\n", static_cast<unsigned long long>(g_hash));
  return status;
}
