#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/hostile_inputs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "ui/app_ui.h"

namespace {

namespace fs = std::filesystem;
using zudarodi::test::TempDir;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

using zudarodi::test::writeFile;

int lineCount(const std::string& text) {
  return int(std::count(text.begin(), text.end(), '\n'));
}

struct Recents {
  TempDir dir;
  AppUI ui;
  Recents() { ui.recentMedia.recentRomsFolder = dir.path(); }
  fs::path file() const { return dir / "recent_roms.txt"; }
  std::string game(const std::string& name) {
    writeFile(dir / name, "rom");
    return fs::canonical(dir / name).string();
  }
  // A fresh interface reading the same file.
  std::vector<AppUI::RecentRom> reload() {
    AppUI other;
    other.recentMedia.recentRomsFolder = dir.path();
    other.loadRecentRoms();
    EXPECT_TRUE(other.recentMedia.recentPreviewsStale);
    return other.recentMedia.recentRoms;
  }
};

TEST(RecentMedia, LaunchesKeepOneEntryPerIdentityNewestFirst) {
  Recents r;
  const std::string a = r.game("a.bin"), b = r.game("b.bin");
  r.ui.addRecentRom({a, AppUI::RecentPlain, "", 0, false, ""});
  r.ui.setRecentRomAutoState({a, AppUI::RecentPlain, "", 0, false, ""}, "/states/a.0.state");
  r.ui.addRecentRom({b, AppUI::RecentPlain, "", 0, false, ""});
  r.ui.addRecentRom({a, AppUI::RecentPlain, "", 0, false, ""});
  ASSERT_EQ(r.ui.recentMedia.recentRoms.size(), 2u);
  EXPECT_EQ(r.ui.recentMedia.recentRoms[0].path, a);
  EXPECT_EQ(r.ui.recentMedia.recentRoms[0].title, "a.bin");
  EXPECT_EQ(r.ui.recentMedia.recentRoms[0].autoStatePath, "/states/a.0.state");
  // The same ROM with a RAM cart is another session.
  r.ui.addRecentRom({a, AppUI::RecentCartridgeWithMegaCd, "", 128, false, ""});
  ASSERT_EQ(r.ui.recentMedia.recentRoms.size(), 3u);
  EXPECT_EQ(r.ui.recentMedia.recentRoms[0].ramCartKiB, 128);
  EXPECT_TRUE(r.ui.recentMedia.recentRoms[0].autoStatePath.empty());
  // A path given through a link is the same entry.
  fs::create_symlink(a, r.dir / "link.bin");
  r.ui.addRecentRom({(r.dir / "link.bin").string(), AppUI::RecentPlain, "", 0, false, ""});
  EXPECT_EQ(r.ui.recentMedia.recentRoms.size(), 3u);
  EXPECT_EQ(r.ui.recentMedia.recentRoms[0].path, a);
  // Sixteen launches: the oldest goes and the file holds fifteen lines.
  for (int i = 0; i < 16; ++i)
    r.ui.addRecentRom({r.game("g" + std::to_string(i) + ".bin"), 0, "", 0, false, ""});
  EXPECT_EQ(r.ui.recentMedia.recentRoms.size(), 15u);
  EXPECT_EQ(r.ui.recentMedia.recentRoms[0].title, "g15.bin");
  EXPECT_EQ(r.ui.recentMedia.recentRoms[14].title, "g1.bin");
  EXPECT_EQ(lineCount(readText(r.file())), 15);
}

// Two programs on one folder, each running its own game, both started
// before either launched: whichever quits first, the file keeps both
// entries with their Auto states, newest launch first.
TEST(RecentMedia, TwoProgramsOnOneFolderKeepEachOthersEntries) {
  for (const bool firstQuitsFirst : {true, false}) {
    SCOPED_TRACE(firstQuitsFirst ? "the first to launch quits first" : "the second quits first");
    Recents r;
    const SessionMedia a{r.game("a.bin"), 0, "", 0, false, ""}, b{r.game("b.bin"), 0, "", 0, false, ""};
    AppUI& one = r.ui;
    AppUI two;
    two.recentMedia.recentRomsFolder = r.dir.path();
    one.loadRecentRoms();
    two.loadRecentRoms();
    one.addRecentRom(a);
    two.addRecentRom(b);
    auto quitOne = [&] { one.setRecentRomAutoState(a, "/states/a.auto"); };
    auto quitTwo = [&] { two.setRecentRomAutoState(b, "/states/b.auto"); };
    if (firstQuitsFirst) {
      quitOne();
      quitTwo();
    } else {
      quitTwo();
      quitOne();
    }
    const auto loaded = r.reload();
    ASSERT_EQ(loaded.size(), 2u) << readText(r.file());
    EXPECT_EQ(loaded[0].path, b.path);
    EXPECT_EQ(loaded[0].autoStatePath, "/states/b.auto");
    EXPECT_EQ(loaded[1].path, a.path);
    EXPECT_EQ(loaded[1].autoStatePath, "/states/a.auto");
    // The last to write shows what it wrote.
    const AppUI& last = firstQuitsFirst ? two : one;
    ASSERT_EQ(last.recentMedia.recentRoms.size(), 2u);
    EXPECT_EQ(last.recentMedia.recentRoms[1].autoStatePath, "/states/a.auto");
  }
}

// A write applies this run's changes since its last write over the file as
// it is now: the rest of the file is kept as written, however the program
// last saw it.
TEST(RecentMedia, AWriteChangesOnlyThisRunsEntriesInTheFile) {
  Recents r;
  const SessionMedia a{r.game("a.bin"), 0, "", 0, false, ""}, x{r.game("x.bin"), 0, "", 0, false, ""};
  const std::string y = r.game("y.bin");
  auto line = [](const std::string& path, const std::string& state) {
    return "\"" + path + "\" \"" + state + "\" 0 \"\" 0 0 \"\"\n";
  };
  writeFile(r.file(), line(x.path, "/s/x.1"));
  r.ui.loadRecentRoms();
  // Another program launched y and left x with a newer state.
  writeFile(r.file(), line(y, "/s/y") + line(x.path, "/s/x.2"));
  r.ui.addRecentRom(a);
  EXPECT_EQ(readText(r.file()), line(a.path, "") + line(y, "/s/y") + line(x.path, "/s/x.2"));
  ASSERT_EQ(r.ui.recentMedia.recentRoms.size(), 3u);
  EXPECT_EQ(r.ui.recentMedia.recentRoms[1].title, "y.bin");
  // A launch of x moves the file's entry, with the file's state.
  r.ui.addRecentRom(x);
  EXPECT_EQ(readText(r.file()), line(x.path, "/s/x.2") + line(a.path, "") + line(y, "/s/y"));
  // Fifteen others' entries in the file: a launch keeps the list's limit.
  std::string full;
  for (int i = 0; i < 15; ++i) full += line("/m/g" + std::to_string(i) + ".bin", "");
  writeFile(r.file(), full);
  r.ui.setRecentRomAutoState(a, "/s/a");
  const auto loaded = r.reload();
  ASSERT_EQ(loaded.size(), 15u);
  EXPECT_EQ(loaded[0].path, a.path);
  EXPECT_EQ(loaded[0].autoStatePath, "/s/a");
  EXPECT_EQ(loaded[14].path, "/m/g13.bin");
  // The file removed since: only this run's new change is written.
  fs::remove(r.file());
  r.ui.addRecentRom(x);
  EXPECT_EQ(readText(r.file()), line(x.path, ""));
}

// A line the format does not allow makes the file untrustworthy: the
// program's own list replaces it, as a write always did.
TEST(RecentMedia, AFileWithABadLineIsWrittenOverWithTheProgramsOwnList) {
  Recents r;
  const SessionMedia a{r.game("a.bin"), 0, "", 0, false, ""};
  r.ui.addRecentRom(a);
  writeFile(r.file(), "\"/m/other.bin\" \"\" 0 \"\" 0 0 \"\"\nnot a list\n");
  r.ui.setRecentRomAutoState(a, "/s/a");
  EXPECT_EQ(readText(r.file()), "\"" + a.path + "\" \"/s/a\" 0 \"\" 0 0 \"\"\n");
}

TEST(RecentMedia, LinesAreCheckedFieldByField) {
  const struct {
    const char* line;
    bool kept;
  } cases[] = {
      {R"("/m/a.bin" "" 0 "" 0 0 "")", true},
      {R"("/m/a.bin" "/s/a.state" 1 "/m/b.bin" 0 0 "")", true},
      {R"("/m/a.bin" "" 2 "/m/d.cue" 512 1 "/bios")", true},
      {R"("/m/a.bin" "" 0 "" 0 0 "")"
       "   ",
       true},
      {"\"/m/a.bin\" \"\" 0 \"\" 0 0 \"\"\t", true},
      {"\"/m/a.bin\" \"\" 0 \"\" 0 0 \"\"\r", true},
      {R"(/m/a.bin "" 0 "" 0 0 "")", true},  // a bare word reads as one field
      {R"("/m/a.bin" "" 0 "" 384 0 "")", false},
      {R"("/m/a.bin" "" 3 "" 0 0 "")", false},
      {R"("/m/a.bin" "" -1 "" 0 0 "")", false},
      {R"("/m/a.bin" "" 0 "" 0 2 "")", false},
      {R"("/m/a.bin" "" 0 "" 0 0 "" extra)", false},
      {R"("/m/a.bin" "" 0 "" 0 0)", false},
      {R"("/m/a.bin" "" x "" 0 0 "")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Recents r;
    writeFile(r.file(), std::string(c.line) + "\n");
    EXPECT_EQ(r.reload().size(), c.kept ? 1u : 0u);
  }
}

TEST(RecentMedia, QuotedPathsRoundTrip) {
  Recents r;
  const std::string odd = "/no such/dir \"quoted\"/back\\slash.bin";
  r.ui.addRecentRom({odd, AppUI::RecentLockOnPair, "/no such/up\\per.bin", 0, false, ""});
  r.ui.setRecentRomAutoState({odd, AppUI::RecentLockOnPair, "/no such/up\\per.bin", 0, false, ""},
                             "C:\\states\\\"a\".state");
  EXPECT_EQ(
      readText(r.file()),
      R"("/no such/dir \"quoted\"/back\\slash.bin" "C:\\states\\\"a\".state" 1 "/no such/up\\per.bin" 0 0 "")"
      "\n");
  const auto loaded = r.reload();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].path, odd);
  EXPECT_EQ(loaded[0].autoStatePath, "C:\\states\\\"a\".state");
  EXPECT_EQ(loaded[0].secondPath, "/no such/up\\per.bin");
  EXPECT_EQ(loaded[0].title, "back\\slash.bin");
  EXPECT_EQ(loaded[0].previewState, -1);
}

