// The floating debugger panel as AppUI::draw draws it: toolbar, status
// line, workspace switch, and the split workspaces' panes, splitters and
// remembered tabs.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "debugger/panels/tests/panel_fixture.h"

using paneltest::countType;
using paneltest::firstOf;
using paneltest::PanelHost;

namespace {

// Draws the whole floating panel inside the host's frame, so one log and one set of item records
// cover toolbar, status line and workspaces. Tests write to the snapshots or to view(), redraw
// with frame(), and check items, returned actions or the view state. Mode 0 is Visual / Core, 1
// the code workspace with its listings and 2 All Tools. Changes worth keeping raise
// debuggerLayoutChanged, which tests clear before the step they check.
struct Debugger : PanelHost {
  bool visible = true;  // the panel's debuggerVisible (AppUI::draw itself leaves it alone)

  // The panel is drawn inside the host's frame, so that its texts land in
  // the host's log.
  explicit Debugger(int mode = 1) : PanelHost(paneltest::drawPaneOf(ControlPane::kId), ImVec2(1, 1)) {
    SDL_SetWindowSize(h.window, 960, 672);
    // Takes the place of the single pane given to the base. The flag is true only around the call,
    // and the result is copied back because the close button clears it. The lambda holds this, so
    // the fixture must stay where it was built.
    drawPage = [this] {
      h.ui.debuggerVisible = visible;
      h.ui.drawDebuggerPanel();
      visible = h.ui.debuggerVisible;
      h.ui.debuggerVisible = false;
    };
    panel.debuggerWorkspace.mode = mode;
    h.ui.guiTour.active = false;
    // ImGui lays out partly from sizes measured in the previous frame, so the second frame gives
    // settled positions.
    frame();
    frame();
  }
  DebuggerWorkspaceViewState& view() { return panel.debuggerWorkspace; }
  ImGuiWindow* window() const { return ImGui::FindWindowByName("Debugger###Debugger"); }
  // The toolbar's line width: the content region's right edge minus the
  // first button's left edge.
  float lineWidth() {
    frame();
    const ImGuiTestItemRecord* first = find(snaps.m68kSnapshot.paused ? "Resume" : "Pause");
    return window()->ContentRegionRect.Max.x - first->rect.Min.x;
  }
  // Drags the item from its centre to `to` over a few frames.
  std::vector<AppUI::Action> drag(const char* spec, ImVec2 to) {
    frame();
    const ImGuiTestItemRecord* r = find(spec);
    // A missing item fails the test and returns an empty list, so the code below does not follow a
    // null record.
    EXPECT_TRUE(r) << spec;
    std::vector<AppUI::Action> all;
    if (!r) return all;
    // Hover, press, move and release each get a frame of their own, because ImGui compares the
    // mouse with its state in the previous frame. A press in the same frame as the jump could miss
    // the item.
    ptr.pos = r->rect.GetCenter();
    frame();
    ptr.down = true;
    frame();
    ptr.pos = to;
    frame();
    frame();
    ptr.down = false;
    frame();
    all.insert(all.end(), acts.begin(), acts.end());
    return all;
  }
};

// A tab drawn in the last frame (tab items record no label); its
// rectangle.
std::optional<ImRect> tabShown(const char* name) {
  ImGuiContext& g = *GImGui;
  for (int i = 0; i < g.TabBars.GetMapSize(); ++i) {
    ImGuiTabBar* bar = g.TabBars.TryGetMapData(i);
    // The pool keeps slots of removed tab bars, and those come back as null.
    if (!bar) continue;
    // Tab bars remember tabs that are no longer submitted, so the frame number picks those of the
    // last frame. The name is matched as a prefix, which lets a tab carry an id suffix.
    for (ImGuiTabItem& tab : bar->Tabs)
      if (tab.LastFrameVisible == g.FrameCount &&
          std::string(ImGui::TabBarGetTabName(bar, &tab)).rfind(name, 0) == 0) {
        // Offset counts from the bar's left edge, so adding the bar's position gives screen
        // coordinates that can be clicked.
        const ImVec2 min(bar->BarRect.Min.x + tab.Offset, bar->BarRect.Min.y);
        return ImRect(min, ImVec2(min.x + tab.Width, bar->BarRect.Max.y));
      }
  }
  return std::nullopt;
}

TEST(DebuggerPanel, ToolbarFollowsThePausedStateAndTheBreakpoints) {
  // The rows separate the conditions. Break Now exists only while running and Step needs a pause.
  // Step Back needs a pause and a state to go back to, so row three has it disabled. Run to
  // Breakpoint needs an enabled breakpoint, paused or not; a disabled one does not count.
  struct Case {
    bool paused, canStepBack;
    std::vector<ExecuteBreakpoint> breakpoints;
    const char* first;
    bool breakNow, stepEnabled, stepBackEnabled, runEnabled;
  } cases[] = {
      {true, true, {}, "Resume", false, true, true, false},
      {true, false, {{0x200, false}}, "Resume", false, true, false, false},
      {false, true, {{0x200, false}, {0x300, true}}, "Pause", true, false, false, true},
      {false, false, {{0x200, false}}, "Pause", true, false, false, false},
  };
  Debugger d;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + (c.canStepBack ? " can step back" : ""));
    d.snaps.m68kSnapshot.paused = c.paused;
    d.snaps.debuggerStepInfo.canStepBack = c.canStepBack;
    d.snaps.m68kSnapshot.executeBreakpoints = c.breakpoints;
    d.frame();
    EXPECT_TRUE(d.find(c.first));
    EXPECT_EQ(d.find("Break Now") != nullptr, c.breakNow);
    EXPECT_EQ(!d.disabled("Step"), c.stepEnabled);
    EXPECT_EQ(!d.disabled("Step Back"), c.stepBackEnabled);
    EXPECT_EQ(!d.disabled("Run to Breakpoint"), c.runEnabled);
  }
}

