/*
 * Maps keys, gamepad buttons and stick directions to emulated pad buttons or hotkeys, and keeps
 * the mapping in a section of config.ini. Loading first sets the defaults and then applies the
 * stored lines over them, so a line that does not parse leaves its default in place. If the
 * section is absent, the older keybindings.txt is read and the result saved in the new form. The
 * resolve methods turn one event into one answer from the same tables that the conflict check
 * compares.
 */
#include "input/sdl_input.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_keycode.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "config/config_dir.h"
#include "config/config_ini.h"
#include "config/user_file.h"

namespace input {

namespace {

constexpr const char* kSectionName = "bindings";
constexpr int kPadButtonLimit = 25;  // SDL3 gamepad buttons 0..25
constexpr int kPadAxisLimit = 5;     // SDL3 gamepad axes 0..5

// The four shader-debug hotkeys are stored and shown but never resolved or
// checked for conflicts.
constexpr bool isShaderDebugHotkey(int index) {
  // The index counts from OpenMenu, the first hotkey, so 15 to 18 are ToggleShaderCompare to
  // IncreaseShaderDebug. Inserting a hotkey before them in kActionNames shifts these numbers.
  return index >= 15 && index <= 18;
}

// Indexed by pad button number, and part of the file format: "P1.Up.key" contains a name from
// here. A changed name makes lines already saved unreadable, and a changed order pairs names with
// the wrong buttons.
constexpr std::array<const char*, kPadButtonCount> kButtonNames = {
    "Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};

// clang-format off
constexpr std::array<const char*, kBindableActionCount> kActionNames = {
    "PadUp", "PadDown", "PadLeft", "PadRight",
    "ButtonA", "ButtonB", "ButtonC", "ButtonStart", "ButtonX", "ButtonY", "ButtonZ", "ButtonMode",
    "OpenMenu", "QuickMenu", "QuickSave", "QuickLoad", "SaveStatePicker", "ToggleFPS",
    "ToggleFrameLimiter", "Pause", "Quit", "FrameStep", "SingleStep", "Timeline", "ToggleTurbo",
    "NextSlot", "PrevSlot", "ToggleShaderCompare", "CycleShaderDebug", "DecreaseShaderDebug",
    "IncreaseShaderDebug", "CycleInputDevice", "ToggleCheats"};
// clang-format on

// Empty without a configuration folder: nothing is read or written then.
std::filesystem::path configFile(const char* name) {
  const std::filesystem::path dir = getConfigDir();
  return dir.empty() ? dir : dir / name;
}

std::filesystem::path configIniPath() {
  return configFile("config.ini");
}

// Returns a view into the given text, so it lives no longer than that text does. Text made of
// blanks alone gives an empty view.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// Accepts a decimal number that fills the whole text and fits in 32 bits: "12x" and "2147483648"
// both fail. On failure out is left as it was.
bool parseInt(std::string_view text, int32_t& out) {
  if (text.empty()) return false;
  const std::string copy(text);
  // strtol skips leading blanks; the whole text must be the number.
  if (copy.front() == ' ' || copy.front() == '\t' || copy.front() == '\n' || copy.front() == '\r' ||
      copy.front() == '\f' || copy.front() == '\v') {
    return false;
  }
  // strtoll reports overflow only through errno and does not clear it on success, so an old ERANGE
  // would reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(copy.c_str(), &end, 10);
  if (end == copy.c_str() || *end != '\0' || errno == ERANGE) return false;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  out = static_cast<int32_t>(value);
  return true;
}

// Reads the form "axis:sign", where "1:-1" is axis 1 in the negative direction. Exactly one colon
// is allowed, and the outputs are written only after all checks have passed.
bool parseAxisValue(std::string_view text, int32_t& axis, ControllerAxisDirection& direction) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) return false;
  int32_t parsedAxis = 0;
  int32_t sign = 0;
  if (!parseInt(text.substr(0, colon), parsedAxis) || !parseInt(text.substr(colon + 1), sign)) return false;
  if (parsedAxis < 0 || parsedAxis > kPadAxisLimit) return false;
  if (sign != 1 && sign != -1) return false;
  axis = parsedAxis;
  direction = sign == 1 ? ControllerAxisDirection::Positive : ControllerAxisDirection::Negative;
  return true;
}

BindableAction bindableActionFromName(std::string_view name) {
  // Names of hotkeys that were renamed or removed.
  if (name == "TogglePointerInput") return BindableAction::CycleInputDevice;
  // An old FastForward line binds Timeline. If the file has a Timeline line too, the later of the
  // two stands.
  if (name == "FastForward") return BindableAction::Timeline;
  // A Rewind line is dropped, since the callers ignore names that give None.
  if (name == "Rewind") return BindableAction::None;
  // The search begins at the first hotkey, so a pad name such as "PadUp" is not found here and
  // gives None.
  for (int action = kFirstHotkeyAction; action < kBindableActionCount; ++action) {
    if (name == kActionNames[static_cast<size_t>(action)]) return static_cast<BindableAction>(action);
  }
  return BindableAction::None;
}

int genesisButtonFromName(std::string_view name) {
  for (int button = 0; button < kPadButtonCount; ++button) {
    if (name == kButtonNames[static_cast<size_t>(button)]) return button;
  }
  return -1;
}

int parsePlayerPrefix(std::string_view prefix) {
  if (prefix == "P1") return 0;
  if (prefix == "P2") return 1;
  return -1;
}

// "none" or an int32 keycode.
bool parseKeyValue(std::string_view value, InputSource& out) {
  if (value == "none") {
    out = InputSource::none();
    return true;
  }
  // A failed parse returns before out is changed, and the callers store nothing then, so the
  // earlier binding stays.
  int32_t keycode = 0;
  if (!parseInt(value, keycode)) return false;
  out = InputSource::fromKey(keycode);
  return true;
}

// "none" or a gamepad button 0..25.
bool parsePadButtonValue(std::string_view value, InputSource& out) {
  if (value == "none") {
    out = InputSource::none();
    return true;
  }
  int32_t button = 0;
  // The range is checked here because SDL's button numbers end at 25; a larger number in the file
  // is ignored like any other bad value.
  if (!parseInt(value, button) || button < 0 || button > kPadButtonLimit) return false;
  out = InputSource::fromPadButton(button);
  return true;
}

// Handles names such as "P1.A.pad_axis": the prefix picks the player, the middle part the button
// and the suffix one of the three tables. An unknown part makes the line do nothing.
void loadNewPlayerBinding(InputBindings& bindings, std::string_view prefix, std::string_view middle,
                          std::string_view suffix, std::string_view value) {
  const int player = parsePlayerPrefix(prefix);
  const int button = genesisButtonFromName(middle);
  if (player < 0 || button < 0) return;
  const auto p = static_cast<size_t>(player);
  const auto b = static_cast<size_t>(button);
  InputSource source;
  if (suffix == "key") {
    if (parseKeyValue(value, source)) bindings.keyboard[p][b] = source;
  } else if (suffix == "pad_button") {
    if (parsePadButtonValue(value, source)) bindings.controllerButtons[p][b] = source;
  } else if (suffix == "pad_axis") {
    // parseAxisValue knows only the "axis:sign" form, so "none" is caught first. It clears the
    // default, for example to take the left stick off the directions.
    if (value == "none") {
      bindings.controllerAxes[p][b] = InputSource::none();
      return;
    }
    int32_t axis = 0;
    ControllerAxisDirection direction = ControllerAxisDirection::Positive;
    if (parseAxisValue(value, axis, direction))
      bindings.controllerAxes[p][b] = InputSource::fromAxis(axis, direction);
  }
}

// Hotkeys have a keyboard and a pad button table but none for axes, so a "pad_axis" suffix is
// ignored here.
void loadNewHotkeyBinding(InputBindings& bindings, std::string_view middle, std::string_view suffix,
                          std::string_view value) {
  const int action = static_cast<int>(bindableActionFromName(middle));
  // Drops unknown and removed names. This relies on the number of BindableAction::None lying
  // outside the hotkey range.
  if (action < kFirstHotkeyAction || action >= kBindableActionCount) return;
  const auto index = static_cast<size_t>(action - kFirstHotkeyAction);
  InputSource source;
  if (suffix == "key") {
    if (parseKeyValue(value, source)) bindings.hotkeyKeyboard[index] = source;
  } else if (suffix == "pad_button") {
    if (parsePadButtonValue(value, source)) bindings.hotkeyController[index] = source;
  }
}

// The older "Action=keycode" form: keyboard bindings of player 1 and hotkeys.
void loadLegacyBinding(InputBindings& bindings, std::string_view name, std::string_view value) {
  // This form takes a number only. "none" does not parse, so the default is kept and not cleared.
  int32_t keycode = 0;
  if (!parseInt(value, keycode)) return;
  // The first entries of kActionNames are the pad buttons in table order, so the index found is
  // also the column in player 1's keyboard row.
  for (int button = 0; button < kPadButtonCount; ++button) {
    if (name == kActionNames[static_cast<size_t>(button)]) {
      bindings.keyboard[0][static_cast<size_t>(button)] = InputSource::fromKey(keycode);
      return;
    }
  }
  const int action = static_cast<int>(bindableActionFromName(name));
  if (action >= kFirstHotkeyAction && action < kBindableActionCount) {
    bindings.hotkeyKeyboard[static_cast<size_t>(action - kFirstHotkeyAction)] = InputSource::fromKey(keycode);
  }
}

// Recognises three forms in turn: a controller route, a name with two dots, and the older plain
// name. A line without "=" is ignored, which also covers blank lines and section headings.
void loadBindingLine(InputBindings& bindings, std::string_view line) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;
  const std::string_view name = trim(line.substr(0, equals));
  const std::string_view value = trim(line.substr(equals + 1));

