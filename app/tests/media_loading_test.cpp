/*
 * Drives media opening through the app's action dispatch and checks what the session, the console
 * and the status text look like afterwards. A test builds a Shell, writes small ROM, cue or audio
 * files into its folder, dispatches an open and reads the results from app.session, app.console
 * and app.ui. Opens that need one first try the media on a scratch console. The preflight hook in
 * app.seams sees that console between the trial and the real load, so tests use it to count
 * trials, read copied options or spoil a file in time. Other tests call the helpers behind an open
 * directly: failure texts, path comparison, power-on reload, movie checks and the post-load toast.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "addons/mcd/mcd_audio_file.h"
#include "addons/mcd/mcd_bios.h"
#include "addons/mcd/tests/audio_track_fixtures.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "app/session.h"
#include "app/tests/session_test_support.h"
#include "debugger/debugger_runtime.h"
#include "media/lock_on_cartridge_hardware.h"

namespace {

using session_test::Bytes;
using session_test::Shell;
namespace fs = std::filesystem;

// FNV-1a 64 over the colour plane, as the headless runner prints it.
uint64_t videoHash(const Genesis& console) {
  const Genesis::FramePicture p = console.framePicture();
  uint64_t h = 1469598103934665603ull;
  const auto* bytes = reinterpret_cast<const uint8_t*>(p.pixels);
  // The hash covers stride times rows pixels at four bytes each, so any row padding counts too.
  // Two hashes compare only when both pictures have the same layout.
  for (size_t i = 0; i < size_t(p.stride) * size_t(p.rows) * 4; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

TEST(MediaLoading, AFailedOpenLeavesTheRunningGameAlone) {
  // Two shells run the same game; one also tries media that do not load.
  Shell plain, tried;
  // Both shells get the same bytes, so any later difference in picture or work RAM can only come
  // from the failed opens.
  const Bytes rom = session_test::bootCounterRom(true);
  for (Shell* s : {&plain, &tried}) {
    s->dispatch(AppUI::OpenMedia, s->writeRom("game.bin", rom));
    ASSERT_TRUE(s->app.session.romLoaded);
    s->frames(60);
  }
  // One file exists but holds 100 bytes of filler, the other does not exist, so the open is
  // refused once for its content and once for want of a file.
  const std::string broken = tried.writeRom("broken.bin", Bytes(100, 0xAB));
  const std::string missing = (tried.dir / "missing.bin").string();
  for (const std::string& bad : {broken, missing}) {
    SCOPED_TRACE(bad);
    // The snapshot is taken again for each bad file, so a write to the config folder is pinned to
    // the open that made it.
    const auto before = session_test::snapshotFolder(tried.cfg());
    // Cleared first, because text left by an earlier open would satisfy the check that the failure
    // said something.
    tried.app.ui->overlay.statusText.clear();
    tried.dispatch(AppUI::OpenMedia, bad);
    EXPECT_FALSE(tried.app.ui->overlay.statusText.empty());
    EXPECT_EQ(session_test::snapshotFolder(tried.cfg()), before);
    EXPECT_FALSE(tried.app.session.loadErrorReported.has_value());
    EXPECT_TRUE(tried.app.session.romLoaded);
    EXPECT_EQ(tried.app.session.media.path, (tried.dir / "game.bin").string());
  }
  // Running on after the failures shows more than the flags do: a console that was disturbed
  // without being reset would drift from the plain one here.
  plain.frames(60);
  tried.frames(60);
  // 60 frames before the failed opens and 60 after. A restart along the way would leave only 60.
  EXPECT_EQ(tried.app.console->frameCount, 120);
  EXPECT_EQ(videoHash(tried.app.console.operator*()), videoHash(*plain.app.console));
  EXPECT_EQ(tried.app.console->workRam(), plain.app.console->workRam());
}

TEST(MediaLoading, WithoutTextTheOpenSaysFailedToLoadRom) {
  Shell s;
  // An empty path gives the loader nothing specific to report, so the open falls back to its
  // general text.
  s.dispatch(AppUI::OpenMedia, "");
  EXPECT_EQ(s.app.ui->overlay.statusText, "Failed to load ROM");
  EXPECT_FALSE(s.app.session.romLoaded);
}

TEST(MediaLoading, OpeningTheSameFileAgainStartsFromPowerOn) {
  Shell s;
  const std::string rom = s.writeRom("counter.bin", session_test::bootCounterRom(false));
  s.dispatch(AppUI::OpenMedia, rom);
  s.frames(30);
  // The ROM's boot counter survives a soft reset, which is how the test tells a reset from a
  // power-on: power-on gives 1, the soft reset makes it 2.
  s.app.console->reset(ConsoleResetKind::Soft);
  s.frames(2);
  ASSERT_EQ(session_test::bootCount(*s.app.console), 2);
  s.dispatch(AppUI::OpenMedia, rom);
  // The open itself runs no frame, so the count reads 0 until the shell steps the console.
  EXPECT_EQ(s.app.console->frameCount, 0);
  s.frames(2);
  // Had the reload kept the old memory, the counter would now read 3 instead of 1.
  EXPECT_EQ(session_test::bootCount(*s.app.console), 1);
  // The second open of the same path must not add a second recent entry.
  EXPECT_EQ(s.app.ui->recentMedia.recentRoms.size(), 1u);
  EXPECT_EQ(s.app.ui->currentRomTitle, "counter");
  EXPECT_TRUE(s.app.ui->gameRunning);
}

TEST(MediaLoading, ALockOnPairWithoutTheChipImageNamesTheSetting) {
  Shell s;
  const std::string knuckles =
      s.writeRom("sk.md", media_test::makeRom(0x80000, 2, "JUE", "Sonic & Knuckles"));
  const std::string sonic2 =
      s.writeRom("s2.md", media_test::makeRom(0x80000, 3, "JUE", "SONIC THE HEDGEHOG 2"));
  s.dispatch(AppUI::OpenLockOnPair, knuckles, sonic2);
  EXPECT_FALSE(s.app.session.romLoaded);
  // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
  // message is left open.
  EXPECT_EQ(s.app.ui->overlay.statusText.rfind("Sonic 2 Lock-On requires valid sk2chip.bin", 0), 0u);
  // The hint has to follow the file name directly, so both are joined before the search.
  EXPECT_NE(s.app.ui->overlay.statusText.find("sk2chip.bin" + std::string(kLockOnChipHint)),
            std::string::npos)
      << s.app.ui->overlay.statusText;
  // Another upper cartridge needs no chip image: the pair opens.
  const std::string sonic3 =
      s.writeRom("s3.md", media_test::makeRom(0x80000, 4, "JUE", "SONIC THE HEDGEHOG 3"));
  s.dispatch(AppUI::OpenLockOnPair, knuckles, sonic3);
  ASSERT_TRUE(s.app.session.romLoaded) << s.app.ui->overlay.statusText;
  EXPECT_EQ(s.app.session.media.sessionType, AppUI::RecentLockOnPair);
  EXPECT_EQ(s.app.session.media.secondPath, sonic3);
  // One entry, not two: the refused pair before this one left nothing in the recent list.
  ASSERT_EQ(s.app.ui->recentMedia.recentRoms.size(), 1u);
  EXPECT_EQ(s.app.ui->recentMedia.recentRoms[0].sessionType, AppUI::RecentLockOnPair);
}

TEST(MediaLoading, DiscFailuresAreDescribed) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"Mega-CD BIOS not found",
       "Mega-CD BIOS not found -- copy your CD BIOS dump there, then open the disc again"},
      {"", "Failed to open CD image"},
      {"Mega-CD disc not found: /x.cue", "Mega-CD disc not found: /x.cue"},
      {"bios", "bios"},
  };
  // Only the exact BIOS message gains the advice on where to copy the dump. An empty reason
  // becomes the general text, and others pass through unchanged, even one that starts with
  // "Mega-CD" or merely says "bios".
  for (const auto& c : cases) EXPECT_EQ(describeDiscLoadFailure(c.in), c.out);
}

TEST(MediaLoading, ADiscThatCannotBootSaysWhy) {
  Shell s;
  // The cue sheet names a game.bin that the test does not write, so the disc could not open even
  // with a BIOS in place.
  media_test::writeFile(s.dir / "game.cue", media_test::text("FILE \"game.bin\" BINARY\n"));
  s.dispatch(AppUI::OpenMedia, (s.dir / "game.cue").string());
  EXPECT_FALSE(s.app.session.romLoaded);
  EXPECT_FALSE(s.app.ui->overlay.statusText.empty());
  EXPECT_NE(s.app.ui->overlay.statusText, "Failed to load ROM");
  // Two truth values are compared: the text mentions a BIOS exactly when it also carries the copy
  // advice. This holds whichever of the two failures is reported first.
  EXPECT_EQ(s.app.ui->overlay.statusText.find("BIOS") != std::string::npos,
            s.app.ui->overlay.statusText.find(" -- copy your CD BIOS dump there") != std::string::npos)
      << s.app.ui->overlay.statusText;
}

// Opening a disc mounts it on a scratch console, then on the live one: its
// audio files are probed (an Ogg file's length searched, an MP3's every
// frame header read) once for the open, not once for each mount.
TEST(MediaLoading, ADiscOpenProbesEachAudioFileOnce) {
  Shell s;
  // A stand-in BIOS: the size, "SEGA" at $100 and a US region byte.
  std::vector<uint8_t> bios(kMcdBiosSize, 0);
  std::memcpy(&bios[0x100], "SEGA", 4);
  bios[0x1F0] = 'U';
  fs::create_directories(s.dir / "bios");
  disc_fixture::writeFile(s.dir / "bios" / "us.bin", bios);
  s.app.console->setMcdBiosDirectory((s.dir / "bios").string());
  // Both tracks hold the same audio under different names, so the count expected below is one
  // probe for each file, not for each distinct content.
  disc_fixture::writeFile(s.dir / "a.ogg", audio_fixture::vorbisLongBlocks(50, 44100));
  disc_fixture::writeFile(s.dir / "b.ogg", audio_fixture::vorbisLongBlocks(50, 44100));
  disc_fixture::writeText(s.dir / "game.cue",
                          "FILE a.ogg OGG\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                          "FILE b.ogg OGG\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
  // The probe counter is shared by the whole process, so the test measures the difference and does
  // not depend on what ran earlier.
  const uint64_t before = mcdAudioTestHooks().probes;
  s.dispatch(AppUI::OpenMedia, (s.dir / "game.cue").string());
  ASSERT_TRUE(s.app.session.romLoaded) << s.app.ui->overlay.statusText;
  EXPECT_TRUE(s.app.console->mcdDiscPresent());
  // Two files give two probes; probing again at the second mount would give four.
  EXPECT_EQ(mcdAudioTestHooks().probes - before, 2u);
}

TEST(MediaLoading, ThePreflightConsoleGetsTheRunningConsolesOptions) {
  // A running game, so that the next open has a session to leave.
  auto startGame = [](Shell& s) {
    s.dispatch(AppUI::OpenMedia, s.writeRom("first.bin", session_test::bootCounterRom(false, 1)));
    ASSERT_TRUE(s.app.session.romLoaded);
  };
  // Each pair is the size set on the running console and the size the scratch console must
  // receive. 128 and 512 pass unchanged, while 64, 384 and -5 arrive as 0.
  const struct { int32_t kib, expected; } carts[] = {{64, 0}, {384, 0}, {128, 128}, {512, 512}, {-5, 0}};
  for (const auto& c : carts) {
    SCOPED_TRACE(c.kib);
    Shell s;
    startGame(s);
    s.app.console->mcdRamCartKb = c.kib;
    s.app.console->mcdModeOneAttach = true;
    // -1 is not among the expected sizes, so a hook that is never called fails the test instead of
    // passing by chance.
    int32_t seen = -1;
    bool attach = false;
    // Set only after the first game is open, so the values come from the second open, the one that
    // has a session to leave.
    s.app.seams.preflight = [&](Genesis& fresh, bool) {
      seen = fresh.mcdRamCartKb;
      attach = fresh.mcdModeOneAttach;
    };
    s.dispatch(AppUI::OpenMedia, s.writeRom("counter.bin", session_test::bootCounterRom(false)));
    EXPECT_EQ(seen, c.expected);
    EXPECT_TRUE(attach);
  }
  // Only "pal" sets a preferred BIOS region, which is Europe. With "ntsc" and "auto" the scratch
  // console must keep the unset, unclassified state.
  for (const char* region : {"pal", "ntsc", "auto"}) {
    SCOPED_TRACE(region);
    Shell s({"--region", region});
    startGame(s);
    bool set = false;
    McdBiosRegion preferred = McdBiosRegion::Unclassified;
    s.app.seams.preflight = [&](Genesis& fresh, bool) {
      set = fresh.mcdPreferredRegionSet;
      preferred = fresh.mcdPreferredRegion;
    };
    s.dispatch(AppUI::OpenMedia, s.writeRom("counter.bin", session_test::bootCounterRom(false)));
    EXPECT_EQ(set, std::string(region) == "pal");
    EXPECT_EQ(preferred, set ? McdBiosRegion::Europe : McdBiosRegion::Unclassified);
  }
}

TEST(MediaLoading, ACartridgeWithNoSessionToLeaveLoadsOnceIntoTheLiveConsole) {
  // Only a session to leave, or a disc whose boot changes the console before
  // it can fail, needs the scratch console.
  const struct {
    const char* file;
    bool sessionRunning;
    Bytes media;
    // How many times the preflight hook must run during the open under test.
    int scratchConsoles;
    bool loads;
  } cases[] = {
      {"second.bin", false, session_test::bootCounterRom(false, 2), 0, true},
      {"second.bin", true, session_test::bootCounterRom(false, 2), 1, true},
      {"game.cue", false, media_test::text("FILE \"game.bin\" BINARY\n"), 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.sessionRunning ? " over a session" : ""));
    Shell s;
    if (c.sessionRunning)
      s.dispatch(AppUI::OpenMedia, s.writeRom("first.bin", session_test::bootCounterRom(false, 1)));
    int scratch = 0;
    // Installed after the optional first open, so that open cannot add to the count.
    s.app.seams.preflight = [&](Genesis&, bool) { ++scratch; };
    s.dispatch(AppUI::OpenMedia, s.writeRom(c.file, c.media));
    EXPECT_EQ(scratch, c.scratchConsoles);
    // The session's path becomes the new file only if the load succeeded, so one comparison serves
    // both the loading and the refused cases.
    EXPECT_EQ(s.app.session.media.path == (s.dir / c.file).string(), c.loads);
  }
}

TEST(MediaLoading, ACartridgeRefusedWithNoSessionSaysWhatAScratchConsoleWouldAndChangesNothing) {
  const char* cases[] = {"missing", "empty", "32X without boot ROMs"};
  // Each literal is turned into a std::string, so the == tests below compare text and not
  // pointers.
  for (const std::string name : cases) {
    SCOPED_TRACE(name);
    Shell s;
    const std::string path = name == "missing" ? (s.dir / "missing.bin").string()
                             : name == "empty" ? s.writeRom("empty.bin", {})
                                               : s.writeRom("game.32x", media_test::makeRom(0x80000, 3));
    // What the scratch console said of it before the live console took the load.
    Genesis scratch;
    // The scratch console gets the same storage paths and 32X BIOS folder as the live one;
    // otherwise the two could refuse the file for different reasons and word it differently.
    scratch.storagePaths = s.app.console->storagePaths;
    scratch.setMarsBiosDirectory(s.app.settings.vars.mars_bios_dir);
    ASSERT_FALSE(scratch.loadROM(path.c_str()));
    // Without this, two empty messages would count as equal below.
    ASSERT_FALSE(scratch.loadError.empty());
    std::vector<uint8_t> before, after;
    // A saved state taken on each side of the refused open catches changes that the individual
    // checks would miss, such as a reset or altered memory.
    ASSERT_TRUE(s.app.console->saveStateToBuffer(before, nullptr, false));
    s.dispatch(AppUI::OpenMedia, path);
    EXPECT_FALSE(s.app.session.romLoaded);
    EXPECT_EQ(s.app.ui->overlay.statusText, scratch.loadError);
    EXPECT_FALSE(s.app.console->hasCartridgeRom());
    EXPECT_TRUE(s.app.console->romPath.empty());
    ASSERT_TRUE(s.app.console->saveStateToBuffer(after, nullptr, false));
    // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not the contents
    // of both buffers.
    EXPECT_TRUE(before == after) << "the refused load changed the console";
  }
}

TEST(MediaLoading, ARealLoadThatFailsAfterTheLeaveKeepsOrClosesTheSession) {
  // The preflight passes, then the file goes bad before the real load.
  for (bool consoleLostItsMedia : {false, true}) {
    SCOPED_TRACE(consoleLostItsMedia ? "media gone" : "media kept");
    Shell s;
    const std::string first = s.writeRom("first.bin", session_test::bootCounterRom(false, 1));
    const std::string second = s.writeRom("second.bin", session_test::bootCounterRom(false, 2));
    s.dispatch(AppUI::OpenMedia, first);
    s.frames(10);
    // The hook runs once the scratch console has accepted the file and before the live console
    // loads it. Overwriting the file here with 64 zero bytes makes the second read fail where the
    // first passed.
    s.app.seams.preflight = [&](Genesis&, bool ok) {
      ASSERT_TRUE(ok);
      media_test::writeFile(second, Bytes(64, 0));
      // Changing romPath makes the console look as if it no longer holds the session's media. That
      // alone decides between keeping the session and closing it.
      if (consoleLostItsMedia) s.app.console->romPath = "elsewhere.bin";
    };
    s.dispatch(AppUI::OpenMedia, second);
    EXPECT_FALSE(s.app.ui->overlay.statusText.empty());
    // Closing the session has a message of its own, which must not replace the reason the load
    // failed.
    EXPECT_NE(s.app.ui->overlay.statusText, "ROM closed");
    EXPECT_EQ(s.app.session.romLoaded, !consoleLostItsMedia);
    EXPECT_EQ(s.app.ui->gameRunning, !consoleLostItsMedia);
    EXPECT_EQ(s.app.session.media.path, consoleLostItsMedia ? "" : first);
    if (!consoleLostItsMedia) {
      // The kept game stands at the frame it had reached, neither restarted nor advanced.
      EXPECT_EQ(s.app.console->frameCount, 10);
    }
  }
}

TEST(MediaLoading, SamePathComparesFilesNotSpellings) {
  zudarodi::test::TempDir dir;
  media_test::writeFile(dir / "a.bin", {1});
  // The link has another name but leads to the same file, so comparing the text of the paths would
  // get this case wrong.
  fs::create_symlink(dir / "a.bin", dir / "link.bin");
  const std::string a = (dir / "a.bin").string();
  const struct {
    std::string x, y;
    bool same;
  } cases[] = {
      {"", "", true},
      {"", a, false},
      {a, "", false},
      {a, (dir.path() / "." / "a.bin").string(), true},
      {a, (dir / "link.bin").string(), true},
      {a, (dir / "missing.bin").string(), false},
      {(dir / "missing.bin").string(), (dir / "missing.bin").string(), true},
  };
  // Paths to existing files match by the file they reach, through "." or a link. Two equal
  // spellings of a missing file still match, as do two empty paths, but an empty path never
  // matches the real file here.
  for (const auto& c : cases) EXPECT_EQ(samePath(c.x, c.y), c.same) << c.x << " | " << c.y;
}

TEST(MediaLoading, PowerOnReloadNeedsASession) {
  Shell s;
  const auto before = session_test::snapshotFolder(s.dir.path());
  // With nothing open the reload reports false, and the folder snapshots around it show that it
  // wrote nothing there either.
  EXPECT_FALSE(reloadMediaFromPowerOn(s.app.sessionScene()));
  EXPECT_EQ(session_test::snapshotFolder(s.dir.path()), before);
  const std::string rom = s.writeRom("counter.bin", session_test::bootCounterRom(false));
  s.dispatch(AppUI::OpenMedia, rom);
  s.frames(20);
  // Brings the boot counter to 2, so that the 1 read at the end proves a power-on start and not
  // another soft reset.
  s.app.console->reset(ConsoleResetKind::Soft);
  s.frames(1);
  ASSERT_EQ(session_test::bootCount(*s.app.console), 2);
  EXPECT_TRUE(reloadMediaFromPowerOn(s.app.sessionScene()));
  EXPECT_EQ(s.app.console->frameCount, 0);
  s.frames(1);
  EXPECT_EQ(session_test::bootCount(*s.app.console), 1);
}

TEST(MediaLoading, AutoRecordChecksAreOneByteEach) {
  Shell s;
  // Either name, if filled in, sets a byte of its own in the result, so both are emptied to give a
  // known start.
  s.app.movies.recordEnv.clear();
  s.app.movies.playEnv.clear();
  // Without media: only "no lock-on" and the movie-name byte, set until a
  // name is tried.
  EXPECT_EQ(movieAutoRecordChecks(s.app.movies, *s.app.console, s.app.session,
                                  s.app.settings.vars.auto_record_on_startup),
            0x01010000ull);
  s.dispatch(AppUI::OpenMedia, s.writeRom("counter.bin", session_test::bootCounterRom(false)));
  const struct {
    // The changes add up, since no case undoes the one before. Opening the ROM set byte 1; then
    // the setting fills byte 0, recording byte 4, playback byte 5, recordEnv byte 6 and playEnv
    // byte 7. For example, 0x01010101 becomes 0x0101010101 once recording is on.
    std::function<void(DesktopApp&)> set;
    uint64_t value;
  } cases[] = {
      {[](DesktopApp&) {}, 0x01010100ull},
      {[](DesktopApp& a) { a.settings.vars.auto_record_on_startup = true; }, 0x01010101ull},
      {[](DesktopApp& a) { a.movies.recorder.recording = true; }, 0x0101010101ull},
      {[](DesktopApp& a) { a.movies.playback.active = true; }, 0x010101010101ull},
      {[](DesktopApp& a) { a.movies.recordEnv = "x.gmv"; }, 0x01010101010101ull},
      {[](DesktopApp& a) { a.movies.playEnv = "y.gmv"; }, 0x0101010101010101ull},
  };
  for (const auto& c : cases) {
    c.set(s.app);
    EXPECT_EQ(movieAutoRecordChecks(s.app.movies, *s.app.console, s.app.session,
                                    s.app.settings.vars.auto_record_on_startup),
              c.value)
        << std::hex
        << movieAutoRecordChecks(s.app.movies, *s.app.console, s.app.session,
                                 s.app.settings.vars.auto_record_on_startup);
  }
}

TEST(MediaLoading, MovieIdentityIsTheCartridgesOrUnknown) {
  Shell s;
  EXPECT_EQ(movieRomIdentity(*s.app.console), "unknown");
  s.dispatch(AppUI::OpenMedia, s.writeRom("counter.bin", session_test::bootCounterRom(false)));
  EXPECT_EQ(movieRomIdentity(*s.app.console), s.app.console->cartridgeSha1());
  // A SHA-1 is 20 bytes, so its hexadecimal text is 40 characters long.
  EXPECT_EQ(movieRomIdentity(*s.app.console).size(), 40u);
}

// Each open works the identity out afresh and hands that one to the
// debugger's session; a failed open keeps the running media's, a close
// forgets it.
TEST(MediaLoading, TheMediaIdentityFollowsTheOpenedMedia) {
  Shell s;
  const std::string first = s.writeRom("counter.bin", session_test::bootCounterRom(false));
  const std::string second = s.writeRom("sram game.v2.bin", session_test::bootCounterRom(true));
  // A reference, so the checks read the session's current identity after each open. The copy taken
  // later keeps the old values for comparison.
  const MediaIdentity& identity = s.app.session.identity;
  for (const auto& [path, stem] : {std::pair(first, "counter"), std::pair(second, "sram game.v2")}) {
    SCOPED_TRACE(path);
    s.dispatch(AppUI::OpenMedia, path);
    ASSERT_TRUE(s.app.session.romLoaded);
    EXPECT_EQ(identity.path, fs::path(path));
    // Only the last extension is dropped: "sram game.v2.bin" keeps the ".v2" in its stem.
    EXPECT_EQ(identity.stem, stem);
    EXPECT_EQ(identity.sha1, s.app.console->cartridgeSha1());
    EXPECT_EQ(identity.movieKey, identity.sha1);
    // The debugger's session file is named after the hash, so it follows the content of the ROM
    // and not its file name.
    EXPECT_EQ(s.app.debugger->sessionPath.stem(), identity.sha1);
  }
  const MediaIdentity running = identity;
  s.dispatch(AppUI::OpenMedia, (s.dir / "missing.bin").string());
  EXPECT_EQ(identity.sha1, running.sha1);
  EXPECT_EQ(identity.path, running.path);
  s.dispatch(AppUI::CloseRom);
  EXPECT_TRUE(identity.path.empty());
  EXPECT_TRUE(identity.sha1.empty());
}

TEST(MediaLoading, ThePostLoadToastPrefersTheWarningThenTheNotice) {
  Shell s;
  const std::string rom = s.writeRom("sram.bin", session_test::bootCounterRom(true));
  // An SRAM sidecar that cannot be read: a folder of that name.
  s.dispatch(AppUI::OpenMedia, rom);
  // The path is asked for while the cartridge is open, and the folder takes its place only after
  // the close, so the next open is the first to meet it.
  const fs::path sidecar = s.app.console->persistentMemoryPath();
  s.dispatch(AppUI::CloseRom);
  fs::remove_all(sidecar);
  fs::create_directories(sidecar);
  testing::internal::CaptureStdout();
  s.dispatch(AppUI::OpenMedia, rom);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(s.app.session.romLoaded);
  const std::string warning = s.app.ui->overlay.statusText;
  EXPECT_FALSE(warning.empty());
  // The same warning goes to the toast and to standard output, where it has a prefix and a line of
  // its own.
  EXPECT_NE(out.find("Persistent memory load failed: " + warning + "\n"), std::string::npos) << out;
  // No warning: the notice, untranslated; neither: the media label.
  s.app.session.pendingLoadNotice = "Cheat database: 3 codes";
  postLoadRefresh(s.app.sessionScene(), false, false);
  EXPECT_EQ(s.app.ui->overlay.statusText, "Cheat database: 3 codes");
  // The second refresh falls through to the media label, which shows that the first one used up
  // the notice.
  postLoadRefresh(s.app.sessionScene(), false, false);
  EXPECT_EQ(s.app.ui->overlay.statusText, s.app.describeLoadedMedia());
  s.app.session.persistentMemoryWarning = "W";
  s.app.session.pendingLoadNotice = "N";
  // With both pending the warning is shown and returned. The notice is dropped, not held back for
  // the next refresh, as the last check shows.
  EXPECT_EQ(postLoadRefresh(s.app.sessionScene(), false, false), std::optional<std::string>("W"));
  EXPECT_EQ(s.app.ui->overlay.statusText, "W");
  EXPECT_FALSE(s.app.session.pendingLoadNotice.has_value());
}

}  // namespace
