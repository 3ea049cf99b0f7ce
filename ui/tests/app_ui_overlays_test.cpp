#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "imgui_internal.h"
#include "input/sdl_input.h"
#include "ui/pages/pages.h"
#include "ui/tests/ui_harness.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

namespace {

// Vertex colours drawn into a window's draw list.
std::vector<uint32_t> windowColors(const char* name) {
  std::vector<uint32_t> out;
  ImGuiWindow* w = ImGui::FindWindowByName(name);
  if (!w || !w->WasActive) {
    return out;
  }
  for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
    out.push_back(v.col);
  }
  return out;
}

bool hasColor(const std::vector<uint32_t>& colors, uint32_t c) {
  return std::find(colors.begin(), colors.end(), c) != colors.end();
}

}  // namespace

TEST(Overlays, FpsColourBoundaries) {
  using C = UITheme::SemanticColor;
  const std::pair<int, C> cases[] = {{60, C::Success}, {55, C::Success}, {54, C::Warning},
                                     {45, C::Warning}, {44, C::Danger},  {0, C::Danger}};
  for (const auto& [fps, color] : cases) {
    EXPECT_EQ(AppUI::fpsColor(fps), color) << fps;
  }
  // The colour reaches the picture.
  UiHarness h;
  h.ui.menuVisible = false;
  AppUI::PerformanceStats stats;
  stats.frameMs = 16.7f;
  // No table row is drawn in the danger colour, so it marks the FPS line.
  for (int fps : {44, 60}) {
    stats.fps = fps;
    h.frame([&] { h.ui.drawFPSOverlay(stats, ProfilerMode::Detailed); });
    h.frame([&] {
      h.ui.drawFPSOverlay(stats, ProfilerMode::Detailed);
      EXPECT_EQ(hasColor(windowColors("##fps"), UITheme::semanticColor(C::Danger)), fps == 44);
    });
  }
}

