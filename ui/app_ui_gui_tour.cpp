// The interface's side of the GUI tours: the pages' surface reports, and the
// tour members that hand on to the tour the shell installed.
#include <imgui.h>
#include <imgui_internal.h>

#include "ui/app_ui.h"
#include "ui/gui_tour_driver.h"

// Takes shared ownership and replaces any earlier tour. While none is installed, the hand-on
// members below do nothing or return false, and the settings and bindings come from the live
// state.
void AppUI::installGuiTour(std::shared_ptr<GuiTourDriver> tour) {
  tourDriver_ = std::move(tour);
}

// Callers can write marks without checking for a tour, because the idle set takes them instead.
// Don't keep the reference across installGuiTour, which can switch the source.
GuiTour::Marks& AppUI::tourMarks() {
  return tourDriver_ ? tourDriver_->marks : idleTourMarks_;
}

const GuiTour::Marks& AppUI::tourMarks() const {
  return tourDriver_ ? tourDriver_->marks : idleTourMarks_;
}

void AppUI::recordGuiTourSurface(const char* slug) {
  GuiTour::Config& c = guiTour;
  if (!c.active) return;
  if (!GuiTour::recordSurface(c, slug)) return;
  // ImGui::GetCurrentWindowRead needs a context and an open frame, so both are tested before it,
  // the context first because GImGui is dereferenced next.
  if (!ImGui::GetCurrentContext() || !GImGui->WithinFrameScope || c.primaryOwnerFlagged) return;
  if (const ImGuiWindow* window = ImGui::GetCurrentWindowRead()) {
    c.primaryOwnerName = window->Name;
    c.primaryOwnerScrollY = window->Scroll.y;
    c.primaryOwnerScrollMax = window->ScrollMax.y;
    c.primaryOwnerViewportHeight = window->InnerRect.GetHeight();
    c.primaryOwnerFlagged = false;
  }
}

void AppUI::initGuiTourFromEnv() {
  if (tourDriver_) tourDriver_->start();
}

void AppUI::applyGuiTourStep(int step) {
  if (tourDriver_) tourDriver_->applyStep(step);
}

void AppUI::stepGuiTourByHand(bool back) {
  if (tourDriver_) tourDriver_->stepByHand(back);
}

void AppUI::tickGuiTourFrame() {
  if (tourDriver_) tourDriver_->tickFrame();
}

bool AppUI::consumeGuiTourDump(std::string& path) {
  return tourDriver_ && tourDriver_->consumeDump(path);
}

bool AppUI::consumeDetachedGuiTourDump(std::string& path) {
  return tourDriver_ && tourDriver_->consumeDetachedDump(path);
}

void AppUI::completeGuiTourDump(const std::string& imagePath, bool writeOk, int width, int height,
                                bool detached, int rendererKind) {
  if (tourDriver_) tourDriver_->completeDump(imagePath, writeOk, width, height, detached, rendererKind);
}

AppUI::TourSettings AppUI::tourSettingsForSave() const {
  if (tourDriver_) return tourDriver_->settingsForSave();
  // The values fill TourSettings by position, so their order must match its fields.
  return {tuning.compositeLuma, tuning.compositeChroma, tuning.compositeCross, systemCopies.marsAttachForMcd,
          debuggerVisible};
}

bool AppUI::saveInputBindings() {
  if (!inputBindings) return false;
  // A tour may hold its own set of bindings, which is then saved in place of the live one; null
  // means nothing is held.
  const input::InputBindings* held = tourDriver_ ? tourDriver_->heldBindings() : nullptr;
  return held ? held->save() : inputBindings->save();
}
