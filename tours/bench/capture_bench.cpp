// What one screenshot-tour capture costs at 960 x 672 in a hidden OpenGL
// window: the back buffer's readback, the PPM write and the receipt, each
// timed over 50 captures (mean and worst milliseconds).
//
//   capture_bench [folder]   (default: a fresh folder under /tmp)
#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/desktop_app.h"
#include "config/config_dir.h"
#include "ui/app_ui.h"

namespace {

using Clock = std::chrono::steady_clock;

// Adds up the milliseconds of one stage and keeps its slowest sample. The mean is worked out at
// print time as sum / kCaptures, so a stage must be added exactly once per capture.
struct Figure {
  double sum = 0, worst = 0;
  void add(Clock::time_point a, Clock::time_point b) {
    const double ms = std::chrono::duration<double, std::milli>(b - a).count();
    sum += ms;
    worst = std::max(worst, ms);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path folder =
      argc > 1 ? std::filesystem::path(argv[1])
               : std::filesystem::temp_directory_path() / "zudarodi_capture_bench";
  std::filesystem::create_directories(folder / "shots");
  // Set before the app is constructed and started, so anything read during startup sees these
  // values. The final 1 replaces values inherited from the shell.
  setenv("ZUDARODI_GUI_TOUR", "manual", 1);
  setenv("ZUDARODI_GUI_TOUR_DIR", (folder / "shots").c_str(), 1);
  setenv("ZUDARODI_GUI_CAPTURE_WIDTH", "960", 1);
  setenv("ZUDARODI_GUI_CAPTURE_HEIGHT", "672", 1);
  // args points into these strings, so words must not grow or be destroyed while args is in use.
  // The closing nullptr is not counted in the argc passed to startup.
  std::vector<std::string> words = {"zudarodi", "--config-dir", (folder / "cfg").string(), "--no-audio"};
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  DesktopApp app(DesktopApp::Options{.hiddenWindow = true});
  if (app.startup(int(words.size()), args.data()) != DesktopApp::kContinue || !app.display.glContext) {
    std::fprintf(stderr, "capture_bench: no OpenGL window\n");
    return 1;
  }
  app.seams.holdTourCaptures = true;          // the bench takes them itself
  for (int i = 0; i < 3; ++i) app.runPass();  // a drawn frame in the back buffer

  constexpr int kCaptures = 50;
  Figure consume, readback, ppm, complete;
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(app.display.window, &w, &h);
  std::vector<uint8_t> pixels;
  GuiTour::Config& tour = app.ui->guiTour;
  for (int i = 0; i < kCaptures; ++i) {
    // Marks a capture as due and already settled, so a path can be asked for without running
    // frames. No pass runs inside the loop, so the captures read the frame drawn before it.
    tour.capturePending = true;
    tour.frameInStep = tour.settleFrames;
    std::string path;
    const auto t0 = Clock::now();
    if (!app.ui->consumeGuiTourDump(path)) return 1;
    const auto t1 = Clock::now();
    const bool read = readOpenGLBackBuffer(app.display.gl, w, h, pixels);
    const auto t2 = Clock::now();
    // A failed readback skips the write, and the receipt learns of either failure through ok.
    const bool ok = read && writeBackBufferPpm(path, pixels, w, h);
    const auto t3 = Clock::now();
    app.ui->completeGuiTourDump(path, ok, w, h, false, 1);
    const auto t4 = Clock::now();
    consume.add(t0, t1);
    readback.add(t1, t2);
    ppm.add(t2, t3);
    complete.add(t3, t4);
  }
  std::printf("capture_bench: %d captures at %dx%d\n", kCaptures, w, h);
  auto line = [&](const char* name, const Figure& f) {
    std::printf("  %-10s mean %7.3f ms  worst %7.3f ms\n", name, f.sum / kCaptures, f.worst);
  };
  line("consume", consume);
  line("readback", readback);
  line("ppm write", ppm);
  line("receipt", complete);
  // No worst is printed for the total, because the slowest samples of the four stages may come
  // from different captures.
  std::printf("  total      mean %7.3f ms\n",
              (consume.sum + readback.sum + ppm.sum + complete.sum) / kCaptures);
  app.shutdown();
  configDirOverride.clear();
  return 0;
}
