#pragma once
// A command line that outlives the shell reading it, and a configuration
// folder per test.
#include <string>
#include <vector>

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
