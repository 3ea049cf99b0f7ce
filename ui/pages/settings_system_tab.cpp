// The System tab: the video standard waits for "Apply Timing" (a console
// reset); the other rows change the interface's copy and push one Action.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "ui/app_ui.h"
#include "ui/pages/pages.h"
#include "ui/pages/settings_rows.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_widgets.h"

namespace {

// Draws the timing, save, cheat and rewind settings in one pass, with a header above a single
// card. The header and the video standard combo work through three settingsPage fields, the
// pending mode, the applied mode and the edit flag: the combo writes the first and last, and the
// header, drawn earlier, offers the apply button on the next frame. The four plain switches come
// from a table of labels, value pointers and Action types. rewindDurationText serves both the
// rewind combo's preview and its entries, so the two read alike.
const char* const kStandardLabels[] = {"Auto", "NTSC", "PAL"};
// In seconds. Entries from 60 up should be whole minutes, because rewindDurationText drops the
// remainder. 120 and 300 are the default and maximum named in the row's help text, so the two must
// be changed together.
constexpr int kRewindDurations[] = {5, 10, 30, 60, 120, 300};
constexpr int kTimelineSpeeds[] = {1, 2, 4};

using UIPreferences::flagAction;
using UIPreferences::valueAction;

}  // namespace

// Below a minute the text is in seconds, from there in whole minutes by integer division: 30 gives
// "30 seconds", 60 gives "1 min", 300 gives "5 min".
void UI::Pages::rewindDurationText(int seconds, char (&out)[32]) {
  if (seconds >= 60) {
    snprintf(out, sizeof out, UI::tr("%d min"), seconds / 60);
  } else {
    snprintf(out, sizeof out, UI::tr("%d seconds"), seconds);
  }
}

