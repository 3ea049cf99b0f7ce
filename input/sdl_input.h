#pragma once
// Bindings of keys, gamepad buttons and gamepad axis directions to the two
// console pads and the application hotkeys, kept as the [bindings] section of
// config.ini; and the registry of open gamepads with their console ports.
// Main thread only.
#include <SDL3/SDL_gamepad.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace input {

enum class InputSourceKind : int32_t { None = 0, Key = 1, PadButton = 2, PadAxis = 3 };

// Negative is a stick pushed left or up, Positive right or down.
enum class ControllerAxisDirection : int32_t { Negative = 0, Positive = 1 };

// Bit i of a port mask is button i.
enum class GenesisButton : int32_t { Up, Down, Left, Right, A, B, C, Start, X, Y, Z, Mode, None };

// 0..11 are the pad buttons in GenesisButton order, 12..32 the hotkeys
// (hotkey index h is action h + 12).
enum class BindableAction : int32_t {
  PadUp,
  PadDown,
  PadLeft,
  PadRight,
  ButtonA,
  ButtonB,
  ButtonC,
  ButtonStart,
  ButtonX,
  ButtonY,
  ButtonZ,
  ButtonMode,
  OpenMenu,
  QuickMenu,
  QuickSave,
  QuickLoad,
  SaveStatePicker,
  ToggleFPS,
  ToggleFrameLimiter,
  Pause,
  Quit,
  FrameStep,
  SingleStep,
  Timeline,
  ToggleTurbo,
  NextSlot,
  PrevSlot,
  ToggleShaderCompare,
  CycleShaderDebug,
  DecreaseShaderDebug,
  IncreaseShaderDebug,
  CycleInputDevice,
  ToggleCheats,
  None,
};

inline constexpr int kPlayerCount = 2;
inline constexpr int kPadButtonCount = 12;
inline constexpr int kHotkeyCount = 21;
inline constexpr int kBindableActionCount = 33;
inline constexpr int kFirstHotkeyAction = 12;

// One physical input. Fields outside the source's kind are filler and never
// compared.
struct InputSource {
  InputSourceKind kind = InputSourceKind::None;
  int32_t key = 0;      // SDL keycode
  int32_t button = -1;  // SDL_GamepadButton
  int32_t axis = -1;    // SDL_GamepadAxis
  ControllerAxisDirection direction = ControllerAxisDirection::Positive;

  static constexpr InputSource none() { return {}; }
  static constexpr InputSource fromKey(int32_t keycode) {
    return {InputSourceKind::Key, keycode, -1, -1, ControllerAxisDirection::Positive};
  }
  static constexpr InputSource fromPadButton(int32_t padButton) {
    return {InputSourceKind::PadButton, 0, padButton, -1, ControllerAxisDirection::Positive};
  }
  static constexpr InputSource fromAxis(int32_t padAxis, ControllerAxisDirection dir) {
    return {InputSourceKind::PadAxis, 0, -1, padAxis, dir};
  }

  bool isNone() const { return kind == InputSourceKind::None; }
  bool operator==(const InputSource& other) const;
};

// One remembered port of a controller model. Its key is `identity` when that
// is non-empty, else `name`.
struct ControllerRoute {
  std::string identity;  // SDL GUID text
  std::string name;
  int32_t port = -1;  // -1 unassigned, 0 port 1, 1 port 2

  const std::string& key() const { return identity.empty() ? name : identity; }
};

enum class ResolvedInputKind : int32_t { None = 0, PlayerButton = 1, Hotkey = 2 };

struct ResolvedInput {
  ResolvedInputKind kind = ResolvedInputKind::None;
  int32_t player = -1;
  GenesisButton button = GenesisButton::None;
  BindableAction action = BindableAction::None;

  bool operator==(const ResolvedInput&) const = default;
};

enum class InputBindingConflictSeverity : int32_t { Warning = 0, Error = 1 };

