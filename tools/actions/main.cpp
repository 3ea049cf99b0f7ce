// zudarodi-actions: the desktop program's shell without a window, driven
// by a script of interface Actions. It takes the program's own command line
// after "--" and reads one command a line from standard input or --script:
//
//   action N [text=…] [text2=…] … [value=…] [flag=0|1] [float=…] [storage=…]
//   frames N     N emulated frames as the main loop runs them
//   hash         hash frame=<frame counter> video=<FNV-1a 64 of the colour plane>
//                audio=<FNV-1a 64 of the last frame's samples>
//   slots        re-reads the ten save-slot cards from disk and prints
//                slots occupied=<n> latest=<slot> refresh=<ms> ms
//   state        rom= session_type= menu= running= quit=
//   restart-args the command line Action 3 built for the relaunch, one
//                "restart-arg: <word>" line a word (the executable first)
//   peek ADDR    peek <ADDR>=<the 68000 bus word there> (ADDR hexadecimal)
//   results      the RAM search's page: "results count= page=" and one line a row
//   cheats       the cheat list: "cheats count= enabled=" and one line a cheat
//   menu 0|1     hides or shows the menu (the RAM search starts only with it shown)
//   dialog PATH | dialog cancel | dialog error TEXT
//                answers the oldest open Open-ROM, disc-picker or folder
//                dialog from a thread of its own, then runs the main loop's
//                dialog pick-ups
//   dialog-wait  with --native-dialogs: runs the main loop's dialog pick-ups
//                every 10 ms, as its passes do, until no dialog is open
//                (at most 30 s)
//   sleep MS     waits (for the extraction worker)
//   ui-frame     one interface frame (null mode) with the extraction job's
//                modal and collection; the frame's Action is carried out
//   library DIR [MODE]  lists DIR in the Library's order MODE (0 name, 1 recently
//                played, 2 system): one "row name= dir= size= kind= region=" a row
//   facts PATH   the Library detail pane's facts of a file, in the active language:
//                facts format= size= capacity= region= crc32= checksum= info= lockon= disc=
//   ui-state     page= menu= folder= selected= error="…"
//   tabs         the selected tab of every tab bar the last interface frame
//                drew, top to bottom (an outer bar before the bar inside its
//                tab): tabs: <shown label>[ > <shown label>]..., "-" for a
//                bar in its first frame (none selected yet)
//   ui STEP[;STEP]...  one null-mode interface frame a step (the first ui command
//                opens a window on SDL's dummy driver): page N, library DIR,
//                size WxH (the interface window's size),
//                key NAME (return, escape, space, up, down, left, right, tab,
//                backspace, a letter or digit, f1-f12; key-down and key-up
//                send one half),
//                click-item LABEL[#N] (the N-th item of the last frame whose
//                label, or its part before or after "###", is LABEL, or
//                whose id is "##id" in its scope; one below the fold or out
//                of view is scrolled to first, a frame at a time; then
//                three frames: the pointer rests on it, presses, lets go),
//                right-click-item LABEL[#N] (the same with the right
//                button: a row's context menu), "\x04" in a label is the
//                byte 4 (the separator of a text's context),
//                drop PATH, text UTF8 (typed into the active field), log (the
//                frame's texts as ImGui logs them, the status toast's among
//                them, one "log: " line each),
//                gamepad-connect, gamepad-disconnect (a virtual
//                gamepad attached or detached: the shell sees it through its
//                own device events), frame; each frame's Action is carried
//                out as the main loop does and printed as
//                "action=<type> value= flag= text="
//   input P L    from the next frame on, port P (1 or 2) holds the buttons of
//                the movie letters L (UDLRABCSXYZM; "-" for none)
//   hash-each on|off   a hash line after every frame
//   rewind       rewind budget= status= fine= sparse= largest= capture=<us per
//                frame> emulation=<us per frame> (since the last such line)
//   movies       the movie list's cards of the running media
//   config KEY   the value of one config.ini key as the file holds it
//                (KEY, else SECTION.KEY; the first key of that name)
//   debugger on|off   shows or hides the debugger as F9 does
//   regs         the main 68000 and where the machine stands: pc= sr= d0=…d7=
//                a0=…a7= frame= line= lmclk= hc= paused=0|1
//                stop=<reason>,<address>,<instructions>
//   mem REGION HEXADDR N   N bytes of a debugger memory region (0 68K bus,
//                1 Main RAM, 2 Z80 RAM, 3 VRAM, 4 CRAM, 5 VSRAM) as its memory
//                panel captures them: mem <region name> $<address> <bytes>
//   dis N        N rows of the main 68000's listing from its PC, with labels:
//                dis $<address> <words> <text>[ ; <label>][ -> <target label>]
//   z80 N        the Z80's registers (z80 pc= sp= af= bc= de= hl= ix= iy= im=
//                iff1= halted= bank= base=) and N rows of its listing
//                (z80dis $<address> <bytes> <text>)
//   vdp          the VDP status the debugger shows: vdp line= width= height=
//                offset= standard= display= vblank= fifo=<waiting>/4 full=
//                dma= remaining= slots= then the event counts dma_events=
//                cram_events= writes= messages=
//
// With --native-dialogs the dialogs are SDL's own (its driver as the
// environment picks it, SDL_FILE_DIALOG_DRIVER among others) instead of
// the scripted ones the "dialog" command answers.
//
// The rewind budget is measured once a second of emulated time, as the
// main loop does once a second of the host's clock.
//
// Every status text an Action sets is printed as "status: <text>", every
// URL handed to the desktop as "url: <text>" (nothing is opened), the time
// each Action 7 took as "time: action 7 <ms> ms", each settings save as
// "time: persist <ms> ms", and after each Action 29 its time and a page
// refresh's ("time: action 29 <us> us", "time: ram search page <us> us").
// The last line sums up: commands=<n> frame=<counter> video=<hash>
// status="<last status>".
#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/desktop_app.h"
#include "app/disc_extraction.h"
#include "app/input_dispatch.h"
#include "app/open_dialogs.h"
#include "app/session.h"
#include "app/storage_folders.h"
#include "config/config_dir.h"
#include "debugger/debugger_runtime.h"
#include "imgui_test_hooks.h"
#include "machine/genesis.h"
#include "media/rom_path.h"
#include "state/rewind_manager.h"
#include "tools/actions/action_words.h"
#include "tools/actions/virtual_pad.h"
#include "ui/app_ui.h"
#include "ui/library_scan.h"
#include "ui/library_shelf.h"
#include "ui/null_texture_server.h"
#include "ui/ui_text.h"

