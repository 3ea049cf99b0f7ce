// The Library page: one folder of the host file system listed as folders and
// media files (rescan, sort, filter), the path strip, the file list with its
// keyboard landing, and files dropped on the window.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "imgui_internal.h"
#include "media/rom_path.h"
#include "ui/app_ui.h"
#include "ui/library_shelf.h"
#include "ui/pages/pages.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

namespace fs = std::filesystem;
using UITheme::SemanticColor;

namespace {

// The shift binds tighter than the OR, so alpha lands in the top byte, which the mask has just
// emptied. Pass 0 to 255: 30 becomes 0x1E000000, and bits above the eighth would be shifted out.
ImU32 withAlpha(SemanticColor color, uint32_t alpha) {
  return (UITheme::semanticColor(color) & 0x00FFFFFFu) | alpha << 24;
}

// ORing the full top byte forces alpha to 255 whatever alpha the theme color carries.
ImU32 opaque(SemanticColor color) {
  return UITheme::semanticColor(color) | 0xFF000000u;
}

// The error_code overload keeps a working directory that can't be read from throwing; the root
// stands in for it.
fs::path workingDirectory() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? fs::path("/") : cwd;
}

// Enter, keypad Enter, Space or the gamepad's lower face button (held keys
// repeat), on the item just drawn, while no text field takes the keys.
bool activationKeyOnLastItem() {
  if (!ImGui::IsItemFocused() || ImGui::GetIO().WantTextInput) return false;
  return ImGui::IsKeyPressed(ImGuiKey_Enter, true) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, true) ||
         ImGui::IsKeyPressed(ImGuiKey_Space, true) || ImGui::IsKeyPressed(ImGuiKey_GamepadFaceDown, true);
}

// The tab's outline ends below the body's top edge, so the two shapes join. At size 18, tabH is
// 3.96: the tab runs from 1.98 to about 6.34 and the body from about 5.54 to 16.56.
void drawFolderGlyph(ImDrawList* list, ImVec2 p, float size, float s, ImU32 color) {
  const float tabH = size * 0.22f;
  list->AddRect(p + ImVec2(0, tabH * 0.5f), p + ImVec2(size * 0.45f, tabH * 1.6f), color, 2.0f * s, 0, s);
  list->AddRect(p + ImVec2(0, tabH * 1.4f), p + ImVec2(size, size * 0.92f), color, 2.0f * s, 0, s);
}

void drawCartridgeGlyph(ImDrawList* list, ImVec2 p, float size, float s, ImU32 color) {
  const ImVec2 a = p + ImVec2(size * 0.12f, 0), b = p + ImVec2(size * 0.88f, size);
  list->AddRect(a, b, color, 2.0f * s, 0, s);
  list->AddRectFilled(p + ImVec2(size * 0.38f, size * 0.12f), p + ImVec2(size * 0.62f, size * 0.3f), color,
                      s);
  for (int i = 0; i < 3; ++i) {
    // The three contact lines sit at 0.32, 0.50 and 0.68 of the size, which centers them on the
    // glyph.
    const float x = p.x + size * (0.32f + 0.18f * float(i));
    list->AddLine(ImVec2(x, p.y + size * 0.72f), ImVec2(x, p.y + size * 0.9f), color, s);
  }
}

}  // namespace

