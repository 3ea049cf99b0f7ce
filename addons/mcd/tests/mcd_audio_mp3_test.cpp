// MP3 tracks as a disc plays them: seeking by the index of their frames,
// whatever lies before the first frame, after the last or inside the file,
// and refusing a file that is mostly not CD audio or not an MP3 at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "addons/mcd/mcd_audio_file.h"
#include "addons/mcd/mcd_disc.h"
#include "addons/mcd/tests/audio_track_fixtures.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "tests/support/hostile_inputs.h"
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

// The length of the 44,100 Hz MPEG-1 layer III frame whose header starts at
// `at`, or 0 where there is none.
size_t frameBytesAt(const Bytes& file, size_t at) {
  static const int kBitrates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  if (at + 4 > file.size() || file[at] != 0xFF || (file[at + 1] & 0xFE) != 0xFA) return 0;
  const int bitrate = kBitrates[file[at + 2] >> 4];
  if (bitrate == 0 || ((file[at + 2] >> 2) & 3) != 0) return 0;
  return size_t(144 * bitrate * 1000 / 44100 + ((file[at + 2] >> 1) & 1));
}

// The first byte of the first such frame header at or after `from` that
// another follows, where it says.
size_t frameStartAfter(const Bytes& file, size_t from) {
  for (size_t at = from; at < file.size(); ++at) {
    const size_t size = frameBytesAt(file, at);
    if (size != 0 && frameBytesAt(file, at + size) != 0) return at;
  }
  return file.size();
}

// Where each frame of a lame file starts, its Info frame first.
std::vector<size_t> frameStarts(const Bytes& file) {
  std::vector<size_t> starts;
  for (size_t at = frameStartAfter(file, 0), size = 0; (size = frameBytesAt(file, at)) != 0; at += size)
    starts.push_back(at);
  return starts;
}

// Every tenth frame's sync byte zeroed: no ten frames in a row whole.
void zeroEveryTenthSync(Bytes& file) {
  const std::vector<size_t> starts = frameStarts(file);
  for (size_t i = 9; i < starts.size(); i += 10) file[starts[i]] = 0;
}

// A lame file cut after its Info frame and `frames` frames of sound, and
// another whole after it, Info frame and all: an album joined into one.
Bytes joined(const Bytes& first, size_t frames, const Bytes& second) {
  const std::vector<size_t> starts = frameStarts(first);
  Bytes bytes(first.begin(), first.begin() + ptrdiff_t(starts.at(frames + 1)));
  bytes.insert(bytes.end(), second.begin(), second.end());
  return bytes;
}

// An ID3v2.3 tag that declares `size` bytes after its header and holds a
// title; the rest of it is left to the caller (a hole, or zeros).
Bytes id3Tag(uint32_t size) {
  Bytes tag = {'I', 'D', '3', 3, 0, 0};
  for (int shift : {21, 14, 7, 0}) tag.push_back(uint8_t(size >> shift & 0x7F));
  const std::string title = std::string(1, '\0') + "A title";
  for (char c : std::string("TIT2")) tag.push_back(uint8_t(c));
  for (int shift : {24, 16, 8, 0}) tag.push_back(uint8_t(title.size() >> shift));
  tag.push_back(0), tag.push_back(0);
  tag.insert(tag.end(), title.begin(), title.end());
  return tag;
}

// A file of `pieces` at their offsets, the rest a hole, `size` bytes long.
void writeSparse(const fs::path& path, const std::vector<std::pair<uint64_t, Bytes>>& pieces, uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  for (const auto& [at, bytes] : pieces) {
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), off_t(at)), ssize_t(bytes.size()));
  }
  EXPECT_EQ(::ftruncate(fd, off_t(size)), 0);
  ::close(fd);
}

// Silent MPEG-1 layer II frames, 128 kbit/s stereo at 44,100 Hz: a
// header, then no bits allocated to any subband.
Bytes layer2Silence(size_t frames) {
  Bytes bytes;
  for (size_t i = 0; i < frames; ++i) {
    const Bytes frame = {0xFF, 0xFD, 0x80, 0x00};
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    bytes.insert(bytes.end(), 417 - 4, 0);
  }
  return bytes;
}