namespace {

using action_words::parseAction;
using action_words::parseInt;
using action_words::splitWords;

void usage() {
  std::fprintf(
      stderr,
      "usage: zudarodi-actions [--script FILE] [--no-audio] [--native-dialogs] [-- PROGRAM OPTIONS]\n"
      "commands: action N [field=value]..., frames N, hash, hash-each on|off, input PORT LETTERS,\n"
      "          slots, state, restart-args, peek ADDR, results, cheats, menu 0|1,\n"
      "          dialog PATH|cancel|error TEXT, dialog-wait, sleep MS, ui-frame, library DIR [MODE],\n"
      "          facts PATH, ui-state, ui STEPS, rewind, movies, config KEY, debugger on|off, regs,\n"
      "          mem REGION ADDR N, dis N, z80 N, vdp, tabs\n");
}

uint64_t videoHash(const Genesis& console) {
  const Genesis::FramePicture p = console.framePicture();
  uint64_t h = 0xCBF29CE484222325ull;
  const auto* bytes = reinterpret_cast<const uint8_t*>(p.pixels);
  const size_t size = size_t(p.stride) * size_t(p.rows) * sizeof(uint32_t);
  for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
  return h;
}

uint64_t audioHash(const Genesis& console) {
  const std::span<const int16_t> block = console.frameAudio();
  uint64_t h = 0xCBF29CE484222325ull;
  const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
  for (size_t i = 0; i < block.size_bytes(); ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
  return h;
}

void printRegisters(const DesktopApp& app) {
  const Genesis& console = *app.console;
  std::printf("pc=%06X sr=%04X", console.m68k.pc & 0xFFFFFF, unsigned(console.m68k.sr));
  for (int i = 0; i < 8; ++i) std::printf(" d%d=%08X", i, console.m68k.d[i]);
  for (int i = 0; i < 8; ++i) std::printf(" a%d=%08X", i, console.m68k.a[i]);
  const Genesis::BeamPosition beam = console.beamPosition();
  const DebuggerStopInfo& stop = app.debugger->service.stop;
  std::printf(" frame=%d line=%d lmclk=%d hc=%02X paused=%d stop=%u,%06X,%u\n", console.frameCount, beam.line,
              beam.lineMclk, unsigned(beam.hCounter), console.paused ? 1 : 0, unsigned(stop.reason),
              stop.address, stop.instructionCount);
}

void printMemory(const DesktopApp& app, MemoryDebugRegion region, uint32_t address, int count) {
  const MemoryDebugSnapshot m =
      app.debugger->service.captureMemorySnapshot(*app.console, region, address, 1, count);
  std::printf("mem %s $%0*X", MemoryDebugView::regionName(region), MemoryDebugView::addressDigits(region),
              m.rows.empty() ? 0 : m.rows[0].address);
  if (!m.rows.empty())
    for (uint8_t b : m.rows[0].bytes) std::printf(" %02X", b);
  std::printf("\n");
}

void printListing(const DesktopApp& app, int count) {
  const M68KDebugSnapshot s = app.debugger->service.captureCPUSnapshot(*app.console, count, std::nullopt);
  for (const M68KDisassemblyLine& line : s.lines) {
    std::printf("dis $%06X", line.address);
    for (uint16_t word : line.words) std::printf(" %04X", word);
    std::printf(" %s", line.text.c_str());
    if (!line.label.empty()) std::printf(" ; %s", line.label.c_str());
    if (!line.targetLabel.empty()) std::printf(" -> %s", line.targetLabel.c_str());
    std::printf("\n");
  }
}

void printZ80(const DesktopApp& app, int count) {
  const Z80DebugSnapshot s = app.debugger->service.captureZ80Snapshot(*app.console, count);
  const zudarodi::Z80State& r = s.state;
  std::printf(
      "z80 pc=%04X sp=%04X af=%02X%02X bc=%02X%02X de=%02X%02X hl=%02X%02X ix=%04X iy=%04X im=%u "
      "iff1=%d halted=%d bank=%03X base=%06X\n",
      r.pc, r.sp, r.a, r.f, r.b, r.c, r.d, r.e, r.h, r.l, r.ix, r.iy, unsigned(r.interruptMode),
      r.iff1 ? 1 : 0, r.halted ? 1 : 0, s.bank, s.bankBase);
  for (const Z80DisassemblyLine& line : s.lines) {
    std::printf("z80dis $%04X ", line.address);
    for (uint8_t b : line.bytes) std::printf("%02X", b);
    std::printf(" %s\n", line.text.c_str());
  }
}

void printVdpStatus(const DesktopApp& app) {
  const VDPDebugStatusSnapshot v = app.debugger->service.captureVDPStatus(*app.console);
  std::printf(
      "vdp line=%d width=%d height=%d offset=%d standard=%d display=%d vblank=%d fifo=%d/%d full=%d "
      "dma=%d remaining=%d slots=%d dma_events=%zu cram_events=%zu writes=%zu messages=%zu\n",
      v.scanline, v.activeWidth, v.activeHeight, v.activeLineOffset, v.videoStandard,
      v.displayEnabled ? 1 : 0, v.inVerticalBlank ? 1 : 0, v.fifoOccupied, v.fifoCapacity, v.fifoFull ? 1 : 0,
      v.dmaActive ? 1 : 0, v.wordsRemaining, v.currentSlotsPerLine, v.dmaEvents.size(), v.cramEvents.size(),
      v.recentWrites.size(), v.messages.size());
}

void printHash(const Genesis& console) {
  std::printf("hash frame=%d video=%016" PRIx64 " audio=%016" PRIx64 "\n", console.frameCount,
              videoHash(console), audioHash(console));
}

// The raw text after "key =" in config.ini, or nothing.
std::optional<std::string> configValue(const std::filesystem::path& file, const std::string& wanted) {
  std::ifstream in(file);
  auto trim = [](std::string t) {
    const size_t a = t.find_first_not_of(" \t\r"), b = t.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
  };
  struct Entry {
    std::string section, key, value;
  };
  std::vector<Entry> entries;
  std::string line, section;
  while (std::getline(in, line)) {
    const std::string t = trim(line);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      section = t.substr(1, t.size() - 2);
      continue;
    }
    const size_t eq = t.find('=');
    if (eq != std::string::npos) entries.push_back({section, trim(t.substr(0, eq)), trim(t.substr(eq + 1))});
  }
  // Keys hold dots of their own (P1.Up.key): the whole word is a key first,
  // then SECTION.KEY split at each dot in turn.
  for (const Entry& e : entries) {
    if (e.key == wanted) return e.value;
  }
  for (size_t dot = wanted.find('.'); dot != std::string::npos; dot = wanted.find('.', dot + 1)) {
    for (const Entry& e : entries) {
      if (e.section == wanted.substr(0, dot) && e.key == wanted.substr(dot + 1)) return e.value;
    }
  }
  return std::nullopt;
}

// The interface in its null mode for "ui" commands: a window on SDL's dummy
// video driver, the real platform backend, textures served here.
struct UiFrames {
  SDL_Window* window = nullptr;
  ImGuiContext* headless = nullptr;  // the shell's own, put back at the end
  NullTextureServer textures;