// The shell draws the box after the interface, so a box that appears with
// or after a dialog would lie on top of it: over the first-run welcome (with
// the menu up or not) and over a confirmation it lies beneath the dialog's
// dimming layer and card.
TEST(Overlays, FpsBoxLiesBeneathDialogs) {
  const struct {
    const char* what;
    bool menu;
    std::function<void(AppUI&)> open;
    std::string blocker;
  } cases[] = {
      {"welcome over the game", false, [](AppUI& ui) { ui.showWelcome = true; },
       std::string("##modal_blocker/") + UI::Text::ZozureDidaru},
      {"welcome over Home", true, [](AppUI& ui) { ui.showWelcome = true; },
       std::string("##modal_blocker/") + UI::Text::ZozureDidaru},
      {"quit failed", true, [](AppUI& ui) { ui.confirmations.quitFailedModalOpen = true; },
       std::string("##modal_blocker/") + UI::Text::CouldNotSaveBeforeQuitting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UiHarness h;
    h.ui.menuVisible = c.menu;
    AppUI::PerformanceStats stats;
    stats.fps = 60;
    const auto fps = [&] { h.ui.drawFPSOverlay(stats, ProfilerMode::Detailed); };
    c.open(h.ui);
    h.frame();  // the dialog first: the box is switched on while it is up
    for (int i = 0; i < 3; ++i) h.frame(fps);
    const auto order = [](const char* name) {
      const ImGuiWindow* w = ImGui::FindWindowByName(name);
      const ImDrawData* data = ImGui::GetDrawData();
      for (int i = 0; w && i < data->CmdListsCount; ++i) {
        if (data->CmdLists[i] == w->DrawList) return i;
      }
      return -1;
    };
    ASSERT_GE(order("##fps"), 0);
    ASSERT_GE(order(c.blocker.c_str()), 0);
    EXPECT_LT(order("##fps"), order(c.blocker.c_str()));
  }
}

TEST(Overlays, PerformanceRowsAndShares) {
  AppUI::PerformanceStats s;
  s.frameMs = 16.7f;
  s.busyMs = 20.0f;
  s.emuMs = 2.0f;
  s.vdpMs = 30.0f;  // above emuMs: 1500 %, clamped to 999
  s.m68kMs = 3.0f;  // 150 % of emu
  s.idleMs = 8.35f;
  EXPECT_EQ(AppUI::busyPercent(s), 100.0f);
  AppUI::PerformanceRow rows[16];
  ASSERT_EQ(AppUI::performanceRows(s, ProfilerMode::Simple, rows), 8);
  EXPECT_STREQ(rows[0].label, "Emu");
  EXPECT_STREQ(rows[7].label, "Idle");
  EXPECT_FLOAT_EQ(rows[7].share, 50.0f);
  EXPECT_STREQ(rows[7].suffix, " frame");
  ASSERT_EQ(AppUI::performanceRows(s, ProfilerMode::Detailed, rows), 16);
  EXPECT_STREQ(rows[1].label, "  68K");
  EXPECT_FLOAT_EQ(rows[1].share, 150.0f);
  EXPECT_STREQ(rows[3].label, "  VDP");
  EXPECT_EQ(rows[3].share, 999.0f);
  EXPECT_STREQ(rows[3].suffix, " emu");
  EXPECT_FLOAT_EQ(rows[0].share, 10.0f);  // emu of busy
  // Empty statistics: the floors keep every share finite.
  AppUI::PerformanceStats zero;
  zero.idleMs = 1.0f;
  AppUI::performanceRows(zero, ProfilerMode::Detailed, rows);
  EXPECT_EQ(rows[15].share, 999.0f);
  EXPECT_EQ(AppUI::busyPercent(zero), 0.0f);
}

TEST(Overlays, ToastShowsAboveTheMenuAndItsDialogsThenFadesLinearlyWithItsBox) {
  UiHarness h;
  ASSERT_TRUE(h.ui.menuVisible);
  h.ui.setStatus("Could not open file", 1.5f);
  const uint32_t text = UITheme::semanticColor(UITheme::SemanticColor::Text) & 0x00FFFFFFu;
  const uint32_t panel = UITheme::semanticColor(UITheme::SemanticColor::Panel) & 0x00FFFFFFu;
  int fading = 0;
  for (int i = 1; i <= 95; ++i) {
    h.frame([&] {
      // A dialog over the menu: the toast still draws on top of both.
      h.ui.confirmations.quitFailedModalOpen = i < 50;
      h.ui.confirmations.quitFailedReason = "Failed to save Auto state: /x: Permission denied";
      h.ui.drawQuitFailedModal();
      h.ui.drawStatusOverlay();
      const uint32_t alpha =
          static_cast<uint32_t>(std::clamp(h.ui.overlay.statusSeconds, 0.0f, 1.0f) * 255.0f);
      std::vector<uint32_t> colors;
      for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer) colors.push_back(v.col);
      // Text with a zero alpha byte is not drawn at all.
      ASSERT_EQ(hasColor(colors, text | alpha << 24), alpha > 0) << "frame " << i << " alpha " << alpha;
      // The box is opaque while its text shows in full (the page never
      // shows through it) and fades with it, never drawn without it (its
      // anti-aliased fringe alone is transparent).
      bool box = false;
      for (uint32_t c : colors) {
        if ((c & 0x00FFFFFFu) != panel) continue;
        ASSERT_TRUE((c >> 24) == alpha || (c >> 24) == 0) << "frame " << i << " box alpha " << (c >> 24);
        box |= (c >> 24) == alpha;
      }
      ASSERT_EQ(box, alpha > 0) << "frame " << i;
      fading += alpha > 0 && alpha < 255;
    });
  }
  EXPECT_GT(fading, 50);
  EXPECT_LE(h.ui.overlay.statusSeconds, 0.0f);
}

// A frame that took seconds (the first after a renderer restart and its
// state load) counts no more than a normal one: "Resumed where you left
// off" is still up, opaque, on the frames after it. A normal frame, at 60
// or 50 Hz, counts in full.
const struct {
  float delta, counted;
} kFrameCounts[] = {
    {3.5f, 1.0f / 30.0f}, {60.0f, 1.0f / 30.0f}, {1.0f / 60.0f, 1.0f / 60.0f}, {0.02f, 0.02f}};

