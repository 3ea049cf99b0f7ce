// End to end: a console recorded frame by frame as the shell does, rewound
// 300 frames, restored byte-identically, and replayed from the recorded
// inputs to the same pictures and sound, with the history kept within its
// budget after every frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <thread>

#include "state/rewind_manager.h"

#if ZUDARODI_REWIND_WITH_CONSOLE
#include "machine/genesis.h"
#include "session/state_slots.h"
#include "state/state_console.h"
#include "tests/support/testdata.h"
#endif

namespace {

uint64_t fnv(const void* data, size_t size) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ static_cast<const uint8_t*>(data)[i]) * 0x100000001B3ull;
  return h;
}

struct FrameHashes {
  uint64_t video = 0;
  uint64_t audio = 0;
};

// A small deterministic console: work RAM that evolves with the pads, a
// picture and a frame of sound derived from it, and a save/load of all of
// it. The history only ever sees its state bytes.
class FakeConsole {
 public:
  int32_t frame() const { return frameCount; }
  void setPads(const RewindPortMasks& masks) { pads = masks; }

  void runFrame() {
    ++frameCount;
    for (int i = 0; i < 256; ++i) {
      rng ^= rng << 13, rng ^= rng >> 17, rng ^= rng << 5;
      // Game logic lives in the first 4 KiB; the rest holds slowly changing tiles.
      ram[rng & 0xFFF] += uint8_t(pads[0] ^ (pads[1] >> 3) ^ (rng >> 24));
    }
    ram[0x1000 + (frameCount % 0xF000)] = uint8_t(pads[0]);
    for (size_t p = 0; p < picture.size(); ++p)
      picture[p] = ram[p & 0xFFF] * 0x010101u ^ ram[0x1000 + p % 0xF000];
    for (size_t s = 0; s < sound.size(); ++s)
      sound[s] = int16_t(ram[(s * 7 + frameCount) & 0xFFF] * 97 - 12000);
  }

  FrameHashes frameHashes() const {
    return {fnv(picture.data(), picture.size() * 4), fnv(sound.data(), sound.size() * 2)};
  }

  std::vector<uint8_t> save() const {
    std::vector<uint8_t> out(kHeader + ram.size());
    std::memcpy(out.data(), "FAKE", 4);
    std::memcpy(out.data() + 4, &frameCount, 4);
    std::memcpy(out.data() + 8, &rng, 4);
    std::memcpy(out.data() + 12, pads.data(), 4);
    std::memcpy(out.data() + kHeader, ram.data(), ram.size());
    return out;
  }

  bool load(std::span<const uint8_t> in) {
    if (in.size() != kHeader + ram.size() || std::memcmp(in.data(), "FAKE", 4) != 0) return false;
    std::memcpy(&frameCount, in.data() + 4, 4);
    std::memcpy(&rng, in.data() + 8, 4);
    std::memcpy(pads.data(), in.data() + 12, 4);
    std::memcpy(ram.data(), in.data() + kHeader, ram.size());
    return true;
  }

 private:
  static constexpr size_t kHeader = 16;
  int32_t frameCount = 0;
  uint32_t rng = 0x9E3779B9;
  RewindPortMasks pads{};
  std::array<uint8_t, 65536> ram{};
  std::vector<uint32_t> picture = std::vector<uint32_t>(320 * 224);
  std::vector<int16_t> sound = std::vector<int16_t>(800 * 2);
};

constexpr double kFps = 60.0;

int64_t frameTimeUs(int32_t frame) {
  return int64_t(frame * 1000000.0 / kFps + 0.5);
}

RewindPortMasks scriptedPads(int32_t frame) {
  return {uint16_t((frame / 17) % 5 == 0 ? 0x0010 : (frame / 40) & 0x0F),
          uint16_t(frame % 90 < 10 ? 0x80 : 0)};
}

