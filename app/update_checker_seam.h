#pragma once
// What the update settings (Actions 59-62) use of the update checker. The
// checker itself and its background fetch come later; until then the shell
// holds no checker (the pointer stays null) and these Actions do nothing,
// while tests hand the branches a fake with the same fields.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.h"

namespace Updates {

// The version the checks compare against.
inline constexpr std::string_view kCurrentVersion = "v0.9.0";
// Where Action 62 sends the user.
inline constexpr const char* kDownloadPageUrl = "https://zudarodi.org/download";

// State values the branches read: idle, and an update offered.
inline constexpr int kStateIdle = 0;
inline constexpr int kStateUpdateOffered = 3;

class CheckerSeam {
 public:
  virtual ~CheckerSeam() = default;
  // Starts a background check when allowed (an automatic one needs consent
  // 2, runs once per run and not within a day of the last attempt) and
  // then records the attempt time; false while one runs or when refused.
  virtual bool check(bool manual, int64_t nowUnixSeconds, std::string_view currentVersion) = 0;

  // The preferences the settings file keeps.
  UpdateConsent consent = UpdateConsent::Unasked;
  int64_t lastAttemptUnixSeconds = 0;
  std::string dismissedVersion;
  // What a finished check offers.
  int state = kStateIdle;
  std::string offeredVersion;
  bool noticeOffered = false;
  // Read by the worker between its steps.
  std::atomic<bool> cancelRequested{false};
  // Guards the result the worker leaves for the main thread.
  std::mutex mutex;
  std::optional<std::string> pendingResult;
};

}  // namespace Updates
