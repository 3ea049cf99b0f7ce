// The Library's right-hand column: what is known about the selected file
// without loading it (format, size, capacity, region, CRC-32, checksum),
// the Auto-state picture of a recent game, and Play, the 32X-on-CD switch
// and Lock-On... The file's contents are read only when the cached record
// no longer matches the file (path, size, time) or the language changed.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <algorithm>
#include <cstdio>
#include <system_error>

#include "imgui_internal.h"
#include "media/rom_path.h"
#include "ui/app_ui.h"
#include "ui/library_shelf.h"
#include "ui/pages/pages.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/ui_widgets.h"

namespace fs = std::filesystem;

namespace {

// Moves the cursor so that exactly `gap` lies between the last item and the
// next one.
void gap(float amount) {
  // ImGui has already advanced the cursor by ItemSpacing.y after the last item, so that is taken
  // off before `amount` is added. The empty Dummy submits an item at the new position, which makes
  // the move count towards the content size, but it adds the spacing again, hence the second
  // subtraction. With a spacing of 4 and an amount of 8, an item ending at y = 100 leaves the
  // cursor at 104, then 108, 112 after the Dummy and finally 108.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + amount);
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
}

}  // namespace

// Drawn anew each frame from top to bottom. Once beginContentCard has returned true, every way out
// has to call endContentCard, the early returns for an empty selection and for a folder included.
void UI::Pages::drawLibraryDetailPane(AppUI& ui, const fs::path& selected, bool selectedIsFolder,
                                      const ImVec2& size) {
  const float s = ui.uiScale;
  const ImVec2 padding(8.0f * s, 10.0f * s);
  if (!ui.beginContentCard("LibraryDetailPane", size, 0, 0, &padding)) {
    return;
  }
  if (selected.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::PushTextWrapPos(0.0f);
    UI::textWrapped(UI::tr(UI::Text::SelectAROMOrFolder));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ui.endContentCard();
    return;
  }

  // Title.
  const std::string title = selectedIsFolder ? selected.filename().string() : romDisplayName(selected);
  ImGui::PushFont(ui.fonts.semiBold, ImGui::GetStyle().FontSizeBase);
  ImGui::PushTextWrapPos(0.0f);
  UI::textWrapped(title.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopFont();
  gap(8.0f * s);

  if (selectedIsFolder) {
    if (ui.roleButton(UI::Text::OpenFolder, UITheme::Secondary, ImVec2(-1, 0))) {
      // refreshDirectory takes no path, so the folder is set before the call.
      ui.libraryPage.libraryFolder = selected;
      ui.libraryPage.libraryError.clear();
      ui.refreshDirectory();
    }
    ui.endContentCard();
    return;
  }

  // Size, capacity and format follow the file on disk every frame.
  std::error_code ec;
  uint64_t fileSize = 0;
  // The error_code overload reports failure without throwing. Its return value is then the largest
  // uintmax_t, so it is used only when `ec` is clear; otherwise the size comes from the matching
  // row of the folder listing, or stays 0.
  const uintmax_t onDisk = fs::file_size(selected, ec);
  if (!ec) {
    fileSize = uint64_t(onDisk);
  } else {
    for (const AppUI::DirEntry& e : ui.libraryPage.libraryEntries) {
      if (!e.isDirectory && ui.libraryPage.libraryFolder / e.name == selected) {
        fileSize = e.size;
        break;
      }
    }
  }
  // A size of 0 stands for "not found", so an empty file also shows as unknown.
  const std::string sizeText =
      fileSize > 0 ? formatFileSize(fileSize) : std::string(UI::tr(UI::Text::Unknown));
  const std::string capacityText = libraryCapacityText(selected, fileSize);
  const std::string formatText = libraryFormatText(selected);
  std::error_code timeError;
  fs::file_time_type modified = fs::last_write_time(selected, timeError);
  if (timeError) modified = fs::file_time_type{};

  AppUI::LibraryRomLocalInfo& info = ui.libraryPage.libraryRomInfo;
  // There is one record, not one per file, so going from A to B and back to A rebuilds twice. The
  // time is tested for difference, not for being newer, so an older copy put in the file's place
  // is noticed too.
  if (!info.valid || info.path != selected || info.fileSize != fileSize || info.modifiedTime != modified ||
      info.language != UI::activeLanguage()) {
    ++ui.libraryPage.libraryRomInfoRebuilds;
    // The callback is optional and is asked only when the path alone does not settle it.
    const bool isDisc =
        RomPath::isSupportedDiscPath(selected) || (ui.isDiscMedia && ui.isDiscMedia(selected.string()));
    rebuildLibraryRomInfo(info, selected, fileSize, modified, isDisc);
  }

  // Decided by the titles in the record, so it has to follow the rebuild above; a renamed file is
  // still recognised.
  const bool lockOn = LockOnUiPolicy::isSonicAndKnuckles(info.domesticTitle, info.overseasTitle);
  if (lockOn) ui.recordGuiTourSurface("library-lock-on");

  // The Auto-state picture of a recent game.
  ui.refreshRecentRomStateInfo();
  // Recent entries are compared by canonical path, so the selection is converted first.
  const std::string canonical = ui.canonicalRecentRomPath(selected.string());
  for (AppUI::RecentRom& entry : ui.recentMedia.recentRoms) {
    if (entry.path != canonical) continue;
    ui.recordGuiTourSurface("library-recents");
    ui.loadRecentRomStateInfo(entry);
    if (entry.previewState == 0) {
      const auto found = ui.recentMedia.autoStatePreviews.find(entry.autoStatePath);
      if (found != ui.recentMedia.autoStatePreviews.end() && found->second.texture) {
        const float w = ImGui::GetContentRegionAvail().x;
        // Full width at a ratio of 10:7: a width of 280 gives a height of 196.
        ImGui::Image(found->second.texture->GetTexRef(), ImVec2(w, w / 1.4285714f));
        gap(8.0f * s);
      }
    }
    break;
  }

  // As a row's launch: the load closes the menu once the game runs.
  if (ui.roleButton(UI::Text::Play, UITheme::Primary, ImVec2(-1, 0))) {
    ui.libraryPage.libraryError.clear();
    AppUI::Action a;
    a.type = AppUI::OpenMedia;
    a.text = selected.string();
    ui.pushAction(std::move(a));
  }
  if (info.isDisc) {
    ui.recordGuiTourSurface(ui.systemCopies.marsAttachForMcd ? "library-32x-cd-on" : "library-32x-cd-off");
    // The checkbox edits a copy; the setting and the action change together, only when it reports
    // a click.
    bool attach = ui.systemCopies.marsAttachForMcd;
    if (UIWidgets::checkbox(UI::trLabel(UI::Text::N32XAttached), attach)) {
      ui.systemCopies.marsAttachForMcd = attach;
      AppUI::Action a;
      a.type = AppUI::SetAttach32XOnCdBoot;
      a.flag = attach;
      ui.pushAction(std::move(a));
    }
    ImGui::PushTextWrapPos(0.0f);
    UI::textWrapped(UI::tr(UI::Text::AppliesOnTheNextCDBootRequiresTheMAndS32XBIOSFiles));
    ImGui::PopTextWrapPos();
  }
  if (lockOn && ui.roleButton(UI::Text::LockOn, UITheme::Secondary, ImVec2(-1, 0))) {
    AppUI::Action a;
    a.type = AppUI::OpenLockOnRomDialog;
    a.text = selected.string();
    ui.pushAction(std::move(a));
  }

  gap(8.0f * s);
  // The rows point at strings that outlive the loop. Empty values are skipped below, label
  // included.
  const std::pair<const char*, const std::string*> rows[] = {
      {UI::tr(UI::Text::Format), &formatText},
      {UI::tr(UI::Text::Size), &sizeText},
      {UI::tr(UI::Text::Capacity), &capacityText},
      {UI::tr(UI::Text::Region), &info.regionText},
      {"CRC32", &info.crc32Text},
      {UI::tr(UI::Text::Checksum), &info.checksumText},
  };
  for (const auto& [label, value] : rows) {
    if (value->empty()) continue;
    ImGui::PushTextWrapPos(0.0f);
    UI::textWrappedF("%s: %s", label, value->c_str());
    ImGui::PopTextWrapPos();
  }
  if (!info.infoText.empty()) {
    ImGui::TextDisabled("%s", UI::tr(UI::Text::Info));
    ImGui::PushTextWrapPos(0.0f);
    UI::textWrapped(info.infoText.c_str());
    ImGui::PopTextWrapPos();
    gap(4.0f * s);
  }
  // Done after the last row has been laid out and before the card is closed.
  if (ui.guiTour.active) {
    GuiTour::observeCaptureWindow(ui.guiTour, true);
    GuiTour::applyStepScroll(ui.guiTour);
  }
  ui.endContentCard();
}
