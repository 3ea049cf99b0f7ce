// The System tab.
#include "ui/app_ui.h"
#include "ui/ui_text.h"

void AppUI::drawSystemTab() {
  recordGuiTourSurface("settings-system");
  if (!videoStandardEditPending) {
    pendingVideoStandardMode = appliedVideoStandardMode;
  }
  drawPageHeader(UI::Text::System, UI::Text::RegionTimingAccuracyAndRewind);
}
