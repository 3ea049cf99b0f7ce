#pragma once
// A command line that outlives the shell reading it, a configuration
// folder per test, and the config.ini of a player past the first run.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The presentation-shader welcome answered: a shell with a window starts
// without the first run's question holding the game.
inline constexpr const char* kWelcomeAnswered = "[onboarding]\nzozure_didaru_welcome_shown = true\n";

// Writes `ini` with the welcome answered after it into `folder`/config.ini.
inline void writeAnsweredConfig(const std::filesystem::path& folder, const std::string& ini = "") {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "config.ini")
      << ini << (ini.empty() || ini.back() == '\n' ? "" : "\n") << kWelcomeAnswered;
}

struct ShellArgs {
  std::vector<std::string> words;
  std::vector<char*> pointers;
  explicit ShellArgs(std::vector<std::string> w) : words(std::move(w)) {
    for (std::string& s : words) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  int argc() const { return int(words.size()); }
  char** argv() { return pointers.data(); }
};
