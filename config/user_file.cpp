#include "config/user_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace UserFile {

namespace {

std::string systemMessage(int error) {
  return std::generic_category().message(error);
}

void setError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

template <class Buffer>
ReadStatus readInto(const fs::path& path, uint64_t maxBytes, Buffer& bytes) {
  bytes.clear();
  uint64_t size = 0;
  ReadStatus status = ReadStatus::Ok;
  const int fd = openRegularForReading(path, maxBytes, size, status);
  if (fd < 0) return status;
  try {
    bytes.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return ReadStatus::NotRead;
  } catch (const std::length_error&) {
    ::close(fd);
    return ReadStatus::NotRead;
  }
  const bool read = readAt(fd, 0, reinterpret_cast<uint8_t*>(bytes.data()), size_t(size));
  ::close(fd);
  if (!read) {
    bytes.clear();
    bytes.shrink_to_fit();
    return ReadStatus::NotRead;
  }
  return ReadStatus::Ok;
}

struct ProtectedFile {
  fs::path canonical;  // weakly canonical absolute path
  dev_t device = 0;
  ino_t inode = 0;
  bool present = false;
};

std::mutex& protectedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<ProtectedFile>& protectedFiles() {
  static std::vector<ProtectedFile> files;
  return files;
}

fs::path canonicalName(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return path.lexically_normal();
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : canonical;
}

// Every write of the process, one at a time: the fixed temporary name is
// shared by writers of the same target.
std::mutex& writeMutex() {
  static std::mutex mutex;
  return mutex;
}

bool writeAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += size_t(wrote);
  }
  return true;
}

// A power cut right after the rename must not bring back the old name
// pointing at nothing: the folder entry is made durable too.
void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Opens the temporary under an exclusive lock, making sure the locked file
// is still the one under the temporary name (a writer in another process
// may have renamed it into place meanwhile). The name is the writer's own:
// a link standing there, or a second name of another file, is taken away
// as a name, never opened, so the file it leads to is never emptied.
int openLockedTemporary(const fs::path& temporary, std::string* error, std::string& system) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0 && errno == ELOOP && ::unlink(temporary.c_str()) == 0) continue;
    if (fd < 0) {
      system = systemMessage(errno);
      setError(error, "could not create " + temporary.string() + ": " + system);
      return -1;
    }
    struct stat opened {};
    struct stat named {};
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &opened) != 0) {
      system = systemMessage(errno);
      setError(error, "could not lock " + temporary.string() + ": " + system);
      ::close(fd);
      return -1;
    }
    if (!S_ISREG(opened.st_mode)) {
      setError(error, temporary.string() + " is not a regular file");
      ::close(fd);
      return -1;
    }
    if (::lstat(temporary.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
      // Held under the lock and still under the name: a second name means
      // another file's, not a temporary a writer left.
      if (opened.st_nlink == 1) return fd;
      ::unlink(temporary.c_str());
    }
    ::close(fd);
  }
  setError(error, "could not create " + temporary.string() + ": it keeps changing");
  return -1;
}

// Earlier versions named each temporary "<target>.tmp.<random number>", and
// an interrupted write left one behind for good: those of this target go.
void removeOldTemporaries(const fs::path& target) {
  const std::string prefix = target.filename().string() + ".tmp.";
  std::error_code ec;
  fs::directory_iterator it(target.parent_path().empty() ? fs::path(".") : target.parent_path(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 20 ||
        name.compare(0, prefix.size(), prefix))
      continue;
    if (name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) continue;
    std::error_code ignored;
    if (it->is_regular_file(ignored) && !it->is_symlink(ignored)) fs::remove(it->path(), ignored);
  }
}

}  // namespace

bool readAt(int fd, uint64_t offset, uint8_t* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, out + done, size - done, off_t(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += size_t(got);
  }
  return true;
}

int openRegularForReading(const fs::path& path, uint64_t maxBytes, uint64_t& size, ReadStatus& status) {
  size = 0;
  // Non-blocking, so that a FIFO or a terminal cannot hold the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    status = ReadStatus::NotOpened;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    status = ReadStatus::NotOpened;
    return -1;
  }
  if (uint64_t(st.st_size) > maxBytes) {
    ::close(fd);
    status = ReadStatus::TooLarge;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  size = uint64_t(st.st_size);
  status = ReadStatus::Ok;
  return fd;
}

ReadStatus readRegularFile(const fs::path& path, uint64_t maxBytes, std::string& bytes) {
  return readInto(path, maxBytes, bytes);
}

ReadStatus readRegularFile(const fs::path& path, uint64_t maxBytes, std::vector<uint8_t>& bytes) {
  return readInto(path, maxBytes, bytes);
}

