// The setters through which the shell hands its settings to the interface.
#include <gtest/gtest.h>

#include "ui/app_ui.h"

TEST(AppUIShellCopies, StorageSettingsDropCachedPicturesOnlyWhenAFolderChanges) {
  AppUI ui;
  StoragePaths::Settings s;
  s.save_states = "states";
  ui.setStorageSettings(s);
  EXPECT_EQ(ui.pathCopies.storageSettings, s);
  EXPECT_TRUE(ui.recentMedia.saveStateMediaStale);

  // The recent list's pictures are computed again; an equal push keeps them.
  ui.recentMedia.saveStateMediaStale = false;
  // The empty entry is a marker: it survives the equal push below and is gone after the changed
  // one, which shows whether the cache was dropped.
  ui.recentMedia.autoStatePreviews["states/game.auto.state"] = {};
  ui.setStorageSettings(s);
  EXPECT_FALSE(ui.recentMedia.saveStateMediaStale);
  EXPECT_EQ(ui.recentMedia.autoStatePreviews.size(), 1u);

  // Only the cheats folder changes here while save_states stays the same, and the pictures are
  // dropped all the same.
  s.cheats = "elsewhere";
  ui.setStorageSettings(s);
  EXPECT_EQ(ui.pathCopies.storageSettings.cheats, "elsewhere");
  EXPECT_TRUE(ui.recentMedia.saveStateMediaStale);
  EXPECT_TRUE(ui.recentMedia.autoStatePreviews.empty());
}

TEST(AppUIShellCopies, FullscreenResolutionsKeepTheListWhenHandedItsOwn) {
  AppUI ui;
  std::vector<FullscreenResolution> list = {{1920, 1080, 60, "1920 x 1080 @ 60 Hz"},
                                            {1280, 720, 0, "1280 x 720"}};
  ui.setFullscreenResolutions(list, 1, "Display A");
  EXPECT_EQ(ui.videoCopies.fullscreenResolutions, list);
  EXPECT_EQ(ui.videoCopies.fullscreenResolutionIndex, 1);
  EXPECT_EQ(ui.videoCopies.fullscreenDisplayName, "Display A");

  // The argument is the interface's own vector. A setter that took it by reference and cleared its
  // copy first would lose both modes, so the list has to survive being assigned from itself.
  ui.setFullscreenResolutions(ui.videoCopies.fullscreenResolutions, -1, "Display B");
  EXPECT_EQ(ui.videoCopies.fullscreenResolutions, list);
  // An index of -1 is stored as given, although the list still holds two modes.
  EXPECT_EQ(ui.videoCopies.fullscreenResolutionIndex, -1);
  EXPECT_EQ(ui.videoCopies.fullscreenDisplayName, "Display B");
}
