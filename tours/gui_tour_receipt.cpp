// A capture's receipt: what was asked for, what the interface observed,
// the scales and scroll geometry in effect and whether the capture passed.
#include "tours/gui_tour_receipt.h"

#include <cstdio>

#include "config/user_file.h"

namespace GuiTour {
namespace {

using json = nlohmann::json;

// The suite's matrix, naming every step, is some 60 KB.
constexpr uint64_t kMaxRunMatrixBytes = 4u << 20;

// The order is the weatherBackground index: 0 gives "off", 3 gives "rain". observedIdentity bounds
// the index with a literal 6, so a name added here needs that bound raised too.
constexpr const char* kWeatherNames[] = {"off", "automatic", "clouds", "rain", "sunshine", "starry_night"};

// The length test comes first because text.size() - n is unsigned and would wrap for a text
// shorter than the suffix.
bool endsWith(const std::string& text, const char* suffix) {
  const size_t n = std::char_traits<char>::length(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// One line, for failure messages. Bytes that are not valid UTF-8 are replaced, since the default
// handler would throw in the middle of reporting a failure.
std::string compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Corner form, left, top, right, bottom, not a position with a size.
json rect(const Rect& r) {
  return json::array({double(r.x0), double(r.y0), double(r.x1), double(r.y1)});
}

json pair(const std::array<float, 2>& p) {
  return json::array({double(p[0]), double(p[1])});
}

// The expected identity from ZUDARODI_GUI_CAPTURE_IDENTITY or the run
// matrix; a fault of either becomes the run's failure.
json expectedIdentity(Config& c, const CaptureFacts& f) {
  // Parsing without exceptions turns malformed text, an empty variable included, into a discarded
  // value. That is no object, so the check near the end reports it.
  json expected = f.identityEnv ? json::parse(f.identityEnv, nullptr, false) : json::object();
  // A named matrix takes precedence: its entry for the current step replaces whatever the identity
  // variable held.
  if (f.matrixPath) {
    // Read through the user-file rule, so that a FIFO, a device or a folder
    // named as the matrix never blocks the run and a huge file is refused.
    std::string text;
    const UserFile::ReadStatus read = UserFile::readRegularFile(f.matrixPath, kMaxRunMatrixBytes, text);
    const json matrix =
        read == UserFile::ReadStatus::Ok ? json::parse(text, nullptr, false) : json(json::value_t::discarded);
    // Starting from an empty object keeps a matrix fault's own reason: a non-object here would
    // have it overwritten by the identity message below.
    expected = json::object();
    const std::string staged = stepSlug(c.currentStep);
    if (read != UserFile::ReadStatus::Ok) {
      c.failureReason = std::string("Missing GUI capture state in run matrix: ") + f.matrixPath + " is " +
                        UserFile::readFailureReason(f.matrixPath, read, kMaxRunMatrixBytes);
    } else if (!matrix.is_object() || !matrix.contains("expected") || !matrix["expected"].is_array()) {
      c.failureReason = "Missing GUI capture state in run matrix";
    } else {
      bool found = false, duplicate = false;
      for (const json& entry : matrix["expected"]) {
        // Entries that are malformed or name another state are skipped, not reported. The order of
        // the tests matters: get<std::string>() would throw on a state that is not a string.
        if (!entry.is_object() || !entry.contains("state") || !entry["state"].is_string() ||
            entry["state"].get<std::string>() != staged)
          continue;
        // Two entries for one state leave it open which was meant, so the second match ends the
        // search and fails the run.
        if (found) {
          duplicate = true;
          break;
        }
        found = true;
        expected = entry;
      }
      if (duplicate)
        c.failureReason = "Duplicate expected GUI state in run matrix";
      else if (!found)
        c.failureReason = "Missing GUI capture state in run matrix";
    }
  }
  // Reached with a non-object only through the identity variable, because the matrix branch
  // assigns nothing but objects.
  if (!expected.is_object()) {
    c.failureReason = "Invalid ZUDARODI_GUI_CAPTURE_IDENTITY";
    expected = json::object();
  }
  return expected;
}

// Builds the same keys an expected identity must carry, since buildReceipt compares the two
// objects whole. The state is the surface that rendered, not the one requested, so a step that
// showed something else differs here.
json observedIdentity(const Config& c, const CaptureFacts& f, const json& expected) {
  const std::string staged = stepSlug(c.currentStep);
  char segment[32];
  std::string scroll = endsWith(staged, "-bottom")   ? "bottom"
                       : endsWith(staged, "-middle") ? "middle"
                                                     : "top";
  // A fraction of zero or more overrides the slug's suffix: 0.5 turns "top" into
  // "segment:0.500000". A negative fraction means none was given.
  if (c.scrollFraction >= 0.0f) {
    std::snprintf(segment, sizeof segment, "segment:%.6f", double(c.scrollFraction));
    scroll = segment;
  }
  // An index outside the table is reported as "off" instead of reading past its end.
  const bool knownWeather = f.weatherBackground >= 0 && f.weatherBackground < 6;
  json o = json::object();
  // The interface cannot observe the stage, so the expected one is echoed and can never cause a
  // mismatch; without a string there it is "after".
  o["stage"] =
      expected.contains("stage") && expected["stage"].is_string() ? expected["stage"] : json("after");
  o["state"] = c.renderedSurface;
  o["scroll_segment"] = scroll;
  o["language"] = f.language;
  o["logical_size"] = json::array({f.logicalWidth, f.logicalHeight});
  o["preferred_scale"] = double(f.preferredScale);
  o["theme"] = f.theme;
  o["opacity"] = f.opacity;
  o["weather"] = knownWeather ? kWeatherNames[f.weatherBackground] : "off";
  o["reduce_motion"] = f.reduceMotion;
  o["phase_frame"] = c.frameInStep;
  o["seed"] = f.seed;
  o["local_minute"] = c.localMinute;
  o["renderer"] = f.rendererKind == 2 ? "vulkan" : "opengl";
  o["build_mode"] = "Release";
  o["surface_kind"] = f.detached ? "detached" : "main";
  return o;
}

}  // namespace

// Settles the expectation, compares it with what was observed, then picks one reason and writes
// the record. Faults of the identity or matrix are stored in c.failureReason; a wrong surface or a
// failed image write goes only into the returned reason, which completeDump copies to the
// configuration.
Receipt buildReceipt(Config& c, const CaptureFacts& f, const std::string& imagePath, bool writeOk, int width,
                     int height) {
  json expected = expectedIdentity(c, f);
  if (expected.contains("state") && !expected["state"].is_string())
    c.failureReason = "Invalid GUI capture state type";
  if (expected.contains("stage") && !expected["stage"].is_string())
    c.failureReason = "Invalid GUI capture stage type";
  // Taken after the type checks, which may already have set a failure. The later comparison covers
  // whole objects, so an absent or extra key is a mismatch, while the numbers 1 and 1.0 compare
  // equal.
  const json observed = observedIdentity(c, f, expected);
  // Without an identity or a matrix the capture is its own expectation.
  if (!f.identityEnv && !f.matrixPath) expected = observed;
  if (expected != observed && c.failureReason.empty())
    c.failureReason =
        "GUI capture identity mismatch: " + compact(expected) + " observed " + compact(observed);

  Receipt r;
  // The first reason that applies wins: a failure already recorded, then a surface other than the
  // requested one, then a failed image write.
  const std::string staged = stepSlug(c.currentStep);
  if (!c.failureReason.empty())
    r.reason = c.failureReason;
  else if (c.renderedSurface != staged)
    r.reason = "Requested GUI surface did not render: " + staged + " observed " + c.renderedSurface;
  else if (!writeOk)
    r.reason = "GUI image write failed";

  json& j = r.json;
  j = json::object();
  j["requested"] = expected;
  j["observed"] = observed;
  j["image"] = imagePath;
  j["write_ok"] = writeOk;
  j["status"] = r.reason.empty() ? "captured" : "failed";
  j["reason"] = r.reason;
  j["weather_rendered"] = c.weatherRendered;
  j["framebuffer_size"] = json::array({width, height});
  // Framebuffer pixels per logical unit: 1280 over a logical width of 640 gives 2.0. A width below
  // 1 gives 0.0 instead of a division by zero.
  j["framebuffer_scale"] = f.logicalWidth >= 1 ? double(width) / double(f.logicalWidth) : 0.0;
  j["capture_window_scale"] = c.captureScale;
  // A base font size of 26 with a font scale of 1.5 gives 26 / 13 * 1.5 = 3.0.
  j["effective_scale"] = double(f.contextFontSize) / 13.0 * double(f.contextFontScale);
  j["context_font_size"] = double(f.contextFontSize);
  j["native_frame_height"] = double(f.nativeFrameHeight);
  j["context_font_scale"] = double(f.contextFontScale);
  j["ui_scale"] = double(f.uiScale);
  j["layout_scale"] = double(f.layoutScale);
  j["scroll_owner"] = c.primaryOwnerName;
  j["scroll_y"] = double(c.primaryOwnerScrollY);
  j["scroll_max"] = double(c.primaryOwnerScrollMax);
  j["viewport_height"] = double(c.primaryOwnerViewportHeight);
  // Derived from the frame count at 60 frames a second, not from a clock: frame 90 is 1.5 however
  // long it took.
  j["time_seconds"] = double(c.frameInStep) / 60.0;
  j["weather_time_seconds"] = f.weatherTimeSeconds;
  j["source_sha"] = f.sourceSha ? f.sourceSha : "unrecorded";
  j["build_id"] = f.buildId ? f.buildId : "unrecorded";
  j["compile_identity"] = compileIdentity();
  j["owns_debugger_snapshot"] = c.ownsDebuggerSnapshot;
  j["owns_rewind_timeline_snapshot"] = c.ownsRewindTimelineSnapshot;
  j["owns_zozuredidaru_snapshot"] = c.ownsZozureDidaruSnapshot;
  // Without a context both keys are left out, so a reader can tell "no context" from an item id of
  // 0.
  if (f.hasImGuiContext) {
    j["navigation_item_id"] = f.navigationItemId;
    j["navigation_window"] = f.navigationWindow;
  }
  // Declared as an array so that an empty list is written as [] and not as null; the lists below
  // do the same.
  json bytes = json::array();
  for (const Rect& cell : c.memoryByteRects) bytes.push_back(rect(cell));
  j["memory_byte_rects"] = bytes;
  json targets = json::array();
  for (const Rect& row : c.paletteTargetRects) targets.push_back(rect(row));
  j["palette_target_rects"] = targets;
  j["palette_input_bounds"] = rect(c.paletteInputBounds);
  j["palette_panel_bounds"] = rect(c.palettePanelBounds);
  j["palette_footer_top"] = double(c.paletteFooterTop);
  j["memory_next_row_rect"] = rect(c.memoryNextRowRect);
  j["memory_hex_column"] = pair(c.memoryHexColumn);
  j["vram_hex_text_rect"] = rect(c.vramHexTextRect);
  j["vram_hex_column"] = pair(c.vramHexColumn);
  json windows = json::array();
  for (const Config::ScrollWindow& w : c.scrollOwners)
    windows.push_back({{"owner", w.name},
                       {"scroll_y", double(w.scrollY)},
                       {"scroll_max", double(w.scrollMax)},
                       {"viewport_height", double(w.viewportHeight)},
                       {"visible_height", double(w.visibleHeight)}});
  j["scroll_windows"] = windows;
  return r;
}

// Invalid UTF-8 in a path, title or reason is replaced, so such text cannot throw and cost the run
// its receipt.
std::string receiptText(const json& receipt) {
  return receipt.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

bool writeTextFile(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  // Each result is combined with the call on the left, so the flush and the close still run after
  // a short write and the file is not leaked. Buffered data may fail to reach the disk only at
  // these calls, so their results count too.
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  ok = std::fflush(file) == 0 && ok;
  return std::fclose(file) == 0 && ok;
}

// The macros expand when this source file is compiled; a build that does not recompile it keeps
// the earlier time.
const char* compileIdentity() {
  return __DATE__ " " __TIME__;
}

}  // namespace GuiTour
