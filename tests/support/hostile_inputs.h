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
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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

// Runs `body` and fails when it takes longer than a reader refusing at once
// could (generous for sanitizer builds on a busy machine). Answers the time
// it took in milliseconds, and prints it when `say` is set: the refusal
// times of a hostile-input fix are part of its record.
template <class Body>
double expectQuick(const std::string& name, Body body, bool say = false) {
  const auto start = std::chrono::steady_clock::now();
  body();
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(us, 2000000) << name << " took " << us / 1000 << " ms";
  if (say) std::printf("%s: %.3f ms\n", name.c_str(), double(us) / 1000.0);
  return double(us) / 1000.0;
}

}  // namespace zudarodi::test
