// The Memory Lab: the cheat engine's RAM search from the interface. A search
// starts from a value seen in the game or from a snapshot, is narrowed by
// comparisons, is paged 500 candidates at a time, and a chosen candidate is
// written once or frozen as a cheat. Numbers are sent as typed; the shell
// parses them against the running search's type.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/pages/page_text.h"
#include "ui/pages/pages.h"
#include "ui/pages/play_pages.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/ui_widgets.h"

namespace {

using page_text::disabledText;
using page_text::heading;

using UITheme::SemanticColor;

// Index = Cheats::CheatValueType.
const char* const kValueSizes[6] = {UI::Text::N8Bit,        UI::Text::N8BitSigned, UI::Text::N16Bit,
                                    UI::Text::N16BitSigned, UI::Text::N32Bit,      UI::Text::N32BitSigned};
// Index = Cheats::SearchHeuristic.
const char* const kHeuristics[4] = {"Exact", "Boolean / tiny counter", "Tolerance +/-1", "Tolerance +/-2"};

// One refine button. The mode is sent as the Action's value, so the numbers in the two tables
// below are what the shell receives, not positions in a table.
struct Comparison {
  const char* label;
  int mode;  // Cheats::SearchCompareMode
};
// These are sent without a number; the Value field plays no part in them.
const Comparison kPreviousValueComparisons[4] = {
    {"Changed", 0}, {"Unchanged", 1}, {"Increased", 2}, {"Decreased", 3}};
// These are sent together with the text of the Value field, and their modes go on from the table
// above.
const Comparison kValueComparisons[2] = {{"Equal To Value", 4}, {"Not Equal", 5}};

// Every request of this page goes through here. The meaning of the two numbers depends on the
// type: a value type and heuristic for a start, a mode and heuristic for a refine, a page or a row
// index for the others. A null text becomes an empty one, since a string cannot be assigned from a
// null pointer.
void pushRamSearchAction(AppUI& ui, AppUI::ActionType type, int value, int value2, const char* text,
                         const char* text2) {
  AppUI::Action a;
  a.type = type;
  a.value = value;
  a.value2 = value2;
  a.text = text ? text : "";
  a.text2 = text2 ? text2 : "";
  ui.pushAction(std::move(a));
}

// Two labelled fields in a table of equal columns: side by side from
// `twoColumnsFrom` of width, else one under the other. Side by side, the
// labels take a row of their own: a text after a framed widget in the same
// table row would sit on that widget's text line, lower than its neighbour.
template <typename A, typename B>
void fieldPair(const char* id, float twoColumnsFrom, const char* labelA, const A& fieldA, const char* labelB,
               const B& fieldB) {
  // Measured before the table begins, because inside it the available width is that of one column.
  const bool two = ImGui::GetContentRegionAvail().x >= twoColumnsFrom;
  if (!ImGui::BeginTable(id, two ? 2 : 1, ImGuiTableFlags_SizingStretchSame)) return;
  if (two) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    disabledText(UI::tr(labelA));
    ImGui::TableNextColumn();
    disabledText(UI::tr(labelB));
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    fieldA();
    ImGui::TableNextColumn();
    fieldB();
  } else {
    // In a table of one column, TableNextColumn moves on to a new row each time, so no
    // TableNextRow is needed and each label stays directly above its field.
    ImGui::TableNextColumn();
    disabledText(UI::tr(labelA));
    fieldA();
    ImGui::TableNextColumn();
    disabledText(UI::tr(labelB));
    fieldB();
  }
  ImGui::EndTable();
}

void mutedHelp(const char* text) {
  PlayPages::wrappedColored(UITheme::Brand::TextMuted, UI::tr(text));
}

}  // namespace

