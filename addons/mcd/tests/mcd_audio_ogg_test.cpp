// Ogg Vorbis track files as a bad copy, a tagger, a joiner or a cutter
// leaves them: damaged pages, bytes after the last page, streams joined
// one after another, and positions that count from a later sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "addons/mcd/mcd_audio_file.h"
#include "addons/mcd/tests/audio_refusals.h"
#include "addons/mcd/tests/audio_track_fixtures.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "tests/support/hostile_inputs.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace disc_fixture;
using namespace audio_fixture;
using zudarodi::test::TempDir;

constexpr size_t kSector = 2352;

// `count` bytes from `at` on made by `byte(i)`.
void overwrite(Bytes& file, size_t at, size_t count, const std::function<uint8_t(size_t)>& byte) {
  for (size_t i = 0; i < count && at + i < file.size(); ++i) file[at + i] = byte(i);
}

Bytes noise(size_t count, uint32_t seed) {
  Bytes bytes(count);
  for (uint8_t& b : bytes) {
    seed = seed * 1103515245 + 12345;
    b = uint8_t(seed >> 16);
  }
  return bytes;
}

uint32_t silentSectors(const Bytes& pcm) {
  uint32_t silent = 0;
  for (size_t at = 0; at + kSector <= pcm.size(); at += kSector) {
    silent += std::all_of(pcm.begin() + ptrdiff_t(at), pcm.begin() + ptrdiff_t(at + kSector),
                          [](uint8_t b) { return b == 0; });
  }
  return silent;
}

Bytes decodeWhole(const fs::path& path) {
  Bytes out;
  EXPECT_TRUE(mcdDecodeAudioFile(path.string(), McdAudioCodec::OggVorbis, out)) << path;
  return out;
}

// The frames a decode holds, without the zeros that fill its last sector.
Bytes framesOf(Bytes pcm, uint64_t frames) {
  pcm.resize(size_t(frames) * 4);
  return pcm;
}

class OggFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTool("sox") || !haveTool("oggenc")) GTEST_SKIP() << "sox and oggenc are needed";
    // 30 seconds of pink noise: no sector of it is silent, so that each
    // silent one is sound lost.
    ASSERT_TRUE(run("sox -n -r 44100 -c 2 -b 16 " + quoted(dir / "s.wav") + " synth 30 pinknoise vol 0.5"));
    ASSERT_TRUE(run("oggenc -Q -q 3 -o " + quoted(dir / "clean.ogg") + " " + quoted(dir / "s.wav")));
    clean = readFile(dir / "clean.ogg");
    cleanSound = decodeWhole(dir / "clean.ogg");
    ASSERT_EQ(cleanSound.size(), 2250 * kSector);
  }

  fs::path write(const char* name, const Bytes& bytes) {
    writeFile(dir / name, bytes);
    return dir / name;
  }

  TempDir dir;
  Bytes clean;
  Bytes cleanSound;
};

// Every sector of a track, read in a shuffled order (after a read deep into
// the fresh track), is that of the decode of the whole file; the read deep
// in seeks, decoding well under the 22 seconds before it.
void expectReadsInAnyOrder(const fs::path& path, const Bytes& whole) {
  const McdAudioProbe probe = mcdProbeAudioFile(path.string());
  ASSERT_TRUE(probe.ok);
  ASSERT_EQ(size_t(probe.sectors) * kSector, whole.size());
  McdAudioTrack track(path.string(), McdAudioCodec::OggVorbis, probe.sectors);
  const uint32_t n = probe.sectors;
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  uint32_t seed = 23;
  for (size_t i = order.size() - 1; i > 0; --i) {
    seed = seed * 1103515245 + 12345;
    std::swap(order[i], order[(seed >> 8) % (i + 1)]);
  }
  order.insert(order.begin(), n * 3 / 4);
  const uint64_t before = mcdAudioTestHooks().decodedFrames;
  bool first = true;
  for (const uint32_t s : order) {
    Bytes out(kSector, 0xA5);
    ASSERT_EQ(track.readSector(s, out.data()), McdAudioTrack::Read::Ok) << "sector " << s;
    ASSERT_TRUE(std::equal(out.begin(), out.end(), whole.begin() + ptrdiff_t(s) * ptrdiff_t(kSector)))
        << "sector " << s;
    if (first) {
      EXPECT_LE(mcdAudioTestHooks().decodedFrames - before, 2 * 44100u);
    }
    first = false;
  }
}

