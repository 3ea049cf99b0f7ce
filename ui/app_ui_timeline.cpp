// The rewind timeline's controls on the Now Playing page, its close with
// the Action that settles it, and the transport overlay shown while the
// game fast-forwards, rewinds or scrubs. Selecting never changes the
// console: only the shell's Apply does. Also the Movies page's list setter.
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/app_ui.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/ui_widgets.h"

// Keeps the list of rewind checkpoints, lets the player pick one, and turns the choice into a
// queued Action. setRewindTimelineItems fills the list and makes its textures, drawRewindTimeline
// moves the selection and gathers key and button presses, and finishRewindTimeline closes the
// timeline, releases the textures and queues the Action. They share one selection index, which has
// to be brought inside the list before it is used to read an item. drawTimelineOverlay only reads
// the transport fields.
void AppUI::setRewindTimelineItems(const std::vector<RewindTimelineItem>& items) {
  for (RewindTimelineItem& item : timeline.rewindTimelineItems) {
    releaseDynamicUserTexture(item.texture);
  }
  // The textures are released first, because after this the list no longer holds their handles.
  // The given list must therefore not be the stored one.
  timeline.rewindTimelineItems.clear();
  timeline.rewindTimelineItems.reserve(items.size());
  for (const RewindTimelineItem& given : items) {
    // Copied field by field so that the caller's texture stays behind: a stored item holds a
    // texture made here or none.
    RewindTimelineItem item;
    item.frame = given.frame;
    item.time = given.time;
    item.frameDelta = given.frameDelta;
    item.timeDelta = given.timeDelta;
    item.pixels = given.pixels;
    item.width = given.width;
    item.height = given.height;
    // The texture call gets a bare pointer and two sizes, so the product must match the buffer:
    // 320 x 224 needs 71680 pixels. An item that fails stays selectable, without a texture.
    if (!item.pixels.empty() && item.width >= 1 && item.height >= 1 &&
        size_t(item.width) * size_t(item.height) == item.pixels.size()) {
      item.texture = createFramebufferTexture(item.pixels.data(), item.width, item.height);
    }
    timeline.rewindTimelineItems.push_back(std::move(item));
  }
  const int count = int(timeline.rewindTimelineItems.size());
  // A selection still in range survives a refresh. With 5 items, 7 becomes 4; an empty list gives
  // 0.
  if (timeline.rewindTimelineSelection >= count) {
    timeline.rewindTimelineSelection = std::max(0, count - 1);
  }
}