  constexpr std::string_view kControllerPrefix = "Controller.";
  // Tested before the dots are counted, because the rest of the name belongs to the gamepad and
  // may hold dots itself.
  if (name.substr(0, kControllerPrefix.size()) == kControllerPrefix) {
    int32_t port = 0;
    if (!parseInt(value, port)) return;
    // The file stores one key per route, so it is entered both as identity and as name. A later
    // lookup can then find it by either.
    std::string identity(name.substr(kControllerPrefix.size()));
    std::string routeName = identity;
    bindings.setControllerRoute(std::move(identity), std::move(routeName), port);
    return;
  }

  // "P1.Up.key" splits into "P1", "Up" and "key". With any other number of dots the line is tried
  // as the older form.
  if (std::count(name.begin(), name.end(), '.') == 2) {
    const size_t firstDot = name.find('.');
    const size_t secondDot = name.find('.', firstDot + 1);
    const std::string_view prefix = name.substr(0, firstDot);
    const std::string_view middle = name.substr(firstDot + 1, secondDot - firstDot - 1);
    const std::string_view suffix = name.substr(secondDot + 1);
    if (prefix == "Hotkey") {
      loadNewHotkeyBinding(bindings, middle, suffix, value);
    } else {
      loadNewPlayerBinding(bindings, prefix, middle, suffix, value);
    }
    return;
  }
  loadLegacyBinding(bindings, name, value);
}

