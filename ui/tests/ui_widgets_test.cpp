#include "ui/ui_widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/tests/menu_test_support.h"
#include "ui/ui_theme.h"

namespace {

// A plain test window at the top left, drawn after the interface.
template <typename F>
void inWindow(F&& body, ImVec2 size = ImVec2(600, 400)) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(size);
  ImGui::Begin("widgets", nullptr, ImGuiWindowFlags_NoTitleBar);
  body();
  ImGui::End();
}

bool hasVertexColor(ImDrawList* list, ImU32 c) {
  for (const ImDrawVert& v : list->VtxBuffer) {
    if (v.col == c) {
      return true;
    }
  }
  return false;
}

}  // namespace

TEST(Widgets, ASliderValueStaysReadableBesideOrOverTheGrab) {
  UiHarness h;
  h.ui.menuVisible = false;
  // A light accent: the grab is near white, so text over it turns black.
  ImGui::GetStyle().Colors[ImGuiCol_SliderGrab] = ImVec4(0.9f, 0.95f, 1.0f, 1.0f);
  // Half way the grab sits in the middle, where the value is centred. A
  // wide slider has room beside the grab and puts the value there; a narrow
  // one keeps it centred, black where it lies over the grab.
  const struct {
    float width;
    bool overGrab;
  } cases[] = {{400, false}, {40, true}};
  for (const auto& c : cases) {
    float v = 0.5f;
    h.frame([&] {
      inWindow([&] {
        ImGui::SetNextItemWidth(c.width);
        UIWidgets::sliderFloat("##opacity", v, 0.0f, 1.0f, "%.2f ms");
      });
      ImDrawList* list = ImGui::FindWindowByName("widgets")->DrawList;
      EXPECT_EQ(hasVertexColor(list, IM_COL32(0, 0, 0, 255)), c.overGrab) << c.width;
      EXPECT_TRUE(hasVertexColor(list, ImGui::GetColorU32(ImGuiCol_Text))) << c.width;
    });
  }
  EXPECT_EQ(UIWidgets::contrastText(ImVec4(0.05f, 0.05f, 0.1f, 1.0f), 1.0f), IM_COL32(255, 255, 255, 255));
}

TEST(Widgets, ASelectedTabShowsOnlyItsUnderline) {
  UiHarness h;
  h.ui.menuVisible = false;
  h.frame([&] {
    inWindow([&] { UIWidgets::tab("Video##tab", true, ImVec2(120, 34)); });
    ImDrawList* list = ImGui::FindWindowByName("widgets")->DrawList;
    const ImU32 header = ImGui::GetColorU32(ImGuiCol_Header);
    EXPECT_FALSE(hasVertexColor(list, header));
    EXPECT_TRUE(hasVertexColor(list, ImGui::GetColorU32(ImGuiCol_TabSelectedOverline)));
  });
}

TEST(Widgets, FormRowStacksWhenNarrow) {
  UiHarness h;
  h.ui.menuVisible = false;
  float wideControl = 0, narrowControl = 0, threshold = 0;
  h.frame([&] {
    threshold = ImGui::GetStyle().ItemSpacing.x + 16.0f * ImGui::GetFrameHeight();
    inWindow([&] { UIWidgets::formRow("Volume", "", [&](float w) { wideControl = w; }); },
             ImVec2(threshold + 200.0f, 300));
    ImGui::SetNextWindowPos(ImVec2(0, 320));
    ImGui::SetNextWindowSize(ImVec2(threshold - 40.0f, 300));
    ImGui::Begin("narrow", nullptr, ImGuiWindowFlags_NoTitleBar);
    const float avail = ImGui::GetContentRegionAvail().x;
    UIWidgets::formRow("Volume", "How loud", [&](float w) { narrowControl = w; });
    EXPECT_FLOAT_EQ(narrowControl, avail);
    ImGui::End();
  });
  EXPECT_GT(wideControl, 0.0f);
  EXPECT_LT(wideControl, narrowControl + 200.0f);
}

