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
#include "ui/pages/settings_rows.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

namespace {

namespace fs = std::filesystem;

enum class FileState { Found, WrongSize, Missing };

void drawFileState(const char* label, FileState state) {
  ImGui::TextUnformatted(UI::tr(label));
  ImGui::SameLine();
  const UITheme::SemanticColor color = state == FileState::Found       ? UITheme::SemanticColor::Success
                                       : state == FileState::WrongSize ? UITheme::SemanticColor::Warning
                                                                       : UITheme::SemanticColor::Danger;
  const char* word = state == FileState::Found       ? UI::Text::Found
                     : state == FileState::WrongSize ? UI::Text::WrongSize
                                                     : UI::Text::Missing_ffa63583;
  ImGui::PushStyleColor(ImGuiCol_Text, UITheme::semanticColor(color));
  ImGui::TextUnformatted(UI::tr(word));
  ImGui::PopStyleColor();
}

FileState marsFileState(bool present, bool valid) {
  return valid ? FileState::Found : present ? FileState::WrongSize : FileState::Missing;
}

void wrappedReason(const char* reason) {
  if (reason) {
    UI::textWrapped(UI::tr(reason));
  }
}

AppUI::Action storageAction(int type, int target) {
  AppUI::Action a;
  a.type = type;
  a.storageTarget = target;
  return a;
}

AppUI::Action plainAction(int type) {
  AppUI::Action a;
  a.type = type;
  return a;
}

}  // namespace

