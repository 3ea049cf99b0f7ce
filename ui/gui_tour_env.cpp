// The tours' switches: which ZUDARODI_GUI_ variables exist and how each is
// read. Errors never stop start-up; the first one found is the run's failure.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ui/gui_tour.h"

namespace GuiTour {
namespace {

const char* env(const char* name) {
  return std::getenv(name);
}

// Only the exact text "1" switches something on; an unset variable, "true" or "01" does not.
bool isOne(const char* value) {
  return value && std::strcmp(value, "1") == 0;
}

// readLifecycle compares against these same texts. A name added here alone would start a tour with
// no scenario flag set, just as "normal" does.
constexpr const char* kLifecycleScenarios[] = {
    "normal",  "file-drop",     "file-drop-failure", "sound-step",   "picture",          "picture-reference",
    "failure", "mode1-missing", "mode1-stale-disc",  "invalid-auto", "incompatible-auto"};

bool isLifecycleScenario(const char* value) {
  if (!value) return false;
  for (const char* name : kLifecycleScenarios)
    if (std::strcmp(value, name) == 0) return true;
  return false;
}

// An unknown scenario leaves the configuration as it was and records no failure.
void readLifecycle(Config& c) {
  const char* v = env("ZUDARODI_GUI_LIFECYCLE_TOUR");
  if (!isLifecycleScenario(v)) return;
  const std::string s = v;
  c.active = true;
  c.lifecycleTour = true;
  // A scenario can set two flags: "file-drop-failure" sets this one and lifecycleFailure,
  // "picture-reference" sets both picture flags.
  c.lifecycleFileDrop = s == "file-drop" || s == "file-drop-failure";
  c.lifecycleSoundStep = s == "sound-step";
  c.lifecyclePicture = s == "picture" || s == "picture-reference";
  c.lifecyclePictureReference = s == "picture-reference";
  c.lifecycleFailure = s == "failure" || s == "file-drop-failure";
  c.lifecycleMode1Missing = s == "mode1-missing";
  c.lifecycleMode1StaleDisc = s == "mode1-stale-disc";
  c.lifecycleInvalidAuto = s == "invalid-auto";
  c.lifecycleIncompatibleAuto = s == "incompatible-auto";
}

// The step list of an automatic tour; false when a piece names no step.
bool readStepList(Config& c) {
  // A variable that is set but empty is not the same as an unset one: it holds one empty piece,
  // which names no step, and the run fails.
  if (const char* list = env("ZUDARODI_GUI_TOUR_STEPS")) {
    const std::string text = list;
    size_t start = 0;
    // "a,b" yields "a", then "b", and ends when no comma is left. A trailing comma leaves an empty
    // last piece, which is refused. A step named twice is queued twice.
    while (true) {
      const size_t comma = text.find(',', start);
      const std::string piece =
          text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      const int32_t id = piece.empty() ? -1 : findStep(piece);
      if (id < 0) {
        c.failureReason = "Unknown GUI tour state: " + piece;
        return false;
      }
      c.steps.push_back(id);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } else {
    // Every step, those the window's width cannot show included: their
    // receipts say so.
    for (const StepRow& row : GuiTour::steps()) c.steps.push_back(row.step);
  }
  // After an explicit list front() has an element, because a first piece that names no step has
  // already returned.
  c.currentStep = c.steps.front();
  // At least one frame must remain after settling: 2 settle frames of 3 pass, 3 of 3 fail.
  if (c.settleFrames >= c.framesPerStep) {
    c.failureReason = "GUI tour frames must exceed settle frames";
    return false;
  }
  return true;
}

// A number outside its range, or a text that is not a whole number, is
// refused, not clamped or read as a default: the run fails instead of
// capturing something other than what was asked for. Without a tour they
// are not read: a variable left set must not fail the player's own runs.
bool numbersInRange(Config& c) {
  if (!c.active) return true;
  struct Bound {
    const char* name;
    int min, max;
  };
  for (const Bound& b : {Bound{"ZUDARODI_GUI_CAPTURE_SCALE", 1, kMaxCaptureScale},
                         Bound{"ZUDARODI_GUI_TOUR_FRAMES", 1, kMaxTourFrames},
                         Bound{"ZUDARODI_GUI_TOUR_SETTLE", 0, kMaxTourFrames},
                         Bound{"ZUDARODI_GUI_CAPTURE_WIDTH", 1, kMaxCaptureWidth},
                         Bound{"ZUDARODI_GUI_CAPTURE_HEIGHT", 1, kMaxCaptureHeight}}) {
    // The parsed value is dropped, as this pass merely checks. An unset variable passes.
    int value = 0;
    const char* v = env(b.name);
    if (v && !parseEnvInteger(v, b.min, b.max, value)) {
      c.failureReason = std::string("Invalid ") + b.name;
      return false;
    }
  }
  return true;
}

void readCaptureNumbers(Config& c) {
  if (const char* v = env("ZUDARODI_GUI_CAPTURE_SCROLL_FRACTION")) {
    char* end = nullptr;
    const float f = std::strtof(v, &end);
    // Three different refusals: no number at all, text after the number, and "nan" or "inf", which
    // strtof accepts. NaN would slip through the two range comparisons, hence isfinite.
    if (end == v || *end != '\0' || !std::isfinite(f) || f < 0.0f || f > 1.0f) {
      c.failureReason = "Invalid ZUDARODI_GUI_CAPTURE_SCROLL_FRACTION";
      return;
    }
    c.scrollFraction = f;
  }
  if (const char* v = env("ZUDARODI_GUI_CAPTURE_LOCAL_MINUTE")) {
    char* end = nullptr;
    const double m = std::strtod(v, &end);
    // Minutes of one day, fractions allowed: 1439.5 is accepted, 1440 is not.
    if (end == v || *end != '\0' || !std::isfinite(m) || m < 0.0 || m >= 1440.0) {
      c.failureReason = "Invalid ZUDARODI_GUI_CAPTURE_LOCAL_MINUTE";
      return;
    }
    c.localMinute = m;
  }
}

}  // namespace

// On failure value is left untouched, so a caller's preset stays in force.
bool parseEnvInteger(const char* text, int min, int max, int& value) {
  if (!text) return false;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  // strtol takes leading blanks and a sign; it must then have read digits
  // up to the end of the text.
  const char* digits = text;
  while (std::isspace(static_cast<unsigned char>(*digits))) ++digits;
  if (*digits == '+' || *digits == '-') ++digits;
  // The digit test is what refuses an empty text: strtol reads it as 0 with end at the terminator.
  // "12px" fails on the character at end.
  if (!std::isdigit(static_cast<unsigned char>(*digits)) || *end != '\0' || errno == ERANGE) return false;
  // Compared as long, before the narrowing to int could change the number.
  if (parsed < min || parsed > max) return false;
  value = int(parsed);
  return true;
}

bool lifecycleTourEnvEnabled() {
  return isLifecycleScenario(env("ZUDARODI_GUI_LIFECYCLE_TOUR"));
}

// Reads the environment directly and needs no Config, so captureWindowSizeFromEnv can ask before
// one is filled.
bool tourEnvEnabled() {
  if (lifecycleTourEnvEnabled()) return true;
  if (isOne(env("ZUDARODI_GUI_KEYBOARD_TOUR"))) return true;
  const char* tour = env("ZUDARODI_GUI_TOUR");
  if (tour && (std::strcmp(tour, "1") == 0 || std::strcmp(tour, "manual") == 0)) return true;
  const char* dump = env("ZUDARODI_GUI_DUMP");
  return dump && dump[0] != '\0';
}

// Unset or invalid gives 5, 1 is raised to 2, and 3 stays 3. During a tour numbersInRange still
// fails the run for the invalid value.
int parseCaptureScaleEnv() {
  int scale = 0;
  if (!parseEnvInteger(env("ZUDARODI_GUI_CAPTURE_SCALE"), 1, kMaxCaptureScale, scale)) return 5;
  return scale == 1 ? 2 : scale;
}

// Both sides must be given and valid. Otherwise size stays at its default and the result is false.
bool captureWindowSizeFromEnv(CaptureSize& size) {
  size = {};
  if (!tourEnvEnabled()) return false;
  int width = 0, height = 0;
  if (!parseEnvInteger(env("ZUDARODI_GUI_CAPTURE_WIDTH"), 1, kMaxCaptureWidth, width) ||
      !parseEnvInteger(env("ZUDARODI_GUI_CAPTURE_HEIGHT"), 1, kMaxCaptureHeight, height))
    return false;
  size = {width, height};
  return true;
}

// The order matters: the switches that set active and autoAdvance are read first, because the
// directory, the exit rule, the range check and the step list depend on them.
void readConfigFromEnv(Config& c) {
  c = Config{};
  c.captureScale = parseCaptureScaleEnv();
  readLifecycle(c);
  if (const char* v = env("ZUDARODI_GUI_LIFECYCLE_REPORT")) c.lifecycleReportPath = v;
  if (const char* v = env("ZUDARODI_GUI_LIFECYCLE_SECOND_ROM")) c.lifecycleSecondRom = v;
  if (isOne(env("ZUDARODI_GUI_KEYBOARD_TOUR"))) {
    c.active = c.keyboardTour = c.exitWhenDone = true;
    // A default for this tour, which ZUDARODI_GUI_TOUR_SETTLE below can still replace.
    c.settleFrames = 3;
  }
  if (const char* tour = env("ZUDARODI_GUI_TOUR")) {
    if (std::strcmp(tour, "1") == 0) {
      c.active = c.autoAdvance = true;
    } else if (std::strcmp(tour, "manual") == 0) {
      c.active = true;
      c.autoAdvance = false;
    }
  }
  if (const char* dir = env("ZUDARODI_GUI_TOUR_DIR"))
    c.tourDir = dir;
  else if (c.active)
    c.tourDir = "docs/pr-screenshots/gui";
  // A refused value keeps the default here and fails the run below.
  if (int frames = 0; parseEnvInteger(env("ZUDARODI_GUI_TOUR_FRAMES"), 1, kMaxTourFrames, frames))
    c.framesPerStep = frames;
  if (int settle = 0; parseEnvInteger(env("ZUDARODI_GUI_TOUR_SETTLE"), 0, kMaxTourFrames, settle))
    c.settleFrames = settle;
  // When set, this variable outranks what the tours chose: "0" keeps even a keyboard tour running
  // at its end. ZUDARODI_GUI_DUMP_EXIT is read later and can turn the exit on again.
  if (const char* v = env("ZUDARODI_GUI_TOUR_EXIT"))
    c.exitWhenDone = isOne(v);
  else if (c.autoAdvance)
    c.exitWhenDone = true;
  if (const char* dump = env("ZUDARODI_GUI_DUMP")) {
    // The form is "slug:path", split at the first colon, so the path may itself contain colons.
    const char* colon = std::strchr(dump, ':');
    if (colon && colon != dump) {
      c.active = c.dumpActive = true;
      c.dumpPath = colon + 1;
      const std::string slug(dump, colon);
      const int32_t id = findStep(slug);
      if (id < 0) {
        c.failureReason = "Unknown GUI capture state: " + slug;
        return;
      }
      c.dumpStep = c.currentStep = id;
    }
  }
  if (isOne(env("ZUDARODI_GUI_DUMP_EXIT"))) c.exitWhenDone = true;
  if (!numbersInRange(c)) return;
  // A dump has its one step already, and the keyboard and lifecycle tours do not use the list.
  if (c.autoAdvance && !c.dumpActive && !c.keyboardTour && !c.lifecycleTour && !readStepList(c)) return;
  if (const char* v = env("ZUDARODI_GUI_CAPTURE_DETERMINISTIC"))
    c.deterministicCapture =
        isOne(v) && c.active && !c.keyboardTour && !c.lifecycleTour && (c.dumpActive || c.autoAdvance);
  readCaptureNumbers(c);
}

}  // namespace GuiTour
