// What staging one screenshot-tour step costs in null mode: all 168 steps in
// catalogue order, timed with the fixture files written into a scratch
// configuration folder (the library builder writes about 9 MiB a call) and
// again without any configuration folder, where the builders fill the lists
// only. Prints the mean and worst microseconds per step of each pass.
//
//   stage_bench [rounds]   (default 3 rounds of the catalogue per pass)
#include <SDL3/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/config_dir.h"
#include "tests/support/bench_support.h"
#include "tours/screenshot_tour.h"
#include "ui/app_ui.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figure {
  double sum = 0, worst = 0;
  int count = 0, worstStep = -1;
};

Figure stageAll(AppUI& ui, int rounds) {
  Figure f;
  for (int round = 0; round < rounds; ++round) {
    for (const GuiTour::StepRow& row : GuiTour::steps()) {
      const Clock::time_point a = Clock::now();
      ui.applyGuiTourStep(row.step);
      const double us = std::chrono::duration<double, std::micro>(Clock::now() - a).count();
      f.sum += us;
      ++f.count;
      if (us > f.worst) {
        f.worst = us;
        f.worstStep = row.step;
      }
    }
  }
  return f;
}

void print(const char* name, const Figure& f) {
  std::printf("%-22s mean %9.1f us  worst %9.1f us (%s)\n", name, f.sum / std::max(f.count, 1), f.worst,
              GuiTour::stepSlug(f.worstStep));
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  setenv("SDL_VIDEO_DRIVER", "dummy", 1);
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    std::fprintf(stderr, "stage_bench: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("stage_bench", 960, 672, SDL_WINDOW_HIDDEN);
  // The configuration folder is made by the first fixture write.
  const zudarodi::bench::TempFolder scratch("zudarodi_stage_bench");
  const std::filesystem::path folder = scratch / "config";
  {
    AppUI ui;
    ScreenshotTour::install(ui);
    ui.initNull(window);
    input::InputBindings bindings;
    bindings.loadDefaults();
    ui.inputBindings = &bindings;
    ui.guiTour.active = ui.guiTour.autoAdvance = true;
    // The step lines go nowhere while timed: the bench times staging.
    std::fflush(stdout);
    const int savedStdout = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    configDirOverride = folder.string();
    const Figure withFiles = stageAll(ui, rounds);
    configDirOverride.clear();
    const std::string home = (folder / "no-home").string();
    setenv("HOME", home.c_str(), 1);  // a missing home: no configuration folder, no files
    const Figure listsOnly = stageAll(ui, rounds);
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(null);
    close(savedStdout);
    print("with fixture files", withFiles);
    print("without file writes", listsOnly);
    std::fflush(stdout);
    ui.shutdown();
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
