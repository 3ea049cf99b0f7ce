// The board's sound and pictures through the whole console: self-made discs
// booted by the test boot ROM, whose sub programs play an audio track, sound
// the PCM chip and draw with the graphics chip. What comes out is measured
// in the console's own output samples and picture.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "addons/mcd/mcd_board.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "config/config_dir.h"
#include "machine/genesis.h"
#include "machine/tests/console_output.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using zudarodi::test::consoleFilterGain;

const std::string kPrograms = ZUDARODI_MCD_PROGRAM_DIR;
const std::string kBootRom = std::string(ZUDARODI_MCD_BOOT_ROM_DIR) + "/mcd_test_boot_rom_us.bin";
constexpr double kPi = 3.14159265358979323846;

// The parameter block of programs/audio_sub.s.
struct AudioProgram {
  // Play from 00:02:64: the data track's 64 sectors come first, then the
  // audio track (LBA 64, + 150). C9 is the complement of the nibble sum.
  uint16_t command[5] = {0x0300, 0x0000, 0x0002, 0x0604, 0x0000};
  uint16_t fader = 0x4000;  // target 1,024 (full), no de-emphasis
  uint16_t pcm = 0;
};

// Runs the disc helper with the audio program patched in; false when it
// could not (a missing encoder exits 3).
int makeAudioDisc(const fs::path& folder, const AudioProgram& p, const std::string& extra) {
  disc_fixture::Bytes sub = disc_fixture::readFile(kPrograms + "/audio_sub.bin");
  if (sub.size() < 18) return -1;
  uint16_t words[7];
  std::copy(std::begin(p.command), std::end(p.command), words);
  words[5] = p.fader;
  words[6] = p.pcm;
  for (int i = 0; i < 7; ++i) {
    sub[4 + 2 * i] = uint8_t(words[i] >> 8);
    sub[5 + 2 * i] = uint8_t(words[i]);
  }
  fs::create_directories(folder);
  disc_fixture::writeFile(folder / "sub.bin", sub);
  const std::string command = std::string(ZUDARODI_PYTHON) + " '" + ZUDARODI_MAKE_TEST_DISCS + "' '" +
                              folder.string() + "' --sub '" + (folder / "sub.bin").string() + "' " + extra +
                              " > /dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Console {
  std::unique_ptr<Genesis> g = std::make_unique<Genesis>();
  std::vector<int16_t> audio;  // interleaved stereo, from the mark on
};

// Boots `disc` and runs until status word 1 reads `mark`, then `frames`
// more, keeping their audio.
bool runDisc(Console& c, const std::string& disc, uint16_t mark, int frames) {
  c.g->setMcdBiosDirectory(kBootRom);
  if (!c.g->loadDiscAndBoot(disc, std::nullopt, VideoStandardMode::Auto)) {
    ADD_FAILURE() << disc << ": " << c.g->loadError;
    return false;
  }
  int i = 0;
  for (; i < 600 && c.g->bus.debugPeek16(0xA12022) != mark; ++i) c.g->runFrame();
  if (i == 600) {
    ADD_FAILURE() << "the sub program never reported";
    return false;
  }
  for (int f = 0; f < frames; ++f) {
    c.g->runFrame();
    const auto a = c.g->frameAudio();
    c.audio.insert(c.audio.end(), a.begin(), a.end());
  }
  return true;
}

std::vector<double> leftOf(const std::vector<int16_t>& stereo, size_t skipFrames) {
  std::vector<double> out;
  for (size_t i = 2 * skipFrames; i + 1 < stereo.size(); i += 2) out.push_back(stereo[i]);
  return out;
}

// Upward zero crossings (with a little hysteresis) a second.
double frequencyOf(const std::vector<double>& s, double rate) {
  int crossings = 0;
  size_t first = 0, last = 0;
  bool low = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] < -200) low = true;
    if (low && s[i] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
      low = false;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * rate / double(last - first);
}

