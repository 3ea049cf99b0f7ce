#include "app/neighbour_stubs.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_vulkan.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/desktop_app.h"
#include "machine/genesis.h"
#include "render/vulkan_context.h"

// ===== Neighbours of the dispatch and the session =====

// Writes the recording to the path it was started with.
bool saveRecordedMovie(DesktopApp& app) {
  if (!app.recorder.recording || app.movieRecordingPath.empty()) return true;
  std::string error;
  const bool ok = movie::saveMovieFile(app.movieRecordingPath, app.recorder.movie, &error);
  std::printf("%s\n", ok ? ("Movie saved: " + app.movieRecordingPath).c_str() : error.c_str());
  return ok;
}
void refreshMovieList(DesktopApp&) {}

// ===== Movies (the movies issue replaces these) =====

static movie::Header movieHeaderFor(const DesktopApp& app) {
  movie::Header header;
  header.rom_name = std::filesystem::path(app.currentMediaPath).filename().string();
  if (auto sha = movie::sha1File(app.currentMediaPath)) header.rom_sha1 = *sha;
  header.video = app.console->isPal() ? "pal" : "ntsc";
  return header;
}

void stopMovie(DesktopApp& app, const char* reason, bool toast) {
  if (!app.playback.active && !app.recorder.recording) return;
  if (app.recorder.recording) {
    saveRecordedMovie(app);
    app.recorder.stop();
  }
  app.playback = {};
  if (toast) app.showStatus(std::string("Movie stopped (") + reason + ")");
}

// Movies replay from power-on of the current media.
bool startMoviePlayback(DesktopApp& app, const std::string& path) {
  std::string error;
  std::optional<movie::Movie> loaded = movie::loadMovieFile(path, &error);
  if (!loaded) {
    std::printf("Movie playback failed: %s\n", error.c_str());
    return false;
  }
  app.console->reset(ConsoleResetKind::PowerOn);
  app.playback.active = true;
  app.playback.movie = std::move(*loaded);
  app.frameStep.inputFrameCounter = 0;
  std::printf("Playing movie: %s\n", path.c_str());
  return true;
}

bool startMovieRecording(DesktopApp& app, const std::string& path) {
  app.console->reset(ConsoleResetKind::PowerOn);
  app.recorder.start(movieHeaderFor(app));
  app.movieRecordingPath = path;
  app.frameStep.inputFrameCounter = 0;
  std::printf("Recording movie: %s\n", path.c_str());
  return true;
}

bool checkAutoRecordMovie(DesktopApp& app) {
  return app.vars.auto_record_on_startup && app.mediaLoaded && !app.playback.active &&
         !app.recorder.recording && !app.currentMediaPath.empty();
}

void startAutoRecordMovie(DesktopApp& app) {
  if (!checkAutoRecordMovie(app)) return;
  const std::filesystem::path path = movie::timestampedMoviePath(app.storage.movies, app.currentMediaPath);
  if (!path.empty()) startMovieRecording(app, path.string());
}

void finishMoviePlaybackAtEnd(DesktopApp& app) {
  if (!app.playback.active) return;
  if (app.frameStep.inputFrameCounter < movie::lastChangeFrame(app.playback.movie)) return;
  app.playback = {};
  app.showStatus("Movie playback finished");
}

// ===== GUI self-test tours =====

int GuiTour::parseCaptureScaleEnv() {
  const char* text = std::getenv("ZUDARODI_GUI_CAPTURE_SCALE");
  const int value = text ? std::atoi(text) : 0;
  if (value < 1) return 5;
  return value == 1 ? 2 : value;
}
