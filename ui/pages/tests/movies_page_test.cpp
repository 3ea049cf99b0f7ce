// The Movies page: the Recording card's buttons in each state, the switch,
// and the recorded movies' card grid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/pages/tests/pages_fixture.h"

using pagetest::PageHost;

namespace {

// The braces fill MovieItem by position, so the order of these strings must follow the struct's
// fields. The number n goes into both the file name and the path, which lets a test tell from an
// Action's text which card sent it: movie(2) gives "/movies/game/2026-12-13-2.gmovie".
AppUI::MovieItem movie(int n, const std::string& duration = "0:05", const std::string& frames = "300",
                       const std::string& inputs = "11", const std::string& video = "NTSC") {
  const std::string name = "2026-12-13-" + std::to_string(n) + ".gmovie";
  return {"/movies/game/" + name, name, duration, frames, inputs, "Dec 13, 2026 12:00", video};
}

std::vector<AppUI::MovieItem> movies(int count) {
  std::vector<AppUI::MovieItem> out;
  for (int i = 0; i < count; ++i) out.push_back(movie(i));
  return out;
}

// Unlike MemoryLab, the constructor draws no frame: a test first sets up its state, then calls
// frame() before it looks at items or surfaces. The tour is switched on because surface() depends
// on it.
struct MoviesPage : PageHost {
  explicit MoviesPage(ImVec2 size = ImVec2(900, 640)) : PageHost(&UI::Pages::drawMoviesPanel, size) {
    h.ui.guiTour.active = true;
  }
  // Counts cards in the order they were drawn, so nth equals the movie's index just while the grid
  // draws from its first row. In a scrolled grid, card(0) is the first card that was drawn.
  const ImGuiTestItemRecord* card(int nth) { return item("MovieLibraryCard", size_t(nth)); }
  int cards() const { return int(itemsLabelled(h, "MovieLibraryCard").size()); }
  // The text before ### is what the user sees and the text after it fixes the ImGui id. Both
  // halves are English here, so this finds buttons while the interface is in English.
  const ImGuiTestItemRecord* button(const std::string& english, size_t nth = 0) {
    return item(english + "###" + english, nth);
  }
  // Reads through r without a check, so the caller must have found the button first.
  static bool disabled(const ImGuiTestItemRecord* r) { return (r->itemFlags & ImGuiItemFlags_Disabled) != 0; }
  // The button's fill is the role's colour (at rest: no pointer over it).
  static bool filledAs(const ImGuiTestItemRecord* r, int role) {
    // The expected colour goes through the same steps as a drawn one: the surface opacity scales
    // its alpha, then it is packed into 8 bits a channel, so the vertices can be compared exactly.
    // ImGui fades disabled items, so callers compare enabled buttons.
    ImVec4 c = UITheme::buttonStyle(role).button;
    c.w *= UITheme::surfaceOpacity;
    const ImU32 want = ImGui::ColorConvertFloat4ToU32(c);
    // The draw data belongs to the last rendered frame, so a frame must have been drawn in the
    // state under test. Every list is searched because a child window draws into a list of its
    // own; one matching vertex inside the button is enough.
    const ImDrawData* data = ImGui::GetDrawData();
    for (const ImDrawList* list : data->CmdLists) {
      for (const ImDrawVert& v : list->VtxBuffer) {
        if (v.col == want && r->rect.Contains(v.pos)) return true;
      }
    }
    return false;
  }
};

}  // namespace

