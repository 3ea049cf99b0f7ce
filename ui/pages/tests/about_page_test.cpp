// The About page: the runtime, computer, core and storage facts, the name
// paragraph's two forms, the licence notices and the tour's section scroll.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "config/app_cli.h"
#include "config/config_dir.h"
#include "ui/pages/tests/pages_fixture.h"

using pagetest::LanguageScope;

namespace {

// The page in a host window on a display tall enough for every card to be
// drawn (cards outside the display are skipped, as the page's own
// scrolling region skips them).
struct AboutHost {
  UiHarness h;
  ScriptedPointer ptr;
  ImVec2 size;
  // Text of the page as drawn by the latest frame() call. logged() and inOrder() search this copy,
  // so a change to the UI state shows up in them only after another frame().
  std::string log;
  std::function<void()> around;  // replaces the plain page call when set

  // The thread count is pinned to 8 so that the Threads row does not depend on the machine running
  // the test. The frame drawn here goes straight to the harness, before frame() has installed the
  // draw hook, so log is still empty when a test begins and each test has to call frame() or
  // click() before it looks at the text.
  explicit AboutHost(ImVec2 hostSize = ImVec2(900, 3400), int displayHeight = 3500)
      : h(960, displayHeight), size(hostSize) {
    ptr.attach(h);
    h.ui.menuVisible = false;
    h.ui.currentPanel = AppUI::About;
    h.ui.testSeams.hardwareThreads = [] { return 8u; };
    h.recordItems(true);
    h.frame();
  }

  void frame() {
    // Both lists are emptied before drawing, so surface() and click() answer for this frame alone
    // and not for a card or button that an earlier frame showed.
    h.ui.guiTour.surfaces.clear();
    h.items.items.clear();
    h.ui.testSeams.drawHook = [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(size);
      // Begin() reads the padding, so it is zero for the host window only. Popping it straight
      // afterwards lets the page draw with its usual style.
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::Begin("AboutHost", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      ImGui::PopStyleVar();
      ImGui::LogToBuffer();
      if (around) {
        around();
      } else {
        UI::Pages::drawAboutPanel(h.ui);
      }
      // Copied before LogFinish(), which empties ImGui's buffer.
      log = GImGui->LogBuffer.c_str();
      ImGui::LogFinish();
      ImGui::End();
    };
    h.frame();
  }
  bool logged(const std::string& text) const { return log.find(text) != std::string::npos; }
  // The texts appear in this order.
  bool inOrder(std::initializer_list<std::string> texts) const {
    // Each search starts where the previous match ended, so a text that occurs twice must be found
    // twice. Other text may lie between two matches: "Shader", "ZozureDidaru", "Window" also fits
    // a row reading "ZozureDidaru + Composite".
    size_t at = 0;
    for (const std::string& t : texts) {
      at = log.find(t, at);
      if (at == std::string::npos) return false;
      at += t.size();
    }
    return true;
  }
  // Compares the whole slug, unlike logged(): "about-runtime-bypass" does not count as
  // "about-runtime".
  bool surface(const char* slug) const {
    for (const std::string& s : h.ui.guiTour.surfaces)
      if (s == slug) return true;
    return false;
  }
  // Clicks the nth item with this label, counted from 0 in recorded order. The first frame()
  // supplies current positions; press and release then get a frame each, since ImGui needs to see
  // both states to register a click. The ASSERT leaves only this helper, so the calling test
  // carries on after a failure here.
  void click(const std::string& label, size_t nth = 0) {
    frame();
    const std::vector<ImGuiTestItemRecord> found = itemsLabelled(h, label.c_str());
    ASSERT_LT(nth, found.size()) << label;
    ptr.pos = found[nth].rect.GetCenter();
    for (bool down : {true, false}) {
      ptr.down = down;
      frame();
    }
    // One more frame, so that log and the item records describe the page after the release has
    // taken effect.
    frame();
  }
};

}  // namespace

TEST(AboutPage, RuntimeFactsNameTheRendererOrSayWhatIsUnknown) {
  struct Case {
    const char* name;
    bool vulkan;
    AppUI::RendererInfo info;
    std::vector<std::string> rows;  // Renderer, API and GUI backend values
  };
  // The first two strings of info feed the API and Renderer rows under OpenGL, the last two the
  // Renderer and API rows under Vulkan. An empty string gives the "unknown" wording, and the
  // backend row follows the vulkan flag alone. Each case overwrites both inputs, so one page can
  // serve them all.
  const Case cases[] = {
      {"OpenGL without strings",
       false,
       {},
       {"OpenGL - Unknown OpenGL renderer", "OpenGL version unknown", "SDL3 + Dear ImGui + OpenGL"}},
      {"OpenGL",
       false,
       {"4.5 (Core Profile) Mesa 22.3.6", "llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa", "", ""},
       {"OpenGL - llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Core Profile) Mesa 22.3.6",
        "SDL3 + Dear ImGui + OpenGL"}},
      {"Vulkan without its API version",
       true,
       {"", "", "", "llvmpipe (LLVM 15.0.6, 256 bits)", ""},
       {"Vulkan - llvmpipe (LLVM 15.0.6, 256 bits)", "Vulkan API unknown", "SDL3 + Dear ImGui + Vulkan"}},
      {"Vulkan without a device name",
       true,
       {"", "", "", "", "1.3.239"},
       {"Vulkan - Unknown Vulkan device", "Vulkan API 1.3.239", "SDL3 + Dear ImGui + Vulkan"}},
  };
  AboutHost page;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page.h.ui.useVulkan = c.vulkan;
    page.h.ui.videoCopies.rendererInfo = c.info;
    page.frame();
    EXPECT_TRUE(page.inOrder({"Version", std::string("v") + app_cli::versionNumber(), "Renderer", c.rows[0],
                              "API", c.rows[1], "Shader", "Raw", "GUI backend", c.rows[2]}))
        << page.log;
  }
}

