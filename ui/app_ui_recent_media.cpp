// The recently launched media (recent_roms.txt, newest first, at most 15)
// and the setters that follow each open: the current title and the
// Library's folder and selection.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <iomanip>
#include <optional>
#include <sstream>
#include <system_error>

#include "config/config_dir.h"
#include "config/user_file.h"
#include "media/rom_path.h"
#include "ui/app_ui.h"
#include "ui/gui_tour_driver.h"

namespace {

std::string canonicalUnlessEmpty(const std::string& path) {
  return path.empty() ? path : AppUI::canonicalRecentRomPath(path);
}

// The media with its paths in the list's canonical form.
SessionMedia canonicalMedia(const SessionMedia& media) {
  SessionMedia m = media;
  m.path = AppUI::canonicalRecentRomPath(media.path);
  m.secondPath = canonicalUnlessEmpty(media.secondPath);
  m.biosFolder = canonicalUnlessEmpty(media.biosFolder);
  return m;
}

// One line of the file; false for anything the format does not allow.
bool parseRecentLine(const std::string& line, AppUI::RecentRom& e) {
  std::istringstream in(line);
  int flag = 0;
  in >> std::quoted(e.path) >> std::quoted(e.autoStatePath) >> e.sessionType >> std::quoted(e.secondPath) >>
      e.ramCartKiB >> flag >> std::quoted(e.biosFolder);
  if (in.fail()) return false;
  in >> std::ws;
  if (!in.eof()) return false;
  if (e.ramCartKiB != 0 && e.ramCartKiB != 128 && e.ramCartKiB != 256 && e.ramCartKiB != 512) return false;
  if (flag != 0 && flag != 1) return false;
  if (e.sessionType < 0 || e.sessionType > 2) return false;
  e.attach32XOnCd = flag == 1;
  return true;
}

std::string fileNameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

AppUI::RecentRom newEntry(const SessionMedia& media) {
  AppUI::RecentRom entry;
  static_cast<SessionMedia&>(entry) = media;
  entry.title = fileNameOf(media.path);
  return entry;
}

// The newest entry goes first; the list keeps its length limit.
void pushFront(std::vector<AppUI::RecentRom>& list, AppUI::RecentRom entry) {
  list.insert(list.begin(), std::move(entry));
  if (list.size() > UI::kMaxRecentRoms) list.resize(UI::kMaxRecentRoms);
}

std::vector<AppUI::RecentRom>::iterator findSession(std::vector<AppUI::RecentRom>& list,
                                                    const SessionMedia& m) {
  return std::find_if(list.begin(), list.end(),
                      [&](const AppUI::RecentRom& r) { return static_cast<const SessionMedia&>(r) == m; });
}

// The file's text as a list: at most fifteen lines are read, a session
// listed twice keeps its first line. `malformed`: a line the format does
// not allow was skipped; `more`: lines follow the fifteenth.
std::vector<AppUI::RecentRom> parseRecentList(std::string text, bool& malformed, bool& more) {
  std::vector<AppUI::RecentRom> list;
  malformed = false;
  std::istringstream file(std::move(text));
  std::string line;
  for (size_t read = 0; read < UI::kMaxRecentRoms && std::getline(file, line); ++read) {
    if (line.empty()) {
      continue;
    }
    AppUI::RecentRom e;
    if (!parseRecentLine(line, e)) {
      malformed = true;
      continue;
    }
    static_cast<SessionMedia&>(e) = canonicalMedia(e);
    if (findSession(list, e) != list.end()) {
      continue;
    }
    e.title = fileNameOf(e.path);
    list.push_back(std::move(e));
  }
  more = file.peek() != std::char_traits<char>::eof();
  return list;
}

// This run's changes over `list` (the file's entries), in the order they
// were made: what they do not name stays as the file has it. A launch of a
// session the file no longer lists brings back the program's own entry.
void applyChanges(std::vector<AppUI::RecentRom>& list, const std::vector<AppUI::RecentChange>& changes,
                  std::vector<AppUI::RecentRom>& own) {
  for (const AppUI::RecentChange& c : changes) {
    auto found = findSession(list, c.media);
    if (c.launch) {
      AppUI::RecentRom entry;
      if (found != list.end()) {
        entry = std::move(*found);
        list.erase(found);
      } else if (const auto mine = findSession(own, c.media); mine != own.end()) {
        entry = *mine;
      } else {
        entry = newEntry(c.media);
      }
      pushFront(list, std::move(entry));
      continue;
    }
    if (found == list.end()) {
      pushFront(list, newEntry(c.media));
      found = list.begin();
    }
    found->autoStatePath = c.autoStatePath;
  }
}

// `merged` replaces `own`; an entry whose state path is unchanged keeps
// what the interface had worked out for it. True when the list differs
// from `own` by more than that.
bool adoptMerged(std::vector<AppUI::RecentRom>& own, std::vector<AppUI::RecentRom> merged) {
  bool differs = merged.size() != own.size();
  for (size_t i = 0; i < merged.size(); ++i) {
    AppUI::RecentRom& e = merged[i];
    if (i < own.size() && (static_cast<const SessionMedia&>(own[i]) != static_cast<const SessionMedia&>(e) ||
                           own[i].autoStatePath != e.autoStatePath))
      differs = true;
    const auto mine = findSession(own, e);
    if (mine != own.end() && mine->autoStatePath == e.autoStatePath) {
      e.title = mine->title;
      e.previewState = mine->previewState;
      e.autoStateUpdatedText = mine->autoStateUpdatedText;
    } else {
      e.previewState = -1;
      e.autoStateUpdatedText.clear();
    }
  }
  own = std::move(merged);
  return differs;
}

}  // namespace

