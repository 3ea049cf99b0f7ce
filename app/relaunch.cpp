#include "app/relaunch.h"

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <system_error>

#include "config/config_dir.h"
#include "config/user_file.h"

int relaunchAfterRun(int result, const std::vector<std::string>& restart) {
  if (result != 0) return result;
  if (restart.empty()) return 0;
  std::vector<const char*> args;
  args.reserve(restart.size() + 1);
  for (const std::string& arg : restart) args.push_back(arg.c_str());
  args.push_back(nullptr);
  // No stream redirection: the new process inherits this one's terminal.
  if (SDL_Process* process = SDL_CreateProcess(args.data(), false)) {
    SDL_DestroyProcess(process);  // drops the handle only; the new process runs on
    return 0;
  }
  std::fprintf(stderr, "Failed to restart ZudaroDI: %s\n", SDL_GetError());
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "ZudaroDI restart failed", SDL_GetError(), nullptr);
  return 1;
}

namespace {

constexpr size_t kRandomDigits = 16;

// "relaunch-<digits>-<16 hex digits>.state", the names createRelaunchStateFile
// gives, or "relaunch-<digits>.state", those of earlier versions: a file
// one of them left is still resumed from and swept.
bool isRelaunchName(std::string_view name) {
  constexpr std::string_view kPrefix = "relaunch-", kSuffix = ".state";
  if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix))
    return false;
  std::string_view middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (middle.size() > kRandomDigits + 1 && middle[middle.size() - kRandomDigits - 1] == '-') {
    const std::string_view random = middle.substr(middle.size() - kRandomDigits);
    if (!std::all_of(random.begin(), random.end(),
                     [&](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }))
      return false;
    middle.remove_suffix(kRandomDigits + 1);
  }
  return !middle.empty() && std::all_of(middle.begin(), middle.end(), isDigit);
}

// 64 bits from the system's generator; the standard library's device when
// that fails.
uint64_t systemRandom() {
  uint64_t value = 0;
  if (::getrandom(&value, sizeof value, 0) == ssize_t(sizeof value)) return value;
  std::random_device device;
  return (uint64_t(device()) << 32) ^ device();
}

// The configuration folder, absolute and normalised, without a trailing
// separator; empty without one.
std::filesystem::path configFolder() {
  const std::filesystem::path folder = getConfigDir();
  if (folder.empty()) return {};
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (ec) absolute = folder;
  absolute = absolute.lexically_normal();
  return absolute.has_filename() ? absolute : absolute.parent_path();
}

// The relaunch file `path` names, absolute and normalised; empty when it
// names none. By name: following links or comparing inodes would take a
// player's slot for a relaunch file wherever a link joins the two.
std::filesystem::path relaunchFileNamed(const std::string& path) {
  const std::filesystem::path folder = configFolder();
  if (folder.empty() || path.empty()) return {};
  std::error_code ec;
  std::filesystem::path given = std::filesystem::absolute(path, ec);
  if (ec) return {};
  given = given.lexically_normal();
  if (given.parent_path() != folder || !isRelaunchName(given.filename().native())) return {};
  return given;
}

bool isRegularFile(const std::filesystem::path& path, struct stat& status) {
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::filesystem::path createRelaunchStateFile(std::string* error, const std::function<uint64_t()>& random) {
  const std::filesystem::path folder = configFolder();
  if (folder.empty()) {
    if (error) *error = "no configuration folder";
    return {};
  }
  const std::string prefix = "relaunch-" + std::to_string(::getpid()) + "-";
  // A bound, not a wait: a name drawn is taken by chance once in 2^64, so
  // only a broken generator draws taken names this many times.
  for (int attempt = 0; attempt < 32; ++attempt) {
    char digits[kRandomDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx",
                  static_cast<unsigned long long>(random ? random() : systemRandom()));
    const std::filesystem::path file = folder / (prefix + digits + ".state");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      if (error) *error = "could not create " + file.string() + ": " + std::strerror(errno);
      return {};
    }
    ::close(fd);
    // The atomic write goes through "<name>.tmp": a folder or FIFO there
    // would refuse it, a file there is someone else's.
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    struct stat status {};
    if (::lstat(temporary.c_str(), &status) == 0) {
      ::unlink(file.c_str());
      continue;
    }
    return file;
  }
  if (error) *error = "could not find a free name for a relaunch file in " + folder.string();
  return {};
}

bool writeRelaunchStateFile(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
  return UserFile::writeAtomically(path, bytes, error, UserFile::Replace::OwnFile);
}

bool isRelaunchStatePath(const std::string& path) {
  const std::filesystem::path file = relaunchFileNamed(path);
  struct stat status {};
  return !file.empty() && isRegularFile(file, status);
}

void removeRelaunchState(const std::string& path) {
  const std::filesystem::path file = relaunchFileNamed(path);
  struct stat status {};
  if (!file.empty() && isRegularFile(file, status)) ::unlink(file.c_str());
}

void removeStaleRelaunchStates(std::chrono::seconds age) {
  const std::filesystem::path folder = configFolder();
  if (folder.empty()) return;
  const std::time_t now = std::time(nullptr);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path file = it->path().filename();
    std::string_view name = file.native();
    if (name.ends_with(".tmp")) name.remove_suffix(4);
    struct stat status {};
    if (!isRelaunchName(name) || !isRegularFile(it->path(), status)) continue;
    // Either way round: a clock set back leaves files stamped in the future.
    const std::time_t stamp = status.st_mtime;
    const std::chrono::seconds off(stamp > now ? stamp - now : now - stamp);
    if (off > age) ::unlink(it->path().c_str());
  }
}
