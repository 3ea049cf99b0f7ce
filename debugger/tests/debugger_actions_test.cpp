// The debugger's Actions 105-125 and their status texts, on the real shell.
#include <gtest/gtest.h>

#include <filesystem>

#include "debugger/data/assembly_injection.h"
#include "debugger/tests/debugger_test_support.h"
#include "state/cheat_engine.h"
#include "state/rewind_manager.h"
#include "ui/ui_text.h"

namespace {

using namespace debugger_test;

// The return value says only whether the type belongs to the debugger, not whether the action
// worked. A type just outside 105 to 125 must return false and leave the status text empty, so the
// caller can still offer it to another handler.
TEST(DebuggerActions, OnlyTheDebuggersTypesAreTaken) {
  DebuggerShell s;
  for (int type : {0, 104, 126, 127, 135}) {
    SCOPED_TRACE(type);
    s.app.ui->overlay.statusText.clear();
    EXPECT_FALSE(s.debugger.handleAction(s.action(type), true));
    EXPECT_TRUE(s.app.ui->overlay.statusText.empty());
  }
  // 0x7FFF is a value few of these actions can use, yet each type in the range still counts as
  // taken: a refusal is reported through the status text, not the return value.
  for (int type = 105; type <= 125; ++type)
    EXPECT_TRUE(s.debugger.handleAction(s.action(type, 0x7FFF), false));
}

// The edit passes through two masks before it is stored. Index 70 wraps to the 64 CRAM entries (70
// - 64 = 6), and 0x0FFF loses the low bit of each colour nibble, giving 0x0EEE. Action 108 with
// its flag set pauses the game, after which the same edit is applied at once instead of being
// queued.
TEST(DebuggerActions, CramEditsWaitForTheNextFrameWhileRunning) {
  DebuggerShell s;
  const uint16_t before = s.console.vdp->cram[6];
  EXPECT_EQ(s.send(s.action(106, 70, 0x0FFF)), "Queued CRAM $06 = $0EEE");
  EXPECT_EQ(s.console.vdp->cram[6], before);
  // The queued write is held until a frame runs, so the old colour must still be there just before
  // this call and the new one just after it.
  runEmulatedFrame(s.app.frameScene());
  EXPECT_EQ(s.console.vdp->cram[6], 0x0EEE);
  s.send(s.action(108, 0, 0, "", "", true));
  EXPECT_EQ(s.send(s.action(106, 6, 0x0222)), "Applied CRAM $06 = $0222");
  EXPECT_EQ(s.console.vdp->cram[6], 0x0222);
}

// A full list refuses the add with its cap, and nothing is saved.
TEST(DebuggerActions, FullListsRefuseTheAdd) {
  DebuggerShell s;
  BreakpointManager& b = s.debugger.service.breakpoints;
  std::vector<ExecuteBreakpoint> execute;
  // Even addresses from 0x1000 to 0x2FFE fill the 4096 places. 0x200 is not among them, so the add
  // below is refused for the cap and not as a duplicate.
  for (uint32_t i = 0; i < kMaxExecuteBreakpoints; ++i) execute.push_back({0x1000 + i * 2, true});
  b.setExecuteBreakpoints(execute);
  // The manager is filled directly, without actions. Repeating one expression still uses up a
  // place each time, as the size check at the end confirms.
  for (size_t i = 0; i < kMaxExpressionBreakpoints; ++i) b.addExpressionBreakpoint("D0 == 1");
  for (size_t i = 0; i < kMaxMemoryBreakpoints; ++i)
    b.addMemoryBreakpoint(MemoryDebugRegion::M68KRam, 0, 0, MemoryBreakpointAccess::Write);
  // With the session file gone, its absence after the three refused adds proves that none of them
  // saved.
  std::filesystem::remove(s.debugger.sessionPath);
  EXPECT_EQ(s.send(s.action(110, 0x200)), "Execute breakpoints are full (at most 4096)");
  EXPECT_EQ(s.send(s.action(113, 0, 0, "D1 == 2")), "Expression breakpoints are full (at most 16)");
  EXPECT_EQ(s.send(s.action(119, 1, 0x100, "write")), "Memory breakpoints are full (at most 256)");
  EXPECT_FALSE(std::filesystem::exists(s.debugger.sessionPath));
  EXPECT_EQ(b.executeBreakpoints.size(), kMaxExecuteBreakpoints);
  EXPECT_EQ(b.expressionBreakpoints.size(), kMaxExpressionBreakpoints);
  EXPECT_EQ(b.memoryBreakpoints.size(), kMaxMemoryBreakpoints);
}

// The session file is deleted after a save, so its return shows that the next action wrote it.
// This is firmer than comparing times, which can be equal for two quick writes.
TEST(DebuggerActions, BreakpointListsSaveOnlyWhatChanged) {
  DebuggerShell s;
  const std::filesystem::path session = s.debugger.sessionPath;
  ASSERT_FALSE(session.empty());
  // A missing file gives the default time, so comparing the first result with that default later
  // shows that the first add did save. The error_code overloads keep a missing file from throwing.
  const auto written = [&] {
    std::error_code ec;
    return std::filesystem::exists(session, ec) ? std::filesystem::last_write_time(session, ec)
                                                : std::filesystem::file_time_type{};
  };
  EXPECT_EQ(s.send(s.action(110, 0x1000200)), "Execute breakpoint added");  // 24 bits: $000200
  const auto first = written();
  std::filesystem::remove(session);
  EXPECT_EQ(s.send(s.action(110, 0x200)), "Execute breakpoint already exists");
  EXPECT_FALSE(std::filesystem::exists(session));
  // A lookup that finds nothing says so and saves nothing.
  struct Case {
    int type;
    const char* text;
  };
  // The single entry is the execute breakpoint at 0x200 and the other lists are empty, so 0x300
  // misses whether the action reads it as an address, an id or an index.
  const Case missing[] = {{111, "Execute breakpoint not found"},    {112, "Execute breakpoint not found"},
                          {114, "Expression breakpoint not found"}, {115, "Expression breakpoint not found"},
                          {117, "Raster breakpoint not found"},     {118, "Raster breakpoint not found"},
                          {121, "Memory breakpoint not found"},     {122, "Memory breakpoint not found"}};
  for (const Case& c : missing) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(s.send(s.action(c.type, 0x300, 0, "", "", true)), c.text);
    EXPECT_FALSE(std::filesystem::exists(session));
  }
  EXPECT_EQ(s.send(s.action(112, 0x200, 0, "", "", false)), "Execute breakpoint disabled");
  EXPECT_TRUE(std::filesystem::exists(session));
  EXPECT_NE(first, std::filesystem::file_time_type{});
  EXPECT_FALSE(s.debugger.service.breakpoints.executeBreakpoints[0].enabled);
  EXPECT_EQ(s.send(s.action(111, 0x200)), "Execute breakpoint removed");
  EXPECT_TRUE(s.debugger.service.breakpoints.executeBreakpoints.empty());
}

