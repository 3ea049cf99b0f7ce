#include "addons/mcd/mcd_disc_archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "addons/mcd/mcd_disc.h"
#include "config/config_dir.h"
#include "config/run_folder.h"
#include "config/user_file.h"
#include "media/rom_path.h"
#include "media/seven_zip_archive.h"
#include "media/sha1.h"
#include "media/zip_reader.h"

namespace fs = std::filesystem;

namespace mcd_disc_archive {

namespace {

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string lowerBaseName(const std::string& name) {
  std::string text = name;
  for (char& c : text)
    if (c == '\\') c = '/';
  const size_t slash = text.rfind('/');
  if (slash != std::string::npos) text.erase(0, slash + 1);
  for (char& c : text) c = lowerAscii(c);
  return text;
}

bool isDirectoryName(const std::string& name) {
  return !name.empty() && name.back() == '/';
}

bool isCueName(const std::string& name) {
  return RomPath::lowerExtension(fs::path(name)) == ".cue";
}

// Entry names in archive order (directories as empty names) and the FILE
// names of every cue sheet among them.
bool listZipForCartTest(const std::string& path, std::vector<std::string>& names,
                        std::set<std::string>& refs) {
  ZipFile archive;
  std::string error;
  if (!archive.open(path, error)) return false;
  int cueSheets = 0;
  for (const ZipEntryInfo& entry : archive.entries()) {
    names.push_back(isDirectoryName(entry.name) ? std::string() : entry.name);
    if (isDirectoryName(entry.name) || !isCueName(entry.name)) continue;
    if (entry.uncompressedSize > kMaxCueSheetBytes || ++cueSheets > kMaxCueSheets) continue;
    std::vector<uint8_t> sheet;
    if (archive.extractToMemory(entry, sheet, size_t(kMaxCueSheetBytes))) collectCueFileRefs(sheet, refs);
  }
  return true;
}

bool list7zForCartTest(const std::string& path, std::vector<std::string>& names,
                       std::set<std::string>& refs) {
  SevenZipArchive archive;
  if (!archive.open(path)) return false;
  int cueSheets = 0;
  for (uint32_t i = 0; i < archive.entryCount(); ++i) {
    if (archive.isDirectory(i)) {
      names.emplace_back();
      continue;
    }
    names.push_back(archive.entryName(i));
    if (!isCueName(names.back()) || archive.entrySize(i) > kMaxCueSheetBytes || ++cueSheets > kMaxCueSheets)
      continue;
    std::vector<uint8_t> sheet;
    if (archive.extractToMemory(i, sheet, size_t(kMaxCueSheetBytes))) collectCueFileRefs(sheet, refs);
  }
  return true;
}

bool cancelled(McdDiscArchiveCancel cancel) {
  return cancel && cancel->load(std::memory_order_relaxed);
}

// progress(done + written of this entry, total) and the cancel check, or
// nothing when there is neither.
std::function<bool(uint64_t)> entryProgress(const McdDiscArchiveProgress& progress, uint64_t done,
                                            uint64_t total, McdDiscArchiveCancel cancel) {
  if (!progress && !cancel) return {};
  return [&progress, done, total, cancel](uint64_t written) {
    if (progress) progress(done + written, total);
    return !cancelled(cancel);
  };
}

// A member to extract: its name, size and index in the archive, and where
// it goes in the staging folder.
struct ArchiveMember {
  std::string name;
  uint64_t size = 0;
  uint64_t index = 0;
  fs::path destination;
};

uint64_t sizeOfMembers(const std::vector<ArchiveMember>& members) {
  uint64_t total = 0;
  for (const ArchiveMember& member : members) total += member.size;
  return total;
}

// What the archive's directory claims must fit in the cache folder's free
// space before a byte is written: a small archive can claim gigabytes of
// zeros, and writing them would take minutes only to fail at the end.
bool roomForMembers(const fs::path& archivePath, const fs::path& folder,
                    const std::vector<ArchiveMember>& members, std::string& error) {
  std::error_code ec;
  fs::space_info space = fs::space(folder, ec);
  if (ec) space.available = UINT64_MAX;  // nothing known: the writes will tell
  // A test's stand-in replaces the reading, so the result does not depend
  // on the machine's disk.
  if (mcdDiscArchiveTestHooks().freeBytes != UINT64_MAX)
    space.available = mcdDiscArchiveTestHooks().freeBytes;
  const uint64_t total = sizeOfMembers(members);
  if (total <= space.available) return true;
  const auto largest =
      std::max_element(members.begin(), members.end(),
                       [](const ArchiveMember& a, const ArchiveMember& b) { return a.size < b.size; });
  error = "disc archive " + archivePath.string() + " unpacks to " + std::to_string(total) +
          " bytes (its largest member '" + UserFile::printable(largest->name) + "' is " +
          std::to_string(largest->size) + " bytes), more than the " + std::to_string(space.available) +
          " bytes free in " + folder.parent_path().string();
  return false;
}

// Every member through `write` (false: it failed), in order, with the
// progress over their total and the cancel checked after each; false with
// `error` set at the first that fails or a cancel.
using MemberWriter = std::function<bool(const ArchiveMember& member, const ByteProgress& progress)>;
bool extractMembers(const fs::path& archivePath, const std::vector<ArchiveMember>& members,
                    const McdDiscArchiveProgress& progress, McdDiscArchiveCancel cancel, std::string& error,
                    const MemberWriter& write) {
  const uint64_t total = sizeOfMembers(members);
  if (progress) progress(0, total);
  uint64_t done = 0;
  for (const ArchiveMember& member : members) {
    const bool written = write(member, entryProgress(progress, done, total, cancel));
    if (cancelled(cancel)) {
      error = kCancelledError;
      return false;
    }
    if (!written) {
      error = "could not extract '" + member.name + "' from " + archivePath.string();
      return false;
    }
    done += member.size;
    if (progress) progress(done, total);
  }
  return true;
}

// A regular file whose lower-cased extension matches, following a link to
// one; never throws.
bool isRegularWithExtension(const fs::directory_entry& entry, const std::string& extension) {
  std::error_code ec;
  return entry.is_regular_file(ec) && RomPath::lowerExtension(entry.path()) == extension;
}

}  // namespace

McdDiscArchiveTestHooks& mcdDiscArchiveTestHooks() {
  static McdDiscArchiveTestHooks hooks;
  return hooks;
}

bool anyArchiveEntry(const std::string& path, bool (*test)(const std::string& name)) {
  try {
    if (RomPath::lowerExtension(fs::path(path)) == ".7z") {
      SevenZipArchive archive;
      if (!archive.open(path)) return false;
      for (uint32_t i = 0; i < archive.entryCount(); ++i) {
        if (!archive.isDirectory(i) && test(archive.entryName(i))) return true;
      }
      return false;
    }
    std::vector<std::string> names;
    if (!zipListEntryNamesFromFile(path, names)) return false;
    for (const std::string& name : names) {
      if (!isDirectoryName(name) && test(name)) return true;
    }
  } catch (const std::exception&) {
    // A listing too large for memory is an unreadable archive: no answer.
  }
  return false;
}

bool readWholeFile(const fs::path& path, std::vector<uint8_t>& bytes) {
  try {
    return UserFile::readRegularFile(path, kMaxZipArchiveBytes, bytes) == UserFile::ReadStatus::Ok;
  } catch (const std::exception&) {
    bytes.clear();
    return false;
  }
}

void collectCueFileRefs(const std::vector<uint8_t>& bytes, std::set<std::string>& names) {
  const std::string text(bytes.begin(), bytes.end());
  size_t lineStart = 0;
  while (lineStart < text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    const std::string line = text.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;

    size_t at = line.find_first_not_of(" \t\r\n");
    if (at == std::string::npos) continue;
    const size_t wordEnd = std::min(line.find_first_of(" \t", at), line.size());
    std::string keyword = line.substr(at, wordEnd - at);
    for (char& c : keyword) c = lowerAscii(c);
    if (keyword != "file") continue;
    at = line.find_first_not_of(" \t", wordEnd);
    if (at == std::string::npos) continue;

    std::string reference;
    if (line[at] == '"') {
      const size_t close = line.find('"', at + 1);
      if (close == std::string::npos) continue;
      reference = line.substr(at + 1, close - at - 1);
    } else {
      // A bare name keeps a carriage return that ends its line.
      const size_t end = std::min(line.find_first_of(" \t", at), line.size());
      reference = line.substr(at, end - at);
    }
    if (reference.empty()) continue;
    names.insert(lowerBaseName(reference));
  }
}

bool sanitizeEntryPath(const std::string& entryName, fs::path& relative) {
  std::string name = entryName;
  for (char& c : name)
    if (c == '\\') c = '/';
  if (!name.empty() && name.front() == '/') return false;
  fs::path result;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string component = name.substr(start, end - start);
    start = end + 1;
    if (component == ".." || component.find(':') != std::string::npos) return false;
    if (component.empty() || component == ".") continue;
    result /= component;
  }
  if (result.empty()) return false;
  relative = result;
  return true;
}

