// Gamepads come from SDL3 virtual joysticks, so these run headless.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "input/sdl_input.h"

namespace input {
namespace {

// Stands in for the console: keeps each button's state and every call.
struct FakeConsole {
  struct Call {
    int port;
    int button;
    bool pressed;
  };
  std::array<std::array<bool, 12>, 2> held{};
  std::vector<Call> calls;

  void setButton(int port, int button, bool pressed) {
    calls.push_back({port, button, pressed});
    if ((port == 0 || port == 1) && button >= 0 && button < 12) held[port][button] = pressed;
  }
  bool releasedPort(int port) const {
    int released = 0;
    for (const Call& c : calls) released += c.port == port && !c.pressed;
    return released == 12;
  }
};

class ControllerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_Quit(); }

  void TearDown() override {
    closeAllGamepads();
    controllerRegistry = {};
    for (SDL_JoystickID id : attached_) SDL_DetachVirtualJoystick(id);
  }

  // A virtual gamepad; pads of one model (same name and ids) share a GUID.
  uint32_t plug(const char* name, Uint16 product = 0x0101) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.vendor_id = 0x1234;
    desc.product_id = product;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = 15;
    desc.name = name;
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    EXPECT_NE(id, 0u) << SDL_GetError();
    attached_.push_back(id);
    return id;
  }
  void unplug(uint32_t id) {
    std::erase(attached_, id);
    SDL_DetachVirtualJoystick(id);
  }

  // Connects a pad as the shell does and returns what was printed.
  static std::string open(uint32_t id) {
    ::testing::internal::CaptureStdout();
    openGamepad(id);
    return ::testing::internal::GetCapturedStdout();
  }
  static std::string close(uint32_t id) {
    ::testing::internal::CaptureStdout();
    closeGamepad(id);
    return ::testing::internal::GetCapturedStdout();
  }
  static int32_t portOf(uint32_t id) { return controllerRegistry.portOf(id); }
  static const ControllerIdentity& identityOf(uint32_t id) {
    for (const ConnectedController& c : controllerRegistry.connected) {
      if (c.instanceId == id) return c.identity;
    }
    static const ControllerIdentity none;
    return none;
  }

  std::vector<SDL_JoystickID> attached_;
  FakeConsole console_;
  PortMasks masks_{};
};

TEST_F(ControllerTest, FirstTwoPadsTakeThePortsAndAThirdIsIgnored) {
  const uint32_t a = plug("Pad A", 1), b = plug("Pad B", 2), c = plug("Pad C", 3);
  EXPECT_EQ(open(a), "Gamepad connected to port 1: Pad A\n");
  EXPECT_EQ(open(b), "Gamepad connected to port 2: Pad B\n");
  EXPECT_EQ(open(c), "");
  ASSERT_EQ(controllerRegistry.connected.size(), 2u);
  EXPECT_EQ(gamepadIDs, (std::array<uint32_t, 2>{a, b}));
  EXPECT_EQ(portOf(c), -1);
  EXPECT_EQ(identityOf(a).guid.size(), 32u);
  EXPECT_NE(identityOf(a).guid, identityOf(b).guid);
  EXPECT_TRUE(controllerRegistry.savedAssignments.empty());  // first-free choices are not remembered

  // The third stays ignored when a slot frees, until it is reported again.
  EXPECT_EQ(close(a), "Gamepad disconnected from port 1\n");
  EXPECT_EQ(close(a), "");  // no longer open: silent
  unplug(a);
  EXPECT_EQ(controllerRegistry.connected.size(), 1u);
  EXPECT_EQ(portOf(c), -1);
  EXPECT_EQ(open(c), "Gamepad connected to port 1: Pad C\n");
  EXPECT_EQ(gamepadIDs[0], c);

  // A repeated report for an open pad keeps its slot and port.
  EXPECT_EQ(open(c), "Gamepad connected to port 1: Pad C\n");
  EXPECT_EQ(controllerRegistry.connected.size(), 2u);
  EXPECT_EQ(gamepadIDs, (std::array<uint32_t, 2>{c, b}));
}

