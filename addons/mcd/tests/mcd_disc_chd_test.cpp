/*
 * Checks that CD images in CHD form read back the same as the cue/bin or TOC sources they were
 * made from, and that damaged or lying files are refused. The metadata tests feed hand-written
 * track entries straight to the mapper and need no outside tool. The image tests write a source
 * disc into a temporary folder, have chdman convert it, load the result through McdDisc and
 * compare sectors, subcode and control flags. Several then patch the file's bytes before loading
 * it. Decoding work is measured by a shared hunk-read counter, so tests compare differences
 * between two readings of it.
 */
#include "addons/mcd/mcd_disc_chd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "addons/mcd/mcd_disc.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "tests/support/hostile_inputs.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace disc_fixture;
using zudarodi::test::TempDir;

// Builds the text of one track entry in the eight-field form. The returned string counts its final
// NUL in its size, so the parser sees the same length a stored entry has.
std::string cht2(int track, const char* type, const char* subtype, int frames, int pregap, const char* pgtype,
                 const char* pgsub, int postgap) {
  char text[300];
  std::snprintf(text, sizeof text,
                "TRACK:%d TYPE:%s SUBTYPE:%s FRAMES:%d PREGAP:%d PGTYPE:%s PGSUB:%s POSTGAP:%d", track, type,
                subtype, frames, pregap, pgtype, pgsub, postgap);
  return std::string(text) + '\0';  // chdman stores the terminator
}

// Result of one mapping. The vectors and the total are passed to the mapper by reference, so a
// refused mapping should be judged by ok alone.
struct Mapped {
  bool ok = false;
  std::vector<McdDisc::DiscTrack> tracks;
  std::vector<McdDisc::DiscFile> files;
  uint32_t total = 0;
};

// Each entry's flag chooses the form its text is parsed as: false for the eight-field text from
// cht2, true for the older four-field one. The name "x.chd" comes back as the path of the mapped
// files.
Mapped map(const std::vector<McdChdTrackMetadata>& entries) {
  Mapped m;
  m.ok = mcdMapChdMetadata(entries, "x.chd", m.tracks, m.files, m.total);
  return m;
}

// Follows two positions that drift apart: where a track lies on the disc, and where its frames lie
// in the CHD. Padding moves only the second; gaps that are not stored move only the first.
TEST(McdChdMetadata, TracksFilesAndGaps) {
  const std::string data = cht2(1, "MODE1_RAW", "NONE", 1001, 0, "MODE1", "NONE", 0);
  // Track 2's frames follow track 1's 1,001 raised to a multiple of 4.
  const Mapped stored =
      map({{false, data}, {false, cht2(2, "AUDIO", "RW", 400, 150, "VAUDIO", "RW_RAW", 0)}});
  // With "VAUDIO" the 150 pregap frames are part of the 400. The pregap begins at 1001, INDEX 01
  // is at 1001 + 150 = 1151, and the total is 1001 + 400 = 1401. In the CHD the same frames begin
  // at 1004, because 1,001 is raised to the next multiple of 4.
  ASSERT_TRUE(stored.ok);
  ASSERT_EQ(stored.tracks.size(), 2u);
  EXPECT_EQ(stored.tracks[1].pregapStart, 1001u);
  EXPECT_EQ(stored.tracks[1].start, 1151u);
  EXPECT_EQ(stored.tracks[1].number, 2u);
  EXPECT_EQ(stored.tracks[1].fileIndex, 1u);
  EXPECT_EQ(stored.tracks[1].type, McdTrackType::Audio);
  EXPECT_EQ(stored.files[1].startSector, 1001u);
  EXPECT_EQ(stored.files[1].storedPregap, 150u);
  EXPECT_EQ(stored.files[1].chdFrameOffset, 1004u);
  EXPECT_EQ(stored.files[1].sectorCount, 400u);
  EXPECT_EQ(stored.files[1].subcode, McdFileSubcode::PackedRw);
  EXPECT_EQ(stored.files[1].pregapSubcode, McdFileSubcode::Raw);
  EXPECT_TRUE(stored.files[1].swapBytes);
  EXPECT_TRUE(stored.files[1].isChd);
  EXPECT_EQ(stored.files[1].path, "x.chd");
  EXPECT_FALSE(stored.files[0].swapBytes);
  EXPECT_EQ(stored.total, 1401u);

  // Without "V" the pregap is not stored: the file starts at INDEX 01.
  const Mapped unstored =
      map({{false, data}, {false, cht2(2, "AUDIO", "NONE", 400, 150, "AUDIO", "NONE", 0)}});
  // Here the 150 pregap sectors come on top of the 400 stored ones, so the total is 1001 + 150 +
  // 400 = 1551.
  ASSERT_TRUE(unstored.ok);
  EXPECT_EQ(unstored.tracks[1].pregapStart, 1001u);
  EXPECT_EQ(unstored.tracks[1].start, 1151u);
  EXPECT_EQ(unstored.files[1].startSector, 1151u);
  EXPECT_EQ(unstored.files[1].storedPregap, 0u);
  EXPECT_EQ(unstored.total, 1551u);

  // A postgap moves what follows but takes no frames.
  const Mapped postgap = map({{false, cht2(1, "MODE1", "RW_RAW", 10, 0, "MODE1", "NONE", 150)},
                              {false, cht2(2, "MODE2_RAW", "NONE", 10, 0, "MODE1", "NONE", 0)},
                              {false, cht2(3, "MODE2_FORM1", "NONE", 10, 0, "MODE1", "NONE", 0)}});
  // Track 2 begins at 10 + 150 = 160 on the disc but at frame 12 in the CHD, which is 10 raised to
  // a multiple of 4. Track 3 follows at 12 + 10 = 22, raised to 24. The total is 160 + 10 + 10 =
  // 180.
  ASSERT_TRUE(postgap.ok);
  EXPECT_EQ(postgap.tracks[1].pregapStart, 160u);
  EXPECT_EQ(postgap.files[1].chdFrameOffset, 12u);
  EXPECT_EQ(postgap.files[2].chdFrameOffset, 24u);
  EXPECT_EQ(postgap.total, 180u);
  const uint32_t sizes[3] = {2048, 2352, 2048};
  const McdTrackType types[3] = {McdTrackType::Mode1, McdTrackType::Mode2Raw, McdTrackType::Mode2Form1};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(postgap.files[size_t(i)].sectorSize, sizes[i]);
    EXPECT_EQ(postgap.tracks[size_t(i)].type, types[i]);
  }
  EXPECT_EQ(postgap.files[0].subcode, McdFileSubcode::Raw);

  // The older form has no gaps.
  const Mapped older = map({{true, std::string("TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:5") + '\0'},
                            {true, "TRACK:2 TYPE:AUDIO SUBTYPE:RW FRAMES:7"}});
  // One text ends in a NUL and the other does not; both must parse. With no gaps, pregapStart
  // equals start, while the CHD offset is still padded from 5 to 8.
  ASSERT_TRUE(older.ok);
  EXPECT_EQ(older.tracks[1].pregapStart, 5u);
  EXPECT_EQ(older.tracks[1].start, 5u);
  EXPECT_EQ(older.files[1].chdFrameOffset, 8u);
  EXPECT_EQ(older.files[1].subcode, McdFileSubcode::PackedRw);
  EXPECT_EQ(older.total, 12u);
}