TEST(RecentMedia, AtMostFifteenLinesAreReadAndTheRestIsDropped) {
  Recents r;
  std::string text;
  for (int i = 0; i < 20; ++i) text += "\"/m/g" + std::to_string(i) + ".bin\" \"\" 0 \"\" 0 0 \"\"\n";
  writeFile(r.file(), text);
  const auto loaded = r.reload();
  ASSERT_EQ(loaded.size(), 15u);
  EXPECT_EQ(loaded[14].path, "/m/g14.bin");
  EXPECT_EQ(lineCount(readText(r.file())), 15);
  // Exactly fifteen lines: nothing follows, the file is left as it is.
  const auto before = fs::last_write_time(r.file());
  r.reload();
  EXPECT_EQ(fs::last_write_time(r.file()), before);
  // A line repeated (same identity) loads once.
  writeFile(r.file(), "\"/m/x.bin\" \"\" 0 \"\" 0 0 \"\"\n\"/m/x.bin\" \"/s/x\" 0 \"\" 0 0 \"\"\n");
  ASSERT_EQ(r.reload().size(), 1u);
  // Rejected and duplicate lines count toward the fifteen.
  writeFile(r.file(), std::string(14, '\n') +
                          "\"/m/late.bin\" \"\" 0 \"\" 0 0 \"\"\n\"/m/later.bin\" \"\" 0 \"\" 0 0 \"\"\n");
  const auto late = r.reload();
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].path, "/m/late.bin");
}

