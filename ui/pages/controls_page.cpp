// The Controls page: header, status area, category strip, body and the
// hotkey table.
#include "ui/pages/controls_page.h"

void AppUI::drawControlsPanel() {
  drawPageHeader(pageTitle(Controls));
}
