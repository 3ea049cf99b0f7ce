#pragma once
// The two rules for files the user hands us or that we keep for the user.
//
// Reading: only a regular file (a link to one is followed) is opened, and
// never in a way that blocks on a FIFO or a device; its size is checked
// against the reader's cap before a byte is read, and it is read into one
// buffer.
//
// Writing: a file is replaced through a temporary sibling of a fixed name
// ("<target>.tmp", so an interrupted write leaves at most that one file,
// which the next write takes over), synced before the rename and the folder
// synced after it. The target must be missing or a regular file with one
// link and a write permission bit; a link to a regular file is followed and
// stays a link; the permissions are kept. The loaded ROM and its soft-patch
// sidecars are never replaced.
//
// Callers word their own messages; nothing here prints but tellOnce.
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace UserFile {

// What identifies an unchanged file: what was learnt of one (a probe's
// answer, an index of it, the list it held) serves again while these stay
// the same.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  off_t size;
  timespec modified, changed;
  static FileIdentity of(const struct stat& s) {
    return {s.st_dev, s.st_ino, s.st_size, s.st_mtim, s.st_ctim};
  }
  // None when the file is not there.
  static std::optional<FileIdentity> of(const std::filesystem::path& path) {
    struct stat s {};
    if (::stat(path.c_str(), &s) != 0) return std::nullopt;
    return of(s);
  }
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

enum class ReadStatus {
  Ok,
  NotOpened,  // missing, unreadable, or not a regular file
  TooLarge,   // larger than the caller's cap
  NotRead,    // read error, short read, or no memory for the buffer
};

// Opens `path` read-only and non-blocking. Answers the descriptor (blocking
// again, close-on-exec) and the file's size, or -1 with the reason.
int openRegularForReading(const std::filesystem::path& path, uint64_t maxBytes, uint64_t& size,
                          ReadStatus& status);

// Exactly `size` bytes at `offset` of an open file; false on a read error
// or an early end.
bool readAt(int fd, uint64_t offset, uint8_t* out, size_t size);

// The whole file, at most `maxBytes` long, into `bytes` (emptied on failure).
ReadStatus readRegularFile(const std::filesystem::path& path, uint64_t maxBytes, std::string& bytes);
ReadStatus readRegularFile(const std::filesystem::path& path, uint64_t maxBytes, std::vector<uint8_t>& bytes);

// Why a read of `path` ended in `status`, worded to follow "<file> is":
// "not found", "not a regular file", "larger than N bytes", "unreadable: ...".
std::string readFailureReason(const std::filesystem::path& path, ReadStatus status, uint64_t maxBytes);

// The size of a regular file (a link to one is followed) without reading
// it, or false with the reason; FIFOs and devices are never opened in a way
// that blocks.
bool regularFileSize(const std::filesystem::path& path, uint64_t& size, std::string* reason = nullptr);

// Moves a file the program could not read out of the way, to the first free
// "<name>.bad", "<name>.bad.2", ... beside it, so that the next write of the
// name does not destroy what the user had. Answers the new name, or empty
// with `error` set.
std::filesystem::path keepAside(const std::filesystem::path& path, std::string* error);

// After a failed read of a file the program also writes (settings, lists):
// a regular file goes aside (keepAside), so that the next write cannot
// replace what the user had with defaults. `text` begins with the path and
// says what happened ("<path> could not be read (<reason>): kept as <new>",
// "<path> is not a regular file", ...); empty when the file is missing.
struct SetAside {
  std::string text;
  bool kept = false;  // the file now has its ".bad" name
};
SetAside setAsideUnreadable(const std::filesystem::path& path, ReadStatus status, uint64_t maxBytes);

// The fixed temporary of `target`: "<target>.tmp" in the same folder.
std::filesystem::path temporaryPath(const std::filesystem::path& target);

// Allowed: the target by the rule above. Never: an existing target is
// refused. OwnFile: a file of the program's own, which nothing else should
// name: whatever stands at its name (a link, a second name of another file)
// is replaced as a name, never followed or written through.
enum class Replace { Allowed, Never, OwnFile };

// Where a failed write stopped, for callers whose messages name the step:
// the checks of the target, making the temporary, filling it, syncing it,
// or putting it in place. `system` is the system's message (empty when the
// writer refused on its own, as for a read-only or existing target).
struct WriteFailure {
  enum class Stage { Target, Open, Write, Sync, Replace } stage = Stage::Target;
  std::string system;
};

// Writes `bytes` to `path` by the rule above. With Replace::Never an
// existing target (of any kind) is refused and never overwritten, even by a
// file that appears while this call runs. On failure `error` (when given)
// says why, naming the path, `failure` (when given) where it stopped, and
// the target is unchanged.
bool writeAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error,
                     Replace replace = Replace::Allowed, WriteFailure* failure = nullptr);

// Files that no writer may replace or create: the loaded ROM and the
// sidecar patch names it is looked up with. Each call adds to the set.
void protectFiles(const std::vector<std::filesystem::path>& paths);
bool isProtected(const std::filesystem::path& path);

// Prints `text` (made printable) on standard error the first time it comes
// in this run: the complaint about a file read or written at every launch
// or change is said once, not at each.
void tellOnce(const std::string& text);

// `text` fit to quote in a message: control bytes, DEL and NUL become
// "\xNN", and so do the two bytes of a C1 control (U+0080-U+009F, "\xC2\x9B"
// for the terminal's CSI), so a hostile name cannot move the cursor or cut
// the line. Other bytes pass as they are.
std::string printable(std::string_view text);
// Appends each byte of `bytes` to `out` as printable escapes it ("\x0A").
void appendEscaped(std::string& out, std::string_view bytes);

}  // namespace UserFile