// The last line need not end in a line break. A carriage return before the break is removed by
// trim in loadBindingLine.
void loadBindingLines(InputBindings& bindings, std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    loadBindingLine(bindings, text.substr(start, end - start));
    start = end + 1;
  }
}

// Writes what the parse functions read back: key and button numbers as decimals, axis 1 in the
// negative direction as "1:-1", and an unbound source as "none".
std::string sourceValue(const InputSource& source) {
  switch (source.kind) {
    case InputSourceKind::Key: return std::to_string(source.key);
    case InputSourceKind::PadButton: return std::to_string(source.button);
    case InputSourceKind::PadAxis:
      return std::to_string(source.axis) +
             (source.direction == ControllerAxisDirection::Positive ? ":1" : ":-1");
    default: return "none";
  }
}

void saveSource(std::string& body, std::string_view name, const InputSource& source) {
  body.append(name);
  body += '=';
  body += sourceValue(source);
  body += '\n';
}

// A route key that would not read back as the same single line (a gamepad
// name holding a line break or "=", or outer blanks) is not written: it could
// otherwise inject lines or sections into config.ini.
bool routeKeyWritable(const std::string& key) {
  if (key.empty() || key.find_first_of("\r\n=") != std::string::npos) return false;
  return trim(key).size() == key.size();
}

