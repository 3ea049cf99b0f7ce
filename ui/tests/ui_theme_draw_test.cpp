/*
 * Checks the embedded asset lookup, the one-time BMP texture load and the drawing routines by what
 * they leave behind: byte counts, alpha values and vertices. The drawing tests hand their checks
 * to UiHarness::frame as its extra callback, so they run while an ImGui frame is open. There the
 * size of a draw list's vertex buffer is noted before a call and compared after it, so nothing
 * else may draw to that list in between. Header heights are noted inside the frame and compared
 * once it has ended.
 */
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "imgui_internal.h"
#include "ui/embedded_ui_assets.h"
#include "ui/tests/ui_harness.h"
#include "ui/ui_theme.h"

TEST(EmbeddedAssets, ExactNamesAndPictureSizes) {
  // The sizes are exact, so replacing a picture means changing its number here. The controller's
  // 1366254 bytes are 900 x 506 pixels of 3 bytes, 1366200, plus 54 bytes of BMP headers.
  const std::pair<const char*, size_t> pictures[] = {{"zudarodi-logo.bmp", 65658},
                                                     {"zudarodi-banner.bmp", 61494},
                                                     {"zudarodi-controller.bmp", 1366254},
                                                     {"gui-tour-save-state.bmp", 215094}};
  for (const auto& [name, size] : pictures) {
    const EmbeddedUiAssets::Asset a = EmbeddedUiAssets::find(name);
    // Stops the test on a miss, because the next checks read through the pointer.
    ASSERT_NE(a.data, nullptr) << name;
    EXPECT_EQ(a.size, size) << name;
    EXPECT_EQ(a.data[0], 'B');
    EXPECT_EQ(a.data[1], 'M');
  }
  for (const char* font : {"fonts/NotoSans-Regular.ttf", "fonts/NotoSans-SemiBold.ttf",
                           "fonts/NotoSansMono-Regular.ttf", "fonts/NotoSansJP-Regular.ttf"}) {
    // Fonts get only a lower bound, so an updated font need not change the test; a miss has size 0
    // and fails too.
    EXPECT_GT(EmbeddedUiAssets::find(font).size, 100000u) << font;
  }
  // Near misses: the lookup does not fold case, trim a trailing space or resolve a ./ prefix, and
  // a directory name alone finds nothing.
  for (const char* miss :
       {"Zudarodi-Logo.bmp", "fonts/NotoSans-Regular.ttf ", "./zudarodi-logo.bmp", "", "fonts/"}) {
    const EmbeddedUiAssets::Asset a = EmbeddedUiAssets::find(miss);
    EXPECT_EQ(a.data, nullptr) << miss;
    EXPECT_EQ(a.size, 0u) << miss;
  }
}

TEST(EmbeddedAssets, BmpTextureLoadsOnce) {
  UiHarness h;
  // No frame has run yet, so building the harness must already have loaded the logo.
  ASSERT_NE(h.ui.brandTextures.logoTexture, nullptr);
  EXPECT_EQ(h.ui.brandTextures.logoWidth, 128);
  EXPECT_EQ(h.ui.brandTextures.bannerHeight, 64);
  // The logo is round: its corners are transparent, its middle opaque.
  EXPECT_EQ(static_cast<const unsigned char*>(h.ui.brandTextures.logoTexture->GetPixelsAt(0, 0))[3], 0);
  // Byte 3 of a pixel is its alpha, and 127 is the last column of the 128-pixel width.
  EXPECT_EQ(static_cast<const unsigned char*>(h.ui.brandTextures.logoTexture->GetPixelsAt(127, 127))[3], 0);
  EXPECT_EQ(static_cast<const unsigned char*>(h.ui.brandTextures.logoTexture->GetPixelsAt(64, 64))[3], 255);
  ImTextureData* before = h.ui.brandTextures.logoTexture;
  // With the slot filled the call reports success and must keep the same texture; a new pointer
  // would mean a second load.
  EXPECT_TRUE(UITheme::loadBmpUserTexture("zudarodi-logo.bmp", h.ui.brandTextures.logoTexture,
                                          h.ui.brandTextures.logoWidth, h.ui.brandTextures.logoHeight,
                                          h.ui.brandTextures.logoAttempted));
  EXPECT_EQ(h.ui.brandTextures.logoTexture, before);
  // A finished attempt is not retried, even with the slot emptied.
  ImTextureData* slot = nullptr;
  int w = 0, ht = 0;
  bool attempted = true;
  EXPECT_FALSE(UITheme::loadBmpUserTexture("zudarodi-logo.bmp", slot, w, ht, attempted));
  // A missing asset leaves the attempt open for a later call.
  attempted = false;
  EXPECT_FALSE(UITheme::loadBmpUserTexture("missing.bmp", slot, w, ht, attempted));
  EXPECT_FALSE(attempted);
  SDL_Surface* s = UITheme::loadUiBmp("zudarodi-controller.bmp");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->w, 900);
  EXPECT_EQ(s->h, 506);
  // The caller owns the surface that loadUiBmp returns and has to free it.
  SDL_DestroySurface(s);
}