std::string readFailureReason(const fs::path& path, ReadStatus status, uint64_t maxBytes) {
  switch (status) {
    case ReadStatus::Ok: return {};
    case ReadStatus::TooLarge: return "larger than " + std::to_string(maxBytes) + " bytes";
    case ReadStatus::NotRead: return "unreadable (a read error)";
    case ReadStatus::NotOpened: break;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int why = errno;
    if (why == ENOENT && ::lstat(path.c_str(), &st) == 0) return "a link to nothing";
    return why == ENOENT ? "not found" : "unreadable: " + systemMessage(why);
  }
  if (S_ISDIR(st.st_mode)) return "a folder, not a file";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  return "unreadable: " + systemMessage(::access(path.c_str(), R_OK) == 0 ? EIO : errno);
}

bool regularFileSize(const fs::path& path, uint64_t& size, std::string* reason) {
  ReadStatus status = ReadStatus::Ok;
  const int fd = openRegularForReading(path, UINT64_MAX, size, status);
  if (fd < 0) {
    setError(reason, readFailureReason(path, status, UINT64_MAX));
    return false;
  }
  ::close(fd);
  return true;
}

fs::path keepAside(const fs::path& path, std::string* error) {
  for (int attempt = 1; attempt <= 100; ++attempt) {
    fs::path kept = path;
    kept += attempt == 1 ? std::string(".bad") : ".bad." + std::to_string(attempt);
    // Never over an older kept file.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) return kept;
    const int why = errno;
    if (why == EEXIST) continue;
    if (why == EINVAL || why == ENOSYS) {
      // A file system without the no-replace rename: look, then rename.
      struct stat st {};
      if (::lstat(kept.c_str(), &st) == 0) continue;
      if (::rename(path.c_str(), kept.c_str()) == 0) return kept;
    }
    setError(error,
             "could not rename " + path.string() + " to " + kept.string() + ": " + systemMessage(errno));
    return {};
  }
  setError(error, "could not rename " + path.string() + ": a hundred kept copies are already there");
  return {};
}

SetAside setAsideUnreadable(const fs::path& path, ReadStatus status, uint64_t maxBytes) {
  SetAside result;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return result;
  const std::string reason = readFailureReason(path, status, maxBytes);
  // Anything but a regular file is never written over anyway.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    result.text = path.string() + " is " + reason;
    return result;
  }
  std::string error;
  const fs::path kept = keepAside(path, &error);
  result.kept = !kept.empty();
  result.text = path.string() + " could not be read (" + reason + ")" +
                (result.kept ? ": kept as " + kept.string() : " nor kept aside (" + error + ")");
  return result;
}

fs::path temporaryPath(const fs::path& target) {
  fs::path temporary = target;
  temporary += ".tmp";
  return temporary;
}

void protectFiles(const std::vector<fs::path>& paths) {
  std::lock_guard<std::mutex> lock(protectedMutex());
  for (const fs::path& path : paths) {
    ProtectedFile file;
    file.canonical = canonicalName(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      file.present = true;
      file.device = st.st_dev;
      file.inode = st.st_ino;
    }
    bool known = false;
    for (const ProtectedFile& other : protectedFiles()) {
      known = known || (other.canonical == file.canonical && other.present == file.present &&
                        other.device == file.device && other.inode == file.inode);
    }
    if (!known) protectedFiles().push_back(std::move(file));
  }
}

bool isProtected(const fs::path& path) {
  struct stat st {};
  const bool present = ::stat(path.c_str(), &st) == 0;
  const fs::path canonical = canonicalName(path);
  std::lock_guard<std::mutex> lock(protectedMutex());
  for (const ProtectedFile& file : protectedFiles()) {
    if (file.canonical == canonical) return true;
    if (!present || !file.present || file.device != st.st_dev || file.inode != st.st_ino) continue;
    // The same file under another name (a hard link, a bind mount), unless
    // the protected file is gone and its inode number was given again.
    struct stat still {};
    if (::stat(file.canonical.c_str(), &still) == 0 && still.st_dev == file.device &&
        still.st_ino == file.inode)
      return true;
  }
  return false;
}

