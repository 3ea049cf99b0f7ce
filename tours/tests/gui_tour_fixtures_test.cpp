// The screenshot tour's sample media: every byte, size, time and order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "config/config_dir.h"
#include "machine/genesis.h"
#include "tests/support/temp_dir.h"
#include "tours/screenshot_tour.h"
#include "ui/app_ui.h"

namespace {

namespace fs = std::filesystem;
using zudarodi::test::TempDir;

// Runs the tour's sample-media staging, mostly in a temporary configuration folder, and compares
// the files on disk and the lists in AppUI with expected values. The expected cartridge bytes are
// built by a helper here, so the comparison does not lean on the code under test. Library and
// recents staging share file names in one folder, so their order matters: the library run replaces
// a recents file, while a recents run leaves an existing cartridge alone. Movie staging fills a
// list and sets the real one aside.
std::vector<uint8_t> bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The file clock's epoch is left to the library, so the time is converted to the system clock,
// which counts from the Unix epoch.
int64_t unixTimeOf(const fs::path& path) {
  const auto sys = std::chrono::file_clock::to_sys(fs::last_write_time(path));
  return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

// The cartridge layout, built here byte by byte.
std::vector<uint8_t> cartridge(const char* system, const char* title, char region) {
  // Bytes not set below stay zero, so comparing whole vectors also catches stray writes.
  std::vector<uint8_t> rom(1048576, 0);
  for (size_t i = 0; system[i] && i < 16; ++i) rom[0x100 + i] = uint8_t(system[i]);
  // The title is padded with spaces to 48 bytes and stored twice, back to back: 0x120 + 48 =
  // 0x150. PULSE CANNON takes 12 bytes and 36 spaces follow. The system name above gets no
  // padding, so its unused bytes stay zero.
  for (size_t i = 0; i < 48; ++i) {
    const uint8_t c = i < std::strlen(title) ? uint8_t(title[i]) : 0x20;
    rom[0x120 + i] = c;
    rom[0x150 + i] = c;
  }
  rom[0x1F0] = uint8_t(region);
  return rom;
}

// An empty vector means failure; a partly filled buffer is dropped so that it cannot pass for a
// state.
std::vector<uint8_t> freshState(const uint32_t* thumbnail) {
  std::vector<uint8_t> bytes;
  const auto console = std::make_unique<Genesis>();
  if (!console->saveStateToBuffer(bytes, thumbnail, true)) bytes.clear();
  return bytes;
}

// Members are built in this order, so ui exists before the tour is installed on it, and dir is
// destroyed last. configDirOverride is global, so it is cleared to keep it out of the next test.
struct Fixture {
  TempDir dir;
  AppUI ui;
  ScreenshotTour& tour = ScreenshotTour::install(ui);
  fs::path samples;
  Fixture() {
    configDirOverride = dir.path().string();
    samples = dir.path() / "gui-tour-samples";
    tour.tourSampleStateWriter = freshState;
  }
  ~Fixture() { configDirOverride.clear(); }
};

TEST(TourFixtures, LibraryWritesTheSampleCartridges) {
  Fixture f;
  // Stale values, so that the reset checked further down cannot pass on defaults.
  f.ui.libraryPage.libraryFilter[0] = 'x';
  f.ui.libraryPage.librarySortMode = 2;
  f.ui.libraryPage.libraryError = "old";
  f.tour.stageSampleLibrary(false, false, true);
  EXPECT_EQ(bytesOf(f.samples / "Skyline Drifter (USA).md"),
            cartridge("SEGA GENESIS", "SKYLINE DRIFTER", 'U'));
  EXPECT_EQ(bytesOf(f.samples / "Pulse Cannon.gen"), cartridge("SEGA 32X", "PULSE CANNON", 'U'));
  EXPECT_EQ(bytesOf(f.samples / "Hydra Protocol.bin"), cartridge("SEGA GENESIS", "VIRTUA RACING", 'U'));
  EXPECT_EQ(bytesOf(f.samples / "Neon Sprint.md")[0x1F0], 'J');
  // The three lines take 29 + 22 + 22 = 73 bytes, line feeds included.
  const std::string cue = "FILE \"night-trap.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
  const std::vector<uint8_t> cueBytes = bytesOf(f.samples / "Night Trap 32X CD.cue");
  EXPECT_EQ(cueBytes.size(), 73u);
  EXPECT_EQ(std::string(cueBytes.begin(), cueBytes.end()), cue);
  EXPECT_EQ(fs::file_size(f.samples / "Unreadable cartridge.md"), 22u);
  for (const char* name : {"Skyline Drifter (USA).md", "Sonic & Knuckles.md", "Echo Caverns (Demo).bin",
                           "Maple Valley (PAL).md", "星の物語###shared.md"})
    EXPECT_EQ(unixTimeOf(f.samples / name), 1791806400) << name;
  EXPECT_FALSE(fs::exists(f.samples / "Homebrew")) << "the folder rows are not made on disk";
  // The rows: two folders first after sorting by name, the selection, the
  // list reset.
  EXPECT_EQ(f.ui.libraryPage.libraryFolder, f.samples);
  EXPECT_EQ(f.ui.libraryPage.libraryEntries.size(), 13u);
  EXPECT_EQ(f.ui.libraryPage.librarySelectedPath, (f.samples / "Skyline Drifter (USA).md").string());
  EXPECT_EQ(f.ui.libraryPage.libraryFilter[0], '\0');
  EXPECT_EQ(f.ui.libraryPage.librarySortMode, 0);
  EXPECT_EQ(f.ui.libraryPage.libraryError, "");
  for (const AppUI::DirEntry& e : f.ui.libraryPage.libraryEntries) {
    if (e.name == "Echo Caverns (Demo).bin") {
      EXPECT_EQ(e.size, 524288u) << "the row's own size, not the file's";
    }
    EXPECT_FALSE(e.classified);
  }
  // The first flag moves the selection to Sonic & Knuckles, and the second, set with it, moves it
  // on to the cue sheet. The count of 10 also shows that the list is rebuilt, as the 13 rows of
  // the earlier call are gone.
  f.tour.stageSampleLibrary(true, false, false);
  EXPECT_EQ(f.ui.libraryPage.libraryEntries.size(), 10u);
  EXPECT_EQ(f.ui.libraryPage.librarySelectedPath, (f.samples / "Sonic & Knuckles.md").string());
  f.tour.stageSampleLibrary(true, true, false);
  EXPECT_EQ(f.ui.libraryPage.librarySelectedPath, (f.samples / "Night Trap 32X CD.cue").string());
}

TEST(TourFixtures, CartridgeFieldsCutLongTexts) {
  TempDir dir;
  const std::string title(60, 'T');
  // The system name has 23 characters and the title 60, so 7 and 12 of them must be dropped.
  GuiTour::writeSampleCartridge(dir.path(), "long.md", title.c_str(), "SEGA MEGA DRIVE GENESIS", 'E');
  EXPECT_EQ(bytesOf(dir.path() / "long.md"), cartridge("SEGA MEGA DRIVE GENESIS", title.c_str(), 'E'));
  EXPECT_EQ(bytesOf(dir.path() / "long.md")[0x110], 0) << "the system name stops at 16 bytes";
  // 0x150 + 48 = 0x180, so this byte shows an overrun of the second copy. One from the first copy
  // would be hidden, since the second starts right there with the same letter.
  EXPECT_EQ(bytesOf(dir.path() / "long.md")[0x180], 0) << "the title stops at its field";
}

TEST(TourFixtures, RecentsComeBeforeTheLibraryAndKeepItsFiles) {
  Fixture f;
  for (int i = 0; i < 20; ++i) {
    AppUI::RecentRom old;
    old.path = "/old/" + std::to_string(i) + ".md";
    f.ui.recentMedia.recentRoms.push_back(old);
  }
  f.tour.seedGuiTourSampleRecents();
  EXPECT_EQ(fs::file_size(f.samples / "Skyline Drifter (USA).md"), 524288u);
  EXPECT_EQ(bytesOf(f.samples / "Maple Valley (PAL).md")[1000], 'M');
  EXPECT_EQ(bytesOf(f.samples / "Recent Game 15.md")[0], 'R');
  // The fifth recent entry names this file although it is not written, and its path is expected
  // below as given, not in canonical form.
  EXPECT_FALSE(fs::exists(f.samples / "Neon Sprint.md"));
  ASSERT_EQ(f.ui.recentMedia.recentRoms.size(), 15u);
  const char* titles[] = {"Dune - The Battle for Arrakis (USA) (Rev A)", "Cool Spot (USA).md", "sonic3d.md",
                          "Virtua Racing (USA).md", "Streets of Rage 2 (USA).md"};
  const char* files[] = {"Skyline Drifter (USA).md", "Echo Caverns (Demo).bin", "Pulse Cannon.gen",
                         "Maple Valley (PAL).md", "Neon Sprint.md"};
  for (int i = 0; i < 5; ++i) {
    const AppUI::RecentRom& r = f.ui.recentMedia.recentRoms[size_t(i)];
    EXPECT_EQ(r.title, titles[i]);
    const std::string path = (f.samples / files[i]).string();
    EXPECT_EQ(r.path, i == 4 ? path : AppUI::canonicalRecentRomPath(path)) << files[i];
    const bool withState = i == 0 || i == 2 || i == 3;
    EXPECT_EQ(r.previewState, withState ? 0 : -1) << files[i];
    EXPECT_EQ(r.autoStateUpdatedText, withState ? "just now" : "") << files[i];
    if (withState) {
      EXPECT_EQ(fs::path(r.autoStatePath).filename(), fs::path(files[i]).stem().string() + ".ss0");
      // Each sample state is a whole state of a fresh console.
      const auto console = std::make_unique<Genesis>();
      EXPECT_TRUE(console->loadStateFromFile(r.autoStatePath)) << r.autoStatePath;
    }
  }
  EXPECT_EQ(f.ui.recentMedia.recentRoms[14].title, "Recent Game 15.md");
  EXPECT_EQ(f.ui.recentMedia.recentRoms[5].previewState, -1);

  // The library run replaces the 524288-byte recents file with the full cartridge. It has to come
  // before the second recents run, which would otherwise have no cartridge to preserve.
  f.tour.stageSampleLibrary(false, false, false);
  EXPECT_EQ(fs::file_size(f.samples / "Skyline Drifter (USA).md"), 1048576u);
  f.tour.seedGuiTourSampleRecents();
  EXPECT_EQ(bytesOf(f.samples / "Skyline Drifter (USA).md"),
            cartridge("SEGA GENESIS", "SKYLINE DRIFTER", 'U'))
      << "a second recents run leaves the cartridges alone";
}

TEST(TourFixtures, AFailedStateLeavesEmptyStateFiles) {
  Fixture f;
  // An empty vector stands for failure, as in freshState. The state file is still created and the
  // recent entry still points to it, so a path alone does not prove a loadable state.
  f.tour.tourSampleStateWriter = [](const uint32_t*) { return std::vector<uint8_t>{}; };
  f.tour.seedGuiTourSampleRecents();
  for (const char* name : {"Skyline Drifter (USA).ss0", "Pulse Cannon.ss0", "Maple Valley (PAL).ss0"}) {
    ASSERT_TRUE(fs::exists(f.samples / name)) << name;
    EXPECT_EQ(fs::file_size(f.samples / name), 0u) << name;
  }
  EXPECT_EQ(f.ui.recentMedia.recentRoms[0].autoStatePath, (f.samples / "Skyline Drifter (USA).ss0").string());
}

TEST(TourFixtures, WithoutAConfigFolderNothingIsWrittenButTheListsFill) {
  TempDir cwd;
  const fs::path before = fs::current_path();
  // In an empty working folder, a sample path that came out relative would leave files to be
  // noticed. The test must move back out before cwd is destroyed.
  fs::current_path(cwd.path());
  const char* home = std::getenv("HOME");
  // Copied because a later setenv may invalidate the pointer that getenv returned.
  const std::string savedHome = home ? home : "";
  setenv("HOME", "", 1);
  {
    AppUI ui;
    ScreenshotTour& tour = ScreenshotTour::install(ui);
    tour.tourSampleStateWriter = freshState;
    tour.stageSampleLibrary(false, false, false);
    tour.seedGuiTourSampleRecents();
    // EXPECT rather than ASSERT, as an early return would skip restoring HOME and the working
    // folder.
    EXPECT_EQ(ui.libraryPage.libraryEntries.size(), 10u);
    EXPECT_EQ(ui.recentMedia.recentRoms.size(), 15u);
  }
  if (home) setenv("HOME", savedHome.c_str(), 1);
  EXPECT_TRUE(fs::is_empty(cwd.path()));
  fs::current_path(before);
}

TEST(TourFixtures, MoviesKeepTheRealListOnce) {
  AppUI ui;
  ScreenshotTour& tour = ScreenshotTour::install(ui);
  ui.movies.movieItems = {{"mine.ksz", "Mine", "", "", "", "", ""}};
  ui.movies.selectedMovieIndex = 0;
  ui.movies.movieRecordingActive = true;
  tour.seedGuiTourSampleMovies();
  ASSERT_EQ(ui.movies.movieItems.size(), 3u);
  EXPECT_EQ(ui.movies.movieItems[0].path, "skyline_any%.ksz");
  EXPECT_EQ(ui.movies.movieItems[2].frames, "39,728");
  EXPECT_EQ(ui.movies.selectedMovieIndex, 0);
  EXPECT_FALSE(ui.movies.movieRecordingActive);
  // The first run has already cleared the recording flag and put in the samples. Saving again
  // would hold three items and a false flag, so the one item and the true flag below show that the
  // real state is saved once.
  tour.seedGuiTourSampleMovies();
  ASSERT_TRUE(tour.tourMovieRestore.held);
  ASSERT_EQ(tour.tourMovieRestore.items.size(), 1u);
  EXPECT_EQ(tour.tourMovieRestore.items[0].path, "mine.ksz") << "the second run does not copy the samples";
  EXPECT_TRUE(tour.tourMovieRestore.recording);
}

}  // namespace
