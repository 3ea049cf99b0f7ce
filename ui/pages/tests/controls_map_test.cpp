// The controller map card: the picture's matte, the artwork, the card's
// status row and Assign Pad, and the hotspots.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ui/pages/controls_page.h"
#include "ui/pages/tests/pages_fixture.h"
#include "ui/ui_theme.h"

namespace {

// An RGBA picture from rows of letters: '.' the key colour (10, 14, 18),
// '#' the drawing, 'a' the key moved by 18 in all, 'b' by 19.
struct Picture {
  int width = 0, height = 0, pitch = 0;
  std::vector<uint8_t> bytes;

  Picture(std::initializer_list<const char*> rows, int padding = 0) {
    height = int(rows.size());
    width = int(std::strlen(*rows.begin()));
    pitch = width * 4 + padding;
    bytes.assign(size_t(pitch) * size_t(height), 0xEE);  // padding bytes stay 0xEE
    int y = 0;
    for (const char* row : rows) {
      for (int x = 0; x < width; ++x) {
        uint8_t rgb[3] = {10, 14, 18};
        if (row[x] == '#') rgb[0] = 200, rgb[1] = 200, rgb[2] = 200;
        if (row[x] == 'a') rgb[0] += 6, rgb[1] -= 6, rgb[2] += 6;  // |6| + |-6| + |6| = 18
        if (row[x] == 'b') rgb[0] += 19;
        uint8_t* p = &bytes[size_t(y) * size_t(pitch) + size_t(x) * 4];
        p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2], p[3] = 255;
      }
      ++y;
    }
  }
  int alpha(int x, int y) const { return bytes[size_t(y) * size_t(pitch) + size_t(x) * 4 + 3]; }
  // The alpha map as rows: '0' transparent, '1' opaque.
  std::string alphas() const {
    std::string out;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) out += alpha(x, y) == 0 ? '0' : '1';
      out += '\n';
    }
    return out;
  }
};

TEST(ControllerMatte, ClearsOnlyBackgroundJoinedToTheBorder) {
  // The enclosed '.' keeps its alpha; 'a' (18 away) is cleared, 'b' (19
  // away) is kept, even on the border.
  Picture p({"........",  //
             ".#####..",  //
             ".#...#a.",  //
             ".#####..",  //
             "..b....a",  //
             "..b#####",  //
             "bb#....#"},
            /*padding=*/8);
  ASSERT_TRUE(UI::Controls::removeControllerMatte(p.bytes, p.width, p.height, p.pitch));
  EXPECT_EQ(p.alphas(),
            "00000000\n"
            "01111100\n"
            "01111100\n"
            "01111100\n"
            "00100000\n"
            "00111111\n"
            "11100001\n");
  // The row padding beyond 4 x width bytes is never touched.
  for (int y = 0; y < p.height; ++y) {
    for (int i = p.width * 4; i < p.pitch; ++i) EXPECT_EQ(p.bytes[size_t(y * p.pitch + i)], 0xEE);
  }
}

TEST(ControllerMatte, RefusesBadShapesAndChangesNothing) {
  Picture p({"....", "....", "...."});
  const std::vector<uint8_t> before = p.bytes;
  struct Case {
    const char* what;
    int width, height, pitch;
    size_t size;
  } cases[] = {
      {"width 0", 0, 3, 16, p.bytes.size()},
      {"negative height", 4, -1, 16, p.bytes.size()},
      {"pitch 0", 4, 3, 0, p.bytes.size()},
      {"pitch below 4 x width", 4, 3, 15, p.bytes.size()},
      {"span one byte short", 4, 3, 16, 2 * 16 + 4 * 4 - 1},
      {"rows past the span", 4, 4, 16, p.bytes.size()},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(UI::Controls::removeControllerMatte(std::span<uint8_t>(p.bytes.data(), c.size), c.width,
                                                     c.height, c.pitch))
        << c.what;
    EXPECT_EQ(p.bytes, before) << c.what;
  }
  // The least span that holds the last row's pixels is enough.
  EXPECT_TRUE(UI::Controls::removeControllerMatte(std::span<uint8_t>(p.bytes.data(), 2 * 16 + 16), 4, 3, 16));
}

