#pragma once
// The pages and their parts, drawn for the interface they are given: each
// takes the AppUI whose records it reads and changes (its page's state
// record, the copies the shell keeps current, the Action queue). The
// overlay's page switch calls the page entries (draw...Panel) and the
// frame the pages' modal dialogs.
#include <cstdint>
#include <filesystem>
#include <functional>

#include "ui/app_ui.h"

namespace UI::Pages {

// ---- Settings page (settings_page.cpp, settings_*_tab.cpp, settings_composite.cpp) ----
// Tour, else this frame's request, else the user's choice.
int effectiveSettingsCategory(const AppUI& ui);
// The vertical rail from 640 points of content width (times the scale).
bool settingsUsesRail(float width, float scale);
void drawSettingsCategoryRow(AppUI& ui, int i, bool selected, float width, float height, bool rail);
void drawSelectedSettingsTab(AppUI& ui);
// A titled card; false: the card is already ended and nothing is drawn.
bool beginSettingsSection(AppUI& ui, const char* id, const char* title, const char* description);
// One labelled row; the first row control after a jump to the page takes
// the page's entry focus (request 4, 5 on the Controls page).
void drawSettingsRow(AppUI& ui, const char* label, const char* help,
                     const std::function<void(float)>& control);
// The tour's focused-control name when the widget just drawn holds focus.
void noteTourFocus(AppUI& ui, const char* name);
void drawVideoTab(AppUI& ui);
void drawVideoHeader(AppUI& ui, bool changePending);
void drawAspectRatioButtons(AppUI& ui, float width);
// The composite signal switch row and, while the effect is on, its
// calibration block with the kernel read-out and the preview strips.
void drawCompositeSignalRow(AppUI& ui);
void drawCompositeCalibration(AppUI& ui);
void drawAudioTab(AppUI& ui);
void drawPathsTab(AppUI& ui);
void drawSystemTab(AppUI& ui);
void drawGUITab(AppUI& ui);
AppUI::UiScaleSteps uiScaleSteps(float cur, float maxScale);
// "%d min" from a minute up, else "%d seconds" (translated).
void rewindDurationText(int seconds, char (&out)[32]);
// The stepper's value goes on its own line below 64s + 2 x 40s + 2sp.
bool uiScaleStepperStacked(float width, float scale, float spacing);
void stepUiScale(AppUI& ui, bool up);
// The Paths tab (settings_paths_tab.cpp): the storage rows, the 32X and
// cartridge-hardware cards, and the autosave confirmation with the scan
// made when its button was pressed (it only informs: the handler scans
// again before deleting).
void drawStorageRootRow(AppUI& ui, const std::filesystem::path& root, const char* lockReason);
void drawStorageDirectoryRow(AppUI& ui, AppUI::StoragePathTarget target, const char* label,
                             const std::filesystem::path& path, bool isDefault);
void drawMars32xBiosSection(AppUI& ui);
void drawCartridgeHardwareSection(AppUI& ui);
// "%llu B", whole or one-decimal "KB" and "MB" (not the Library's sizes).
void autosaveSizeText(uint64_t bytes, char (&out)[32]);
void drawSettingsPanel(AppUI& ui);
void drawSettingsRestartModal(AppUI& ui);
void drawAutosaveDeleteModal(AppUI& ui);

// ---- Now Playing page (now_playing_page.cpp, pause_groups.cpp) ----
void drawNowPlayingPanel(AppUI& ui);
void drawPauseStatesGroup(AppUI& ui, float half);
void drawPauseToolsGroup(AppUI& ui, float half);
void drawPauseLeaveGroup(AppUI& ui);
void drawPauseActionButton(AppUI& ui, const char* slug, const char* label, int type, bool enabled, int value,
                           float half);
void drawPauseBindingHint(AppUI& ui, input::BindableAction hotkey, const char* label);
void drawPauseVolumeSlider(AppUI& ui, float width);
void drawPauseCheatToggle(AppUI& ui, int index, float width);
void drawNowPlayingViewport(AppUI& ui, const ImVec2& size);
void drawNowPlayingTransport(AppUI& ui, const ImVec2& size);

// ---- Home page and its recently played rail (home_page.cpp, ../library_recent_rail.cpp) ----
void drawHomePanel(AppUI& ui);
void drawHomeNoRom(AppUI& ui);
void drawHomeContinueCard(AppUI& ui);
// The recently played rail of the Home page (library_recent_rail.cpp).
void drawHomeRecentRail(AppUI& ui);
void drawHomeRecentCard(AppUI& ui, int index, AppUI::RecentRom& rom, const ImVec2& size);

// ---- Movies page (movies_page.cpp) ----
void drawMoviesPanel(AppUI& ui);
// The Movies page's two row controls, drawn at the row's control width:
// the auto-record switch alone (no game), and the switch with Record,
// Stop and Stop Playback.
void drawMovieAutoRecordSwitch(AppUI& ui, float width);
void drawMovieRecordControls(AppUI& ui, float width);
// Columns of 210-point cards with 16-point gaps, at least one.
int movieGridColumns(float width, float scale);

// ---- Save States page (save_states_page.cpp) and the Library (../library_page.cpp) ----
void drawSaveStatesPanel(AppUI& ui);
void drawROMPanel(AppUI& ui);

// ---- Cheats page (cheats_page.cpp) ----
void drawCheatsPanel(AppUI& ui);
void drawCheatModals(AppUI& ui);
// The entry and list cards under the page header (ui/pages/cheats_page.cpp).
void drawGameCodesPanel(AppUI& ui);
// The "Clear Cheats" confirmation's body, footer and close request.
void recordClearCheatsSurface(AppUI& ui);
void drawClearCheatsFooter(AppUI& ui);
void dismissClearCheats(AppUI& ui);

// ---- Memory Lab and About pages (memory_lab_page.cpp, about_page.cpp) ----
void drawMemoryLabPanel(AppUI& ui);
void drawAboutPanel(AppUI& ui);
// The About page's Shader row (English): the look that the shader mode,
// the composite amounts and ZozureDidaru's overall strength give.
const char* aboutPictureLook(ShaderMode mode, const ZozureDidaruTuning& tuning, float strength);

// ---- Controls page (controls_*.cpp; its parts in controls_page.h) ----
void drawControlsPanel(AppUI& ui);
void drawInputBindingModals(AppUI& ui);
// The controller map card's hotspot for one console button over the drawn
// artwork (origin and size on screen); fractions of that rectangle.
void drawControllerHotspot(AppUI& ui, int player, input::GenesisButton button, const char* label,
                           ImVec2 artMin, ImVec2 artSize, ImVec2 centre, ImVec2 extent, bool circle);

// ---- The Library's detail pane (../library_detail_pane.cpp) ----
void drawLibraryDetailPane(AppUI& ui, const std::filesystem::path& selected, bool selectedIsFolder,
                           const ImVec2& size);

}  // namespace UI::Pages
