/*
 * Looks for a newer release: it decides whether a check may start, fetches a JSON manifest on a
 * worker thread and compares its version with the running one. check starts the worker, run leaves
 * its outcome in pendingResult under resultMutex, and collectResult moves that into the status
 * fields. Two atomics carry the wish to stop and the end of the work. check writes the status
 * fields without the lock, so it belongs on the same thread as collectResult and cancelAndForget.
 * Below that sit the libcurl transfer and a probe that reads only the local interfaces.
 */
#include "app/update_checker.h"

#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "config/shared_library.h"

#ifndef ZUDARODI_UPDATE_MANIFEST_URL
#define ZUDARODI_UPDATE_MANIFEST_URL ""
#endif
#ifndef ZUDARODI_DOWNLOAD_URL
#define ZUDARODI_DOWNLOAD_URL ""
#endif
#ifndef ZUDARODI_WEBSITE_URL
#define ZUDARODI_WEBSITE_URL ""
#endif
#ifndef ZUDARODI_VERSION
#define ZUDARODI_VERSION "0.0.0"
#endif

namespace Updates {

const char* const kManifestUrl = ZUDARODI_UPDATE_MANIFEST_URL;
const char* const kDownloadUrl = ZUDARODI_DOWNLOAD_URL;
const char* const kWebsiteUrl = ZUDARODI_WEBSITE_URL;

// The two literals join at compile time, so the view points at static storage and stays valid.
std::string_view programVersion() {
  return "v" ZUDARODI_VERSION;
}

// ---- The checker ----

Checker::Checker(Preferences p, ConnectionProbe probe, Fetch f)
    : preferences(std::move(p)), connectionState(std::move(probe)), fetch(std::move(f)) {}

Checker::~Checker() {
  // Raised before the join so that a running fetch can stop early instead of being waited out.
  cancelRequested.store(true, std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(resultMutex);
    pendingResult.reset();
    status = CheckStatus::Idle;
    latestVersion.clear();
    showNotification = false;
  }
  // Outside the lock, because run takes the same mutex before it ends and would deadlock with a
  // join that held it.
  if (worker.joinable()) worker.join();
}

// Returns true only when a worker was started. A manual check skips the consent, the interval and
// the once-per-checker limit, but not the version and connection tests.
bool Checker::check(bool manual, int64_t now, std::string_view currentVersion) {
  if (checkInFlight.load(std::memory_order_acquire)) return false;
  if (!manual) {
    if (automaticCheckAttempted || now < 1 || preferences.consent != Consent::Enabled) return false;
    // 0 means no attempt on record, which lets the first check through at once.
    const int64_t last = preferences.lastAttemptUnixSeconds;
    // A clock set back before the last attempt waits until it passes it.
    if (last != 0 && (now < last || now - last < kAutomaticInterval)) return false;
    // Used up even when the check below goes no further.
    automaticCheckAttempted = true;
  }
  // A finished worker stays joinable until joined, and assigning over a joinable std::thread ends
  // the program. The wait is short, as clearing checkInFlight is the last thing run does.
  if (worker.joinable()) worker.join();
  {
    std::lock_guard<std::mutex> lock(resultMutex);
    pendingResult.reset();
  }
  const std::optional<ReleaseVersion> current = parseReleaseVersion(currentVersion);
  if (!current) {
    status = CheckStatus::UnsupportedBuild;
    latestVersion.clear();
    showNotification = false;
    return false;
  }
  if (!connectionState || connectionState() != ConnectionState::Available) {
    // Nothing is sent; only someone who asked is told.
    if (manual) {
      status = CheckStatus::Offline;
      latestVersion.clear();
      showNotification = false;
    }
    return false;
  }
  // The transport is set up on the main thread when the first request is
  // about to go out: loading libcurl and its TLS stack is no work for the
  // way to the first frame, and a player who never checks never loads it.
  initializeTransport();
  // Noted before the outcome is known, so a failed fetch uses up the interval as well.
  preferences.lastAttemptUnixSeconds = std::max<int64_t>(now, 0);
  status = CheckStatus::Checking;
  latestVersion.clear();
  showNotification = false;
  // Both flags are set before the thread exists. Later, a quick worker could see the old
  // cancellation, or clear checkInFlight before it was set and leave it true for good.
  cancelRequested.store(false, std::memory_order_release);
  checkInFlight.store(true, std::memory_order_release);
  try {
    // The worker gets copies, so preferences may change while it runs.
    std::function<void()> body = [this, version = *current, manual,
                                  dismissed = preferences.dismissedVersion] {
      run(version, manual, dismissed);
    };
    worker = startThread ? startThread(std::move(body)) : std::thread(std::move(body));
  } catch (const std::system_error&) {
    // Without this, every later check would be turned away as already running.
    checkInFlight.store(false, std::memory_order_release);
    status = CheckStatus::Failed;
    latestVersion.clear();
    showNotification = false;
    return false;
  }
  return true;
}

void Checker::run(ReleaseVersion current, bool manual, std::string dismissed) {
  std::optional<std::string> body;
  if (fetch) body = fetch(cancelRequested);
  CheckResult result = evaluateManifest(body, current, manual, dismissed);
  {
    std::lock_guard<std::mutex> lock(resultMutex);
    // A cancellation before this lock drops the result.
    if (!cancelRequested.load(std::memory_order_acquire)) pendingResult = std::move(result);
  }
  // Comes after the result is stored: whoever sees false here can collect it.
  checkInFlight.store(false, std::memory_order_release);
}

void Checker::collectResult() {
  std::lock_guard<std::mutex> lock(resultMutex);
  if (!pendingResult) return;
  status = pendingResult->status;
  latestVersion = std::move(pendingResult->latestVersion);
  showNotification = pendingResult->showNotification;
  pendingResult.reset();
}

// Unlike the destructor this does not wait, so check refuses until the old worker ends. A result
// stored before the lock is dropped here; one that comes later meets the raised flag in run and is
// dropped there.
void Checker::cancelAndForget() {
  cancelRequested.store(true, std::memory_order_release);
  std::lock_guard<std::mutex> lock(resultMutex);
  pendingResult.reset();
  status = CheckStatus::Idle;
  latestVersion.clear();
  showNotification = false;
}

// Any body that cannot be used gives the default result: missing, too long, malformed, another
// schema number or an unreadable version.
CheckResult evaluateManifest(const std::optional<std::string>& body, const ReleaseVersion& current,
                             bool manual, const std::string& dismissedVersion) {
  CheckResult result;
  if (!body || body->size() > kManifestLimit) return result;
  // No exceptions, no comments, nothing but whitespace after the value.
  const nlohmann::json manifest = nlohmann::json::parse(*body, nullptr, false, false);
  if (manifest.is_discarded() || !manifest.is_object()) return result;
  std::optional<ReleaseVersion> latest;
  try {
    const auto schema = manifest.find("schema_version");
    const auto version = manifest.find("latest_version");
    if (schema == manifest.end() || !schema->is_number_integer() || version == manifest.end() ||
        !version->is_string())
      return result;
    // Signed and unsigned JSON integers alike; 1.0 is a float and fails above.
    const bool one =
        schema->is_number_unsigned() ? schema->get<uint64_t>() == 1 : schema->get<int64_t>() == 1;
    if (!one) return result;
    latest = parseReleaseVersion(version->get_ref<const std::string&>());
  } catch (const nlohmann::json::exception&) {
    return result;
  }
  if (!latest) return result;
  // Written out anew, so "v99.0.0" becomes "99.0.0"; a dismissed version must have this form to
  // match.
  result.latestVersion = formatReleaseVersion(*latest);
  if (*latest > current) {
    result.status = CheckStatus::UpdateAvailable;
    // Dismissing a version silences only automatic checks, and only for that version; the status
    // still reports the update.
    result.showNotification = manual || result.latestVersion != dismissedVersion;
  } else {
    result.status = CheckStatus::UpToDate;
  }
  return result;
}

// ---- The transfer ----

namespace {

// libcurl is opened at the first request rather than linked: with its TLS,
// name and compression libraries it is some thirty shared objects, whose
// loading was a sizeable part of the program's start-up.
struct Curl {
  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_global_cleanup) globalCleanup = nullptr;
  decltype(&curl_version_info) versionInfo = nullptr;
  decltype(&curl_easy_init) easyInit = nullptr;
  decltype(&curl_easy_setopt) easySetopt = nullptr;
  decltype(&curl_easy_perform) easyPerform = nullptr;
  decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&curl_easy_cleanup) easyCleanup = nullptr;
  bool loaded = false;

