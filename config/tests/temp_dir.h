/*
 * Gives the config tests one namespace for the shared temporary folder and file writer, plus a
 * reader for checking results.
 */
#pragma once
// The shared per-test folder and small file helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace config_test {

using TempDir = zudarodi::test::TempDir;

using zudarodi::test::writeFile;

// Binary mode keeps bytes exact; a missing file reads as empty.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace config_test
