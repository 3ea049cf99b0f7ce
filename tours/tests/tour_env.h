/*
 * A scoped guard over the process environment: it unsets one fixed list of variables when built
 * and again when destroyed, with the test's own values set in between.
 */
#pragma once
// Each test starts from an environment without any ZUDARODI_GUI_ variable
// and leaves none behind.
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

namespace tour_test {

// clear() knows only these names, so a variable set through TourEnv but missing here would outlive
// its test.
inline constexpr const char* kTourVariables[] = {
    "ZUDARODI_GUI_TOUR",
    "ZUDARODI_GUI_TOUR_DIR",
    "ZUDARODI_GUI_TOUR_FRAMES",
    "ZUDARODI_GUI_TOUR_SETTLE",
    "ZUDARODI_GUI_TOUR_EXIT",
    "ZUDARODI_GUI_TOUR_STEPS",
    "ZUDARODI_GUI_DUMP",
    "ZUDARODI_GUI_DUMP_EXIT",
    "ZUDARODI_GUI_KEYBOARD_TOUR",
    "ZUDARODI_GUI_LIFECYCLE_TOUR",
    "ZUDARODI_GUI_LIFECYCLE_REPORT",
    "ZUDARODI_GUI_LIFECYCLE_SECOND_ROM",
    "ZUDARODI_GUI_CAPTURE_DETERMINISTIC",
    "ZUDARODI_GUI_CAPTURE_SCROLL_FRACTION",
    "ZUDARODI_GUI_CAPTURE_LOCAL_MINUTE",
    "ZUDARODI_GUI_CAPTURE_SCALE",
    "ZUDARODI_GUI_CAPTURE_WIDTH",
    "ZUDARODI_GUI_CAPTURE_HEIGHT",
    "ZUDARODI_GUI_CAPTURE_IDENTITY",
    "ZUDARODI_GUI_CAPTURE_MATRIX",
    "ZUDARODI_GUI_CAPTURE_SOURCE_SHA",
    "ZUDARODI_GUI_CAPTURE_BUILD_ID",
};

class TourEnv {
 public:
  TourEnv(std::initializer_list<std::pair<const char*, const char*>> values = {}) {
    clear();
    for (const auto& [name, value] : values) setenv(name, value, 1);
  }
  // Unsets and does not restore: a value the process had before the test is gone afterwards.
  ~TourEnv() { clear(); }
  // A copy's destructor would clear the variables while the first object's test still relies on
  // them.
  TourEnv(const TourEnv&) = delete;
  TourEnv& operator=(const TourEnv&) = delete;
  // For values built at run time, such as a temporary folder's path; setenv copies the text, so a
  // temporary string will do.
  void set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

 private:
  static void clear() {
    for (const char* name : kTourVariables) unsetenv(name);
  }
};

}  // namespace tour_test
