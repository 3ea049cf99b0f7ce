// The Home page: the welcome card without a game, the continue card with one.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "ui/pages/tests/pages_fixture.h"

using pagetest::PageHost;

namespace {

// Draws the Home panel alone in a host window of the given size, so a test sets fields in h.ui,
// runs frame() and then reads the surfaces, log, items or Actions of that frame.
struct HomePage : PageHost {
  explicit HomePage(ImVec2 size = ImVec2(900, 640)) : PageHost(&UI::Pages::drawHomePanel, size) {}
  // Looks through the welcome card's draw commands for one that uses the logo's texture, so it
  // tells what the last frame drew and needs a frame() first. Without the card or the texture it
  // is false, which also keeps the GetTexID call below from a null pointer.
  bool logoDrawn() {
    ImGuiWindow* card = windowNamed("HomeWelcomeCard");
    if (!card || !h.ui.brandTextures.logoTexture) return false;
    for (const ImDrawCmd& cmd : card->DrawList->CmdBuffer) {
      // A draw list can hold commands with no elements, which put nothing on screen, so a matching
      // texture counts only when ElemCount is not zero.
      if (cmd.ElemCount && cmd.TexRef.GetTexID() == h.ui.brandTextures.logoTexture->GetTexID()) return true;
    }
    return false;
  }
};

// Whether the continue card drew `texture`.
bool cardShows(const ImTextureData* texture) {
  ImGuiWindow* card = windowNamed("HomeContinueCard");
  if (!card || !texture) return false;
  for (const ImDrawCmd& cmd : card->DrawList->CmdBuffer) {
    if (cmd.ElemCount && cmd.TexRef.GetTexID() == texture->GetTexID()) return true;
  }
  return false;
}

// The path doubles as the title, which is enough for an entry that is listed but not opened.
AppUI::RecentRom recent(const char* path) {
  AppUI::RecentRom r;
  r.path = path;
  r.title = path;
  return r;
}

}  // namespace

TEST(HomePage, WithoutAGameTheRailFollowsOnlyWhenThereAreRecents) {
  HomePage page;
  page.h.ui.guiTour.active = true;
  page.frame();
  EXPECT_TRUE(page.surface("home-no-rom-empty"));
  EXPECT_TRUE(page.logged("Welcome to ZudaroDI"));
  EXPECT_FALSE(page.logged(UI::Text::NoRecentGames));  // not even the rail's empty card
  EXPECT_EQ(windowNamed("HomeRecentCard"), nullptr);

  page.h.ui.recentMedia.recentRoms = {recent("/nowhere/game.md")};
  page.frame();
  EXPECT_TRUE(page.surface("home-no-rom-recents"));
  EXPECT_NE(windowNamed("HomeRecentCard"), nullptr);
}