// The compiled-in artwork: the border and the background around the pad go,
// the pad stays, and so does the D-pad's centre dimple, which has the
// background's colour but is enclosed by the pad.
TEST(ControllerMatte, RealArtworkKeepsItsEnclosedDimple) {
  SDL_Surface* decoded = UITheme::loadUiBmp("zudarodi-controller.bmp");
  ASSERT_NE(decoded, nullptr);
  SDL_Surface* s = SDL_ConvertSurface(decoded, SDL_PIXELFORMAT_RGBA32);
  SDL_DestroySurface(decoded);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->w, 900);
  ASSERT_EQ(s->h, 506);
  auto* px = static_cast<uint8_t*>(s->pixels);
  auto at = [&](int x, int y) { return px + size_t(y) * size_t(s->pitch) + size_t(x) * 4; };
  // The dimple at the D-pad's centre is the key colour itself.
  const int dimpleX = int(0.222 * 900), dimpleY = int(0.462 * 506);
  EXPECT_EQ(std::memcmp(at(dimpleX, dimpleY), at(0, 0), 3), 0);
  ASSERT_TRUE(UI::Controls::removeControllerMatte(std::span<uint8_t>(px, size_t(s->pitch) * size_t(s->h)),
                                                  s->w, s->h, s->pitch));
  int opaqueBorder = 0;
  for (int x = 0; x < s->w; ++x) opaqueBorder += (at(x, 0)[3] != 0) + (at(x, s->h - 1)[3] != 0);
  for (int y = 0; y < s->h; ++y) opaqueBorder += (at(0, y)[3] != 0) + (at(s->w - 1, y)[3] != 0);
  EXPECT_EQ(opaqueBorder, 0);
  EXPECT_EQ(at(dimpleX, dimpleY)[3], 255);
  EXPECT_EQ(at(450, 40)[3], 0);     // above the pad
  EXPECT_EQ(at(450, 470)[3], 0);    // between the grips
  EXPECT_EQ(at(450, 200)[3], 255);  // the pad's face
  // Every hotspot centre lies on the pad.
  const float centres[][2] = {{0.222f, 0.365f}, {0.158f, 0.462f}, {0.287f, 0.462f}, {0.222f, 0.558f},
                              {0.462f, 0.545f}, {0.553f, 0.545f}, {0.676f, 0.429f}, {0.759f, 0.375f},
                              {0.842f, 0.346f}, {0.706f, 0.574f}, {0.787f, 0.52f},  {0.871f, 0.485f}};
  for (const auto& c : centres) {
    EXPECT_EQ(at(int(c[0] * 900), int(c[1] * 506))[3], 255) << c[0] << ", " << c[1];
  }
  SDL_DestroySurface(s);
}

// One player's map card alone in the host window, `width` wide.
struct MapCard : pagetest::PageHost {
  int player = 0;
  float width = 640.0f;
  explicit MapCard(int p = 0) : PageHost(&UI::Pages::drawHomePanel, ImVec2(900, 640)), player(p) {
    h.ui.currentPanel = AppUI::Controls;
    drawPage = [this] { UI::Controls::drawControllerMapCard(h.ui, player, width); };
  }
  // The hotspot of table row `row` (0 Up ... 11 C) in the last frame.
  const ImGuiTestItemRecord* hotspot(int row) const { return item("hotspot", size_t(row)); }
  bool drewText(const char* text) const { return !drawnAs(text).empty(); }
  AppUI::Action clickHotspot(int row) {
    auto all = click("hotspot", size_t(row));
    return all.empty() ? AppUI::Action() : all.front();
  }
};

// The card's colour of a status segment label: drawn in the status colour
// only for the current status.
ImU32 drawnColour(const MapCard& card, const char* text) {
  const auto found = card.drawnAs(UI::tr(text));
  if (found.empty()) return 0;
  for (ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
    for (const ImDrawVert& v : list->VtxBuffer) {
      if (found.front().rect.Contains(v.pos)) return v.col;
    }
  }
  return 0;
}

