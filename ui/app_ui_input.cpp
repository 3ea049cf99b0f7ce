// What the shell's input dispatch hands the interface: the inputs a binding
// capture is fed, the end of the temporarily-hidden state, and a tour step.
#include "ui/app_ui.h"

// The Controls page takes over the capture with its issue; until then the
// capture keeps what it was fed, in order.
void AppUI::feedInputForRebind(const input::InputSource& source) {
  if (bindingCapture) rebindFeed.push_back(source);
}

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
}
