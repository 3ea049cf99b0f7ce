/*
 * Checks the way from a zip or 7z file to a disc image that can be opened: telling whether an
 * archive holds a disc, a cartridge ROM or both, unpacking it into a cache folder, and reusing
 * that folder later. The cache folder's name is a hash of the archive's path, size and
 * modification time. Unpacking works in a staging folder, the same name with ".partial" added,
 * guarded by a ".lock" file, and a marker file shows that a cache folder is complete. Tests on the
 * Extraction fixture run whole extractions and look at what is left on disk; the others cover
 * names, paths and contents.
 */
#include "addons/mcd/mcd_disc_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "addons/mcd/mcd_disc.h"
#include "addons/mcd/tests/archive_fixtures.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "config/run_folder.h"
#include "media/sha1.h"
#include "tests/support/hostile_inputs.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace disc_fixture;
using archive_fixture::Entry;
using archive_fixture::text;
using archive_fixture::tree;
using zudarodi::test::TempDir;
namespace da = mcd_disc_archive;

using Calls = std::vector<std::pair<uint64_t, uint64_t>>;

// The returned callback keeps a reference to calls, so the vector has to outlive the extraction it
// is passed to.
McdDiscArchiveProgress recorder(Calls& calls) {
  return [&calls](uint64_t done, uint64_t total) { calls.emplace_back(done, total); };
}

// (0, total) first, (total, total) last, done never falling.
void expectWellFormedProgress(const Calls& calls, uint64_t total) {
  // ASSERT leaves only this helper, not the calling test; it keeps front() and back() away from an
  // empty vector. Two calls are the least possible: the start report and the end report.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front(), std::make_pair(uint64_t(0), total));
  EXPECT_EQ(calls.back(), std::make_pair(total, total));
  for (size_t i = 1; i < calls.size(); ++i) {
    EXPECT_GE(calls[i].first, calls[i - 1].first) << "call " << i;
    EXPECT_EQ(calls[i].second, total) << "call " << i;
  }
}

const std::string kTwoTrackCue =
    "FILE \"Game (Track 1).bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
    "FILE \"Game (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";

std::vector<Entry> twoTrackGame() {
  return {text("Game.cue", kTwoTrackCue),
          {"Game (Track 1).bin", rawImage(20)},
          {"Game (Track 2).bin", Bytes(2352 * 4, 7)}};
}

// Only the text after the last dot of the file name counts, in either case. A dot in a folder name
// does not, so dir.zip/game.bin is no archive.
TEST(McdDiscArchive, ArchivePathsByLastExtension) {
  const std::pair<const char*, bool> cases[] = {
      {"GAME.ZIP", true},  {"game.7z", true}, {"game.zip.bak", false},     {"game.tar.7z", true},
      {"game.cue", false}, {"zip", false},    {"dir.zip/game.bin", false},
  };
  for (const auto& [path, archive] : cases) EXPECT_EQ(isMcdDiscArchivePath(path), archive) << path;
}

// A reference is reduced to its file name in lower case, without folders or a drive letter, so it
// can match a track stored under another path. An unclosed quote gives no name here, whereas
// parseFileLine keeps such a name with its quote.
TEST(McdDiscArchive, CueFileReferences) {
  struct Case {
    const char* sheet;
    std::set<std::string> names;
  };
  const Case cases[] = {
      {"FILE \"Game (Track 1).bin\" BINARY\n", {"game (track 1).bin"}},
      {"file \t  Track02.BIN \t BINARY\n", {"track02.bin"}},
      {"  \tFiLe disc\\TRACK01.BIN BINARY\r\n", {"track01.bin"}},
      {"FILE \"C:\\Rips\\Disc\\T.bin\" BINARY\n", {"t.bin"}},
      // A bare name at the end of its line keeps the carriage return.
      {"FILE track.bin\r\n", {"track.bin\r"}},
      {"FILE\nFILE \t \nFILE \"open.bin BINARY\nFILE \"\" BINARY\n", {}},
      {"FILES x.bin\nREM FILE y.bin\nTRACK 01 AUDIO\n", {}},
      {"FILE a.bin BINARY\nFILE \"b.bin\" BINARY", {"a.bin", "b.bin"}},
  };
  for (const Case& c : cases) {
    std::set<std::string> names;
    const std::string sheet = c.sheet;
    da::collectCueFileRefs(Bytes(sheet.begin(), sheet.end()), names);
    EXPECT_EQ(names, c.names) << sheet;
  }
}

