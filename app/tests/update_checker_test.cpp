// The update check: the automatic rules, the manifest, the hand-over between
// the check thread and the main thread, the transfer's limits against a
// local HTTPS server, and the network probe's address rules. No test
// reaches the network.
#include "app/update_checker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using namespace Updates;
using Clock = std::chrono::steady_clock;

constexpr int64_t kDay = 86400;

// A checker whose network is a reply given here.
struct Harness {
  ConnectionState connection = ConnectionState::Available;
  std::optional<std::string> body;
  int fetches = 0;
  Checker checker;
  explicit Harness(Preferences p = {Consent::Enabled, 0, ""})
      : checker(
            std::move(p), [this] { return connection; },
            [this](const std::atomic<bool>&) {
              ++fetches;
              return body;
            }) {}
  // Runs a check to its end and hands its result over, as the main loop does.
  bool run(bool manual, int64_t now, std::string_view version = "v1.2.3") {
    const bool started = checker.check(manual, now, version);
    if (checker.worker.joinable()) checker.worker.join();
    checker.collectResult();
    return started;
  }
};

std::string manifest(const std::string& latest, const std::string& schema = "1") {
  return R"({"schema_version":)" + schema + R"(,"latest_version":")" + latest + "\"}";
}

TEST(UpdateChecker, AutomaticChecksNeedConsentAndADayAndRunOncePerRun) {
  struct Case {
    const char* what;
    Consent consent;
    int64_t last, now;
    bool starts;
  } cases[] = {
      {"never checked", Consent::Enabled, 0, 5, true},
      {"one second short of a day", Consent::Enabled, 1000, 1000 + kDay - 1, false},
      {"a day later", Consent::Enabled, 1000, 1000 + kDay, true},
      {"clock set before the last attempt", Consent::Enabled, 5 * kDay, 5 * kDay - 1, false},
      {"no clock", Consent::Enabled, 0, 0, false},
      {"consent never asked", Consent::Unasked, 0, 5, false},
      {"consent refused", Consent::Disabled, 0, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h({c.consent, c.last, ""});
    h.body = manifest("1.2.3");
    EXPECT_EQ(h.run(false, c.now), c.starts);
    EXPECT_EQ(h.checker.preferences.lastAttemptUnixSeconds, c.starts ? c.now : c.last);
    EXPECT_EQ(h.fetches, c.starts ? 1 : 0);
  }
  // The second automatic check of a run is refused, even after a first one
  // that found no network; a manual one still runs.
  Harness h;
  h.body = manifest("1.2.3");
  h.connection = ConnectionState::Unavailable;
  EXPECT_FALSE(h.run(false, 10 * kDay));
  h.connection = ConnectionState::Available;
  EXPECT_FALSE(h.run(false, 20 * kDay));
  EXPECT_EQ(h.fetches, 0);
  EXPECT_TRUE(h.run(true, 20 * kDay));
  EXPECT_EQ(h.checker.status, CheckStatus::UpToDate);
}

TEST(UpdateChecker, ManifestVerdicts) {
  const std::string fourK = [] {
    // Exactly 4,096 bytes: the manifest padded with spaces inside the object.
    std::string m = manifest("1.2.4");
    m.insert(1, std::string(4096 - m.size(), ' '));
    return m;
  }();
  struct Case {
    const char* what;
    std::optional<std::string> body;
    bool manual;
    std::string dismissed;
    CheckStatus status;
    std::string latest;
    bool notify;
  } cases[] = {
      {"no body", std::nullopt, true, "", CheckStatus::Failed, "", false},
      {"float schema", manifest("2.0.0", "1.0"), true, "", CheckStatus::Failed, "", false},
      {"schema 2", manifest("2.0.0", "2"), true, "", CheckStatus::Failed, "", false},
      {"schema as text", manifest("2.0.0", "\"1\""), true, "", CheckStatus::Failed, "", false},
      {"schema -1", manifest("2.0.0", "-1"), true, "", CheckStatus::Failed, "", false},
      {"no latest_version", R"({"schema_version":1})", true, "", CheckStatus::Failed, "", false},
      {"latest_version a number", R"({"schema_version":1,"latest_version":2})", true, "", CheckStatus::Failed,
       "", false},
      {"unreadable version", manifest("V2.0.0"), true, "", CheckStatus::Failed, "", false},
      {"not an object", "[1]", true, "", CheckStatus::Failed, "", false},
      {"a comment", "/* x */" + manifest("2.0.0"), true, "", CheckStatus::Failed, "", false},
      {"text after the value", manifest("2.0.0") + "x", true, "", CheckStatus::Failed, "", false},
      {"whitespace after the value", manifest("2.0.0") + " \n", true, "", CheckStatus::UpdateAvailable,
       "2.0.0", true},
      {"4,097 bytes", " " + fourK, true, "", CheckStatus::Failed, "", false},
      {"exactly 4,096 bytes", fourK, true, "", CheckStatus::UpdateAvailable, "1.2.4", true},
      {"same version with its v", manifest("v1.2.3"), true, "", CheckStatus::UpToDate, "1.2.3", false},
      {"same version, leading zeros", manifest("01.02.003"), true, "", CheckStatus::UpToDate, "1.2.3", false},
      {"older", manifest("1.2.2"), true, "", CheckStatus::UpToDate, "1.2.2", false},
      {"minor 10 beats minor 9", manifest("1.10.0"), true, "", CheckStatus::UpdateAvailable, "1.10.0", true},
      {"other members ignored", R"({"latest_version":"1.3.0","notes":[1,{}],"schema_version":1})", true, "",
       CheckStatus::UpdateAvailable, "1.3.0", true},
      {"dismissed, automatic", manifest("v2.0.0"), false, "2.0.0", CheckStatus::UpdateAvailable, "2.0.0",
       false},
      {"dismissed, manual", manifest("v2.0.0"), true, "2.0.0", CheckStatus::UpdateAvailable, "2.0.0", true},
      {"another release dismissed", manifest("2.0.1"), false, "2.0.0", CheckStatus::UpdateAvailable, "2.0.1",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h({Consent::Enabled, 0, c.dismissed});
    h.body = c.body;
    ASSERT_TRUE(h.run(c.manual, 100, "v1.2.3"));
    EXPECT_EQ(h.checker.status, c.status);
    EXPECT_EQ(h.checker.latestVersion, c.latest);
    EXPECT_EQ(h.checker.showNotification, c.notify);
    EXPECT_FALSE(h.checker.checkInFlight.load());
  }
  // The same verdict for a program version 0.9.0 against 0.10.0 straight.
  const CheckResult r = evaluateManifest(manifest("0.10.0"), {0, 9, 0}, false, "");
  EXPECT_EQ(r.status, CheckStatus::UpdateAvailable);
}

TEST(UpdateChecker, RefusedChecksChangeOnlyWhatTheUserAskedToSee) {
  Harness h;
  h.body = manifest("9.0.0");
  // Offline: a manual check says so and sends nothing.
  h.connection = ConnectionState::Unavailable;
  EXPECT_FALSE(h.run(true, 100));
  EXPECT_EQ(h.checker.status, CheckStatus::Offline);
  // An unreadable interface list counts as offline too.
  h.checker.status = CheckStatus::UpToDate;
  h.connection = ConnectionState::Unknown;
  EXPECT_FALSE(h.run(true, 100));
  EXPECT_EQ(h.checker.status, CheckStatus::Offline);
  // An automatic one leaves the visible state as it was.
  h.checker.status = CheckStatus::UpToDate;
  h.checker.latestVersion = "1.2.3";
  EXPECT_FALSE(h.run(false, 100));
  EXPECT_EQ(h.checker.status, CheckStatus::UpToDate);
  EXPECT_EQ(h.checker.latestVersion, "1.2.3");
  EXPECT_EQ(h.checker.preferences.lastAttemptUnixSeconds, 0);
  EXPECT_EQ(h.fetches, 0);
  // A program version that is not a release cannot compare.
  h.connection = ConnectionState::Available;
  EXPECT_FALSE(h.run(true, 100, "v1.2"));
  EXPECT_EQ(h.checker.status, CheckStatus::UnsupportedBuild);
  EXPECT_TRUE(h.checker.latestVersion.empty());
  // A thread that cannot be created fails the check and leaves nothing in flight.
  h.checker.startThread = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  EXPECT_FALSE(h.run(true, 200));
  EXPECT_EQ(h.checker.status, CheckStatus::Failed);
  EXPECT_FALSE(h.checker.checkInFlight.load());
  EXPECT_EQ(h.fetches, 0);
}

// A fetch that blocks until the test lets it go (or the check is cancelled,
// when `honourCancel`).
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false, released = false;
  bool honourCancel = false;
  bool sawCancel = false;
  std::optional<std::string> fetch(const std::atomic<bool>& cancel) {
    std::unique_lock<std::mutex> lock(mutex);
    entered = true;
    changed.notify_all();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!released && Clock::now() < deadline) {
      if (honourCancel && cancel.load()) {
        sawCancel = true;
        return std::nullopt;
      }
      changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    return manifest("9.0.0");
  }
  void waitEntered() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
};

TEST(UpdateChecker, ConsentWithdrawnDuringACheckDropsItsResult) {
  Gate gate;
  Checker checker(
      {Consent::Enabled, 0, ""}, [] { return ConnectionState::Available; },
      [&](const std::atomic<bool>& cancel) { return gate.fetch(cancel); });
  ASSERT_TRUE(checker.check(true, 100, "v1.0.0"));
  gate.waitEntered();
  EXPECT_EQ(checker.status, CheckStatus::Checking);
  // One in flight: no second check.
  EXPECT_FALSE(checker.check(true, 101, "v1.0.0"));
  checker.cancelAndForget();
  gate.release();
  checker.worker.join();
  checker.collectResult();
  EXPECT_EQ(checker.status, CheckStatus::Idle);
  EXPECT_TRUE(checker.latestVersion.empty());
  EXPECT_FALSE(checker.pendingResult.has_value());
  EXPECT_FALSE(checker.checkInFlight.load());
  // The next check runs and publishes again.
  ASSERT_TRUE(checker.check(true, 102, "v1.0.0"));
  checker.worker.join();
  checker.collectResult();
  EXPECT_EQ(checker.status, CheckStatus::UpdateAvailable);
  EXPECT_EQ(checker.latestVersion, "9.0.0");
}

TEST(UpdateChecker, TheMainLoopCollectsWhileTheThreadPublishes) {
  // As the main loop does: collect every pass, never join, until the status
  // leaves Checking; then the next check joins the finished thread.
  Harness h;
  h.body = manifest("1.3.0");
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(h.checker.check(true, 100 + round, "v1.2.3"));
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (h.checker.status == CheckStatus::Checking && Clock::now() < deadline) h.checker.collectResult();
    ASSERT_EQ(h.checker.status, CheckStatus::UpdateAvailable);
    EXPECT_EQ(h.checker.latestVersion, "1.3.0");
    while (h.checker.checkInFlight.load()) std::this_thread::yield();
  }
}

