// The native dialogs as SDL shows them through zenity: a stand-in zenity
// on the PATH writes down the arguments it was started with and answers
// with a path, so the title that names the dialog's window can be read.
#include "app/dialog_launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The answer SDL's callback delivers, waited for from the test's thread.
struct Answer {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::string path;

  static void SDLCALL deliver(void* userdata, const char* const* filelist, int) {
    Answer& a = *static_cast<Answer*>(userdata);
    std::lock_guard<std::mutex> lock(a.mutex);
    a.done = true;
    a.path = filelist && filelist[0] ? filelist[0] : "";
    a.changed.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [this] { return done; });
  }
};

class FakeZenity : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    log = dir.path() / "args.txt";
    // Each argument on a line of its own; the answer is the chosen path.
    std::ofstream(bin / "zenity") << "#!/bin/sh\n"
                                     "[ \"$1\" = --version ] && { echo 3.44.0; exit 0; }\n"
                                     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                                  << log.string() << "'\necho /games/chosen.bin\n";
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    oldPath = path ? path : "";
    setPath(bin.string() + ":" + oldPath);
    SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "zenity");
  }
  void TearDown() override {
    setPath(oldPath);
    SDL_ResetHint(SDL_HINT_FILE_DIALOG_DRIVER);
  }
  // SDL starts zenity with its own copy of the environment, and the search
  // for it goes by the process's PATH: both get the stand-in's folder.
  static void setPath(const std::string& value) {
    ::setenv("PATH", value.c_str(), 1);
    SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "PATH", value.c_str(), true);
  }
  Args arguments() const {
    Args args;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }
  // The arguments of one dialog, once it has answered.
  template <typename Show>
  Args shown(Show show) {
    fs::remove(log);
    Answer answer;
    show(&answer);
    EXPECT_TRUE(answer.wait()) << "no answer from the dialog";
    EXPECT_EQ(answer.path, "/games/chosen.bin");
    return arguments();
  }

  zudarodi::test::TempDir dir;
  fs::path log;
  std::string oldPath;
};

// Without a title of its own, the window would be named after the helper.
// Titled, every other argument stays what SDL's plain calls give: the
// filters, the starting place and the single choice.
TEST_F(FakeZenity, DialogsCarryTheProgramsTitleAndKeepEverythingElse) {
  const SDL_DialogFileFilter filters[] = {{"ROMs & CD images", "bin;md;cue"}, {"All files", "*"}};
  const std::string location = (dir.path() / "games").string() + "/";
  NativeDialogLauncher launcher;

  const Args plainFile = shown([&](Answer* a) {
    SDL_ShowOpenFileDialog(Answer::deliver, a, nullptr, filters, 2, location.c_str(), false);
  });
  const Args titledFile = shown([&](Answer* a) {
    launcher.showOpenFile(Answer::deliver, a, nullptr, filters, 2, location.c_str(), false, "ROMを開く");
  });
  const Args plainFolder = shown(
      [&](Answer* a) { SDL_ShowOpenFolderDialog(Answer::deliver, a, nullptr, location.c_str(), false); });
  const Args titledFolder = shown(
      [&](Answer* a) { launcher.showOpenFolder(Answer::deliver, a, nullptr, location.c_str(), false); });

  const struct {
    const char* dialog;
    const Args& plain;
    Args titled;
    std::string title;
  } cases[] = {
      {"file", plainFile, titledFile, "ROMを開く"},
      {"folder", plainFolder, titledFolder, kFolderDialogTitle},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.plain.empty()) << c.dialog;
    Args titled = c.titled;
    const auto at = std::find(titled.begin(), titled.end(), "--title");
    ASSERT_NE(at, titled.end()) << c.dialog << ": no title";
    ASSERT_NE(at + 1, titled.end()) << c.dialog;
    EXPECT_EQ(*(at + 1), c.title) << c.dialog;
    titled.erase(at, at + 2);
    EXPECT_EQ(titled, c.plain) << c.dialog;
  }
}

}  // namespace
