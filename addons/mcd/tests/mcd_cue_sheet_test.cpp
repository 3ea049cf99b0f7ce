/*
 * Checks how a cue sheet becomes a disc layout: where tracks, gaps and index points land, which
 * sheets are refused, and what a refused load leaves behind. Tests that load a disc write image
 * files and a sheet into a temporary folder, call McdDisc::load and read its public fields; the
 * parsing helpers are also called directly. The second argument of load turns on confinement,
 * which keeps the files a sheet names inside the sheet's own folder. Sector numbers follow from 75
 * sectors a second, 4500 a minute, and from file size divided by sector size.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "addons/mcd/mcd_disc.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "tests/support/hostile_inputs.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace disc_fixture;
using zudarodi::test::TempDir;

// Expected place of one track, in sectors from the start of the disc. The two values are equal
// when the track has no gap before it.
struct TrackLayout {
  uint32_t pregapStart;
  uint32_t start;
};

TEST(McdCueSheet, LayoutOfFilesGapsAndIndexes) {
  // game.bin: 50,000 raw sectors (sparse, never read); a.bin 300 and b.bin 200 raw sectors.
  TempDir dir;
  // The comma operator creates the empty file first and then passes its path on, since resize_file
  // needs a file that exists.
  std::filesystem::resize_file((writeFile(dir / "game.bin", {}), dir / "game.bin"), uint64_t(50000) * 2352);
  writeFile(dir / "a.bin", Bytes(300 * 2352, 0));
  writeFile(dir / "b.bin", Bytes(200 * 2352, 0));
  writeFile(dir / "c d.bin", Bytes(10 * 2048, 0));
  const std::string twoTracks =
      "FILE game.bin BINARY\nTRACK 01 MODE1/2352\n%1INDEX 01 00:00:00\nTRACK 02 AUDIO\n%2"
      "INDEX 00 10:00:00\nINDEX 01 10:02:00\n";
  auto sheet = [&](const std::string& first, const std::string& second) {
    std::string text = twoTracks;
    text.replace(text.find("%1"), 2, first);
    text.replace(text.find("%2"), 2, second);
    return text;
  };
  // INDEX 00 at 10:00:00 is 10 * 4500 = 45000, and INDEX 01 two seconds later 45150. A PREGAP on
  // the file's first track puts 150 sectors in front that no file holds, so 45000 becomes 45150
  // and the total 50,150. With a file per track, b.bin starts after the 300 sectors of a.bin, so
  // its INDEX 01 at 00:02:00 is 300 + 150 = 450. A POSTGAP of 00:02:00 moves b.bin itself to 450
  // and the total to 300 + 150 + 200 = 650.
  const struct {
    const char* what;
    std::string text;
    std::vector<TrackLayout> tracks;
    uint32_t total;
  } cases[] = {
      {"index 00 before 01", sheet("", ""), {{0, 0}, {45000, 45150}}, 50000},
      {"pregap of a later track in the file is dropped",
       sheet("", "PREGAP 00:02:00\n"),
       {{0, 0}, {45000, 45150}},
       50000},
      {"pregap of the file's first track", sheet("PREGAP 00:02:00\n", ""), {{0, 150}, {45150, 45300}}, 50150},
      {"one file per track",
       "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
       "FILE b.bin BINARY\nTRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n",
       {{0, 0}, {300, 450}},
       500},
      {"postgap moves later files",
       "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nPOSTGAP 00:02:00\n"
       "FILE b.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
       {{0, 0}, {450, 450}},
       650},
      {"postgap of an earlier track in the file is dropped",
       "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nPOSTGAP 00:02:00\n"
       "TRACK 02 AUDIO\nINDEX 01 00:01:00\nFILE b.bin BINARY\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n",
       {{0, 0}, {75, 75}, {300, 300}},
       500},
      {"missing INDEX 01 counts as 0", "FILE a.bin BINARY\nTRACK 01 AUDIO\n", {{0, 0}}, 300},
      {"lower case, CR LF, quoted name with spaces",
       "file \"c d.bin\" binary\r\n  track 01 mode1/2048\r\n\r\nindex 01 00:00:02\r\n",
       {{2, 2}},
       10},
  };
  for (const auto& c : cases) {
    writeText(dir / "d.cue", c.text);
    McdDisc disc;
    ASSERT_TRUE(disc.load((dir / "d.cue").string(), false)) << c.what;
    EXPECT_EQ(disc.totalSectors, c.total) << c.what;
    // Has to stop the test on a mismatch, because the loop indexes disc.tracks by the expected
    // count.
    ASSERT_EQ(disc.tracks.size(), c.tracks.size()) << c.what;
    for (size_t i = 0; i < c.tracks.size(); ++i) {
      EXPECT_EQ(disc.tracks[i].pregapStart, c.tracks[i].pregapStart) << c.what << " track " << i + 1;
      EXPECT_EQ(disc.tracks[i].start, c.tracks[i].start) << c.what << " track " << i + 1;
    }
  }
}

// The data file gives 100 sectors of 2048 bytes, so audio.bin starts at 100. Its INDEX 02 at
// 00:01:00 lands at 100 + 75 = 175 and INDEX 03 at 100 + 150 = 250; its 400 sectors bring the
// total to 500.
TEST(McdCueSheet, TrackFieldsFlagsAndIndexPoints) {
  TempDir dir;
  fs::create_directory(dir / "my folder");
  writeFile(dir / "my folder" / "data file.bin", Bytes(100 * 2048, 0));
  writeFile(dir / "audio.bin", Bytes(400 * 2352, 0));
  writeText(dir / "d.cue",
            "REM comment\nCATALOG 0000000000000\n"
            "FILE \"my folder\\data file.bin\" BINARY\nFLAGS DCP\nTRACK 7 MODE2/2048\nINDEX 01 00:00:00\n"
            "FILE audio.bin BINARY\nTRACK 02 AUDIO\nFLAGS pre 4ch dcp SCMS\nINDEX 01 00:00:00\n"
            "INDEX 02 00:01:00\nINDEX 03 00:02:00\nTRACK 03 AUDIO\nINDEX 01 00:04:00\n");
  McdDisc disc;
  ASSERT_TRUE(disc.load((dir / "d.cue").string(), false));
  ASSERT_EQ(disc.tracks.size(), 3u);
  EXPECT_EQ(disc.tracks[0].number, 7u);
  EXPECT_EQ(disc.tracks[0].type, McdTrackType::Mode2Form1);
  EXPECT_EQ(disc.tracks[0].controlFlags, 0);  // FLAGS before the TRACK line are ignored
  // Pre-emphasis is 1, copy permitted 2 and four channels 8, together 0x0B; SCMS adds no bit.
  EXPECT_EQ(disc.tracks[1].controlFlags, 0x0B);
  EXPECT_EQ(disc.tracks[1].fileIndex, 1u);
  ASSERT_EQ(disc.tracks[1].indexes.size(), 2u);
  EXPECT_EQ(disc.tracks[1].indexes[0].number, 2);
  EXPECT_EQ(disc.tracks[1].indexes[0].sector, 175u);
  EXPECT_EQ(disc.tracks[1].indexes[1].sector, 250u);
  ASSERT_EQ(disc.files.size(), 2u);
  EXPECT_EQ(disc.files[0].path, (dir / "my folder/data file.bin").string());
  EXPECT_EQ(disc.files[0].sectorSize, 2048u);
  EXPECT_EQ(disc.files[1].startSector, 100u);
  EXPECT_EQ(disc.totalSectors, 500u);
}

// Seconds and frames may run past 59 and 74 (00:99:99 is 99 * 75 + 99 = 7524); the limit is that
// the sum must fit 32 bits. 954437 minutes are 4,294,966,500 sectors, so 10:45 still fits and one
// frame more does not.
TEST(McdCueSheet, ParseMsf) {
  const struct {
    const char* text;
    bool ok;
    uint32_t sectors;
  } cases[] = {
      {"00:02:74", true, 224},
      {"0:2:0", true, 150},
      {"00:99:99", true, 7524},
      {"954437:10:45", true, 0},  // 4,294,966,500 + 795 = 2^32 - 1 (checked below)
      {"954437:10:46", false, 0},
      {"99999999999:00:00", false, 0},
      {"00-02-00", false, 0},
      {"00:02:-0", false, 0},
      {"00:02:00x", false, 0},
      {"00:02", false, 0},
      {"00:02:", false, 0},
      {"00.02.00", false, 0},
      {":02:00", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    uint32_t m = 0, s = 0, f = 0;
    EXPECT_EQ(parseMsf(c.text, m, s, f), c.ok) << c.text;
    // A sectors value of 0 means that only the return value is checked, as the outputs of a
    // refused time have no meaning here.
    if (c.ok && c.sectors != 0) {
      EXPECT_EQ(uint64_t(m) * 4500 + s * 75 + f, c.sectors) << c.text;
    }
  }
  uint32_t m = 0, s = 0, f = 0;
  ASSERT_TRUE(parseMsf("954437:10:45", m, s, f));
  EXPECT_EQ(uint64_t(m) * 4500 + s * 75 + f, 4294967295u);
}

// parseFileLine gets what follows the FILE keyword. A closed pair of quotes wins wherever it
// stands, so text before it is ignored. Without a closing quote the line is split at blanks and
// the stray quote stays in the name.
TEST(McdCueSheet, TextHelpers) {
  EXPECT_EQ(trim(" \t\v\f\r\nx y \r\n"), "x y");
  EXPECT_EQ(trim(" \t "), "");
  const struct {
    const char* rest;
    const char* name;
    const char* type;
  } cases[] = {
      {"\"a b.bin\" BINARY", "a b.bin", "BINARY"},
      {"x \"a.bin\"", "a.bin", ""},
      {"\"\" WAVE", "", "WAVE"},
      {"game.bin binary extra", "game.bin", "binary"},
      {"\"open.bin BINARY", "\"open.bin", "BINARY"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // Starting values that are not empty show that both outputs are overwritten, even when the
    // line lacks that part.
    std::string name = "old", type = "old";
    parseFileLine(c.rest, name, type);
    EXPECT_EQ(name, c.name) << c.rest;
    EXPECT_EQ(type, c.type) << c.rest;
  }
}

// The last sector of a.bin is 299, so INDEX 02 at 00:04:00 (300) is one past the end. Index points
// count up by one with rising times, and an INDEX 02 must stay below the next track's INDEX 00,
// here both at 150. A missing INDEX 01 counts as 0 on its own, but not once an INDEX 02 follows.
TEST(McdCueSheet, RefusedSheets) {
  TempDir dir;
  writeFile(dir / "a.bin", Bytes(300 * 2352, 0));
  writeFile(dir / "empty.bin", {});
  writeFile(dir / "odd.bin", Bytes(2353, 0));
  writeFile(dir / "tone.wav", wav(pcmPattern(1000)));
  const std::string head = "FILE a.bin BINARY\nTRACK 01 AUDIO\n";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"no track", "FILE a.bin BINARY\n"},
      {"track before file", "TRACK 01 AUDIO\nFILE a.bin BINARY\n"},
      {"index before track", "FILE a.bin BINARY\nINDEX 01 00:00:00\nTRACK 01 AUDIO\n"},
      {"pregap before track", "FILE a.bin BINARY\nPREGAP 00:02:00\nTRACK 01 AUDIO\n"},
      {"postgap before track", "FILE a.bin BINARY\nPOSTGAP 00:02:00\nTRACK 01 AUDIO\n"},
      {"index 100", head + "INDEX 100 00:00:00\n"},
      {"negative index", head + "INDEX -1 00:00:00\n"},
      {"index without time", head + "INDEX 01\n"},
      {"index without number", head + "INDEX\n"},
      {"bad index time", head + "INDEX 01 00-00-00\n"},
      {"bad pregap time", head + "PREGAP 2s\n"},
      {"index 03 after 01", head + "INDEX 01 00:00:00\nINDEX 03 00:01:00\n"},
      {"index 02 at the 01 time", head + "INDEX 01 00:01:00\nINDEX 02 00:01:00\n"},
      {"index 02 without 01", head + "INDEX 02 00:01:00\n"},
      {"index 01 after 02", head + "INDEX 01 00:00:00\nINDEX 02 00:01:00\nINDEX 01 00:02:00\n"},
      {"index 00 after 02", head + "INDEX 01 00:00:00\nINDEX 02 00:01:00\nINDEX 00 00:02:00\n"},
      {"index 02 past the file", head + "INDEX 01 00:00:00\nINDEX 02 00:04:00\n"},
      {"index 02 past the next pregap",
       head + "INDEX 01 00:00:00\nINDEX 02 00:02:00\nTRACK 02 AUDIO\nINDEX 00 00:02:00\nINDEX 01 00:03:00\n"},
      {"missing file", "FILE gone.bin BINARY\nTRACK 01 AUDIO\n"},
      {"empty binary file", "FILE empty.bin BINARY\nTRACK 01 AUDIO\n"},
      {"binary file not whole sectors", "FILE odd.bin BINARY\nTRACK 01 AUDIO\n"},
      {"data track in an audio file", "FILE tone.wav WAVE\nTRACK 01 MODE1/2352\n"},
      {"audio file that does not probe", "FILE a.bin WAVE\nTRACK 01 AUDIO\n"},
  };
  for (const auto& c : cases) {
    writeText(dir / "d.cue", c.text);
    McdDisc disc;
    EXPECT_FALSE(disc.load((dir / "d.cue").string(), false)) << c.what;
    EXPECT_FALSE(disc.loaded) << c.what;
  }
  McdDisc disc;
  EXPECT_FALSE(disc.load((dir / "missing.cue").string(), false));
}

// Confinement goes by where a name leads: sub/../game.bin comes back inside and loads, while a
// link to a file outside does not. An absolute path is refused even when it points into the
// folder.
TEST(McdCueSheet, ConfineKeepsFilesInsideTheSheetFolder) {
  TempDir dir;
  fs::create_directories(dir / "disc" / "sub");
  writeFile(dir / "outside.bin", Bytes(2352, 0));
  writeFile(dir / "disc" / "game.bin", Bytes(2352, 0));
  fs::create_symlink(dir / "outside.bin", dir / "disc" / "link.bin");
  const struct {
    std::string name;
    bool confined;  // loads with confine set
  } cases[] = {
      {"game.bin", true},
      {"sub/../game.bin", true},
      {"sub\\..\\game.bin", true},
      {"../outside.bin", false},
      {"sub/../../outside.bin", false},
      {(dir / "disc" / "game.bin").string(), false},
      {"link.bin", false},
  };
  for (const auto& c : cases) {
    writeText(dir / "disc" / "d.cue", "FILE \"" + c.name + "\" BINARY\nTRACK 01 MODE1/2352\n");
    McdDisc disc;
    EXPECT_EQ(disc.load((dir / "disc" / "d.cue").string(), true), c.confined) << c.name;
    // Loading the same sheet without confinement proves that the file is there, so the refusals
    // above come from confinement alone.
    EXPECT_TRUE(disc.load((dir / "disc" / "d.cue").string(), false)) << c.name;
  }
}

// The sheet does not mention game.sub; it is picked up by the name it shares with the sheet and
// the image. Of the three sizes only 4 * 96 = 384 bytes has a 96-byte block for each of the four
// sectors.
TEST(McdCueSheet, SubcodeSidecar) {
  TempDir dir;
  writeFile(dir / "game.bin", Bytes(4 * 2352, 0));
  writeText(dir / "game.cue", "FILE game.bin BINARY\nTRACK 01 MODE1/2352\n");
  const std::string cue = (dir / "game.cue").string();
  for (size_t size : {size_t(0), size_t(95), size_t(4 * 96)}) {
    writeFile(dir / "game.sub", Bytes(size, 0));
    McdDisc disc;
    EXPECT_TRUE(disc.load(cue, true)) << size;
    // An all-zero sidecar matches no layout and is dropped.
    EXPECT_EQ(disc.subcodePath, "") << size;
    EXPECT_EQ(disc.subcodeBytes, 0u) << size;
    EXPECT_EQ(disc.subcodeLayout, McdSubcodeLayout::None) << size;
  }
  // The plain file must go first, since create_symlink fails on a name that exists. Unlike an
  // unusable plain sidecar, a linked one fails the whole confined load, although its target lies
  // in the same folder.
  fs::remove(dir / "game.sub");
  writeFile(dir / "real.sub", Bytes(4 * 96, 0));
  fs::create_symlink(dir / "real.sub", dir / "game.sub");
  McdDisc disc;
  EXPECT_FALSE(disc.load(cue, true));
  EXPECT_TRUE(disc.load(cue, false));
}

// 588 stereo frames of 4 bytes fill one 2352-byte sector, so 588 * 3 + 1 frames need 4 sectors,
// the last with a single frame in it. The 10 data sectors in front make the total 14.
TEST(McdCueSheet, WaveFileTrack) {
  TempDir dir;
  writeFile(dir / "tone.wav", wav(pcmPattern(588 * 3 + 1)));
  writeFile(dir / "data.bin", Bytes(10 * 2048, 0));
  writeText(dir / "d.cue",
            "FILE data.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"
            "FILE \"tone.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
  McdDisc disc;
  ASSERT_TRUE(disc.load((dir / "d.cue").string(), false));
  ASSERT_EQ(disc.files.size(), 2u);
  EXPECT_EQ(disc.files[1].codec, McdAudioCodec::Wav);
  EXPECT_EQ(disc.files[1].sectorSize, 2352u);
  EXPECT_EQ(disc.files[1].sectorCount, 4u);
  EXPECT_EQ(disc.totalSectors, 14u);
  Bytes out(2352);
  // Sector 13 is three sectors into the WAV file (13 - 10), so it holds the 4 bytes at 3 * 2352 of
  // the samples and zeros after them.
  ASSERT_TRUE(disc.readSectorRaw2352(13, out.data()));
  Bytes expected(2352, 0);
  std::memcpy(expected.data(), pcmPattern(588 * 3 + 1).data() + 3 * 2352, 4);
  EXPECT_EQ(out, expected);
}

// Damaged sheets must be refused or loaded, never crash or hang.
TEST(McdCueSheet, TruncatedAndBitFlippedSheets) {
  TempDir dir;
  writeFile(dir / "a.bin", Bytes(300 * 2352, 0));
  writeFile(dir / "t.wav", wav(pcmPattern(2000)));
  const std::string sheet =
      "FILE \"a.bin\" BINARY\nTRACK 01 MODE1/2352\nFLAGS DCP\nPREGAP 00:02:00\nINDEX 00 00:00:00\n"
      "INDEX 01 00:02:00\nINDEX 02 00:03:00\nPOSTGAP 00:01:00\nFILE t.wav WAVE\nTRACK 02 AUDIO\nINDEX 01 "
      "00:00:00\n";
  // The fixed seed makes a failing round come back with the same sheet on the next run.
  uint32_t seed = 12345;
  int loadedCount = 0;
  for (size_t cut = 0; cut <= sheet.size(); cut += 3) {
    writeText(dir / "d.cue", sheet.substr(0, cut));
    McdDisc disc;
    loadedCount += disc.load((dir / "d.cue").string(), true);
  }
  for (int round = 0; round < 400; ++round) {
    std::string flipped = sheet;
    for (int k = 0; k < 3; ++k) {
      seed = seed * 1103515245 + 12345;
      // Position and bit come from separate bits of the seed. Two of the three flips can hit the
      // same bit and cancel each other.
      flipped[(seed >> 8) % flipped.size()] ^= char(1 << ((seed >> 4) % 8));
    }
    writeText(dir / "d.cue", flipped);
    McdDisc disc;
    if (disc.load((dir / "d.cue").string(), true)) {
      ++loadedCount;
      Bytes out(2352);
      // The result is ignored: a layout from a damaged sheet has to be survived, not to be
      // readable.
      for (uint32_t s = 0; s < disc.totalSectors; s += 37) disc.readSectorRaw2352(s, out.data());
    }
  }
  // Without this check a load that refused everything would pass, and the reads above would never
  // run.
  EXPECT_GT(loadedCount, 0);
}

// Hostile sheets and files: each is refused at once, with a reason that
// says what is wrong, and nothing is left loaded. The time each refusal
// takes is printed for the record.
TEST(McdCueSheet, ImpossibleLayoutsAndSpecialFilesAreRefusedWithAReason) {
  TempDir dir;
  writeFile(dir / "a.bin", Bytes(300 * 2352, 0));
  // Opening a FIFO for reading blocks until a writer comes, so a load that opened the file before
  // looking at its type would hang here.
  ASSERT_EQ(::mkfifo((dir / "fifo.cue").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo.bin").c_str(), 0600), 0);
  writeText(dir / "big.cue", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n" +
                                 std::string(3u << 20, ' ') + "\n");
  // A WAV whose header claims 4 GiB of samples, in a sparse file that holds them.
  Bytes header = riff({chunk("fmt ", fmtBody()), chunk("data", {}, 0xFFFFFFF0)});
  writeFile(dir / "huge.wav", header);
  // The claimed samples are about 1.8 million sectors, against 80 * 4500 = 360,000 in 80 minutes.
  // With the file grown to match the claim, missing data cannot be the reason for the refusal.
  fs::resize_file(dir / "huge.wav", uint64_t(0xFFFFFFF0) + header.size());
  std::string hundred = "FILE a.bin BINARY\n";
  for (int t = 1; t <= 100; ++t) hundred += "TRACK " + std::to_string(t % 99 + 1) + " AUDIO\n";
  const std::string head = "FILE a.bin BINARY\nTRACK 01 MODE1/2352\n";
  // The reason is a part of loadError, not its whole text. 99:59:74 is 449,999, a time that parses
  // but lies far past the 300 sectors of a.bin. Track starts have to rise, so two tracks at one
  // sector get the same text as a track that starts earlier.
  const struct {
    const char* what;
    std::string sheet;  // written to d.cue unless `path` is set
    std::string path;
    std::string reason;
  } cases[] = {
      {"a FIFO as the sheet", "", "fifo.cue", "not a regular file"},
      {"a device as the sheet", "", "/dev/zero", "not a regular file"},
      {"a sheet of 3 MiB", "", "big.cue", "larger than 262144 bytes"},
      {"a FIFO as a track file", "FILE fifo.bin BINARY\nTRACK 01 MODE1/2352\n", "", "not a regular file"},
      {"TRACK 0", "FILE a.bin BINARY\nTRACK 0 AUDIO\n", "", "line 2: track number outside 1 to 99"},
      {"TRACK 100", "FILE a.bin BINARY\nTRACK 100 AUDIO\n", "", "track number outside 1 to 99"},
      {"a TRACK without a number", "FILE a.bin BINARY\nTRACK\n", "", "track number outside 1 to 99"},
      {"100 tracks", hundred, "", "line 101: more than 99 tracks"},
      {"INDEX 00 after INDEX 01", head + "INDEX 01 00:00:02\nINDEX 00 00:00:00\n", "",
       "INDEX 00 after INDEX 01"},
      {"INDEX 01 at 99:59:74", head + "INDEX 01 99:59:74\n", "",
       "TRACK 1: an index beyond the end of its file"},
      {"INDEX 00 past the file", head + "INDEX 00 00:04:00\nINDEX 01 00:04:01\n", "",
       "beyond the end of its file"},
      {"a track starting before the one above",
       head + "INDEX 01 00:02:00\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n", "", "TRACK 2: starts before"},
      {"two tracks at one place", head + "INDEX 01 00:01:00\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n", "",
       "TRACK 2: starts before"},
      {"a 4 GiB WAV", "FILE huge.wav WAVE\nTRACK 01 AUDIO\n", "", "huge.wav: longer than 80 minutes"},
      {"a postgap past 80 minutes", head + "POSTGAP 80:00:00\n", "", "longer than 80 minutes"},
  };
  for (const auto& c : cases) {
    const fs::path path =
        !c.path.empty() ? (c.path[0] == '/' ? fs::path(c.path) : dir / c.path) : dir / "d.cue";
    if (c.path.empty()) writeText(path, c.sheet);
    McdDisc disc;
    zudarodi::test::expectQuick(
        std::string("refused ") + c.what, [&] { EXPECT_FALSE(disc.load(path.string(), false)) << c.what; },
        true);
    std::printf("  %s\n", disc.loadError.c_str());
    EXPECT_FALSE(disc.loaded) << c.what;
    // Tracks read before the bad line, 99 of them in the case of 100 tracks, must not show in a
    // refused disc.
    EXPECT_TRUE(disc.files.empty() && disc.tracks.empty()) << c.what;
    EXPECT_NE(disc.loadError.find(c.reason), std::string::npos) << c.what << ": " << disc.loadError;
  }
}

// A text editor's UTF-8 byte-order mark does not hide the first keyword.
TEST(McdCueSheet, ByteOrderMarkIsSkipped) {
  TempDir dir;
  writeFile(dir / "a.bin", Bytes(300 * 2352, 0));
  // The mark has a literal of its own because a hex escape takes in the hex digits that follow it,
  // and the F of FILE is one.
  writeText(dir / "d.cue",
            "\xEF\xBB\xBF"
            "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
  McdDisc disc;
  ASSERT_TRUE(disc.load((dir / "d.cue").string(), false)) << disc.loadError;
  EXPECT_EQ(disc.tracks.size(), 1u);
  EXPECT_EQ(disc.totalSectors, 300u);
}

// A ".bin"'s companion search skips sheets past the bound (a sparse 1 GiB
// file here) without reading them, and still finds the real one.
TEST(McdCueSheet, CompanionSearchSkipsOversizedSheets) {
  TempDir dir;
  writeFile(dir / "d.bin", Bytes(10 * 2352, 0));
  // The text of a.cue names d.bin, so the name alone would not rule it out; its size has to. b.cue
  // is the one to find, and c.cue would block a search that opened it for reading.
  writeText(dir / "a.cue", "FILE d.bin BINARY\n");
  fs::resize_file(dir / "a.cue", uint64_t(1) << 30);
  writeText(dir / "b.cue", "FILE d.bin BINARY\nTRACK 01 AUDIO\n");
  ASSERT_EQ(::mkfifo((dir / "c.cue").c_str(), 0600), 0);
  zudarodi::test::expectQuick(
      "companion search past a 1 GiB sheet and a FIFO",
      [&] { EXPECT_EQ(cuePathForBin((dir / "d.bin").string()), (dir / "b.cue").string()); }, true);
}

}  // namespace