TEST(UpdateChecker, DestroyingTheCheckerCancelsAndJoinsARunningCheck) {
  Gate gate;
  gate.honourCancel = true;
  {
    auto checker = std::make_unique<Checker>(
        Preferences{Consent::Enabled, 0, ""}, [] { return ConnectionState::Available; },
        [&](const std::atomic<bool>& cancel) { return gate.fetch(cancel); });
    ASSERT_TRUE(checker->check(true, 100, "v1.0.0"));
    gate.waitEntered();
    checker.reset();
  }
  // The fetch ended on the cancel, not on its own time limit, before the
  // destructor returned.
  EXPECT_TRUE(gate.sawCancel);
}

TEST(UpdateChecker, TheWriteCallbackKeepsTheBodyWithin4096Bytes) {
  std::string body;
  std::vector<char> chunk(4096, 'x');
  EXPECT_EQ(appendManifestBytes(chunk.data(), 1, 4000, &body), 4000u);
  EXPECT_EQ(appendManifestBytes(chunk.data(), 2, 49, &body), 0u);  // 98 > 96 left
  EXPECT_EQ(appendManifestBytes(chunk.data(), 2, 48, &body), 96u);
  EXPECT_EQ(body.size(), 4096u);
  EXPECT_EQ(appendManifestBytes(chunk.data(), 1, 1, &body), 0u);
  EXPECT_EQ(appendManifestBytes(chunk.data(), 1, 0, &body), 0u);
  EXPECT_EQ(body.size(), 4096u);
  // A size that would overflow size x count is refused by the division.
  std::string empty;
  EXPECT_EQ(appendManifestBytes(chunk.data(), SIZE_MAX / 2, 4, &empty), 0u);
  std::atomic<bool> cancel{false};
  EXPECT_EQ(cancelTransfer(&cancel, 0, 0, 0, 0), 0);
  cancel = true;
  EXPECT_NE(cancelTransfer(&cancel, 0, 0, 0, 0), 0);
}