// Damage a third of the way in: the track plays on from the next whole
// page, with silence where the damaged pages' sound was (no more), and
// every sector read in any order is that of the read in order.
TEST_F(OggFiles, DamagePlaysOnFromTheNextWholePage) {
  const size_t third = clean.size() / 3;
  // The sectors of sound that the damaged bytes and a page either side
  // hold (oggenc's pages hold 4 to 8 KB).
  const auto soundOf = [&](size_t bytes) {
    return uint32_t(double(bytes + 12288) / double(clean.size()) * 2250);
  };
  const struct {
    const char* what;
    std::function<void(Bytes&)> damage;
    uint32_t mostSilent;
  } cases[] = {
      {"a 4 KB block of zeros",
       [&](Bytes& b) { overwrite(b, third / 4096 * 4096, 4096, [](size_t) { return uint8_t(0); }); },
       soundOf(4096)},
      {"a flipped byte of a page's capture pattern",
       [&](Bytes& b) {
         const auto page = std::search(b.begin() + ptrdiff_t(third), b.end(), "OggS", "OggS" + 4);
         ASSERT_NE(page, b.end());
         page[1] ^= 0xFF;
       },
       soundOf(0)},
      {"100 KB of noise",
       [&](Bytes& b) {
         const Bytes bytes = noise(100000, 7);
         overwrite(b, third, bytes.size(), [&](size_t i) { return bytes[i]; });
       },
       soundOf(100000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = clean;
    c.damage(bytes);
    const fs::path path = write("damaged.ogg", bytes);
    // Fitted to the mounted length, as the disc reads it.
    Bytes whole = decodeWhole(path);
    ASSERT_LE(whole.size(), cleanSound.size());
    whole.resize(cleanSound.size(), 0);
    const uint32_t silent = silentSectors(whole);
    EXPECT_GE(silent, 1u);
    EXPECT_LE(silent, c.mostSilent);
    // The sound after the damage is the clean file's, where it was.
    EXPECT_TRUE(std::equal(whole.end() - 500 * kSector, whole.end(), cleanSound.end() - 500 * kSector));
    expectReadsInAnyOrder(path, whole);
  }
}

// Bytes after the last page (a tag holding a cover picture, or junk) are
// not the track's: it is the clean file's length and sound. Two streams
// joined play one after the other. A stream whose positions count from a
// later sample than its first (cut from a longer one) is the clean file's
// length and sound, and seeks; so is one whose page lies about its
// position, where a seek does not land on it.
TEST_F(OggFiles, TrailingBytesChainedStreamsAndPositionsThatDoNotCountFromZero) {
  ASSERT_TRUE(run("sox -n -r 44100 -c 2 -b 16 " + quoted(dir / "t.wav") + " synth 2.5 sine 300 vol 0.5"));
  ASSERT_TRUE(run("oggenc -Q -o " + quoted(dir / "second.ogg") + " " + quoted(dir / "t.wav")));
  const Bytes second = readFile(dir / "second.ogg");
  const Bytes secondSound = decodeWhole(dir / "second.ogg");
  constexpr uint64_t kFirstFrames = 30 * 44100, kSecondFrames = 110250;

  Bytes trailing = clean;
  const Bytes junk = noise(100000, 3);
  trailing.insert(trailing.end(), junk.begin(), junk.end());
  Bytes chained = clean;
  chained.insert(chained.end(), second.begin(), second.end());
  Bytes offset = clean;
  ASSERT_TRUE(shiftOggGranules(offset, 1000));
  // A page a third in whose position lies: one past the page before's, in
  // order, yet a page from where its samples end. The sound plays as
  // decoded.
  Bytes lying = clean;
  ASSERT_TRUE(changeOggPageFrom(lying, lying.size() / 3, [&](const auto& pages, size_t i) {
    const uint64_t before = oggGranule(lying, pages[i - 1].first);
    setOggGranule(lying, pages[i].first, pages[i].second, before + 1);
    return true;
  }));

  Bytes chainedSound = framesOf(cleanSound, kFirstFrames);
  const Bytes secondFrames = framesOf(secondSound, kSecondFrames);
  chainedSound.insert(chainedSound.end(), secondFrames.begin(), secondFrames.end());
  chainedSound.resize((chainedSound.size() + kSector - 1) / kSector * kSector, 0);

  const struct {
    const char* file;
    const Bytes& bytes;
    const Bytes& sound;
  } cases[] = {
      {"trailing.ogg", trailing, cleanSound},
      {"chained.ogg", chained, chainedSound},
      {"offset.ogg", offset, cleanSound},
      {"lying.ogg", lying, cleanSound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = write(c.file, c.bytes);
    ASSERT_EQ(decodeWhole(path), c.sound);
    expectReadsInAnyOrder(path, c.sound);
  }
}

// A chained file plays only when every stream in it is CD audio: a mono
// stream after a stereo one is refused, as a mono file is; and a later
// stream's setup header that asks for gigabytes of tables is refused, as
// the first stream's is, quickly and before the decoder builds them.
TEST_F(OggFiles, AChainedStreamThatIsNotCdAudioIsRefused) {
  ASSERT_TRUE(run("sox -n -r 44100 -c 1 -b 16 " + quoted(dir / "m.wav") + " synth 1 sine 300"));
  ASSERT_TRUE(run("oggenc -Q -o " + quoted(dir / "mono.ogg") + " " + quoted(dir / "m.wav")));
  Bytes withMono = clean;
  const Bytes mono = readFile(dir / "mono.ogg");
  withMono.insert(withMono.end(), mono.begin(), mono.end());
  EXPECT_FALSE(mcdProbeAudioFile(write("mono-after.ogg", withMono).string()).ok);

  // 64 codebooks of 8,388,607 entries (one codeword of 22 bits, the rest
  // of 23: a whole tree), each within what the decoder takes from one:
  // over 4 GB of tables together.
  VorbisBits setup = setupHeader(64);
  for (int i = 0; i < 64; ++i) {
    setup.put(0x564342, 24), setup.put(1, 16), setup.put(8388607, 24);
    setup.put(1, 1), setup.put(21, 5), setup.put(1, 23), setup.put(8388606, 23), setup.put(0, 4);
  }
  setup.put(0, 32);
  Bytes withBomb = clean;
  const Bytes bomb = vorbisTrack(setup.bytes);
  withBomb.insert(withBomb.end(), bomb.begin(), bomb.end());
  const fs::path path = write("bomb-after.ogg", withBomb);
  expectOggRefusedWithin16MiB(path);
}

}  // namespace
