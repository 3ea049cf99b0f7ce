// The least each page needs until its own issue builds it: the header with
// the page's title, the fields other pieces of the interface write, and the
// page dialogs that return at once.
#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

// Replaced by the About page issue.
void AppUI::drawAboutPanel() {
  drawPageHeader(pageTitle(About));
  drawAboutActions();
}
