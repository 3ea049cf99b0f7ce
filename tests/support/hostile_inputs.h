#pragma once
// The inputs a user (or a dragged file) can hand any file reader that are not
// files to read: a folder, a FIFO with no writer, an endless stream through
// a pipe, a file one byte over the reader's cap and a sparse 1 GiB file. A
// reader must refuse each at once: blocking, reading without bound or
// allocating the size first are the faults these catch.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cpu/thread_cpu_time.h"
#include "tests/support/temp_dir.h"

namespace zudarodi::test {

struct HostileInput {
  std::string name;
  std::filesystem::path path;
};

class HostileInputs {
 public:
  // `cap`: the reader's largest accepted file; `extension` names the files
  // the way the reader expects (".bin", ".ss1", ...).
  HostileInputs(uint64_t cap, const std::string& extension) {
    const std::filesystem::path folder = dir_ / ("folder" + extension);
    std::filesystem::create_directory(folder);
    inputs_.push_back({"folder", folder});

    const std::filesystem::path fifo = dir_ / ("fifo" + extension);
    if (::mkfifo(fifo.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo failed";
    inputs_.push_back({"fifo", fifo});

    // An endless stream of zeros, like /dev/zero, but through a pipe.
    int ends[2];
    if (::pipe(ends) != 0) ADD_FAILURE() << "pipe failed";
    pipeRead_ = ends[0];
    pipeWrite_ = ends[1];
    ::fcntl(pipeWrite_, F_SETFL, O_NONBLOCK);
    writer_ = std::thread([this] {
      const std::vector<char> zeros(4096, 0);
      while (!stop_) {
        if (::write(pipeWrite_, zeros.data(), zeros.size()) < 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    inputs_.push_back({"endless pipe", "/proc/self/fd/" + std::to_string(pipeRead_)});

    inputs_.push_back({"one byte over the cap", sparse("over" + extension, cap + 1)});
    inputs_.push_back({"sparse 1 GiB", sparse("huge" + extension, uint64_t(1) << 30)});
  }
  ~HostileInputs() {
    stop_ = true;
    writer_.join();
    ::close(pipeRead_);
    ::close(pipeWrite_);
  }
  HostileInputs(const HostileInputs&) = delete;
  HostileInputs& operator=(const HostileInputs&) = delete;

  const std::vector<HostileInput>& all() const { return inputs_; }
  const TempDir& dir() const { return dir_; }

 private:
  std::filesystem::path sparse(const std::string& name, uint64_t size) {
    const std::filesystem::path path = dir_ / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, off_t(size)) != 0) ADD_FAILURE() << "cannot make " << path;
    if (fd >= 0) ::close(fd);
    return path;
  }

  TempDir dir_;
  std::vector<HostileInput> inputs_;
  int pipeRead_ = -1;
  int pipeWrite_ = -1;
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

// What a reader refusing at once may spend, in processor time of the
// thread running it (generous for sanitizer builds): the wall clock also
// counts the time other work held the core, and fails on a busy machine.
inline constexpr double kQuickCpuMs = 2000;

// A reader blocked on a FIFO spends no processor time, so the limit above
// alone would let it hang. A watcher thread spins beside a body that has not
// returned at once and counts its own processor time over the spells in
// which the body sleeps in the kernel: that advances only while this process
// gets a core, so it slows with a busy machine, and a body that waits for a
// core (runnable, not sleeping) adds nothing. A body that has slept this
// long is blocked; it cannot be resumed, so the test program ends with the
// failure said.
inline constexpr double kBlockedWatcherCpuMs = 5000;

class BlockWatch {
 public:
  explicit BlockWatch(const std::string& name)
      : name_(name),
        stat_("/proc/self/task/" + std::to_string(::gettid()) + "/stat"),
        thread_([this] { watch(); }) {}
  ~BlockWatch() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    returned_.notify_one();
    thread_.join();
  }
  BlockWatch(const BlockWatch&) = delete;
  BlockWatch& operator=(const BlockWatch&) = delete;

 private:
  // Whether the body's thread sleeps: state S (a wait that a FIFO's open
  // or read makes) or D (a wait for the disk).
  bool bodySleeps() const {
    char line[512];
    const int fd = ::open(stat_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = ::read(fd, line, sizeof line - 1);
    ::close(fd);
    if (n <= 0) return false;
    line[n] = 0;
    // The state follows the command name, which may hold any byte but ends
    // at the last ')'.
    const char* end = std::strrchr(line, ')');
    return end && end[1] == ' ' && (end[2] == 'S' || end[2] == 'D');
  }

  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Most bodies are back within this wait and cost no spinning; the wait
    // only delays when the count starts and fails nothing.
    if (returned_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; })) return;
    lock.unlock();
    double slept = 0;
    double last = threadCpuMilliseconds();
    while (true) {
      {
        std::lock_guard<std::mutex> check(mutex_);
        if (done_) return;
      }
      const bool sleeps = bodySleeps();
      const double now = threadCpuMilliseconds();
      if (sleeps) slept += now - last;
      last = now;
      if (slept > kBlockedWatcherCpuMs) {
        ADD_FAILURE() << name_
                      << " is blocked: it has not returned, asleep in the kernel while this process ran "
                      << kBlockedWatcherCpuMs / 1000 << " s of processor time";
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
      }
    }
  }

  const std::string& name_;
  const std::string stat_;
  std::mutex mutex_;
  std::condition_variable returned_;
  bool done_ = false;
  std::thread thread_;  // last: starts once the rest is built
};

// Runs `body` on the calling thread and fails when it uses more processor
// time than a reader refusing at once could, or blocks. Answers the
// processor time it used in milliseconds, and prints it when `say` is set:
// the refusal times of a hostile-input fix are part of its record.
template <class Body>
double expectQuick(const std::string& name, Body body, bool say = false) {
  double ms = 0;
  {
    const BlockWatch watch(name);
    const double start = threadCpuMilliseconds();
    body();
    ms = threadCpuMilliseconds() - start;
  }
  EXPECT_LT(ms, kQuickCpuMs) << name << " used " << int64_t(ms) << " ms of processor time";
  if (say) std::printf("%s: %.3f ms CPU\n", name.c_str(), ms);
  return ms;
}

}  // namespace zudarodi::test