// Each case must make the whole mapping fail, even when an earlier entry in the list was good.
TEST(McdChdMetadata, RefusedTexts) {
  const std::string good = cht2(1, "MODE1_RAW", "NONE", 10, 0, "MODE1", "NONE", 0);
  // The spaces go after the NUL that cht2 appended, so this entry tests the length limit and not
  // the field parser. One more byte, in the "256 bytes" case, is refused.
  std::string padded = good;
  padded.resize(255, ' ');  // 255 bytes still parse
  EXPECT_TRUE(map({{false, padded}}).ok);
  // In the last case the two frame counts add up to 4,294,967,294, which still fits 32 bits; the
  // postgap of track 2 carries the sum past them.
  const struct {
    const char* name;
    std::vector<McdChdTrackMetadata> entries;
  } cases[] = {
      {"no entries", {}},
      {"256 bytes", {{false, padded + ' '}}},
      {"MODE2", {{false, cht2(1, "MODE2", "NONE", 10, 0, "MODE1", "NONE", 0)}}},
      {"MODE2_FORM_MIX", {{false, cht2(1, "MODE2_FORM_MIX", "NONE", 10, 0, "MODE1", "NONE", 0)}}},
      {"lower-case type", {{false, cht2(1, "audio", "NONE", 10, 0, "MODE1", "NONE", 0)}}},
      {"no frames", {{false, cht2(1, "AUDIO", "NONE", 0, 0, "MODE1", "NONE", 0)}}},
      {"negative pregap", {{false, cht2(1, "AUDIO", "NONE", 1, -1, "MODE1", "NONE", 0)}}},
      {"negative postgap", {{false, cht2(1, "AUDIO", "NONE", 1, 0, "MODE1", "NONE", -1)}}},
      {"second entry bad", {{false, good}, {false, "TRACK:2 TYPE:AUDIO"}}},
      {"four fields as CHT2", {{false, "TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:5"}}},
      {"missing postgap",
       {{false, "TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:5 PREGAP:0 PGTYPE:X PGSUB:X POSTGAP:"}}},
      {"empty", {{false, ""}}},
      {"NUL inside", {{false, std::string("TRACK:1 TYPE:MODE1\0 SUBTYPE:NONE FRAMES:5", 41)}}},
      {"number too large", {{true, "TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:99999999999"}}},
      {"32-letter type", {{true, "TRACK:1 TYPE:MODE1_RAWXXXXXXXXXXXXXXXXXXXXXXXXXX SUBTYPE:NONE FRAMES:5"}}},
      {"past 32-bit sectors",
       {{false, cht2(1, "AUDIO", "NONE", 2147483647, 0, "AUDIO", "NONE", 0)},
        {false, cht2(2, "AUDIO", "NONE", 2147483647, 0, "AUDIO", "NONE", 2147483647)}}},
  };
  for (const auto& c : cases) EXPECT_FALSE(map(c.entries).ok) << c.name;
}

#ifdef ZUDARODI_CHDMAN
const std::string kChdman = ZUDARODI_CHDMAN;
#else
// Stays empty when the build found no chdman. Both definitions exist so that the tests compile
// either way and decide at run time.
const std::string kChdman;
#endif

// A macro and not a function, because GTEST_SKIP returns from the function it stands in. Inside a
// helper it would leave the test body running. Put it first in a test, before any file is made.
#define REQUIRE_CHDMAN() \
  if (kChdman.empty()) GTEST_SKIP() << "chdman (mame-tools) is not installed"

// chdman 0.251 can loop for ever on some inputs: always under a time limit.
bool chdman(const std::string& arguments) {
  // The program path is put in single quotes here, but the arguments go to the shell as given, so
  // callers must quote the paths they pass.
  return run("timeout 120 '" + kChdman + "' " + arguments);
}

