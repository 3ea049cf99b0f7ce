#pragma once
// The real shell, headless, running the self-made counting loop of
// debugger/tests/roms/loop.s with the debugger shown. Its addresses, from
// the listing:
//
//   $000200  MOVEQ   #0,D0
//   $000202  ADDQ.L  #1,D0        (loop)
//   $000204  MOVE.L  D0,$FF1000
//   $00020A  CMPI.L  #100000,D0
//   $000210  BNE.S   loop
//   $000212  BRA.S   *
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/frame_step.h"
#include "app/input_dispatch.h"
#include "app/tests/session_test_support.h"
#include "debugger/debugger_runtime.h"
#include "debugger/panels/debugger_panel.h"
#include "imgui_internal.h"
#include "machine/genesis.h"
#include "video/vdp.h"

namespace debugger_test {

constexpr uint32_t kMoveq = 0x200, kAddq = 0x202, kMove = 0x204, kCmpi = 0x20A, kBne = 0x210,
                   kBraSelf = 0x212;

// One of the debugger's self-made programs, by its name in roms/.
inline session_test::Bytes testRom(const std::string& name) {
  const std::string path = std::string(ZUDARODI_DEBUGGER_ROM_DIR) + "/debugger_rom_" + name + ".bin";
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "missing " << path;
  return session_test::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline session_test::Bytes loopRom() {
  return testRom("loop");
}

// A shell with the loop program loaded and the debugger shown.
struct DebuggerShell {
  session_test::Shell shell;
  DesktopApp& app = shell.app;
  DebuggerRuntime& debugger = *shell.app.debugger;
  Genesis& console = *shell.app.console;
  std::string romPath;

  explicit DebuggerShell(const session_test::Bytes& rom = loopRom()) {
    romPath = shell.writeRom("loop.bin", rom);
    testing::internal::CaptureStdout();
    shell.dispatch(7, romPath);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(app.session.romLoaded);
    show(true);
  }
  // As F9 does it.
  void show(bool visible) { setDebuggerOpen(app, visible); }
  AppUI::Action action(int type, int32_t value = 0, int32_t value2 = 0, const std::string& text = "",
                       const std::string& text2 = "", bool flag = false) {
    AppUI::Action a;
    a.type = type;
    a.value = value;
    a.value2 = value2;
    a.text = text;
    a.text2 = text2;
    a.flag = flag;
    return a;
  }
  // Through the shell's handler, as the interface sends it.
  const std::string& send(const AppUI::Action& a) {
    handleAppAction(app, a);
    return app.ui->overlay.statusText;
  }
  // Emulated frames through the shell's frame step until the console
  // pauses (or `limit` frames have run); the frames run.
  int runUntilPaused(int limit) {
    for (int i = 0; i < limit; ++i) {
      if (console.paused) return i;
      runEmulatedFrame(app.frameScene());
    }
    return limit;
  }
  // As the debugger shows them (an instruction a frame left half done is
  // shown as it started).
  uint32_t pc() const { return shownM68KState(console).pc & 0xFFFFFF; }
  uint32_t d0() const { return shownM68KState(console).d[0]; }
  const DebuggerStopInfo& stop() const { return debugger.service.stop; }
};

inline DebuggerStopInfo stopOf(DebuggerStopReason reason, uint32_t address, uint32_t count) {
  return {reason, address, count};
}

// Inside an interface frame: `draw` in a plain 900 x 1380 window at the
// top left; what its widgets logged.
inline std::string loggedToolWindow(const std::function<void()>& draw) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(900, 1380));
  ImGui::Begin("Tools", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  ImGui::LogToBuffer();
  draw();
  const std::string log = GImGui->LogBuffer.c_str();
  ImGui::LogFinish();
  ImGui::End();
  return log;
}

}  // namespace debugger_test
