#include "addons/mcd/mcd_audio_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "addons/mcd/mcd_disc.h"
#include "addons/mcd/tests/audio_track_fixtures.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "tests/support/hostile_inputs.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace disc_fixture;
using namespace audio_fixture;
using zudarodi::test::expectQuick;
using zudarodi::test::TempDir;

Bytes padded(Bytes pcm) {
  pcm.resize((pcm.size() + 2351) / 2352 * 2352, 0);
  return pcm;
}

McdAudioProbe probe(const fs::path& path) {
  return mcdProbeAudioFile(path.string());
}

// Frequency of the left channel from its sign changes over `frames`.
double toneFrequency(const Bytes& pcm, size_t frames) {
  int crossings = 0;
  auto left = [&](size_t i) { return int16_t(uint16_t(pcm[i * 4] | pcm[i * 4 + 1] << 8)); };
  for (size_t i = 1; i < frames; ++i) crossings += (left(i - 1) < 0) != (left(i) < 0);
  return crossings / 2.0 / (double(frames) / 44100.0);
}

// STREAMINFO is the first metadata block: its 36-bit sample total ends at byte 25.
void patchFlacTotal(const fs::path& path, uint64_t total) {
  Bytes bytes = readFile(path);
  ASSERT_GT(bytes.size(), 26u);
  ASSERT_EQ(0, std::memcmp(bytes.data(), "fLaC", 4));
  bytes[21] = uint8_t((bytes[21] & 0xF0) | ((total >> 32) & 0x0F));
  for (int i = 0; i < 4; ++i) bytes[22 + i] = uint8_t(total >> (24 - 8 * i));
  writeFile(path, bytes);
}

// Where each MPEG-1 Layer III frame at 44,100 Hz begins, found from their
// headers.
std::vector<size_t> mp3FrameStarts(const Bytes& bytes) {
  static const int kBitrates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  size_t at = 0;
  if (bytes.size() > 10 && std::memcmp(bytes.data(), "ID3", 3) == 0) {
    at = 10 + (size_t(bytes[6]) << 21 | size_t(bytes[7]) << 14 | size_t(bytes[8]) << 7 | bytes[9]);
  }
  std::vector<size_t> starts;
  while (at + 4 <= bytes.size() && bytes[at] == 0xFF && (bytes[at + 1] & 0xFE) == 0xFA) {
    const int bitrate = kBitrates[bytes[at + 2] >> 4];
    if (bitrate == 0 || ((bytes[at + 2] >> 2) & 3) != 0) break;
    starts.push_back(at);
    at += size_t(144 * bitrate * 1000 / 44100 + ((bytes[at + 2] >> 1) & 1));
  }
  return starts;
}

uint64_t countMp3Frames(const Bytes& bytes) {
  return mp3FrameStarts(bytes).size();
}

TEST(McdAudioFile, WavChunkWalk) {
  TempDir dir;
  const Bytes pcm = pcmPattern(588 * 2 + 1);
  const Bytes fmt = fmtBody();
  const struct {
    const char* what;
    Bytes file;
    bool ok;
    Bytes data;  // what the decode starts with
  } cases[] = {
      {"plain", wav(pcm), true, pcm},
      {"fmt after data", riff({chunk("data", pcm), chunk("fmt ", fmt)}), true, pcm},
      {"later data chunk wins",
       riff({chunk("fmt ", fmt), chunk("data", pcmPattern(588 * 5, 7)), chunk("data", pcm)}), true, pcm},
      {"pad byte after an odd chunk",
       riff({chunk("fmt ", fmt), chunk("LIST", Bytes(3, 'x')), chunk("data", pcm)}), true, pcm},
      {"fmt longer than 16 bytes",
       riff({chunk("fmt ",
                   [&] {
                     Bytes f = fmt;
                     f.resize(18, 0);
                     return f;
                   }()),
             chunk("data", pcm)}),
       true, pcm},
      {"one channel", riff({chunk("fmt ", fmtBody(1, 1)), chunk("data", pcm)}), false, {}},
      {"six channels", riff({chunk("fmt ", fmtBody(1, 6)), chunk("data", pcm)}), false, {}},
      {"48,000 Hz", riff({chunk("fmt ", fmtBody(1, 2, 48000)), chunk("data", pcm)}), false, {}},
      {"8 bits", riff({chunk("fmt ", fmtBody(1, 2, 44100, 8)), chunk("data", pcm)}), false, {}},
      {"24 bits", riff({chunk("fmt ", fmtBody(1, 2, 44100, 24)), chunk("data", pcm)}), false, {}},
      {"floating point", riff({chunk("fmt ", fmtBody(3)), chunk("data", pcm)}), false, {}},
      {"extensible", riff({chunk("fmt ", fmtBody(65534)), chunk("data", pcm)}), false, {}},
      {"fmt of 14 bytes",
       riff({chunk("fmt ", Bytes(fmt.begin(), fmt.begin() + 14)), chunk("data", pcm)}),
       false,
       {}},
      {"no fmt", riff({chunk("data", pcm)}), false, {}},
      {"no data", riff({chunk("fmt ", fmt)}), false, {}},
      {"data size 0", riff({chunk("fmt ", fmt), chunk("data", {})}), false, {}},
      {"data past the end",
       riff({chunk("fmt ", fmt), chunk("data", pcm, uint32_t(pcm.size() + 2))}),
       false,
       {}},
      {"data size near 2^32", riff({chunk("fmt ", fmt), chunk("data", pcm, 0xFFFFFFF0u)}), false, {}},
      {"chunk size 2^32-1 before data",
       riff({chunk("fmt ", fmt), chunk("junk", {}, 0xFFFFFFFFu), chunk("data", pcm)}),
       false,
       {}},
      {"fmt size 2^32-1", riff({chunk("fmt ", fmt, 0xFFFFFFFFu), chunk("data", pcm)}), false, {}},
      {"not WAVE",
       [&] {
         Bytes b = wav(pcm);
         b[8] = 'X';
         return b;
       }(),
       false,
       {}},
      {"three bytes", Bytes{'R', 'I', 'F'}, false, {}},
  };
  for (const auto& c : cases) {
    writeFile(dir / "t.wav", c.file);
    const McdAudioProbe result = probe(dir / "t.wav");
    EXPECT_EQ(result.ok, c.ok) << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(result.codec, McdAudioCodec::Wav) << c.what;
    EXPECT_EQ(result.sectors, (c.data.size() + 2351) / 2352) << c.what;
    Bytes out{1, 2, 3};
    ASSERT_TRUE(mcdDecodeAudioFile((dir / "t.wav").string(), McdAudioCodec::Wav, out)) << c.what;
    EXPECT_EQ(out, padded(c.data)) << c.what;
  }
  EXPECT_FALSE(probe(dir / "missing.wav").ok);
  Bytes out;
  EXPECT_FALSE(mcdDecodeAudioFile((dir / "t.wav").string(), McdAudioCodec::None, out));
}

TEST(McdAudioFile, SoxWavForms) {
  DISC_REQUIRE_TOOL("sox");
  TempDir dir;
  const struct {
    const char* options;
    bool ok;
  } cases[] = {
      {"-r 44100 -c 2 -b 16", true},
      {"-r 48000 -c 2 -b 16", false},
      {"-r 44100 -c 1 -b 16", false},
      {"-r 44100 -c 2 -b 24", false},
      {"-r 44100 -c 2 -b 32 -e floating-point", false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(run(std::string("sox -n ") + c.options + " " + quoted(dir / "s.wav") + " synth 2 sine 440"));
    const McdAudioProbe result = probe(dir / "s.wav");
    EXPECT_EQ(result.ok, c.ok) << c.options;
    if (c.ok) {
      EXPECT_EQ(result.sectors, 150u);
    }  // 88,200 frames
  }
}

class FlacFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTool("flac")) GTEST_SKIP() << "flac is not installed (tools/setup.sh installs it)";
    pcm = pcmPattern(588 * 5 + 7);
    writeFile(dir / "src.wav", wav(pcm));
    ASSERT_TRUE(run("flac --silent -f -o " + quoted(flacPath()) + " " + quoted(dir / "src.wav")));
  }
  fs::path flacPath() const { return dir / "t.flac"; }
  TempDir dir;
  Bytes pcm;
};

TEST_F(FlacFiles, DecodesTheSamplesWritten) {
  const McdAudioProbe result = probe(flacPath());
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.codec, McdAudioCodec::Flac);
  EXPECT_EQ(result.sectors, 6u);
  Bytes out;
  ASSERT_TRUE(mcdDecodeAudioFile(flacPath().string(), McdAudioCodec::Flac, out));
  EXPECT_EQ(out, padded(pcm));
}