// A data track of 300 raw sectors and an audio track whose one-second
// INDEX 00 pregap is stored in its file (chdman writes it as "VAUDIO").
struct CueBinDisc {
  // One audio sector holds 588 stereo samples of 4 bytes, which is 2,352 bytes, so this is 250
  // sectors. It is kept as a member so that a test can compare decoded sectors with the source
  // bytes.
  Bytes audio = pcmPattern(588 * 250, 9);
  // Writes the three files into the caller's folder, which must outlive their use. Track 2's file
  // starts at disc sector 300; its INDEX 01 at 00:01:00 is 75 sectors later, at 375.
  explicit CueBinDisc(const TempDir& dir) {
    writeFile(dir / "data.bin", rawImage(300));
    writeFile(dir / "audio.bin", audio);
    writeText(dir / "disc.cue",
              "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
              "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n");
  }
};

// Compares layout first and then each sector, both raw and as user data. The sizes are asserted
// before the loops because these index both discs by the expected counts. A failed ASSERT leaves
// only this helper, so the calling test goes on.
void expectSameSectors(const McdDisc& expected, const McdDisc& actual, const std::string& name) {
  ASSERT_EQ(actual.totalSectors, expected.totalSectors) << name;
  ASSERT_EQ(actual.tracks.size(), expected.tracks.size()) << name;
  for (size_t i = 0; i < expected.tracks.size(); ++i) {
    EXPECT_EQ(actual.tracks[i].pregapStart, expected.tracks[i].pregapStart) << name << " track " << i;
    EXPECT_EQ(actual.tracks[i].start, expected.tracks[i].start) << name << " track " << i;
    EXPECT_EQ(actual.tracks[i].type, expected.tracks[i].type) << name << " track " << i;
  }
  for (uint32_t s = 0; s < expected.totalSectors; ++s) {
    // The two buffers start with different fill bytes. A read that reports success without writing
    // its sector therefore shows up as a mismatch.
    Bytes a(2352, 0x11), b(2352, 0x22);
    const bool okA = expected.readSectorRaw2352(s, a.data());
    const bool okB = actual.readSectorRaw2352(s, b.data());
    ASSERT_EQ(okA, okB) << name << " raw " << s;
    if (okA) {
      ASSERT_TRUE(a == b) << name << " raw " << s;
    }
    // User data is checked separately since not every sector has to offer it. The two discs must
    // agree on success as well, and the bytes are compared only when both succeeded.
    Bytes c(2048, 0x33), d(2048, 0x44);
    const bool okC = expected.readSector2048(s, c.data());
    const bool okD = actual.readSector2048(s, d.data());
    ASSERT_EQ(okC, okD) << name << " user " << s;
    if (okC) {
      ASSERT_TRUE(c == d) << name << " user " << s;
    }
  }
}

// The cue/bin disc is the reference: whichever codec packed the frames, the CHD must give the same
// sectors, gaps and track types.
TEST(McdChdImage, ReadsLikeItsCueBinWithEveryCodec) {
  REQUIRE_CHDMAN();
  TempDir dir;
  const CueBinDisc source(dir);
  McdDisc cueBin;
  ASSERT_TRUE(cueBin.load((dir / "disc.cue").string(), false));
  // 300 data sectors and 250 audio sectors, the stored pregap included.
  ASSERT_EQ(cueBin.totalSectors, 550u);
  // "cdzs" is refused by chdman 0.251, so it is not among them.
  for (const std::string codec : {"none", "cdzl", "cdlz", "cdfl"}) {
    const fs::path chd = dir / (codec + ".chd");
    ASSERT_TRUE(chdman("createcd -f -c " + codec + " -i " + quoted(dir / "disc.cue") + " -o " + quoted(chd)))
        << codec;
    McdDisc disc;
    ASSERT_TRUE(disc.load(chd.string(), false)) << codec;
    ASSERT_TRUE(disc.chd != nullptr);
    // A frame is 2,352 sector bytes and 96 subcode bytes, 2,448 in all, and 19,584 / 2,448 = 8.
    EXPECT_EQ(disc.chd->framesPerHunk, 8u) << codec;  // chdman's default hunk of 19,584 bytes
    EXPECT_EQ(disc.files[1].storedPregap, 75u) << codec;
    EXPECT_EQ(disc.subcodeLayout, McdSubcodeLayout::None) << codec;
    expectSameSectors(cueBin, disc, codec);

    // CHD audio is big-endian: the stored pair 12 34 reads 34 12. Frame 9
    // lies in hunk 1 at 2,448; sector 310 is CHD frame 310 (hunk 38, frame 6).
    const uint8_t* hunk = disc.chd->hunk(310 / 8);
    // Sector and frame numbers agree here only because track 1's 300 frames are already a multiple
    // of 4 and need no padding. The read that follows asks for the same hunk, so it evicts nothing
    // from the cache.
    ASSERT_NE(hunk, nullptr);
    Bytes sector(2352);
    ASSERT_TRUE(disc.readSectorRaw2352(310, sector.data()));
    EXPECT_EQ(sector[0], hunk[6 * 2448 + 1]);
    EXPECT_EQ(sector[1], hunk[6 * 2448 + 0]);
    // Sector 310 is the audio file's sector 10, since that file starts at 300. Comparing with the
    // source proves that the swap restores the original byte order and is not merely consistent
    // with the hunk.
    EXPECT_EQ(Bytes(sector.begin(), sector.begin() + 2),
              Bytes(source.audio.begin() + 10 * 2352, source.audio.begin() + 10 * 2352 + 2));
    // Frame 9 is the second frame of hunk 1, as 9 = 8 + 1. It belongs to the data track, whose
    // bytes are not swapped, so the whole sector is compared directly.
    const uint8_t* frame9 = disc.chd->hunk(1) + 2448;
    ASSERT_TRUE(disc.readSectorRaw2352(9, sector.data()));
    EXPECT_EQ(Bytes(frame9, frame9 + 2352), sector);

    // chdman's own extraction is a second oracle.
    ASSERT_TRUE(chdman("extractcd -f -i " + quoted(chd) + " -o " + quoted(dir / (codec + "-x.cue")) +
                       " -ob " + quoted(dir / (codec + "-x.bin"))));
    // Loading chdman's extracted cue/bin checks the CHD against a decoder other than the one under
    // test.
    McdDisc extracted;
    ASSERT_TRUE(extracted.load((dir / (codec + "-x.cue")).string(), false)) << codec;
    expectSameSectors(extracted, disc, codec + " extracted");
  }
}