// The first number of action 119 is the region, the second the start address, and the two texts
// give the access and the end address. Ids count up from 1, and actions 121 and 122 look entries
// up by id, not by position.
TEST(DebuggerActions, MemoryBreakpointFields) {
  DebuggerShell s;
  const auto& list = s.debugger.service.breakpoints.memoryBreakpoints;
  EXPECT_EQ(s.send(s.action(119, 1, 0x40, "Read")), "Memory breakpoint added (id 1)");
  EXPECT_EQ(list.back().access, MemoryBreakpointAccess::Write);  // only "read" exactly is a read
  EXPECT_EQ(list.back().endAddress, 0x40u);                      // no text2: one byte
  s.send(s.action(119, 1, 0x40, "readwrite", "0x7f"));
  EXPECT_EQ(list.back().access, MemoryBreakpointAccess::ReadWrite);
  EXPECT_EQ(list.back().endAddress, 0x7Fu);
  // Regions on both sides of the valid range are refused before anything is added, so the list
  // stays at two entries.
  EXPECT_EQ(s.send(s.action(119, 6, 0x40)), "Unsupported memory breakpoint region");
  EXPECT_EQ(s.send(s.action(119, -1, 0x40)), "Unsupported memory breakpoint region");
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(s.send(s.action(122, 2, 0, "", "", false)), "Memory breakpoint disabled");
  EXPECT_EQ(s.send(s.action(121, 1)), "Memory breakpoint removed");
  EXPECT_EQ(list.size(), 1u);
}