TEST(Overlays, ToastCountsALongFrameAsANormalOne) {
  const uint32_t panel = UITheme::semanticColor(UITheme::SemanticColor::Panel) & 0x00FFFFFFu;
  for (const auto& c : kFrameCounts) {
    SCOPED_TRACE("a frame of " + std::to_string(c.delta) + " s");
    UiHarness h;
    h.ui.menuVisible = false;
    h.ui.setStatus("Resumed where you left off", 3.0f);
    h.ui.testSeams.fixedDeltaTime = c.delta;
    h.frame([&] { h.ui.drawStatusOverlay(); });
    EXPECT_NEAR(h.ui.overlay.statusSeconds, 3.0f - c.counted, 1e-5f);
    h.ui.testSeams.fixedDeltaTime = 1.0f / 60.0f;
    for (int i = 0; i < 60; ++i) {
      bool opaque = false;
      h.frame([&] {
        h.ui.drawStatusOverlay();
        for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer)
          opaque |= (v.col & 0x00FFFFFFu) == panel && (v.col >> 24) == 255;
      });
      ASSERT_TRUE(opaque) << "frame " << i << " after it";
    }
  }
}

// The Controls page's status line counts its time the same way: "Saved
// input bindings" is still there after the long frame of a slow page.
TEST(Overlays, ControlsStatusCountsALongFrameAsANormalOne) {
  input::InputBindings bindings;
  bindings.loadDefaults();
  for (const auto& c : kFrameCounts) {
    SCOPED_TRACE("a frame of " + std::to_string(c.delta) + " s");
    UiHarness h;
    h.ui.menuVisible = false;  // the page is drawn once a frame, below
    h.ui.inputBindings = &bindings;
    h.ui.controls.inputBindingStatus = "Saved input bindings";
    h.ui.controls.inputBindingStatusOk = true;
    h.ui.controls.inputBindingStatusSeconds = 3.0f;
    h.ui.testSeams.fixedDeltaTime = c.delta;
    h.frame([&] {
      ImGui::SetNextWindowSize(ImVec2(900, 640));
      ImGui::Begin("Controls page", nullptr, ImGuiWindowFlags_NoSavedSettings);
      UI::Pages::drawControlsPanel(h.ui);
      ImGui::End();
    });
    EXPECT_NEAR(h.ui.controls.inputBindingStatusSeconds, 3.0f - c.counted, 1e-5f);
  }
}