// The media and cartridge answers for archives of each kind.
TEST(McdDiscArchive, MediaAndCartridgeAnswers) {
  // A cue sheet or an iso among the entries makes the archive disc media. The cartridge answer
  // asks for a ROM-like file that no FILE line claims: both tracks of twoTrackGame are claimed,
  // and bonus.bin turns the answer to true. Claims go by file name alone, so one "FILE track.bin"
  // covers a/track.bin and b/track.bin, while an unclosed quote claims nothing. Entries ending in
  // a slash are folders and count for neither answer.
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    bool media;
    bool cart;
  };
  std::vector<Entry> withBonus = twoTrackGame();
  withBonus.push_back({"bonus.bin", Bytes(512, 1)});
  const Case cases[] = {
      {"bin tracks only", {{"Track01.bin", Bytes(100, 1)}, {"Track02.bin", Bytes(100, 2)}}, false, true},
      {"cue with its tracks", twoTrackGame(), true, false},
      {"one more bonus.bin", withBonus, true, true},
      {"backslash and case",
       {text("disc.cue", "FILE disc\\TRACK01.BIN BINARY\n"), {"Disc/Track01.bin", Bytes(10, 1)}},
       true,
       false},
      {"one name, two folders",
       {{"a/track.bin", Bytes(10, 1)},
        text("x.cue", "FILE track.bin BINARY\n"),
        {"b/track.bin", Bytes(10, 2)}},
       true,
       false},
      {"FILE alone and an unclosed quote",
       {text("x.cue", "FILE\nFILE \"track.bin BINARY\n"), {"track.bin", Bytes(10, 1)}},
       true,
       true},
      {"directory entries", {{"rom.bin/", {}}, {"disc.cue/", {}}, {"readme.txt", Bytes(5, 1)}}, false, false},
      {"an iso and a ROM", {{"game.iso", Bytes(2048, 0)}, {"game.md", Bytes(512, 1)}}, true, true},
      {"empty archive", {}, false, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const fs::path zipPath = dir / "case.zip";
    archive_fixture::writeZip(zipPath, c.entries);
    EXPECT_EQ(isDiscMediaPath(zipPath.string()), c.media) << "zip: " << c.what;
    EXPECT_EQ(mcdArchiveHoldsCartRom(zipPath.string()), c.cart) << "zip: " << c.what;
    // The cartridge answer depends on the text of the cue sheets, so it has to read stored members
    // as well as deflated ones.
    archive_fixture::writeZip(zipPath, c.entries, {.deflate = false, .badCrcEntry = ""});
    EXPECT_EQ(mcdArchiveHoldsCartRom(zipPath.string()), c.cart) << "stored zip: " << c.what;

    const fs::path sevenPath = dir / "case.7z";
    fs::remove(sevenPath);
    ASSERT_TRUE(archive_fixture::write7z(sevenPath, c.entries)) << c.what;
    EXPECT_EQ(isDiscMediaPath(sevenPath.string()), c.media) << "7z: " << c.what;
    EXPECT_EQ(mcdArchiveHoldsCartRom(sevenPath.string()), c.cart) << "7z: " << c.what;
  }
}

TEST(McdDiscArchive, MediaPathsOnDisk) {
  TempDir dir;
  // These 14 characters at the very start are what makes disc.bin a disc; rom.bin has the same
  // extension and is told apart by what it holds.
  Bytes disc = cookedImage(2);
  std::memcpy(disc.data(), "SEGADISCSYSTEM", 14);
  writeFile(dir / "disc.bin", disc);
  writeFile(dir / "rom.bin", Bytes(4096, 0x4E));
  writeText(dir / "junk.7z", "not an archive at all");
  writeText(dir / "junk.zip", "PK not an archive either");
  EXPECT_TRUE(isDiscMediaPath((dir / "missing.CUE").string()));  // decided by name
  EXPECT_TRUE(isDiscMediaPath((dir / "disc.bin").string()));
  EXPECT_FALSE(isDiscMediaPath((dir / "rom.bin").string()));
  for (const char* name : {"junk.7z", "junk.zip", "missing.zip"}) {
    EXPECT_FALSE(isDiscMediaPath((dir / name).string())) << name;
    EXPECT_FALSE(mcdArchiveHoldsCartRom((dir / name).string())) << name;
  }
  EXPECT_FALSE(mcdArchiveHoldsCartRom((dir / "rom.bin").string()));
}

TEST(McdDiscArchive, EntryNamesAreSanitized) {
  const std::pair<const char*, const char*> cases[] = {
      {"../x.bin", nullptr},
      {"/abs/x.bin", nullptr},
      {"C:/x.bin", nullptr},
      {"a/../b.bin", nullptr},
      {"a:b/c.bin", nullptr},
      {"\\abs\\x.bin", nullptr},
      {"", nullptr},
      {"./", nullptr},
      {"a/..", nullptr},
      {"dir\\sub\\x.bin", "dir/sub/x.bin"},
      {"./a//b.bin", "a/b.bin"},
      {"a/./b/", "a/b"},
      {"..x.bin", "..x.bin"},
  };
  for (const auto& [name, expected] : cases) {
    // The starting value shows that a refused name leaves the output as it was.
    fs::path relative = "unchanged";
    const bool ok = da::sanitizeEntryPath(name, relative);
    EXPECT_EQ(ok, expected != nullptr) << name;
    EXPECT_EQ(relative.generic_string(), expected ? expected : "unchanged") << name;
  }
}

TEST(McdDiscArchive, DestinationStaysWithinLexically) {
  // The folders need not exist, as the path is worked out from its text. The comparison goes by
  // component: as a plain string /cache/abc is also the beginning of /cache/abc2/x.bin, which lies
  // in another folder. The destination is filled in for refused paths too.
  struct Case {
    const char* folder;
    const char* relative;
    bool within;
    const char* destination;
  };
  const Case cases[] = {
      {"/cache/abc", "x.bin", true, "/cache/abc/x.bin"},
      {"/cache/abc/", "d/x.bin", true, "/cache/abc/d/x.bin"},
      {"/cache/x/../abc", "x.bin", true, "/cache/abc/x.bin"},
      {"/cache/abc", "../abd/x.bin", false, "/cache/abd/x.bin"},
      {"/cache/abc", "../abc2/x.bin", false, "/cache/abc2/x.bin"},
      {"rel/abc", "a/../../x.bin", false, "rel/x.bin"},
  };
  for (const Case& c : cases) {
    fs::path destination;
    EXPECT_EQ(da::destPathStaysWithin(c.folder, c.relative, destination), c.within)
        << c.folder << " " << c.relative;
    EXPECT_EQ(destination.generic_string(), c.destination);
  }
}

