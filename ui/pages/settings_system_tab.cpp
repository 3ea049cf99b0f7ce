// The System tab: the video standard waits for "Apply Timing" (a console
// reset); the other rows change the interface's copy and push one Action.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "ui/app_ui.h"
#include "ui/pages/settings_rows.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_widgets.h"

namespace {

const char* const kStandardLabels[] = {"Auto", "NTSC", "PAL"};
constexpr int kRewindDurations[] = {5, 10, 30, 60, 120, 300};
constexpr int kTimelineSpeeds[] = {1, 2, 4};

using UIPreferences::flagAction;
using UIPreferences::valueAction;

}  // namespace

void AppUI::rewindDurationText(int seconds, char (&out)[32]) {
  if (seconds >= 60) {
    snprintf(out, sizeof out, UI::tr("%d min"), seconds / 60);
  } else {
    snprintf(out, sizeof out, UI::tr("%d seconds"), seconds);
  }
}

void AppUI::drawSystemTab() {
  const float s = uiScale;
  recordGuiTourSurface("settings-system");
  if (!settingsPage.videoStandardEditPending) {
    settingsPage.pendingVideoStandardMode = settingsPage.appliedVideoStandardMode;
  }
  const bool differs = settingsPage.videoStandardEditPending &&
                       settingsPage.pendingVideoStandardMode != settingsPage.appliedVideoStandardMode;
  const bool twoColumns = ImGui::GetContentRegionAvail().x >= 132.0f * s + 6.0f * ImGui::GetFrameHeight();
  if (differs) {
    recordGuiTourSurface("settings-reset-required");
  }
  if (ImGui::BeginTable("SystemHeaderLayout", twoColumns ? 2 : 1,
                        ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadOuterX)) {
    ImGui::TableSetupColumn("###SystemHeaderTitle", ImGuiTableColumnFlags_WidthStretch);
    if (twoColumns) {
      ImGui::TableSetupColumn("###SystemHeaderApply", ImGuiTableColumnFlags_WidthFixed,
                              differs ? 132.0f * s : 1.0f);
    }
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    drawPageHeader(UI::Text::SettingsSystem, "Region, timing accuracy, and rewind.");
    if (twoColumns) {
      ImGui::TableSetColumnIndex(1);
    } else {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
    }
    if (differs && roleButton("Apply Timing", UITheme::Primary,
                              ImVec2(std::min(ImGui::GetContentRegionAvail().x, 132.0f * s), 0))) {
      requestConsoleReset(valueAction(SetVideoStandard, settingsPage.pendingVideoStandardMode), false);
    }
    ImGui::EndTable();
  }

  if (!beginSettingsSection("SystemVideoStandardCard", "Playback", nullptr)) {
    return;
  }
  char facts[64];
  snprintf(facts, sizeof facts, UI::tr("%s  %.3f Hz  %d lines - reset on apply"),
           UI::tr(videoCopies.videoStandardShown == 1 ? "PAL" : "NTSC"), videoCopies.frameRateShown,
           int(videoCopies.linesPerFrameShown));
  drawSettingsRow("Video Standard", facts, [this](float width) {
    ImGui::SetNextItemWidth(width);
    const int pending =
        settingsPage.pendingVideoStandardMode >= 0 && settingsPage.pendingVideoStandardMode < 3
            ? settingsPage.pendingVideoStandardMode
            : 0;
    if (ImGui::BeginCombo("##video_standard", UI::tr(kStandardLabels[pending]))) {
      for (int i = 0; i < 3; ++i) {
        if (UIWidgets::selectable(UI::trLabel(kStandardLabels[i]),
                                  i == settingsPage.pendingVideoStandardMode)) {
          settingsPage.pendingVideoStandardMode = i;
          settingsPage.videoStandardEditPending = i != settingsPage.appliedVideoStandardMode;
        }
        if (i == settingsPage.pendingVideoStandardMode) {
          ImGui::SetItemDefaultFocus();
        }
      }
      ImGui::EndCombo();
    }
    noteTourFocus("settings-control");
  });
  struct ToggleRow {
    const char* label;
    const char* help;
    const char* id;
    bool* value;
    int type;
  };
  const ToggleRow toggles[] = {
      {"Fast 32X", "Faster 32X emulation with less precise timing. Turn off for accurate timing.",
       "##fast_32x_switch", &systemCopies.fast32x, SetFast32X},
      {"Autosave when leaving a game", "Update the Auto slot when closing, switching, or quitting.",
       "##auto_save_state_switch", &systemCopies.autoSaveOnLeave, SetAutoSaveOnLeave},
      {"Load latest save state",
       "Load the newest Auto or manual slot when opening a game or choosing Resume.",
       "##auto_load_state_switch", &systemCopies.loadLatestState, SetLoadLatestState},
      {"Use cheat database",
       "When a game has no saved cheat list, load matching codes from a downloaded database. Each code stays "
       "off "
       "unless its database entry is enabled.",
       "##cheat_database_switch", &pathCopies.cheatDatabaseEnabled, SetCheatDatabaseEnabled},
  };
  for (const ToggleRow& row : toggles) {
    drawSettingsRow(row.label, row.help, [this, &row](float) {
      if (UIWidgets::toggle(row.id, *row.value)) {
        pushAction(flagAction(row.type, *row.value));
      }
      noteTourFocus("settings-control");
    });
  }
  if (pathCopies.cheatDatabaseEnabled) {
    const bool focus = pageFocusRequest == 4;
    if (focus) {
      pageFocusRequest = 0;
      pageFocusServed = 4;
    }
    UIPreferences::drawPathRow("Cheat database folder", nullptr, "##cheat_database_path",
                               pathCopies.cheatDatabaseDir,
                               {{"Browse",
                                 [this](const ImVec2& size) {
                                   if (roleButton("Browse", UITheme::Secondary, size)) {
                                     Action a;
                                     a.type = BrowseCheatDatabaseFolder;
                                     pushAction(std::move(a));
                                   }
                                 }},
                                {"Clear",
                                 [this](const ImVec2& size) {
                                   if (roleButton("Clear", UITheme::Secondary, size)) {
                                     Action a;
                                     a.type = SetCheatDatabaseFolder;
                                     pushAction(std::move(a));  // an empty first text
                                   }
                                 }}},
                               focus);
    UI::textWrapped(
        UI::tr("Point this at the cht folder of a public cheat database repository. ZudaroDI "
               "does not include those files; the database text is licensed CC-BY-SA-4.0."));
  }
  drawSettingsRow(
      "Rewind buffer",
      "Shared rewind, snapshot and debugger history. Default: 2 minutes. Maximum: 5 minutes. Available "
      "memory may shorten or disable history.",
      [this](float width) {
        char preview[32];
        rewindDurationText(timeline.rewindDurationSeconds, preview);
        ImGui::SetNextItemWidth(width);
        if (ImGui::BeginCombo("##rewind_duration", preview)) {
          for (int seconds : kRewindDurations) {
            char text[32], label[64];
            rewindDurationText(seconds, text);
            snprintf(label, sizeof label, "%s###rewind_duration_%d", text, seconds);
            if (UIWidgets::selectable(label, seconds == timeline.rewindDurationSeconds)) {
              timeline.rewindDurationSeconds = seconds;
              pushAction(valueAction(SetRewindDuration, seconds));
            }
          }
          ImGui::EndCombo();
        }
        noteTourFocus("settings-control");
      });
  UI::textWrappedF(UI::tr("Rewind memory limit: %d MiB. Allocated as needed."),
                   int(timeline.rewindMemoryBudgetBytes >> 20));
  if (timeline.rewindMemoryStatus != 0) {
    const char* line =
        timeline.rewindMemoryStatus == 2   ? "Available memory could not be measured. Rewind history is "
                                             "released until memory can be checked."
        : timeline.rewindMemoryStatus == 3 ? "Rewind memory allocation failed. History was released; "
                                             "capture will retry when memory is available."
                                           : "Available memory limits rewind. Memory is reserved for "
                                             "the system and other apps; retained history "
                                             "may be shorter or unavailable.";
    UI::textWrapped(UI::tr(line));
  }
  drawSettingsRow(
      "Realtime rewind",
      "Rewind video at normal speed when on, recording every frame. Off: snapshots every 0.5 seconds. "
      "Every frame is recorded while the debugger is open. Audio is muted.",
      [this](float) {
        if (UIWidgets::toggle("##realtime_rewind_switch", timeline.realtimeRewind)) {
          pushAction(flagAction(SetRealtimeRewind, timeline.realtimeRewind));
        }
        noteTourFocus("settings-control");
      });
  drawSettingsRow("Timeline Speed", "Fast-forward and timeline scrub speed. Default: 2x.",
                  [this](float width) {
                    char preview[8];
                    snprintf(preview, sizeof preview, "%dx", int(timeline.timelineSpeed));
                    ImGui::SetNextItemWidth(width);
                    if (ImGui::BeginCombo("##timeline_speed", preview)) {
                      for (int speed : kTimelineSpeeds) {
                        char label[8];
                        snprintf(label, sizeof label, "%dx", speed);
                        if (UIWidgets::selectable(label, speed == timeline.timelineSpeed)) {
                          timeline.timelineSpeed = speed;
                          pushAction(valueAction(SetTimelineSpeed, speed));
                        }
                        if (speed == timeline.timelineSpeed) {
                          ImGui::SetItemDefaultFocus();
                        }
                      }
                      ImGui::EndCombo();
                    }
                    noteTourFocus("settings-control");
                  });
  endContentCard();
}