// Over the menu the toast is read where it covers no control, inside the
// top bar between the page title and the search field. A message that place
// cannot hold (the start-up's sound notice at the default 125 % scale, a
// load error on the notices' lines, the 150 characters of another program
// on the folder) goes in a box under the bar, wrapped to the page: the whole
// of it in the window, its time running as it shows.
TEST(Overlays, ToastOverTheMenuShowsWholeInTheBarOrUnderIt) {
  enum Place { Either, InBar, UnderBar };
  const char* sound = "No sound device was found: games play without sound.";
  const char* longName = "Could not open file: /home/player/games/a rather long name.md";
  const char* another =
      "Another ZudaroDI is running with this configuration folder: if both open the same game, their saves "
      "(the Auto save among them) may overwrite each other.";
  const std::string startup = std::string("File too small to be a valid ROM\n") + sound + "\n" + another;
  const struct {
    int width, height;
    float scale;
    int language;
    int page;
    bool game;
    const char* message;
    Place expect;
  } cases[] = {
      {960, 672, 1.0f, UI::English, AppUI::NowPlaying, true, "No sound device", InBar},
      {960, 672, 1.0f, UI::English, AppUI::SaveStates, false, "No sound device", InBar},
      {1280, 896, 1.0f, UI::English, AppUI::NowPlaying, true, longName, Either},
      {960, 672, 1.0f, UI::English, AppUI::Settings, false, longName, Either},
      {960, 672, 1.0f, UI::English, AppUI::Home, false, "No sound device", InBar},
      {960, 672, 1.25f, UI::English, AppUI::NowPlaying, true, sound, UnderBar},
      {960, 672, 1.25f, UI::Japanese, AppUI::NowPlaying, true, sound, UnderBar},
      {960, 672, 1.25f, UI::English, AppUI::NowPlaying, true, "Saved slot 1", InBar},
      {1920, 1344, 1.25f, UI::Japanese, AppUI::NowPlaying, true, sound, Either},
      {960, 672, 1.25f, UI::English, AppUI::Home, false, startup.c_str(), UnderBar},
      {960, 672, 1.25f, UI::Japanese, AppUI::Home, false, startup.c_str(), UnderBar},
      // An opening drawer over a narrow window: the box stays beside it.
      {640, 480, 1.0f, UI::English, AppUI::Home, false, another, UnderBar},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.message) + " at " + std::to_string(c.width) + " x " + std::to_string(c.scale) +
                 (c.language ? " ja" : " en"));
    UiHarness h(c.width, c.height);
    UI::setActiveLanguage(c.language);
    h.ui.scaleMetrics.preferredUiScale = c.scale;
    h.ui.updateScaleMetrics(true);
    h.ui.gameRunning = c.game;
    h.ui.currentPanel = c.page;
    if (c.width < 900) h.ui.nav.navOpenAmount = 1.0f;
    h.ui.setStatus(UI::trMessage(c.message), 3.0f);
    h.frame();
    h.recordItems(true);
    ImRect toast(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX), text = toast;
    bool opaque = false;
    const ImU32 panel = UITheme::semanticColor(UITheme::SemanticColor::Panel) & 0x00FFFFFFu;
    const ImU32 ink = UITheme::semanticColor(UITheme::SemanticColor::Text) & 0x00FFFFFFu;
    const float before = h.ui.overlay.statusSeconds;
    h.frame([&] {
      h.ui.drawStatusOverlay();
      for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer) {
        if ((v.col & 0x00FFFFFFu) == ink) text.Add(v.pos);
        if ((v.col & 0x00FFFFFFu) != panel) continue;
        toast.Add(v.pos);
        opaque |= (v.col >> 24) == 255;
      }
    });
    UI::setActiveLanguage(UI::English);
    ASSERT_LT(toast.Min.x, toast.Max.x) << "not drawn";
    EXPECT_LT(h.ui.overlay.statusSeconds, before);
    EXPECT_TRUE(opaque);
    // The box's anti-aliased fringe reaches half a pixel beyond it.
    const auto shows = [](const ImVec4& r, const ImRect& inner) {
      return ImRect(r.x - 1.0f, r.y - 1.0f, r.z + 1.0f, r.w + 1.0f).Contains(inner);
    };
    EXPECT_TRUE(toast.Contains(text));
    EXPECT_TRUE(shows(ImVec4(0, 0, float(c.width), float(c.height)), toast));
    const ImVec4 span = h.ui.overlay.statusSpan;
    const ImVec4 page = h.ui.overlay.statusPage;
    const bool inBar = shows(ImVec4(span.x, span.y + 1.0f, span.z, span.w - 1.0f), toast);
    if (c.expect != Either) {
      EXPECT_EQ(inBar, c.expect == InBar)
          << "the toast (" << toast.Min.x << "," << toast.Min.y << " to " << toast.Max.x << "," << toast.Max.y
          << "), the bar's free span (" << span.x << "," << span.y << " to " << span.z << "," << span.w
          << ")";
    }
    if (!inBar) {
      EXPECT_TRUE(shows(page, toast))
          << "the toast (" << toast.Min.x << "," << toast.Min.y << " to " << toast.Max.x << "," << toast.Max.y
          << ") leaves the page (" << page.x << "," << page.y << " to " << page.z << "," << page.w << ")";
      continue;
    }
    for (const ImGuiTestItemRecord& r : h.items.items) {
      if (r.id == 0 || r.rect.GetWidth() < 1.0f || r.rect.GetHeight() < 1.0f) continue;
      // The full-window overlay and page children are not controls.
      if (r.rect.GetWidth() >= float(c.width) * 0.6f && r.rect.GetHeight() >= float(c.height) * 0.5f)
        continue;
      EXPECT_FALSE(toast.Overlaps(r.rect))
          << "over \"" << r.label << "\" at " << r.rect.Min.x << "," << r.rect.Min.y;
    }
  }
}

