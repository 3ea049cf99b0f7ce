#include "app/movie_actions.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <utility>

#include "app/desktop_app.h"
#include "app/input_dispatch.h"
#include "app/session.h"
#include "config/storage_paths.h"
#include "input/sdl_input.h"
#include "machine/genesis.h"
#include "state/movie_session.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

namespace fs = std::filesystem;

namespace {

using A = AppUI::ActionType;

std::string mediaPath(const DesktopApp& app) {
  return runningMediaPath(*app.console, app.session);
}

void toast(AppUI& ui, const char* text) {
  showStatus(ui, UI::tr(text));
}

void toast(DesktopApp& app, const char* text) {
  toast(*app.ui, text);
}

void refreshMovieList(DesktopApp& app) {
  refreshMovieList(*app.ui, app.movies, *app.console, app.session, app.storage);
}

void refreshMovieList(const MovieScene& s) {
  refreshMovieList(s.ui, s.movies, s.console, s.session, s.storage);
}

// Port 1 released on the console and in the shell's held buttons.
void releasePlayer1(Genesis& console, InputRecord& input) {
  input::releasePort(console, input.heldMasks, 0);
  input.toggle[0] = {};
}

void endPlayback(MovieRecord& movies) {
  movies.playback = MovieRecord::Playback{};
}

// The movie closes with a change on its last recorded frame, so it plays as
// long as it was recorded and keeps the buttons then held to the end.
movie::Movie takeRecording(MovieRecord& movies) {
  movie::Movie taken = std::move(movies.recorder.movie);
  const int32_t last = movies.lastRecordedFrame;
  movies.recorder.stop();
  movies.recorder.has_last_mask = false;
  movies.recorder.last_mask = 0;
  movies.lastRecordedFrame = 0;
  if (!taken.changes.empty() && last > taken.changes.back().frame)
    taken.changes.push_back({last, taken.changes.back().mask});
  return taken;
}

// `candidate` free (true), taken (false), or not checkable (nothing).
std::optional<bool> nameIsFree(const fs::path& candidate) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(candidate, ec);
  if (status.type() == fs::file_type::not_found) return true;
  if (ec) return std::nullopt;
  return false;
}

std::string localStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[32] = "";
  if (localtime_r(&now, &local) == nullptr ||
      std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local) == 0)
    return "movie";
  return stamp;
}

// Writes the unsaved movie `index` to `target` (or the next free name after
// it). On success it leaves the list; on failure it stays, and both the
// toast and the line say so.
bool writeKeptMovie(MovieRecord& movies, AppUI& ui, size_t index, const fs::path& target) {
  std::string error, reason;
  bool ok = false;
  fs::path path;
  if (target.has_parent_path() && !StoragePaths::ensureDirectoryForUse(target.parent_path(), &reason)) {
    error = "Movie save failed: " + reason;
  } else if ((path = nextFreeMoviePath(target)).empty()) {
    error = "Movie save failed: output path already exists or cannot be checked: " + target.string();
  } else {
    ok = movie::saveMovieFile(path, movies.unsaved[index].movie, &error);
  }
  if (!ok) {
    toast(ui, "Movie save failed; the recording is kept and Stop Recording tries again");
    std::printf("%s (the recording is kept; Stop Recording tries again)\n", error.c_str());
    return false;
  }
  movies.unsaved.erase(movies.unsaved.begin() + std::ptrdiff_t(index));
  showStatus(ui, std::string(UI::tr("Movie saved: ")) + path.filename().string());
  std::printf("Movie saved: %s\n", path.string().c_str());
  return true;
}

// A fresh time-stamped name in the folder the movie was meant for.
fs::path freshNameFor(const fs::path& original) {
  const std::string extension =
      original.has_extension() ? original.extension().string() : movie::kFileExtension;
  return original.parent_path() / (localStamp() + extension);
}

}  // namespace

std::string runningMediaPath(const Genesis& console, const SessionRecord& session) {
  return console.romPath.empty() ? session.media.path : console.romPath;
}

std::string formatMovieDurationText(int frames, const std::string& video) {
  if (frames < 1) return "0:00";
  const int seconds = frames / (video == "PAL" ? 50 : 60);
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  return text;
}

std::string formatMovieStatCount(int count) {
  if (count < 0) return {};
  const std::string digits = std::to_string(count);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

fs::path nextFreeMoviePath(const fs::path& path) {
  const fs::path folder = path.parent_path();
  const std::string stem = path.stem().string(), extension = path.extension().string();
  fs::path candidate = path;
  for (int number = 0; number <= 9999; ++number) {
    if (number > 0) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "-%02d", number);
      candidate = folder / (stem + suffix + extension);
    }
    const std::optional<bool> free = nameIsFree(candidate);
    if (!free) return {};
    if (*free) return candidate;
  }
  return {};
}

// ---- The engine ----