// An edit carries the bytes the user saw as well as the new ones, and it is written only if memory
// still holds the former. The checks run in this order: the game is paused, both texts parse to
// the same non-zero length, then the original bytes match.
TEST(DebuggerActions, MemoryEdits) {
  DebuggerShell s;
  EXPECT_EQ(s.send(s.action(120, 1, 0x1000, "12 34", "00 00")), "Pause a loaded game to edit memory");
  s.send(s.action(108, 0, 0, "", "", true));
  EXPECT_EQ(s.send(s.action(120, 1, 0x1000, "12 34", "12")), "Invalid memory edit bytes");
  EXPECT_EQ(s.send(s.action(120, 1, 0x1000, "", "")), "Invalid memory edit bytes");
  // These are read after the pause, so the running game can't change them before the edits.
  const uint8_t a = s.console.workRam()[0x2000], b = s.console.workRam()[0x2001];
  char expected[16];
  // XOR with 0xFF flips every bit, so the first expected byte is wrong whatever the RAM holds.
  std::snprintf(expected, sizeof expected, "%02X %02X", a ^ 0xFF, b);
  EXPECT_EQ(s.send(s.action(120, 1, 0x2000, "12 34", expected)),
            "Memory edit rejected: address or original bytes changed");
  std::snprintf(expected, sizeof expected, "%02X %02X", a, b);
  // No checkpoint of this frame: the history goes.
  s.app.rewind.manager()->clear();
  EXPECT_EQ(s.send(s.action(120, 1, 0x2000, "12 34", expected)),
            "Edited 2 memory byte(s); game image updates on next frame; rewind history cleared");
  EXPECT_EQ(s.console.workRam()[0x2000], 0x12);
  EXPECT_EQ(s.console.workRam()[0x2001], 0x34);
  // On the newest checkpoint's frame the shell folds the edit into it.
  int recaptures = 0;
  // The shell's own hook is replaced by a counter that reports success, so the test sees whether
  // the edit asked for a recapture without needing a real checkpoint.
  s.debugger.hooks.recaptureCurrentCheckpoint = [&] {
    ++recaptures;
    return true;
  };
  RewindCheckpoint c;
  // Matching the current frame number is what makes this checkpoint the one to be recaptured. The
  // edit then keeps the history, and its status text drops the clause about clearing it.
  c.frame = s.console.frameCount;
  s.app.rewind.manager()->fine.push_back(c);
  // The expected original is 12, the byte the previous edit left at this address.
  EXPECT_EQ(s.send(s.action(120, 1, 0x2000, "56", "12")),
            "Edited 1 memory byte(s); game image updates on next frame");
  EXPECT_EQ(recaptures, 1);
  EXPECT_EQ(s.app.rewind.manager()->fine.size(), 1u);
}

TEST(DebuggerActions, InjectedCodeLandsInTheRomImageAndRuns) {
  DebuggerShell s;
  s.send(s.action(108, 0, 0, "", "", true));
  EXPECT_EQ(s.send(s.action(123, kMoveq, 0, "NOP")), "Injected 2 bytes at $000200");
  EXPECT_EQ(s.console.bus.debugPeek8(kMoveq), 0x4E);
  EXPECT_EQ(s.console.bus.debugPeek8(kMoveq + 1), 0x71);
  // The step runs the NOP: D0 keeps the value it had, the PC moves on.
  const uint32_t d0 = s.d0();
  EXPECT_EQ(s.send(s.action(109)), "Stepped M68K instruction");
  EXPECT_EQ(s.pc(), kAddq);
  EXPECT_EQ(s.d0(), d0);
  // An odd start and an odd end: the neighbouring bytes stay.
  const uint8_t before = s.console.bus.debugPeek8(0x300), after = s.console.bus.debugPeek8(0x305);
  // Hex words are accepted as well as mnemonics. The four bytes fill 0x301 to 0x304, so 0x300 and
  // 0x305 share a word with injected bytes but must keep their own values.
  EXPECT_EQ(s.send(s.action(123, 0x301, 0, "4E75 4E71")), "Injected 4 bytes at $000301");
  EXPECT_EQ(s.console.bus.debugPeek8(0x300), before);
  EXPECT_EQ(s.console.bus.debugPeek8(0x305), after);
  EXPECT_EQ(s.console.bus.debugPeek8(0x301), 0x4E);
  EXPECT_EQ(s.console.bus.debugPeek8(0x304), 0x71);
  // Main RAM goes through the bus.
  EXPECT_EQ(s.send(s.action(123, 0xFF8000, 0, "RTS")), "Injected 2 bytes at $FF8000");
  EXPECT_EQ(s.console.workRam()[0x8000], 0x4E);
  // Live hardware registers and unmapped space are refused.
  for (int32_t address : {0xC00000, 0xA10000, 0x400000, 0x1FFFE}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(s.send(s.action(123, address, 0, "4E71 4E71")), "Assembly injection failed");
  }
  // A word an enabled ROM-patch cheat holds would be put back by the engine.
  s.send(s.action(21, 0, 0, "000400-4E71"));
  ASSERT_EQ(s.console.cheats().cheats.size(), 1u);
  EXPECT_EQ(s.send(s.action(123, 0x400, 0, "RTS")), "Assembly injection failed");
  const std::string error = parseAssemblyInjection("bogus").error;
  ASSERT_FALSE(error.empty());
  // The address is still held by the cheat, yet the parser's message wins: the text is parsed
  // before the target is checked.
  EXPECT_EQ(s.send(s.action(123, 0x400, 0, "bogus")), error);
}

