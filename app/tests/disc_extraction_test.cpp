// The disc-archive extraction job with a test extractor that reports
// progress, waits on a latch and succeeds or fails on demand: parking and
// replaying requests, the modal's bar, a thread that cannot start, and the
// quit during a job.
#include "app/disc_extraction.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "addons/mcd/mcd_board.h"
#include "addons/mcd/tests/archive_fixtures.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "app/open_dialogs.h"
#include "app/session.h"
#include "app/tests/session_test_support.h"
#include "ui/ui_text.h"

namespace {

using session_test::Shell;
namespace fs = std::filesystem;
using A = AppUI::ActionType;

// Reports 3.5 MiB of 10 MiB, then waits until released; on success it
// leaves a cooked ISO and the completion marker in the archive's cache
// folder, as the real one would.
struct TestExtractor {
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  bool succeed = true;
  std::string error;
  int calls = 0;
  std::vector<std::string> archives;

  DiscExtractionJob::Extractor function() {
    return [this](const std::string& archive, const fs::path& root, const McdDiscArchiveProgress& progress,
                  McdDiscArchiveCancel cancel) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++calls;
        archives.push_back(archive);
      }
      progress(3670016, 10485760);
      std::unique_lock<std::mutex> lock(mutex);
      // A cancel is seen at the next piece of output, as the real one does.
      while (!cv.wait_for(lock, std::chrono::milliseconds(1), [this] { return released; }))
        if (cancel && cancel->load())
          return McdDiscArchiveExtraction{false, {}, mcd_disc_archive::kCancelledError, true};
      if (!succeed) return McdDiscArchiveExtraction{false, {}, error};
      const fs::path folder = mcdDiscArchiveCacheDir(archive, root);
      fs::create_directories(folder);
      disc_fixture::writeFile(folder / "disc.iso", disc_fixture::cookedImage(4));
      disc_fixture::writeFile(folder / mcd_disc_archive::kCompleteMarker, {});
      return McdDiscArchiveExtraction{true, (folder / "disc.iso").string(), {}};
    };
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
    }
    cv.notify_all();
  }
  int callCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
};

// The main loop's collection, carrying parked Actions out on the shell.
bool collectJob(DesktopApp& app) {
  return collectDiscExtractionJob(app.discSwapScene(),
                                  [&app](const AppUI::Action& a) { handleAppAction(app, a); });
}

struct JobShell : Shell {
  TestExtractor extractor;
  std::vector<std::string> statuses;
  ScriptedDialogLauncher dialogs;
  JobShell() {
    app.discExtraction->extract = extractor.function();
    dialogs.install(app.dialogs.launcher);
    app.ui->statusObserver = [this](const std::string& text) { statuses.push_back(text); };
  }
  ~JobShell() {
    // The worker calls into `extractor`, a member that dies before the
    // shell's job would join it: let it end first.
    extractor.release();
    if (job().worker.joinable()) job().worker.join();
    app.ui->statusObserver = nullptr;
  }
  DiscExtractionJob& job() { return *app.discExtraction; }
  std::string discZip(const std::string& name, bool withCartRom = false) {
    std::vector<archive_fixture::Entry> entries = {{"disc.iso", disc_fixture::cookedImage(4)}};
    if (withCartRom) entries.push_back({"game.bin", session_test::bootCounterRom(false)});
    archive_fixture::writeZip(dir / name, entries);
    return (dir / name).string();
  }
  // Releases the worker and waits until it has published its result.
  void finishWorker() {
    extractor.release();
    for (int i = 0; i < 2000 && !job().finished.load(std::memory_order_acquire); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(job().finished.load(std::memory_order_acquire));
  }
  void open(const std::string& path) { handleAppAction(app, action(A::OpenMedia, path)); }
};

TEST(DiscExtraction, OnlyAnArchiveWithADiscNotYetExtractedStartsAJob) {
  JobShell s;
  const std::string zip = s.discZip("game.zip");
  const std::string rom = s.writeRom("counter.bin", session_test::bootCounterRom(false));
  archive_fixture::writeZip(s.dir / "roms.zip", {{"game.bin", session_test::bootCounterRom(false)}});
  for (const std::string& path :
       {std::string(), rom, (s.dir / "roms.zip").string(), (s.dir / "x.cue").string()})
    EXPECT_FALSE(startDiscArchiveExtraction(s.app.discExtraction.get(), *s.app.ui, path)) << path;
  // An extraction already in the cache: no job, the load goes ahead.
  const fs::path cache = mcdDiscArchiveCacheDir(zip, mcdDiscArchiveCacheRoot());
  ASSERT_FALSE(cache.empty());
  fs::create_directories(cache);
  disc_fixture::writeFile(cache / "disc.iso", disc_fixture::cookedImage(4));
  EXPECT_TRUE(startDiscArchiveExtraction(s.app.discExtraction.get(), *s.app.ui, zip))
      << "a folder without the marker is no extraction";
  s.finishWorker();
  ASSERT_TRUE(collectJob(s.app));
  ASSERT_TRUE(fs::is_regular_file(cache / "disc.iso"));
  EXPECT_FALSE(startDiscArchiveExtraction(s.app.discExtraction.get(), *s.app.ui, zip));
  EXPECT_FALSE(s.job().active);
  EXPECT_EQ(s.extractor.callCount(), 1);
}

TEST(DiscExtraction, ProgressBarText) {
  struct Row {
    uint64_t done, total;
    float fraction;
    const char* overlay;
  } rows[] = {
      {0, 0, 0.0f, "Preparing..."},
      {5000, 0, 0.0f, "Preparing..."},
      {3670016, 10485760, 0.35f, "3.5 / 10.0 MB"},
      {10485760, 10485760, 1.0f, "10.0 / 10.0 MB"},
  };
  for (const Row& r : rows) {
    const DiscExtractionProgress p = discExtractionProgress(r.done, r.total);
    EXPECT_NEAR(p.fraction, r.fraction, 1e-6f) << r.overlay;
    EXPECT_EQ(p.overlay, r.overlay);
  }
}

// One interface frame of the headless shell with the pump in it; true when
// the modal was open at its end.
bool pumpFrame(DesktopApp& app) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(960, 672);
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  pumpDiscExtractionJob(app.discSwapScene(), [&app](const AppUI::Action& a) { handleAppAction(app, a); });
  const bool open = ImGui::IsPopupOpen(UI::trLabel(UI::Text::ExtractingDiscImage));
  ImGui::EndFrame();
  return open;
}