TEST_F(FlacFiles, StreamInfoTotalLimits) {
  const struct {
    uint64_t total;
    bool ok;
    uint32_t sectors;
  } cases[] = {{0, false, 0}, {1, true, 1}, {294000000, true, 500000}, {294000001, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    ASSERT_TRUE(run("flac --silent -f -o " + quoted(flacPath()) + " " + quoted(dir / "src.wav")));
    patchFlacTotal(flacPath(), c.total);
    const McdAudioProbe result = probe(flacPath());
    EXPECT_EQ(result.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(result.sectors, c.sectors);
    }
  }
  // Announcing more frames than the file holds, as a file cut short does:
  // what it holds decodes (a disc fills the announced length with silence).
  patchFlacTotal(flacPath(), pcm.size() / 4 + 1000);
  const McdAudioProbe announced = probe(flacPath());
  ASSERT_TRUE(announced.ok);
  ASSERT_EQ(announced.sectors, 7u);
  Bytes out;
  ASSERT_TRUE(mcdDecodeAudioFile(flacPath().string(), McdAudioCodec::Flac, out));
  EXPECT_EQ(out, padded(pcm));
}

TEST_F(FlacFiles, RefusedForms) {
  DISC_REQUIRE_TOOL("sox");
  for (const char* options : {"-c 2 -b 24", "-c 1 -b 16"}) {
    ASSERT_TRUE(
        run(std::string("sox -n -r 44100 ") + options + " " + quoted(dir / "x.wav") + " synth 0.5 sine 440"));
    ASSERT_TRUE(run("flac --silent -f -o " + quoted(dir / "x.flac") + " " + quoted(dir / "x.wav")));
    EXPECT_FALSE(probe(dir / "x.flac").ok) << options;
  }
  // With a tag in front it is not recognised as FLAC but tried as MP3.
  Bytes tagged{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
  const Bytes flac = readFile(flacPath());
  tagged.insert(tagged.end(), flac.begin(), flac.end());
  writeFile(dir / "tagged.flac", tagged);
  EXPECT_NE(probe(dir / "tagged.flac").codec, McdAudioCodec::Flac);
}

TEST_F(FlacFiles, PatchedStreamInfoNeverCrashes) {
  const Bytes original = readFile(flacPath());
  uint32_t seed = 99;
  for (int round = 0; round < 200; ++round) {
    Bytes bytes = original;
    seed = seed * 1103515245 + 12345;
    bytes[8 + (seed >> 8) % 34] ^= uint8_t(1 << ((seed >> 3) % 8));
    writeFile(dir / "p.flac", bytes);
    if (probe(dir / "p.flac").ok) {
      Bytes out;
      if (mcdDecodeAudioFile((dir / "p.flac").string(), McdAudioCodec::Flac, out)) {
        EXPECT_EQ(out.size() % 2352, 0u);
      }
    }
  }
}

TEST(McdAudioFile, OggVorbis) {
  DISC_REQUIRE_TOOL("sox");
  DISC_REQUIRE_TOOL("oggenc");
  TempDir dir;
  ASSERT_TRUE(run("sox -n -r 44100 -c 2 -b 16 " + quoted(dir / "s.wav") + " synth 2 sine 440"));
  ASSERT_TRUE(run("oggenc -Q -o " + quoted(dir / "s.ogg") + " " + quoted(dir / "s.wav")));
  const McdAudioProbe result = probe(dir / "s.ogg");
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.codec, McdAudioCodec::OggVorbis);
  EXPECT_EQ(result.sectors, 150u);
  Bytes out;
  ASSERT_TRUE(mcdDecodeAudioFile((dir / "s.ogg").string(), McdAudioCodec::OggVorbis, out));
  EXPECT_EQ(out.size(), 150u * 2352);
  EXPECT_NEAR(toneFrequency(out, 88200), 440.0, 4.4);

  ASSERT_TRUE(run("sox -n -r 44100 -c 1 -b 16 " + quoted(dir / "m.wav") + " synth 1 sine 440"));
  ASSERT_TRUE(run("oggenc -Q -o " + quoted(dir / "m.ogg") + " " + quoted(dir / "m.wav")));
  EXPECT_FALSE(probe(dir / "m.ogg").ok);
  if (haveTool("flac")) {  // Ogg FLAC: "OggS" but not Vorbis
    ASSERT_TRUE(run("flac --silent --ogg -f -o " + quoted(dir / "f.ogg") + " " + quoted(dir / "s.wav")));
    EXPECT_FALSE(probe(dir / "f.ogg").ok);
  }
}

// Damaged compressed files: refused, or decoded into whole sectors.
TEST(McdAudioFile, BitFlippedOggAndMp3NeverCrash) {
  DISC_REQUIRE_TOOL("sox");
  DISC_REQUIRE_TOOL("oggenc");
  DISC_REQUIRE_TOOL("lame");
  TempDir dir;
  ASSERT_TRUE(run("sox -n -r 44100 -c 2 -b 16 " + quoted(dir / "s.wav") + " synth 0.5 sine 440"));
  ASSERT_TRUE(run("oggenc -Q -o " + quoted(dir / "s.ogg") + " " + quoted(dir / "s.wav")));
  ASSERT_TRUE(run("lame --quiet " + quoted(dir / "s.wav") + " " + quoted(dir / "s.mp3")));
  uint32_t seed = 2024;
  for (const char* name : {"s.ogg", "s.mp3"}) {
    const Bytes original = readFile(dir / name);
    const fs::path damaged = dir / (std::string("d") + name);
    for (int round = 0; round < 150; ++round) {
      Bytes bytes = original;
      for (int k = 0; k < 4; ++k) {
        seed = seed * 1103515245 + 12345;
        // Mostly the headers and setup packets, where the decoder sizes things.
        const size_t span = (seed >> 20) % 4 == 0 ? bytes.size() : std::min<size_t>(bytes.size(), 4096);
        bytes[(seed >> 8) % span] ^= uint8_t(1 << ((seed >> 3) % 8));
      }
      writeFile(damaged, bytes);
      const McdAudioProbe result = probe(damaged);
      if (!result.ok) continue;
      Bytes out;
      if (mcdDecodeAudioFile(damaged.string(), result.codec, out)) {
        EXPECT_EQ(out.size() % 2352, 0u);
      }
    }
  }
}

// A stream whose one codebook has a single entry in 200 dimensions
// with a lattice lookup: the decoder's lattice size check raises 2 to the
// 200th power and casts it to int. The track is refused, and a sanitizer
// build (which checks that cast in the decoder) proves it is refused without
// undefined behaviour.
TEST(McdAudioFile, AnOggCodebookWhosePowerOverflowsIsRefused) {
  VorbisBits setup = setupHeader(1);
  setup.put(0x564342, 24);             // the codebook's sync pattern
  setup.put(200, 16);                  // dimensions
  setup.put(1, 24);                    // entries
  setup.put(0, 1), setup.put(0, 1);    // neither ordered nor sparse
  setup.put(0, 5);                     // a codeword of one bit
  setup.put(1, 4);                     // lattice lookup
  setup.put(0, 32), setup.put(0, 32);  // minimum and delta
  setup.put(0, 4), setup.put(0, 1);    // one-bit values, no sequence
  setup.put(0, 32);
  TempDir dir;
  writeFile(dir / "power.ogg", vorbisTrack(setup.bytes));
  const McdAudioProbe result = probe(dir / "power.ogg");
  EXPECT_FALSE(result.ok);
  Bytes out;
  EXPECT_FALSE(mcdDecodeAudioFile((dir / "power.ogg").string(), McdAudioCodec::OggVorbis, out));
}

// A codebook whose codeword lengths are "ordered": its sync pattern, 16-bit
// dimensions and 24-bit entry count, the ordered flag, the first length
// less one in 5 bits, then for each length the number of entries that have
// it, in as many bits as the entries still left need. One run puts every
// entry at one length: 13 bytes for up to 16,777,215 entries, which the
// decoder would hold as 13 bytes of tables each. Without a lattice the book
// has no lookup; with one, it holds a single one-bit value.
void putOrderedCodebook(VorbisBits& setup, uint32_t dimensions, uint32_t entries, int length,
                        bool lattice = false) {
  setup.put(0x564342, 24);
  setup.put(dimensions, 16);
  setup.put(entries, 24);
  setup.put(1, 1);
  setup.put(uint32_t(length - 1), 5);
  int bits = 0;
  while (entries >> bits) ++bits;
  setup.put(entries, bits);
  setup.put(lattice ? 1 : 0, 4);
  if (lattice) {
    setup.put(0, 32), setup.put(0, 32);  // minimum and delta
    setup.put(0, 4), setup.put(0, 1);    // one-bit values, no sequence
    setup.put(0, 1);                     // the value
  }
}

// Setup headers of a few hundred bytes may ask the decoder for gigabytes of
// tables and seconds of work for each codebook. The refusal comes before
// any such table is built: at once for codebooks, which the header states
// the size of, and from the decoder's own checks for its other tables.
TEST(McdAudioFile, OggSetupHeadersAskingForTooMuchAreRefusedQuickly) {
  const struct {
    const char* what;
    std::function<void(VorbisBits&)> books;  // the codebooks and what follows
    uint32_t count;
  } cases[] = {
      {"256 codebooks of 16,777,215 entries",
       [](VorbisBits& s) {
         for (int i = 0; i < 256; ++i) putOrderedCodebook(s, 1, 16777215, 24);
       },
       256},
      {"a codebook of 2,000,000 entries", [](VorbisBits& s) { putOrderedCodebook(s, 1, 2000000, 21); }, 1},
      // 4 x 65,537 x 16,384 bytes of lattice do not fit an int.
      {"a lattice of 65,537 entries in 16,384 dimensions",
       [](VorbisBits& s) { putOrderedCodebook(s, 16384, 65537, 17, true); }, 1},
      {"8,192 classes of 4,096 bytes",
       [](VorbisBits& s) {
         putOrderedCodebook(s, 4096, 8192, 13);
         putResidueOverBookZero(s);
       },
       1},
      {"250,000 classes of 1 byte",
       [](VorbisBits& s) {
         putOrderedCodebook(s, 1, 250000, 18);
         putResidueOverBookZero(s);
       },
       1},
  };
  auto trackOf = [](const auto& c) {
    VorbisBits setup = setupHeader(c.count);
    c.books(setup);
    setup.put(0, 32);
    return vorbisTrack(setup.bytes);
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes track = trackOf(c);
    EXPECT_LT(track.size(), 4096u);
    writeFile(dir / "t.ogg", track);
    const std::optional<size_t> grown = peakGrowth([&] {
      // Without the limits each takes from seconds to many minutes.
      expectQuick(
          std::string("probe: ") + c.what, [&] { EXPECT_FALSE(probe(dir / "t.ogg").ok); }, true);
      Bytes out;
      // Refused for good, as any undecodable track: not out of memory,
      // which a later read would try again.
      expectQuick(
          std::string("decode: ") + c.what,
          [&] {
            EXPECT_EQ(mcdDecodeAudioFileFor((dir / "t.ogg").string(), McdAudioCodec::OggVorbis, out),
                      McdAudioDecodeResult::Undecodable);
          },
          true);
    });
    // Each asks for tens to thousands of megabytes.
    if (grown) {
      EXPECT_LT(*grown, size_t(16) << 20);
    }
  }
  // Named by a cue sheet, such a track fails the load as any track that is
  // not CD audio does, by its name.
  writeFile(dir / "huge.ogg", trackOf(cases[0]));
  writeText(dir / "disc.cue", "FILE huge.ogg OGG\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  McdDisc disc;
  expectQuick("cue sheet", [&] { EXPECT_FALSE(disc.load((dir / "disc.cue").string(), false)); });
  EXPECT_NE(disc.loadError.find("huge.ogg: not CD audio"), std::string::npos) << disc.loadError;
}

// Real tracks at the encoder's lowest and highest quality pass the setup
// check and decode.
TEST(McdAudioFile, OggTracksOfEveryQualityPassTheSetupCheck) {
  DISC_REQUIRE_TOOL("oggenc");
  TempDir dir;
  writeFile(dir / "s.wav", wav(pcmPattern(44100)));
  for (const char* quality : {"-1", "10"}) {
    SCOPED_TRACE(quality);
    ASSERT_TRUE(run(std::string("oggenc -Q -q ") + quality + " -o " + quoted(dir / "s.ogg") + " " +
                    quoted(dir / "s.wav")));
    const McdAudioProbe result = probe(dir / "s.ogg");
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.sectors, 75u);
    Bytes out;
    ASSERT_TRUE(mcdDecodeAudioFile((dir / "s.ogg").string(), McdAudioCodec::OggVorbis, out));
    EXPECT_EQ(out.size(), 75u * 2352);
  }
}

// Buffers past `bytes` fail as an allocation would, while it lives: a
// whole-file buffer larger than it, or decoded pieces of tracks that
// together would hold more.
struct AllocationLimit {
  explicit AllocationLimit(size_t bytes) { mcdAudioTestHooks().failAllocationsAbove = bytes; }
  ~AllocationLimit() { mcdAudioTestHooks().failAllocationsAbove = SIZE_MAX; }
  AllocationLimit(const AllocationLimit&) = delete;
  AllocationLimit& operator=(const AllocationLimit&) = delete;
};

// The last page's granule position says how long a track is; the packets
// before it may yield more or fewer frames. A 37 KB file of one-byte long
// blocks yields 73 MB: its decode stops at the second the track holds, and
// one sector read keeps only that. Where the stream's one audio page yields
// less, its position counts from a later sample than its first (as in a
// stream cut from a longer one): the track is the 10,240 frames it yields.
TEST(McdAudioFile, OggDecodeStopsAtTheLastGranulePosition) {
  const struct {
    const char* what;
    size_t packets;
    uint32_t sectors;
  } cases[] = {
      {"17,850 long blocks in a 1 s track", 70 * 255, 75},
      {"11 long blocks in a 1 s track", 11, 18},
  };
  TempDir dir;
  writeText(dir / "disc.cue", "FILE t.ogg OGG\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir / "t.ogg", vorbisLongBlocks(c.packets, 44100));
    const McdAudioProbe result = probe(dir / "t.ogg");
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.sectors, c.sectors);
    // Past 64 MB a buffer fails as an allocation would: the whole decode
    // fits far below it.
    AllocationLimit limit(size_t(64) << 20);
    Bytes out;
    EXPECT_EQ(mcdDecodeAudioFileFor((dir / "t.ogg").string(), McdAudioCodec::OggVorbis, out),
              McdAudioDecodeResult::Decoded);
    EXPECT_EQ(out.size(), c.sectors * 2352u);
    EXPECT_LE(out.capacity(), c.sectors * 2352u);
    EXPECT_EQ(out, Bytes(out.size(), 0));

    // Read as the track plays, the decode stops there too, and its
    // silence is kept as nothing.
    McdDisc disc;
    ASSERT_TRUE(disc.load((dir / "disc.cue").string(), false)) << disc.loadError;
    const uint64_t decodedBefore = mcdAudioTestHooks().decodedFrames;
    Bytes sector(2352, 1);
    for (uint32_t s = 0; s < c.sectors; ++s) {
      ASSERT_TRUE(disc.readSectorRaw2352(s, sector.data()));
      ASSERT_EQ(sector, Bytes(2352, 0)) << s;
    }
    EXPECT_LE(mcdAudioTestHooks().decodedFrames - decodedBefore, 44100u);
    ASSERT_EQ(disc.audioCache.size(), 1u);
    EXPECT_EQ(disc.audioCache.front().track->heldBytes(), 0u);
  }
}