// Adds a finding unless a finding of the same severity for an equal source
// is already listed.
void addConflict(std::vector<InputBindingConflict>& out, InputBindingConflictSeverity severity,
                 const InputSource& source) {
  for (const InputBindingConflict& existing : out) {
    if (existing.severity == severity && existing.source == source) return;
  }
  out.push_back(
      {severity, source,
       inputSourceDisplayName(source) + " is assigned more than once. Clear or rebind one highlighted row."});
}

// Compares the buttons of one player with each other and never across rows. Unbound entries are
// skipped because two of them count as equal.
void checkGameplayConflictsWithinPlayer(std::vector<InputBindingConflict>& out, const PlayerSources& table) {
  for (const auto& row : table) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (row[i].isNone()) continue;
      for (size_t j = i + 1; j < row.size(); ++j) {
        if (row[i] == row[j]) addConflict(out, InputBindingConflictSeverity::Error, row[i]);
      }
    }
  }
}

void checkHotkeyConflicts(std::vector<InputBindingConflict>& out, const HotkeySources& table) {
  for (int i = 0; i < kHotkeyCount; ++i) {
    const InputSource& a = table[static_cast<size_t>(i)];
    // The shader-debug hotkeys are left out on both sides of the comparison, so a key shared with
    // one of them is not reported.
    if (isShaderDebugHotkey(i) || a.isNone()) continue;
    for (int j = i + 1; j < kHotkeyCount; ++j) {
      if (isShaderDebugHotkey(j)) continue;
      if (a == table[static_cast<size_t>(j)]) addConflict(out, InputBindingConflictSeverity::Error, a);
    }
  }
}

void checkGameplayHotkeyConflicts(std::vector<InputBindingConflict>& out, const PlayerSources& gameplay,
                                  const HotkeySources& hotkeys) {
  for (const auto& row : gameplay) {
    for (const InputSource& source : row) {
      if (source.isNone()) continue;
      for (int h = 0; h < kHotkeyCount; ++h) {
        if (isShaderDebugHotkey(h) || !(source == hotkeys[static_cast<size_t>(h)])) continue;
        // A pad button shared with a hotkey is a softer clash: the hotkey wins
        // and the pad button still works on other pads.
        const auto severity = source.kind == InputSourceKind::PadButton
                                  ? InputBindingConflictSeverity::Warning
                                  : InputBindingConflictSeverity::Error;
        addConflict(out, severity, source);
      }
    }
  }
}

// Takes the index within the hotkey tables and shifts it back to the action number. The player is
// -1, since a hotkey belongs to none.
ResolvedInput hotkeyAnswer(int index) {
  return {ResolvedInputKind::Hotkey, -1, GenesisButton::None,
          static_cast<BindableAction>(index + kFirstHotkeyAction)};
}

ResolvedInput playerAnswer(int player, int button) {
  return {ResolvedInputKind::PlayerButton, player, static_cast<GenesisButton>(button), BindableAction::None};
}

// The hotkey that a probe matches, skipping the shader-debug hotkeys; -1 for none.
int matchHotkey(const HotkeySources& table, const InputSource& probe) {
  // The lowest index wins when two hotkeys share a source. Unbound entries cannot match, because
  // the probes are built from a real key or button.
  for (int index = 0; index < kHotkeyCount; ++index) {
    if (!isShaderDebugHotkey(index) && table[static_cast<size_t>(index)] == probe) return index;
  }
  return -1;
}

}  // namespace