AppUI::ConnectedPad pad(uint32_t id, int32_t port, std::string name = "Test Pad") {
  AppUI::ConnectedPad p;
  p.instanceId = id;
  p.name = std::move(name);
  p.port = port;
  return p;
}

TEST(ControllerMapCard, ArtworkIsPreparedOnceAndReleasedAtShutdown) {
  MapCard card;
  const int before = card.h.textures.creates;
  card.frame();
  ASSERT_NE(card.h.ui.controls.controllerTexture, nullptr);
  EXPECT_TRUE(card.h.ui.controls.controllerArtworkTried);
  EXPECT_EQ(card.h.ui.controls.controllerTextureSize, (std::array<int32_t, 2>{900, 506}));
  EXPECT_EQ(card.h.textures.creates, before + 1);
  // The matte ran: the top-left pixel is see-through, the pad is not.
  ImTextureData* t = card.h.ui.controls.controllerTexture;
  EXPECT_EQ(static_cast<const uint8_t*>(t->GetPixelsAt(0, 0))[3], 0);
  EXPECT_EQ(static_cast<const uint8_t*>(t->GetPixelsAt(450, 200))[3], 255);
  for (int i = 0; i < 3; ++i) card.frame();
  EXPECT_EQ(card.h.textures.creates, before + 1);
  EXPECT_TRUE(card.drawnAs("TESMIR").empty());

  card.h.ui.shutdown();
  EXPECT_EQ(card.h.ui.controls.controllerTexture, nullptr);
  EXPECT_EQ(card.h.ui.controls.controllerTextureSize, (std::array<int32_t, 2>{0, 0}));
  EXPECT_TRUE(card.h.ui.controls.controllerArtworkTried);
}

TEST(ControllerMapCard, ReleasedTextureIsDestroyedAndNeverLoadedAgain) {
  MapCard card;
  card.frame();
  ASSERT_NE(card.h.ui.controls.controllerTexture, nullptr);
  const int creates = card.h.textures.creates, destroys = card.h.textures.destroys;
  card.h.ui.releaseControllerTexture();
  for (int i = 0; i < 4; ++i) card.frame();
  EXPECT_EQ(card.h.textures.destroys, destroys + 1);
  // Tried once: the pill stands in from now on.
  EXPECT_EQ(card.h.textures.creates, creates);
  EXPECT_FALSE(card.drawnAs("TESMIR").empty());
}

// Without the picture (as zudarodi-ui-shot --no-controller-art makes it):
// the pill with the brand word, and the hotspots still start captures.
TEST(ControllerMapCard, PillStandsInAndHotspotsStillCapture) {
  MapCard card;
  card.h.ui.controls.controllerArtworkTried = true;
  const int creates = card.h.textures.creates;
  card.frame();
  card.frame();  // the card takes its height from the frame before
  EXPECT_EQ(card.h.ui.controls.controllerTexture, nullptr);
  EXPECT_EQ(card.h.textures.creates, creates);
  const auto brand = card.drawnAs("TESMIR");
  ASSERT_EQ(brand.size(), 1u);
  // 0.66 times the font size.
  EXPECT_NEAR(brand[0].rect.GetHeight(), 0.66f * ImGui::GetFontSize(), 0.34f * ImGui::GetFontSize());
  EXPECT_EQ(card.count(AppUI::AssignPadToPort), 0);
  card.clickHotspot(9);  // A
  EXPECT_EQ(card.h.ui.controls.bindingCapture,
            (AppUI::BindingCaptureTarget{AppUI::BindingCaptureMode::PlayerKeyboard, 0, 4, 33}));
}

TEST(ControllerMapCard, HeaderNamesThePortDevice) {
  const struct {
    IoDeviceType device;
    const char* shown;
  } cases[] = {{IoDeviceType(0), "6-button pad"},
               {IoDeviceType(1), "Mouse"},
               {IoDeviceType(2), "Menacer"},
               {IoDeviceType(3), "Justifier"},
               {IoDeviceType(9), "Unknown"}};
  MapCard card(1);
  for (const auto& c : cases) {
    card.h.ui.inputCopies.portDevices = {IoDeviceType::Gamepad, c.device};
    card.frame();
    EXPECT_TRUE(card.logged("PLAYER 2 BUTTON MAP")) << c.shown;
    EXPECT_TRUE(card.logged(c.shown)) << c.shown;
  }
}