// A row of n cards has n - 1 gaps, so adding one gap to the width lets each column count as 210 +
// 16 = 226. At scale 1, 436 + 16 = 452 is exactly two columns and 435 falls back to one. At scale
// 1.5 the step is 339 and the gap 24, so 654 + 24 = 678 gives two. Width 0 gives floor(16 / 226) =
// 0, raised to one.
TEST(MoviesPage, GridColumnsFitCardsOf210PointsWith16PointGaps) {
  struct Case {
    float width, scale;
    int columns;
  };
  // n = max(1, floor((W + 16s) / 226s)).
  const Case cases[] = {{100, 1, 1},   {209, 1, 1}, {210, 1, 1},   {435, 1, 1},
                        {436, 1, 2},   {662, 1, 3}, {2000, 1, 8},  {653.9f, 1.5, 1},
                        {654, 1.5, 2}, {0, 1, 1},   {8000, 1, 35}, {435.9f, 1.0f, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(UI::Pages::movieGridColumns(c.width, c.scale), c.columns) << c.width << " at " << c.scale;
  }
}

TEST(MoviesPage, RecordingCardFollowsTheStateTable) {
  // Absent means the button is not submitted at all, while Disabled means it is there but greyed
  // out.
  enum Shown { Absent, Enabled, Disabled };
  struct Case {
    bool game, recording, playing;
    Shown record, stop, stopPlayback, openRom, play;
    int pressed;  // the Action the page's enabled recording button pushes
  };
  // Recording replaces Record with Stop, while playback alone keeps Record in place but disabled.
  // With both active, Stop and Stop Playback are enabled together, and `pressed` names the Action
  // of the first.
  const Case cases[] = {
      {false, false, false, Absent, Absent, Absent, Enabled, Absent, AppUI::OpenRomDialog},
      {true, false, false, Enabled, Absent, Absent, Absent, Enabled, AppUI::RecordMovie},
      {true, true, false, Absent, Enabled, Absent, Absent, Disabled, AppUI::StopMovieRecording},
      {true, false, true, Disabled, Absent, Enabled, Absent, Disabled, AppUI::StopMoviePlayback},
      {true, true, true, Absent, Enabled, Enabled, Absent, Disabled, AppUI::StopMovieRecording},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "game " << c.game << " recording " << c.recording << " playing "
                                    << c.playing);
    // Each state gets a new page, so focus, clicks and the tour switch turned off below do not
    // carry over to the next case.
    MoviesPage page;
    page.h.ui.gameRunning = c.game;
    page.h.ui.movies.movieRecordingActive = c.recording;
    page.h.ui.movies.moviePlaybackActive = c.playing;
    // This folder is expected back as the text of the OpenRomDialog Action.
    page.h.ui.libraryPage.libraryFolder = "/roms";
    page.h.ui.setMovies(movies(2));
    page.frame();
    page.frame();
    EXPECT_NE(page.item("##movie_auto_record_switch"), nullptr);
    EXPECT_TRUE(page.surface("movies"));
    EXPECT_EQ(page.surface("movies-no-rom"), !c.game);
    EXPECT_EQ(page.surface("movies-recording"), c.recording);
    EXPECT_EQ(page.surface("movies-playback"), c.playing);
    EXPECT_EQ(windowNamed("SavedMovies") != nullptr, c.game);
    EXPECT_EQ(page.logged("Load a ROM to record or play movies."), !c.game);
    const struct {
      const char* label;
      Shown shown;
      int role;
    } buttons[] = {{"Record", c.record, UITheme::Danger},
                   {"Stop", c.stop, UITheme::Danger},
                   {"Stop Playback", c.stopPlayback, UITheme::Secondary},
                   {"Open ROM...", c.openRom, UITheme::Primary},
                   {"Play", c.play, UITheme::Secondary}};
    for (const auto& b : buttons) {
      SCOPED_TRACE(b.label);
      // For Play this is the first card's button; the check after the loop looks for the second
      // card's.
      const ImGuiTestItemRecord* r = page.button(b.label);
      ASSERT_EQ(r != nullptr, b.shown != Absent);
      // An absent button has passed its check and has no record to read.
      if (!r) continue;
      EXPECT_EQ(MoviesPage::disabled(r), b.shown == Disabled);
      if (b.shown == Enabled) {
        EXPECT_TRUE(MoviesPage::filledAs(r, b.role));
      }
    }
    if (c.play != Absent) {
      EXPECT_NE(page.button("Play", 1), nullptr);  // one on each card
    }

    page.h.ui.guiTour.active = false;  // a capture swallows the Open ROM dialog
    // Stop is tested before the Stop Playback fallback because both are enabled in the last case,
    // whose expected Action is StopMovieRecording.
    const char* first = c.openRom == Enabled  ? "Open ROM..."
                        : c.stop == Enabled   ? "Stop"
                        : c.record == Enabled ? "Record"
                                              : "Stop Playback";
    const auto all = page.click(std::string(first) + "###" + first);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].type, c.pressed);
    EXPECT_EQ(all[0].text, c.pressed == AppUI::OpenRomDialog ? "/roms" : "");
    if (c.recording && c.playing) {
      const auto stop = page.click("Stop Playback###Stop Playback");
      EXPECT_EQ(pagetest::countType(stop, AppUI::StopMoviePlayback), 1);
    }
  }
}