TEST_F(ControllerTest, ReassignmentReleasesBothPortsAndIsRememberedOnReplug) {
  const uint32_t a = plug("Pad A", 1), b = plug("Pad B", 2);
  open(a);
  open(b);
  masks_ = {0x0011, 0x0800};
  setControllerAssignedPort(console_, masks_, a, 1);  // A takes port 2 from B
  EXPECT_EQ(portOf(a), 1);
  EXPECT_EQ(portOf(b), -1);
  EXPECT_TRUE(console_.releasedPort(0));
  EXPECT_TRUE(console_.releasedPort(1));
  EXPECT_EQ(console_.calls.size(), 24u);
  EXPECT_EQ(masks_, (PortMasks{0, 0}));
  ASSERT_EQ(controllerRegistry.savedAssignments.size(), 2u);
  EXPECT_EQ(controllerRegistry.savedAssignments[0].port, -1);  // B, moved off first
  EXPECT_EQ(controllerRegistry.savedAssignments[1].port, 1);

  // Re-plugged, A returns to port 2 although port 1 is free as well; B, set
  // to unassigned, comes back unassigned.
  const std::string aName = identityOf(a).name;
  close(a);
  unplug(a);
  close(b);
  unplug(b);
  const uint32_t a2 = plug("Pad A", 1), b2 = plug("Pad B", 2);
  EXPECT_EQ(open(b2), "Gamepad connected to unassigned: Pad B\n");
  EXPECT_EQ(open(a2), "Gamepad connected to port 2: " + aName + "\n");

  // With its port taken meanwhile, a pad takes the first free port.
  close(a2);
  unplug(a2);
  setControllerAssignedPort(console_, masks_, b2, 1);
  const uint32_t a3 = plug("Pad A", 1);
  EXPECT_EQ(open(a3), "Gamepad connected to port 1: Pad A\n");
}

TEST_F(ControllerTest, MovesAreSilentNoOpsForUnknownPadsAndBadPorts) {
  const uint32_t a = plug("Pad A");
  open(a);
  setControllerAssignedPort(console_, masks_, a, 2);
  setControllerAssignedPort(console_, masks_, a, -2);
  setControllerAssignedPort(console_, masks_, a + 1000, 1);
  EXPECT_TRUE(console_.calls.empty());
  EXPECT_EQ(portOf(a), 0);
  EXPECT_TRUE(controllerRegistry.savedAssignments.empty());

  // Moving to the port it holds still releases that port; -1 unassigns.
  setControllerAssignedPort(console_, masks_, a, 0);
  EXPECT_TRUE(console_.releasedPort(0));
  console_.calls.clear();
  setControllerAssignedPort(console_, masks_, a, -1);
  EXPECT_TRUE(console_.releasedPort(0));
  EXPECT_FALSE(console_.releasedPort(1));
  EXPECT_EQ(portOf(a), -1);
}

TEST_F(ControllerTest, RoutesPlacePadsWhenTheyConnect) {
  const uint32_t a = plug("Pad A", 1), b = plug("Pad B", 2);
  open(a);
  open(b);
  InputBindings bindings;
  bindings.loadDefaults();

  // Routes that swap the two pads: pass 1 clears both, pass 2 places both.
  bindings.setControllerRoute(identityOf(a).guid, "Pad A", 1);
  bindings.setControllerRoute(identityOf(b).guid, "Pad B", 0);
  applyControllerRoutes(console_, masks_, bindings);
  EXPECT_EQ(portOf(a), 1);
  EXPECT_EQ(portOf(b), 0);

  // A pad routed to a port held by a pad without a route stays put.
  InputBindings onlyA;
  onlyA.setControllerRoute(identityOf(a).guid, "Pad A", 0);
  applyControllerRoutes(console_, masks_, onlyA);
  EXPECT_EQ(portOf(a), 1);
  EXPECT_EQ(portOf(b), 0);

  // A route of -1: the first connection takes a free port, the routes then
  // unassign it.
  close(a);
  unplug(a);
  controllerRegistry.savedAssignments.clear();
  const uint32_t a2 = plug("Pad A", 1);
  InputBindings unassigned;
  unassigned.setControllerRoute("", "Pad A", -1);
  EXPECT_EQ(open(a2), "Gamepad connected to port 2: Pad A\n");
  applyControllerRoutes(console_, masks_, unassigned);
  EXPECT_EQ(portOf(a2), -1);

  // The ports go back into the routes, keyed by GUID, for the save.
  InputBindings saved;
  saved.setControllerRoute("old-guid", "Old Pad", 1);
  controllerRegistry.writeControllerRoutes(saved);
  EXPECT_EQ(saved.controllerRouteForIdentity(identityOf(a2).guid, ""), -1);
  EXPECT_EQ(saved.controllerRouteForIdentity(identityOf(b).guid, ""), 0);
  EXPECT_EQ(saved.controllerRouteForIdentity("old-guid", ""), 1);
}