// A real track of a length that ends inside a sector decodes to exactly
// that length: its last frames are sound and the rest of the sector silence.
TEST(McdAudioFile, OggTrackDecodesToExactlyItsLength) {
  DISC_REQUIRE_TOOL("oggenc");
  TempDir dir;
  constexpr size_t kFrames = 588 * 75 + 300;
  writeFile(dir / "s.wav", wav(pcmPattern(kFrames)));
  ASSERT_TRUE(run("oggenc -Q -o " + quoted(dir / "s.ogg") + " " + quoted(dir / "s.wav")));
  ASSERT_EQ(probe(dir / "s.ogg").sectors, 76u);
  Bytes out;
  ASSERT_TRUE(mcdDecodeAudioFile((dir / "s.ogg").string(), McdAudioCodec::OggVorbis, out));
  ASSERT_EQ(out.size(), 76u * 2352);
  const auto frameIsSilent = [&](size_t frame) {
    return std::all_of(out.begin() + frame * 4, out.begin() + frame * 4 + 4,
                       [](uint8_t b) { return b == 0; });
  };
  size_t lastSound = 0;
  for (size_t frame = 0; frame < out.size() / 4; ++frame) {
    if (!frameIsSilent(frame)) lastSound = frame;
  }
  EXPECT_EQ(lastSound, kFrames - 1);
}

// Page headers faked inside packets the decoder skips, over the last 70 KB
// of a file (see withFakePageHeaders), each claiming a minute more than
// the track: the file mounts at the length of the file without them (a
// search that took one for a page would mount it a minute longer), decodes
// to the same sound, and its track gives that sound where a read seeks.
TEST(McdAudioFile, OggFakePageHeadersChangeNeitherLengthNorSound) {
  DISC_REQUIRE_TOOL("oggenc");
  TempDir dir;
  writeFile(dir / "s.wav", wav(pcmPattern(588 * 750 + 100, 8)));
  ASSERT_TRUE(run("oggenc -Q -o " + quoted(dir / "clean.ogg") + " " + quoted(dir / "s.wav")));
  Bytes bytes = readFile(dir / "clean.ogg");
  ASSERT_TRUE(withFakePageHeaders(bytes));
  writeFile(dir / "fakes.ogg", bytes);
  const McdAudioProbe clean = probe(dir / "clean.ogg"), faked = probe(dir / "fakes.ogg");
  ASSERT_TRUE(clean.ok);
  ASSERT_TRUE(faked.ok);
  EXPECT_EQ(clean.sectors, 751u);
  EXPECT_EQ(faked.sectors, clean.sectors);
  Bytes sound, fakedSound;
  ASSERT_TRUE(mcdDecodeAudioFile((dir / "clean.ogg").string(), McdAudioCodec::OggVorbis, sound));
  ASSERT_TRUE(mcdDecodeAudioFile((dir / "fakes.ogg").string(), McdAudioCodec::OggVorbis, fakedSound));
  ASSERT_EQ(fakedSound, sound);
  McdAudioTrack track((dir / "fakes.ogg").string(), McdAudioCodec::OggVorbis, faked.sectors);
  for (const uint32_t s : {750u, 745u, 700u, 375u, 0u}) {
    Bytes out(2352);
    ASSERT_EQ(track.readSector(s, out.data()), McdAudioTrack::Read::Ok) << s;
    EXPECT_TRUE(std::equal(out.begin(), out.end(), sound.begin() + ptrdiff_t(s) * 2352)) << s;
  }
}

// A disc open probes each audio file once: a sheet that names a file twice
// mounts probing it once, and so do two mounts under one scope (a trial on
// a scratch console, then the real one), unless the file has changed in
// between. Each probe of an Ogg file searches its length.
TEST(McdAudioFile, AnOpenProbesEachAudioFileOnce) {
  TempDir dir;
  writeFile(dir / "a.ogg", vorbisLongBlocks(50, 44100));
  writeFile(dir / "b.ogg", vorbisLongBlocks(50, 44100));
  const char* names[] = {"a", "b", "a"};
  std::string sheet;
  for (int i = 0; i < 3; ++i) {
    sheet += std::string("FILE ") + names[i] + ".ogg OGG\nTRACK 0" + std::to_string(i + 1) +
             " AUDIO\nINDEX 01 00:00:00\n";
  }
  writeText(dir / "disc.cue", sheet);
  const McdAudioTestHooks& hooks = mcdAudioTestHooks();
  auto mount = [&](uint64_t probes) {
    const uint64_t before = hooks.probes;
    McdDisc disc;
    ASSERT_TRUE(disc.load((dir / "disc.cue").string(), false)) << disc.loadError;
    ASSERT_EQ(disc.files.size(), 3u);
    EXPECT_EQ(hooks.probes - before, probes);
  };
  mount(2);
  {
    const McdAudioProbeScope open;
    mount(2);
    mount(0);
    writeFile(dir / "b.ogg", vorbisLongBlocks(100, 88200));
    mount(1);
  }
  mount(2);
}

// Under one scope a file is known by its identity as well as its size and
// times. Two files of one size and times are two files (tracks unpacked
// from one archive get the times it holds, and change times within one
// tick of the clock), and a file changed in place since its probe has a
// new change time, even with its size kept and its modification time put
// back (as `metaflac --preserve-modtime` leaves it). Keyed without the
// identity, the second file took the first one's answer; without the
// change time, the file changed in place kept its old one: either track
// mounted at another length than its own.
TEST(McdAudioFile, AProbeScopeTellsFilesApartByIdentityAndChangeTime) {
  TempDir dir;
  // One size, two lengths: only the total in the stream information differs.
  const Bytes oneSecond = constantFlac(44100, 1000, 4096),
              tenSeconds = constantFlac(44100, 1000, 4096, 441000);
  ASSERT_EQ(oneSecond.size(), tenSeconds.size());
  const fs::path a = dir / "a.flac", b = dir / "b.flac";
  const timespec stamp[2] = {{1600000000, 0}, {1600000000, 0}};
  const auto status = [](const fs::path& path) {
    struct stat s {};
    EXPECT_EQ(::stat(path.c_str(), &s), 0) << path;
    return s;
  };
  const auto same = [](const timespec& x, const timespec& y) {
    return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
  };
  // Files stamped within one tick of the clock share their change time:
  // new ones until both do.
  struct stat sa {
  }, sb{};
  for (int tries = 0; tries < 100 && (tries == 0 || !same(sa.st_ctim, sb.st_ctim)); ++tries) {
    fs::remove(a), fs::remove(b);
    writeFile(a, oneSecond), writeFile(b, tenSeconds);
    ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), stamp, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, b.c_str(), stamp, 0), 0);
    sa = status(a), sb = status(b);
  }
  if (!same(sa.st_ctim, sb.st_ctim)) GTEST_SKIP() << "no two files here share a change time";
  ASSERT_NE(sa.st_ino, sb.st_ino);
  ASSERT_TRUE(same(sa.st_mtim, sb.st_mtim));
  const McdAudioTestHooks& hooks = mcdAudioTestHooks();
  const auto expectProbe = [&](const fs::path& path, uint32_t sectors, uint64_t probes) {
    const uint64_t before = hooks.probes;
    const McdAudioProbe result = probe(path);
    EXPECT_TRUE(result.ok) << path;
    EXPECT_EQ(result.sectors, sectors) << path;
    EXPECT_EQ(hooks.probes - before, probes) << path;
  };
  const McdAudioProbeScope open;
  expectProbe(a, 75, 1);
  expectProbe(b, 750, 1);
  expectProbe(a, 75, 0);
  // a rewritten in place, its modification time put back; a change within
  // the tick of its last keeps the change time, so again until it moves.
  const struct stat before = status(a);
  for (int tries = 0; tries < 1000000 && same(status(a).st_ctim, before.st_ctim); ++tries) {
    writeFile(a, tenSeconds);
    ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), stamp, 0), 0);
  }
  const struct stat after = status(a);
  ASSERT_FALSE(same(after.st_ctim, before.st_ctim));
  ASSERT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_TRUE(same(after.st_mtim, before.st_mtim));
  expectProbe(a, 750, 1);
}