// Home shows the recent list as the file now holds it: another program on
// the folder that left a game with an Auto state, or opened one, is seen
// within a second while Home stays in view and at once when it comes back
// into view, and no frame in between reads the file.
TEST(HomePage, TheRecentListFollowsTheFileAnotherProgramWrites) {
  namespace fs = std::filesystem;
  zudarodi::test::TempDir dir;
  zudarodi::test::writeFile(dir / "g.md", "rom");
  zudarodi::test::writeFile(dir / "h.md", "rom");
  zudarodi::test::writeFile(dir / "g.state", "state");
  // canonical resolves symbolic links and throws for a missing file, so both files are written
  // first. The resulting strings go into the list file and are compared with the loaded paths
  // below.
  const std::string g = fs::canonical(dir / "g.md").string(), h = fs::canonical(dir / "h.md").string();
  // One line of the list file: the quoted path, the quoted state path, then five fields that stay
  // the same throughout this test. Nothing is escaped, so neither argument may contain a quote.
  const auto line = [](const std::string& path, const std::string& state) {
    return "\"" + path + "\" \"" + state + "\" 0 \"\" 0 0 \"\"\n";
  };
  HomePage page;
  AppUI& ui = page.h.ui;
  ui.recentMedia.recentRomsFolder = dir.path();
  // g.state holds only the text "state", not a picture. The stub reports success and leaves the
  // pixels untouched, so the entry does not depend on decoding that file.
  ui.recentMedia.stateThumbnailLoader = [](const std::string&, uint32_t*) { return true; };
  zudarodi::test::writeFile(dir / "recent_roms.txt", line(g, ""));
  ui.loadRecentRoms();
  // The length of the loaded list, and whether the rail's Resume button was among the items of the
  // last frame. Call it after frame(), or the two halves can describe different moments.
  const auto shown = [&] {
    return std::make_pair(int(ui.recentMedia.recentRoms.size()),
                          page.item("Resume##home_recent_resume") != nullptr);
  };
  page.frame();
  EXPECT_EQ(shown(), std::make_pair(1, false));

  // The other program opened h and left g with an Auto state.
  zudarodi::test::writeFile(dir / "recent_roms.txt", line(h, "") + line(g, (dir / "g.state").string()));
  page.frame();
  EXPECT_EQ(shown(), std::make_pair(1, false)) << "read again before a second went by";
  // A single frame of one second makes the wait pass without sleeping. The step goes back to 1/60
  // straight after, so the later reread must come from returning to Home and not from elapsed
  // time.
  ui.testSeams.fixedDeltaTime = 1.0f;
  page.frame();
  ui.testSeams.fixedDeltaTime = 1.0f / 60.0f;
  EXPECT_EQ(shown(), std::make_pair(2, true));
  EXPECT_EQ(ui.recentMedia.recentRoms[0].path, h);

  // Away from Home, the other program launches g again: back on Home the
  // list is the file's at once.
  page.drawPage = [] {};
  // This frame with an empty page is what takes Home out of view. Without it the next Home frame
  // would simply continue the same visit.
  page.frame();
  zudarodi::test::writeFile(dir / "recent_roms.txt", line(g, "") + line(h, ""));
  page.drawPage = [&] { UI::Pages::drawHomePanel(ui); };
  page.frame();
  // Still two games, but g's line no longer names a state, so the Resume button has to go and g
  // moves to the front.
  EXPECT_EQ(shown(), std::make_pair(2, false));
  EXPECT_EQ(ui.recentMedia.recentRoms[0].path, g);
}

TEST(HomePage, WelcomeCardLogoAndButtonRows) {
  struct Case {
    float inner;  // the card's available width, points
    bool logo;
    bool sideBySide;
  };
  const Case cases[] = {{500, true, true}, {429, false, true}, {250, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inner);
    HomePage page;
    const float s = page.s();
    // The host is wider than the card's content by both paddings: for 500 points it is (500 + 32)
    // * s.
    page.size.x = c.inner * s + 32 * s;  // 16s padding on each side
    page.frame();
    page.frame();
    EXPECT_EQ(page.logoDrawn(), c.logo);
    const auto* open = page.item("Open ROM...###Open ROM...");
    const auto* library = page.item("Open Library###Open Library");
    ASSERT_TRUE(open && library);
    // The logo takes 80 points from the button row, so 500 leaves 420 while 429 without a logo
    // keeps all 429. In each of the three cases T exceeds 148, so the expected width is 148 * s;
    // at 250 two such buttons need 296 and have to stack.
    const float T = c.logo ? c.inner - 80 : c.inner;
    EXPECT_NEAR(open->rect.GetWidth(), std::min(T, 148.0f) * s, 1.0f);
    if (c.sideBySide) {
      EXPECT_EQ(open->rect.Min.y, library->rect.Min.y);
    } else {
      EXPECT_GT(library->rect.Min.y, open->rect.Max.y);
    }
  }
}

TEST(HomePage, OpenRomStartsInTheLibraryFolder) {
  HomePage page;
  page.h.ui.libraryPage.libraryFolder = "/games/library";
  page.frame();
  const auto all = page.click("Open ROM...###Open ROM...");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].type, AppUI::OpenRomDialog);
  EXPECT_EQ(all[0].text, "/games/library");
}