TEST(RecentMedia, AnAutoStateForAnUnknownSessionAddsItAtTheFront) {
  Recents r;
  const std::string a = r.game("a.bin"), b = r.game("b.bin");
  r.ui.addRecentRom({a, 0, "", 0, false, ""});
  r.ui.addRecentRom({b, 0, "", 0, false, ""});
  writeFile(r.dir / "a.state", "state");
  // A known entry keeps its place.
  r.ui.setRecentRomAutoState({a, 0, "", 0, false, ""}, (r.dir / "a.state").string());
  EXPECT_EQ(r.ui.recentMedia.recentRoms[1].path, a);
  EXPECT_EQ(r.ui.recentMedia.recentRoms[1].previewState, 0);
  EXPECT_TRUE(r.ui.recentMedia.saveStateMediaStale);
  const std::string c = r.game("c.bin");
  r.ui.setRecentRomAutoState({c, 0, "", 0, false, ""}, (r.dir / "a.state").string());
  ASSERT_EQ(r.ui.recentMedia.recentRoms.size(), 3u);
  EXPECT_EQ(r.ui.recentMedia.recentRoms[0].path, c);
  EXPECT_TRUE(std::regex_match(r.ui.recentMedia.recentRoms[0].autoStateUpdatedText,
                               std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2})")))
      << r.ui.recentMedia.recentRoms[0].autoStateUpdatedText;
  EXPECT_EQ(AppUI::formatRecentStateUpdatedText(r.dir / "missing.state"), "");
  // No path, no entry.
  r.ui.setRecentRomAutoState({"", 0, "", 0, false, ""}, "x");
  EXPECT_EQ(r.ui.recentMedia.recentRoms.size(), 3u);
}

