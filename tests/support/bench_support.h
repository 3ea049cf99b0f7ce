#pragma once
// What the benchmarks share: a scratch folder of their own, files read whole,
// shell commands, and the command-line audio tools (sox for a track, flac,
// oggenc and lame to encode it). This thread's processor time, which the
// headless runner prints too, is read in cpu/thread_cpu_time.h.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zudarodi::bench {

// A fresh folder under the system's temporary folder, named `<name>_XXXXXX`
// so that runs side by side never share one, removed with everything in it
// when it goes out of scope. Throws std::runtime_error when it cannot be made.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The file's bytes; empty when it cannot be read.
std::vector<uint8_t> readFile(const std::filesystem::path& path);

// The path as one word of a shell command.
std::string quoted(const std::filesystem::path& path);

enum class ToolOutput { Discarded, ErrorsShown };

// Runs a shell command with its output discarded (and its error output,
// unless shown); true when it exits with status 0.
bool run(const std::string& command, ToolOutput output = ToolOutput::Discarded);

// A stereo 16-bit 44.1 kHz WAV of `seconds` from sox's synth effect
// (`sound` as "sine 440 gain -6"); false when sox is missing or fails.
bool soxTrack(const std::filesystem::path& wav, double seconds, const std::string& sound);

// One form of a track: the WAV itself, or an encoding of it beside it.
struct AudioTrackFile {
  const char* name;     // "Ogg Vorbis"
  std::string file;     // "track.ogg", in the WAV's folder
  const char* cueType;  // the cue sheet's file type ("WAVE", "FLAC", "OGG", "MP3")
  std::string encode;   // the command that makes it from the WAV; empty for the WAV
};

// The WAV, then the commands that encode it as FLAC (flac), Ogg Vorbis
// (oggenc, with `oggencOptions`) and MP3 (lame, with `lameOptions`).
std::vector<AudioTrackFile> audioTrackFiles(const std::filesystem::path& wav,
                                            const std::string& oggencOptions, const std::string& lameOptions);

}  // namespace zudarodi::bench
