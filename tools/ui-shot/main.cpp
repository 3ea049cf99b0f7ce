// zudarodi-ui-shot: runs the interface for a number of frames at a fixed
// 1/60 s and writes the back buffer after the last interface draw as a PPM.
// A test tool: the pictures are for people to judge and for tests to compare.
// With --session the desktop program's headless shell runs around the
// tool's interface: its Actions are carried out and games run.
// The shell's OpenGL core header first: SDL's compatibility header after it
// adds only what the core one lacks.
#include "app/desktop_app.h"
// clang-format off
#include <SDL3/SDL.h>
// Both headers define GLAPI; the compatibility header's prototypes use its own.
#undef GLAPI
#include <SDL3/SDL_opengl.h>
// clang-format on

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/disc_extraction.h"
#include "app/frame_handover.h"
#include "app/frame_step.h"
#include "app/input_dispatch.h"
#include "app/open_dialogs.h"
#include "app/session.h"
#include "config/config_dir.h"
#include "debugger/debugger_runtime.h"
#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_internal.h"
#include "imgui_test_hooks.h"
#include "machine/genesis.h"
#include "render/opengl_game_renderer.h"
#include "tools/actions/action_words.h"
#include "tools/actions/virtual_pad.h"
#include "tools/ui-shot/drawn_text.h"
#include "ui/app_ui.h"
#include "ui/null_texture_server.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/zozure_didaru_panel.h"