// Compares only the fields that count for the kind, so leftover values in the others do not
// matter. Two unbound sources are equal, which is why the conflict checks test isNone first.
bool InputSource::operator==(const InputSource& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case InputSourceKind::None: return true;
    case InputSourceKind::Key: return key == other.key;
    case InputSourceKind::PadButton: return button == other.button;
    case InputSourceKind::PadAxis: return axis == other.axis && direction == other.direction;
  }
  return false;
}

const char* bindableActionName(BindableAction action) {
  const auto value = static_cast<int>(action);
  // Guards the table access: a number outside the table, whether negative or too large, gives "?".
  if (value < 0 || value >= kBindableActionCount) return "?";
  return kActionNames[static_cast<size_t>(value)];
}

std::string inputSourceDisplayName(const InputSource& source) {
  static constexpr std::array<const char*, 15> kPadButtonNames = {
      "Controller South",         "Controller East",           "Controller West",
      "Controller North",         "Controller Back",           "Controller Guide",
      "Controller Start",         "Controller Left Stick",     "Controller Right Stick",
      "Controller Left Shoulder", "Controller Right Shoulder", "Controller D-pad Up",
      "Controller D-pad Down",    "Controller D-pad Left",     "Controller D-pad Right"};
  static constexpr std::array<const char*, 6> kAxisNames = {"Left X",  "Left Y",       "Right X",
                                                            "Right Y", "Left Trigger", "Right Trigger"};
  switch (source.kind) {
    case InputSourceKind::Key: {
      const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(source.key));
      return name != nullptr ? name : "";
    }
    case InputSourceKind::PadButton:
      // The table names buttons 0 to 14, but numbers up to 25 can be bound. Those above 14 share
      // one general name, so two different buttons can read the same on screen.
      if (source.button >= 0 && source.button < static_cast<int32_t>(kPadButtonNames.size())) {
        return kPadButtonNames[static_cast<size_t>(source.button)];
      }
      return "Controller Button";
    case InputSourceKind::PadAxis: {
      // An axis number outside the table still gets a text with its direction, such as "Controller
      // Axis +".
      const bool known = source.axis >= 0 && source.axis < static_cast<int32_t>(kAxisNames.size());
      std::string text = "Controller ";
      text += known ? kAxisNames[static_cast<size_t>(source.axis)] : "Axis";
      text += source.direction == ControllerAxisDirection::Positive ? " +" : " -";
      return text;
    }
    default: return "Unbound";
  }
}

