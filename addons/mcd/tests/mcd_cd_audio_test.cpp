// CD audio on the board: the CD-DA source over a disc with a data track and
// an audio track, the de-emphasis filter, the fader and the resampler the
// console pulls one host frame at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "addons/mcd/mcd_board.h"
#include "addons/mcd/mcd_disc.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace disc_fixture;

constexpr uint32_t kDataSectors = 10, kAudioSectors = 4;

// Track 1: 10 data sectors; track 2: 4 sectors of patterned audio.
struct MixedDisc {
  zudarodi::test::TempDir dir;
  McdDisc disc;
  Bytes audio = pcmPattern(kAudioSectors * 588, 7);
  MixedDisc() {
    writeFile(dir.path() / "data.bin", rawImage(kDataSectors));
    writeFile(dir.path() / "audio.bin", audio);
    writeText(dir.path() / "disc.cue",
              "FILE data.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
              "FILE audio.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    if (!disc.load((dir.path() / "disc.cue").string(), false)) ADD_FAILURE() << "disc did not load";
  }
  // Sample i (interleaved, left first) of the audio track.
  int16_t sample(size_t i) const { return int16_t(uint16_t(audio[2 * i] | audio[2 * i + 1] << 8)); }
};

std::unique_ptr<MegaCdHardware> boardPlaying(const McdDisc& disc, int32_t sector) {
  auto b = std::make_unique<MegaCdHardware>(std::vector<uint8_t>(131072, 0), false);
  b->mountDisc(&disc);
  b->cdd.statusCode = McdCdd::kStatusPlaying;
  b->cdd.currentTrack = 2;
  b->cdd.currentSector = sector;
  b->cdd.cdda.sector = sector;
  b->cdd.faderVolume = b->cdd.faderTarget = 1024;
  return b;
}

TEST(McdCddaSource, ReadsAudioAndIsSilentElsewhere) {
  MixedDisc m;
  ASSERT_EQ(m.disc.tracks.size(), 2u);
  ASSERT_EQ(m.disc.tracks[1].pregapStart, kDataSectors);
  McdCddaSource src;
  src.disc = &m.disc;
  src.sector = int32_t(kDataSectors);
  src.frame = 580;
  std::vector<int16_t> out(2 * 20, -1);
  src.pull(out.data(), 20);  // crosses into the next sector
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], m.sample(580 * 2 + i)) << i;
  EXPECT_EQ(src.sector, int32_t(kDataSectors + 1));
  EXPECT_EQ(src.frame, 12u);
  EXPECT_TRUE(src.bufferValid);
  EXPECT_EQ(src.bufferSector, int32_t(kDataSectors + 1));

  struct Case {
    const char* what;
    int32_t sector;
    bool withDisc;
  };
  const Case silent[] = {
      {"data track", 3, true},
      {"negative sector", -2, true},
      {"past the disc", int32_t(kDataSectors + kAudioSectors), true},
      {"no disc", int32_t(kDataSectors), false},
  };
  for (const Case& c : silent) {
    SCOPED_TRACE(c.what);
    McdCddaSource s;
    s.disc = c.withDisc ? &m.disc : nullptr;
    s.sector = c.sector;
    s.bufferValid = true;
    std::vector<int16_t> o(2 * 600, 123);
    s.pull(o.data(), 600);
    for (int16_t v : o) ASSERT_EQ(v, 0);
    EXPECT_FALSE(s.bufferValid);
    EXPECT_EQ(s.sector, c.sector + 1);  // the position still moves
    EXPECT_EQ(s.frame, 12u);
  }
}

TEST(McdDeemphasis, RowsHoldDcAndCutNyquist) {
  const double figures[3] = {0.334, 0.365, 0.329};
  for (uint8_t row = 1; row <= 3; ++row) {
    SCOPED_TRACE(int(row));
    const int64_t* k = McdDeemphasis::kCoefficientsQ30[row - 1];
    const double nyquistGain = double(k[0] - k[1]) / double((int64_t(1) << 30) - k[2]);
    EXPECT_NEAR(nyquistGain, figures[row - 1], 0.0005);

    McdDeemphasis f;
    f.index = row;
    std::vector<int16_t> dc(2 * 4000, 20000);
    f.process(dc.data(), 4000);
    EXPECT_NEAR(dc[dc.size() - 2], 20000, 1);
    EXPECT_NEAR(dc[dc.size() - 1], 20000, 1);

    f.clear();
    std::vector<int16_t> alt(2 * 4000);
    for (size_t i = 0; i < alt.size(); ++i) alt[i] = int16_t((i / 2) % 2 ? -20000 : 20000);
    f.process(alt.data(), 4000);
    EXPECT_NEAR(std::abs(alt[alt.size() - 2]), 20000 * nyquistGain, 2);
    EXPECT_NEAR(alt[alt.size() - 1], -alt[alt.size() - 3], 2);
  }
  McdDeemphasis off;
  int16_t s[4] = {1000, -32768, 32767, 5};
  off.process(s, 2);
  EXPECT_EQ(s[0], 1000);
  EXPECT_EQ(s[1], -32768);
  EXPECT_EQ(s[2], 32767);
  EXPECT_EQ(s[3], 5);
}

