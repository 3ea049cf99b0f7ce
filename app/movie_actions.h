#pragma once
// Input movies from the interface: recording and playback from power-on,
// the stops, the automatic recording when media starts, saving a finished
// recording and the Movies page's list (Actions 38-42 and 70). A recording
// is never dropped silently: every way out of it saves it first, and a
// movie whose save failed stays with the shell for Stop Recording (and the
// shutdown) to try again.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "state/movie.h"

class AppUI;
class Genesis;
struct FrameStepState;
struct InputRecord;
struct PointerRecord;
struct SessionRecord;
struct SessionScene;
namespace StoragePaths {
struct Resolved;
}

// A finished recording that could not be written, with the path it was for.
struct UnsavedMovie {
  movie::Movie movie;
  std::filesystem::path path;
};

// The input movies of the session: the recorder, the playback, the
// recordings not yet written and the start-up's requests.
struct MovieRecord {
  movie::MovieRecorder recorder;
  struct Playback {
    bool active = false;
    movie::Movie movie;
    std::string path;
  } playback;
  std::string recordingPath;          // where the recording goes when it stops
  int32_t lastRecordedFrame = 0;      // the recording's newest frame
  std::vector<UnsavedMovie> unsaved;  // recordings whose save failed, oldest first
  // GENESIS_RECORD_MOVIE and GENESIS_PLAY_MOVIE: the start-up media's movie.
  std::string recordEnv, playEnv;
};

// What the movie engine works on besides its record: the console it films,
// the interface, the session and the movies folder, the frame counter the
// movies follow and the live input a stop releases.
struct MovieScene {
  MovieRecord& movies;
  Genesis& console;
  AppUI& ui;
  const SessionRecord& session;
  const StoragePaths::Resolved& storage;
  FrameStepState& frameStep;
  InputRecord& input;
  PointerRecord& pointer;
};

// Stops recording and playback. A recording is saved first; `reason` (null
// reads "timeline reset") goes into the printed lines and, with `toast`, the
// status line. Idle or not, the live input is reset and the movie frame
// counter takes the console's.
void stopMovie(const MovieScene& scene, const char* reason, bool toast);
// Power-on reload, then recording into `path`; false when refused or the
// reload failed. A recording in progress is saved first.
bool startMovieRecording(const SessionScene& scene, const std::string& path);
// Loads the file, stops any movie, power-on reload, then playback; a movie
// of other media plays with a warning.
bool startMoviePlayback(const SessionScene& scene, const std::string& path);
// After every emulated frame: playback ends once the movie's last change ran.
void finishMoviePlaybackAtEnd(const MovieScene& scene);
// The frame loop's recording step for frame `frame` with port 1's applied
// mask. A frame number seen again (a replay after a step back) replaces what
// was recorded from it on, so the changes keep rising.
void recordMovieFrame(MovieRecord& movies, int32_t frame, uint16_t mask);
// The rewind timeline made `presentFrame` the present while recording.
void cutBackMovieRecording(MovieRecord& movies, int32_t presentFrame);

// The packed checks of automatic recording (byte 0 lowest: setting, media,
// not lock-on, a free file name, then recording, playing and the two
// environment variables) and whether they let it start.
uint64_t checkAutoRecordMovie(const MovieRecord& movies, const Genesis& console, const SessionRecord& session,
                              bool autoRecordSetting, const StoragePaths::Resolved& storage);
constexpr bool autoRecordApplies(uint64_t checks) {
  return (checks & 0xFFFFFFFFull) == 0x01010101ull && (checks >> 32) == 0;
}
void startAutoRecordMovie(const SessionScene& scene);

// Ends the recording and writes it; false when nothing was written. A taken
// name moves on to the next free numbered one; a failed write keeps the movie
// in the shell's unsaved list.
bool saveRecordedMovie(MovieRecord& movies, AppUI& ui);
// Another try for the oldest unsaved movie, under a fresh time-stamped name
// in its folder.
bool retryUnsavedMovie(MovieRecord& movies, AppUI& ui);
// The shutdown's last try for every unsaved movie.
void retryAllUnsavedMovies(MovieRecord& movies, AppUI& ui);
// The Movies page's cards of the running media and the engine's two flags.
void refreshMovieList(AppUI& ui, const MovieRecord& movies, const Genesis& console,
                      const SessionRecord& session, const StoragePaths::Resolved& storage);

// "m:ss" at 50 frames a second for "PAL", else 60; minutes are not wrapped.
std::string formatMovieDurationText(int frames, const std::string& video);
// Digits grouped by "," in threes; empty for a negative count.
std::string formatMovieStatCount(int count);
// `path` when free, else the same name with "-01" .. "-9999" before its
// extension (the numbering of movie::timestampedMoviePath); empty when every
// name is taken or a check fails.
std::filesystem::path nextFreeMoviePath(const std::filesystem::path& path);