// Clears every table and the controller routes before filling in, so it can also be called on
// bindings already in use. Player 2 gets pad defaults but no keys.
void InputBindings::loadDefaults() {
  for (PlayerSources* table : {&keyboard, &controllerButtons, &controllerAxes}) {
    for (auto& row : *table) row.fill(InputSource::none());
  }
  hotkeyKeyboard.fill(InputSource::none());
  hotkeyController.fill(InputSource::none());
  controllerRoutes.clear();

  // In the order of kButtonNames: the keys Z, X and C press A, B and C, Return is Start, and A, W,
  // D and Q press X, Y, Z and Mode.
  constexpr std::array<SDL_Keycode, kPadButtonCount> kPlayerKeys = {
      SDLK_UP, SDLK_DOWN,   SDLK_LEFT, SDLK_RIGHT, SDLK_Z, SDLK_X,
      SDLK_C,  SDLK_RETURN, SDLK_A,    SDLK_W,     SDLK_D, SDLK_Q};
  // The order is the same as above. The -1 at the end leaves Mode without a pad button.
  constexpr std::array<int, kPadButtonCount> kPadButtons = {
      SDL_GAMEPAD_BUTTON_DPAD_UP,    SDL_GAMEPAD_BUTTON_DPAD_DOWN,      SDL_GAMEPAD_BUTTON_DPAD_LEFT,
      SDL_GAMEPAD_BUTTON_DPAD_RIGHT, SDL_GAMEPAD_BUTTON_WEST,           SDL_GAMEPAD_BUTTON_SOUTH,
      SDL_GAMEPAD_BUTTON_EAST,       SDL_GAMEPAD_BUTTON_START,          SDL_GAMEPAD_BUTTON_LEFT_SHOULDER,
      SDL_GAMEPAD_BUTTON_NORTH,      SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, -1};
  for (size_t b = 0; b < kPadButtonCount; ++b) {
    keyboard[0][b] = InputSource::fromKey(static_cast<int32_t>(kPlayerKeys[b]));
    for (size_t p = 0; p < kPlayerCount; ++p) {
      if (kPadButtons[b] >= 0) controllerButtons[p][b] = InputSource::fromPadButton(kPadButtons[b]);
    }
  }
  for (size_t p = 0; p < kPlayerCount; ++p) {
    // Columns 0 to 3 are Up, Down, Left and Right. SDL's vertical stick axis grows downwards, so
    // Up is the negative direction.
    controllerAxes[p][0] = InputSource::fromAxis(SDL_GAMEPAD_AXIS_LEFTY, ControllerAxisDirection::Negative);
    controllerAxes[p][1] = InputSource::fromAxis(SDL_GAMEPAD_AXIS_LEFTY, ControllerAxisDirection::Positive);
    controllerAxes[p][2] = InputSource::fromAxis(SDL_GAMEPAD_AXIS_LEFTX, ControllerAxisDirection::Negative);
    controllerAxes[p][3] = InputSource::fromAxis(SDL_GAMEPAD_AXIS_LEFTX, ControllerAxisDirection::Positive);
  }

  // Follows the hotkeys in kActionNames from OpenMenu on: Escape opens the menu, F5 saves and F7
  // loads. A hotkey added there needs its key at the same place here.
  constexpr std::array<SDL_Keycode, kHotkeyCount> kHotkeyKeys = {
      SDLK_ESCAPE, SDLK_F1,  SDLK_F5, SDLK_F7,    SDLK_F6,     SDLK_F12,    SDLK_T,
      SDLK_SPACE,  SDLK_F10, SDLK_F,  SDLK_S,     SDLK_TAB,    SDLK_LSHIFT, SDLK_F8,
      SDLK_F4,     SDLK_H,   SDLK_J,  SDLK_MINUS, SDLK_EQUALS, SDLK_GRAVE,  SDLK_BACKSLASH};
  for (size_t h = 0; h < kHotkeyCount; ++h)
    hotkeyKeyboard[h] = InputSource::fromKey(static_cast<int32_t>(kHotkeyKeys[h]));
  // The menu is the only hotkey with a pad button by default. resolveControllerButton lets Back
  // open it as well.
  hotkeyController[0] = InputSource::fromPadButton(SDL_GAMEPAD_BUTTON_GUIDE);
}

// True means that stored bindings were read or that the defaults could be saved. On false the
// defaults are still set and usable.
bool InputBindings::load() {
  loadDefaults();
  const std::filesystem::path iniPath = configIniPath();
  // Finding the section is enough to skip the migration. A binding it does not mention keeps its
  // default, because loadDefaults ran first.
  if (const std::optional<std::string> body = config_ini::readSection(iniPath, kSectionName)) {
    loadBindingLines(*this, *body);
    return true;
  }
  // First start after the move to config.ini: migrate the old file once. It
  // stays in place; the section written here makes it unused from now on.
  bool legacyOpened = false;
  std::string text;
  if (UserFile::readRegularFile(configFile("keybindings.txt"), config_ini::kMaxIniBytes, text) ==
      UserFile::ReadStatus::Ok) {
    legacyOpened = true;
    std::istringstream legacy(std::move(text));
    std::string line;
    while (std::getline(legacy, line)) loadBindingLine(*this, line);
  }
  // A config.ini that exists but cannot be read would be replaced by the
  // section alone, losing every setting; leave it for the next start.
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone counts as an existing
  // config.ini and not as a missing one.
  const bool iniUnreadable =
      std::filesystem::symlink_status(iniPath, ec).type() != std::filesystem::file_type::not_found &&
      UserFile::readRegularFile(iniPath, config_ini::kMaxIniBytes, text) != UserFile::ReadStatus::Ok;
  const bool saved = !iniUnreadable && save();
  // A failed save does not hide a successful read: bindings taken from the old file are in force
  // either way.
  return legacyOpened || saved;
}