// Rebuilds the rows from libraryFolder, so a caller sets the folder first. The selection is
// dropped because its row may be gone; the filter text and the error line are left alone, and
// callers clear the error themselves when they change folder.
void AppUI::refreshDirectory() {
  ++libraryPage.libraryRescans;
  libraryPage.libraryEntries.clear();
  libraryPage.librarySelectedPath.clear();
  libraryPage.librarySelectedIsDirectory = false;

  std::error_code ec;
  // An empty, missing or unreadable folder is replaced by the working directory, so the scan below
  // has a place to start from.
  if (libraryPage.libraryFolder.empty() || !fs::is_directory(libraryPage.libraryFolder, ec) || ec) {
    libraryPage.libraryFolder = workingDirectory();
  }
  // Links and dot parts are resolved, so "/a/b/.." becomes "/a". Row paths are built on this
  // folder and compared as plain text with the recent list and the selection, so one spelling of
  // the folder matters.
  fs::path canonical = fs::weakly_canonical(libraryPage.libraryFolder, ec);
  libraryPage.libraryFolder = ec ? workingDirectory() : canonical;
  std::snprintf(libraryPage.libraryPathInput, sizeof libraryPage.libraryPathInput, "%s",
                libraryPage.libraryFolder.string().c_str());

  std::vector<DirEntry> folders, files;
  // If the folder can't be opened, ec is set, the loop doesn't run and the page shows an empty
  // list.
  fs::directory_iterator it(libraryPage.libraryFolder, ec);
  // A listing that fails part-way keeps the rows gathered so far.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    // Dot names are hidden for folders and files alike.
    if (name.empty() || name[0] == '.') continue;
    // Each row has its own error codes: ec controls the loop, so a single unreadable entry must
    // not write to it. When the kind can't be read, the entry goes on as a file and has to pass
    // the media test below.
    std::error_code kindError;
    if (it->is_directory(kindError)) {
      DirEntry folder;
      folder.name = name;
      folder.isDirectory = true;
      folders.push_back(std::move(folder));
      continue;
    }
    if (!RomPath::isSupportedRomPath(p) && !RomPath::isSupportedDiscPath(p)) continue;
    DirEntry file;
    file.name = name;
    std::error_code sizeError;
    const uintmax_t size = it->file_size(sizeError);
    // A file whose size can't be read keeps its row, with size 0.
    file.size = sizeError ? 0 : uint64_t(size);
    files.push_back(std::move(file));
  }
  libraryPage.libraryEntries = std::move(folders);
  libraryPage.libraryEntries.insert(libraryPage.libraryEntries.end(), std::make_move_iterator(files.begin()),
                                    std::make_move_iterator(files.end()));
  sortLibraryEntries();
}

// Reorders the existing rows without listing the folder again. Small sort items carry each row's
// index, the items are sorted, and the rows are then moved into that order. It runs after a scan
// and when the sort combo changes.
void AppUI::sortLibraryEntries() {
  // A stored mode above 2 falls back to 0, the same rule the combo uses to pick its label.
  const auto mode =
      LibraryShelf::SortMode(libraryPage.librarySortMode <= 2 ? libraryPage.librarySortMode : 0);
  std::vector<LibraryShelf::SortItem> items;
  items.reserve(libraryPage.libraryEntries.size());
  for (size_t i = 0; i < libraryPage.libraryEntries.size(); ++i) {
    DirEntry& row = libraryPage.libraryEntries[i];
    const fs::path full = libraryPage.libraryFolder / row.name;
    const std::string fullText = full.string();
    // The index is the row's place in the recent list, from 0, and -1 means it isn't there. The
    // first match ends the search.
    int32_t recentIndex = -1;
    for (size_t r = 0; r < recentMedia.recentRoms.size(); ++r) {
      if (recentMedia.recentRoms[r].path == fullText) {
        recentIndex = int32_t(r);
        break;
      }
    }
    // Reading headers costs a file access for each row, so it waits until the system sort asks for
    // it. The classified flag moves with the row, so later sorts reuse the answer; a rescan builds
    // new rows and reads again.
    if (!row.isDirectory && mode == LibraryShelf::SortBySystem && !row.classified) {
      const bool isDisc = RomPath::isSupportedDiscPath(full);
      // Discs pass an empty header, so their classification gets the path and the disc flag but no
      // bytes from the file.
      const std::vector<uint8_t> header =
          isDisc ? std::vector<uint8_t>() : LibraryShelf::readHeaderBytes(full);
      const uint16_t kind = LibraryShelf::classifyMedia(full, header, isDisc);
      // The low byte is the media kind and the high byte the region: 0x0203 gives kind 3 and
      // region 2.
      row.mediaKind = uint8_t(kind & 0xFF);
      row.region = uint8_t(kind >> 8);
      row.classified = true;
    }
    // The index i refers to libraryEntries as it stands now, so that vector must keep its order
    // until the items are sorted.
    items.push_back({row.name, row.isDirectory, recentIndex, row.mediaKind, i});
  }
  LibraryShelf::sortItems(items, mode);
  std::vector<DirEntry> sorted;
  sorted.reserve(items.size());
  for (const LibraryShelf::SortItem& item : items) {
    // The row is moved out, not copied, so each index may occur once among the sorted items; a
    // repeated one would yield an emptied row.
    sorted.push_back(std::move(libraryPage.libraryEntries[item.index]));
  }
  libraryPage.libraryEntries = std::move(sorted);
}