  Curl() {
    void* library = SharedLibrary::open({"libcurl.so.4", "libcurl.4.dylib", "libcurl.so", "libcurl.dylib"});
    if (!library) return;
    // Never closed: the exit handler below still calls into it.
    loaded = SharedLibrary::symbol(library, "curl_global_init", globalInit) &&
             SharedLibrary::symbol(library, "curl_global_cleanup", globalCleanup) &&
             SharedLibrary::symbol(library, "curl_version_info", versionInfo) &&
             SharedLibrary::symbol(library, "curl_easy_init", easyInit) &&
             SharedLibrary::symbol(library, "curl_easy_setopt", easySetopt) &&
             SharedLibrary::symbol(library, "curl_easy_perform", easyPerform) &&
             SharedLibrary::symbol(library, "curl_easy_getinfo", easyGetinfo) &&
             SharedLibrary::symbol(library, "curl_easy_cleanup", easyCleanup);
  }
};

// Built once, at the first call, even with several threads; a failed load is not tried again.
const Curl& curl() {
  static const Curl library;
  return library;
}

struct Runtime {
  bool initialized = false;
  Runtime() : initialized(curl().loaded && curl().globalInit(CURL_GLOBAL_ALL) == CURLE_OK) {}
  ~Runtime() {
    if (initialized) curl().globalCleanup();
  }
};

}  // namespace

