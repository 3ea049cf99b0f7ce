// Test programs write settings, recents and saves under HOME. CTest hands
// them the build folder's test home; run by hand they would write into the
// developer's own configuration folder, so every test program takes the test
// home before main() runs. A test that needs another HOME sets its own.
#include <cstdlib>
#include <filesystem>

namespace {

const bool kHomeSet = [] {
  std::error_code error;
  std::filesystem::create_directories(ZUDARODI_TEST_HOME, error);
  return setenv("HOME", ZUDARODI_TEST_HOME, 1) == 0;
}();

}  // namespace
