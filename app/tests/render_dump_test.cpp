// The developer screenshot switch (GENESIS_RENDER_DUMP) in the real shell:
// a dump run asks no question, even when the session cannot be saved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/tests/input_test_support.h"

namespace {

namespace fs = std::filesystem;
using input_test::InputShell;

// The quit question waits for an answer nobody gives in a dump run: a save
// that fails ends the run with its reason and a failure status instead.
TEST(RenderDump, AFailedSaveEndsTheRunWithAFailureInsteadOfAQuestion) {
  zudarodi::test::TempDir shots;
  const fs::path image = shots.path() / "shot.ppm";
  setenv("GENESIS_RENDER_DUMP", ("5:" + image.string()).c_str(), 1);
  InputShell shell({}, "[emulation]\nauto_save_state = true\n");
  unsetenv("GENESIS_RENDER_DUMP");
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  DesktopApp& app = shell.app;
  // A regular file where the saves folder should be.
  fs::remove_all(app.settings.storage.saves);
  fs::create_directories(app.settings.storage.saves.parent_path());
  std::ofstream(app.settings.storage.saves) << "x";
  testing::internal::CaptureStderr();
  shell.pass(20);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(app.running) << "the run waits at the quit question";
  EXPECT_FALSE(app.ui->confirmations.quitFailedModalOpen);
  EXPECT_TRUE(fs::exists(image));
  EXPECT_NE(err.find("Render dump: the session could not be saved: Failed to save Auto state: "),
            std::string::npos)
      << err;
  EXPECT_EQ(app.shutdown(), 1);
  shell.status = 1;  // shut down already
}

}  // namespace