// Counts library reads to tell hits from misses. The order of the requests below matters, because
// each block starts from the cache state the one before it left.
TEST(McdChdImage, HunkCacheKeepsTheFourMostRecent) {
  REQUIRE_CHDMAN();
  TempDir dir;
  const CueBinDisc source(dir);
  ASSERT_TRUE(chdman("createcd -f -i " + quoted(dir / "disc.cue") + " -o " + quoted(dir / "disc.chd")));
  McdDisc disc;
  ASSERT_TRUE(disc.load((dir / "disc.chd").string(), false));
  McdDiscChdBackend& backend = *disc.chd;
  // A reference to the shared counter, which other tests also advance. Only differences from a
  // saved value mean anything.
  uint64_t& reads = mcdChdTestHooks().hunkReads;

  // Nothing was read while loading (no stored subcode): empty slots tie and
  // the lowest takes the hunk, which is decoded once however often asked for.
  const uint64_t before = reads;
  for (int i = 0; i < 10; ++i) ASSERT_NE(backend.hunk(7), nullptr);
  EXPECT_EQ(reads - before, 1u);
  EXPECT_EQ(backend.slots[0].hunkIndex, 7);
  EXPECT_EQ(backend.slots[1].hunkIndex, -1);

  // Four hunks fit; a fifth evicts the least recently used.
  for (uint32_t h : {10u, 11u, 12u, 13u}) ASSERT_NE(backend.hunk(h), nullptr);
  // Hunk 7 still held a slot, so loading 13 above evicted it and left 10, 11, 12 and 13 cached.
  // Asking for 10 again makes 11 the oldest, and so 14 takes its place at the cost of one read.
  uint64_t start = reads;
  ASSERT_NE(backend.hunk(10), nullptr);  // 10 becomes the most recent
  ASSERT_NE(backend.hunk(14), nullptr);  // evicts 11
  EXPECT_EQ(reads - start, 1u);
  start = reads;
  // All four are hits, which proves that 11 and no other hunk was evicted. Asking for 11
  // afterwards then costs exactly one read.
  for (uint32_t h : {10u, 12u, 13u, 14u}) ASSERT_NE(backend.hunk(h), nullptr);
  EXPECT_EQ(reads - start, 0u);
  ASSERT_NE(backend.hunk(11), nullptr);
  EXPECT_EQ(reads - start, 1u);
  // Five in rotation miss every time.
  start = reads;
  // With four slots, 24 evicts 20 just before 20 is asked for again, and the same happens to each
  // hunk after it. Two rounds of five therefore cost 10 reads.
  for (int round = 0; round < 2; ++round) {
    for (uint32_t h : {20u, 21u, 22u, 23u, 24u}) ASSERT_NE(backend.hunk(h), nullptr);
  }
  EXPECT_EQ(reads - start, 10u);

  // Past the end: no hunk, no library call, the slot left empty.
  start = reads;
  // hunkCount is the first index out of range, and UINT32_MAX guards against an index that wraps.
  EXPECT_EQ(backend.hunk(backend.hunkCount), nullptr);
  EXPECT_EQ(backend.hunk(UINT32_MAX), nullptr);
  EXPECT_EQ(reads - start, 0u);
  // Two requests failed but only one slot is empty. The first clears the oldest slot, and with
  // lastUse at 0 that slot is again the oldest when the second request picks one.
  int empty = 0;
  for (const auto& slot : backend.slots) empty += slot.hunkIndex == -1 && slot.lastUse == 0;
  EXPECT_EQ(empty, 1);
  Bytes sector(2352);
  EXPECT_FALSE(disc.readSectorRaw2352(550, sector.data()));
}

TEST(McdChdImage, DamagedHunkFailsOnlyItsSectors) {
  REQUIRE_CHDMAN();
  TempDir dir;
  const CueBinDisc source(dir);
  ASSERT_TRUE(
      chdman("createcd -f -c cdzl -i " + quoted(dir / "disc.cue") + " -o " + quoted(dir / "disc.chd")));
  McdDisc good;
  ASSERT_TRUE(good.load((dir / "disc.chd").string(), false));
  // chdman writes the header, the metadata from byte 124, the hunks, and the
  // map last (its offset at byte 40): noise over the hunks keeps the rest.
  Bytes file = readFile(dir / "disc.chd");
  uint64_t mapOffset = 0;
  // The 8-byte offset is stored most significant byte first.
  for (int i = 40; i < 48; ++i) mapOffset = mapOffset << 8 | file[size_t(i)];
  // The offset is the limit of the loop that writes noise, so it must lie inside the file before
  // it is used.
  ASSERT_LT(mapOffset, file.size());
  std::mt19937 rng(7);
  // Starting at 600 leaves the header and the track entries whole, and stopping at mapOffset keeps
  // the map. The disc still loads, and the damage appears only when a hunk is decoded. The fixed
  // seed makes the noise the same on each run.
  for (size_t i = 600; i < mapOffset; ++i) file[i] = uint8_t(rng());
  writeFile(dir / "bad.chd", file);
  McdDisc disc;
  ASSERT_TRUE(disc.load((dir / "bad.chd").string(), false));
  uint32_t failed = 0;
  Bytes sector(2352);
  for (uint32_t s = 0; s < disc.totalSectors; ++s) failed += !disc.readSectorRaw2352(s, sector.data());
  // This also ensures that the search below stops at a damaged sector inside the disc, and not
  // merely at its end.
  ASSERT_GT(failed, 0u);
  // A failed hunk is retried on the next request.
  uint32_t bad = 0;
  while (disc.readSectorRaw2352(bad, sector.data())) ++bad;
  const uint64_t start = mcdChdTestHooks().hunkReads;
  EXPECT_FALSE(disc.readSectorRaw2352(bad, sector.data()));
  EXPECT_FALSE(disc.readSectorRaw2352(bad, sector.data()));
  // Two failed requests cost two library reads, so a failure is not remembered as an empty result
  // or served from a slot.
  EXPECT_EQ(mcdChdTestHooks().hunkReads - start, 2u);
  EXPECT_EQ(disc.subcodeForSector(int32_t(bad)).size(), 96u);
}