TEST(AboutPage, WindowAndScaleRowsArePercentages) {
  AboutHost page;
  // Logical size, drawable size and display scale: 1920 is twice 960 and 7000 twice 3500, matching
  // the factor 2.0 that the page prints as 200%.
  page.h.metrics = AppUI::WindowMetrics{960, 3500, 1920, 7000, 2.0f};
  page.h.ui.scaleMetrics.preferredUiScale = 1.25f;
  page.h.ui.updateScaleMetrics(true);
  page.frame();
  // Checked before the texts, so that a change in how the scales are worked out stops the test
  // here instead of appearing as a wrong percentage. The display scale of 2 leaves the layout
  // scale at 1.
  ASSERT_FLOAT_EQ(page.h.ui.scaleMetrics.layoutScale, 1.0f);
  ASSERT_FLOAT_EQ(page.h.ui.scaleMetrics.userUiScale, 1.25f);
  EXPECT_TRUE(page.logged("960x3500 logical, 1920x7000 drawable, 200% display scale")) << page.log;
  EXPECT_TRUE(page.logged("UI 125%, layout 100%"));
}

// Calls the naming function directly, without drawing a page. The amounts count together: with
// mode None, 0.0004 + 0.0002 = 0.0006 passes the limit of 0.0005, while exactly 0.0005 does not.
// In ZozureDidaru mode the sum is first multiplied by the strength, held between 0 and 2.5, so
// 0.00021 x 2.5 = 0.000525 passes. Hybrid ignores both inputs, and a mode value outside the enum
// reads "None", which differs from the "Raw" of ShaderMode::None.
TEST(AboutPage, PictureLookFollowsModeAmountsAndStrength) {
  struct Case {
    ShaderMode mode;
    float luma, chroma, cross, strength;
    const char* look;
  };
  const Case cases[] = {
      {ShaderMode::ZozureDidaru, 0.3f, 0.2f, 0.1f, 0.0f, "ZozureDidaru"},  // strength 0: no composite
      {ShaderMode::ZozureDidaru, 0.3f, 0.0f, 0.0f, -1.0f, "ZozureDidaru"},
      {ShaderMode::ZozureDidaru, 0.3f, 0.0f, 0.0f, 1.0f, "ZozureDidaru + Composite"},
      // 0.0002 x 2.5 is not above 0.0005; unclamped, 3 would make it 0.0006.
      {ShaderMode::ZozureDidaru, 0.0002f, 0.0f, 0.0f, 3.0f, "ZozureDidaru"},
      {ShaderMode::ZozureDidaru, 0.00021f, 0.0f, 0.0f, 3.0f, "ZozureDidaru + Composite"},
      {ShaderMode::None, 0.0005f, 0.0f, 0.0f, 0.0f, "Raw"},  // the strength plays no part
      {ShaderMode::None, 0.0f, 0.0004f, 0.0002f, 0.0f, "Composite Signal"},
      {ShaderMode::Hybrid, 1.0f, 1.0f, 1.0f, 1.0f, "Hybrid"},
      {static_cast<ShaderMode>(7), 0.0f, 0.0f, 0.0f, 1.0f, "None"},
  };
  for (const Case& c : cases) {
    ZozureDidaruTuning t;
    t.compositeLuma = c.luma;
    t.compositeChroma = c.chroma;
    t.compositeCross = c.cross;
    EXPECT_STREQ(UI::Pages::aboutPictureLook(c.mode, t, c.strength), c.look)
        << int(c.mode) << " " << c.luma + c.chroma + c.cross << " x " << c.strength;
  }
}