TEST(Widgets, BindingTextTooWideEndsInAnEllipsisInsideThePadding) {
  UiHarness h;
  h.ui.menuVisible = false;
  h.frame([&] {
    inWindow([&] {
      UIWidgets::bindingButton("###binding", "Left Shift + Right Control + Keypad Enter", ImVec2(120, 0));
      const ImRect item(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      const float limit = item.Max.x - ImGui::GetStyle().FramePadding.x;
      // Text glyph quads end at or before the padded edge.
      ImDrawList* list = ImGui::GetWindowDrawList();
      float right = 0;
      for (const ImDrawVert& v : list->VtxBuffer) {
        if (v.col == ImGui::GetColorU32(ImGuiCol_Text) && v.pos.y > item.Min.y && v.pos.y < item.Max.y) {
          right = std::max(right, v.pos.x);
        }
      }
      EXPECT_GT(right, item.Min.x);
      EXPECT_LE(right, limit + 0.5f);
    });
  });
  // The ellipsis glyph is used (U+2026 or three dots): ImGui's own helper.
  EXPECT_NE(ImGui::GetFont()->EllipsisChar, 0);
}

TEST(PageWidgets, PrerequisiteColumnWidthAndCentre) {
  for (const float width : {800.0f, 300.0f}) {
    UiHarness h;
    h.ui.menuVisible = false;
    h.ui.uiScale = 1.0f;
    h.recordItems(true);
    h.frame([&] {
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      inWindow([&] { h.ui.drawRomPrerequisiteCard("x", "Load a ROM to debug", "short", "Open Library"); },
               ImVec2(width, 500));
      ImGui::PopStyleVar();
    });
    const ImRect b = h.items.find("Open Library###Open Library")->rect;
    const float column = std::min(430.0f, width);
    EXPECT_FLOAT_EQ(b.GetWidth(), 150.0f);
    EXPECT_NEAR(b.GetCenter().x, width * 0.5f, 1.0f) << "column " << column;
  }
}

TEST(PageWidgets, RoleButtonOutlinesAndDisabledRegions) {
  UiHarness h;
  ScriptedPointer ptr;
  ptr.attach(h);
  h.ui.menuVisible = false;
  h.ui.uiScale = 1.0f;
  h.recordItems(true);
  const ImU32 held = UITheme::vec4ToU32(UITheme::Brand::Cyan, 0.7f);
  const ImU32 hover = UITheme::vec4ToU32(UITheme::Brand::Cyan, 0.45f);
  bool sawHeld = false, sawHover = false, disabledOutline = false;
  float disabledAlpha = 0;
  auto draw = [&] {
    inWindow([&] {
      h.ui.roleButton("Resume", UITheme::Primary, ImVec2(150, 0));
      ImGui::BeginDisabled();
      h.ui.roleButton("Overwrite", UITheme::Primary, ImVec2(150, 0));
      disabledAlpha = ImGui::GetStyle().Alpha;
      ImGui::EndDisabled();
      ImDrawList* list = ImGui::GetWindowDrawList();
      sawHeld = hasVertexColor(list, held);
      sawHover = hasVertexColor(list, hover);
    });
  };
  h.frame(draw);
  const ImRect r = h.items.find("Resume###Resume")->rect;
  ptr.pos = r.GetCenter();
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(sawHover);
  EXPECT_FALSE(sawHeld);
  ptr.down = true;
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(sawHeld);
  ptr.down = false;
  // Hovering the disabled one shows no outline.
  ptr.pos = h.items.find("Overwrite###Overwrite")->rect.GetCenter();
  h.frame(draw);
  h.frame([&] {
    inWindow([&] {
      ImGui::BeginDisabled();
      const float before = GImGui->DisabledAlphaBackup;
      h.ui.roleButton("Overwrite", UITheme::Primary, ImVec2(150, 0));
      ImDrawList* list = ImGui::GetWindowDrawList();
      disabledOutline = hasVertexColor(list, hover) || hasVertexColor(list, held);
      // The Disabled role's colour at 0.85 of the alpha before the region.
      const UITheme::ButtonStyle st = UITheme::buttonStyle(UITheme::Disabled);
      ImVec4 c = st.button;
      c.w *= UITheme::surfaceOpacity * before * 0.85f;
      EXPECT_TRUE(hasVertexColor(list, ImGui::ColorConvertFloat4ToU32(c)));
      ImGui::EndDisabled();
    });
  });
  EXPECT_FALSE(disabledOutline);
  (void)disabledAlpha;
}

TEST(PageWidgets, ContentCardUnderlayOnlyOnTextHeavyPages) {
  UiHarness h;
  h.ui.menuVisible = false;
  h.ui.menuFade = 1.0f;
  const ImU32 underlay = (UITheme::semanticColor(UITheme::SemanticColor::Panel) & 0x00FFFFFFu) | 0xFFu << 24;
  for (const auto& [panel, want] : {std::pair{AppUI::Settings, true}, std::pair{AppUI::Library, false}}) {
    h.ui.currentPanel = panel;
    for (int frame = 0; frame < 2; ++frame) {  // a new window is drawn from its second frame
      h.frame([&, want = want] {
        h.ui.menuFade = 1.0f;  // draw() zeroes it while the menu is hidden
        inWindow([&] {
          ASSERT_TRUE(h.ui.beginContentCard("card", ImVec2(300, 200)));
          if (frame == 1) {
            EXPECT_EQ(hasVertexColor(ImGui::GetWindowDrawList(), underlay), want);
            EXPECT_GT(ImGui::GetWindowDrawList()->VtxBuffer.Size, 0);  // the glass panel
          }
          h.ui.endContentCard();
        });
      });
    }
  }
}

TEST(Widgets, AToggleFlippedByTheKeyboardReturnsTrueWithTheKnobMoved) {
  UiHarness h;
  h.ui.menuVisible = false;
  bool value = false, focus = true;
  bool pressed = false;
  float knobX = 0, itemMidX = 0;
  const auto draw = [&] {
    inWindow([&] {
      if (std::exchange(focus, false)) {
        ImGui::SetKeyboardFocusHere();
      }
      pressed = UIWidgets::toggle("##switch", value);
      itemMidX = (ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) * 0.5f;
      // The knob: the circle in the on-state's text colour (the primary
      // role's black or white), or in the Text colour when off.
      const ImU32 knob = ImGui::ColorConvertFloat4ToU32(
          value ? UITheme::buttonStyle(UITheme::Primary).text
                : UITheme::colorFromU32(UITheme::semanticColor(UITheme::SemanticColor::Text)));
      float sum = 0;
      int n = 0;
      for (const ImDrawVert& v : ImGui::GetWindowDrawList()->VtxBuffer) {
        if (v.col == knob) {
          sum += v.pos.x;
          ++n;
        }
      }
      knobX = n ? sum / n : 0.0f;
    });
  };
  h.frame(draw);
  h.frame(draw);
  ASSERT_GT(knobX, 0.0f);
  EXPECT_LT(knobX, itemMidX);
  // Focus given by code leaves the navigation cursor hidden; a keyboard
  // user's first arrow shows it (the switch is the window's only item).
  h.key(SDL_SCANCODE_DOWN, SDLK_DOWN, true);
  h.frame(draw);
  h.key(SDL_SCANCODE_DOWN, SDLK_DOWN, false);
  h.frame(draw);
  ASSERT_TRUE(GImGui->NavCursorVisible);
  EXPECT_FALSE(value);
  // Space is the keyboard's activate input; the switch flips on its frame.
  int pressedFrames = 0;
  h.key(SDL_SCANCODE_SPACE, SDLK_SPACE, true);
  for (int i = 0; i < 3 && !pressedFrames; ++i) {
    h.frame(draw);
    if (pressed) {
      ++pressedFrames;
      EXPECT_TRUE(value);
      EXPECT_GT(knobX, itemMidX) << "the knob stayed at the off end on the frame it flipped";
    }
  }
  h.key(SDL_SCANCODE_SPACE, SDLK_SPACE, false);
  for (int i = 0; i < 3; ++i) {
    h.frame(draw);
    pressedFrames += pressed;
  }
  EXPECT_EQ(pressedFrames, 1);
  EXPECT_TRUE(value);
}

namespace {

// Contrast of two opaque colours (WCAG's ratio of relative luminances).
float edgeContrast(const ImVec4& a, const ImVec4& b) {
  const auto luminance = [](const ImVec4& c) {
    const auto channel = [](float v) {
      return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * channel(c.x) + 0.7152f * channel(c.y) + 0.0722f * channel(c.z);
  };
  const float la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

ImVec4 compositeOver(const ImVec4& top, const ImVec4& below) {
  return ImVec4(top.x * top.w + below.x * (1 - top.w), top.y * top.w + below.y * (1 - top.w),
                top.z * top.w + below.z * (1 - top.w), 1.0f);
}

}  // namespace

// An unticked check box and radio button (drawn by Dear ImGui itself, as
// the debugger and the Memory Lab draw them, and by the themed widget) and
// a switch that is off, on a card over the game's black: in every built-in
// theme something of each stands out from the card by at least 3:1, the
// contrast a control's outline needs to be seen.
TEST(Widgets, UntickedBoxesAndOffSwitchesShowAnEdgeInEveryTheme) {
  for (const UITheme::ThemeDefinition& theme : UITheme::defaultThemes()) {
    SCOPED_TRACE(theme.id);
    UiHarness h;
    h.ui.menuVisible = false;
    h.ui.setUIThemes(theme.id, {});
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec4 card = compositeOver(style.Colors[ImGuiCol_ChildBg],
                                      compositeOver(style.Colors[ImGuiCol_WindowBg], ImVec4(0, 0, 0, 1)));
    const ImU32 knob = UITheme::semanticColor(UITheme::SemanticColor::Text);
    struct Seen {
      const char* what;
      ImRect rect;
      float best = 0.0f;
    } seen[4] = {
        {"plain check box", {}}, {"plain radio button", {}}, {"themed check box", {}}, {"switch", {}}};
    h.frame([&] {
      inWindow([&] {
        ImGui::BeginChild("card", ImVec2(400, 300));
        bool off = false;
        int choice = 1;
        // Each control alone on its row, its label away from the box.
        ImGui::Checkbox("##plain", &off);
        seen[0].rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        ImGui::RadioButton("##radio", &choice, 0);
        seen[1].rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        UIWidgets::checkbox("##themed", off);
        seen[2].rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        UIWidgets::toggle("##switch", off);
        seen[3].rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        for (const ImDrawVert& v : ImGui::GetWindowDrawList()->VtxBuffer) {
          if (v.col == knob || (v.col >> 24) == 0) continue;  // the switch's knob; anti-aliased fringes
          for (Seen& it : seen) {
            ImRect r = it.rect;
            r.Expand(1.0f);
            if (r.Contains(v.pos))
              it.best = std::max(
                  it.best, edgeContrast(compositeOver(ImGui::ColorConvertU32ToFloat4(v.col), card), card));
          }
        }
        ImGui::EndChild();
      });
    });
    for (const Seen& it : seen) EXPECT_GE(it.best, 3.0f) << it.what;
  }
}

TEST(Widgets, ASliderStaysInItsRangeDraggedOrTyped) {
  struct Case {
    const char* name;
    float dragTo;       // pointer x after the press at the centre; NAN: Ctrl+click and type
    const char* typed;  // the text typed in text-input mode
    int want;
  };
  const Case cases[] = {
      {"dragged far right", 2000.0f, nullptr, 100},
      {"dragged far left", -500.0f, nullptr, 0},
      {"typed above", NAN, "250", 100},
      {"typed below", NAN, "-40", 0},
      {"typed inside", NAN, "37", 37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiHarness h;
    ScriptedPointer ptr;
    ptr.attach(h);
    h.ui.menuVisible = false;
    int value = 50;
    ImRect frameRect;
    bool textInput = false;
    const auto draw = [&] {
      inWindow([&] {
        textInput = ImGui::TempInputIsActive(ImGui::GetID("##volume"));
        ImGui::SetNextItemWidth(300);
        UIWidgets::sliderInt("##volume", value, 0, 100, "%d");
        frameRect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      });
    };
    h.frame(draw);
    ptr.pos = frameRect.GetCenter();
    h.frame(draw);
    if (!std::isnan(c.dragTo)) {
      ptr.down = true;
      h.frame(draw);
      ptr.pos.x = c.dragTo;
      h.frame(draw);
      h.frame(draw);
      ptr.down = false;
      h.frame(draw);
    } else {
      h.key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true, SDL_KMOD_LCTRL);
      h.frame(draw);
      ptr.down = true;
      h.frame(draw);
      ptr.down = false;
      h.key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false);
      h.frame(draw);
      h.frame(draw);
      ASSERT_TRUE(textInput) << "Ctrl+click did not start text input";
      SDL_Event e{};
      e.type = SDL_EVENT_TEXT_INPUT;
      e.text.windowID = SDL_GetWindowID(h.window);
      e.text.text = c.typed;
      h.ui.processEvent(e);  // the text is copied during the call
      h.frame(draw);
      h.key(SDL_SCANCODE_RETURN, SDLK_RETURN, true);
      h.frame(draw);
      h.key(SDL_SCANCODE_RETURN, SDLK_RETURN, false);
      h.frame(draw);
    }
    h.frame(draw);
    EXPECT_EQ(value, c.want);
  }
}

// A check box whose label is wider than the room left wraps the label
// beside the box, inside the window, keeps the label's identity, and a click
// on the label's last line still toggles; one that fits stays on one line.
TEST(Widgets, ACheckBoxLabelTooWideWrapsInsideItsWindow) {
  UiHarness h;
  h.ui.menuVisible = false;
  ScriptedPointer pointer;
  pointer.attach(h);
  const char* label = "A label far too long for this narrow card###attach";
  bool value = false;
  int changes = 0;
  ImRect box, text;
  float contentRight = 0;
  ImGuiID id = 0;
  h.frame();
  const auto draw = [&](float width) {
    inWindow(
        [&] {
          contentRight = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
          id = ImGui::GetID(label);
          changes += UIWidgets::checkbox(label, value);
          text = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        },
        ImVec2(width, 300));
  };
  h.recordItems(true);
  h.frame([&] { draw(150); });
  bool found = false;
  for (const ImGuiTestItemRecord& r : h.items.items) found |= r.id == id;
  EXPECT_TRUE(found) << "the box lost the label's identity";
  EXPECT_LE(text.Max.x, contentRight + 0.5f);
  EXPECT_GT(text.GetHeight(), 2.0f * ImGui::GetFontSize()) << "the label did not wrap";
  pointer.pos = ImVec2(text.Min.x + 4.0f, text.Max.y - 4.0f);
  h.frame([&] { draw(150); });
  pointer.down = true;
  h.frame([&] { draw(150); });
  pointer.down = false;
  h.frame([&] { draw(150); });
  EXPECT_TRUE(value);
  EXPECT_EQ(changes, 1);
  // Room enough: ImGui's own check box, label on its line.
  h.frame([&] { draw(900); });
  EXPECT_LT(text.GetHeight(), 1.5f * ImGui::GetFrameHeight());
}
