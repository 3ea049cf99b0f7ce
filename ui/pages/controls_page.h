#pragma once
// The Controls page's parts and what they hand each other: the page frame
// and the hotkey table (controls_page.cpp), the binding tables, capture and
// modals (controls_bindings.cpp), the controller map card (controls_map.cpp)
// and the Pointer and Input Behavior sections (controls_pointer.cpp).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ui/app_ui.h"
#include "ui/pages/pages.h"

namespace UI::Controls {

// ---- controls_bindings.cpp ----
// English labels, translated when drawn: "?" outside their tables.
const char* consoleButtonLabel(int button);   // input::GenesisButton 0-11
const char* bindableActionLabel(int action);  // input::BindableAction 0-32
// What the Bind Input modal asks for in a capture mode.
const char* listeningPrompt(AppUI::BindingCaptureMode mode);
// "Player 1 D-Pad Up", "Quick Save", or empty for no capture; translated.
std::string captureTargetDisplayName(const AppUI::BindingCaptureTarget& target);
// A key's SDL name as it is; any other name translated.
std::string localizedInputSourceDisplayName(const input::InputSource& source);
// A controller source without its "Controller " prefix, translated.
std::string compactControllerSourceDisplayName(const input::InputSource& source);

// What the page measures once a frame for the tables it hosts.
struct BindingFrame {
  const std::vector<input::InputBindingConflict>* conflicts = nullptr;
  bool statusVisible = false;
  float clearWidth = 0.0f;    // "Clear" plus the frame padding on both sides
  float controlWidth = 0.0f;  // the widest of "CONTROL" and the button labels
};
// One player's table inside the card the page provides.
void drawPlayerBindingsTable(AppUI& ui, int player, bool controllerAssigned, const BindingFrame& frame);
// How a binding cell draws its Clear button: under the binding button (the
// player tables) or in the next table column (the hotkey table).
enum class ClearPlacement { Below, NextColumn };
// What a binding cell shows, first match: "Saved", the wrong-family prompt,
// "Listening...", the bound name, else the unbound label; and the conflict
// its source is in (null for none), which gives it a Clear button.
struct BindingCellLook {
  enum State { Unbound, Bound, Listening, WrongFamily, Saved } state = Unbound;
  bool feedback = false;
  const input::InputBindingConflict* conflict = nullptr;
};
BindingCellLook bindingCellLook(const AppUI& ui, const input::InputSource& slot,
                                const AppUI::BindingCaptureTarget& target, const BindingFrame& frame);
// One binding cell for `slot` with capture target `target`; `controllerCell`
// picks the wrong-family prompt, `enabled` false disables an idle cell.
void drawBindingCell(AppUI& ui, input::InputSource& slot, const AppUI::BindingCaptureTarget& target,
                     const char* unboundLabel, const std::string& boundLabel, bool controllerCell,
                     bool enabled, ClearPlacement clear, const BindingFrame& frame);

// The player page puts the map card left of the table from this width on.
bool playerLayoutSideBySide(float width, float scale, float spacing);

// ---- controls_map.cpp ----
// The player's button-map card at the cursor, `width` wide.
void drawControllerMapCard(AppUI& ui, int player, float width);
// Clears the artwork's background (RGBA bytes, `pitch` bytes a row) to
// transparent; false and nothing changed for a bad size or a short span.
bool removeControllerMatte(std::span<uint8_t> pixels, int width, int height, int pitch);

// ---- controls_pointer.cpp ----
void drawPointerSection(AppUI& ui);
void drawInputBehaviorSection(AppUI& ui);

}  // namespace UI::Controls