TEST(ControllerMapCard, NoRoomForTheArtworkStillDrawsTheStatusRow) {
  MapCard card;
  card.width = 1.0f;  // narrower than the card's padding
  const int creates = card.h.textures.creates;
  card.frame();
  EXPECT_EQ(card.hotspot(0), nullptr);
  EXPECT_TRUE(card.drawnAs("TESMIR").empty());
  EXPECT_EQ(card.h.textures.creates, creates);
  EXPECT_TRUE(card.drewText("No pad"));
  EXPECT_TRUE(card.logged("Device:"));
}

TEST(ControllerMapCard, PadStatusAndAssignPadCandidate) {
  const uint32_t warning = UITheme::semanticColor(UITheme::SemanticColor::Warning);
  const uint32_t success = UITheme::semanticColor(UITheme::SemanticColor::Success);
  const uint32_t danger = UITheme::semanticColor(UITheme::SemanticColor::Danger);
  input::InputBindings bindings;
  bindings.loadDefaults();
  MapCard card;
  card.h.ui.inputBindings = &bindings;

  // A pad only on port 2: Player 1 has none and is offered that pad.
  card.h.ui.inputCopies.connectedControllers = {pad(7, 1, "")};
  card.frame();
  card.frame();  // the card takes its height from the frame before
  EXPECT_EQ(drawnColour(card, "No pad"), warning);
  EXPECT_TRUE(card.logged("Controller 7"));
  auto acts = card.click("Assign Pad###Assign Pad");
  ASSERT_EQ(pagetest::countType(acts, AppUI::AssignPadToPort), 1);
  const auto it = std::find_if(acts.begin(), acts.end(),
                               [](const AppUI::Action& a) { return a.type == AppUI::AssignPadToPort; });
  EXPECT_EQ(it->value, 7);
  EXPECT_EQ(it->value2, 0);

  // An unassigned pad comes before one on the other port; a pad on this
  // port means Connected and no button.
  card.h.ui.inputCopies.connectedControllers = {pad(7, 1, "Far"), pad(8, -1, "Free")};
  card.frame();
  EXPECT_TRUE(card.logged("Free"));
  EXPECT_FALSE(card.logged("Far"));
  card.h.ui.inputCopies.connectedControllers = {pad(8, -1, "Free"), pad(7, 0, "Mine")};
  card.frame();
  EXPECT_EQ(drawnColour(card, "Connected"), success);
  EXPECT_EQ(card.item("Assign Pad###Assign Pad"), nullptr);
  card.h.ui.inputCopies.connectedControllers = {pad(7, 0, "Mine"), pad(8, -1, "Free")};
  card.frame();
  EXPECT_EQ(card.item("Assign Pad###Assign Pad"), nullptr);

  // A remembered route for port 1 and nothing connected: Missing, no
  // button; another pad connected: No pad, and that pad is offered.
  bindings.setControllerRoute("guid-1", "Old Pad", 0);
  card.h.ui.inputCopies.connectedControllers.clear();
  card.frame();
  EXPECT_EQ(drawnColour(card, "Missing"), danger);
  EXPECT_NE(drawnColour(card, "No pad"), warning);
  EXPECT_EQ(card.item("Assign Pad###Assign Pad"), nullptr);
  card.h.ui.inputCopies.connectedControllers = {pad(9, -1, "Other Pad")};
  card.frame();
  EXPECT_EQ(drawnColour(card, "No pad"), warning);
  EXPECT_NE(drawnColour(card, "Missing"), danger);
  EXPECT_NE(card.item("Assign Pad###Assign Pad"), nullptr);
  EXPECT_TRUE(card.logged("Other Pad"));
}

