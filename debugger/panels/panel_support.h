#pragma once
// What the debugger's panels share: hex text, the monospace font of the
// current context, the current-PC row colour, the tab bars that remember
// their tab, and the screenshot tour's scroll contract.
#include <cstdint>
#include <string>

#include "imgui.h"
#include "ui/font_record.h"
#include "ui/gui_tour.h"

namespace DebuggerPanels {

// Upper-case hexadecimal, zero-padded to `digits`.
std::string hex(uint32_t value, int digits);

// Pushes the current atlas's monospace font for its lifetime.
class MonoFont {
 public:
  MonoFont() { ImGui::PushFont(UI::currentMonoFont(), 0.0f); }
  ~MonoFont() { ImGui::PopFont(); }
  MonoFont(const MonoFont&) = delete;
  MonoFont& operator=(const MonoFont&) = delete;
};

// The theme's accent with alpha $33: the row of the current PC.
ImU32 currentPcRowColour();
ImU32 semanticU32(int semanticColour);

// Starts a tab of a bar that remembers its tab in `stored`: the tab is
// selected this frame when `reselect` is set and `index` is the stored one.
// When the tab is open and `hold` is clear its index is written back.
bool beginRememberedTab(const char* label, int index, int32_t& stored, bool reselect, bool hold);

// A scrolled region's part of the tour's page contract: reported as the
// primary scroll owner, then scrolled to the step's fraction (or to the top
// on a step's first frame); `horizontal` scrolls that way too.
void observeTourScroll(GuiTour::Config& tour, bool horizontal);

}  // namespace DebuggerPanels
