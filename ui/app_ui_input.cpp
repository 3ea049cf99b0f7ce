// What the shell's input dispatch hands the interface: the end of the
// temporarily-hidden state.
#include "ui/app_ui.h"

void AppUI::endTemporarilyHidden() {
  if (!temporarilyHidden) return;
  temporarilyHidden = false;
  setVisible(temporarilyHiddenRestoreVisible);
  temporarilyHiddenRestoreVisible = false;
}
