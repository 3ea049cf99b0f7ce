#pragma once
// Stand-in for the neighbour of the desktop shell that does not exist yet:
// the GUI lifecycle tour. The shell calls it exactly as it will call the
// real one; the block names the issue that replaces it.
#include <functional>
#include <string>

class AppUI;
class Genesis;
struct AppConfig;

// ===== The lifecycle tour (its issue replaces this block) =====
class GuiLifecycleTour {
 public:
  GuiLifecycleTour(AppUI&, Genesis&, AppConfig&, bool&, std::function<void(const std::string&)> message,
                   std::function<void()> resync)
      : message(std::move(message)), resync(std::move(resync)) {}
  bool running() const { return false; }
  std::function<void(const std::string&)> message;
  std::function<void()> resync;
};
// ===== end of the lifecycle tour block =====