TEST(McdDeemphasis, SelectZeroClearsTheState) {
  auto b = std::make_unique<MegaCdHardware>(std::vector<uint8_t>(131072, 0), false);
  b->subRegisterWrite(0x34, 0x400 << 4 | 1 << 2);
  EXPECT_EQ(b->cdd.deemphasis.index, 1);
  b->cdd.deemphasis.state[0] = 77;
  b->cdd.deemphasis.previous[1] = 5;
  b->subRegisterWrite(0x34, 0x400 << 4 | 3 << 2);  // another row keeps it
  EXPECT_EQ(b->cdd.deemphasis.index, 3);
  EXPECT_EQ(b->cdd.deemphasis.state[0], 77);
  b->subRegisterWrite(0x34, 0x400 << 4);
  EXPECT_EQ(b->cdd.deemphasis.index, 0);
  EXPECT_EQ(b->cdd.deemphasis.state[0], 0);
  EXPECT_EQ(b->cdd.deemphasis.previous[1], 0);
}

// At 44,100 Hz each host frame takes one CD-DA frame and plays the one before
// (phase 0: previous sample at weight 1).
TEST(McdBoardAudio, OneFramePerHostFrameOneStepLate) {
  MixedDisc m;
  struct Case {
    const char* what;
    uint16_t fader;
    uint8_t deemphasis;
  };
  const Case cases[] = {
      {"full", 1024, 0},     {"fader above full", 2047, 0}, {"fader 4", 4, 0},
      {"fader 600", 600, 0}, {"de-emphasis 1", 1024, 1},    {"de-emphasis 2 at fader 300", 300, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = boardPlaying(m.disc, int32_t(kDataSectors));
    b->setAudioHostRate(44100);
    b->cdd.faderVolume = b->cdd.faderTarget = c.fader;
    b->cdd.deemphasis.index = c.deemphasis;
    McdDeemphasis reference;
    reference.index = c.deemphasis;
    constexpr int n = 1000;
    std::vector<int> out(2 * n, 0);
    b->renderAudio(out.data(), n);
    int16_t prev[2] = {0, 0};
    int negatives = 0;
    for (int i = 0; i < n; ++i) {
      int16_t f[2] = {m.sample(size_t(2 * i)), m.sample(size_t(2 * i + 1))};
      reference.process(f, 1);
      for (int16_t& s : f) {
        if (c.fader <= 1023) s = int16_t((c.fader >> 2) * s / 256);  // toward zero
        if (s < 0) ++negatives;
      }
      ASSERT_EQ(out[size_t(2 * i)], prev[0]) << i;
      ASSERT_EQ(out[size_t(2 * i + 1)], prev[1]) << i;
      prev[0] = f[0];
      prev[1] = f[1];
    }
    EXPECT_GT(negatives, 100);  // the rounding of negative samples is exercised
  }
}

TEST(McdBoardAudio, DataTrackIsSilentWhileThePositionMoves) {
  MixedDisc m;
  auto b = boardPlaying(m.disc, 2);
  b->cdd.currentTrack = 1;
  b->setAudioHostRate(44100);
  std::vector<int> out(2 * 700, 0);
  b->renderAudio(out.data(), 700);
  for (int v : out) ASSERT_EQ(v, 0);
  // Not active: the source is not pulled, and the idle call returns at once.
  EXPECT_EQ(b->cdd.cdda.sector, 2);
  // Through the source itself a data sector is pulled as silence.
  b->cdd.currentTrack = 2;
  b->renderAudio(out.data(), 700);
  for (int v : out) ASSERT_EQ(v, 0);
  EXPECT_EQ(b->cdd.cdda.sector, 3);
  EXPECT_EQ(b->cdd.cdda.frame, 700u - 588u);
}

TEST(McdBoardAudio, HostRateAndStopTail) {
  MixedDisc m;
  auto b = boardPlaying(m.disc, int32_t(kDataSectors));
  b->setAudioHostRate(48000);
  b->resamplerPhase = 47999;
  b->setAudioHostRate(0);  // ignored
  EXPECT_EQ(b->hostRate, 48000u);
  EXPECT_EQ(b->resamplerPhase, 47999u);
  b->setAudioHostRate(32000);
  EXPECT_EQ(b->resamplerPhase, 47999u % 32000u);
  b->setAudioHostRate(48000);
  b->resamplerPhase = 0;

  // At 48,000 Hz 44,100 of every 48,000 host frames take a CD-DA frame.
  std::vector<int> out(2 * 480, 0);
  b->renderAudio(out.data(), 480);
  EXPECT_EQ(b->cdd.cdda.sector, int32_t(kDataSectors));
  EXPECT_EQ(b->cdd.cdda.frame, 441u);
  // Frame 1: phase 44,100, nothing taken yet. Frame 2: phase 88,200 takes
  // the first CD-DA frame as current, phase 40,200.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2], int(40200LL * m.sample(0) / 48000));
  EXPECT_EQ(out[3], int(40200LL * m.sample(1) / 48000));

  // Stopped: the last frame fades out over one step, then nothing is added.
  b->cdd.statusCode = McdCdd::kStatusPaused;
  std::vector<int> tail(2 * 4, 0);
  b->renderAudio(tail.data(), 4);
  EXPECT_EQ(b->cddaCurLeft, 0);
  EXPECT_EQ(b->cddaPrevLeft, 0);
  std::vector<int> quiet(2 * 4, 9);
  b->renderAudio(quiet.data(), 4);
  for (int v : quiet) EXPECT_EQ(v, 9);
}

}  // namespace
