// The console's Mega-CD session: staging discs and their extraction folders,
// the disc-only boot, Mode 1, the tray and the battery files. Every BIOS here
// is a self-made stand-in and every disc is written by the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "addons/mcd/mcd_bios.h"
#include "addons/mcd/mcd_board.h"
#include "addons/mcd/mcd_disc.h"
#include "addons/mcd/mcd_disc_archive.h"
#include "addons/mcd/tests/archive_fixtures.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "config/config_dir.h"
#include "machine/genesis.h"
#include "state/cheat_engine.h"
#include "tests/support/temp_dir.h"

namespace {

using disc_fixture::Bytes;
namespace fs = std::filesystem;

// A file that cannot be opened yields an empty vector here, not an error, so a wrong program name
// only shows up in a later size or boot check.
Bytes sessionProgram(const std::string& name) {
  std::ifstream in(std::string(ZUDARODI_MCD_PROGRAM_DIR) + "/" + name + ".bin", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A stand-in BIOS with the given region byte at $1F0.
Bytes biosImage(uint8_t region) {
  Bytes bios = sessionProgram("main_pingpong");
  // The boot accepts a BIOS of exactly 131072 bytes, so a program built to another size would make
  // the boots in the tests below fail for the wrong reason.
  EXPECT_EQ(bios.size(), 131072u);
  bios[0x1F0] = region;
  return bios;
}

// Counts the direct children only. A folder that does not exist sets ec, which ends the loop at
// once and gives 0, so "no cache folder" and "empty cache folder" look the same to the caller.
int entries(const fs::path& folder) {
  int n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// Gives each test its own temporary folder with a valid US BIOS and a plain four-sector ISO. The
// config directory is redirected into that folder, so archives extract under config/disc_cache
// there and the tests can count and compare the folders without touching the user's own.
class McdSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // configDirOverride is a global, so the previous value is kept here and put back in TearDown;
    // otherwise later tests in the same process would use a config path inside a deleted folder.
    savedOverride = configDirOverride;
    configDirOverride = (dir / "config").string();
    disc_fixture::writeFile(dir / "bios.bin", biosImage('U'));
    disc_fixture::writeFile(dir / "game.iso", disc_fixture::cookedImage(4));
  }
  void TearDown() override { configDirOverride = savedOverride; }

  // Returns a console that only knows where to look for its BIOS: no disc is staged and no board
  // exists until a test loads or boots. The path may name a BIOS file or, as the video standard
  // test does, a folder to search.
  std::unique_ptr<Genesis> console(const fs::path& bios) {
    auto g = std::make_unique<Genesis>();
    g->setMcdBiosDirectory(bios.string());
    return g;
  }
  std::unique_ptr<Genesis> console() { return console(dir / "bios.bin"); }

  // An archive holding one ISO whose first sector tells it apart.
  fs::path zipOf(const std::string& name, uint32_t sectors) {
    // The sector count makes the contents differ: a.zip is built with 4 sectors and b.zip with 5,
    // so the two cannot be mistaken for the same disc.
    const fs::path path = dir / name;
    archive_fixture::writeZip(path, {{"disc.iso", disc_fixture::cookedImage(sectors)}});
    return path;
  }

  zudarodi::test::TempDir dir;
  std::string savedOverride;
};

// Walks one console through each event that can change its extraction folder: reloading the same
// archive, switching to another, a failed load, unloadROM and destruction. At each step the folder
// on disk must match what discArchiveCacheDir says.
TEST_F(McdSession, ArchiveFoldersFollowTheStagedDisc) {
  auto g = console();
  const fs::path a = zipOf("a.zip", 4), b = zipOf("b.zip", 5);
  // The archive itself is sound, so extraction succeeds and the failure comes only from parsing:
  // the cue sheet has a TRACK line with no FILE before it.
  archive_fixture::writeZip(dir / "broken.zip", {archive_fixture::text("bad.cue", "TRACK 01 AUDIO\n")});

  ASSERT_TRUE(g->loadMcdDisc(a.string())) << g->loadError;
  const fs::path folderA = g->discArchiveCacheDir;
  ASSERT_TRUE(fs::is_directory(folderA));
  EXPECT_EQ(folderA.parent_path(), dir / "config" / "disc_cache");
  ASSERT_TRUE(g->loadMcdDisc(a.string())) << g->loadError;  // the same archive keeps its folder
  EXPECT_EQ(g->discArchiveCacheDir, folderA);
  EXPECT_TRUE(fs::is_directory(folderA));

  ASSERT_TRUE(g->loadMcdDisc(b.string())) << g->loadError;
  const fs::path folderB = g->discArchiveCacheDir;
  EXPECT_NE(folderB, folderA);
  EXPECT_FALSE(fs::exists(folderA));
  // The raw pointer is kept for an identity check: after the failed load the very same disc object
  // must still be staged, not an equal one parsed again.
  const McdDisc* staged = g->stagedMcdDisc();
  const std::string stem = g->mcdDiscStorageStem;
  EXPECT_FALSE(stem.empty());

  // An extracted image that does not parse: its folder goes, the old disc stays.
  EXPECT_FALSE(g->loadMcdDisc((dir / "broken.zip").string()));
  // rfind with position 0 is a starts-with test. The parser's own reason follows the prefix and is
  // left open here.
  EXPECT_EQ(
      g->loadError.rfind("failed to parse Mega-CD disc image: " + (dir / "broken.zip").string() + ": ", 0),
      0u)
      << g->loadError;
  EXPECT_EQ(g->stagedMcdDisc(), staged);
  EXPECT_EQ(g->mcdDiscStorageStem, stem);
  EXPECT_EQ(g->discArchiveCacheDir, folderB);
  EXPECT_TRUE(fs::is_directory(folderB));
  // One entry means that only folderB is left: the folder made for broken.zip was cleaned up, and
  // folderA went when b.zip was staged.
  EXPECT_EQ(entries(dir / "config" / "disc_cache"), 1);

  EXPECT_FALSE(g->loadMcdDisc((dir / "missing.iso").string()));
  EXPECT_EQ(g->loadError, "Mega-CD disc not found: " + (dir / "missing.iso").string());

  // No ROM was ever loaded on this console, yet unloadROM must still release the staged disc
  // together with its folder.
  g->unloadROM();
  EXPECT_EQ(g->stagedMcdDisc(), nullptr);
  EXPECT_FALSE(fs::exists(folderB));

  ASSERT_TRUE(g->loadMcdDisc(a.string()));
  const fs::path again = g->discArchiveCacheDir;
  ASSERT_TRUE(fs::is_directory(again));
  // Destroying the console has to clean up as well, since nobody else holds a record of the
  // folder.
  g.reset();
  EXPECT_FALSE(fs::exists(again));
}

// A program with no folder of its own in the cache extracts nothing into the
// shared one, where no lock would tell its files from stale ones; a plain
// image still loads.
TEST_F(McdSession, RefusedExtractionsSayWhyAndWriteNothing) {
  auto g = console();
  const fs::path a = zipOf("a.zip", 4);
  // The refusal is set by a free function, not on the console, so it applies to whichever console
  // loads an archive until the run folder is set further down.
  refuseMcdDiscArchiveExtractions("could not lock /x/lock: No locks available");
  EXPECT_EQ(mcdDiscArchiveCacheRoot(), fs::path());
  EXPECT_FALSE(g->loadMcdDisc(a.string()));
  EXPECT_EQ(g->loadError, "disc archives cannot be extracted: could not lock /x/lock: No locks available");
  EXPECT_TRUE(g->loadMcdDisc((dir / "game.iso").string())) << g->loadError;
  // Ends the refusal: the same archive that failed above loads again below, into a folder directly
  // under disc_cache.
  setMcdDiscArchiveRunFolder("");
  // Checked before the next load, because that load creates the cache folder. The refused attempt
  // must not have made even the parent directory.
  EXPECT_FALSE(fs::exists(dir / "config" / "disc_cache"));
  ASSERT_TRUE(g->loadMcdDisc(a.string())) << g->loadError;
  EXPECT_EQ(g->discArchiveCacheDir.parent_path(), dir / "config" / "disc_cache");
}

// Follows the ownership of one extraction folder through several consoles. A console has two
// records, discArchiveCacheDir for its staged disc and preflightArchiveCacheDir for a folder taken
// over from another console, and discarding the second must not delete a folder the first still
// names.
TEST_F(McdSession, PreflightConsoleNeverRemovesTheLiveFolder) {
  auto live = console();
  ASSERT_TRUE(live->loadMcdDisc(zipOf("a.zip", 4).string()));
  const fs::path liveFolder = live->discArchiveCacheDir;

  // The shell's fresh console takes the folder over for a preflight load.
  auto preflight = console();
  // Adoption moves the record and does not copy it. The live console's entry becomes empty, so
  // destroying or unloading it later cannot delete a folder that the new console now answers for.
  preflight->adoptMcdArchiveCacheForPreflightFrom(*live);
  EXPECT_TRUE(live->discArchiveCacheDir.empty());
  EXPECT_EQ(preflight->preflightArchiveCacheDir, liveFolder);
  // Staging the same archive reuses the folder; discarding the preflight
  // record then leaves the folder, now the console's own.
  ASSERT_TRUE(preflight->loadMcdDisc((dir / "a.zip").string()));
  EXPECT_EQ(preflight->discArchiveCacheDir, liveFolder);
  preflight->discardPreflightMcdDisc();
  EXPECT_TRUE(fs::is_directory(liveFolder));
  // Adopted while it is already this console's own folder: still kept.
  auto third = console();
  // Here the order is reversed: the console stages the archive first and adopts afterwards, so
  // both of its records name the same folder when the preflight one is discarded.
  ASSERT_TRUE(third->loadMcdDisc((dir / "a.zip").string()));
  third->adoptMcdArchiveCacheForPreflightFrom(*preflight);
  EXPECT_EQ(third->preflightArchiveCacheDir, liveFolder);
  third->discardPreflightMcdDisc();
  EXPECT_TRUE(fs::is_directory(liveFolder));
  ASSERT_TRUE(preflight->loadMcdDisc((dir / "a.zip").string()));  // its record again, for the stash below

  // A preflight folder that differs from the console's own is removed.
  auto other = console();
  ASSERT_TRUE(other->loadMcdDisc(zipOf("b.zip", 5).string()));
  const fs::path otherFolder = other->discArchiveCacheDir;
  // This console has no disc of its own, so the adopted folder matches nothing it uses and the
  // discard has to delete it.
  auto second = console();
  second->adoptMcdArchiveCacheForPreflightFrom(*other);
  second->discardPreflightMcdDisc();
  EXPECT_FALSE(fs::exists(otherFolder));
  EXPECT_TRUE(second->preflightArchiveCacheDir.empty());

  // The stash: put aside, back, and discarded with the folder.
  preflight->stashStagedMcdDisc();
  EXPECT_EQ(preflight->stagedMcdDisc(), nullptr);
  EXPECT_TRUE(preflight->mcdDiscStorageStem.empty());
  preflight->restoreStashedMcdDisc();
  ASSERT_NE(preflight->stagedMcdDisc(), nullptr);
  EXPECT_FALSE(preflight->mcdDiscStorageStem.empty());
  // The disc is stashed a second time because the restore emptied the stash. Discarding it now is
  // final, so the folder goes too.
  preflight->stashStagedMcdDisc();
  preflight->discardStashedMcdDisc();
  EXPECT_FALSE(fs::exists(liveFolder));
  EXPECT_TRUE(preflight->discArchiveCacheDir.empty());
}

// Boots a disc, lets it run, then tries two boots that fail at different stages, the BIOS and the
// disc image. After each the running session must be intact; a last successful boot shows that the
// old folder is released only then.
TEST_F(McdSession, LoadDiscAndBootLeavesTheConsoleAsItWasOnFailure) {
  auto g = console();
  ASSERT_TRUE(g->loadDiscAndBoot(zipOf("a.zip", 4).string(), std::nullopt, VideoStandardMode::Auto))
      << g->loadError;
  ASSERT_NE(g->megaCd, nullptr);
  // The drive points at the staged disc object itself. Whatever replaces or drops the staged disc
  // must therefore update the drive as well, or it would be left with a dangling pointer.
  EXPECT_EQ(g->megaCd->cdd.disc, g->stagedMcdDisc());
  EXPECT_EQ(g->megaCd->cdd.statusCode, McdCdd::kStatusStopped);
  // The machine runs a few frames first so that its clock has moved on; a failed boot that had
  // reset the console would then show up in the comparison below.
  for (int i = 0; i < 5; ++i) g->runFrame();
  const McdDisc* disc = g->stagedMcdDisc();
  const std::string stem = g->mcdDiscStorageStem;
  const fs::path folder = g->discArchiveCacheDir;
  const uint64_t clock = g->masterClock;
  const auto prgRam = g->megaCd->prgRam.data;

  // A BIOS that does not load: nothing is touched, the new archive is not
  // even extracted.
  g->setMcdBiosDirectory((dir / "no-bios").string());
  EXPECT_FALSE(g->loadDiscAndBoot(zipOf("b.zip", 5).string(), std::nullopt, VideoStandardMode::Auto));
  EXPECT_EQ(g->loadError, "Mega-CD BIOS not found: " + (dir / "no-bios").string());
  EXPECT_EQ(g->stagedMcdDisc(), disc);
  EXPECT_EQ(g->mcdDiscStorageStem, stem);
  EXPECT_EQ(g->discArchiveCacheDir, folder);
  EXPECT_EQ(g->masterClock, clock);
  EXPECT_EQ(g->megaCd->prgRam.data, prgRam);
  // Still one entry, the folder of a.zip, which shows that the BIOS is checked before the new
  // archive is unpacked.
  EXPECT_EQ(entries(dir / "config" / "disc_cache"), 1);

  // A broken image keeps the previous disc staged and mounted.
  g->setMcdBiosDirectory((dir / "bios.bin").string());
  disc_fixture::writeText(dir / "bad.cue", "TRACK 01 AUDIO\n");
  EXPECT_FALSE(g->loadDiscAndBoot((dir / "bad.cue").string(), std::nullopt, VideoStandardMode::Auto));
  EXPECT_EQ(g->loadError, "failed to parse Mega-CD disc image: " + (dir / "bad.cue").string() +
                              ": line 1: TRACK before any FILE");
  EXPECT_EQ(g->stagedMcdDisc(), disc);
  EXPECT_EQ(g->megaCd->cdd.disc, disc);
  EXPECT_EQ(g->discArchiveCacheDir, folder);
  EXPECT_TRUE(fs::is_directory(folder));

  // A successful boot of another disc drops the old folder.
  ASSERT_TRUE(g->loadDiscAndBoot((dir / "game.iso").string(), std::nullopt, VideoStandardMode::Auto));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(g->discArchiveCacheDir.empty());
}

// Opening the tray stops the drive where it was: the head back at sector 0
// and the report queue on its idle entry, the disc still mounted.
TEST_F(McdSession, OpeningTheTrayClearsTheTransport) {
  auto g = console();
  EXPECT_FALSE(g->openMcdTray());  // no board
  ASSERT_TRUE(g->loadMcdDisc((dir / "game.iso").string()));
  ASSERT_TRUE(g->bootMcdBios(std::nullopt, VideoStandardMode::Auto)) << g->loadError;
  McdCdd& drive = g->megaCd->cdd;
  // Both values differ from the ones expected after opening, 0 and 15, so the checks would notice
  // a tray that only changed its status code.
  drive.currentSector = 1234;
  drive.reportKind = 3;
  ASSERT_TRUE(g->openMcdTray());
  EXPECT_EQ(drive.statusCode, McdCdd::kStatusTrayOpen);
  EXPECT_TRUE(g->mcdTrayOpen());
  EXPECT_EQ(drive.currentSector, 0);
  EXPECT_EQ(drive.reportKind, 15);
  EXPECT_TRUE(g->mcdDiscPresent());
}

// Covers closing the tray, with or without a new disc, and ejecting through loadMcdDisc(""). Each
// case sets the drive up, performs one action and compares the resulting status.
TEST_F(McdSession, TrayAndEject) {
  struct Case {
    bool trayOpen, disc;
    const char* path;  // "" or the ISO
    bool eject;        // loadMcdDisc("") instead of closeMcdTray
    uint8_t status;
  };
  // Closing gives Stopped when a disc is staged or passed in and NoDisc otherwise. Ejecting gives
  // NoDisc from a closed tray, but an open tray stays open: in the last case the disc goes and the
  // status remains TrayOpen.
  const Case cases[] = {
      {true, true, "", false, McdCdd::kStatusStopped},     {true, false, "", false, McdCdd::kStatusNoDisc},
      {true, false, "iso", false, McdCdd::kStatusStopped}, {false, true, "", false, McdCdd::kStatusStopped},
      {false, true, "", true, McdCdd::kStatusNoDisc},      {true, true, "", true, McdCdd::kStatusTrayOpen},
  };
  for (const Case& c : cases) {
    auto g = console();
    EXPECT_FALSE(g->closeMcdTray(""));  // no board
    if (c.disc) {
      ASSERT_TRUE(g->loadMcdDisc((dir / "game.iso").string()));
    }
    ASSERT_TRUE(g->bootMcdBios(std::nullopt, VideoStandardMode::Auto)) << g->loadError;
    McdCdd& drive = g->megaCd->cdd;
    // The status is written directly instead of calling openMcdTray, which would also rewind the
    // head. The head is then placed at 1234 so that a rewind by the action under test is visible.
    if (c.trayOpen) drive.statusCode = McdCdd::kStatusTrayOpen;
    drive.currentSector = 1234;
    const std::string path = *c.path ? (dir / "game.iso").string() : std::string();
    if (c.eject) {
      ASSERT_TRUE(g->loadMcdDisc(""));
      // Both pointers must go together, since the drive refers to the object that the console has
      // staged.
      EXPECT_EQ(drive.disc, nullptr);
      EXPECT_EQ(g->stagedMcdDisc(), nullptr);
    } else {
      ASSERT_TRUE(g->closeMcdTray(path));
    }
    EXPECT_EQ(drive.statusCode, c.status) << c.trayOpen << c.disc << c.path << c.eject;
    // Left out is the one case that closes a tray already closed, with no new disc; this test sets
    // no rule for the head position there.
    if (c.trayOpen || c.eject || *c.path) {
      EXPECT_EQ(drive.currentSector, 0);
    }
  }
}

TEST_F(McdSession, BootPicksTheVideoStandardAndPassesLoaderTexts) {
  struct Case {
    uint8_t region;
    VideoStandardMode mode;
    bool pal;
  };
  // With Auto the BIOS region byte decides, and only 'E' gives PAL; a blank byte falls to NTSC
  // like 'U' and 'J'. An explicit mode wins over the region, so 'E' with NTSC is not PAL and 'U'
  // with PAL is.
  const Case cases[] = {
      {'U', VideoStandardMode::Auto, false}, {'E', VideoStandardMode::Auto, true},
      {'J', VideoStandardMode::Auto, false}, {' ', VideoStandardMode::Auto, false},
      {'E', VideoStandardMode::NTSC, false}, {'U', VideoStandardMode::PAL, true},
      {'J', VideoStandardMode::PAL, true},   {' ', VideoStandardMode::NTSC, false},
  };
  for (const Case& c : cases) {
    disc_fixture::writeFile(dir / "r.bin", biosImage(c.region));
    auto g = console(dir / "r.bin");
    ASSERT_TRUE(g->bootMcdBios(std::nullopt, c.mode)) << g->loadError;
    EXPECT_EQ(g->isPal(), c.pal) << char(c.region) << int(c.mode);
    // The console and the board each hold a PAL flag, and the two must agree.
    EXPECT_EQ(g->megaCd->pal, c.pal);
  }

  fs::create_directories(dir / "empty");
  disc_fixture::writeFile(dir / "short.bin", Bytes(1000, 0));
  const struct {
    fs::path bios;
    std::string error;
  } failures[] = {
      {dir / "none", "Mega-CD BIOS not found: " + (dir / "none").string()},
      {dir / "short.bin",
       "Mega-CD BIOS must be exactly 131072 bytes (" + (dir / "short.bin").string() + " is 1000 bytes)"},
  };
  for (const auto& f : failures) {
    auto g = console(f.bios);
    EXPECT_FALSE(g->bootMcdBios(std::nullopt, VideoStandardMode::Auto));
    EXPECT_EQ(g->loadError, f.error);
    // A failed boot must not leave a half-built board behind, because other code takes a non-null
    // megaCd to mean that one is attached.
    EXPECT_EQ(g->megaCd, nullptr);
  }
  // The path is now a folder. It holds no BIOS at first, so the boot fails; the same console then
  // succeeds once a file is written there, which shows that the folder is searched at boot time
  // and not when the path is set.
  auto empty = console(dir / "empty");
  EXPECT_FALSE(empty->bootMcdBios(McdBiosRegion::Usa, VideoStandardMode::Auto));
  EXPECT_FALSE(empty->loadError.empty());
  std::FILE* f = std::fopen((dir / "empty" / "bios.bin").c_str(), "wb");
  const Bytes europe = biosImage('E');
  std::fwrite(europe.data(), 1, europe.size(), f);
  std::fclose(f);
  ASSERT_TRUE(empty->bootMcdBios(McdBiosRegion::Europe, VideoStandardMode::Auto)) << empty->loadError;
  EXPECT_EQ(empty->mcdBiosRegion, McdBiosRegion::Europe);
  EXPECT_EQ(empty->mcdBiosPath, dir / "empty" / "bios.bin");
}

TEST_F(McdSession, BootDropsTheCartridgeAndItsCheats) {
  auto g = console();
  disc_fixture::writeFile(dir / "cart.bin", sessionProgram("main_pingpong"));
  ASSERT_TRUE(g->loadROM((dir / "cart.bin").c_str())) << g->loadError;
  std::string error;
  // The cheat was entered for the cartridge, so the disc-only boot must clear it along with
  // romPath; otherwise it would go on patching memory under the BIOS.
  ASSERT_TRUE(g->cheatEngine->addRawCheat("FF0000:12", "", &error)) << error;
  ASSERT_TRUE(g->bootMcdBios(std::nullopt, VideoStandardMode::Auto));
  EXPECT_TRUE(g->cheatEngine->cheats.empty());
  EXPECT_TRUE(g->romPath.empty());
  EXPECT_NE(g->megaCd, nullptr);
}

TEST_F(McdSession, ModeOneMapsTheBoardBesideTheCartridge) {
  // A 2 MiB cartridge: $400000 up is the expansion side, the BIOS's only
  // with the board attached.
  Bytes cart = sessionProgram("main_pingpong");
  // The program fills the first 128 KiB and 0x5A the rest, so a read at $200000 returns 0x5A only
  // if the cartridge answers there.
  cart.resize(0x200100, 0x5A);
  disc_fixture::writeFile(dir / "cart.bin", cart);
  // Reads the four bytes at offset $100 of whatever is mapped at $400000. A Mega Drive image
  // carries its "SEGA" header text at that offset, so the word appears only when the BIOS is
  // mapped there.
  const auto peekSega = [](const Genesis& g) {
    return std::string{char(g.bus.debugPeek8(0x400100)), char(g.bus.debugPeek8(0x400101)),
                       char(g.bus.debugPeek8(0x400102)), char(g.bus.debugPeek8(0x400103))};
  };
  auto plain = console();
  ASSERT_TRUE(plain->loadROM((dir / "cart.bin").c_str())) << plain->loadError;
  EXPECT_EQ(plain->megaCd, nullptr);
  EXPECT_NE(peekSega(*plain), "SEGA");

  auto attached = console();
  // The flag and the disc are both set before loadROM, which builds the board and mounts the disc
  // that is already staged.
  attached->mcdModeOneAttach = true;
  ASSERT_TRUE(attached->loadMcdDisc((dir / "game.iso").string()));
  ASSERT_TRUE(attached->loadROM((dir / "cart.bin").c_str())) << attached->loadError;
  ASSERT_NE(attached->megaCd, nullptr);
  EXPECT_EQ(peekSega(*attached), "SEGA");
  EXPECT_EQ(attached->megaCd->cdd.disc, attached->stagedMcdDisc());
  EXPECT_EQ(attached->mcdBiosPath, dir / "bios.bin");
  // The cartridge itself still answers below $400000.
  EXPECT_EQ(attached->bus.debugPeek8(0x200000), 0x5A);

  // With the attach requested but no BIOS to be found, the whole ROM load fails; the cartridge
  // does not start without its board.
  auto noBios = console(dir / "none.bin");
  noBios->mcdModeOneAttach = true;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(noBios->loadROM((dir / "cart.bin").c_str()));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(noBios->loadError, "Mega-CD BIOS file not found: " + (dir / "none.bin").string());
  // Searches the captured text instead of comparing it whole, so other lines printed during the
  // load do not matter.
  EXPECT_NE(out.find("Error: " + noBios->loadError + "\n"), std::string::npos) << out;
  EXPECT_EQ(noBios->megaCd, nullptr);
}

TEST_F(McdSession, ModeOneCartridgeDrivesTheSubCpuThroughItsWindows) {
  disc_fixture::writeFile(dir / "cart.bin", sessionProgram("cart_mode1"));
  struct Case {
    bool attach;
    uint16_t result;
    uint32_t subLong;
  };
  // Attached: the sub CPU read 0x4321 through word RAM and wrote it plus one
  // beside its marker. Without the attach, $400100 is cartridge space (the
  // 128 KiB cartridge ends long before it).
  for (const Case c : {Case{true, 1, 0x43225AB1}, Case{false, 0xE0, 0}}) {
    auto g = console();
    g->mcdModeOneAttach = c.attach;
    ASSERT_TRUE(g->loadROM((dir / "cart.bin").c_str())) << g->loadError;
    EXPECT_EQ(g->megaCd != nullptr, c.attach);
    for (int i = 0; i < 20; ++i) g->runFrame();
    EXPECT_EQ(g->bus.debugPeek16(0xFF0000), c.result) << c.attach;
    EXPECT_EQ(g->bus.debugPeek32(0xFF0004), c.subLong) << c.attach;
  }
}

TEST_F(McdSession, ProgramsWriteBothBatteryFilesAndTheNextRunReadsThem) {
  disc_fixture::writeFile(dir / "battery.bin", sessionProgram("main_battery"));
  const fs::path sram = dir / "sram";
  // Each call builds a new console on the same sram folder, so the files are the only way for the
  // first run's data to reach the second. The folder and the cart size are set before the boot
  // because that is when the files are read.
  const auto run = [&]() {
    auto g = console(dir / "battery.bin");
    g->storagePaths.sram = sram;
    g->mcdRamCartKb = 64;
    EXPECT_TRUE(g->bootMcdBios(std::nullopt, VideoStandardMode::Auto)) << g->loadError;
    for (int i = 0; i < 20; ++i) g->runFrame();
    EXPECT_EQ(g->bus.debugPeek16(0xA12010), 0xDDDD);
    std::string error;
    EXPECT_TRUE(g->savePersistentMemory(&error)) << error;
    return g;
  };
  auto first = run();
  EXPECT_EQ(first->bus.debugPeek16(0xA12012), 0x100);  // blank cart, blank backup RAM
  EXPECT_EQ(first->bus.debugPeek16(0xA12020), 0x100);
  const Bytes brm = disc_fixture::readFile(first->mcdBackupRamPath());
  ASSERT_EQ(brm.size(), 8192u);
  EXPECT_EQ(brm[0], 0xB7);
  EXPECT_EQ(brm[1], 0x21);
  const Bytes crm = disc_fixture::readFile(first->mcdRamCartPath());
  ASSERT_EQ(crm.size(), 65536u);
  EXPECT_EQ(crm[0], 0x5C);
  EXPECT_EQ(crm[1], 0x77);
  auto second = run();
  // The low byte is what the earlier run left in the first byte of each file: 0x100 + 0x5C = 0x15C
  // for the cart and 0x100 + 0xB7 = 0x1B7 for the backup RAM. The blank first run gave 0x100 for
  // both.
  EXPECT_EQ(second->bus.debugPeek16(0xA12012), 0x15C);
  EXPECT_EQ(second->bus.debugPeek16(0xA12020), 0x1B7);
}

// A save killed at any moment leaves either the old file or the new one,
// whole: a child process rewrites both files in a loop with a new fill byte
// each time and is killed a random moment after its first save.
TEST_F(McdSession, KilledSaveNeverLeavesATruncatedFile) {
  const fs::path sram = dir / "sram";
  // The fixed seed gives the same sequence of delays on every run of the test, though the exact
  // point of each kill still depends on scheduling.
  std::mt19937 random(12345);
  std::string brm, crm;
  for (int run = 0; run < 40; ++run) {
    // The pipe tells the parent that the first save is complete. Without it the kill could land
    // before any file exists, and the size checks would fail for no good reason.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves only by _exit or by the kill. Returning would run the rest of the test and
    // the fixture's cleanup in the child, which would delete the temporary folder the parent still
    // needs.
    if (child == 0) {
      close(ready[0]);
      auto g = console();
      g->storagePaths.sram = sram;
      g->mcdRamCartKb = 128;
      if (!g->bootMcdBios(std::nullopt, VideoStandardMode::Auto)) _exit(2);
      for (uint8_t fill = 1;; ++fill) {
        std::fill(std::begin(g->megaCd->backupRam.data), std::end(g->megaCd->backupRam.data), fill);
        // A successful save clears the dirty flags and clean devices are not written, so both
        // flags are raised again on each pass.
        g->megaCd->backupRam.dirty = true;
        std::fill(g->megaCd->ramCart->data.begin(), g->megaCd->ramCart->data.end(), fill);
        g->megaCd->ramCart->dirty = true;
        if (!g->savePersistentMemory(nullptr)) _exit(3);
        if (fill == 1 && write(ready[1], "s", 1) != 1) _exit(4);
      }
    }
    // The parent must close its own copy of the write end; otherwise the read below would block
    // forever if the child exited before sending its byte, instead of returning 0.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the saver failed before its first save";
    close(ready[0]);
    usleep(useconds_t(random() % 3000));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // An exit code means that the child gave up before the kill: 2 for the boot, 3 for a save, 4
    // for the pipe.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself: " << status;
    // The child's console lives in another process, so the file names come from a console booted
    // here with the same BIOS and cart size. They do not change between runs and are worked out
    // once.
    if (brm.empty()) {
      Genesis probe;
      probe.setMcdBiosDirectory((dir / "bios.bin").string());
      probe.storagePaths.sram = sram;
      probe.mcdRamCartKb = 128;
      ASSERT_TRUE(probe.bootMcdBios(std::nullopt, VideoStandardMode::Auto));
      brm = probe.mcdBackupRamPath().string();
      crm = probe.mcdRamCartPath().string();
    }
    // Each file is checked against its own first byte only. The kill may fall between the two
    // saves, so the files can hold different fill bytes, but a mixture inside one file would mean
    // a torn write.
    for (const auto& [path, size] : {std::pair{brm, size_t(8192)}, std::pair{crm, size_t(131072)}}) {
      const Bytes bytes = disc_fixture::readFile(path);
      ASSERT_EQ(bytes.size(), size) << path << " after run " << run;
      EXPECT_EQ(std::count(bytes.begin(), bytes.end(), bytes[0]), std::ptrdiff_t(size)) << path;
    }
  }
}

TEST_F(McdSession, BatteryFilesRoundTrip) {
  const fs::path sram = dir / "sram";
  const auto boot = [&](int ramCartKb) {
    auto g = console();
    g->storagePaths.sram = sram;
    g->mcdRamCartKb = ramCartKb;
    EXPECT_TRUE(g->loadMcdDisc((dir / "game.iso").string()));
    EXPECT_TRUE(g->bootMcdBios(std::nullopt, VideoStandardMode::Auto)) << g->loadError;
    return g;
  };
  auto g = boot(64);
  // The names show what each file is tied to: backup RAM to the BIOS alone, the RAM cart to its
  // size alone, while the general storage stem combines BIOS, disc and cart size. Changing the
  // disc therefore keeps both battery files.
  const std::string biosStem = g->mcdBiosStorageStem();
  EXPECT_EQ(biosStem.rfind("mcd-bios-us-", 0), 0u) << biosStem;
  EXPECT_EQ(g->mcdStorageStem(), biosStem + "-" + g->mcdDiscStorageStem + "-ram64");
  EXPECT_EQ(g->mcdBackupRamPath(), sram / (biosStem + ".brm"));
  EXPECT_EQ(g->mcdRamCartPath(), sram / "mcd-ram-cart-64k.crm");

  // Clean devices write nothing.
  ASSERT_TRUE(g->savePersistentMemory(nullptr));
  // Not even the folder may appear when there is nothing to save.
  EXPECT_FALSE(fs::exists(sram));

  g->megaCd->backupRam.data[0x10] = 0xA5;
  g->megaCd->backupRam.dirty = true;
  g->megaCd->ramCart->writeEnable = 1;
  // Unlike the backup RAM above, whose flag is set by hand, this goes through the board's write
  // path, which must mark the cart dirty by itself. Address offset 3 halves to byte 1, the index
  // read back after the second boot.
  g->megaCd->ramCartWrite8(0x200003, 0x3C);  // cart byte 1
  ASSERT_TRUE(g->megaCd->ramCart->dirty);
  std::string error;
  ASSERT_TRUE(g->savePersistentMemory(&error)) << error;
  EXPECT_FALSE(g->megaCd->backupRam.dirty);
  EXPECT_FALSE(g->megaCd->ramCart->dirty);
  EXPECT_EQ(fs::file_size(g->mcdBackupRamPath()), 8192u);
  EXPECT_EQ(fs::file_size(g->mcdRamCartPath()), 65536u);

  auto second = boot(64);
  EXPECT_EQ(second->megaCd->backupRam.data[0x10], 0xA5);
  EXPECT_EQ(second->megaCd->ramCart->data[1], 0x3C);
  EXPECT_EQ(second->consumePersistentMemoryLoadWarning(), "");
}

TEST_F(McdSession, BrokenBatteryFilesAreLeftAlone) {
  const fs::path sram = dir / "sram";
  fs::create_directories(sram);
  // The file name depends on the BIOS, so a first console is booted just to learn the stem. The
  // damaged file has to be in place before the console under test boots.
  auto probe = console();
  ASSERT_TRUE(probe->bootMcdBios(std::nullopt, VideoStandardMode::Auto));
  const fs::path brm = sram / (probe->mcdBiosStorageStem() + ".brm");
  disc_fixture::writeFile(brm, Bytes(100, 0x77));

  auto g = console();
  g->storagePaths.sram = sram;
  ASSERT_TRUE(g->bootMcdBios(std::nullopt, VideoStandardMode::Auto));
  EXPECT_EQ(g->consumePersistentMemoryLoadWarning(), "Backup RAM sidecar size mismatch: " + brm.string());
  // Consuming the warning clears it, so the user sees it only once.
  EXPECT_EQ(g->consumePersistentMemoryLoadWarning(), "");
  // The rejected file is not loaded in part: the memory starts at 0, not at the file's 0x77.
  EXPECT_EQ(g->megaCd->backupRam.data[0], 0);
  g->megaCd->backupRam.data[0] = 1;
  g->megaCd->backupRam.dirty = true;
  std::string error;
  // A general save still reports success when the backup RAM is held back, while the direct
  // sidecar call returns false and gives the reason, with the original load error inside it.
  EXPECT_TRUE(g->savePersistentMemory(&error));  // the refusal is on purpose
  EXPECT_FALSE(g->saveMcdBackupRamSidecar(&error));
  EXPECT_EQ(error,
            "Refusing to overwrite backup RAM after failed sidecar load: Backup RAM sidecar size mismatch: " +
                brm.string());
  EXPECT_EQ(disc_fixture::readFile(brm), Bytes(100, 0x77));

  // A sram "folder" that is a regular file.
  disc_fixture::writeFile(dir / "plain", Bytes(3, 0));
  auto h = console();
  h->storagePaths.sram = dir / "plain";
  // A cart is fitted so that its sidecar is tried as well; both devices must be marked as failed,
  // although the warning checked here names the backup RAM.
  h->mcdRamCartKb = 8;
  ASSERT_TRUE(h->bootMcdBios(std::nullopt, VideoStandardMode::Auto));
  // The sidecar path cannot be inspected: the system's own reason.
  EXPECT_EQ(h->consumePersistentMemoryLoadWarning(),
            "Failed to inspect backup RAM sidecar " +
                (dir / "plain" / (h->mcdBiosStorageStem() + ".brm")).string() + ": Not a directory");
  EXPECT_TRUE(h->persistentMemoryStatus.backupRam.failed);
  EXPECT_TRUE(h->persistentMemoryStatus.ramCart.failed);
}

}  // namespace
