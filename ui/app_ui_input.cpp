// What the shell's input dispatch hands the interface: the end of the
// temporarily-hidden state and a tour step.
#include "ui/app_ui.h"

void AppUI::endTemporarilyHidden() {
  if (!temporarilyHidden) return;
  temporarilyHidden = false;
  setVisible(temporarilyHiddenRestoreVisible);
  temporarilyHiddenRestoreVisible = false;
}

// The tours issue stages each step's pages and state here.
void AppUI::applyGuiTourStep(int step) {
  guiTour.step = step;
  guiTour.frameInStep = 0;
  guiTour.bindingContextMenuOpened = false;
}
