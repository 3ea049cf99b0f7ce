// Ogg Vorbis tracks whose ends are far from their sound, and what a seek
// may cost in them: bytes after the last page (a download cut at a larger
// size leaves a hole that reads as zeros), a last page that claims more
// sound than the file holds, a stream that ends just after a seek's
// landing, and pages that give no position.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "addons/mcd/mcd_audio_file.h"
#include "addons/mcd/tests/audio_track_fixtures.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "tests/support/hostile_inputs.h"
#include "tests/support/temp_dir.h"

namespace ogg_ends_test {

using namespace disc_fixture;
using namespace audio_fixture;
using zudarodi::test::expectQuick;
using zudarodi::test::TempDir;

constexpr size_t kSectorBytes = 2352;

Bytes decodeOgg(const fs::path& path) {
  Bytes out;
  EXPECT_TRUE(mcdDecodeAudioFile(path.string(), McdAudioCodec::OggVorbis, out)) << path;
  return out;
}

// The last page of an Ogg file made again with a packet the decoder skips
// (its first bit says it is not audio) after its own: 2,000 bytes, all but
// the first zero, so that the page ends in zeros. False when the bytes are
// not a run of whole pages or the page has no room.
bool lastPageEndingInZeros(Bytes& file) {
  size_t last = SIZE_MAX, lastSize = 0;
  if (!forEachOggPage(file, [&](size_t at, size_t size) { last = at, lastSize = size; }) || last == SIZE_MAX)
    return false;
  constexpr size_t kPacket = 2000;
  const size_t segments = file[last + 26];
  if (segments + kPacket / 255 + 1 > 255) return false;
  Bytes page(file.begin() + ptrdiff_t(last), file.begin() + ptrdiff_t(last) + 27 + ptrdiff_t(segments));
  page[26] = uint8_t(segments + kPacket / 255 + 1);
  page.insert(page.end(), kPacket / 255, 255);
  page.push_back(uint8_t(kPacket % 255));
  page.insert(page.end(), file.begin() + ptrdiff_t(last) + 27 + ptrdiff_t(segments),
              file.begin() + ptrdiff_t(last + lastSize));
  page.push_back(1);
  page.insert(page.end(), kPacket - 1, 0);
  sealOggPage(page.data(), page.size());
  file.resize(last);
  file.insert(file.end(), page.begin(), page.end());
  return true;
}

// Three seconds of pink noise, as oggenc encodes it into `name`.
bool encodePinkNoise(const TempDir& dir, const char* name) {
  return run("sox -n -r 44100 -c 2 -b 16 " + quoted(dir / "s.wav") + " synth 3 pinknoise vol 0.5") &&
         run("oggenc -Q -q 3 -o " + quoted(dir / name) + " " + quoted(dir / "s.wav"));
}

// Bytes after the last page are not the track's, however many: a hole of
// 20 MiB after it (which the library's search for the last page, stepping
// back 64 KiB at a time and reading on to the end from each step, took
// seconds over at every open), after 100 KB of noise, and after a last
// page whose own bytes end in zeros (which a search that took the last
// byte not zero for the end would cut). Each mounts, decodes and reads its
// last sector quickly, with the sound of the file without the hole.
TEST(OggEnds, BytesAfterTheLastPageCostNothing) {
  DISC_REQUIRE_TOOL("sox");
  DISC_REQUIRE_TOOL("oggenc");
  TempDir dir;
  ASSERT_TRUE(encodePinkNoise(dir, "clean.ogg"));
  const Bytes clean = readFile(dir / "clean.ogg");
  Bytes noisy = clean;
  uint32_t seed = 3;
  for (int i = 0; i < 100000; ++i) {
    seed = seed * 1103515245 + 12345;
    noisy.push_back(uint8_t(seed >> 16));
  }
  Bytes zerosInPage = clean;
  ASSERT_TRUE(lastPageEndingInZeros(zerosInPage));
  const struct {
    const char* what;
    const Bytes& bytes;
  } cases[] = {
      {"a hole", clean},
      {"noise, then a hole", noisy},
      {"a page ending in zeros, then a hole", zerosInPage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir / "whole.ogg", c.bytes);
    const Bytes sound = decodeOgg(dir / "whole.ogg");
    ASSERT_GE(sound.size(), 3u * 44100 * 4);
    writeFile(dir / "tail.ogg", c.bytes);
    fs::resize_file(dir / "tail.ogg", c.bytes.size() + (size_t(20) << 20));
    const std::string path = (dir / "tail.ogg").string();
    McdAudioProbe probe;
    expectQuick("probe", [&] { probe = mcdProbeAudioFile(path); });
    ASSERT_TRUE(probe.ok);
    ASSERT_EQ(size_t(probe.sectors) * kSectorBytes, sound.size());
    Bytes whole;
    expectQuick("decode", [&] { whole = decodeOgg(dir / "tail.ogg"); });
    EXPECT_EQ(whole, sound);
    McdAudioTrack track(path, McdAudioCodec::OggVorbis, probe.sectors);
    Bytes out(kSectorBytes);
    expectQuick("last sector",
                [&] { ASSERT_EQ(track.readSector(probe.sectors - 1, out.data()), McdAudioTrack::Read::Ok); });
    EXPECT_TRUE(std::equal(out.begin(), out.end(), sound.end() - ptrdiff_t(kSectorBytes)));
  }
}

// A last page that claims twenty seconds more than the twenty the file holds:
// the track mounts at the claim, and a read past the sound is silence,
// found from the pages near the end (not by a decode from the start, nor
// one per try back), once: a read further on decodes nothing. The sectors
// either side of the end are those of the read in order.
TEST(OggEnds, AReadPastALyingEndFindsTheEndOnce) {
  DISC_REQUIRE_TOOL("sox");
  DISC_REQUIRE_TOOL("oggenc");
  TempDir dir;
  ASSERT_TRUE(run("sox -n -r 44100 -c 2 -b 16 " + quoted(dir / "s.wav") + " synth 20 pinknoise vol 0.5"));
  ASSERT_TRUE(run("oggenc -Q -q 3 -o " + quoted(dir / "l.ogg") + " " + quoted(dir / "s.wav")));
  Bytes bytes = readFile(dir / "l.ogg");
  ASSERT_TRUE(setLastOggGranule(bytes, 40 * 44100));
  writeFile(dir / "l.ogg", bytes);
  const std::string path = (dir / "l.ogg").string();
  const McdAudioProbe probe = mcdProbeAudioFile(path);
  ASSERT_TRUE(probe.ok);
  ASSERT_EQ(probe.sectors, 40u * 75);
  Bytes whole = decodeOgg(dir / "l.ogg");
  ASSERT_LT(whole.size(), 20u * 75 * kSectorBytes + 2 * kSectorBytes);
  whole.resize(size_t(probe.sectors) * kSectorBytes, 0);
  const uint32_t lastSound = 20 * 75 - 1;
  auto expectSector = [&](McdAudioTrack& track, uint32_t s) {
    Bytes out(kSectorBytes, 0xA5);
    ASSERT_EQ(track.readSector(s, out.data()), McdAudioTrack::Read::Ok) << "sector " << s;
    EXPECT_TRUE(std::equal(out.begin(), out.end(), whole.begin() + ptrdiff_t(s * kSectorBytes)))
        << "sector " << s;
  };
  McdAudioTestHooks& hooks = mcdAudioTestHooks();
  McdAudioTrack track(path, McdAudioCodec::OggVorbis, probe.sectors);
  const uint64_t decodes = hooks.decodeCalls, frames = hooks.decodedFrames;
  // Further past the end than the track's tries back reach.
  expectSector(track, 35 * 75);
  EXPECT_EQ(hooks.decodeCalls, decodes);
  // The pages from a few before the end: the decode from the start is
  // 882,000 frames.
  EXPECT_LE(hooks.decodedFrames - frames, 4u * 44100);
  const uint64_t found = hooks.decodedFrames;
  expectSector(track, 39 * 75);
  EXPECT_EQ(hooks.decodedFrames, found);
  for (const uint32_t s : {lastSound + 1, lastSound, lastSound - 1, lastSound - 100}) expectSector(track, s);
  EXPECT_EQ(hooks.decodeCalls, decodes);
}

// A seek whose landing no later page of its stream confirms (the stream
// ends a page after it, and the next one of a chained file begins) decodes
// ahead for one only within a bound, then tries a point further back: one
// read at the last sector of a three-second stream followed by six minutes
// of one-byte blocks keeps a few seconds in hand, not the six minutes.
TEST(OggEnds, ASeekAtTheEndOfAChainedStreamLooksAheadWithinABound) {
  DISC_REQUIRE_TOOL("sox");
  DISC_REQUIRE_TOOL("oggenc");
  TempDir dir;
  ASSERT_TRUE(encodePinkNoise(dir, "a.ogg"));
  const Bytes first = decodeOgg(dir / "a.ogg");
  ASSERT_EQ(first.size(), 225 * kSectorBytes);
  Bytes chained = readFile(dir / "a.ogg");
  constexpr size_t kPackets = 6 * 60 * 44100 / 1024;
  const Bytes blocks = vorbisLongBlocks(kPackets, (kPackets - 1) * 1024);
  chained.insert(chained.end(), blocks.begin(), blocks.end());
  writeFile(dir / "c.ogg", chained);
  const std::string path = (dir / "c.ogg").string();
  const McdAudioProbe probe = mcdProbeAudioFile(path);
  ASSERT_TRUE(probe.ok);
  ASSERT_GT(probe.sectors, 6u * 60 * 75);
  McdAudioTrack track(path, McdAudioCodec::OggVorbis, probe.sectors);
  Bytes out(kSectorBytes);
  const std::optional<size_t> grown =
      peakGrowth([&] { ASSERT_EQ(track.readSector(224, out.data()), McdAudioTrack::Read::Ok); });
  EXPECT_TRUE(std::equal(out.begin(), out.end(), first.end() - ptrdiff_t(kSectorBytes)));
  if (grown) {
    EXPECT_LT(*grown, size_t(16) << 20);
  }
}

// An Ogg file whose pages give no position but the last (a muxer that
// marks none), made large by `count` pages after each audio page that
// ends a packet, each holding one packet of 60,000 bytes the decoder skips
// (its first bit says it is not audio). Every page after is numbered on
// and sealed again. It plays as before. False when the bytes are not a run
// of whole pages.
bool withoutPositionsPadded(Bytes& file, size_t count) {
  std::vector<std::pair<size_t, size_t>> pages;
  if (!forEachOggPage(file, [&](size_t at, size_t size) { pages.emplace_back(at, size); }) ||
      pages.size() < 4)
    return false;
  Bytes skipped(60000, 0x55);
  skipped[0] = 1;
  Bytes out;
  uint32_t sequence = 0;
  auto append = [&](Bytes page) {
    for (int i = 0; i < 4; ++i) page[18 + size_t(i)] = uint8_t(sequence >> (8 * i));
    ++sequence;
    sealOggPage(page.data(), page.size());
    out.insert(out.end(), page.begin(), page.end());
  };
  for (size_t i = 0; i < pages.size(); ++i) {
    const auto [at, size] = pages[i];
    Bytes page(file.begin() + ptrdiff_t(at), file.begin() + ptrdiff_t(at + size));
    const bool audio = oggGranule(file, at) != 0, last = i + 1 == pages.size();
    if (audio && !last) {
      for (int k = 0; k < 8; ++k) page[6 + size_t(k)] = 0xFF;
    }
    const bool endsPacket = page[27 + page[26] - 1] < 255;
    append(page);
    if (!audio || last || !endsPacket) continue;
    for (size_t k = 0; k < count; ++k) {
      Bytes pad(page.begin(), page.begin() + 26);
      pad[5] = 0;
      pad.push_back(uint8_t(skipped.size() / 255 + 1));
      pad.insert(pad.end(), skipped.size() / 255, 255);
      pad.push_back(uint8_t(skipped.size() % 255));
      pad.insert(pad.end(), skipped.begin(), skipped.end());
      append(pad);
    }
  }
  file = out;
  return true;
}

// Where no page gives a position, the library's seek halves over the file
// reading on to its end at each step: its reads within a seek are bounded,
// so that a read deep into a track of a few megabytes, whose seeks all
// fail, costs the decode from the start and little more. Here damage a
// tenth in stops the count of the packets that would place a landing
// without positions: it is the read in order's sound.
TEST(OggEnds, ASeekWhereNoPageGivesAPositionReadsWithinABound) {
  DISC_REQUIRE_TOOL("sox");
  DISC_REQUIRE_TOOL("oggenc");
  TempDir dir;
  ASSERT_TRUE(encodePinkNoise(dir, "n.ogg"));
  Bytes bytes = readFile(dir / "n.ogg");
  ASSERT_TRUE(withoutPositionsPadded(bytes, 24));
  ASSERT_GT(bytes.size(), size_t(5) << 20);
  ASSERT_TRUE(flipOggPageByte(bytes, bytes.size() / 10));
  writeFile(dir / "n.ogg", bytes);
  const std::string path = (dir / "n.ogg").string();
  const Bytes whole = decodeOgg(dir / "n.ogg");
  ASSERT_GE(whole.size(), 201 * kSectorBytes);
  McdAudioTrack track(path, McdAudioCodec::OggVorbis, 225);
  Bytes out(kSectorBytes);
  expectQuick("a read deep in",
              [&] { ASSERT_EQ(track.readSector(200, out.data()), McdAudioTrack::Read::Ok); });
  EXPECT_TRUE(std::equal(out.begin(), out.end(), whole.begin() + ptrdiff_t(200 * kSectorBytes)));
}

}  // namespace ogg_ends_test
