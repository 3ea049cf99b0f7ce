/*
 * Decides whether a pass of the main loop has sound worth queueing and, if so, pushes the
 * console's frame block into the audio stream. queuePassAudio gathers the conditions,
 * audioQueueWanted judges them, and queueFrameAudio drops an overlong queue, primes a short one
 * with silence and then pushes the samples. A state load goes through pauseAudioForStateLoad
 * first, which leaves a flag in the shared AudioOutputState; the next successful push reads it and
 * resumes the device.
 */
#include "app/audio_output.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <span>

#include "config/app_config.h"
#include "cpu/debug_mode.h"
#include "machine/genesis.h"

// Two values make one stereo pair, the least that can be pushed. More than one frame per pass
// would make more sound than real time can play, so fast forward stays silent.
bool audioQueueWanted(const AudioQueueConditions& c) {
  // A pass without an emulated frame would push the previous frame's block
  // again: that is not this pass's sound.
  return !c.overlayVisible && c.mediaLoaded && c.streamExists && !c.muted && !c.paused && c.frameRan &&
         c.sampleCount >= 2 && c.fastForwardFrames <= 1 && !c.timelineActive;
}

// At 192000 bytes a second, a 100 ms buffer gives overflow 19200, a priming time of 50 ms (target
// 9600) and a low-water mark of 25 ms (4800). Buffers under 4 ms keep lowWater at 0, so priming
// does not trigger.
AudioQueueLimits audioQueueLimits(int bufferMs, int bytesPerSecond) {
  AudioQueueLimits l;
  // The product is taken in 64 bits: 12000 ms at 192000 bytes a second is over 2^31 before the
  // division.
  if (bytesPerSecond != 0 && bufferMs >= 1) l.overflow = int(int64_t(bufferMs) * bytesPerSecond / 1000);
  const int primeMs = std::min(bufferMs / 2, 64);
  if (bytesPerSecond != 0 && bufferMs >= 2) l.target = int(int64_t(bytesPerSecond) * primeMs / 1000);
  if (bytesPerSecond != 0 && bufferMs >= 4) l.lowWater = int(int64_t(primeMs / 2) * bytesPerSecond / 1000);
  return l;
}

// GENESIS_LOG_AUDIO: a trace of the developer mode, read once.
static bool audioLogEnabledOnce() {
  static std::once_flag once;
  static bool enabled = false;
  std::call_once(once, [] { enabled = zudarodi::debugSwitchOn("GENESIS_LOG_AUDIO"); });
  return enabled;
}

void queueFrameAudio(AudioOutputState& state, AudioStreamCalls& calls, int bufferMs, int bytesPerSecond,
                     const int16_t* samples, size_t count, uint64_t frameCounter, std::FILE* log) {
  const AudioQueueLimits limits = audioQueueLimits(bufferMs, bytesPerSecond);
  // 3: a queue grown too long is dropped whole, not trimmed.
  int q = calls.queued();
  if (q >= 0 && limits.overflow != 0 && q > limits.overflow) calls.clear();
  // 4: silence first when the queue runs low.
  q = calls.queued();
  // The queue was read again after the possible clear, so a dropped queue is refilled here. With a
  // target of 9600 and 3000 bytes queued, 6600 zero bytes go in. A negative reading means the
  // query failed and skips this step.
  if (limits.target != 0 && q >= 0 && q < limits.lowWater) {
    state.silence.assign(size_t(limits.target - q), 0);
    calls.put(state.silence.data(), int(state.silence.size()));
  }
  // 5: whole stereo samples, straight from the console's block.
  const int bytes = int((count * 2) & ~size_t(3));
  // The byte count is masked to multiples of four: 1601 values are 3202 bytes, pushed as 3200, so
  // a lone left value cannot swap the channels of what follows.
  const bool pushed = calls.put(samples, bytes);
  state.lastPushedBytes = bytes;
  // 6.
  if (state.logAudio < 0) state.logAudio = audioLogEnabledOnce() ? 1 : 0;
  if (state.logAudio) {
    const int queued = std::max(calls.queued(), 0);
    const double queueMs = bytesPerSecond ? double(queued) * 1000.0 / double(bytesPerSecond) : 0.0;
    state.windowMinMs = std::min(state.windowMinMs, queueMs);
    if (queueMs < 8.0) ++state.nearEmpty;
    if (frameCounter % 120 == 0) {
      std::fprintf(log, "[AUDIO] f=%llu q=%.1fms winMinQ=%.1fms nearEmpty=%llu\n",
                   static_cast<unsigned long long>(frameCounter), queueMs, state.windowMinMs,
                   static_cast<unsigned long long>(state.nearEmpty));
      // The minimum starts afresh after each printed line; nearEmpty keeps counting over the whole
      // run.
      state.windowMinMs = 1e9;
    }
  }
  // 7: a device paused by a state load plays again once sound is queued.
  if (pushed && state.stateLoad.resumeAfterLoad) {
    // A failed resume keeps the flag, so the next successful push tries again.
    if (calls.resume())
      state.stateLoad.resumeAfterLoad = false;
    else
      std::fprintf(stderr, "Warning: Could not resume primed audio after state load: %s\n", SDL_GetError());
  } else if (!pushed && state.stateLoad.resumeAfterLoad && !state.stateLoad.queueWarned) {
    state.stateLoad.queueWarned = true;
    std::fprintf(stderr, "Warning: Could not queue primed audio after state load: %s\n", SDL_GetError());
  }
}

