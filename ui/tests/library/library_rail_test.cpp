// The recently played rail and its Auto-state preview cache.
#include <gtest/gtest.h>

#include <algorithm>

#include "machine/genesis.h"
#include "ui/library_shelf.h"
#include "ui/pages/pages.h"
#include "ui/tests/library/library_fixtures.h"
#include "ui/tests/menu_test_support.h"
#include "ui/ui_text.h"

namespace fs = std::filesystem;
using namespace libfix;

namespace {

// Draws the recent-games rail in a bare host window and checks its layout, its buttons and how
// often state thumbnails are read. A test adds entries, calls frame() to draw them, then reads the
// recorded items, the card windows or the returned Action. click() relies on item positions from
// an earlier frame, so a frame has to be drawn first. The hooks set here capture the Rail's
// address, so a Rail must stay where it was built.
struct Rail {
  TempDir config;  // recent_roms.txt goes here, never to the user's folder
  UiHarness h;
  ScriptedPointer ptr;
  float width;
  int thumbnailReads = 0;
  explicit Rail(float w) : width(w) {
    ptr.attach(h);
    h.ui.recentMedia.recentRomsFolder = config.path();
    h.ui.recentMedia.recentRoms.clear();
    // Behind the host window the menu shows a page without a rail of its
    // own (the Home page draws one too).
    h.ui.currentPanel = AppUI::About;
    h.ui.menuVisible = true;
    // Wraps the normal loader with a counter, so tests can tell a cached preview from a fresh
    // read.
    h.ui.recentMedia.stateThumbnailLoader = [this](const std::string& path, uint32_t* pixels) {
      ++thumbnailReads;
      return Genesis::loadStateThumbnailFromFile(path, pixels);
    };
    h.recordItems(true);
  }
  // One frame with the rail in a host window `width` wide (no padding),
  // drawn inside the interface's frame so its Actions are returned.
  AppUI::Action frame() {
    // Cleared before each draw, so a surface found afterwards was reported by the latest frame.
    h.ui.guiTour.surfaces.clear();
    h.ui.testSeams.drawHook = [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width, 660));
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::Begin("RailHost", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      // Begin has already taken the padding for the host window; popping it here keeps the zero
      // from reaching the cards' child windows.
      ImGui::PopStyleVar();
      UI::Pages::drawHomeRecentRail(h.ui);
      ImGui::End();
    };
    return h.frame();
  }
  std::vector<ImRect> cards() const {
    std::vector<ImRect> out;
    // ImGui names a child window after its parent, hence the "RailHost/" prefix. Windows from
    // earlier frames stay in the list, so Active filters out cards that are no longer drawn.
    for (ImGuiWindow* w : GImGui->Windows) {
      if (w->Active && std::strstr(w->Name, "RailHost/") && std::strstr(w->Name, "HomeRecentCard")) {
        out.push_back(ImRect(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)));
      }
    }
    // Reading order, row by row: with three columns, index 3 is the first card of the second row.
    std::sort(out.begin(), out.end(), [](const ImRect& a, const ImRect& b) {
      return a.Min.y != b.Min.y ? a.Min.y < b.Min.y : a.Min.x < b.Min.x;
    });
    return out;
  }
  AppUI::Action click(const char* label, int nth = 0) {
    const auto found = itemsLabelled(h, label);
    if (int(found.size()) <= nth) {
      ADD_FAILURE() << "no item " << label;
      return {};
    }
    AppUI::Action got;
    ptr.pos = found[size_t(nth)].rect.GetCenter();
    // Hover, press and release each get a frame of their own, as ImGui reports a button click on
    // release over the item that was pressed. The first Action with a nonzero type is kept, since
    // later frames could return an empty one.
    for (bool down : {false, true, false}) {
      ptr.down = down;
      AppUI::Action a = frame();
      if (got.type == 0) got = a;
    }
    return got;
  }
  void add(const fs::path& rom, const std::string& autoState = {}) {
    AppUI::RecentRom e;
    e.path = rom.string();
    e.title = rom.filename().string();
    e.autoStatePath = autoState;
    h.ui.recentMedia.recentRoms.push_back(e);
  }
};

// An Auto state written by the console running a self-made image.
std::string writeAutoState(const TempDir& dir, const fs::path& rom) {
  Genesis g;
  // Both folders point into the test's directory, so the console writes nothing elsewhere.
  g.storagePaths.saves = g.storagePaths.sram = dir.path();
  testing::internal::CaptureStdout();
  const bool loaded = g.loadROM(rom.c_str());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(loaded) << g.loadError;
  for (int f = 0; f < 3; ++f) g.runFrame();
  // Slot 0 is the Auto slot; see SlotLabels.
  EXPECT_TRUE(g.saveState(0));
  return g.getStatePath(0);
}

}  // namespace