TEST(McdAudioFile, Mp3FrameCountWithAndWithoutInfoTag) {
  DISC_REQUIRE_TOOL("sox");
  DISC_REQUIRE_TOOL("lame");
  TempDir dir;
  // With the Info tag the count is the source's exact length (the encoder
  // delay and padding taken off): 88,200 frames fill 150 sectors and one
  // frame more needs a 151st, so being off by one either way shows.
  for (const auto& [frames, sectors] : {std::pair{88200u, 150u}, std::pair{88201u, 151u}}) {
    // The rate goes on the null input too, so that the count is not resampled.
    ASSERT_TRUE(run("sox -r 44100 -n -r 44100 -c 2 -b 16 " + quoted(dir / "s.wav") + " synth " +
                    std::to_string(frames) + "s sine 440"));
    ASSERT_TRUE(run("lame --quiet " + quoted(dir / "s.wav") + " " + quoted(dir / "s.mp3")));
    const McdAudioProbe result = probe(dir / "s.mp3");
    ASSERT_TRUE(result.ok) << frames;
    EXPECT_EQ(result.codec, McdAudioCodec::Mp3);
    EXPECT_EQ(result.sectors, sectors) << frames;
    Bytes out;
    ASSERT_TRUE(mcdDecodeAudioFile((dir / "s.mp3").string(), McdAudioCodec::Mp3, out));
    EXPECT_EQ(out.size(), size_t(sectors) * 2352) << frames;
    EXPECT_NEAR(toneFrequency(out, 88200), 440.0, 4.4);
  }
  // Without it every frame counts, 1,152 samples each.
  ASSERT_TRUE(run("lame --quiet -t " + quoted(dir / "s.wav") + " " + quoted(dir / "t.mp3")));
  const uint64_t mpegFrames = countMp3Frames(readFile(dir / "t.mp3"));
  ASSERT_GT(mpegFrames, 70u);
  const uint64_t expectedSectors = (mpegFrames * 1152 + 587) / 588;
  const McdAudioProbe result = probe(dir / "t.mp3");
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.sectors, expectedSectors) << mpegFrames << " frames";
  Bytes out;
  ASSERT_TRUE(mcdDecodeAudioFile((dir / "t.mp3").string(), McdAudioCodec::Mp3, out));
  EXPECT_EQ(out.size(), expectedSectors * 2352);
  // Mono is refused.
  ASSERT_TRUE(run("sox -n -r 44100 -c 1 -b 16 " + quoted(dir / "m.wav") + " synth 1 sine 440"));
  ASSERT_TRUE(run("lame --quiet " + quoted(dir / "m.wav") + " " + quoted(dir / "m.mp3")));
  EXPECT_FALSE(probe(dir / "m.mp3").ok);
}

// The frame count of an Info tag is the encoder's word, not the file's: a
// decode holds the frames a scan of the file finds, however many or few the
// tag claims.
TEST(McdAudioFile, Mp3DecodeHoldsTheScannedLengthWhateverItsTagClaims) {
  DISC_REQUIRE_TOOL("sox");
  DISC_REQUIRE_TOOL("lame");
  TempDir dir;
  ASSERT_TRUE(run("sox -r 44100 -n -r 44100 -c 2 -b 16 " + quoted(dir / "s.wav") + " synth 88200s sine 440"));
  ASSERT_TRUE(run("lame --quiet " + quoted(dir / "s.wav") + " " + quoted(dir / "s.mp3")));
  const Bytes original = readFile(dir / "s.mp3");
  const auto tag = std::search(original.begin(), original.end(), std::begin("Info"), std::end("Info") - 1);
  ASSERT_NE(tag, original.end());
  // After "Info", the flags, then the frame count big-endian.
  const size_t count = size_t(tag - original.begin()) + 8;
  ASSERT_TRUE(original[count - 1] & 1) << "the tag gives a frame count";
  for (const uint32_t claimed : {10u, 100000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(claimed);
    Bytes bytes = original;
    for (int i = 0; i < 4; ++i) bytes[count + i] = uint8_t(claimed >> (24 - 8 * i));
    writeFile(dir / "t.mp3", bytes);
    const McdAudioProbe result = probe(dir / "t.mp3");
    ASSERT_TRUE(result.ok);
    Bytes out;
    ASSERT_TRUE(mcdDecodeAudioFile((dir / "t.mp3").string(), McdAudioCodec::Mp3, out));
    EXPECT_EQ(out.size(), size_t(result.sectors) * 2352);
    EXPECT_EQ(out.capacity(), out.size());
  }
}

TEST(McdAudioFile, RandomBytesAreRefusedOrDecodedSafely) {
  TempDir dir;
  uint32_t seed = 7;
  for (int round = 0; round < 20; ++round) {
    Bytes bytes(4096 + round * 1500);
    for (uint8_t& b : bytes) {
      seed = seed * 1103515245 + 12345;
      b = uint8_t(seed >> 16);
    }
    if (round % 2 == 1) std::memcpy(bytes.data(), "OggS", 4);
    const fs::path path = dir / (round % 2 == 1 ? "r.ogg" : "r.mp3");
    writeFile(path, bytes);
    const McdAudioProbe result = probe(path);
    if (!result.ok) continue;
    Bytes out;
    if (mcdDecodeAudioFile(path.string(), result.codec, out)) {
      EXPECT_EQ(out.size() % 2352, 0u);
    }
  }
  writeFile(dir / "zero.mp3", Bytes(10000, 0));
  EXPECT_FALSE(probe(dir / "zero.mp3").ok);
}

TEST(McdAudioFile, AllocationFailureIsAFailedDecode) {
  TempDir dir;
  writeFile(dir / "t.wav", wav(pcmPattern(588 * 4)));
  std::vector<std::pair<fs::path, McdAudioCodec>> files = {{dir / "t.wav", McdAudioCodec::Wav}};
  if (haveTool("flac")) {
    ASSERT_TRUE(run("flac --silent -f -o " + quoted(dir / "t.flac") + " " + quoted(dir / "t.wav")));
    files.emplace_back(dir / "t.flac", McdAudioCodec::Flac);
  }
  for (const auto& [path, codec] : files) {
    mcdAudioTestHooks().failAllocationsAbove = 4096;
    Bytes out{1};
    bool ok = true;
    EXPECT_NO_THROW(ok = mcdDecodeAudioFile(path.string(), codec, out)) << path;
    EXPECT_FALSE(ok) << path;
    EXPECT_TRUE(out.empty()) << path;
    mcdAudioTestHooks().failAllocationsAbove = SIZE_MAX;
    EXPECT_TRUE(mcdDecodeAudioFile(path.string(), codec, out)) << path;
  }
}

// --- Tracks decoded as they play ----------------------------------------

constexpr uint64_t kPieceFrames = uint64_t(McdAudioTrack::kPieceSectors) * 588;

// Where each frame of a FLAC file begins, in order, from the encoder's
// own analysis (`flac -a`).
std::vector<size_t> flacFrameOffsets(const fs::path& flac) {
  const fs::path analysis = flac.string() + ".ana";
  if (!run("flac --silent -a -f -o " + quoted(analysis) + " " + quoted(flac))) return {};
  const Bytes bytes = readFile(analysis);
  const std::string text(bytes.begin(), bytes.end());
  std::vector<size_t> offsets;
  for (size_t at = text.find("frame="); at != std::string::npos; at = text.find("\nframe=", at + 1)) {
    const size_t offset = text.find("offset=", at);
    if (offset == std::string::npos) return {};
    offsets.push_back(std::stoul(text.substr(offset + 7)));
  }
  return offsets;
}

// 1,500 sectors of `pcm` as a FLAC file in `dir`, made by the encoder and
// its bytes then changed by `change` (given where each frame begins, from
// the encoder's own analysis): its path, and its whole-file decode, once it
// mounts at its 1,500 sectors.
struct ChangedFlac {
  std::string path;
  Bytes whole;
};
void changedFlac(const TempDir& dir, const Bytes& pcm, ChangedFlac& flac,
                 const std::function<bool(Bytes&, const std::vector<size_t>&)>& change) {
  writeFile(dir / "s.wav", wav(pcm));
  ASSERT_TRUE(run("flac --silent -f -o " + quoted(dir / "t.flac") + " " + quoted(dir / "s.wav")));
  Bytes bytes = readFile(dir / "t.flac");
  ASSERT_TRUE(change(bytes, flacFrameOffsets(dir / "t.flac")));
  writeFile(dir / "t.flac", bytes);
  flac.path = (dir / "t.flac").string();
  const McdAudioProbe result = probe(dir / "t.flac");
  ASSERT_TRUE(result.ok);
  ASSERT_EQ(result.sectors, 1500u);
  ASSERT_TRUE(mcdDecodeAudioFile(flac.path, McdAudioCodec::Flac, flac.whole));
}

// `count` bytes a quarter into a file overwritten with noise, as a bad copy
// leaves them.
void damageQuarterIn(Bytes& file, size_t count, uint32_t seed = 5) {
  for (size_t i = 0; i < count; ++i) {
    seed = seed * 1103515245 + 12345;
    file[file.size() / 4 + i] = uint8_t(seed >> 16);
  }
}

// Stereo sound that makes encoders vary their frames as music does: runs of
// silence (the smallest frames), clicks, decaying tones and steady noise.
Bytes musicLike(uint32_t frames, uint32_t seed) {
  Bytes pcm(size_t(frames) * 4);
  auto next = [&seed] {
    seed = seed * 1103515245 + 12345;
    return seed >> 8;
  };
  for (uint32_t at = 0; at < frames;) {
    const uint32_t kind = next() % 4, length = std::min(frames - at, 2000 + next() % 28000);
    const double hz = 100 + next() % 2000;
    for (uint32_t i = 0; i < length; ++i) {
      const double noise = int(next() % 20001) - 10000;
      double v = 0;
      if (kind == 1 && i < 800) v = noise;
      if (kind == 2) v = 12000 * std::sin(2 * M_PI * hz * i / 44100) * std::exp(-double(i) / 8000);
      if (kind == 3) v = noise / 3;
      const auto left = int16_t(v), right = int16_t(-v / 2);
      const size_t p = size_t(at + i) * 4;
      pcm[p] = uint8_t(left), pcm[p + 1] = uint8_t(uint16_t(left) >> 8);
      pcm[p + 2] = uint8_t(right), pcm[p + 3] = uint8_t(uint16_t(right) >> 8);
    }
    at += length;
  }
  return pcm;
}

// Real tracks of each encoder and kind, 30 seconds long: every sector read
// from the track, in play order and in a scattered one (deep into the fresh
// track first, far back and far ahead, back near the start, then every
// sector in a shuffled order), gives the bytes of the one-pass decode of
// the whole file. A read in play order decodes at most one piece, and the
// first read deep into the fresh track decodes near it: a seek there lands
// exactly where the decode from the start is, past damage too. Where
// positions and that decode may count apart, a seek does not trust them:
// an Ogg stream whose granule positions count from a later sample than its
// first (cut from a longer one), and Ogg pages damaged (the decode may
// give more or fewer samples there than their positions say) up to where
// the decode shows the positions again. An Ogg seek lands on a page by the
// count of the packets' block sizes where that is the decode's own, so
// an Ogg whose pages give no position but the last seeks too, and a
// chain's landings in its first stream read on into the second. A damaged
// MP3 seeks by the index of its frames, which counts them as its decode
// does.
TEST(McdAudioTrack, ReadsGiveTheWholeFileDecodeInAnyOrder) {
  DISC_REQUIRE_TOOL("flac");
  DISC_REQUIRE_TOOL("oggenc");
  DISC_REQUIRE_TOOL("lame");
  TempDir dir;
  // 2,250 sectors and a part: 141 pieces, the last one short.
  constexpr uint32_t kFrames = 588 * 2250 + 100;
  const Bytes pcm = musicLike(kFrames, 3);
  writeFile(dir / "s.wav", wav(pcm));
  const std::string wavPath = quoted(dir / "s.wav");
  // A file of the case before, changed after the mount.
  const auto cut = [](Bytes& b) { return shiftOggGranules(b, 1000000); };
  // Ogg damage at the page a quarter into the file (see the fixtures).
  const auto quarterIn = [](std::function<bool(Bytes&, size_t)> change) {
    return [change](Bytes& b) { return change(b, b.size() / 4); };
  };
  const auto damaged = [](size_t count) {
    return [count](Bytes& b) {
      damageQuarterIn(b, count);
      return true;
    };
  };
  // Every audio page of an Ogg file but the last changed: every other one
  // damaged (a byte of its packets flipped), or made to give no position.
  const auto everyAudioPage = [](std::function<void(Bytes&, size_t, size_t, size_t)> change) {
    return [change](Bytes& b) {
      std::vector<std::pair<size_t, size_t>> pages;
      if (!forEachOggPage(b, [&](size_t at, size_t size) {
            if (oggGranule(b, at) != 0) pages.emplace_back(at, size);
          }))
        return false;
      for (size_t i = 0; i + 1 < pages.size(); ++i) change(b, i, pages[i].first, pages[i].second);
      return pages.size() > 2;
    };
  };
  const auto everyOtherDamaged = everyAudioPage([](Bytes& b, size_t i, size_t at, size_t) {
    if (i % 2 == 1) b[at + 27 + b[at + 26] + 40] ^= 0x10;
  });
  const auto noPositions = everyAudioPage(
      [](Bytes& b, size_t, size_t at, size_t size) { setOggGranule(b, at, size, ~uint64_t(0)); });
  // And its last page not marked as the stream's end: there the decode cuts
  // the samples past the position from the start of the last packet's.
  const auto noPositionsNoEnd = [noPositions](Bytes& b) {
    size_t last = 0, lastSize = 0;
    if (!noPositions(b) || !forEachOggPage(b, [&](size_t at, size_t size) { last = at, lastSize = size; }))
      return false;
    b[last + 5] &= uint8_t(~0x04);
    sealOggPage(b.data() + last, lastSize);
    return true;
  };
  // A last page that claims 15 seconds more; zeros after the last page.
  const auto lyingEnd = [](Bytes& b) {
    size_t last = 0;
    return forEachOggPage(b, [&](size_t at, size_t) { last = at; }) &&
           setLastOggGranule(b, oggGranule(b, last) + 15 * 44100);
  };
  // The file, then itself again as a second stream of a chain: landings in
  // the first stream's last pages read on into the second.
  const auto chained = [](Bytes& b) {
    Bytes second = b;
    const bool whole = forEachOggPage(second, [&](size_t at, size_t size) {
      second[at + 14] ^= 0x5A;
      sealOggPage(second.data() + at, size);
    });
    b.insert(b.end(), second.begin(), second.end());
    return whole;
  };
  // Its page before the last giving no position (a packet ending on the
  // next), so that the first position after a landing there is the short
  // one of the stream's last page.
  const auto chainedShortEnd = [chained](Bytes& b) {
    std::vector<std::pair<size_t, size_t>> pages;
    if (!forEachOggPage(b, [&](size_t at, size_t size) { pages.emplace_back(at, size); }) || pages.size() < 4)
      return false;
    const auto [at, size] = pages[pages.size() - 2];
    setOggGranule(b, at, size, ~uint64_t(0));
    return chained(b);
  };
  const auto zerosAfter = [](Bytes& b) {
    b.resize(b.size() + 200000, 0);
    return true;
  };
  const struct {
    const char* file;
    McdAudioCodec codec;
    std::string encode;                       // empty: the file before, changed
    std::function<bool(Bytes&)> change = {};  // how
    bool seeks = true;                        // seeks land near the piece
  } cases[] = {
      {"t.flac", McdAudioCodec::Flac, "flac --silent -f -o " + quoted(dir / "t.flac") + " " + wavPath},
      {"q-1.ogg", McdAudioCodec::OggVorbis, "oggenc -Q -q -1 -o " + quoted(dir / "q-1.ogg") + " " + wavPath},
      {"q5.ogg", McdAudioCodec::OggVorbis, "oggenc -Q -q 5 -o " + quoted(dir / "q5.ogg") + " " + wavPath},
      {"cut.ogg", McdAudioCodec::OggVorbis, "", cut, false},
      {"damaged.ogg", McdAudioCodec::OggVorbis, "", damaged(512)},
      {"flipped.ogg", McdAudioCodec::OggVorbis, "", quarterIn(flipOggPageByte)},
      {"noise-packets.ogg", McdAudioCodec::OggVorbis, "", quarterIn(noiseOverOggPage(false))},
      {"noise-page.ogg", McdAudioCodec::OggVorbis, "", quarterIn(noiseOverOggPage(true))},
      {"granule-back.ogg", McdAudioCodec::OggVorbis, "", quarterIn(setOggGranuleOfPage(-2))},
      {"granule-ahead.ogg", McdAudioCodec::OggVorbis, "", quarterIn(setOggGranuleOfPage(3))},
      {"fake-headers.ogg", McdAudioCodec::OggVorbis, "", withFakePageHeaders},
      {"lying-end.ogg", McdAudioCodec::OggVorbis, "", lyingEnd},
      {"zeros-after.ogg", McdAudioCodec::OggVorbis, "", zerosAfter},
      {"chained.ogg", McdAudioCodec::OggVorbis, "", chained},
      {"chained-short-end.ogg", McdAudioCodec::OggVorbis, "", chainedShortEnd},
      {"every-other-page-damaged.ogg", McdAudioCodec::OggVorbis, "", everyOtherDamaged},
      {"no-positions.ogg", McdAudioCodec::OggVorbis, "", noPositions},
      {"no-positions-no-end.ogg", McdAudioCodec::OggVorbis, "", noPositionsNoEnd},
      {"cbr.mp3", McdAudioCodec::Mp3, "lame --quiet -b 128 " + wavPath + " " + quoted(dir / "cbr.mp3")},
      {"untagged.mp3", McdAudioCodec::Mp3, "lame --quiet -t " + wavPath + " " + quoted(dir / "untagged.mp3")},
      {"v2.mp3", McdAudioCodec::Mp3, "lame --quiet -V2 " + wavPath + " " + quoted(dir / "v2.mp3")},
      // Small frames: a seek that decodes too few frames before its own
      // misses main data that lies further back.
      {"v9.mp3", McdAudioCodec::Mp3,
       "lame --quiet -V9 --resample 44.1 " + wavPath + " " + quoted(dir / "v9.mp3")},
      {"damaged.mp3", McdAudioCodec::Mp3, "", damaged(2048)},
  };
  fs::path before;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.change) {
      Bytes bytes = readFile(before);
      ASSERT_TRUE(c.change(bytes));
      writeFile(dir / c.file, bytes);
    } else {
      ASSERT_TRUE(run(c.encode));
      before = dir / c.file;
    }
    const std::string path = (dir / c.file).string();
    const McdAudioProbe result = probe(dir / c.file);
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(result.codec, c.codec);
    Bytes whole;
    ASSERT_TRUE(mcdDecodeAudioFile(path, c.codec, whole));
    const uint32_t n = result.sectors;
    // Fitted to the mounted length, as the disc reads it: a changed file may
    // hold fewer samples than its positions say.
    ASSERT_LE(whole.size(), size_t(n) * 2352);
    whole.resize(size_t(n) * 2352, 0);
    if (c.codec == McdAudioCodec::Flac) {
      ASSERT_EQ(whole, padded(pcm));
    }
    auto expectSector = [&](McdAudioTrack& track, uint32_t s) {
      Bytes out(2352, 0xA5);
      ASSERT_EQ(track.readSector(s, out.data()), McdAudioTrack::Read::Ok) << "sector " << s;
      ASSERT_TRUE(std::equal(out.begin(), out.end(), whole.begin() + size_t(s) * 2352)) << "sector " << s;
    };
    {
      McdAudioTrack track(path, c.codec, n);
      for (uint32_t s = 0; s < n; ++s) {
        const uint64_t before = mcdAudioTestHooks().decodedFrames;
        expectSector(track, s);
        ASSERT_LE(mcdAudioTestHooks().decodedFrames - before, kPieceFrames) << "sector " << s;
      }
    }
    McdAudioTrack track(path, c.codec, n);
    const uint64_t decodedBefore = mcdAudioTestHooks().decodedFrames;
    expectSector(track, n * 5 / 6);
    if (c.seeks) {
      // The piece from the page or frames before it, and the first page an
      // Ogg track checks before its first seek (a page of silence at -q -1
      // holds seconds), and past damage the pages from the last mark before
      // it to the first after, not the 25 seconds before it.
      EXPECT_LE(mcdAudioTestHooks().decodedFrames - decodedBefore, 10 * 44100u);
    }
    std::vector<uint32_t> order = {n - 1, n / 2, 5, 0, n / 2 + 17, 3, n - 20, 20, 40, 16 * 12, 16 * 11, 60};
    // A changed file that does not seek decodes from its start at every read
    // behind the last: one of its pieces in four will do.
    std::vector<uint32_t> shuffled;
    for (uint32_t i = 0; i < n; ++i) {
      if (c.seeks || i / McdAudioTrack::kPieceSectors % 4 == 0) shuffled.push_back(i);
    }
    uint32_t seed = 11;
    for (size_t i = shuffled.size() - 1; i > 0; --i) {
      seed = seed * 1103515245 + 12345;
      std::swap(shuffled[i], shuffled[(seed >> 8) % (i + 1)]);
    }
    order.insert(order.end(), shuffled.begin(), shuffled.end());
    for (uint32_t s : order) expectSector(track, s);
  }
}