// Presses are only noted while drawing and acted on at the very end, because finishRewindTimeline
// clears the list being drawn.
void AppUI::drawRewindTimeline() {
  // 1.
  // The staged timelines differ only in their items and where the game was:
  // the timeline credits the staged one it is drawn for.
  const int tourStep = guiTour.currentStep;
  recordGuiTourSurface(guiTour.active && tourStep >= 144 && tourStep <= 148 ? GuiTour::stepSlug(tourStep)
                                                                            : "rewind-timeline");
  // 2. The pages' own dialogs block it too once those pages exist.
  const bool blocked = palette.paletteOpen || showWelcome || showUpdateConsent ||
                       confirmations.consoleResetModalOpen || confirmations.overwriteModalOpen ||
                       confirmations.sessionLeaveModalOpen || confirmations.quitFailedModalOpen;
  const int count = int(timeline.rewindTimelineItems.size());
  // False makes finishRewindTimeline hide the menu as it closes. Taken as a copy, since closing
  // resets the flag it comes from.
  const bool keep = !timeline.rewindTimelineMenuWasHidden;
  // 3.
  if (!blocked && count > 0) {
    // Key reads ignore BeginDisabled, so the blocked test around them is what stops them. Holding
    // the button repeats, and the selection stops at either end.
    if (ImGui::IsKeyPressed(ImGuiKey_GamepadL1, true)) {
      timeline.rewindTimelineSelection = std::max(0, timeline.rewindTimelineSelection - 1);
    }
    if (ImGui::IsKeyPressed(ImGuiKey_GamepadR1, true)) {
      timeline.rewindTimelineSelection = std::min(count - 1, timeline.rewindTimelineSelection + 1);
    }
  }
  // 4.
  ImGui::BeginDisabled(blocked);
  UI::textWrapped(
      UI::tr("Focus or drag the slider. Press Space, then Left/Right; L1/R1 also selects. "
             "Cancel keeps the current frame."));
  // 5.
  if (count == 0) {
    ImGui::TextUnformatted(UI::tr("No rewind timeline available"));
  } else {
    // The item is read by this index below, so it is clamped first; the clamp itself needs the
    // count of at least 1 that this branch has.
    timeline.rewindTimelineSelection = std::clamp(timeline.rewindTimelineSelection, 0, count - 1);
    ImGui::SetNextItemWidth(-1.0f);
    // The slider counts from 1 and the selection from 0: index 4 of 5 shows as 5.
    int shown = timeline.rewindTimelineSelection + 1;
    if (UIWidgets::sliderInt("##rewind_checkpoint", shown, 1, count, UI::tr("Rewind checkpoint %d"))) {
      timeline.rewindTimelineSelection = shown - 1;
    }
    // Served once, then cleared. It must directly follow the slider, because FocusItem acts on the
    // last item submitted.
    if (pageFocusRequest == 7) {
      pageFocusRequest = 0;
      pageFocusServed = 7;
      // Focus without activation: keyboard focus through SetKeyboardFocusHere
      // opens a slider as a text field, hiding the track and its label.
      ImGui::FocusItem();
      // A hidden navigation cursor would spend the next key on showing
      // itself: the scrubber is meant to take Space and Left at once.
      ImGui::SetNavCursorVisible(true);
    }
    if (guiTour.active && ImGui::IsItemFocused()) {
      tourMarks().focusLabel = "rewind-checkpoint";
    }
    const RewindTimelineItem& item = timeline.rewindTimelineItems[size_t(timeline.rewindTimelineSelection)];
    // timeDelta is in microseconds: -2500000 prints as -2.5 seconds.
    ImGui::Text(UI::tr("Rewind: frame %d, %+.1f seconds"), item.frame, double(item.timeDelta) / 1000000.0);
  }
  // 6.
  const float width = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2.0f;
  bool cancel = false, apply = false;
  if (roleButton(UI::Text::Cancel, UITheme::Secondary, ImVec2(width, 0))) {
    cancel = true;
  }
  if (guiTour.active && ImGui::IsItemFocused()) {
    tourMarks().focusLabel = "rewind-cancel";
  }
  ImGui::SameLine();
  // An empty list disables Apply alone, so Cancel can still close the timeline.
  ImGui::BeginDisabled(count == 0);
  if (roleButton(UI::tr("Apply rewind"), UITheme::Primary, ImVec2(width, 0))) {
    apply = true;
  }
  if (guiTour.active && ImGui::IsItemFocused()) {
    tourMarks().focusLabel = "rewind-apply";
  }
  ImGui::EndDisabled();
  // 7.
  ImGui::EndDisabled();
  if (!blocked && timeline.rewindTimelineOpen && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
    cancel = true;
  }
  // Apply wins if both were pressed in one frame.
  if (apply) {
    finishRewindTimeline(true, keep);
  } else if (cancel) {
    finishRewindTimeline(false, keep);
  }
}

// A call on a closed timeline, or a refused Apply, changes nothing but the call record.
void AppUI::finishRewindTimeline(bool apply, bool keepMenu) {
  lastFinishTimelineCall = {true, apply, keepMenu};
  // 1-2.
  if (!timeline.rewindTimelineOpen) {
    return;
  }
  // Only Apply needs a valid item; Cancel also passes with an empty list.
  if (apply && (timeline.rewindTimelineSelection < 0 ||
                size_t(timeline.rewindTimelineSelection) >= timeline.rewindTimelineItems.size())) {
    return;
  }
  // 3.
  Action action;
  action.type = apply ? ApplyTimelineCheckpoint : CancelTimeline;
  action.flag = keepMenu;
  // Read before the reset to 0 below, which would otherwise send the first checkpoint.
  action.value = timeline.rewindTimelineSelection;
  // 4.
  timeline.rewindTimelineOpen = false;
  timeline.rewindTimelineMenuWasHidden = false;
  timeline.rewindTimelineSelection = 0;
  for (RewindTimelineItem& item : timeline.rewindTimelineItems) {
    releaseDynamicUserTexture(item.texture);
  }
  timeline.rewindTimelineItems.clear();
  // 5-6. Behind what is already queued, never as this frame's Action.
  setVisible(keepMenu);
  actionQueue.push_back(std::move(action));
}

