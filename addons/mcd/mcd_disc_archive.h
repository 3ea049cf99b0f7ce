#pragma once
// Disc images packed in ZIP or 7z archives: quick tests on a path (is it an
// archive, is it disc media, does it hold a cartridge ROM no cue sheet uses),
// and the cache that extracts an archive once into a folder named after its
// identity and picks the image to mount from it.
//
// Nothing here throws, whatever the archive holds: extraction runs on the
// shell's worker thread, where an escaping exception ends the program.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

// ".zip" or ".7z", by the last extension only.
bool isMcdDiscArchivePath(const std::string& path);
// A ".cue", ".iso" or ".chd", a ".bin" that is a disc image, or an archive
// holding a ".cue", ".iso" or ".chd" entry. Nothing is extracted.
bool isDiscMediaPath(const std::string& path);
// An archive holding a cartridge ROM entry that no cue sheet inside it names
// (so a disc's ".bin" tracks are not taken for ROMs). Reads cue sheets into
// memory only.
bool mcdArchiveHoldsCartRom(const std::string& path);

struct McdDiscArchiveExtraction {
  bool ok = false;
  std::string imagePath;   // the chosen image inside the cache folder
  std::string error;       // the failure text, naming a path
  bool cancelled = false;  // stopped at the caller's request
};

// (bytes done, bytes total); may be empty.
using McdDiscArchiveProgress = std::function<void(uint64_t done, uint64_t total)>;
// Set by another thread to stop an extraction at its next piece of output;
// may be null.
using McdDiscArchiveCancel = const std::atomic<bool>*;

// "disc_cache" in the configuration folder, shared by every program that
// runs with that folder.
std::filesystem::path mcdDiscArchiveSharedCache();
// Where this program's extractions go: its own folder in the shared cache
// once the shell has named one, else the shared cache itself; empty after
// refuseMcdDiscArchiveExtractions. A launch clears what programs that are gone
// left and leaves the folders of running programs alone.
std::filesystem::path mcdDiscArchiveCacheRoot();
// Names this program's folder in the shared cache (empty: none). Set on the
// main thread while no extraction runs.
void setMcdDiscArchiveRunFolder(const std::string& name);
// For a program that could not claim a folder of its own: what it extracted
// into the shared cache would be nobody's, so it extracts nothing, and says
// `why`. Set on the main thread while no extraction runs; undone by
// setMcdDiscArchiveRunFolder.
void refuseMcdDiscArchiveExtractions(const std::string& why);

// cacheRoot / SHA-1 of "<absolute path>|<size>|<mtime ns since 1970>"; empty
// when the cache root is empty or the archive cannot be stat'ed.
std::filesystem::path mcdDiscArchiveCacheDir(const std::filesystem::path& archivePath,
                                             const std::filesystem::path& cacheRoot);

// A cache folder the cache itself completed: a real folder (never a link)
// holding the marker written after its last entry.
bool mcdDiscArchiveCacheComplete(const std::filesystem::path& cacheDir);

// Extracts the archive into its cache folder unless a complete one is there
// (then no progress is reported), and picks a cue sheet, else a CHD, else an
// ISO image. Every failure leaves neither a cache folder nor a staging one
// (except a staging folder that could not be renamed into place), and so does
// a cancelled one. An empty cacheRoot is refused, with the refusal's reason.
// Programs may share a cache root: an extraction holds a lock beside its
// staging folder while it runs, a second one of the same archive waits for
// it (and then uses its folder), and the staging folders swept before an
// extraction are only those whose lock no running program holds.
McdDiscArchiveExtraction extractMcdDiscArchive(const std::string& archivePath,
                                               const std::filesystem::path& cacheRoot,
                                               const McdDiscArchiveProgress& progress,
                                               McdDiscArchiveCancel cancel = nullptr);

// The steps above, visible to the tests.
namespace mcd_disc_archive {

// Largest ZIP read whole: its offsets are 32-bit, so anything past 4 GiB
// beyond a 64 MiB central directory cannot belong to a readable archive.
inline constexpr uint64_t kMaxZipArchiveBytes = (uint64_t(1) << 32) + (uint64_t(1) << 26);
// Cue sheets read into memory to learn their FILE names: each at most this
// large, and at most kMaxCueSheets of them per archive.
inline constexpr uint64_t kMaxCueSheetBytes = uint64_t(1) << 20;
inline constexpr int kMaxCueSheets = 64;

bool anyArchiveEntry(const std::string& path, bool (*test)(const std::string& name));
// A regular file of at most kMaxZipArchiveBytes, whole; false (bytes empty)
// for anything else, including a failed allocation.
bool readWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes);
// Adds the lower-cased last path component of every FILE reference.
void collectCueFileRefs(const std::vector<uint8_t>& bytes, std::set<std::string>& names);

// Backslashes to slashes; refuses a leading "/", any ".." and any component
// with ":"; drops empty and "." components.
bool sanitizeEntryPath(const std::string& entryName, std::filesystem::path& relative);
// Lexical only: links are not looked at, and nothing on disk is.
bool destPathStaysWithin(const std::filesystem::path& folder, const std::filesystem::path& relative,
                         std::filesystem::path& destination);
// Regular files (links to them too) below `folder` with that lower-case
// extension, sorted component-wise; directory links are not followed.
std::vector<std::filesystem::path> findByExtension(const std::filesystem::path& folder,
                                                   const std::string& extension);

// The file a finished extraction writes last into its folder.
inline constexpr const char* kCompleteMarker = ".zudarodi-complete";

// Seam for tests: the free space the extraction sees, when set.
struct McdDiscArchiveTestHooks {
  uint64_t freeBytes = UINT64_MAX;  // else the cache folder's free space as read
};
McdDiscArchiveTestHooks& mcdDiscArchiveTestHooks();

// The error of a cancelled extraction.
inline constexpr const char* kCancelledError = "disc archive extraction cancelled";

bool extractZipTo(const std::filesystem::path& archive, const std::filesystem::path& folder,
                  std::string& error, const McdDiscArchiveProgress& progress,
                  McdDiscArchiveCancel cancel = nullptr);
bool extract7zTo(const std::filesystem::path& archive, const std::filesystem::path& folder,
                 std::string& error, const McdDiscArchiveProgress& progress,
                 McdDiscArchiveCancel cancel = nullptr);

}  // namespace mcd_disc_archive
