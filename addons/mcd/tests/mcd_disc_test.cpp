/*
 * Drives the disc reader over small images written to a temporary directory: cue sheets, bare
 * images and compressed audio. A load sets up files, tracks and the sector total, and later reads
 * go by disc sector number, either as 2352 raw bytes or as 2048 bytes of user data. Compressed
 * tracks are decoded at their first read into a small cache; shared test hooks count those decodes
 * and can make allocations fail, so tests compare the counters before and after. The last tests
 * cover how a ".bin" is recognised, by its own header or by a cue sheet beside it.
 */
#include "addons/mcd/mcd_disc.h"

#include <FLAC/stream_encoder.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "addons/mcd/tests/audio_track_fixtures.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "tests/support/hostile_inputs.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace disc_fixture;
using zudarodi::test::TempDir;

const uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// The 0xEE fill makes bytes that the reader leaves unwritten differ from the expected zeros. A
// refused read returns an empty vector, which has nothing to index.
Bytes raw(const McdDisc& disc, uint32_t sector, bool* ok = nullptr) {
  Bytes out(2352, 0xEE);
  const bool result = disc.readSectorRaw2352(sector, out.data());
  if (ok != nullptr) *ok = result;
  return result ? out : Bytes();
}

TEST(McdDisc, IsoSectorsReadRawWithSyncTimeAndMode1) {
  TempDir dir;
  writeFile(dir / "game.iso", cookedImage(10));
  McdDisc disc;
  ASSERT_TRUE(disc.load((dir / "game.iso").string(), false));
  // sector 0 is 00:02:00; sector 9 is 159 frames = 00:02:09.
  const struct {
    uint32_t sector;
    uint8_t time[3];
  } cases[] = {{0, {0x00, 0x02, 0x00}}, {9, {0x00, 0x02, 0x09}}};
  for (const auto& c : cases) {
    const Bytes out = raw(disc, c.sector);
    ASSERT_EQ(out.size(), 2352u);
    EXPECT_EQ(0, std::memcmp(out.data(), kSync, 12));
    EXPECT_EQ(Bytes(out.begin() + 12, out.begin() + 15), Bytes(c.time, c.time + 3)) << c.sector;
    EXPECT_EQ(out[15], 1);
    EXPECT_EQ(Bytes(out.begin() + 16, out.begin() + 2064), userData(c.sector));
    // The last 288 bytes, where a pressed disc holds error detection and correction codes, are
    // left zero for a cooked image.
    EXPECT_EQ(Bytes(out.begin() + 2064, out.end()), Bytes(288, 0));
    Bytes user(2048);
    ASSERT_TRUE(disc.readSector2048(c.sector, user.data()));
    EXPECT_EQ(user, userData(c.sector));
  }
  Bytes out(2352);
  EXPECT_FALSE(disc.readSectorRaw2352(10, out.data()));
  EXPECT_FALSE(disc.readSector2048(10, out.data()));
  EXPECT_FALSE(disc.readSectorRaw2352(0, nullptr));
  EXPECT_FALSE(disc.readSector2048(0, nullptr));
}

TEST(McdDisc, AbsoluteTimeCarriesIntoMinutesInBcd) {
  TempDir dir;
  // Sector 4,350 is 4,500 frames from the lead-in: 01:00:00.
  writeFile(dir / "big.iso", cookedImage(4351));
  McdDisc disc;
  ASSERT_TRUE(disc.load((dir / "big.iso").string(), false));
  const Bytes out = raw(disc, 4350);
  ASSERT_EQ(out.size(), 2352u);
  EXPECT_EQ(out[12], 0x01);
  EXPECT_EQ(out[13], 0x00);
  EXPECT_EQ(out[14], 0x00);
  // One sector earlier is frame 4,499: 59 seconds of 75 frames make 4,425, and 74 remain, so the
  // seconds byte is 0x59 and the frame byte 0x74.
  EXPECT_EQ(raw(disc, 4349)[13], 0x59);
  EXPECT_EQ(raw(disc, 4349)[14], 0x74);
}