TEST(HomePage, ContinueCardOffersTheNewestState) {
  struct Case {
    int latest;
    bool present;
    std::string time;
    const char* heading;
    const char* slotLine;
  };
  // Slot 0 reads "Auto" instead of a number, and an empty time becomes "Latest save". The last two
  // rows reach the same text by different ways: no newest slot at all, and a newest slot without a
  // state.
  const Case cases[] = {
      {3, true, "Mar 01, 2026 10:00", "Resume Save", "Slot 3 - Mar 01, 2026 10:00"},
      {0, true, "", "Resume Save", "Auto - Latest save"},
      {-1, false, "", "Now Playing", "No save state yet"},
      {4, false, "", "Now Playing", "No save state yet"},  // newest slot no longer on disk
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slotLine);
    HomePage page;
    page.h.ui.gameRunning = true;
    page.h.ui.guiTour.active = true;
    if (c.present) page.h.ui.setSlotInfo(c.latest, true, nullptr, c.time, "/saves/g.ss");
    page.h.ui.latestSlot = c.latest;
    page.frame();
    EXPECT_TRUE(page.surface("home-loaded"));
    EXPECT_TRUE(page.surface("resume"));
    EXPECT_TRUE(page.logged(c.heading));
    EXPECT_TRUE(page.logged(c.slotLine));
    EXPECT_TRUE(page.logged("Untitled ROM"));
    EXPECT_TRUE(page.logged(UI::Text::NoRecentGames));  // the rail, with its empty card
    const auto* resume = page.item("Resume###Resume");
    const auto* play = page.item("Play###Play");
    ASSERT_NE(play, nullptr);
    ASSERT_NE(page.item("Reset###Reset"), nullptr);
    const float s = page.s();
    if (c.present) {
      ASSERT_NE(resume, nullptr);
      // The wide 118-point place belongs to the first button: Resume when there is a state, with
      // Play at 96, and Play itself when there is none.
      EXPECT_NEAR(resume->rect.GetWidth(), 118 * s, 1.0f);
      EXPECT_NEAR(play->rect.GetWidth(), 96 * s, 1.0f);
      page.h.ui.guiTour.active = false;
      const auto all = page.click("Resume###Resume");
      ASSERT_EQ(all.size(), 1u);
      EXPECT_EQ(all[0].type, AppUI::LoadStateSlot);
      EXPECT_EQ(all[0].value, c.latest);
      EXPECT_TRUE(all[0].flag);
      EXPECT_TRUE(page.menuAfter);  // the handler closes it after a good load
    } else {
      EXPECT_EQ(resume, nullptr);
      EXPECT_NEAR(play->rect.GetWidth(), 118 * s, 1.0f);
    }
  }
}

TEST(HomePage, TimingFactsLine) {
  struct Case {
    int standard;
    double rate;
    int lines;
    const char* text;
  };
  // The rate is the clock divided by lines times 3420: 53203424 / 1070460 gives 49.701 and
  // 53693175 / 896040 gives 59.923, both rounded to three decimals.
  const Case cases[] = {{1, 53203424.0 / (313 * 3420), 313, "PAL  49.701 Hz  313 lines"},
                        {0, 53693175.0 / (262 * 3420), 262, "NTSC  59.923 Hz  262 lines"}};
  for (const Case& c : cases) {
    HomePage page;
    page.h.ui.gameRunning = true;
    page.h.ui.currentRomTitle = "demo";
    page.h.ui.videoCopies.videoStandardShown = c.standard;
    page.h.ui.videoCopies.frameRateShown = c.rate;
    page.h.ui.videoCopies.linesPerFrameShown = c.lines;
    page.frame();
    EXPECT_TRUE(page.logged(c.text)) << page.log;
    EXPECT_TRUE(page.logged("demo"));
  }
}

TEST(HomePage, PlayHidesTheMenuAtOnceAndResetAsksFirstWhenSet) {
  HomePage page;
  page.h.ui.gameRunning = true;
  page.frame();
  // Move, press and release get a frame each, so the checks below look at the release frame
  // itself: the menu has to be hidden by then, not a frame later.
  page.ptr.pos = page.item("Play###Play")->rect.GetCenter();
  page.frame();
  page.ptr.down = true;
  page.frame();
  page.ptr.down = false;
  page.frame();
  ASSERT_EQ(page.count(AppUI::CloseMenu), 1);
  EXPECT_FALSE(page.menuAfter);

  page.h.ui.confirmConsoleReset = true;
  EXPECT_TRUE(page.click("Reset###Reset").empty());
  EXPECT_TRUE(page.h.ui.confirmations.consoleResetModalOpen);
  // Nothing answers the dialog here, so its flag is cleared by hand before the second click, which
  // has to push the Action directly.
  page.h.ui.confirmations.consoleResetModalOpen = false;
  page.h.ui.confirmConsoleReset = false;
  const auto all = page.click("Reset###Reset");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].type, AppUI::ResetConsole);
}