bool destPathStaysWithin(const fs::path& folder, const fs::path& relative, fs::path& destination) {
  destination = (folder / relative).lexically_normal();
  const fs::path base = folder.lexically_normal();
  auto at = destination.begin();
  for (const fs::path& component : base) {
    // "a/b/" normalises to "a/b/" whose last component is empty.
    if (component.empty()) break;
    if (at == destination.end() || *at != component) return false;
    ++at;
  }
  return true;
}

std::vector<fs::path> findByExtension(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> found;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  // An iteration error ends the search quietly with what was found so far.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (isRegularWithExtension(*it, extension)) found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool extractZipTo(const fs::path& archivePath, const fs::path& folder, std::string& error,
                  const McdDiscArchiveProgress& progress, McdDiscArchiveCancel cancel) {
  ZipFile archive;
  std::string why;
  bool opened = false;
  try {
    opened = archive.open(archivePath, why);
  } catch (const std::exception&) {
    why = "its central directory does not fit in memory";
  }
  if (!opened) {
    error = "malformed zip disc archive: " + archivePath.string() + " (" + why + ")";
    return false;
  }

  std::vector<ArchiveMember> members;
  fs::path relative;
  fs::path destination;
  const std::vector<ZipEntryInfo>& entries = archive.entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const ZipEntryInfo& entry = entries[i];
    // Unsafe names are left out without a word; the rest of the disc may be whole.
    if (isDirectoryName(entry.name) || !sanitizeEntryPath(entry.name, relative) ||
        !destPathStaysWithin(folder, relative, destination))
      continue;
    members.push_back({entry.name, entry.uncompressedSize, i, destination});
  }
  if (!roomForMembers(archivePath, folder, members, error)) return false;
  return extractMembers(archivePath, members, progress, cancel, error,
                        [&](const ArchiveMember& member, const ByteProgress& written) {
                          try {
                            return archive.extractToFile(entries[member.index], member.destination, written);
                          } catch (const std::exception&) {
                            return false;
                          }
                        });
}

