/*
 * Records and plays input movies, each run starting from a power-on reload so that frame numbers
 * count from the same machine state. Interface actions enter through movieAction; the
 * frame-by-frame work is done by recordMovieFrame and finishMoviePlaybackAtEnd. MovieRecord holds
 * the shared state: a finished recording moves from the recorder to the unsaved list and leaves
 * that list once its file is written. A running recording has to be saved before a reload or a new
 * start, since its closing change is derived from lastRecordedFrame. refreshMovieList then copies
 * the flags and file cards to the interface.
 */
#include "app/movie_actions.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <utility>

#include "app/desktop_app.h"
#include "app/input_dispatch.h"
#include "app/session.h"
#include "app/session_record.h"
#include "config/storage_paths.h"
#include "input/sdl_input.h"
#include "machine/genesis.h"
#include "state/movie_session.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

namespace fs = std::filesystem;

namespace {

using A = AppUI::ActionType;

std::string mediaPath(const LiveSession& s) {
  return runningMediaPath(s.console, s.session);
}

void toast(AppUI& ui, const char* text) {
  showStatus(ui, UI::tr(text));
}

void refreshMovieList(const MovieScene& s) {
  refreshMovieList(s.ui, s.movies, s.console, s.session, s.storage);
}

// Port 1 released on the console and in the shell's held buttons.
void releasePlayer1(Genesis& console, InputRecord& input) {
  input::releasePort(console, input.heldMasks, 0);
  input.toggle[0] = {};
}

// Assigning a fresh Playback drops the flag, the movie and its path together, so no old movie
// stays behind a cleared flag.
void endPlayback(MovieRecord& movies) {
  movies.playback = MovieRecord::Playback{};
}

// The movie closes with a change on its last recorded frame, so it plays as
// long as it was recorded and keeps the buttons then held to the end.
movie::Movie takeRecording(MovieRecord& movies) {
  // The movie and its newest frame are taken first, so the result does not depend on what stop()
  // and the resets below leave in the record.
  movie::Movie taken = std::move(movies.recorder.movie);
  const int32_t last = movies.lastRecordedFrame;
  movies.recorder.stop();
  movies.recorder.has_last_mask = false;
  movies.recorder.last_mask = 0;
  movies.lastRecordedFrame = 0;
  // With the last change on frame 100 and the newest frame 250, a change {250, same mask} is
  // added. A recording without changes gets none, as there is no mask to repeat, and equal frames
  // need none.
  if (!taken.changes.empty() && last > taken.changes.back().frame)
    taken.changes.push_back({last, taken.changes.back().mask});
  return taken;
}

// `candidate` free (true), taken (false), or not checkable (nothing).
std::optional<bool> nameIsFree(const fs::path& candidate) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as a taken
  // name.
  const fs::file_status status = fs::symlink_status(candidate, ec);
  // Tested before the error code, because a missing file may be reported with an error set as
  // well; the other order would make free names look uncheckable.
  if (status.type() == fs::file_type::not_found) return true;
  if (ec) return std::nullopt;
  return false;
}

// Gives YYYYMMDD-HHMMSS in local time, or "movie" when the time cannot be converted. Two calls
// within one second give the same text; nextFreeMoviePath then tells the files apart by number.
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
  // The folder has to exist before names are searched and the file is written. A bare file name
  // has no parent path and skips this step.
  if (target.has_parent_path() && !StoragePaths::ensureDirectoryForUse(target.parent_path(), &reason)) {
    error = "Movie save failed: " + reason;
  } else if ((path = nextFreeMoviePath(target)).empty()) {
    error = "Movie save failed: output path already exists or cannot be checked: " + target.string();
  } else {
    ok = movie::saveMovieFile(path, movies.unsaved[index].movie, &error);
  }
  // The entry has not been touched at this point, so after a failure the index still names the
  // same movie.
  if (!ok) {
    toast(ui, "Movie save failed; the recording is kept and Stop Recording tries again");
    std::printf("%s (the recording is kept; Stop Recording tries again)\n", error.c_str());
    return false;
  }
  // Later entries move down by one, so the same index then names the next movie;
  // retryAllUnsavedMovies counts on this.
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