TEST(RecentRail, GridGeometry) {
  TempDir dir;
  Rail rail(600);
  // A first frame runs before uiScale is read, because the widths below are multiples of it.
  rail.frame();
  const float s = rail.h.ui.uiScale;
  rail.width = 600 * s;
  for (int i = 0; i < 5; ++i) {
    writeFile(dir / ("g" + std::to_string(i) + ".bin"), cartridge(1024));
    rail.add(dir / ("g" + std::to_string(i) + ".bin"));
  }
  rail.frame();
  const auto cards = rail.cards();
  ASSERT_EQ(cards.size(), 5u);
  // Three columns share 600 units less two gaps of 16: 568 / 3, about 189.3 each.
  const float cardW = (600 - 32) / 3.0f * s;
  for (const ImRect& c : cards) EXPECT_NEAR(c.GetWidth(), cardW, 1.0f);
  EXPECT_NEAR(cards[1].Min.x - cards[0].Max.x, 16 * s, 1.0f);
  EXPECT_NEAR(cards[3].Min.y - cards[0].Max.y, 16 * s, 1.0f);
  EXPECT_NEAR(cards[3].Min.x, cards[0].Min.x, 0.5f);
  const float H = 2 * ImGui::GetFontSize() + ImGui::GetFrameHeight() + 101 * s;
  EXPECT_NEAR(cards[0].GetHeight(), H, 1.0f);

  // Too narrow for two columns: the cards take the full width and stack at the same x.
  rail.width = 100 * s;
  rail.frame();
  const auto narrow = rail.cards();
  ASSERT_EQ(narrow.size(), 5u);
  EXPECT_NEAR(narrow[0].GetWidth(), 100 * s, 1.0f);
  EXPECT_NEAR(narrow[1].Min.x, narrow[0].Min.x, 0.5f);
}

TEST(RecentRail, EmptyListOffersTheLibrary) {
  Rail rail(600);
  rail.frame();
  const ImGuiTestItemRecord* open = rail.h.items.find("Open Library###Open Library");
  ASSERT_NE(open, nullptr);
  EXPECT_NEAR(open->rect.GetWidth(), 116 * rail.h.ui.uiScale, 0.5f);
  // The button switches the panel itself, so no Action comes back.
  EXPECT_EQ(rail.click("Open Library###Open Library").type, 0);
  EXPECT_EQ(rail.h.ui.currentPanel, AppUI::Library);
}

TEST(RecentRail, MissingFileOffersOnlyLocate) {
  TempDir dir;
  Rail rail(600);
  // The file is never written, so the entry points at nothing.
  rail.add(dir / "deleted.bin");
  rail.h.ui.libraryPage.libraryFolder = dir.path();
  rail.h.ui.guiTour.active = true;
  rail.frame();
  const auto& surfaces = rail.h.ui.guiTour.surfaces;
  EXPECT_NE(std::find(surfaces.begin(), surfaces.end(), "home-no-rom-recents"), surfaces.end());
  EXPECT_EQ(rail.h.items.find("Play##home_recent_play"), nullptr);
  EXPECT_EQ(rail.h.items.find("Resume##home_recent_resume"), nullptr);
  const int rescans = rail.h.ui.libraryPage.libraryRescans;
  EXPECT_EQ(rail.click("Locate##home_recent_locate").type, 0);
  EXPECT_EQ(rail.h.ui.currentPanel, AppUI::Library);
  // The focus request may be served within the frames of the click, so either state counts.
  EXPECT_EQ(rail.h.ui.pageFocusRequest == 2 || rail.h.ui.pageFocusServed == 2, true);
  // One rescan for the click, not one for each of its three frames.
  EXPECT_EQ(rail.h.ui.libraryPage.libraryRescans, rescans + 1);
  EXPECT_EQ(rail.h.ui.recentMedia.recentRoms.size(), 1u);
}