TEST(DiscExtraction, TheModalShowsUntilTheJobIsCollected) {
  JobShell s;
  const std::string zip = s.discZip("game.zip");
  s.open(zip);
  ASSERT_TRUE(s.job().active);
  EXPECT_TRUE(s.app.discExtractionActive()) << "no emulation while a disc is extracted";
  EXPECT_EQ(s.job().deferredAction.type, A::OpenMedia);
  EXPECT_TRUE(pumpFrame(s.app));
  EXPECT_TRUE(s.job().modalOpened);
  EXPECT_TRUE(pumpFrame(s.app)) << "the modal stays while the worker runs";
  s.finishWorker();
  // The frame that sees the result closes the modal and collects the job;
  // the replayed open finds the extracted disc (and then wants a BIOS).
  pumpFrame(s.app);
  EXPECT_FALSE(s.job().active);
  EXPECT_FALSE(s.app.discExtractionActive());
  EXPECT_FALSE(pumpFrame(s.app));
  EXPECT_EQ(s.extractor.callCount(), 1) << "the replay starts no second job";
  ASSERT_FALSE(s.statuses.empty());
  EXPECT_NE(s.statuses.back().find("BIOS"), std::string::npos) << s.statuses.back();
}

TEST(DiscExtraction, APlainRomOpenedDuringAJobOpensAfterItWhateverTheJobGave) {
  for (bool succeed : {true, false}) {
    JobShell s;
    s.extractor.succeed = succeed;
    s.extractor.error = "disc.iso: damaged";
    const std::string zip = s.discZip("game.zip");
    const std::string rom = s.writeRom("counter.bin", session_test::bootCounterRom(false));
    s.open(zip);
    s.open(rom);
    EXPECT_FALSE(s.app.session.romLoaded) << "parked until the job ends";
    EXPECT_EQ(s.job().deferredAction.text, rom);
    s.finishWorker();
    ASSERT_TRUE(collectJob(s.app));
    EXPECT_TRUE(s.app.session.romLoaded) << succeed;
    EXPECT_EQ(s.app.session.media.path, rom);
    for (const std::string& text : s.statuses) EXPECT_EQ(text.find("damaged"), std::string::npos) << text;
  }
}

TEST(DiscExtraction, AFailedJobDropsItsOwnRequestUnlessTheArchiveHoldsACartridge) {
  {
    JobShell s;
    s.extractor.succeed = false;
    s.extractor.error = "disc.iso: damaged";
    s.open(s.discZip("game.zip"));
    s.finishWorker();
    ASSERT_TRUE(collectJob(s.app));
    EXPECT_FALSE(s.app.session.romLoaded);
    EXPECT_EQ(s.statuses.back(), "disc.iso: damaged");
  }
  {
    JobShell s;
    s.extractor.succeed = false;
    const std::string zip = s.discZip("both.zip", true);
    s.open(zip);
    s.finishWorker();
    ASSERT_TRUE(collectJob(s.app));
    EXPECT_TRUE(s.app.session.romLoaded) << s.app.ui->overlay.statusText;
    EXPECT_EQ(s.app.session.media.path, zip);
    EXPECT_FALSE(s.job().active) << "the replay starts no second job";
    EXPECT_EQ(s.extractor.callCount(), 1);
  }
}

