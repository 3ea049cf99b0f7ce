#pragma once
// Stand-in for the neighbour of the desktop shell that does not exist yet:
// the GUI self-test tours. The shell calls it exactly as it will call the
// real one; the block names the issue that replaces it.
#include <functional>
#include <string>

class AppUI;
class Genesis;
struct AppConfig;

// ===== GUI self-test tours (the tours issue replaces this block) =====
namespace GuiTour {
struct CaptureSize {
  int width = 0, height = 0;
};
inline bool tourEnvEnabled() {
  return false;
}
inline bool captureWindowSizeFromEnv(CaptureSize&) {
  return false;
}
// ZUDARODI_GUI_CAPTURE_SCALE: absent or below 1 gives 5, 1 gives 2, else the value.
int parseCaptureScaleEnv();
}  // namespace GuiTour
class GuiLifecycleTour {
 public:
  GuiLifecycleTour(AppUI&, Genesis&, AppConfig&, bool&, std::function<void(const std::string&)> message,
                   std::function<void()> resync)
      : message(std::move(message)), resync(std::move(resync)) {}
  bool running() const { return false; }
  std::function<void(const std::string&)> message;
  std::function<void()> resync;
};
// ===== end of the tours block =====