namespace {

struct Options {
  int frames = 10;
  std::string out;
  int width = 960, height = 672;
  float uiScale = 1.0f;
  int language = -1;  // -1: English, or in --session what the settings say
  std::string theme = "vozuze_zide";
  int opacity = 85;
  bool reduceMotion = false;
  int weather = -1;    // -1: off, as the interface starts
  double minute = -1;  // >= 0: the tour's deterministic mode at that local minute
  bool menu = true;
  int page = 0;
  bool pageGiven = false;
  bool game = false;
  std::string status;
  int fps = -1;
  std::string script;
  bool null = false;
  bool welcome = false;
  std::string modal;
  std::string library;                   // folder listed before the first frame
  std::string select;                    // file selected through selectLibraryFile
  int sort = -1;                         // Library sort mode
  std::string filter;                    // Library filter text
  std::string configDir;                 // where recent_roms.txt is read
  int controlsCategory = -1;             // the Controls page's category (0..4)
  bool items = false;                    // print the last frame's items
  bool drawnText = false;                // print the last frame's text, read back from its draw data
  bool homeRail = false;                 // draw the Home page's recently played rail
  int pauseGroup = -1;                   // Now Playing's group, forced as the shell forces it
  bool gamepadConnect = false;           // the virtual gamepad attached before the first frame
  bool noControllerArt = false;          // the controller picture's lookup fails: the pill stands in
  bool session = false;                  // the headless shell around the interface
  bool noAudio = false;                  // --session: the shell opens no audio stream
  int category = -1;                     // the Settings page's selected category
  int zozurePanel = -1;                  // the tuning panel opened on tab 0 Capture or 1 ZozureDidaru
  int debugMode = -1;                    // ZozureDidaru with this debug view (and its legend)
  bool pictureAdvanced = false;          // the picture block's "Advanced" header open
  float compare = -1.0f;                 // >= 0: Raw comparison on, available, at this split
  std::vector<std::string> programArgs;  // the shell's command line, after "--"
};

[[noreturn]] void usage(const char* error) {
  std::fprintf(
      stderr,
      "zudarodi-ui-shot: %s\n"
      "usage: zudarodi-ui-shot [--frames N] [--out FILE.ppm] [--size WxH] [--ui-scale F]\n"
      "  [--language en|ja] [--theme ID] [--opacity PERCENT] [--reduce-motion] [--menu|--no-menu]\n"
      "  [--weather 0-5] (in force from the first frame) [--minute M] (fixed local time, minutes)\n"
      "  [--page N] [--game] [--status TEXT] [--fps N] [--script STEPS] [--null]\n"
      "  [--welcome]  (the start-up ZozureDidaru question is up; as --modal welcome)\n"
      "  [--modal reset|overwrite|leave-quit|leave-close|welcome|quit-failed]\n"
      "  [--library DIR] [--select PATH] [--sort 0|1|2] [--filter TEXT] [--config-dir DIR]\n"
      "  [--items] [--drawn-text] [--home-rail]  (the Home page with its recently played rail)\n"
      "  [--pause-group 0|1|2]  (Now Playing's States, Tools or Leave group)\n"
      "  [--controls-category 0-4]  (the Controls page's category; without --session the default bindings)\n"
      "  [--gamepad-connect]  (the virtual gamepad attached before the first frame; gamepad steps imply it)\n"
      "  [--category 0-4]  (the Settings page's selected category: Video, Audio, Paths, System, GUI)\n"
      "  [--no-audio]  (with --session: the shell opens no audio stream)\n"
      "  [--no-controller-art]  (the Controls page's map card without its picture)\n"
      "  [--zozure-panel capture|tuning]  (the developer tuning panel open on that tab)\n"
      "  [--debug-mode N]  (ZozureDidaru showing debug view N, its legend drawn as the program draws it)\n"
      "  [--picture-advanced]  (the picture block's Advanced section open) [--compare F]  (Raw\n"
      "  comparison on at split F, 0..1)\n"
      "  [--session [-- PROGRAM OPTIONS]]  (the desktop shell without its window runs around the\n"
      "  interface: each frame's Action is carried out, status texts print as \"status: TEXT\"; --page\n"
      "  opens its page again after the script when a step hid the menu)\n"
      "STEPS: ';'-separated, one per frame after two warm-up frames: key CHORD (ctrl+k, escape,\n"
      "  down, return, ...), text UTF8, gamepad BUTTON (a, b, x, y, l1, r1, start, back, dpad-up,\n"
      "  dpad-down, dpad-left, dpad-right), gamepad-connect, gamepad-disconnect (the virtual gamepad\n"
      "  attached or detached), pointer X,Y, click, click-item LABEL[#N] (a label, the text before or\n"
      "  after its \"###\", or a \"##id\"; scrolled into view first, the script waiting meanwhile, then\n"
      "  pointed at for a frame, pressed for one and let go in the next), drop PATH, page N, frame,\n"
      "  tabs (prints the previous frame's selected tab of each tab bar, outer first: tabs: A > B);\n"
      "  with --session also action N [field=value]... (as zudarodi-actions) and emulate N (frames)\n",
      error);
  std::exit(2);
}

int toInt(const char* s, const char* what) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (!*s || *end) {
    usage(what);
  }
  return static_cast<int>(v);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        usage((a + " needs a value").c_str());
      }
      return argv[++i];
    };
    if (a == "--frames") {
      o.frames = toInt(value(), "--frames needs a number");
      if (o.frames < 1) {
        usage("--frames must be at least 1");
      }
    } else if (a == "--out") {
      o.out = value();
    } else if (a == "--size") {
      const char* v = value();
      if (std::sscanf(v, "%dx%d", &o.width, &o.height) != 2 || o.width < 1 || o.height < 1) {
        usage("--size needs WxH");
      }
    } else if (a == "--ui-scale") {
      o.uiScale = std::strtof(value(), nullptr);
    } else if (a == "--language") {
      const std::string v = value();
      if (v != "en" && v != "ja") {
        usage("--language is en or ja");
      }
      o.language = v == "ja";
    } else if (a == "--theme") {
      o.theme = value();
    } else if (a == "--opacity") {
      o.opacity = toInt(value(), "--opacity needs a percentage");
    } else if (a == "--reduce-motion") {
      o.reduceMotion = true;
    } else if (a == "--menu") {
      o.menu = true;
    } else if (a == "--no-menu") {
      o.menu = false;
    } else if (a == "--weather") {
      o.weather = toInt(value(), "--weather needs 0..5");
      if (o.weather < 0 || o.weather > 5) {
        usage("--weather is 0 off, 1 automatic, 2 clouds, 3 rain, 4 sunshine, 5 starry night");
      }
    } else if (a == "--minute") {
      o.minute = std::strtod(value(), nullptr);
      if (!(o.minute >= 0.0 && o.minute < 1440.0)) {
        usage("--minute is the local time in minutes, 0 to below 1440");
      }
    } else if (a == "--page") {
      o.page = toInt(value(), "--page needs a number");
      o.pageGiven = true;
    } else if (a == "--game") {
      o.game = true;
    } else if (a == "--status") {
      o.status = value();
    } else if (a == "--fps") {
      o.fps = toInt(value(), "--fps needs a number");
    } else if (a == "--script") {
      o.script = value();
    } else if (a == "--null") {
      o.null = true;
    } else if (a == "--welcome") {
      o.welcome = true;
    } else if (a == "--modal") {
      o.modal = value();
      if (o.modal != "reset" && o.modal != "overwrite" && o.modal != "leave-quit" &&
          o.modal != "leave-close" && o.modal != "welcome" && o.modal != "quit-failed") {
        usage("--modal is reset, overwrite, leave-quit, leave-close, welcome or quit-failed");
      }
    } else if (a == "--library") {
      o.library = value();
    } else if (a == "--select") {
      o.select = value();
    } else if (a == "--sort") {
      o.sort = toInt(value(), "--sort needs 0, 1 or 2");
      if (o.sort < 0 || o.sort > 2) {
        usage("--sort needs 0, 1 or 2");
      }
    } else if (a == "--filter") {
      o.filter = value();
    } else if (a == "--config-dir") {
      o.configDir = value();
    } else if (a == "--items") {
      o.items = true;
    } else if (a == "--drawn-text") {
      o.drawnText = true;
    } else if (a == "--home-rail") {
      o.homeRail = true;
    } else if (a == "--pause-group") {
      o.pauseGroup = toInt(value(), "--pause-group needs 0, 1 or 2");
      if (o.pauseGroup < 0 || o.pauseGroup > 2) {
        usage("--pause-group needs 0, 1 or 2");
      }
    } else if (a == "--gamepad-connect") {
      o.gamepadConnect = true;
    } else if (a == "--controls-category") {
      o.controlsCategory = toInt(value(), "--controls-category needs 0..4");
      if (o.controlsCategory < 0 || o.controlsCategory > 4) {
        usage("--controls-category is 0 Player 1, 1 Player 2, 2 Hotkeys, 3 Pointer, 4 Input Behavior");
      }
    } else if (a == "--category") {
      o.category = toInt(value(), "--category needs 0..4");
      if (o.category < 0 || o.category > 4) {
        usage("--category is 0 Video, 1 Audio, 2 Paths, 3 System, 4 GUI");
      }
    } else if (a == "--no-audio") {
      o.noAudio = true;
    } else if (a == "--no-controller-art") {
      o.noControllerArt = true;
    } else if (a == "--zozure-panel") {
      const std::string tab = value();
      if (tab != "capture" && tab != "tuning") usage("--zozure-panel is capture or tuning");
      o.zozurePanel = tab == "capture" ? 0 : 1;
    } else if (a == "--debug-mode") {
      o.debugMode = toInt(value(), "--debug-mode needs a number");
      if (o.debugMode < 0 || o.debugMode > 42) usage("--debug-mode is 0 to 42");
    } else if (a == "--picture-advanced") {
      o.pictureAdvanced = true;
    } else if (a == "--compare") {
      o.compare = float(std::strtod(value(), nullptr));
      if (!(o.compare >= 0.0f && o.compare <= 1.0f)) usage("--compare is a split from 0 to 1");
    } else if (a == "--session") {
      o.session = true;
    } else if (a == "--" && o.session) {
      o.programArgs.assign(argv + i + 1, argv + argc);
      break;
    } else {
      usage(("unknown option " + a).c_str());
    }
  }
  if (o.session && o.game) {
    usage("--game draws a test picture; with --session the shell runs its own games");
  }
  if (o.noAudio && !o.session) {
    usage("--no-audio needs --session");
  }
  return o;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    const size_t end = s.find(sep, start);
    const std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!part.empty()) {
      out.push_back(part);
    }
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  return out;
}