bool writeAtomically(const fs::path& path, std::string_view bytes, std::string* error, Replace replace,
                     WriteFailure* failure) {
  WriteFailure ignored;
  WriteFailure& where = failure ? *failure : ignored;
  where = {};
  std::lock_guard<std::mutex> lock(writeMutex());
  const std::string name = path.string();
  if (path.empty()) {
    setError(error, "no file name");
    return false;
  }

  // The file to replace: the path itself, or the regular file its link
  // names (the link stays a link).
  fs::path target = path;
  struct stat linkStatus {};
  const bool present = ::lstat(path.c_str(), &linkStatus) == 0;
  if (!present && errno != ENOENT) {
    where.system = systemMessage(errno);
    setError(error, "could not inspect " + name + ": " + where.system);
    return false;
  }
  if (present && replace == Replace::Never) {
    setError(error, name + " already exists");
    return false;
  }
  struct stat status {};
  // The program's own file is replaced as a name, whatever stands there.
  const bool checked = present && replace != Replace::OwnFile;
  if (checked) {
    if (::stat(path.c_str(), &status) != 0) {
      setError(error, name + " is a link to nothing");
      return false;
    }
    if (!S_ISREG(status.st_mode)) {
      setError(error, name + " is not a regular file");
      return false;
    }
    if (status.st_nlink > 1) {
      setError(error, name + " has several hard links");
      return false;
    }
    if ((status.st_mode & 0222) == 0) {
      setError(error, name + " is read-only");
      return false;
    }
    if (S_ISLNK(linkStatus.st_mode)) {
      std::error_code ec;
      target = fs::canonical(path, ec);
      if (ec) {
        where.system = ec.message();
        setError(error, "could not follow the link " + name + ": " + where.system);
        return false;
      }
    }
  }
  if (isProtected(target)) {
    setError(error, name + " is the loaded ROM or one of its patch files");
    return false;
  }

  const fs::path temporary = temporaryPath(target);
  const std::string temporaryName = temporary.string();
  where.stage = WriteFailure::Stage::Open;
  const int fd = openLockedTemporary(temporary, error, where.system);
  if (fd < 0) return false;
  const auto fail = [&](std::string text) {
    ::unlink(temporary.c_str());
    ::close(fd);
    setError(error, std::move(text));
    return false;
  };
  // The step and the system's message of a failed call (errno read first).
  const auto failed = [&](WriteFailure::Stage stage) {
    where.system = systemMessage(errno);
    where.stage = stage;
    return where.system;
  };
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // A temporary left by an interrupted write is taken over and emptied.
  using Stage = WriteFailure::Stage;
  if (::ftruncate(fd, 0) != 0) return fail("could not empty " + temporaryName + ": " + failed(Stage::Write));
  if (checked && ::fchmod(fd, status.st_mode & 07777) != 0) {
    return fail("could not set the permissions of " + temporaryName + ": " + failed(Stage::Write));
  }
  if (!writeAll(fd, bytes)) return fail("could not write " + temporaryName + ": " + failed(Stage::Write));
  if (::fsync(fd) != 0) return fail("could not sync " + temporaryName + ": " + failed(Stage::Sync));
  where.stage = Stage::Replace;

  if (replace == Replace::Never) {
    // link() refuses an existing name in one step, where a check before a
    // rename would leave a window.
    if (::link(temporary.c_str(), target.c_str()) == 0) {
      ::unlink(temporary.c_str());
    } else {
      const int why = errno;
      where.system = systemMessage(why);
      // A target that appeared meanwhile is refused as one found at the start.
      const auto appeared = [&] {
        where = {};
        return fail(name + " already exists");
      };
      if (why == EEXIST) return appeared();
      // Folders without hard links (FAT, some network shares): check, then
      // rename.
      struct stat again {};
      const bool noLinks = why == EPERM || why == ENOTSUP || why == EOPNOTSUPP || why == EMLINK;
      if (!noLinks) return fail("could not create " + name + ": " + where.system);
      if (::lstat(target.c_str(), &again) == 0) return appeared();
      if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail("could not create " + name + ": " + failed(Stage::Replace));
    }
  } else if (::rename(temporary.c_str(), target.c_str()) != 0) {
    return fail("could not rename " + temporaryName + " to " + target.string() + ": " +
                failed(Stage::Replace));
  }
  ::close(fd);
  syncFolder(target.parent_path());
  removeOldTemporaries(target);
  return true;
}

void tellOnce(const std::string& text) {
  static std::mutex mutex;
  static std::set<std::string> told;
  std::lock_guard<std::mutex> lock(mutex);
  if (told.insert(text).second) std::fprintf(stderr, "%s\n", printable(text).c_str());
}

void appendEscaped(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char b : bytes) {
    const auto byte = static_cast<unsigned char>(b);
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
    if (byte < 0x20 || byte == 0x7F) {
      appendEscaped(out, text.substr(i, 1));
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // A C1 control in UTF-8 (no other sequence holds a 0xC2 byte).
      appendEscaped(out, text.substr(i, 2));
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace UserFile