// ---- The network probe ----

sockaddr_storage address(const char* text) {
  sockaddr_storage s{};
  if (std::strchr(text, ':')) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&s);
    in6->sin6_family = AF_INET6;
    EXPECT_EQ(inet_pton(AF_INET6, text, &in6->sin6_addr), 1) << text;
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&s);
    in->sin_family = AF_INET;
    EXPECT_EQ(inet_pton(AF_INET, text, &in->sin_addr), 1) << text;
  }
  return s;
}

TEST(UpdateChecker, OnlyRoutableAddressesOfWorkingInterfacesCount) {
  struct Case {
    const char* address;
    bool counts;
  } cases[] = {
      {"127.0.0.1", false},
      {"0.1.2.3", false},
      {"169.254.1.1", false},
      {"224.0.0.1", false},
      {"255.255.255.255", false},
      {"10.0.0.1", true},
      {"169.253.1.1", true},
      {"223.255.255.255", true},
      {"::1", false},
      {"::", false},
      {"fe80::1", false},
      {"febf::1", false},
      {"fec0::1", true},
      {"ff02::1", false},
      {"2001:db8::1", true},
      {"::ffff:127.0.0.1", false},
      {"::ffff:10.0.0.1", true},
      {"::2", true},
  };
  const unsigned up = IFF_UP | IFF_RUNNING;
  for (const Case& c : cases) {
    const sockaddr_storage s = address(c.address);
    const auto* a = reinterpret_cast<const sockaddr*>(&s);
    EXPECT_EQ(addressCounts(a), c.counts) << c.address;
    EXPECT_EQ(interfaceCounts(up, a), c.counts) << c.address;
  }
  const sockaddr_storage good = address("10.0.0.1");
  const auto* a = reinterpret_cast<const sockaddr*>(&good);
  EXPECT_FALSE(interfaceCounts(IFF_RUNNING, a));                          // down
  EXPECT_FALSE(interfaceCounts(IFF_UP, a));                               // not running
  EXPECT_FALSE(interfaceCounts(IFF_UP | IFF_RUNNING | IFF_LOOPBACK, a));  // loopback
  EXPECT_FALSE(interfaceCounts(up, nullptr));                             // no address
  sockaddr other{};
  other.sa_family = AF_UNIX;
  EXPECT_FALSE(addressCounts(&other));

  // The first interface that counts decides; none gives Unavailable.
  sockaddr_storage loop = address("127.0.0.1");
  ifaddrs second{}, first{};
  first.ifa_next = &second;
  first.ifa_flags = up | IFF_LOOPBACK;
  first.ifa_addr = reinterpret_cast<sockaddr*>(&loop);
  second.ifa_flags = IFF_UP;
  second.ifa_addr = const_cast<sockaddr*>(a);
  EXPECT_EQ(connectionStateOf(&first), ConnectionState::Unavailable);
  second.ifa_flags = up;
  EXPECT_EQ(connectionStateOf(&first), ConnectionState::Available);
  EXPECT_EQ(connectionStateOf(nullptr), ConnectionState::Unavailable);
}