struct KeyName {
  const char* name;
  SDL_Scancode scancode;
};
const KeyName kKeys[] = {
    {"escape", SDL_SCANCODE_ESCAPE}, {"return", SDL_SCANCODE_RETURN}, {"enter", SDL_SCANCODE_RETURN},
    {"tab", SDL_SCANCODE_TAB},       {"space", SDL_SCANCODE_SPACE},   {"backspace", SDL_SCANCODE_BACKSPACE},
    {"up", SDL_SCANCODE_UP},         {"down", SDL_SCANCODE_DOWN},     {"left", SDL_SCANCODE_LEFT},
    {"right", SDL_SCANCODE_RIGHT},   {"home", SDL_SCANCODE_HOME},     {"end", SDL_SCANCODE_END}};

struct PadName {
  const char* name;
  SDL_GamepadButton button;
};
const PadName kPad[] = {{"a", SDL_GAMEPAD_BUTTON_SOUTH},
                        {"b", SDL_GAMEPAD_BUTTON_EAST},
                        {"x", SDL_GAMEPAD_BUTTON_WEST},
                        {"y", SDL_GAMEPAD_BUTTON_NORTH},
                        {"l1", SDL_GAMEPAD_BUTTON_LEFT_SHOULDER},
                        {"r1", SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER},
                        {"start", SDL_GAMEPAD_BUTTON_START},
                        {"back", SDL_GAMEPAD_BUTTON_BACK},
                        {"dpad-up", SDL_GAMEPAD_BUTTON_DPAD_UP},
                        {"dpad-down", SDL_GAMEPAD_BUTTON_DPAD_DOWN},
                        {"dpad-left", SDL_GAMEPAD_BUTTON_DPAD_LEFT},
                        {"dpad-right", SDL_GAMEPAD_BUTTON_DPAD_RIGHT}};

// One script step, turned into SDL events fed to the interface (keys and
// text) or into state the frame applies (gamepad, pointer).
struct Driver {
  AppUI& ui;
  const ImGuiTestItemLog* lastFrameItems = nullptr;
  const ImGuiTestItemLog* frameBeforeItems = nullptr;  // the frame before that
  SDL_Window* window;
  SDL_Joystick* pad = nullptr;
  SDL_JoystickID padId = 0;
  int heldButton = -1;
  ImGuiTestPointer pointer{};  // the pointer steps' and the click-item's
  bool clickPending = false;
  DesktopApp* app = nullptr;  // --session: events go through the shell's handling

  // As the main loop hands an SDL event on: the shell's per-event handling
  // in --session, else the interface alone.
  void send(const SDL_Event& e) {
    if (app) {
      bool toggle = false;
      app->handleEvent(e, toggle);
    } else {
      ui.processEvent(e);
    }
  }