void UI::Pages::drawSystemTab(AppUI& ui) {
  const float s = ui.uiScale;
  ui.recordGuiTourSurface("settings-system");
  // Without an edit in progress the pending mode follows the applied one, so a change made
  // elsewhere shows up here. An edit in progress is left alone, or the player's choice would be
  // lost on the next frame.
  if (!ui.settingsPage.videoStandardEditPending) {
    ui.settingsPage.pendingVideoStandardMode = ui.settingsPage.appliedVideoStandardMode;
  }
  // The modes are compared as well as the flag, because the applied mode can catch up with the
  // pending one while the flag is still set; the button then goes away by itself.
  const bool differs = ui.settingsPage.videoStandardEditPending &&
                       ui.settingsPage.pendingVideoStandardMode != ui.settingsPage.appliedVideoStandardMode;
  // Two columns need room for the button plus six frame heights for the title: at scale 1 with a
  // frame height of 20 that is 252 pixels.
  const bool twoColumns = ImGui::GetContentRegionAvail().x >= 132.0f * s + 6.0f * ImGui::GetFrameHeight();
  if (differs) {
    ui.recordGuiTourSurface("settings-reset-required");
  }
  if (ImGui::BeginTable("SystemHeaderLayout", twoColumns ? 2 : 1,
                        ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadOuterX)) {
    ImGui::TableSetupColumn("###SystemHeaderTitle", ImGuiTableColumnFlags_WidthStretch);
    // The number of columns set up must match the count given to BeginTable. Without a button the
    // second column shrinks to 1 pixel, which leaves the title the width and keeps the layout the
    // same.
    if (twoColumns) {
      ImGui::TableSetupColumn("###SystemHeaderApply", ImGuiTableColumnFlags_WidthFixed,
                              differs ? 132.0f * s : 1.0f);
    }
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ui.drawPageHeader(UI::Text::SettingsSystem, "Region, timing accuracy, and rewind.");
    if (twoColumns) {
      ImGui::TableSetColumnIndex(1);
    } else {
      // With one column the button moves to a row of its own under the title.
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
    }
    // The test of differs comes first, so the button is not even drawn when there is nothing to
    // apply.
    if (differs && ui.roleButton("Apply Timing", UITheme::Primary,
                                 ImVec2(std::min(ImGui::GetContentRegionAvail().x, 132.0f * s), 0))) {
      // The Action is handed to requestConsoleReset and not pushed. Neither the applied mode nor
      // the edit flag changes here, so the button stays until the applied mode does.
      ui.requestConsoleReset(valueAction(AppUI::SetVideoStandard, ui.settingsPage.pendingVideoStandardMode),
                             false);
    }
    ImGui::EndTable();
  }

  if (!UI::Pages::beginSettingsSection(ui, "SystemVideoStandardCard", "Playback", nullptr)) {
    return;
  }
  char facts[64];
  // These facts describe the standard in use, from videoCopies, not the pending choice. A
  // translation must keep the string, the float and the integer in this order.
  snprintf(facts, sizeof facts, UI::tr("%s  %.3f Hz  %d lines - reset on apply"),
           UI::tr(ui.videoCopies.videoStandardShown == 1 ? "PAL" : "NTSC"), ui.videoCopies.frameRateShown,
           int(ui.videoCopies.linesPerFrameShown));
  UI::Pages::drawSettingsRow(ui, "Video Standard", facts, [&ui](float width) {
    ImGui::SetNextItemWidth(width);
    // Guards the label lookup: a mode outside 0 to 2 previews as "Auto". The entries below compare
    // the raw mode, so in that case none is marked as selected.
    const int pending =
        ui.settingsPage.pendingVideoStandardMode >= 0 && ui.settingsPage.pendingVideoStandardMode < 3
            ? ui.settingsPage.pendingVideoStandardMode
            : 0;
    if (ImGui::BeginCombo("##video_standard", UI::tr(kStandardLabels[pending]))) {
      for (int i = 0; i < 3; ++i) {
        if (UIWidgets::selectable(UI::trLabel(kStandardLabels[i]),
                                  i == ui.settingsPage.pendingVideoStandardMode)) {
          ui.settingsPage.pendingVideoStandardMode = i;
          // Choosing the applied standard again withdraws the edit: with 1 applied, picking 2 sets
          // the flag and picking 1 clears it. No Action is pushed in either case.
          ui.settingsPage.videoStandardEditPending = i != ui.settingsPage.appliedVideoStandardMode;
        }
        if (i == ui.settingsPage.pendingVideoStandardMode) {
          ImGui::SetItemDefaultFocus();
        }
      }
      ImGui::EndCombo();
    }
    UI::Pages::noteTourFocus(ui, "settings-control");
  });
  // One switch of the table below. value points straight into the interface's copies, and type is
  // the Action that reports the new state.
  struct ToggleRow {
    const char* label;
    const char* help;
    const char* id;
    bool* value;
    int type;
  };
  const ToggleRow toggles[] = {
      {"Fast 32X", "Faster 32X emulation with less precise timing. Turn off for accurate timing.",
       "##fast_32x_switch", &ui.systemCopies.fast32x, AppUI::SetFast32X},
      {"Autosave when leaving a game", "Update the Auto slot when closing, switching, or quitting.",
       "##auto_save_state_switch", &ui.systemCopies.autoSaveOnLeave, AppUI::SetAutoSaveOnLeave},
      {"Load latest save state",
       "Load the newest Auto or manual slot when opening a game or choosing Resume.",
       "##auto_load_state_switch", &ui.systemCopies.loadLatestState, AppUI::SetLoadLatestState},
      {"Use cheat database",
       "When a game has no saved cheat list, load matching codes from a downloaded database. Each code stays "
       "off "
       "unless its database entry is enabled.",
       "##cheat_database_switch", &ui.pathCopies.cheatDatabaseEnabled, AppUI::SetCheatDatabaseEnabled},
  };
  for (const ToggleRow& row : toggles) {
    UI::Pages::drawSettingsRow(ui, row.label, row.help, [&ui, &row](float) {
      // The toggle works on the copy through the pointer, so the flag sent afterwards is the value
      // the switch now shows.
      if (UIWidgets::toggle(row.id, *row.value)) {
        ui.pushAction(flagAction(row.type, *row.value));
      }
      UI::Pages::noteTourFocus(ui, "settings-control");
    });
  }
  // Tested after the switches are drawn, so it sees a change they have just made. While the
  // database is off, this tab leaves a pending focus request untouched.
  if (ui.pathCopies.cheatDatabaseEnabled) {
    // The same handover as takeSettingsEntryFocus on the Paths tab: page 4 is claimed once, then
    // recorded as served. This is the one path row of the tab.
    const bool focus = ui.pageFocusRequest == 4;
    if (focus) {
      ui.pageFocusRequest = 0;
      ui.pageFocusServed = 4;
    }
    UIPreferences::drawPathRow("Cheat database folder", nullptr, "##cheat_database_path",
                               ui.pathCopies.cheatDatabaseDir,
                               {{"Browse",
                                 [&ui](const ImVec2& size) {
                                   if (ui.roleButton("Browse", UITheme::Secondary, size)) {
                                     AppUI::Action a;
                                     a.type = AppUI::BrowseCheatDatabaseFolder;
                                     ui.pushAction(std::move(a));
                                   }
                                 }},
                                {"Clear",
                                 [&ui](const ImVec2& size) {
                                   if (ui.roleButton("Clear", UITheme::Secondary, size)) {
                                     AppUI::Action a;
                                     a.type = AppUI::SetCheatDatabaseFolder;
                                     ui.pushAction(std::move(a));  // an empty first text
                                   }
                                 }}},
                               focus);
    UI::textWrapped(
        UI::tr("Point this at the cht folder of a public cheat database repository. ZudaroDI "
               "does not include those files; the database text is licensed CC-BY-SA-4.0."));
  }
  UI::Pages::drawSettingsRow(
      ui, "Rewind buffer",
      "Shared rewind, snapshot and debugger history. Default: 2 minutes. Maximum: 5 minutes. Available "
      "memory may shorten or disable history.",
      [&ui](float width) {
        char preview[32];
        UI::Pages::rewindDurationText(ui.timeline.rewindDurationSeconds, preview);
        ImGui::SetNextItemWidth(width);
        if (ImGui::BeginCombo("##rewind_duration", preview)) {
          for (int seconds : kRewindDurations) {
            char text[32], label[64];
            UI::Pages::rewindDurationText(seconds, text);
            // ImGui builds the id from "###" onwards, so it stays the same in any language: 30
            // gives "30 seconds###rewind_duration_30". A full text of 31 characters and the 22 of
            // the longest suffix still fit in 64.
            snprintf(label, sizeof label, "%s###rewind_duration_%d", text, seconds);
            // A stored duration outside the list, such as 45, still previews as "45 seconds", but
            // no entry is marked.
            if (UIWidgets::selectable(label, seconds == ui.timeline.rewindDurationSeconds)) {
              ui.timeline.rewindDurationSeconds = seconds;
              ui.pushAction(valueAction(AppUI::SetRewindDuration, seconds));
            }
          }
          ImGui::EndCombo();
        }
        UI::Pages::noteTourFocus(ui, "settings-control");
      });
  // Shifting by 20 bits turns bytes into whole MiB, rounded down: 268435456 becomes 256.
  UI::textWrappedF(UI::tr("Rewind memory limit: %d MiB. Allocated as needed."),
                   int(ui.timeline.rewindMemoryBudgetBytes >> 20));
  // Status 0 shows no line. 2 and 3 have their own texts, and any other value falls through to the
  // message about limited memory.
  if (ui.timeline.rewindMemoryStatus != 0) {
    const char* line =
        ui.timeline.rewindMemoryStatus == 2   ? "Available memory could not be measured. Rewind history is "
                                                "released until memory can be checked."
        : ui.timeline.rewindMemoryStatus == 3 ? "Rewind memory allocation failed. History was released; "
                                                "capture will retry when memory is available."
                                              : "Available memory limits rewind. Memory is reserved for "
                                                "the system and other apps; retained history "
                                                "may be shorter or unavailable.";
    UI::textWrapped(UI::tr(line));
  }
  UI::Pages::drawSettingsRow(
      ui, "Realtime rewind",
      "Rewind video at normal speed when on, recording every frame. Off: snapshots every 0.5 seconds. "
      "Every frame is recorded while the debugger is open. Audio is muted.",
      [&ui](float) {
        if (UIWidgets::toggle("##realtime_rewind_switch", ui.timeline.realtimeRewind)) {
          ui.pushAction(flagAction(AppUI::SetRealtimeRewind, ui.timeline.realtimeRewind));
        }
        UI::Pages::noteTourFocus(ui, "settings-control");
      });
  UI::Pages::drawSettingsRow(ui, "Timeline Speed", "Fast-forward and timeline scrub speed. Default: 2x.",
                             [&ui](float width) {
                               char preview[8];
                               snprintf(preview, sizeof preview, "%dx", int(ui.timeline.timelineSpeed));
                               ImGui::SetNextItemWidth(width);
                               if (ImGui::BeginCombo("##timeline_speed", preview)) {
                                 for (int speed : kTimelineSpeeds) {
                                   char label[8];
                                   snprintf(label, sizeof label, "%dx", speed);
                                   // The speed is stored before the focus test below, so on the
                                   // frame of a press that test already sees the new entry as the
                                   // current one.
                                   if (UIWidgets::selectable(label, speed == ui.timeline.timelineSpeed)) {
                                     ui.timeline.timelineSpeed = speed;
                                     ui.pushAction(valueAction(AppUI::SetTimelineSpeed, speed));
                                   }
                                   if (speed == ui.timeline.timelineSpeed) {
                                     ImGui::SetItemDefaultFocus();
                                   }
                                 }
                                 ImGui::EndCombo();
                               }
                               UI::Pages::noteTourFocus(ui, "settings-control");
                             });
  // Closes the card begun under "Playback". The early return above is taken when no card was
  // begun, so the pair stays matched.
  ui.endContentCard();
}
