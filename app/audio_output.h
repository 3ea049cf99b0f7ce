#pragma once
// Sound output: each pass's console samples pushed into one SDL audio stream,
// kept between a priming floor of silence and the configured buffer length.
#include <SDL3/SDL.h>

#include <cstdint>
#include <cstdio>
#include <vector>

class Genesis;
struct AppConfig;

// The stream calls the queueing makes; tests replace them with a fake.
class AudioStreamCalls {
 public:
  virtual ~AudioStreamCalls() = default;
  virtual int queued() = 0;  // bytes, negative on failure
  virtual bool clear() = 0;
  virtual bool put(const void* data, int bytes) = 0;
  virtual bool resume() = 0;
  virtual bool pause() = 0;
};

class SdlAudioStreamCalls : public AudioStreamCalls {
 public:
  explicit SdlAudioStreamCalls(SDL_AudioStream* stream) : stream(stream) {}
  int queued() override { return SDL_GetAudioStreamQueued(stream); }
  bool clear() override { return SDL_ClearAudioStream(stream); }
  bool put(const void* data, int bytes) override { return SDL_PutAudioStreamData(stream, data, bytes); }
  bool resume() override { return SDL_ResumeAudioStreamDevice(stream); }
  bool pause() override { return SDL_PauseAudioStreamDevice(stream); }
  SDL_AudioStream* stream;
};

// When a pass may queue its sound at all.
struct AudioQueueConditions {
  bool overlayVisible = false;
  bool mediaLoaded = false;
  bool streamExists = false;
  bool muted = false;
  bool paused = false;
  bool frameRan = false;  // an emulated frame ran in this pass
  int fastForwardFrames = 1;
  bool timelineActive = false;
  size_t sampleCount = 0;  // 16-bit values in the console's frame block
};
bool audioQueueWanted(const AudioQueueConditions& c);

// The queue limits in bytes for a buffer length and byte rate.
struct AudioQueueLimits {
  int overflow = 0;  // 0: no limit
  int target = 0;    // priming target; 0: no priming
  int lowWater = 0;
};
AudioQueueLimits audioQueueLimits(int bufferMs, int bytesPerSecond);

// The audio device the shell opened: its stream and format.
struct AudioDevice {
  SDL_AudioStream* stream = nullptr;
  int rate = 48000;
  int channels = 2;
  int byteRate = 192000;             // bytes a second
  bool headlessInitialized = false;  // SDL's audio subsystem, headless runs
};

// Around a state load: the next successful push resumes the paused device;
// a failed queue is reported once.
struct StateLoadAudioFlags {
  bool resumeAfterLoad = false;
  bool queueWarned = false;
};

struct AudioOutputState {
  StateLoadAudioFlags stateLoad;
  int logAudio = -1;  // GENESIS_LOG_AUDIO: -1 until read (once per process)
  double windowMinMs = 1e9;
  uint64_t nearEmpty = 0;
  std::vector<uint8_t> silence;
  AudioStreamCalls* calls = nullptr;  // tests: replaces the SDL stream calls
  int lastPushedBytes = 0;            // what the last push handed over
};

// Steps 2 to 7 of the per-pass queueing, for a frame block already judged
// wanted.
void queueFrameAudio(AudioOutputState& state, AudioStreamCalls& calls, int bufferMs, int bytesPerSecond,
                     const int16_t* samples, size_t count, uint64_t frameCounter, std::FILE* log);

// The main loop's step: this pass's samples when the conditions hold.
// `pass` brings the shell's side (menu, media, the frame run, fast forward,
// the Timeline); the stream, mute, pause and sample count are filled here.
void queuePassAudio(AudioOutputState& audio, const AudioDevice& device, Genesis& console,
                    const AppConfig& vars, AudioQueueConditions pass);
// The stream's queue dropped (when a stream exists).
void clearAudioStream(const AudioDevice& device, const AudioOutputState& state);
// Around a state load: device paused, stream cleared, the next successful
// push resumes it.
void pauseAudioForStateLoad(const AudioDevice& device, AudioOutputState& state);
