// The debugger's cost to the running game: miniplanets for 600 frames
// through the shell's frame step with the debugger hidden, shown without
// breakpoints, with an execute breakpoint that is never reached, with the
// cap's worth of them, with an expression breakpoint that never fires, with
// the cap's worth of them, with a raster breakpoint, then with the Mega-CD
// unit attached beside the cartridge (a blank stand-in BIOS, the sub CPU
// held in reset) shown without breakpoints, with one execute breakpoint
// never reached and with the cap's worth (each against the unit's own case
// without breakpoints), the same three on the console alone (below), and
// with a Main RAM memory breakpoint (frames per second, and the processor
// time against no breakpoint); the milliseconds of a ROM open whose
// debugger session is at every cap, and of one far over a cap; then the
// microseconds of one snapshot sync for the Visual, Code and All Tools
// (VRAM) layouts, and of the shell's preview copy. Run it on one core:
//   taskset -c 2 build/debugger/debugger_runtime_bench [ROM [FRAMES [CASE]]]
// FRAMES sets the frames of a case; CASE (hidden, none, execute,
// execute-cap, expression, expression-cap, raster, mcd-none, mcd-execute,
// mcd-execute-cap, console-mcd-none, console-mcd-execute or
// console-mcd-execute-cap) runs that case alone, for an instruction count
// of its frames under
//   valgrind --tool=callgrind --toggle-collect='runEmulatedFrame*'
// Each case also prints the 68000's instructions chained after another in
// one call, the status-poll passes it folded and the Z80's run-aheads (on
// the console alone and unseen beside the unit): the fast paths a
// breakpoint must leave as they are. The shown debugger's code/data log
// runs every instruction under the 68000's transcript, which chains and
// folds none; the console cases run without it, as a headless run would
// with the probe the debugger arms for execute breakpoints.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/desktop_app.h"
#include "app/frame_step.h"
#include "app/input_dispatch.h"
#include "app/session.h"
#include "cpu/m68k.h"
#include "cpu/m68k_pc_stops.h"
#include "cpu/thread_cpu_time.h"
#include "debugger/data/breakpoint_manager.h"
#include "debugger/data/debugger_session.h"
#include "debugger/debugger_runtime.h"
#include "debugger/panels/debugger_panel.h"
#include "machine/genesis.h"
#include "media/cartridge.h"
#include "tests/support/bench_support.h"
#include "ui/app_ui.h"

// A console's frames run alone, outside the shell's frame step; named for
// the same callgrind toggle.
[[gnu::noinline]] void runEmulatedFramesOfConsole(Genesis& console, int frames) {
  for (int i = 0; i < frames; ++i) console.runFrame();
}

namespace {

using Clock = std::chrono::steady_clock;
using zudarodi::threadCpuSeconds;

// Frames per second of `runFrames` over `frames`, by the wall clock and per
// second of this thread's processor time.
template <class RunFrames>
double timedFramesPerSecond(int frames, double* perCpuSecond, RunFrames runFrames) {
  const auto start = Clock::now();
  const double cpuStart = threadCpuSeconds();
  runFrames();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (perCpuSecond) *perCpuSecond = frames / (threadCpuSeconds() - cpuStart);
  return frames / seconds;
}

// The Mega-CD unit beside the cartridge, as the board's tests attach it
// without a BIOS: a blank image, the sub CPU held in reset.
void attachCdUnit(Genesis& console) {
  console.installMcdHardware(std::vector<uint8_t>(131072, 0xFF));
  if (!console.megaCd) throw std::runtime_error("the CD unit did not attach");
}

struct Bench {
  // A configuration folder of its own, removed afterwards.
  zudarodi::bench::TempFolder dir{"zudarodi_bench"};
  std::vector<std::string> words;
  std::vector<char*> argv;
  DesktopApp app{DesktopApp::Options{.headless = true}};