TEST(DebuggerPanel, ToolbarButtonsPushTheirActions) {
  Debugger d;
  // The same button position serves both states: Pause sends flag true here, and Resume sends
  // false once the snapshot is paused.
  d.snaps.m68kSnapshot.paused = false;
  std::vector<AppUI::Action> all = d.press("Pause");
  ASSERT_TRUE(firstOf(all, AppUI::SetDebuggerPaused));
  EXPECT_TRUE(firstOf(all, AppUI::SetDebuggerPaused)->flag);
  EXPECT_EQ(countType(d.press("Break Now"), AppUI::BreakNow), 1);
  EXPECT_EQ(countType(d.press("Step"), AppUI::StepInstruction), 0);  // disabled while running

  d.snaps.m68kSnapshot.paused = true;
  d.snaps.debuggerStepInfo.canStepBack = true;
  // At least one enabled breakpoint is needed, or the Run to Breakpoint press below would hit a
  // disabled button.
  d.snaps.m68kSnapshot.executeBreakpoints = {{0x200, true}};
  all = d.press("Resume");
  ASSERT_TRUE(firstOf(all, AppUI::SetDebuggerPaused));
  EXPECT_FALSE(firstOf(all, AppUI::SetDebuggerPaused)->flag);
  EXPECT_EQ(countType(d.press("Step"), AppUI::StepInstruction), 1);
  EXPECT_EQ(countType(d.press("Step Back"), AppUI::StepBackFrame), 1);
  EXPECT_EQ(countType(d.press("Run to Breakpoint"), AppUI::RunToBreakpoint), 1);
}