TEST(MoviesPage, ButtonsWrapWhenTheRowIsNarrow) {
  // Record (disabled) and Stop Playback sit beside the switch in a wide
  // row; in a row 88 points wide each takes a line of its own, and Stop
  // Playback, wider than the row, is cut to it.
  for (const float width : {900.0f, 120.0f}) {
    SCOPED_TRACE(width);
    MoviesPage page(ImVec2(width, 640));
    page.h.ui.gameRunning = true;
    page.h.ui.movies.moviePlaybackActive = true;
    page.frame();
    const auto* toggle = page.item("##movie_auto_record_switch");
    const auto* record = page.button("Record");
    const auto* stop = page.button("Stop Playback");
    ASSERT_TRUE(toggle && record && stop);
    const bool oneLine = width > 800.0f;
    EXPECT_EQ(record->rect.Min.y == toggle->rect.Min.y, oneLine);
    EXPECT_EQ(stop->rect.Min.y == record->rect.Min.y, oneLine);
    const float a = width - 32 * page.s();  // the card's padding on each side
    // In the wide case a is 900 - 32 = 868 at scale 1, and the controls may use 0.44 of it, about
    // 382 points. In the narrow case they get the whole 88.
    const float rowWidth = oneLine ? 0.44f * a : a;
    EXPECT_LE(stop->rect.Max.x, toggle->rect.Min.x + rowWidth + 0.5f);
    if (!oneLine) {
      EXPECT_NEAR(stop->rect.GetWidth(), rowWidth, 1.0f);
      EXPECT_FLOAT_EQ(record->rect.Min.x, toggle->rect.Min.x);
    }
  }
}

TEST(MoviesPage, TheSwitchPushesItsNewValueWithAndWithoutAGame) {
  for (const bool game : {false, true}) {
    SCOPED_TRACE(game);
    MoviesPage page;
    page.h.ui.gameRunning = game;
    page.frame();
    EXPECT_TRUE(page.logged(game ? "Record next ROM launch" : "Record movie when ROM starts"));
    // The switch starts off, so the first click turns it on and the second turns it off again.
    for (const bool expected : {true, false}) {
      const auto all = page.click("##movie_auto_record_switch");
      ASSERT_EQ(all.size(), 1u);
      EXPECT_EQ(all[0].type, AppUI::SetRecordMovieOnStart);
      EXPECT_EQ(all[0].flag, expected);
      // The page changes its own state in the click, without waiting for an answer to the Action.
      EXPECT_EQ(page.h.ui.movies.recordMovieOnStart, expected);
    }
  }
}

TEST(MoviesPage, CardCellsAndHeaderStrip) {
  MoviesPage page;
  page.h.ui.gameRunning = true;
  page.h.ui.currentRomTitle = "Demo Game";
  // The first movie has real zeros and the second has empty texts, so a zero shown as a dash, or
  // an empty text shown as zero, would fail the counts below.
  page.h.ui.setMovies({movie(0, "0:00", "0", "0", "PAL"), movie(1, "", "", "", "NTSC"), movie(2, "1:02:03")});
  page.h.ui.movies.selectedMovieIndex = 1;
  page.frame();
  ASSERT_EQ(page.cards(), 3);
  EXPECT_TRUE(page.logged("- 3"));
  const auto* first = page.card(0);
  ASSERT_EQ(page.drawnAs("0:00").size(), 1u);
  EXPECT_TRUE(first->rect.Contains(page.drawnAs("0:00")[0].rect.GetCenter()));
  // drawnAs matches a whole text, so the "0:00" on the same card does not count here.
  ASSERT_EQ(page.drawnAs("0").size(), 2u);  // FRAMES and INPUTS
  for (const auto& zero : page.drawnAs("0")) EXPECT_TRUE(first->rect.Contains(zero.rect.GetCenter()));
  // Empty texts show a dash, all three on the second card.
  const auto dashes = page.drawnAs("-");
  ASSERT_EQ(dashes.size(), 3u);
  for (const auto& d : dashes) EXPECT_TRUE(page.card(1)->rect.Contains(d.rect.GetCenter()));
  EXPECT_EQ(page.drawnAs("TIME").size(), 3u);
  EXPECT_EQ(page.drawnAs("MOVIE").size(), 3u);
  // The video standard sits right-aligned 8 points inside the strip, level
  // with MOVIE.
  const float s = page.s();
  ASSERT_EQ(page.drawnAs("PAL").size(), 1u);
  const ImRect pal = page.drawnAs("PAL")[0].rect;
  const ImRect movieLabel = page.drawnAs("MOVIE")[0].rect;
  // The strip is inset 10 points from the card's edge, and 10 + 8 makes the 18 used here and for
  // the MOVIE label.
  EXPECT_NEAR(pal.Max.x, first->rect.Max.x - 18 * s, 2.0f);
  EXPECT_NEAR(pal.Min.y, movieLabel.Min.y, 1.0f);
  EXPECT_NEAR(movieLabel.Min.x, first->rect.Min.x + 18 * s, 2.0f);
  // The file, the game it was recorded on and when, in the body; the path
  // is not repeated.
  EXPECT_EQ(page.drawnAs("2026-12-13-2.gmovie").size(), 1u);
  EXPECT_EQ(page.drawnAs("/movies/game/2026-12-13-2.gmovie").size(), 0u);
  // The title comes from currentRomTitle, as the movie items carry no game name, so the three
  // cards show the same one.
  EXPECT_EQ(page.drawnAs("Demo Game").size(), 3u);
  EXPECT_EQ(page.drawnAs("Dec 13, 2026 12:00").size(), 3u);
  EXPECT_TRUE(page.surface("movies-selected"));
  // A name wider than the card is cut inside it (with "...").
  page.h.ui.setMovies({movie(0), movie(1), movie(2)});
  page.h.ui.movies.movieItems[0].name = std::string(80, 'W') + ".gmovie";
  page.frame();
  // The record keeps the full name even though less of it is drawn, so the search uses the uncut
  // text and the cut shows in the rectangle.
  ASSERT_EQ(page.drawnAs(page.h.ui.movies.movieItems[0].name).size(), 1u);
  EXPECT_LE(page.drawnAs(page.h.ui.movies.movieItems[0].name)[0].rect.Max.x,
            page.card(0)->rect.Max.x - 12 * s);
}