TEST(McdChdImage, FramesBeyondTheHunksFailToRead) {
  REQUIRE_CHDMAN();
  TempDir dir;
  const CueBinDisc source(dir);
  ASSERT_TRUE(chdman("createcd -f -i " + quoted(dir / "disc.cue") + " -o " + quoted(dir / "disc.chd")));
  // The metadata text is stored plainly: claim 700 more audio frames than
  // the hunks hold.
  Bytes file = readFile(dir / "disc.chd");
  // The trailing space makes the whole number match. Replacing the digit at index 7, just after
  // the colon, turns 250 into 950 without changing the text's length, so no offset in the file has
  // to move.
  const std::string from = "FRAMES:250 ";
  auto at = std::search(file.begin(), file.end(), from.begin(), from.end());
  ASSERT_NE(at, file.end());
  at[7] = '9';
  writeFile(dir / "long.chd", file);
  McdDisc disc;
  ASSERT_TRUE(disc.load((dir / "long.chd").string(), false));
  // 300 + 950 = 1250 sectors are claimed, while the real ones end at 549. Track 2's 250 frames are
  // padded to 252, which makes 552 the first frame beyond the last hunk; the test leaves out the
  // padding at 550 and 551.
  ASSERT_EQ(disc.totalSectors, 1250u);
  Bytes sector(2352);
  EXPECT_TRUE(disc.readSectorRaw2352(549, sector.data()));
  const uint64_t start = mcdChdTestHooks().hunkReads;
  for (uint32_t s : {552u, 1000u, 1249u}) EXPECT_FALSE(disc.readSectorRaw2352(s, sector.data())) << s;
  EXPECT_EQ(mcdChdTestHooks().hunkReads, start);  // refused before the library is asked
  EXPECT_TRUE(disc.readSectorRaw2352(549, sector.data()));
}

// 2,448-byte frames written with a cdrdao TOC, which chdman reads.
fs::path subcodeChd(const TempDir& dir, const std::string& name, const std::string& trackLine,
                    const std::vector<McdSubcodeBytes>& subcode) {
  // Each frame is a 2,352-byte sector followed directly by its 96 subcode bytes. The track line
  // decides the sector contents: PCM for AUDIO, otherwise a raw Mode 1 sector.
  Bytes frames;
  for (size_t s = 0; s < subcode.size(); ++s) {
    const Bytes sector = trackLine.find("AUDIO") != std::string::npos
                             ? pcmPattern(588, uint32_t(s))
                             : rawSector(uint32_t(s), 1, userData(uint32_t(s)));
    frames.insert(frames.end(), sector.begin(), sector.end());
    frames.insert(frames.end(), subcode[s].begin(), subcode[s].end());
  }
  writeFile(dir / (name + ".img"), frames);
  const auto count = uint32_t(subcode.size());
  char length[16];
  // Minutes, seconds and frames, with 75 frames to a second and 4,500 to a minute: 300 sectors
  // give 00:04:00.
  std::snprintf(length, sizeof length, "%02u:%02u:%02u", count / 4500, count / 75 % 60, count % 75);
  // Without the length chdman 0.251 never finishes.
  writeText(dir / (name + ".toc"),
            "CD_ROM\n\n" + trackLine + "\nDATAFILE \"" + name + ".img\" " + length + "\n");
  const fs::path chd = dir / (name + ".chd");
  // An empty path reports failure, so callers must check it before loading. The -f option lets a
  // name be used again in the same folder.
  if (!chdman("createcd -f -i " + quoted(dir / (name + ".toc")) + " -o " + quoted(chd))) return {};
  return chd;
}

// Builds the 12 bytes of a position Q for track 1, index 1, with the control bits in the upper
// half of byte 0. Times are in BCD: relative 100 becomes 00:01:25 and absolute 250 becomes
// 00:03:25. Byte 6 stays zero. The CRC is taken last, over the ten finished bytes, and stored high
// byte first, so even a wrong time gets a valid CRC.
std::array<uint8_t, 12> qOf(uint8_t control, uint32_t relative, uint32_t absolute) {
  std::array<uint8_t, 12> q{};
  q[0] = uint8_t(control << 4 | 1);
  q[1] = 0x01;
  q[2] = 0x01;
  q[3] = toBcd(relative / 4500);
  q[4] = toBcd(relative / 75 % 60);
  q[5] = toBcd(relative % 75);
  q[7] = toBcd(absolute / 4500);
  q[8] = toBcd(absolute / 75 % 60);
  q[9] = toBcd(absolute % 75);
  const uint16_t crc = mcdSubcodeQCrc(q.data(), 10);  // pinned by the subcode tests
  q[10] = uint8_t(crc >> 8);
  q[11] = uint8_t(crc);
  return q;
}