// One frame of the shell's capture path; the checkpoint holds the state
// after the frame has run.
template <class Console>
void captureFrame(RewindManager& m, const Console& console, const RewindPortMasks& masks) {
  const int32_t frame = console.frame();
  const int64_t timeUs = frameTimeUs(frame);
  m.compressPendingCheckpoints();
  m.recordFrameInputs(frame, timeUs, masks, {}, {});
  RewindCheckpoint c;
  c.frame = frame;
  c.timeUs = timeUs;
  c.state = std::make_shared<const RewindState>(RewindState{console.save(), 0, 0});
  c.portMasks = masks;
  ASSERT_TRUE(m.recordFineCheckpoint(std::move(c))) << "frame " << frame;
  if (m.sparse.empty() || timeUs - m.sparse.back().timeUs >= m.config.sparseSpacingUs) {
    RewindCheckpoint s = m.fine.back();
    s.thumbnail.assign(32 * 28, uint32_t(frame));
    s.thumbnailWidth = 32;
    s.thumbnailHeight = 28;
    ASSERT_TRUE(m.recordSparseCheckpoint(std::move(s)));
  }
}

void expectWithinBudget(const RewindManager& m, int32_t frame) {
  uint64_t fine = 0, sparse = 0;
  for (const auto& c : m.fine) fine += RewindManager::accountedBytes(c);
  for (const auto& c : m.sparse) sparse += RewindManager::accountedBytes(c);
  ASSERT_EQ(m.fineBytes, fine) << "frame " << frame;
  ASSERT_EQ(m.sparseBytes, sparse) << "frame " << frame;
  ASSERT_LE(m.usage(), m.config.budgetBytes) << "frame " << frame;
}

// Records 600 frames, rewinds 300 and replays them, checking the restored
// state, every replayed frame and the budget after every frame.
template <class Console>
void rewindAndReplay(Console& console, uint64_t budget, RewindPortMasks (*script)(int32_t),
                     bool audioMustMatch, bool waitForCompression) {
  RewindManager m;
  m.configure({budget, 10, 10, 5000000, budget, budget});
  // Large states on a busy host: let the worker keep pace, or raw states
  // would crowd the frames this test rewinds to out of the budget.
  const auto keepPace = [&] {
    while (waitForCompression && m.worker && m.worker->pendingBytes() != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      m.compressPendingCheckpoints();
    }
  };

  std::map<int32_t, std::vector<uint8_t>> savedAt;
  std::map<int32_t, FrameHashes> hashAt;
  for (int f = 1; f <= 600; ++f) {
    const RewindPortMasks masks = script(f);
    console.setPads(masks);
    console.runFrame();
    hashAt[console.frame()] = console.frameHashes();
    savedAt[console.frame()] = console.save();
    captureFrame(m, console, masks);
    keepPace();
    expectWithinBudget(m, f);
    if (::testing::Test::HasFatalFailure()) return;
  }
  ASSERT_EQ(m.fine.back().frame, 600);
  ASSERT_LE(m.fine.front().frame, 300);
  bool anyCompressed = false;
  for (const auto& c : m.fine) anyCompressed |= c.state->rawSize != 0;
  EXPECT_TRUE(anyCompressed);

  // Hold rewind for 300 frames, one step per frame.
  const RewindCheckpoint* target = nullptr;
  for (int i = 1; i <= 300; ++i) {
    target = m.stepFineByFrames(-1);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->frame, 600 - i);
  }
  std::vector<uint8_t> raw;
  ASSERT_TRUE(decodeRewindState(*target->state, 64 << 20, raw));
  ASSERT_TRUE(console.load(raw));
  EXPECT_EQ(console.frame(), 300);
  EXPECT_TRUE(console.save() == savedAt[300]) << "restored state differs from the one saved at frame 300";
  m.commitAtTimeUs(target->timeUs);
  EXPECT_EQ(m.fine.back().frame, 300);
  expectWithinBudget(m, 300);

  // Replay from the recorded inputs; each frame is captured again as it runs.
  std::map<int32_t, RewindPortMasks> recorded;
  for (int f = 301; f <= 600; ++f) {
    ASSERT_FALSE(m.appliedPortMasksForFrame(f).has_value());  // the commit cut them
    recorded[f] = script(f);
  }
  for (int f = 301; f <= 600; ++f) {
    console.setPads(recorded[f]);
    console.runFrame();
    const FrameHashes now = console.frameHashes();
    ASSERT_EQ(now.video, hashAt[f].video) << "frame " << f;
    if (audioMustMatch) {
      ASSERT_EQ(now.audio, hashAt[f].audio) << "frame " << f;
    }
    ASSERT_TRUE(console.save() == savedAt[f]) << "state differs at frame " << f;
    captureFrame(m, console, recorded[f]);
    keepPace();
    expectWithinBudget(m, f);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_TRUE(console.save() == savedAt[600]);

  // Rewinding again finds the replayed frames with their inputs, and replaying
  // from the history's own input records gives the same frames once more.
  const RewindCheckpoint* again = m.stepFineByFrames(-300);
  ASSERT_EQ(again->frame, 300);
  ASSERT_TRUE(decodeRewindState(*again->state, 64 << 20, raw));
  ASSERT_TRUE(console.load(raw));
  for (int f = 301; f <= 600; ++f) {
    const auto masks = m.appliedPortMasksForFrame(f);
    ASSERT_TRUE(masks.has_value()) << "frame " << f;
    console.setPads(*masks);
    console.runFrame();
    const FrameHashes now = console.frameHashes();
    ASSERT_EQ(now.video, hashAt[f].video) << "frame " << f;
    if (audioMustMatch) {
      ASSERT_EQ(now.audio, hashAt[f].audio) << "frame " << f;
    }
    ASSERT_TRUE(console.save() == savedAt[f]) << "state differs at frame " << f;
  }
}