TEST(MoviesPage, OneColumnWhenTheGridIsNarrowerThanACardAndItsGap) {
  // Host 240 wide: the card's 16-point padding leaves a grid of 208 points,
  // and 208 + 16 < 226.
  MoviesPage page(ImVec2(240, 640));
  page.h.ui.gameRunning = true;
  page.h.ui.setMovies(movies(3));
  page.frame();
  page.frame();
  ImGuiWindow* grid = windowNamed("MovieCardGrid");
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(page.cards(), 3);
  const float gridWidth = grid->ContentRegionRect.GetWidth();
  EXPECT_LT(gridWidth + 16 * page.s(), 226 * page.s());
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(page.card(i)->rect.Min.x, page.card(0)->rect.Min.x);
    // The single card takes the grid's 208 points, less than the 210 a card otherwise needs,
    // instead of running past the edge.
    EXPECT_FLOAT_EQ(page.card(i)->rect.GetWidth(), gridWidth);
  }
  // One row down is a card's height of 190 plus the 16-point gap.
  EXPECT_NEAR(page.card(1)->rect.Min.y - page.card(0)->rect.Min.y, 206 * page.s(), 0.5f);
}

TEST(MoviesPage, AThousandMoviesScrollAndOnlyTheVisibleSelectedCardReports) {
  MoviesPage page(ImVec2(900, 640));
  page.h.ui.gameRunning = true;
  page.h.ui.setMovies(movies(1000));
  page.h.ui.movies.selectedMovieIndex = 999;
  page.frame();
  page.frame();
  ImGuiWindow* grid = windowNamed("MovieCardGrid");
  ASSERT_NE(grid, nullptr);
  const float s = page.s();
  const int n = UI::Pages::movieGridColumns(grid->ContentRegionRect.GetWidth(), s);
  ASSERT_EQ(n, 3);  // 900 - 2 x 16 points of card padding
  // Rounds up so that a part-filled row counts: (1000 + 2) / 3 = 334 rows, the last holding card
  // 999 alone. At scale 1 the content is then 334 x 190 + 333 x 16 = 68788 points high.
  const int rows = (1000 + n - 1) / n;
  EXPECT_NEAR(grid->ContentSize.y, rows * 190 * s + (rows - 1) * 16 * s, 1.0f);
  // While ImGui logs (as the fixture does) every row is drawn, the last
  // card too, out of view.
  EXPECT_EQ(page.cards(), 1000);
  // Card 999 is selected and was drawn for the log, yet it lies outside the view: being drawn is
  // not enough to report the surface.
  EXPECT_FALSE(page.surface("movies-selected"));
  // The hook stays set for the rest of the test, so the later frames also draw without the log.
  page.before = [] { ImGui::LogFinish(); };
  page.frame();
  EXPECT_LT(page.cards(), 30);  // otherwise only the rows in view
  page.h.ui.movies.selectedMovieIndex = 0;
  page.frame();
  EXPECT_TRUE(page.surface("movies-selected"));

  // Scrolled to the bottom (as a tour capture asks) the last card is drawn
  // and reports; the first does not.
  page.h.ui.guiTour.stepScrollFraction = 1.0f;
  page.h.ui.movies.selectedMovieIndex = 999;
  page.frame();
  page.frame();
  // Without this check the next one would also pass on a grid that cannot scroll, where both
  // values are 0.
  EXPECT_GT(grid->Scroll.y, 0.0f);
  EXPECT_FLOAT_EQ(grid->Scroll.y, grid->ScrollMax.y);
  EXPECT_TRUE(page.surface("movies-selected"));
  // The rows above the view are not drawn now, so the last card is found by the number drawn, not
  // by its movie index 999.
  const auto* last = page.item("MovieLibraryCard", size_t(page.cards() - 1));
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(grid->ClipRect.Overlaps(last->rect));
  page.h.ui.movies.selectedMovieIndex = 0;
  page.frame();
  EXPECT_FALSE(page.surface("movies-selected"));
}

