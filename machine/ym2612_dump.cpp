/*
 * Writes each channel's summed output to its own raw file for offline listening or analysis. The
 * first request for the process-wide dump reads the environment switch and opens all six files as
 * one set, and the engine then appends one value per channel for each finished sample. An open
 * stream in the first position marks the whole dump as open, so opening must end with all six
 * streams or none.
 */
#include "machine/ym2612_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ym2612 {

namespace {

const char* dumpSwitch() {
  static const char* value = std::getenv("GENESIS_DUMP_YM_CHANNELS");
  return value;
}

}  // namespace

bool ChannelDump::open(const std::string& folder, std::string& error) {
  close();
  // Files are created relative to this descriptor, so they all land in the same directory even if
  // its path is renamed meanwhile.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) {
    error = "cannot open folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  // All six names share one suffix: if any plain name exists, attempt 1 tries ym_ch0-1.raw to
  // ym_ch5-1.raw.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::array<int, 6> fds{};
    fds.fill(-1);
    std::array<std::string, 6> names;
    bool taken = false;
    int failure = 0;
    for (int c = 0; c < 6 && !taken && failure == 0; ++c) {
      names[c] = "ym_ch" + std::to_string(c) + (attempt ? "-" + std::to_string(attempt) : "") + ".raw";
      // O_EXCL refuses any existing name, including a link (even a dangling one).
      fds[c] = ::openat(dir, names[c].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fds[c] < 0) {
        if (errno == EEXIST)
          taken = true;
        else
          failure = errno;
      }
    }
    if (taken || failure != 0) {
      for (int c = 0; c < 6; ++c) {
        // A descriptor of -1 means this attempt did not create that name, so the file there must
        // not be unlinked.
        if (fds[c] < 0) continue;
        ::close(fds[c]);
        ::unlinkat(dir, names[c].c_str(), 0);
      }
      if (failure != 0) {
        ::close(dir);
        error = "cannot create files in " + folder + ": " + std::strerror(failure);
        return false;
      }
      continue;
    }
    for (int c = 0; c < 6; ++c) {
      files_[c] = ::fdopen(fds[c], "wb");
      paths_[c] = folder + "/" + names[c];
    }
    samples_ = 0;
    ::close(dir);
    if (std::any_of(files_.begin(), files_.end(), [](std::FILE* f) { return f == nullptr; })) {
      error = "cannot open streams in " + folder;
      close();
      return false;
    }
    return true;
  }
  ::close(dir);
  error = "no free file names left in " + folder;
  return false;
}

void ChannelDump::append(const std::array<int, 6>& sums) {
  if (!isOpen()) return;
  // With a cap of 2, the third call closes the files and writes nothing; later calls return above,
  // so the message appears once.
  if (samples_ == maxSamples_) {
    close();
    std::fprintf(stderr, "[YM] channel dump stopped at its cap of %llu samples a channel: %s to %s\n",
                 static_cast<unsigned long long>(maxSamples_), paths_[0].c_str(), paths_[5].c_str());
    return;
  }
  ++samples_;
  for (int c = 0; c < 6; ++c) {
    const int16_t v = static_cast<int16_t>(std::clamp(sums[c], -32768, 32767));
    std::fwrite(&v, sizeof v, 1, files_[c]);
  }
}

void ChannelDump::close() {
  for (std::FILE*& f : files_) {
    if (f) std::fclose(f);
    f = nullptr;
  }
}

bool channelDumpRequested() {
  const char* v = dumpSwitch();
  return v != nullptr && v[0] != '\0' && v[0] != '0';
}

ChannelDump* processChannelDump() {
  // The initialiser runs once, so a failed open is not retried.
  static ChannelDump* dump = []() -> ChannelDump* {
    if (!channelDumpRequested()) return nullptr;
    static ChannelDump instance;
    std::string error;
    if (!instance.open(dumpSwitch(), error)) {
      std::fprintf(stderr, "[YM] channel dump off: %s\n", error.c_str());
      return nullptr;
    }
    std::fprintf(stderr, "[YM] dumping channels to %s ...\n", instance.path(0).c_str());
    return &instance;
  }();
  return dump;
}

}  // namespace ym2612