TEST(RewindReplay, RewindThreeHundredFramesThenReplayTheRecordedInputs) {
  FakeConsole console;
  // Tight enough that raw states alone would not hold all 600 frames.
  rewindAndReplay(console, 24ull << 20, scriptedPads, true, false);
}

#if ZUDARODI_REWIND_WITH_CONSOLE
// The real console over a homebrew game, saved and restored as the shell
// does for rewind: bounded raw checkpoints, loads through a preflight
// console on the recorded timeline.
class GenesisConsole {
 public:
  explicit GenesisConsole(const std::filesystem::path& rom) : g(std::make_unique<Genesis>()) {
    loaded = g->loadROM(rom.c_str());
  }
  bool loaded = false;

  int32_t frame() const { return g->frameCount; }
  void setPads(const RewindPortMasks& masks) {
    for (int port = 0; port < 2; ++port)
      for (int button = 0; button < 12; ++button) g->setButton(port, button, (masks[port] >> button) & 1);
  }
  void runFrame() { g->runFrame(); }
  FrameHashes frameHashes() const {
    const Genesis::FramePicture frame = g->framePicture();
    return {fnv(frame.pixels, size_t(frame.stride) * frame.rows * sizeof(uint32_t)),
            // The count is of interleaved int16 values, both channels included.
            fnv(g->audio.frameAudioBuffer.data(), size_t(g->audio.frameAudioSampleCount) * sizeof(int16_t))};
  }
  std::vector<uint8_t> save() const {
    std::vector<uint8_t> out;
    EXPECT_EQ(console_state::saveStateToBufferBounded(*g, out, 64 << 20), 0);
    return out;
  }
  bool load(std::span<const uint8_t> bytes) {
    std::string error;
    const bool ok = console_state::loadStateBytes(*g, bytes.data(), bytes.size(), false, 1, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

 private:
  std::unique_ptr<Genesis> g;
};

// The title waits for Start; then steer and jump through the rewound stretch.
RewindPortMasks miniplanetsPads(int32_t frame) {
  uint16_t p1 = 0;
  if ((frame >= 150 && frame < 156) || (frame >= 250 && frame < 256))
    p1 = 0x080;
  else if (frame >= 330 && frame < 420)
    p1 = 0x008;
  else if (frame >= 420 && frame < 470)
    p1 = 0x018;
  else if (frame >= 480 && frame < 540)
    p1 = 0x004 | (frame % 20 < 5 ? 0x020 : 0);
  else if (frame >= 560)
    p1 = frame % 30 < 10 ? 0x090 : 0x001;
  return {p1, 0};
}

TEST(RewindReplay, HomebrewGameRewindsAndReplaysFrameExactly) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  GenesisConsole console(rom);
  ASSERT_TRUE(console.loaded);
  // The picture, the sound and the whole saved state match on every replayed frame.
  rewindAndReplay(console, 256ull << 20, miniplanetsPads, true, true);
}
#endif

}  // namespace
