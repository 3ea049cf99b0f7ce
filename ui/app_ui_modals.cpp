// The modal dialog kit and the confirmations built from it: console reset,
// save overwrite, session leave and the ZozureDidaru welcome. Pages call the
// request functions; the dialogs push the Action once it is confirmed.
// ImVec2 arithmetic.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <algorithm>
#include <cstdio>
#include <utility>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/ui_widgets.h"

namespace {

// The factor multiplies the colour's own alpha, so 1.0 leaves the theme colour unchanged.
ImVec4 semantic(UITheme::SemanticColor c, float alphaFactor = 1.0f) {
  ImVec4 v = UITheme::colorFromU32(UITheme::semanticColor(c));
  v.w *= alphaFactor;
  return v;
}

bool hasText(const char* t) {
  return t && t[0];
}

// The footer's centred pair of buttons, each min(half the row, cap) wide.
float footerButtonWidth(float cap, float s) {
  // Returns the button width and also moves the cursor, so call it once, right before the first
  // button. With 400 available, spacing 8, cap 148 and scale 1, half the row is 196, so each
  // button gets 148; the pair takes 304 and starts 48 further in. With 200 available the width is
  // 96, the pair fills the row and the shift is 0.
  const float avail = ImGui::GetContentRegionAvail().x;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float w = std::min(std::max((avail - spacing) * 0.5f, 1.0f), cap * s);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((avail - (2.0f * w + spacing)) * 0.5f, 0.0f));
  return w;
}

}  // namespace

// Works out the card size from the same insets, title scale and footer sum that drawModalDialog
// lays out with. A change to spacing in one needs the matching change in the other, or the body
// area comes out too short or too tall.
ImVec2 AppUI::modalDialogSize(const ModalDialogSpec& spec) const {
  const float s = uiScale;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float a = std::max(1.0f, vp->WorkSize.x - 28.0f * s);
  // The available width overrides even the minimum, so the card stays inside a narrow window. With
  // limits 320/380/440 at scale 1, a work width of 1280 gives 380, while 300 leaves 272 and all
  // three bounds collapse to 272.
  const float lo = std::min(spec.minWidth * s, a);
  const float hi = std::max(lo, std::min(spec.maxWidth * s, a));
  const float w = std::max(lo, std::min(spec.preferredWidth * s, hi));
  const float f = ImGui::GetFontSize();
  const float iY = style.ItemSpacing.y;
  const float hB = f + 2.0f * style.FramePadding.y;
  // An absent title or body adds no height. The title is measured as a single line at 1.3 times
  // the font, plus the gap drawn beneath it.
  const float t = hasText(spec.title) ? f * 1.3f + iY + 4.0f * s : 0.0f;
  const float b =
      hasText(spec.body)
          ? ImGui::CalcTextSize(UI::tr(spec.body), nullptr, false, std::max(1.0f, w - 44.0f * s)).y
          : 0.0f;
  // 36 is the top and bottom inset of 18 each, and the two button heights with two item spacings
  // are the room kept for the footer. Extra heights in the spec are unscaled and get multiplied
  // here.
  float h = t + 36.0f * s + b + spec.bodyExtraHeight * s + 12.0f * s + 2.0f * hB + 2.0f * iY +
            spec.footerExtraHeight * s;
  if (spec.minHeight > 0.0f) {
    h = std::max(h, spec.minHeight * s);
  }
  // The floor of 112 wins over the window height: a work height of 720 at scale 1 caps the card at
  // 676, but one of 100 still yields 112.
  h = std::min(std::max(h, 112.0f * s), std::max(vp->WorkSize.y - 44.0f * s, 112.0f * s));
  return ImVec2(w, h);
}