// The cards are written as lambdas over the same interface state and are drawn at the end in one
// of three layouts: the selected address alone, two columns, or a single column. They change the
// entry fields and the selection directly, while work on the search itself is pushed as Actions.
void UI::Pages::drawMemoryLabPanel(AppUI& ui) {
  if (!ui.gameRunning) {
    ui.drawRomPrerequisiteCard("MemoryLabRequiresRom", UI::Text::LoadAROMToInspectMemory,
                               UI::Text::MemoryLabWorksAgainstLiveRAMSoAGameNeedsToBeRunning,
                               UI::Text::OpenLibrary);
    ui.recordGuiTourSurface("memory-lab-no-rom");
    return;
  }
  ui.drawPageHeader(UI::Text::MemoryLab, UI::Text::SearchRAMNarrowCandidatesAndTurnDiscoveriesIntoCheats);

  const float s = ui.uiScale;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float W = 132.0f * s;
  const ImGuiWindowFlags still = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  // A search narrowed down to no candidates is still active, so it still counts here and can be
  // reset.
  const bool searchExists = ui.memoryLab.ramSearchActive || ui.memoryLab.ramSearchResultCount > 0;

  // Asked when the card is drawn: a click earlier in the frame (a row,
  // Reset Search) has already changed the selection.
  const auto shownRow = [&ui]() -> const AppUI::RamSearchResultItem* {
    // The stored copy of the chosen row comes first, so the selection stays on show after another
    // page of results has replaced the list. The search by index is for a selection known by its
    // number only.
    if (ui.memoryLab.ramSearchSelected) return &*ui.memoryLab.ramSearchSelected;
    for (const AppUI::RamSearchResultItem& row : ui.memoryLab.ramSearchResults) {
      if (row.index == ui.memoryLab.ramSearchSelectedIndex) return &row;
    }
    // No row found makes drawInspectCard show its prompt to select one.
    return nullptr;
  };

  const auto drawSearchSetupCard = [&] {
    if (!ui.beginContentCard("MemorySearchSetup", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY, still)) return;
    if (!searchExists) ui.recordGuiTourSurface("memory-lab-initial");
    heading(ui.fonts.semiBold, UI::Text::SearchControls);
    ImGui::Dummy(ImVec2(0, 2.0f * s));
    disabledText(UI::tr("Mode"));
    if (ImGui::RadioButton(UI::trLabel(UI::Text::KnownValue), ui.memoryLab.ramSearchKnownValueMode)) {
      ui.memoryLab.ramSearchKnownValueMode = true;
    }
    ImGui::SameLine();
    if (ImGui::RadioButton(UI::trLabel(UI::Text::UnknownInitialState),
                           !ui.memoryLab.ramSearchKnownValueMode)) {
      ui.memoryLab.ramSearchKnownValueMode = false;
    }
    // Read after both radio buttons, so the help text follows a click in the same frame.
    mutedHelp(ui.memoryLab.ramSearchKnownValueMode
                  ? UI::Text::EnterANumberYouCanSeeInGame
                  : UI::Text::CaptureNowThenNarrowResultsAfterTheValueChanges);

    // Both are taken before the combos are drawn. A choice writes the interface state, so the
    // closed combo's label follows in the next frame, while the buttons further down read the
    // state again and send the new choice at once.
    const int type = ui.memoryLab.ramSearchValueType;
    const int heuristic = ui.memoryLab.ramSearchHeuristic;
    fieldPair(
        "MemorySearchSetupFields", 480.0f * s, UI::Text::ValueSize,
        [&] {
          ImGui::SetNextItemWidth(-FLT_MIN);
          // A type outside 0 to 5 is shown as entry 2, the 16-bit size, which keeps the table read
          // in range.
          if (ImGui::BeginCombo("##ram_type", UI::tr(kValueSizes[type >= 0 && type <= 5 ? type : 2]))) {
            for (int i = 0; i < 6; ++i) {
              if (ImGui::Selectable(UI::trLabel(kValueSizes[i]), i == type))
                ui.memoryLab.ramSearchValueType = i;
              if (i == type) ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
          }
        },
        UI::Text::HeuristicMatch,
        [&] {
          // The label falls back to entry 0 for a number outside the table: 3 shows the last
          // tolerance, while -1 or 9 shows Exact.
          ImGui::SetNextItemWidth(-FLT_MIN);
          if (ImGui::BeginCombo("##ram_heuristic",
                                UI::tr(kHeuristics[heuristic >= 1 && heuristic <= 3 ? heuristic : 0]))) {
            for (int i = 0; i < 4; ++i) {
              if (ImGui::Selectable(UI::trLabel(kHeuristics[i]), i == heuristic))
                ui.memoryLab.ramSearchHeuristic = i;
              if (i == heuristic) ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
          }
        });
    mutedHelp(UI::Text::ValueSizeSetsBytesPerResultSignedTypesIncludeNegatives);
    mutedHelp(UI::Text::HeuristicMatchAffectsComparisonsAgainstANumberExactRequiresThatNumber);

    // The narrowing card edits the same buffer when this mode is off, so a number typed here is
    // still there after switching modes.
    if (ui.memoryLab.ramSearchKnownValueMode) {
      disabledText(UI::tr(UI::Text::Value));
      // A size of 0 changes the typeface and keeps the current font size.
      ImGui::PushFont(ui.fonts.mono, 0.0f);
      ImGui::SetNextItemWidth(-FLT_MIN);
      ImGui::InputTextWithHint("##ram_value", UI::tr(UI::Text::DecimalOr0xPrefixedHex),
                               ui.memoryLab.ramSearchValueInput, sizeof ui.memoryLab.ramSearchValueInput);
      ImGui::PopFont();
      if (ui.roleButton(UI::Text::StartSearch, UITheme::Primary, ImVec2(W, 0))) {
        pushRamSearchAction(*&ui, AppUI::RamSearchStartKnown, ui.memoryLab.ramSearchValueType,
                            ui.memoryLab.ramSearchHeuristic, ui.memoryLab.ramSearchValueInput, nullptr);
      }
    } else if (ui.roleButton(UI::Text::CaptureSnapshot, UITheme::Primary, ImVec2(W, 0))) {
      // A snapshot compares with no number, so the heuristic goes out as 0 and the text is empty;
      // only the value type matters.
      pushRamSearchAction(*&ui, AppUI::RamSearchStartUnknown, ui.memoryLab.ramSearchValueType, 0, nullptr,
                          nullptr);
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!searchExists);
    if (ui.roleButton(UI::Text::ResetSearch, UITheme::Subtle, ImVec2(W, 0))) {
      // The reset itself waits for the shell, but the selection is cleared at once, so the inspect
      // card, drawn later in this frame, no longer offers the old address.
      pushRamSearchAction(*&ui, AppUI::RamSearchReset, 0, 0, nullptr, nullptr);
      ui.clearRamSearchSelection();
    }
    ImGui::EndDisabled();
    ui.endContentCard();
  };

  const auto drawNarrowResultsCard = [&] {
    // Whether the narrowing card has been on the page once its layout
    // settled (the scroll range held still for a frame): kept in the page
    // window's own storage, per interface.
    ImGuiStorage& storage = *ImGui::GetStateStorage();
    bool& narrowShown = *storage.GetBoolRef(ImGui::GetID("##narrow-shown"), false);
    float& lastScrollMax = *storage.GetFloatRef(ImGui::GetID("##narrow-scroll-max"), -1.0f);
    // The comparison has to come before the store below, or it would always hold. The start value
    // of -1 equals no scroll range, so the first frame is not settled: ranges of 0, 340 and 340
    // settle in the third frame.
    const bool settled = ImGui::GetScrollMaxY() == lastScrollMax;
    lastScrollMax = ImGui::GetScrollMaxY();
    if (!ui.memoryLab.ramSearchActive) {
      // Arms the scroll into view for the next search. It is done before the card begins, so it
      // also happens when the card is not drawn.
      narrowShown = false;
      if (!ui.beginContentCard("MemoryNarrowPending", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY, still))
        return;
      heading(ui.fonts.semiBold, UI::Text::NarrowResults);
      disabledText(UI::tr(UI::Text::RunStartSearchOrCaptureSnapshotBeforeRefiningCandidates), true);
      ui.endContentCard();
      return;
    }
    // A search just started: where its card's top is out of view, it comes
    // into view, asked again until it has been seen in a settled layout (the
    // cards above grow over their first frames). In a large window the setup
    // card above can fill the page, and the player would see no sign of the
    // results without scrolling; a card already in view leaves the page
    // where the player has it.
    if (!narrowShown && !ImGui::IsRectVisible(ImVec2(1.0f, 40.0f * s))) {
      // The cursor is where the card is about to begin. The visibility test above asks for a strip
      // 40 high, while the scroll aims at 200, so the page brings in the heading and some of the
      // buttons and not just the top edge. The flag scrolls no further than needed.
      const ImVec2 top = ImGui::GetCursorScreenPos();
      ImGui::ScrollToRectEx(ImGui::GetCurrentWindow(), ImRect(top, top + ImVec2(1.0f, 200.0f * s)),
                            ImGuiScrollFlags_KeepVisibleEdgeY);
    }
    if (!ui.beginContentCard("MemoryNarrowResults", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY, still)) return;
    // Set only after the card has begun in a settled layout. Until then the next frame tests the
    // position again and repeats the scroll if needed.
    if (settled) narrowShown = true;
    ui.recordGuiTourSurface("memory-lab-narrowed");
    heading(ui.fonts.semiBold, UI::Text::NarrowResults);
    char count[64];
    // The format comes from the translation table and has to keep a conversion that suits the
    // integer count. The size limit cuts a long translation instead of overrunning the buffer.
    std::snprintf(count, sizeof count, UI::tr(UI::Text::CandidateS), ui.memoryLab.ramSearchResultCount);
    disabledText(count);
    // A narrow card (the two-column page at its smallest) wraps the
    // buttons rather than cutting the last one at its edge.
    const float rowStart = ImGui::GetCursorScreenPos().x, rowWidth = ImGui::GetContentRegionAvail().x;
    for (int i = 0; i < 4; ++i) {
      // The first button simply starts the line; only those after it have to be placed beside it
      // or wrapped.
      if (i > 0) PlayPages::placeButton(rowStart, rowWidth, W);
      const Comparison& c = kPreviousValueComparisons[i];
      if (ui.roleButton(c.label, UITheme::Secondary, ImVec2(W, 0))) {
        // Increased, for example, sends mode 2 with the current heuristic and an empty text.
        pushRamSearchAction(*&ui, AppUI::RamSearchRefine, c.mode, ui.memoryLab.ramSearchHeuristic, nullptr,
                            nullptr);
      }
    }
    disabledText(UI::tr(UI::Text::ValueBasedRefine));
    // The two value comparisons send the Value field: in Unknown Initial
    // State mode the setup card hides it, so it is shown here, or the
    // comparison would use a number the user cannot see.
    if (!ui.memoryLab.ramSearchKnownValueMode) {
      disabledText(UI::tr(UI::Text::Value));
      ImGui::PushFont(ui.fonts.mono, 0.0f);
      ImGui::SetNextItemWidth(-FLT_MIN);
      ImGui::InputTextWithHint("##ram_value", UI::tr(UI::Text::DecimalOr0xPrefixedHex),
                               ui.memoryLab.ramSearchValueInput, sizeof ui.memoryLab.ramSearchValueInput);
      ImGui::PopFont();
    }
    for (int i = 0; i < 2; ++i) {
      if (i > 0) PlayPages::placeButton(rowStart, rowWidth, W);
      const Comparison& c = kValueComparisons[i];
      if (ui.roleButton(c.label, UITheme::Secondary, ImVec2(W, 0))) {
        // The text goes out as it stands in the field at the click: Equal To Value sends mode 4
        // with it, Not Equal mode 5.
        pushRamSearchAction(*&ui, AppUI::RamSearchRefine, c.mode, ui.memoryLab.ramSearchHeuristic,
                            ui.memoryLab.ramSearchValueInput, nullptr);
      }
    }
    ui.endContentCard();
  };

  const auto drawSearchResultsCard = [&] {
    // The card takes what is left of the page but at least 300 at scale 1: with 500 left it is 500
    // high, with 220 left it is 300 and extends the page. The height is set and not fitted to the
    // content, because the list inside fills the card and scrolls by itself.
    const float height = std::max(300.0f * s, ImGui::GetContentRegionAvail().y);
    if (!ui.beginContentCard("MemoryResults", ImVec2(ImGui::GetContentRegionAvail().x, height), 0, still))
      return;
    heading(ui.fonts.semiBold, UI::Text::CandidateResults);
    const int rows = int(ui.memoryLab.ramSearchResults.size());
    // Pages count from 0. With 500 to a page, page 2 holding 120 rows starts at 1000 and ends at
    // 1120, and the line reads from 1001 to 1120.
    const int firstOfPage = ui.memoryLab.ramSearchPage * UI::kRamSearchPageSize;
    const int last = firstOfPage + rows;
    char range[96];
    // An empty page shows 0 as its start; adding 1 there would give a start above the end.
    std::snprintf(range, sizeof range, UI::tr(UI::Text::OfResults), rows > 0 ? firstOfPage + 1 : 0, last,
                  ui.memoryLab.ramSearchResultCount);
    disabledText(range);
    ImGui::BeginDisabled(ui.memoryLab.ramSearchPage <= 0);
    if (ui.roleButton(UI::Text::PreviousRamPage, UITheme::Subtle)) {
      pushRamSearchAction(*&ui, AppUI::RamSearchShowPage, ui.memoryLab.ramSearchPage - 1, 0, nullptr,
                          nullptr);
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    // The end of the rows on show is compared with the total: 1120 of 1120 greys the button, 1000
    // of 1120 leaves it on.
    ImGui::BeginDisabled(last >= ui.memoryLab.ramSearchResultCount);
    if (ui.roleButton(UI::Text::NextRamPage, UITheme::Subtle)) {
      pushRamSearchAction(*&ui, AppUI::RamSearchShowPage, ui.memoryLab.ramSearchPage + 1, 0, nullptr,
                          nullptr);
    }
    ImGui::EndDisabled();
    // Rounds up: 1120 candidates give (1120 + 499) / 500 = 3 pages. No candidates would give 0,
    // which is raised to 1 so the slider's upper end does not fall below its lower one.
    const int pages = std::max(
        1, (ui.memoryLab.ramSearchResultCount + UI::kRamSearchPageSize - 1) / UI::kRamSearchPageSize);
    // The slider counts from 1 for the reader, so 1 is added here and taken off again when the
    // page is sent.
    int shownPage = ui.memoryLab.ramSearchPage + 1;
    ImGui::SetNextItemWidth(160.0f * s);
    if (UIWidgets::sliderInt("Page", shownPage, 1, pages, "%d")) {
      pushRamSearchAction(*&ui, AppUI::RamSearchShowPage, shownPage - 1, 0, nullptr, nullptr);
    }
    ImGui::SameLine();
    disabledText(UI::tr(UI::Text::Page));

    if (ImGui::BeginChild("RamSearchResults", ImVec2(0, 0), ImGuiChildFlags_Borders)) {
      if (ui.memoryLab.ramSearchResults.empty()) {
        disabledText(
            UI::tr(ui.memoryLab.ramSearchActive ? UI::Text::NoMatchesRemainResetOrChangeTheSearchCriteria
                                                : UI::Text::SearchResultsWillAppearHereAfterAnInitialSearch),
            true);
      } else if (ImGui::BeginTable("RamSearchTable", 5,
                                   ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV |
                                       ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY)) {
        // Keeps the header row in place while the rows scroll under it.
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn(UI::tr(UI::Text::Address));
        ImGui::TableSetupColumn(UI::tr(UI::Text::MemoryRegion));
        ImGui::TableSetupColumn(UI::tr(UI::Text::Current));
        ImGui::TableSetupColumn(UI::tr(UI::Text::Hex));
        ImGui::TableSetupColumn(UI::tr(UI::Text::Previous));
        UITheme::tableHeadersRow();
        // Only the rows in view are submitted, which keeps a full page of candidates cheap to
        // draw. The clipper reckons with rows of one height, so a cell that wrapped onto a second
        // line would upset the scroll positions.
        ImGuiListClipper clipper;
        clipper.Begin(rows);
        while (clipper.Step()) {
          for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
            const AppUI::RamSearchResultItem& row = ui.memoryLab.ramSearchResults[size_t(r)];
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // The candidate's index forms the ID and also marks the selection. It is popped again
            // before the other cells, which are plain text and need no ID.
            ImGui::PushID(row.index);
            char address[16];
            // Cut to 24 bits and padded to six digits: 0xFFFF0012 is shown as FF0012, and 0x12 as
            // 000012.
            std::snprintf(address, sizeof address, "%06X", unsigned(row.address & 0xFFFFFFu));
            ImGui::PushFont(ui.fonts.mono, 0.0f);
            // The selectable spans all columns, so a click anywhere on the row counts. The result
            // is kept and acted on after the last cell, once the ID and the font have been popped.
            const bool clicked =
                UIWidgets::selectable(address, row.index == ui.memoryLab.ramSearchSelectedIndex,
                                      ImGuiSelectableFlags_SpanAllColumns);
            ImGui::PopFont();
            ImGui::PopID();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(UI::tr(row.region.c_str()));
            ImGui::PushFont(ui.fonts.mono, 0.0f);
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(row.currentDecimal.c_str());
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(row.currentHex.c_str());
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(row.previousDecimal.c_str());
            ImGui::PopFont();
            if (clicked) {
              ui.memoryLab.ramSearchSelectedIndex = row.index;
              // The row is stored as a copy, so the inspect card does not depend on the list,
              // which changes with each page.
              ui.memoryLab.ramSearchSelected = row;
              // The target starts from the current value, so the user can freeze it as it is. The
              // text goes through a plain string format, so its characters are not read as
              // conversions, and it is cut to the field's size.
              std::snprintf(ui.memoryLab.ramSearchTargetValue, sizeof ui.memoryLab.ramSearchTargetValue, "%s",
                            row.currentDecimal.c_str());
              // Emptied so that a name typed for the row chosen before does not end up on this
              // one.
              ui.memoryLab.ramSearchCheatName[0] = '\0';
            }
          }
        }
        ImGui::EndTable();
      }
    }
    // EndChild has to be called whatever BeginChild returned, unlike EndTable, which belongs only
    // to a table that has begun.
    ImGui::EndChild();
    ui.endContentCard();
  };

  // Shows one candidate and its three requests. Each sends the row's index and not its address, so
  // the shell finds the candidate by that number.
  const auto drawSelectedAddressCard = [&](const AppUI::RamSearchResultItem& row) {
    if (!ui.beginContentCard("MemorySelectedAddress", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY, still))
      return;
    ui.recordGuiTourSurface("memory-lab-selected-address");
    heading(ui.fonts.semiBold, UI::Text::SelectedAddress);
    char address[16];
    std::snprintf(address, sizeof address, "%06X", unsigned(row.address & 0xFFFFFFu));
    ImGui::PushFont(ui.fonts.mono, 0.0f);
    ImGui::PushTextWrapPos(0.0f);
    UI::textWrappedF(UI::tr(UI::Text::AddressRegionType), address, UI::tr(row.region.c_str()),
                     UI::tr(row.valueType.c_str()));
    UI::textWrappedF(UI::tr(UI::Text::CurrentPrevious), row.currentDecimal.c_str(), row.currentHex.c_str(),
                     row.previousDecimal.c_str(), row.previousHex.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
    // Below 480 at scale 1 the two fields stand one under the other, which is the usual case in
    // the narrower column of the wide layout.
    fieldPair(
        "MemorySelectedFields", 480.0f * s, UI::Text::TargetValue,
        [&] {
          ImGui::PushFont(ui.fonts.mono, 0.0f);
          ImGui::SetNextItemWidth(-FLT_MIN);
          ImGui::InputTextWithHint("##ram_target_value", UI::tr(UI::Text::ValueToWriteOrFreeze),
                                   ui.memoryLab.ramSearchTargetValue,
                                   sizeof ui.memoryLab.ramSearchTargetValue);
          ImGui::PopFont();
        },
        UI::Text::CheatName,
        [&] {
          ImGui::SetNextItemWidth(-FLT_MIN);
          ImGui::InputTextWithHint("##ram_target_name", UI::tr(UI::Text::OptionalDescription),
                                   ui.memoryLab.ramSearchCheatName, sizeof ui.memoryLab.ramSearchCheatName);
        });
    // The row's index, taken before a button could change the selection.
    const int index = row.index;
    if (ui.roleButton(UI::Text::SetOnce, UITheme::Secondary, ImVec2(W, 0))) {
      pushRamSearchAction(*&ui, AppUI::RamSearchWriteOnce, index, 0, ui.memoryLab.ramSearchTargetValue,
                          nullptr);
    }
    // After a button the cursor is on a new line, so this is the full width of the card. At scale
    // 1 with a spacing of 8 the two buttons need 132 + 170 + 8 = 310; below that the second keeps
    // its own line.
    if (ImGui::GetContentRegionAvail().x >= W + 170.0f * s + style.ItemSpacing.x) ImGui::SameLine();
    if (ui.roleButton(UI::Text::FreezeAsCheat, UITheme::Secondary, ImVec2(170.0f * s, 0))) {
      pushRamSearchAction(*&ui, AppUI::RamSearchFreeze, index, 0, ui.memoryLab.ramSearchTargetValue,
                          ui.memoryLab.ramSearchCheatName);
    }
    // Sends the index alone; the typed target and name stay as they are.
    if (ui.roleButton(UI::Text::Refresh, UITheme::Subtle, ImVec2(W, 0))) {
      pushRamSearchAction(*&ui, AppUI::RamSearchReread, index, 0, nullptr, nullptr);
    }
    ui.endContentCard();
  };

  const auto drawInspectCard = [&] {
    if (const AppUI::RamSearchResultItem* row = shownRow()) {
      drawSelectedAddressCard(*row);
      return;
    }
    if (!ui.beginContentCard("MemorySelectionPending", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY, still))
      return;
    heading(ui.fonts.semiBold, UI::Text::SelectedAddress);
    disabledText(UI::tr(UI::Text::SelectAResultRowToInspectItSetAValueOnceOrFreezeItAsACheat), true);
    ui.endContentCard();
  };

  // The view for the selection alone needs a row to show. Without one the code falls through to
  // the whole workspace, where a row can be chosen.
  if (ui.memoryLab.memoryLabSelectionOnly && shownRow()) {
    drawSelectedAddressCard(*shownRow());
    return;
  }
  const float gap = 16.0f * s;
  // The columns share the width by weight: at 920 they get about 534 and 386, less the padding.
  // Below the limit the cards are stacked instead.
  if (ImGui::GetContentRegionAvail().x >= 920.0f * s) {
    if (ImGui::BeginTable("MemorySearchWorkspace", 2, ImGuiTableFlags_SizingStretchProp)) {
      ImGui::TableSetupColumn("Search", ImGuiTableColumnFlags_WidthStretch, 0.58f);
      ImGui::TableSetupColumn("Inspect", ImGuiTableColumnFlags_WidthStretch, 0.42f);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      // The order matters within the frame: the setup card comes before the narrowing card, whose
      // scroll into view depends on the height above it.
      drawSearchSetupCard();
      PlayPages::gapAfterItem(gap);
      drawNarrowResultsCard();
      PlayPages::gapAfterItem(gap);
      drawSearchResultsCard();
      ImGui::TableNextColumn();
      // Drawn after the results, so a row clicked in this frame is already the one shown.
      drawInspectCard();
      ImGui::EndTable();
    }
    return;
  }
  // The same order in a single column, with the inspect card last, so that it still follows a
  // click or a reset made in the cards above it.
  drawSearchSetupCard();
  PlayPages::gapAfterItem(gap);
  drawNarrowResultsCard();
  PlayPages::gapAfterItem(gap);
  drawSearchResultsCard();
  PlayPages::gapAfterItem(gap);
  drawInspectCard();
}