TEST(McdDiscArchive, FindByExtensionSortsAndFollowsFileLinksOnly) {
  // folder.cue is a folder with a matching name, and linked leads to a folder that holds o.cue;
  // neither may turn up, whereas link.cue, a link to a file, does. Following folder links would
  // let the search leave the folder it was given.
  TempDir dir;
  const fs::path root = dir / "root";
  fs::create_directories(root / "b");
  fs::create_directories(root / "a b");
  fs::create_directories(dir / "outside");
  writeText(root / "b" / "z.cue", "");
  writeText(root / "a b" / "y.CUE", "");
  writeText(root / "x.cue", "");
  writeText(root / "x.iso", "");
  writeText(dir / "outside" / "o.cue", "");
  fs::create_directory(root / "folder.cue");
  fs::create_symlink(root / "x.cue", root / "link.cue");
  fs::create_directory_symlink(dir / "outside", root / "linked");
  std::vector<std::string> found;
  for (const fs::path& p : da::findByExtension(root, ".cue"))
    found.push_back(p.lexically_relative(root).string());
  // Component-wise: "a b/..." before "b/..." before "link.cue" before "x.cue".
  EXPECT_EQ(found, (std::vector<std::string>{"a b/y.CUE", "b/z.cue", "link.cue", "x.cue"}));
  EXPECT_TRUE(da::findByExtension(dir / "missing", ".cue").empty());
}

// Archives go into in/ and the cache root is cache/, side by side in one temporary folder, so a
// file that lands outside the cache shows in the tree of the whole. SetUp creates in/ only; the
// extractor has to make the cache root itself.
class Extraction : public ::testing::Test {
 protected:
  fs::path archive(const std::string& name) const { return dir_ / "in" / name; }
  fs::path root() const { return dir_ / "cache"; }
  void SetUp() override { fs::create_directories(dir_ / "in"); }

  // Only the archives and the cache folder's own files: nothing else appeared.
  void expectCacheHolds(const fs::path& cacheDir, const std::vector<std::string>& files) {
    // Builds the complete expected tree, folders with a trailing slash, and sorts it because the
    // lists are compared in order. It has room for one cache folder, so a test that fills several
    // must empty the root in between.
    std::vector<std::string> expected = {"cache/", "in/"};
    expected.push_back("cache/" + cacheDir.filename().string() + "/");
    expected.push_back("cache/" + cacheDir.filename().string() + "/" + da::kCompleteMarker);
    for (const std::string& f : files) expected.push_back("cache/" + cacheDir.filename().string() + "/" + f);
    for (const fs::path& a : inputs_) expected.push_back("in/" + a.filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tree(dir_.path()), expected);
  }
  // Notes an archive as an expected file of in/ and hands the path back, so that it can wrap the
  // expression that builds the path. Call it once for a path, or expectCacheHolds will expect the
  // file twice.
  fs::path keep(const fs::path& path) {
    inputs_.push_back(path);
    return path;
  }

  TempDir dir_;
  std::vector<fs::path> inputs_;
};

TEST_F(Extraction, ExtractsOnceThenReusesWithoutProgress) {
  const fs::path zipPath = keep(archive("game.zip"));
  archive_fixture::writeZip(zipPath, twoTrackGame());
  Calls first;
  const McdDiscArchiveExtraction a = extractMcdDiscArchive(zipPath.string(), root(), recorder(first));
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_TRUE(a.error.empty());
  const fs::path cacheDir = mcdDiscArchiveCacheDir(zipPath, root());
  EXPECT_EQ(fs::path(a.imagePath), cacheDir / "Game.cue");
  EXPECT_EQ(cacheDir.filename().string().size(), 40u);
  // The total is the unpacked size: 20 * 2352 + 4 * 2352 = 56,448 bytes plus the length of the
  // sheet.
  expectWellFormedProgress(first, 2352 * 20 + 2352 * 4 + kTwoTrackCue.size());
  EXPECT_EQ(readFile(cacheDir / "Game (Track 1).bin"), rawImage(20));
  expectCacheHolds(cacheDir, {"Game (Track 1).bin", "Game (Track 2).bin", "Game.cue"});

  // A file planted in the folder shows it is not written again.
  writeText(cacheDir / "marker", "");
  Calls second;
  const McdDiscArchiveExtraction b = extractMcdDiscArchive(zipPath.string(), root(), recorder(second));
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.imagePath, a.imagePath);
  // Reuse brings no report at all, not even (0, total), so a caller must not wait for one.
  EXPECT_TRUE(second.empty());
  EXPECT_TRUE(fs::exists(cacheDir / "marker"));

  McdDisc disc;
  ASSERT_TRUE(disc.load(a.imagePath, true));
  EXPECT_EQ(disc.tracks.size(), 2u);
}

TEST_F(Extraction, CacheKeyIsPathSizeAndNanosecondTime) {
  const fs::path zipPath = keep(archive("game.zip"));
  archive_fixture::writeZip(zipPath, twoTrackGame());
  // Sets a known modification time and leaves the access time alone (UTIME_OMIT). Seconds and
  // nanoseconds are joined in the key: 1700000000 and 123456789 give 1700000000123456789.
  const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, zipPath.c_str(), times, 0), 0);
  // By hand: the key text, hashed.
  const std::string key =
      zipPath.string() + "|" + std::to_string(fs::file_size(zipPath)) + "|1700000000123456789";
  Sha1 sha;
  sha.update({reinterpret_cast<const uint8_t*>(key.data()), key.size()});
  EXPECT_EQ(mcdDiscArchiveCacheDir(zipPath, root()), root() / sha.finish());
  // A missing archive has no size or time to build a key from, hence the empty path.
  EXPECT_TRUE(mcdDiscArchiveCacheDir(archive("missing.zip"), root()).empty());
  // Another spelling of the same file is another identity: no normalising.
  EXPECT_NE(mcdDiscArchiveCacheDir(dir_ / "in" / "." / "game.zip", root()),
            mcdDiscArchiveCacheDir(zipPath, root()));
}