// Repeated calls reuse the one set-up. Asynchronous name lookup is required because, with signals
// off, libcurl cannot time out a blocking lookup.
bool initializeTransport() {
  static Runtime runtime;
  if (!runtime.initialized) return false;
  const curl_version_info_data* info = curl().versionInfo(CURLVERSION_NOW);
  return info && (info->features & CURL_VERSION_ASYNCHDNS) != 0;
}

size_t appendManifestBytes(char* data, size_t size, size_t count, void* user) {
  std::string& body = *static_cast<std::string*>(user);
  // Dividing the room left avoids an overflow in size * count: with 10 bytes left and size 4, 10 /
  // 4 = 2, so a count of 3 is refused. Returning less than was offered makes libcurl abort the
  // transfer.
  if (body.size() > kManifestLimit || (size != 0 && (kManifestLimit - body.size()) / size < count)) return 0;
  try {
    body.append(data, size * count);
  } catch (const std::exception&) {
    // An exception must not travel through libcurl's C code.
    return 0;
  }
  return size * count;
}

// A nonzero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK.
int cancelTransfer(void* cancel, int64_t, int64_t, int64_t, int64_t) {
  return static_cast<const std::atomic<bool>*>(cancel)->load(std::memory_order_acquire) ? 1 : 0;
}

TransferTestHooks& transferTestHooks() {
  static TransferTestHooks hooks;
  return hooks;
}

std::optional<std::string> fetchManifest(const std::atomic<bool>& cancel) {
  return fetchManifestFrom(kManifestUrl, cancel);
}

