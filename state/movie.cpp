/*
 * Records controller button masks by frame, turns such movies into text and back, and finds where
 * to keep them. A movie stores a mask only where it changes, in rising frame order: the recorder
 * relies on frames arriving that way, the parser refuses another order, and the lookup searches by
 * it. Loading reads a file of bounded size and parses it; saving checks the target, serializes and
 * hands the text to the atomic writer with replacement turned off. Failures come back as empty
 * results or false, with a message where the caller passed an error string.
 */
#include "state/movie.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <unordered_map>

#include "config/storage_paths.h"
#include "config/user_file.h"
#include "media/sha1.h"

namespace fs = std::filesystem;

namespace movie {
namespace {

// A letter's position is its bit in the mask: U is bit 0, A is bit 4, M is bit 11. Reordering the
// letters would change what existing movie files mean.
constexpr std::string_view kButtonLetters = "UDLRABCSXYZM";
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

void setError(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
}

// The result is a view into the caller's text and lasts only as long as that text does.
std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

// A whole decimal integer: an optional minus sign, digits, nothing else.
std::optional<int32_t> parseWholeInt(std::string_view text) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  int32_t value = 0;
  // A number beyond 32 bits comes back as an error, and the end test refuses leftovers such as
  // "5x".
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

uint16_t maskAtFrame(const Movie& movie, int32_t frame) {
  // Changes are sorted: the last one at or before the frame rules.
  const auto& changes = movie.changes;
  // Entries before low are at or before the frame, entries from high on are after it. With changes
  // at 1, 10 and 20, frame 15 ends with low at 2, so the entry for frame 10 applies.
  size_t low = 0, high = changes.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (changes[mid].frame <= frame) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  // Before the first change no button is held.
  return low == 0 ? uint16_t(0) : changes[low - 1].mask;
}

// Parsed movies start at frame 1, so for them 0 can only mean that there are no changes.
int32_t lastChangeFrame(const Movie& movie) {
  return movie.changes.empty() ? 0 : movie.changes.back().frame;
}

void MovieRecorder::start(const Header& header) {
  movie = Movie{};
  movie.header = header;
  // With no previous mask, the first frame is stored even when no button is down.
  has_last_mask = false;
  recording = true;
}

// Stopping throws the recorded movie away, so it has to be saved or copied before this call.
void MovieRecorder::stop() {
  movie = Movie{};
  recording = false;
}

// Stores an entry only when the mask differs from the last one. Frames must be passed in rising
// order, since they are appended without a check and the parser refuses a file where they do not
// increase.
void MovieRecorder::recordFrame(int32_t frame, uint16_t mask) {
  if (!recording) return;
  if (has_last_mask && mask == last_mask) return;
  movie.changes.push_back({frame, mask});
  last_mask = mask;
  has_last_mask = true;
}

// Drops the changes after presentFrame, so that recording can go on from an earlier point. A
// change at presentFrame itself stays, so the next frame recorded must be a later one or the
// frames would no longer increase.
void MovieRecorder::cutBack(int32_t presentFrame) {
  auto& changes = movie.changes;
  while (!changes.empty() && changes.back().frame > presentFrame) changes.pop_back();
  last_mask = changes.empty() ? uint16_t(0) : changes.back().mask;
  // Makes the next recorded frame store its mask even if it equals the one still in force.
  has_last_mask = false;
}

// Order and repeats do not matter, as each letter only sets its bit: "AU" and "UA" both give 0x11.
// Lowercase letters are refused, and empty text is a valid mask of 0, meaning that the buttons are
// released.
std::optional<uint16_t> parseButtonMask(std::string_view letters, std::string* error) {
  uint16_t mask = 0;
  for (const char c : letters) {
    if (kWhiteSpace.find(c) != std::string_view::npos) continue;
    const size_t bit = kButtonLetters.find(c);
    if (bit == std::string_view::npos) {
      setError(error, std::string("invalid button letter: ") + c);
      return std::nullopt;
    }
    mask = uint16_t(mask | (1u << bit));
  }
  return mask;
}

std::string formatButtonMask(uint16_t mask) {
  std::string letters;
  // Letters come out in bit order, so 0x11 gives "UA". Bits 12 to 15 have no letter and are left
  // out.
  for (size_t bit = 0; bit < kButtonLetters.size(); ++bit) {
    if ((mask >> bit) & 1u) letters += kButtonLetters[bit];
  }
  return letters;
}

// Reads line by line in two phases, header fields and then frame lines, and checks the header as a
// whole only after the last line. That lets the fields come in any order and the version line
// stand after some of them.
std::optional<Movie> parseMovieText(std::string_view text, std::string* error) {
  bool versionSeen = false;
  bool frameSection = false;
  std::unordered_map<std::string, std::string> keys;
  std::vector<StateChange> changes;

  size_t lineNumber = 0;
  size_t position = 0;
  // The last line may lack a line end. Its end is then the text's size, which moves position one
  // past it and stops the loop.
  while (position <= text.size()) {
    size_t end = text.find('\n', position);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(position, end - position);
    position = end + 1;
    ++lineNumber;

    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (line.empty()) {
      // The blank line after the header starts the frames. Blank lines before the version line or
      // before the first field have no effect.
      if (versionSeen && !keys.empty()) frameSection = true;
      continue;
    }
    if (line.front() == '#') {
      // Comment lines are skipped unless they name a movie version other than the supported one.
      if (line == kVersionLine) {
        versionSeen = true;
      } else if (line.find("genesis-movie-") != std::string_view::npos) {
        setError(error, "unsupported movie version");
        return std::nullopt;
      }
      continue;
    }

    const size_t colon = line.find(':');
    const size_t equals = line.find('=');
    // A header value may contain a colon: "rom_name=Game: Two" has its equals sign first and stays
    // a header line. Once the frames have begun, a line with a colon is a frame line whatever else
    // it holds.
    const bool frameLine = colon != std::string_view::npos &&
                           (equals == std::string_view::npos || frameSection || colon < equals);
    if (!frameLine) {
      if (frameSection) {
        setError(error, "malformed state line " + std::to_string(lineNumber));
        return std::nullopt;
      }
      if (equals == std::string_view::npos) {
        setError(error, "malformed header line " + std::to_string(lineNumber));
        return std::nullopt;
      }
      // The split is at the first equals sign, so the value may hold more of them. A repeated
      // field replaces the earlier one.
      keys[std::string(trim(line.substr(0, equals)))] = std::string(trim(line.substr(equals + 1)));
      continue;
    }

    const auto frame = parseWholeInt(trim(line.substr(0, colon)));
    if (!frame || *frame < 1) {
      setError(error, "invalid frame on line " + std::to_string(lineNumber));
      return std::nullopt;
    }
    // The message for a bad letter is set inside the call, so none is added here.
    const auto mask = parseButtonMask(trim(line.substr(colon + 1)), error);
    if (!mask) return std::nullopt;
    changes.push_back({*frame, *mask});
    // The first frame line ends the header even if no blank line came before it.
    frameSection = true;
  }

  if (!versionSeen) {
    setError(error, "missing # genesis-movie-v1 header");
    return std::nullopt;
  }
  // Only presence is required here; an empty value passes unless one of the checks below needs a
  // certain text.
  for (const char* key :
       {"rom_name", "rom_sha1", "video", "start", "frame_base", "input_semantics", "controllers"}) {
    if (!keys.contains(key)) {
      setError(error, std::string("missing header field: ") + key);
      return std::nullopt;
    }
  }
  if (keys["start"] != "cold_boot") {
    setError(error, "unsupported start mode: " + keys["start"]);
    return std::nullopt;
  }
  if (keys["input_semantics"] != "state_changes") {
    setError(error, "unsupported input_semantics: " + keys["input_semantics"]);
    return std::nullopt;
  }
  // Compared as a number, so "01" is accepted as well.
  const auto frameBase = parseWholeInt(keys["frame_base"]);
  if (!frameBase || *frameBase != 1) {
    setError(error, "unsupported frame_base: " + keys["frame_base"]);
    return std::nullopt;
  }
  // Two entries for one frame are refused too. The binary search in maskAtFrame depends on this
  // order.
  for (size_t i = 1; i < changes.size(); ++i) {
    if (changes[i].frame <= changes[i - 1].frame) {
      setError(error, "state-change frames must increase");
      return std::nullopt;
    }
  }

  Movie movie;
  movie.header.rom_name = std::move(keys["rom_name"]);
  movie.header.rom_sha1 = std::move(keys["rom_sha1"]);
  movie.header.video = std::move(keys["video"]);
  movie.header.start = std::move(keys["start"]);
  movie.header.frame_base = 1;
  movie.header.input_semantics = std::move(keys["input_semantics"]);
  movie.header.controllers = std::move(keys["controllers"]);
  movie.changes = std::move(changes);
  return movie;
}

// The size limit is applied while reading, so an oversized file is refused before its text reaches
// the parser.
std::optional<Movie> loadMovieFile(const fs::path& path, std::string* error) {
  std::string text;
  switch (UserFile::readRegularFile(path, kMaxMovieFileBytes, text)) {
    case UserFile::ReadStatus::Ok: return parseMovieText(text, error);
    case UserFile::ReadStatus::TooLarge: setError(error, "movie file is too large: " + path.string()); break;
    case UserFile::ReadStatus::NotOpened:
    case UserFile::ReadStatus::NotRead: setError(error, "failed to open movie: " + path.string()); break;
  }
  return std::nullopt;
}

std::string serializeMovieText(const Movie& movie) {
  const Header& h = movie.header;
  std::string text;
  // Only an estimate to save reallocations; a longer text still grows as needed.
  text.reserve(160 + movie.changes.size() * 12);
  text += kVersionLine;
  text += "\nrom_name=" + h.rom_name;
  text += "\nrom_sha1=" + h.rom_sha1;
  text += "\nvideo=" + h.video;
  text += "\nstart=" + h.start;
  text += "\nframe_base=" + std::to_string(h.frame_base);
  text += "\ninput_semantics=" + h.input_semantics;
  text += "\ncontrollers=" + h.controllers;
  // The second line end leaves the blank line by which the parser ends the header.
  text += "\n\n";
  for (const StateChange& change : movie.changes) {
    text += std::to_string(change.frame);
    text += ':';
    text += formatButtonMask(change.mask);
    text += '\n';
  }
  return text;
}

bool saveMovieFile(const fs::path& path, const Movie& movie, std::string* error) {
  const std::string target = path.string();
  // A bare file name has no parent and goes to the current folder, so there is nothing to create.
  if (path.has_parent_path()) {
    std::string reason;
    if (!StoragePaths::ensureDirectoryForUse(path.parent_path(), &reason)) {
      setError(error, "Movie save failed: " + reason);
      return false;
    }
  }
  // A movie never replaces another file.
  std::error_code ec;
  // The link itself is examined, so a link to nowhere also counts as taken. Only a definite "not
  // found" lets the save go on; a failed check yields another type and is refused.
  const fs::file_status existing = fs::symlink_status(path, ec);
  if (existing.type() != fs::file_type::not_found) {
    setError(error, "Movie save failed: output path already exists or cannot be checked: " + target);
    return false;
  }

  std::string reason;
  UserFile::WriteFailure failure;
  // Replace::Never repeats the rule at the moment of writing, since a file can appear after the
  // check above.
  if (UserFile::writeAtomically(path, serializeMovieText(movie), &reason, UserFile::Replace::Never, &failure))
    return true;
  const std::string temporary = UserFile::temporaryPath(path).string();
  const std::string system = failure.system.empty() ? std::string() : ": " + failure.system;
  using Stage = UserFile::WriteFailure::Stage;
  switch (failure.stage) {
    // The writer's own refusals (the target appeared meanwhile, or is the
    // loaded ROM) say what they found.
    case Stage::Target:
      // No system text together with this exact reason means that the target appeared after the
      // early check, so the user gets the same message as there.
      setError(error, failure.system.empty() && reason == target + " already exists"
                          ? "Movie save failed: output path already exists or cannot be checked: " + target
                          : "Movie save failed: " + reason);
      break;
    case Stage::Open:
      setError(error, "Movie save failed: could not open temporary file " + temporary + system);
      break;
    // The sync is the flush that goes with the write.
    case Stage::Write:
    case Stage::Sync:
      setError(error, "Movie save failed: write failed for temporary file " + temporary + system);
      break;
    case Stage::Replace:
      setError(error, "Movie save failed: could not rename " + temporary + " to " + target + system);
      break;
  }
  return false;
}

// Hashes the file in blocks of 4096 bytes, so its size does not affect the memory used. Once
// fdopen succeeds the stream owns the descriptor and fclose closes it; if fdopen fails the
// descriptor is closed by hand.
std::optional<std::string> sha1File(const fs::path& path, std::string* error) {
  uint64_t size = 0;
  UserFile::ReadStatus status;
  const int fd = UserFile::openRegularForReading(path, UINT64_MAX, size, status);
  std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "rb");
  if (file == nullptr) {
    if (fd >= 0) ::close(fd);
    setError(error, "failed to open file for SHA-1: " + path.string());
    return std::nullopt;
  }
  Sha1 sha1;
  uint8_t buffer[4096];
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, file);
    sha1.update(std::span<const uint8_t>(buffer, got));
    // A short block means the end or an error, which ferror tells apart afterwards. A file of 8192
    // bytes takes a third read that returns nothing.
    if (got < sizeof buffer) break;
  }
  // Has to be asked before fclose, after which the stream may not be used.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    setError(error, "failed to read file for SHA-1: " + path.string());
    return std::nullopt;
  }
  return sha1.finish();
}