// Draws one frame of a dialog over a full-viewport blocker window. The callbacks run before this
// returns, so they may refer to the caller's locals. An answer does not stop the drawing: the rest
// of the frame is still laid out, and the caller's open flag keeps the dialog away from the next
// frame on. The result tells whether the card was visible, not whether it is still open.
bool AppUI::drawModalDialog(const ModalDialogSpec& spec, const std::function<void()>& body,
                            const std::function<void()>& footer, const std::function<void()>& cancel) {
  // Calling an empty std::function throws, so even a dialog with nothing to add must pass a
  // callable.
  IM_ASSERT(body && footer && cancel && "every modal callback must be callable");
  const float s = uiScale;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImGuiStyle& style = ImGui::GetStyle();
  const char* title = hasText(spec.title) ? spec.title : "";
  char blockerName[256];
  // The untranslated title becomes part of the window name, so the ImGui identity does not change
  // with the language, and dialogs with different titles get different windows.
  std::snprintf(blockerName, sizeof(blockerName), "%s%s", UI::kModalBlockerPrefix, title);

  ImGui::SetNextWindowPos(vp->Pos, ImGuiCond_Always);
  ImGui::SetNextWindowSize(vp->Size, ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_WindowBg,
                        semantic(UITheme::SemanticColor::Surface, 142.0f / 255.0f * UITheme::surfaceOpacity));
  const ImGuiWindowFlags blockerFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_NoSavedSettings;
  // ImGui::Begin reads the padding and background, so both are popped straight after it. That
  // keeps the stacks balanced on the early return too and gives the card's contents the normal
  // style. ImGui::End is required even when Begin returns false.
  const bool blockerVisible = ImGui::Begin(blockerName, nullptr, blockerFlags);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  if (!blockerVisible) {
    ImGui::End();
    return false;
  }

  // A tour that stages pictures without capturing must not be answered by
  // stray keys.
  if (!(guiTour.active && !guiTour.keyboardTour) && (ImGui::IsKeyPressed(ImGuiKey_Escape, false) ||
                                                     ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false))) {
    // Set only when a key or gamepad button dismisses the dialog, not when the footer's Cancel is
    // pressed. The footer is still drawn after cancel runs, so the answer functions have to
    // tolerate a second call in the same frame.
    modalCancelConsumed = true;
    cancel();
  }

  const ImVec2 size = modalDialogSize(spec);
  // The card is centred on the whole viewport, although its size was limited by the work area.
  const ImVec2 cardMin(vp->Pos.x + vp->Size.x * 0.5f - size.x * 0.5f,
                       vp->Pos.y + vp->Size.y * 0.5f - size.y * 0.5f);
  const ImVec2 cardMax = cardMin + size;
  const float rounding = 8.0f * s < 0.5f ? 0.0f : 8.0f * s;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(cardMin, cardMax, UITheme::semanticColor(UITheme::SemanticColor::Panel), rounding);
  list->AddRect(cardMin, cardMax, UITheme::semanticColor(UITheme::SemanticColor::Border), rounding, 0, s);

  const float f = ImGui::GetFontSize();
  const float hB = f + 2.0f * style.FramePadding.y;
  const float iY = style.ItemSpacing.y;
  // Insets of 22 and 18 per side give the 44 and 36 subtracted from the child's size below.
  ImGui::SetCursorScreenPos(cardMin + ImVec2(22.0f * s, 18.0f * s));
  const bool cardVisible = ImGui::BeginChild(
      title[0] ? title : "##modal_card", ImVec2(size.x - 44.0f * s, size.y - 36.0f * s),
      ImGuiChildFlags_NavFlattened,
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
  if (cardVisible) {
    ImGui::PushID(title);
    // The footer's room is set aside first and the body gets the rest, at least 24 scaled units.
    // This keeps the buttons at the bottom however long the text is.
    const float footerRoom = 2.0f * hB + 2.0f * iY + spec.footerExtraHeight * s;
    const float bodyHeight = std::max(24.0f * s, ImGui::GetContentRegionAvail().y - footerRoom);
    // Only the scrollbar is turned off here, so an overlong body can still be scrolled with the
    // wheel, while the card around it stays fixed. Flattened navigation lets keyboard and gamepad
    // focus move between the body and the footer.
    if (ImGui::BeginChild("##modal_body", ImVec2(0.0f, bodyHeight), ImGuiChildFlags_NavFlattened,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar)) {
      if (title[0]) {
        ImGui::PushFont(fonts.semiBold, style.FontSizeBase * 1.3f);
        ImGui::PushStyleColor(ImGuiCol_Text, UITheme::Brand::TextPrimary);
        ImGui::TextUnformatted(UI::tr(title));
        ImGui::PopStyleColor();
        ImGui::PopFont();
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4.0f * s);
      }
      if (hasText(spec.body)) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::PushTextWrapPos(0.0f);
        UI::textWrapped(UI::tr(spec.body));
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
      }
      body();
      ImGui::Dummy(ImVec2(0, 0));
    }
    // Stands outside the condition because ImGui::EndChild must match BeginChild even when the
    // child is clipped.
    ImGui::EndChild();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4.0f * s);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float thick = UITheme::separatorSize;
    // Drawing through the draw list does not advance the layout, so the cursor is moved past the
    // line by hand afterwards.
    ImGui::GetWindowDrawList()->AddRectFilled(at,
                                              ImVec2(at.x + ImGui::GetContentRegionAvail().x, at.y + thick),
                                              UITheme::semanticColor(UITheme::SemanticColor::Border));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + thick + 4.0f * s);
    footer();
    ImGui::Dummy(ImVec2(0, 0));  // closes the layout after the cursor moves above
    ImGui::PopID();
  }
  ImGui::EndChild();
  ImGui::End();
  return cardVisible;
}