double rmsOf(const std::vector<double>& s) {
  double sum = 0;
  for (double v : s) sum += v * v;
  return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

// The amplitude of the component at `hz` (Goertzel, over whole samples).
double amplitudeAt(const std::vector<double>& s, double hz, double rate) {
  const double w = 2 * kPi * hz / rate;
  double re = 0, im = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    re += s[i] * std::cos(w * double(i));
    im += s[i] * std::sin(w * double(i));
  }
  return 2 * std::hypot(re, im) / double(s.size());
}

class McdDiscAv : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = configDirOverride;
    configDirOverride = (dir.path() / "config").string();
  }
  void TearDown() override { configDirOverride = saved; }
  zudarodi::test::TempDir dir;
  std::string saved;
};

// Track 2 in every form the console reads: the tone comes out at its
// frequency within 1 % and at 22/47 of its level after the filters.
TEST_F(McdDiscAv, AudioTrackPlaysItsToneInEveryFormat) {
  constexpr int kAmplitude = 12000;
  const std::pair<const char*, const char*> forms[] = {
      {"wav", "disc.cue"}, {"flac", "disc.cue"}, {"ogg", "disc.cue"},
      {"mp3", "disc.cue"}, {"bin", "disc.cue"},  {"bin", "disc.chd"},
  };
  for (const auto& [format, image] : forms) {
    SCOPED_TRACE(std::string(format) + " " + image);
    const fs::path folder = dir.path() / format;
    const int made = fs::exists(folder / image)
                         ? 0
                         : makeAudioDisc(folder, {}, std::string("--audio ") + format + " --tone 1000");
    if (made == 3 || !fs::exists(folder / image)) {
      std::printf("[  SKIPPED ] %s %s: its encoder or chdman is missing\n", format, image);
      continue;
    }
    ASSERT_EQ(made, 0);
    Console c;
    ASSERT_TRUE(runDisc(c, (folder / image).string(), 0xA0D1, 90));
    EXPECT_TRUE(c.g->megaCd->cddaActive());
    const double rate = c.g->audio.sampleRate;
    const std::vector<double> s = leftOf(c.audio, size_t(rate / 2));  // the fader's ramp has passed
    EXPECT_NEAR(frequencyOf(s, rate), 1000.0, 10.0);
    const double expected = kAmplitude / std::sqrt(2.0) * 22 / 47 * consoleFilterGain(*c.g, 1000);
    EXPECT_NEAR(rmsOf(s), expected, expected * 0.03);
  }
}

// With FLAGS PRE the program sets the de-emphasis select: a 10 kHz tone
// comes out well below its level without it, a 500 Hz tone barely changes
// (the 50/15 us curve: 0.42 at 10 kHz, 0.98 at 500 Hz).
TEST_F(McdDiscAv, DeemphasisLowersHighFrequencies) {
  struct Case {
    double tone;
    double low, high;  // bounds of the ratio with over without
  };
  const Case cases[] = {{10000, 0.30, 0.55}, {500, 0.93, 1.01}};
  for (const Case& k : cases) {
    double level[2] = {};
    for (int select = 0; select < 2; ++select) {
      const fs::path folder =
          dir.path() / ("pre" + std::to_string(int(k.tone)) + "_" + std::to_string(select));
      AudioProgram p;
      p.fader = uint16_t(0x4000 | select << 2);
      ASSERT_EQ(makeAudioDisc(folder, p, "--audio bin --pre --tone " + std::to_string(int(k.tone))), 0);
      Console c;
      ASSERT_TRUE(runDisc(c, (folder / "disc.cue").string(), 0xA0D1, 60));
      EXPECT_EQ(c.g->megaCd->cdd.deemphasis.index, select);
      level[select] = rmsOf(leftOf(c.audio, size_t(c.g->audio.sampleRate / 2)));
    }
    ASSERT_GT(level[0], 1000.0) << k.tone;
    const double ratio = level[1] / level[0];
    EXPECT_GT(ratio, k.low) << k.tone;
    EXPECT_LT(ratio, k.high) << k.tone;
  }
}

