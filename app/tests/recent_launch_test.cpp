// Action 9: the running entry resumed in place, other entries launched with
// their board, and the resume preflight that refuses a state before the
// running session is left.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "addons/mcd/mcd_audio_file.h"
#include "addons/mcd/mcd_bios.h"
#include "addons/mcd/mcd_board.h"
#include "addons/mcd/tests/audio_track_fixtures.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "app/session.h"
#include "app/tests/session_test_support.h"
#include "machine/genesis.h"

namespace {

using session_test::Shell;
namespace fs = std::filesystem;
using A = AppUI::ActionType;

// Launches recent entries while a game is running and checks what is left afterwards: the same
// session, a resumed state, a new session or none. The constructor loads a ROM, runs ten frames
// and opens the menu, so the frame count and a marker word in work RAM tell a surviving session
// from a reloaded one. Its two hooks, which count scratch consoles and collect status texts, are
// set after that first load and so do not see it. Tests describe an entry as an action, change its
// fields where needed and hand it to launch.
struct LaunchShell : Shell {
  int scratchConsoles = 0;
  std::vector<std::string> statuses;
  std::string rom, other;
  LaunchShell() {
    rom = writeRom("counter.bin", session_test::bootCounterRom(false, 7));
    other = writeRom("other.bin", session_test::bootCounterRom(false, 8));
    handleAppAction(app, action(A::OpenMedia, rom));
    EXPECT_TRUE(app.session.romLoaded);
    frames(10);
    app.seams.preflight = [this](Genesis&, bool) { ++scratchConsoles; };
    app.ui->statusObserver = [this](const std::string& text) { statuses.push_back(text); };
    app.ui->setVisible(true);
  }
  // The observer writes to statuses, which is destroyed before the Shell base. Detaching it here
  // keeps a status set during the base's teardown from reaching a dead vector.
  ~LaunchShell() { app.ui->statusObserver = nullptr; }
  // A slot of -1 names no state, and the flag makes a resume a condition of the launch. Session
  // type, second path, state path and BIOS folder are left for the test to fill in.
  AppUI::Action entry(const std::string& path, int slot = -1, bool flag = false) {
    AppUI::Action a = action(A::LaunchRecent, path);
    a.value = slot;
    a.flag = flag;
    return a;
  }
  void launch(const AppUI::Action& a) { handleAppAction(app, a); }
  // Writes the word high byte first into the start of work RAM, the place marker() reads back
  // through bootCount: 0x1234 is stored as 0x12, 0x34.
  void setMarker(uint16_t v) {
    app.console->workRam()[0] = uint8_t(v >> 8);
    app.console->workRam()[1] = uint8_t(v);
  }
  uint16_t marker() const { return session_test::bootCount(*app.console); }
  // A stand-in Mega-CD BIOS: the size, "SEGA" at $100 and a US region byte.
  std::string writeBios() {
    std::vector<uint8_t> bios(kMcdBiosSize, 0);
    std::memcpy(&bios[0x100], "SEGA", 4);
    bios[0x1F0] = 'U';
    fs::create_directories(dir / "bios");
    disc_fixture::writeFile(dir / "bios" / "us.bin", bios);
    // Returns the folder, not the file, since that is what an entry's text4 takes.
    return (dir / "bios").string();
  }
  // Saves whatever game is running at the moment, so call it before launching another entry.
  void saveSlot(int slot) {
    AppUI::Action a = action(A::SaveStateSlot);
    a.value = slot;
    handleAppAction(app, a);
  }
};

TEST(LaunchRecent, TheRunningEntryWithoutASlotOnlyClosesTheMenu) {
  LaunchShell s;
  // Not zero after the constructor's ten frames, so a reload, which starts again at 0, would show.
  const int frame = s.app.console->frameCount;
  s.launch(s.entry(s.rom));
  EXPECT_FALSE(s.app.ui->menuVisible);
  EXPECT_EQ(s.app.console->frameCount, frame) << "nothing was reloaded";
  EXPECT_EQ(s.scratchConsoles, 0);
  EXPECT_TRUE(s.statuses.empty());
  // Types 3 and above read as a plain entry: still the running session.
  s.app.ui->setVisible(true);
  AppUI::Action five = s.entry(s.rom);
  // The type alone must not make the entry count as another session while its path is that of the
  // running ROM.
  five.value2 = 5;
  s.launch(five);
  EXPECT_FALSE(s.app.ui->menuVisible);
  EXPECT_EQ(s.app.console->frameCount, frame);
}

TEST(LaunchRecent, TheRunningEntryWithASlotResumesIt) {
  LaunchShell s;
  s.setMarker(0x1234);
  s.saveSlot(3);
  s.frames(5);
  // Overwrites the marker after the save, so 0x1234 can come back only from the state. Pausing
  // next shows that a resume also sets the game running.
  s.setMarker(0x9999);
  s.app.console->paused = true;
  s.launch(s.entry(s.rom, 3));
  EXPECT_EQ(s.statuses.back(), "Resumed slot 3");
  EXPECT_EQ(s.marker(), 0x1234);
  EXPECT_EQ(s.app.ui->latestSlot, 3);
  EXPECT_FALSE(s.app.console->paused);
  EXPECT_FALSE(s.app.ui->menuVisible);
  EXPECT_EQ(s.scratchConsoles, 0) << "the running session needs no preflight";
}

TEST(LaunchRecent, ALockOnEntryNamingTheUpperThroughALinkIsTheRunningSession) {
  LaunchShell s;
  const std::string knuckles =
      s.writeRom("sk.md", media_test::makeRom(0x80000, 2, "JUE", "Sonic & Knuckles"));
  const std::string sonic3 =
      s.writeRom("s3.md", media_test::makeRom(0x80000, 4, "JUE", "SONIC THE HEDGEHOG 3"));
  handleAppAction(s.app, s.action(A::OpenLockOnPair, knuckles, sonic3));
  ASSERT_EQ(s.app.session.media.sessionType, AppUI::RecentLockOnPair);
  // The link's path differs as text from the one opened but leads to the same file, so the entry
  // has to be matched by file and not by string.
  fs::create_symlink(sonic3, s.dir / "link.md");
  // Moves the count off 0, or a reload of the pair would look the same as no reload.
  s.frames(3);
  const int frame = s.app.console->frameCount;
  // Opening the pair ran a load while the hook was set, so the test compares with this value
  // instead of 0.
  const int before = s.scratchConsoles;
  s.app.ui->setVisible(true);
  AppUI::Action a = s.entry(knuckles);
  a.value2 = AppUI::RecentLockOnPair;
  a.text3 = (s.dir / "link.md").string();
  s.launch(a);
  EXPECT_FALSE(s.app.ui->menuVisible);
  EXPECT_EQ(s.app.console->frameCount, frame);
  EXPECT_EQ(s.scratchConsoles, before);
  // Another upper cartridge is another session: it launches.
  const std::string other =
      s.writeRom("s3b.md", media_test::makeRom(0x80000, 5, "JUE", "SONIC THE HEDGEHOG 3"));
  // Same title in the header, but another file: that is enough to make it another session.
  a.text3 = other;
  s.launch(a);
  EXPECT_EQ(s.app.session.media.secondPath, other);
  // A count of 0 marks a fresh load, the opposite of the unchanged count above.
  EXPECT_EQ(s.app.console->frameCount, 0);
}

TEST(LaunchRecent, AnotherEntryRunsTheResumePreflightOnlyWhenAStateMayBeResumed) {
  LaunchShell s;
  // No slot, no flag, load-latest off: straight to the launch (its own
  // preflight only). Type 5 launches as a plain ROM.
  AppUI::Action a = s.entry(s.other);
  a.value2 = 5;
  s.launch(a);
  ASSERT_TRUE(s.app.session.romLoaded);
  EXPECT_EQ(s.app.session.media.path, s.other);
  EXPECT_EQ(s.app.session.media.sessionType, AppUI::RecentPlain);
  EXPECT_EQ(s.scratchConsoles, 1);
  EXPECT_TRUE(s.app.ui->menuVisible) << "the menu closes only when a resume was required";

  // With load-latest on, the newest slot of the entry is resumed.
  s.setMarker(0x4242);
  // The other ROM is running here, so the state with 0x4242 belongs to that entry.
  s.saveSlot(5);
  // Leaves the other ROM so that its next launch is a real one. Load-latest is still off, so
  // nothing is resumed on the way.
  s.launch(s.entry(s.rom));
  ASSERT_EQ(s.app.session.media.path, s.rom);
  s.app.settings.vars.auto_load_state = true;
  // Drops the consoles counted by the two launches before, leaving just those of the next one.
  s.scratchConsoles = 0;
  s.launch(s.entry(s.other));
  EXPECT_EQ(s.scratchConsoles, 2) << "the resume preflight and the load's";
  // Slot 5, or the Auto state the leave wrote after it: the same picture.
  EXPECT_EQ(s.statuses.back(), "Resumed slot " + std::to_string(s.app.ui->latestSlot));
  EXPECT_EQ(s.marker(), 0x4242);
}

TEST(LaunchRecent, ARequiredResumeWithoutAStateLeavesTheGameRunning) {
  LaunchShell s;
  s.setMarker(0x5151);
  const int frame = s.app.console->frameCount;
  // Slot -1 with the flag set demands a resume, but no state was ever saved for this ROM.
  s.launch(s.entry(s.other, -1, true));
  EXPECT_EQ(s.statuses.back(), "Save state is invalid or incompatible with the selected media");
  EXPECT_EQ(s.app.session.media.path, s.rom);
  EXPECT_EQ(s.app.console->frameCount, frame);
  // The marker lives in the running console's memory, so it would be lost if the session had been
  // left and loaded again.
  EXPECT_EQ(s.marker(), 0x5151);
  EXPECT_TRUE(s.app.ui->menuVisible);
  EXPECT_EQ(s.scratchConsoles, 1) << "refused on the scratch console, before any load";
}

TEST(LaunchRecent, AStateOfAnotherBoardIsRefusedBeforeTheSessionIsLeft) {
  LaunchShell s;
  s.saveSlot(2);
  // The path is taken while the plain ROM is running, before an entry of another kind borrows the
  // file.
  const std::string foreign = s.app.console->getStatePath(2);
  // Set after the save, so 0x6161 at the end shows that the state was not loaded into the live
  // console either.
  s.setMarker(0x6161);
  const int frame = s.app.console->frameCount;
  // A plain cartridge's state offered to a lock-on pair.
  AppUI::Action a =
      s.entry(s.writeRom("sk.md", media_test::makeRom(0x80000, 2, "JUE", "Sonic & Knuckles")), 0, true);
  a.value2 = AppUI::RecentLockOnPair;
  a.text3 = s.writeRom("s3.md", media_test::makeRom(0x80000, 4, "JUE", "SONIC THE HEDGEHOG 3"));
  // Names the state file directly, which lets the entry point at a state that belongs to another
  // game.
  a.text2 = foreign;
  s.launch(a);
  EXPECT_EQ(s.app.session.media.path, s.rom);
  EXPECT_EQ(s.app.console->frameCount, frame);
  EXPECT_EQ(s.marker(), 0x6161);
  ASSERT_FALSE(s.statuses.empty());
  EXPECT_EQ(s.statuses.back(),
            "Save state cartridge board mismatch (state for plain cartridge, running lock-on cartridge)");
  EXPECT_EQ(s.scratchConsoles, 1);
}

TEST(LaunchRecent, AnEntryThatDoesNotLoadSaysWhyAndKeepsTheSession) {
  LaunchShell s;
  // A ROM that cannot be read leaves the old session in place. Only the presence of a message is
  // checked, not its wording.
  s.launch(s.entry((s.dir / "missing.bin").string()));
  EXPECT_EQ(s.app.session.media.path, s.rom);
  EXPECT_TRUE(s.app.session.romLoaded);
  ASSERT_FALSE(s.statuses.empty());
  EXPECT_FALSE(s.statuses.back().empty());
}

TEST(LaunchRecent, AMegaCdEntryMountsItsDiscOrEndsTheSession) {
  LaunchShell s;
  const std::string bios = s.writeBios();
  const fs::path iso = s.dir / "game.iso";
  disc_fixture::writeFile(iso, disc_fixture::cookedImage(4));
  // A cartridge and a disc together: the ROM is the entry's path, the disc goes into text3 and the
  // BIOS folder into text4.
  AppUI::Action a = s.entry(s.other);
  a.value2 = AppUI::RecentCartridgeWithMegaCd;
  a.text3 = iso.string();
  a.text4 = bios;
  s.launch(a);
  ASSERT_TRUE(s.app.session.romLoaded) << s.app.ui->overlay.statusText;
  ASSERT_TRUE(s.app.console->hasMcd());
  EXPECT_TRUE(s.app.console->mcdDiscPresent());
  EXPECT_EQ(s.app.session.media.sessionType, AppUI::RecentCartridgeWithMegaCd);
  EXPECT_EQ(s.app.session.media.secondPath, iso.string());
  // The stem is the image's file name without folder and extension: game.iso gives "game".
  EXPECT_EQ(s.app.session.discImageStem, "game");
  EXPECT_TRUE(s.app.ui->mcdPresent);
  // The console's own board options are back for the next load.
  EXPECT_FALSE(s.app.console->mcdModeOneAttach);
  // The BIOS folder named by the entry held for that launch only; afterwards the console is back
  // on the one from the settings.
  EXPECT_EQ(s.app.console->mcdBiosDirectory, resolveMcdBiosDirectory(s.app.settings.vars.mcd_bios_dir));

  // A disc that does not mount ends with no session at all.
  a.text3 = (s.dir / "missing.iso").string();
  // Unlike a missing ROM, a missing disc costs the running session: the cartridge is gone too, and
  // the media fields are back to empty and plain.
  s.launch(a);
  EXPECT_FALSE(s.app.session.romLoaded);
  EXPECT_FALSE(s.app.console->hasCartridgeRom());
  EXPECT_TRUE(s.app.session.media.path.empty());
  EXPECT_EQ(s.app.session.media.sessionType, AppUI::RecentPlain);
  EXPECT_TRUE(s.app.session.discImagePath.empty());
  EXPECT_FALSE(s.app.ui->mcdPresent);
  EXPECT_FALSE(s.app.session.loadErrorReported);
  // The status has to name the file, so that the player can tell which image failed.
  EXPECT_NE(s.statuses.back().find("missing.iso"), std::string::npos) << s.statuses.back();
}

// A disc entry with a state that may be resumed mounts three times: on the
// resume's scratch console, on the load's own, then on the live console.
// Its audio files (an Ogg's length searched, a FLAC's read) are probed once
// for the launch, not once for each mount.
TEST(LaunchRecent, ADiscEntryProbesEachAudioFileOnce) {
  LaunchShell s;
  disc_fixture::writeFile(s.dir / "data.bin", disc_fixture::rawImage(4));
  // 588 samples are one CD sector, 44100 / 75, so the WAV and FLAC tracks are ten sectors long.
  disc_fixture::writeFile(s.dir / "a.wav", disc_fixture::wav(disc_fixture::pcmPattern(588 * 10)));
  disc_fixture::writeFile(s.dir / "b.flac", audio_fixture::constantFlac(588 * 10, 1000));
  disc_fixture::writeFile(s.dir / "c.ogg", audio_fixture::vorbisLongBlocks(50, 44100));
  disc_fixture::writeText(s.dir / "game.cue",
                          "FILE data.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                          "FILE a.wav WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
                          "FILE b.flac FLAC\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n"
                          "FILE c.ogg OGG\nTRACK 04 AUDIO\nINDEX 01 00:00:00\n");
  // No state has been saved, yet the setting alone makes the launch try a resume on a scratch
  // console first, which adds one more mount.
  s.app.settings.vars.auto_load_state = true;
  AppUI::Action a = s.entry((s.dir / "game.cue").string());
  a.text4 = s.writeBios();
  s.scratchConsoles = 0;
  // The probe counter is not reset here, so the test looks at its growth and not its value.
  const uint64_t before = mcdAudioTestHooks().probes;
  s.launch(a);
  ASSERT_TRUE(s.app.session.romLoaded) << s.app.ui->overlay.statusText;
  EXPECT_TRUE(s.app.console->mcdDiscPresent());
  EXPECT_EQ(s.scratchConsoles, 2) << "the resume's trial and the load's";
  // Three audio files probed once each make 3; probing at each of the three mounts would make 9.
  // The data track's file does not count.
  EXPECT_EQ(mcdAudioTestHooks().probes - before, 3u);
}

}  // namespace