void stopMovie(const MovieScene& s, const char* reason, bool showToast) {
  const bool wasRecording = s.movies.recorder.recording;
  const bool wasPlaying = s.movies.playback.active;
  if (wasRecording) {
    // Only an explicit discard may lose recorded input.
    saveRecordedMovie(s.movies, s.ui);
    s.movies.recordingPath.clear();
  }
  if (wasPlaying) endPlayback(s.movies);
  s.frameStep.inputFrameCounter = s.console.frameCount;
  resetInputState(s.console, s.input, s.pointer);
  if (!wasRecording && !wasPlaying) return;
  const char* why = reason ? reason : "timeline reset";
  if (wasRecording) std::printf("Movie recording stopped by %s\n", why);
  if (wasPlaying) std::printf("Movie playback stopped by %s\n", why);
  if (showToast) {
    const char* prefix = wasRecording && wasPlaying ? "Movie recording/playback stopped by "
                         : wasRecording             ? "Movie recording stopped by "
                                                    : "Movie playback stopped by ";
    showStatus(s.ui, std::string(UI::tr(prefix)) + why);
  }
  refreshMovieList(s);
}

bool startMovieRecording(DesktopApp& app, const std::string& path) {
  Genesis& console = *app.console;
  if (console.lockOn) {
    toast(app, "Movie recording and playback are unavailable during Lock-On sessions");
    return false;
  }
  // The power-on reload resets the movie frame counter the saved movie's
  // closing change reads, so a running recording is saved before it.
  if (app.movies.recorder.recording) saveRecordedMovie(app.movies, *app.ui);
  if (!reloadMediaFromPowerOn(app)) return false;
  app.movies.recordingPath = path;
  app.movies.recorder.start(movie::makeRecordingHeader(fs::path(mediaPath(app)).filename(),
                                                       movieRomIdentity(*app.console), app.console->isPal()));
  app.movies.lastRecordedFrame = 0;
  endPlayback(app.movies);
  resetRewindHistory(app.rewind.get(), app.rewindSession, app.ui.get());
  toast(app, "Movie recording started");
  return true;
}

bool startMoviePlayback(DesktopApp& app, const std::string& path) {
  if (app.console->lockOn) {
    toast(app, "Movie recording and playback are unavailable during Lock-On sessions");
    return false;
  }
  std::string error;
  std::optional<movie::Movie> loaded = movie::loadMovieFile(path, &error);
  if (!loaded) {
    toast(app, "Movie load failed");
    std::printf("Movie load failed: %s\n", error.c_str());
    return false;
  }
  stopMovie(app.movieScene(), "movie playback start", true);
  if (!reloadMediaFromPowerOn(app)) return false;
  const std::string actual = movieRomIdentity(*app.console);
  if (movie::identityMatches(loaded->header.rom_sha1, actual)) {
    toast(app, "Movie playback started");
  } else {
    toast(app, "Movie ROM checksum mismatch");
    std::printf("Movie ROM SHA-1 mismatch: movie=%s actual=%s\n", loaded->header.rom_sha1.c_str(),
                actual.c_str());
  }
  app.movies.playback.movie = std::move(*loaded);
  app.movies.playback.active = true;
  app.movies.playback.path = path;
  resetRewindHistory(app.rewind.get(), app.rewindSession, app.ui.get());
  return true;
}

void finishMoviePlaybackAtEnd(const MovieScene& s) {
  if (!s.movies.playback.active) return;
  if (s.frameStep.inputFrameCounter < movie::lastChangeFrame(s.movies.playback.movie)) return;
  endPlayback(s.movies);
  releasePlayer1(s.console, s.input);
  toast(s.ui, "Movie playback finished");
  refreshMovieList(s);
}

void recordMovieFrame(MovieRecord& movies, int32_t frame, uint16_t mask) {
  if (!movies.recorder.recording) return;
  if (frame <= movies.lastRecordedFrame) movies.recorder.cutBack(frame - 1);
  movies.recorder.recordFrame(frame, mask);
  movies.lastRecordedFrame = frame;
}

void cutBackMovieRecording(MovieRecord& movies, int32_t presentFrame) {
  if (!movies.recorder.recording) return;
  movies.recorder.cutBack(presentFrame);
  if (movies.lastRecordedFrame > presentFrame) movies.lastRecordedFrame = presentFrame;
}

uint64_t checkAutoRecordMovie(const MovieRecord& movies, const Genesis& console, const SessionRecord& session,
                              bool autoRecordSetting, const StoragePaths::Resolved& storage) {
  uint64_t checks = movieAutoRecordChecks(movies, console, session, autoRecordSetting);
  if (autoRecordApplies(checks)) {
    const bool named =
        !movie::timestampedMoviePath(storage.movies, runningMediaPath(console, session)).empty();
    checks = (checks & ~(0xFFull << 24)) | (uint64_t(named ? 1 : 0) << 24);
  }
  return checks;
}

