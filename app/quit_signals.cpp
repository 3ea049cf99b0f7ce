#include "app/quit_signals.h"

#include <signal.h>
#include <time.h>

#include <atomic>
#include <csignal>
#include <cstdint>

namespace quit_signals {
namespace {

volatile std::sig_atomic_t g_pending = 0;
// When the request still pending arrived, in milliseconds of the monotonic
// clock. Lock-free, so the handler may touch it.
std::atomic<std::int64_t> g_pendingSinceMs{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

// `timeout`, a shell and a service manager may each deliver one request twice
// (to the process and to its group) within a moment: that is one request.
constexpr std::int64_t kSameRequestMs = 500;

std::int64_t nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

extern "C" void onQuitSignal(int signal) {
  const std::int64_t now = nowMs();
  if (g_pending && now - g_pendingSinceMs.load(std::memory_order_relaxed) >= kSameRequestMs) {
    // A second request while the first is still unanswered: end at once, so
    // a stuck save never traps the program.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
    return;
  }
  if (!g_pending) {
    g_pendingSinceMs.store(now, std::memory_order_relaxed);
    g_pending = 1;
  }
}

}  // namespace

void install() {
  struct sigaction action = {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

bool takePending() {
  if (!g_pending) return false;
  g_pending = 0;
  return true;
}

}  // namespace quit_signals