TEST(AboutPage, ComparisonBypassNamesTheSelectedLookBelowTheTable) {
  AboutHost page;
  page.h.ui.shaderMode = ShaderMode::ZozureDidaru;
  page.h.ui.tuning.compositeChroma = 0.5f;
  page.h.ui.guiTour.active = true;
  page.frame();
  EXPECT_TRUE(page.inOrder({"Shader", "ZozureDidaru + Composite", "Window"}));
  EXPECT_FALSE(page.logged("Selected look"));
  EXPECT_TRUE(page.surface("about-runtime"));
  // The row's strength is the interface's overall strength: at 0 the
  // composite does nothing in ZozureDidaru mode.
  page.h.ui.pictureTuning.zozureDidaruAlgorithmStrength = 0.0f;
  page.frame();
  EXPECT_TRUE(page.inOrder({"Shader", "ZozureDidaru", "Window"}));
  // Needed beside the order check above, which would also accept the longer name with its
  // composite suffix.
  EXPECT_FALSE(page.logged("ZozureDidaru + Composite"));
  // Back to full strength, so that the selected look named under the table below includes the
  // composite again.
  page.h.ui.pictureTuning.zozureDidaruAlgorithmStrength = 1.0f;

  page.h.ui.videoCopies.rawComparisonBypass = true;
  page.frame();
  EXPECT_TRUE(page.inOrder({"Shader", "Raw (temporary comparison bypass)", "Window", "Scale",
                            "Selected look: ZozureDidaru + Composite. Your saved settings are unchanged.",
                            "Computer"}))
      << page.log;
  EXPECT_TRUE(page.surface("about-runtime-bypass"));
  EXPECT_FALSE(page.surface("about-runtime"));
  // The bypass renames the runtime surface only; the other cards keep their slugs.
  for (const char* slug : {"about", "about-computer", "about-links", "about-legal"}) {
    EXPECT_TRUE(page.surface(slug)) << slug;
  }
}

