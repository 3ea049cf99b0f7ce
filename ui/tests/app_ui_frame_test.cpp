/*
 * Drives the interface through whole frames and checks scaling, the palette shortcut, the menu
 * fade, the gamepad cancel, texture lifetime, font loading and input. A test typically sets state
 * on h.ui, queues input and calls frame(), which returns the Action handed out by that frame.
 * Input queued before a call is seen by that call, so the number of frames between a press and a
 * check matters. The embedded asset store is shared by the whole process, and the test that hides
 * it must show it again.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "imgui_internal.h"
#include "ui/embedded_ui_assets.h"
#include "ui/font_collection.h"
#include "ui/tests/ui_harness.h"
#include "ui/ui_scale.h"
#include "ui/ui_text.h"

namespace {

int count134(UiHarness& h, int frames) {
  int n = 0;
  for (int i = 0; i < frames; ++i) {
    n += h.frame().type == AppUI::MenuOpened;
  }
  return n;
}

void ctrlK(UiHarness& h, bool down, SDL_Keymod mods = SDL_KMOD_LCTRL) {
  h.key(SDL_SCANCODE_K, SDLK_K, down, mods);
}

}  // namespace

TEST(ScaleModel, LayoutAndMaximumUserScale) {
  struct Case {
    int w, h;
    float layout, max;
  };
  // In these rows the maximum equals 1.35 x min(w / 960, h / 672) / layout: 1.35 x 2 / 1.75 =
  // 1.542857 for the doubled window and 1.35 x 0.41667 / 0.5 = 1.125 for 400x300. A window of size
  // zero gets the figures of 960x672.
  const Case cases[] = {
      {960, 672, 1.0f, 1.35f}, {1920, 1344, 1.75f, 1.542857f}, {400, 300, 0.5f, 1.125f}, {0, 0, 1.0f, 1.35f}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(UI::layoutScaleForWindow(c.w, c.h), c.layout) << c.w << "x" << c.h;
    EXPECT_NEAR(UI::maxUIScaleForWindow(c.w, c.h), c.max, 1e-5) << c.w << "x" << c.h;
  }
  EXPECT_FLOAT_EQ(UI::clampUIScaleForWindow(0.2f, 960, 672), 0.5f);
}

TEST(ScaleModel, PreferredScaleDensityAndRebuilds) {
  UiHarness h;
  // 3.0 is beyond what a 960x672 window allows, so the user scale is held at 1.35; that window's
  // layout scale is 1.0, which leaves uiScale at 1.35 too.
  h.ui.scaleMetrics.preferredUiScale = 3.0f;
  h.metrics = AppUI::WindowMetrics{960, 672, 960, 672, 1.0f};
  h.ui.updateScaleMetrics(true);
  EXPECT_FLOAT_EQ(h.ui.scaleMetrics.userUiScale, 1.35f);
  EXPECT_FLOAT_EQ(h.ui.uiScale, 1.35f);
  EXPECT_EQ(h.ui.scaleMetrics.pixelDensity, 1.0f);

  // Density is pixels over window size: 1920 / 960 = 2. The next case would give 3840 / 960 = 4
  // and is held at 3; with a zero size there is nothing to divide, so the fifth number, 1.5, is
  // used.
  h.metrics = AppUI::WindowMetrics{960, 672, 1920, 1344, 1.0f};
  h.ui.updateScaleMetrics(false);
  EXPECT_EQ(h.ui.scaleMetrics.pixelDensity, 2.0f);
  h.metrics = AppUI::WindowMetrics{960, 672, 3840, 2688, 1.0f};
  h.ui.updateScaleMetrics(false);
  EXPECT_EQ(h.ui.scaleMetrics.pixelDensity, 3.0f);
  h.metrics = AppUI::WindowMetrics{0, 0, 0, 0, 1.5f};
  h.ui.updateScaleMetrics(false);
  EXPECT_EQ(h.ui.scaleMetrics.pixelDensity, 1.5f);
  EXPECT_EQ(h.ui.scaleMetrics.layoutScale, 1.0f);

  // Same size: no rebuild; a changed size or a request: one.
  const int before = h.ui.scaleMetrics.styleRebuilds;
  h.frame();
  h.frame();
  EXPECT_EQ(h.ui.scaleMetrics.styleRebuilds, before);
  h.ui.scaleMetrics.dirty = true;
  h.frame();
  EXPECT_EQ(h.ui.scaleMetrics.styleRebuilds, before + 1);
  h.metrics = AppUI::WindowMetrics{1920, 1344, 1920, 1344, 1.0f};
  h.frame();
  EXPECT_EQ(h.ui.scaleMetrics.styleRebuilds, before + 2);
  EXPECT_FLOAT_EQ(h.ui.scaleMetrics.layoutScale, 1.75f);
}

TEST(Frame, CtrlKOpensThePaletteInTheSameFrame) {
  UiHarness h;
  h.ui.menuVisible = false;
  h.frame();
  ctrlK(h, true);
  const AppUI::Action a = h.frame();
  EXPECT_EQ(a.type, AppUI::MenuOpened);
  EXPECT_TRUE(h.ui.menuVisible);
  EXPECT_TRUE(h.ui.palette.paletteOpen);
  EXPECT_FALSE(h.ui.palette.paletteFocusQuery);  // the palette's first frame, the same one, took the focus
  EXPECT_FALSE(h.ui.palette.paletteKeepMenuOpen);
  // Held: ImGui's key repeat starts after 0.275 s; the chord does not repeat.
  EXPECT_EQ(count134(h, 40), 0);
  ctrlK(h, false);
  h.frame();
}

TEST(Frame, OnlyTheExactChordWithoutAModalOpensThePalette) {
  UiHarness h;
  h.ui.menuVisible = false;
  h.frame();
  h.key(SDL_SCANCODE_K, SDLK_K, true);
  EXPECT_EQ(count134(h, 2), 0);
  // The key must come up before the next attempt, or that attempt would be no new press and the
  // check would pass for the wrong reason.
  h.key(SDL_SCANCODE_K, SDLK_K, false);
  h.frame();
  ctrlK(h, true, SDL_Keymod(SDL_KMOD_LCTRL | SDL_KMOD_LSHIFT));
  EXPECT_EQ(count134(h, 2), 0);
  ctrlK(h, false);
  h.frame();
  h.ui.showWelcome = true;
  ctrlK(h, true);
  EXPECT_EQ(count134(h, 2), 0);
  EXPECT_FALSE(h.ui.menuVisible);
  EXPECT_FALSE(h.ui.palette.paletteOpen);
}

TEST(Frame, MenuFade) {
  {
    UiHarness h;
    h.ui.reduceMotion = true;
    h.frame();
    EXPECT_EQ(h.ui.menuFade, 1.0f);
  }
  UiHarness h;
  // Eight frames make 8/60 = 0.133 s, short of the 0.15 s the fade takes. Hiding has no such ramp:
  // one frame brings the value to 0.
  for (int i = 1; i <= 8; ++i) {
    h.frame();
    ASSERT_LT(h.ui.menuFade, 1.0f) << "frame " << i;
  }
  h.frame();  // 9 x 1/60 s = 0.15 s
  EXPECT_EQ(h.ui.menuFade, 1.0f);
  h.ui.menuVisible = false;
  h.frame();
  EXPECT_EQ(h.ui.menuFade, 0.0f);
}

// One press takes one rung, tried from the top: an open timeline is closed, then an open drawer,
// and after that the panel decides. Home without a game and Now Playing with one close the menu;
// the Library goes back to whichever of these two fits and asks for focus there with request 1 or
// 6.
TEST(Frame, GamepadCancelLadder) {
  struct Case {
    const char* name;
    bool timelineOpen;
    float drawer;
    bool game;
    int panel;
    // results
    bool finishAsked;
    bool menuVisible;
    int action;
    int panelAfter;
    int focusRequest;
  };
  const Case cases[] = {
      // The timeline opened over a hidden menu: the cancel hides it again
      // and queues Action 83 for the shell.
      {"timeline open", true, 0.0f, true, AppUI::NowPlaying, true, false, AppUI::CancelTimeline,
       AppUI::NowPlaying, 0},
      {"drawer open", false, 0.9f, false, AppUI::Library, false, true, 0, AppUI::Library, 0},
      {"home without game", false, 0.0f, false, AppUI::Home, false, false, AppUI::CloseMenu, AppUI::Home, 0},
      {"library", false, 0.0f, false, AppUI::Library, false, true, 0, AppUI::Home, 1},
      {"library with game", false, 0.0f, true, AppUI::Library, false, true, 0, AppUI::NowPlaying, 6},
      {"now playing with game", false, 0.0f, true, AppUI::NowPlaying, false, false, AppUI::CloseMenu,
       AppUI::NowPlaying, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only a narrow window has an overlay drawer; it slides shut 0.1 per
    // frame when nothing holds it, still above 0.2 when B lands.
    UiHarness h(c.drawer > 0.0f ? 800 : 960, 672);
    h.ui.reduceMotion = c.drawer == 0.0f;
    h.frame();
    h.ui.timeline.rewindTimelineOpen = c.timelineOpen;
    h.ui.timeline.rewindTimelineMenuWasHidden = true;
    // The shell opens the timeline on the Tools group.
    h.ui.nowPlaying.selectedPauseGroup = 1;
    h.ui.nowPlaying.forcePauseGroupSelection = c.timelineOpen;
    h.ui.nav.navOpenAmount = c.drawer;
    h.ui.gameRunning = c.game;
    h.ui.currentPanel = c.panel;
    h.gamepadButton(SDL_GAMEPAD_BUTTON_EAST, true);
    // The sum stands for the one Action expected from the two frames, such as 133 + 0 for
    // CloseMenu. A second Action would change the sum and fail the row.
    int action = h.frame().type;
    action += h.frame().type;  // a pushed Action comes back in its frame
    h.gamepadButton(SDL_GAMEPAD_BUTTON_EAST, false);
    h.frame();
    EXPECT_EQ(h.ui.lastFinishTimelineCall.called, c.finishAsked);
    if (c.finishAsked) {
      EXPECT_FALSE(h.ui.lastFinishTimelineCall.apply);
      EXPECT_FALSE(h.ui.lastFinishTimelineCall.keepMenu);  // the menu was hidden when it opened
    }
    EXPECT_EQ(h.ui.menuVisible, c.menuVisible);
    EXPECT_EQ(action, c.action);
    EXPECT_EQ(h.ui.currentPanel, c.panelAfter);
    // The page frame serves the request in the frame after.
    EXPECT_EQ(h.ui.pageFocusRequest ? h.ui.pageFocusRequest : h.ui.pageFocusServed, c.focusRequest);
    if (c.drawer > 0.0f) {
      // Shut at once; the dismissal latch lets go as soon as the drawer is
      // neither hovered nor focused (no pointer here).
      EXPECT_EQ(h.ui.nav.navOpenAmount, 0.0f);
    }
  }
}

TEST(Frame, EscapeIsNotTheGamepadCancel) {
  UiHarness h;
  // On Home the gamepad cancel would close the menu, as the ladder above shows, so a mix-up of the
  // two inputs would be visible here.
  h.ui.currentPanel = AppUI::Home;
  h.frame();
  h.key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
  EXPECT_EQ(h.frame().type, 0);
  h.key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false);
  h.frame();
  EXPECT_TRUE(h.ui.menuVisible);
}

TEST(Frame, SetVisibleMarksAJustOpenedMenuAndDismissesConfirmations) {
  UiHarness h;
  // The harness starts with the menu shown, so this is no opening; the flag needs a step from
  // hidden to shown.
  h.ui.setVisible(true);
  EXPECT_FALSE(h.ui.menuJustOpened);
  h.ui.confirmations.overwriteModalOpen = h.ui.confirmations.sessionLeaveModalOpen =
      h.ui.timeline.rewindTimelineOpen = true;
  h.ui.setVisible(false);
  EXPECT_FALSE(h.ui.confirmations.overwriteModalOpen || h.ui.confirmations.sessionLeaveModalOpen ||
               h.ui.timeline.rewindTimelineOpen);
  h.ui.setVisible(true);
  EXPECT_TRUE(h.ui.menuJustOpened);
}

TEST(Textures, DeferredRelease) {
  UiHarness h;
  // The pixel is one 0xAARRGGBB word and the record holds R, G, B, A bytes: 0xFF112233 becomes 11
  // 22 33 FF. A null pointer or a size below one gives no record.
  const uint32_t pixel = 0xFF112233u;
  ImTextureData* tex = h.ui.createFramebufferTexture(&pixel, 1, 1);
  ASSERT_NE(tex, nullptr);
  const auto* bytes = static_cast<const unsigned char*>(tex->GetPixels());
  EXPECT_EQ(bytes[0], 0x11);
  EXPECT_EQ(bytes[1], 0x22);
  EXPECT_EQ(bytes[2], 0x33);
  EXPECT_EQ(bytes[3], 0xFF);
  EXPECT_EQ(h.ui.createFramebufferTexture(nullptr, 1, 1), nullptr);
  EXPECT_EQ(h.ui.createFramebufferTexture(&pixel, 0, 1), nullptr);
  EXPECT_EQ(h.ui.createFramebufferTexture(&pixel, 1, -1), nullptr);

  h.frame();  // the server creates it
  ASSERT_EQ(tex->Status, ImTextureStatus_OK);
  ImTextureData* slot = tex;
  ImTextureData* again = tex;
  ImTextureData* empty = nullptr;
  const int destroysBefore = h.textures.destroys;
  // Release takes the pointer by reference and nulls it. slot and again name the same record, so
  // the second release must not queue it twice, and a null pointer is ignored; the list therefore
  // holds one entry.
  h.ui.releaseDynamicUserTexture(slot);
  h.ui.releaseDynamicUserTexture(again);
  h.ui.releaseDynamicUserTexture(empty);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(h.ui.releasedTextures.size(), 1u);
  h.frame();  // next frame: still alive
  EXPECT_EQ(h.textures.destroys, destroysBefore);
  EXPECT_EQ(tex->Status, ImTextureStatus_OK);
  h.frame();  // the frame after next: handed to the backend
  EXPECT_EQ(h.textures.destroys, destroysBefore + 1);
  // From here on tex points to a deleted record and must not be read; the list is checked instead.
  h.frame();  // record deleted
  EXPECT_TRUE(h.ui.releasedTextures.empty());
}

TEST(Textures, ShutdownDestroysEveryRecord) {
  UiHarness h;
  // Two different owners, the frame snapshot and a save slot, hold textures when shutdown() comes.
  // No later frame will follow, so the delayed release has to finish inside the call.
  const uint32_t pixels[4] = {};
  h.ui.frameSnapshot.frameSnapshotTexture = h.ui.createFramebufferTexture(pixels, 2, 2);
  h.ui.saveSlots[3].thumbnail = h.ui.createFramebufferTexture(pixels, 2, 2);
  h.frame();
  h.ui.shutdown();
  EXPECT_TRUE(h.ui.releasedTextures.empty());
  EXPECT_EQ(h.ui.fonts.regular, nullptr);
  EXPECT_EQ(h.ui.brandTextures.logoTexture, nullptr);
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
}

TEST(Fonts, EmbeddedFontsCoverTheJapaneseTable) {
  UiHarness h;
  ImFont* regular = h.ui.fonts.regular;
  ASSERT_NE(regular, nullptr);
  EXPECT_NE(h.ui.fonts.semiBold, regular);
  EXPECT_NE(h.ui.fonts.mono, regular);
  EXPECT_TRUE(h.ui.overlay.statusText.empty());
  ASSERT_EQ(regular->Sources.Size, 2);  // Noto Sans plus the merged Japanese face
  int checked = 0;
  for (size_t i = 0; i < UI::kTranslationCount; ++i) {
    const char* s = UI::kTranslations[i].japanese;
    // Walks the UTF-8 text one character at a time; the null end pointer means the string ends at
    // its zero byte. Control characters such as line breaks need no glyph and are skipped.
    while (*s) {
      unsigned int c = 0;
      const int n = ImTextCharFromUtf8(&c, s, nullptr);
      s += n;
      if (c < 0x20) {
        continue;
      }
      ASSERT_TRUE(regular->IsGlyphInFont(static_cast<ImWchar>(c))) << std::hex << "U+" << c;
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST(Fonts, EveryFaceReadsTheEmbeddedBytesInPlaceAndIsNeverFreedByTheAtlas) {
  // Three merges of the 19.5 MB Japanese face must not mean three copies.
  const EmbeddedUiAssets::Asset jp = EmbeddedUiAssets::find("fonts/NotoSansJP-Regular.ttf");
  ASSERT_NE(jp.data, nullptr);
  UiHarness h;
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  int japanese = 0;
  for (const ImFontConfig& source : atlas->Sources) {
    // The source's name doubles as the asset's path, which is how it is traced back to its bytes.
    // Equal pointers prove that nothing was copied, and the ownership flag must be off because the
    // atlas would otherwise free memory it did not allocate.
    const EmbeddedUiAssets::Asset asset = EmbeddedUiAssets::find(source.Name);
    ASSERT_NE(asset.data, nullptr) << source.Name;
    EXPECT_EQ(source.FontData, asset.data) << source.Name;
    EXPECT_FALSE(source.FontDataOwnedByAtlas) << source.Name;
    japanese += source.FontData == jp.data;
  }
  EXPECT_EQ(japanese, 3);
  // A face the atlas would refuse (and free) is never handed to it.
  EXPECT_TRUE(fontFaceLoads(jp.data, jp.size, 5));
  EXPECT_FALSE(fontFaceLoads(jp.data, jp.size, 99));
  EXPECT_FALSE(fontFaceLoads(jp.data, 8, 0));
}

TEST(Fonts, MissingAssetsFallBackToImGuisDefault) {
  // Must be set before the harness is built, since fonts are loaded then, and cleared after the
  // harness is gone; a flag left on would take the fonts from tests that follow.
  EmbeddedUiAssets::setHiddenForTesting(true);
  {
    UiHarness h;
    EXPECT_NE(h.ui.fonts.regular, nullptr);
    EXPECT_EQ(h.ui.fonts.semiBold, h.ui.fonts.regular);
    EXPECT_EQ(h.ui.fonts.mono, h.ui.fonts.regular);
    EXPECT_NE(std::string(h.ui.fonts.regular->Sources[0]->Name).find("ProggyClean"), std::string::npos);
    EXPECT_EQ(h.ui.overlay.statusText, "Bundled UI font missing; using ImGui default");
    EXPECT_EQ(h.ui.overlay.statusSeconds, 5.0f);
    EXPECT_EQ(h.ui.brandTextures.logoTexture, nullptr);
    EXPECT_FALSE(h.ui.loadBrandTextures());
    h.frame();
  }
  EmbeddedUiAssets::setHiddenForTesting(false);
}

TEST(Fonts, JapaneseFaceIsPickedOutOfTheCollectionByName) {
  const EmbeddedUiAssets::Asset jp = EmbeddedUiAssets::find("fonts/NotoSansJP-Regular.ttf");
  ASSERT_NE(jp.data, nullptr);
  // Despite its .ttf name the asset is a collection, so a face is chosen by family name: the KR
  // face is number 1 and the monospaced JP one number 5.
  EXPECT_EQ(fontCollectionFaceIndex(jp.data, jp.size, "Noto Sans CJK JP"), 0);
  EXPECT_EQ(fontCollectionFaceIndex(jp.data, jp.size, "Noto Sans CJK KR"), 1);
  EXPECT_EQ(fontCollectionFaceIndex(jp.data, jp.size, "Noto Sans Mono CJK JP"), 5);
}

TEST(Frame, UpdateNotificationButtonsPushTheirActions) {
  UiHarness h;
  h.ui.menuVisible = false;
  h.ui.gameRunning = true;
  h.ui.updates.updateChecksSupported = true;
  h.ui.updates.updateAvailable = true;
  h.ui.updates.availableVersion = "9.9.9";
  h.ui.guiTour.active = true;
  h.recordItems(true);
  h.frame();
  h.frame();
  EXPECT_EQ(h.ui.guiTour.renderedSurface, "update-notification");
  const ImGuiTestItemRecord* open = h.items.find("Open download page###Open download page");
  ASSERT_NE(open, nullptr);
  const ImVec2 at = open->rect.GetCenter();
  ImGuiIO& io = ImGui::GetIO();
  // Move, press and release get a frame each, so ImGui sees the hover before the press. The button
  // fires on release, which is why the Action comes from the last of the three frames.
  io.AddMousePosEvent(at.x, at.y);
  h.frame();
  io.AddMouseButtonEvent(0, true);
  h.frame();
  io.AddMouseButtonEvent(0, false);
  EXPECT_EQ(h.frame().type, AppUI::OpenDownloadPage);
  // Hidden on the About page while the menu is open.
  h.ui.menuVisible = true;
  h.ui.currentPanel = AppUI::About;
  h.frame();
  EXPECT_EQ(h.items.find("Open download page###Open download page"), nullptr);
}

TEST(Frame, EventsReachImGui) {
  UiHarness h;
  SDL_Event e{};
  e.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.windowID = SDL_GetWindowID(h.window);
  e.motion.x = 123.0f;
  e.motion.y = 45.0f;
  // The call returns false although ImGui gets the event; queued input reaches MousePos at the
  // start of the next frame.
  EXPECT_FALSE(h.ui.processEvent(e));
  h.frame();
  EXPECT_EQ(ImGui::GetIO().MousePos.x, 123.0f);
}