std::string AppUI::canonicalRecentRomPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  return ec ? path : canonical.string();
}

std::string AppUI::formatRecentStateUpdatedText(const std::filesystem::path& path) {
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(path, ec);
  if (ec) {
    return {};
  }
  const std::time_t t =
      std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          std::chrono::file_clock::to_sys(written)));
  std::tm local{};
  if (!localtime_r(&t, &local)) {
    return {};
  }
  char buffer[32];
  const size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &local);
  return std::string(buffer, n);
}

std::filesystem::path AppUI::recentRomsFile() const {
  return (recentMedia.recentRomsFolder.empty() ? getConfigDir() : recentMedia.recentRomsFolder) /
         "recent_roms.txt";
}

void AppUI::loadRecentRoms() {
  recentMedia.recentRoms.clear();
  recentMedia.unsavedChanges.clear();
  const std::filesystem::path path = recentRomsFile();
  recentMedia.fileIdentity = UserFile::FileIdentity::of(path);
  std::string text;
  const UserFile::ReadStatus status = UserFile::readRegularFile(path, UI::kMaxRecentRomsFileBytes, text);
  if (status != UserFile::ReadStatus::Ok) {
    // A list that cannot be read goes aside rather than being written over
    // by the next launch.
    const UserFile::SetAside aside = UserFile::setAsideUnreadable(path, status, UI::kMaxRecentRomsFileBytes);
    if (!aside.text.empty())
      UserFile::tellOnce("Recent list " + aside.text + (aside.kept ? "" : ": not read"));
    recentMedia.recentPreviewsStale = true;
    return;
  }
  bool malformed = false, more = false;
  recentMedia.recentRoms = parseRecentList(std::move(text), malformed, more);
  // Lines past the fifteenth go when the list is written back.
  if (more) {
    saveRecentRoms();
  }
  recentMedia.recentPreviewsStale = true;
}

// Another program on the same folder writes the list too: the file is read
// again and this run's unsaved changes are applied over it, so the entries
// and Auto states the other wrote stay. A file that cannot be read (it goes
// aside, as at start-up) or has a line the format does not allow is
// written over with this program's own list, as it always was.
//
// Through the user-file writer: a failed write keeps the old list, and with
// it every entry's Auto-state link; a link to the list stays a link. A
// failure is said once, and the changes wait for the next write.
void AppUI::saveRecentRoms() {
  // A tour step showing sample recents holds the player's list: that is the
  // one the file keeps.
  std::vector<RecentRom>* held = tourDriver_ ? tourDriver_->heldRecents() : nullptr;
  std::vector<RecentRom>& own = held ? *held : recentMedia.recentRoms;
  const std::filesystem::path path = recentRomsFile();
  std::optional<std::vector<RecentRom>> merged;
  std::string text;
  const UserFile::ReadStatus status = UserFile::readRegularFile(path, UI::kMaxRecentRomsFileBytes, text);
  if (status == UserFile::ReadStatus::Ok) {
    bool malformed = false, more = false;
    std::vector<RecentRom> onDisk = parseRecentList(std::move(text), malformed, more);
    if (!malformed) merged = std::move(onDisk);
  } else {
    const UserFile::SetAside aside = UserFile::setAsideUnreadable(path, status, UI::kMaxRecentRomsFileBytes);
    if (aside.text.empty()) {
      merged.emplace();  // no list yet, or removed since
    } else {
      UserFile::tellOnce("Recent list " + aside.text + (aside.kept ? "" : ": not read"));
    }
  }
  if (merged) applyChanges(*merged, recentMedia.unsavedChanges, own);
  std::ostringstream out;
  for (const RecentRom& e : merged ? *merged : own) {
    out << std::quoted(e.path) << ' ' << std::quoted(e.autoStatePath) << ' ' << e.sessionType << ' '
        << std::quoted(e.secondPath) << ' ' << e.ramCartKiB << ' ' << (e.attach32XOnCd ? 1 : 0) << ' '
        << std::quoted(e.biosFolder) << '\n';
  }
  std::string error;
  if (!UserFile::writeAtomically(path, out.str(), &error)) {
    UserFile::tellOnce("Recent list cannot be saved: " + error);
    return;
  }
  recentMedia.unsavedChanges.clear();
  recentMedia.fileIdentity = UserFile::FileIdentity::of(path);
  // The list shown is the one written, the other program's entries with it.
  if (merged && adoptMerged(own, std::move(*merged)) && !held) recentMedia.recentPreviewsStale = true;
}