  bool open(DesktopApp& app) {
    if (window) return true;
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) return false;
    window = SDL_CreateWindow("zudarodi-actions", 1280, 800, 0);
    if (!window) return false;
    const bool visible = app.ui->menuVisible;
    // initNull's context becomes current only when none is.
    headless = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(nullptr);
    app.ui->initNull(window);
    app.ui->menuVisible = visible;
    app.ui->testSeams.fixedDeltaTime = 1.0f / 60.0f;
    // The shell takes this window's events (drops, pointer) as its own.
    app.display.id = SDL_GetWindowID(window);
    return true;
  }

  // The virtual gamepad of the gamepad-connect step.
  SDL_Joystick* pad = nullptr;
  SDL_JoystickID padId = 0;

  bool connectPad() {
    if (pad) return true;
    if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD)) return false;
    pad = attachVirtualPad("zudarodi-actions pad", padId);
    return pad != nullptr;
  }

  void disconnectPad() { detachVirtualPad(pad, padId); }

  // The interface's context goes first, then the shell ends its own.
  void close(DesktopApp& app) {
    disconnectPad();
    if (!window) return;
    app.ui->shutdown();
    app.ui->sdlWindow = nullptr;
    ImGui::SetCurrentContext(headless);
    SDL_DestroyWindow(window);
    window = nullptr;
  }

  void key(DesktopApp& app, SDL_Scancode sc) {
    keyEvent(app, sc, true);
    keyEvent(app, sc, false);
  }
  void keyEvent(DesktopApp& app, SDL_Scancode sc, bool down) {
    bool toggle = false;
    SDL_Event e{};
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.windowID = SDL_GetWindowID(window);
    e.key.scancode = sc;
    e.key.key = SDL_GetKeyFromScancode(sc, SDL_KMOD_NONE, false);
    e.key.down = down;
    app.handleEvent(e, toggle);
  }

  // The items of the last frame drawn, for click-item, and the frame's before.
  ImGuiTestItemLog items;
  ImGuiTestItemLog previousItems;
  ImGuiTestPointer pointer;

  // A click on LABEL[#N] (ImGuiTestPointer), a frame at a time up to the
  // frame that lets the button go, which is left to the caller; false when
  // the item never came into view.
  bool clickItem(DesktopApp& app, const std::string& spec, ImGuiMouseButton button) {
    pointer.clickItem(spec, button);
    for (;;) {
      switch (pointer.nextFrame(ImGui::GetCurrentContext(), items, &previousItems)) {
        case ImGuiTestPointer::Click::Wait: frame(app); break;
        case ImGuiTestPointer::Click::Last: return true;
        case ImGuiTestPointer::Click::Missing: return false;
      }
    }
  }

  bool logNext = false;  // the next frame prints what ImGui logs of it

  // One frame: pending SDL events through the shell's handling, the
  // interface, and its Action carried out.
  void frame(DesktopApp& app) {
    SDL_Event e;
    bool toggle = false;
    while (SDL_PollEvent(&e)) app.handleEvent(e, toggle);
    app.ui->testSeams.platformFrameHook = [this] { pointer.apply(ImGui::GetIO()); };
    std::swap(previousItems.items, items.items);
    items.items.clear();
    imguiTestRecordItems(ImGui::GetCurrentContext(), &items);
    app.ui->newFrame();
    app.debugger->syncSnapshots();
    publishConnectedControllers(*app.ui);  // as the main loop does before each interface frame
    if (logNext) ImGui::LogToBuffer();
    AppUI::Action action = app.ui->draw();
    app.ui->drawStatusOverlay();  // over the interface, as the main loop draws it
    if (logNext) {
      std::istringstream lines(ImGui::GetCurrentContext()->LogBuffer.c_str());
      ImGui::LogFinish();
      for (std::string l; std::getline(lines, l);) std::printf("log: %s\n", l.c_str());
      logNext = false;
    }
    ImGui::Render();
    imguiTestRecordItems(ImGui::GetCurrentContext(), nullptr);
    textures.serve(ImGui::GetDrawData());
    if (action.type != 0) {
      std::printf("action=%d value=%d flag=%d text=%s\n", action.type, action.value, action.flag ? 1 : 0,
                  action.text.c_str());
      handleAppAction(app, action);
    }
    // As the main loop: a drag's settings are written once it is let go.
    savePendingSettings(app.settingsSave(), false);
    app.debugger->persistPanelStateIfChanged();
  }
};

