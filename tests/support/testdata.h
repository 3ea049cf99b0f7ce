#pragma once
// Where the shared public test suites live: $ZUDARODI_TESTDATA, else the
// shared folder beside the checkout. A suite whose data is missing must skip
// with the reason, never pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zudarodi::test {

inline std::filesystem::path testdataDir() {
  if (const char* env = std::getenv("ZUDARODI_TESTDATA"); env && *env) return env;
  return ZUDARODI_DEFAULT_TESTDATA;
}

// Exit status of a data program that skipped for missing data and failed
// nothing (CTest's SKIP_RETURN_CODE, set by zudarodi_test's DATA option).
inline constexpr int kSkipExitCode = 77;

inline bool& testdataMissingFlag() {
  static bool missing = false;
  return missing;
}
inline bool testdataWasMissing() {
  return testdataMissingFlag();
}

// Path of a file or folder below the test data, or empty when absent (noted,
// so that a data program reports itself skipped).
inline std::filesystem::path testdataPath(const std::string& relative) {
  std::filesystem::path p = testdataDir() / relative;
  std::error_code ec;
  if (std::filesystem::exists(p, ec)) return p;
  testdataMissingFlag() = true;
  return {};
}

}  // namespace zudarodi::test

// Skips the current test with the reason when the shared data is missing.
#define ZUDARODI_REQUIRE_TESTDATA(var, relative)                              \
  const std::filesystem::path var = ::zudarodi::test::testdataPath(relative); \
  if (var.empty())                                                            \
  GTEST_SKIP() << "test data missing: " << (::zudarodi::test::testdataDir() / (relative)).string()