void AppUI::drawTimelineOverlay() {
  // 1.
  if (!timeline.timelineTransportShown || menuVisible || timeline.rewindTimelineOpen) {
    return;
  }
  // 2.
  const char* label = "Timeline";
  // Other modes keep the plain "Timeline" label.
  switch (timeline.timelineTransportMode) {
    case 2: label = "Fast Forward"; break;
    case 3: label = "Rewind"; break;
    case 4: label = "Forward Scrub"; break;
    default: break;
  }
  // 3.
  const float s = uiScale;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The pivot is the window's bottom centre: on 1280 x 800 at scale 1 it sits at 640, 784.
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y - 16.0f * s), ImGuiCond_Always,
                          ImVec2(0.5f, 1.0f));
  ImGui::SetNextWindowBgAlpha(UITheme::surfaceOpacity * 0.88f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8.0f * s);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16.0f * s, 8.0f * s));
  // The themes draw windows without borders; the accent one must show.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, std::max(1.0f, s));
  const uint32_t accent = UITheme::semanticColor(UITheme::SemanticColor::Accent);
  ImGui::PushStyleColor(ImGuiCol_Border, accent);
  constexpr ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs |
      ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
  if (ImGui::Begin("##timeline_transport", nullptr, flags)) {
    // 4.
    const float p = reduceMotion ? 1.0f : 0.45f + 0.55f * std::sin(6.0f * float(ImGui::GetTime()));
    ImVec4 arrows = UITheme::colorFromU32(accent);
    // p runs from -0.10 to 1.00, so the alpha pulses between 0.405 and 0.90; reduced motion holds
    // it at 0.90.
    arrows.w = 0.45f + 0.45f * p;
    ImGui::TextColored(arrows, "%s", timeline.timelineTransportMode == 3 ? "<<" : ">>");
    ImGui::SameLine(0.0f, 8.0f * s);
    ImGui::Text("%s  %dx", UI::tr(label), timeline.timelineTransportSpeed);
    ImGui::SameLine(0.0f, 12.0f * s);
    const ImVec4 disabled =
        UITheme::colorFromU32(UITheme::semanticColor(UITheme::SemanticColor::TextDisabled));
    ImGui::TextColored(disabled, "%+.1fs / %.1fs", double(timeline.timelineTransportOffsetUs) / 1000000.0,
                       double(timeline.timelineTransportSpanUs) / 1000000.0);
    // 5.
    if (timeline.timelineHintSeconds > 0.0f) {
      ImGui::SameLine(0.0f, 16.0f * s);
      ImVec4 hint = disabled;
      // The remaining seconds scale the alpha, so 0.5 draws the hint at half strength.
      hint.w *= timeline.timelineHintSeconds;
      ImGui::TextColored(hint, "%s", UI::tr("Hold Left or Right to scrub"));
    }
  }
  // ImGui wants End even when Begin returned false.
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
}

// The stored list itself may be passed; then only the selection is checked.
void AppUI::setMovies(const std::vector<MovieItem>& items) {
  if (&items != &movies.movieItems) {
    movies.movieItems = items;
  }
  // Past the end, the selection returns to the first movie, or -1 when there are none. An existing
  // -1 stays.
  if (movies.selectedMovieIndex >= int(movies.movieItems.size())) {
    movies.selectedMovieIndex = movies.movieItems.empty() ? -1 : 0;
  }
}