// ---- Requests ----

void AppUI::requestSaveState(int slot, bool closeMenuAfter) {
  // The cast turns a negative slot into a huge number, so one comparison refuses both -1 and 10.
  // It has to come before the array access below.
  if (static_cast<unsigned>(slot) > 9u || !gameRunning) {
    return;
  }
  // An empty slot has nothing to lose and is saved without asking. An occupied one only records
  // the request; the Action waits for confirmSaveOverwrite.
  if (!saveSlots[slot].occupied) {
    Action a;
    a.type = SaveStateSlot;
    a.value = slot;
    pushAction(std::move(a));
    return;
  }
  confirmations.overwriteSlot = slot;
  confirmations.overwriteModalOpen = true;
  confirmations.overwriteClosesMenu = closeMenuAfter;
}

void AppUI::requestConsoleReset() {
  Action a;
  a.type = ResetConsole;
  requestConsoleReset(std::move(a), false);
}

// Takes a whole Action, so other changes that reset the console, such as a new video standard, can
// share the question. The "don't ask again" box starts cleared each time the dialog opens.
void AppUI::requestConsoleReset(Action action, bool closeMenuAfter) {
  if (!confirmConsoleReset) {
    commitConsoleResetAction(std::move(action));
    return;
  }
  confirmations.consoleResetDontAskAgain = false;
  confirmations.pendingResetAction = std::move(action);
  confirmations.consoleResetClosesMenu = closeMenuAfter;
  confirmations.consoleResetModalOpen = true;
}

// Both the direct and the confirmed route end here. A declined video standard change never does,
// so its applied mode and pending mark stay as they were.
void AppUI::commitConsoleResetAction(Action action) {
  if (action.type == SetVideoStandard) {
    settingsPage.appliedVideoStandardMode = action.value;
    settingsPage.videoStandardEditPending = false;
  }
  pushAction(std::move(action));
}

// ---- Answers ----