// In the Japanese interface the status line reads Japanese whatever it
// says: fixed texts, numbers and addresses in their place, the region and
// access of a memory hit, the reasons the parsers and the DMA trace give.
// The toast draws UI::trMessage of the status, as checked here.
TEST(DebuggerActions, StatusTextsReadJapaneseInTheJapaneseInterface) {
  // The active language is global, so it is put back even when an assertion leaves the test early;
  // otherwise later tests would compare English texts against Japanese ones.
  struct LanguageGuard {
    ~LanguageGuard() { UI::setActiveLanguage(UI::English); }
  } guard;
  DebuggerShell s;
  UI::setActiveLanguage(UI::Japanese);
  const auto drawn = [&] { return UI::trMessage(s.app.ui->overlay.statusText); };
  // The order matters, as each action builds on the state left by those before it. The second add
  // at kCmpi is a duplicate because of the first, and that breakpoint is disabled before the game
  // resumes so that the memory breakpoint is what stops it.
  const struct {
    AppUI::Action action;
    const char* japanese;
  } cases[] = {
      {s.action(106, 70, 0x0FFF), "CRAM $06 = $0EEE を次のフレームで書き込みます"},
      {s.action(107, 0, 0x0040), "DMAトレース VRAM $0040: オフセット 0x0040 を含むDMA転送の記録がありません"},
      {s.action(110, kCmpi), "実行ブレークポイントを追加しました"},
      {s.action(110, kCmpi), "この実行ブレークポイントはすでにあります"},
      {s.action(118, 9, 0, "", "", true), "ラスターブレークポイントが見つかりません"},
      {s.action(119, 1, 0x1002, "write"), "メモリブレークポイントを追加しました（id 1）"},
      {s.action(108, 0, 0, "", "", true), "デバッガーで一時停止しました"},
      {s.action(123, 0x400, 0, "bogus"), "16進数のワードが正しくありません"},
      {s.action(112, kCmpi, 0, "", "", false), "実行ブレークポイントを無効にしました"},
      {s.action(108, 0, 0, "", "", false), "デバッガーから実行を再開しました"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action.type);
    s.send(c.action);
    EXPECT_EQ(drawn(), c.japanese);
  }
  s.runUntilPaused(2);
  EXPECT_EQ(drawn(), "メモリブレークポイントで停止しました（メインRAM $1002、書き込み）");
  s.send(s.action(121, 1));
  // With the memory breakpoint removed, the only enabled stop is at kBraSelf, which the program
  // does not reach, so the run started by action 124 gives up at its instruction limit and pauses.
  s.send(s.action(110, kBraSelf));
  s.send(s.action(124));
  s.runUntilPaused(30);
  EXPECT_EQ(drawn(), "100000 命令を実行しましたが、実行ブレークポイントに届きませんでした");
  char bytes[8];
  std::snprintf(bytes, sizeof bytes, "%02X", s.console.workRam()[0x2000]);
  // An empty history leads to the longer status text, the one that says the rewind history was
  // cleared.
  s.app.rewind.manager()->clear();
  s.send(s.action(120, 1, 0x2000, "12", bytes));
  EXPECT_EQ(
      drawn(),
      "メモリを 1 バイト編集しました。ゲーム画面は次のフレームで更新されます。巻き戻しの履歴は消去しました");
}

// This shell has no game loaded. The action still counts as taken, and the missing game is
// reported in the status text before the injection touches a console.
TEST(DebuggerActions, InjectionNeedsAGame) {
  session_test::Shell shell;
  EXPECT_TRUE(shell.app.debugger->handleAction(
      [] {
        AppUI::Action a;
        a.type = 123;
        a.text = "NOP";
        return a;
      }(),
      false));
  EXPECT_EQ(shell.app.ui->overlay.statusText, "Load a ROM before injecting assembly");
}

}  // namespace
