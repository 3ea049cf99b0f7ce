// MP3 tracks as a disc plays them: seeking by the index of their frames,
// whatever lies after the last frame or inside the file, and refusing a
// file that is mostly not CD audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "addons/mcd/mcd_audio_file.h"
#include "addons/mcd/mcd_disc.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {
// Built with the other tests of the folder in one unit: the helpers have a
// namespace of their own.
namespace mp3_fixture {

using namespace disc_fixture;
using zudarodi::test::TempDir;

constexpr uint64_t kFramesPerPiece = uint64_t(McdAudioTrack::kPieceSectors) * 588;

uint32_t nextSeed(uint32_t& seed) {
  seed = seed * 1103515245 + 12345;
  return seed >> 8;
}

// Stereo sound whose frames vary in size as music's do: runs of quiet,
// decaying tones and noise.
Bytes varyingSound(uint32_t frames, uint32_t seed) {
  Bytes pcm(size_t(frames) * 4);
  for (uint32_t at = 0; at < frames;) {
    const uint32_t kind = nextSeed(seed) % 3, length = std::min(frames - at, 3000 + nextSeed(seed) % 20000);
    const double hz = 100 + nextSeed(seed) % 2000;
    for (uint32_t i = 0; i < length; ++i) {
      double v = int(nextSeed(seed) % 20001) - 10000;
      if (kind == 0) v /= 40;
      if (kind == 1) v = 12000 * std::sin(2 * M_PI * hz * i / 44100) * std::exp(-double(i) / 9000);
      const auto left = int16_t(v), right = int16_t(-v / 2);
      const size_t p = size_t(at + i) * 4;
      pcm[p] = uint8_t(left), pcm[p + 1] = uint8_t(uint16_t(left) >> 8);
      pcm[p + 2] = uint8_t(right), pcm[p + 3] = uint8_t(uint16_t(right) >> 8);
    }
    at += length;
  }
  return pcm;
}

void noiseOver(Bytes& file, size_t at, size_t count, uint32_t seed) {
  for (size_t i = 0; i < count; ++i) file[at + i] = uint8_t(nextSeed(seed) >> 8);
}

// The first byte of the first 44,100 Hz MPEG-1 layer III frame header at or
// after `from` that another follows, where it says.
size_t frameStartAfter(const Bytes& file, size_t from) {
  static const int kBitrates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  auto sizeAt = [&](size_t at) -> size_t {
    if (at + 4 > file.size() || file[at] != 0xFF || (file[at + 1] & 0xFE) != 0xFA) return 0;
    const int bitrate = kBitrates[file[at + 2] >> 4];
    if (bitrate == 0 || ((file[at + 2] >> 2) & 3) != 0) return 0;
    return size_t(144 * bitrate * 1000 / 44100 + ((file[at + 2] >> 1) & 1));
  };
  for (size_t at = from; at < file.size(); ++at) {
    const size_t size = sizeAt(at);
    if (size != 0 && sizeAt(at + size) != 0) return at;
  }
  return file.size();
}

// An APE tag as some taggers leave it: its items, then its footer, and no
// header before them.
Bytes apeTagFooterOnly() {
  Bytes items;
  put32(items, 5), put32(items, 0);
  for (char c : std::string("Title")) items.push_back(uint8_t(c));
  items.push_back(0);
  for (char c : std::string("Track")) items.push_back(uint8_t(c));
  Bytes tag = items;
  for (char c : std::string("APETAGEX")) tag.push_back(uint8_t(c));
  put32(tag, 2000), put32(tag, uint32_t(items.size() + 32)), put32(tag, 1), put32(tag, 0);
  tag.insert(tag.end(), 8, 0);
  return tag;
}

// Frames of 8,000 Hz sound, stereo then mono, taken from files lame makes
// without a tag or bit reservoir: frames that each decode on their own, of
// 9 bytes for every kbit/s.
Bytes framesOf8000Hz(const TempDir& dir) {
  Bytes noise(8000 * 4 * 2);
  uint32_t seed = 9;
  for (auto& b : noise) b = uint8_t(nextSeed(seed));
  Bytes frames;
  for (const uint32_t channels : {2u, 1u}) {
    writeFile(dir / "n.wav", riff({chunk("fmt ", fmtBody(1, channels, 8000)), chunk("data", noise)}));
    const int kbps = channels == 2 ? 64 : 32;
    EXPECT_TRUE(run("lame --quiet -t --nores -b " + std::to_string(kbps) + " " + quoted(dir / "n.wav") + " " +
                    quoted(dir / "n.mp3")));
    const Bytes other = readFile(dir / "n.mp3");
    const size_t size = size_t(9 * kbps);
    if (other.size() < 20 * size) return {};
    frames.insert(frames.end(), other.begin() + 5 * size, other.begin() + 15 * size);
  }
  return frames;
}

}  // namespace mp3_fixture