TEST(ControllerMapCard, HotspotCaptureModeFollowsThePadOnThePort) {
  MapCard card(1);
  card.clickHotspot(9);  // A, no pad: keys only
  EXPECT_EQ(card.h.ui.controls.bindingCapture,
            (AppUI::BindingCaptureTarget{AppUI::BindingCaptureMode::PlayerKeyboard, 1, 4, 33}));
  card.h.ui.inputCopies.connectedControllers = {pad(3, 1)};
  card.clickHotspot(9);
  EXPECT_EQ(card.h.ui.controls.bindingCapture,
            (AppUI::BindingCaptureTarget{AppUI::BindingCaptureMode::PlayerAny, 1, 4, 33}));
  card.clickHotspot(0);  // Up, another cell: the capture moves there
  EXPECT_EQ(card.h.ui.controls.bindingCapture,
            (AppUI::BindingCaptureTarget{AppUI::BindingCaptureMode::PlayerAny, 1, 0, 33}));
}

// While its capture runs the hotspot is filled with the opaque warning
// colour (with a pad on the port no status segment uses that colour).
TEST(ControllerMapCard, ListeningHotspotIsDrawnInTheWarningColour) {
  MapCard card;
  card.h.ui.inputCopies.connectedControllers = {pad(3, 0)};
  ImVec4 w = PlayPages::colorVec(UITheme::SemanticColor::Warning);
  w.w = 1.0f;
  const ImU32 fill = ImGui::ColorConvertFloat4ToU32(w);
  auto filledVertices = [&] {
    int n = 0;
    for (ImDrawList* list : ImGui::GetDrawData()->CmdLists)
      for (const ImDrawVert& v : list->VtxBuffer) n += v.col == fill;
    return n;
  };
  card.frame();
  EXPECT_EQ(filledVertices(), 0);
  card.h.ui.controls.bindingCapture = {AppUI::BindingCaptureMode::PlayerAny, 0, 4, 33};
  card.frame();
  EXPECT_GT(filledVertices(), 31);  // the 32-point circle at least
  // Another player's capture or a hotkey capture highlights nothing here.
  card.h.ui.controls.bindingCapture = {AppUI::BindingCaptureMode::PlayerAny, 1, 4, 33};
  card.frame();
  EXPECT_EQ(filledVertices(), 0);
}

// Hotspots sit at the table's fractions of the fitted picture; on a narrow
// card Mode and Start move apart by the same amount instead of overlapping.
TEST(ControllerMapCard, ModeAndStartSpreadSymmetricallyWhenNarrow) {
  MapCard card;
  card.width = 900.0f;
  card.frame();
  const ImRect wideMode = card.hotspot(4)->rect, wideStart = card.hotspot(5)->rect;
  EXPECT_LT(wideMode.Max.x, wideStart.Min.x);
  const ImRect up = card.hotspot(0)->rect, down = card.hotspot(3)->rect;
  EXPECT_NEAR(up.GetCenter().x, down.GetCenter().x, 0.5f);
  // Up and Down are 0.193 of the picture's height apart; the picture keeps
  // its 900 x 506 aspect, so Right minus Left is 0.129 of its width.
  const float artH = (down.GetCenter().y - up.GetCenter().y) / 0.193f;
  const float artW = (card.hotspot(2)->rect.GetCenter().x - card.hotspot(1)->rect.GetCenter().x) / 0.129f;
  EXPECT_NEAR(artW / artH, 900.0f / 506.0f, 0.01f);

  card.width = 260.0f;
  card.frame();
  const ImRect mode = card.hotspot(4)->rect, start = card.hotspot(5)->rect;
  EXPECT_LE(mode.Max.x, start.Min.x);
  const float leftOfA = card.hotspot(1)->rect.GetCenter().x;
  const float rightOfA = card.hotspot(2)->rect.GetCenter().x;
  const float aw = (rightOfA - leftOfA) / 0.129f;
  const float artLeft = leftOfA - 0.158f * aw;
  // The two centres moved out by the same spread from 0.462 and 0.553.
  const float modeShift = 0.462f - (mode.GetCenter().x - artLeft) / aw;
  const float startShift = (start.GetCenter().x - artLeft) / aw - 0.553f;
  EXPECT_GT(modeShift, 0.01f);
  EXPECT_NEAR(modeShift, startShift, 0.002f);
}

}  // namespace