// Writes unbound entries too, as "none". If they were left out, the next load would bring their
// defaults back.
std::string saveBindingsSection(const InputBindings& bindings) {
  std::vector<ControllerRoute> routes = bindings.controllerRoutes;
  // Sorts a copy by key, so the text does not depend on the order in which the routes were added
  // and the bindings stay unchanged.
  std::stable_sort(routes.begin(), routes.end(),
                   [](const ControllerRoute& a, const ControllerRoute& b) { return a.key() < b.key(); });
  std::string body;
  for (const ControllerRoute& route : routes) {
    if (!routeKeyWritable(route.key())) continue;
    body += "Controller.";
    body += route.key();
    body += '=';
    body += std::to_string(route.port);
    body += '\n';
  }
  for (size_t p = 0; p < kPlayerCount; ++p) {
    const std::string player = p == 0 ? "P1." : "P2.";
    for (size_t b = 0; b < kPadButtonCount; ++b) {
      const std::string stem = player + kButtonNames[b] + ".";
      saveSource(body, stem + "key", bindings.keyboard[p][b]);
      saveSource(body, stem + "pad_button", bindings.controllerButtons[p][b]);
      saveSource(body, stem + "pad_axis", bindings.controllerAxes[p][b]);
    }
  }
  for (size_t h = 0; h < kHotkeyCount; ++h) {
    // The shader-debug hotkeys are written like the others, which keeps them over a reload
    // although they are not resolved.
    const std::string stem = std::string("Hotkey.") + kActionNames[h + kFirstHotkeyAction] + ".";
    saveSource(body, stem + "key", bindings.hotkeyKeyboard[h]);
    saveSource(body, stem + "pad_button", bindings.hotkeyController[h]);
  }
  return body;
}

bool InputBindings::save() const {
  return config_ini::replaceSection(configIniPath(), kSectionName, saveBindingsSection(*this));
}

// Keeps one route per key: a second call with the same key replaces the first. Ports outside -1 to
// 1 are ignored, and so is a route with neither identity nor name.
void InputBindings::setControllerRoute(std::string identity, std::string name, int32_t port) {
  if (port < -1 || port > 1) return;
  if (identity.empty() && name.empty()) return;
  ControllerRoute route{std::move(identity), std::move(name), port};
  for (ControllerRoute& existing : controllerRoutes) {
    if (existing.key() == route.key()) {
      existing = std::move(route);
      return;
    }
  }
  controllerRoutes.push_back(std::move(route));
}

// The identity is tried against all routes before the name is, so an exact device wins over
// another route with the same name. The first match in the list decides.
int32_t InputBindings::controllerRouteForIdentity(const std::string& identity,
                                                  const std::string& name) const {
  if (!identity.empty()) {
    for (const ControllerRoute& route : controllerRoutes) {
      if (route.identity == identity) return route.port;
    }
  }
  if (!name.empty()) {
    for (const ControllerRoute& route : controllerRoutes) {
      if (route.name == name) return route.port;
    }
  }
  // Means that no route is stored. It differs from -1, which is a port that a route can hold.
  return -2;
}

// Hotkeys come first, then player 1, then player 2. A key bound twice therefore gives one answer,
// and an unbound key gives an empty one.
ResolvedInput InputBindings::resolveKeyboard(uint32_t keycode) const {
  const InputSource probe = InputSource::fromKey(static_cast<int32_t>(keycode));
  if (const int hotkey = matchHotkey(hotkeyKeyboard, probe); hotkey >= 0) return hotkeyAnswer(hotkey);
  for (int player = 0; player < kPlayerCount; ++player) {
    for (int button = 0; button < kPadButtonCount; ++button) {
      if (keyboard[static_cast<size_t>(player)][static_cast<size_t>(button)] == probe) {
        return playerAnswer(player, button);
      }
    }
  }
  return {};
}