TEST_F(Extraction, TouchedArchiveIsExtractedAgain) {
  const fs::path zipPath = keep(archive("game.zip"));
  archive_fixture::writeZip(zipPath, twoTrackGame());
  const McdDiscArchiveExtraction a = extractMcdDiscArchive(zipPath.string(), root(), {});
  ASSERT_TRUE(a.ok) << a.error;
  // The new time alone changes the key, though path, size and contents stay the same, so the
  // second extraction gets a folder of its own.
  fs::last_write_time(zipPath, fs::last_write_time(zipPath) + std::chrono::seconds(5));
  Calls calls;
  const McdDiscArchiveExtraction b = extractMcdDiscArchive(zipPath.string(), root(), recorder(calls));
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_NE(fs::path(b.imagePath).parent_path(), fs::path(a.imagePath).parent_path());
  EXPECT_FALSE(calls.empty());
  EXPECT_TRUE(fs::exists(a.imagePath));  // the old folder is the caller's to remove
}

TEST_F(Extraction, UnsafeEntryNamesAreSkipped) {
  // Five of these names are refused and their entries skipped, without failing the extraction, and
  // emptydir/ leaves no folder. What remains is 3 + 3 + 2048 = 2054 bytes; skipped entries are
  // left out of the progress total.
  const std::vector<Entry> entries = {
      {"../x.bin", Bytes(3, 1)},   {"/abs/x.bin", Bytes(3, 2)},  {"C:/x.bin", Bytes(3, 3)},
      {"a/../b.bin", Bytes(3, 4)}, {"a:b/c.bin", Bytes(3, 5)},   {"dir\\sub\\x.bin", Bytes(3, 6)},
      {"./a//b.bin", Bytes(3, 7)}, {"game.iso", Bytes(2048, 8)}, {"emptydir/", {}},
  };
  for (const char* name : {"hostile.zip", "hostile.7z"}) {
    SCOPED_TRACE(name);
    const fs::path path = keep(archive(name));
    if (fs::path(name).extension() == ".7z") {
      ASSERT_TRUE(archive_fixture::write7z(path, entries));
    } else {
      archive_fixture::writeZip(path, entries);
    }
    Calls calls;
    const McdDiscArchiveExtraction result = extractMcdDiscArchive(path.string(), root(), recorder(calls));
    ASSERT_TRUE(result.ok) << result.error;
    const fs::path cacheDir = mcdDiscArchiveCacheDir(path, root());
    EXPECT_EQ(fs::path(result.imagePath), cacheDir / "game.iso");
    expectWellFormedProgress(calls, 3 + 3 + 2048);
    expectCacheHolds(cacheDir, {"a/", "a/b.bin", "dir/", "dir/sub/", "dir/sub/x.bin", "game.iso"});
    EXPECT_EQ(readFile(cacheDir / "dir/sub/x.bin"), Bytes(3, 6));
    // The next archive has another key, and expectCacheHolds has room for a single cache folder.
    fs::remove_all(root());
  }
}

TEST_F(Extraction, NoImageLeavesNoFolder) {
  // skipped.zip does hold images, but under refused names, so none is left to open and it fails in
  // the same way as an archive without an image.
  const std::pair<const char*, std::vector<Entry>> cases[] = {
      {"skipped.zip", {{"../game.iso", Bytes(10, 1)}, {"/game.cue", Bytes(10, 1)}}},
      {"noimage.zip", {{"track.bin", Bytes(10, 1)}, {"readme.txt", Bytes(10, 1)}}},
      {"noimage.7z", {{"track.bin", Bytes(10, 1)}}},
      {"empty.zip", {}},
  };
  for (const auto& [name, entries] : cases) {
    const fs::path path = archive(name);
    if (fs::path(name).extension() == ".7z") {
      ASSERT_TRUE(archive_fixture::write7z(path, entries));
    } else {
      archive_fixture::writeZip(path, entries);
    }
    const McdDiscArchiveExtraction result = extractMcdDiscArchive(path.string(), root(), {});
    EXPECT_FALSE(result.ok) << name;
    EXPECT_TRUE(result.imagePath.empty());
    EXPECT_EQ(result.error, "no cue sheet, chd, or iso image inside disc archive: " + path.string());
    EXPECT_TRUE(fs::is_empty(root())) << name;
  }
}

TEST_F(Extraction, ImageChoiceAndTheCueSheetWarning) {
  const fs::path sheets = archive("sheets.zip");
  // A cue sheet is preferred to a chd, and among sheets the first in path order wins: a.cue,
  // c.cue, then sub/b.cue, which the warning prints without its folder.
  archive_fixture::writeZip(sheets,
                            {text("sub/b.cue", ""), text("a.cue", ""), text("c.cue", ""), {"d.chd", {}}});
  testing::internal::CaptureStdout();
  const McdDiscArchiveExtraction a = extractMcdDiscArchive(sheets.string(), root(), {});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: disc archive holds 3 cue sheets; opening a.cue (others: c.cue b.cue)\n");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(fs::path(a.imagePath).filename(), "a.cue");

  const fs::path images = archive("images.7z");
  // A chd is preferred to an iso, although a.iso sorts before z/b.CHD.
  ASSERT_TRUE(archive_fixture::write7z(images, {{"a.iso", Bytes(8, 1)}, {"z/b.CHD", Bytes(8, 2)}}));
  const McdDiscArchiveExtraction b = extractMcdDiscArchive(images.string(), root(), {});
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(fs::path(b.imagePath).filename(), "b.CHD");
}