TEST(DiscExtraction, ADiscSwapReplacesAParkedActionAndAnotherArchiveGetsItsOwnJob) {
  JobShell s;
  s.app.console->installMcdHardware(std::vector<uint8_t>(0x20000, 0));
  ASSERT_TRUE(s.app.console->openMcdTray());
  const std::string first = s.discZip("first.zip");
  const std::string second = s.discZip("second.zip");
  const std::string rom = s.writeRom("counter.bin", session_test::bootCounterRom(false));
  s.open(first);
  s.open(rom);
  // The picker answers with the second archive while the first extracts.
  handleAppAction(s.app, s.action(A::CloseCdTray));
  ASSERT_TRUE(s.dialogs.answer(second));
  s.app.pollNativeDialogs();
  EXPECT_TRUE(s.job().onFinished);
  EXPECT_EQ(s.job().deferredAction.type, 0) << "the swap replaced the parked open";
  s.finishWorker();
  ASSERT_TRUE(collectJob(s.app));
  EXPECT_FALSE(s.app.session.romLoaded) << "the parked open was replaced";
  // The second archive is not the one extracted: it starts its own job.
  ASSERT_TRUE(s.job().active);
  EXPECT_EQ(s.job().archivePath, second);
  EXPECT_TRUE(s.app.console->mcdTrayOpen());
  for (int i = 0; i < 2000 && !s.job().finished.load(std::memory_order_acquire); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(collectJob(s.app));
  EXPECT_EQ(s.statuses.back(), "CD tray closed -- disc swapped");
  EXPECT_TRUE(s.app.console->mcdDiscPresent());
  EXPECT_EQ(s.app.session.discImagePath, second);
  EXPECT_EQ(s.extractor.callCount(), 2);
}

TEST(DiscExtraction, ACancelledJobCarriesOutNothingAndSaysSo) {
  JobShell s;
  // The archive also holds a cartridge: a failed job would load it, a
  // cancelled one must not.
  const std::string zip = s.discZip("both.zip", true);
  s.open(zip);
  ASSERT_TRUE(s.job().active);
  EXPECT_TRUE(pumpFrame(s.app));
  // What the modal's Cancel button does.
  s.job().cancelRequested.store(true);
  for (int i = 0; i < 2000 && !s.job().finished.load(std::memory_order_acquire); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(s.job().finished.load()) << "the worker stops without being released";
  pumpFrame(s.app);
  EXPECT_FALSE(s.job().active);
  EXPECT_FALSE(s.app.session.romLoaded);
  ASSERT_FALSE(s.statuses.empty());
  EXPECT_EQ(s.statuses.back(), "Disc extraction cancelled");
  // The next open starts afresh.
  s.open(zip);
  EXPECT_TRUE(s.job().active);
  EXPECT_FALSE(s.job().cancelRequested.load());
  for (int i = 0; i < 2000 && s.extractor.callCount() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(s.extractor.callCount(), 2);
  EXPECT_FALSE(s.job().finished.load()) << "the new job was not cancelled";
}

TEST(DiscExtraction, AThreadThatCannotStartLeavesTheJobIdle) {
  JobShell s;
  const std::string zip = s.discZip("game.zip");
  s.job().startThread = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "thread constructor failed");
  };
  s.open(zip);
  EXPECT_FALSE(s.job().active);
  EXPECT_FALSE(s.app.discExtractionActive());
  ASSERT_FALSE(s.statuses.empty());
  EXPECT_EQ(s.statuses.front(), "Failed to extract disc archive");
  // The open was carried out at once (and wants a BIOS), not parked.
  EXPECT_EQ(s.job().deferredAction.type, 0);
  EXPECT_NE(s.statuses.back().find("BIOS"), std::string::npos) << s.statuses.back();
  // With threads again the next open starts a job.
  s.job().startThread = nullptr;
  fs::remove_all(mcdDiscArchiveCacheRoot());
  s.open(zip);
  EXPECT_TRUE(s.job().active);
}

TEST(DiscExtraction, QuittingDuringAJobWaitsForItAndRemovesItsFolder) {
  JobShell s;
  const std::string zip = s.discZip("game.zip");
  s.open(zip);
  ASSERT_TRUE(s.job().active);
  const fs::path cache = mcdDiscArchiveCacheDir(zip, mcdDiscArchiveCacheRoot());
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s.extractor.release();
  });
  shutdownDiscExtractionJob(s.app.discExtraction.get());
  releaser.join();
  EXPECT_FALSE(s.job().worker.joinable());
  EXPECT_FALSE(fs::exists(cache)) << "an uncollected job's folder goes";
  EXPECT_FALSE(s.app.session.romLoaded) << "the parked open is not carried out at quit";
}

TEST(DiscExtraction, ARecentMegaCdEntryParksOnItsDisc) {
  JobShell s;
  const std::string zip = s.discZip("game.zip");
  const std::string rom = s.writeRom("counter.bin", session_test::bootCounterRom(false));
  AppUI::Action a = s.action(A::LaunchRecent, rom);
  a.text3 = zip;
  a.value2 = AppUI::RecentCartridgeWithMegaCd;
  a.value = -1;
  handleAppAction(s.app, a);
  ASSERT_TRUE(s.job().active);
  EXPECT_EQ(s.job().archivePath, zip);
  EXPECT_EQ(s.job().parkedPath, zip);
  EXPECT_EQ(s.job().deferredAction.type, A::LaunchRecent);
}

}  // namespace
