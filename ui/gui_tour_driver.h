#pragma once
// The screenshot and keyboard tours as the interface reaches them: the shell
// installs the tour (tours/) and AppUI's tour members hand on to it; with
// none installed they do nothing. The interface's own saves ask it for the
// player's values a staged step replaced, which are the ones kept.
#include <string>
#include <vector>

#include "ui/app_ui.h"

class GuiTourDriver {
 public:
  virtual ~GuiTourDriver() = default;
  // Reads the switches from the environment and stages the first step.
  virtual void start() = 0;
  virtual void applyStep(int step) = 0;
  virtual void stepByHand(bool back) = 0;
  virtual void tickFrame() = 0;
  virtual bool consumeDump(std::string& path) = 0;
  virtual bool consumeDetachedDump(std::string& path) = 0;
  virtual void completeDump(const std::string& imagePath, bool writeOk, int width, int height, bool detached,
                            int rendererKind) = 0;
  // The player's recents, bindings and pads while a step shows staged ones:
  // null (false) while none is held.
  virtual std::vector<AppUI::RecentRom>* heldRecents() = 0;
  virtual input::InputBindings* heldBindings() = 0;
  virtual bool holdsControllers() const = 0;
  virtual AppUI::TourSettings settingsForSave() const = 0;

  // The pages' marks and the staged requests (AppUI::tourMarks reaches them).
  GuiTour::Marks marks;
};
