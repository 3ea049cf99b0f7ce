#pragma once
// The opt-in update check: one small JSON manifest fetched over HTTPS on a
// thread of its own, compared with the program's version. Nothing is ever
// downloaded or installed. The main thread owns the checker and reads its
// visible state; the check thread only leaves a result under resultMutex.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "config/app_config.h"
#include "config/release_version.h"

struct ifaddrs;
struct sockaddr;

namespace Updates {

using Consent = UpdateConsent;

// The [updates] section of config.ini.
struct Preferences {
  Consent consent = Consent::Unasked;
  int64_t lastAttemptUnixSeconds = 0;  // when the last check thread started; 0 never
  std::string dismissedVersion;        // canonical text of the dismissed release
};

enum class ConnectionState : int { Available = 0, Unavailable = 1, Unknown = 2 };

enum class CheckStatus : int {
  Idle = 0,
  Checking = 1,
  UpToDate = 2,
  UpdateAvailable = 3,
  Offline = 4,
  Failed = 5,
  UnsupportedBuild = 6,
};

struct CheckResult {
  CheckStatus status = CheckStatus::Failed;
  std::string latestVersion;
  bool showNotification = false;
};

// Deployment settings (CMake cache variables ZUDARODI_UPDATE_MANIFEST_URL,
// ZUDARODI_DOWNLOAD_URL, ZUDARODI_WEBSITE_URL); empty unless the build
// names them. Without a manifest address the program never checks.
extern const char* const kManifestUrl;
extern const char* const kDownloadUrl;
extern const char* const kWebsiteUrl;
// The banner's version with a lowercase "v" in front, as every check passes it.
std::string_view programVersion();

inline constexpr size_t kManifestLimit = 4096;
inline constexpr int64_t kAutomaticInterval = 86400;

class Checker {
 public:
  using ConnectionProbe = std::function<ConnectionState()>;
  using Fetch = std::function<std::optional<std::string>(const std::atomic<bool>& cancel)>;

  Checker(Preferences preferences, ConnectionProbe connectionState, Fetch fetch);
  ~Checker();
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  // Starts a check thread (true), or changes at most the visible state.
  // The caller saves the preferences after a true result: the attempt time
  // changed.
  bool check(bool manual, int64_t nowUnixSeconds, std::string_view currentVersion);
  // The main loop's hand-over: a waiting result becomes the visible state.
  void collectResult();
  // Consent withdrawn: a running check drops its result, the state is idle.
  void cancelAndForget();

  Preferences preferences;
  CheckStatus status = CheckStatus::Idle;
  std::string latestVersion;
  bool showNotification = false;
  ConnectionProbe connectionState;
  Fetch fetch;
  std::thread worker;
  std::atomic<bool> cancelRequested{false};
  std::atomic<bool> checkInFlight{false};
  std::mutex resultMutex;
  std::optional<CheckResult> pendingResult;
  bool automaticCheckAttempted = false;

  // Test seam: starts the worker (std::thread when empty); throwing
  // std::system_error is a thread that could not be created.
  std::function<std::thread(std::function<void()>)> startThread;

 private:
  void run(ReleaseVersion current, bool manual, std::string dismissed);
};

// The check thread's verdict on a fetched body (none: the fetch failed).
CheckResult evaluateManifest(const std::optional<std::string>& body, const ReleaseVersion& current,
                             bool manual, const std::string& dismissedVersion);

// HTTPS GET of the manifest; the body, or none on any failure.
std::optional<std::string> fetchManifest(const std::atomic<bool>& cancel);
// The same from another address (tests point it at a local server).
std::optional<std::string> fetchManifestFrom(const char* url, const std::atomic<bool>& cancel);
// Seam for tests: transfers that ended because their cancel was set, which
// tells a cancel that stopped a stalled transfer from the transfer's own
// time limit without reading a clock.
struct TransferTestHooks {
  std::atomic<uint64_t> cancelled{0};
};
TransferTestHooks& transferTestHooks();
// libcurl's write callback: appends while the body stays within 4,096 bytes.
size_t appendManifestBytes(char* data, size_t size, size_t count, void* body);
// libcurl's progress callback: non-zero (abort) once `cancel` is set.
int cancelTransfer(void* cancel, int64_t, int64_t, int64_t, int64_t);
// Process-wide libcurl set-up, once; true when usable (asynchronous name
// resolution, so the time-outs and the cancel also cover the lookup).
bool initializeTransport();

// Whether any interface is up with a routable address.
ConnectionState localConnectionState();
// The rules behind it, on a list the caller made.
ConnectionState connectionStateOf(const ifaddrs* list);
bool addressCounts(const sockaddr* address);
bool interfaceCounts(unsigned flags, const sockaddr* address);

}  // namespace Updates