// Each part of the status line goes beside what comes before it while it
// fits the line (in Japanese the reason below needs a line of its own: the
// actions tool's debugger_japanese_stops_e2e).
TEST(DebuggerPanel, StatusLineNamesTheStopAndSitsBesideTheToolbarWhereItFits) {
  Debugger d;
  d.snaps.m68kSnapshot.paused = true;
  d.snaps.m68kSnapshot.registers.pc = 0x01000204;
  d.snaps.debuggerStepInfo.frame = 7;
  d.snaps.m68kSnapshot.masterClock = 123456;
  // Reason 12 has no name, so it prints as unknown, and its address is shown as six digits.
  d.snaps.m68kSnapshot.stop = {static_cast<DebuggerStopReason>(12), 0x00FF0010, 0};
  d.frame();
  // ImGui's log starts a new line for each new row of items and puts a space between items on the
  // same row. Matching one unbroken string therefore also proves that the parts sit side by side.
  EXPECT_TRUE(
      d.logged("[ Run to Breakpoint ] Paused  PC $000204  frame 7  MCLK 123456 Stop: unknown at $FF0010"))
      << d.log;
  EXPECT_FALSE(d.logged("No execute breakpoint reached"));
  // A run that reached no breakpoint says why beside the stop.
  d.snaps.m68kSnapshot.stop = {DebuggerStopReason::RunLimit, 0x210, 100000};
  d.frame();
  EXPECT_TRUE(d.logged("Stop: run limit at $000210 No execute breakpoint reached after 100000 instructions"))
      << d.log;
  d.snaps.m68kSnapshot.stop = {};
  d.frame();
  EXPECT_FALSE(d.logged("Stop:"));
}

TEST(DebuggerPanel, WorkspaceButtonsAndResetLayout) {
  Debugger d(0);
  // A focus other than None would be lost if pressing the active workspace's button counted as a
  // switch.
  d.view().paneFocus = DebuggerPaneFocus::Secondary;
  d.panel.viewState.debuggerLayoutChanged = false;
  d.press("Visual / Core");  // the active one does nothing
  EXPECT_EQ(d.view().paneFocus, DebuggerPaneFocus::Secondary);
  EXPECT_FALSE(d.panel.viewState.debuggerLayoutChanged);

  d.view().visualPrimaryPercent = 40;
  d.view().visualDetailsOpen = false;
  // Values of the other workspace, set to show that a reset in mode 0 restores the visual shares
  // to 66 and 34 and leaves these at 50 and 25.
  d.view().codePrimaryPercent = 50;
  d.view().codeDetailsPercent = 25;
  d.press("Reset Layout");
  EXPECT_EQ(d.view().visualPrimaryPercent, 66);
  EXPECT_EQ(d.view().visualDetailsPercent, 34);
  EXPECT_TRUE(d.view().visualDetailsOpen);
  EXPECT_EQ(d.view().codePrimaryPercent, 50);
  EXPECT_EQ(d.view().codeDetailsPercent, 25);
  EXPECT_EQ(d.view().paneFocus, DebuggerPaneFocus::None);
  EXPECT_TRUE(d.panel.viewState.debuggerLayoutChanged);

  d.view().paneFocus = DebuggerPaneFocus::Primary;
  d.panel.viewState.debuggerLayoutChanged = false;
  d.press("All Tools");
  EXPECT_EQ(d.view().mode, 2);
  // Switching workspace drops the maximised pane, since the focus names a pane of the workspace
  // being left.
  EXPECT_EQ(d.view().paneFocus, DebuggerPaneFocus::None);
  EXPECT_TRUE(d.panel.viewState.debuggerLayoutChanged);
  d.frame();
  // All Tools has no split layout to restore.
  EXPECT_TRUE(d.disabled("Reset Layout"));
}