TEST(DrawingRoutines, GridGlowAndCards) {
  UiHarness h;
  h.ui.menuVisible = false;
  h.ui.gameRunning = true;  // no idle background in the background list
  UITheme::applyTheme("vozuze_zide", {});
  h.frame([&] {
    ImDrawList* list = ImGui::GetForegroundDrawList();
    const int start = list->VtxBuffer.Size;
    // At an opacity of 0.01 the grid must add no vertices at all, not merely invisible ones.
    UITheme::drawSynthwaveGrid(list, ImVec2(0, 0), ImVec2(960, 672), 1.0f, 0.01f, 1.0);
    EXPECT_EQ(list->VtxBuffer.Size, start);
    UITheme::drawSynthwaveGrid(list, ImVec2(0, 0), ImVec2(960, 672), 1.0f, 0.35f, 1.0);
    // Pulse 1.0 at t = 1 s: the lines' alpha is 0.35 x 0.045 of the accent's.
    const uint32_t line = UITheme::vec4ToU32(UITheme::Brand::Cyan, 0.35f * 0.045f);
    bool found = false;
    for (int i = start; i < list->VtxBuffer.Size; ++i) {
      found |= list->VtxBuffer[i].col == line;
    }
    EXPECT_TRUE(found);

    // A 3-pixel rectangle: only the large circle (radius 0.84).
    int before = list->VtxBuffer.Size;
    UITheme::drawAmbientGlow(list, ImVec2(0, 0), ImVec2(3, 100), 1.0f);
    const int oneCircle = list->VtxBuffer.Size - before;
    EXPECT_GT(oneCircle, 0);
    before = list->VtxBuffer.Size;
    UITheme::drawAmbientGlow(list, ImVec2(0, 0), ImVec2(6, 100), 1.0f);
    EXPECT_GT(list->VtxBuffer.Size - before, oneCircle);  // now the small ones too
    before = list->VtxBuffer.Size;
    // Scaled like the 0.84 at width 3, the large circle's radius here would be about 0.48, and
    // nothing is drawn.
    UITheme::drawAmbientGlow(list, ImVec2(0, 0), ImVec2(1.7f, 100), 1.0f);
    EXPECT_EQ(list->VtxBuffer.Size, before);

    // Selected and focused: the soft accent outline at 1.8 px (its outer
    // vertices sit 0.9 px outside the rectangle).
    before = list->VtxBuffer.Size;
    UITheme::drawMediaCard(list, ImRect(100, 100, 200, 160), 0.0f, true, false, true);
    bool soft = false;
    float minX = 1e9f;
    for (int i = before; i < list->VtxBuffer.Size; ++i) {
      // The mask drops the alpha in the top byte, so faded vertices at the outline's anti-aliased
      // edge count towards the leftmost x as well.
      if ((list->VtxBuffer[i].col & 0x00FFFFFFu) ==
          (UITheme::semanticColor(UITheme::SemanticColor::AccentSoft) & 0x00FFFFFFu)) {
        soft = true;
        minX = std::min(minX, list->VtxBuffer[i].pos.x);
      }
    }
    EXPECT_TRUE(soft);
    EXPECT_NEAR(minX, 100.5f - 0.9f, 0.6f);
  });
}

TEST(DrawingRoutines, UnnamedHeadersGiveAMinimumHeightRow) {
  UiHarness h;
  h.ui.menuVisible = false;
  float emptyHeight = 0.0f, namedHeight = 0.0f, imguiHeight = 0.0f;
  h.frame([&] {
    // Two columns in 400 pixels leave each under 200, too narrow for the long title below to fit
    // on one line.
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("tables");
    if (ImGui::BeginTable("empty", 2)) {
      ImGui::TableSetupColumn("");
      ImGui::TableSetupColumn("##hidden");
      const float y0 = ImGui::GetCursorScreenPos().y;
      UITheme::tableHeadersRow();
      // Starting the next row closes the header row, which moves the cursor down by the header's
      // full height.
      ImGui::TableNextRow();
      emptyHeight = ImGui::GetCursorScreenPos().y - y0;
      ImGui::EndTable();
    }
    if (ImGui::BeginTable("imgui", 2)) {  // ImGui's own header row of the same table
      ImGui::TableSetupColumn("");
      ImGui::TableSetupColumn("##hidden");
      const float y0 = ImGui::GetCursorScreenPos().y;
      ImGui::TableHeadersRow();
      ImGui::TableNextRow();
      imguiHeight = ImGui::GetCursorScreenPos().y - y0;
      ImGui::EndTable();
    }
    if (ImGui::BeginTable("named", 2)) {
      ImGui::TableSetupColumn("A long column title that wraps inside its narrow column");
      ImGui::TableSetupColumn("B");
      const float y0 = ImGui::GetCursorScreenPos().y;
      UITheme::tableHeadersRow();
      ImGui::TableNextRow();
      namedHeight = ImGui::GetCursorScreenPos().y - y0;
      ImGui::EndTable();
    }
    ImGui::End();
  });
  EXPECT_EQ(emptyHeight, imguiHeight);
  EXPECT_GT(namedHeight, 2.0f * ImGui::GetFontSize());  // wrapped onto several lines
}