  void keyEvent(SDL_Scancode sc, bool down, SDL_Keymod mods) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.windowID = SDL_GetWindowID(window);
    e.key.scancode = sc;
    e.key.key = SDL_GetKeyFromScancode(sc, mods, false);
    e.key.mod = mods;
    e.key.down = down;
    send(e);
  }

  void chord(const std::string& spec) {
    SDL_Keymod mods = SDL_KMOD_NONE;
    SDL_Scancode key = SDL_SCANCODE_UNKNOWN;
    for (const std::string& part : split(spec, '+')) {
      if (part == "ctrl") {
        mods = SDL_Keymod(mods | SDL_KMOD_LCTRL);
      } else if (part == "shift") {
        mods = SDL_Keymod(mods | SDL_KMOD_LSHIFT);
      } else if (part == "alt") {
        mods = SDL_Keymod(mods | SDL_KMOD_LALT);
      } else {
        for (const KeyName& k : kKeys) {
          if (part == k.name) {
            key = k.scancode;
          }
        }
        if (key == SDL_SCANCODE_UNKNOWN && part.size() == 1) {
          key = SDL_GetScancodeFromName(std::string(1, static_cast<char>(std::toupper(part[0]))).c_str());
        }
      }
    }
    if (key == SDL_SCANCODE_UNKNOWN) {
      usage(("unknown key in " + spec).c_str());
    }
    // Down and up in one frame: ImGui trickles the release into the next.
    if (mods & SDL_KMOD_LCTRL) {
      keyEvent(SDL_SCANCODE_LCTRL, true, mods);
    }
    if (mods & SDL_KMOD_LSHIFT) {
      keyEvent(SDL_SCANCODE_LSHIFT, true, mods);
    }
    keyEvent(key, true, mods);
    keyEvent(key, false, mods);
    if (mods & SDL_KMOD_LSHIFT) {
      keyEvent(SDL_SCANCODE_LSHIFT, false, SDL_KMOD_NONE);
    }
    if (mods & SDL_KMOD_LCTRL) {
      keyEvent(SDL_SCANCODE_LCTRL, false, SDL_KMOD_NONE);
    }
  }

  bool clicking = false;  // a click-item step goes on

  // False while the step waits for another frame.
  bool step(const std::string& s) {
    releaseButton();
    const size_t space = s.find(' ');
    const std::string verb = s.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : s.substr(space + 1);
    if (verb == "frame") {
      return true;
    }
    if (verb == "tabs") {
      const std::string tabs = imguiTestSelectedTabs(ImGui::GetCurrentContext());
      std::printf("tabs:%s%s\n", tabs.empty() ? "" : " ", tabs.c_str());
    } else if (verb == "key") {
      chord(arg);
    } else if (verb == "text") {
      SDL_Event e{};
      e.type = SDL_EVENT_TEXT_INPUT;
      e.text.windowID = SDL_GetWindowID(window);
      e.text.text = arg.c_str();  // copied by ImGui during the call
      send(e);
    } else if (verb == "gamepad") {
      for (const PadName& p : kPad) {
        if (arg == p.name) {
          heldButton = p.button;
        }
      }
      if (heldButton < 0 || !pad) {
        usage(("unknown gamepad button " + arg).c_str());
      }
      SDL_SetJoystickVirtualButton(pad, heldButton, true);
    } else if (verb == "gamepad-connect") {
      connectPad();
    } else if (verb == "gamepad-disconnect") {
      disconnectPad();
    } else if (verb == "pointer") {
      ImVec2 at;
      if (std::sscanf(arg.c_str(), "%f,%f", &at.x, &at.y) != 2) {
        usage("pointer needs X,Y");
      }
      pointer.moveTo(at);
    } else if (verb == "click") {
      clickPending = true;
    } else if (verb == "click-item") {
      // LABEL#N: the N-th item (from 0) of the previous frame that LABEL
      // names, clicked as the actions tool clicks it (ImGuiTestPointer):
      // the script waits a frame at a time until the frame that lets the
      // button go.
      if (!clicking) {
        pointer.clickItem(arg, ImGuiMouseButton_Left);
        clicking = true;
      }
      const ImGuiTestPointer::Click click =
          pointer.nextFrame(ImGui::GetCurrentContext(), *lastFrameItems, frameBeforeItems);
      if (click == ImGuiTestPointer::Click::Missing) {
        std::fprintf(stderr, "zudarodi-ui-shot: no item %s in the previous frame\n", arg.c_str());
        std::exit(1);
      }
      if (click == ImGuiTestPointer::Click::Wait) {
        return false;
      }
      clicking = false;
    } else if (verb == "page") {
      // As the drawer opens a page: the menu shown (a step may have hidden it).
      const int page = toInt(arg.c_str(), "page needs a number");
      ui.setVisible(true);
      ui.showPage(page, page == AppUI::Library      ? 2
                        : page == AppUI::SaveStates ? 3
                        : page == AppUI::Settings   ? 4
                                                    : 1);
    } else if (verb == "drop") {
      if (app) {
        // As SDL reports one dropped file: begin, the file, complete.
        for (const SDL_EventType type :
             {SDL_EVENT_DROP_BEGIN, SDL_EVENT_DROP_FILE, SDL_EVENT_DROP_COMPLETE}) {
          SDL_Event e{};
          e.type = type;
          e.drop.windowID = SDL_GetWindowID(window);
          e.drop.data = type == SDL_EVENT_DROP_FILE ? arg.c_str() : nullptr;
          send(e);
        }
      } else {
        ui.requestMediaDrop(arg);
      }
    } else if (verb == "action") {
      if (!app) {
        usage("the action step needs --session");
      }
      std::vector<std::string> words;
      std::string error;
      AppUI::Action a;
      if (!action_words::splitWords(s, words, error) || !action_words::parseAction(words, a, error)) {
        usage(("action step: " + error).c_str());
      }
      handleAppAction(*app, a);
    } else if (verb == "emulate") {
      if (!app) {
        usage("the emulate step needs --session");
      }
      const int n = toInt(arg.c_str(), "emulate needs a frame count");
      // As zudarodi-actions runs frames: the menu does not hold them.
      for (int i = 0; i < n && app->session.romLoaded; ++i) {
        runEmulatedFrame(app->frameScene());
        app->rewind.captureFrame(app->rewindScene(), false, false);
        captureDebuggerPreview(*app->ui, *app->console, app->debuggerTargets.pausedPreviewTaken);
      }
      // As each pass of the main loop: the transport overlay's state.
      publishTimelineTransport(*app->ui, app->rewind.timeline(), app->fastForward.active,
                               app->session.romLoaded, app->settings.vars.timeline_speed);
    } else {
      usage(("unknown script step " + s).c_str());
    }
    return true;
  }

  // The virtual gamepad. Its added and removed events reach the shell's own
  // handling in --session (its controller registry); without a shell the
  // interface's list of pads is kept here, the pad on no port.
  bool connectPad() {
    if (pad) {
      return true;
    }
    const char* name = "zudarodi-ui-shot pad";
    pad = attachVirtualPad(name, padId);
    if (!pad) {
      std::fprintf(stderr, "zudarodi-ui-shot: no virtual gamepad: %s\n", SDL_GetError());
      std::exit(1);
    }
    if (!app) {
      ui.inputCopies.connectedControllers.push_back({uint32_t(padId), name, -1});
    }
    return true;
  }

  void disconnectPad() {
    releaseButton();
    if (pad && !app) {
      std::erase_if(ui.inputCopies.connectedControllers,
                    [this](const AppUI::ConnectedPad& p) { return p.instanceId == uint32_t(padId); });
    }
    detachVirtualPad(pad, padId);
  }

  void releaseButton() {
    if (heldButton >= 0 && pad) {
      SDL_SetJoystickVirtualButton(pad, heldButton, false);
    }
    heldButton = -1;
  }

  // After the platform backend's frame start, and again every frame once a
  // pointer step ran: while the window has the keyboard focus (as it does
  // under Xvfb) the backend reads the real pointer each frame, which would
  // otherwise move the scripted one back to where the display's pointer is.
  void applyPointer() {
    ImGuiIO& io = ImGui::GetIO();
    pointer.apply(io);
    if (clickPending) {
      io.AddMouseButtonEvent(0, true);
      io.AddMouseButtonEvent(0, false);
      clickPending = false;
    }
  }
};