// Files that claim far more than they hold mount at the length they claim,
// and a read costs a piece of decoding and keeps what sounds: silence,
// and all that lies past what the file decodes to, are kept as nothing.
// Decoding one of these whole into memory took 579 to 825 MB and seconds;
// a read past the sound of a FLAC whose stream information claims more
// decoded the file from its start.
TEST(McdAudioTrack, ClaimsAndSilenceCostNothingToRead) {
  TempDir dir;
  const uint64_t kClaim = 210000000;  // 79 minutes 21 seconds
  struct Case {
    const char* what;
    const char* file;
    Bytes bytes;
    uint32_t sectors;
    bool farRead;            // a read near the end is quick too
    uint32_t lastSound = 0;  // the last sector of sound, where it is not silence
    uint64_t fromStart = 0;  // decodes from the start for that read
  };
  std::vector<Case> cases = {
      {"55 minutes of FLAC silence in constant subframes", "s.flac", silentFlac(55ull * 60 * 44100), 247500,
       true},
      // Read to the end it decodes 79 minutes of silence: not a read's worth.
      {"one-byte Ogg packets up to a 79-minute granule", "p.ogg",
       vorbisLongBlocks(size_t(kClaim / 1024 + 1), kClaim), 357143, false},
      {"10 minutes of constant FLAC frames claiming 79 minutes", "c.flac",
       constantFlac(10ull * 60 * 44100, 1000, 65535, kClaim), 357143, true, 10 * 60 * 75 - 1},
  };
  if (haveTool("oggenc")) {
    writeFile(dir / "s.wav", wav(pcmPattern(44100, 5)));
    EXPECT_TRUE(run("oggenc -Q -q 5 -o " + quoted(dir / "short.ogg") + " " + quoted(dir / "s.wav")));
    Bytes ogg = readFile(dir / "short.ogg");
    ASSERT_TRUE(setLastOggGranule(ogg, kClaim));
    // The claim lies in order: the track plays on as decoded, and a read
    // far past its one second finds from a seek near it that the sound
    // ends before, without a decode from the start.
    cases.push_back({"an oggenc second whose last granule claims 79 minutes", "c.ogg", ogg, 357143, true});
  }
  AllocationLimit limit(size_t(64) << 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_LT(c.bytes.size(), 500000u);
    writeFile(dir / c.file, c.bytes);
    const McdAudioProbe result = probe(dir / c.file);
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(result.sectors, c.sectors);
    McdAudioTrack track((dir / c.file).string(), result.codec, result.sectors);
    Bytes out(2352, 1);
    uint64_t before = mcdAudioTestHooks().decodedFrames;
    expectQuick(std::string("first read: ") + c.what,
                [&] { ASSERT_EQ(track.readSector(0, out.data()), McdAudioTrack::Read::Ok); });
    EXPECT_LE(mcdAudioTestHooks().decodedFrames - before, kPieceFrames);
    EXPECT_LE(track.heldBytes(), McdAudioTrack::kPieceSectors * 2352u);
    if (!c.farRead) continue;
    before = mcdAudioTestHooks().decodedFrames;
    const uint64_t decodesBefore = mcdAudioTestHooks().decodeCalls;
    expectQuick(std::string("last sector: ") + c.what,
                [&] { ASSERT_EQ(track.readSector(c.sectors - 1, out.data()), McdAudioTrack::Read::Ok); });
    EXPECT_EQ(out, Bytes(2352, 0));
    // The Ogg track checks its first page before it seeks; each seek finds
    // where the sound ends from the last pages or frames, not from the
    // decode from the start.
    EXPECT_LE(mcdAudioTestHooks().decodedFrames - before, 2 * 44100u);
    EXPECT_EQ(mcdAudioTestHooks().decodeCalls, decodesBefore + c.fromStart);
    EXPECT_LE(track.heldBytes(), 6u * McdAudioTrack::kPieceSectors * 2352);
    if (c.lastSound == 0) continue;
    // Up to there the frames play: each sample 1,000 (E8 03).
    for (const uint32_t s : {c.lastSound, c.lastSound + 1}) {
      ASSERT_EQ(track.readSector(s, out.data()), McdAudioTrack::Read::Ok);
      Bytes expected(2352, 0);
      for (size_t i = 0; s == c.lastSound && i < expected.size(); i += 2)
        expected[i] = 0xE8, expected[i + 1] = 3;
      EXPECT_EQ(out, expected) << "sector " << s;
    }
  }
}