ResolvedInput InputBindings::resolveControllerButton(int32_t port, SDL_GamepadButton button) const {
  const InputSource probe = InputSource::fromPadButton(static_cast<int32_t>(button));
  // Done before the port is checked, so a pad that is assigned to neither player can still trigger
  // hotkeys.
  if (const int hotkey = matchHotkey(hotkeyController, probe); hotkey >= 0) return hotkeyAnswer(hotkey);
  // BACK and GUIDE stand in for each other for the menu: pads differ in which
  // of the two they have.
  const InputSource& menu = hotkeyController[0];
  // With the menu on Guide, pressing Back opens the menu even if a player has Back bound to a
  // button. Another hotkey bound to Back itself still wins, as it was matched above.
  const bool isBackOrGuide = button == SDL_GAMEPAD_BUTTON_BACK || button == SDL_GAMEPAD_BUTTON_GUIDE;
  if (isBackOrGuide && menu.kind == InputSourceKind::PadButton &&
      (menu.button == SDL_GAMEPAD_BUTTON_BACK || menu.button == SDL_GAMEPAD_BUTTON_GUIDE)) {
    return hotkeyAnswer(0);
  }
  if (port != 0 && port != 1) return {};
  const auto& row = controllerButtons[static_cast<size_t>(port)];
  for (int b = 0; b < kPadButtonCount; ++b) {
    if (row[static_cast<size_t>(b)] == probe) return playerAnswer(port, b);
  }
  return {};
}

// Axes resolve to pad buttons only, so a port other than 0 or 1 has nothing to look up. The caller
// has already turned the stick position into a direction.
ResolvedInput InputBindings::resolveControllerAxis(int32_t port, SDL_GamepadAxis axis,
                                                   ControllerAxisDirection direction) const {
  if (port != 0 && port != 1) return {};
  const InputSource probe = InputSource::fromAxis(static_cast<int32_t>(axis), direction);
  const auto& row = controllerAxes[static_cast<size_t>(port)];
  for (int b = 0; b < kPadButtonCount; ++b) {
    if (row[static_cast<size_t>(b)] == probe) return playerAnswer(port, b);
  }
  return {};
}

std::vector<InputBindingConflict> InputBindings::conflicts() const {
  std::vector<InputBindingConflict> out;
  // One keyboard for both players: compare across them as well.
  for (size_t p = 0; p < kPlayerCount; ++p) {
    for (size_t i = 0; i < kPadButtonCount; ++i) {
      const InputSource& source = keyboard[p][i];
      if (source.isNone()) continue;
      for (size_t q = p; q < kPlayerCount; ++q) {
        // Begins after i within the same player and at 0 for the next one, so each pair is
        // compared once and no entry with itself.
        for (size_t j = q == p ? i + 1 : 0; j < kPadButtonCount; ++j) {
          if (source == keyboard[q][j]) addConflict(out, InputBindingConflictSeverity::Error, source);
        }
      }
    }
  }
  // Each player has a gamepad of their own, so pads are checked per player.
  checkGameplayConflictsWithinPlayer(out, controllerButtons);
  // A stick direction can clash only within one player's row; there is no axis table for hotkeys
  // to compare it with.
  checkGameplayConflictsWithinPlayer(out, controllerAxes);
  checkHotkeyConflicts(out, hotkeyKeyboard);
  checkHotkeyConflicts(out, hotkeyController);
  // Like is compared with like: keys with hotkey keys, then pad buttons with hotkey buttons. A
  // clash across players was found above, so this adds only clashes between play and hotkeys.
  checkGameplayHotkeyConflicts(out, keyboard, hotkeyKeyboard);
  checkGameplayHotkeyConflicts(out, controllerButtons, hotkeyController);
  return out;
}

}  // namespace input
