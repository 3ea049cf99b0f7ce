/*
 * Gives benchmarks a scratch folder, whole-file reads and audio tools driven through the shell.
 * soxTrack makes a WAV by way of run, while audioTrackFiles only builds the encoding commands,
 * which the caller runs once the WAV exists. Paths go through quoted before they join a command;
 * the sound and option texts go in as they are, so the shell splits them into separate arguments.
 */
#include "tests/support/bench_support.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace zudarodi::bench {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& name) {
  std::string pattern = (fs::temp_directory_path() / (name + "_XXXXXX")).string();
  // mkdtemp replaces the six X characters in place, so pattern must be writable and holds the real
  // folder name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder " + pattern);
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing, since an exception leaving
  // a destructor would end the program.
  fs::remove_all(path_, ignored);
}

std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string quoted(const fs::path& path) {
  std::string word = "'";
  for (const char c : path.string()) {
    // A single-quoted shell word cannot contain a single quote, so the word is closed, an escaped
    // quote added and the word reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      word += "'\\''";
    else
      word += c;
  }
  return word + "'";
}

bool run(const std::string& command, ToolOutput output) {
  const char* redirect = output == ToolOutput::Discarded ? " >/dev/null 2>&1" : " >/dev/null";
  // The redirect is appended to the text, so in a list joined with semicolons it covers only the
  // last command.
  return std::system((command + redirect).c_str()) == 0;
}

bool soxTrack(const fs::path& wav, double seconds, const std::string& sound) {
  return run("sox -r 44100 -n -r 44100 -c 2 -b 16 " + quoted(wav) + " synth " + std::to_string(seconds) +
             " " + sound);
}

std::vector<AudioTrackFile> audioTrackFiles(const fs::path& wav, const std::string& oggencOptions,
                                            const std::string& lameOptions) {
  // Swaps the extension and drops the folder: track.wav gives track.flac. The commands add dir
  // back.
  const auto beside = [&](const char* extension) { return wav.stem().string() + extension; };
  const auto options = [](const std::string& o) { return o.empty() ? o : o + " "; };
  const fs::path dir = wav.parent_path();
  return {
      {"WAV", wav.filename().string(), "WAVE", ""},
      {"FLAC", beside(".flac"), "FLAC",
       "flac --silent -f -o " + quoted(dir / beside(".flac")) + " " + quoted(wav)},
      {"Ogg Vorbis", beside(".ogg"), "OGG",
       "oggenc -Q " + options(oggencOptions) + "-o " + quoted(dir / beside(".ogg")) + " " + quoted(wav)},
      {"MP3", beside(".mp3"), "MP3",
       "lame --quiet " + options(lameOptions) + quoted(wav) + " " + quoted(dir / beside(".mp3"))},
  };
}

}  // namespace zudarodi::bench