struct InputBindingConflict {
  InputBindingConflictSeverity severity = InputBindingConflictSeverity::Error;
  InputSource source;
  std::string message;
};

using PlayerSources = std::array<std::array<InputSource, kPadButtonCount>, kPlayerCount>;
using HotkeySources = std::array<InputSource, kHotkeyCount>;

struct InputBindings {
  PlayerSources keyboard{};           // the keyboard is shared by both players
  PlayerSources controllerButtons{};  // apply to the gamepad on the player's port
  PlayerSources controllerAxes{};
  HotkeySources hotkeyKeyboard{};
  HotkeySources hotkeyController{};
  std::vector<ControllerRoute> controllerRoutes;  // insertion order, unique keys

  void loadDefaults();
  // Defaults, then the [bindings] section of config.ini, else a one-time
  // migration of keybindings.txt that writes the section. True when the
  // section was present, or when the legacy file opened or the migration
  // save succeeded.
  bool load();
  // Replaces the [bindings] section; false when config.ini was not rewritten.
  bool save() const;

  void setControllerRoute(std::string identity, std::string name, int32_t port);
  // The remembered port (-1, 0 or 1), or -2 when no route matches.
  int32_t controllerRouteForIdentity(const std::string& identity, const std::string& name) const;

  ResolvedInput resolveKeyboard(uint32_t keycode) const;
  // `port` is the port of the gamepad that sent the event, -1 when it has none.
  ResolvedInput resolveControllerButton(int32_t port, SDL_GamepadButton button) const;
  ResolvedInput resolveControllerAxis(int32_t port, SDL_GamepadAxis axis,
                                      ControllerAxisDirection direction) const;

  std::vector<InputBindingConflict> conflicts() const;
};

// The [bindings] body that `save` writes: routes by key, then 72 player lines
// and 42 hotkey lines.
std::string saveBindingsSection(const InputBindings& bindings);

std::string inputSourceDisplayName(const InputSource& source);
// "?" for anything outside 0..32.
const char* bindableActionName(BindableAction action);

// ---------------------------------------------------------------------------
// Controllers and port masks

// Which controller model a gamepad is; its key follows the route key rule.
struct ControllerIdentity {
  std::string guid;  // SDL_GUIDToString text, empty if none
  std::string name;

  const std::string& key() const { return guid.empty() ? name : guid; }
};

struct ConnectedController {
  uint32_t instanceId = 0;
  ControllerIdentity identity;
  int32_t port = -1;  // -1 unassigned, 0 port 1, 1 port 2; ports 0 and 1 held by one pad at most
};

struct ControllerRegistry {
  struct SavedAssignment {
    std::string key;
    int32_t port = -1;
  };

  std::vector<ConnectedController> connected;  // in the order they were opened
  // The last port an assignment gave each model since start-up; never
  // trimmed or persisted (the routes persist).
  std::vector<SavedAssignment> savedAssignments;

  void disconnect(uint32_t instanceId);
  void saveAssignment(const ControllerIdentity& identity, int32_t port);
  void writeControllerRoutes(InputBindings& bindings) const;
  // The port of a connected gamepad; -1 when it is unassigned or not connected.
  int32_t portOf(uint32_t instanceId) const;
};

extern ControllerRegistry controllerRegistry;
// Two gamepad slots, independent of the ports; null and 0 when empty.
extern std::array<SDL_Gamepad*, 2> gamepads;
extern std::array<uint32_t, 2> gamepadIDs;

// The shell's held buttons, one 12-bit mask per port (bits 12..15 stay 0).
using PortMasks = std::array<uint16_t, 2>;

void openGamepad(uint32_t instanceId);
void closeGamepad(uint32_t instanceId);
void closeAllGamepads();