void startAutoRecordMovie(DesktopApp& app) {
  if (!autoRecordApplies(checkAutoRecordMovie(app.movies, *app.console, app.session,
                                              app.vars.auto_record_on_startup, app.storage)))
    return;
  const fs::path path = movie::timestampedMoviePath(app.storage.movies, mediaPath(app));
  if (path.empty()) {
    toast(app, "Movie auto-record failed");
  } else if (!startMovieRecording(app, path.string()) && !app.console->lockOn) {
    toast(app, "Movie auto-record failed");
  }
  refreshMovieList(app);
}

// ---- Saving and the list ----

bool saveRecordedMovie(MovieRecord& movies, AppUI& ui) {
  if (!movies.recorder.recording) return false;
  movie::Movie taken = takeRecording(movies);
  if (movies.recordingPath.empty()) {
    toast(ui, "Movie recording discarded: no output path");
    std::printf("Movie recording discarded: no output path\n");
    return false;
  }
  movies.unsaved.push_back({std::move(taken), fs::path(movies.recordingPath)});
  const bool ok = writeKeptMovie(movies, ui, movies.unsaved.size() - 1, movies.recordingPath);
  if (ok) movies.recordingPath.clear();
  return ok;
}

bool retryUnsavedMovie(MovieRecord& movies, AppUI& ui) {
  if (movies.unsaved.empty()) return false;
  return writeKeptMovie(movies, ui, 0, freshNameFor(movies.unsaved.front().path));
}

void retryAllUnsavedMovies(MovieRecord& movies, AppUI& ui) {
  for (size_t tries = movies.unsaved.size(), index = 0; tries > 0; --tries) {
    if (!writeKeptMovie(movies, ui, index, freshNameFor(movies.unsaved[index].path))) ++index;
  }
}

void refreshMovieList(AppUI& ui, const MovieRecord& movies, const Genesis& console,
                      const SessionRecord& session, const StoragePaths::Resolved& storage) {
  std::vector<AppUI::MovieItem> items;
  const std::string media = session.romLoaded ? runningMediaPath(console, session) : std::string();
  if (!media.empty()) {
    for (const fs::path& file : movie::listMovieFilesForRom(storage.movies, media)) {
      AppUI::MovieItem item;
      item.path = file.string();
      item.name = file.filename().string();
      item.modified = formatFileModifiedTime(item.path);
      if (const std::optional<movie::Movie> loaded = movie::loadMovieFile(file)) {
        const int32_t last = movie::lastChangeFrame(*loaded);
        item.duration = formatMovieDurationText(last, loaded->header.video);
        item.frames = formatMovieStatCount(last);
        item.inputs = formatMovieStatCount(int(loaded->changes.size()));
        item.video = loaded->header.video;
      }
      items.push_back(std::move(item));
    }
  }
  ui.setMovies(items);
  ui.movieRecordingActive = movies.recorder.recording;
  ui.moviePlaybackActive = movies.playback.active;
}

// ---- Actions 38-42 and 70 ----

void movieAction(DesktopApp& app, const AppUI::Action& action) {
  switch (action.type) {
    case A::RecordMovie: {
      const std::string media = app.session.romLoaded ? mediaPath(app) : std::string();
      if (media.empty()) {
        toast(app, "Load a ROM before recording");
        return;
      }
      const fs::path path = movie::timestampedMoviePath(app.storage.movies, media);
      if (path.empty()) {
        toast(app, "Movie recording failed");
      } else if (!startMovieRecording(app, path.string()) && !app.console->lockOn) {
        toast(app, "Movie recording failed");
      }
      refreshMovieList(app);
      return;
    }
    case A::StopMovieRecording:
      if (app.movies.recorder.recording)
        saveRecordedMovie(app.movies, *app.ui);
      else
        retryUnsavedMovie(app.movies, *app.ui);
      refreshMovieList(app);
      return;
    case A::PlayMovie:
      if (!requireLoadedRom(app.session.romLoaded, *app.ui, "movies")) return;
      if (action.text.empty()) {
        toast(app, "Select a saved movie first");
        return;
      }
      if (startMoviePlayback(app, action.text)) {
        // Playback always starts running, whatever the menu's pause was.
        if (app.menuPause.held) {
          app.console->paused = false;
          app.menuPause.held = false;
        }
        app.ui->setVisible(false);
      }
      refreshMovieList(app);
      return;
    case A::StopMoviePlayback:
      endPlayback(app.movies);
      releasePlayer1(*app.console, app.input);
      toast(app, "Movie playback stopped");
      refreshMovieList(app);
      return;
    case A::RefreshMovies:
      refreshMovieList(app);
      toast(app, "Movie list refreshed");
      return;
    case A::SetRecordMovieOnStart:
      app.vars.auto_record_on_startup = action.flag;
      app.ui->recordMovieOnStart = action.flag;
      return;
    default: return;
  }
}