// Entries go in archive order: the reader decodes a solid folder front to
// back and reopens the archive to go backwards, so any other order would
// decode a solid folder once per entry behind it.
bool extract7zTo(const fs::path& archivePath, const fs::path& folder, std::string& error,
                 const McdDiscArchiveProgress& progress, McdDiscArchiveCancel cancel) {
  SevenZipArchive archive;
  if (!archive.open(archivePath.string())) {
    error = "malformed 7z disc archive: " + archivePath.string();
    return false;
  }
  std::vector<ArchiveMember> members;
  fs::path relative;
  fs::path destination;
  for (uint32_t i = 0; i < archive.entryCount(); ++i) {
    if (archive.isDirectory(i) || !sanitizeEntryPath(archive.entryName(i), relative) ||
        !destPathStaysWithin(folder, relative, destination))
      continue;
    members.push_back({archive.entryName(i), archive.entrySize(i), i, destination});
  }
  if (!roomForMembers(archivePath, folder, members, error)) return false;
  return extractMembers(archivePath, members, progress, cancel, error,
                        [&](const ArchiveMember& member, const ByteProgress& written) {
                          return archive.extractToFile(member.index, member.destination, written);
                        });
}

}  // namespace mcd_disc_archive

using namespace mcd_disc_archive;

bool isMcdDiscArchivePath(const std::string& path) {
  const std::string extension = RomPath::lowerExtension(fs::path(path));
  return extension == ".zip" || extension == ".7z";
}

