// The pages' entries by their names on the interface: each hands on to the
// page that draws it (pages.h).
#include "ui/pages/pages.h"

// Each AppUI member here passes its arguments unchanged to the free function of the same name in
// UI::Pages, with *this put first. No member keeps state or checks a value, so conditions on the
// arguments belong in the page functions. A changed parameter has to be changed in the member, the
// free function and the call between them. The UI::Pages:: prefix is needed because the bare name
// would find the member itself.
void AppUI::drawHomePanel() {
  UI::Pages::drawHomePanel(*this);
}
void AppUI::drawHomeNoRom() {
  UI::Pages::drawHomeNoRom(*this);
}
void AppUI::drawHomeContinueCard() {
  UI::Pages::drawHomeContinueCard(*this);
}
void AppUI::drawHomeRecentRail() {
  UI::Pages::drawHomeRecentRail(*this);
}
// `rom` is a non-const reference all the way through, so whatever the page function changes in it
// lands in the caller's record.
void AppUI::drawHomeRecentCard(int index, RecentRom& rom, const ImVec2& size) {
  UI::Pages::drawHomeRecentCard(*this, index, rom, size);
}
void AppUI::drawNowPlayingPanel() {
  UI::Pages::drawNowPlayingPanel(*this);
}
void AppUI::drawROMPanel() {
  UI::Pages::drawROMPanel(*this);
}
void AppUI::drawLibraryDetailPane(const std::filesystem::path& selected, bool selectedIsFolder,
                                  const ImVec2& size) {
  UI::Pages::drawLibraryDetailPane(*this, selected, selectedIsFolder, size);
}
void AppUI::drawSaveStatesPanel() {
  UI::Pages::drawSaveStatesPanel(*this);
}
void AppUI::drawMoviesPanel() {
  UI::Pages::drawMoviesPanel(*this);
}
void AppUI::drawCheatsPanel() {
  UI::Pages::drawCheatsPanel(*this);
}
void AppUI::drawGameCodesPanel() {
  UI::Pages::drawGameCodesPanel(*this);
}
void AppUI::drawCheatModals() {
  UI::Pages::drawCheatModals(*this);
}
void AppUI::drawMemoryLabPanel() {
  UI::Pages::drawMemoryLabPanel(*this);
}
void AppUI::drawControlsPanel() {
  UI::Pages::drawControlsPanel(*this);
}
// Four ImVec2 values follow each other here, and the compiler cannot notice two of them swapped;
// keep the order artMin, artSize, centre, extent.
void AppUI::drawControllerHotspot(int player, input::GenesisButton button, const char* label, ImVec2 artMin,
                                  ImVec2 artSize, ImVec2 centre, ImVec2 extent, bool circle) {
  UI::Pages::drawControllerHotspot(*this, player, button, label, artMin, artSize, centre, extent, circle);
}
void AppUI::drawInputBindingModals() {
  UI::Pages::drawInputBindingModals(*this);
}
void AppUI::drawAboutPanel() {
  UI::Pages::drawAboutPanel(*this);
}
void AppUI::drawSettingsPanel() {
  UI::Pages::drawSettingsPanel(*this);
}
// The one entry with a result: the caller needs it to know whether the card is open for content.
bool AppUI::beginSettingsSection(const char* id, const char* title, const char* description) {
  return UI::Pages::beginSettingsSection(*this, id, title, description);
}
void AppUI::drawSettingsRow(const char* label, const char* help, const std::function<void(float)>& control) {
  UI::Pages::drawSettingsRow(*this, label, help, control);
}
void AppUI::drawVideoTab() {
  UI::Pages::drawVideoTab(*this);
}
void AppUI::drawAudioTab() {
  UI::Pages::drawAudioTab(*this);
}
void AppUI::drawPathsTab() {
  UI::Pages::drawPathsTab(*this);
}
void AppUI::drawSystemTab() {
  UI::Pages::drawSystemTab(*this);
}
void AppUI::drawGUITab() {
  UI::Pages::drawGUITab(*this);
}
// lockReason is handed on as it comes, null included.
void AppUI::drawStorageRootRow(const std::filesystem::path& root, const char* lockReason) {
  UI::Pages::drawStorageRootRow(*this, root, lockReason);
}
void AppUI::drawStorageDirectoryRow(StoragePathTarget target, const char* label,
                                    const std::filesystem::path& path, bool isDefault) {
  UI::Pages::drawStorageDirectoryRow(*this, target, label, path, isDefault);
}
void AppUI::drawMars32xBiosSection() {
  UI::Pages::drawMars32xBiosSection(*this);
}
void AppUI::drawCartridgeHardwareSection() {
  UI::Pages::drawCartridgeHardwareSection(*this);
}
void AppUI::drawSettingsRestartModal() {
  UI::Pages::drawSettingsRestartModal(*this);
}
void AppUI::drawAutosaveDeleteModal() {
  UI::Pages::drawAutosaveDeleteModal(*this);
}