TEST_F(Extraction, FailuresNameTheirPath) {
  const fs::path bad = keep(archive("bad.zip"));
  // a.bin is intact and comes first, so the failure strikes when one file has already been
  // unpacked, and that file has to go too.
  archive_fixture::writeZip(bad, {{"a.bin", Bytes(5000, 1)}, {"game.iso", Bytes(4096, 2)}},
                            {.deflate = true, .badCrcEntry = "game.iso"});
  const fs::path stored = keep(archive("bad-stored.zip"));
  archive_fixture::writeZip(stored, {{"game.iso", Bytes(4096, 2)}},
                            {.deflate = false, .badCrcEntry = "game.iso"});
  const fs::path notZip = keep(archive("plain.zip"));
  // Carries the signature of a ZIP end record but is only 21 bytes long, one fewer than the
  // shortest end record.
  writeText(notZip, "PK\x05\x06 but no directory");
  const fs::path not7z = keep(archive("plain.7z"));
  writeText(not7z, "7z? no");
  fs::create_directory(archive("folder.zip"));
  keep(archive("folder.zip"));

  struct Case {
    fs::path path;
    std::string error;
  };
  const Case cases[] = {
      {bad, "could not extract 'game.iso' from " + bad.string()},
      {stored, "could not extract 'game.iso' from " + stored.string()},
      {notZip, "malformed zip disc archive: " + notZip.string() + " (no ZIP end record)"},
      {not7z, "malformed 7z disc archive: " + not7z.string()},
      {archive("missing.zip"), "disc archive not found: " + archive("missing.zip").string()},
      {archive("folder.zip"), "disc archive not found: " + archive("folder.zip").string()},
  };
  for (const Case& c : cases) {
    const McdDiscArchiveExtraction result = extractMcdDiscArchive(c.path.string(), root(), {});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
    EXPECT_TRUE(result.imagePath.empty());
    // Neither the staging folder nor a cache folder stays behind.
    if (fs::exists(root())) {
      EXPECT_TRUE(fs::is_empty(root())) << c.path;
    }
  }
  // A plain file in place of the cache root makes creating the staging folder fail. This archive
  // also has a bad checksum, yet the error is about the folder, so the folder comes before the
  // unpacking.
  writeText(dir_ / "file-root", "");
  const McdDiscArchiveExtraction r = extractMcdDiscArchive(bad.string(), dir_ / "file-root", {});
  EXPECT_EQ(r.error, "could not create disc cache directory: " +
                         mcdDiscArchiveCacheDir(bad, dir_ / "file-root").string() + ".partial");
}

TEST_F(Extraction, LeftoverStagingFolderIsRemovedFirst) {
  const fs::path zipPath = keep(archive("game.zip"));
  archive_fixture::writeZip(zipPath, {{"game.iso", Bytes(2048, 1)}});
  const fs::path cacheDir = mcdDiscArchiveCacheDir(zipPath, root());
  // stale.cue would be preferred to game.iso, so a staging folder filled without being emptied
  // first would lead to the wrong image.
  fs::create_directories(cacheDir.string() + ".partial/old");
  writeText(cacheDir.string() + ".partial/stale.cue", "FILE x.bin BINARY\n");
  const McdDiscArchiveExtraction result = extractMcdDiscArchive(zipPath.string(), root(), {});
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(fs::path(result.imagePath), cacheDir / "game.iso");
  expectCacheHolds(cacheDir, {"game.iso"});
}

// A small ZIP whose 64 central records all name one deflated member: each
// is refused before anything is inflated, in well under a second.
TEST_F(Extraction, RecordsSharingOneMemberAreRefused) {
  Bytes one = archive_fixture::zip({{"game.iso", Bytes(1u << 20, 0)}});
  // The single central record sits between the member and the end record.
  const size_t endAt = one.size() - 22;
  const size_t centralAt = size_t(one[endAt + 16]) | size_t(one[endAt + 17]) << 8 |
                           size_t(one[endAt + 18]) << 16 | size_t(one[endAt + 19]) << 24;
  const Bytes record(one.begin() + long(centralAt), one.begin() + long(endAt));
  Bytes bomb(one.begin(), one.begin() + long(centralAt));
  std::vector<Bytes> names;
  for (int i = 0; i < 64; ++i) {
    // The copy keeps the record's sizes and its pointer to the one local header. Only the name at
    // offset 46 changes, and as it stays 8 characters long no length field needs an update.
    Bytes copy = record;
    const std::string name = "d" + std::to_string(100 + i) + ".iso";  // as long as "game.iso"
    std::memcpy(copy.data() + 46, name.data(), name.size());
    bomb.insert(bomb.end(), copy.begin(), copy.end());
  }
  Bytes end(one.begin() + long(endAt), one.end());
  // Offsets 8 and 10 hold the entry count, for this disk and in total, and offset 12 the size of
  // the directory in four bytes, low byte first. They have to agree with the 64 records, or the
  // archive could be refused for another reason than the shared bytes. The directory still starts
  // at the same place.
  end[8] = end[10] = 64;
  const uint32_t size = uint32_t(record.size() * 64);
  for (int i = 0; i < 4; ++i) end[size_t(12 + i)] = uint8_t(size >> (8 * i));
  bomb.insert(bomb.end(), end.begin(), end.end());
  const fs::path zipPath = keep(archive("bomb.zip"));
  writeFile(zipPath, bomb);
  Calls calls;
  McdDiscArchiveExtraction result;
  zudarodi::test::expectQuick(
      "refused 64 records of one member",
      [&] { result = extractMcdDiscArchive(zipPath.string(), root(), recorder(calls)); }, true);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error,
            "malformed zip disc archive: " + zipPath.string() + " (two of its entries share the same bytes)");
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(!fs::exists(root()) || fs::is_empty(root()));
  EXPECT_FALSE(mcdArchiveHoldsCartRom(zipPath.string()));
}

