// The Mega CD tab end to end: the project's test boot ROM running a disc
// written by the project's script, with the debugger on All Tools. The tab
// appears, the Disc tab lists the disc's track, and the Gate Array tab
// shows the sub CPU's PC move between two captures while the console runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/input_dispatch.h"
#include "app/tests/session_test_support.h"
#include "debugger/debugger_runtime.h"
#include "debugger/panels/debugger_panel.h"
#include "debugger/tests/debugger_test_support.h"
#include "imgui_internal.h"
#include "machine/genesis.h"

namespace {

// One interface frame drawing `draw` in a plain window; what it logged.
std::string toolFrame(const std::function<void()>& draw) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(960, 1400);
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  const std::string log = debugger_test::loggedToolWindow(draw);
  ImGui::EndFrame();
  return log;
}

// The project's test disc, written by its script, opened on the test boot ROM.
void openTestDisc(session_test::Shell& shell) {
  const std::string discs = (shell.dir / "discs").string();
  const std::string command =
      std::string(ZUDARODI_PYTHON) + " '" + ZUDARODI_MAKE_TEST_DISCS + "' '" + discs + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  testing::internal::CaptureStdout();
  shell.dispatch(7, discs + "/disc.iso");
  testing::internal::GetCapturedStdout();
}

TEST(DebuggerMcd, TabDiscTrackAndTheSubCpuMoving) {
  session_test::Shell shell({"--mcd-bios", ZUDARODI_DEBUGGER_MCD_BOOT_ROM});
  DesktopApp& app = shell.app;
  ASSERT_NO_FATAL_FAILURE(openTestDisc(shell));
  ASSERT_TRUE(app.session.romLoaded);
  ASSERT_NE(app.console->megaCd, nullptr);
  setDebuggerOpen(app, true);
  AppUI& ui = *app.ui;
  DebuggerPanel& panel = app.debugger->panel;
  const DebuggerSnapshots& snaps = app.debugger->snapshots;
  ASSERT_TRUE(ui.mcdPresent);
  panel.debuggerWorkspace.mode = 2;
  const auto allTools = [&ui] { DebuggerPanel::find(ui)->drawDebuggerAllToolsWorkspace(); };
  toolFrame(allTools);  // the bar takes its tabs
  panel.debuggerWorkspace.allToolsTab = 6;
  panel.viewState.allToolsTabRequest = 1;
  toolFrame(allTools);
  app.debugger->syncSnapshots();  // as the shell does before each interface frame
  const std::string tab = toolFrame(allTools);
  EXPECT_NE(tab.find("Sub-CPU: "), std::string::npos) << tab;
  EXPECT_EQ(panel.debuggerWorkspace.allToolsTab, 6);

  // The Gate Array tab at captures a frame apart while the boot runs: the
  // sub CPU's PC moves between two of them.
  const auto inspector = [&ui] { DebuggerPanel::find(ui)->drawPane(McdPane::kId); };
  panel.guiTourSubTabRequest = true;
  ui.guiTour.guiTourMcdTab = 0;
  app.debugger->syncSnapshots();
  std::string before = toolFrame(inspector), after = before;
  uint32_t first = snaps.mcdDebugState.subPc & 0xFFFFFF, second = first;
  for (int i = 0; i < 30 && second == first; ++i) {
    first = second;
    before = after;
    runEmulatedFrame(app.frameScene());
    app.debugger->syncSnapshots();
    second = snaps.mcdDebugState.subPc & 0xFFFFFF;
    after = toolFrame(inspector);
  }
  ASSERT_NE(first, second) << "the sub CPU's PC never moved between two captures";
  char pc[16];
  std::snprintf(pc, sizeof pc, "PC $%06X", first);
  EXPECT_NE(before.find(pc), std::string::npos) << before;
  std::snprintf(pc, sizeof pc, "PC $%06X", second);
  EXPECT_NE(after.find(pc), std::string::npos) << after;

  // The Disc tab: the disc's one data track.
  ui.guiTour.guiTourMcdTab = 6;
  toolFrame(inspector);
  const std::string disc = toolFrame(inspector);
  panel.guiTourSubTabRequest = false;
  EXPECT_NE(disc.find("Tracks: 1   leadout LBA "), std::string::npos) << disc;
  EXPECT_NE(disc.find("DATA"), std::string::npos) << disc;
}

// With the Mega CD in, the main 68000 runs under the board's stops inside
// its lines: an execute breakpoint where the boot left it (its idle loop)
// stops it there on every pass.
TEST(DebuggerMcd, AnExecuteBreakpointStopsTheMainCpu) {
  session_test::Shell shell({"--mcd-bios", ZUDARODI_DEBUGGER_MCD_BOOT_ROM});
  DesktopApp& app = shell.app;
  ASSERT_NO_FATAL_FAILURE(openTestDisc(shell));
  ASSERT_NE(app.console->megaCd, nullptr);
  setDebuggerOpen(app, true);
  Genesis& console = *app.console;
  for (int i = 0; i < 120; ++i) runEmulatedFrame(app.frameScene());
  AppUI::Action a;
  a.type = AppUI::BreakNow;
  handleAppAction(app, a);
  ASSERT_TRUE(console.paused);
  const uint32_t at = console.programCounter() & 0xFFFFFF;
  a.type = AppUI::AddExecuteBreakpoint;
  a.value = int32_t(at);
  handleAppAction(app, a);
  uint64_t clock = console.masterClock;
  for (int visit = 0; visit < 2; ++visit) {
    a.type = AppUI::SetDebuggerPaused;
    a.flag = false;
    handleAppAction(app, a);
    for (int i = 0; i < 3 && !console.paused; ++i) runEmulatedFrame(app.frameScene());
    ASSERT_TRUE(console.paused);
    EXPECT_EQ(console.programCounter() & 0xFFFFFF, at);
    EXPECT_EQ(app.debugger->service.stop, (DebuggerStopInfo{DebuggerStopReason::ExecuteBreakpoint, at, 0}));
    EXPECT_GT(console.masterClock, clock);
    clock = console.masterClock;
  }
}

}  // namespace