// Writes all 12 buttons of a port at once. Returns the mask limited to bits
// 0..11, or 0 (changing nothing) for a port other than 0 or 1. A template over
// the console so that the per-frame write costs only the console's own calls.
template <class Console>
uint16_t applyPortMaskToGenesis(Console& genesis, int32_t port, uint16_t mask) {
  if (port != 0 && port != 1) return 0;
  for (int button = 0; button < kPadButtonCount; ++button) {
    genesis.setButton(port, button, ((mask >> button) & 1u) != 0);
  }
  return static_cast<uint16_t>(mask & 0x0FFFu);
}

// Releases every button of port 0 or 1 in the console and in the shell's mask.
template <class Console>
void releasePort(Console& genesis, PortMasks& masks, int32_t port) {
  if (port != 0 && port != 1) return;
  applyPortMaskToGenesis(genesis, port, 0);
  masks[static_cast<size_t>(port)] = 0;
}

template <class Console>
void setTrackedButton(Console& genesis, PortMasks& masks, int32_t port, int32_t button, bool pressed) {
  if (port != 0 && port != 1) return;
  genesis.setButton(port, button, pressed);
  if (button < 0 || button >= kPadButtonCount) return;
  const uint16_t bit = static_cast<uint16_t>(1u << button);
  uint16_t& mask = masks[static_cast<size_t>(port)];
  mask = pressed ? static_cast<uint16_t>(mask | bit) : static_cast<uint16_t>(mask & ~bit);
}

// What the registry moves need of the console: releasing a port.
class PortReleaser {
 public:
  virtual void release(int32_t port) = 0;

 protected:
  ~PortReleaser() = default;
};

template <class Console>
class ConsolePortReleaser final : public PortReleaser {
 public:
  ConsolePortReleaser(Console& genesis, PortMasks& masks) : genesis_(genesis), masks_(masks) {}
  void release(int32_t port) override { releasePort(genesis_, masks_, port); }

 private:
  Console& genesis_;
  PortMasks& masks_;
};

// Registry work of the two moves below, with the releases sent to `releaser`.
void setControllerAssignedPort(PortReleaser& releaser, uint32_t instanceId, int32_t port);
void applyControllerRoutes(PortReleaser& releaser, const InputBindings& bindings);

// Moves one gamepad to port 0 or 1 (taking it from any other holder) or to -1,
// releasing the held buttons of every port involved and remembering the
// choice for reconnects.
template <class Console>
void setControllerAssignedPort(Console& genesis, PortMasks& masks, uint32_t instanceId, int32_t port) {
  ConsolePortReleaser<Console> releaser(genesis, masks);
  setControllerAssignedPort(static_cast<PortReleaser&>(releaser), instanceId, port);
}

// Brings the connected gamepads in line with the remembered routes.
template <class Console>
void applyControllerRoutes(Console& genesis, PortMasks& masks, const InputBindings& bindings) {
  ConsolePortReleaser<Console> releaser(genesis, masks);
  applyControllerRoutes(static_cast<PortReleaser&>(releaser), bindings);
}

// Which gamepad axis directions currently hold a pad button, so that the
// matching release can be delivered.
struct AxisInputTracker {
  struct ActiveAxisInput {
    uint32_t instanceId = 0;
    SDL_GamepadAxis axis = SDL_GAMEPAD_AXIS_INVALID;
    ControllerAxisDirection direction = ControllerAxisDirection::Positive;
    int32_t player = 0;
    int32_t button = 0;
  };

  std::vector<ActiveAxisInput> active;

  // Records a newly active direction; true when the caller must deliver the
  // press (false for a repeat or for anything but a pad button).
  bool setActive(uint32_t instanceId, SDL_GamepadAxis axis, ControllerAxisDirection direction,
                 const ResolvedInput& resolved);
  // Forgets the entries of a direction that stopped being active and returns
  // them, for the caller to deliver their releases.
  std::vector<ActiveAxisInput> setInactive(uint32_t instanceId, SDL_GamepadAxis axis,
                                           ControllerAxisDirection direction);
  // Forgets every entry of a gamepad that went away.
  void removeInstance(uint32_t instanceId);
};

}  // namespace input