std::string formatMovieDurationText(int frames, const std::string& video) {
  if (frames < 1) return "0:00";
  // Whole seconds only, the rest is cut off: 3725 frames give 62 seconds and "1:02" at 60 a
  // second, but 74 seconds and "1:14" for "PAL".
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
    // A comma goes in where the digits still to come are a multiple of three: for 1234567 that is
    // before the 2 (six left) and the 5 (three left), giving 1,234,567. The i > 0 test keeps 123
    // from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

fs::path nextFreeMoviePath(const fs::path& path) {
  const fs::path folder = path.parent_path();
  const std::string stem = path.stem().string(), extension = path.extension().string();
  fs::path candidate = path;
  // Round 0 tries the path as given. After that x.ext becomes x-01.ext, x-02.ext and so on; the
  // two digits are a minimum width, so 100 gives -100.
  for (int number = 0; number <= 9999; ++number) {
    if (number > 0) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "-%02d", number);
      candidate = folder / (stem + suffix + extension);
    }
    const std::optional<bool> free = nameIsFree(candidate);
    // A name that cannot be checked ends the search, because the following names sit in the same
    // folder. Callers see the same empty path as when no name is left.
    if (!free) return {};
    if (*free) return candidate;
  }
  return {};
}

// ---- The engine ----

void stopMovie(const MovieScene& s, const char* reason, bool showToast) {
  // Both flags are read up front because saving and endPlayback clear them, while the messages
  // below still need to know what was running.
  const bool wasRecording = s.movies.recorder.recording;
  const bool wasPlaying = s.movies.playback.active;
  if (wasRecording) {
    // Only an explicit discard may lose recorded input.
    saveRecordedMovie(s.movies, s.ui);
    // Cleared even when the save failed: the unsaved entry carries its own copy of the path.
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
    // Each prefix is a whole phrase, so it is translated as one text; the reason is appended as it
    // came.
    const char* prefix = wasRecording && wasPlaying ? "Movie recording/playback stopped by "
                         : wasRecording             ? "Movie recording stopped by "
                                                    : "Movie playback stopped by ";
    showStatus(s.ui, std::string(UI::tr(prefix)) + why);
  }
  refreshMovieList(s);
}

bool startMovieRecording(const SessionScene& s, const std::string& path) {
  Genesis& console = s.console;
  // Refused before anything is changed, so a movie already running carries on.
  if (console.lockOn) {
    toast(s.ui, "Movie recording and playback are unavailable during Lock-On sessions");
    return false;
  }
  // The power-on reload resets the movie frame counter the saved movie's
  // closing change reads, so a running recording is saved before it.
  if (s.movies.recorder.recording) saveRecordedMovie(s.movies, s.ui);
  // On failure no new recording starts, but an earlier one has already been ended and saved above.
  if (!reloadMediaFromPowerOn(s)) return false;
  s.movies.recordingPath = path;
  // The header is built after the reload, so path, key and video standard are read from the
  // session that is about to be recorded.
  s.movies.recorder.start(movie::makeRecordingHeader(fs::path(mediaPath(s)).filename(),
                                                     s.session.identity.movieKey, s.console.isPal()));
  // A value left from an earlier recording would make recordMovieFrame take the first new frames
  // for a replay and cut back.
  s.movies.lastRecordedFrame = 0;
  endPlayback(s.movies);
  // Rewind points from before the reload belong to another timeline than the one the movie starts
  // on.
  s.rewind.reset(&s.ui);
  toast(s.ui, "Movie recording started");
  return true;
}

bool startMoviePlayback(const SessionScene& s, const std::string& path) {
  if (s.console.lockOn) {
    toast(s.ui, "Movie recording and playback are unavailable during Lock-On sessions");
    return false;
  }
  std::string error;
  // Loading comes before stopMovie, so an unreadable file leaves the current recording or playback
  // running.
  std::optional<movie::Movie> loaded = movie::loadMovieFile(path, &error);
  if (!loaded) {
    toast(s.ui, "Movie load failed");
    std::printf("Movie load failed: %s\n", error.c_str());
    return false;
  }
  // This has to precede the reload: it saves a running recording while its frame count still
  // holds.
  stopMovie(s.movieScene(), "movie playback start", true);
  if (!reloadMediaFromPowerOn(s)) return false;
  const std::string& actual = s.session.identity.movieKey;
  if (movie::identityMatches(loaded->header.rom_sha1, actual)) {
    toast(s.ui, "Movie playback started");
  } else {
    toast(s.ui, "Movie ROM checksum mismatch");
    std::printf("Movie ROM SHA-1 mismatch: movie=%s actual=%s\n", loaded->header.rom_sha1.c_str(),
                actual.c_str());
  }
  // Moved only now, because the checks and the mismatch line above still read the header from
  // loaded.
  s.movies.playback.movie = std::move(*loaded);
  s.movies.playback.active = true;
  s.movies.playback.path = path;
  s.rewind.reset(&s.ui);
  return true;
}

