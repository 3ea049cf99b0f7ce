// What the pages report while a tour runs (the surface they drew, their
// scrolling windows), the scroll a step asks for, the synthetic navigation
// input of a deterministic capture, and the capture's image name.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>

#include "ui/gui_tour.h"

namespace GuiTour {
namespace {

// The length test must come first: for a text shorter than the suffix, size() - n would wrap round
// and compare would throw.
bool endsWith(const std::string& text, const char* suffix) {
  const size_t n = std::char_traits<char>::length(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// How many viewport heights the content can still scroll: 600 over a viewport of 400 gives 1.5. A
// viewport without height gives 0 instead of a division by zero.
float ratio(float scrollMax, float viewportHeight) {
  return viewportHeight > 0.0f ? scrollMax / viewportHeight : 0.0f;
}

}  // namespace

// Emptying renderedSurface lets recordSurface take the next frame's first report, and dropping
// primaryOwnerFlagged lets observeWindow choose a scroll owner afresh. failureReason is not
// cleared, so a failure outlives the frame it was found in.
void Config::clearFrameRecords() {
  renderedSurface.clear();
  surfaces.clear();
  memoryByteRects.clear();
  weatherRendered = false;
  paletteTargetRects = {};
  paletteInputBounds = palettePanelBounds = {};
  paletteFooterTop = 0;
  memoryNextRowRect = {};
  memoryHexColumn = {};
  vramHexTextRect = {};
  vramHexColumn = {};
  primaryOwnerName.clear();
  primaryOwnerScrollY = primaryOwnerScrollMax = primaryOwnerViewportHeight = 0;
  primaryOwnerFlagged = false;
  scrollOwners.clear();
}

// Returns true when the report became the frame's surface, false without a tour or when an earlier
// report stands.
bool recordSurface(Config& c, const std::string& slug) {
  if (!c.active) return false;
  c.surfaces.push_back(slug);
  if (slug.empty() || findStep(slug) < 0) c.failureReason = "Unknown rendered GUI surface: " + slug;
  const std::string expected = stepSlug(c.currentStep);
  const bool exact = slug == expected;
  // A page reports one slug however far it is scrolled: when the step expects "x-bottom" or
  // "x-middle", a report of "x" counts, and is recorded under the step's slug.
  const bool credited = expected == slug + "-bottom" || expected == slug + "-middle";
  if (exact || credited) {
    // A report that fits the step replaces an earlier one of the same frame, so the order in which
    // surfaces are drawn does not matter.
    c.renderedSurface = expected;
  } else if (c.renderedSurface.empty()) {
    c.renderedSurface = slug;
  } else {
    return false;  // the frame's first report stands
  }
  return true;
}

void observeWindow(Config& c, const WindowFacts& w, bool isScrollOwner) {
  if (!c.active) return;
  if (isScrollOwner) {
    const float visible = std::max(w.clipHeight, 0.0f);
    // The name is the key: a window seen again refreshes its entry instead of using up another
    // place.
    auto it = std::find_if(c.scrollOwners.begin(), c.scrollOwners.end(),
                           [&](const Config::ScrollWindow& s) { return s.name == w.name; });
    if (it != c.scrollOwners.end()) {
      *it = {w.name, w.scrollY, w.scrollMax, w.viewportHeight, visible};
    } else if (c.scrollOwners.size() >= size_t(kMaxScrollOwners)) {
      // The early return also keeps the surplus window from becoming the primary owner.
      c.failureReason = "Too many GUI capture scroll owners";
      return;
    } else {
      c.scrollOwners.push_back({w.name, w.scrollY, w.scrollMax, w.viewportHeight, visible});
    }
  }
  // The flagged window whose content is longest for its height is the
  // capture's scroll owner; a later window wins a tie.
  const bool replace = isScrollOwner ? !c.primaryOwnerFlagged ||
                                           ratio(w.scrollMax, w.viewportHeight) >=
                                               ratio(c.primaryOwnerScrollMax, c.primaryOwnerViewportHeight)
                                     : !c.primaryOwnerFlagged;
  // Until a flagged window comes, the latest unflagged one stands in. After that unflagged windows
  // change nothing, and a flagged one at 600 over 400 replaces one at 300 over 400.
  if (!replace) return;
  c.primaryOwnerName = w.name;
  c.primaryOwnerScrollY = w.scrollY;
  c.primaryOwnerScrollMax = w.scrollMax;
  c.primaryOwnerViewportHeight = w.viewportHeight;
  c.primaryOwnerFlagged = isScrollOwner;
}

// Call it between the window's Begin and End, as it measures ImGui's current window.
void observeCaptureWindow(Config& c, bool isScrollOwner) {
  if (!c.active) return;
  const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
  if (!window) return;
  WindowFacts facts;
  facts.name = window->Name;
  facts.scrollY = window->Scroll.y;
  facts.scrollMax = window->ScrollMax.y;
  facts.viewportHeight = window->InnerRect.GetHeight();
  facts.clipHeight = window->InnerClipRect.GetHeight();
  observeWindow(c, facts, isScrollOwner);
}

// A fraction is applied on each call, so it follows a maximum that changes while the content
// settles: 0.5 of 600 scrolls to 300. A negative fraction asks for nothing, and the window is put
// at its top in the step's first frame alone.
void applyStepScroll(const Config& c) {
  if (!c.active) return;
  if (c.stepScrollFraction >= 0.0f)
    ImGui::SetScrollY(c.stepScrollFraction * ImGui::GetScrollMaxY());
  else if (c.frameInStep == 0)
    ImGui::SetScrollY(0.0f);
}

void queueCaptureNavigationInput(const Config& c) {
  ImGuiIO& io = ImGui::GetIO();
  // ImGui ignores gamepad navigation unless the backend reports a pad.
  if (c.currentStep == NavGamepadOpen) io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
  if (c.active && c.capturePending) {
    // Away from the window, so that no hover effect shows in the picture.
    if (c.currentStep == NavHoverOpen && c.navHoverX != kNoPoint)
      io.AddMousePosEvent(c.navHoverX, c.navHoverY);
    else
      io.AddMousePosEvent(kNoPoint, kNoPoint);
    if (c.frameInStep == 0) ImGui::FocusWindow(nullptr);
  }
  // One Down press (keyboard focus) or one D-pad Down press (pad focus).
  switch (c.frameInStep) {
    case 0:
      // Both keys are released first, so a press left from the step before cannot swallow this
      // step's press.
      io.AddKeyAnalogEvent(ImGuiKey_DownArrow, false, 0.0f);
      io.AddKeyAnalogEvent(ImGuiKey_GamepadDpadDown, false, 0.0f);
      break;
    case 1:
    case 2: {
      // Down in frame 1 and up in frame 2, which ImGui sees as a single press.
      const bool press = c.frameInStep == 1;
      if (c.currentStep == NavKeyboardOpen)
        io.AddKeyAnalogEvent(ImGuiKey_DownArrow, press, press ? 1.0f : 0.0f);
      else if (c.currentStep == NavGamepadOpen)
        io.AddKeyAnalogEvent(ImGuiKey_GamepadDpadDown, press, press ? 1.0f : 0.0f);
      break;
    }
    default: break;
  }
}

// A dump names its own file. Otherwise position 7 and slug "x" in directory "out" give
// "out/07-x.ppm", without a second slash if the directory ends in one.
std::string captureImagePath(const Config& c) {
  if (c.dumpActive && !c.dumpPath.empty()) return c.dumpPath;
  char name[256];
  std::snprintf(name, sizeof name, "%02d-%s.%s", stepPosition(c.currentStep), stepSlug(c.currentStep), "ppm");
  if (c.tourDir.empty()) return name;
  const char last = c.tourDir.back();
  return c.tourDir + (last == '/' ? "" : "/") + name;
}

// "shot.png" becomes "shot.ppm"; a path with another ending comes back unchanged.
std::string ppmPathFor(const std::string& path) {
  if (endsWith(path, ".png")) return path.substr(0, path.size() - 4) + ".ppm";
  return path;
}

// An empty result means that the step can be shown at this width.
std::string stepNotShownReason(int32_t step, int windowWidth) {
  const bool persistent = windowWidth >= kPersistentDrawerWidth;
  const bool needsFolded = step == NavCollapsed || step == NavHoverOpen;
  if ((needsFolded && persistent) || (step == NavPersistent && !persistent)) {
    char reason[192];
    std::snprintf(reason, sizeof reason, "%s is not shown in a window %d pixels wide: it needs %s %d",
                  stepSlug(step), windowWidth, persistent ? "less than" : "at least", kPersistentDrawerWidth);
    return reason;
  }
  return {};
}

}  // namespace GuiTour