// ---- The transfer, against local servers ----

// A child process with its standard input and output as pipes.
struct Child {
  pid_t pid = -1;
  int in = -1, out = -1;
  std::string pending;
  Child(const std::vector<std::string>& argv) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    in = toChild[1];
    out = fromChild[0];
  }
  ~Child() {
    if (in >= 0) close(in);  // the server stops when its input closes
    if (pid > 0) waitpid(pid, nullptr, 0);
    if (out >= 0) close(out);
  }
  // The next line, or empty after the time-out.
  std::string line(int timeoutMs = 5000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
      if (const size_t nl = pending.find('\n'); nl != std::string::npos) {
        std::string l = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return l;
      }
      const int left =
          int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left <= 0) return {};
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return {};
      char buffer[256];
      const ssize_t n = read(out, buffer, sizeof(buffer));
      if (n <= 0) return {};
      pending.append(buffer, size_t(n));
    }
  }
};

// A socket that listens on 127.0.0.1 and never accepts: connections
// complete in the kernel and then hear nothing.
struct SilentListener {
  int fd = -1;
  int port = 0;
  SilentListener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port = ntohs(a.sin_port);
  }
  ~SilentListener() {
    if (fd >= 0) close(fd);
  }
  // Whether a connection is waiting to be accepted.
  bool connected() const {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }
};