// Spreads the 96 Q bits over bit 6 of 96 bytes, most significant bit first, and leaves P in bit 7
// clear. The low six bits get a filler pattern. With q[0] = 0x11, byte 3 takes bit 4, which is
// set, and becomes 0x40 + 9 = 0x49. Callers that want only P and Q must mask with 0xC0.
McdSubcodeBytes withQ(const std::array<uint8_t, 12>& q) {
  McdSubcodeBytes bytes{};
  for (int i = 0; i < 96; ++i)
    bytes[size_t(i)] = uint8_t(((q[size_t(i / 8)] >> (7 - i % 8)) & 1) << 6 | (i * 3 % 64));
  return bytes;
}

TEST(McdChdSubcode, RawAndPackedTracks) {
  REQUIRE_CHDMAN();
  TempDir dir;
  std::vector<McdSubcodeBytes> rw(300);
  for (size_t s = 0; s < rw.size(); ++s) {
    // Values stay below 64, so bits 7 and 6 are clear and the source carries no P or Q of its own.
    for (size_t i = 0; i < 96; ++i) rw[s][i] = uint8_t((s * 11 + i * 7) % 64);
  }

  // R-W only, raw: detected interleaved by the flag rule, P and Q computed.
  const fs::path raw = subcodeChd(dir, "raw", "TRACK MODE1_RAW RW_RAW", rw);
  ASSERT_FALSE(raw.empty());
  McdDisc rawDisc;
  ASSERT_TRUE(rawDisc.load(raw.string(), false));
  EXPECT_EQ(rawDisc.files[0].subcode, McdFileSubcode::Raw);
  EXPECT_EQ(rawDisc.subcodeLayout, McdSubcodeLayout::Interleaved);
  for (int32_t s : {0, 1, 150, 299}) {
    Bytes stored(96);
    // The stored bytes must come back untouched here; P and Q are added only by subcodeForSector.
    ASSERT_TRUE(rawDisc.readStoredSubcode(uint32_t(s), stored.data()));
    EXPECT_EQ(stored, Bytes(rw[size_t(s)].begin(), rw[size_t(s)].end())) << s;
    const McdSubcodeBytes synthesised = withQ(McdSubcode::positionQ(rawDisc, s));
    McdSubcodeBytes expected = rw[size_t(s)];
    // The mask drops the filler of withQ, so only the P and Q bits are merged into the stored R-W
    // bits.
    for (int i = 0; i < 96; ++i) expected[size_t(i)] |= synthesised[size_t(i)] & 0xC0;
    EXPECT_EQ(rawDisc.subcodeForSector(s), expected) << s;
  }

  // Raw P and Q whose layout nothing recognises are not trusted: the
  // sector gets synthesised subcode.
  std::vector<McdSubcodeBytes> noise(300);
  std::mt19937 rng(3);
  for (auto& sub : noise) {
    // Setting bit 6 in each byte makes sure P and Q are not empty, unlike in the R-W-only track
    // above.
    for (auto& b : sub) b = uint8_t(rng() | 0x40);
  }
  const fs::path unknown = subcodeChd(dir, "noise", "TRACK MODE1_RAW RW_RAW", noise);
  ASSERT_FALSE(unknown.empty());
  McdDisc noiseDisc;
  ASSERT_TRUE(noiseDisc.load(unknown.string(), false));
  EXPECT_EQ(noiseDisc.subcodeLayout, McdSubcodeLayout::None);
  McdSubcodeBytes synthesised = withQ(McdSubcode::positionQ(noiseDisc, 5));
  // After the mask the six R-W bits are zero, so the comparison also proves that none of the noise
  // leaks into the result.
  for (auto& b : synthesised) b &= 0xC0;
  EXPECT_EQ(noiseDisc.subcodeForSector(5), synthesised);

  // Packed: each sector re-encoded from s-2, s-1, s; nothing before sector 0.
  const fs::path packed = subcodeChd(dir, "packed", "TRACK AUDIO RW", rw);
  ASSERT_FALSE(packed.empty());
  McdDisc packedDisc;
  ASSERT_TRUE(packedDisc.load(packed.string(), false));
  EXPECT_EQ(packedDisc.files[0].subcode, McdFileSubcode::PackedRw);
  for (int32_t s : {0, 1, 2, 200}) {
    // Groups run from oldest to newest, with the sector itself at index 2. For s = 1 they are
    // zeros, rw[0] and rw[1]; the value-initialised array supplies the zeros for sectors before
    // the disc.
    std::array<McdSubcodeBytes, 3> groups{};
    for (int back = 0; back < 3; ++back) {
      if (s - back >= 0) groups[size_t(2 - back)] = rw[size_t(s - back)];
    }
    McdSubcodeBytes expected = McdSubcode::encodePackedRw(groups);
    const McdSubcodeBytes pq = withQ(McdSubcode::positionQ(packedDisc, s));
    for (int i = 0; i < 96; ++i) expected[size_t(i)] |= pq[size_t(i)] & 0xC0;
    EXPECT_EQ(packedDisc.subcodeForSector(s), expected) << s;
  }
}

