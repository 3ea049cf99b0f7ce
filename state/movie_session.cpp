/*
 * Ties the recorder and the movie being played to the frame loop. runMovieFrame asks the session
 * for the mask of the coming frame, writes it to the console, runs the frame and then lets
 * playback end. The recorder and the playback share this one path, and starting either drops the
 * other, so a playing movie is not recorded again. A finished recording passes through the list of
 * unsaved movies on its way to disk and leaves it once the write has succeeded.
 */
#include "state/movie_session.h"

#include <utility>

#include "machine/genesis.h"

namespace fs = std::filesystem;

namespace movie {

Header makeRecordingHeader(const fs::path& romPath, const std::string& identity, bool pal) {
  Header header;
  header.rom_name = romPath.filename().string();
  header.rom_sha1 = identity.empty() ? "unknown" : identity;
  header.video = pal ? "PAL" : "NTSC";
  return header;
}

std::string mediaIdentity(const Genesis& console) {
  return console.cartridge.romSha1.empty() ? std::string("unknown") : console.cartridge.romSha1;
}

bool identityMatches(const std::string& movieSha1, const std::string& actualSha1) {
  return movieSha1 == "unknown" || actualSha1 == "unknown" || movieSha1 == actualSha1;
}

void MovieSession::beginRecording(const Header& header, fs::path outputPath) {
  stopPlayback();
  recorder_.start(header);
  recordingPath_ = std::move(outputPath);
  lastRecordedFrame_ = 0;
}

void MovieSession::beginPlayback(Movie movie, fs::path path) {
  discardRecording();
  playback_ = std::move(movie);
  playbackPath_ = std::move(path);
  playing_ = true;
}

void MovieSession::stopPlayback() {
  playing_ = false;
  playback_ = Movie{};
  playbackPath_.clear();
}

void MovieSession::discardRecording() {
  recorder_.stop();
  recorder_.has_last_mask = false;
  recorder_.last_mask = 0;
  recordingPath_.clear();
  lastRecordedFrame_ = 0;
}

uint16_t MovieSession::inputForFrame(int32_t frame, uint16_t liveMask) {
  // The live mask is cut to the twelve button bits, so stray higher bits cannot reach the recorder
  // and count as a change.
  const uint16_t mask = playing_ ? maskAtFrame(playback_, frame) : uint16_t(liveMask & 0x0FFF);
  if (recorder_.recording) {
    // A frame number seen again (a frame that did not run, a re-run) replaces
    // what was recorded from it on: the changes must keep increasing.
    if (frame <= lastRecordedFrame_) recorder_.cutBack(frame - 1);
    recorder_.recordFrame(frame, mask);
    lastRecordedFrame_ = frame;
  }
  return mask;
}

bool MovieSession::finishPlaybackAt(int32_t frameCounter) {
  // A movie whose last change is on frame 300 still gets that frame run with its mask, since the
  // check comes after the frame. Without changes the last frame is 0, so playback ends at the
  // first check.
  if (!playing_ || frameCounter < lastChangeFrame(playback_)) return false;
  stopPlayback();
  return true;
}

void MovieSession::cutBack(int32_t presentFrame) {
  if (!recorder_.recording) return;
  recorder_.cutBack(presentFrame);
  // Lowered along with the recorder, so that presentFrame + 1 counts as new and a save right after
  // the rewind does not close the movie on a frame that was cut.
  if (lastRecordedFrame_ > presentFrame) lastRecordedFrame_ = presentFrame;
}

bool MovieSession::saveRecording(std::string* message) {
  if (!recorder_.recording) return false;
  // Movie, path and last frame are copied first because discardRecording clears them.
  Movie movie = recorder_.movie;
  const fs::path path = recordingPath_;
  const int32_t lastFrame = lastRecordedFrame_;
  discardRecording();
  // Playback ends on the last change and releases everything, so without a
  // closing change a movie would lose its tail and any button held to the end.
  if (!movie.changes.empty() && lastFrame > movie.changes.back().frame) {
    // With the last change on frame 100 and recording up to 160, this adds frame 160 with the mask
    // of frame 100.
    movie.changes.push_back({lastFrame, movie.changes.back().mask});
  }
  if (path.empty()) {
    if (message != nullptr) *message = "Movie recording discarded: no output path";
    return false;
  }
  // Listed before the write, so a failed save leaves the movie where saveUnsavedMovie finds it.
  unsaved_.push_back(std::move(movie));
  return saveKept(unsaved_.size() - 1, path, message);
}

bool MovieSession::saveUnsavedMovie(const fs::path& path, std::string* message) {
  if (unsaved_.empty()) return false;
  return saveKept(0, path, message);
}

bool MovieSession::saveKept(size_t index, const fs::path& path, std::string* message) {
  std::string error;
  if (!saveMovieFile(path, unsaved_[index], &error)) {
    if (message != nullptr) *message = error + " (the movie is kept until it is saved)";
    return false;
  }
  unsaved_.erase(unsaved_.begin() + std::ptrdiff_t(index));
  if (message != nullptr) *message = "Movie saved: " + path.string();
  return true;
}

void applyPlayer1Mask(Genesis& console, uint16_t mask) {
  for (int button = 0; button < 12; ++button) console.setButton(0, button, ((mask >> button) & 1u) != 0);
}

bool runMovieFrame(Genesis& console, MovieSession& session, uint16_t liveMask) {
  // The number comes from the console's counter, so if a frame did not advance it, the same number
  // is asked for again and inputForFrame cuts back.
  const int32_t frame = console.frameCount + 1;
  applyPlayer1Mask(console, session.inputForFrame(frame, liveMask));
  console.runFrame();
  if (!session.finishPlaybackAt(console.frameCount)) return false;
  for (int port = 0; port < 2; ++port) {
    for (int button = 0; button < 12; ++button) console.setButton(port, button, false);
  }
  return true;
}

}  // namespace movie