TEST(RecentMedia, ThePlayActionCarriesTheEntry) {
  AppUI::RecentRom e;
  e.path = "/m/cart.bin";
  e.autoStatePath = "/s/cart.state";
  e.sessionType = AppUI::RecentCartridgeWithMegaCd;
  e.secondPath = "/m/disc.cue";
  e.ramCartKiB = 256;
  e.attach32XOnCd = true;
  e.biosFolder = "/bios";
  const AppUI::Action a = AppUI::recentPlayAction(e);
  EXPECT_EQ(a.type, AppUI::LaunchRecent);
  EXPECT_EQ(a.text, "/m/cart.bin");
  EXPECT_EQ(a.text2, "");
  EXPECT_EQ(a.text3, "/m/disc.cue");
  EXPECT_EQ(a.text4, "/bios");
  EXPECT_EQ(a.value, -1);
  EXPECT_EQ(a.value2, 2);
  EXPECT_EQ(a.value3, 256);
  EXPECT_FALSE(a.flag);
  EXPECT_TRUE(a.flag2);
}

TEST(RecentMedia, AFailedWriteKeepsThePreviousFile) {
  Recents r;
  const std::string a = r.game("a.bin");
  r.ui.addRecentRom({a, 0, "", 0, false, ""});
  r.ui.setRecentRomAutoState({a, 0, "", 0, false, ""}, "/s/a.state");
  const std::string before = readText(r.file());
  fs::create_directory(r.dir / "recent_roms.txt.tmp");
  const std::string b = r.game("b.bin");
  r.ui.addRecentRom({b, 0, "", 0, false, ""});
  EXPECT_EQ(r.ui.recentMedia.recentRoms.size(), 2u);
  EXPECT_EQ(readText(r.file()), before);
  // The launch that was not written goes with the next write.
  fs::remove(r.dir / "recent_roms.txt.tmp");
  r.ui.setRecentRomAutoState({a, 0, "", 0, false, ""}, "/s/a.2");
  const auto loaded = r.reload();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].path, b);
  EXPECT_EQ(loaded[1].autoStatePath, "/s/a.2");
}

