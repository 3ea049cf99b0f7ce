// The Controls page's Pointer & Light Gun and Input Behavior sections: the
// advice lines, the Actions each control pushes and when, and the
// behaviour cards' columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/pages/controls_page.h"
#include "ui/pages/play_pages.h"
#include "ui/pages/tests/settings_fixture.h"

using settingstest::SettingsHost;

namespace {

const char* const kNoPad =
    "No port is set to 3/6-button pad. Most titles expect a controller on at least one port.";
const char* const kBothPointer = "Both ports use pointer hardware. Most titles expect a gamepad on Port 1.";
const char* const kMouse = "Mega Mouse: use only for titles that expect mouse input on the selected port.";
const char* const kGun = "Most light gun titles expect the gun on Port 2 with a controller on Port 1.";
const char* const kGunOnPort1 = "Port 1 light gun is an advanced override; Port 2 is the usual assignment.";
const char* const kPads =
    "Use 3/6-button pad for most games. Select Mega Mouse, Menacer, or Justifier only when a title expects "
    "that "
    "hardware.";

struct Pointer : SettingsHost {
  Pointer() : SettingsHost(ImVec2(900, 1000), [this] { UI::Controls::drawPointerSection(h.ui); }) {
    h.ui.currentPanel = AppUI::Controls;
    card = "PointerLightGunCard";
  }
  int count(int type) const {
    return int(
        std::count_if(acts.begin(), acts.end(), [type](const AppUI::Action& a) { return a.type == type; }));
  }
  // Press on the slider, move to x, release: every Action of the frames.
  std::vector<AppUI::Action> drag(const char* id, float x) {
    const ImGuiTestItemRecord* r = control(id);
    EXPECT_NE(r, nullptr) << id;
    if (!r) return {};
    std::vector<AppUI::Action> all;
    ptr.pos = r->rect.GetCenter();
    frame();
    ptr.down = true;
    frame();
    all.insert(all.end(), acts.begin(), acts.end());
    ptr.pos.x = x;
    frame();
    all.insert(all.end(), acts.begin(), acts.end());
    ptr.down = false;
    frame();
    all.insert(all.end(), acts.begin(), acts.end());
    return all;
  }
};

// The advice lines in the order drawn, and the warning colour's use.
TEST(PointerSection, AdviceFollowsThePortDevices) {
  const struct {
    IoDeviceType p1, p2;
    std::vector<const char*> lines;
    bool warned;
    const char* surface;
  } cases[] = {
      {IoDeviceType::Gamepad, IoDeviceType::Gamepad, {kPads}, false, "controls-pointer-gamepad"},
      {IoDeviceType::Menacer, IoDeviceType::Gamepad, {kGun, kGunOnPort1}, false, "controls-pointer-lightgun"},
      {IoDeviceType::Gamepad, IoDeviceType::Justifier, {kGun}, false, "controls-pointer-lightgun"},
      {IoDeviceType::Mouse, IoDeviceType::Mouse, {kNoPad, kBothPointer, kMouse}, true, nullptr},
      {IoDeviceType::Menacer,
       IoDeviceType::Justifier,
       {kNoPad, kBothPointer, kGun},
       true,
       "controls-pointer-lightgun"},
  };
  const char* const all[] = {kNoPad, kBothPointer, kMouse, kGun, kGunOnPort1, kPads};
  Pointer page;
  page.h.ui.guiTour.active = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.p1)) + "/" + std::to_string(int(c.p2)));
    page.h.ui.inputCopies.portDevices = {c.p1, c.p2};
    page.frame();
    size_t at = 0;
    for (const char* line : c.lines) {
      const size_t found = page.log.find(line, at);
      EXPECT_NE(found, std::string::npos) << line;
      at = found == std::string::npos ? at : found;
    }
    for (const char* line : all) {
      if (std::find(c.lines.begin(), c.lines.end(), line) == c.lines.end()) {
        EXPECT_FALSE(page.logged(line)) << line;
      }
    }
    // The warnings are the only text in the warning colour on this card.
    const ImU32 warning = UITheme::semanticColor(UITheme::SemanticColor::Warning);
    bool warnedColour = false;
    for (const ImDrawVert& v : windowNamed("PointerLightGunCard")->DrawList->VtxBuffer)
      warnedColour |= v.col == warning;
    EXPECT_EQ(warnedColour, c.warned);
    EXPECT_EQ(page.surface("controls-pointer-gamepad"),
              c.p1 == IoDeviceType::Gamepad && c.p2 == IoDeviceType::Gamepad);
    if (c.surface) {
      EXPECT_TRUE(page.surface(c.surface));
    }
  }
}