void finishMoviePlaybackAtEnd(const MovieScene& s) {
  if (!s.movies.playback.active) return;
  // With the last change on frame 250, playback goes on at counter 249 and ends at 250. The
  // closing change added by takeRecording is what stretches this to the recorded length.
  if (s.frameStep.inputFrameCounter < movie::lastChangeFrame(s.movies.playback.movie)) return;
  endPlayback(s.movies);
  // The buttons of the movie's last mask would otherwise stay held after it ends.
  releasePlayer1(s.console, s.input);
  toast(s.ui, "Movie playback finished");
  refreshMovieList(s);
}

void recordMovieFrame(MovieRecord& movies, int32_t frame, uint16_t mask) {
  if (!movies.recorder.recording) return;
  // If the newest frame is 150 and frame 120 comes again, everything after 119 is cut before 120
  // is recorded, and the newest frame drops to 120.
  if (frame <= movies.lastRecordedFrame) movies.recorder.cutBack(frame - 1);
  movies.recorder.recordFrame(frame, mask);
  movies.lastRecordedFrame = frame;
}

void cutBackMovieRecording(MovieRecord& movies, int32_t presentFrame) {
  if (!movies.recorder.recording) return;
  movies.recorder.cutBack(presentFrame);
  // Only ever lowered: from 150 back to a present of 120 it becomes 120, so frame 121 counts as
  // new. Left at 150, takeRecording would put the closing change on a frame that was cut away.
  if (movies.lastRecordedFrame > presentFrame) movies.lastRecordedFrame = presentFrame;
}

uint64_t checkAutoRecordMovie(const MovieRecord& movies, const Genesis& console, const SessionRecord& session,
                              bool autoRecordSetting, const StoragePaths::Resolved& storage) {
  uint64_t checks = movieAutoRecordChecks(movies, console, session, autoRecordSetting);
  // The name lookup runs only when the other checks pass, with byte 3 already 1 in what
  // movieAutoRecordChecks returned. Without a usable name that byte is cleared, 0x01010101 becomes
  // 0x00010101, and recording does not start.
  if (autoRecordApplies(checks)) {
    const bool named =
        !movie::timestampedMoviePath(storage.movies, runningMediaPath(console, session)).empty();
    checks = (checks & ~(0xFFull << 24)) | (uint64_t(named ? 1 : 0) << 24);
  }
  return checks;
}

void startAutoRecordMovie(const SessionScene& s) {
  if (!autoRecordApplies(
          checkAutoRecordMovie(s.movies, s.console, s.session, s.vars.auto_record_on_startup, s.storage)))
    return;
  // The check hands back only bits, so the name is worked out again here and may by now come back
  // empty.
  const fs::path path = movie::timestampedMoviePath(s.storage.movies, mediaPath(s));
  if (path.empty()) {
    toast(s.ui, "Movie auto-record failed");
  } else if (!startMovieRecording(s, path.string()) && !s.console.lockOn) {
    toast(s.ui, "Movie auto-record failed");
  }
  refreshMovieList(s.movieScene());
}

// ---- Saving and the list ----

bool saveRecordedMovie(MovieRecord& movies, AppUI& ui) {
  if (!movies.recorder.recording) return false;
  // The recording is over from here on, whatever is returned; false does not mean that it still
  // runs.
  movie::Movie taken = takeRecording(movies);
  if (movies.recordingPath.empty()) {
    toast(ui, "Movie recording discarded: no output path");
    std::printf("Movie recording discarded: no output path\n");
    return false;
  }
  // Listed before the write, so a failed save needs no further step to keep the movie. The new
  // entry is the last one, hence size() - 1 below.
  movies.unsaved.push_back({std::move(taken), fs::path(movies.recordingPath)});
  const bool ok = writeKeptMovie(movies, ui, movies.unsaved.size() - 1, movies.recordingPath);
  if (ok) movies.recordingPath.clear();
  return ok;
}