// The folder is named by the ROM's file name without its extension, so ROMs that differ only in
// folder or extension share one.
fs::path movieDirectoryForRom(const fs::path& moviesDir, const fs::path& romPath) {
  return moviesDir / romPath.stem();
}

// Creates the ROM's movie folder and returns a free name in it, or an empty path on failure. The
// name is not reserved, so another file can still take it before the save.
fs::path uniqueMoviePath(const fs::path& moviesDir, const fs::path& romPath, const std::string& stamp) {
  const fs::path folder = movieDirectoryForRom(moviesDir, romPath);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec) || ec) return {};

  // True when the name is free, false when taken, nothing on an error.
  const auto isFree = [&](const fs::path& candidate) -> std::optional<bool> {
    std::error_code statusError;
    const fs::file_status status = fs::symlink_status(candidate, statusError);
    if (status.type() == fs::file_type::not_found) return true;
    if (statusError) return std::nullopt;
    return false;
  };

  fs::path candidate = folder / (stamp + kFileExtension);
  for (int number = 0; number <= 9999; ++number) {
    if (number > 0) {
      char suffix[16];
      // Two digits are the minimum width: the names run from "-01" through "-99" and "-100" to
      // "-9999", which fits the buffer.
      std::snprintf(suffix, sizeof suffix, "-%02d", number);
      candidate = folder / (stamp + suffix + kFileExtension);
    }
    const auto free = isFree(candidate);
    // An error ends the search, because it would probably meet the next names as well.
    if (!free) return {};
    if (*free) return candidate;
  }
  return {};
}

// The stamp counts whole seconds of local time, so two movies can get the same one; the number
// added by uniqueMoviePath then tells them apart.
fs::path timestampedMoviePath(const fs::path& moviesDir, const fs::path& romPath) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return {};
  char stamp[32];
  if (std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local) == 0) return {};
  return uniqueMoviePath(moviesDir, romPath, stamp);
}

std::vector<fs::path> listMovieFilesForRom(const fs::path& moviesDir, const fs::path& romPath) {
  std::vector<fs::path> files;
  const fs::path folder = movieDirectoryForRom(moviesDir, romPath);
  std::error_code ec;
  // A ROM without a movie folder simply has no movies, so the list is empty and no error is
  // raised.
  if (!fs::is_directory(folder, ec)) return files;
  fs::directory_iterator it(folder, ec);
  // The error-code forms do not throw. A failure part way ends the loop and returns what was found
  // until then.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError) && it->path().extension() == kFileExtension)
      files.push_back(it->path());
  }
  // Directory order is unspecified, so the paths are sorted; stamped names then run from old to
  // new. Within one second the numbered names come before the plain one, as '-' sorts before '.'.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace movie