TEST(PointerSection, DeviceComboPushesOnlyAChange) {
  Pointer page;
  page.h.ui.inputCopies.portDevices = {IoDeviceType::Gamepad, IoDeviceType::Gamepad};
  page.frame();
  auto choose = [&](const char* combo, const char* label) {
    page.clickAt(page.control(combo)->rect.GetCenter());
    page.frame();  // the popup is placed once it has its size
    const ImGuiTestItemRecord* it = page.h.items.find(label);
    EXPECT_NE(it, nullptr) << label;
    return it ? page.clickAt(it->rect.GetCenter()) : std::vector<AppUI::Action>{};
  };
  auto acts = choose("##port2_device", "Menacer");
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].type, AppUI::SetPortDevice);
  EXPECT_EQ(acts[0].value, 1);
  EXPECT_EQ(acts[0].value2, 2);
  EXPECT_TRUE(choose("##port1_device", "3/6-button pad###3/6-button pad").empty());
  // An unknown device shows "Unknown"; any listed one replaces it.
  page.h.ui.inputCopies.portDevices[0] = IoDeviceType(7);
  page.frame();
  acts = choose("##port1_device", "3/6-button pad###3/6-button pad");
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].value, 0);
  EXPECT_EQ(acts[0].value2, 0);
}

TEST(PointerSection, SlidersClampWhatTheyPush) {
  Pointer page;
  page.h.ui.inputCopies.lightgunOffsetX = 5;
  page.h.ui.inputCopies.lightgunOffsetY = -17;
  page.frame();
  // X dragged far right: each frame's Action 88 carries both offsets, the
  // last one X at its limit and Y as it was.
  auto acts = page.drag("##lightgun_offset_x", 5000.0f);
  ASSERT_FALSE(acts.empty());
  for (const AppUI::Action& a : acts) {
    EXPECT_EQ(a.type, AppUI::SetLightgunOffset);
    EXPECT_EQ(a.value2, -17);
  }
  EXPECT_EQ(acts.back().value, 200);
  acts = page.drag("##lightgun_offset_y", -5000.0f);
  ASSERT_FALSE(acts.empty());
  EXPECT_EQ(acts.back().value, 5);  // the copy is the shell's until it answers
  EXPECT_EQ(acts.back().value2, -200);

  acts = page.drag("##mouse_sensitivity", 5000.0f);
  ASSERT_FALSE(acts.empty());
  EXPECT_EQ(acts.back().type, AppUI::SetPointerSensitivity);
  EXPECT_EQ(acts.back().floatValue, 4.0f);
  acts = page.drag("##mouse_sensitivity", -5000.0f);
  ASSERT_FALSE(acts.empty());
  EXPECT_EQ(acts.back().floatValue, 0.25f);
}

TEST(PointerSection, SwitchesPushTheirNewValue) {
  Pointer page;
  page.h.ui.overlay.showLightgunCursor = true;
  page.h.ui.overlay.pointerInputEnabled = false;
  page.frame();
  auto acts = page.clickAt(page.h.items.find("##show_lightgun_crosshair")->rect.GetCenter());
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].type, AppUI::SetCrosshair);
  EXPECT_FALSE(acts[0].flag);
  EXPECT_TRUE(page.h.ui.overlay.showLightgunCursor);  // the shell's copy until it answers
  acts = page.clickAt(page.h.items.find("##pointer_input")->rect.GetCenter());
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].type, AppUI::SetPointerInput);
  EXPECT_TRUE(acts[0].flag);
}

struct Behavior : SettingsHost {
  explicit Behavior(float width)
      : SettingsHost(ImVec2(width, 900), [this] { UI::Controls::drawInputBehaviorSection(h.ui); }) {
    h.ui.currentPanel = AppUI::Controls;
  }
  ImRect toggle(const char* id) const {
    const ImGuiTestItemRecord* r = h.items.find(id);
    EXPECT_NE(r, nullptr) << id;
    return r ? r->rect : ImRect();
  }
};