TEST(RecentRail, AutoStateThumbnailResumeAndPlay) {
  TempDir dir;
  const fs::path rom = dir / "game.md";
  writeFile(rom, cartridge(65536));
  const std::string state = writeAutoState(dir, rom);
  writeFile(dir / "corrupt.ss0", Bytes(5000, 7));
  writeFile(dir / "other.md", cartridge(65536));

  Rail rail(700);
  rail.add(rom, state);
  rail.add(dir / "other.md", (dir / "corrupt.ss0").string());
  // Ten frames give a missing cache entry, or a failure that is not remembered, many chances to
  // read again.
  for (int i = 0; i < 10; ++i) rail.frame();
  EXPECT_EQ(rail.thumbnailReads, 2);  // each path once, the failure included
  EXPECT_EQ(rail.h.ui.recentMedia.recentRoms[0].previewState, 0);
  EXPECT_EQ(rail.h.ui.recentMedia.recentRoms[1].previewState, -1);
  // Looking up a missing key inserts an empty entry, so this check also fails if nothing was
  // cached.
  ASSERT_NE(rail.h.ui.recentMedia.autoStatePreviews[state].texture, nullptr);
  // The band draws that texture (not a raw id made from its address).
  bool drawn = false;
  for (ImGuiWindow* w : GImGui->Windows) {
    for (const ImDrawCmd& cmd : w->DrawList->CmdBuffer) {
      drawn = drawn || cmd.TexRef._TexData == rail.h.ui.recentMedia.autoStatePreviews[state].texture;
    }
  }
  EXPECT_TRUE(drawn);
  EXPECT_EQ(rail.h.ui.recentMedia.autoStatePreviews[(dir / "corrupt.ss0").string()].texture, nullptr);
  // The second card has a state path too, but its thumbnail failed to load, so it offers Play and
  // no Resume.
  EXPECT_EQ(itemsLabelled(rail.h, "Resume##home_recent_resume").size(), 1u);
  EXPECT_EQ(itemsLabelled(rail.h, "Play##home_recent_play").size(), 2u);

  const AppUI::Action resume = rail.click("Resume##home_recent_resume");
  EXPECT_EQ(resume.type, AppUI::LaunchRecent);
  EXPECT_TRUE(resume.flag);
  EXPECT_EQ(resume.text2, state);
  EXPECT_EQ(resume.text, rom.string());
  EXPECT_TRUE(rail.h.ui.menuVisible);

  rail.h.ui.menuVisible = true;
  const auto plays = itemsLabelled(rail.h, "Play##home_recent_play");
  // Done by hand instead of through click(), because the menu state has to be checked right after
  // the release frame.
  rail.ptr.pos = plays[1].rect.GetCenter();
  rail.frame();
  rail.ptr.down = true;
  rail.frame();
  rail.ptr.down = false;
  const AppUI::Action play = rail.frame();
  EXPECT_FALSE(rail.h.ui.menuVisible);  // in the frame of the click
  EXPECT_EQ(play.type, AppUI::LaunchRecent);
  EXPECT_FALSE(play.flag);
  EXPECT_TRUE(play.text2.empty());
  EXPECT_EQ(play.text, (dir / "other.md").string());
  EXPECT_FALSE(rail.h.ui.menuVisible);

  // A new Auto state: the cache is invalidated, the textures go through the
  // deferred release, and the next draw reads the thumbnail again.
  const int destroysBefore = rail.h.textures.destroys;
  rail.h.ui.setRecentRomAutoState({rom.string(), 0, "", 0, false, ""}, state);
  // The map empties at once, while the textures wait for later frames to be destroyed.
  EXPECT_TRUE(rail.h.ui.recentMedia.autoStatePreviews.empty());
  EXPECT_EQ(rail.h.textures.destroys, destroysBefore);  // not during drawing
  for (int i = 0; i < 4; ++i) rail.frame();
  EXPECT_GT(rail.h.textures.destroys, destroysBefore);
  EXPECT_NE(rail.h.ui.recentMedia.autoStatePreviews[state].texture, nullptr);
  // Two reads came before, so a third shows that the thumbnail was loaded afresh.
  EXPECT_GE(rail.thumbnailReads, 3);
}

TEST(RecentRail, SlotLabels) {
  EXPECT_EQ(saveSlotLabel(0), "Auto");
  EXPECT_EQ(saveSlotLabel(7), "Slot 7");
  UI::setActiveLanguage(UI::Japanese);
  EXPECT_EQ(saveSlotLabel(0), UI::tr(UI::Text::Auto));
  // The Japanese label joins word and number without the space that English has.
  EXPECT_EQ(saveSlotLabel(7), std::string(UI::tr(UI::Text::Slot)) + "7");
  EXPECT_NE(saveSlotLabel(7), "Slot 7");
  // The language is global and would carry over into later tests. The checks above do not abort
  // the test, so this line is reached even when one fails.
  UI::setActiveLanguage(UI::English);
}