TEST(MoviesPage, ASelectionPastAShrunkListBecomesTheFirstCard) {
  MoviesPage page;
  page.h.ui.gameRunning = true;
  page.h.ui.setMovies(movies(6));
  page.h.ui.movies.selectedMovieIndex = 5;
  page.h.ui.setMovies(movies(3));
  // No frame has been drawn yet: setMovies itself corrects the index. Index 5 in a list of three
  // becomes 0, not the last card, and an empty list gives -1.
  EXPECT_EQ(page.h.ui.movies.selectedMovieIndex, 0);
  page.frame();
  EXPECT_TRUE(page.surface("movies-selected"));
  page.h.ui.setMovies({});
  EXPECT_EQ(page.h.ui.movies.selectedMovieIndex, -1);
  page.frame();
  EXPECT_EQ(page.cards(), 0);
  EXPECT_TRUE(page.surface("movies-loaded-empty"));
  EXPECT_TRUE(page.logged("No saved movies for this ROM yet. Record creates the first replay."));
  EXPECT_FALSE(page.logged("- 0"));
  EXPECT_EQ(pagetest::countType(page.click("Refresh###Refresh"), AppUI::RefreshMovies), 1);
}

TEST(MoviesPage, CardsPlayWhenIdleAndOnlySelectWhileBusy) {
  MoviesPage page;
  page.h.ui.gameRunning = true;
  page.h.ui.setMovies(movies(3));
  page.h.ui.movies.moviePlaybackActive = true;
  // A click selects; Enter on the focused card while replaying selects only.
  EXPECT_TRUE(page.click("MovieLibraryCard", 1).empty());
  EXPECT_EQ(page.h.ui.movies.selectedMovieIndex, 1);
  // Moves the pointer off the page, so that the Enter below acts through keyboard focus and not on
  // a hovered card.
  page.ptr.pos = ImVec2(-FLT_MAX, -FLT_MAX);
  page.frame();
  ASSERT_EQ(GImGui->NavId, page.card(1)->id);
  // Moves the selection away from the focused card. Enter then has to bring it back to 1, which
  // shows that it acts on the focus and that it still selects during playback.
  page.h.ui.movies.selectedMovieIndex = 2;
  page.h.key(SDL_SCANCODE_RETURN, SDLK_RETURN, true);
  page.frame();
  EXPECT_TRUE(page.acts.empty());
  EXPECT_EQ(page.h.ui.movies.selectedMovieIndex, 1);
  // The key is released so that the later Enter counts as a new press.
  page.h.key(SDL_SCANCODE_RETURN, SDLK_RETURN, false);
  page.frame();
  EXPECT_TRUE(page.click("Play###Play", 0).empty());  // disabled

  // Idle: a click still only selects; Enter plays the focused card, and so
  // does its Play button.
  page.h.ui.movies.moviePlaybackActive = false;
  EXPECT_TRUE(page.click("MovieLibraryCard", 1).empty());
  page.ptr.pos = ImVec2(-FLT_MAX, -FLT_MAX);
  page.frame();
  page.h.key(SDL_SCANCODE_RETURN, SDLK_RETURN, true);
  page.frame();
  ASSERT_EQ(page.count(AppUI::PlayMovie), 1);
  EXPECT_EQ(page.acts[0].text, "/movies/game/2026-12-13-1.gmovie");
  page.h.key(SDL_SCANCODE_RETURN, SDLK_RETURN, false);
  page.frame();
  const auto all = page.click("Play###Play", 2);
  ASSERT_EQ(pagetest::countType(all, AppUI::PlayMovie), 1);
  EXPECT_EQ(all.back().text, "/movies/game/2026-12-13-2.gmovie");
  // The button selects its card as well as playing it: the selection was on card 1 before this
  // click.
  EXPECT_EQ(page.h.ui.movies.selectedMovieIndex, 2);
}