// The fader moves one step per 1,100 board ticks: an NTSC frame is
// 896,040 master clocks, 834,403.4 ticks, 758.5 steps.
TEST_F(McdDiscAv, FaderRampsOneStepPer1100Ticks) {
  AudioProgram p;
  p.fader = 0x7FF0;  // target 2,047: almost three frames of ramp
  const fs::path folder = dir.path() / "fader";
  ASSERT_EQ(makeAudioDisc(folder, p, "--audio bin --tone 1000"), 0);
  Console c;
  ASSERT_TRUE(runDisc(c, (folder / "disc.cue").string(), 0xA0D1, 0));
  std::vector<int> volumes;
  for (int f = 0; f < 5; ++f) {
    volumes.push_back(c.g->megaCd->cdd.faderVolume);
    c.g->runFrame();
  }
  int steps = 0;
  for (size_t i = 1; i < volumes.size(); ++i) {
    if (volumes[i - 1] == 0 || volumes[i] == 2047) continue;
    EXPECT_NEAR(volumes[i] - volumes[i - 1], 758.5, 1.0) << i;
    ++steps;
  }
  EXPECT_GE(steps, 1);
  EXPECT_EQ(volumes.back(), 2047);
}

// The PCM chip's clock, 12.5 MHz / 384, over the 65-tick loop of
// programs/audio_sub.s: 500.8 Hz. Alone and beside a CD-DA tone, each at
// its own level.
TEST_F(McdDiscAv, PcmToneAloneAndWithCdAudio) {
  const double pcmHz = 12500000.0 / 384 / 65;
  AudioProgram pcmOnly;
  pcmOnly.command[0] = 0;
  pcmOnly.pcm = 1;
  ASSERT_EQ(makeAudioDisc(dir.path() / "pcm", pcmOnly, ""), 0);
  Console alone;
  ASSERT_TRUE(runDisc(alone, (dir.path() / "pcm" / "disc.cue").string(), 0xA0D1, 60));
  const double rate = alone.g->audio.sampleRate;
  const std::vector<double> a = leftOf(alone.audio, size_t(rate / 10));
  EXPECT_NEAR(frequencyOf(a, rate), pcmHz, pcmHz * 0.01);
  const double pcmLevel = amplitudeAt(a, pcmHz, rate);
  // A square wave of +-(112 x 255 x 15) >> 5 = 13,387: its fundamental is
  // 4 / pi of that, times 22/47 and the filters.
  const double expected = 13387 * 4 / kPi * 22 / 47 * consoleFilterGain(*alone.g, pcmHz);
  EXPECT_NEAR(pcmLevel, expected, expected * 0.05);

  AudioProgram cdOnly;
  ASSERT_EQ(makeAudioDisc(dir.path() / "cd", cdOnly, "--audio bin --tone 1000"), 0);
  Console cd;
  ASSERT_TRUE(runDisc(cd, (dir.path() / "cd" / "disc.cue").string(), 0xA0D1, 60));
  const double cdLevel = amplitudeAt(leftOf(cd.audio, size_t(rate / 2)), 1000, rate);

  AudioProgram both = cdOnly;
  both.pcm = 1;
  ASSERT_EQ(makeAudioDisc(dir.path() / "both", both, "--audio bin --tone 1000"), 0);
  Console mixed;
  ASSERT_TRUE(runDisc(mixed, (dir.path() / "both" / "disc.cue").string(), 0xA0D1, 60));
  const std::vector<double> m = leftOf(mixed.audio, size_t(rate / 2));
  EXPECT_NEAR(amplitudeAt(m, 1000, rate), cdLevel, cdLevel * 0.03);
  EXPECT_NEAR(amplitudeAt(m, pcmHz, rate), amplitudeAt(leftOf(alone.audio, size_t(rate / 2)), pcmHz, rate),
              pcmLevel * 0.03);
}