// The display's own pointer, keys and focus. The script drives the interface
// alone: on a display that other tests share, another window taking the
// focus between a scripted press and its release (Dear ImGui clears the
// buttons when focus goes) or the real pointer crossing the window would
// change the picture.
bool fromDisplayInput(const SDL_Event& e) {
  switch (e.type) {
    case SDL_EVENT_WINDOW_FOCUS_GAINED:
    case SDL_EVENT_WINDOW_FOCUS_LOST:
    case SDL_EVENT_WINDOW_MOUSE_ENTER:
    case SDL_EVENT_WINDOW_MOUSE_LEAVE:
    case SDL_EVENT_MOUSE_MOTION:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    case SDL_EVENT_MOUSE_WHEEL:
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_TEXT_INPUT:
    case SDL_EVENT_TEXT_EDITING: return true;
    default: return false;
  }
}

uint64_t fnv1a(const std::vector<unsigned char>& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char b : bytes) {
    h = (h ^ b) * 0x100000001b3ull;
  }
  return h;
}

bool writePpm(const std::string& path, int w, int h, const std::vector<unsigned char>& rgb) {
  const std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    return false;
  }
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
  if (std::fclose(f) != 0 || !ok) {
    std::remove(tmp.c_str());
    return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

std::vector<uint32_t> testPattern(int w, int h) {
  std::vector<uint32_t> p(static_cast<size_t>(w) * h);
  const uint32_t bars[8] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00,
                            0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF000000};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      p[static_cast<size_t>(y) * w + x] =
          y < h * 2 / 3 ? bars[x * 8 / w] : (((x / 16 + y / 16) & 1) ? 0xFF45CFE0 : 0xFF0A0E12);
    }
  }
  return p;
}