// A clean MP3 with bytes after its last frame (zeros, an APE tag of a footer
// only, an ID3v1 tag), and MP3s damaged inside (noise over 2 or 4 KB, one
// frame-sync byte zeroed, frames of another format put in, at a low bit rate
// too). Each mounts at the length of its frames, and every sector, read in a
// scattered order after a first read deep into the fresh track, gives the
// bytes of the decode from the start; no read decodes from far before it.
// Each such file once answered every seek with a decode from its start:
// a read at 18:00 of a 20-minute file took 0.57 s of CPU for 3,000 zeros.
TEST(McdAudioMp3, SeeksByItsFrameIndexWhateverTheDamageOrTrailingBytes) {
  using namespace mp3_fixture;
  DISC_REQUIRE_TOOL("lame");
  TempDir dir;
  writeFile(dir / "s.wav", wav(varyingSound(588 * 1500, 3)));
  ASSERT_TRUE(run("lame --quiet -V5 " + quoted(dir / "s.wav") + " " + quoted(dir / "v5.mp3")));
  ASSERT_TRUE(
      run("lame --quiet -V9 --resample 44.1 " + quoted(dir / "s.wav") + " " + quoted(dir / "v9.mp3")));
  // Loud sound at a high bit rate, damaged where a decoder that goes on
  // through the damage gives samples apart in their last bit, from then on,
  // from one started after it.
  writeFile(dir / "loud.wav", wav(pcmPattern(588 * 750, 4)));
  ASSERT_TRUE(run("lame --quiet -V2 " + quoted(dir / "loud.wav") + " " + quoted(dir / "v2.mp3")));
  const Bytes v5 = readFile(dir / "v5.mp3"), v9 = readFile(dir / "v9.mp3"), v2 = readFile(dir / "v2.mp3");
  const McdAudioProbe clean = mcdProbeAudioFile((dir / "v5.mp3").string());
  ASSERT_TRUE(clean.ok);
  ASSERT_EQ(clean.sectors, 1500u);
  const Bytes foreign = framesOf8000Hz(dir);
  ASSERT_FALSE(foreign.empty());
  const auto append = [](Bytes tail) {
    return [tail](Bytes& b) { b.insert(b.end(), tail.begin(), tail.end()); };
  };
  Bytes id3v1 = {'T', 'A', 'G'};
  id3v1.resize(128, ' ');
  const struct {
    const char* what;
    const Bytes& from;
    std::function<void(Bytes&)> change;
    bool sameLength;  // as the clean file
  } cases[] = {
      {"200 zeros after the last frame", v5, append(Bytes(200, 0)), true},
      {"3,000 zeros after the last frame", v5, append(Bytes(3000, 0)), true},
      {"an APE tag footer only", v5, append(apeTagFooterOnly()), true},
      {"an ID3v1 tag", v5, append(id3v1), true},
      {"2 KB of noise 2 % in", v5, [](Bytes& b) { noiseOver(b, b.size() / 50, 2048, 5); }, false},
      {"4 KB of noise half way in", v5, [](Bytes& b) { noiseOver(b, b.size() / 2, 4096, 16); }, false},
      {"a frame-sync byte zeroed a third in", v5, [](Bytes& b) { b[frameStartAfter(b, b.size() / 3)] = 0; },
       false},
      {"8,000 Hz frames put in", v5,
       [&](Bytes& b) {
         const auto at = ptrdiff_t(frameStartAfter(b, b.size() * 2 / 5));
         b.insert(b.begin() + at, foreign.begin(), foreign.end());
       },
       false},
      {"loud, 2 KB of noise a quarter in", v2, [](Bytes& b) { noiseOver(b, b.size() / 4, 2048, 5); }, false},
      {"a low bit rate, 2 KB of noise 2 % in", v9, [](Bytes& b) { noiseOver(b, b.size() / 50, 2048, 7); },
       false},
  };
  McdAudioTestHooks& hooks = mcdAudioTestHooks();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = c.from;
    c.change(bytes);
    writeFile(dir / "t.mp3", bytes);
    const std::string path = (dir / "t.mp3").string();
    const McdAudioProbe result = mcdProbeAudioFile(path);
    ASSERT_TRUE(result.ok);
    if (c.sameLength) {
      EXPECT_EQ(result.sectors, clean.sectors);
    }
    const uint32_t n = result.sectors;
    Bytes whole;
    ASSERT_TRUE(mcdDecodeAudioFile(path, McdAudioCodec::Mp3, whole));
    ASSERT_EQ(whole.size(), size_t(n) * 2352);
    // A read decodes its piece and the pieces before it up to where a read
    // ahead seeks instead (four), or seeks: it then decodes the frames of
    // the block before its own (63 at most, of 64), and the nine before the
    // block, or back to before the damage (some 20 frames) when that lies
    // just before. A decode from the start takes up to the 20 seconds.
    constexpr uint64_t kMostPerRead = 5 * kFramesPerPiece + 100 * 1152;
    McdAudioTrack track(path, McdAudioCodec::Mp3, n);
    auto expectSector = [&](uint32_t s) {
      Bytes out(2352, 0xA5);
      const uint64_t before = hooks.decodedFrames;
      ASSERT_EQ(track.readSector(s, out.data()), McdAudioTrack::Read::Ok) << "sector " << s;
      ASSERT_TRUE(std::equal(out.begin(), out.end(), whole.begin() + size_t(s) * 2352)) << "sector " << s;
      ASSERT_LE(hooks.decodedFrames - before, kMostPerRead) << "sector " << s;
    };
    std::vector<uint32_t> order = {n * 5 / 6, n - 1, n / 2, 5};
    std::vector<uint32_t> shuffled(n);
    for (uint32_t i = 0; i < n; ++i) shuffled[i] = i;
    uint32_t seed = 11;
    for (size_t i = shuffled.size() - 1; i > 0; --i)
      std::swap(shuffled[i], shuffled[nextSeed(seed) % (i + 1)]);
    order.insert(order.end(), shuffled.begin(), shuffled.end());
    for (uint32_t s : order) {
      expectSector(s);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

// A track decodes in blocks, each by a decoder of its own that starts a few
// frames before it: the decode still gives what lame's own decoder gives
// for the file, to the sample (both trim the encoder's delay and padding)
// and within a step of the last bit, block starts included; a low bit rate
// too, whose frames' data begins furthest back.
TEST(McdAudioMp3, DecodesAsLameDoesAcrossItsBlocks) {
  using namespace mp3_fixture;
  DISC_REQUIRE_TOOL("lame");
  TempDir dir;
  writeFile(dir / "s.wav", wav(varyingSound(588 * 750, 8)));
  for (const char* options : {"-V5", "-V9 --resample 44.1"}) {
    SCOPED_TRACE(options);
    ASSERT_TRUE(run(std::string("lame --quiet ") + options + " " + quoted(dir / "s.wav") + " " +
                    quoted(dir / "t.mp3")));
    ASSERT_TRUE(run("lame --quiet --decode " + quoted(dir / "t.mp3") + " " + quoted(dir / "d.wav")));
    const Bytes reference = readFile(dir / "d.wav");
    ASSERT_GT(reference.size(), 44u);
    const Bytes expected(reference.begin() + 44, reference.end());  // lame writes a plain 44-byte header
    ASSERT_EQ(expected.size(), 588u * 750 * 4);
    Bytes whole;
    ASSERT_TRUE(mcdDecodeAudioFile((dir / "t.mp3").string(), McdAudioCodec::Mp3, whole));
    ASSERT_EQ(whole.size(), expected.size());
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < whole.size(); i += 2) {
      const int a = int16_t(uint16_t(whole[i] | whole[i + 1] << 8));
      const int b = int16_t(uint16_t(expected[i] | expected[i + 1] << 8));
      if (std::abs(a - b) > worst) worst = std::abs(a - b), worstAt = i / 4;
    }
    EXPECT_LE(worst, 1) << "at frame " << worstAt;
  }
}

// An MP3 that starts as CD audio and goes on in another rate or channel
// count is refused, as one of that format throughout is, when most of its
// samples are of the other format; a file mostly of CD audio mounts at the
// length of its CD audio. The mixed files once mounted at a length that was
// not the file's and played silence.
TEST(McdAudioMp3, AFileMostlyOfAnotherFormatIsRefused) {
  using namespace mp3_fixture;
  DISC_REQUIRE_TOOL("sox");
  DISC_REQUIRE_TOOL("lame");
  TempDir dir;
  const auto encode = [&](const char* name, const char* rate, const char* channels, const char* seconds) {
    EXPECT_TRUE(run(std::string("sox -n -r ") + rate + " -c " + channels + " -b 16 " + quoted(dir / "x.wav") +
                    " synth " + seconds + " sine 440"));
    EXPECT_TRUE(run("lame --quiet " + quoted(dir / "x.wav") + " " + quoted(dir / name)));
    return readFile(dir / name);
  };
  const Bytes cdSecond = encode("cd1.mp3", "44100", "2", "1");
  const Bytes cdFive = encode("cd5.mp3", "44100", "2", "5");
  const struct {
    const char* what;
    Bytes first, rest;
    bool ok;
  } cases[] = {
      {"then 22,050 Hz", cdSecond, encode("a.mp3", "22050", "2", "5"), false},
      {"then mono", cdSecond, encode("b.mp3", "44100", "1", "5"), false},
      {"then 48,000 Hz", cdSecond, encode("c.mp3", "48000", "2", "5"), false},
      {"mostly CD audio", cdFive, encode("d.mp3", "22050", "2", "1"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = c.first;
    bytes.insert(bytes.end(), c.rest.begin(), c.rest.end());
    writeFile(dir / "m.mp3", bytes);
    const McdAudioProbe result = mcdProbeAudioFile((dir / "m.mp3").string());
    ASSERT_EQ(result.ok, c.ok);
    writeText(dir / "disc.cue", "FILE m.mp3 MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    McdDisc disc;
    EXPECT_EQ(disc.load((dir / "disc.cue").string(), false), c.ok) << disc.loadError;
    if (c.ok) {
      // Five seconds to the sample: 375 sectors, the other format dropped.
      EXPECT_EQ(result.sectors, 375u);
      Bytes whole;
      ASSERT_TRUE(mcdDecodeAudioFile((dir / "m.mp3").string(), McdAudioCodec::Mp3, whole));
      EXPECT_EQ(whole.size(), 375u * 2352);
    } else {
      EXPECT_NE(disc.loadError.find("m.mp3: not CD audio"), std::string::npos) << disc.loadError;
    }
  }
}

}  // namespace