bool isDiscMediaPath(const std::string& path) {
  if (RomPath::isSupportedDiscPath(fs::path(path))) return true;
  if (McdDisc::isBinDiscImage(path)) return true;
  return isMcdDiscArchivePath(path) && anyArchiveEntry(path, RomPath::isSupportedDiscEntryName);
}

bool mcdArchiveHoldsCartRom(const std::string& path) {
  if (!isMcdDiscArchivePath(path)) return false;
  try {
    std::vector<std::string> names;
    std::set<std::string> refs;
    const bool listed = RomPath::lowerExtension(fs::path(path)) == ".7z"
                            ? list7zForCartTest(path, names, refs)
                            : listZipForCartTest(path, names, refs);
    if (!listed) return false;
    for (const std::string& name : names) {
      if (!name.empty() && RomPath::isSupportedRomEntryName(name) && refs.count(lowerBaseName(name)) == 0)
        return true;
    }
  } catch (const std::exception&) {
    // No answer from an archive too large to list: not a cartridge archive.
  }
  return false;
}

bool mcdDiscArchiveCacheComplete(const fs::path& cacheDir) {
  std::error_code ec;
  return !cacheDir.empty() && fs::is_directory(fs::symlink_status(cacheDir, ec)) &&
         fs::is_regular_file(fs::symlink_status(cacheDir / kCompleteMarker, ec));
}

namespace {
// This program's place in the shared cache: its folder's name, or why it has
// none and extracts nothing. Both empty: the shared cache itself.
struct RunFolderName {
  std::string name;
  std::string refusal;
};

RunFolderName& runFolderName() {
  static RunFolderName run;
  return run;
}
}  // namespace

fs::path mcdDiscArchiveSharedCache() {
  return getConfigDir() / "disc_cache";
}

fs::path mcdDiscArchiveCacheRoot() {
  const RunFolderName& run = runFolderName();
  if (!run.refusal.empty()) return {};
  return run.name.empty() ? mcdDiscArchiveSharedCache() : mcdDiscArchiveSharedCache() / run.name;
}

void setMcdDiscArchiveRunFolder(const std::string& name) {
  runFolderName() = {name, {}};
}

void refuseMcdDiscArchiveExtractions(const std::string& why) {
  runFolderName() = {{}, why.empty() ? std::string("no folder of its own in the disc-archive cache") : why};
}

fs::path mcdDiscArchiveCacheDir(const fs::path& archivePath, const fs::path& cacheRoot) {
  if (cacheRoot.empty()) return {};
  try {
    std::error_code ec;
    const fs::path absolute = fs::absolute(archivePath, ec);
    if (ec) return {};
    struct stat st {};
    if (::stat(absolute.c_str(), &st) != 0) return {};
    // st_mtim counts from 1970, which file_time_type does not promise.
    const int64_t nanoseconds = int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
    const std::string key =
        absolute.string() + "|" + std::to_string(uint64_t(st.st_size)) + "|" + std::to_string(nanoseconds);
    Sha1 sha;
    sha.update({reinterpret_cast<const uint8_t*>(key.data()), key.size()});
    return cacheRoot / sha.finish();
  } catch (const std::exception&) {
    return {};
  }
}