// A start-up dialog over the menu hides the bar: the toast shows where it
// does over the game rather than waiting for the dialog to go.
TEST(Overlays, ToastUnderAStartUpDialogShowsAtTheBottom) {
  UiHarness h;
  h.ui.showWelcome = true;  // the first-run welcome
  h.ui.setStatus("Could not open file: /home/player/games/missing.bin", 3.0f);
  h.frame();
  ImRect toast(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
  const ImU32 panel = UITheme::semanticColor(UITheme::SemanticColor::Panel) & 0x00FFFFFFu;
  h.frame([&] {
    h.ui.drawStatusOverlay();
    for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer)
      if ((v.col & 0x00FFFFFFu) == panel) toast.Add(v.pos);
  });
  ASSERT_LT(toast.Min.x, toast.Max.x) << "not drawn";
  EXPECT_GT(toast.Min.y, 672.0f * 0.75f);
  EXPECT_LT(h.ui.overlay.statusSeconds, 3.0f);
}

// A load error naming a path thousands of characters long (a deep folder
// chain, a name of 10,000 characters) at 960 x 672, in both languages, over
// the game, under the menu's bar and under the first-run question: the box
// stays inside the window and off the question's buttons, and what it draws
// (the frame's log gets the drawn text) holds the message's start and the
// file's own name, the path shortened in its middle.
TEST(Overlays, ALongLoadErrorStaysInsideTheWindowWithItsStartAndItsName) {
  std::string deep = "/home/player";
  while (deep.size() < 3800) deep += "/games-folder";
  const std::string huge(10000, 'n');
  const struct {
    const char* what;
    std::string path;
    std::string name;  // the part of the name that must show (a name too long for the box: its start and end)
    std::string nameEnd;
  } paths[] = {
      {"a deep folder chain", deep + "/missing.md", "\xE2\x80\xA6/missing.md", ""},
      {"a 10,000-character name", "/home/player/" + huge + ".bin", "/nnnnnnnn", "nnnnnnnn.bin"},
  };
  enum Place { OverTheGame, UnderTheBar, UnderTheQuestion };
  const struct {
    Place place;
    float scale;
    int width, height;
  } places[] = {{OverTheGame, 1.0f, 960, 672},
                {UnderTheBar, 1.0f, 960, 672},
                {UnderTheQuestion, 1.0f, 960, 672},
                {UnderTheQuestion, 1.5f, 960, 672}};
  for (const int language : {UI::English, UI::Japanese}) {
    for (const auto& p : paths) {
      for (const auto& [place, scale, width, height] : places) {
        SCOPED_TRACE(std::string(p.what) + (language ? " ja" : " en") + " place " + std::to_string(place) +
                     " at " + std::to_string(scale) + " in " + std::to_string(width) + " x " +
                     std::to_string(height));
        UiHarness h(width, height);
        UI::setActiveLanguage(language);
        h.ui.scaleMetrics.preferredUiScale = scale;
        h.ui.updateScaleMetrics(true);
        h.ui.menuVisible = place != OverTheGame;
        h.ui.showWelcome = place == UnderTheQuestion;
        h.ui.setStatus(UI::trMessage("Could not open file: " + p.path), 3.0f);
        h.frame();
        h.recordItems(true);
        ImRect toast(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
        std::string drawn;
        const ImU32 panel = UITheme::semanticColor(UITheme::SemanticColor::Panel) & 0x00FFFFFFu;
        h.frame([&] {
          ImGui::LogToBuffer();
          h.ui.drawStatusOverlay();
          drawn = GImGui->LogBuffer.c_str();
          ImGui::LogFinish();
          for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer)
            if ((v.col & 0x00FFFFFFu) == panel) toast.Add(v.pos);
        });
        const std::string start = UI::tr("Could not open file: ");
        UI::setActiveLanguage(UI::English);
        ASSERT_LT(toast.Min.x, toast.Max.x) << "not drawn";
        // The anti-aliased fringe reaches half a pixel beyond the box.
        EXPECT_TRUE(ImRect(-1.0f, -1.0f, width + 1.0f, height + 1.0f).Contains(toast))
            << toast.Min.x << "," << toast.Min.y << " to " << toast.Max.x << "," << toast.Max.y;
        EXPECT_NE(drawn.find(start), std::string::npos) << drawn.substr(0, 300);
        EXPECT_NE(drawn.find(p.name), std::string::npos) << drawn.substr(0, 300);
        EXPECT_NE(drawn.find(p.nameEnd + "\n"), std::string::npos) << drawn.substr(0, 300);
        EXPECT_NE(drawn.find("\xE2\x80\xA6"), std::string::npos) << "not shortened";
        if (place != UnderTheQuestion) continue;
        int buttons = 0;
        for (const ImGuiTestItemRecord& r : h.items.items) {
          const std::string label = r.label;
          if (label.find("Use ZozureDidaru") == std::string::npos &&
              label.find("Keep current mode") == std::string::npos)
            continue;
          ++buttons;
          EXPECT_FALSE(toast.Overlaps(r.rect)) << "over \"" << label << "\" at " << r.rect.Min.y;
        }
        EXPECT_EQ(buttons, 2);
      }
    }
  }
}

