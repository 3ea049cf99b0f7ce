/*
 * Drives save slots through the app's action handler and checks four results: the files on disk,
 * the slot cards, the status text and the console's memory. Most tests follow one path: plant a
 * marker word in work RAM, save, change the marker, load, and see which value came back. The
 * handler, the refresh of the cards and the automatic load share the latest slot number and the
 * path of a resumed Auto file, so the order of saves and assignments matters. The last tests look
 * at file time helpers and at how the audio stream is halted around a load.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/audio_output.h"
#include "app/session.h"
#include "app/tests/session_test_support.h"
#include "state/formats/save_state_files.h"
#include "ui/ui_text.h"

namespace {

using session_test::Shell;
namespace fs = std::filesystem;
using A = AppUI::ActionType;

// A shell running the boot-counter ROM; the word at $FF0000 tells which
// state is loaded.
struct Slots : Shell {
  // Path of the written image, kept so that a test can overwrite the file and open it again.
  std::string rom;
  // Opens the ROM with the same action the UI sends. The ten frames let the ROM finish its count
  // at boot, so that it does not overwrite a marker planted later. ASSERT macros return from the
  // function and do not compile in a constructor, hence EXPECT.
  Slots() {
    rom = writeRom("counter.bin", session_test::bootCounterRom(false));
    dispatch(A::OpenMedia, rom);
    EXPECT_TRUE(app.session.romLoaded);
    frames(10);
  }
  // Fills in the slot number and the flag by hand and goes straight to the handler, because
  // dispatch as used here carries only a type and a path. The flag matters for loads: it asks for
  // the game to run again afterwards.
  void slotAction(int type, int slot, bool flag = false) {
    AppUI::Action a = action(type);
    a.value = slot;
    a.flag = flag;
    handleAppAction(app, a);
  }
  // Stores the high byte first, as the 68000 reads words: 0x1234 becomes 0x12 at $FF0000 and 0x34
  // at $FF0001. marker() reads the same word back.
  void setMarker(uint16_t v) {
    app.console->workRam()[0] = uint8_t(v >> 8);
    app.console->workRam()[1] = uint8_t(v);
  }
  uint16_t marker() const { return session_test::bootCount(*app.console); }
  std::string slotPath(int slot) const { return app.console->getStatePath(slot); }
  fs::path savesDir() const { return fs::path(slotPath(0)).parent_path(); }
};

// Sets file times from a fixed base, so the order of two files depends on the offsets and not on
// how fast the test wrote them. The base counts from the file clock's own epoch; just the
// differences between files carry meaning.
void setTime(const std::string& path, std::chrono::seconds since) {
  fs::last_write_time(path, fs::file_time_type(std::chrono::seconds(1'700'000'000) + since));
}

TEST(SaveSlots, WithoutMediaBothActionsOnlyAskForARom) {
  Shell s;
  for (int type : {int(A::SaveStateSlot), int(A::LoadStateSlot)}) {
    AppUI::Action a = s.action(type);
    // Slot 3 is a valid number, so the refusal can come only from the lack of media.
    a.value = 3;
    handleAppAction(s.app, a);
    EXPECT_EQ(s.app.ui->overlay.statusText, "Load a ROM before using save states");
  }
  for (const auto& [path, info] : session_test::snapshotFolder(s.dir.path()))
    EXPECT_EQ(path.find(".ss"), std::string::npos) << path;
}

TEST(SaveSlots, SaveThenLoadRestoresTheStateAndItsCard) {
  Slots s;
  s.setMarker(0x1234);
  s.slotAction(A::SaveStateSlot, 3);
  EXPECT_EQ(s.app.ui->overlay.statusText, "Saved slot 3");
  EXPECT_EQ(s.app.ui->latestSlot, 3);
  const AppUI::SaveSlotInfo& card = s.app.ui->saveSlots[3];
  EXPECT_TRUE(card.occupied);
  EXPECT_FALSE(card.modifiedText.empty());
  // A save fills in the card but leaves its path empty; paths appear once refreshSaveSlotInfo has
  // run, as the test of the latest slot shows.
  EXPECT_TRUE(card.statePath.empty());
  EXPECT_TRUE(fs::is_regular_file(s.slotPath(3)));

  // Read after the save, so that the comparison below covers the load alone.
  const uint64_t refreshes = s.app.slotCards.refreshes;
  s.frames(5);
  // A load that did nothing would leave 0x9999 in place and fail the marker check.
  s.setMarker(0x9999);
  s.slotAction(A::LoadStateSlot, 3);
  EXPECT_EQ(s.app.ui->overlay.statusText, "Loaded slot 3");
  EXPECT_EQ(s.marker(), 0x1234);
  // Slots 1-9 leave the cards alone; slot 0 re-reads them.
  EXPECT_EQ(s.app.slotCards.refreshes, refreshes);
  s.slotAction(A::SaveStateSlot, 0);
  s.slotAction(A::LoadStateSlot, 0);
  EXPECT_EQ(s.app.ui->overlay.statusText, "Loaded slot 0");
  // The save and the load of slot 0 together add one refresh, not one each.
  EXPECT_EQ(s.app.slotCards.refreshes, refreshes + 1);

  // Prefixes are translated, the number is appended as digits.
  UI::setActiveLanguage(1);
  s.slotAction(A::SaveStateSlot, 4);
  // Copied, because the next action overwrites statusText. The language is not held by this shell,
  // so it is set back to 0 before the test ends.
  const std::string saved = s.app.ui->overlay.statusText;
  s.slotAction(A::LoadStateSlot, 7);
  const std::string missing = s.app.ui->overlay.statusText;
  UI::setActiveLanguage(0);
  EXPECT_EQ(saved, std::string(UI::findRow("Saved slot ")->japanese) + "4");
  EXPECT_EQ(missing, std::string(UI::findRow("No save state in slot ")->japanese) + "7");
}

// ".ss" + the number names the file: other numbers must not reach the disk.
TEST(SaveSlots, SlotsOutsideZeroToNineWriteAndReadNothing) {
  Slots s;
  // A file named as slot 10 would be, planted: a load must still refuse it.
  const std::string ten = s.slotPath(10);
  // Gives the copy valid contents, so a refusal of slot 10 rests on the number and not on a bad
  // file. It also sets latestSlot to 1, which the refused saves must leave alone.
  s.slotAction(A::SaveStateSlot, 1);
  fs::copy_file(s.slotPath(1), ten);
  // Taken after the copy, so the planted file counts as already there.
  const auto before = session_test::snapshotFolder(s.dir.path());
  // One step past each end of the range 0 to 9.
  for (int slot : {10, -1}) {
    s.slotAction(A::SaveStateSlot, slot);
    EXPECT_EQ(s.app.ui->overlay.statusText, "Save failed");
    s.setMarker(0x4444);
    s.slotAction(A::LoadStateSlot, slot);
    EXPECT_EQ(s.app.ui->overlay.statusText, "No save state in slot " + std::to_string(slot));
    EXPECT_EQ(s.marker(), 0x4444);
  }
  EXPECT_EQ(session_test::snapshotFolder(s.dir.path()), before);
  EXPECT_EQ(s.app.ui->latestSlot, 1);
}

TEST(SaveSlots, ARefusedFileSaysWhyAndAMissingOneIsEmpty) {
  Slots s;
  s.setMarker(0x0102);
  // The file exists but its 300 equal bytes are no state, so the status shows the console's own
  // stateLoadError. Slot 6 has no file and gets the plain message instead. The marker is checked
  // after both attempts, so neither may touch work RAM.
  media_test::writeFile(s.slotPath(5), session_test::Bytes(300, 0x5A));
  s.slotAction(A::LoadStateSlot, 5);
  EXPECT_EQ(s.app.ui->overlay.statusText.find("No save state"), std::string::npos)
      << s.app.ui->overlay.statusText;
  EXPECT_FALSE(s.app.ui->overlay.statusText.empty());
  EXPECT_EQ(s.app.ui->overlay.statusText, s.app.console->stateLoadError);
  s.slotAction(A::LoadStateSlot, 6);
  EXPECT_EQ(s.app.ui->overlay.statusText, "No save state in slot 6");
  EXPECT_EQ(s.marker(), 0x0102);
}

TEST(SaveSlots, SlotZeroSaveClearsTheResumedFileAndUpdatesTheRecentEntry) {
  Slots s;
  // The path need not exist: the test only watches whether the string is kept or cleared.
  s.app.session.resumedAutoStatePath = "/elsewhere/resumed.ss0";
  ASSERT_FALSE(s.app.ui->recentMedia.recentRoms.empty());
  s.app.ui->recentMedia.recentRoms[0].autoStatePath.clear();
  // Slots 1 to 9 must leave both the resumed path and the recent entry as they are; the save to
  // slot 0 below changes the two together.
  for (int slot = 1; slot <= 9; ++slot) s.slotAction(A::SaveStateSlot, slot);
  EXPECT_EQ(s.app.session.resumedAutoStatePath, "/elsewhere/resumed.ss0");
  EXPECT_TRUE(s.app.ui->recentMedia.recentRoms[0].autoStatePath.empty());
  s.slotAction(A::SaveStateSlot, 0);
  EXPECT_EQ(s.app.ui->overlay.statusText, "Saved slot 0");
  EXPECT_TRUE(s.app.session.resumedAutoStatePath.empty());
  EXPECT_TRUE(samePath(s.app.ui->recentMedia.recentRoms[0].autoStatePath, s.slotPath(0)));
}

TEST(SaveSlots, TheResumeFlagDecidesPauseAndMenu) {
  Slots s;
  // Slot 2 now loads, while slot 8 stays without a file and serves as the failing case.
  s.slotAction(A::SaveStateSlot, 2);
  struct Case {
    int slot;
    bool flag, menuBefore, pausedBefore, menuAfter, pausedAfter;
  } cases[] = {
      {2, false, true, true, true, true},    // no flag: nothing changes
      {2, false, false, true, false, true},  //
      {2, true, true, true, false, false},   // success with flag: runs again
      {8, true, true, true, true, true},     // failure with flag: nothing
  };
  for (const Case& c : cases) {
    // Both values are set again for each row, since the row before may have changed them.
    s.app.ui->setVisible(c.menuBefore);
    s.app.console->paused = c.pausedBefore;
    s.slotAction(A::LoadStateSlot, c.slot, c.flag);
    EXPECT_EQ(s.app.ui->menuVisible, c.menuAfter) << c.slot << c.flag;
    EXPECT_EQ(s.app.console->paused, c.pausedAfter) << c.slot << c.flag;
  }
}

TEST(SaveSlots, AFailedLoadGivesBackTheMenuPauseHoldOnlyWithTheMenuHidden) {
  Slots s;
  for (bool menu : {true, false}) {
    s.app.ui->setVisible(menu);
    s.app.console->paused = true;
    s.app.menuPause.held = true;
    // Says the game was running when the menu took its pause, so giving back the hold means
    // unpausing. Slot 9 has no file. With the menu visible, held and paused stay true; with it
    // hidden, both become false.
    s.app.menuPause.pausedBefore = false;
    s.slotAction(A::LoadStateSlot, 9);
    EXPECT_EQ(s.app.menuPause.held, menu);
    EXPECT_EQ(s.app.console->paused, menu);
  }
}

TEST(SaveSlots, AChangedRomLoadsWithTheConsolesNotice) {
  Slots s;
  s.slotAction(A::SaveStateSlot, 3);
  const std::string oldSlot = s.slotPath(3);
  session_test::Bytes changed = session_test::bootCounterRom(false);
  // Inverting one byte is enough to change the checksum stored with the state, while the image
  // still opens as a ROM.
  changed[0x8000] ^= 0xFF;
  media_test::writeFile(s.rom, changed);
  s.dispatch(A::OpenMedia, s.rom);
  ASSERT_TRUE(s.app.session.romLoaded);
  // The file name follows the image's identity: carry the state over.
  if (s.slotPath(3) != oldSlot) fs::copy_file(oldSlot, s.slotPath(3));
  s.slotAction(A::LoadStateSlot, 3);
  EXPECT_EQ(s.app.ui->overlay.statusText, "State ROM/patch checksum mismatch; loaded anyway");
  // The notice has moved to the status text and is gone from the console, so a later load cannot
  // show it again.
  EXPECT_TRUE(s.app.console->stateLoadWarning.empty());
}

TEST(SaveSlots, LatestSlotAndTheResumedAutoFile) {
  Slots s;
  refreshSaveSlotInfo(*s.app.console, *s.app.ui, s.app.slotCards, s.app.session);
  // With no state files there is no latest slot, and the automatic load returns false without
  // touching the status text.
  EXPECT_EQ(s.app.ui->latestSlot, -1);
  s.app.ui->overlay.statusText = "before";
  EXPECT_FALSE(autoLoadLatestSlot(s.app.sessionScene(), ""));
  EXPECT_EQ(s.app.ui->overlay.statusText, "before");

  s.setMarker(0x0A0A);
  s.slotAction(A::SaveStateSlot, 0);
  s.setMarker(0x0B0B);
  s.slotAction(A::SaveStateSlot, 4);
  const std::string resumed = (s.dir / "resumed.ss0").string();
  s.setMarker(0x0C0C);
  // Saves through the console directly and then moves the file away, which gives a resumed file
  // holding 0x0C0C. Slot 0 is written again afterwards with 0x0A0A, and slot 4 holds 0x0B0B, so
  // the marker tells which of the three files a load has read.
  ASSERT_TRUE(s.app.console->saveState(0));
  fs::rename(s.slotPath(0), resumed);
  s.setMarker(0x0A0A);
  s.slotAction(A::SaveStateSlot, 0);
  // With offsets 10, 20 and 30 the resumed file is the newest. It stands in for slot 0, so slot 0
  // wins over slot 4 although its own file is the oldest.
  setTime(s.slotPath(0), std::chrono::seconds(10));
  setTime(s.slotPath(4), std::chrono::seconds(20));
  setTime(resumed, std::chrono::seconds(30));
  // Must come after the last save to slot 0, because that save clears this path.
  s.app.session.resumedAutoStatePath = resumed;

  // Newer resumed file: the Auto card shows it and the latest load reads it.
  refreshSaveSlotInfo(*s.app.console, *s.app.ui, s.app.slotCards, s.app.session);
  EXPECT_EQ(s.app.ui->latestSlot, 0);
  EXPECT_EQ(s.app.ui->saveSlots[0].statePath, resumed);
  EXPECT_EQ(s.app.ui->saveSlots[4].statePath, s.slotPath(4));
  EXPECT_FALSE(s.app.ui->saveSlots[1].occupied);
  s.setMarker(0);
  EXPECT_TRUE(autoLoadLatestSlot(s.app.sessionScene(), ""));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Auto-loaded slot 0");
  EXPECT_EQ(s.marker(), 0x0C0C);
  EXPECT_EQ(s.app.session.resumedAutoStatePath, resumed);

  // Equal times keep the own file; slot 4 is then the newest.
  setTime(resumed, std::chrono::seconds(10));
  refreshSaveSlotInfo(*s.app.console, *s.app.ui, s.app.slotCards, s.app.session);
  EXPECT_EQ(s.app.ui->latestSlot, 4);
  EXPECT_EQ(s.app.ui->saveSlots[0].statePath, s.slotPath(0));
  EXPECT_TRUE(autoLoadLatestSlot(s.app.sessionScene(), ""));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Auto-loaded slot 4");
  EXPECT_EQ(s.marker(), 0x0B0B);
  EXPECT_EQ(s.app.ui->latestSlot, 4);
}

TEST(SaveSlots, SetSlotInfoIgnoresOtherSlotsAndEmptiesUnoccupiedCards) {
  Shell s;
  s.app.ui->setSlotInfo(2, true, nullptr, "Jan 01, 2024 10:00", "/x.ss2");
  // One past the last card, one below the first, and the lowest int. None of them may index the
  // array or disturb card 2.
  for (int slot : {10, -1, 1 << 31}) s.app.ui->setSlotInfo(slot, false, nullptr, "", "");
  EXPECT_TRUE(s.app.ui->saveSlots[2].occupied);
  EXPECT_EQ(s.app.ui->saveSlots[2].statePath, "/x.ss2");
  // The text and path passed for an unoccupied slot are dropped, so an empty card cannot show
  // details of an old file.
  s.app.ui->setSlotInfo(2, false, nullptr, "text", "path");
  EXPECT_FALSE(s.app.ui->saveSlots[2].occupied);
  EXPECT_TRUE(s.app.ui->saveSlots[2].modifiedText.empty());
  EXPECT_TRUE(s.app.ui->saveSlots[2].statePath.empty());
}

TEST(SaveSlots, IsStateFileNewerIsStrict) {
  zudarodi::test::TempDir dir;
  const std::string a = (dir / "a").string(), b = (dir / "b").string();
  media_test::writeFile(a, {1});
  media_test::writeFile(b, {2});
  setTime(a, std::chrono::seconds(100));
  struct Case {
    std::string candidate, reference;
    int referenceSeconds;  // -1: leave b's time
    bool newer;
  } cases[] = {
      {a, b, 50, true},
      {a, b, 100, false},
      {a, b, 150, false},
      {a, "", -1, true},  // no reference
      {a, (dir / "missing").string(), -1, true},
      {(dir / "missing").string(), b, -1, false},
      {dir.path().string(), b, 0, false},  // not a regular file
      {"", b, -1, false},
  };
  for (const Case& c : cases) {
    // File a stays at 100. The rows share b, whose time carries over from row to row unless a row
    // sets it: 50 makes a newer, while 100 and 150 do not.
    if (c.referenceSeconds >= 0) setTime(b, std::chrono::seconds(c.referenceSeconds));
    EXPECT_EQ(isStateFileNewer(c.candidate, c.reference), c.newer) << c.candidate << " vs " << c.reference;
  }
}

TEST(SaveSlots, ModifiedTimeIsLocalAndShort) {
  zudarodi::test::TempDir dir;
  const std::string file = (dir / "f").string();
  media_test::writeFile(file, {1});
  const char* oldTz = std::getenv("TZ");
  // A copy, because setenv may invalidate the pointer from getenv. Afterwards oldTz serves only to
  // tell whether the variable was set.
  const std::string saved = oldTz ? oldTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // 1700003600 s after the Unix epoch is 2023-11-14 23:13:20 UTC.
  fs::last_write_time(
      file, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1'700'003'600))));
  // The seconds are cut off: 23:13:20 shows as 23:13.
  EXPECT_EQ(formatFileModifiedTime(file), "Nov 14, 2023 23:13");
  EXPECT_EQ(formatFileModifiedTime((dir / "missing").string()), "");
  EXPECT_EQ(formatFileModifiedTime(""), "");
  // An empty TZ is not the same as none, so a variable that was unset is removed again. The tzset
  // call then makes the C library read the restored value.
  if (oldTz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// The call order around a load, on a recording stream.
class OrderStream : public AudioStreamCalls {
 public:
  // What each call reports back, so that a test can make any of them fail.
  bool pauseOk = true, clearOk = true, resumeOk = true;
  // One letter for each call in the order it came, such as "pc" for pause and then clear.
  std::string calls;
  int queued() override { return 0; }
  // The comma operator records the call first and then returns the chosen result, so a failing
  // call still shows in the list.
  bool clear() override { return calls += "c", clearOk; }
  bool put(const void*, int) override { return true; }
  bool resume() override { return calls += "r", resumeOk; }
  bool pause() override { return calls += "p", pauseOk; }
};

TEST(SaveSlots, AudioIsPausedClearedAndResumedInOrder) {
  Shell s;
  struct Case {
    bool pauseOk, clearOk, resumeOk;
    const char* calls;
    bool resumeAfterLoad;
  } cases[] = {
      {true, true, true, "pc", true},     // the next queued frame resumes
      {false, true, true, "pc", false},   // nothing was paused
      {true, false, true, "pcr", false},  // resumed at once
      {true, false, false, "pcr", true},  // that resume failed: the loop tries
      {false, false, true, "pc", false},
  };
  for (const Case& c : cases) {
    OrderStream stream;
    stream.pauseOk = c.pauseOk;
    stream.clearOk = c.clearOk;
    stream.resumeOk = c.resumeOk;
    s.app.audio.calls = &stream;
    // Set in every row, to show that the warning flag is cleared whatever the stream reports.
    s.app.audio.stateLoad.queueWarned = true;
    pauseAudioForStateLoad(s.app.audioDevice, s.app.audio);
    EXPECT_EQ(stream.calls, c.calls);
    EXPECT_EQ(s.app.audio.stateLoad.resumeAfterLoad, c.resumeAfterLoad) << c.calls;
    EXPECT_FALSE(s.app.audio.stateLoad.queueWarned);
  }
  // The stream is local to the loop and the shell outlives it, so the pointer has to go before the
  // shell shuts down.
  s.app.audio.calls = nullptr;
}

TEST(SaveSlots, ALoadOnTheDummyAudioDeviceLeavesItToResumeOnTheNextFrame) {
  // The second argument asks the shell for an audio device; the check below stops the test if none
  // was opened.
  Shell s({}, true);
  ASSERT_NE(s.app.audioDevice.stream, nullptr);
  const std::string rom = s.writeRom("counter.bin", session_test::bootCounterRom(false));
  s.dispatch(A::OpenMedia, rom);
  AppUI::Action a = s.action(A::SaveStateSlot);
  a.value = 1;
  handleAppAction(s.app, a);
  // The action is reused, so the slot number 1 carries over from the save to the load.
  a.type = A::LoadStateSlot;
  handleAppAction(s.app, a);
  EXPECT_EQ(s.app.ui->overlay.statusText, "Loaded slot 1");
  // No frame has run since the load, so the stream is still paused and the flag holds the pending
  // resume.
  EXPECT_TRUE(s.app.audio.stateLoad.resumeAfterLoad);
  EXPECT_TRUE(SDL_AudioStreamDevicePaused(s.app.audioDevice.stream));
}

}  // namespace