// What the directory claims must fit in the cache folder's free space: a
// member claiming just under 4 GiB is refused, named with its size, before
// a byte is written.
TEST_F(Extraction, MembersLargerThanTheFreeSpaceAreRefusedFirst) {
  Bytes lying = archive_fixture::zip({{"game.cue", Bytes(10, 'x')}, {"game.bin", Bytes(4096, 0)}});
  // The central record of game.bin claims 0xFFFFFFF0 bytes.
  const size_t endAt = lying.size() - 22;
  // Two of the four offset bytes are enough, since this archive is far smaller than 64 KiB.
  const size_t centralAt = size_t(lying[endAt + 16]) | size_t(lying[endAt + 17]) << 8;
  const std::string name = "game.bin";
  // Starts at the central directory, or it would stop at the same name in the member's local
  // header.
  const auto at = std::search(lying.begin() + long(centralAt), lying.end(), name.begin(), name.end());
  ASSERT_NE(at, lying.end());
  // In a central record the name is at offset 46 and the unpacked size at 24, so the field lies 46
  // back and 24 on from the name.
  const size_t sizeField = size_t(at - lying.begin()) - 46 + 24;
  // Writes F0 FF FF FF, low byte first: 0xFFFFFFF0 = 4,294,967,280. The 10 bytes of game.cue make
  // it the 4,294,967,290 of the message.
  for (int i = 0; i < 4; ++i) lying[sizeField + size_t(i)] = 0xF0 | (i ? 0xFF : 0);
  const fs::path zipPath = keep(archive("lying.zip"));
  writeFile(zipPath, lying);
  // Takes the place of the real free space, so the outcome does not depend on the machine's disk.
  // The hook is shared by the whole process and has to be put back right after the call, or later
  // tests would run under this limit.
  da::mcdDiscArchiveTestHooks().freeBytes = uint64_t(1) << 30;
  Calls calls;
  McdDiscArchiveExtraction result;
  zudarodi::test::expectQuick(
      "refused a 4 GiB member",
      [&] { result = extractMcdDiscArchive(zipPath.string(), root(), recorder(calls)); }, true);
  da::mcdDiscArchiveTestHooks().freeBytes = UINT64_MAX;
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error,
            "disc archive " + zipPath.string() +
                " unpacks to 4294967290 bytes (its largest member 'game.bin' is 4294967280 bytes), "
                "more than the 1073741824 bytes free in " +
                root().string());
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(fs::is_empty(root()));
}

// Only a folder the cache finished counts: a link under the archive's key
// (which would mount a disc from elsewhere) and a folder without the
// marker are replaced by a fresh extraction; leftover staging folders of
// other archives go too.
TEST_F(Extraction, OnlyAFolderTheCacheFinishedIsReused) {
  const fs::path zipPath = keep(archive("game.zip"));
  archive_fixture::writeZip(zipPath, {{"game.iso", Bytes(2048, 1)}});
  const fs::path cacheDir = mcdDiscArchiveCacheDir(zipPath, root());
  fs::create_directories(dir_ / "elsewhere");
  writeFile(dir_ / "elsewhere" / "evil.iso", Bytes(2048, 9));
  fs::create_directories(root());
  // The link stands where the cache folder belongs. It has to be removed as a link: the check on
  // evil.iso further down shows that the folder it leads to keeps its contents.
  fs::create_directory_symlink(dir_ / "elsewhere", cacheDir);
  const std::string stale = (root() / std::string(40, 'a')).string() + ".partial";
  fs::create_directories(stale);
  McdDiscArchiveExtraction result = extractMcdDiscArchive(zipPath.string(), root(), {});
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(fs::path(result.imagePath), cacheDir / "game.iso");
  EXPECT_FALSE(fs::is_symlink(cacheDir));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(readFile(dir_ / "elsewhere" / "evil.iso"), Bytes(2048, 9));

  // A folder without the marker (a copy, an older version) is extracted again.
  fs::remove(cacheDir / da::kCompleteMarker);
  // The changed contents tell a fresh extraction from a reuse, as the bytes of 7 would still be
  // there if the folder had been taken as it is.
  writeFile(cacheDir / "game.iso", Bytes(2048, 7));
  Calls calls;
  result = extractMcdDiscArchive(zipPath.string(), root(), recorder(calls));
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_FALSE(calls.empty());
  EXPECT_EQ(readFile(cacheDir / "game.iso"), Bytes(2048, 1));
}