void AppUI::confirmConsoleResetModal(bool confirmed) {
  confirmations.consoleResetModalOpen = false;
  // Moving from a std::optional leaves it engaged, so the reset is needed to really empty it. All
  // the dialog's state is taken out before anything is pushed, and a second answer in the same
  // frame finds no held Action and no menu to close.
  std::optional<Action> held = std::move(confirmations.pendingResetAction);
  confirmations.pendingResetAction.reset();
  const bool closeMenu = std::exchange(confirmations.consoleResetClosesMenu, false);
  if (held && confirmed) {
    // The tick counts only together with a confirmed reset; ticking it and then cancelling changes
    // nothing. The setting's Action is pushed ahead of the reset.
    if (confirmConsoleReset && confirmations.consoleResetDontAskAgain) {
      confirmConsoleReset = false;
      Action off;
      off.type = SetConfirmConsoleReset;
      off.flag = false;
      pushAction(std::move(off));
    }
    commitConsoleResetAction(std::move(*held));
  }
  // The menu closes on either answer if the request asked for it, with CloseMenu pushed after the
  // reset.
  if (closeMenu) {
    setVisible(false);
    Action close;
    close.type = CloseMenu;
    pushAction(std::move(close));
  }
}

void AppUI::confirmSaveOverwrite(bool confirmed) {
  // Clearing the flag while reading it means only the first answer counts. If Escape cancels and
  // the Overwrite button fires in the same frame, wasOpen is false the second time and nothing is
  // saved.
  const bool wasOpen = std::exchange(confirmations.overwriteModalOpen, false);
  const bool closeMenu = std::exchange(confirmations.overwriteClosesMenu, false);
  // The game is checked again because it may have stopped while the dialog was open.
  if (wasOpen && static_cast<unsigned>(confirmations.overwriteSlot) <= 9u && confirmed && gameRunning) {
    Action a;
    a.type = SaveStateSlot;
    a.value = confirmations.overwriteSlot;
    pushAction(std::move(a));
  }
  // Runs for a refusal too, but unlike the reset answer it needs a running game.
  if (gameRunning && closeMenu) {
    setVisible(false);
    Action close;
    close.type = CloseMenu;
    pushAction(std::move(close));
  }
}

void AppUI::confirmSessionLeave() {
  confirmations.sessionLeaveModalOpen = false;
  // Without a running game the dialog just closes and no Action is pushed.
  if (gameRunning) {
    Action a;
    a.type = confirmations.sessionLeaveAction;
    pushAction(std::move(a));
  }
}

// Either answer ends the welcome and is reported through the flag. Escape arrives here as false,
// the same as keeping the current mode.
void AppUI::confirmZozureDidaruWelcome(bool useIt) {
  showWelcome = false;
  Action a;
  a.type = ZozureDidaruWelcomeChoice;
  a.flag = useIt;
  pushAction(std::move(a));
}

// ---- Dialogs ----

void AppUI::drawConsoleResetModal() {
  if (!confirmations.consoleResetModalOpen) {
    return;
  }
  ModalDialogSpec spec;
  spec.title = UI::Text::ResetConsole;
  spec.body = UI::Text::UnsavedProgressSinceYourLastSaveStateWillBeLost;
  spec.preferredWidth = 380;
  spec.minWidth = 320;
  spec.maxWidth = 440;
  // Makes room for the checkbox row, which modalDialogSize cannot measure since it sees only the
  // title and body text.
  spec.bodyExtraHeight = 40;
  drawModalDialog(
      spec,
      [this] {
        // Reported from the body callback, so the surface is recorded only in frames where the
        // dialog's body is really drawn.
        recordGuiTourSurface("reset-confirmation");
        UIWidgets::checkbox(UI::trLabel(UI::Text::DonTAskAgain), confirmations.consoleResetDontAskAgain);
      },
      [this] {
        const float w = footerButtonWidth(148.0f, uiScale);
        if (roleButton(UI::Text::Cancel, UITheme::Secondary, ImVec2(w, 0))) {
          confirmConsoleResetModal(false);
        }
        // Applies to the item just submitted, so it must directly follow the Cancel button. The
        // dialog then opens with the harmless choice focused.
        ImGui::SetItemDefaultFocus();
        ImGui::SameLine();
        if (roleButton(UI::Text::ResetConsole, UITheme::Danger, ImVec2(w, 0))) {
          confirmConsoleResetModal(true);
        }
      },
      [this] { confirmConsoleResetModal(false); });
}