TEST(McdDisc, Mode2CookedSectorKeepsZeroSubHeaderAndDataAt24) {
  TempDir dir;
  writeFile(dir / "m2.bin", cookedImage(4));
  writeText(dir / "m2.cue", "FILE m2.bin BINARY\nTRACK 01 MODE2/2048\nINDEX 01 00:00:00\n");
  McdDisc disc;
  ASSERT_TRUE(disc.load((dir / "m2.cue").string(), false));
  const Bytes out = raw(disc, 3);
  ASSERT_EQ(out.size(), 2352u);
  EXPECT_EQ(out[15], 2);
  // Mode 2 puts an 8-byte sub-header between the 16-byte header and the data. The cooked file
  // holds none, so the reader must supply zeros and start the data at 24 instead of 16.
  EXPECT_EQ(Bytes(out.begin() + 16, out.begin() + 24), Bytes(8, 0));
  EXPECT_EQ(Bytes(out.begin() + 24, out.begin() + 2072), userData(3));
  Bytes user(2048);
  ASSERT_TRUE(disc.readSector2048(3, user.data()));
  EXPECT_EQ(user, userData(3));
}

TEST(McdDisc, UnstoredGapsAreSynthesised) {
  TempDir dir;
  writeFile(dir / "data.bin", rawImage(20));
  writeFile(dir / "music.bin", pcmPattern(588 * 10));
  // Data track 1 has a 150-sector pregap before its file; audio track 2 a
  // 75-sector pregap and a 75-sector postgap.
  writeText(dir / "disc.cue",
            "FILE data.bin BINARY\nTRACK 01 MODE1/2352\nPREGAP 00:02:00\nINDEX 01 00:00:00\n"
            "FILE music.bin BINARY\nTRACK 02 AUDIO\nPREGAP 00:01:00\nINDEX 01 00:00:00\nPOSTGAP 00:01:00\n");
  McdDisc disc;
  ASSERT_TRUE(disc.load((dir / "disc.cue").string(), false));
  // The layout is 0 to 149 data pregap, 150 to 169 data, 170 to 244 audio pregap, 245 to 254 music
  // and 255 to 329 postgap, 330 sectors in all.
  ASSERT_EQ(disc.totalSectors, 150u + 20 + 75 + 10 + 75);

  // Data pregap: a header-only sector, and no user data.
  const Bytes gap = raw(disc, 5);
  ASSERT_EQ(gap.size(), 2352u);
  EXPECT_EQ(0, std::memcmp(gap.data(), kSync, 12));
  EXPECT_EQ(gap[14], 0x05);  // 155 frames: 00:02:05
  EXPECT_EQ(gap[15], 1);
  EXPECT_EQ(Bytes(gap.begin() + 16, gap.end()), Bytes(2336, 0));
  Bytes user(2048);
  EXPECT_FALSE(disc.readSector2048(5, user.data()));

  // Audio pregap and postgap: silence, read successfully.
  for (uint32_t sector : {170u, 244u, 255u, 329u}) {
    // The four sectors are the first and last of both gaps, where an off-by-one would read the
    // neighbouring region.
    bool ok = false;
    EXPECT_EQ(raw(disc, sector, &ok), Bytes(2352, 0)) << sector;
    EXPECT_TRUE(ok) << sector;
  }
  // The audio file's first stored sector, and user data refused on audio.
  const Bytes music = pcmPattern(588 * 10);
  EXPECT_EQ(raw(disc, 245), Bytes(music.begin(), music.begin() + 2352));
  EXPECT_FALSE(disc.readSector2048(245, user.data()));
  EXPECT_FALSE(disc.readSectorRaw2352(330, user.data()));
}

TEST(McdDisc, UserDataReadRefusesBadSectors) {
  TempDir dir;
  Bytes image = rawImage(3);
  image[2352 + 5] = 0x00;  // sector 1: damaged sync
  writeFile(dir / "m1.bin", image);
  Bytes m2;
  // Bit 0x20 of the submode marks form 2, whose sectors carry 2324 bytes instead of 2048, so they
  // cannot be handed out as 2048-byte user data.
  for (uint8_t submode : {0x08, 0x28}) {  // form 1, then form 2
    const Bytes s = rawSector(uint32_t(m2.size() / 2352), 2, userData(uint32_t(m2.size() / 2352)), submode);
    m2.insert(m2.end(), s.begin(), s.end());
  }
  const Bytes mode1InMode2Track = rawSector(2, 1, userData(2));
  m2.insert(m2.end(), mode1InMode2Track.begin(), mode1InMode2Track.end());
  writeFile(dir / "m2.bin", m2);
  writeText(dir / "d.cue",
            "FILE m1.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
            "FILE m2.bin BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n");
  McdDisc disc;
  ASSERT_TRUE(disc.load((dir / "d.cue").string(), false));
  // Sectors 0 to 2 come from m1.bin and 3 to 5 from m2.bin. Sector 1 has the broken sync, 4 is
  // form 2, and 5 has mode 1 inside a mode 2 track.
  const struct {
    uint32_t sector;
    bool ok;
  } cases[] = {{0, true}, {1, false}, {2, true}, {3, true}, {4, false}, {5, false}};
  for (const auto& c : cases) {
    Bytes user(2048);
    EXPECT_EQ(disc.readSector2048(c.sector, user.data()), c.ok) << c.sector;
    if (c.ok) {
      EXPECT_EQ(user, userData(c.sector < 3 ? c.sector : c.sector - 3)) << c.sector;
    }
  }
}