TEST(UpdateChecker, TheTransferRefusesPlainHttpAndUnverifiedCertificates) {
  if (!initializeTransport()) GTEST_SKIP() << "libcurl lacks asynchronous name resolution";
  std::atomic<bool> cancel{false};
  // Plain HTTP is refused before any connection.
  SilentListener plain;
  ASSERT_GT(plain.port, 0);
  const std::string http = "http://127.0.0.1:" + std::to_string(plain.port) + "/updates.json";
  EXPECT_FALSE(fetchManifestFrom(http.c_str(), cancel).has_value());
  EXPECT_FALSE(plain.connected());
  // An already cancelled fetch does not start.
  cancel = true;
  const std::string https = "https://127.0.0.1:" + std::to_string(plain.port) + "/updates.json";
  EXPECT_FALSE(fetchManifestFrom(https.c_str(), cancel).has_value());
  EXPECT_FALSE(plain.connected());
  cancel = false;

  // A self-signed certificate fails verification: the server sees the
  // handshake abandoned and the fetch gives no body.
  zudarodi::test::TempDir dir;
  const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  const std::string make =
      std::string(ZUDARODI_OPENSSL) +
      " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  Child server({ZUDARODI_PYTHON, ZUDARODI_TLS_SERVER, cert, key});
  ASSERT_GT(server.pid, 0);
  const std::string first = server.line(30000);
  ASSERT_EQ(first.rfind("port ", 0), 0u) << first;
  const std::string url = "https://127.0.0.1:" + first.substr(5) + "/updates.json";
  EXPECT_FALSE(fetchManifestFrom(url.c_str(), cancel).has_value());
  EXPECT_EQ(server.line(30000), "handshake failed");
}

TEST(UpdateChecker, CancellingAStalledTransferEndsItPromptly) {
  if (!initializeTransport()) GTEST_SKIP() << "libcurl lacks asynchronous name resolution";
  SilentListener silent;
  ASSERT_GT(silent.port, 0);
  const std::string url = "https://127.0.0.1:" + std::to_string(silent.port) + "/updates.json";
  std::atomic<bool> fetchEnded{false};
  auto checker = std::make_unique<Checker>(
      Preferences{Consent::Enabled, 0, ""}, [] { return ConnectionState::Available; },
      [&](const std::atomic<bool>& cancel) {
        auto body = fetchManifestFrom(url.c_str(), cancel);
        fetchEnded = true;
        return body;
      });
  ASSERT_TRUE(checker->check(true, 100, "v1.0.0"));
  // Let the connection complete and the handshake stall.
  const auto connectDeadline = Clock::now() + std::chrono::seconds(3);
  while (!silent.connected() && Clock::now() < connectDeadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fetchEnded.load());
  const uint64_t cancelledBefore = transferTestHooks().cancelled.load();
  const auto start = Clock::now();
  checker.reset();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  EXPECT_TRUE(fetchEnded.load());
  // The progress callback runs about once a second while idle: the cancel
  // ended the transfer, not one of its own limits (3 s to connect and shake
  // hands, 8 s in all).
  EXPECT_EQ(transferTestHooks().cancelled.load() - cancelledBefore, 1u);
  std::printf("time: cancel a stalled transfer %.1f ms\n", ms);
}

}  // namespace