void AppUI::drawSaveOverwriteModal() {
  if (!confirmations.overwriteModalOpen) {
    return;
  }
  ModalDialogSpec spec;
  spec.title = UI::Text::OverwriteSave;
  spec.body = UI::Text::OverwriteSaveWarning;
  spec.preferredWidth = 380;
  spec.minWidth = 320;
  spec.maxWidth = 440;
  spec.bodyExtraHeight = 72;
  drawModalDialog(
      spec,
      [this] {
        recordGuiTourSurface("pause-overwrite");
        ImGui::PushTextWrapPos(0.0f);
        UI::textWrapped(currentRomTitle.c_str());
        // Slot 0 is the automatic save and has no number, so 1 to 9 show the slot text and
        // anything else shows Auto.
        if (confirmations.overwriteSlot >= 1 && confirmations.overwriteSlot <= 9) {
          UI::textWrappedF(UI::tr(UI::Text::Slot_7294ffa8), confirmations.overwriteSlot);
        } else {
          UI::textWrapped(UI::tr(UI::Text::Auto));
        }
        // The range test guards the array index, and a slot without a time text simply omits the
        // line.
        if (static_cast<unsigned>(confirmations.overwriteSlot) <= 9u &&
            !saveSlots[confirmations.overwriteSlot].modifiedText.empty()) {
          UI::textWrappedF(UI::tr(UI::Text::Saved_a1feb3dc),
                           saveSlots[confirmations.overwriteSlot].modifiedText.c_str());
        }
        ImGui::PopTextWrapPos();
      },
      [this] {
        const float w = footerButtonWidth(148.0f, uiScale);
        if (roleButton(UI::Text::Cancel, UITheme::Secondary, ImVec2(w, 0))) {
          confirmSaveOverwrite(false);
        }
        ImGui::SetItemDefaultFocus();
        // The focus query also looks at the last item, so it has to come before the second button
        // is submitted.
        if (guiTour.active && ImGui::IsItemFocused()) {
          tourMarks().focusLabel = "overwrite-cancel";
        }
        ImGui::SameLine();
        if (roleButton(UI::Text::Overwrite, UITheme::Danger, ImVec2(w, 0))) {
          confirmSaveOverwrite(true);
        }
      },
      [this] { confirmSaveOverwrite(false); });
}

void AppUI::drawSessionLeaveModal() {
  if (!confirmations.sessionLeaveModalOpen) {
    return;
  }
  // One dialog serves both ways of leaving. This choice sets the title, which is reused as the
  // confirm label, the warning, the tour surface and whether the confirm button looks primary or
  // dangerous.
  const bool quit = confirmations.sessionLeaveAction == SaveAutoStateAndQuit;
  ModalDialogSpec spec;
  spec.title = quit ? UI::Text::SaveAndQuit : UI::Text::CloseROM;
  spec.body = quit ? UI::Text::SaveAndQuitHelp : UI::Text::CloseRomWarning;
  spec.preferredWidth = 440;
  spec.minWidth = 320;
  spec.maxWidth = 500;
  spec.bodyExtraHeight = 40;
  drawModalDialog(
      spec,
      [this, quit] {
        recordGuiTourSurface(quit ? "pause-save-quit" : "pause-close-rom");
        ImGui::PushTextWrapPos(0.0f);
        UI::textWrapped(currentRomTitle.c_str());
        ImGui::PopTextWrapPos();
      },
      [this, quit, title = spec.title] {
        const float w = footerButtonWidth(168.0f, uiScale);
        if (roleButton(UI::Text::Cancel, UITheme::Secondary, ImVec2(w, 0))) {
          // Cancelling only lowers the flag; sessionLeaveAction keeps its value.
          confirmations.sessionLeaveModalOpen = false;
        }
        ImGui::SetItemDefaultFocus();
        if (guiTour.active && ImGui::IsItemFocused()) {
          tourMarks().focusLabel = "leave-cancel";
        }
        ImGui::SameLine();
        if (roleButton(title, quit ? UITheme::Primary : UITheme::Danger, ImVec2(w, 0))) {
          confirmSessionLeave();
        }
        if (guiTour.active && ImGui::IsItemFocused()) {
          tourMarks().focusLabel = "leave-confirm";
        }
      },
      [this] { confirmations.sessionLeaveModalOpen = false; });
}

