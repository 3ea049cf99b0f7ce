// Sound queueing over a fake stream: the overflow drop, the priming silence,
// whole stereo samples, the conditions of a pass, the log and the resume
// after a state load.
#include "app/audio_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A stream whose queue is a byte count; every call is recorded.
class FakeStream : public AudioStreamCalls {
 public:
  int queue = 0;
  bool putFails = false, resumeFails = false;
  int clears = 0, resumes = 0, pauses = 0;
  std::vector<int> puts;            // bytes of each push
  std::vector<bool> putWasSilence;  // whether the push was all zero
  int queued() override { return queue; }
  bool clear() override {
    ++clears;
    queue = 0;
    return true;
  }
  bool put(const void* data, int bytes) override {
    if (putFails) return false;
    bool silent = true;
    for (int i = 0; i < bytes; ++i) silent = silent && static_cast<const uint8_t*>(data)[i] == 0;
    puts.push_back(bytes);
    putWasSilence.push_back(silent);
    queue += bytes;
    return true;
  }
  bool resume() override {
    ++resumes;
    return !resumeFails;
  }
  bool pause() override {
    ++pauses;
    return true;
  }
};

// One NTSC frame's block: 801 stereo samples, none silent.
std::vector<int16_t> frameBlock(size_t values = 1602) {
  return std::vector<int16_t>(values, 1000);
}

struct Queue {
  AudioOutputState state;
  FakeStream stream;
  Queue() { state.logAudio = 0; }
  void push(int bufferMs = 250, size_t values = 1602, uint64_t frame = 1) {
    const std::vector<int16_t> block = frameBlock(values);
    queueFrameAudio(state, stream, bufferMs, 192000, block.data(), block.size(), frame, stderr);
  }
};

