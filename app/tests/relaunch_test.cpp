#include "app/relaunch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace {

using zudarodi::test::TempDir;

std::string readWhenWritten(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find("END") != std::string::npos) return text.str();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

// A program that writes each argument it received in brackets, then END.
std::vector<std::string> argumentWriter(const std::filesystem::path& out, std::vector<std::string> args) {
  std::vector<std::string> list = {"/bin/sh", "-c",
                                   "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$0.tmp\"; "
                                   "echo END >> \"$0.tmp\"; mv \"$0.tmp\" \"$0\"",
                                   out.string()};
  list.insert(list.end(), args.begin(), args.end());
  return list;
}

TEST(Relaunch, ArgumentsReachTheNewProcessOneByOne) {
  TempDir dir;
  EXPECT_EQ(relaunchAfterRun(0, argumentWriter(dir / "args", {"with space", "", "--scale", "4"})), 0);
  EXPECT_EQ(readWhenWritten(dir / "args", std::chrono::seconds(10)), "[with space][][--scale][4]END\n");
}

TEST(Relaunch, AFailedRunStartsNothingAndAnEmptyListEndsQuietly) {
  TempDir dir;
  EXPECT_EQ(relaunchAfterRun(1, argumentWriter(dir / "args", {"x"})), 1);
  EXPECT_EQ(relaunchAfterRun(3, {}), 3);
  EXPECT_EQ(relaunchAfterRun(0, {}), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(dir / "args"));
}

TEST(Relaunch, AProgramThatCannotRunIsReportedWithStatusOne) {
  TempDir dir;
  // The message box must fail at once instead of waiting for a click: the
  // dummy video driver and no display to fall back on.
  const char* display = std::getenv("DISPLAY");
  const std::string savedDisplay = display ? display : "";
  unsetenv("DISPLAY");
  setenv("SDL_VIDEO_DRIVER", "dummy", 1);
  testing::internal::CaptureStderr();
  const int status = relaunchAfterRun(0, {(dir / "missing-program").string(), "--x"});
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("SDL_VIDEO_DRIVER");
  if (display) setenv("DISPLAY", savedDisplay.c_str(), 1);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err.rfind("Failed to restart ZudaroDI: ", 0), 0u) << err;
}

}  // namespace