// Frames that each decode on their own (no bit reservoir), 32 kbit/s at
// 44,100 Hz, repeated into a file `minutes` long: a long track made at
// once.
Bytes longTrack(const TempDir& dir, uint32_t minutes) {
  writeFile(dir / "piece.wav", wav(varyingSound(44100 * 2, 21)));
  EXPECT_TRUE(run("lame --quiet -t --nores -b 32 --resample 44.1 " + quoted(dir / "piece.wav") + " " +
                  quoted(dir / "piece.mp3")));
  const Bytes piece = readFile(dir / "piece.mp3");
  const std::vector<size_t> starts = frameStarts(piece);
  if (starts.size() < 60) return {};
  const Bytes frames(piece.begin() + ptrdiff_t(starts[10]), piece.begin() + ptrdiff_t(starts[60]));
  Bytes bytes;
  const size_t count = size_t(minutes) * 60 * 44100 / 1152 / 50 + 1;
  bytes.reserve(count * frames.size());
  for (size_t i = 0; i < count; ++i) bytes.insert(bytes.end(), frames.begin(), frames.end());
  return bytes;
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
// too, and every tenth frame's), two lame files joined, and one behind a tag
// and zeros. Each mounts at the length of its frames, and every sector, read
// in a scattered order after a first read deep into the fresh track, gives
// the bytes of the decode from the start; no read decodes from far before
// it, and the decode is silent only about the damage.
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
  ASSERT_TRUE(run("lame --quiet -b 128 " + quoted(dir / "s.wav") + " " + quoted(dir / "cbr.mp3")));
  ASSERT_TRUE(run("lame --quiet -b 128 " + quoted(dir / "loud.wav") + " " + quoted(dir / "cbr2.mp3")));
  const Bytes v5 = readFile(dir / "v5.mp3"), v9 = readFile(dir / "v9.mp3"), v2 = readFile(dir / "v2.mp3");
  const Bytes cbr = readFile(dir / "cbr.mp3"), cbr2 = readFile(dir / "cbr2.mp3");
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
    bool sameLength;          // as the clean file
    size_t silentAtMost = 0;  // sectors: those of the frames the damage covers and one each side
  } cases[] = {
      {"200 zeros after the last frame", v5, append(Bytes(200, 0)), true},
      {"3,000 zeros after the last frame", v5, append(Bytes(3000, 0)), true},
      {"an APE tag footer only", v5, append(apeTagFooterOnly()), true},
      {"an ID3v1 tag", v5, append(id3v1), true},
      {"2 KB of noise 2 % in", v5, [](Bytes& b) { noiseOver(b, b.size() / 50, 2048, 5); }, false, 14},
      {"4 KB of noise half way in", v5, [](Bytes& b) { noiseOver(b, b.size() / 2, 4096, 16); }, false, 22},
      {"a frame-sync byte zeroed a third in", v5, [](Bytes& b) { b[frameStartAfter(b, b.size() / 3)] = 0; },
       false, 6},
      {"8,000 Hz frames put in", v5,
       [&](Bytes& b) {
         const auto at = ptrdiff_t(frameStartAfter(b, b.size() * 2 / 5));
         b.insert(b.begin() + at, foreign.begin(), foreign.end());
       },
       false, 6},
      {"loud, 2 KB of noise a quarter in", v2, [](Bytes& b) { noiseOver(b, b.size() / 4, 2048, 5); }, false,
       12},
      {"a low bit rate, 2 KB of noise 2 % in", v9, [](Bytes& b) { noiseOver(b, b.size() / 50, 2048, 7); },
       false, 32},
      {"every tenth frame's sync byte zeroed", v5, zeroEveryTenthSync, false, SIZE_MAX},
      // The second file's Info frame is where a block's decoder starts.
      {"joined to another after 109 frames", cbr, [&](Bytes& b) { b = joined(b, 109, cbr2); }, false},
      {"behind an ID3v2 tag and zeros", v5,
       [](Bytes& b) {
         Bytes tag = id3Tag(3000);
         tag.resize(10 + 3000 + 5000, 0);
         b.insert(b.begin(), tag.begin(), tag.end());
       },
       true},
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
    // A block's decoder starts before damage near it, where the frames
    // follow each other whole, and meets it as the index did: one started
    // inside it may lose its block to a false frame header there.
    size_t silent = 0;
    for (size_t at = 0; at < whole.size(); at += 2352)
      silent += std::all_of(whole.begin() + ptrdiff_t(at), whole.begin() + ptrdiff_t(at + 2352),
                            [](uint8_t v) { return v == 0; });
    EXPECT_LE(silent, c.silentAtMost);
    // A read decodes its piece and the pieces before it up to where a read
    // ahead seeks instead (four), or seeks: it then decodes the frames of
    // the block before its own (15 at most, of 16), and the few before the
    // block, or back to before the damage (32 at most) when that lies just
    // before. A decode from the start takes up to the 20 seconds.
    constexpr uint64_t kMostPerRead = 5 * kFramesPerPiece + 48 * 1152;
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
  const Bytes cdThree = encode("cd3.mp3", "44100", "2", "3");
  const Bytes halfRateFive = encode("e.mp3", "22050", "2", "5");
  // Most of the playing time, counted in time: 5 seconds at 22,050 Hz are
  // fewer samples than 3 at 44,100 Hz but play longer.
  const struct {
    const char* what;
    Bytes first, rest;
    bool ok;
  } cases[] = {
      {"then 22,050 Hz", cdSecond, encode("a.mp3", "22050", "2", "5"), false},
      {"then mono", cdSecond, encode("b.mp3", "44100", "1", "5"), false},
      {"then 48,000 Hz", cdSecond, encode("c.mp3", "48000", "2", "5"), false},
      {"then 22,050 Hz for longer, in fewer samples", cdThree, halfRateFive, false},
      {"mostly CD audio", cdFive, encode("d.mp3", "22050", "2", "1"), true},
      {"mostly CD audio, then 22,050 Hz for less time", cdFive, encode("f.mp3", "22050", "2", "4"), true},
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

// A real MP3's frames start right after its ID3v2 tag, or after zeros: the
// stream is found there without reading the tag (held whole in memory it
// once took 200 MB and more) or the zeros (a hole is skipped unread), and a
// file whose first bytes are not an MP3's is refused without a search
// through all of it, which took a minute for an Ogg after 2 GB of zeros.
// Damage in the first bytes does not refuse an MP3.
TEST(McdAudioMp3, FindsItsStreamPastTagsAndZerosAndRefusesOtherFilesAtOnce) {
  using namespace mp3_fixture;
  using audio_fixture::peakGrowth;
  using zudarodi::test::expectQuick;
  DISC_REQUIRE_TOOL("lame");
  DISC_REQUIRE_TOOL("oggenc");
  TempDir dir;
  const Bytes pcm = varyingSound(588 * 300, 4);
  writeFile(dir / "s.wav", wav(pcm));
  ASSERT_TRUE(run("lame --quiet -V5 " + quoted(dir / "s.wav") + " " + quoted(dir / "s.mp3")));
  ASSERT_TRUE(run("oggenc -Q -o " + quoted(dir / "s.ogg") + " " + quoted(dir / "s.wav")));
  const Bytes mp3 = readFile(dir / "s.mp3"), ogg = readFile(dir / "s.ogg");
  Bytes clean;
  ASSERT_TRUE(mcdDecodeAudioFile((dir / "s.mp3").string(), McdAudioCodec::Mp3, clean));
  constexpr uint64_t kTag = 200u << 20, kZeros = uint64_t(2) << 30;
  Bytes noisy = mp3;
  noiseOver(noisy, 0, 300, 3);
  // No frame header in it, for a search to take for one.
  Bytes textThenMp3;
  for (const char c : std::string("Not an MP3. ")) textThenMp3.push_back(uint8_t(c));
  while (textThenMp3.size() < 100000)
    textThenMp3.insert(textThenMp3.end(), textThenMp3.begin(), textThenMp3.begin() + 12);
  textThenMp3.insert(textThenMp3.end(), mp3.begin(), mp3.end());
  const struct {
    const char* what;
    std::vector<std::pair<uint64_t, Bytes>> pieces;
    uint64_t size;
    bool ok;
  } cases[] = {
      {"behind a 200 MB ID3v2 tag", {{0, id3Tag(kTag)}, {10 + kTag, mp3}}, 10 + kTag + mp3.size(), true},
      {"after 2 GB of zeros", {{kZeros, mp3}}, kZeros + mp3.size(), true},
      {"after 100 KB of zeros", {{0, Bytes(100000, 0)}, {100000, mp3}}, 100000 + mp3.size(), true},
      {"with its first 300 bytes noise", {{0, noisy}}, noisy.size(), true},
      {"an Ogg after 2 GB of zeros", {{kZeros, ogg}}, kZeros + ogg.size(), false},
      {"samples without a header", {{0, pcm}}, pcm.size(), false},
      {"100 KB of text, then an MP3", {{0, textThenMp3}}, textThenMp3.size(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeSparse(dir / "t.mp3", c.pieces, c.size);
    const std::string path = (dir / "t.mp3").string();
    const std::optional<size_t> grown = peakGrowth([&] {
      McdAudioProbe result;
      expectQuick(std::string("probe: ") + c.what, [&] { result = mcdProbeAudioFile(path); });
      ASSERT_EQ(result.ok, c.ok);
      if (!c.ok) return;
      Bytes whole;
      ASSERT_TRUE(mcdDecodeAudioFile(path, McdAudioCodec::Mp3, whole));
      // The noise took the Info frame, and the encoder's delay with it.
      if (c.pieces.size() > 1 || c.pieces[0].first > 0) {
        EXPECT_EQ(result.sectors, 300u);
        EXPECT_TRUE(whole == clean);
      }
    });
    if (grown) {
      EXPECT_LT(*grown, size_t(32) << 20);
    }
    if (!c.ok) {
      writeText(dir / "disc.cue", "FILE t.mp3 WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
      McdDisc disc;
      EXPECT_FALSE(disc.load((dir / "disc.cue").string(), false));
      EXPECT_NE(disc.loadError.find("t.mp3: not CD audio"), std::string::npos) << disc.loadError;
    }
  }
}

// Damage or a change of format before a block costs its decoder no walk
// back further than a few frames, however dense: a read far into a file
// with every tenth frame's sync byte zeroed, or into a layer II stream (each
// of whose frames the index once took for damage), decodes about a block.
// Each block once walked back to the file's start.
TEST(McdAudioMp3, DenseDamageAndLayerIIDecodeABlockAtASeek) {
  using namespace mp3_fixture;
  DISC_REQUIRE_TOOL("lame");
  TempDir dir;
  writeFile(dir / "s.wav", wav(varyingSound(588 * 1500, 6)));
  // A low bit rate: a block's decoder starts nine frames before it.
  ASSERT_TRUE(
      run("lame --quiet -b 32 --resample 44.1 " + quoted(dir / "s.wav") + " " + quoted(dir / "s.mp3")));
  Bytes damaged = readFile(dir / "s.mp3");
  zeroEveryTenthSync(damaged);
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"every tenth frame's sync byte zeroed", damaged},
      {"a layer II stream", layer2Silence(44100 * 20 / 1152)},
  };
  McdAudioTestHooks& hooks = mcdAudioTestHooks();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir / "t.mp3", c.bytes);
    const std::string path = (dir / "t.mp3").string();
    const McdAudioProbe result = mcdProbeAudioFile(path);
    ASSERT_TRUE(result.ok);
    ASSERT_GT(result.sectors, 1200u);
    McdAudioTrack track(path, McdAudioCodec::Mp3, result.sectors);
    Bytes out(2352);
    for (const uint32_t s : {result.sectors * 4 / 5, result.sectors / 2}) {
      const uint64_t before = hooks.decodedFrames;
      ASSERT_EQ(track.readSector(s, out.data()), McdAudioTrack::Read::Ok);
      // The frames of the block before the sample (16), those before the
      // block (a few), and the piece read.
      EXPECT_LE(hooks.decodedFrames - before, kFramesPerPiece + 32 * 1152) << "sector " << s;
    }
  }
}

// Two lame files joined into one play on at the join, wherever it falls
// among the blocks the track decodes in: the second file's Info frame is a
// frame of silence (two sectors at most), not a stream header a block's
// decoder skips, which once silenced the whole block (125 sectors).
TEST(McdAudioMp3, JoinedFilesPlayOnAtTheJoin) {
  using namespace mp3_fixture;
  DISC_REQUIRE_TOOL("lame");
  TempDir dir;
  writeFile(dir / "a.wav", wav(varyingSound(44100 * 5, 12)));
  writeFile(dir / "b.wav", wav(varyingSound(44100 * 3, 13)));
  ASSERT_TRUE(run("lame --quiet -b 128 " + quoted(dir / "a.wav") + " " + quoted(dir / "a.mp3")));
  ASSERT_TRUE(run("lame --quiet -b 128 " + quoted(dir / "b.wav") + " " + quoted(dir / "b.mp3")));
  const Bytes a = readFile(dir / "a.mp3"), b = readFile(dir / "b.mp3");
  // Every place of the join among a block's 16 frames, and the count that
  // met it first.
  std::vector<size_t> counts = {119};
  for (size_t n = 100; n < 116; ++n) counts.push_back(n);
  for (const size_t n : counts) {
    SCOPED_TRACE("joined after " + std::to_string(n) + " frames");
    writeFile(dir / "t.mp3", joined(a, n, b));
    Bytes whole;
    ASSERT_TRUE(mcdDecodeAudioFile((dir / "t.mp3").string(), McdAudioCodec::Mp3, whole));
    size_t silent = 0;
    for (size_t at = 0; at < whole.size(); at += 2352)
      silent += std::all_of(whole.begin() + ptrdiff_t(at), whole.begin() + ptrdiff_t(at + 2352),
                            [](uint8_t v) { return v == 0; });
    EXPECT_LE(silent, 2u);
  }
}

// A long MP3 is indexed once: the probe's index serves the track that plays
// the file, whose jumps seek the decoder that plays: no jump opens the file
// again (one that did read a 70-minute file whole again), and each decodes
// about a block. Here the file is gone by its name after the first read.
TEST(McdAudioMp3, ALongTrackIsIndexedOnceAndJumpsOnItsDecoder) {
  using namespace mp3_fixture;
  DISC_REQUIRE_TOOL("lame");
  TempDir dir;
  const Bytes bytes = longTrack(dir, 20);
  ASSERT_FALSE(bytes.empty());
  writeFile(dir / "long.mp3", bytes);
  const std::string path = (dir / "long.mp3").string();
  McdAudioTestHooks& hooks = mcdAudioTestHooks();
  const uint64_t passes = hooks.mp3IndexPasses;
  const McdAudioProbe result = mcdProbeAudioFile(path);
  ASSERT_TRUE(result.ok);
  ASSERT_GT(result.sectors, 20u * 60 * 75);
  EXPECT_EQ(hooks.mp3IndexPasses - passes, 1u);
  const uint32_t far = 15 * 60 * 75, back = 5 * 60 * 75, ahead = 18 * 60 * 75;
  std::vector<Bytes> expected;
  for (const uint32_t s : {far, back, ahead}) {
    McdAudioTrack fresh(path, McdAudioCodec::Mp3, result.sectors);
    expected.emplace_back(2352);
    ASSERT_EQ(fresh.readSector(s, expected.back().data()), McdAudioTrack::Read::Ok);
  }
  McdAudioTrack track(path, McdAudioCodec::Mp3, result.sectors);
  Bytes out(2352);
  ASSERT_EQ(track.readSector(far, out.data()), McdAudioTrack::Read::Ok);
  EXPECT_EQ(out, expected[0]);
  EXPECT_EQ(hooks.mp3IndexPasses - passes, 1u) << "the probe's index is not the track's";
  fs::remove(dir / "long.mp3");
  size_t i = 1;
  for (const uint32_t s : {back, ahead}) {
    const uint64_t before = hooks.decodedFrames;
    ASSERT_EQ(track.readSector(s, out.data()), McdAudioTrack::Read::Ok) << "sector " << s;
    EXPECT_EQ(out, expected[i++]) << "sector " << s;
    EXPECT_LE(hooks.decodedFrames - before, kFramesPerPiece + 32 * 1152) << "sector " << s;
  }
}

}  // namespace