// A FLAC file cut short (an interrupted download) plays what its whole
// frames hold and silence after, read in play order or from its end
// first; nothing is reported.
TEST(McdAudioTrack, ATruncatedFlacPlaysWhatDecodes) {
  DISC_REQUIRE_TOOL("flac");
  TempDir dir;
  const Bytes pcm = pcmPattern(588 * 128, 6);
  writeFile(dir / "s.wav", wav(pcm));
  ASSERT_TRUE(run("flac --silent -f -o " + quoted(dir / "t.flac") + " " + quoted(dir / "s.wav")));
  Bytes file = readFile(dir / "t.flac");
  file.resize(file.size() / 2);
  writeFile(dir / "t.flac", file);
  const McdAudioProbe result = probe(dir / "t.flac");
  ASSERT_TRUE(result.ok);
  ASSERT_EQ(result.sectors, 128u);
  Bytes whole;
  ASSERT_TRUE(mcdDecodeAudioFile((dir / "t.flac").string(), McdAudioCodec::Flac, whole));
  ASSERT_LT(whole.size(), 128u * 2352);
  whole.resize(128 * 2352, 0);
  // Whole blocks of 4,096 frames, then silence.
  size_t sound = 0;
  while (sound < pcm.size() && whole[sound] == pcm[sound]) ++sound;
  EXPECT_EQ(sound % (4096 * 4), 0u);
  EXPECT_GT(sound, pcm.size() / 4);
  EXPECT_LT(sound, pcm.size());
  EXPECT_TRUE(std::all_of(whole.begin() + ptrdiff_t(sound), whole.end(), [](uint8_t b) { return b == 0; }));
  for (const bool endFirst : {false, true}) {
    SCOPED_TRACE(endFirst ? "the end first" : "in play order");
    McdAudioTrack track((dir / "t.flac").string(), McdAudioCodec::Flac, 128);
    testing::internal::CaptureStderr();
    for (uint32_t i = 0; i < 128; ++i) {
      const uint32_t s = endFirst ? 127 - i : i;
      Bytes out(2352);
      ASSERT_EQ(track.readSector(s, out.data()), McdAudioTrack::Read::Ok) << s;
      ASSERT_TRUE(std::equal(out.begin(), out.end(), whole.begin() + size_t(s) * 2352)) << s;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

// A FLAC frame number, coded as UTF-8 codes a character: as many leading
// ones in the first byte as bytes in all, then six bits a byte.
Bytes flacFrameNumber(uint64_t number) {
  if (number < 0x80) return {uint8_t(number)};
  int more = 1;
  while (number >> (5 * more + 6) != 0) ++more;
  Bytes out = {uint8_t(0xFF00 >> (more + 1) | number >> (6 * more))};
  for (int i = more - 1; i >= 0; --i) out.push_back(uint8_t(0x80 | (number >> (6 * i) & 0x3F)));
  return out;
}

// A 10-minute FLAC track of 4,096-frame blocks as a download cut short
// leaves it: 54 whole blocks of constant frames (each sample 1,000), then
// the start of a frame whose left channel is stored verbatim, its samples'
// bytes cut just after a run that reads as a frame header of the stream,
// numbered `fakeNumber`, whose checksum does not hold.
Bytes cutFlacWithHeaderLikeSound(uint64_t fakeNumber) {
  constexpr uint32_t kBlock = 4096, kWhole = 54;
  Bytes file = constantFlac(kWhole * kBlock, 1000, kBlock, 10ull * 60 * 44100);
  // Fixed block size, 16-bit size field, 44.1 kHz, left and right, 16 bits.
  const Bytes start = {0xFF, 0xF8, 0x79, 0x18};
  Bytes frame = start;
  const Bytes number = flacFrameNumber(kWhole);
  frame.insert(frame.end(), number.begin(), number.end());
  frame.push_back(uint8_t((kBlock - 1) >> 8)), frame.push_back(uint8_t(kBlock - 1));
  frame.push_back(flacCrc8(frame.data(), frame.size()));
  frame.push_back(0x02);  // a verbatim subframe: big-endian samples as they are
  Bytes fake = start;
  const Bytes fakeNumberBytes = flacFrameNumber(fakeNumber);
  fake.insert(fake.end(), fakeNumberBytes.begin(), fakeNumberBytes.end());
  fake.push_back(uint8_t((kBlock - 1) >> 8)), fake.push_back(uint8_t(kBlock - 1));
  fake.push_back(uint8_t(flacCrc8(fake.data(), fake.size()) ^ 0x5A));
  frame.insert(frame.end(), 512, 0);
  frame.insert(frame.end(), fake.begin(), fake.end());
  frame.insert(frame.end(), 8, 0);
  file.insert(file.end(), frame.begin(), frame.end());
  return file;
}

// A FLAC track cut short mounts at the length its stream information
// claims, and a read past what it holds finds where its frames end from
// the frame headers among its last bytes, seeking to the last whole frame:
// no decode from the start. Bytes of sound that read as a frame header but
// whose checksum does not hold are passed over. Taken, one numbered past
// the claimed length failed the search, and one numbered 0 sent it back to
// the first frame, past the frames it decodes to find the end: the seek
// failed either way, and the read decoded the file from its start (on a
// long track cut late, a stall of seconds inside an emulated frame).
TEST(McdAudioTrack, AFlacEndSearchPassesHeaderLikeSoundWhoseChecksumFails) {
  TempDir dir;
  constexpr uint32_t kSectors = 45000;    // the 10 minutes claimed
  constexpr uint64_t kSound = 54 * 4096;  // what the whole frames hold
  const std::string path = (dir / "t.flac").string();
  // The sound, then silence to a piece past it.
  constexpr uint32_t kSoundSectors = uint32_t((kSound + 587) / 588), kChecked = kSoundSectors + 20;
  Bytes expected(size_t(kChecked) * 2352, 0);
  for (size_t i = 0; i < kSound * 4; i += 2) expected[i] = 0xE8, expected[i + 1] = 3;
  const McdAudioTestHooks& hooks = mcdAudioTestHooks();
  // The first frame, and one past the claimed length.
  for (const uint64_t fake : {uint64_t(0), uint64_t(6461)}) {
    SCOPED_TRACE("a header-like run numbered " + std::to_string(fake));
    writeFile(path, cutFlacWithHeaderLikeSound(fake));
    const McdAudioProbe result = probe(path);
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(result.sectors, kSectors);
    Bytes whole;
    ASSERT_TRUE(mcdDecodeAudioFile(path, McdAudioCodec::Flac, whole));
    ASSERT_EQ(whole.size(), size_t(kSoundSectors) * 2352);
    ASSERT_TRUE(std::equal(whole.begin(), whole.end(), expected.begin()));
    McdAudioTrack track(path, McdAudioCodec::Flac, kSectors);
    const uint64_t framesBefore = hooks.decodedFrames, decodesBefore = hooks.decodeCalls;
    Bytes out(2352, 0xA5);
    ASSERT_EQ(track.readSector(kSectors - 1, out.data()), McdAudioTrack::Read::Ok);
    EXPECT_EQ(out, Bytes(2352, 0));
    EXPECT_EQ(hooks.decodeCalls, decodesBefore);
    EXPECT_LE(hooks.decodedFrames - framesBefore, kPieceFrames);
    // Then the end of the sound and past it, back to front, as the decode
    // from the start gives them.
    for (uint32_t s = kChecked; s-- > kSoundSectors - 40;) {
      ASSERT_EQ(track.readSector(s, out.data()), McdAudioTrack::Read::Ok) << "sector " << s;
      ASSERT_TRUE(std::equal(out.begin(), out.end(), expected.begin() + ptrdiff_t(s) * 2352))
          << "sector " << s;
    }
  }
}

// Tracks sharing a small budget of pieces give the bytes of the decode
// from the start at every sector, the pieces held never pass the budget,
// and each is counted by the track that holds it. First as a game plays
// them: the first two by turns in runs of 7 sectors (a frame's worth),
// each from its start, and after each run a sector of the third's first
// piece, a jingle played over and over. The budget holds all that is in
// use, so each piece decodes once: a read must make its piece the most
// recently used (else the jingle is dropped as the oldest and decodes
// again), and the piece dropped must be the one used longest ago (else
// each turn drops the other track's piece, and every run decodes its piece
// again). Then every sector of all three in an order shuffled across them:
// a piece dropped for another decodes again, by seeking. Every piece a
// track decoded was once kept: ten minutes held 100 MB.
TEST(McdAudioTrack, TracksSharingASmallBudgetReadExactlyWithinIt) {
  DISC_REQUIRE_TOOL("flac");
  DISC_REQUIRE_TOOL("oggenc");
  DISC_REQUIRE_TOOL("lame");
  TempDir dir;
  // 750 sectors and a part: 47 pieces a track.
  writeFile(dir / "s.wav", wav(musicLike(588 * 750 + 100, 8)));
  const std::string wavPath = quoted(dir / "s.wav");
  const struct {
    const char* file;
    McdAudioCodec codec;
    std::string encode;
  } files[] = {
      {"t.flac", McdAudioCodec::Flac, "flac --silent -f -o " + quoted(dir / "t.flac") + " " + wavPath},
      {"t.ogg", McdAudioCodec::OggVorbis, "oggenc -Q -q 5 -o " + quoted(dir / "t.ogg") + " " + wavPath},
      {"t.mp3", McdAudioCodec::Mp3, "lame --quiet -V2 " + wavPath + " " + quoted(dir / "t.mp3")},
  };
  constexpr size_t kBudget = 8 * kMcdAudioPieceBytes;
  McdAudioPieces pieces(kBudget);
  std::vector<Bytes> wholes;
  std::vector<uint32_t> sectors;
  std::vector<std::unique_ptr<McdAudioTrack>> tracks;
  for (const auto& f : files) {
    ASSERT_TRUE(run(f.encode)) << f.file;
    const std::string path = (dir / f.file).string();
    const McdAudioProbe result = probe(dir / f.file);
    ASSERT_TRUE(result.ok) << f.file;
    wholes.emplace_back();
    ASSERT_TRUE(mcdDecodeAudioFile(path, f.codec, wholes.back())) << f.file;
    wholes.back().resize(size_t(result.sectors) * 2352, 0);
    sectors.push_back(result.sectors);
    tracks.push_back(std::make_unique<McdAudioTrack>(path, f.codec, result.sectors, &pieces));
  }
  const McdAudioTestHooks& hooks = mcdAudioTestHooks();
  const size_t heldBefore = hooks.heldPieceBytes;
  size_t most = 0;
  auto expectSector = [&](size_t t, uint32_t s) {
    Bytes out(2352, 0xA5);
    ASSERT_EQ(tracks[t]->readSector(s, out.data()), McdAudioTrack::Read::Ok)
        << files[t].file << " sector " << s;
    ASSERT_TRUE(std::equal(out.begin(), out.end(), wholes[t].begin() + size_t(s) * 2352))
        << files[t].file << " sector " << s;
    ASSERT_LE(pieces.heldBytes(), kBudget);
    size_t held = 0;
    for (const auto& track : tracks) held += track->heldBytes();
    ASSERT_EQ(held, pieces.heldBytes());
    ASSERT_EQ(hooks.heldPieceBytes - heldBefore, held);
    most = std::max(most, held);
  };
  {
    SCOPED_TRACE("two tracks by turns and a jingle");
    const uint64_t framesBefore = hooks.decodedFrames, decodesBefore = hooks.decodeCalls;
    constexpr uint32_t kRun = 7;
    uint32_t next[2] = {0, 0}, jingle = 0;
    for (int turn = 0; next[0] < sectors[0] || next[1] < sectors[1]; turn ^= 1) {
      const uint32_t end = std::min(next[turn] + kRun, sectors[turn]);
      for (; next[turn] < end; ++next[turn]) ASSERT_NO_FATAL_FAILURE(expectSector(size_t(turn), next[turn]));
      ASSERT_NO_FATAL_FAILURE(expectSector(2, jingle++ % McdAudioTrack::kPieceSectors));
    }
    // Each track decodes once from its start, and each piece once: the
    // two tracks whole, and the jingle's piece.
    EXPECT_EQ(hooks.decodeCalls - decodesBefore, 3u);
    EXPECT_LE(hooks.decodedFrames - framesBefore,
              (uint64_t(sectors[0]) + sectors[1] + McdAudioTrack::kPieceSectors) * 588);
  }
  std::vector<std::pair<size_t, uint32_t>> order;  // track and sector
  for (size_t t = 0; t < tracks.size(); ++t) {
    for (uint32_t s = 0; s < sectors[t]; ++s) order.emplace_back(t, s);
  }
  uint32_t seed = 21;
  for (size_t i = order.size() - 1; i > 0; --i) {
    seed = seed * 1103515245 + 12345;
    std::swap(order[i], order[(seed >> 8) % (i + 1)]);
  }
  for (const auto& [t, s] : order) ASSERT_NO_FATAL_FAILURE(expectSector(t, s));
  EXPECT_EQ(most, kBudget);
  tracks.clear();
  EXPECT_EQ(pieces.heldBytes(), 0u);
  EXPECT_EQ(hooks.heldPieceBytes, heldBefore);
}

// A track whose file does not seek (its FLAC frames all say they are the
// first) decodes from its start once for a read deep into it, then goes on
// from where the decode is as it plays, and on to a read far ahead; a jump
// back decodes from the start once more, and the pieces just before where
// it landed are kept on the way. Under a budget of a few pieces, every
// sector is that of the decode from the start.
TEST(McdAudioTrack, ATrackThatDoesNotSeekDecodesFromItsStartOnceAJump) {
  DISC_REQUIRE_TOOL("flac");
  TempDir dir;
  const Bytes pcm = musicLike(588 * 1500, 12);
  ChangedFlac flac;
  changedFlac(dir, pcm, flac, [](Bytes& bytes, const std::vector<size_t>& frames) {
    bytes = flacFramesNumberedZero(bytes, frames);
    return !bytes.empty();
  });
  if (HasFatalFailure()) return;
  const std::string& path = flac.path;
  const uint32_t n = 1500;
  const Bytes& whole = flac.whole;
  ASSERT_EQ(whole, pcm);
  constexpr size_t kBudget = 6 * kMcdAudioPieceBytes;
  McdAudioPieces pieces(kBudget);
  McdAudioTrack track(path, McdAudioCodec::Flac, n, &pieces);
  const McdAudioTestHooks& hooks = mcdAudioTestHooks();
  const uint64_t decodesBefore = hooks.decodeCalls;
  const uint32_t back = n / 3, deep = n * 2 / 3, ahead = n - 100;
  const struct {
    const char* what;
    uint32_t from, to;  // sectors read in order
    uint64_t decodes;   // from the start, since the first read
  } steps[] = {
      {"deep into the fresh track", deep, deep + 1, 1},
      {"on for a while", deep + 1, deep + 100, 1},
      {"a jump back", back, back + 1, 2},
      {"the three pieces before it", back - 48, back, 2},
      {"on from there", back + 1, back + 100, 2},
      {"a jump far ahead", ahead, n, 2},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    for (uint32_t s = step.from; s < step.to; ++s) {
      Bytes out(2352, 0xA5);
      ASSERT_EQ(track.readSector(s, out.data()), McdAudioTrack::Read::Ok) << "sector " << s;
      ASSERT_TRUE(std::equal(out.begin(), out.end(), whole.begin() + size_t(s) * 2352)) << "sector " << s;
      ASSERT_LE(pieces.heldBytes(), kBudget);
    }
    EXPECT_EQ(hooks.decodeCalls - decodesBefore, step.decodes);
  }
}

// A seek that fails costs the read it is for, decoded from the nearest
// point before it that seeks, and no more: the next far read seeks again.
// A FLAC track whose frame holding the start of piece 45 lost its header
// (16 bytes of noise): the decode from the start drops that frame, and a
// seek into it fails. Read fresh there, the track seeks a piece before it
// and decodes on through the damage, as the decode from the start does;
// so it plays on in order; a jump far back seeks; and a jump into the
// damage again costs its read alone again. Under a budget of six pieces
// every sector is that of the decode from the start (a jump past the
// damage could differ: none is made). One failed seek once made every
// later jump back decode the file from its start.
TEST(McdAudioTrack, AFailedSeekCostsItsReadFromTheNearestPointThatSeeks) {
  DISC_REQUIRE_TOOL("flac");
  TempDir dir;
  const Bytes pcm = musicLike(588 * 1500, 12);
  // Where the frame that holds the piece's first sample begins, from the
  // encoder's own analysis: blocks of 4,096 frames.
  constexpr uint32_t kDamaged = 45;
  const uint64_t firstFrame = kDamaged * kPieceFrames / 4096 * 4096;
  ASSERT_LT(firstFrame, kDamaged * kPieceFrames);
  ChangedFlac flac;
  changedFlac(dir, pcm, flac, [&](Bytes& bytes, const std::vector<size_t>& frames) {
    if (frames.size() <= firstFrame / 4096) return false;
    const size_t offset = frames[firstFrame / 4096];
    uint32_t seed = 5;
    for (size_t i = 0; i < 16; ++i) {
      seed = seed * 1103515245 + 12345;
      bytes[offset + i] = uint8_t(seed >> 16);
    }
    return true;
  });
  if (HasFatalFailure()) return;
  const std::string& path = flac.path;
  const uint32_t n = 1500;
  Bytes whole = flac.whole;
  // The frame is gone from the decode, which plays on after it.
  ASSERT_TRUE(std::equal(pcm.begin(), pcm.begin() + ptrdiff_t(firstFrame * 4), whole.begin()));
  ASSERT_EQ(whole.size(), padded(Bytes(pcm.size() - 4096 * 4)).size());
  whole.resize(size_t(n) * 2352, 0);
  // Sound there, not silence, which is kept as nothing and never decodes
  // again.
  const auto piece = whole.begin() + ptrdiff_t(kDamaged * kPieceFrames * 4);
  ASSERT_TRUE(std::any_of(piece, piece + ptrdiff_t(kPieceFrames * 4), [](uint8_t b) { return b != 0; }));
  constexpr size_t kBudget = 6 * kMcdAudioPieceBytes;
  McdAudioPieces pieces(kBudget);
  McdAudioTrack track(path, McdAudioCodec::Flac, n, &pieces);
  const McdAudioTestHooks& hooks = mcdAudioTestHooks();
  constexpr uint32_t kSectors = McdAudioTrack::kPieceSectors, kAt = kDamaged * kSectors;
  const struct {
    const char* what;
    uint32_t from, to;     // sectors read in order
    uint64_t least, most;  // frames decoded by the step
  } steps[] = {
      // A piece back seeks: from there through the piece.
      {"into the damage, fresh", kAt, kAt + 1, kPieceFrames + 1, 3 * kPieceFrames},
      {"on through it", kAt + 1, kAt + 8 * kSectors, 0, 8 * kPieceFrames},
      {"a jump far back", 10 * kSectors, 10 * kSectors + 1, kPieceFrames, kPieceFrames},
      {"on from there", 10 * kSectors + 1, 12 * kSectors, 0, 2 * kPieceFrames},
      // Its piece was dropped for those read since.
      {"into the damage again", kAt + 3, kAt + 4, kPieceFrames + 1, 3 * kPieceFrames},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const uint64_t framesBefore = hooks.decodedFrames, decodesBefore = hooks.decodeCalls;
    for (uint32_t s = step.from; s < step.to; ++s) {
      Bytes out(2352, 0xA5);
      ASSERT_EQ(track.readSector(s, out.data()), McdAudioTrack::Read::Ok) << "sector " << s;
      ASSERT_TRUE(std::equal(out.begin(), out.end(), whole.begin() + size_t(s) * 2352)) << "sector " << s;
      ASSERT_LE(pieces.heldBytes(), kBudget);
    }
    EXPECT_GE(hooks.decodedFrames - framesBefore, step.least);
    EXPECT_LE(hooks.decodedFrames - framesBefore, step.most);
    EXPECT_EQ(hooks.decodeCalls - decodesBefore, 0u);
  }
}

// Jumps ahead, as a game that plays a track in short runs from place to
// place makes them, seek a decoder the track already has: the file is
// opened once to play and once more at most, for the tries of a jump, not
// again at every jump (each open of a long MP3 read the whole file to index
// its frames, and each open of an Ogg searched its end). Every sector is
// that of the decode from the start.
TEST(McdAudioTrack, JumpsAheadSeekADecoderTheTrackHas) {
  DISC_REQUIRE_TOOL("flac");
  DISC_REQUIRE_TOOL("oggenc");
  DISC_REQUIRE_TOOL("lame");
  TempDir dir;
  constexpr uint32_t kSectors = 1500;  // 20 seconds
  writeFile(dir / "s.wav", wav(musicLike(588 * kSectors, 8)));
  const std::string wavPath = quoted(dir / "s.wav");
  const struct {
    const char* file;
    McdAudioCodec codec;
    std::string encode;
  } cases[] = {
      {"t.flac", McdAudioCodec::Flac, "flac --silent -f -o " + quoted(dir / "t.flac") + " " + wavPath},
      {"t.ogg", McdAudioCodec::OggVorbis, "oggenc -Q -o " + quoted(dir / "t.ogg") + " " + wavPath},
      {"t.mp3", McdAudioCodec::Mp3, "lame --quiet -b 128 " + wavPath + " " + quoted(dir / "t.mp3")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(run(c.encode));
    const std::string path = (dir / c.file).string();
    const McdAudioProbe result = probe(dir / c.file);
    ASSERT_TRUE(result.ok);
    Bytes whole;
    ASSERT_TRUE(mcdDecodeAudioFile(path, c.codec, whole));
    const uint32_t n = result.sectors;
    whole.resize(size_t(n) * 2352, 0);
    McdAudioTrack track(path, c.codec, n);
    const McdAudioTestHooks& hooks = mcdAudioTestHooks();
    const uint64_t opensBefore = hooks.decoderOpens, decodesBefore = hooks.decodeCalls;
    // Runs of 7 sectors, each 5 pieces or more past the last.
    int jumps = 0;
    for (uint32_t at = 3; at + 7 <= n; at += 7 + 80 + (at % 3) * 16, ++jumps) {
      for (uint32_t s = at; s < at + 7; ++s) {
        Bytes out(2352, 0xA5);
        ASSERT_EQ(track.readSector(s, out.data()), McdAudioTrack::Read::Ok) << "sector " << s;
        ASSERT_TRUE(std::equal(out.begin(), out.end(), whole.begin() + size_t(s) * 2352)) << "sector " << s;
      }
    }
    ASSERT_GE(jumps, 12);
    EXPECT_LE(hooks.decoderOpens - opensBefore, 2u);
    EXPECT_EQ(hooks.decodeCalls - decodesBefore, 1u);
  }
}

}  // namespace

// A track that runs out of memory as it plays gives back what it held and
// plays on as silence, saying so once: no later read decodes it again. Under
// a cap of eight pieces, a read 25 seconds into a 30-second Ogg track, then
// the reads of 250 frames of play from there. Each read once decoded the
// track from its start again, and a real 70-minute track read at 66:40
// under a memory limit did not reach 250 frames in ten minutes.
TEST(McdAudioTrack, RunningOutOfMemoryPlaysOnAsSilence) {
  DISC_REQUIRE_TOOL("oggenc");
  TempDir dir;
  writeFile(dir / "s.wav", wav(pcmPattern(44100 * 30, 9)));
  ASSERT_TRUE(run("oggenc -Q -q 5 -o " + quoted(dir / "t.ogg") + " " + quoted(dir / "s.wav")));
  writeText(dir / "disc.cue", "FILE t.ogg OGG\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  McdDisc disc;
  ASSERT_TRUE(disc.load((dir / "disc.cue").string(), false)) << disc.loadError;
  const McdAudioTestHooks& hooks = mcdAudioTestHooks();
  const uint64_t decodesBefore = hooks.decodeCalls, framesBefore = hooks.decodedFrames;
  AllocationLimit limit(8 * kPieceFrames * 4);
  testing::internal::CaptureStderr();
  uint32_t firstSilent = UINT32_MAX;
  // 250 frames at 60 a second: 313 sectors at 75.
  for (uint32_t s = 25 * 75; s < 25 * 75 + 313; ++s) {
    Bytes sector(2352, 1);
    if (disc.readSectorRaw2352(s, sector.data())) {
      ASSERT_EQ(firstSilent, UINT32_MAX) << "sound again at sector " << s;
    } else if (firstSilent == UINT32_MAX) {
      firstSilent = s;
    }
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(firstSilent, UINT32_MAX) << "the cap was never reached";
  EXPECT_EQ(said, "Mega-CD: audio track file \"" + (dir / "t.ogg").string() +
                      "\" ran out of memory; it plays as silence\n");
  EXPECT_LE(hooks.decodeCalls - decodesBefore, 1u);
  EXPECT_LE(hooks.decodedFrames - framesBefore, 12 * kPieceFrames);
  EXPECT_TRUE(disc.audioCache.empty());
  EXPECT_EQ(hooks.heldPieceBytes, 0u);
}

// Bytes damaged a quarter into an MP3 track (2,048 or 4,096 of them, as a
// bad copy leaves) cost the frames they hit, a few sectors, as damage to an
// Ogg or FLAC track does: the stream is found again after them and the rest
// of the track plays, at the length the mount gives it. The search once
// gave up after 1,024 bytes: the mount then ended the track at the damage,
// or the decode silenced every sector after it. Some noise holds what the
// library takes for frames of another format (8,000 Hz mono here): those
// once ended the track. Read in any order, the track gives the bytes of the
// decode from the start: past this damage, a decoder that went through it
// gives samples that differ in their last bit from one started after it.
TEST(McdAudioFile, Mp3PlaysOnPastDamage) {
  DISC_REQUIRE_TOOL("lame");
  TempDir dir;
  writeFile(dir / "s.wav", wav(pcmPattern(588 * 750, 4)));
  ASSERT_TRUE(run("lame --quiet -V2 " + quoted(dir / "s.wav") + " " + quoted(dir / "s.mp3")));
  const Bytes original = readFile(dir / "s.mp3");
  ASSERT_EQ(probe(dir / "s.mp3").sectors, 750u);
  const struct {
    size_t bytes;
    uint32_t seed;
  } damages[] = {{2048, 5}, {4096, 5}, {2048, 16}};
  for (const auto& damage : damages) {
    SCOPED_TRACE(testing::Message() << damage.bytes << " bytes, seed " << damage.seed);
    Bytes bytes = original;
    damageQuarterIn(bytes, damage.bytes, damage.seed);
    writeFile(dir / "d.mp3", bytes);
    const std::string path = (dir / "d.mp3").string();
    const McdAudioProbe result = probe(dir / "d.mp3");
    ASSERT_TRUE(result.ok);
    EXPECT_GE(result.sectors, 750u - 25);
    Bytes whole;
    ASSERT_TRUE(mcdDecodeAudioFile(path, McdAudioCodec::Mp3, whole));
    whole.resize(750 * 2352, 0);
    // Read as it plays, at the length of the undamaged file (damaged since
    // the mount), only the sectors at the damage and the few the file lost
    // by it are silent.
    McdAudioTrack track(path, McdAudioCodec::Mp3, 750);
    uint32_t silent = 0;
    for (uint32_t s = 0; s < 750; ++s) {
      Bytes sector(2352, 1);
      ASSERT_EQ(track.readSector(s, sector.data()), McdAudioTrack::Read::Ok);
      silent += sector == Bytes(2352, 0);
      ASSERT_TRUE(std::equal(sector.begin(), sector.end(), whole.begin() + size_t(s) * 2352))
          << "sector " << s;
    }
    EXPECT_LE(silent, 5u + 25);
    // From the end back to the start, every third piece.
    McdAudioTrack scattered(path, McdAudioCodec::Mp3, 750);
    for (int64_t s = 749; s >= 0; s -= 3 * McdAudioTrack::kPieceSectors) {
      Bytes sector(2352, 1);
      ASSERT_EQ(scattered.readSector(uint32_t(s), sector.data()), McdAudioTrack::Read::Ok);
      ASSERT_TRUE(std::equal(sector.begin(), sector.end(), whole.begin() + size_t(s) * 2352))
          << "sector " << s;
    }
  }
}

// Frames of another rate or channel count inside a track are skipped, and
// the track plays on after them: 20 frames of loud 8,000 Hz stereo, then 20
// of 8,000 Hz mono, put a quarter into a silent track. They were once
// played as if they were 44,100 Hz stereo, and the mono ones ended the
// track. Only the frame after them may still ring with what they left in
// the decoder.
TEST(McdAudioFile, Mp3FramesOfAnotherFormatAreSkipped) {
  DISC_REQUIRE_TOOL("lame");
  TempDir dir;
  writeFile(dir / "s.wav", wav(Bytes(588 * 4 * 300, 0)));
  ASSERT_TRUE(run("lame --quiet -V2 " + quoted(dir / "s.wav") + " " + quoted(dir / "s.mp3")));
  Bytes noise(8000 * 4 * 4);
  uint32_t seed = 9;
  for (auto& b : noise) {
    seed = seed * 1103515245 + 12345;
    b = uint8_t(seed >> 16);
  }
  Bytes frames;
  for (const uint32_t channels : {2u, 1u}) {
    writeFile(dir / "n.wav", riff({chunk("fmt ", fmtBody(1, channels, 8000)), chunk("data", noise)}));
    // No tag and no bit reservoir: frames of a constant size, each decoding
    // on its own. At 8,000 Hz a frame is 9 bytes for every kbit/s.
    const int kbps = channels == 2 ? 64 : 32;
    ASSERT_TRUE(run("lame --quiet -t --nores -b " + std::to_string(kbps) + " " + quoted(dir / "n.wav") + " " +
                    quoted(dir / "n.mp3")));
    const Bytes other = readFile(dir / "n.mp3");
    const size_t size = size_t(9 * kbps);
    ASSERT_GE(other.size(), 30 * size);
    frames.insert(frames.end(), other.begin() + 10 * size, other.begin() + 30 * size);
  }
  Bytes bytes = readFile(dir / "s.mp3");
  const std::vector<size_t> starts = mp3FrameStarts(bytes);
  ASSERT_GT(starts.size(), 100u);
  bytes.insert(bytes.begin() + ptrdiff_t(starts[starts.size() / 4]), frames.begin(), frames.end());
  writeFile(dir / "d.mp3", bytes);
  ASSERT_TRUE(probe(dir / "d.mp3").ok);
  Bytes out;
  ASSERT_TRUE(mcdDecodeAudioFile((dir / "d.mp3").string(), McdAudioCodec::Mp3, out));
  EXPECT_EQ(out.size(), 300u * 2352);
  uint32_t loud = 0;
  for (size_t i = 0; i + 4 <= out.size(); i += 4) {
    const auto left = int16_t(uint16_t(out[i] | out[i + 1] << 8));
    const auto right = int16_t(uint16_t(out[i + 2] | out[i + 3] << 8));
    loud += std::abs(left) > 1000 || std::abs(right) > 1000;
  }
  EXPECT_LT(loud, 1152u);
}