TEST(InputBehavior, TwoColumnsFrom560Points) {
  // The host window has no padding: the section's width is the host's.
  for (const float less : {0.0f, 1.0f}) {
    SCOPED_TRACE(less);
    Behavior page(900);
    const float s = page.s();
    const float width = 560.0f * s - less;
    page.size.x = width;
    page.card = "BehaviorAutoFireRate";
    page.frame();
    page.frame();  // the cards take their heights from the frame before
    const ImRect hold = page.toggle("BehaviorHoldToToggle"), fire = page.toggle("BehaviorAutoFire");
    const ImRect slow = page.toggle("BehaviorSlowMotion"), hide = page.toggle("BehaviorHideCursor");
    const bool two = less == 0.0f;
    // Two by two: hold-to-toggle beside slow motion, the rate beside the
    // auto-fire switch it tunes; the cursor card last, across the width.
    const ImGuiTestItemRecord* rate = page.control("##auto_fire_rate");
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(hold.Min.y == slow.Min.y, two);
    EXPECT_EQ(slow.Min.x > hold.Max.x, two);
    EXPECT_GT(fire.Min.y, std::max(hold.Max.y, slow.Max.y));
    EXPECT_EQ(rate->rect.Min.x > fire.Max.x, two);
    EXPECT_GT(hide.Min.y, std::max(fire.Max.y, rate->rect.Max.y));
    // Every card is (W - 16s) / 2 or W wide, the last one W, and 16s below
    // the one above.
    const ImGuiWindow* first = windowNamed("BehaviorHoldToToggle");
    const ImGuiWindow* third = windowNamed("BehaviorAutoFire_");
    const ImGuiWindow* last = windowNamed("BehaviorHideCursor");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(third, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_FLOAT_EQ(first->Size.x, two ? (width - 16.0f * s) / 2.0f : width);
    EXPECT_FLOAT_EQ(third->Size.x, first->Size.x);
    EXPECT_FLOAT_EQ(last->Size.x, width);
    const ImGuiWindow* above = windowNamed(two ? "BehaviorHoldToToggle" : "BehaviorSlowMotion");
    ASSERT_NE(above, nullptr);
    EXPECT_FLOAT_EQ(third->Pos.y - (above->Pos.y + above->Size.y), 16.0f * s);
  }
}

TEST(InputBehavior, SwitchesWriteTheirCopyAndAlwaysPush) {
  Behavior page(900);
  page.h.ui.guiTour.active = true;
  page.h.ui.inputCopies.autoFire = false;
  page.h.ui.inputCopies.hideSystemCursor = false;
  page.card = "BehaviorAutoFireRate";
  page.frame();
  page.frame();  // the cards take their heights from the frame before
  EXPECT_TRUE(page.surface("controls-behavior"));
  EXPECT_TRUE(page.surface("controls-behavior-cursor-visible"));
  EXPECT_TRUE(page.control("##auto_fire_rate")->itemFlags & ImGuiItemFlags_Disabled);

  // Auto-fire on: Action 72, and the rate slider is enabled in that frame.
  page.ptr.pos = page.toggle("BehaviorAutoFire").GetCenter();
  page.frame();
  page.ptr.down = true;
  page.frame();
  page.ptr.down = false;
  page.frame();
  ASSERT_EQ(page.acts.size(), 1u);
  EXPECT_EQ(page.acts[0].type, AppUI::SetAutoFire);
  EXPECT_TRUE(page.acts[0].flag);
  EXPECT_TRUE(page.h.ui.inputCopies.autoFire);
  EXPECT_FALSE(page.control("##auto_fire_rate")->itemFlags & ImGuiItemFlags_Disabled);

  // Hide system cursor: 90 {true}; the cursor-visible surface goes from the
  // next frame on.
  auto acts = page.clickAt(page.toggle("BehaviorHideCursor").GetCenter());
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].type, AppUI::SetHideCursor);
  EXPECT_TRUE(acts[0].flag);
  page.frame();
  EXPECT_TRUE(page.surface("controls-behavior"));
  EXPECT_FALSE(page.surface("controls-behavior-cursor-visible"));

  // The rate slider pushes Action 73 with the new rate.
  const ImGuiTestItemRecord* rate = page.control("##auto_fire_rate");
  ASSERT_NE(rate, nullptr);
  page.ptr.pos = rate->rect.GetCenter();
  page.frame();
  page.ptr.down = true;
  page.frame();
  page.ptr.pos.x = rate->rect.Max.x + 400.0f;
  page.frame();
  ASSERT_FALSE(page.acts.empty());
  EXPECT_EQ(page.acts.back().type, AppUI::SetAutoFireRate);
  EXPECT_EQ(page.acts.back().value, 30);
  page.ptr.down = false;
  page.frame();
}

}  // namespace