TEST(AboutPage, ComputerAndCoreFacts) {
  AboutHost page;
  page.frame();
  EXPECT_TRUE(
      page.inOrder({"Platform", "Linux", "Threads", "8 hardware threads", "CPU", "Motorola 68000 + Zilog Z80",
                    "Video", "Yamaha YM7101 VDP, MCLK/slot-aware renderer paths", "Audio",
                    "Yamaha YM2612 FM + SN76489 PSG", "Session", "No ROM loaded", "Timing", "NTSC timing"}))
      << page.log;

  // Zero is also what std::thread::hardware_concurrency() returns when the count cannot be found,
  // so it must read as "Unknown" and not as "0 hardware threads".
  page.h.ui.testSeams.hardwareThreads = [] { return 0u; };
  page.h.ui.videoCopies.videoStandardShown = 1;  // kept from the last game: shown without one too
  page.frame();
  // The search for "Unknown" starts after "Threads", so the "Unknown OpenGL renderer" higher up in
  // the runtime card cannot satisfy it.
  EXPECT_TRUE(page.inOrder({"Threads", "Unknown", "GUI backend"}));
  EXPECT_TRUE(page.inOrder({"Session", "No ROM loaded", "Timing", "PAL timing"}));

  // A game running without a title falls back to "Loaded ROM"; the title replaces that text once
  // it is set.
  page.h.ui.gameRunning = true;
  page.frame();
  EXPECT_TRUE(page.inOrder({"Session", "Loaded ROM", "Timing"}));
  page.h.ui.currentRomTitle = "Demo Game (World)";
  page.frame();
  EXPECT_TRUE(page.inOrder({"Session", "Demo Game (World)", "Timing"}));
}

TEST(AboutPage, StorageRowsShowTheResolvedFolders) {
  AboutHost page;
  StoragePaths::Settings settings;
  // Save states have a folder of their own here, which wins over the root. Persistent RAM has
  // none, so it resolves below the root as /data/zd/sram. The Config row ignores the root and
  // shows getConfigDir().
  settings.root = "/data/zd";
  settings.save_states = "/states/here";
  page.h.ui.setStorageSettings(settings);
  page.frame();
  EXPECT_TRUE(page.inOrder({"Config", getConfigDir().string(), "Save states", "/states/here",
                            "Persistent RAM", "/data/zd/sram", "Libraries and Legal Notices"}))
      << page.log;
}

TEST(AboutPage, JapaneseKeepsBrandChipsRendererNamesFoldersAndNotices) {
  // Declared before the page, so that Japanese is in force from the first frame and the page is
  // destroyed before the scope ends.
  LanguageScope ja(UI::Japanese);
  AboutHost page;
  page.h.ui.videoCopies.rendererInfo.glRenderer = "llvmpipe";
  page.h.ui.gameRunning = true;
  page.h.ui.currentRomTitle = "Demo Game";
  page.frame();
  // Translated.
  for (const char* text : {"実行環境", "バージョン", "レンダラー", "コンピューター", "NTSCタイミング",
                           "ライブラリとライセンス表記", "重点", "開発: Orlwen"}) {
    EXPECT_TRUE(page.logged(text)) << text;
  }
  // The search is case-sensitive and covers the whole log, so none of these words may be left
  // anywhere on the page, not just in their own rows.
  for (const char* text :
       {"Runtime", "Version", "Renderer", "NTSC timing", "Libraries and Legal Notices", "FOCUS"}) {
    EXPECT_FALSE(page.logged(text)) << text;
  }
  // As they are in every language.
  for (const char* text :
       {"Tesmir", "MD", "API", "CPU", "OpenGL - llvmpipe", "SDL3 + Dear ImGui + OpenGL",
        "Motorola 68000 + Zilog Z80", "Yamaha YM2612 FM + SN76489 PSG", "Demo Game", "SDL3 — zlib license"}) {
    EXPECT_TRUE(page.logged(text)) << text;
  }
  EXPECT_TRUE(page.logged(std::string("v") + app_cli::versionNumber()));
}

TEST(AboutPage, NameParagraphNeedsBothJapaneseGlyphs) {
  AboutHost page;
  page.frame();
  EXPECT_TRUE(page.logged(UI::Text::NameMeaningWithJapaneseSpelling));
  EXPECT_FALSE(page.logged(UI::Text::NameMeaning));

  // ImGui's own font has no Japanese at all.
  ImFont* latin = ImGui::GetIO().Fonts->AddFontDefault();
  // The page picks the paragraph's form from the font current while it draws, so the font is
  // pushed around the page call. Size 0 keeps the current font size. The lambda refers to locals
  // of this test and must not be called after it.
  page.around = [&] {
    ImGui::PushFont(latin, 0.0f);
    UI::Pages::drawAboutPanel(page.h.ui);
    ImGui::PopFont();
  };
  page.frame();
  EXPECT_TRUE(page.logged(UI::Text::NameMeaning));
  EXPECT_FALSE(page.logged(UI::Text::NameMeaningWithJapaneseSpelling));
}