void AppUI::followRecentRomsFile() {
  // A tour step's sample list stays as the tour shows it.
  if (tourDriver_ && tourDriver_->heldRecents()) return;
  const int frame = ImGui::GetFrameCount();
  const double now = ImGui::GetTime();
  const bool cameIntoView = frame != recentMedia.homeFrame + 1;
  recentMedia.homeFrame = frame;
  if (!cameIntoView && now < recentMedia.nextFileLook) return;
  recentMedia.nextFileLook = now + 1.0;
  const std::filesystem::path path = recentRomsFile();
  const std::optional<UserFile::FileIdentity> identity = UserFile::FileIdentity::of(path);
  // Gone since: the list shown stays until this program writes one.
  if (!identity || identity == recentMedia.fileIdentity) return;
  // Changes not yet written go over the file as any write puts them.
  if (!recentMedia.unsavedChanges.empty()) {
    saveRecentRoms();
    if (recentMedia.unsavedChanges.empty()) return;
  }
  recentMedia.fileIdentity = identity;
  std::string text;
  if (UserFile::readRegularFile(path, UI::kMaxRecentRomsFileBytes, text) != UserFile::ReadStatus::Ok) return;
  bool malformed = false, more = false;
  std::vector<RecentRom> onDisk = parseRecentList(std::move(text), malformed, more);
  if (malformed) return;
  adoptMerged(recentMedia.recentRoms, std::move(onDisk));
  // An Auto state rewritten under the same name shows its new picture.
  recentMedia.recentPreviewsStale = true;
}

void AppUI::addRecentRom(const SessionMedia& media) {
  const SessionMedia m = canonicalMedia(media);
  auto addTo = [&](std::vector<RecentRom>& list) {
    RecentRom entry;
    const auto found = std::find_if(list.begin(), list.end(), [&](const RecentRom& r) {
      return static_cast<const SessionMedia&>(r) == m;
    });
    if (found != list.end()) {
      entry = std::move(*found);
      list.erase(found);
    } else {
      entry = newEntry(m);
    }
    pushFront(list, std::move(entry));
  };
  addTo(recentMedia.recentRoms);
  // The player's list a tour step holds is the one saved and given back.
  if (std::vector<RecentRom>* held = tourDriver_ ? tourDriver_->heldRecents() : nullptr) addTo(*held);
  recentMedia.unsavedChanges.push_back({m, true, {}});
  recentMedia.recentPreviewsStale = true;
  saveRecentRoms();
  if (libraryPage.librarySortMode == 1) {
    sortLibraryEntries();
  }
}

void AppUI::setRecentRomAutoState(const SessionMedia& media, const std::string& autoStatePath) {
  if (media.path.empty()) {
    return;
  }
  const SessionMedia m = canonicalMedia(media);
  auto found = std::find_if(recentMedia.recentRoms.begin(), recentMedia.recentRoms.end(),
                            [&](const RecentRom& r) { return static_cast<const SessionMedia&>(r) == m; });
  if (found == recentMedia.recentRoms.end()) {
    pushFront(recentMedia.recentRoms, newEntry(m));
    found = recentMedia.recentRoms.begin();
  }
  found->previewState = 0;
  found->autoStatePath = autoStatePath;
  found->autoStateUpdatedText = formatRecentStateUpdatedText(autoStatePath);
  // A list a tour step holds does not take the state: it is saved as it is.
  if (!tourDriver_ || !tourDriver_->heldRecents())
    recentMedia.unsavedChanges.push_back({m, false, autoStatePath});
  invalidateSaveStateMedia();
  saveRecentRoms();
}

AppUI::Action AppUI::recentPlayAction(const RecentRom& entry) {
  Action action;
  action.type = LaunchRecent;
  action.text = entry.path;
  action.text3 = entry.secondPath;
  action.text4 = entry.biosFolder;
  action.value = -1;
  action.value2 = entry.sessionType;
  action.value3 = entry.ramCartKiB;
  action.flag2 = entry.attach32XOnCd;
  return action;
}

void AppUI::setCurrentRomPath(const std::string& path) {
  confirmations.overwriteModalOpen = false;
  confirmations.sessionLeaveModalOpen = false;
  confirmations.overwriteClosesMenu = false;
  currentRomTitle = std::filesystem::path(path).stem().string();
  selectLibraryFile(path, false);
}

void AppUI::selectLibraryFile(const std::filesystem::path& path, bool clearFilter) {
  if (!path.has_parent_path()) {
    return;
  }
  libraryPage.libraryFolder = path.parent_path();
  if (clearFilter) {
    libraryPage.libraryFilter[0] = '\0';
  }
  libraryPage.libraryError.clear();
  refreshDirectory();
  libraryPage.librarySelectedPath = (libraryPage.libraryFolder / path.filename()).string();
  libraryPage.librarySelectedIsDirectory = false;
}
