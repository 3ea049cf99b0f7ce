// The Paths tab: where game data lives (the storage root and five folders),
// the autosave clean-up with its confirmation, and the 32X BIOS and
// cartridge-hardware folders with the state of their files. Folders are
// resolved and looked at every frame; every change is an Action.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>

#include "media/lock_on_cartridge_hardware.h"
#include "media/mars_boot_roms.h"
#include "ui/app_ui.h"
#include "ui/pages/pages.h"
#include "ui/pages/settings_rows.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

namespace {

namespace fs = std::filesystem;

// Draws the folder rows, the file-state lines and the autosave clean-up, and turns button presses
// into Actions queued on AppUI; no folder setting is changed here. drawPathsTab resolves the
// storage folders once per call, hands them to the row functions, then draws the autosave card and
// the two file sections. Its delete button stores a scan in settingsPage.autosaveScan and sets
// autosaveDeleteOpen; drawAutosaveDeleteModal, called separately, reads both, so the scan has to
// be stored before the flag is set. A running game or a movie recording locks rows, and the reason
// text doubles as the lock flag: null means unlocked.
enum class FileState { Found, WrongSize, Missing };

// Colour and word are picked by the same two tests, so they agree; a state that is neither Found
// nor WrongSize ends as Missing in the Danger colour. The label goes through UI::tr as well, even
// when it is a plain file name.
void drawFileState(const char* label, FileState state) {
  ImGui::TextUnformatted(UI::tr(label));
  ImGui::SameLine();
  const UITheme::SemanticColor color = state == FileState::Found       ? UITheme::SemanticColor::Success
                                       : state == FileState::WrongSize ? UITheme::SemanticColor::Warning
                                                                       : UITheme::SemanticColor::Danger;
  const char* word = state == FileState::Found       ? UI::Text::Found
                     : state == FileState::WrongSize ? UI::Text::WrongSize
                                                     : UI::Text::Missing_ffa63583;
  // The label is already drawn, so the colour falls on the word alone. The pop below must stay
  // paired with this push, or later text would keep the colour.
  ImGui::PushStyleColor(ImGuiCol_Text, UITheme::semanticColor(color));
  ImGui::TextUnformatted(UI::tr(word));
  ImGui::PopStyleColor();
}

// A valid size decides first: present and valid gives Found, present but not valid gives
// WrongSize, neither gives Missing. With valid set, present is not looked at.
FileState marsFileState(bool present, bool valid) {
  return valid ? FileState::Found : present ? FileState::WrongSize : FileState::Missing;
}

// Accepts null and then draws nothing, so callers can pass their lock reason without testing it.
void wrappedReason(const char* reason) {
  if (reason) {
    UI::textWrapped(UI::tr(reason));
  }
}

// The target tells the handler which folder is meant, the root or one of the five; the other
// fields keep their initial values.
AppUI::Action storageAction(int type, int target) {
  AppUI::Action a;
  a.type = type;
  a.storageTarget = target;
  return a;
}

// Sets the type and nothing else. The "Use default" buttons rely on this, because the untouched
// text field is what asks for the default folder.
AppUI::Action plainAction(int type) {
  AppUI::Action a;
  a.type = type;
  return a;
}

}  // namespace

// Taking the array by reference keeps its length in the type, so sizeof out is 32 and not the size
// of a pointer. Units step by 1024, and even the largest uint64_t fits, with 14 digits before the
// decimal point.
void UI::Pages::autosaveSizeText(uint64_t bytes, char (&out)[32]) {
  constexpr uint64_t kKiB = 1024, kMiB = 1024 * 1024;
  if (bytes < kKiB) {
    snprintf(out, sizeof out, "%" PRIu64 " B", bytes);
  } else if (bytes < kMiB) {
    // Exact multiples print without a decimal and the rest with one: 2048 gives "2 KB", 1536 gives
    // "1.5 KB". The MB branch does the same, so 1572864 gives "1.5 MB".
    if (bytes % kKiB == 0) {
      snprintf(out, sizeof out, "%" PRIu64 " KB", bytes / kKiB);
    } else {
      snprintf(out, sizeof out, "%.1f KB", double(bytes) / 1024.0);
    }
  } else if (bytes % kMiB == 0) {
    snprintf(out, sizeof out, "%" PRIu64 " MB", bytes / kMiB);
  } else {
    snprintf(out, sizeof out, "%.1f MB", double(bytes) / 1048576.0);
  }
}