TEST(PortMask, WritesTwelveButtonsOfOnePort) {
  FakeConsole console;
  EXPECT_EQ(applyPortMaskToGenesis(console, 0, 0xFFFF), 0x0FFF);
  ASSERT_EQ(console.calls.size(), 12u);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(console.calls[i].port, 0);
    EXPECT_EQ(console.calls[i].button, i);
    EXPECT_TRUE(console.calls[i].pressed);
  }
  EXPECT_EQ(console.held[1], (std::array<bool, 12>{}));

  EXPECT_EQ(applyPortMaskToGenesis(console, 1, 0x8805), 0x0805);
  EXPECT_EQ(console.held[1], (std::array<bool, 12>{true, false, true, false, false, false, false, false,
                                                   false, false, false, true}));
  console.calls.clear();
  EXPECT_EQ(applyPortMaskToGenesis(console, 2, 0xFFFF), 0);
  EXPECT_EQ(applyPortMaskToGenesis(console, -1, 0xFFFF), 0);
  EXPECT_TRUE(console.calls.empty());
}

TEST(PortMask, TrackedButtonsMirrorTheConsole) {
  FakeConsole console;
  PortMasks masks{};
  setTrackedButton(console, masks, 1, 11, true);
  setTrackedButton(console, masks, 1, 4, true);
  setTrackedButton(console, masks, 1, 11, false);
  EXPECT_EQ(masks, (PortMasks{0, 0x0010}));
  EXPECT_TRUE(console.held[1][4]);
  EXPECT_FALSE(console.held[1][11]);
  setTrackedButton(console, masks, 1, 12, true);  // passed on, but no mask bit
  setTrackedButton(console, masks, 2, 0, true);   // not a port
  EXPECT_EQ(masks, (PortMasks{0, 0x0010}));
  EXPECT_EQ(console.calls.size(), 4u);

  releasePort(console, masks, 1);
  EXPECT_EQ(masks, (PortMasks{0, 0}));
  EXPECT_FALSE(console.held[1][4]);
}

TEST(AxisTracker, AHeldAxisPressesOnceAndReleasesItsEntries) {
  AxisInputTracker tracker;
  const ResolvedInput up{ResolvedInputKind::PlayerButton, 0, GenesisButton::Up, BindableAction::None};
  const ResolvedInput menu{ResolvedInputKind::Hotkey, -1, GenesisButton::None, BindableAction::OpenMenu};
  EXPECT_TRUE(tracker.setActive(7, SDL_GAMEPAD_AXIS_LEFTY, ControllerAxisDirection::Negative, up));
  EXPECT_FALSE(tracker.setActive(7, SDL_GAMEPAD_AXIS_LEFTY, ControllerAxisDirection::Negative, up));
  EXPECT_TRUE(tracker.setActive(8, SDL_GAMEPAD_AXIS_LEFTY, ControllerAxisDirection::Negative, up));
  EXPECT_FALSE(tracker.setActive(7, SDL_GAMEPAD_AXIS_LEFTX, ControllerAxisDirection::Negative, menu));
  EXPECT_FALSE(
      tracker.setActive(7, SDL_GAMEPAD_AXIS_LEFTX, ControllerAxisDirection::Negative, ResolvedInput{}));

  const auto released = tracker.setInactive(7, SDL_GAMEPAD_AXIS_LEFTY, ControllerAxisDirection::Negative);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].button, 0);
  EXPECT_EQ(tracker.active.size(), 1u);
  EXPECT_TRUE(tracker.setActive(7, SDL_GAMEPAD_AXIS_LEFTY, ControllerAxisDirection::Negative, up));
  tracker.removeInstance(7);
  ASSERT_EQ(tracker.active.size(), 1u);
  EXPECT_EQ(tracker.active[0].instanceId, 8u);
}

}  // namespace
}  // namespace input
