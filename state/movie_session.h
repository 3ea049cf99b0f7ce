#pragma once
// The movie side of a running session: one recorder and one playback at a
// time, the per-frame input step the frame loop calls, and saving with the
// promise that a finished recording is never silently lost. The session
// code reloads the media from power-on before `beginRecording` and
// `beginPlayback`; everything else here is bookkeeping on frame numbers
// (1 = the first frame after that reload).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "state/movie.h"

class Genesis;

namespace movie {

// The header of a new recording: the ROM's file name, the media identity
// ("unknown" when empty) and the video standard.
Header makeRecordingHeader(const std::filesystem::path& romPath, const std::string& identity, bool pal);
// The identity a movie records for the console's media: the cartridge's
// SHA-1, "unknown" without one.
std::string mediaIdentity(const Genesis& console);
// Whether a movie may be played on the media without a checksum warning:
// identical identities, or either one "unknown".
bool identityMatches(const std::string& movieSha1, const std::string& actualSha1);

class MovieSession {
 public:
  bool recording() const { return recorder_.recording; }
  bool playing() const { return playing_; }
  const MovieRecorder& recorder() const { return recorder_; }
  const Movie& playbackMovie() const { return playback_; }
  const std::filesystem::path& playbackPath() const { return playbackPath_; }
  const std::filesystem::path& recordingPath() const { return recordingPath_; }

  // Starts recording into `outputPath` (may be empty: nothing is written
  // then). Any playback stops.
  void beginRecording(const Header& header, std::filesystem::path outputPath);
  // Starts playing `movie`; any recording is dropped unsaved.
  void beginPlayback(Movie movie, std::filesystem::path path);
  void stopPlayback();
  // Drops the recording without saving it.
  void discardRecording();

  // Player 1's mask for frame `frame`: the movie's while playing, else
  // `liveMask`. While recording, the mask is recorded (the recording rule).
  uint16_t inputForFrame(int32_t frame, uint16_t liveMask);
  // After a frame: ends playback once `frameCounter` reached the movie's
  // last change. True when it just ended: the caller releases both ports and
  // tells the user "Movie playback finished".
  bool finishPlaybackAt(int32_t frameCounter);
  // The rewind timeline made `presentFrame` the present while recording.
  void cutBack(int32_t presentFrame);

  // Stops recording and writes the movie to the recording's output path.
  // The movie is closed with a change on the last recorded frame, so that it
  // plays for as long as it was recorded and with the buttons then held. On
  // failure the movie is kept in `unsavedMovies` for `saveUnsavedMovie`;
  // the message (success or failure) is the line to show.
  bool saveRecording(std::string* message);
  // Another try, to any path, for the oldest movie whose save failed.
  bool saveUnsavedMovie(const std::filesystem::path& path, std::string* message);
  const std::vector<Movie>& unsavedMovies() const { return unsaved_; }

 private:
  MovieRecorder recorder_;
  std::filesystem::path recordingPath_;
  int32_t lastRecordedFrame_ = 0;

  bool playing_ = false;
  Movie playback_;
  std::filesystem::path playbackPath_;

  std::vector<Movie> unsaved_;

  bool saveKept(size_t index, const std::filesystem::path& path, std::string* message);
};

// Writes all twelve buttons of the console's port 1 from `mask`.
void applyPlayer1Mask(Genesis& console, uint16_t mask);

// One emulated frame as the frame loop runs it: the frame number is the
// console's frame counter plus one; port 1 gets `inputForFrame`, then the
// console runs the frame, then playback may end (both ports released).
// `liveMask` is only applied when no movie plays; port 2 stays the caller's.
// True when playback ended after this frame.
bool runMovieFrame(Genesis& console, MovieSession& session, uint16_t liveMask);

}  // namespace movie