// The first path row drawn after a jump to the Settings page takes its focus.
static bool takeSettingsEntryFocus(AppUI& ui) {
  if (ui.pageFocusRequest != 4) {
    return false;
  }
  // Clearing the request makes it a one-time grant: rows drawn later get false. The order of
  // drawing therefore decides who is focused, and a section that is not drawn leaves the request
  // for the next path row.
  ui.pageFocusRequest = 0;
  ui.pageFocusServed = 4;
  return true;
}

// lockReason greys Browse and is printed under the row. Open has no such guard, since looking at
// the folder changes nothing.
void UI::Pages::drawStorageRootRow(AppUI& ui, const fs::path& root, const char* lockReason) {
  UIPreferences::drawPathRow(
      UI::Text::StorageRoot, nullptr, "##storage_root_path", root.string(),
      {{UI::Text::Browse_3227aa96,
        [&ui, lockReason](const ImVec2& size) {
          ImGui::BeginDisabled(lockReason != nullptr);
          // The second test of lockReason keeps the Action from being pushed while locked,
          // whatever the button reports. BeginDisabled and EndDisabled both run in either case, as
          // ImGui needs them paired.
          if (ui.roleButton(UI::Text::Browse_3227aa96, UITheme::Secondary, size) && !lockReason) {
            ui.pushAction(storageAction(AppUI::ChooseStorageFolder, AppUI::StorageRoot));
          }
          ImGui::EndDisabled();
        }},
       {UI::Text::Open,
        [&ui](const ImVec2& size) {
          if (ui.roleButton(UI::Text::Open, UITheme::Subtle, size)) {
            ui.pushAction(storageAction(AppUI::OpenStorageFolder, AppUI::StorageRoot));
          }
        }}},
      takeSettingsEntryFocus(*&ui));
  wrappedReason(lockReason);
}

// Each folder has its own lock: movies while recording, SRAM and cheats while a game runs. Save
// states and patches are never locked here. isDefault affects the badge and nothing else.
void UI::Pages::drawStorageDirectoryRow(AppUI& ui, AppUI::StoragePathTarget target, const char* label,
                                        const fs::path& path, bool isDefault) {
  // The rows share the id "##effective_path" and the Customize label, so the target is pushed as
  // an id scope to keep their widgets apart.
  ImGui::PushID(int(target));
  const char* reason = nullptr;
  if (target == AppUI::StorageMovies && ui.movies.movieRecordingActive) {
    reason = UI::Text::StopMovieRecordingBeforeChangingMovieStorage_dc6c3712;
  } else if (target == AppUI::StorageSram && ui.gameRunning) {
    reason = UI::Text::CloseTheROMBeforeChangingSRAMEEPROMStorage;
  } else if (target == AppUI::StorageCheats && ui.gameRunning) {
    reason = UI::Text::CloseTheROMBeforeChangingCheatStorage;
  }
  // A lock outranks the other badges: a default SRAM folder reads Locked while a game runs and
  // Default again once it is closed.
  const char* badge = reason ? UI::Text::Locked : isDefault ? UI::Text::Default : UI::Text::Custom;
  UIPreferences::drawPathRow(
      label, badge, "##effective_path", path.string(),
      {{UI::Text::Customize,
        [&ui, reason, target](const ImVec2& size) {
          ImGui::BeginDisabled(reason != nullptr);
          if (ui.roleButton(UI::Text::Customize, UITheme::Secondary, size) && !reason) {
            ui.pushAction(storageAction(AppUI::ChooseStorageFolder, target));
          }
          ImGui::EndDisabled();
        }}},
      takeSettingsEntryFocus(*&ui));
  wrappedReason(reason);
  ImGui::PopID();
}