// A FIFO in the list's place neither blocks start-up nor gets replaced; the
// failed write is said once.
TEST(RecentMedia, AFifoIsNeitherReadNorReplaced) {
  Recents r;
  ASSERT_EQ(::mkfifo(r.file().c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  zudarodi::test::expectQuick(
      "refused a FIFO recent_roms.txt", [&] { r.ui.loadRecentRoms(); }, true);
  EXPECT_TRUE(r.ui.recentMedia.recentRoms.empty());
  r.ui.addRecentRom({r.game("a.bin"), 0, "", 0, false, ""});
  r.ui.addRecentRom({r.game("b.bin"), 0, "", 0, false, ""});
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(told, "Recent list " + r.file().string() + " is not a regular file: not read\n" +
                      "Recent list cannot be saved: " + r.file().string() + " is not a regular file\n");
  EXPECT_TRUE(fs::is_fifo(r.file()));
}

// A linked list is written through its link, which stays a link.
TEST(RecentMedia, ALinkedListIsWrittenThroughItsLink) {
  Recents r;
  fs::create_directory(r.dir / "real");
  writeFile(r.dir / "real" / "list.txt", "");
  fs::create_symlink(r.dir / "real" / "list.txt", r.file());
  const std::string a = r.game("a.bin");
  r.ui.addRecentRom({a, 0, "", 0, false, ""});
  EXPECT_TRUE(fs::is_symlink(r.file()));
  EXPECT_NE(readText(r.dir / "real" / "list.txt").find(a), std::string::npos);
  ASSERT_EQ(r.reload().size(), 1u);
}

// A list the reader refuses goes aside instead of being written over.
TEST(RecentMedia, AnUnreadableListIsKeptAside) {
  Recents r;
  const std::string big(UI::kMaxRecentRomsFileBytes + 1, '#');
  writeFile(r.file(), big);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(r.reload().empty());
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(told, "Recent list " + r.file().string() +
                      " could not be read (larger than 1048576 bytes): kept as " + r.file().string() +
                      ".bad\n");
  EXPECT_EQ(readText(r.dir / "recent_roms.txt.bad"), big);
  r.ui.addRecentRom({r.game("a.bin"), 0, "", 0, false, ""});
  EXPECT_EQ(r.reload().size(), 1u);
  EXPECT_EQ(readText(r.dir / "recent_roms.txt.bad"), big);

  // One that turns unreadable while the program runs goes aside at the
  // write: the player's list is kept whole, and the file gets this run's own.
  const std::string later = "\"/m/other.bin\" \"\" 0 \"\" 0 0 \"\"\n" + big;
  writeFile(r.file(), later);
  testing::internal::CaptureStderr();
  r.ui.addRecentRom({r.game("b.bin"), 0, "", 0, false, ""});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Recent list " + r.file().string() + " could not be read (larger than 1048576 bytes): kept as " +
                r.file().string() + ".bad.2\n");
  EXPECT_EQ(readText(r.dir / "recent_roms.txt.bad.2"), later);
  const auto loaded = r.reload();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].title, "b.bin");
  EXPECT_EQ(loaded[1].title, "a.bin");
}

TEST(RecentMedia, OpeningMediaSelectsItInTheLibrary) {
  TempDir dir;
  for (const char* name : {"b.md", "a.bin", "notes.txt", ".hidden.bin", "disc.cue"})
    writeFile(dir / name, "x");
  fs::create_directory(dir / "sub");
  fs::create_directory(dir / ".cache");
  AppUI ui;
  ui.confirmations.overwriteModalOpen = ui.confirmations.sessionLeaveModalOpen =
      ui.confirmations.overwriteClosesMenu = true;
  std::snprintf(ui.libraryPage.libraryFilter, sizeof ui.libraryPage.libraryFilter, "%s", "zzz");
  ui.setCurrentRomPath((dir / "b.md").string());
  EXPECT_FALSE(ui.confirmations.overwriteModalOpen || ui.confirmations.sessionLeaveModalOpen ||
               ui.confirmations.overwriteClosesMenu);
  EXPECT_EQ(ui.currentRomTitle, "b");
  EXPECT_EQ(ui.libraryPage.libraryFolder, dir.path());
  EXPECT_STREQ(ui.libraryPage.libraryFilter, "zzz");
  EXPECT_EQ(ui.libraryPage.librarySelectedPath, (dir / "b.md").string());
  EXPECT_FALSE(ui.libraryPage.librarySelectedIsDirectory);
  std::vector<std::string> names;
  for (const auto& e : ui.libraryPage.libraryEntries) names.push_back(e.name + (e.isDirectory ? "/" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"sub/", "a.bin", "b.md", "disc.cue"}));
  ui.selectLibraryFile(dir / "a.bin", true);
  EXPECT_STREQ(ui.libraryPage.libraryFilter, "");
  // A bare name has no folder: nothing changes.
  ui.selectLibraryFile("loose.bin", false);
  EXPECT_EQ(ui.libraryPage.librarySelectedPath, (dir / "a.bin").string());
}

}  // namespace