namespace {

// A replacement set in the state wins. Otherwise the caller's own wrapper is bound to the device's
// stream, so the returned pointer must not outlive that local. Null means there is nothing to play
// to.
AudioStreamCalls* streamCalls(const AudioDevice& device, const AudioOutputState& state,
                              SdlAudioStreamCalls& sdl) {
  if (state.calls) return state.calls;
  if (!device.stream) return nullptr;
  sdl.stream = device.stream;
  return &sdl;
}

}  // namespace

void queuePassAudio(AudioOutputState& audio, const AudioDevice& device, Genesis& console,
                    const AppConfig& vars, AudioQueueConditions c) {
  SdlAudioStreamCalls sdl(nullptr);
  AudioStreamCalls* calls = streamCalls(device, audio, sdl);
  const std::span<const int16_t> block = console.frameAudio();
  c.streamExists = calls != nullptr;
  c.muted = vars.muted;
  c.paused = console.paused;
  c.sampleCount = block.size();
  if (!audioQueueWanted(c)) return;
  queueFrameAudio(audio, *calls, vars.buffer_ms, device.byteRate, block.data(), block.size(),
                  uint64_t(std::max(console.frameCount, 0)), stderr);
}

void clearAudioStream(const AudioDevice& device, const AudioOutputState& state) {
  SdlAudioStreamCalls sdl(nullptr);
  if (AudioStreamCalls* calls = streamCalls(device, state, sdl)) calls->clear();
}

// Both flags are reset first, so an earlier load's leftovers cannot resume the device or mute a
// warning.
void pauseAudioForStateLoad(const AudioDevice& device, AudioOutputState& state) {
  SdlAudioStreamCalls sdl(nullptr);
  AudioStreamCalls* calls = streamCalls(device, state, sdl);
  if (!calls) return;
  state.stateLoad.resumeAfterLoad = false;
  state.stateLoad.queueWarned = false;
  const bool paused = calls->pause();
  if (!paused) std::fprintf(stderr, "Warning: Could not pause audio for state load: %s\n", SDL_GetError());
  if (calls->clear()) {
    // The next queued frame resumes a device paused here.
    state.stateLoad.resumeAfterLoad = paused;
    return;
  }
  std::fprintf(stderr, "Warning: Could not clear audio for state load: %s\n", SDL_GetError());
  // The old sound is still queued, so the device plays on at once. If even that fails, the flag
  // leaves the resume to the next push.
  if (paused && !calls->resume()) {
    state.stateLoad.resumeAfterLoad = true;
    std::fprintf(stderr, "Warning: Could not resume audio after state-load reset failed: %s\n",
                 SDL_GetError());
  }
}