bool retryUnsavedMovie(MovieRecord& movies, AppUI& ui) {
  // False covers both an empty list and a failed write; writeKeptMovie reports only the latter to
  // the user.
  if (movies.unsaved.empty()) return false;
  return writeKeptMovie(movies, ui, 0, freshNameFor(movies.unsaved.front().path));
}

void retryAllUnsavedMovies(MovieRecord& movies, AppUI& ui) {
  // The number of tries is fixed at the start, so each movie gets one. Index moves only past
  // failures: with three movies and the second failing, the indexes used are 0, 0 and 1, and one
  // movie remains.
  for (size_t tries = movies.unsaved.size(), index = 0; tries > 0; --tries) {
    if (!writeKeptMovie(movies, ui, index, freshNameFor(movies.unsaved[index].path))) ++index;
  }
}

void refreshMovieList(AppUI& ui, const MovieRecord& movies, const Genesis& console,
                      const SessionRecord& session, const StoragePaths::Resolved& storage) {
  std::vector<AppUI::MovieItem> items;
  // Without a ROM the media stays empty and an empty list goes to the interface, which replaces
  // the cards of earlier media.
  const std::string media = session.romLoaded ? runningMediaPath(console, session) : std::string();
  if (!media.empty()) {
    for (const fs::path& file : movie::listMovieFilesForRom(storage.movies, media)) {
      AppUI::MovieItem item;
      item.path = file.string();
      item.name = file.filename().string();
      item.modified = formatFileModifiedTime(item.path);
      // A file that does not load still gets a card with its name and time; only the movie's own
      // figures stay blank.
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
  ui.movies.movieRecordingActive = movies.recorder.recording;
  ui.movies.moviePlaybackActive = movies.playback.active;
}

// ---- Actions 38-42 and 70 ----

void movieAction(const SessionScene& s, const AppUI::Action& action) {
  switch (action.type) {
    case A::RecordMovie: {
      const std::string media = s.session.romLoaded ? mediaPath(s) : std::string();
      if (media.empty()) {
        toast(s.ui, "Load a ROM before recording");
        return;
      }
      const fs::path path = movie::timestampedMoviePath(s.storage.movies, media);
      if (path.empty()) {
        toast(s.ui, "Movie recording failed");
      } else if (!startMovieRecording(s, path.string()) && !s.console.lockOn) {
        // A Lock-On refusal has already shown its own toast in startMovieRecording, so this one is
        // for the other failures.
        toast(s.ui, "Movie recording failed");
      }
      refreshMovieList(s.movieScene());
      return;
    }
    case A::StopMovieRecording:
      // One command does two jobs: it ends a running recording, or, when none runs, tries the
      // oldest unsaved movie again, one for each press.
      if (s.movies.recorder.recording)
        saveRecordedMovie(s.movies, s.ui);
      else
        retryUnsavedMovie(s.movies, s.ui);
      refreshMovieList(s.movieScene());
      return;
    case A::PlayMovie:
      if (!requireLoadedRom(s.session.romLoaded, s.ui, "movies")) return;
      if (action.text.empty()) {
        toast(s.ui, "Select a saved movie first");
        return;
      }
      if (startMoviePlayback(s, action.text)) {
        // Playback always starts running, whatever the menu's pause was.
        if (s.menuPause.held) {
          s.console.paused = false;
          s.menuPause.held = false;
        }
        // The menu closes only on success; after a failure the list stays open for another choice.
        s.ui.setVisible(false);
      }
      refreshMovieList(s.movieScene());
      return;
    case A::StopMoviePlayback:
      // Narrower than stopMovie: a recording, the frame counter and the other live input are left
      // alone.
      endPlayback(s.movies);
      releasePlayer1(s.console, s.input);
      toast(s.ui, "Movie playback stopped");
      refreshMovieList(s.movieScene());
      return;
    case A::RefreshMovies:
      refreshMovieList(s.movieScene());
      toast(s.ui, "Movie list refreshed");
      return;
    case A::SetRecordMovieOnStart:
      s.vars.auto_record_on_startup = action.flag;
      s.ui.movies.recordMovieOnStart = action.flag;
      return;
    default: return;
  }
}