// Tests a dropped path, then either reports a refusal or queues the open. With the menu visible,
// the Library page is brought up in both cases, so a message has its page behind it.
void AppUI::requestMediaDrop(const std::string& path) {
  std::error_code ec;
  const fs::path p(path);
  // The status follows links, so a link to a regular media file is accepted. A failed query and a
  // path that doesn't exist share one message.
  const fs::file_status status = fs::status(p, ec);
  const char* refusal = nullptr;
  if (ec || !fs::exists(status)) {
    refusal = UI::Text::PathNotFound;
  } else if (!fs::is_regular_file(status) ||
             !(RomPath::isSupportedRomPath(p) || RomPath::isSupportedDiscPath(p))) {
    // Dropped folders end here too, since they aren't regular files.
    refusal = UI::Text::UnsupportedFileType;
  }
  if (menuVisible) {
    // An open rewind timeline is finished before the page changes.
    if (timeline.rewindTimelineOpen) {
      finishRewindTimeline(false, true);
    }
    showPage(Library, 2);
  }
  if (refusal) {
    // The reason goes both to the page's own line, which stays until something clears it, and to
    // the status text for three seconds. Nothing is queued for a refused path.
    libraryPage.libraryError = refusal;
    setStatus(refusal, 3.0f);
    return;
  }
  libraryPage.libraryError.clear();
  Action action;
  action.type = OpenMedia;
  action.text = path;
  // Dropped between frames, behind whatever is already queued.
  actionQueue.push_back(std::move(action));
}

// Copies the current status text to the page's own line, so the reason outlasts the status. It
// must run while that text is still set, and it does nothing when another page or no menu is
// showing.
void AppUI::showLoadFailureOnLibrary() {
  if (menuVisible && currentPanel == Library && !overlay.statusText.empty())
    libraryPage.libraryError = overlay.statusText;
}