TEST(AboutPage, NoticesOpenOneAtATimeEvenUnderOneTitle) {
  AboutHost page;
  // Both notices are slices of one string. The titles are the very same four characters, so
  // neither title text nor its address can tell the two apart. The first body takes the 27
  // characters from 4 to 30, newline included, and the second starts at 31. No slice ends in a
  // null, so reading past a slice would show the text that follows it.
  const std::string_view text = "SameFirst body: 100% %s ##kept\nSecond body\n";
  const std::vector<UI::About::LegalNotice> notices = {
      {text.substr(0, 4), text.substr(4, 27)},
      {text.substr(0, 4), text.substr(31)},
  };
  // The seam holds a pointer, so the vector has to stay alive for every frame drawn below.
  page.h.ui.testSeams.aboutNotices = &notices;
  page.frame();
  ASSERT_EQ(itemsLabelled(page.h, "Same").size(), 2u);
  EXPECT_FALSE(page.logged("body"));

  // Opens the second notice first: a page that looked notices up by title would show the first
  // body here.
  page.click("Same", 1);
  EXPECT_TRUE(page.logged("Second body"));
  EXPECT_FALSE(page.logged("First body"));
  page.click("Same", 0);
  EXPECT_TRUE(page.logged("First body: 100% %s ##kept"));  // no format processing
  page.click("Same", 1);
  EXPECT_TRUE(page.logged("First body"));
  EXPECT_FALSE(page.logged("Second body"));
}

TEST(AboutPage, TourSectionsScrollThePageOnlyDuringACapture) {
  // A page region shorter than the page: the host window scrolls.
  AboutHost page(ImVec2(900, 600), 672);
  ImGuiWindow* region = nullptr;
  // Distance from the top of the region to the top of the card, 0 when the card has been scrolled
  // exactly to the top. It reads region when called, so region must be set before the first use.
  auto topOf = [&](const char* card) {
    ImGuiWindow* w = windowNamed(card);
    return w ? w->Pos.y - region->Pos.y : -1.0f;
  };
  // A section is requested while no tour is active, and the page must stay at the top.
  page.h.ui.tourMarks().aboutSection = 3;
  page.frame();
  page.frame();
  region = windowNamed("AboutHost");
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->Scroll.y, 0.0f);

  page.h.ui.guiTour.active = true;
  struct Case {
    int section;
    const char* card;  // at the top of the region afterwards
  };
  for (const Case& c :
       {Case{4, "AboutComputerCore"}, Case{2, "AboutStorageLinks"}, Case{3, "AboutLegalNotices"}}) {
    SCOPED_TRACE(c.section);
    page.h.ui.tourMarks().aboutSection = c.section;
    // Two frames, because ImGui applies a scroll requested during one frame when the window begins
    // in the next.
    page.frame();
    page.frame();
    EXPECT_GT(region->Scroll.y, 0.0f);
    EXPECT_NEAR(topOf(c.card), 0.0f, 1.0f);
  }
  page.h.ui.tourMarks().aboutSection = 5;
  page.frame();
  page.frame();
  // Section 5 means the end of the page. ImGui limits scrolling to ScrollMax, so the two values
  // can be compared exactly.
  EXPECT_EQ(region->Scroll.y, region->ScrollMax.y);

  page.h.ui.tourMarks().aboutSection = 1;  // the update block's first row at the top
  page.frame();
  page.frame();
  // Section 1 has no card window to measure, so the position is taken from the recorded rectangle
  // of its first button.
  const std::vector<ImGuiTestItemRecord> website = itemsLabelled(page.h, "Website###Website");
  ASSERT_EQ(website.size(), 1u);
  EXPECT_NEAR(website[0].rect.Min.y - region->Pos.y, 0.0f, 1.0f);
}
