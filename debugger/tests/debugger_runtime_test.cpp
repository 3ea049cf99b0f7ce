// The runtime's side of the shell: symbol maps beside the ROM, the per-ROM
// session, what is saved when, the detached window's glue and the
// instrumentation that follows the debugger's visibility.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "debugger/tests/debugger_test_support.h"
#include "ui/ui_text.h"

namespace {

using namespace debugger_test;
namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// "game.symbol.txt" -> "game_symbol_txt"
std::string symbolFor(std::string name) {
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

TEST(DebuggerRuntime, SymbolMapBesideTheRomInItsOrder) {
  struct Case {
    std::vector<const char*> files;
    bool gameSymIsFolder;
    const char* loaded;  // nullptr: none
  };
  const Case cases[] = {
      {{"game.sym", "game.symbol.txt", "symbol.txt"}, false, "game.sym"},
      {{"game.symbol.txt", "symbol.txt"}, false, "game.symbol.txt"},
      {{"game.symbol.txt", "symbol.txt"}, true, "game.symbol.txt"},
      {{"symbol.txt"}, true, "symbol.txt"},
      {{}, true, nullptr},
  };
  for (const Case& c : cases) {
    session_test::Shell shell;
    DebuggerRuntime& d = *shell.app.debugger;
    const fs::path dir = shell.dir / "roms";
    fs::create_directories(dir);
    if (c.gameSymIsFolder) fs::create_directories(dir / "game.sym");
    // Each file names its symbol after itself.
    for (const char* name : c.files) writeText(dir / name, "00000200 " + symbolFor(name) + "\n");
    shell.app.debugger->panel.viewState.symbolLoadFailed = true;
    testing::internal::CaptureStdout();
    d.loadSymbolSidecarForRom({dir / "game.bin", "game", {}, {}});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(shell.app.debugger->panel.viewState.symbolLoadFailed);
    if (!c.loaded) {
      EXPECT_EQ(shell.app.debugger->panel.viewState.symbolCount, 0u);
      EXPECT_TRUE(out.empty());
      continue;
    }
    SCOPED_TRACE(c.loaded);
    EXPECT_EQ(shell.app.debugger->panel.viewState.symbolCount, 1u);
    EXPECT_EQ(out, "Loaded debugger symbols: " + (dir / c.loaded).string() + " (1 symbols)\n");
    EXPECT_EQ(d.service.symbols.lookupExact(0x200).name, symbolFor(c.loaded));
  }
}

TEST(DebuggerRuntime, StoredLayoutIsClampedAndBreakpointsComeBack) {
  DebuggerShell s;
  DebuggerSessionState stored;
  stored.debuggerOpen = true;
  stored.workspaceMode = 1;
  stored.visualPrimaryPercent = 90;
  stored.visualDetailsPercent = 5;
  stored.codePrimaryPercent = 10;
  stored.codeDetailsPercent = 61;
  stored.codeDetailsOpen = false;
  stored.executeBreakpoints = {{0x20A, true}};
  stored.memoryBreakpoints = {
      {7, MemoryDebugRegion::M68KRam, 0x1000, 0x1003, MemoryBreakpointAccess::Write, true}};
  stored.ramWatches = {{MemoryDebugRegion::M68KRam, 0x1000, DebuggerRamWatchType::U32, true, "counter"}};
  ASSERT_TRUE(saveDebuggerSessionFile(s.debugger.sessionPath, stored, nullptr));
  s.app.debugger->panel.pane<RamWatchesPane>().view.ramWatchSelected = 0;
  s.debugger.loadSessionForRom(s.app.session.identity);
  const DebuggerWorkspaceViewState& w = s.app.debugger->panel.debuggerWorkspace;
  EXPECT_EQ(w.mode, 1);
  EXPECT_EQ(w.visualPrimaryPercent, 75);
  EXPECT_EQ(w.visualDetailsPercent, 20);
  EXPECT_EQ(w.codePrimaryPercent, 30);
  EXPECT_EQ(w.codeDetailsPercent, 60);
  EXPECT_FALSE(w.codeDetailsOpen);
  EXPECT_EQ(s.app.debugger->panel.pane<RamWatchesPane>().view.ramWatches, stored.ramWatches);
  EXPECT_EQ(s.app.debugger->panel.pane<RamWatchesPane>().view.ramWatchSelected, -1);
  EXPECT_EQ(s.debugger.service.breakpoints.executeBreakpoints, stored.executeBreakpoints);
  EXPECT_TRUE(s.debugger.busObserversInstalled);
  // The memory breakpoint is live at once.
  s.runUntilPaused(2);
  EXPECT_EQ(s.stop(), stopOf(DebuggerStopReason::MemoryBreakpoint, 7, 0));
}

TEST(DebuggerRuntime, AnUnreadableSessionIsKeptAsideBeforeTheFirstSave) {
  DebuggerShell s;
  const fs::path path = s.debugger.sessionPath;
  const auto readText = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  fs::create_directories(path.parent_path());
  // Two broken sessions in a row: the second must not replace the first
  // kept copy.
  const std::string broken[] = {"{\"version\": broken", "{\"second\": broken"};
  const std::string keptNames[] = {path.string() + ".bad", path.string() + ".bad.2"};
  for (int i = 0; i < 2; ++i) {
    writeText(path, broken[i]);
    testing::internal::CaptureStdout();
    s.debugger.loadSessionForRom(s.app.session.identity);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Failed to load debugger session: ", 0), 0u) << out;
    EXPECT_EQ(s.debugger.sessionPath, path);
    testing::internal::CaptureStdout();
    s.send(s.action(110, 0x200));
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Kept unreadable debugger session as " + keptNames[i] + "\n");
    DebuggerSessionState saved;
    ASSERT_TRUE(loadDebuggerSessionFile(path, saved, nullptr));
    EXPECT_EQ(saved.executeBreakpoints.size(), 1u);
    // Only once: the next save just replaces the good file.
    testing::internal::CaptureStdout();
    s.send(s.action(110, 0x202));
    EXPECT_TRUE(testing::internal::GetCapturedStdout().empty());
  }
  EXPECT_EQ(readText(keptNames[0]), broken[0]);
  EXPECT_EQ(readText(keptNames[1]), broken[1]);
}

TEST(DebuggerRuntime, PanelStateIsSavedOnTheFrameAfterItChanges) {
  DebuggerShell s;
  DebuggerRuntime& d = s.debugger;
  int configWrites = 0;
  d.hooks.persistConfig = [&](const AppConfig&) { ++configWrites; };
  // Nothing changed since the debugger was shown.
  fs::remove(d.sessionPath);
  d.persistPanelStateIfChanged();
  EXPECT_FALSE(fs::exists(d.sessionPath));
  // A watch renamed: the session only.
  s.app.debugger->panel.pane<RamWatchesPane>().view.ramWatches.push_back(
      {MemoryDebugRegion::M68KRam, 0x1000, DebuggerRamWatchType::U16, true, "a"});
  d.persistPanelStateIfChanged();
  DebuggerSessionState saved;
  ASSERT_TRUE(loadDebuggerSessionFile(d.sessionPath, saved, nullptr));
  s.app.debugger->panel.pane<RamWatchesPane>().view.ramWatches[0].name = "b";
  d.persistPanelStateIfChanged();
  ASSERT_TRUE(loadDebuggerSessionFile(d.sessionPath, saved, nullptr));
  EXPECT_EQ(saved.ramWatches.at(0).name, "b");
  EXPECT_EQ(configWrites, 0);
  // A layout change: the session, and the flag is taken.
  fs::remove(d.sessionPath);
  s.app.debugger->panel.viewState.debuggerLayoutChanged = true;
  d.persistPanelStateIfChanged();
  EXPECT_TRUE(fs::exists(d.sessionPath));
  EXPECT_FALSE(s.app.debugger->panel.viewState.debuggerLayoutChanged);
  // The open flag: the settings too, and the instrumentation follows.
  fs::remove(d.sessionPath);
  s.app.ui->debuggerVisible = false;
  d.persistPanelStateIfChanged();
  EXPECT_EQ(configWrites, 1);
  EXPECT_TRUE(fs::exists(d.sessionPath));
  EXPECT_FALSE(s.console.debuggerInstrumentationEnabled);
  fs::remove(d.sessionPath);
  d.persistPanelStateIfChanged();
  EXPECT_FALSE(fs::exists(d.sessionPath));
}

// A session that cannot be saved loses every change at exit, so the status
// line says so, naming the file and the reason: at the end of the frame,
// over the status of the change that was not kept.
TEST(DebuggerRuntime, AFailedSaveIsShownInTheStatusLine) {
  DebuggerShell s;
  DebuggerRuntime& d = s.debugger;
  const std::string& shown = s.app.ui->overlay.statusText;
  const std::string failed = "Failed to save debugger session: " + d.sessionPath.string() +
                             " (failed to write debugger session file: ";
  fs::remove(d.sessionPath);
  fs::create_directories(d.sessionPath);  // a folder where the file should be
  testing::internal::CaptureStdout();
  s.send(s.action(110, 0x200));
  d.persistPanelStateIfChanged();
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Failed to save debugger session: ", 0), 0u);
  ASSERT_EQ(shown.rfind(failed, 0), 0u) << shown;
  UI::setActiveLanguage(UI::Japanese);
  const std::string japanese = UI::trMessage(shown);
  UI::setActiveLanguage(UI::English);
  EXPECT_EQ(japanese, "デバッガーのセッションを保存できませんでした: " +
                          shown.substr(std::string("Failed to save debugger session: ").size()));
  // A watch list saved at the end of the frame: the same.
  s.app.ui->overlay.statusText.clear();
  testing::internal::CaptureStdout();
  d.panel.pane<RamWatchesPane>().view.ramWatches.push_back(
      {MemoryDebugRegion::M68KRam, 0x1000, DebuggerRamWatchType::U16, true, "hp"});
  d.persistPanelStateIfChanged();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(shown.rfind(failed, 0), 0u) << shown;
  // Saved again: each change's own status stands.
  fs::remove(d.sessionPath);
  EXPECT_EQ(s.send(s.action(110, 0x202)), "Execute breakpoint added");
  d.persistPanelStateIfChanged();
  EXPECT_EQ(shown, "Execute breakpoint added");
  DebuggerSessionState saved;
  ASSERT_TRUE(loadDebuggerSessionFile(d.sessionPath, saved, nullptr));
  EXPECT_EQ(saved.executeBreakpoints.size(), 2u);
  EXPECT_EQ(saved.ramWatches.size(), 1u);
}

// A save that failed (a full disk) leaves the change unsaved, not lost:
// with the fault gone, the frames that change nothing do not write, but
// hiding the debugger, opening another game or quitting writes it.
TEST(DebuggerRuntime, AFailedSaveIsWrittenWhenHiddenLeftOrAtExit) {
  enum class Then { Hide, CloseButton, OtherGame, Quit };
  for (const Then then : {Then::Hide, Then::CloseButton, Then::OtherGame, Then::Quit}) {
    SCOPED_TRACE(int(then));
    DebuggerShell s;
    DebuggerRuntime& d = s.debugger;
    const fs::path path = d.sessionPath;
    fs::remove(path);
    fs::create_directories(path);  // a folder where the file should be
    testing::internal::CaptureStdout();
    d.panel.pane<RamWatchesPane>().view.ramWatches.push_back(
        {MemoryDebugRegion::M68KRam, 0x1000, DebuggerRamWatchType::U16, true, "hp"});
    d.persistPanelStateIfChanged();
    fs::remove(path);
    for (int i = 0; i < 2; ++i) {
      runEmulatedFrame(s.app.frameScene());
      d.persistPanelStateIfChanged();
    }
    const bool written = fs::exists(path);
    switch (then) {
      case Then::Hide: s.show(false); break;
      case Then::CloseButton:
        s.app.ui->debuggerVisible = false;
        d.persistPanelStateIfChanged();
        break;
      case Then::OtherGame: s.shell.dispatch(7, s.shell.writeRom("vint.bin", testRom("vint"))); break;
      case Then::Quit: s.app.shutdown(); break;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Failed to save debugger session: ", 0), 0u) << out;
    EXPECT_FALSE(written);
    DebuggerSessionState saved;
    ASSERT_TRUE(loadDebuggerSessionFile(path, saved, nullptr));
    ASSERT_EQ(saved.ramWatches.size(), 1u);
    EXPECT_EQ(saved.ramWatches[0].name, "hp");
  }
}

TEST(DebuggerRuntime, InstrumentationFollowsVisibilityAcrossFrames) {
  DebuggerShell s;
  runEmulatedFrame(s.app.frameScene());
  runEmulatedFrame(s.app.frameScene());
  EXPECT_TRUE(s.console.debuggerInstrumentationEnabled);
  EXPECT_TRUE(s.console.vdp->debugPixelProvenanceAt(10, 10).valid);
  EXPECT_NE(s.debugger.service.codeDataLog.flagsAt(kAddq) & CdlCode, 0);
  s.show(false);
  runEmulatedFrame(s.app.frameScene());
  EXPECT_FALSE(s.console.debuggerInstrumentationEnabled);
  EXPECT_FALSE(s.console.vdp->debugPixelProvenanceAt(10, 10).valid);
}

TEST(DebuggerRuntime, TheWindowHostOpensOnlyBesideOpenGL) {
  session_test::Shell shell;
  DebuggerRuntime& d = *shell.app.debugger;
  shell.app.ui->debuggerVisible = true;
  shell.app.ui->debuggerDetached = true;
  d.syncWindowHost(nullptr, nullptr, RendererBackend::Vulkan);
  EXPECT_FALSE(shell.app.ui->debuggerDetached);
  // Without a main window (a headless shell) it never opens either.
  d.syncWindowHost(nullptr, nullptr, RendererBackend::OpenGL);
  EXPECT_FALSE(d.host.isOpen());
  EXPECT_FALSE(shell.app.ui->debuggerDetached);
  EXPECT_EQ(d.renderWindow(nullptr, nullptr).type, 0);
}

}  // namespace