TEST(DebuggerPanel, EscapeLeavesOnlyAMaximisedPane) {
  Debugger d;
  d.panel.viewState.debuggerLayoutChanged = false;
  tapKey(d.h, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  EXPECT_EQ(d.view().paneFocus, DebuggerPaneFocus::None);
  // Now there is something to leave. Escape clears the focus but does not flag the layout, so a
  // maximised pane is treated as a passing state.
  d.view().paneFocus = DebuggerPaneFocus::Details;
  tapKey(d.h, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  EXPECT_EQ(d.view().paneFocus, DebuggerPaneFocus::None);
  EXPECT_FALSE(d.panel.viewState.debuggerLayoutChanged);
}

TEST(DebuggerPanel, CloseButtonHidesTheDebugger) {
  Debugger d;
  ImGuiWindow* w = d.window();
  ASSERT_TRUE(w);
  const ImRect close = w->TitleBarRect();
  // The close button sits at the right end of the title bar, which is one frame height tall. Half
  // of that in from the edge is its middle: with a height of 20, 10 pixels in.
  d.ptr.pos = ImVec2(close.Max.x - ImGui::GetFrameHeight() * 0.5f, close.GetCenter().y);
  d.frame();
  d.ptr.down = true;
  d.frame();
  // ImGui's close button acts on release, so the press alone would not hide the panel.
  d.ptr.down = false;
  d.frame();
  EXPECT_FALSE(d.visible);
}

TEST(DebuggerWorkspace, CompactBelow860PointsShowsTabs) {
  Debugger d;
  d.frame();
  const float avail = d.window()->ContentRegionRect.GetWidth();
  // The width in points is the available width divided by the scale; 946 pixels at scale 1.1 are
  // 860 points. Rounding may leave 860 * exact slightly above the width, which would already be
  // compact, so the loop steps down one float at a time until it fits.
  float exact = avail / 860.0f;
  while (860.0f * exact > avail) exact = std::nextafter(exact, 0.0f);
  d.h.ui.uiScale = exact;
  d.frame();
  d.frame();
  EXPECT_FALSE(d.view().compactLayout);
  EXPECT_TRUE(d.find("CodePrimarySplitter"));
  // The same window at 859.9 points, just under the limit, where the splitter gives way to tabs.
  d.h.ui.uiScale = avail / 859.9f;
  d.frame();
  d.frame();
  EXPECT_TRUE(d.view().compactLayout);
  EXPECT_FALSE(d.find("CodePrimarySplitter"));
  EXPECT_TRUE(tabShown("Primary"));
  EXPECT_TRUE(tabShown("Secondary"));
}

TEST(DebuggerWorkspace, DetailsSplitterClampsAndReportsEachRelease) {
  Debugger d;
  d.panel.viewState.debuggerLayoutChanged = false;
  // A press without moving keeps the share.
  d.frame();
  // Copied by value, since the bar moves with each drag. Later drags reuse only its x and look up
  // the bar's current place themselves.
  const ImVec2 centre = d.find("CodeDetailsSplitter")->rect.GetCenter();
  d.drag("CodeDetailsSplitter", centre);
  EXPECT_EQ(d.view().codeDetailsPercent, 34);
  // The release is what reports a change, even when the share is still 34.
  EXPECT_TRUE(d.panel.viewState.debuggerLayoutChanged);

  d.panel.viewState.debuggerLayoutChanged = false;
  // The details pane lies below the bar, so dragging up enlarges it. The pointer goes far past the
  // limit and the share stops at 60; dragging far down stops it at 20.
  d.drag("CodeDetailsSplitter", ImVec2(centre.x, 0.0f));
  EXPECT_EQ(d.view().codeDetailsPercent, 60);
  EXPECT_TRUE(d.panel.viewState.debuggerLayoutChanged);
  d.panel.viewState.debuggerLayoutChanged = false;
  d.frame();
  EXPECT_FALSE(d.panel.viewState.debuggerLayoutChanged);  // once per release
  d.drag("CodeDetailsSplitter", ImVec2(centre.x, 5000.0f));
  EXPECT_EQ(d.view().codeDetailsPercent, 20);
}

TEST(DebuggerWorkspace, PrimarySplitterFollowsThePointerWithinItsClamp) {
  Debugger d;
  d.frame();
  const ImRect bar = d.find("CodePrimarySplitter")->rect;
  // The pane's left edge is the workspace's left x; a press jumps there.
  const float left = d.window()->ContentRegionRect.Min.x;
  // The bar's own width is not shared out. With 900 pixels and a bar of 6, 894 remain, and a
  // pointer 447 from the left edge gives 50 percent.
  const float inner = d.window()->ContentRegionRect.GetWidth() - bar.GetWidth();
  d.drag("CodePrimarySplitter", ImVec2(left + inner * 0.5f, bar.GetCenter().y));
  EXPECT_EQ(d.view().codePrimaryPercent, 50);
  d.drag("CodePrimarySplitter", ImVec2(-500.0f, bar.GetCenter().y));
  EXPECT_EQ(d.view().codePrimaryPercent, 30);
  d.drag("CodePrimarySplitter", ImVec2(5000.0f, bar.GetCenter().y));
  EXPECT_EQ(d.view().codePrimaryPercent, 75);
}

TEST(DebuggerWorkspace, HideDetailsGivesTheUpperPanesTheHeightAndKeepsTheShare) {
  Debugger d;
  // Not the default of 34, so keeping the share can be told apart from resetting it.
  d.view().codeDetailsPercent = 45;
  d.frame();
  const float before = d.find("CodePrimarySplitter")->rect.GetHeight();
  d.press("Hide Details");
  d.frame();
  EXPECT_FALSE(d.view().codeDetailsOpen);
  EXPECT_FALSE(d.find("CodeDetailsSplitter"));
  EXPECT_FALSE(d.find("Breakpoints"));
  // With details at 45 percent the upper panes have about 55, so hiding them allows growth by up
  // to roughly 1.8. The factor 1.5 leaves room for the row that still holds Show Details.
  EXPECT_GT(d.find("CodePrimarySplitter")->rect.GetHeight(), before * 1.5f);
  EXPECT_EQ(d.view().codeDetailsPercent, 45);
  EXPECT_TRUE(d.find("Show Details"));
}

TEST(DebuggerWorkspace, FocusThenBackRestoresTheLayoutWithoutSaving) {
  Debugger d;
  d.panel.viewState.debuggerLayoutChanged = false;
  d.press("Focus#2");  // the details pane's
  EXPECT_EQ(d.view().paneFocus, DebuggerPaneFocus::Details);
  d.frame();
  // A maximised pane has no neighbours, so the splitter and the hide button go too and cannot
  // change the shares behind it.
  EXPECT_FALSE(d.find("CodeDetailsSplitter"));
  EXPECT_FALSE(d.find("Hide Details"));
  d.press("Back");
  EXPECT_EQ(d.view().paneFocus, DebuggerPaneFocus::None);
  d.frame();
  EXPECT_TRUE(d.find("CodeDetailsSplitter"));
  EXPECT_FALSE(d.panel.viewState.debuggerLayoutChanged);
}

TEST(DebuggerWorkspace, ListingTabsWithoutAMegaCdAndAfterANewRom) {
  Debugger d;
  // Tab 2 is the Sub 68K listing, which does not exist without a Mega-CD. The stored choice has to
  // fall back to 0, or no listing would match it.
  d.view().codeDisassemblyTab = 2;
  d.frame();
  d.frame();
  EXPECT_FALSE(tabShown("Sub 68K"));
  EXPECT_EQ(d.view().codeDisassemblyTab, 0);
  EXPECT_TRUE(d.find("Follow PC"));  // the M68K listing

  const std::optional<ImRect> z80 = tabShown("Z80");
  ASSERT_TRUE(z80);
  clickAt(d.h, d.ptr, z80->GetCenter());
  d.frame();
  EXPECT_EQ(d.view().codeDisassemblyTab, 1);
  EXPECT_FALSE(d.find("Follow PC"));
  // Starts a new session while the Z80 tab is chosen. The next frame must already show the M68K
  // listing, not just select its tab for the frame after.
  d.panel.resetSessionView(0x200);
  d.frame();
  EXPECT_EQ(d.view().codeDisassemblyTab, 0);
  // The request is used up by that one frame; if it stayed set, it could select the tab again
  // later.
  EXPECT_EQ(d.panel.viewState.codeM68kTabRequest, 0);
  EXPECT_TRUE(d.find("Follow PC"));  // on that very frame

  d.h.ui.mcdPresent = true;
  d.frame();
  d.frame();
  EXPECT_TRUE(tabShown("Sub 68K"));
}

TEST(DebuggerWorkspace, ATinyWindowStillDrawsOnePixelPanes) {
  Debugger d;
  // A height of 80 leaves next to nothing for the panes once the title and toolbar are drawn.
  SDL_SetWindowSize(d.h.window, 960, 80);
  for (int i = 0; i < 3; ++i) d.frame();
  ImGuiWindow* primary = nullptr;
  // ImGui builds a child window's name from its parent's name and an id, so the pane is found by
  // part of its name. Active leaves out windows not drawn in the last frame.
  for (ImGuiWindow* w : GImGui->Windows)
    if (std::string(w->Name).find("CodePrimary") != std::string::npos && w->Active) primary = w;
  ASSERT_TRUE(primary);
  // For an ImGui child, a size of zero means the remaining space and a negative one an offset from
  // the edge, so a pane squeezed to nothing must still ask for at least one pixel.
  EXPECT_GE(primary->Size.x, 1.0f);
  EXPECT_GE(primary->Size.y, 1.0f);
}

TEST(DebuggerWindow, AFirstRunQuestionLeavesTheSeparateFrameEmpty) {
  Debugger d;
  d.h.ui.showUpdateConsent = true;
  // An action is already waiting, which makes the empty result below meaningful: it must not come
  // out while the question is open.
  d.h.ui.pendingAction.type = AppUI::StepInstruction;
  d.h.ui.newFrame();
  const AppUI::Action a = d.h.ui.drawDebuggerWindow();
  ImGui::Render();
  EXPECT_EQ(a.type, 0);
  // The window exists from the fixture's earlier frames, so the lookup finds it. Not being active
  // means that this frame did not draw it.
  EXPECT_FALSE(ImGui::FindWindowByName("Debugger###Debugger")->Active);
}

TEST(DebuggerFonts, APanelInASecondContextUsesThatAtlasesMonoFont) {
  Debugger d;
  ImGuiContext* main = ImGui::GetCurrentContext();
  ImGuiContext* second = ImGui::CreateContext();
  // With a context already current, CreateContext leaves that one in place, so the switch has to
  // be explicit.
  ImGui::SetCurrentContext(second);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  ImFont* regular = io.Fonts->AddFontDefault();
  ImFontConfig cfg;
  cfg.SizePixels = 20.0f;
  ImFont* mono = io.Fonts->AddFontDefault(&cfg);
  // The font atlas points at this local record, so it has to outlive the second context, which is
  // destroyed before the test returns.
  UIFontRecord record{regular, regular, mono};
  io.Fonts->UserData = &record;
  io.DisplaySize = ImVec2(800, 600);
  io.DeltaTime = 1.0f / 60.0f;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  ImGui::NewFrame();
  ImGui::Begin("second");
  ImFont* seen = nullptr;
  // Size 0 keeps the current font size and changes the font alone.
  ImGui::PushFont(UI::currentMonoFont(), 0.0f);
  seen = ImGui::GetFont();
  ImGui::PopFont();
  ImGui::End();
  ImGui::EndFrame();
  // The main context has to be current again before the second is destroyed: the fixture still
  // needs it, and the last check shows that the font lookup follows the current context.
  ImGui::SetCurrentContext(main);
  ImGui::DestroyContext(second);
  EXPECT_EQ(seen, mono);
  EXPECT_NE(seen, d.h.ui.fonts.mono);
  EXPECT_EQ(UI::currentMonoFont(), d.h.ui.fonts.mono);
}

}  // namespace