// A missing file's name that is not UTF-8, each broken sequence drawn as
// U+FFFD: at 960 x 672, in both languages, over the game and under the
// menu's bar, the box is measured as it is drawn and holds all its text
// inside the window, whether the name wraps or has to be shortened; a
// shortened name shows its "…" (read as the drawing reads the text: no
// broken byte before it takes it in) and its end.
TEST(Overlays, ANameThatIsNotUtf8StaysInsideTheWindow) {
  const ImU32 panel = UITheme::semanticColor(UITheme::SemanticColor::Panel) & 0x00FFFFFFu;
  const ImU32 ink = UITheme::semanticColor(UITheme::SemanticColor::Text) & 0x00FFFFFFu;
  for (const int language : {UI::English, UI::Japanese}) {
    for (const int count : {20, 150, 2500}) {
      for (const bool menu : {false, true}) {
        SCOPED_TRACE(std::to_string(count) + " pieces" + (language ? " ja" : " en") +
                     (menu ? " menu" : " game"));
        std::string name;
        for (int i = 0; i < count; ++i) name += "\xff\xfe\xc3\x28";
        UiHarness h;
        UI::setActiveLanguage(language);
        h.ui.scaleMetrics.preferredUiScale = 1.25f;
        h.ui.updateScaleMetrics(true);
        h.ui.menuVisible = menu;
        h.ui.setStatus(UI::trMessage("Could not open file: /home/player/" + name + ".bin"), 3.0f);
        h.frame();
        ImRect toast(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX), text = toast;
        std::string drawn;
        h.frame([&] {
          ImGui::LogToBuffer();
          h.ui.drawStatusOverlay();
          drawn = GImGui->LogBuffer.c_str();
          ImGui::LogFinish();
          for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer) {
            if ((v.col & 0x00FFFFFFu) == panel) toast.Add(v.pos);
            if ((v.col & 0x00FFFFFFu) == ink) text.Add(v.pos);
          }
        });
        UI::setActiveLanguage(UI::English);
        std::vector<ImWchar> chars(drawn.size() + 1);
        ImTextStrFromUtf8(chars.data(), static_cast<int>(chars.size()), drawn.data(),
                          drawn.data() + drawn.size());
        const std::u16string shown(chars.begin(), std::find(chars.begin(), chars.end(), ImWchar(0)));
        EXPECT_NE(shown.find(u".bin\n"), std::u16string::npos);
        if (count > 1000) {
          EXPECT_NE(shown.find(u'\u2026'), std::u16string::npos) << "no \"\u2026\" shows";
        }
        ASSERT_LT(toast.Min.x, toast.Max.x) << "not drawn";
        ASSERT_LT(text.Min.x, text.Max.x) << "no text";
        // The anti-aliased fringe reaches half a pixel beyond the box.
        EXPECT_TRUE(ImRect(-1.0f, -1.0f, 961.0f, 673.0f).Contains(toast))
            << toast.Min.x << "," << toast.Min.y << " to " << toast.Max.x << "," << toast.Max.y;
        EXPECT_TRUE(toast.Contains(text)) << "text to " << text.Max.x << "," << text.Max.y << ", box to "
                                          << toast.Max.x << "," << toast.Max.y;
      }
    }
  }
}