TEST(HomePage, ContinueCardShowsTheLastFrameUntilThereIsAState) {
  HomePage page;
  AppUI& ui = page.h.ui;
  ui.gameRunning = true;
  const std::vector<uint32_t> frame(320 * 224, 0xFF204060u), thumb(320 * 224, 0xFF806040u);
  ui.frameSnapshot.frameSnapshotTexture = ui.createFramebufferTexture(frame.data(), 320, 224);
  page.frame();
  EXPECT_TRUE(page.logged("Now Playing"));
  EXPECT_TRUE(cardShows(ui.frameSnapshot.frameSnapshotTexture)) << "the first visit's picture is empty";
  // A state's picture takes the place of the frame.
  ui.setSlotInfo(2, true, thumb.data(), "", "/saves/g.ss");
  ui.latestSlot = 2;
  page.frame();
  EXPECT_TRUE(cardShows(ui.saveSlots[2].thumbnail));
  EXPECT_FALSE(cardShows(ui.frameSnapshot.frameSnapshotTexture));
}

// In the menu as the program draws it: at the default user scale of 125 %
// and at the largest one, in the default 960 x 672 window and a larger one,
// in both languages, every continue-card button is whole inside the card.
TEST(HomePage, ContinueCardButtonsStayWholeInTheCard) {
  const struct { int width, height; } windows[] = {{960, 672}, {1920, 1344}};
  // Button labels are the visible text, "###" and an id. Only the text changes with the language,
  // so matching the end finds the buttons in both. The size test comes first because the
  // subtraction would wrap around for a label shorter than the id.
  const auto endsWith = [](const std::string& label, const std::string& id) {
    return label.size() >= id.size() && label.compare(label.size() - id.size(), id.size(), id) == 0;
  };
  for (const auto& w : windows) {
    for (float scale : {1.25f, 1.35f}) {
      for (int language : {int(UI::English), int(UI::Japanese)}) {
        for (bool state : {true, false}) {
          SCOPED_TRACE(std::to_string(w.width) + "x" + std::to_string(w.height) + " at " +
                       std::to_string(scale) + (language ? " ja" : " en") + (state ? " with a state" : ""));
          UiHarness h(w.width, w.height);
          UI::setActiveLanguage(language);
          h.ui.scaleMetrics.preferredUiScale = scale;
          // The new preferred scale is set before this call, so that the metrics are worked out
          // from it and not from the default.
          h.ui.updateScaleMetrics(true);
          h.ui.gameRunning = true;
          h.ui.currentRomTitle = "miniplanets";
          h.ui.currentPanel = AppUI::Home;
          if (state) h.ui.setSlotInfo(1, true, nullptr, "Dec 16, 2026 21:33", "/saves/g.ss1");
          h.ui.latestSlot = state ? 1 : -1;
          h.recordItems(true);
          h.frame();
          int buttons = 0;
          // The checks run inside the frame, where CalcTextSize has a current font to measure
          // with. ASSERT_NE returns from this lambda only, so the language is still restored
          // below.
          h.frame([&] {
            const ImGuiWindow* card = windowNamed("HomeContinueCard");
            ASSERT_NE(card, nullptr);
            EXPECT_FALSE(card->ScrollbarY);
            for (const ImGuiTestItemRecord& r : h.items.items) {
              if (!endsWith(r.label, "###Resume") && !endsWith(r.label, "###Play") &&
                  !endsWith(r.label, "###Reset"))
                continue;
              ++buttons;
              const ImRect shown = card->InnerClipRect;
              EXPECT_TRUE(shown.Contains(r.rect))
                  << r.label << " from " << r.rect.Min.x << "," << r.rect.Min.y << " to " << r.rect.Max.x
                  << "," << r.rect.Max.y << "; the card shows " << shown.Min.x << "," << shown.Min.y << " to "
                  << shown.Max.x << "," << shown.Max.y;
              const std::string text = r.label.substr(0, r.label.find("###"));
              EXPECT_GE(r.rect.GetWidth() + 0.5f, ImGui::CalcTextSize(text.c_str()).x)
                  << r.label << " is narrower than its label";
            }
          });
          // The active language outlives the harness, so it is put back for the next round and for
          // other tests.
          UI::setActiveLanguage(UI::English);
          // Without this count the loop would also pass when no button matched. With a state there
          // are Resume, Play and Reset; without one Resume is absent.
          EXPECT_EQ(buttons, state ? 3 : 2);
        }
      }
    }
  }
}