void AppUI::autosaveSizeText(uint64_t bytes, char (&out)[32]) {
  constexpr uint64_t kKiB = 1024, kMiB = 1024 * 1024;
  if (bytes < kKiB) {
    snprintf(out, sizeof out, "%" PRIu64 " B", bytes);
  } else if (bytes < kMiB) {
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
  ui.pageFocusRequest = 0;
  ui.pageFocusServed = 4;
  return true;
}

void AppUI::drawStorageRootRow(const fs::path& root, const char* lockReason) {
  UIPreferences::drawPathRow(
      UI::Text::StorageRoot, nullptr, "##storage_root_path", root.string(),
      {{UI::Text::Browse_3227aa96,
        [this, lockReason](const ImVec2& size) {
          ImGui::BeginDisabled(lockReason != nullptr);
          if (roleButton(UI::Text::Browse_3227aa96, UITheme::Secondary, size) && !lockReason) {
            pushAction(storageAction(ChooseStorageFolder, StorageRoot));
          }
          ImGui::EndDisabled();
        }},
       {UI::Text::Open,
        [this](const ImVec2& size) {
          if (roleButton(UI::Text::Open, UITheme::Subtle, size)) {
            pushAction(storageAction(OpenStorageFolder, StorageRoot));
          }
        }}},
      takeSettingsEntryFocus(*this));
  wrappedReason(lockReason);
}

void AppUI::drawStorageDirectoryRow(StoragePathTarget target, const char* label, const fs::path& path,
                                    bool isDefault) {
  ImGui::PushID(int(target));
  const char* reason = nullptr;
  if (target == StorageMovies && movies.movieRecordingActive) {
    reason = UI::Text::StopMovieRecordingBeforeChangingMovieStorage_dc6c3712;
  } else if (target == StorageSram && gameRunning) {
    reason = UI::Text::CloseTheROMBeforeChangingSRAMEEPROMStorage;
  } else if (target == StorageCheats && gameRunning) {
    reason = UI::Text::CloseTheROMBeforeChangingCheatStorage;
  }
  const char* badge = reason ? UI::Text::Locked : isDefault ? UI::Text::Default : UI::Text::Custom;
  UIPreferences::drawPathRow(label, badge, "##effective_path", path.string(),
                             {{UI::Text::Customize,
                               [this, reason, target](const ImVec2& size) {
                                 ImGui::BeginDisabled(reason != nullptr);
                                 if (roleButton(UI::Text::Customize, UITheme::Secondary, size) && !reason) {
                                   pushAction(storageAction(ChooseStorageFolder, target));
                                 }
                                 ImGui::EndDisabled();
                               }}},
                             takeSettingsEntryFocus(*this));
  wrappedReason(reason);
  ImGui::PopID();
}

void AppUI::drawMars32xBiosSection() {
  const fs::path folder = resolveMarsBiosDirectory(pathCopies.marsBiosDir);
  const MarsBootRomDirectoryStatus st = inspectMarsBootRomDirectory(folder);
  if (!beginSettingsSection(
          "Mars32xBiosCard", UI::Text::N32XBIOS,
          UI::Text::
              Place32XMBIOSBINAnd32XSBIOSBINInThisFolderMinimum1KiBEachZeroPaddedTo16KiBBothFilesAreRequ)) {
    return;
  }
  UIPreferences::drawPathRow(UI::Text::BIOSDirectory, nullptr, "##mars32x_bios_path", folder.string(),
                             {{UI::Text::Browse_3227aa96,
                               [this](const ImVec2& size) {
                                 if (roleButton(UI::Text::Browse_3227aa96, UITheme::Secondary, size)) {
                                   pushAction(plainAction(Browse32XBiosFolder));
                                 }
                               }},
                              {UI::Text::UseDefault,
                               [this](const ImVec2& size) {
                                 if (roleButton(UI::Text::UseDefault, UITheme::Subtle, size)) {
                                   pushAction(plainAction(Set32XBiosFolder));  // an empty text: the default
                                 }
                               }}},
                             takeSettingsEntryFocus(*this));
  ImGui::Dummy(ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
  drawFileState("32X_M_BIOS.BIN", marsFileState(st.masterPresent, st.masterSizeValid));
  drawFileState("32X_S_BIOS.BIN", marsFileState(st.slavePresent, st.slaveSizeValid));
  drawFileState(UI::Text::N32XGBIOSBINOptional, marsFileState(st.vectorPresent, st.vectorSizeValid));
  endContentCard();
}

void AppUI::drawCartridgeHardwareSection() {
  const fs::path folder = resolveCartridgeHardwareDirectory(pathCopies.cartridgeHardwareDir);
  // Only the entry named exactly so counts, whatever the file system's case
  // rules; a size that cannot be read is a wrong one.
  FileState chip = FileState::Missing;
  if (const std::optional<fs::path> path = upmemPath(folder)) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(*path, ec);
    chip = !ec && size == LockOnCartridgeHardware::kChipImageSize ? FileState::Found : FileState::WrongSize;
  }
  if (!beginSettingsSection(
          "CartridgeHardwareFilesCard", UI::Text::CartridgeHardwareFiles,
          UI::Text::ASeparate256KiBChipDumpIsRequiredOnlyForSonic2LockOnItIsNotIncludedWithZudaroDI)) {
    return;
  }
  UIPreferences::drawPathRow(UI::Text::HardwareDirectory, nullptr, "##cartridge_hardware_path",
                             folder.string(),
                             {{UI::Text::Browse_3227aa96,
                               [this](const ImVec2& size) {
                                 if (roleButton(UI::Text::Browse_3227aa96, UITheme::Secondary, size)) {
                                   pushAction(plainAction(BrowseCartridgeHardwareFolder));
                                 }
                               }},
                              {UI::Text::Open,
                               [this](const ImVec2& size) {
                                 if (roleButton(UI::Text::Open, UITheme::Subtle, size)) {
                                   pushAction(plainAction(OpenCartridgeHardwareFolder));
                                 }
                               }},
                              {UI::Text::UseDefault,
                               [this](const ImVec2& size) {
                                 if (roleButton(UI::Text::UseDefault, UITheme::Subtle, size)) {
                                   pushAction(plainAction(SetCartridgeHardwareFolder));
                                 }
                               }}},
                             takeSettingsEntryFocus(*this));
  ImGui::Dummy(ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
  drawFileState(kLockOnChipFileName, chip);
  endContentCard();
}

void AppUI::drawPathsTab() {
  const float s = uiScale;
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  recordGuiTourSurface("settings-paths");
  const StoragePaths::Resolved paths = StoragePaths::resolve(pathCopies.storageSettings);
  drawPageHeader(UI::Text::Paths, UI::Text::SaveSRAMMovieCheatAndPatchLocations);

  // The configuration folder this run uses (--config-dir names another).
  char configNote[1200];
  std::snprintf(configNote, sizeof configNote, UI::tr(UI::Text::ConfigStaysInFolder),
                pathCopies.configFolder.empty() ? "~/.zudarodi" : pathCopies.configFolder.c_str());
  if (beginSettingsSection("SystemStorageCard", UI::Text::GameDataLocations, configNote)) {
    const char* lock = movies.movieRecordingActive ? UI::Text::StopMovieRecordingBeforeChangingGameDataStorage
                       : gameRunning               ? UI::Text::CloseTheROMBeforeChangingGameDataStorage
                                                   : nullptr;
    if (gameRunning) {
      recordGuiTourSurface("settings-paths-loaded");
    }
    drawStorageRootRow(paths.root, lock);
    ImGui::Dummy(ImVec2(0, spacing));
    drawStorageDirectoryRow(StorageSaveStates, UI::Text::SaveStates_19581639, paths.saves,
                            pathCopies.storageSettings.save_states.empty());
    drawStorageDirectoryRow(StorageSram, UI::Text::SRAMEEPROM, paths.sram,
                            pathCopies.storageSettings.sram.empty());
    drawStorageDirectoryRow(StorageMovies, UI::Text::Movies, paths.movies,
                            pathCopies.storageSettings.movies.empty());
    drawStorageDirectoryRow(StorageCheats, UI::Text::Cheats_eea24682, paths.cheats,
                            pathCopies.storageSettings.cheats.empty());
    drawStorageDirectoryRow(StoragePatches, UI::Text::Patches, paths.patches,
                            pathCopies.storageSettings.patches.empty());
    ImGui::Dummy(ImVec2(0, spacing));
    ImGui::BeginDisabled(lock != nullptr);
    if (roleButton(UI::Text::ResetAllToDefaults, UITheme::Secondary,
                   ImVec2(std::min(ImGui::GetContentRegionAvail().x, 220.0f * s), 0)) &&
        !lock) {
      pushAction(plainAction(ResetStorageLocations));
    }
    ImGui::EndDisabled();
    wrappedReason(lock);
    endContentCard();
  }

  ImGui::Dummy(ImVec2(0, 16.0f * s));
  if (beginSettingsSection("AutosaveCleanupCard", UI::Text::Autosaves_b924c7a2,
                           UI::Text::RemoveSlot0AutosavesFromTheSaveStateFolderManualSlotsAreKept)) {
    if (roleButton(UI::Text::DeleteAllAutosaves, UITheme::Danger,
                   ImVec2(std::min(ImGui::GetContentRegionAvail().x, 220.0f * s), 0))) {
      settingsPage.autosaveScan = SaveStateFiles::scanAutosaves(paths.saves);
      if (settingsPage.autosaveScan.error) {
        setStatus(UI::Text::CouldNotScanAutosaves, 3.0f);
      } else if (!settingsPage.autosaveScan.files.empty()) {
        settingsPage.autosaveDeleteOpen = true;
      } else {
        setStatus(UI::Text::NoAutosavesFound, 3.0f);
      }
    }
    endContentCard();
  }

  ImGui::Dummy(ImVec2(0, 16.0f * s));
  drawMars32xBiosSection();
  ImGui::Dummy(ImVec2(0, 16.0f * s));
  drawCartridgeHardwareSection();
}

void AppUI::drawAutosaveDeleteModal() {
  if (!settingsPage.autosaveDeleteOpen) {
    return;
  }
  char size[32];
  autosaveSizeText(settingsPage.autosaveScan.totalBytes, size);
  char body[512];
  snprintf(body, sizeof body,
           UI::tr(UI::Text::DeleteAutosavesUsingManualSaveStatesWillNotBeAffectedThisCannotBeUndone),
           settingsPage.autosaveScan.files.size(), size);
  ModalDialogSpec spec;
  spec.title = UI::Text::DeleteAutosaves_ba717e65;
  spec.body = body;
  spec.preferredWidth = 420;
  spec.minWidth = 320;
  spec.maxWidth = 460;
  spec.minHeight = 172;
  drawModalDialog(
      spec,
      [this] {
        if (guiTour.active) {
          recordGuiTourSurface("autosave-delete-confirmation");
        }
      },
      [this] {
        const float avail = ImGui::GetContentRegionAvail().x;
        const float sp = ImGui::GetStyle().ItemSpacing.x;
        const float w = std::min(std::max((avail - sp) * 0.5f, 1.0f), 148.0f * uiScale);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((avail - (2.0f * w + sp)) * 0.5f, 0.0f));
        if (roleButton(UI::Text::Cancel, UITheme::Secondary, ImVec2(w, 0))) {
          settingsPage.autosaveDeleteOpen = false;
        }
        ImGui::SetItemDefaultFocus();
        ImGui::SameLine();
        if (roleButton(UI::Text::DeleteAutosaves, UITheme::Danger, ImVec2(w, 0))) {
          pushAction(plainAction(DeleteAutosaves));
          settingsPage.autosaveDeleteOpen = false;
        }
      },
      [this] { settingsPage.autosaveDeleteOpen = false; });
}