// A track takes its control flags from stored Q only when enough of the sampled sectors are valid
// and agree. The cases lie on both sides of that limit.
TEST(McdChdSubcode, AudioControlFlagsFromStoredQ) {
  REQUIRE_CHDMAN();
  TempDir dir;
  // One audio track at sector 0: relative time = sector, absolute = + 150.
  const auto track = [](auto controlOf, auto relativeOf) {
    std::vector<McdSubcodeBytes> subcode(300);
    // Every sector gets a valid CRC, so a case can be wrong only in its relative time or its
    // control bits.
    for (uint32_t s = 0; s < 300; ++s) subcode[s] = withQ(qOf(controlOf(s), relativeOf(s), s + 150));
    return subcode;
  };
  // With 16 wrong sectors, 48 remain, and 48 x 4 = 192 just reaches 64 x 3 = 192, so the flags are
  // taken. One more wrong sector gives 188, and they fall back to 0.
  const struct {
    const char* name;
    std::vector<McdSubcodeBytes> subcode;
    uint8_t flags;
  } cases[] = {
      {"pre-emphasis throughout", track([](uint32_t) { return 1; }, [](uint32_t s) { return s; }), 1},
      {"copy permitted and pre-emphasis", track([](uint32_t) { return 3; }, [](uint32_t s) { return s; }), 3},
      // 17 of 64 with a valid CRC but the wrong time: 47 x 4 < 64 x 3.
      {"a quarter wrong", track([](uint32_t) { return 1; }, [](uint32_t s) { return s < 17 ? s + 1 : s; }),
       0},
      {"16 wrong still decide",
       track([](uint32_t) { return 1; }, [](uint32_t s) { return s < 16 ? s + 1 : s; }), 1},
      {"pre-emphasis in some", track([](uint32_t s) { return s % 2; }, [](uint32_t s) { return s; }), 0},
  };
  for (const auto& c : cases) {
    const fs::path chd = subcodeChd(dir, "flags", "TRACK AUDIO RW_RAW", c.subcode);
    ASSERT_FALSE(chd.empty()) << c.name;
    McdDisc disc;
    ASSERT_TRUE(disc.load(chd.string(), false)) << c.name;
    EXPECT_EQ(disc.subcodeLayout, McdSubcodeLayout::Interleaved) << c.name;
    EXPECT_EQ(disc.tracks[0].controlFlags, c.flags) << c.name;
    // Stored P and Q pass through unchanged.
    EXPECT_EQ(disc.subcodeForSector(100), c.subcode[100]) << c.name;
  }
}

// The first three files need no tool, so this test does not skip at the start as the others do.
TEST(McdChdImage, RefusedFiles) {
  TempDir dir;
  writeFile(dir / "empty.chd", {});
  writeFile(dir / "text.chd", Bytes(5000, 'x'));
  for (const char* name : {"missing.chd", "empty.chd", "text.chd"}) {
    McdDisc disc;
    EXPECT_FALSE(disc.load((dir / name).string(), false)) << name;
    EXPECT_FALSE(disc.loaded);
    // A refused load must leave no backend behind, or later reads could reach a half-opened file.
    EXPECT_EQ(disc.chd, nullptr);
  }
  // A plain return and not a skip, so that the checks above still count as a passed test.
  if (kChdman.empty()) return;
  // A hard-disk CHD has the wrong unit size.
  writeFile(dir / "raw.img", Bytes(512 * 64, 1));
  ASSERT_TRUE(chdman("createraw -f -hs 4096 -us 512 -i " + quoted(dir / "raw.img") + " -o " +
                     quoted(dir / "raw.chd")));
  McdDisc disc;
  EXPECT_FALSE(disc.load((dir / "raw.chd").string(), false));
  EXPECT_EQ(disc.chd, nullptr);
}

// libchdr follows the metadata chain without a bound, so a chain that comes
// back to itself would hang the load; it is refused instead.
TEST(McdChdImage, LoopingMetadataChainIsRefused) {
  REQUIRE_CHDMAN();
  TempDir dir;
  const CueBinDisc source(dir);
  ASSERT_TRUE(chdman("createcd -f -i " + quoted(dir / "disc.cue") + " -o " + quoted(dir / "disc.chd")));
  const Bytes file = readFile(dir / "disc.chd");
  uint64_t first = 0;
  for (int i = 48; i < 56; ++i) first = first << 8 | file[size_t(i)];  // the header's metadata offset
  // An entry begins with a 16-byte header: the tag at 0, the length in bytes 5 to 7 and the offset
  // of the next entry at 8. All of it must lie inside the file before it is patched.
  ASSERT_LT(first + 16, file.size());
  const auto pointBack = [&](bool renameTag) {
    Bytes looped = file;
    // Writes the first entry's own offset into its next field, most significant byte first, making
    // a chain of one entry that never ends.
    for (int i = 0; i < 8; ++i) looped[size_t(first + 8 + uint64_t(i))] = uint8_t(first >> (56 - 8 * i));
    // With an unknown tag a search for track entries finds no match and keeps following the chain,
    // whereas the unchanged tag matches on each pass. Both kinds of loop have to be refused.
    if (renameTag) std::memcpy(looped.data() + first, "XXXX", 4);
    return looped;
  };
  for (bool renameTag : {false, true}) {
    writeFile(dir / "loop.chd", pointBack(renameTag));
    McdDisc disc;
    EXPECT_FALSE(disc.load((dir / "loop.chd").string(), false)) << renameTag;
    EXPECT_EQ(disc.chd, nullptr);
  }
}