namespace {

// "<40 hex digits>" and then `suffix`: a name the cache gives.
bool isCacheName(const std::string& name, const std::string& suffix) {
  return name.size() == 40 + suffix.size() && name.compare(40, suffix.size(), suffix) == 0 &&
         name.find_first_not_of("0123456789abcdef") == 40;
}

// The lock of one archive's extraction, beside its staging folder (inside,
// an entry of the archive could replace it): whoever holds it alone makes,
// fills, renames or removes that staging folder. Held for the extraction's
// whole life, so programs sharing the cache root (the disc-info tool, the
// runner) leave each other's extractions alone.
fs::path extractionLockPath(const fs::path& cacheDir) {
  fs::path lock = cacheDir;
  lock += ".lock";
  return lock;
}

// Staging folders ("<40 hex digits>.partial") and their locks that
// interrupted extractions left in the cache root: only those whose lock no
// running program holds. Each goes under its own lock, so an extraction of
// the same archive starting meanwhile waits instead of losing its files.
void removeInterruptedExtractions(const fs::path& cacheRoot) {
  std::set<std::string> keys;
  std::error_code ec;
  fs::directory_iterator it(cacheRoot, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (isCacheName(name, ".partial") || isCacheName(name, ".lock")) keys.insert(name.substr(0, 40));
  }
  for (const std::string& key : keys) {
    RunLock lock;
    if (lock.take(extractionLockPath(cacheRoot / key), true) != RunLock::State::Taken) continue;
    std::error_code ignored;
    fs::remove_all(cacheRoot / (key + ".partial"), ignored);
    lock.removeAndRelease();
  }
}

// Takes the archive's extraction lock, waiting while another program (or
// thread) extracts the same archive; false with `error` set when the lock
// cannot be had or the caller cancels.
bool takeExtractionLock(const fs::path& cacheDir, const fs::path& staging, McdDiscArchiveCancel cancel,
                        RunLock& lock, std::string& error) {
  const fs::path file = extractionLockPath(cacheDir);
  for (;;) {
    std::error_code ec;
    const RunLock::State state = lock.take(file, true, &ec);
    if (state == RunLock::State::Taken) return true;
    if (state != RunLock::State::Held) {
      if (state == RunLock::State::Unreadable) ec = std::make_error_code(std::errc::permission_denied);
      error = "could not create disc cache directory: " + staging.string() + " (its lock " + file.string() +
              ": " + ec.message() + ")";
      return false;
    }
    if (cancelled(cancel)) {
      error = kCancelledError;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Lets go of an extraction's lock however the extraction ends.
struct ExtractionLock {
  RunLock lock;
  ~ExtractionLock() { lock.removeAndRelease(); }
};

McdDiscArchiveExtraction failure(std::string error) {
  McdDiscArchiveExtraction result;
  result.error = std::move(error);
  return result;
}

void warnAboutOtherCueSheets(const std::vector<fs::path>& sheets) {
  std::printf("Warning: disc archive holds %zu cue sheets; opening %s (others:", sheets.size(),
              UserFile::printable(sheets.front().filename().string()).c_str());
  for (size_t i = 1; i < sheets.size(); ++i)
    std::printf(" %s", UserFile::printable(sheets[i].filename().string()).c_str());
  std::printf(")\n");
  std::fflush(stdout);
}

// Extracts the archive through its staging folder into `cacheDir`, under
// the archive's extraction lock; false with `error` set on a failure, which
// leaves no staging folder (unless it could not be renamed into place).
bool extractIntoCache(const fs::path& absolute, const fs::path& cacheRoot, const fs::path& cacheDir,
                      const McdDiscArchiveProgress& progress, McdDiscArchiveCancel cancel,
                      std::string& error) {
  removeInterruptedExtractions(cacheRoot);
  fs::path staging = cacheDir;
  staging += ".partial";
  std::error_code ec;
  fs::remove_all(staging, ec);  // this archive's own, left by an interrupted run
  ec.clear();
  fs::create_directories(staging, ec);
  if (ec || !fs::is_directory(fs::symlink_status(staging, ec))) {
    error = "could not create disc cache directory: " + staging.string();
    return false;
  }
  const bool extracted = RomPath::lowerExtension(absolute) == ".7z"
                             ? extract7zTo(absolute, staging, error, progress, cancel)
                             : extractZipTo(absolute, staging, error, progress, cancel);
  // The marker goes in last: a folder without it was never finished.
  if (extracted &&
      !UserFile::writeAtomically(staging / kCompleteMarker, "", &error, UserFile::Replace::Never))
    error = "could not finalize disc cache directory: " + cacheDir.string() + " (" + error + ")";
  if (!extracted || !error.empty()) {
    fs::remove_all(staging, ec);
    return false;
  }
  // Whatever stands under the final name (a link, an unfinished folder)
  // goes; remove_all removes a link itself, never what it points at.
  fs::remove_all(cacheDir, ec);
  ec.clear();
  fs::rename(staging, cacheDir, ec);
  if (ec) {
    error = "could not finalize disc cache directory: " + cacheDir.string();
    return false;
  }
  return true;
}

McdDiscArchiveExtraction extract(const std::string& archivePath, const fs::path& cacheRoot,
                                 const McdDiscArchiveProgress& progress, McdDiscArchiveCancel cancel) {
  if (cacheRoot.empty()) {
    const std::string& why = runFolderName().refusal;
    return failure("disc archives cannot be extracted: " +
                   (why.empty() ? std::string("no disc-archive cache folder") : why));
  }
  std::error_code ec;
  const fs::path absolute = fs::absolute(archivePath, ec);
  if (ec || !fs::is_regular_file(absolute, ec)) return failure("disc archive not found: " + archivePath);
  const fs::path cacheDir = mcdDiscArchiveCacheDir(absolute, cacheRoot);
  if (cacheDir.empty()) return failure("could not stat disc archive: " + archivePath);

  // Held until the image is chosen: the folder is this extraction's until then.
  ExtractionLock held;
  if (!mcdDiscArchiveCacheComplete(cacheDir)) {
    fs::path staging = cacheDir;
    staging += ".partial";
    fs::create_directories(cacheRoot, ec);
    if (ec) return failure("could not create disc cache directory: " + staging.string());
    std::string error;
    // Complete once the lock is had when another extraction of the archive
    // ended meanwhile: that one's folder is used.
    if (!takeExtractionLock(cacheDir, staging, cancel, held.lock, error) ||
        (!mcdDiscArchiveCacheComplete(cacheDir) &&
         !extractIntoCache(absolute, cacheRoot, cacheDir, progress, cancel, error))) {
      McdDiscArchiveExtraction result = failure(error);
      result.cancelled = cancelled(cancel);
      return result;
    }
  }

  fs::path image;
  const std::vector<fs::path> sheets = findByExtension(cacheDir, ".cue");
  if (!sheets.empty()) {
    image = sheets.front();
    if (sheets.size() > 1) warnAboutOtherCueSheets(sheets);
  } else {
    for (const char* extension : {".chd", ".iso"}) {
      const std::vector<fs::path> found = findByExtension(cacheDir, extension);
      if (!found.empty()) {
        image = found.front();
        break;
      }
    }
  }
  if (image.empty()) {
    fs::remove_all(cacheDir, ec);
    return failure("no cue sheet, chd, or iso image inside disc archive: " + archivePath);
  }
  McdDiscArchiveExtraction result;
  result.ok = true;
  result.imagePath = image.string();
  return result;
}

}  // namespace

McdDiscArchiveExtraction extractMcdDiscArchive(const std::string& archivePath, const fs::path& cacheRoot,
                                               const McdDiscArchiveProgress& progress,
                                               McdDiscArchiveCancel cancel) {
  try {
    return extract(archivePath, cacheRoot, progress, cancel);
  } catch (const std::exception&) {
    // Only a failed allocation gets here (every file-system call takes an
    // error code): the archive cannot be read in this memory.
    McdDiscArchiveExtraction result;
    result.error = "could not read disc archive: " + archivePath;
    return result;
  }
}
