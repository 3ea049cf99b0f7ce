// The System tab: the pending video standard and Apply Timing, the rewind
// durations' texts, the memory report, the cheat folder row.
#include <gtest/gtest.h>

#include "ui/pages/tests/settings_fixture.h"

using settingstest::SettingsHost;

// Whole minutes are written as minutes, shorter spans as seconds: 120 gives "2 min", 30 gives "30
// seconds". 60 sits on the boundary and must read "1 min". The text goes into the caller's buffer,
// so each case has its own.
TEST(SystemTab, RewindDurationTexts) {
  const struct {
    int seconds;
    const char* text;
  } cases[] = {{300, "5 min"}, {120, "2 min"}, {60, "1 min"}, {30, "30 seconds"}, {5, "5 seconds"}};
  for (const auto& c : cases) {
    char out[32];
    UI::Pages::rewindDurationText(c.seconds, out);
    EXPECT_STREQ(out, c.text);
  }
}

TEST(SystemTab, ApplyTimingOnlyWhileTheChoiceDiffers) {
  SettingsHost tab(ImVec2(900, 1400), {});
  tab.drawPage = [&tab] { UI::Pages::drawSystemTab(tab.h.ui); };
  tab.h.ui.guiTour.active = true;
  // With the confirmation off, a press on Apply Timing pushes its Action in the same click. The
  // last test of this tab turns it on and gets the console reset question instead.
  tab.h.ui.confirmConsoleReset = false;
  tab.h.ui.settingsPage.appliedVideoStandardMode = 1;
  // The report counts in MiB: 805306368 / 1048576 = 768, the number expected in the log below.
  tab.h.ui.timeline.rewindMemoryBudgetBytes = 805306368;
  tab.h.ui.timeline.rewindMemoryStatus = 3;
  tab.frame();
  EXPECT_TRUE(tab.logged("Rewind memory limit: 768 MiB."));
  EXPECT_TRUE(tab.logged("Rewind memory allocation failed."));
  EXPECT_EQ(tab.item(UI::trLabel("Apply Timing")), nullptr);
  // PAL over NTSC: the button and the surface; NTSC again withdraws it.
  tab.h.ui.settingsPage.pendingVideoStandardMode = 2;
  // An edit consists of two fields, the chosen mode and the flag that a choice is open. Both are
  // set by hand here because no combo is used.
  tab.h.ui.settingsPage.videoStandardEditPending = true;
  tab.frame();
  EXPECT_TRUE(tab.surface("settings-reset-required"));
  ASSERT_NE(tab.item(UI::trLabel("Apply Timing")), nullptr);
  // Without the confirmation: Action 49 at once, the button gone next frame.
  auto acts = tab.click(UI::trLabel("Apply Timing"));
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].type, AppUI::SetVideoStandard);
  EXPECT_EQ(acts[0].value, 2);
  // The click itself moves the applied mode from 1 to 2. From then on nothing differs, which is
  // why the next frame draws neither the button nor the surface.
  EXPECT_EQ(tab.h.ui.settingsPage.appliedVideoStandardMode, 2);
  tab.frame();
  EXPECT_EQ(tab.item(UI::trLabel("Apply Timing")), nullptr);
  EXPECT_FALSE(tab.surface("settings-reset-required"));
}

TEST(SystemTab, CheatFolderRowOnlyWithTheDatabaseAndClearAlwaysPushes) {
  SettingsHost tab(ImVec2(900, 1400), {});
  tab.drawPage = [&tab] { UI::Pages::drawSystemTab(tab.h.ui); };
  tab.frame();
  EXPECT_EQ(tab.item(UI::trLabel("Clear")), nullptr);
  EXPECT_FALSE(tab.logged("CC-BY-SA-4.0"));
  tab.h.ui.pathCopies.cheatDatabaseEnabled = true;
  // The folder is already empty, yet Clear must still push its Action.
  tab.h.ui.pathCopies.cheatDatabaseDir.clear();
  tab.frame();
  EXPECT_TRUE(tab.logged("CC-BY-SA-4.0"));
  auto acts = tab.click(UI::trLabel("Clear"));
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].type, AppUI::SetCheatDatabaseFolder);
  // Clearing has no Action type of its own: it is SetCheatDatabaseFolder with an empty text.
  EXPECT_TRUE(acts[0].text.empty());
  acts = tab.click(UI::trLabel("Browse"));
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].type, AppUI::BrowseCheatDatabaseFolder);
}

TEST(SystemTab, ApplyTimingWaitsForTheResetConfirmation) {
  SettingsHost tab(ImVec2(900, 1400), {});
  // The question is drawn after the tab in the same page function, so one click can go through
  // Apply Timing and the next can reach the modal's buttons.
  tab.drawPage = [&tab] {
    UI::Pages::drawSystemTab(tab.h.ui);
    tab.h.ui.drawConsoleResetModal();
  };
  tab.h.ui.confirmConsoleReset = true;
  tab.h.ui.settingsPage.appliedVideoStandardMode = 1;
  tab.h.ui.settingsPage.pendingVideoStandardMode = 2;
  tab.h.ui.settingsPage.videoStandardEditPending = true;
  tab.frame();
  // The press only asks; Cancel keeps the edit and the button.
  EXPECT_TRUE(tab.click(UI::trLabel("Apply Timing")).empty());
  // The press returned no Action; its only effect is this flag, which has to be set before Cancel
  // can be found and clicked.
  ASSERT_TRUE(tab.h.ui.confirmations.consoleResetModalOpen);
  EXPECT_TRUE(tab.click(UI::trLabel(UI::Text::Cancel)).empty());
  EXPECT_FALSE(tab.h.ui.confirmations.consoleResetModalOpen);
  // Cancel leaves all three fields as they were: the edit open, 2 pending over 1 applied. That is
  // what keeps Apply Timing on the page for the second attempt.
  EXPECT_TRUE(tab.h.ui.settingsPage.videoStandardEditPending);
  EXPECT_EQ(tab.h.ui.settingsPage.pendingVideoStandardMode, 2);
  EXPECT_EQ(tab.h.ui.settingsPage.appliedVideoStandardMode, 1);
  ASSERT_NE(tab.item(UI::trLabel("Apply Timing")), nullptr);
  // Confirmed: Action 49 once, with the pending mode, and the edit is over.
  EXPECT_TRUE(tab.click(UI::trLabel("Apply Timing")).empty());
  auto acts = tab.click(UI::trLabel(UI::Text::ResetConsole));
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].type, AppUI::SetVideoStandard);
  EXPECT_EQ(acts[0].value, 2);
  EXPECT_FALSE(tab.h.ui.confirmations.consoleResetModalOpen);
  EXPECT_FALSE(tab.h.ui.settingsPage.videoStandardEditPending);
  EXPECT_EQ(tab.h.ui.settingsPage.appliedVideoStandardMode, 2);
  // One more frame shows that the confirmed Action is not pushed a second time.
  tab.frame();
  EXPECT_TRUE(tab.acts.empty());
  EXPECT_EQ(tab.item(UI::trLabel("Apply Timing")), nullptr);
}