TEST(McdDisc, FailedLoadReadsNothing) {
  TempDir dir;
  writeFile(dir / "game.iso", cookedImage(2));
  McdDisc disc;
  ASSERT_TRUE(disc.load((dir / "game.iso").string(), false));
  // A TRACK line before any FILE line makes the sheet invalid. The good disc mounted first must
  // not stay readable after the failed load.
  writeText(dir / "bad.cue", "TRACK 01 AUDIO\n");
  EXPECT_FALSE(disc.load((dir / "bad.cue").string(), false));
  EXPECT_FALSE(disc.loaded);
  EXPECT_TRUE(disc.files.empty());
  Bytes out(2352);
  EXPECT_FALSE(disc.readSectorRaw2352(0, out.data()));
  EXPECT_FALSE(disc.readSector2048(0, out.data()));
}

TEST(McdDisc, LoadDispatchesOnLowerCasedExtension) {
  TempDir dir;
  Bytes image = cookedImage(2);
  // This mark at byte 0 lets d.bin be recognised as a cooked image; the .iso names load without
  // needing it.
  std::memcpy(image.data(), "SEGADISCSYSTEM", 14);
  for (const char* name : {"a.iso", "b.ISO", "c.img", "d.bin", "e.chd", "f"}) writeFile(dir / name, image);
  const struct {
    const char* name;
    // With the flag set d.bin is refused, and without it the same file loads, so both values are
    // tried.
    bool confine;
    bool ok;
  } cases[] = {
      {"a.iso", false, true},  {"b.ISO", false, true}, {"c.img", false, false},  // read as a cue sheet
      {"f", false, false},                                                       // likewise
      {"e.chd", false, false},  // CHD images are not read yet
      {"d.bin", true, false},  {"d.bin", false, true},
  };
  for (const auto& c : cases) {
    McdDisc disc;
    EXPECT_EQ(disc.load((dir / c.name).string(), c.confine), c.ok) << c.name << " confine " << c.confine;
    EXPECT_EQ(disc.loaded, c.ok) << c.name;
  }
}

TEST(McdDisc, TrackLookupTakesLastTrackStartedAtOrBeforeSector) {
  McdDisc disc;
  for (uint32_t start : {0u, 100u, 100u, 250u}) {
    McdDisc::DiscTrack track;
    track.pregapStart = start;
    disc.tracks.push_back(track);
  }
  // Positions count from 1. Two tracks start at 100, so sector 100 belongs to the later one,
  // position 3. Zero means that no track has started yet, as for sector 4 once the first start
  // moves to 5.
  EXPECT_EQ(disc.trackPositionForSector(0), 1u);
  EXPECT_EQ(disc.trackPositionForSector(99), 1u);
  EXPECT_EQ(disc.trackPositionForSector(100), 3u);
  EXPECT_EQ(disc.trackPositionForSector(UINT32_MAX), 4u);
  disc.tracks[0].pregapStart = 5;
  EXPECT_EQ(disc.trackPositionForSector(4), 0u);
}

// --- Audio files through the disc --------------------------------------

