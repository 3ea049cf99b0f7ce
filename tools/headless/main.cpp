// zudarodi-headless: loads a ROM into the console, runs N frames and prints
// `frames=N video=<hash> audio=<hash>` so that tests and benchmarks can drive
// the emulator without a window.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "machine/genesis.h"
#include "machine/session/state_slots.h"
#include "state/cheat_engine.h"
#include "state/movie.h"
#include "state/movie_session.h"
#include "state/state_console.h"
#include "tools/headless/headless_options.h"

namespace {

// FNV-1a, 64-bit: stable across runs and hosts.
struct Hash {
  uint64_t value = 0xCBF29CE484222325ull;
  void add(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) value = (value ^ p[i]) * 0x100000001B3ull;
  }
};

// Input script: one change per line, "<frame> <port> <mask>", the mask in hex
// with bit i = console button i held (0 Up .. 7 Start, 8 X .. 11 Mode); it
// holds from that frame on. '#' starts a comment.
bool loadInputScript(const std::string& path, std::multimap<uint64_t, std::pair<int, unsigned>>& out,
                     std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot open input script " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const auto hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream fields(line);
    uint64_t frame;
    int port;
    std::string mask;
    if (!(fields >> frame)) continue;
    unsigned bits = 0;
    bool parsed = (fields >> port >> mask) && port >= 0 && port <= 1 && !mask.empty();
    if (parsed) {
      const char* end = mask.data() + mask.size();
      const auto result = std::from_chars(mask.data(), end, bits, 16);
      parsed = result.ec == std::errc() && result.ptr == end && bits <= 0xFFF;
    }
    if (!parsed) {
      error =
          "input script line " + std::to_string(number) + ": expected <frame> <port 0|1> <hex mask 0-FFF>";
      return false;
    }
    out.emplace(frame, std::make_pair(port, bits));
  }
  return true;
}

bool writePpm(const std::string& path, const VDP& vdp) {
  const int width = vdp.activeWidth;
  const int height = vdp.activeLines;
  std::ofstream out(path, std::ios::binary);
  if (!out) return false;
  out << "P6\n" << width << ' ' << height << "\n255\n";
  std::vector<uint8_t> row(size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t c = vdp.colorPlane[size_t(y) * kOutputWidth + size_t(x)];
      row[size_t(x) * 3] = uint8_t(c >> 16);
      row[size_t(x) * 3 + 1] = uint8_t(c >> 8);
      row[size_t(x) * 3 + 2] = uint8_t(c);
    }
    out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
  }
  return bool(out);
}

void put32(std::ofstream& out, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  out.write(reinterpret_cast<const char*>(b), 4);
}
void put16(std::ofstream& out, uint16_t v) {
  const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  out.write(reinterpret_cast<const char*>(b), 2);
}

