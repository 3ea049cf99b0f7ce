// Stand-ins for the parts of the interface that later issues build. Each
// says which piece replaces it; they keep the frame's order and callers
// working meanwhile.
#include <algorithm>

#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

// Replaced by the presentation-shader issue.
void AppUI::drawPictureComparisonOverlay() {}
void AppUI::drawZozureDidaruDebugPanel() {}
// The presentation shader's debug legend (its own issue): nothing yet.
void AppUI::drawZozureDidaruDebugLegend() {}
