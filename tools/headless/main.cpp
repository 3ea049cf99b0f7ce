// zudarodi-headless: loads a ROM into the console, runs N frames and prints
// `frames=N video=<hash> audio=<hash>` so that tests and benchmarks can drive
// the emulator without a window.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "addons/mcd/mcd_bios.h"
#include "addons/mcd/mcd_disc_archive.h"
#include "config/config_dir.h"
#include "config/run_folder.h"
#include "config/user_file.h"
#include "cpu/debug_mode.h"
#include "cpu/thread_cpu_time.h"
#include "machine/genesis.h"
#include "session/state_slots.h"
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

constexpr uint64_t kMaxInputScriptBytes = 64u << 20;

// Every error line goes through here: it quotes paths and texts from the
// user, whose control bytes must not reach the terminal raw.
void printError(const std::string& text) {
  std::fprintf(stderr, "%s\n", UserFile::printable(text).c_str());
}

// Input script: one change per line, "<frame> <port> <mask>", the mask in hex
// with bit i = console button i held (0 Up .. 7 Start, 8 X .. 11 Mode); it
// holds from that frame on. '#' starts a comment.
bool loadInputScript(const std::string& path, std::multimap<uint64_t, std::pair<int, unsigned>>& out,
                     std::string& error) {
  // A folder or a FIFO is no script (a folder would read as an empty one).
  std::string text;
  if (UserFile::readRegularFile(path, kMaxInputScriptBytes, text) != UserFile::ReadStatus::Ok) {
    error = "cannot open input script " + path;
    return false;
  }
  std::istringstream in(std::move(text));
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

// Both outputs go through the user-file rule: a mistyped --ppm or --wav
// naming the ROM, a folder or a read-only file is refused, not clobbered.
// The picture the desktop program hands to its renderer: all 320 columns (an
// H32 picture keeps its side bars) and the active lines as rows, 240 for a
// PAL frame of 224, doubled in interlace modes 1 and 3.
bool writePpm(const std::string& path, const Genesis::FramePicture& picture, int rows, std::string& error) {
  const int width = picture.stride;
  const int height = std::min(rows, picture.rows);
  std::string out = "P6\n" + std::to_string(width) + ' ' + std::to_string(height) + "\n255\n";
  out.reserve(out.size() + size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t c = picture.pixels[size_t(y) * size_t(picture.stride) + size_t(x)];
      out += char(uint8_t(c >> 16));
      out += char(uint8_t(c >> 8));
      out += char(uint8_t(c));
    }
  }
  return UserFile::writeAtomically(path, out, &error);
}

void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char(uint8_t(v >> (8 * i)));
}
void put16(std::string& out, uint16_t v) {
  out += char(uint8_t(v));
  out += char(uint8_t(v >> 8));
}

bool writeWav(const std::string& path, const std::vector<int16_t>& samples, int rate, std::string& error) {
  const uint32_t bytes = uint32_t(samples.size() * 2);
  std::string out;
  out.reserve(44 + bytes);
  out += "RIFF";
  put32(out, 36 + bytes);
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);
  put16(out, 2);
  put32(out, uint32_t(rate));
  put32(out, uint32_t(rate) * 4);
  put16(out, 4);
  put16(out, 16);
  out += "data";
  put32(out, bytes);
  for (int16_t s : samples) put16(out, uint16_t(s));
  return UserFile::writeAtomically(path, out, &error);
}