// Another program's extraction in progress (its staging folder, its lock
// held) survives the sweep before a later extraction, which still removes
// what programs that are gone left; an extraction of the same archive waits
// for that lock (a cancel ends the wait) and, the other program gone without
// finishing, extracts the archive afresh.
TEST_F(Extraction, AnExtractionInProgressIsLeftAloneAndWaitedFor) {
  const fs::path busy = keep(archive("busy.zip"));
  archive_fixture::writeZip(busy, {{"busy.iso", Bytes(2048, 3)}});
  const fs::path other = keep(archive("other.zip"));
  archive_fixture::writeZip(other, {{"other.iso", Bytes(2048, 4)}});
  const fs::path busyDir = mcdDiscArchiveCacheDir(busy, root());
  const fs::path busyStaging = busyDir.string() + ".partial", busyLock = busyDir.string() + ".lock";
  writeFile(busyStaging / "busy.iso", Bytes(1000, 3));  // half written
  // Plays the other program from within this process, so the lock has to keep out a second holder
  // in the same process too. A lock owned by the process as a whole would not make the extractions
  // below wait.
  RunLock running;
  ASSERT_EQ(running.take(busyLock, true), RunLock::State::Taken);
  // Left by programs that are gone: without a lock, with a lock nobody holds,
  // with a lock that is a link (to the held one), a lock alone.
  const std::string gone[] = {
      (root() / std::string(40, 'a')).string(), (root() / std::string(40, 'b')).string(),
      (root() / std::string(40, 'c')).string(), (root() / std::string(40, 'd')).string()};
  fs::create_directories(gone[0] + ".partial");
  writeText(gone[1] + ".partial/x.bin", "");
  writeText(gone[1] + ".lock", "");
  fs::create_directories(gone[2] + ".partial");
  // If the link were followed, this lock would look held and keep its staging folder alive.
  fs::create_symlink(busyLock, gone[2] + ".lock");
  writeText(gone[3] + ".lock", "");

  const McdDiscArchiveExtraction beside = extractMcdDiscArchive(other.string(), root(), {});
  ASSERT_TRUE(beside.ok) << beside.error;
  EXPECT_EQ(readFile(busyStaging / "busy.iso"), Bytes(1000, 3));
  EXPECT_TRUE(running.holds(busyLock));
  for (const std::string& g : gone) {
    // symlink_status looks at the link itself; a check that follows links would ask about the held
    // lock instead.
    EXPECT_FALSE(fs::exists(fs::symlink_status(g + ".partial"))) << g;
    EXPECT_FALSE(fs::exists(fs::symlink_status(g + ".lock"))) << g;
  }

  std::atomic<bool> cancel{false};
  McdDiscArchiveExtraction waited;
  std::thread cancelled([&] { waited = extractMcdDiscArchive(busy.string(), root(), {}, &cancel); });
  // Gives the thread time to reach the lock, so that the cancel meets it while it waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  cancel.store(true);
  cancelled.join();
  EXPECT_FALSE(waited.ok);
  EXPECT_TRUE(waited.cancelled);
  EXPECT_EQ(waited.error, da::kCancelledError);
  // A cancelled waiter must leave the staging folder alone, as it belongs to the holder of the
  // lock.
  EXPECT_EQ(readFile(busyStaging / "busy.iso"), Bytes(1000, 3));

  Calls calls;
  // Atomic because it is read while the thread still runs; waited and calls are read after the
  // join.
  std::atomic<bool> done{false};
  std::thread later([&] {
    waited = extractMcdDiscArchive(busy.string(), root(), recorder(calls));
    done.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done.load()) << "it did not wait for the lock";
  running.release();  // ended without a word, its staging folder left
  later.join();
  ASSERT_TRUE(waited.ok) << waited.error;
  expectWellFormedProgress(calls, 2048);
  EXPECT_EQ(readFile(busyDir / "busy.iso"), Bytes(2048, 3));
  EXPECT_FALSE(fs::exists(busyStaging));
  EXPECT_FALSE(fs::exists(busyLock));
}

TEST_F(Extraction, ProgressOfCommandLineArchives) {
  DISC_REQUIRE_TOOL("zip");
  DISC_REQUIRE_TOOL("7zz");
  const fs::path src = dir_ / "src";
  fs::create_directories(src / "tracks");
  uint64_t total = 0;
  for (int i = 0; i < 5; ++i) {
    Bytes data = rawImage(300 + 50 * i);
    total += data.size();
    writeFile(src / "tracks" / ("t" + std::to_string(i) + ".bin"), data);
  }
  writeText(src / "disc.cue", "FILE tracks/t0.bin BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  total += fs::file_size(src / "disc.cue");
  // A solid 7z packs its files into one compressed stream and a nonsolid one packs them apart; the
  // reported totals have to come out the same for both and for the two kinds of zip.
  const std::pair<const char*, std::string> archives[] = {
      {"deflated.zip", "zip -q -r"},
      {"stored.zip", "zip -q -0 -r"},
      {"solid.7z", "7zz a -bd -ms=on"},
      {"nonsolid.7z", "7zz a -bd -ms=off"},
  };
  for (const auto& [name, command] : archives) {
    SCOPED_TRACE(name);
    const fs::path path = keep(archive(name));
    // Running inside src keeps the entry names relative, so they match the tracks/t0.bin that the
    // sheet names.
    ASSERT_TRUE(run("cd " + quoted(src) + " && " + command + " " + quoted(path) + " disc.cue tracks"));
    Calls calls;
    const McdDiscArchiveExtraction result = extractMcdDiscArchive(path.string(), root(), recorder(calls));
    ASSERT_TRUE(result.ok) << result.error;
    expectWellFormedProgress(calls, total);
    // Progress inside entries, not only between them.
    EXPECT_GT(calls.size(), 2u + 6u);
    EXPECT_EQ(readFile(fs::path(result.imagePath).parent_path() / "tracks/t4.bin"), rawImage(500));
    McdDisc disc;
    EXPECT_TRUE(disc.load(result.imagePath, true));
  }
}

// The user cancels once the first bytes of the big track are written: the
// extraction stops inside that member (no report reaches the total), fails as
// cancelled and leaves no cache folder, staging folder or partial file.
TEST_F(Extraction, ACancelStopsInsideAMemberAndLeavesNothing) {
  // The big track comes last and is 8 MiB long, so much is left to write when the first report
  // past bigStart sets the flag.
  const std::vector<Entry> game = {text("Game.cue", kTwoTrackCue),
                                   {"Game (Track 1).bin", rawImage(20)},
                                   {"Game (Track 2).bin", Bytes(8u << 20, 7)}};
  const fs::path zipPath = keep(archive("game.zip"));
  archive_fixture::writeZip(zipPath, game);
  const fs::path sevenPath = keep(archive("game.7z"));
  ASSERT_TRUE(archive_fixture::write7z(sevenPath, game));
  for (const fs::path& path : {zipPath, sevenPath}) {
    SCOPED_TRACE(path.filename().string());
    std::atomic<bool> cancel{false};
    Calls calls;
    // The size of the two members ahead of the big one; a count above it means that bytes of the
    // big one are written.
    const uint64_t bigStart = kTwoTrackCue.size() + rawImage(20).size();
    const McdDiscArchiveExtraction result = extractMcdDiscArchive(
        path.string(), root(),
        [&](uint64_t done, uint64_t total) {
          calls.emplace_back(done, total);
          if (done > bigStart) cancel.store(true);
        },
        &cancel);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.error, da::kCancelledError);
    ASSERT_FALSE(calls.empty());
    EXPECT_LT(calls.back().first, calls.back().second) << "stopped before the end";
    EXPECT_EQ(tree(dir_.path()), (std::vector<std::string>{"cache/", "in/", "in/game.7z", "in/game.zip"}));
  }
  // Without a cancel the same archive extracts whole.
  const McdDiscArchiveExtraction whole = extractMcdDiscArchive(zipPath.string(), root(), {});
  // Also shows that the cancelled run left nothing, such as a held lock, in the way of the next
  // one.
  EXPECT_TRUE(whole.ok) << whole.error;
  EXPECT_FALSE(whole.cancelled);
}

TEST_F(Extraction, ExtractedCueSheetStaysConfined) {
  const fs::path zipPath = keep(archive("escape.zip"));
  // Extraction does not look at where FILE lines lead, so this archive unpacks without error.
  // Confinement is up to the load, which is why an extracted sheet has to be loaded with the
  // second argument true.
  archive_fixture::writeZip(zipPath, {text("disc.cue",
                                           "FILE \"../outside.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
                                           "    INDEX 01 00:00:00\n")});
  const McdDiscArchiveExtraction result = extractMcdDiscArchive(zipPath.string(), root(), {});
  ASSERT_TRUE(result.ok) << result.error;
  // Seen from the cache folder, ../outside.bin is this file in the cache root. As it holds whole
  // raw sectors, confinement is the only thing that can stop the load.
  writeFile(root() / "outside.bin", rawImage(10));
  McdDisc disc;
  EXPECT_TRUE(disc.load(result.imagePath, false));  // the file is there to be found
  McdDisc confined;
  EXPECT_FALSE(confined.load(result.imagePath, true));
}

// The tests run beside an extraction on another thread (the shell's worker):
// run under ThreadSanitizer this checks the 7z reader's shared setup.
TEST_F(Extraction, TestsRunBesideAWorkerExtraction) {
  std::vector<Entry> big = {text("disc.cue", kTwoTrackCue)};
  for (int i = 0; i < 6; ++i) big.push_back({"track" + std::to_string(i) + ".bin", rawImage(200)});
  const fs::path worked = archive("worked.7z");
  ASSERT_TRUE(archive_fixture::write7z(worked, big));
  const fs::path other = archive("other.7z");
  ASSERT_TRUE(archive_fixture::write7z(other, twoTrackGame()));
  const fs::path rom = archive("rom.7z");
  ASSERT_TRUE(archive_fixture::write7z(rom, {{"game.md", Bytes(1024, 1)}}));

  // Written by the worker and read only after join(), so the test adds no race of its own.
  McdDiscArchiveExtraction result;
  std::thread worker([&] { result = extractMcdDiscArchive(worked.string(), root(), {}); });
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(isDiscMediaPath(other.string()));
    EXPECT_FALSE(mcdArchiveHoldsCartRom(other.string()));
    EXPECT_FALSE(isDiscMediaPath(rom.string()));
    EXPECT_TRUE(mcdArchiveHoldsCartRom(rom.string()));
  }
  worker.join();
  EXPECT_TRUE(result.ok) << result.error;
}

