// The Controls page's Pointer & Light Gun and Input Behavior sections.
#include "ui/pages/controls_page.h"

namespace UI::Controls {

void drawPointerSection(AppUI&) {}
void drawInputBehaviorSection(AppUI&) {}

}  // namespace UI::Controls
