#pragma once
// Records a scripted session into a movie file and plays it back in a fresh
// console, as the frame loop does; shared by the playback tests.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "machine/genesis.h"
#include "state/movie_session.h"

namespace movie_test {

struct Outcome {
  int frames = 0;
  uint64_t videoHash = 0xCBF29CE484222325ull;
  uint64_t audioHash = 0xCBF29CE484222325ull;
  uint32_t ramChecksum = 0;  // FNV-1a over all of work RAM
};

inline void mix(uint64_t& h, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
}

inline void finish(const Genesis& g, Outcome& out) {
  out.frames = g.frameCount;
  const Genesis::FramePicture frame = g.framePicture();
  mix(out.videoHash, frame.pixels, size_t(frame.stride) * frame.rows * sizeof(uint32_t));
  uint64_t ram = 0xCBF29CE484222325ull;
  mix(ram, g.bus.workRam.data(), g.bus.workRam.size());
  out.ramChecksum = uint32_t(ram ^ (ram >> 32));
}

// Scripted port-1 input: the mask of the last entry at or before the frame.
using Script = std::vector<movie::StateChange>;

// Runs `frames` frames of live scripted input while recording to `path`.
inline Outcome record(const std::function<std::unique_ptr<Genesis>()>& power, const Script& script,
                      int frames, const std::filesystem::path& path, std::string* message) {
  auto g = power();
  movie::MovieSession session;
  session.beginRecording(movie::makeRecordingHeader("test.bin", "unknown", false), path);
  movie::Movie scripted;
  scripted.changes = script;
  Outcome out;
  for (int f = 1; f <= frames; ++f) {
    movie::runMovieFrame(*g, session, movie::maskAtFrame(scripted, f));
    mix(out.audioHash, g->audio.frameAudioBuffer.data(), size_t(g->audio.frameAudioSampleCount) * 2);
  }
  finish(*g, out);
  session.saveRecording(message);
  return out;
}

// Plays the movie from power-on until playback ends (or `limit` frames).
inline Outcome play(const std::function<std::unique_ptr<Genesis>()>& power, const movie::Movie& m,
                    int limit) {
  auto g = power();
  movie::MovieSession session;
  session.beginPlayback(m, {});
  Outcome out;
  bool ended = false;
  while (!ended && g->frameCount < limit) {
    ended = movie::runMovieFrame(*g, session, 0);
    mix(out.audioHash, g->audio.frameAudioBuffer.data(), size_t(g->audio.frameAudioSampleCount) * 2);
  }
  finish(*g, out);
  return out;
}

}  // namespace movie_test
