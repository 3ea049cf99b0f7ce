// The update check in the shell: start-up without a manifest address, the
// main loop's hand-over and automatic trigger, and the preference save.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/session.h"
#include "app/tests/session_test_support.h"
#include "app/update_checker.h"
#include "cpu/thread_cpu_time.h"

namespace {

using session_test::Shell;
namespace fs = std::filesystem;

// A checker on a stand-in network whose fetch the test lets go.
struct HeldFetch {
  std::atomic<bool> release{false};
  std::atomic<int> fetches{0};
  std::optional<std::string> body = R"({"schema_version":1,"latest_version":"v99.0.0"})";
  void install(Shell& s, Updates::Preferences p) {
    s.app.updates.preferences = p;
    s.app.updates.checker = std::make_unique<Updates::Checker>(
        p, [] { return Updates::ConnectionState::Available; },
        [this](const std::atomic<bool>& cancel) {
          ++fetches;
          while (!release.load() && !cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return body;
        });
  }
};

TEST(UpdateShell, ABuildWithoutAManifestAddressNeverAsksNorHoldsTheGame) {
  if (Updates::kManifestUrl[0]) GTEST_SKIP() << "this build names a manifest address";
  Shell s;
  EXPECT_FALSE(s.app.updates.active);
  EXPECT_FALSE(s.app.updates.autoPending);
  EXPECT_FALSE(s.app.ui->updates.updateChecksSupported);
  EXPECT_FALSE(s.app.ui->showUpdateConsent);
  EXPECT_FALSE(s.app.startupPause.held);
  ASSERT_NE(s.app.updates.checker, nullptr);
  EXPECT_EQ(s.app.updates.checker->preferences.consent, UpdateConsent::Unasked);
  s.app.runPass();
  EXPECT_EQ(s.app.updates.checker->status, Updates::CheckStatus::Idle);
  EXPECT_FALSE(s.app.updates.checker->automaticCheckAttempted);
}

TEST(UpdateShell, TheAutomaticCheckWaitsForTheQuestionThenRunsOnceAndIsShown) {
  Shell s;
  HeldFetch net;
  net.install(s, {UpdateConsent::Enabled, 0, ""});
  // The state start-up leaves when the question is open.
  s.app.updates.active = true;
  s.app.updates.autoPending = true;
  s.app.ui->updates.updateChecksSupported = true;
  s.app.ui->showUpdateConsent = true;
  for (int i = 0; i < 3; ++i) s.app.runPass();
  EXPECT_EQ(net.fetches.load(), 0);
  EXPECT_TRUE(s.app.updates.autoPending);
  // Answered: the next pass starts the check and saves its time.
  s.app.ui->showUpdateConsent = false;
  const int64_t before = int64_t(std::time(nullptr));
  s.app.runPass();
  EXPECT_FALSE(s.app.updates.autoPending);
  EXPECT_TRUE(s.app.ui->updates.updateCheckInFlight);
  EXPECT_EQ(s.app.ui->updates.updateStatus, int(Updates::CheckStatus::Checking));
  AppConfig saved;
  loadAppConfigFile(saved, s.configFile());
  EXPECT_GE(saved.last_attempt_unix_seconds, before);
  // Passes go on while the fetch is held; the result shows in the pass
  // after it arrives.
  for (int i = 0; i < 3; ++i) s.app.runPass();
  EXPECT_EQ(s.app.ui->updates.updateStatus, int(Updates::CheckStatus::Checking));
  net.release = true;
  // Released, the fetch ends at once; the minute is for a machine busy
  // with other work.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (s.app.updates.checker->checkInFlight.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  s.app.runPass();
  EXPECT_EQ(s.app.ui->updates.updateStatus, int(Updates::CheckStatus::UpdateAvailable));
  EXPECT_EQ(s.app.ui->updates.availableVersion, "99.0.0");
  EXPECT_TRUE(s.app.ui->updates.updateAvailable);
  EXPECT_FALSE(s.app.ui->updates.updateCheckInFlight);
  EXPECT_EQ(s.app.ui->updates.updateConsent, int(UpdateConsent::Enabled));
  EXPECT_EQ(net.fetches.load(), 1);
}

TEST(UpdateShell, ASlowFetchNeverHoldsTheLoop) {
  // Real passes of a running game: the longest one, in processor time,
  // before and during a check whose fetch is held until they are done.
  Shell s;
  s.dispatch(AppUI::OpenMedia, s.writeRom("count.bin", session_test::bootCounterRom(false)));
  ASSERT_TRUE(s.app.session.romLoaded);
  s.app.ui->menuVisible = false;
  auto longestPass = [&](int passes) {
    double longest = 0;
    for (int i = 0; i < passes; ++i) {
      const double start = zudarodi::threadCpuMilliseconds();
      s.app.runPass();
      longest = std::max(longest, zudarodi::threadCpuMilliseconds() - start);
    }
    return longest;
  };
  longestPass(30);  // settle
  const double usual = longestPass(120);
  // The fetch is held until the passes are done, however slow the machine
  // (a sanitizer build under load ran 120 passes in more than 5 s); a loop
  // that waited for it fails after a minute rather than hanging.
  auto release = std::make_shared<std::atomic<bool>>(false);
  s.app.updates.checker = std::make_unique<Updates::Checker>(
      s.app.updates.preferences, [] { return Updates::ConnectionState::Available; },
      [release](const std::atomic<bool>& cancel) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!release->load() && !cancel.load() && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::optional<std::string>();
      });
  s.dispatch(AppUI::CheckForUpdates);
  ASSERT_TRUE(s.app.updates.checker->checkInFlight.load());
  const auto checkStart = std::chrono::steady_clock::now();
  const double during = longestPass(120);
  const double heldMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - checkStart).count();
  EXPECT_TRUE(s.app.updates.checker->checkInFlight.load()) << "the check ended before the passes did";
  release->store(true);
  for (int i = 0; i < 60000 && s.app.updates.checker->checkInFlight.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(s.app.updates.checker->checkInFlight.load()) << "the released fetch did not end";
  const int frames = s.app.console->frameCount;
  EXPECT_GT(frames, 200);
  std::printf("time: longest pass %.2f ms CPU during a check held %.0f ms, %.2f ms CPU before\n", during,
              heldMs, usual);
  // A loop that waited for the fetch would still be in its first pass when
  // the fetch gave up (the check ended first, above); one that spun on it
  // spends its time here.
  EXPECT_LT(during, 1000.0);
}

TEST(UpdateShell, APreferenceThatCannotBeSavedIsKeptForTheSession) {
  Shell s;
  HeldFetch net;
  net.install(s, {UpdateConsent::Unasked, 0, ""});
  net.release = true;
  // A configuration folder that cannot take the file: read-only, and (as
  // root ignores that) config.ini taken by a folder that is not empty.
  fs::create_directories(s.configFile() / "blocked");
  fs::permissions(s.cfg(), fs::perms::owner_read | fs::perms::owner_exec);
  s.app.ui->overlay.statusText.clear();
  AppUI::Action consent;
  consent.type = AppUI::SetUpdateConsent;
  consent.flag = false;
  handleAppAction(s.app, consent);
  fs::permissions(s.cfg(), fs::perms::owner_all);
  EXPECT_EQ(s.app.ui->overlay.statusText,
            "Could not save the update preference. It applies to this session only.");
  EXPECT_EQ(s.app.updates.checker->preferences.consent, UpdateConsent::Disabled);
  EXPECT_EQ(s.app.updates.preferences.consent, UpdateConsent::Disabled);
  EXPECT_EQ(s.app.settings.persisted.consent, UpdateConsent::Unasked);
  EXPECT_TRUE(fs::is_directory(s.configFile()));
  // Once the folder takes files again, the next change is saved quietly.
  fs::remove_all(s.configFile());
  s.app.ui->overlay.statusText.clear();
  consent.flag = true;
  handleAppAction(s.app, consent);
  EXPECT_TRUE(s.app.ui->overlay.statusText.empty()) << s.app.ui->overlay.statusText;
  AppConfig saved;
  loadAppConfigFile(saved, s.configFile());
  EXPECT_EQ(saved.consent, UpdateConsent::Enabled);
}

}  // namespace