// A dialog whose card leaves no room for the box around it (a card most of
// the window's height): the box goes over the card's text, never over its
// buttons, which a foreground drawing would hide while they stay clickable.
TEST(Overlays, ToastKeepsOffADialogsButtons) {
  for (const bool menu : {false, true}) {
    SCOPED_TRACE(menu ? "over the menu" : "over the game");
    UiHarness h;
    h.ui.menuVisible = menu;
    h.ui.setStatus("Could not open file: /home/player" + std::string(2000, 'd') + "/missing.bin", 3.0f);
    AppUI::ModalDialogSpec spec;
    spec.title = "Tall";
    spec.preferredWidth = spec.minWidth = spec.maxWidth = 500;
    spec.minHeight = 600;
    const auto dialog = [&] {
      h.ui.drawModalDialog(
          spec, [] {}, [] { ImGui::Button("Answer", ImVec2(200, 0)); }, [] {});
    };
    h.frame(dialog);
    h.recordItems(true);
    ImRect toast(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    const ImU32 panel = UITheme::semanticColor(UITheme::SemanticColor::Panel) & 0x00FFFFFFu;
    h.frame([&] {
      dialog();
      h.ui.drawStatusOverlay();
      for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer)
        if ((v.col & 0x00FFFFFFu) == panel) toast.Add(v.pos);
    });
    ASSERT_LT(toast.Min.x, toast.Max.x) << "not drawn";
    EXPECT_TRUE(ImRect(-1.0f, -1.0f, 961.0f, 673.0f).Contains(toast));
    bool found = false;
    for (const ImGuiTestItemRecord& r : h.items.items) {
      if (std::string(r.label) != "Answer") continue;
      found = true;
      EXPECT_FALSE(toast.Overlaps(r.rect)) << "toast " << toast.Min.y << " to " << toast.Max.y << ", button "
                                           << r.rect.Min.y << " to " << r.rect.Max.y;
    }
    EXPECT_TRUE(found);
  }
}

TEST(Overlays, PointerCrosshairs) {
  UiHarness h;
  h.ui.menuVisible = false;
  h.ui.overlay.pointerInputEnabled = true;
  h.ui.overlay.lightgunPointers[1] = {true, 100.0f, 80.0f};
  const auto foreground = [] {
    std::vector<uint32_t> out;
    for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer) {
      out.push_back(v.col);
    }
    return out;
  };
  h.frame([&] {
    EXPECT_TRUE(hasColor(foreground(), 0xDCFFCC44u));
    EXPECT_FALSE(hasColor(foreground(), 0xDC4444FFu));
  });
  h.ui.overlay.lightgunPointers[0] = {true, 10.0f, 10.0f};
  h.ui.overlay.showLightgunCursor = false;
  h.frame([&] { EXPECT_TRUE(foreground().empty()); });
}

TEST(MediaDrop, SupportedFileQueuesOpenMediaOthersSetAStatus) {
  UiHarness h;
  const std::string dir = ::testing::TempDir();
  const std::string rom = dir + "/drop.bin";
  const std::string text = dir + "/drop.txt";
  for (const std::string& p : {rom, text}) {
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
  }
  h.ui.currentPanel = AppUI::Settings;
  AppUI::Action older;
  older.type = AppUI::SetVolume;
  h.ui.pushAction(older);
  h.ui.pushAction(older);
  h.ui.requestMediaDrop(rom);
  EXPECT_EQ(h.ui.currentPanel, AppUI::Library);
  ASSERT_EQ(h.ui.actionQueue.size(), 2u);
  EXPECT_EQ(h.ui.actionQueue.back().type, AppUI::OpenMedia);
  EXPECT_EQ(h.ui.actionQueue.back().text, rom);

  h.ui.requestMediaDrop(text);
  EXPECT_EQ(h.ui.overlay.statusText, "Unsupported file type");
  EXPECT_EQ(h.ui.overlay.statusSeconds, 3.0f);
  h.ui.requestMediaDrop(dir + "/missing.bin");
  EXPECT_EQ(h.ui.overlay.statusText, "Path not found");
  EXPECT_EQ(h.ui.actionQueue.size(), 2u);
  std::remove(rom.c_str());
  std::remove(text.c_str());
}
