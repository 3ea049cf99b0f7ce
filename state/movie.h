#pragma once
// Input movies: the player-1 buttons of a session that starts from a cold
// boot, kept as the frames on which the held set changed. The record, its
// ".gmovie" text format ("# genesis-movie-v1"), the recorder, and the file
// naming rules of the per-ROM movie folders. No threads, no global state;
// failures answer an empty result with a message.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movie {

inline constexpr const char* kVersionLine = "# genesis-movie-v1";
inline constexpr const char* kFileExtension = ".gmovie";

// From `frame` on (1 is the first frame after the cold boot), player 1 holds
// exactly the buttons of `mask` (bit i = console button i, U D L R A B C S X Y Z M).
struct StateChange {
  int32_t frame = 0;
  uint16_t mask = 0;

  bool operator==(const StateChange&) const = default;
};

struct Header {
  std::string rom_name;
  std::string rom_sha1;
  std::string video;
  std::string start = "cold_boot";
  int32_t frame_base = 1;
  std::string input_semantics = "state_changes";
  std::string controllers = "p1";

  bool operator==(const Header&) const = default;
};

struct Movie {
  Header header;
  std::vector<StateChange> changes;  // strictly increasing frames

  bool operator==(const Movie&) const = default;
};

// Player 1's mask for frame `frame`: that of the last change at or before it,
// 0 before the first change.
uint16_t maskAtFrame(const Movie& movie, int32_t frame);
// The frame of the last change, 0 for a movie without changes: playback ends
// once the frame counter reaches it.
int32_t lastChangeFrame(const Movie& movie);

struct MovieRecorder {
  Movie movie;
  bool recording = false;
  bool has_last_mask = false;
  uint16_t last_mask = 0;

  // Begins a fresh recording with a copy of `header`.
  void start(const Header& header);
  // Drops the recording; callers that keep it copy `movie` first.
  void stop();
  // The per-frame rule: appends (frame, mask) when no mask was recorded since
  // the start or the last cut, or when it differs from the last one. Does
  // nothing while not recording.
  void recordFrame(int32_t frame, uint16_t mask);
  // Makes `presentFrame` the last recorded frame (rewind while recording):
  // later changes go, and the next frame is recorded whatever it holds.
  void cutBack(int32_t presentFrame);
};

std::optional<uint16_t> parseButtonMask(std::string_view letters, std::string* error = nullptr);
std::string formatButtonMask(uint16_t mask);

std::optional<Movie> parseMovieText(std::string_view text, std::string* error = nullptr);
// Movie files are read whole; none this large is real (over three million
// changes, a change on every frame for more than fourteen hours).
inline constexpr uint64_t kMaxMovieFileBytes = 64u << 20;
// Regular files only (a FIFO or device is refused without blocking).
std::optional<Movie> loadMovieFile(const std::filesystem::path& path, std::string* error = nullptr);
std::string serializeMovieText(const Movie& movie);

// Writes the movie text to a new file through a temporary sibling and a
// rename; creates the folder when missing and never replaces an existing
// file. On failure `error` holds the whole line to show ("Movie save failed: ...").
bool saveMovieFile(const std::filesystem::path& path, const Movie& movie, std::string* error = nullptr);

// 40 lowercase hex digits of the file's SHA-1.
std::optional<std::string> sha1File(const std::filesystem::path& path, std::string* error = nullptr);

// <movies>/<ROM file name without its last extension>.
std::filesystem::path movieDirectoryForRom(const std::filesystem::path& moviesDir,
                                           const std::filesystem::path& romPath);
// A path in the ROM's movie folder (created when missing) named by the local
// time, "<YYYYmmdd-HHMMSS>.gmovie" or, when taken, with "-01" .. "-9999"
// added; empty when the folder cannot be made or every name is taken.
std::filesystem::path timestampedMoviePath(const std::filesystem::path& moviesDir,
                                           const std::filesystem::path& romPath);
// The same with the time stamp given (the base name before any suffix).
std::filesystem::path uniqueMoviePath(const std::filesystem::path& moviesDir,
                                      const std::filesystem::path& romPath, const std::string& stamp);
// The ".gmovie" regular files of the ROM's movie folder, sorted by path.
std::vector<std::filesystem::path> listMovieFilesForRom(const std::filesystem::path& moviesDir,
                                                        const std::filesystem::path& romPath);

}  // namespace movie