// The KDebug messages, then how many events each log has seen.
void printDebuggerLogs(const Genesis& console) {
  for (const VDPDebugMessageSnapshot& m : console.kdebugMessages())
    std::printf("kdebug: \"%s\"%s\n", m.text.c_str(), m.truncated ? " (truncated)" : "");
  const Genesis::DebuggerLogTotals t = console.debuggerLogTotals();
  std::printf("logs: wait=%" PRIu64 " prefetch=%" PRIu64 " ym=%" PRIu64 " dma=%" PRIu64 " cram=%" PRIu64
              " writes=%" PRIu64 " dmasrc=%" PRIu64 "\n",
              t.waitStates, t.prefetchHazards, t.ymFaults, t.dmaBandwidth, t.cramContention, t.memoryWrites,
              t.dmaSources);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const auto options = headless::parseOptions(args, error);
  if (!options) {
    printError("error: " + error);
    std::fputs(headless::kUsage, stderr);
    return 1;
  }
  if (options->help) {
    std::fputs(headless::kUsage, stdout);
    return 0;
  }
  std::multimap<uint64_t, std::pair<int, unsigned>> input;
  if (!options->inputScript.empty() && !loadInputScript(options->inputScript, input, error)) {
    printError("error: " + error);
    return 1;
  }
  // A recording must not be lost at the end of a long run: its path is
  // checked before the run (the save still refuses a path that appears
  // meanwhile).
  if (!options->recordMoviePath.empty()) {
    std::error_code ec;
    if (std::filesystem::symlink_status(options->recordMoviePath, ec).type() !=
        std::filesystem::file_type::not_found) {
      printError("error: cannot record to " + options->recordMoviePath + ": the path already exists");
      return 1;
    }
  }

  // Before anything asks for the configuration folder (the disc cache).
  if (!options->configDir.empty()) configDirOverride = options->configDir;
  // Before the console: the switches read it once, on their first use.
  if (options->debug) zudarodi::g_debugMode = true;
  // A disc archive is extracted into a folder of the runner's own in the
  // cache, locked while it runs as the desktop program's is, so that a
  // program starting on the same configuration folder leaves it alone. It
  // outlives the console, which removes its extraction first.
  RunFolder discCacheFolder;
  if (!options->disc.empty() && isMcdDiscArchivePath(options->disc)) {
    std::string claimError;
    if (discCacheFolder.claim(mcdDiscArchiveSharedCache(), &claimError))
      setMcdDiscArchiveRunFolder(RunFolder::processFolderName());
    else
      refuseMcdDiscArchiveExtractions(claimError);
  }
  auto console = std::make_unique<Genesis>();
  // The runner presents no planes of its own; a state file carries them, so a
  // run that writes one keeps them as a window session would.
  if (!options->saveStatePath.empty())
    console->requestCapture(Genesis::CaptureConsumer::StateFiles, Genesis::CaptureRequest::all());
  if (!options->marsBiosDir.empty()) console->setMarsBiosDirectory(options->marsBiosDir);
  if (options->fast32x) console->fast32xEnabled = *options->fast32x;
  const bool megaCdRun = options->mcdBoot || options->mcdAttach || !options->disc.empty();
  if (megaCdRun) {
    console->setMcdBiosDirectory(options->mcdBiosPath);
    console->mcdRamCartKb = int(options->mcdRamCartKb);
    console->mcdModeOneAttach = options->mcdAttach;
    console->marsAttachForMcd = options->marsAttach;
    console->storagePaths.sram = options->sramDir;
  }
  std::optional<McdBiosRegion> region;
  if (options->mcdRegion == "us") region = McdBiosRegion::Usa;
  if (options->mcdRegion == "eu") region = McdBiosRegion::Europe;
  if (options->mcdRegion == "jp") region = McdBiosRegion::Japan;
  if (region) {
    console->mcdPreferredRegionSet = true;
    console->mcdPreferredRegion = *region;
  }
  const VideoStandardMode video = options->video == "pal"    ? VideoStandardMode::PAL
                                  : options->video == "ntsc" ? VideoStandardMode::NTSC
                                                             : VideoStandardMode::Auto;
  bool loaded = true;
  if (options->rom.empty() && !options->disc.empty()) {
    loaded = console->loadDiscAndBoot(options->disc, region, video);
  } else if (options->mcdBoot) {
    loaded = console->bootMcdBios(region, video);
  } else {
    if (!options->disc.empty()) loaded = console->loadMcdDisc(options->disc);
    if (loaded && !console->loadROM(options->rom.c_str())) {
      // A refused cartridge has already said why, on its "Error: " line of
      // standard output: this line names the file, after it, without
      // repeating the reason.
      std::fflush(stdout);
      printError("error: cannot load " + options->rom);
      return 1;
    }
    // A cartridge runs NTSC unless told otherwise, as the desktop program
    // runs it with the standard its header or the setting asks for.
    if (loaded && video != VideoStandardMode::Auto)
      console->setVideoStandard(video == VideoStandardMode::PAL ? VideoStandard::PAL : VideoStandard::NTSC);
  }
  if (!loaded) {
    printError("error: " + console->loadError);
    return 1;
  }
  if (megaCdRun) {
    static const char* const kRegions[] = {"Unclassified", "Japan", "Usa", "Europe"};
    const std::string disc = console->mcdDiscStorageStem.empty() ? "none" : console->mcdDiscStorageStem;
    std::printf("mcd: region=%s disc=%s stem=%s\n", kRegions[int(console->mcdBiosRegion) & 3], disc.c_str(),
                console->mcdStorageStem().c_str());
    const std::string warning = console->consumePersistentMemoryLoadWarning();
    if (!warning.empty()) printError("warning: " + warning);
  }
  for (int port = 0; port < 2; ++port) {
    console->setPortDevice(port, ioDeviceTypeFromConfig(options->portDevice[port].c_str()));
  }
  for (const std::string& code : options->cheats) {
    if (!console->cheats().addRawCheat(code, "", &error)) {
      printError("error: invalid --cheat '" + code + "': " + error);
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
      printError("error: cannot play " + options->moviePath + ": " + error);
      return 1;
    }
    if (!movie::identityMatches(played->header.rom_sha1, movie::mediaIdentity(*console)))
      std::fprintf(stderr, "warning: the movie was recorded with another ROM\n");
    const char* consoleVideo = console->isPal() ? "PAL" : "NTSC";
    if (!played->header.video.empty() && played->header.video != consoleVideo)
      printError("warning: the movie was recorded on " + played->header.video + ", this console runs " +
                 consoleVideo);
    frames = headless::movieRunFrames(*options, movie::lastChangeFrame(*played));
    if (!options->framesGiven && uint64_t(movie::lastChangeFrame(*played)) > frames)
      std::fprintf(stderr,
                   "warning: the movie's last change is at frame %d; running %" PRIu64
                   " frames (give --frames for more)\n",
                   movie::lastChangeFrame(*played), frames);
    movies.beginPlayback(std::move(*played), options->moviePath);
  } else if (!options->recordMoviePath.empty()) {
    movies.beginRecording(
        movie::makeRecordingHeader(options->rom, movie::mediaIdentity(*console), console->isPal()),
        options->recordMoviePath);
  }

  if (!options->loadStatePath.empty()) {
    std::string warning;
    if (!console_state::loadStateFile(*console, options->loadStatePath, &error, &warning)) {
      printError("error: cannot load state " + options->loadStatePath + ": " + error);
      return 1;
    }
    if (!warning.empty()) printError("warning: " + warning);
  }

  // On after the load and reset (a reset switches the logs off), so that
  // they see the whole run.
  if (options->debuggerLogs) console->setDebuggerInstrumentationEnabled(true);

  std::vector<int16_t> allAudio;
  Hash audioHash;
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = zudarodi::threadCpuSeconds();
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
      const std::span<const int16_t> audio = console->frameAudio();
      audioHash.add(audio.data(), audio.size_bytes());
      if (!options->wavPath.empty()) allAudio.insert(allAudio.end(), audio.begin(), audio.end());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: emulation stopped at frame %d, PC=%08X: %s\n", console->frameCount,
                 console->programCounter(), e.what());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpuSeconds = zudarodi::threadCpuSeconds() - cpuStart;

  if (movies.recording()) {
    std::string message;
    const bool saved = movies.saveRecording(&message);
    std::fprintf(saved ? stdout : stderr, "%s\n", UserFile::printable(message).c_str());
    if (!saved) return 1;
  }

  if (!options->saveStatePath.empty() &&
      !console_state::saveStateFile(*console, options->saveStatePath, &error)) {
    printError("error: cannot save state " + options->saveStatePath + ": " + error);
    return 1;
  }

  const Genesis::FramePicture picture = console->framePicture();
  if (!options->ppmPath.empty() && !writePpm(options->ppmPath, picture, console->outputRows(), error)) {
    printError("error: cannot write " + options->ppmPath + ": " + error);
    return 1;
  }
  if (!options->wavPath.empty() && !writeWav(options->wavPath, allAudio, console->audio.sampleRate, error)) {
    printError("error: cannot write " + options->wavPath + ": " + error);
    return 1;
  }

  Hash videoHash;
  videoHash.add(picture.pixels, size_t(picture.stride) * size_t(picture.rows) * sizeof(uint32_t));
  const Genesis::ProcessorStatus cpu = console->processorStatus();
  std::printf("pc=%08X sr=%04X halted=%d stopped=%d\n", cpu.pc, cpu.sr, int(cpu.halted), int(cpu.stopped));
  if (options->bench) {
    const double fps = seconds > 0 ? double(frames) / seconds : 0;
    const double rate = console->isPal() ? 49.70 : 59.92;
    // The thread's own CPU time too: on a shared machine the wall clock also
    // counts the time other processes hold the core.
    const double cpuFps = cpuSeconds > 0 ? double(frames) / cpuSeconds : 0;
    std::printf("fps=%.1f realtime=%.2f cpu_fps=%.1f cpu_realtime=%.2f\n", fps, fps / rate, cpuFps,
                cpuFps / rate);
  }
  if (megaCdRun && !options->sramDir.empty() && !console->savePersistentMemory(&error))
    printError("warning: " + error);
  if (options->debuggerLogs) printDebuggerLogs(*console);
  for (const uint32_t address : options->peeks)
    std::printf("peek %06X=%04X\n", unsigned(address), unsigned(console->peek16(address)));
  std::printf("frames=%" PRIu64 " video=%016" PRIx64 " audio=%016" PRIx64 "\n", frames, videoHash.value,
              audioHash.value);
  return 0;
}
