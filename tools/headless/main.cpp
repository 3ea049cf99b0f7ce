// zudarodi-headless: loads a ROM into the console, runs N frames and prints
// `frames=N video=<hash> audio=<hash>` so that tests and benchmarks can drive
// the emulator without a window.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/headless/headless_options.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const auto options = headless::parseOptions(args, error);
  if (!options) {
    std::fprintf(stderr, "error: %s\n%s", error.c_str(), headless::kUsage);
    return 1;
  }
  std::fprintf(stderr, "error: cannot run %s: the console core is not part of this build yet\n",
               options->rom.c_str());
  return 1;
}