// 16-bit stereo 44,100 Hz samples as a FLAC file, through libFLAC's own
// encoder (the command-line tool may be missing).
void writeFlac(const fs::path& path, const Bytes& pcm) {
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  ASSERT_NE(encoder, nullptr);
  // libFLAC accepts these settings only before the init call, which opens the output file.
  FLAC__stream_encoder_set_channels(encoder, 2);
  FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
  FLAC__stream_encoder_set_sample_rate(encoder, 44100);
  const size_t frames = pcm.size() / 4;
  FLAC__stream_encoder_set_total_samples_estimate(encoder, frames);
  ASSERT_EQ(FLAC__stream_encoder_init_file(encoder, path.c_str(), nullptr, nullptr),
            FLAC__STREAM_ENCODER_INIT_STATUS_OK);
  // The encoder takes 32-bit signed values. Each pair of bytes is joined low byte first and passes
  // through int16_t to keep its sign: FF FF becomes 65535 and then -1.
  std::vector<FLAC__int32> samples(frames * 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = int16_t(uint16_t(pcm[2 * i] | pcm[2 * i + 1] << 8));
  EXPECT_TRUE(FLAC__stream_encoder_process_interleaved(encoder, samples.data(), unsigned(frames)));
  // Finishing flushes the last block and closes the file, so it must come before the encoder is
  // freed.
  EXPECT_TRUE(FLAC__stream_encoder_finish(encoder));
  FLAC__stream_encoder_delete(encoder);
}

// Mounts a disc ready for the cache tests. The directory is declared before the disc, so it exists
// when the constructor writes the files and is destroyed after the disc.
struct AudioDisc {
  TempDir dir;
  McdDisc disc;
  // Three FLAC tracks of 3 sectors each: files 0, 1, 2. (WAV tracks are
  // read sector by sector and never pass through the decoded cache.)
  AudioDisc() {
    std::string sheet;
    for (int i = 0; i < 3; ++i) {
      const std::string name = "t" + std::to_string(i) + ".flac";
      // A sector is 588 frames of four bytes, 2352 in all; the second argument differs for each
      // file.
      writeFlac(dir / name, pcmPattern(588 * 3, uint32_t(i + 1)));
      sheet += "FILE " + name + " WAVE\nTRACK 0" + std::to_string(i + 1) + " AUDIO\nINDEX 01 00:00:00\n";
    }
    writeText(dir / "audio.cue", sheet);
    // A constructor cannot use the ASSERT macros, so a failed load is only recorded here.
    EXPECT_TRUE(disc.load((dir / "audio.cue").string(), false)) << disc.loadError;
  }
  // The sector counts from the start of the given file. The samples are dropped, since callers
  // need only know whether the read succeeded.
  bool read(uint32_t file, uint32_t sector = 0) {
    Bytes out(2352);
    return disc.readSectorRaw2352(disc.files[file].startSector + sector, out.data());
  }
};

TEST(McdDisc, AudioCacheKeepsTwoMostRecentlyUsedFiles) {
  AudioDisc a;
  // The reference follows the live counter. The hooks outlast one test, so only the difference
  // from the starting value means anything.
  uint64_t& calls = mcdAudioTestHooks().decodeCalls;
  const uint64_t before = calls;
  const struct {
    uint32_t file;
    uint64_t decodes;  // total since the start
  } steps[] = {{0, 1}, {0, 1}, {1, 2}, {2, 3}, {1, 3}, {0, 4}, {1, 4}, {2, 5}};
  // Reading 2 drops 0, and reading 1 again costs nothing but makes it the newest. So the next 0 is
  // a decode that drops 2, 1 is still held, and the final 2 brings the total to 5.
  for (const auto& step : steps) {
    ASSERT_TRUE(a.read(step.file, 2));
    EXPECT_EQ(calls - before, step.decodes) << "after reading file " << step.file;
    EXPECT_LE(a.disc.audioCache.size(), 2u);
    EXPECT_EQ(a.disc.audioCache.front().fileIndex, step.file);
    // The files' pieces are the disc's, within its one budget.
    size_t held = 0;
    // An evicted file must also give back its pieces, or the disc's count would exceed the sum
    // over the cached files.
    for (const CachedAudioFile& cached : a.disc.audioCache) held += cached.track->heldBytes();
    EXPECT_EQ(held, a.disc.audioPieces.heldBytes());
    EXPECT_GT(held, 0u);
  }
}

TEST(McdDisc, DecodedAudioIsFittedToTheProbedLength) {
  AudioDisc a;
  // Swap the files after mounting: one now decodes short, one long, and
  // one very long; the decode stops at the mounted length.
  writeFlac(a.dir / "t0.flac", pcmPattern(588, 9));
  writeFlac(a.dir / "t1.flac", pcmPattern(588 * 5, 9));
  writeFlac(a.dir / "t2.flac", pcmPattern(588 * 2000, 9));
  Bytes out(2352);
  ASSERT_TRUE(a.disc.readSectorRaw2352(a.disc.files[0].startSector, out.data()));
  EXPECT_EQ(out, Bytes(pcmPattern(588, 9)));
  ASSERT_TRUE(a.disc.readSectorRaw2352(a.disc.files[0].startSector + 2, out.data()));
  EXPECT_EQ(out, Bytes(2352, 0));
  for (uint32_t file : {1u, 2u}) {
    SCOPED_TRACE(file);
    const uint64_t before = mcdAudioTestHooks().decodedFrames;
    for (uint32_t s = 0; s < 3; ++s)
      ASSERT_TRUE(a.disc.readSectorRaw2352(a.disc.files[file].startSector + s, out.data()));
    EXPECT_EQ(mcdAudioTestHooks().decodedFrames - before, 3u * 588) << "decoded past the mounted length";
    EXPECT_EQ(a.disc.audioCache.front().track->heldBytes(), McdAudioTrack::kPieceSectors * 2352u);
    // The buffer still holds the third sector read, so it is compared with bytes 4704 to 7055. The
    // five-sector pattern serves for both files because a longer pattern begins with the same
    // samples.
    const Bytes longer = pcmPattern(588 * 5, 9);
    EXPECT_EQ(out, Bytes(longer.begin() + 2 * 2352, longer.begin() + 3 * 2352));
  }
}

// A file that runs out of memory as it decodes is silenced for the mount,
// memory or not: trying again at every read decoded it from its start each
// time. The disc and its other files read on.
TEST(McdDisc, AllocationFailureWhileDecodingSilencesThatFileOnly) {
  AudioDisc a;
  mcdAudioTestHooks().failAllocationsAbove = 1000;
  testing::internal::CaptureStderr();
  // Starting from true, the flag can turn false only through the read's own result, not through an
  // exception that skipped the assignment.
  bool ok = true;
  EXPECT_NO_THROW(ok = a.read(0));
  EXPECT_FALSE(ok);
  EXPECT_TRUE(a.disc.audioCache.empty());
  // The hook is shared by the whole test program, so the limit must be lifted before other files
  // or tests decode. With memory back, the second read of file 0 still fails, and without a new
  // decode.
  mcdAudioTestHooks().failAllocationsAbove = SIZE_MAX;
  const uint64_t decodes = mcdAudioTestHooks().decodeCalls;
  EXPECT_FALSE(a.read(0, 1));
  EXPECT_EQ(mcdAudioTestHooks().decodeCalls, decodes);
  EXPECT_TRUE(a.disc.loaded);
  EXPECT_TRUE(a.read(1));
  const std::string said = testing::internal::GetCapturedStderr();
  // Comparing the whole capture also proves that the message is written once, though file 0 was
  // read twice.
  EXPECT_EQ(said, "Mega-CD: audio track file \"" + (a.dir / "t0.flac").string() +
                      "\" ran out of memory; it plays as silence\n");
}

TEST(McdDisc, UndecodableAudioFileFailsItsSectorsOnlyAndIsDecodedOnce) {
  AudioDisc a;
  writeFile(a.dir / "t1.flac", Bytes(64, 0x5A));  // no longer a FLAC file
  uint64_t& calls = mcdAudioTestHooks().decodeCalls;
  const uint64_t before = calls;
  testing::internal::CaptureStderr();
  // Six reads over all three sectors: a failure remembered per sector would give three decodes,
  // and one not remembered would give six.
  for (uint32_t sector = 0; sector < 3; ++sector) {
    EXPECT_FALSE(a.read(1, sector));
    EXPECT_FALSE(a.read(1, sector));
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(calls - before, 1u) << "a failed file is not decoded again on every read";
  EXPECT_NE(said.find("t1.flac"), std::string::npos) << said;
  EXPECT_EQ(said.find("t1.flac"), said.rfind("t1.flac")) << "reported once: " << said;
  EXPECT_TRUE(a.read(0));
  EXPECT_TRUE(a.read(2));
  // File 0 was decoded just above and is one of the two in the cache, so its samples no longer
  // depend on the file.
  fs::remove(a.dir / "t0.flac");
  EXPECT_TRUE(a.read(0)) << "a decoded file stays readable";

  // Mounting the disc again tries the file again.
  writeFlac(a.dir / "t1.flac", pcmPattern(588 * 3, 2));
  // The sheet names t0.flac, removed above, so it is put back before the mount.
  writeFlac(a.dir / "t0.flac", pcmPattern(588 * 3, 1));
  ASSERT_TRUE(a.disc.load((a.dir / "audio.cue").string(), false));
  EXPECT_TRUE(a.read(1));
}

// A track file that became a FIFO after the mount is refused at once, as
// every disc file is, by each decoder: opening it as a file would wait for
// a writer with the emulation stopped. It plays as silence, saying why.
TEST(McdDisc, AudioFileSwappedForAFifoIsRefusedAtOnce) {
  TempDir dir;
  struct Case {
    const char* file;
    const char* type;
  };
  std::vector<Case> cases = {{"t.flac", "FLAC"}, {"t.ogg", "OGG"}};
  writeFlac(dir / "t.flac", pcmPattern(588 * 3));
  writeFile(dir / "t.ogg", audio_fixture::vorbisLongBlocks(200, 44100 * 2));
  // The MP3 case needs the lame program and is dropped without it; the other two need no tool.
  if (haveTool("lame")) {
    writeFile(dir / "s.wav", wav(pcmPattern(588 * 100)));
    ASSERT_TRUE(run("lame --quiet " + quoted(dir / "s.wav") + " " + quoted(dir / "t.mp3")));
    cases.push_back({"t.mp3", "MP3"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    writeText(dir / "d.cue",
              std::string("FILE ") + c.file + " " + c.type + "\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    McdDisc disc;
    ASSERT_TRUE(disc.load((dir / "d.cue").string(), false)) << disc.loadError;
    const fs::path track = dir / c.file;
    // The mount must see a real file, so the swap comes after it. The track is set aside and moved
    // back at the end of the round, which frees the name "kept" for the next one.
    fs::rename(track, dir / "kept");
    ASSERT_EQ(::mkfifo(track.c_str(), 0600), 0);
    // A read that waits in open after all fails expectQuick as blocked.
    testing::internal::CaptureStderr();
    zudarodi::test::expectQuick(c.file, [&] {
      Bytes out(2352);
      EXPECT_FALSE(disc.readSectorRaw2352(0, out.data()));
      EXPECT_FALSE(disc.readSectorRaw2352(1, out.data()));
    });
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(std::string(c.file) + "\" is not a regular file; it plays as silence"),
              std::string::npos)
        << said;
    fs::remove(track);
    fs::rename(dir / "kept", track);
  }
}

// A WAV track is read sector by sector from its samples, never decoded
// whole: the decoded cache stays empty, the last sector ends in silence, and
// a long track costs one sector's read.
TEST(McdDisc, WavTracksAreReadSectorBySector) {
  TempDir dir;
  // Two full sectors and 100 frames: the total rounds up to 3, and the last sector holds 400 bytes
  // of samples and 1952 of silence.
  const Bytes pcm = pcmPattern(588 * 2 + 100, 4);
  Bytes file = wav(pcm);
  writeFile(dir / "t.wav", file);
  writeText(dir / "d.cue", "FILE t.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  McdDisc disc;
  ASSERT_TRUE(disc.load((dir / "d.cue").string(), false)) << disc.loadError;
  ASSERT_EQ(disc.totalSectors, 3u);
  const uint64_t decodes = mcdAudioTestHooks().decodeCalls;
  Bytes out(2352);
  ASSERT_TRUE(disc.readSectorRaw2352(1, out.data()));
  EXPECT_EQ(out, Bytes(pcm.begin() + 2352, pcm.begin() + 2 * 2352));
  ASSERT_TRUE(disc.readSectorRaw2352(2, out.data()));
  Bytes last(2352, 0);
  std::copy(pcm.begin() + 2 * 2352, pcm.end(), last.begin());
  EXPECT_EQ(out, last);
  EXPECT_EQ(mcdAudioTestHooks().decodeCalls, decodes);
  EXPECT_TRUE(disc.audioCache.empty());

  // 30 minutes of samples in a sparse file: the first read takes one
  // sector's time.
  Bytes header = riff({chunk("fmt ", fmtBody()), chunk("data", {}, 30u * 60 * 44100 * 4)});
  writeFile(dir / "long.wav", header);
  fs::resize_file(dir / "long.wav", header.size() + uint64_t(30) * 60 * 44100 * 4);
  writeText(dir / "long.cue", "FILE long.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  ASSERT_TRUE(disc.load((dir / "long.cue").string(), false)) << disc.loadError;
  EXPECT_EQ(disc.totalSectors, 30u * 60 * 75);
  zudarodi::test::expectQuick(
      "first read of a 30-minute WAV track", [&] { EXPECT_TRUE(disc.readSectorRaw2352(100000, out.data())); },
      true);
  EXPECT_EQ(out, Bytes(2352, 0));
  EXPECT_TRUE(disc.audioCache.empty());
}

// Every disc reader refuses what is not a file to read (a folder, a FIFO
// with no writer, an endless pipe, a file over the cue sheet bound, a sparse
// 1 GiB file) at once, saying why, and the ".bin" probes answer "no".
TEST(McdDisc, HostileFilesAreRefusedAtOnce) {
  // The extension picks the reader, so the hostile inputs are made anew and tried for each of the
  // four.
  for (const char* extension : {".cue", ".chd", ".iso", ".bin"}) {
    zudarodi::test::HostileInputs inputs(kMcdMaxCueSheetBytes, extension);
    for (const auto& input : inputs.all()) {
      const std::string what = input.name + " as " + extension;
      zudarodi::test::expectQuick(what, [&] {
        McdDisc disc;
        EXPECT_FALSE(disc.load(input.path.string(), false)) << what;
        EXPECT_FALSE(disc.loadError.empty()) << what;
        EXPECT_EQ(binDataSectorSize(input.path.string()), 0u) << what;
        EXPECT_EQ(cuePathForBin(input.path.string()), "") << what;
      });
    }
  }
}

// --- Bare images and the cue sheet of a ".bin" -------------------------

TEST(McdDiscImage, IsoSizes) {
  TempDir dir;
  const struct {
    // 2049 is one whole sector and one byte over, so it shows that a partial sector refuses the
    // image instead of being dropped.
    size_t bytes;
    bool ok;
  } cases[] = {{10 * 2048, true}, {2049, false}, {0, false}};
  for (const auto& c : cases) {
    writeFile(dir / "x.iso", Bytes(c.bytes, 1));
    McdDisc disc;
    EXPECT_EQ(disc.load((dir / "x.iso").string(), false), c.ok) << c.bytes;
    if (!c.ok) continue;
    ASSERT_EQ(disc.tracks.size(), 1u);
    EXPECT_EQ(disc.tracks[0].type, McdTrackType::Mode1);
    EXPECT_EQ(disc.tracks[0].number, 1u);
    EXPECT_EQ(disc.totalSectors, 10u);
    ASSERT_EQ(disc.files.size(), 1u);
    EXPECT_EQ(disc.files[0].sectorSize, 2048u);
  }
}

TEST(McdDiscImage, BinSectorSizeProbe) {
  TempDir dir;
  Bytes cooked = cookedImage(2);
  std::memcpy(cooked.data(), "SEGADISCSYSTEM", 14);
  Bytes rawMode1 = rawImage(2);
  // In a raw sector the user data starts at 16, after 12 sync bytes and the 4-byte header, so the
  // mark moves there.
  std::memcpy(rawMode1.data() + 16, "SEGADISCSYSTEM", 14);
  Bytes rawMode2 = rawMode1;
  rawMode2[15] = 2;
  Bytes rawOtherTime = rawMode1;
  rawOtherTime[12] = 0x42;  // the time is not examined
  const struct {
    const char* name;
    Bytes bytes;
    // Zero means that the file is not recognised, and the type is then not compared. short.bin
    // ends after 13 bytes, one short of the 14-byte mark.
    uint32_t size;
    McdTrackType type;
  } cases[] = {
      {"cooked.bin", cooked, 2048, McdTrackType::Mode1},
      {"raw.bin", rawMode1, 2352, McdTrackType::Mode1Raw},
      {"time.bin", rawOtherTime, 2352, McdTrackType::Mode1Raw},
      {"mode2.bin", rawMode2, 0, McdTrackType::Audio},
      {"plain.bin", cookedImage(2), 0, McdTrackType::Audio},
      {"short.bin", Bytes(cooked.begin(), cooked.begin() + 13), 0, McdTrackType::Audio},
  };
  for (const auto& c : cases) {
    writeFile(dir / c.name, c.bytes);
    const std::string path = (dir / c.name).string();
    EXPECT_EQ(binDataSectorSize(path), c.size) << c.name;
    // No cue sheet lies in this directory, so the answer rests on the header alone.
    EXPECT_EQ(McdDisc::isBinDiscImage(path), c.size != 0) << c.name;
    McdDisc disc;
    EXPECT_EQ(disc.load(path, false), c.size != 0) << c.name;
    if (c.size != 0) {
      EXPECT_EQ(disc.tracks.at(0).type, c.type) << c.name;
      EXPECT_EQ(disc.totalSectors, 2u) << c.name;
    }
  }
  EXPECT_EQ(binDataSectorSize(dir.path().string()), 0u);
  EXPECT_EQ(binDataSectorSize((dir / "missing.bin").string()), 0u);
}

TEST(McdDiscImage, GenisoimageImageLoads) {
  DISC_REQUIRE_TOOL("genisoimage");
  TempDir dir;
  // An ISO 9660 image reserves its first 16 sectors, 32,768 bytes, for the system area, which -G
  // fills. The volume descriptors therefore start at sector 16, with a type byte before CD001.
  Bytes system(32768, 0);
  std::memcpy(system.data(), "SEGADISCSYSTEM", 14);
  writeFile(dir / "sys.bin", system);
  fs::create_directory(dir / "files");
  writeText(dir / "files" / "HELLO.TXT", "hello");
  ASSERT_TRUE(run("genisoimage -quiet -o " + quoted(dir / "x.iso") + " -G " + quoted(dir / "sys.bin") +
                  " -r " + quoted(dir / "files")));
  McdDisc disc;
  ASSERT_TRUE(disc.load((dir / "x.iso").string(), false));
  EXPECT_EQ(disc.totalSectors, fs::file_size(dir / "x.iso") / 2048);
  Bytes user(2048);
  ASSERT_TRUE(disc.readSector2048(0, user.data()));
  EXPECT_EQ(0, std::memcmp(user.data(), "SEGADISCSYSTEM", 14));
  ASSERT_TRUE(disc.readSector2048(16, user.data()));  // the volume descriptor
  EXPECT_EQ(0, std::memcmp(user.data() + 1, "CD001", 5));
}

TEST(McdDiscImage, BinNamedByCueSheetLoadsThroughIt) {
  TempDir dir;
  writeFile(dir / "game.bin", rawImage(4, 2));  // not a recognisable header on its own
  writeFile(dir / "track2.bin", pcmPattern(588 * 2));
  writeText(dir / "b.cue", "FILE game.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
  writeText(dir / "a.cue",
            "REM first by path\nFILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
            "FILE track2.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
  // This sheet sorts before a.cue but names another file, so the search has to pass it over.
  // Between the two that match, a.cue wins, with a mode 2 track and 4 + 2 = 6 sectors; b.cue would
  // give a single mode 1 track.
  writeText(dir / "0.cue", "FILE other.bin BINARY\n");
  EXPECT_EQ(cuePathForBin((dir / "game.bin").string()), (dir / "a.cue").string());
  EXPECT_TRUE(McdDisc::isBinDiscImage((dir / "game.bin").string()));
  McdDisc disc;
  ASSERT_TRUE(disc.load((dir / "game.bin").string(), false));
  ASSERT_EQ(disc.tracks.size(), 2u);
  EXPECT_EQ(disc.tracks[0].type, McdTrackType::Mode2Raw);
  EXPECT_EQ(disc.tracks[1].type, McdTrackType::Audio);
  EXPECT_EQ(disc.totalSectors, 6u);
}

TEST(McdDiscImage, CueSearchLooksOnlyBesideTheBinAndItsRealFile) {
  TempDir dir;
  fs::create_directories(dir / "disc" / "sub");
  fs::create_directories(dir / "links");
  // Nothing in the file's own header makes it recognisable, so in this test only a cue sheet can
  // make it count as a disc image.
  writeFile(dir / "disc" / "game.BIN", rawImage(2, 2));
  const std::string bin = (dir / "disc" / "game.BIN").string();
  // This sheet does name the image through its parent folder, but it lies in a subfolder, which is
  // not searched.
  writeText(dir / "disc" / "sub" / "up.cue", "FILE ../game.BIN BINARY\nTRACK 01 MODE1/2352\n");
  EXPECT_EQ(cuePathForBin(bin), "");
  EXPECT_FALSE(McdDisc::isBinDiscImage(bin));

  writeText(dir / "disc" / "abs.CUE", "FILE \"" + bin + "\" BINARY\nTRACK 01 MODE1/2352\n");
  EXPECT_EQ(cuePathForBin(bin), (dir / "disc" / "abs.CUE").string());
  EXPECT_TRUE(McdDisc::isBinDiscImage(bin));  // upper-case ".BIN"

  // A link elsewhere finds the sheet beside its target.
  fs::create_symlink(dir / "disc" / "game.BIN", dir / "links" / "linked.bin");
  EXPECT_EQ(cuePathForBin((dir / "links" / "linked.bin").string()), (dir / "disc" / "abs.CUE").string());

  // abs.CUE lies in this folder but names a different file, so the missing one gets no sheet.
  EXPECT_EQ(cuePathForBin((dir / "disc" / "missing.bin").string()), "");
  EXPECT_FALSE(McdDisc::isBinDiscImage((dir / "disc" / "abs.CUE").string()));
}

}  // namespace