// A native dialog not yet answered, or answered and not yet picked up.
bool dialogBusy(DesktopApp& app) {
  DesktopApp::Dialogs& d = app.dialogs;
  auto pending = [](auto& state) {
    if (!state) return false;
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->pending;
  };
  std::lock_guard<std::mutex> lock(d.swapDisc->mutex);
  return pending(d.openRom) || pending(d.storageFolder) || d.swapDisc->open || d.swapDisc->completed;
}

const char* kindName(uint8_t kind) {
  static const char* const names[] = {"megadrive", "32x", "disc", "svp", "unknown"};
  return kind < 5 ? names[kind] : "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  std::string script;
  bool audio = true;
  bool nativeDialogs = false;
  std::vector<std::string> programArgs = {"zudarodi"};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      for (++i; i < argc; ++i) programArgs.emplace_back(argv[i]);
      break;
    }
    if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
      script = argv[++i];
    } else if (std::strcmp(argv[i], "--no-audio") == 0) {
      audio = false;
    } else if (std::strcmp(argv[i], "--native-dialogs") == 0) {
      nativeDialogs = true;
    } else {
      usage();
      return 2;
    }
  }
  std::ifstream scriptFile;
  if (!script.empty()) {
    scriptFile.open(script);
    if (!scriptFile) {
      std::fprintf(stderr, "error: cannot open script %s\n", script.c_str());
      return 1;
    }
  }
  std::istream& in = script.empty() ? std::cin : scriptFile;

  std::vector<char*> shellArgv;
  for (std::string& s : programArgs) shellArgv.push_back(s.data());
  shellArgv.push_back(nullptr);
  DesktopApp app(DesktopApp::Options{.headless = true, .dummyAudio = audio});
  const int status = app.startup(int(programArgs.size()), shellArgv.data());
  if (status != DesktopApp::kContinue) return status;
  ScriptedDialogLauncher dialogs;
  if (!nativeDialogs) dialogs.install(app.dialogs.launcher);
  NullTextureServer textures;
  std::string lastStatus;
  app.seams.urlOpener = [](const std::string& url) {
    std::printf("url: %s\n", url.c_str());
    return true;
  };
  // Every persisted Action rewrites config.ini inside its frame.
  if (auto save = app.settings.saveSettings) {
    app.settings.saveSettings = [save](const AppConfig& config) {
      const auto start = std::chrono::steady_clock::now();
      save(config);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      std::printf("time: persist %.3f ms\n", ms);
    };
  }
  app.ui->statusObserver = [&](const std::string& text) {
    lastStatus = text;
    std::printf("status: %s\n", text.c_str());
  };

  UiFrames uiFrames;
  int commands = 0;
  int result = 0;
  bool hashEach = false;
  int framesSinceBudget = 0;
  uint64_t emulationNs = 0;
  std::string line;
  std::vector<std::string> words;
  while (std::getline(in, line)) {
    std::string error;
    if (!splitWords(line, words, error)) {
      std::fprintf(stderr, "error: %s: %s\n", error.c_str(), line.c_str());
      result = 1;
      continue;
    }
    if (words.empty() || words[0][0] == '#') continue;
    ++commands;
    if (words[0] == "action") {
      AppUI::Action action;
      if (!parseAction(words, action, error)) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        result = 1;
        continue;
      }
      const auto start = std::chrono::steady_clock::now();
      handleAppAction(app, action);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (action.type == AppUI::OpenMedia) std::printf("time: action 7 %.2f ms\n", ms);
      if (action.type == AppUI::RamSearchStartUnknown) {
        const auto pageStart = std::chrono::steady_clock::now();
        refreshRamSearchResults(*app.console, *app.ui);
        const double pageUs =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - pageStart).count();
        std::printf("time: action 29 %.0f us\ntime: ram search page %.0f us\n", ms * 1000.0, pageUs);
      }
      if (action.type == AppUI::OpenRewindTimeline) std::printf("time: action 129 %.2f ms\n", ms);
      app.debugger->persistPanelStateIfChanged();
    } else if (words[0] == "frames" && words.size() == 2) {
      int32_t n = 0;
      if (!parseInt(words[1], n) || n < 0) {
        std::fprintf(stderr, "error: frames needs a count\n");
        result = 1;
        continue;
      }
      for (int32_t i = 0; i < n && app.session.romLoaded; ++i) {
        // The main loop's once-a-second budget refresh, then its frame.
        if (framesSinceBudget == 0) app.rewind.configureBudget(app.rewindScene(), false, true);
        if (++framesSinceBudget >=
            int(std::lround(app.pacing.emulatedFps > 0 ? app.pacing.emulatedFps : 60.0)))
          framesSinceBudget = 0;
        const auto frameStart = std::chrono::steady_clock::now();
        runEmulatedFrame(app.frameScene());
        emulationNs += uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now() - frameStart)
                                    .count());
        app.rewind.captureFrame(app.rewindScene(), false, false);
        captureDebuggerPreview(*app.ui, *app.console, app.debuggerTargets.pausedPreviewTaken);
        if (hashEach) printHash(*app.console);
      }
    } else if (words[0] == "hash-each" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
      hashEach = words[1] == "on";
    } else if (words[0] == "input" && words.size() == 3 && (words[1] == "1" || words[1] == "2")) {
      std::string letters = words[2] == "-" ? "" : words[2];
      const std::optional<uint16_t> mask = movie::parseButtonMask(letters, &error);
      if (!mask) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        result = 1;
        continue;
      }
      app.input.heldMasks[words[1] == "1" ? 0 : 1] = *mask;
    } else if (words[0] == "rewind") {
      const RewindSessionState& r = app.rewind.state();
      std::printf("rewind budget=%" PRIu64 " status=%d fine=%zu sparse=%zu largest=%" PRIu64
                  " capture=%.1f us/frame emulation=%.1f us/frame\n",
                  r.budgetBytes, r.status, app.rewind.manager()->fine.size(),
                  app.rewind.manager()->sparse.size(), r.largestStateBytes,
                  r.captureCalls ? double(r.captureNanoseconds) / 1000.0 / double(r.captureCalls) : 0.0,
                  r.captureCalls ? double(emulationNs) / 1000.0 / double(r.captureCalls) : 0.0);
      app.rewind.resetCaptureCost();
      emulationNs = 0;
    } else if (words[0] == "movies") {
      refreshMovieList(*app.ui, app.movies, *app.console, app.session, app.settings.storage);
      std::printf("movies count=%zu selected=%d\n", app.ui->movies.movieItems.size(),
                  app.ui->movies.selectedMovieIndex);
      for (const AppUI::MovieItem& m : app.ui->movies.movieItems)
        std::printf("movie name=%s duration=%s frames=%s inputs=%s video=%s\n", m.name.c_str(),
                    m.duration.c_str(), m.frames.c_str(), m.inputs.c_str(), m.video.c_str());
    } else if (words[0] == "debugger" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
      setDebuggerOpen(app, words[1] == "on");
    } else if (words[0] == "regs") {
      printRegisters(app);
    } else if (words[0] == "vdp") {
      printVdpStatus(app);
    } else if (words[0] == "mem" && words.size() == 4) {
      char *end1 = nullptr, *end2 = nullptr;
      const unsigned long region = std::strtoul(words[1].c_str(), &end1, 10);
      const unsigned long address = std::strtoul(words[2].c_str(), &end2, 16);
      const int count = std::atoi(words[3].c_str());
      if (*end1 || region > 5 || *end2 || words[2].empty() || count < 1 || count > 4096) {
        std::fprintf(stderr, "error: mem needs a region 0-5, a hexadecimal address and 1-4096 bytes\n");
        result = 1;
        continue;
      }
      printMemory(app, MemoryDebugRegion(region), uint32_t(address), count);
    } else if ((words[0] == "dis" || words[0] == "z80") && words.size() == 2) {
      const int count = std::atoi(words[1].c_str());
      if (count < 1 || count > 1000) {
        std::fprintf(stderr, "error: %s needs a row count of 1-1000\n", words[0].c_str());
        result = 1;
        continue;
      }
      if (words[0] == "dis")
        printListing(app, count);
      else
        printZ80(app, count);
    } else if (words[0] == "hash") {
      printHash(*app.console);
    } else if (words[0] == "slots") {
      const auto start = std::chrono::steady_clock::now();
      refreshSaveSlotInfo(*app.console, *app.ui, app.slotCards, app.session);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      int occupied = 0;
      for (const AppUI::SaveSlotInfo& card : app.ui->saveSlots) occupied += card.occupied ? 1 : 0;
      std::printf("slots occupied=%d latest=%d refresh=%.2f ms\n", occupied, app.ui->latestSlot, ms);
    } else if (words[0] == "peek" && words.size() == 2) {
      char* end = nullptr;
      const unsigned long address = std::strtoul(words[1].c_str(), &end, 16);
      if (words[1].empty() || *end || address > 0xFFFFFF) {
        std::fprintf(stderr, "error: peek needs a hexadecimal address up to FFFFFF\n");
        result = 1;
        continue;
      }
      std::printf("peek %06lX=%04X\n", address, unsigned(app.console->peek16(uint32_t(address))));
    } else if (words[0] == "menu" && words.size() == 2 && (words[1] == "0" || words[1] == "1")) {
      app.ui->setVisible(words[1] == "1");
    } else if (words[0] == "results") {
      const AppUI& ui = *app.ui;
      std::printf("results count=%d page=%d\n", ui.memoryLab.ramSearchResultCount,
                  ui.memoryLab.ramSearchPage);
      for (const AppUI::RamSearchResultItem& row : ui.memoryLab.ramSearchResults)
        std::printf("  %d %06X %s %s current=%s %s previous=%s %s\n", row.index, unsigned(row.address),
                    row.region.c_str(), row.valueType.c_str(), row.currentDecimal.c_str(),
                    row.currentHex.c_str(), row.previousDecimal.c_str(), row.previousHex.c_str());
    } else if (words[0] == "cheats") {
      const AppUI& ui = *app.ui;
      std::printf("cheats count=%zu enabled=%d\n", ui.cheats.cheatItems.size(),
                  ui.cheats.cheatsEnabled ? 1 : 0);
      for (size_t i = 0; i < ui.cheats.cheatItems.size(); ++i)
        std::printf("  %zu %s %s %s\n", i, ui.cheats.cheatItems[i].enabled ? "on" : "off",
                    ui.cheats.cheatItems[i].code.c_str(), ui.cheats.cheatItems[i].description.c_str());
    } else if (words[0] == "dialog" && words.size() >= 2) {
      const std::string rest = line.substr(line.find(words[1], line.find("dialog") + 6));
      bool answered = false;
      if (words[1] == "cancel")
        answered = dialogs.answer(std::nullopt);
      else if (words[1] == "error")
        answered = dialogs.answer(std::nullopt, words.size() > 2 ? rest.substr(rest.find(words[2])) : "");
      else
        answered = dialogs.answer(words[1]);
      if (!answered) {
        std::fprintf(stderr, "error: no dialog is open\n");
        result = 1;
        continue;
      }
      app.pollNativeDialogs();
    } else if (words[0] == "dialog-wait") {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      for (;;) {
        app.pollNativeDialogs();
        if (!dialogBusy(app)) break;
        if (std::chrono::steady_clock::now() > deadline) {
          std::fprintf(stderr, "error: a dialog did not answer in 30 s\n");
          result = 1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } else if (words[0] == "sleep" && words.size() == 2) {
      int32_t ms = 0;
      if (!parseInt(words[1], ms) || ms < 0) {
        std::fprintf(stderr, "error: sleep needs milliseconds\n");
        result = 1;
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else if (words[0] == "ui-frame") {
      // The main loop's interface step without a window: the queued Action,
      // then the extraction job's modal and collection.
      ImGuiIO& io = ImGui::GetIO();
      io.DisplaySize = ImVec2(float(app.display.width), float(app.display.height));
      io.DeltaTime = 1.0f / 60.0f;
      ImGui::NewFrame();
      app.debugger->syncSnapshots();
      const AppUI::Action action = app.ui->draw();
      if (action.type != 0) handleAppAction(app, action);
      savePendingSettings(app.settingsSave(), false);
      app.debugger->persistPanelStateIfChanged();
      const bool extracting = app.discExtractionActive();
      pumpDiscExtractionJob(app.discSwapScene(), [&app](const AppUI::Action& a) { handleAppAction(app, a); });
      ImGui::Render();
      textures.serve(ImGui::GetDrawData());
      std::printf("ui-frame action=%d extracting=%d\n", action.type, extracting ? 1 : 0);
    } else if (words[0] == "library" && (words.size() == 2 || words.size() == 3)) {
      AppUI& ui = *app.ui;
      int32_t mode = 0;
      if (words.size() == 3 && (!parseInt(words[2], mode) || mode < 0 || mode > 2)) {
        std::fprintf(stderr, "error: library MODE is 0, 1 or 2\n");
        result = 1;
        continue;
      }
      ui.libraryPage.libraryFolder = words[1];
      ui.libraryPage.librarySortMode = uint8_t(mode);
      ui.refreshDirectory();
      for (const AppUI::DirEntry& e : ui.libraryPage.libraryEntries)
        std::printf("row name=\"%s\" dir=%d size=%llu kind=%s region=%u\n", e.name.c_str(),
                    e.isDirectory ? 1 : 0, static_cast<unsigned long long>(e.size),
                    e.classified ? kindName(e.mediaKind) : "-", unsigned(e.region));
    } else if (words[0] == "facts" && words.size() >= 2) {
      const std::filesystem::path path = line.substr(line.find(words[1]));
      std::error_code ec;
      const uintmax_t onDisk = std::filesystem::file_size(path, ec);
      const uint64_t size = ec ? 0 : uint64_t(onDisk);
      const auto modified = std::filesystem::last_write_time(path, ec);
      const bool disc =
          RomPath::isSupportedDiscPath(path) || (app.ui->isDiscMedia && app.ui->isDiscMedia(path.string()));
      LibraryRomLocalInfo info;
      rebuildLibraryRomInfo(info, path, size, ec ? std::filesystem::file_time_type{} : modified, disc);
      std::printf(
          "facts format=\"%s\" size=\"%s\" capacity=\"%s\" region=\"%s\" crc32=\"%s\" checksum=\"%s\" "
          "info=\"%s\" lockon=%d disc=%d\n",
          libraryFormatText(path).c_str(), size ? formatFileSize(size).c_str() : UI::tr(UI::Text::Unknown),
          libraryCapacityText(size).c_str(), info.regionText.c_str(), info.crc32Text.c_str(),
          info.checksumText.c_str(), info.infoText.c_str(),
          LockOnUiPolicy::isSonicAndKnuckles(info.domesticTitle, info.overseasTitle) ? 1 : 0,
          info.isDisc ? 1 : 0);
    } else if (words[0] == "tabs") {
      // None before the first interface frame.
      const std::string tabs = uiFrames.window ? imguiTestSelectedTabs(ImGui::GetCurrentContext()) : "";
      std::printf("tabs:%s%s\n", tabs.empty() ? "" : " ", tabs.c_str());
    } else if (words[0] == "ui-state") {
      const AppUI& ui = *app.ui;
      std::printf("page=%d menu=%d folder=%s selected=%s error=\"%s\"\n", ui.currentPanel,
                  ui.menuVisible ? 1 : 0, ui.libraryPage.libraryFolder.c_str(),
                  ui.libraryPage.librarySelectedPath.c_str(), ui.libraryPage.libraryError.c_str());
    } else if (words[0] == "ui" && words.size() >= 2) {
      if (!uiFrames.open(app)) {
        std::fprintf(stderr, "error: no interface window: %s\n", SDL_GetError());
        result = 1;
        continue;
      }
      const std::string steps = line.substr(line.find("ui") + 2);
      size_t start = 0;
      while (start < steps.size()) {
        size_t end = steps.find(';', start);
        if (end == std::string::npos) end = steps.size();
        std::string step = steps.substr(start, end - start);
        start = end + 1;
        while (!step.empty() && step.front() == ' ') step.erase(step.begin());
        while (!step.empty() && step.back() == ' ') step.pop_back();
        if (step.empty()) continue;
        const size_t space = step.find(' ');
        const std::string verb = step.substr(0, space);
        std::string arg = space == std::string::npos ? "" : step.substr(space + 1);
        for (size_t at = arg.find("\\x04"); at != std::string::npos; at = arg.find("\\x04", at))
          arg.replace(at, 4, 1, '\x04');
        AppUI& ui = *app.ui;
        if (verb == "page") {
          int32_t page = 0;
          parseInt(arg, page);
          // As the drawer opens a page: the menu shown, the page's focus
          // request, the Library listed when it has no rows.
          ui.setVisible(true);
          if (ui.timeline.rewindTimelineOpen) ui.finishRewindTimeline(false, true);
          const int request = page == AppUI::Library      ? 2
                              : page == AppUI::SaveStates ? 3
                              : page == AppUI::Settings   ? 4
                              : page == AppUI::Controls   ? 5
                                                          : 1;
          ui.showPage(page, request);
          if (page == AppUI::Library && ui.libraryPage.libraryEntries.empty()) ui.refreshDirectory();
        } else if (verb == "size") {
          // A taller window shows a long page whole, so its lower rows can
          // be clicked without scrolling.
          int w = 0, h = 0;
          if (std::sscanf(arg.c_str(), "%dx%d", &w, &h) != 2 || w < 1 || h < 1 ||
              !SDL_SetWindowSize(uiFrames.window, w, h)) {
            std::fprintf(stderr, "error: ui size needs WxH\n");
            result = 1;
            continue;
          }
        } else if (verb == "library") {
          ui.libraryPage.libraryFolder = arg;
          ui.libraryPage.libraryError.clear();
          ui.refreshDirectory();
        } else if (verb == "key" || verb == "key-down" || verb == "key-up") {
          static const struct {
            const char* name;
            SDL_Scancode sc;
          } keys[] = {{"return", SDL_SCANCODE_RETURN},      {"escape", SDL_SCANCODE_ESCAPE},
                      {"space", SDL_SCANCODE_SPACE},        {"up", SDL_SCANCODE_UP},
                      {"down", SDL_SCANCODE_DOWN},          {"left", SDL_SCANCODE_LEFT},
                      {"right", SDL_SCANCODE_RIGHT},        {"tab", SDL_SCANCODE_TAB},
                      {"backspace", SDL_SCANCODE_BACKSPACE}};
          SDL_Scancode sc = SDL_SCANCODE_UNKNOWN;
          for (const auto& k : keys) {
            if (arg == k.name) sc = k.sc;
          }
          if (sc == SDL_SCANCODE_UNKNOWN && arg.size() == 1 &&
              std::isalnum(static_cast<unsigned char>(arg[0]))) {
            sc = SDL_GetScancodeFromName(
                std::string(1, char(std::toupper(static_cast<unsigned char>(arg[0])))).c_str());
          } else if (sc == SDL_SCANCODE_UNKNOWN && arg.size() >= 2 && (arg[0] == 'f' || arg[0] == 'F')) {
            sc = SDL_GetScancodeFromName(("F" + arg.substr(1)).c_str());
          }
          if (sc == SDL_SCANCODE_UNKNOWN) {
            std::fprintf(stderr, "error: unknown key %s\n", arg.c_str());
            result = 1;
            continue;
          }
          if (verb == "key") {
            uiFrames.key(app, sc);
          } else {
            uiFrames.keyEvent(app, sc, verb == "key-down");
          }
        } else if (verb == "drop") {
          // As SDL reports one dropped file: begin, the file, complete.
          for (const SDL_EventType type :
               {SDL_EVENT_DROP_BEGIN, SDL_EVENT_DROP_FILE, SDL_EVENT_DROP_COMPLETE}) {
            SDL_Event e{};
            e.type = type;
            e.drop.windowID = SDL_GetWindowID(uiFrames.window);
            e.drop.data = type == SDL_EVENT_DROP_FILE ? arg.c_str() : nullptr;
            bool toggle = false;
            app.handleEvent(e, toggle);
          }
        } else if (verb == "text") {
          SDL_Event e{};
          e.type = SDL_EVENT_TEXT_INPUT;
          e.text.windowID = SDL_GetWindowID(uiFrames.window);
          e.text.text = arg.c_str();  // copied by ImGui during the call
          bool toggle = false;
          app.handleEvent(e, toggle);
        } else if (verb == "log") {
          uiFrames.logNext = true;
        } else if (verb == "click-item" || verb == "right-click-item") {
          // Released in the step's own frame.
          if (!uiFrames.clickItem(app, arg,
                                  verb == "click-item" ? ImGuiMouseButton_Left : ImGuiMouseButton_Right)) {
            std::fprintf(stderr, "error: no item %s in the last interface frame\n", arg.c_str());
            result = 1;
            continue;
          }
        } else if (verb == "gamepad-connect") {
          if (!uiFrames.connectPad()) {
            std::fprintf(stderr, "error: no virtual gamepad: %s\n", SDL_GetError());
            result = 1;
            continue;
          }
        } else if (verb == "gamepad-disconnect") {
          uiFrames.disconnectPad();
        } else if (verb != "frame") {
          std::fprintf(stderr, "error: unknown ui step %s\n", step.c_str());
          result = 1;
          continue;
        }
        uiFrames.frame(app);
      }
    } else if (words[0] == "config" && words.size() == 2) {
      const std::optional<std::string> value = configValue(getConfigDir() / "config.ini", words[1]);
      if (!value) {
        std::fprintf(stderr, "error: config.ini has no key %s\n", words[1].c_str());
        result = 1;
        continue;
      }
      std::printf("%s\n", value->c_str());
    } else if (words[0] == "restart-args") {
      for (const std::string& word : app.launch.restartArguments)
        std::printf("restart-arg: %s\n", word.c_str());
    } else if (words[0] == "state") {
      std::printf("rom=%s session_type=%d menu=%d running=%d quit=%d\n", app.session.media.path.c_str(),
                  app.session.media.sessionType, app.ui->menuVisible ? 1 : 0, app.running ? 1 : 0,
                  app.sessionLeft ? 1 : 0);
    } else {
      std::fprintf(stderr, "error: unknown command: %s\n", line.c_str());
      result = 1;
    }
    std::fflush(stdout);
  }
  std::printf("commands=%d frame=%d video=%016" PRIx64 " status=\"%s\"\n", commands, app.console->frameCount,
              videoHash(*app.console), lastStatus.c_str());
  app.ui->statusObserver = nullptr;
  uiFrames.close(app);
  app.shutdown();
  return result;
}
