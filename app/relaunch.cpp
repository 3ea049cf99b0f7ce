#include "app/relaunch.h"

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "config/config_dir.h"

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

std::filesystem::path relaunchStatePath() {
  const std::filesystem::path folder = getConfigDir();
  if (folder.empty()) return {};
  // Absolute: the new process may resolve a relative folder elsewhere.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(folder / "relaunch.state", ec);
  return ec ? folder / "relaunch.state" : absolute;
}

namespace {

std::string systemMessage(int code) {
  return std::error_code(code, std::generic_category()).message();
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes.remove_prefix(size_t(done));
  }
  return true;
}

}  // namespace

bool writeRelaunchStateFile(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
  const auto fail = [error](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  if (path.empty()) return fail("no file name");
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  const std::string temporaryName = temporary.string();
  // What an interrupted write left goes by its name (a link as a link), and
  // the file is made new: nothing under either name is ever opened.
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
    return fail("could not remove " + temporaryName + ": " + systemMessage(errno));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("could not create " + temporaryName + ": " + systemMessage(errno));
  const auto abandon = [&](const std::string& what) {
    const std::string why = systemMessage(errno);
    ::close(fd);
    ::unlink(temporary.c_str());
    return fail("could not " + what + " " + temporaryName + ": " + why);
  };
  if (!writeAll(fd, bytes)) return abandon("write");
  if (::fsync(fd) != 0) return abandon("sync");
  if (::close(fd) != 0) {
    const std::string why = systemMessage(errno);
    ::unlink(temporary.c_str());
    return fail("could not write " + temporaryName + ": " + why);
  }
  // The rename replaces the name itself: a link standing there goes, and
  // the file it named, like any other name of the same file, is untouched.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string why = systemMessage(errno);
    ::unlink(temporary.c_str());
    return fail("could not rename " + temporaryName + " to " + path.string() + ": " + why);
  }
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool isRelaunchStatePath(const std::string& path) {
  const std::filesystem::path own = relaunchStatePath();
  if (own.empty() || path.empty()) return false;
  // By name: following links or comparing inodes would take a player's slot
  // for this file wherever a link joins the two.
  std::error_code ec;
  const std::filesystem::path given = std::filesystem::absolute(path, ec);
  if (ec || given.lexically_normal() != own.lexically_normal()) return false;
  struct stat status {};
  return ::lstat(own.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void removeRelaunchState() {
  const std::filesystem::path own = relaunchStatePath();
  if (!own.empty()) ::unlink(own.c_str());
}