TEST(AudioQueueLimits, FollowTheBufferLength) {
  struct Case {
    int bufferMs, overflow, target, lowWater;
  } cases[] = {
      {250, 48000, 12288, 6144},  // 64 ms target, 32 ms low water
      {1, 192, 0, 0},             // too short to prime
      {3, 576, 192, 0},           // 1 ms target but no low water: never primes
      {100, 19200, 9600, 4800},   // 50 ms target
      {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const AudioQueueLimits l = audioQueueLimits(c.bufferMs, 192000);
    EXPECT_EQ(l.overflow, c.overflow) << c.bufferMs;
    EXPECT_EQ(l.target, c.target) << c.bufferMs;
    EXPECT_EQ(l.lowWater, c.lowWater) << c.bufferMs;
  }
}

TEST(QueueFrameAudio, OverlongQueueIsDroppedWholeThenPrimed) {
  Queue q;
  q.stream.queue = 50000;
  q.push();
  EXPECT_EQ(q.stream.clears, 1);
  ASSERT_EQ(q.stream.puts.size(), 2u);
  EXPECT_EQ(q.stream.puts[0], 12288);
  EXPECT_TRUE(q.stream.putWasSilence[0]);
  EXPECT_EQ(q.stream.puts[1], 3204);
}

TEST(QueueFrameAudio, LowQueueGetsSilenceUpToTheTargetBeforeTheFrame) {
  Queue q;
  q.stream.queue = 5000;
  q.push();
  EXPECT_EQ(q.stream.clears, 0);
  ASSERT_EQ(q.stream.puts.size(), 2u);
  EXPECT_EQ(q.stream.puts[0], 7288);
  EXPECT_TRUE(q.stream.putWasSilence[0]);
  EXPECT_EQ(q.stream.puts[1], 3204);
  EXPECT_FALSE(q.stream.putWasSilence[1]);
}

TEST(QueueFrameAudio, QueueAboveLowWaterGetsTheFrameAlone) {
  Queue q;
  q.stream.queue = 6144;  // not below the low water
  q.push();
  ASSERT_EQ(q.stream.puts.size(), 1u);
  EXPECT_EQ(q.stream.puts[0], 3204);
}

TEST(QueueFrameAudio, PushesWholeStereoSamplesOnly) {
  Queue q;
  q.stream.queue = 20000;
  q.push(250, 1603);  // half a stereo sample over
  ASSERT_EQ(q.stream.puts.size(), 1u);
  EXPECT_EQ(q.stream.puts[0], 3204);
}

TEST(QueueFrameAudio, ShortBuffersNeverPrime) {
  for (int bufferMs : {1, 3}) {
    Queue q;
    q.stream.queue = 0;
    q.push(bufferMs);
    ASSERT_EQ(q.stream.puts.size(), 1u) << bufferMs;
    EXPECT_EQ(q.stream.puts[0], 3204) << bufferMs;
  }
  // 1 ms: anything over 192 bytes is dropped before the push.
  Queue q;
  q.stream.queue = 193;
  q.push(1);
  EXPECT_EQ(q.stream.clears, 1);
}

TEST(AudioQueueWanted, OnlyANormalSpeedRunningPassWithSamples) {
  AudioQueueConditions on;
  on.mediaLoaded = on.streamExists = on.frameRan = true;
  on.sampleCount = 1602;
  EXPECT_TRUE(audioQueueWanted(on));
  struct Case {
    const char* name;
    void (*change)(AudioQueueConditions&);
  } cases[] = {
      {"menu shown", [](AudioQueueConditions& c) { c.overlayVisible = true; }},
      {"no media", [](AudioQueueConditions& c) { c.mediaLoaded = false; }},
      {"no stream", [](AudioQueueConditions& c) { c.streamExists = false; }},
      {"muted", [](AudioQueueConditions& c) { c.muted = true; }},
      {"paused", [](AudioQueueConditions& c) { c.paused = true; }},
      {"no frame this pass", [](AudioQueueConditions& c) { c.frameRan = false; }},
      {"fast forward x2", [](AudioQueueConditions& c) { c.fastForwardFrames = 2; }},
      {"fast forward x4", [](AudioQueueConditions& c) { c.fastForwardFrames = 4; }},
      {"timeline", [](AudioQueueConditions& c) { c.timelineActive = true; }},
      {"one sample value", [](AudioQueueConditions& c) { c.sampleCount = 1; }},
  };
  for (const Case& c : cases) {
    AudioQueueConditions off = on;
    c.change(off);
    EXPECT_FALSE(audioQueueWanted(off)) << c.name;
  }
}

TEST(QueueFrameAudio, LogsOneLinePerHundredTwentyConsoleFrames) {
  Queue q;
  q.state.logAudio = 1;
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* log = open_memstream(&buffer, &size);
  const std::vector<int16_t> block = frameBlock();
  for (uint64_t frame = 1; frame <= 250; ++frame) {
    q.stream.queue = frame == 120 ? 0 : 20000;  // frame 120 finds the queue empty
    queueFrameAudio(q.state, q.stream, 250, 192000, block.data(), block.size(), frame, log);
  }
  std::fclose(log);
  const std::string text(buffer, size);
  std::free(buffer);
  // After frame 120's push the queue holds its priming and its frame:
  // 12,288 + 3,204 bytes = 80.7 ms; the window's minimum is that pass.
  EXPECT_EQ(text,
            "[AUDIO] f=120 q=80.7ms winMinQ=80.7ms nearEmpty=0\n"
            "[AUDIO] f=240 q=120.9ms winMinQ=120.9ms nearEmpty=0\n");
}

TEST(QueueFrameAudio, PrimedDeviceResumesOnTheFirstPushAndWarnsOnceOnFailure) {
  Queue q;
  q.stream.queue = 20000;
  q.state.stateLoad.resumeAfterLoad = true;
  q.stream.putFails = true;
  q.push();
  q.push();
  EXPECT_TRUE(q.state.stateLoad.queueWarned);
  EXPECT_EQ(q.stream.resumes, 0);
  q.stream.putFails = false;
  q.stream.resumeFails = true;
  q.push();
  EXPECT_EQ(q.stream.resumes, 1);
  EXPECT_TRUE(q.state.stateLoad.resumeAfterLoad) << "a failed resume must be tried again";
  q.stream.resumeFails = false;
  q.push();
  EXPECT_EQ(q.stream.resumes, 2);
  EXPECT_FALSE(q.state.stateLoad.resumeAfterLoad);
  q.push();
  EXPECT_EQ(q.stream.resumes, 2);
}

}  // namespace