// Resolves the folder and inspects its files before asking whether the card is open, so the status
// is one snapshot used by all three state lines.
void UI::Pages::drawMars32xBiosSection(AppUI& ui) {
  const fs::path folder = resolveMarsBiosDirectory(ui.pathCopies.marsBiosDir);
  const MarsBootRomDirectoryStatus st = inspectMarsBootRomDirectory(folder);
  if (!UI::Pages::beginSettingsSection(
          ui, "Mars32xBiosCard", UI::Text::N32XBIOS,
          UI::Text::
              Place32XMBIOSBINAnd32XSBIOSBINInThisFolderMinimum1KiBEachZeroPaddedTo16KiBBothFilesAreRequ)) {
    // A false result leaves without endContentCard; that call belongs to a section that did begin.
    return;
  }
  UIPreferences::drawPathRow(
      UI::Text::BIOSDirectory, nullptr, "##mars32x_bios_path", folder.string(),
      {{UI::Text::Browse_3227aa96,
        [&ui](const ImVec2& size) {
          if (ui.roleButton(UI::Text::Browse_3227aa96, UITheme::Secondary, size)) {
            // Pressing the button changes nothing on the row itself. The path shown follows
            // pathCopies.marsBiosDir, which is resolved afresh on the next draw.
            ui.pushAction(plainAction(AppUI::Browse32XBiosFolder));
          }
        }},
       {UI::Text::UseDefault,
        [&ui](const ImVec2& size) {
          if (ui.roleButton(UI::Text::UseDefault, UITheme::Subtle, size)) {
            ui.pushAction(plainAction(AppUI::Set32XBiosFolder));  // an empty text: the default
          }
        }}},
      takeSettingsEntryFocus(*&ui));
  ImGui::Dummy(ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
  // The first argument is just the label; the state comes from the matching pair of flags in st,
  // so label and flags must be kept together when a line is added.
  drawFileState("32X_M_BIOS.BIN", marsFileState(st.masterPresent, st.masterSizeValid));
  drawFileState("32X_S_BIOS.BIN", marsFileState(st.slavePresent, st.slaveSizeValid));
  drawFileState(UI::Text::N32XGBIOSBINOptional, marsFileState(st.vectorPresent, st.vectorSizeValid));
  ui.endContentCard();
}

void UI::Pages::drawCartridgeHardwareSection(AppUI& ui) {
  const fs::path folder = resolveCartridgeHardwareDirectory(ui.pathCopies.cartridgeHardwareDir);
  // Only the entry named exactly so counts, whatever the file system's case
  // rules; a size that cannot be read is a wrong one.
  FileState chip = FileState::Missing;
  // When upmemPath finds no entry, chip keeps its starting value, Missing.
  if (const std::optional<fs::path> path = upmemPath(folder)) {
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing out of the frame. The
    // size has to equal kChipImageSize exactly, so one byte more or less is WrongSize; the
    // contents are not read.
    const uintmax_t size = fs::file_size(*path, ec);
    chip = !ec && size == LockOnCartridgeHardware::kChipImageSize ? FileState::Found : FileState::WrongSize;
  }
  if (!UI::Pages::beginSettingsSection(
          ui, "CartridgeHardwareFilesCard", UI::Text::CartridgeHardwareFiles,
          UI::Text::ASeparate256KiBChipDumpIsRequiredOnlyForSonic2LockOnItIsNotIncludedWithZudaroDI)) {
    return;
  }
  UIPreferences::drawPathRow(UI::Text::HardwareDirectory, nullptr, "##cartridge_hardware_path",
                             folder.string(),
                             {{UI::Text::Browse_3227aa96,
                               [&ui](const ImVec2& size) {
                                 if (ui.roleButton(UI::Text::Browse_3227aa96, UITheme::Secondary, size)) {
                                   ui.pushAction(plainAction(AppUI::BrowseCartridgeHardwareFolder));
                                 }
                               }},
                              {UI::Text::Open,
                               [&ui](const ImVec2& size) {
                                 if (ui.roleButton(UI::Text::Open, UITheme::Subtle, size)) {
                                   ui.pushAction(plainAction(AppUI::OpenCartridgeHardwareFolder));
                                 }
                               }},
                              {UI::Text::UseDefault,
                               [&ui](const ImVec2& size) {
                                 if (ui.roleButton(UI::Text::UseDefault, UITheme::Subtle, size)) {
                                   ui.pushAction(plainAction(AppUI::SetCartridgeHardwareFolder));
                                 }
                               }}},
                             takeSettingsEntryFocus(*&ui));
  ImGui::Dummy(ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
  drawFileState(kLockOnChipFileName, chip);
  ui.endContentCard();
}

// Draws the whole tab in one pass, from the storage card down to the cartridge section. The
// confirmation dialog is not drawn from here.
void UI::Pages::drawPathsTab(AppUI& ui) {
  const float s = ui.uiScale;
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  ui.recordGuiTourSurface("settings-paths");
  // The same resolved value feeds the rows and the autosave scan below, so the scan looks in the
  // very save-state folder that is on screen.
  const StoragePaths::Resolved paths = StoragePaths::resolve(ui.pathCopies.storageSettings);
  ui.drawPageHeader(UI::Text::Paths, UI::Text::SaveSRAMMovieCheatAndPatchLocations);

  // The configuration folder this run uses (--config-dir names another).
  char configNote[1200];
  // The translated format must take exactly one string. A path too long for the buffer is cut by
  // snprintf, and an empty configFolder shows the usual "~/.zudarodi".
  std::snprintf(configNote, sizeof configNote, UI::tr(UI::Text::ConfigStaysInFolder),
                ui.pathCopies.configFolder.empty() ? "~/.zudarodi" : ui.pathCopies.configFolder.c_str());
  if (UI::Pages::beginSettingsSection(ui, "SystemStorageCard", UI::Text::GameDataLocations, configNote)) {
    // Recording is tested first, so with a game running and a movie recording the player is told
    // about the movie. This lock covers the root and the reset button; the folder rows work out
    // their own.
    const char* lock = ui.movies.movieRecordingActive
                           ? UI::Text::StopMovieRecordingBeforeChangingGameDataStorage
                       : ui.gameRunning ? UI::Text::CloseTheROMBeforeChangingGameDataStorage
                                        : nullptr;
    if (ui.gameRunning) {
      ui.recordGuiTourSurface("settings-paths-loaded");
    }
    // Drawn before the other path rows, so a pending focus request lands here when this card is
    // open.
    UI::Pages::drawStorageRootRow(ui, paths.root, lock);
    ImGui::Dummy(ImVec2(0, spacing));
    // An empty setting means no folder was chosen, which is what the row's badge shows as Default;
    // the same test is used for each of the five folders.
    UI::Pages::drawStorageDirectoryRow(ui, AppUI::StorageSaveStates, UI::Text::SaveStates_19581639,
                                       paths.saves, ui.pathCopies.storageSettings.save_states.empty());
    UI::Pages::drawStorageDirectoryRow(ui, AppUI::StorageSram, UI::Text::SRAMEEPROM, paths.sram,
                                       ui.pathCopies.storageSettings.sram.empty());
    UI::Pages::drawStorageDirectoryRow(ui, AppUI::StorageMovies, UI::Text::Movies, paths.movies,
                                       ui.pathCopies.storageSettings.movies.empty());
    UI::Pages::drawStorageDirectoryRow(ui, AppUI::StorageCheats, UI::Text::Cheats_eea24682, paths.cheats,
                                       ui.pathCopies.storageSettings.cheats.empty());
    UI::Pages::drawStorageDirectoryRow(ui, AppUI::StoragePatches, UI::Text::Patches, paths.patches,
                                       ui.pathCopies.storageSettings.patches.empty());
    ImGui::Dummy(ImVec2(0, spacing));
    ImGui::BeginDisabled(lock != nullptr);
    // The width is capped at 220 units times the scale: at scale 1.5 that is 330 pixels, and a
    // column with 200 left gives 200. The button stands before the lock test so that it is drawn
    // while locked too.
    if (ui.roleButton(UI::Text::ResetAllToDefaults, UITheme::Secondary,
                      ImVec2(std::min(ImGui::GetContentRegionAvail().x, 220.0f * s), 0)) &&
        !lock) {
      ui.pushAction(plainAction(AppUI::ResetStorageLocations));
    }
    ImGui::EndDisabled();
    wrappedReason(lock);
    ui.endContentCard();
  }

  ImGui::Dummy(ImVec2(0, 16.0f * s));
  if (UI::Pages::beginSettingsSection(
          ui, "AutosaveCleanupCard", UI::Text::Autosaves_b924c7a2,
          UI::Text::RemoveSlot0AutosavesFromTheSaveStateFolderManualSlotsAreKept)) {
    if (ui.roleButton(UI::Text::DeleteAllAutosaves, UITheme::Danger,
                      ImVec2(std::min(ImGui::GetContentRegionAvail().x, 220.0f * s), 0))) {
      // The scan runs on the press, not on each frame, and is kept on the page state because the
      // dialog needs its count and size in later frames.
      ui.settingsPage.autosaveScan = SaveStateFiles::scanAutosaves(paths.saves);
      // The error is tested before the empty list, so a scan that failed is not reported as having
      // found no autosaves.
      if (ui.settingsPage.autosaveScan.error) {
        ui.setStatus(UI::Text::CouldNotScanAutosaves, 3.0f);
      } else if (!ui.settingsPage.autosaveScan.files.empty()) {
        ui.settingsPage.autosaveDeleteOpen = true;
      } else {
        ui.setStatus(UI::Text::NoAutosavesFound, 3.0f);
      }
    }
    ui.endContentCard();
  }

  ImGui::Dummy(ImVec2(0, 16.0f * s));
  UI::Pages::drawMars32xBiosSection(ui);
  ImGui::Dummy(ImVec2(0, 16.0f * s));
  UI::Pages::drawCartridgeHardwareSection(ui);
}

// Draws nothing until the flag is set. The numbers come from the stored scan, so they describe the
// folder as it was when the button was pressed.
void UI::Pages::drawAutosaveDeleteModal(AppUI& ui) {
  if (!ui.settingsPage.autosaveDeleteOpen) {
    return;
  }
  char size[32];
  UI::Pages::autosaveSizeText(ui.settingsPage.autosaveScan.totalBytes, size);
  char body[512];
  // The arguments are the file count and then the size text; a translation has to keep both
  // conversions in that order and of those types.
  snprintf(body, sizeof body,
           UI::tr(UI::Text::DeleteAutosavesUsingManualSaveStatesWillNotBeAffectedThisCannotBeUndone),
           ui.settingsPage.autosaveScan.files.size(), size);
  AppUI::ModalDialogSpec spec;
  spec.title = UI::Text::DeleteAutosaves_ba717e65;
  spec.body = body;
  spec.preferredWidth = 420;
  spec.minWidth = 320;
  spec.maxWidth = 460;
  spec.minHeight = 172;
  ui.drawModalDialog(
      spec,
      [&ui] {
        if (ui.guiTour.active) {
          ui.recordGuiTourSurface("autosave-delete-confirmation");
        }
      },
      [&ui] {
        const float avail = ImGui::GetContentRegionAvail().x;
        const float sp = ImGui::GetStyle().ItemSpacing.x;
        // Two equal buttons, capped and centred. At scale 1 with 420 available and a gap of 8,
        // half is 206, capped to 148; the pair takes 304, so it starts 58 further right. The lower
        // bound of 1 keeps the width positive in a very narrow dialog.
        const float w = std::min(std::max((avail - sp) * 0.5f, 1.0f), 148.0f * ui.uiScale);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((avail - (2.0f * w + sp)) * 0.5f, 0.0f));
        if (ui.roleButton(UI::Text::Cancel, UITheme::Secondary, ImVec2(w, 0))) {
          ui.settingsPage.autosaveDeleteOpen = false;
        }
        // Applies to the item just submitted, so it must follow Cancel directly. Keyboard focus
        // then starts on the choice that deletes nothing.
        ImGui::SetItemDefaultFocus();
        ImGui::SameLine();
        if (ui.roleButton(UI::Text::DeleteAutosaves, UITheme::Danger, ImVec2(w, 0))) {
          // The Action carries no file list, just its type. Clearing the flag straight after
          // closes the dialog without waiting for the deletion.
          ui.pushAction(plainAction(AppUI::DeleteAutosaves));
          ui.settingsPage.autosaveDeleteOpen = false;
        }
      },
      [&ui] { ui.settingsPage.autosaveDeleteOpen = false; });
}