// Draws one frame of the page. Rows don't change the folder or launch a file while they are drawn:
// they fill in pendingFolder or launchPath, which are acted on after the list is closed. A rescan
// inside the row loop would replace the vector that the loop holds references into.
void UI::Pages::drawROMPanel(AppUI& ui) {
  const float s = ui.uiScale;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float frameH = ImGui::GetFrameHeight();

  // 1. Header and surfaces.
  ui.drawPageHeader(UI::Text::Library, UI::Text::BrowseYourROMFolderAndLaunchAGame);
  // Its staged variants look like the plain page apart from their order or
  // their rows, so the page credits the staged step it is drawn for.
  const int tourStep = ui.guiTour.currentStep;
  // Steps 164 and 165 count only once their sort mode is in effect, 1 and 2 respectively; step 166
  // needs no particular mode. Otherwise the frame is recorded as plain "library".
  const bool ownTourStep =
      ui.guiTour.active && ((tourStep == 164 && ui.libraryPage.librarySortMode == 1) ||
                            (tourStep == 165 && ui.libraryPage.librarySortMode == 2) || tourStep == 166);
  ui.recordGuiTourSurface(ownTourStep ? GuiTour::stepSlug(tourStep) : "library");

  // 2. The folder's own message line.
  if (!ui.libraryPage.libraryError.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, UITheme::colorFromU32(opaque(SemanticColor::Warning)));
    ImGui::TextUnformatted(UI::tr(ui.libraryPage.libraryError.c_str()));
    ImGui::PopStyleColor();
  }
  // Status texts are the toast's, drawn above the menu.

  // 3. Path strip.
  bool havePendingFolder = false;
  fs::path pendingFolder;
  if (ui.beginContentCard("LibraryPathStrip", ImVec2(0, frameH + 34.0f * s), 0,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    const char* browse = UI::tr(UI::Text::Browse);
    const float browseW = ImGui::CalcTextSize(browse).x + 2.0f * style.FramePadding.x;
    // The field takes what the button and the gap leave. The floor of 1 matters because ImGui
    // gives zero and negative widths meanings of their own.
    ImGui::SetNextItemWidth(std::max(1.0f, ImGui::GetContentRegionAvail().x - browseW - 8.0f * s));
    const bool submitted =
        ImGui::InputTextWithHint("##library_path", UI::tr(UI::Text::EnterAFolderPath),
                                 ui.libraryPage.libraryPathInput, sizeof ui.libraryPage.libraryPathInput,
                                 ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    // This asks about the last item drawn, so it has to be read before the Browse button is
    // submitted.
    const bool fieldLostFocus = ImGui::IsItemDeactivated();
    if (ImGui::IsItemFocused() && ui.guiTour.active) ui.tourMarks().focusLabel = "library-path";
    if (submitted) {
      std::string text = ui.libraryPage.libraryPathInput;
      // A leading "~" becomes the home folder. With home "/home/u/", "~/roms" loses the doubled
      // slash and becomes "/home/u/roms". "~user" isn't expanded, and without a home folder the
      // text stays as typed and is treated as a relative path.
      if (text == "~" || text.rfind("~/", 0) == 0) {
        if (const char* home = SDL_GetUserFolder(SDL_FOLDER_HOME)) {
          std::string h = home;
          if (text.size() > 1 && !h.empty() && h.back() == '/') h.pop_back();
          text = h + text.substr(1);
        }
      }
      fs::path target(text);
      // Relative text is resolved against the folder on show, not the process's working directory.
      if (target.is_relative()) target = ui.libraryPage.libraryFolder / target;
      std::error_code ec;
      // The empty test is needed because joining an empty path to the current folder gives that
      // folder again, which would pass as a valid choice.
      if (!text.empty() && fs::is_directory(target, ec) && !ec) {
        havePendingFolder = true;
        pendingFolder = target;
      } else {
        ui.libraryPage.libraryError = UI::Text::PathNotFound;
      }
    }
    // Leaving the field without an accepted folder puts the listed folder's path back. An accepted
    // one needs no reset, as refreshDirectory rewrites the text.
    if (fieldLostFocus && !havePendingFolder) {
      std::snprintf(ui.libraryPage.libraryPathInput, sizeof ui.libraryPage.libraryPathInput, "%s",
                    ui.libraryPage.libraryFolder.string().c_str());
    }
    ImGui::SameLine(0.0f, 8.0f * s);
    if (ui.roleButton(UI::Text::Browse, UITheme::Secondary, ImVec2(browseW, frameH))) {
      AppUI::Action a;
      a.type = AppUI::OpenRomDialog;
      // The dialog request carries the listed folder; the folder itself doesn't change here.
      a.text = ui.libraryPage.libraryFolder.string();
      ui.pushAction(std::move(a));
    }
    ui.endContentCard();
  }

  // 4. A folder chosen in the strip.
  if (havePendingFolder) {
    // Applied before the list is drawn, so this same frame shows the new folder's rows.
    ui.libraryPage.libraryFolder = pendingFolder;
    ui.libraryPage.libraryError.clear();
    ui.refreshDirectory();
    // Reset so that the check at the end of the page reacts just to a folder picked in the list.
    havePendingFolder = false;
  }
  // ImGui adds item spacing above and below the dummy, so two spacings are taken off. At scale 1
  // with a spacing of 4, the dummy is 8 high and the whole gap is 16.
  ImGui::Dummy(ImVec2(0, 16.0f * s - style.ItemSpacing.y * 2.0f));

  // 5. Split.
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // The width is measured once and shared by both panes. For W 1000 at scale 1 the list gets 784,
  // the gap 16 and the detail pane 200.
  const float W = avail.x, H = std::max(1.0f, avail.y);
  bool pendingLaunch = false;
  std::string launchPath;
  if (ui.beginContentCard("LibraryBrowsePane", ImVec2(std::max(1.0f, 0.8f * W - 16.0f * s), H))) {
    // 6. Filter row.
    int fileRows = 0;
    // Files are counted before filtering, so the number describes the folder and doesn't shrink
    // while the user types.
    for (const AppUI::DirEntry& e : ui.libraryPage.libraryEntries) fileRows += e.isDirectory ? 0 : 1;
    char count[64];
    // The translated text serves as the printf format, so a translation has to keep a conversion
    // that fits one int.
    std::snprintf(count, sizeof count, UI::tr(fileRows == 1 ? UI::Text::ROM : UI::Text::ROMs), fileRows);
    const char* sortNames[3] = {UI::Text::Name, "Recently played", UI::Text::System};
    float widest = 0.0f;
    for (const char* n : sortNames) widest = std::max(widest, ImGui::CalcTextSize(UI::tr(n)).x);
    // Sized for the widest of the three names plus the arrow button, so the row doesn't shift when
    // the choice changes.
    const float comboW = widest + 2.0f * style.FramePadding.x + frameH;
    const char* sortLabel = UI::tr(UI::Text::Sort);
    struct {
      ImGuiID id = 0;
      ImGuiWindow* window = nullptr;
      ImGuiID focusScope = 0;
      ImRect rect;
    } filterNav;  // where Up from the list's top row goes
    // Flattened children take part in their parent's keyboard navigation, which lets the arrow
    // keys pass between this row and the list.
    if (ImGui::BeginChild("LibraryFilterRow", ImVec2(0, frameH), ImGuiChildFlags_NavFlattened,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
      // Four items on one line leave three gaps: one is counted with the file count, the other two
      // at the end.
      const float filterW = ImGui::GetContentRegionAvail().x -
                            (ImGui::CalcTextSize(count).x + style.ItemSpacing.x) -
                            ImGui::CalcTextSize(sortLabel).x - comboW - 2.0f * style.ItemSpacing.x;
      ImGui::SetNextItemWidth(std::max(1.0f, filterW));
      ImGui::InputTextWithHint("##romfilter", UI::tr(UI::Text::FilterThisFolder),
                               ui.libraryPage.libraryFilter, sizeof ui.libraryPage.libraryFilter);
      // Read right after the field, while it is still the last item and its child window is
      // current. If the row isn't drawn, id stays 0 and the Up handling below has no target.
      filterNav = {ImGui::GetItemID(), ImGui::GetCurrentWindow(), GImGui->CurrentFocusScopeId,
                   GImGui->LastItemData.NavRect};
      ImGui::SameLine();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(sortLabel);
      ImGui::SameLine();
      ImGui::SetNextItemWidth(comboW);
      const int current = ui.libraryPage.librarySortMode <= 2 ? ui.libraryPage.librarySortMode : 0;
      if (ImGui::BeginCombo("##library_sort", UI::tr(sortNames[current]))) {
        for (int i = 0; i < 3; ++i) {
          if (ImGui::Selectable(UI::trLabel(sortNames[i]), i == current) && i != current) {
            ui.libraryPage.librarySortMode = uint8_t(i);
            // The rows are sorted before the list below reads them, so the new order shows in this
            // frame.
            ui.sortLibraryEntries();
          }
        }
        ImGui::EndCombo();
      }
      if (ImGui::IsItemFocused() && ui.guiTour.active) ui.tourMarks().focusLabel = "library-sort";
      ImGui::SameLine();
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
      ImGui::TextUnformatted(count);
      ImGui::PopStyleColor();
    }
    // ImGui wants EndChild whatever BeginChild returned, hence its place outside the if.
    ImGui::EndChild();

    // 7. The list.
    ImGui::Separator();
    if (ImGui::BeginChild("FileList", ImVec2(0, 0), ImGuiChildFlags_NavFlattened)) {
      ImDrawList* list = ImGui::GetWindowDrawList();
      const bool landFocus = ui.pageFocusRequest == 2;
      // Runs parallel to libraryEntries, index for index. The filter and the row text both use
      // these names, while paths are built from the entry's own name.
      std::vector<std::string> displayNames(ui.libraryPage.libraryEntries.size());
      {
        std::vector<std::filesystem::path> files;
        for (const AppUI::DirEntry& e : ui.libraryPage.libraryEntries)
          if (!e.isDirectory) files.push_back(ui.libraryPage.libraryFolder / e.name);
        const std::vector<std::string> fileNames = distinctDisplayNames(files);
        // A second cursor is needed because folders take no slot in fileNames. For folder, file,
        // file the rows read their own name, fileNames[0] and fileNames[1].
        size_t file = 0;
        for (size_t i = 0; i < ui.libraryPage.libraryEntries.size(); ++i)
          displayNames[i] = ui.libraryPage.libraryEntries[i].isDirectory
                                ? ui.libraryPage.libraryEntries[i].name
                                : fileNames[file++];
      }
      // A first pass over the filtered rows, since a row must know while it is drawn whether it is
      // the last. The value -1 means no such row.
      int firstVisible = -1, lastVisible = -1, selectedVisible = -1;
      for (size_t i = 0; i < ui.libraryPage.libraryEntries.size(); ++i) {
        const AppUI::DirEntry& e = ui.libraryPage.libraryEntries[i];
        if (!textContainsInsensitive(displayNames[i], ui.libraryPage.libraryFilter)) continue;
        if (firstVisible < 0) firstVisible = int(i);
        lastVisible = int(i);
        if (selectedVisible < 0 && !ui.libraryPage.librarySelectedPath.empty() &&
            (ui.libraryPage.libraryFolder / e.name).string() == ui.libraryPage.librarySelectedPath) {
          selectedVisible = int(i);
        }
      }
      // Landing prefers the selected row; if the filter hides it or nothing is selected, the first
      // visible row is taken.
      const int focusRow = selectedVisible >= 0 ? selectedVisible : firstVisible;
      if (landFocus) {
        // The request is used up here even when there is no row to focus, so it can't take the
        // focus again on a later frame.
        ui.pageFocusRequest = 0;
        ui.pageFocusServed = 2;
      }

      // Up and Down from the list's rows stay on the page. The drawer's rows
      // sit beside the list, and the navigation's vertical bias would pick
      // one whose band overlaps the row over the filter field above the top
      // row, or over nothing below the last one.
      auto keepVerticalMoveOnPage = [&filterNav](bool top, bool bottom) {
        ImGuiContext& g = *GImGui;
        // Tab is a move down too: it must leave the list for the next control.
        if (!ImGui::IsItemFocused() || !g.NavMoveScoringItems ||
            (g.NavMoveFlags & (ImGuiNavMoveFlags_IsPageMove | ImGuiNavMoveFlags_IsTabbing)))
          return;
        // A lone row is both top and bottom, so both directions are caught. Sideways moves are
        // left to ImGui.
        if (!(top && g.NavMoveDir == ImGuiDir_Up) && !(bottom && g.NavMoveDir == ImGuiDir_Down)) return;
        // With the request canceled, Down on the last row leaves the focus where it is.
        ImGui::NavMoveRequestCancel();
        if (g.NavMoveDir == ImGuiDir_Up && filterNav.id) {
          // The move's result, as the navigation applies one: focused, not
          // editing, so Down comes back to the list.
          ImGui::SetNavWindow(filterNav.window);
          // Navigation rectangles are kept relative to their window, while the saved one is in
          // screen coordinates.
          ImGui::SetNavID(filterNav.id, ImGuiNavLayer_Main, filterNav.focusScope,
                          ImGui::WindowRectAbsToRel(filterNav.window, filterNav.rect));
          ImGui::SetNavCursorVisible(true);
        }
      };
      // At the root there is no parent row, and the first entry becomes the top of the list.
      const bool atRoot = ui.libraryPage.libraryFolder == ui.libraryPage.libraryFolder.root_path() ||
                          !ui.libraryPage.libraryFolder.has_relative_path();
      if (!atRoot) {
        const bool clicked = ImGui::Selectable("..###library_parent", false,
                                               ImGuiSelectableFlags_AllowDoubleClick, ImVec2(0, 40.0f * s));
        // With no visible entries, the parent row is what can take the landing focus.
        if (landFocus && focusRow < 0) ImGui::FocusItem();
        // The parent row is the top one whenever it is drawn, and the bottom one just when the
        // filter leaves no entries.
        keepVerticalMoveOnPage(true, lastVisible < 0);
        if (ImGui::IsItemFocused() && ui.guiTour.active) ui.tourMarks().focusLabel = "library-parent";
        // One click does not leave the folder; it takes a double click or an activation key.
        if ((clicked && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) || activationKeyOnLastItem()) {
          havePendingFolder = true;
          pendingFolder = ui.libraryPage.libraryFolder.parent_path();
        }
      }

      int visible = 0;
      const float rowH = 40.0f * s;
      for (size_t i = 0; i < ui.libraryPage.libraryEntries.size(); ++i) {
        const AppUI::DirEntry& e = ui.libraryPage.libraryEntries[i];
        // The same test as in the first pass, so firstVisible and lastVisible match what is drawn.
        // Skipping happens before PushID, which keeps the ID stack balanced.
        if (!textContainsInsensitive(displayNames[i], ui.libraryPage.libraryFilter)) continue;
        const std::string full = (ui.libraryPage.libraryFolder / e.name).string();
        // The row's identity is its whole path: a string identifier would
        // restart its hash at a "###" inside a file name, and two such files
        // would share one row identity (focus and Tab would skip between them).
        ImGui::PushID(int(ImHashData(full.data(), full.size())));
        const bool selected = full == ui.libraryPage.librarySelectedPath;
        const float rowW = std::max(1.0f, ImGui::GetContentRegionAvail().x);
        // Invisible buttons are left out of keyboard navigation unless this flag is set. The
        // button supplies the hit area and focus; the look is painted over it through the draw
        // list.
        const bool pressed =
            ImGui::InvisibleButton("##library_file_row", ImVec2(rowW, rowH), ImGuiButtonFlags_EnableNav);
        // Focus without activation: landing must not select or open the row.
        if (landFocus && int(i) == focusRow) ImGui::FocusItem();
        // The highlight follows the visible navigation cursor, while the tour label below needs
        // the focus alone.
        const bool focused = ImGui::IsItemFocused() && GImGui->NavCursorVisible;
        const bool navFocused = ImGui::IsItemFocused();
        // Below the root the ".." row lies above the first entry, so Up from that entry must stay
        // an ordinary move.
        keepVerticalMoveOnPage(int(i) == firstVisible && atRoot, int(i) == lastVisible);
        const bool hovered = ImGui::IsItemHovered();
        // The second press is tested separately because the button itself reports on mouse
        // release.
        const bool doubleClicked = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
        const bool key = activationKeyOnLastItem();
        if (navFocused && ui.guiTour.active)
          ui.tourMarks().focusLabel = "library-row-" + std::to_string(visible);
        const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
        if (selected || focused || hovered) {
          // Selection outranks focus and focus outranks hover: a row that is both selected and
          // focused is filled with alpha 30, not 22.
          list->AddRectFilled(mn, mx, withAlpha(SemanticColor::Accent, selected ? 30 : focused ? 22 : 14), s);
        }
        if (focused) {
          list->AddRect(mn, mx, withAlpha(SemanticColor::AccentSoft, 234), 3.0f * s, 0, 1.4f * s);
        }
        if (selected) {
          list->AddRectFilled(mn, ImVec2(mn.x + 2.0f * s, mx.y), opaque(SemanticColor::Accent));
        }
        const float icon = 18.0f * s;
        const ImVec2 iconAt(mn.x + 12.0f * s, mn.y + (rowH - icon) * 0.5f);
        if (e.isDirectory) {
          drawFolderGlyph(list, iconAt, icon, s,
                          opaque(selected ? SemanticColor::Accent : SemanticColor::Warning));
        } else {
          drawCartridgeGlyph(list, iconAt, icon, s,
                             opaque(selected ? SemanticColor::Accent : SemanticColor::Text));
        }
        const std::string secondary =
            e.isDirectory ? std::string(UI::tr(UI::Text::Folder)) : formatFileSize(e.size);
        const ImVec2 secSize = ImGui::CalcTextSize(secondary.c_str());
        const float fontH = ImGui::GetFontSize();
        const float textY = mn.y + (rowH - fontH) * 0.5f;
        const float secX = mx.x - 12.0f * s - secSize.x;
        list->AddText(ImVec2(secX, textY), opaque(SemanticColor::TextMuted), secondary.c_str());
        const float nameX = mn.x + 40.0f * s;
        // The name ends 24 scaled pixels before the right-hand text. In a row 300 wide at scale 1
        // with a 50 wide size text, secX is 238 and the name stops at 214. The max keeps the limit
        // from falling left of the name's start.
        const float nameMax = std::max(nameX, secX - 24.0f * s);
        ImGui::PushStyleColor(ImGuiCol_Text, UITheme::colorFromU32(opaque(selected ? SemanticColor::Accent
                                                                                   : SemanticColor::Text)));
        ImGui::RenderTextEllipsis(list, ImVec2(nameX, textY), ImVec2(nameMax, textY + fontH), nameMax,
                                  displayNames[i].c_str(), nullptr, nullptr);
        ImGui::PopStyleColor();

        // A single click selects; a double click or a key selects and opens as well.
        if (pressed || doubleClicked || key) {
          ui.libraryPage.librarySelectedPath = full;
          ui.libraryPage.librarySelectedIsDirectory = e.isDirectory;
        }
        if (doubleClicked || key) {
          if (e.isDirectory) {
            havePendingFolder = true;
            pendingFolder = ui.libraryPage.libraryFolder / e.name;
          } else {
            pendingLaunch = true;
            launchPath = full;
          }
        }
        ImGui::PopID();
        ++visible;
      }

      ImGui::PushTextWrapPos(0.0f);
      // There are three cases: no rows without a filter, no rows because of the filter, and a
      // folder holding just subfolders, where the help follows the folder rows.
      if (visible == 0 && ui.libraryPage.libraryFilter[0] == '\0') {
        ui.recordGuiTourSurface("library-empty");
        UI::textWrapped(UI::tr(UI::Text::EmptyROMFolderHelp));
      } else if (visible == 0) {
        ui.recordGuiTourSurface("library-filter-empty");
        UI::textWrapped(UI::tr(UI::Text::ClearROMFilterHelp));
      } else if (ui.libraryPage.libraryFilter[0] == '\0' && fileRows == 0) {
        ui.recordGuiTourSurface("library-empty");
        UI::textWrapped(UI::tr(UI::Text::EmptyROMFolderHelp));
      }
      ImGui::PopTextWrapPos();

      // 8. Tour scroll.
      if (ui.guiTour.active) {
        GuiTour::observeCaptureWindow(ui.guiTour, true);
        GuiTour::applyStepScroll(ui.guiTour);
        // The navigation step's edge cases (the two names with "###") sort
        // last: its capture shows the list's end. The keyboard tour walks
        // the list from its top.
        if (tourStep == 166 && !ui.guiTour.keyboardTour && ui.guiTour.stepScrollFraction < 0.0f)
          ImGui::SetScrollY(ImGui::GetScrollMaxY());
      }
    }
    ImGui::EndChild();
    ui.endContentCard();
  }

  // 8. What the list asked for. The menu stays until the game runs: the
  // load closes it, and a file that fails keeps the page with its reason.
  if (pendingLaunch) {
    // A launch takes precedence over a folder change. The page's old message is cleared first, so
    // a new failure isn't confused with it.
    ui.libraryPage.libraryError.clear();
    AppUI::Action a;
    a.type = AppUI::OpenMedia;
    a.text = launchPath;
    ui.pushAction(std::move(a));
  } else if (havePendingFolder) {
    // The list has already been drawn, so the new rows appear on the next frame. The rescan also
    // clears the selection, so the detail pane below gets an empty path at once.
    ui.libraryPage.libraryFolder = pendingFolder;
    ui.libraryPage.libraryError.clear();
    ui.refreshDirectory();
  }

  // 9. Detail pane.
  ImGui::SameLine(0.0f, 16.0f * s);
  UI::Pages::drawLibraryDetailPane(ui, ui.libraryPage.librarySelectedPath,
                                   ui.libraryPage.librarySelectedIsDirectory, ImVec2(0.2f * W, H));
}