bool writeWav(const std::string& path, const std::vector<int16_t>& samples, int rate) {
  std::ofstream out(path, std::ios::binary);
  if (!out) return false;
  const uint32_t bytes = uint32_t(samples.size() * 2);
  out.write("RIFF", 4);
  put32(out, 36 + bytes);
  out.write("WAVEfmt ", 8);
  put32(out, 16);
  put16(out, 1);
  put16(out, 2);
  put32(out, uint32_t(rate));
  put32(out, uint32_t(rate) * 4);
  put16(out, 4);
  put16(out, 16);
  out.write("data", 4);
  put32(out, bytes);
  for (int16_t s : samples) put16(out, uint16_t(s));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const auto options = headless::parseOptions(args, error);
  if (!options) {
    std::fprintf(stderr, "error: %s\n%s", error.c_str(), headless::kUsage);
    return 1;
  }
  std::multimap<uint64_t, std::pair<int, unsigned>> input;
  if (!options->inputScript.empty() && !loadInputScript(options->inputScript, input, error)) {
    std::fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
  }

  auto console = std::make_unique<Genesis>();
  if (!console->loadROM(options->rom.c_str())) {
    std::fprintf(stderr, "error: cannot load %s: %s\n", options->rom.c_str(), console->loadError.c_str());
    return 1;
  }
  for (int port = 0; port < 2; ++port) {
    console->bus.setPortDevice(port, ioDeviceTypeFromConfig(options->portDevice[port].c_str()));
    console->applyLightgunCalibration(port);
  }
  for (const std::string& code : options->cheats) {
    if (!console->cheatEngine->addRawCheat(code, "", &error)) {
      std::fprintf(stderr, "error: invalid --cheat '%s': %s\n", code.c_str(), error.c_str());
      return 1;
    }
  }

  // Movies run from power-on, which the fresh load above is. Port 1 then
  // follows the movie (or is recorded from the script); port 2 stays scripted.
  movie::MovieSession movies;
  const bool movieInput = !options->moviePath.empty() || !options->recordMoviePath.empty();
  uint64_t frames = options->frames;
  if (!options->moviePath.empty()) {
    auto played = movie::loadMovieFile(options->moviePath, &error);
    if (!played) {
      std::fprintf(stderr, "error: cannot play %s: %s\n", options->moviePath.c_str(), error.c_str());
      return 1;
    }
    if (!movie::identityMatches(played->header.rom_sha1, movie::mediaIdentity(*console)))
      std::fprintf(stderr, "warning: the movie was recorded with another ROM\n");
    if (!options->framesGiven) frames = uint64_t(std::max<int32_t>(1, movie::lastChangeFrame(*played)));
    movies.beginPlayback(std::move(*played), options->moviePath);
  } else if (!options->recordMoviePath.empty()) {
    movies.beginRecording(
        movie::makeRecordingHeader(options->rom, movie::mediaIdentity(*console), console->vdp->isPal()),
        options->recordMoviePath);
  }

  if (!options->loadStatePath.empty() &&
      !console_state::loadStateFile(*console, options->loadStatePath, &error)) {
    std::fprintf(stderr, "error: cannot load state %s: %s\n", options->loadStatePath.c_str(), error.c_str());
    return 1;
  }

  std::vector<int16_t> allAudio;
  Hash audioHash;
  const auto start = std::chrono::steady_clock::now();
  try {
    unsigned port1Mask = 0;
    for (uint64_t frame = 0; frame < frames; ++frame) {
      auto [first, last] = input.equal_range(frame);
      for (auto it = first; it != last; ++it) {
        if (movieInput && it->second.first == 0) {
          port1Mask = it->second.second;
          continue;
        }
        for (int button = 0; button < 12; ++button)
          console->setButton(it->second.first, button, (it->second.second >> button) & 1);
      }
      if (movieInput)
        movie::runMovieFrame(*console, movies, uint16_t(port1Mask));
      else
        console->runFrame();
      const auto& audio = console->audio;
      audioHash.add(audio.frameAudioBuffer.data(), size_t(audio.frameAudioSampleCount) * sizeof(int16_t));
      if (!options->wavPath.empty())
        allAudio.insert(allAudio.end(), audio.frameAudioBuffer.begin(),
                        audio.frameAudioBuffer.begin() + audio.frameAudioSampleCount);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: emulation stopped at frame %d, PC=%08X: %s\n", console->frameCount,
                 console->m68k.pc, e.what());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (movies.recording()) {
    std::string message;
    const bool saved = movies.saveRecording(&message);
    std::fprintf(saved ? stdout : stderr, "%s\n", message.c_str());
    if (!saved) return 1;
  }

  if (!options->saveStatePath.empty() &&
      !console_state::saveStateFile(*console, options->saveStatePath, &error)) {
    std::fprintf(stderr, "error: cannot save state %s: %s\n", options->saveStatePath.c_str(), error.c_str());
    return 1;
  }

  if (!options->ppmPath.empty() && !writePpm(options->ppmPath, *console->vdp)) {
    std::fprintf(stderr, "error: cannot write %s\n", options->ppmPath.c_str());
    return 1;
  }
  if (!options->wavPath.empty() && !writeWav(options->wavPath, allAudio, console->audio.sampleRate)) {
    std::fprintf(stderr, "error: cannot write %s\n", options->wavPath.c_str());
    return 1;
  }

  Hash videoHash;
  videoHash.add(console->vdp->colorPlane.data(), console->vdp->colorPlane.size() * sizeof(uint32_t));
  std::printf("pc=%08X sr=%04X halted=%d stopped=%d\n", console->m68k.pc, console->m68k.sr,
              int(console->m68k.halted), int(console->m68k.stopped));
  if (options->bench) {
    const double fps = seconds > 0 ? double(frames) / seconds : 0;
    const double rate = console->vdp->isPal() ? 49.70 : 59.92;
    std::printf("fps=%.1f realtime=%.2f\n", fps, fps / rate);
  }
  std::printf("frames=%" PRIu64 " video=%016" PRIx64 " audio=%016" PRIx64 "\n", frames, videoHash.value,
              audioHash.value);
  return 0;
}