// The sub program draws a checkerboard of "F" stamps turned 30 degrees; the
// main program moves it from word RAM by VDP DMA and shows it. Each screen
// pixel is checked against the same checkerboard turned in floating point:
// only pixels on an edge may differ.
TEST_F(McdDiscAv, RotatedStampImageReachesTheScreen) {
  const fs::path folder = dir.path() / "asic";
  fs::create_directories(folder);
  const std::string command = std::string(ZUDARODI_PYTHON) + " '" + ZUDARODI_MAKE_TEST_DISCS + "' '" +
                              folder.string() + "' --main '" + kPrograms + "/asic_main.bin' --sub '" +
                              kPrograms + "/asic_sub.bin' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  Console c;
  ASSERT_TRUE(runDisc(c, (folder / "disc.cue").string(), 0xA51C, 0));
  for (int i = 0; i < 60 && c.g->bus.debugPeek16(0xA12010) != 0x0A5C; ++i) c.g->runFrame();
  ASSERT_EQ(c.g->bus.debugPeek16(0xA12010), 0x0A5C) << "the main program never showed the picture";
  c.g->runFrame();
  c.g->runFrame();
  const Genesis::FramePicture p = c.g->framePicture();
  ASSERT_EQ(p.width, 256);
  ASSERT_EQ(p.height, 224);
  // An H32 picture sits in the middle of the 320-pixel plane.
  const uint32_t* picture = p.pixels + (p.stride - p.width) / 2;
  if (const char* keep = std::getenv("ZUDARODI_MCD_PICTURE")) {
    std::ofstream ppm(keep, std::ios::binary);
    ppm << "P6\n256 224\n255\n";
    for (int y = 0; y < 224; ++y)
      for (int x = 0; x < 256; ++x) {
        const uint32_t v = picture[y * p.stride + x];
        const char rgb[3] = {char(v >> 16), char(v >> 8), char(v)};
        ppm.write(rgb, 3);
      }
  }
  // The palette: 1 blue, 2 yellow, 3 white.
  auto colourIndex = [](uint32_t v) {
    const bool r = ((v >> 16) & 0xFF) > 0x80, g = ((v >> 8) & 0xFF) > 0x80, b = (v & 0xFF) > 0x80;
    if (r && g && b) return 3;
    if (r && g) return 2;
    if (b && !r && !g) return 1;
    return 0;
  };
  // The stamp "F" (programs/asic_sub.s) in stamp pixels.
  auto inF = [](int x, int y) {
    return (x >= 3 && x <= 5 && y >= 2 && y <= 13) || (y >= 2 && y <= 4 && x >= 3 && x <= 12) ||
           (y >= 7 && y <= 8 && x >= 3 && x <= 10);
  };
  const double cs = std::cos(kPi / 6), sn = std::sin(kPi / 6);
  int counts[4] = {}, agree = 0;
  for (int y = 0; y < 224; ++y)
    for (int x = 0; x < 256; ++x) {
      const int got = colourIndex(picture[y * p.stride + x]);
      ++counts[got];
      const double u = 128 + (x - 128) * cs - (y - 112) * sn, w = 128 + (x - 128) * sn + (y - 112) * cs;
      const int iu = int(std::floor(u)) & 255, iw = int(std::floor(w)) & 255;
      const bool fStamp = (((iu >> 4) + (iw >> 4)) & 1) == 0;
      const int want = fStamp ? (inF(iu & 15, iw & 15) ? 3 : 1) : 2;
      agree += got == want;
    }
  const int total = 256 * 224;
  EXPECT_EQ(counts[0], 0);  // every pixel drawn
  EXPECT_NEAR(double(counts[2]) / total, 0.5, 0.03);
  // The F covers 67 of the 256 pixels of half the stamps.
  EXPECT_NEAR(double(counts[3]) / total, 67.0 / 512, 0.02);
  EXPECT_GT(double(agree) / total, 0.97);
  // Not an unturned checkerboard: a row 32 lines down matches far less.
  int sameBelow = 0;
  for (int y = 0; y + 32 < 224; ++y)
    for (int x = 0; x < 256; ++x) sameBelow += picture[y * p.stride + x] == picture[(y + 32) * p.stride + x];
  EXPECT_LT(double(sameBelow) / (192 * 256), 0.8);
}

}  // namespace