// Damaged files may load or be refused; what matters is that neither loading nor reading crashes
// or hangs.
TEST(McdChdImage, TruncatedAndBitFlippedFiles) {
  REQUIRE_CHDMAN();
  TempDir dir;
  const CueBinDisc source(dir);
  ASSERT_TRUE(chdman("createcd -f -i " + quoted(dir / "disc.cue") + " -o " + quoted(dir / "disc.chd")));
  const Bytes file = readFile(dir / "disc.chd");
  std::mt19937 rng(52);
  std::vector<Bytes> variants;
  // The header is 124 bytes long, so 123 cuts it one byte short and 124 leaves it whole with
  // nothing after it.
  for (size_t cut : {size_t(0), size_t(7), size_t(123), size_t(124), file.size() / 2, file.size() - 1})
    variants.emplace_back(file.begin(), file.begin() + long(cut));
  for (int i = 0; i < 150; ++i) {
    Bytes flipped = file;
    // The header first, then anywhere.
    const size_t at = i < 50 ? rng() % 124 : rng() % file.size();
    // Flips exactly one bit. The fixed seed above makes a failing variant repeatable.
    flipped[at] ^= uint8_t(1 << (rng() % 8));
    variants.push_back(flipped);
  }
  Bytes sector(2352);
  int loaded = 0;
  for (const Bytes& variant : variants) {
    writeFile(dir / "v.chd", variant);
    McdDisc disc;
    if (!disc.load((dir / "v.chd").string(), false)) continue;
    ++loaded;
    // A flipped digit in the metadata may claim a huge disc, so at most 600 sectors are visited,
    // and only every third, to bound the time.
    for (uint32_t s = 0; s < disc.totalSectors && s < 600; s += 3) {
      // Results are ignored on purpose, since a damaged sector may fail. The 2,352-byte buffer is
      // also large enough for the 2,048-byte read.
      disc.readSectorRaw2352(s, sector.data());
      disc.readSector2048(s, sector.data());
      disc.subcodeForSector(int32_t(s));
    }
  }
  EXPECT_GT(loaded, 0);  // flips in hunk data still load
}

// Headers and metadata that lie are refused from the header and the chain
// alone, before the library walks a map or a chain they describe. The time
// each refusal takes is printed for the record.
TEST(McdChdImage, LyingHeadersAndMetadataAreRefusedWithAReason) {
  REQUIRE_CHDMAN();
  TempDir dir;
  const CueBinDisc source(dir);
  ASSERT_TRUE(chdman("createcd -f -i " + quoted(dir / "disc.cue") + " -o " + quoted(dir / "disc.chd")));
  ASSERT_TRUE(
      chdman("createcd -f -c none -i " + quoted(dir / "disc.cue") + " -o " + quoted(dir / "plain.chd")));
  const Bytes file = readFile(dir / "disc.chd");
  const Bytes plain = readFile(dir / "plain.chd");
  // Works on a copy and returns it, so one base file serves several cases. The value goes in most
  // significant byte first: put(file, 12, 2, 4) writes 00 00 00 02. The field must lie inside the
  // bytes, as the index is not checked.
  const auto put = [](Bytes bytes, size_t at, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * (size - 1 - i)));
    return bytes;
  };
  // 3,000 one-frame track entries chained at the end of the file.
  Bytes chain = file;
  const std::string text = cht2(1, "AUDIO", "NONE", 1, 0, "AUDIO", "NONE", 0);
  // Points the header's metadata offset at the old end of the file, where the first new entry will
  // go. This must come before anything is appended.
  chain = put(chain, 48, chain.size(), 8);
  for (int i = 0; i < 3000; ++i) {
    // The next entry starts after this one's 16-byte header and its text. The last entry stores 0,
    // which ends the chain, so this chain is refused for its length and not for looping.
    const uint64_t next = i + 1 < 3000 ? chain.size() + 16 + text.size() : 0;
    Bytes entry(16, 0);
    std::memcpy(entry.data(), "CHT2", 4);
    entry = put(entry, 5, text.size(), 3);
    entry = put(entry, 8, next, 8);
    chain.insert(chain.end(), entry.begin(), entry.end());
    chain.insert(chain.end(), text.begin(), text.end());
  }
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here. The
  // file type has to be checked before the open.
  ASSERT_EQ(::mkfifo((dir / "fifo.chd").c_str(), 0600), 0);
  // The false hunk size is still an exact multiple of the 2,448-byte frame, 19,584 x 219,300, so a
  // check for whole frames alone would let it through.
  const struct {
    const char* what;
    Bytes bytes;  // empty: the path is used as it is
    const char* path;
    const char* reason;
  } cases[] = {
      {"a FIFO", {}, "fifo.chd", "not a regular file"},
      {"hunk count at the maximum, no compression", put(plain, 32, UINT64_MAX, 8), "a.chd",
       "more than a disc"},
      {"hunk size of 4,294,771,200 bytes", put(file, 56, 4294771200u, 4), "a.chd",
       "a hunk size of 4294771200"},
      {"hunk map past the end", Bytes(file.begin(), file.begin() + 200), "a.chd", "hunk map lies beyond"},
      {"3,000 track entries", chain, "a.chd", "more than 99 tracks"},
      {"version 2", put(file, 12, 2, 4), "a.chd", "holds no CD image"},
  };
  for (const auto& c : cases) {
    if (!c.bytes.empty()) writeFile(dir / c.path, c.bytes);
    McdDisc disc;
    // Only the load is timed. A refusal that first walks the map or the chain would be correct but
    // too slow.
    zudarodi::test::expectQuick(
        std::string("refused ") + c.what,
        [&] { EXPECT_FALSE(disc.load((dir / c.path).string(), false)) << c.what; }, true);
    std::printf("  %s\n", disc.loadError.c_str());
    EXPECT_EQ(disc.chd, nullptr) << c.what;
    // Matching the reason makes sure each file is refused for the lie it carries and not for some
    // side effect of the patch.
    EXPECT_NE(disc.loadError.find(c.reason), std::string::npos) << c.what << ": " << disc.loadError;
  }
  // The untouched files still load.
  for (const char* name : {"disc.chd", "plain.chd"}) {
    // Shows that the refusals above come from the patched fields and not from the files they were
    // built on.
    McdDisc disc;
    EXPECT_TRUE(disc.load((dir / name).string(), false)) << name << ": " << disc.loadError;
  }
}

}  // namespace