AppUI::PerformanceStats fixedStats(int fps) {
  AppUI::PerformanceStats s;
  s.fps = fps;
  s.frameMs = 16.67f;
  s.busyMs = 9.1f;
  s.emuMs = 5.2f;
  s.renderMs = 1.4f;
  s.swapMs = 0.6f;
  s.uiMs = 0.9f;
  s.sdlMs = 0.2f;
  s.audioIoMs = 0.3f;
  s.otherMs = 0.5f;
  s.idleMs = 7.57f;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  // Everything the interface reads or makes in a configuration folder
  // (from its first frame's recent list on) goes to the one given, never
  // to the player's own.
  if (!o.configDir.empty()) configDirOverride = o.configDir;
  if (o.null) {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
  }
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
    std::fprintf(stderr, "zudarodi-ui-shot: SDL_Init failed: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  if (o.null) {
    window = SDL_CreateWindow("zudarodi-ui-shot", o.width, o.height, 0);
  } else {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window = SDL_CreateWindow("zudarodi-ui-shot", o.width, o.height, SDL_WINDOW_OPENGL);
    if (window) {
      gl = SDL_GL_CreateContext(window);
      if (!gl) {
        std::fprintf(stderr, "zudarodi-ui-shot: no OpenGL 3.2 context: %s\n", SDL_GetError());
        return 1;
      }
      SDL_GL_MakeCurrent(window, gl);
      SDL_GL_SetSwapInterval(0);
    }
  }
  if (!window) {
    std::fprintf(stderr, "zudarodi-ui-shot: no window: %s\n", SDL_GetError());
    return 1;
  }

  // A gamepad only when asked for (or when a step presses its buttons), so
  // the pictures otherwise show a machine without one.
  const bool wantPad = o.gamepadConnect || o.script.find("gamepad ") != std::string::npos;

  // --session: the shell starts without a window (its interface on a bare
  // context), then the interface moves to this tool's window and backends.
  std::unique_ptr<DesktopApp> app;
  std::vector<std::string> shellArgs{"zudarodi"};
  std::vector<char*> shellArgv;
  ImGuiContext* shellContext = nullptr;
  if (o.session) {
    shellArgs.insert(shellArgs.end(), o.programArgs.begin(), o.programArgs.end());
    for (std::string& a : shellArgs) {
      shellArgv.push_back(a.data());
    }
    shellArgv.push_back(nullptr);
    // The language before start-up: the media it loads builds its messages in it.
    app = std::make_unique<DesktopApp>(
        DesktopApp::Options{.headless = true, .dummyAudio = !o.noAudio, .language = o.language});
    const int status = app->startup(static_cast<int>(shellArgs.size()), shellArgv.data());
    if (status != DesktopApp::kContinue) {
      std::fprintf(stderr, "zudarodi-ui-shot: the shell did not start (exit %d)\n", status);
      return status == 0 ? 1 : status;
    }
    app->seams.urlOpener = [](const std::string& url) {
      std::printf("url: %s\n", url.c_str());
      return true;
    };
    app->ui->statusObserver = [](const std::string& text) { std::printf("status: %s\n", text.c_str()); };
    // The headless shell keeps the default bindings; a shot reads the
    // configuration folder's as the program does (a conflict set up there).
    app->bindings->load();
    // The shell takes this window's events (drops, pointer) as its own.
    app->display.id = SDL_GetWindowID(window);
    shellContext = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(nullptr);  // the interface's own context becomes current
  }
  if (!app) UI::setActiveLanguage(o.language > 0 ? 1 : 0);
  UITheme::surfaceOpacity = o.opacity / 100.0f;
  std::unique_ptr<AppUI> ownUi = app ? nullptr : std::make_unique<AppUI>();
  AppUI& ui = app ? *app->ui : *ownUi;
  ui.scaleMetrics.preferredUiScale = o.uiScale;
  ui.testSeams.fixedDeltaTime = 1.0f / 60.0f;
  if (o.null) {
    ui.initNull(window);
  } else {
    ui.init(window, gl, false);
    // The renderer facts the shell records at start-up, from this context.
    auto glText = [](GLenum name) {
      const auto* text = reinterpret_cast<const char*>(glGetString(name));
      return std::string(text ? text : "");
    };
    ui.videoCopies.rendererInfo = {glText(GL_VERSION), glText(GL_RENDERER), glText(GL_VENDOR), "", ""};
  }
  if (app && !o.null) {
    // The program's picture path on this window's context: its renderer
    // makes Now Playing's preview at the size the page asks for, so the page
    // is laid out and fed as in the program.
    app->renderer = std::make_unique<OpenGLGameRenderer>();
    app->renderer->init(320, app->console->outputRows());
    app->renderer->profileUniforms = ui.zozureDidaruProfileUniformsForCurrentTuning();
    app->renderer->setFilterMode(app->settings.vars.bilinear_filtering);
    app->renderer->setShaderMode(app->settings.vars.shader_mode);
    app->renderer->setZozureDidaruTuning(ui.tuning);
  }
  ui.setUIThemes(o.theme, {});
  ui.reduceMotion = o.reduceMotion;
  ui.menuVisible = o.menu;
  ui.currentPanel = o.page;
  // The Controls page's category; without the shell the page shows the
  // default bindings (an edit would save them to the configuration folder).
  static input::InputBindings shotBindings;
  if (o.controlsCategory >= 0) {
    ui.controls.controlsCategory = o.controlsCategory;
    if (!ui.inputBindings) {
      shotBindings.loadDefaults();
      ui.inputBindings = &shotBindings;
    }
  }
  if (o.category >= 0) {
    ui.settingsPage.selectedSettingsCategory = o.category;
  }
  if (o.pauseGroup >= 0) {
    ui.nowPlaying.selectedPauseGroup = o.pauseGroup;
    ui.nowPlaying.forcePauseGroupSelection = true;
  }
  if (!app) {
    ui.gameRunning = o.game;
  }
  ui.showWelcome = o.welcome;
  if (o.minute >= 0.0) {
    ui.guiTour.deterministicCapture = true;
    ui.guiTour.localMinute = o.minute;
  }
  if (o.weather >= 0) {
    ui.restartWeather(o.weather);
    // In force from the first frame: no cross-fade from the empty mix.
    ui.weather.weatherFadeStart = -3.0;
  }
  if (o.minute >= 0.0) {
    ui.resetWeatherForGuiTour();
    ui.weather.weatherFadeStart = -3.0;
  }
  if (!o.status.empty()) {
    ui.setStatus(o.status);
  }
  if (o.game) {
    ui.frameSnapshot.frameSnapshotWidth = 320;
    ui.frameSnapshot.frameSnapshotHeight = 224;
    ui.frameSnapshot.frameSnapshotPixels = testPattern(320, 224);
    ui.frameSnapshot.frameSnapshotTexture =
        ui.createFramebufferTexture(ui.frameSnapshot.frameSnapshotPixels.data(), 320, 224);
    ++ui.frameSnapshot.frameSnapshotGeneration;
  }

  ui.recentMedia.stateThumbnailLoader = Genesis::loadStateThumbnailFromFile;
  if (!o.configDir.empty()) {
    ui.recentMedia.recentRomsFolder = o.configDir;
    ui.loadRecentRoms();
  }
  if (!o.library.empty()) {
    ui.libraryPage.libraryFolder = o.library;
    ui.refreshDirectory();
  }
  if (!o.select.empty()) {
    ui.selectLibraryFile(o.select, false);
  }
  if (!o.filter.empty()) {
    std::snprintf(ui.libraryPage.libraryFilter, sizeof ui.libraryPage.libraryFilter, "%s", o.filter.c_str());
  }
  if (o.sort >= 0) {
    ui.libraryPage.librarySortMode = static_cast<uint8_t>(o.sort);
    ui.sortLibraryEntries();
  }
  if (o.homeRail) {
    // The Home page, which draws the rail under its welcome card.
    ui.currentPanel = AppUI::Home;
  }

  // Each dialog opened the way its owner opens it.
  if (o.modal == "reset") {
    ui.requestConsoleReset();
  } else if (o.modal == "overwrite" || o.modal == "leave-quit" || o.modal == "leave-close") {
    ui.gameRunning = true;
    ui.currentRomTitle = "zudarodi-demo";
    if (o.modal == "overwrite") {
      ui.saveSlots[3].occupied = true;
      ui.saveSlots[3].modifiedText = "2026-12-13 03:00";
      ui.requestSaveState(3, false);
    } else {
      ui.confirmations.sessionLeaveAction =
          o.modal == "leave-quit" ? AppUI::SaveAutoStateAndQuit : AppUI::CloseRom;
      ui.confirmations.sessionLeaveModalOpen = true;
    }
  } else if (o.modal == "welcome") {
    ui.showWelcome = true;
  } else if (o.modal == "quit-failed") {
    ui.gameRunning = true;
    // As the shell hands it over: its own words translated, the file and the
    // system's reason as they are.
    ui.confirmations.quitFailedReason = std::string(UI::tr("Failed to save Auto state: ")) +
                                        "/home/player/.zudarodi/saves/demo.ss0: Permission denied";
    ui.confirmations.quitFailedModalOpen = true;
  }

  // The presentation shader's windows, staged as the tours and the shell
  // stage them.
  if (o.debugMode >= 0) {
    ui.shaderMode = ShaderMode::ZozureDidaru;
    ui.pictureTuning.zozureDidaruDebugMode = o.debugMode;
  }
  if (o.zozurePanel >= 0) ZozureDidaruPanel::of(ui).openZozureDidaruPanel(o.zozurePanel);
  // With --game, the pick context the shell would hand over for the test
  // picture drawn over the whole display: a metadata word per bar (the
  // bars' sources in turn, a 32X bar among them) and the checkerboard as
  // high-priority plane A.
  static std::vector<uint32_t> shotMetadata;
  if (o.game) {
    shotMetadata.assign(320 * 224, 0);
    for (int y = 0; y < 224; ++y) {
      for (int x = 0; x < 320; ++x) {
        const uint32_t bar = uint32_t(x * 8 / 320);
        const uint32_t word = y < 224 * 2 / 3
                                  ? (bar == 7 ? 0x0400u : (bar & 3u) | (bar & 3u) << 8 | bar << 12)
                                  : 0x0006u | 0x0100u | 0x3000u;
        shotMetadata[size_t(y) * 320 + size_t(x)] = word;
      }
    }
    const float k = 1.0f;  // the tool's window has a framebuffer scale of 1
    ZozureDidaruPanel::of(ui).zozureDidaruPickRect[0] = ZozureDidaruPanel::of(ui).zozureDidaruPickRect[1] =
        0.0f;
    ZozureDidaruPanel::of(ui).zozureDidaruPickRect[2] = float(o.width) * k;
    ZozureDidaruPanel::of(ui).zozureDidaruPickRect[3] = float(o.height) * k;
    ZozureDidaruPanel::of(ui).zozureDidaruPickSourceWidth = 320;
    ZozureDidaruPanel::of(ui).zozureDidaruPickSourceHeight = 224;
    ZozureDidaruPanel::of(ui).zozureDidaruPickMetadata = shotMetadata.data();
    ZozureDidaruPanel::of(ui).zozureDidaruPickMetadataWidth = 320;
    ZozureDidaruPanel::of(ui).zozureDidaruPickMetadataHeight = 224;
  }
  ui.nowPlaying.pictureAdvancedOpenRequest = o.pictureAdvanced;
  if (o.compare >= 0.0f) {
    ui.nowPlaying.pictureCompareEnabled = ui.nowPlaying.pictureCompareAvailable = true;
    ui.nowPlaying.pictureCompareSplit = o.compare;
  }

  ImGuiTestItemLog itemLogs[2];  // this frame's items, the previous frame's in the other
  Driver driver{ui, &itemLogs[1], &itemLogs[0], window};
  driver.app = app.get();
  if (wantPad) {
    driver.connectPad();  // reported before the first frame
  }
  if (o.noControllerArt) {
    // As a failed lookup: tried once, no picture for the rest of the run.
    ui.controls.controllerArtworkTried = true;
  }
  ImTextureData* gameTexture = nullptr;  // --session: the console's last picture
  int gameTextureFrame = -1;
  std::vector<uint32_t> gamePixels;
  ui.testSeams.platformFrameHook = [&driver] { driver.applyPointer(); };
  const std::vector<std::string> steps = split(o.script, ';');
  NullTextureServer nullTextures;
  int pw = o.width, ph = o.height;
  std::vector<unsigned char> image;
  int actions = 0;

  // A step that waits (a click-item scrolling) lengthens the run by a frame.
  size_t nextStep = 0;
  int frames = o.frames;
  bool stepsOver = false;
  for (int frame = 0; frame < frames; ++frame) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (!fromDisplayInput(e)) driver.send(e);
    }
    // The frame after the last step.
    const bool afterSteps = !stepsOver && frame >= 2 && nextStep == steps.size();
    stepsOver = stepsOver || afterSteps;
    driver.lastFrameItems = &itemLogs[(frame + 1) & 1];
    driver.frameBeforeItems = &itemLogs[frame & 1];
    if (frame >= 2 && nextStep < steps.size()) {
      if (driver.step(steps[nextStep])) {
        ++nextStep;
      } else {
        ++frames;
      }
    } else {
      driver.releaseButton();
    }
    if (app && o.pageGiven && o.menu && afterSteps && !ui.menuVisible) {
      // A step (a ROM opened) hid the menu: --page opens again as the
      // drawer opens a page.
      ui.setVisible(true);
      if (ui.timeline.rewindTimelineOpen) {
        ui.finishRewindTimeline(false, true);
      }
      ui.showPage(o.page, o.page == AppUI::Library      ? 2
                          : o.page == AppUI::SaveStates ? 3
                          : o.page == AppUI::Settings   ? 4
                          : o.page == AppUI::Controls   ? 5
                                                        : 1);
      if (o.pauseGroup >= 0) {  // opening a game put the menu back on States
        ui.nowPlaying.selectedPauseGroup = o.pauseGroup;
        ui.nowPlaying.forcePauseGroupSelection = true;
      }
    }
    if (app && app->session.romLoaded && app->console->frameCount != gameTextureFrame) {
      // The renderer's picture, taken as a texture: the active area, opaque.
      const Genesis::FramePicture p = app->console->framePicture();
      if (p.pixels && p.width > 0 && p.height > 0) {
        gamePixels.resize(static_cast<size_t>(p.width) * p.height);
        for (int y = 0; y < p.height; ++y) {
          for (int x = 0; x < p.width; ++x) {
            gamePixels[static_cast<size_t>(y) * p.width + x] =
                0xFF000000u | p.pixels[static_cast<size_t>(y) * p.stride + x];
          }
        }
        ui.releaseDynamicUserTexture(gameTexture);
        gameTexture = ui.createFramebufferTexture(gamePixels.data(), p.width, p.height);
        gameTextureFrame = app->console->frameCount;
      }
    }
    SDL_UpdateJoysticks();
    // Items of this frame in one log, the previous frame's in the other.
    ImGuiTestItemLog& current = itemLogs[frame & 1];
    current.items.clear();
    imguiTestRecordItems(ImGui::GetCurrentContext(), &current);
    ui.newFrame();
    if (o.game && ui.frameSnapshot.frameSnapshotTexture) {
      // The game picture the renderer would draw under the interface.
      const ImVec2 size = ImGui::GetIO().DisplaySize;
      ImGui::GetBackgroundDrawList()->AddImage(ui.frameSnapshot.frameSnapshotTexture->GetTexRef(),
                                               ImVec2(0, 0), size);
    }
    if (app && app->session.romLoaded && gameTexture) {
      // The running game at 4:3 in the middle, dimmed behind the menu as
      // the shell dims it.
      const ImVec2 size = ImGui::GetIO().DisplaySize;
      const float w = std::min(size.x, size.y * 4.0f / 3.0f), h = w * 3.0f / 4.0f;
      const ImVec2 at((size.x - w) * 0.5f, (size.y - h) * 0.5f);
      ImDrawList* bg = ImGui::GetBackgroundDrawList();
      bg->AddImage(gameTexture->GetTexRef(), at, ImVec2(at.x + w, at.y + h));
      if (ui.menuVisible) {
        bg->AddRectFilled(ImVec2(0, 0), size, 0x80000000u);
      }
    }
    // Now Playing's live preview. With the renderer, the program's step: the
    // preview at the size the page asked for in the frame before. Without
    // one (--null), the console's picture as it is.
    if (app && app->renderer) {
      if (ui.menuVisible) {
        refreshMenuPreview(*app->ui, app->pictureOutput(), app->rewind.timelinePageOpen(),
                           app->session.romLoaded);
      }
    } else {
      ui.pausePreviewTexture = {};
      if (app && app->session.romLoaded && gameTexture && gameTexture->TexID != ImTextureID_Invalid &&
          ui.currentPanel == AppUI::NowPlaying && !ui.timeline.rewindTimelineOpen) {
        ui.pausePreviewTexture = {gameTexture->TexID, gameTexture->Width, gameTexture->Height};
      }
    }
    if (app) {
      // As the main loop does before each interface frame.
      app->debugger->syncSnapshots();
      publishConnectedControllers(*app->ui);
    }
    const AppUI::Action action = ui.draw();
    if (o.fps >= 0) {
      ui.drawFPSOverlay(fixedStats(o.fps), ProfilerMode::Simple);
    }
    ui.drawStatusOverlay();
    ui.drawZozureDidaruDebugLegend();
    ImGui::Render();
    if (o.drawnText && frame == frames - 1) {
      for (const std::string& run : drawnTextRuns(*ImGui::GetDrawData()))
        std::printf("text=%s\n", run.c_str());
    }
    if (o.items && frame == frames - 1 && ui.pausePreviewTexture.texture != ImTextureID_Invalid) {
      // Where the page drew the live preview: the vertices of its texture.
      ImRect r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
      for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
          if (cmd.UserCallback || cmd.GetTexID() != ui.pausePreviewTexture.texture) continue;
          for (unsigned i = 0; i < cmd.ElemCount; ++i) {
            r.Add(list->VtxBuffer[list->IdxBuffer[int(cmd.IdxOffset + i)] + int(cmd.VtxOffset)].pos);
          }
        }
      }
      if (r.Min.x <= r.Max.x) {
        std::printf("preview x=%.0f y=%.0f w=%.0f h=%.0f texture=%dx%d\n", r.Min.x, r.Min.y, r.GetWidth(),
                    r.GetHeight(), ui.pausePreviewTexture.width, ui.pausePreviewTexture.height);
      }
    }
    if (action.type != 0) {
      ++actions;
      std::printf("action=%d value=%d flag=%d text=%s\n", action.type, action.value, action.flag ? 1 : 0,
                  action.text.c_str());
    }
    // Before the next frame, as the main loop carries it out.
    auto carryOut = [&] {
      if (app && action.type != 0) {
        handleAppAction(*app, action);
      }
      if (app) {
        savePendingSettings(app->settingsSave(), false);
        app->debugger->persistPanelStateIfChanged();
      }
      if (app) {
        pumpDiscExtractionJob(app->discSwapScene(),
                              [&](const AppUI::Action& a) { handleAppAction(*app, a); });
      }
      std::fflush(stdout);
    };
    if (o.null) {
      nullTextures.serve(ImGui::GetDrawData());
      carryOut();
      continue;
    }
    SDL_GetWindowSizeInPixels(window, &pw, &ph);
    glViewport(0, 0, pw, ph);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (frame == frames - 1) {
      std::vector<unsigned char> rgba(static_cast<size_t>(pw) * ph * 4);
      glReadBuffer(GL_BACK);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, pw, ph, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
      image.resize(static_cast<size_t>(pw) * ph * 3);
      for (int y = 0; y < ph; ++y) {  // OpenGL rows run bottom first
        const unsigned char* src = rgba.data() + static_cast<size_t>(ph - 1 - y) * pw * 4;
        unsigned char* dst = image.data() + static_cast<size_t>(y) * pw * 3;
        for (int x = 0; x < pw; ++x) {
          dst[x * 3 + 0] = src[x * 4 + 0];
          dst[x * 3 + 1] = src[x * 4 + 1];
          dst[x * 3 + 2] = src[x * 4 + 2];
        }
      }
    }
    SDL_GL_SwapWindow(window);
    carryOut();
  }

  if (o.items) {
    for (const ImGuiTestItemRecord& r : itemLogs[(frames - 1) & 1].items) {
      const bool disabled = (r.itemFlags & ImGuiItemFlags_Disabled) != 0;
      const bool focused = r.id != 0 && r.id == ImGui::GetCurrentContext()->NavId;
      std::printf("item label=%s x=%.0f y=%.0f w=%.0f h=%.0f disabled=%d focused=%d\n", r.label.c_str(),
                  r.rect.Min.x, r.rect.Min.y, r.rect.GetWidth(), r.rect.GetHeight(), disabled ? 1 : 0,
                  focused ? 1 : 0);
    }
  }
  int status = 0;
  if (!o.null && !o.out.empty() && !writePpm(o.out, pw, ph, image)) {
    std::fprintf(stderr, "zudarodi-ui-shot: could not write %s\n", o.out.c_str());
    status = 1;
  }
  std::printf("frames=%d actions=%d size=%dx%d hash=%llu\n", frames, actions, pw, ph,
              o.null ? 0ull : static_cast<unsigned long long>(fnv1a(image)));
  ui.releaseDynamicUserTexture(gameTexture);
  ui.shutdown();
  if (app) {
    // The interface's context is gone; the shell ends with its own.
    ui.sdlWindow = nullptr;
    ImGui::SetCurrentContext(shellContext);
    app->ui->statusObserver = nullptr;
    app->shutdown();
  }
  if (driver.pad) {
    SDL_CloseJoystick(driver.pad);
    SDL_DetachVirtualJoystick(driver.padId);
  }
  if (gl) {
    SDL_GL_DestroyContext(gl);
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return status;
}