// Damaged archives through every function: each refused with its text or
// answered false, and nothing written anywhere but the cache root.
TEST_F(Extraction, DamagedArchivesAreRefusedCleanly) {
  std::vector<Entry> entries = twoTrackGame();
  entries.push_back({"bonus.bin", Bytes(3000, 9)});
  const Bytes zipBytes = archive_fixture::zip(entries);
  const fs::path seven = dir_ / "source.7z";
  ASSERT_TRUE(archive_fixture::write7z(seven, entries));
  const Bytes sevenBytes = readFile(seven);
  fs::remove(seven);

  const std::string prefixes[] = {"could not read disc archive: ", "malformed zip disc archive: ",
                                  "malformed 7z disc archive: ", "could not extract '",
                                  "no cue sheet, chd, or iso image inside disc archive: "};
  int refused = 0;
  int cases = 0;
  for (const auto& [name, good] : {std::pair{"damaged.zip", zipBytes}, std::pair{"damaged.7z", sevenBytes}}) {
    std::vector<Bytes> variants;
    // 21 bytes is less than a ZIP end record, and size - 22 takes off exactly that record.
    for (size_t cut : {size_t(0), size_t(1), size_t(21), good.size() / 3, good.size() / 2, good.size() - 22,
                       good.size() - 1})
      variants.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(cut));
    // The step gives at most 61 flips whatever the size: for 6,100 bytes it is 101, which hits 0,
    // 101 and so on up to 6,060.
    for (size_t at = 0; at < good.size(); at += 1 + good.size() / 61) {
      Bytes flipped = good;
      flipped[at] ^= uint8_t(1u << (at % 8));
      variants.push_back(flipped);
    }
    for (const Bytes& bytes : variants) {
      ++cases;
      const fs::path path = archive(name);
      writeFile(path, bytes);
      isDiscMediaPath(path.string());
      mcdArchiveHoldsCartRom(path.string());
      const McdDiscArchiveExtraction result = extractMcdDiscArchive(path.string(), root(), {});
      // Success is allowed, since a flip can land on a byte that does not matter, such as a
      // timestamp; the image must then really be there.
      if (result.ok) {
        EXPECT_TRUE(fs::exists(result.imagePath));
      } else {
        ++refused;
        EXPECT_TRUE(result.imagePath.empty());
        EXPECT_TRUE(std::any_of(std::begin(prefixes), std::end(prefixes), [&](const std::string& p) {
          return result.error.rfind(p, 0) == 0;
        })) << result.error;
      }
      for (const std::string& p : tree(dir_.path())) {
        EXPECT_TRUE(p == "in/" || p.rfind("in/damaged.", 0) == 0 || p.rfind("cache/", 0) == 0)
            << "written outside the cache root: " << p;
        EXPECT_EQ(p.find(".partial"), std::string::npos) << p;
      }
      // The variants share one path, and the flipped ones also one size, so only the time can set
      // their keys apart. Without a fresh root a variant could be answered from the folder of the
      // one before.
      fs::remove_all(root());
    }
  }
  // Keeps the test from passing when hardly any of the variants was really broken.
  EXPECT_GT(refused, cases / 2);
}

}  // namespace