std::optional<std::string> fetchManifestFrom(const char* url, const std::atomic<bool>& cancel) {
  if (!initializeTransport() || cancel.load(std::memory_order_acquire)) return std::nullopt;
  const Curl& lib = curl();
  CURL* handle = lib.easyInit();
  if (!handle) return std::nullopt;
  std::string body;
  using WriteFn = size_t (*)(char*, size_t, size_t, void*);
  using ProgressFn = int (*)(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  static_assert(sizeof(curl_off_t) == sizeof(int64_t));
  // easySetopt is variadic and takes any pointer; the typed variables let the compiler check the
  // callbacks' signatures.
  const WriteFn write = appendManifestBytes;
  const ProgressFn progress = cancelTransfer;
  // The first option refused ends the chain and nothing is sent. Redirects are not followed, so a
  // 301 fails the test for 200 below. The progress callback, and with it cancellation, runs only
  // with CURLOPT_NOPROGRESS at 0.
  const bool optionsSet =
      lib.easySetopt(handle, CURLOPT_URL, url) == CURLE_OK &&
      lib.easySetopt(handle, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
      lib.easySetopt(handle, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
      lib.easySetopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
      lib.easySetopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
      lib.easySetopt(handle, CURLOPT_CONNECTTIMEOUT_MS, 3000L) == CURLE_OK &&
      lib.easySetopt(handle, CURLOPT_TIMEOUT_MS, 8000L) == CURLE_OK &&
      lib.easySetopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      lib.easySetopt(handle, CURLOPT_USERAGENT, "ZudaroDI update checker") == CURLE_OK &&
      lib.easySetopt(handle, CURLOPT_WRITEFUNCTION, write) == CURLE_OK &&
      lib.easySetopt(handle, CURLOPT_WRITEDATA, &body) == CURLE_OK &&
      lib.easySetopt(handle, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
      lib.easySetopt(handle, CURLOPT_XFERINFOFUNCTION, progress) == CURLE_OK &&
      lib.easySetopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&cancel)) == CURLE_OK;
  std::optional<std::string> out;
  long code = 0;
  const CURLcode result = optionsSet ? lib.easyPerform(handle) : CURLE_FAILED_INIT;
  if (result == CURLE_ABORTED_BY_CALLBACK) transferTestHooks().cancelled.fetch_add(1);
  // Asked again, since a cancellation can come after the last progress call.
  if (result == CURLE_OK && !cancel.load(std::memory_order_acquire) &&
      lib.easyGetinfo(handle, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code == 200)
    out = std::move(body);
  lib.easyCleanup(handle);
  return out;
}

// ---- The network probe ----

bool addressCounts(const sockaddr* address) {
  if (!address) return false;
  auto ipv4Counts = [](const uint8_t* a) {
    // 0/8, loopback, multicast and above, link-local 169.254/16.
    return !(a[0] == 0 || a[0] == 127 || a[0] >= 224 || (a[0] == 169 && a[1] == 254));
  };
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return ipv4Counts(reinterpret_cast<const uint8_t*>(&in->sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6) {
    const uint8_t* a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr;
    static constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(a, kMappedPrefix, 12) == 0) return ipv4Counts(a + 12);
    if (a[0] == 0xFF) return false;                           // multicast
    // The mask keeps the top two bits of the second byte, so fe80 to febf match and fec0 does not.
    if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return false;  // link-local fe80::/10
    bool zeroHead = true;
    for (int i = 0; i < 15; ++i) zeroHead = zeroHead && a[i] == 0;
    if (zeroHead && (a[15] == 0 || a[15] == 1)) return false;  // :: and ::1
    return true;
  }
  return false;
}

bool interfaceCounts(unsigned flags, const sockaddr* address) {
  return (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK) && addressCounts(address);
}

// One counting entry is enough; an empty list is Unavailable.
ConnectionState connectionStateOf(const ifaddrs* list) {
  for (const ifaddrs* i = list; i; i = i->ifa_next)
    if (interfaceCounts(i->ifa_flags, i->ifa_addr)) return ConnectionState::Available;
  return ConnectionState::Unavailable;
}

// Unknown means the list could not be read; check treats it like being offline.
ConnectionState localConnectionState() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return ConnectionState::Unknown;
  const ConnectionState state = connectionStateOf(list);
  freeifaddrs(list);
  return state;
}

}  // namespace Updates