  explicit Bench(const std::string& rom) {
    std::filesystem::create_directories(dir / "cfg");
    words = {"zudarodi", "--config-dir", (dir / "cfg").string()};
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
  double framesPerSecond(int frames, double* perCpuSecond = nullptr) {
    return timedFramesPerSecond(frames, perCpuSecond, [&] {
      for (int i = 0; i < frames; ++i) runEmulatedFrame(app.frameScene());
    });
  }
};

void report(const char* name, double fps, double perCpuSecond, double noBreakpointPerCpuSecond,
            const Genesis& g) {
  std::printf("%-44s %8.1f frames/s (%.1f per processor second", name, fps, perCpuSecond);
  if (noBreakpointPerCpuSecond > 0)
    std::printf(", %.2fx the time of no breakpoint", noBreakpointPerCpuSecond / perCpuSecond);
  std::printf(")\n");
  const zudarodi::M68KResumeBus* rb = g.m68k.resumeState();
  std::printf("%-44s chained %ju, polls folded %ju, Z80 run-aheads %ju (unseen %ju)\n", "",
              std::uintmax_t(rb ? rb->chainedRuns : 0), std::uintmax_t(rb ? rb->foldedPasses : 0),
              std::uintmax_t(g.runaheadCount), std::uintmax_t(g.unseenRunaheadCount));
}

// Frames per second of the wall clock, and per second of this thread's
// processor time (what a machine shared with other work still shows); with
// the latter of the case without breakpoints, the processor time against it.
// Returns the frames per processor second.
double runCase(const std::string& rom, int frames, const char* name, const std::function<void(Bench&)>& setUp,
               double noBreakpointPerCpuSecond = 0) {
  Bench b(rom);
  setUp(b);
  double perCpuSecond = 0;
  const double fps = b.framesPerSecond(frames, &perCpuSecond);
  // A breakpoint that stopped the game leaves nothing to measure.
  if (b.app.console->paused) throw std::runtime_error(std::string("stopped by a breakpoint: ") + name);
  report(name, fps, perCpuSecond, noBreakpointPerCpuSecond, *b.app.console);
  return perCpuSecond;
}

// Execute breakpoints the game never reaches: the first in the cartridge
// header (data, never run), the others every 32 bytes from $400000, where
// a cartridge game runs nothing, so that one PC in sixteen shares its
// look-up slot with one of them.
std::vector<uint32_t> unreachedExecuteAddresses(size_t count) {
  std::vector<uint32_t> list{0x000100};
  for (uint32_t i = 1; i < count; ++i) list.push_back(0x400000 + 32 * i);
  return list;
}

void addUnreachedExecuteBreakpoints(Bench& b, size_t count) {
  setDebuggerOpen(b.app, true);
  std::vector<ExecuteBreakpoint> list;
  for (uint32_t address : unreachedExecuteAddresses(count)) list.push_back({address, true});
  b.app.debugger->service.breakpoints.setExecuteBreakpoints(list);
  if (b.app.debugger->service.breakpoints.executeBreakpoints.size() != count)
    throw std::runtime_error("the execute breakpoints were not all taken");
}

bool neverStops(void*) {
  return false;
}

// The console alone with the CD unit beside the cartridge (as attachCdUnit
// attaches it), given the PC stops of `stops` unreached execute
// breakpoints with a probe, as the debugger arms them, that never stops.
double runConsoleCase(const std::string& rom, int frames, const char* name, size_t stops,
                      double noBreakpointPerCpuSecond) {
  std::vector<uint8_t> bytes;
  auto console = std::make_unique<Genesis>();
  if (!readWholeFile(rom.c_str(), bytes) || !console->loadROMBytes(bytes))
    throw std::runtime_error("cannot load " + rom);
  attachCdUnit(*console);
  zudarodi::M68KPcStops list;
  list.assign(unreachedExecuteAddresses(stops));
  if (stops > 0) console->setDynamicBreakpointProbe(neverStops, nullptr, &list);
  double perCpuSecond = 0;
  const double fps =
      timedFramesPerSecond(frames, &perCpuSecond, [&] { runEmulatedFramesOfConsole(*console, frames); });
  report(name, fps, perCpuSecond, noBreakpointPerCpuSecond, *console);
  return perCpuSecond;
}

double syncMicroseconds(Bench& b, const std::function<void(DebuggerWorkspaceViewState&)>& layout) {
  layout(b.app.debugger->panel.debuggerWorkspace);
  constexpr int kSyncs = 50;
  b.app.debugger->syncSnapshots();  // warm
  const auto start = Clock::now();
  for (int i = 0; i < kSyncs; ++i) b.app.debugger->syncSnapshots();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kSyncs;
}

// Opening a ROM whose debugger session holds every list at its cap, and
// one whose session holds 450,000 execute breakpoints (refused whole): the
// milliseconds of the session load the ROM open runs.
void sessionOpenFigures(const std::string& rom) {
  Bench b(rom);
  DebuggerRuntime& d = *b.app.debugger;
  const std::filesystem::path path = d.sessionPath;
  const auto openMs = [&] {
    const auto start = Clock::now();
    d.loadSessionForRom(openedMediaIdentity(*b.app.console, rom));
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  DebuggerSessionState full;
  for (uint32_t i = 0; i < kMaxExecuteBreakpoints; ++i) full.executeBreakpoints.push_back({i * 2, true});
  for (uint32_t i = 0; i < kMaxExpressionBreakpoints; ++i)
    full.expressionBreakpoints.push_back(BreakpointManager::makeExpressionBreakpoint(
        i + 1, "PC == $" + std::to_string(1000 + i) + " && D0 > 5 && (VDP_SCANLINE == 100 || A7)"));
  for (uint32_t i = 0; i < kMaxRasterBreakpoints; ++i)
    full.rasterBreakpoints.push_back({i + 1, {int32_t(i), 10, int32_t(i), 100, 0x40, int32_t(i)}, true});
  for (uint32_t i = 0; i < kMaxMemoryBreakpoints; ++i)
    full.memoryBreakpoints.push_back(
        {i + 1, MemoryDebugRegion::M68KRam, i * 16, i * 16 + 3, MemoryBreakpointAccess::ReadWrite, false});
  std::string error;
  if (!saveDebuggerSessionFile(path, full, &error)) throw std::runtime_error(error);
  const double capped = openMs();
  if (d.service.breakpoints.executeBreakpoints.size() != kMaxExecuteBreakpoints)
    throw std::runtime_error("the session at the caps did not load");
  std::printf("%-44s %8.1f ms (%ju bytes)\n", "open, a session at every cap", capped,
              std::uintmax_t(std::filesystem::file_size(path)));
  // Written without spaces, to stay under the file cap as a hostile file would.
  std::string huge = R"({"debuggerOpen":false,"executeBreakpoints":[)";
  for (uint32_t i = 0; i < 450000; ++i)
    huge += (i ? "," : "") + std::string(R"({"address":)") + std::to_string(i * 2 & 0xFFFFFF) +
            R"(,"enabled":true})";
  huge += "]}\n";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || std::fwrite(huge.data(), 1, huge.size(), file) != huge.size() || std::fclose(file) != 0)
    throw std::runtime_error("cannot write " + path.string());
  std::printf("%-44s %8.1f ms (%zu bytes, refused)\n", "open, 450,000 execute breakpoints", openMs(),
              huge.size());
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
  const int frames = argc > 2 ? std::atoi(argv[2]) : 600;
  const std::string only = argc > 3 ? argv[3] : "";
  if (frames < 1) {
    std::fprintf(stderr, "FRAMES must be a positive count\n");
    return 2;
  }
  char capName[64];
  std::snprintf(capName, sizeof capName, "shown, %zu expressions that never fire", kMaxExpressionBreakpoints);
  char executeCapName[64];
  std::snprintf(executeCapName, sizeof executeCapName, "shown, %zu execute breakpoints not reached",
                kMaxExecuteBreakpoints);
  char cdExecuteCapName[64];
  std::snprintf(cdExecuteCapName, sizeof cdExecuteCapName, "CD unit, %zu execute breakpoints not reached",
                kMaxExecuteBreakpoints);
  char consoleExecuteCapName[64];
  std::snprintf(consoleExecuteCapName, sizeof consoleExecuteCapName,
                "console, CD unit, %zu PC stops not reached", kMaxExecuteBreakpoints);
  struct Case {
    const char* key;
    const char* name;
    std::function<void(Bench&)> setUp;
    bool baseline = false;  // the case the following ones are measured against
    int consoleStops = -1;  // a case of the console alone, with so many PC stops
  };
  const Case cases[] = {
      {"hidden", "debugger hidden", [](Bench&) {}},
      {"none", "shown, no breakpoints", [](Bench& b) { setDebuggerOpen(b.app, true); }, true},
      {"execute", "shown, an execute breakpoint not reached",
       [](Bench& b) { addUnreachedExecuteBreakpoints(b, 1); }},
      {"execute-cap", executeCapName,
       [](Bench& b) { addUnreachedExecuteBreakpoints(b, kMaxExecuteBreakpoints); }},
      {"expression", "shown, an expression that never fires",
       [](Bench& b) {
         setDebuggerOpen(b.app, true);
         b.send(113, 0, 0, "D0 == $12345678 && PC == 0");
       }},
      // The cap's worth of expressions, each evaluated after every
      // instruction (real time is 60 frames a second).
      {"expression-cap", capName,
       [](Bench& b) {
         setDebuggerOpen(b.app, true);
         for (size_t i = 0; i < kMaxExpressionBreakpoints; ++i)
           b.send(113, 0, 0, "D0 == $" + std::to_string(12345678 + i) + " && PC == 0");
       }},
      {"raster", "shown, a raster breakpoint on line 300",
       [](Bench& b) {
         setDebuggerOpen(b.app, true);
         // A pixel on a line the picture never has: armed every frame, never hit.
         b.send(116, 10, 10);
         b.app.debugger->service.breakpoints.rasterBreakpoints.at(0).target.scanline = 300;
       }},
      {"mcd-none", "CD unit, shown, no breakpoints",
       [](Bench& b) {
         attachCdUnit(*b.app.console);
         setDebuggerOpen(b.app, true);
       },
       true},
      {"mcd-execute", "CD unit, an execute breakpoint not reached",
       [](Bench& b) {
         attachCdUnit(*b.app.console);
         addUnreachedExecuteBreakpoints(b, 1);
       }},
      {"mcd-execute-cap", cdExecuteCapName,
       [](Bench& b) {
         attachCdUnit(*b.app.console);
         addUnreachedExecuteBreakpoints(b, kMaxExecuteBreakpoints);
       }},
      {"console-mcd-none", "console, CD unit, no probe", nullptr, true, 0},
      {"console-mcd-execute", "console, CD unit, a PC stop not reached", nullptr, false, 1},
      {"console-mcd-execute-cap", consoleExecuteCapName, nullptr, false, int(kMaxExecuteBreakpoints)},
  };
  const auto run = [&](const Case& c, double noBreakpoint) {
    return c.consoleStops >= 0 ? runConsoleCase(rom, frames, c.name, size_t(c.consoleStops), noBreakpoint)
                               : runCase(rom, frames, c.name, c.setUp, noBreakpoint);
  };
  std::printf("debugger_runtime_bench: %s, %d frames a case\n", rom.c_str(), frames);
  if (!only.empty()) {
    for (const Case& c : cases)
      if (only == c.key) {
        run(c, 0);
        return 0;
      }
    std::fprintf(stderr, "no case %s\n", only.c_str());
    return 2;
  }
  double noBreakpoint = 0;
  for (const Case& c : cases) {
    const double perCpuSecond = run(c, c.baseline ? 0 : noBreakpoint);
    if (c.baseline) noBreakpoint = perCpuSecond;
  }
  // A word the game never writes in these frames (the first candidate
  // whose run is not stopped): the observers run on every access.
  for (int32_t offset : {0x7FF0, 0x3FF0, 0xBFF0, 0x0100}) {
    Bench b(rom);
    setDebuggerOpen(b.app, true);
    b.send(119, 1, offset, "write", "");
    const double fps = b.framesPerSecond(frames);
    if (b.app.console->paused) continue;
    char name[64];
    std::snprintf(name, sizeof name, "shown, a Main RAM write breakpoint at $%04X", unsigned(offset));
    std::printf("%-44s %8.1f frames/s\n", name, fps);
    break;
  }
  sessionOpenFigures(rom);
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