void AppUI::drawQuitFailedModal() {
  if (!confirmations.quitFailedModalOpen) {
    return;
  }
  ModalDialogSpec spec;
  spec.title = UI::Text::CouldNotSaveBeforeQuitting;
  spec.body = UI::Text::QuitFailedHelp;
  spec.preferredWidth = 520;
  spec.minWidth = 360;
  spec.maxWidth = 640;
  spec.bodyExtraHeight = 72;
  drawModalDialog(
      spec,
      [this] {
        ImGui::PushTextWrapPos(0.0f);
        UI::textWrapped(UI::trMessage(confirmations.quitFailedReason).c_str());
        ImGui::PopTextWrapPos();
      },
      [this] {
        const float w = footerButtonWidth(188.0f, uiScale);
        if (roleButton(UI::Text::Cancel, UITheme::Secondary, ImVec2(w, 0))) {
          confirmations.quitFailedModalOpen = false;
        }
        ImGui::SetItemDefaultFocus();
        ImGui::SameLine();
        if (roleButton(UI::Text::QuitWithoutSaving, UITheme::Danger, ImVec2(w, 0))) {
          // The flag is lowered before the Action is pushed, and there is no test for a running
          // game here.
          confirmations.quitFailedModalOpen = false;
          Action a;
          a.type = QuitWithoutSaving;
          pushAction(std::move(a));
        }
      },
      [this] { confirmations.quitFailedModalOpen = false; });
}

// Has no open flag test of its own, unlike the other dialogs, so the caller decides when it is
// drawn; the answer clears showWelcome.
void AppUI::drawZozureDidaruWelcomeModal() {
  ModalDialogSpec spec;
  spec.title = UI::Text::ZozureDidaru;
  // The way to the setting names the page and the tab as they are drawn.
  char body[1024];
  // The translated text serves as the format string, so every translation must take exactly these
  // two string arguments in this order. Text beyond the buffer is cut off, not overrun.
  std::snprintf(
      body, sizeof body,
      UI::tr(UI::Text::
                 ACuratedZudaroDIPresentationViewThatReconstructsTransparencyReducesAuthoredDitheringPreser),
      UI::tr(UI::Text::Settings), UI::tr(UI::Text::Video));
  // The spec keeps only a pointer, so the buffer has to live until drawModalDialog returns.
  spec.body = body;
  spec.preferredWidth = 500;
  spec.minWidth = 360;
  spec.maxWidth = 560;
  drawModalDialog(
      spec, [this] { recordGuiTourSurface("zozuredidaru-welcome"); },
      [this] {
        const float w = footerButtonWidth(168.0f, uiScale);
        if (roleButton(UI::Text::KeepCurrentMode, UITheme::Secondary, ImVec2(w, 0))) {
          confirmZozureDidaruWelcome(false);
        }
        ImGui::SameLine();
        if (roleButton(UI::Text::UseZozureDidaru, UITheme::Primary, ImVec2(w, 0))) {
          confirmZozureDidaruWelcome(true);
        }
        // Comes after the second button here, so the dialog opens with the accepting choice
        // focused.
        ImGui::SetItemDefaultFocus();
      },
      [this] { confirmZozureDidaruWelcome(false); });
}
