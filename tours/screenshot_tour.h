#pragma once
// The screenshot tour and the keyboard and gamepad tour: the tour object the
// shell installs in the interface. It stages each step from the step table
// (restore, baseline, the step's own row, the tail), walks and captures
// the steps, drives the keyboard tour's stops, and keeps the tour's own
// state: the player's values a staged step replaced, the sample fixtures
// and the keyboard tour's stage. Everything stays dormant unless a
// ZUDARODI_GUI_ variable is set.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ui/app_ui.h"
#include "ui/gui_tour_driver.h"

struct DebuggerSnapshots;

class ScreenshotTour final : public GuiTourDriver {
 public:
  explicit ScreenshotTour(AppUI& ui) : ui(ui) {}
  ScreenshotTour(const ScreenshotTour&) = delete;
  ScreenshotTour& operator=(const ScreenshotTour&) = delete;
  // A tour for ui, installed in it; it lives as long as ui.
  static ScreenshotTour& install(AppUI& ui);

  void start() override;
  // Stages a step (0..167; any other id changes nothing): the last step's
  // overrides given back, the baseline, then the step's own row of the step
  // table and the tail.
  void applyStep(int step) override;
  // F12 / Shift+F12: the neighbouring step by id, with a capture armed.
  void stepByHand(bool back) override;
  // Once per frame after the interface is rendered: the step's frame count
  // and the automatic tour's advance (or the keyboard tour's stop).
  void tickFrame() override;
  // True when a capture of the main window is due; path is its image.
  bool consumeDump(std::string& path) override;
  // The same for the separate debugger window's capture.
  bool consumeDetachedDump(std::string& path) override;
  // Writes the receipt of an attempted image (rendererKind 1 OpenGL, 2 Vulkan).
  void completeDump(const std::string& imagePath, bool writeOk, int width, int height, bool detached,
                    int rendererKind) override;
  // A due capture of a run that already failed: its receipt only, no image
  // (false, nothing done, while the run has not failed).
  bool refuseFailedCapture(bool detached);
  std::vector<AppUI::RecentRom>* heldRecents() override;
  input::InputBindings* heldBindings() override;
  bool holdsControllers() const override { return tourRestore.controllersHeld; }
  // The values the settings file takes: the shown ones, or the player's
  // where a staged value is shown.
  AppUI::TourSettings settingsForSave() const override;

  AppUI& ui;
  // The debugger's snapshots the debugger steps stage their fixtures in (the
  // debugger runtime's, given by the shell when it makes the runtime; a
  // test's own); none stages no fixture.
  DebuggerSnapshots* debuggerSnapshots = nullptr;

  // ---- Staging (gui_tour_stager.cpp; the rows in gui_tour_step_table.cpp) ----
  // The restore slots: a user's value a staged step replaced, kept until the
  // next staging gives it back. Each is taken at most once per override.
  struct TourRestore {
    bool recentsHeld = false;
    std::vector<AppUI::RecentRom> recents;
    bool sessionHeld = false;
    bool gameRunning = false;
    std::string romTitle;
    bool bindingsHeld = false;
    input::InputBindings bindings;
    bool controllersHeld = false;
    std::vector<AppUI::ConnectedPad> controllers;
  } tourRestore;
  // The real movie list, kept while the Movies steps show the samples.
  struct TourMovieRestore {
    bool held = false;
    std::vector<AppUI::MovieItem> items;
    int selected = -1;
    bool recording = false, playback = false;
  } tourMovieRestore;
  // The player's settings are held from the first staging to the end of the
  // run; what the last staging left tells a change the player made since
  // from a staged value, which is never saved.
  bool tourSettingsHeld = false;
  AppUI::TourSettings tourPlayerSettings, tourStagedSettings;
  AppUI::TourSettings tourSettingsShown() const;
  void restoreGuiTourSlots();
  void resetGuiTourBaseline();
  // The sample session every game step shows (the user's session held first).
  void stageGuiTourSampleSession();
  // The staged game frame: 320 x 224 ARGB rows of a fixed gradient.
  static std::vector<uint32_t> tourSampleFrame();

  // ---- Fixtures (gui_tour_fixtures.cpp, gui_tour_debugger_fixture.cpp) ----
  // The shell's seam for the recents fixture: a fresh console's state with
  // this thumbnail (or none), empty on failure.
  std::function<std::vector<uint8_t>(const uint32_t* thumbnail)> tourSampleStateWriter;
  // The sample Auto states' thumbnail: empty or 320 x 224 ARGB words.
  std::vector<uint32_t> tourSampleThumbnail;
  // The sample cartridges, recents and movies.
  void stageSampleLibrary(bool selectLockOn, bool select32xCd, bool addEdgeCases);
  void seedGuiTourSampleRecents();
  void seedGuiTourSampleMovies();
  // The debugger fixtures' 64 KiB VRAM image.
  static std::vector<uint8_t> tourFixtureVram();
  void stageGuiTourDebuggerStep(int step);
  // Fixed snapshots are staged only for a capture: the tours that drive the
  // interface see the live console.
  bool guiTourFixturesWanted() const;

  // ---- The keyboard and gamepad tour (gui_keyboard_tour.cpp) ----
  // Once per frame after the interface frame, one check or one injection of
  // the stop.
  void tickGuiKeyboardTourFrame();
  void tickGuiKeyboardTourLibrary();
  void tickGuiKeyboardTourNavigation();
  void tickGuiKeyboardTourPalette();
  void advanceGuiKeyboardTour();
  // The menu shown on Now Playing as the menu key opens it.
  void openMenuForGuiKeyboardTour();
  // An Escape key press and release through SDL's queue to the main window,
  // so that the interface's own Escape handling runs; false when SDL refused.
  bool pushGuiTourEscape();
  bool anyTourModalOpen() const;
  // The route focus the keyboard tour expects a staged step to hand out.
  static int expectedGuiKeyboardTourFocus(int step);
  std::string previousFocusLabel;
  int32_t keyboardStage = 0, keyboardAttempts = 0;
  int32_t libraryStage = 0;  // the keyboard tour's Library stop
};

namespace GuiTour {

// Runs a step's own row of the step table (nothing for an id without one).
void stageStep(ScreenshotTour& tour, int32_t step);
// How many rows of the step table stage each step id.
std::array<int, kStepCount> stagingRowCounts();

// One 1 MiB sample cartridge: system name (cut at 16 bytes) at 0x100, the
// title (cut at 48) over blanks at 0x120 and 0x150, the region letter at
// 0x1F0; its time stamp is 2026-10-12 12:00:00 UTC. Errors are ignored.
void writeSampleCartridge(const std::filesystem::path& folder, const std::string& name, const char* title,
                          const char* system, char region);
inline constexpr int64_t kSampleCartridgeTime = 1791806400;

}  // namespace GuiTour
