// The debugger's cost to the running game: miniplanets for 600 frames
// through the shell's frame step with the debugger hidden, shown without
// breakpoints, with an expression breakpoint that never fires, with a
// raster breakpoint and with a Main RAM memory breakpoint (frames per
// second); then the microseconds of one snapshot sync for the Visual, Code
// and All Tools (VRAM) layouts, and of the shell's preview copy. Run it on one core:
//   taskset -c 2 build/debugger/debugger_runtime_bench [ROM]
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/desktop_app.h"
#include "app/frame_step.h"
#include "app/input_dispatch.h"
#include "app/session.h"
#include "debugger/debugger_runtime.h"
#include "machine/genesis.h"
#include "ui/app_ui.h"

namespace {

using Clock = std::chrono::steady_clock;

// A configuration folder of its own, removed afterwards.
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zudarodi_bench_XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

struct Bench {
  ScratchDir dir;
  std::vector<std::string> words;
  std::vector<char*> argv;
  DesktopApp app{DesktopApp::Options{.headless = true}};

  explicit Bench(const std::string& rom) {
    std::filesystem::create_directories(dir.path / "cfg");
    words = {"zudarodi", "--config-dir", (dir.path / "cfg").string()};
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (app.startup(int(words.size()), argv.data()) != DesktopApp::kContinue)
      throw std::runtime_error("startup");
    AppUI::Action load;
    load.type = 7;
    load.text = rom;
    handleAppAction(app, load);
    if (!app.session.romLoaded) throw std::runtime_error("cannot load " + rom);
  }
  void send(int type, int32_t value = 0, int32_t value2 = 0, const std::string& text = "",
            const std::string& text2 = "") {
    AppUI::Action a;
    a.type = type;
    a.value = value;
    a.value2 = value2;
    a.text = text;
    a.text2 = text2;
    handleAppAction(app, a);
  }
  double framesPerSecond(int frames) {
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) runEmulatedFrame(app.frameScene());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return frames / seconds;
  }
};

void runCase(const std::string& rom, const char* name, const std::function<void(Bench&)>& setUp) {
  Bench b(rom);
  setUp(b);
  std::printf("%-44s %8.1f frames/s\n", name, b.framesPerSecond(600));
}

double syncMicroseconds(Bench& b, const std::function<void(DebuggerWorkspaceViewState&)>& layout) {
  layout(b.app.ui->debuggerWorkspace);
  constexpr int kSyncs = 50;
  b.app.debugger->syncSnapshots();  // warm
  const auto start = Clock::now();
  for (int i = 0; i < kSyncs; ++i) b.app.debugger->syncSnapshots();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kSyncs;
}

}  // namespace

int main(int argc, char** argv) {
  const char* data = std::getenv("ZUDARODI_TESTDATA");
  const std::string rom =
      argc > 1 ? argv[1]
               : std::string(data && *data ? data : ZUDARODI_DEFAULT_TESTDATA) + "/roms/miniplanets.bin";
  if (!std::filesystem::exists(rom)) {
    std::fprintf(stderr, "no ROM at %s\n", rom.c_str());
    return 1;
  }
  std::printf("debugger_runtime_bench: %s, 600 frames a case\n", rom.c_str());
  runCase(rom, "debugger hidden", [](Bench&) {});
  runCase(rom, "shown, no breakpoints", [](Bench& b) { setDebuggerOpen(b.app, true); });
  runCase(rom, "shown, an expression that never fires", [](Bench& b) {
    setDebuggerOpen(b.app, true);
    b.send(113, 0, 0, "D0 == $12345678 && PC == 0");
  });
  runCase(rom, "shown, a raster breakpoint on line 300", [](Bench& b) {
    setDebuggerOpen(b.app, true);
    // A pixel on a line the picture never has: armed every frame, never hit.
    b.send(116, 10, 10);
    b.app.debugger->service.breakpoints.rasterBreakpoints.at(0).target.scanline = 300;
  });
  // A word the game never writes in these frames (the first candidate
  // whose run is not stopped): the observers run on every access.
  for (int32_t offset : {0x7FF0, 0x3FF0, 0xBFF0, 0x0100}) {
    Bench b(rom);
    setDebuggerOpen(b.app, true);
    b.send(119, 1, offset, "write", "");
    const double fps = b.framesPerSecond(600);
    if (b.app.console->paused) continue;
    char name[64];
    std::snprintf(name, sizeof name, "shown, a Main RAM write breakpoint at $%04X", unsigned(offset));
    std::printf("%-44s %8.1f frames/s\n", name, fps);
    break;
  }
  Bench b(rom);
  setDebuggerOpen(b.app, true);
  for (int i = 0; i < 120; ++i) runEmulatedFrame(b.app.frameScene());
  b.app.console->paused = true;
  std::printf("%-44s %8.1f us\n", "sync, Visual", syncMicroseconds(b, [](auto& w) { w = {}; }));
  std::printf("%-44s %8.1f us\n", "sync, Code", syncMicroseconds(b, [](auto& w) { w = {}, w.mode = 1; }));
  std::printf("%-44s %8.1f us\n", "sync, All Tools VRAM (assets)",
              syncMicroseconds(b, [](auto& w) { w = {}, w.mode = 2, w.allToolsTab = 3; }));
  // The shell's preview copy of a running console (the picture and its
  // texture in the interface's null mode).
  b.app.console->paused = false;
  constexpr int kCopies = 200;
  const auto copyStart = Clock::now();
  for (int i = 0; i < kCopies; ++i)
    captureDebuggerPreview(*b.app.ui, *b.app.console, b.app.debuggerTargets.pausedPreviewTaken);
  std::printf("%-44s %8.1f us\n", "preview copy, one pass",
              std::chrono::duration<double, std::micro>(Clock::now() - copyStart).count() / kCopies);
  return 0;
}
