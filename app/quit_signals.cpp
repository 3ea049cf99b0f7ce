#include "app/quit_signals.h"

#include <signal.h>

#include <csignal>

namespace quit_signals {
namespace {

volatile std::sig_atomic_t g_pending = 0;

extern "C" void onQuitSignal(int) {
  g_pending = 1;
}

}  // namespace

void install() {
  struct sigaction action = {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

bool takePending() {
  if (!g_pending) return false;
  g_pending = 0;
  return true;
}

}  // namespace quit_signals
