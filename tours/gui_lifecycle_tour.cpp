/*
 * Runs a scripted self-test of the emulator's user interface from inside the running program. Each
 * call of nextAction looks at the machine, the UI and the passed Observation, judges the effect of
 * the previous step, and returns the next action for the shell to carry out. The integer `state`
 * is the program counter: setUp picks a scenario from the tour flags and sets its first number,
 * and runState sends each number to the method for its range. File drops run on a counter of their
 * own. The stamps, paths and bytes kept in members carry expectations from one call to the next. A
 * verdict goes through finishGuiLifecycleTour, which writes the report and clears keepRunning.
 */
#include "tours/gui_lifecycle_tour.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "addons/mcd/mcd_bios.h"
#include "addons/mcd/mcd_board.h"
#include "config/app_config.h"
#include "config/config_dir.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "machine/genesis.h"
#include "ui/ui_text.h"

namespace {

using A = AppUI::ActionType;
namespace fs = std::filesystem;
// Four seconds is the longest a picture state may last, and also the longest the start-up may go
// without a new core frame. It has to stay above kPictureSettle, because state 2 waits out the
// settle time inside this limit.
constexpr std::chrono::nanoseconds kPictureLimit{4'000'000'000};
// A stage is captured only after its picture stood this long.
constexpr std::chrono::nanoseconds kPictureSettle{2'000'000'000};
// Indexed by pictureStage, 0 to 6. The names become part of the image file names and of the JSON
// records, so renaming one changes the output. From index 2 on the shader is active, and indexes 3
// to 5 are the compare views with the divider at 0, 0.5 and 1.
constexpr const char* kPictureStageNames[7] = {"none",       "composite",  "zozuredidaru",  "split-zero",
                                               "split-half", "split-full", "split-disabled"};

// Dear ImGui sees the left button held and no owner has locked it.
bool leftButtonHeld() {
  // GImGui is null without a context, so this test has to come before the dereference below.
  if (!ImGui::GetCurrentContext()) return false;
  ImGuiContext& g = *GImGui;
  return g.IO.MouseDown[0] && !ImGui::GetKeyOwnerData(&g, ImGuiKey_MouseLeft)->LockThisFrame;
}

// Framebuffer pixels to window coordinates.
ImVec2 framebufferScale() {
  // A missing context counts as scale 1, and a scale below 1 is raised to 1, so callers can divide
  // by the result. With scale 2, a preview edge at framebuffer pixel 800 is at window coordinate
  // 400.
  const ImVec2 fb = ImGui::GetCurrentContext() ? ImGui::GetIO().DisplayFramebufferScale : ImVec2(1, 1);
  return ImVec2(std::max(fb.x, 1.0f), std::max(fb.y, 1.0f));
}

// Fields not named here keep their defaults; callers fill in the texts and the extra values they
// need.
AppUI::Action actionOf(int type, int32_t value = 0, bool flag = false) {
  AppUI::Action action;
  action.type = type;
  action.value = value;
  action.flag = flag;
  return action;
}

AppUI::Action openMediaAction(const std::string& path) {
  AppUI::Action action = actionOf(A::OpenMedia);
  action.text = path;
  return action;
}

// A recents launch: `autoPath` empty lets the shell choose the state.
AppUI::Action launchRecent(const std::string& rom, const std::string& autoPath, bool resume) {
  AppUI::Action action = actionOf(A::LaunchRecent, -1, resume);
  action.text = rom;
  action.text2 = autoPath;
  return action;
}

// Lets a step decide which state file counts as newest without waiting for real time to pass.
// Files saved moments apart have close stamps, so the resume steps use growing leads of 30, 60 and
// 120 seconds, each one beating the file stamped before it.
bool setModifiedInFuture(const std::string& path, std::chrono::seconds ahead) {
  std::error_code error;
  fs::last_write_time(path, fs::file_time_type::clock::now() + ahead, error);
  return !error;
}

// The first quoted field of a recents line, unescaped.
std::string firstQuoted(const std::string& line) {
  // std::quoted undoes the backslash escapes that a quoted path may contain. A line that yields no
  // field gives an empty string, which recentHistoryTest counts as an invalid entry.
  std::istringstream in(line);
  std::string path;
  in >> std::quoted(path);
  return in ? path : std::string();
}

// The error_code overload keeps a file system error from throwing; such an error reads as "not
// there", and so does an empty path.
bool exists(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::exists(path, error);
}

// The disc open of state 30: a disc header the console recognises, one byte
// past a sector, in a folder without a BIOS.
bool writeMissingBiosDisc(const fs::path& path) {
  // 2049 is one 2048-byte sector plus one byte. The header is copied as 15 characters without its
  // terminator, and the rest stays zero apart from the single byte set at 0x1F0.
  std::vector<char> bytes(2049, '\0');
  const char header[] = "SEGADISCSYSTEM ";
  std::copy(header, header + 15, bytes.begin());
  bytes[0x1F0] = 'U';
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace

// The stage's image beside the report: out/run.txt gives out/run-<stage>.ppm.
std::string pictureImageFor(const std::string& report, int stage) {
  const fs::path r(report);
  return (r.parent_path() / (r.stem().string() + "-" + kPictureStageNames[stage] + ".ppm")).string();
}

// The two callbacks let the tour act on the shell directly. completeDiscPicker delivers a path as
// if it had been picked in the disc dialog, and resyncUi is called where a step needs the menu
// open over the game or has just changed the pause flag itself.
GuiLifecycleTour::GuiLifecycleTour(AppUI& app, Genesis& genesis, AppConfig& config, bool& keepRunning,
                                   std::function<void(const std::string&)> completeDiscPicker,
                                   std::function<void()> resyncUi)
    : app(app),
      genesis(genesis),
      config(config),
      keepRunning(keepRunning),
      completeDiscPicker(std::move(completeDiscPicker)),
      resyncUi(std::move(resyncUi)) {}

// A file that cannot be opened gives the same empty result as an empty file. Callers that need to
// know whether a file is there test exists() or look for a non-empty result.
std::vector<uint8_t> GuiLifecycleTour::readGuiLifecycleFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A key binding capture that is still listening counts as a modal too. The picture and sound-step
// scenarios check this before they open the menu, since a dialog left open would get in the way of
// their steps.
bool GuiLifecycleTour::noModalOpen() const {
  return !app.showWelcome && !app.showUpdateConsent && !app.controls.bindingCapture.listening() &&
         !app.cheats.clearCheatsModalOpen && !app.controls.showResetBindingsModal &&
         !app.settingsPage.settingsRestartModalOpen && !app.settingsPage.autosaveDeleteOpen &&
         !app.confirmations.consoleResetModalOpen && !app.confirmations.overwriteModalOpen &&
         !app.confirmations.sessionLeaveModalOpen;
}

// Both halves matter: a Resume must release the pause and also hide the menu, and either one alone
// is a failure.
bool GuiLifecycleTour::runningUnmenued() const {
  return !genesis.paused && !app.menuVisible;
}

// Compares contents, not time stamps, so a rewrite with identical bytes passes. If no Auto state
// existed when the bytes were recorded, both sides are empty and the check holds as long as none
// appears.
bool GuiLifecycleTour::autoFileUnchanged() const {
  return readGuiLifecycleFile(autoStatePath) == recordedAutoBytes;
}

// The order of the tests matters where flags combine. A file drop is asked first because it has a
// failure variant using the same lifecycleFailure flag, and the reference run comes before the
// plain picture run because setUp reaches it inside the picture branch.
std::string GuiLifecycleTour::scenarioName() const {
  const GuiTour::Config& t = app.guiTour;
  if (t.lifecycleFileDrop) return t.lifecycleFailure ? "file-drop-failure" : "file-drop";
  if (t.lifecyclePictureReference) return "picture-reference";
  if (t.lifecyclePicture) return "picture";
  if (t.lifecycleSoundStep) return "sound-step";
  if (t.lifecycleFailure) return "failure";
  if (t.lifecycleMode1Missing) return "mode1-missing";
  if (t.lifecycleMode1StaleDisc) return "mode1-stale-disc";
  if (t.lifecycleInvalidAuto) return "invalid-auto";
  if (t.lifecycleIncompatibleAuto) return "incompatible-auto";
  return "normal";
}

namespace {

// One row of the drop test: what is dropped, the UI condition it is dropped under, and what must
// come of it. nextFileDropAction spends one call on pushing a row's events and a later one on
// judging the result.
struct FileDropCase {
  const char* name;
  int fixture;  // index into the fixtures; -1 no path, -2 an empty one
  bool expectsOpenAction;
  // Compared twice: as it stands with the library page's error, and in translation with the
  // translated status text.
  const char* expectedError;  // English; null for none
  // failsToLoad marks files that are admitted by name but break on loading, so the next row has to
  // wait for their error text. wrongWindow sends the events with another window ID, the next two
  // open a dialog or the timeline before the drop, and addsStartupRom puts a second file into the
  // batch.
  bool failsToLoad, wrongWindow, withResetConfirmation, withRewindTimeline, addsStartupRom;
};

// The first eight rows must produce no action and the last four must produce one OpenMedia. The
// rows "wrong-window", "confirmation" and "rewind" drop the valid ROM, so that nothing but the
// condition can be the cause of the refusal. "valid-batch" has to stay last because it replaces
// the session that the other rows require to be unchanged.
constexpr FileDropCase kFileDropCases[12] = {
    {"wrong-window", 0, false, nullptr, false, true, false, false, false},
    {"null", -1, false, nullptr, false, false, false, false, false},
    {"empty", -2, false, nullptr, false, false, false, false, false},
    {"missing", 1, false, UI::Text::PathNotFound, false, false, false, false, false},
    {"directory", 2, false, UI::Text::UnsupportedFileType, false, false, false, false, false},
    {"unsupported", 3, false, UI::Text::UnsupportedFileType, false, false, false, false, false},
    {"confirmation", 0, false, nullptr, false, false, true, false, false},
    {"rewind", 0, false, nullptr, false, false, false, true, false},
    {"invalid-rom", 4, true, nullptr, true, false, false, false, false},
    {"invalid-disc", 5, true, nullptr, true, false, false, false, false},
    {"invalid-archive", 6, true, nullptr, true, false, false, false, false},
    {"valid-batch", 0, true, nullptr, false, false, false, false, true},
};

const char kNotMedia[] = "not a media image";
// The sheet has the form of a cue file but names a track that the tour does not write, so the drop
// is admitted by its extension and the load is what fails.
const char kInvalidCue[] =
    "FILE \"missing-track.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";

bool writeFixture(const std::string& path, const char* text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing before the stream is tested makes a failure while flushing the buffer count as well.
  out.close();
  return bool(out);
}

}  // namespace

// Works through kFileDropCases with two kinds of call. A drop call prepares the UI and pushes one
// batch of SDL events; the next call checks the pending action and the error texts, then moves to
// the next row. Before either kind, sections 3 to 5 judge the session as a whole, so a refused
// drop that disturbed anything is caught on the following call.
AppUI::Action GuiLifecycleTour::nextFileDropAction(Observation o) {
  AppUI::Action none;
  const auto fail = [&](const std::string& text) {
    finishGuiLifecycleTour(false, text);
    return none;
  };
  const GuiTour::Config& t = app.guiTour;
  // 1: one deadline over the whole scenario, waits included.
  const auto now = clock();
  // A zero time point means the clock has not started. It starts on the first call, so waiting for
  // the game's first frames and for failed loads uses up the same ten seconds.
  if (fileDropStartedAt == std::chrono::steady_clock::time_point{}) fileDropStartedAt = now;
  if (now - fileDropStartedAt > std::chrono::nanoseconds(10'000'000'000))
    return fail("file-drop tour exceeded its ten-second deadline");
  // 2: the set-up.
  if (fileDropFixtures.empty()) {
    // Auto save must be on because the last row is judged by whether leaving the old session wrote
    // its Auto state.
    if (!o.sessionActive || !o.autoSaveOnLeave)
      return fail("file-drop tour needs a running ROM and enabled Auto save");
    if (genesis.frameCount <= 2) return none;
    startupRomPath = genesis.romPath;
    const std::string& second = t.lifecycleSecondRom;
    // Equal bytes under another path make both files equally loadable, while romPath still tells
    // at the end which of the two is running.
    if (second.empty() || second == startupRomPath ||
        readGuiLifecycleFile(second) != readGuiLifecycleFile(startupRomPath))
      return fail("second fixture must be a separate copy of the startup ROM");
    const fs::path folder = getConfigDir();
    // The order must match FileDropCase::fixture: 0 is the valid ROM, 1 a name that is not
    // written, 2 the folder itself, 3 a type the program does not support, and 4 to 6 supported
    // extensions with unusable contents.
    std::vector<std::string> fixtures = {second,
                                         (folder / "missing-drop.md").string(),
                                         folder.string(),
                                         (folder / "unsupported-drop.txt").string(),
                                         (folder / "invalid-drop.md").string(),
                                         (folder / "invalid-drop.cue").string(),
                                         (folder / "invalid-drop.zip").string()};
    if (!writeFixture(fixtures[3], kNotMedia) || !writeFixture(fixtures[4], kNotMedia) ||
        !writeFixture(fixtures[5], kInvalidCue) || !writeFixture(fixtures[6], kNotMedia))
      return fail("could not write negative drop fixture");
    // A filled list is also the mark that set-up is done, so it is stored only after the fixture
    // files were written. Storing it earlier would let a later call skip the rest of the set-up.
    fileDropFixtures = std::move(fixtures);
    // The session check in section 4 runs later in this same call, so the menu must be open and
    // the game paused by the time this block ends.
    resyncUi();
    if (app.timeline.rewindTimelineOpen) app.finishRewindTimeline(false, true);
    app.showPage(AppUI::Library, 2);
    // The game is paused from here on, so this frame number and the Auto bytes below have to stay
    // exact for as long as drops are being refused.
    frameStampB = genesis.frameCount;
    autoStatePath = genesis.getStatePath(0);
    recordedAutoBytes = readGuiLifecycleFile(autoStatePath);
  }
  const bool finished = fileDropStep >= 12;
  // 3: the valid batch left the old session and started the new game.
  if (finished && !t.lifecycleFailure) {
    // autoStatePath still names the old session's slot, so a non-empty file there shows that the
    // old game was saved before the new one took over.
    const bool started = o.sessionActive && genesis.romPath == fileDropFixtures[0] && !app.menuVisible &&
                         !genesis.paused && !readGuiLifecycleFile(autoStatePath).empty();
    if (!started) return fail("successful batch did not save the old session and start the new game");
    finishGuiLifecycleTour(true, "SDL file drops preserved admission, failure and batch boundaries");
    return none;
  }
  // 4: every refused drop leaves the paused session exactly as it was.
  if (!o.sessionActive || genesis.romPath != startupRomPath || !app.menuVisible || !genesis.paused ||
      genesis.frameCount != frameStampB || readGuiLifecycleFile(autoStatePath) != recordedAutoBytes)
    return fail("rejected drop changed the loaded session, menu, frame or Auto state");
  // 5: the failure variant's valid drop could not save the old session.
  if (finished) {
    // Both sides go through the translator, so the search works in whatever language the UI is
    // using. It looks for a part of the text because the status may say more than this phrase.
    const bool reported =
        UI::tr(app.overlay.statusText.c_str()) != nullptr &&
        std::string(UI::tr(app.overlay.statusText.c_str())).find(UI::tr("Failed to save Auto state")) !=
            std::string::npos;
    finishGuiLifecycleTour(reported, reported ? "SDL file drop retained the paused session after save failure"
                                              : "valid drop did not report the expected Auto-save failure");
    return none;
  }
  const FileDropCase& c = kFileDropCases[fileDropStep];
  // A negative fixture has no path and gives an empty string; the check call compares it only for
  // rows that expect an open.
  const auto droppedPath = [&](const FileDropCase& row) -> std::string {
    return row.fixture >= 0 ? fileDropFixtures[size_t(row.fixture)] : std::string();
  };
  // 6: the check frame.
  if (fileDropQueued) {
    // Closes what the drop call opened for this row, so that the dialog and the timeline do not
    // stay open after the check.
    app.confirmations.consoleResetModalOpen = false;
    app.timeline.rewindTimelineOpen = false;
    const AppUI::Action pending = app.pendingAction;
    // Type 0 is no action. The queue must be empty as well: for "valid-batch" two files were
    // dropped, and the result has to be a single open that names the first of them.
    const bool actionRight = pending.type == (c.expectsOpenAction ? int(A::OpenMedia) : 0) &&
                             app.actionQueue.empty() &&
                             (!c.expectsOpenAction || pending.text == droppedPath(c));
    if (!actionRight) return fail(std::string(c.name) + ": wrong deferred action, filename or batch count");
    if (c.expectedError && (app.libraryPage.libraryError != c.expectedError ||
                            UI::tr(app.overlay.statusText.c_str()) != std::string(UI::tr(c.expectedError))))
      return fail(std::string(c.name) + ": missing translated admission error");
    std::printf("[GUI-LIFECYCLE] file-drop %s: expected action and path\n", c.name);
    std::fflush(stdout);
    fileDropQueued = false;
    ++fileDropStep;
    // Handing the deferred action back makes it this call's action, so the open goes ahead and its
    // outcome can be judged on later calls.
    return pending;
  }
  // 7: the drop frame; an unloadable file first reports its failed load.
  if (fileDropStep > 0 && kFileDropCases[fileDropStep - 1].failsToLoad && app.overlay.statusText.empty())
    return none;
  // Old texts must go before the push, so that an error found by the check came from this drop.
  // The wait above relies on this too: after "invalid-rom" the status stays empty until the failed
  // load reports, and only then may the next row begin.
  app.libraryPage.libraryError.clear();
  app.overlay.statusText.clear();
  app.overlay.statusSeconds = 3.0f;
  app.confirmations.consoleResetModalOpen = c.withResetConfirmation;
  app.timeline.rewindTimelineOpen = c.withRewindTimeline;
  // One more than the real window's ID stands for a foreign window. Without a window the base is
  // 0.
  const SDL_WindowID window = (app.sdlWindow ? SDL_GetWindowID(app.sdlWindow) : 0) + (c.wrongWindow ? 1 : 0);
  // The pushed texts are the tour's own and outlive the check frame.
  static const char kEmpty[] = "";
  // Three different inputs: a null pointer, a valid pointer to an empty string, and a real path.
  const char* path = c.fixture == -1   ? nullptr
                     : c.fixture == -2 ? kEmpty
                                       : fileDropFixtures[size_t(c.fixture)].c_str();
  const auto push = [&](uint32_t type, const char* data) {
    SDL_Event event{};
    event.type = type;
    event.drop.windowID = window;
    event.drop.data = data;
    return SDL_PushEvent(&event);
  };
  // The begin, file and complete events must arrive in this order to form one batch. The chain
  // stops at the first event that could not be queued.
  bool pushed = push(SDL_EVENT_DROP_BEGIN, nullptr) && push(SDL_EVENT_DROP_FILE, path);
  if (pushed && c.addsStartupRom) pushed = push(SDL_EVENT_DROP_FILE, startupRomPath.c_str());
  if (pushed) pushed = push(SDL_EVENT_DROP_COMPLETE, nullptr);
  if (!pushed) return fail(std::string(c.name) + ": could not queue SDL drop batch");
  fileDropQueued = true;
  return none;
}

// The single way to end the tour, for success and failure alike. The picture report is written
// first because a failure to write it turns a pass into a fail, and the verdict line must already
// reflect that.
void GuiLifecycleTour::finishGuiLifecycleTour(bool passed, const std::string& detailIn) {
  std::string detail = detailIn;
  const GuiTour::Config& t = app.guiTour;
  const std::string& report = t.lifecycleReportPath;
  if (t.lifecyclePicture && !report.empty()) {
    std::error_code error;
    const fs::path parent = fs::path(report).parent_path();
    if (!parent.empty()) fs::create_directories(parent, error);
    nlohmann::json stages = nlohmann::json::array();
    // pictureState stores each finished stage as compact JSON text; parsing it again nests it as
    // an object instead of a quoted string.
    for (const std::string& stage : pictureStages) stages.push_back(nlohmann::json::parse(stage));
    nlohmann::json object = {{"core_frame", genesis.frameCount},
                             {"detail", detail},
                             {"native_drag_checked", nativeDragChecked},
                             {"native_gameplay_drag_checked", nativeGameplayDragChecked},
                             {"passed", passed},
                             {"stages", stages}};
    std::ofstream out(report + ".picture.json", std::ios::trunc);
    out << object.dump(2) << '\n';
    out.close();
    if (error || !out) {
      passed = false;
      detail = "could not write picture observation report";
    }
  }
  // The first line of the report is PASS or FAIL with the scenario name, for example "PASS
  // file-drop", and the second line is the detail.
  const std::string verdict = (passed ? "PASS " : "FAIL ") + scenarioName();
  std::printf("[GUI-LIFECYCLE] %s: %s\n", verdict.c_str(), detail.c_str());
  std::fflush(stdout);
  if (!report.empty()) {
    std::error_code ignored;
    const fs::path parent = fs::path(report).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ignored);
    std::ofstream out(report, std::ios::trunc);
    out << verdict << '\n' << detail << '\n';
  }
  passedVerdict = passed;
  // kFinished makes later calls of nextAction return an empty action, so nothing more is done
  // while the program winds down after keepRunning is cleared.
  state = kFinished;
  keepRunning = false;
}

// The entry point, to be called again and again with fresh observations. An empty action means
// "wait, or nothing to do"; a step that waits leaves `state` as it is and is tried again on the
// next call.
AppUI::Action GuiLifecycleTour::nextAction(Observation o) {
  AppUI::Action none;
  const GuiTour::Config& t = app.guiTour;
  if (!t.lifecycleTour || state == kFinished) return none;
  // The scenarios rename, delete and rewrite saves, recents and settings:
  // only ever in a folder the command line named for the run.
  if (configDirOverride.empty()) {
    finishGuiLifecycleTour(false, "lifecycle tour needs a scratch configuration folder (--config-dir)");
    return none;
  }
  if (t.lifecycleFileDrop) return nextFileDropAction(o);
  if (t.lifecyclePicture) {
    const auto now = clock();
    // Restarts the phase clock whenever the state differs from the one seen on the previous call.
    // State 2 is passed once per picture stage but always with other states in between, so each
    // stage gets its own four seconds.
    if (state != lastObservedState) {
      lastObservedState = state;
      stateEnteredAt = now;
    }
    if (state != 0 && now - stateEnteredAt > kPictureLimit) {
      finishGuiLifecycleTour(false, "picture phase did not settle within four seconds");
      return none;
    }
    // In states 1 to 11 the game must stand still under the menu; from 12 to 16 it runs. State 11
    // follows a FrameStep, so with an expected frame of 360 both 360 and 361 are accepted there.
    if (state != 0 && (state < 12 || state > 16)) {
      const int64_t frame = genesis.frameCount;
      const bool frozen = app.menuVisible && genesis.paused &&
                          (frame == expectedFrame || (state == 11 && frame == expectedFrame + 1));
      if (!frozen) {
        finishGuiLifecycleTour(false, "picture preview lost its frozen frame or menu pause");
        return none;
      }
    }
  }
  // State 0 stays in force until setUp has found its preconditions and chosen a first step.
  return state == 0 ? setUp(o) : runState(o);
}

// Picks the scenario by the first flag that is set and prepares its files. Returning an empty
// action in state 0 means setUp runs again on the next call, which is how it waits for frames.
// Most branches then call runState at once, so their first step belongs to the same call.
AppUI::Action GuiLifecycleTour::setUp(const Observation& o) {
  AppUI::Action none;
  const GuiTour::Config& t = app.guiTour;
  startupRomPath = genesis.romPath;
  if (!o.sessionActive || startupRomPath.empty()) {
    finishGuiLifecycleTour(false, "startup ROM was not loaded");
    return none;
  }
  const int64_t frame = genesis.frameCount;
  const fs::path folder = getConfigDir();
  if (t.lifecyclePicture) {
    // The timer restarts with each new core frame, so a slow start is fine and only a standstill
    // of more than four seconds fails.
    if (frame < 360) {
      if (frame != lastCoreFrame) {
        lastCoreFrame = frame;
        stateEnteredAt = clock();
      } else if (clock() - stateEnteredAt > kPictureLimit) {
        finishGuiLifecycleTour(false, "picture startup did not make frame progress");
      }
      return none;
    }
    // The frame must be exactly 360, so that the reference run and the preview captures show the
    // same core frame. Overshooting it would make the images impossible to compare, and is
    // reported as a failure.
    if (frame != 360 || app.menuVisible || genesis.paused || !noModalOpen()) {
      finishGuiLifecycleTour(false, "picture startup must reach running frame 360");
      return none;
    }
    // The reference run ends here, with the game on screen and the menu not yet opened.
    if (t.lifecyclePictureReference) {
      finishGuiLifecycleTour(true, "normal final output reached frame 360 with UI hidden");
      return none;
    }
    if (t.lifecycleReportPath.empty()) {
      finishGuiLifecycleTour(false, "picture tour requires a report path");
      return none;
    }
    // The menu as its hotkey opens it over a game: on the Now Playing page,
    // whose preview the stages capture.
    resyncUi();
    app.showPage(AppUI::NowPlaying, 0);
    // From the next call on, nextAction holds the game to this frame. The render count below is
    // the mark that a newer preview has to pass.
    expectedFrame = 360;
    baselineRenderCount = int64_t(o.previewRenderCount);
    app.shaderMode = ShaderMode::None;
    state = 1;
    return actionOf(A::SetShaderMode, 0);
  }
  if (t.lifecycleSoundStep) {
    if (frame <= 2) return none;
    // Volume 60 must show as a gain of 0.6 although the output is muted, so mute and gain are
    // separate things. The small tolerance allows for float rounding.
    if (!o.dummyAudioDriver || !o.muted || std::fabs(o.audioStreamGain - 0.6f) > 0.001f) {
      finishGuiLifecycleTour(false, "requires dummy driver, --mute and --volume 60");
      return none;
    }
    state = 17;
    return actionOf(A::SetVolume, 33);
  }
  if (t.lifecycleFailure) {
    state = 63;
    return runState(o);
  }
  if (t.lifecycleMode1Missing) {
    if (frame <= 2) return none;
    autoStatePath = genesis.getStatePath(0);
    // With any earlier Auto state gone, state 66 can tell from the file's absence that the refused
    // launch did not save.
    std::error_code ignored;
    fs::remove(autoStatePath, ignored);
    missingTrackCuePath = (folder / "missing-mode1-track.cue").string();
    std::ofstream cue(missingTrackCuePath, std::ios::trunc);
    // The cue file itself exists, so the launch gets past finding it and has to fail on the track
    // it names.
    cue << "FILE \"missing.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
    cue.close();
    if (!cue) {
      finishGuiLifecycleTour(false, "could not write invalid Mode-1 Resume disc");
      return none;
    }
    state = 65;
    return runState(o);
  }
  if (t.lifecycleMode1StaleDisc) {
    if (t.lifecycleSecondRom.empty() || !genesis.hasMcd()) {
      finishGuiLifecycleTour(false, "Mode-1 stale-disc setup was unavailable");
      return none;
    }
    staleDiscPath = (folder / "mode1-stale-disc.iso").string();
    // This disc must already be in the configuration folder; the tour does not create it.
    if (!exists(staleDiscPath)) {
      finishGuiLifecycleTour(false, "could not prepare Mode-1 stale-disc swap");
      return none;
    }
    // The tray is opened on the machine directly, not through the UI, so the UI's own copies of
    // the drive status are updated by hand here.
    genesis.openMcdTray();
    app.mcdPresent = true;
    app.cdTrayOpen = genesis.megaCd->cdd.statusCode == McdCdd::kStatusTrayOpen;
    // Kept because the Mode-1 launches name this BIOS and hardwareRecorded looks for it in the
    // recents list.
    selectedBiosPath = genesis.mcdBiosPath.string();
    if (selectedBiosPath.empty()) {
      finishGuiLifecycleTour(false, "Mode-1 session did not expose its selected BIOS");
      return none;
    }
    state = 67;
    return runState(o);
  }
  if (t.lifecycleInvalidAuto) {
    if (t.lifecycleSecondRom.empty()) {
      finishGuiLifecycleTour(false, "second ROM path was not supplied");
      return none;
    }
    // A file of one zero byte: it is there to be found, but it cannot be loaded as a state.
    invalidAutoPath = (folder / "invalid-auto.ss0").string();
    std::ofstream out(invalidAutoPath, std::ios::binary | std::ios::trunc);
    out.put('\0');
    out.close();
    if (!out) {
      finishGuiLifecycleTour(false, "could not write invalid Auto state");
      return none;
    }
    state = 80;
    return runState(o);
  }
  if (t.lifecycleIncompatibleAuto) {
    if (frame <= 2) return none;
    // This is the running cartridge's own Auto slot. State 87 writes a real state to it, which is
    // then offered together with a disc that it does not belong to.
    incompatibleAutoPath = genesis.getStatePath(0);
    state = 87;
    return runState(o);
  }
  if (t.lifecycleSecondRom.empty()) {
    finishGuiLifecycleTour(false, "second ROM path was not supplied");
    return none;
  }
  if (frame <= 2) return none;
  slot1StatePath = genesis.getStatePath(1);
  state = 23;
  return runState(o);
}

// Steps are grouped by number range. A number in a gap, such as 35, ends the tour as a failure
// instead of leaving it waiting for ever.
AppUI::Action GuiLifecycleTour::runState(const Observation& o) {
  if (state >= 1 && state <= 16) return pictureState(o);
  if (state >= 17 && state <= 22) return soundStepState(o);
  if (state >= 23 && state <= 32) return normalState(o);
  if (state >= 38 && state <= 62) return resumeAndPlayState(o);
  if (state >= 63 && state <= 89) return hardCaseState(o);
  if (state >= 1 && state <= 89) finishGuiLifecycleTour(false, "scenario has no such step");
  return {};
}

// True once the render count has stayed the same long enough. The call that sees a new count
// answers false, the second answers false, and the third and later ones answer true. Setting
// stableFrames to 0 with an unchanged count also takes three calls, so callers reset it when they
// need a fresh wait.
bool GuiLifecycleTour::settled(uint64_t renderCount) {
  if (int64_t(renderCount) != lastRenderCount) {
    lastRenderCount = int64_t(renderCount);
    stableFrames = 1;
    return false;
  }
  return stableFrames++ >= 2;
}

// Starts from the current tuning and replaces just the three composite strengths, so that
// differences between captures come from those values.
AppUI::Action GuiLifecycleTour::tuningAction(float luma, float chroma, float cross) const {
  AppUI::Action action = actionOf(A::ApplyPictureTuning, app.pictureTuning.zozureDidaruDebugMode);
  action.tuning = app.tuning;
  action.profileUniforms = app.zozureDidaruProfileUniformsForCurrentTuning();
  action.tuning.compositeLuma = luma;
  action.tuning.compositeChroma = chroma;
  action.tuning.compositeCross = cross;
  return action;
}

// Goes through SDL's event queue, so the UI receives the input the way it receives a real mouse.
// Coordinates are window coordinates, not framebuffer pixels. The result is false if the event was
// not queued.
bool GuiLifecycleTour::pushMouse(uint32_t type, float x, float y) const {
  SDL_Event event{};
  event.type = type;
  const SDL_WindowID window = app.sdlWindow ? SDL_GetWindowID(app.sdlWindow) : 0;
  if (type == SDL_EVENT_MOUSE_MOTION) {
    event.motion.windowID = window;
    // A motion event has to say that the button is down during a drag, so the state is taken from
    // what Dear ImGui currently sees.
    event.motion.state = leftButtonHeld() ? SDL_BUTTON_LMASK : 0;
    event.motion.x = x;
    event.motion.y = y;
  } else {
    event.button.windowID = window;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
  }
  return SDL_PushEvent(&event);
}

// Runs in two parts. States 2, 3 and 4 form a loop that waits for a picture, captures it and
// proves that it is cached, once for each of the seven stages; state 5 is a detour that turns the
// shader on. States 6 to 16 then drag the divider in the menu, resize, step a frame, and drag the
// divider again over the running game.
AppUI::Action GuiLifecycleTour::pictureState(const Observation& o) {
  AppUI::Action none;
  const auto fail = [&](const std::string& text) {
    finishGuiLifecycleTour(false, text);
    return none;
  };
  const int64_t count = int64_t(o.previewRenderCount);
  // The preview must have been drawn again since baselineRenderCount was taken; otherwise a step
  // would judge the picture from before its own change.
  const bool ready = o.previewTexture != 0 && count > baselineRenderCount;
  const ImVec2 scale = framebufferScale();
  float& split = app.nowPlaying.pictureCompareSplit;
  const auto splitAt = [&](float target) { return std::fabs(split - target) <= 0.01f; };
  switch (state) {
    case 1:
      baselineRenderCount = count;
      state = 2;
      return tuningAction(0, 0, 0);
    case 2: {
      // Drawn one texel to one framebuffer pixel, nowhere off the window.
      const bool exact = o.previewTextureWidth >= 1 && o.previewTextureHeight >= 1 &&
                         std::isfinite(o.previewRectX) && std::isfinite(o.previewRectY) &&
                         std::isfinite(o.previewRectWidth) && std::isfinite(o.previewRectHeight) &&
                         o.previewRectX >= 0 && o.previewRectY >= 0 &&
                         std::fabs(o.previewRectWidth - float(o.previewTextureWidth)) <= 0.5f &&
                         std::fabs(o.previewRectHeight - float(o.previewTextureHeight)) <= 0.5f;
      if (!ready || !exact) return none;
      const bool steady = settled(o.previewRenderCount);
      // The time runs from entry into state 2, so a capture needs both a render count that no
      // longer moves and at least two seconds in this state.
      if (!steady || clock() - stateEnteredAt < kPictureSettle) return none;
      // With a weather background chosen, the capture waits until it has been drawn, or the image
      // would lack it.
      if (app.weather.weatherBackground != 0 && !app.guiTour.weatherRendered) return none;
      const std::string image = pictureImageFor(app.guiTour.lifecycleReportPath, pictureStage);
      std::error_code error;
      const fs::path parent = fs::path(image).parent_path();
      if (!parent.empty()) fs::create_directories(parent, error);
      // State 3 takes the existence of these two files as proof of the new capture, so leftovers
      // from an earlier run must be gone first.
      if (!error) fs::remove(image, error);
      if (!error) fs::remove(image + ".json", error);
      if (error) return fail("could not prepare a fresh picture capture");
      pictureImagePath = image;
      // The geometry is kept as it was when the capture was requested. State 3 records it with the
      // image, and state 10 compares against its size to see the resize happen.
      capturedPreview.texture = o.previewTexture;
      capturedPreview.width = o.previewTextureWidth;
      capturedPreview.height = o.previewTextureHeight;
      capturedPreview.rect[0] = o.previewRectX;
      capturedPreview.rect[1] = o.previewRectY;
      capturedPreview.rect[2] = o.previewRectWidth;
      capturedPreview.rect[3] = o.previewRectHeight;
      baselineRenderCount = count;
      GuiTour::Config& t = app.guiTour;
      t.capturePending = true;
      t.dumpActive = true;
      t.dumpPath = image;
      state = 3;
      return none;
    }
    case 3: {
      // A render between the request and the written image would mean that the recorded geometry
      // and the image may not belong together.
      if (count != baselineRenderCount) return fail("picture changed during capture dispatch");
      if (!exists(pictureImagePath) || !exists(pictureImagePath + ".json")) return none;
      nlohmann::json receipt;
      try {
        const std::vector<uint8_t> bytes = readGuiLifecycleFile(pictureImagePath + ".json");
        receipt = nlohmann::json::parse(bytes.begin(), bytes.end());
      } catch (const nlohmann::json::exception&) {
        return fail("GUI picture receipt rejected its actual capture");
      }
      if (!receipt.is_object() || receipt.value("status", "") != "captured" ||
          !receipt.value("write_ok", false))
        return fail("GUI picture receipt rejected its actual capture");
      const nlohmann::json size = receipt.value("framebuffer_size", nlohmann::json());
      // Anything that is not a number becomes NaN, which the isfinite tests below reject.
      const auto dimension = [&](size_t i) {
        return size[i].is_number() ? size[i].get<double>() : std::nan("");
      };
      // The array and size tests come first, so the two indexes are valid when they are read. The
      // preview must then fit into the framebuffer: a left edge at 100 and a width of 640 need at
      // least 740 pixels.
      if (!size.is_array() || size.size() != 2 || !std::isfinite(dimension(0)) ||
          !std::isfinite(dimension(1)) || dimension(0) <= 0 || dimension(1) <= 0 ||
          dimension(0) < double(capturedPreview.rect[0]) + double(capturedPreview.rect[2]) ||
          dimension(1) < double(capturedPreview.rect[1]) + double(capturedPreview.rect[3]))
        return fail("picture crop lies outside its captured framebuffer");
      const ZozureDidaruTuning& tuning = app.tuning;
      const nlohmann::json record = {
          {"composite", {tuning.compositeLuma, tuning.compositeChroma, tuning.compositeCross}},
          {"core_frame", uint64_t(expectedFrame)},
          {"generation", uint64_t(baselineRenderCount)},
          {"image", pictureImagePath},
          {"rect",
           {capturedPreview.rect[0], capturedPreview.rect[1], capturedPreview.rect[2],
            capturedPreview.rect[3]}},
          {"shader_mode", pictureStage > 1 ? "zozure_didaru" : "none"},
          {"split_raw_fraction", app.nowPlaying.pictureCompareEnabled ? double(split) : -1.0},
          {"stage", kPictureStageNames[pictureStage]},
          {"texture", capturedPreview.texture},
          {"texture_height", capturedPreview.height},
          {"texture_width", capturedPreview.width}};
      std::ofstream out(pictureImagePath + ".preview.json", std::ios::trunc);
      out << record.dump(2) << '\n';
      out.close();
      if (!out) return fail("could not write picture crop metadata");
      const std::string compact = record.dump();
      // Collected here and written out together when the tour finishes.
      pictureStages.push_back(compact);
      std::printf("[GUI-PICTURE] %s\n", compact.c_str());
      std::fflush(stdout);
      stableFrames = 0;
      state = 4;
      return none;
    }
    case 4: {
      // While nothing changes, the cached picture must be reused. The count has to match through
      // three calls before the next stage begins.
      if (count != baselineRenderCount) return fail("cached picture performed an unexpected update");
      if (!settled(o.previewRenderCount)) return none;
      stableFrames = 0;
      const int captured = pictureStage;
      if (captured == 0) {
        pictureStage = 1;
        state = 2;
        return tuningAction(0.65f, 0.45f, 0.25f);
      }
      // Each call can return one action, so going from the composite stage to the shader stage
      // takes two calls: the tuning is zeroed here and state 5 then switches the shader.
      if (captured == 1) {
        state = 5;
        return tuningAction(0, 0, 0);
      }
      // Picks the next stage. After stage 2 the divider goes to (2-2)/2 = 0, after stage 3 to 0.5
      // and after stage 4 to 1; after stage 5 the compare view is switched off for stage 6.
      if (captured <= 5) {
        pictureStage = captured + 1;
        app.nowPlaying.pictureCompareEnabled = captured != 5;
        if (captured != 5) split = float(captured - 2) / 2.0f;
        baselineRenderCount = count;
        state = 2;
        return none;
      }
      // The last stage has been captured. The divider is put in the middle so that the drag that
      // follows has a known starting point.
      app.nowPlaying.pictureCompareEnabled = true;
      split = 0.5f;
      baselineRenderCount = count;
      state = 6;
      return none;
    }
    case 5:
      pictureStage = 2;
      baselineRenderCount = count;
      app.shaderMode = ShaderMode::ZozureDidaru;
      state = 2;
      return actionOf(A::SetShaderMode, 1);
    case 6: {
      if (!ready) return none;
      // The preview rectangle is in framebuffer pixels and mouse events are in window coordinates,
      // hence the division.
      const float x = o.previewRectX / scale.x, y = o.previewRectY / scale.y;
      const float w = o.previewRectWidth / scale.x, h = o.previewRectHeight / scale.y;
      // The target is a quarter of the way across. The first motion goes to the middle, where the
      // divider is, and the move to the target is held back until state 7 sees that a widget has
      // taken the press.
      picturePointer[0] = x + w / 4.0f;
      picturePointer[1] = y + h / 2.0f;
      if (!pushMouse(SDL_EVENT_MOUSE_MOTION, x + w / 2.0f, y + h / 2.0f) ||
          !pushMouse(SDL_EVENT_MOUSE_BUTTON_DOWN, picturePointer[0], picturePointer[1]))
        return fail("could not queue picture mouse event");
      state = 7;
      return none;
    }
    // Shared by the menu drag and the gameplay drag. Moving before an item is active could lose
    // the drag, so this waits for both the active item and the held button. Adding one leads to
    // state 8 or state 15, each of which checks its own target.
    case 7:
    case 14:
      if (!ImGui::GetCurrentContext() || GImGui->ActiveId == 0 || !leftButtonHeld()) return none;
      if (!pushMouse(SDL_EVENT_MOUSE_MOTION, picturePointer[0], picturePointer[1]))
        return fail("could not queue picture mouse event");
      state += 1;
      return none;
    case 8:
      if (!splitAt(0.25f)) return none;
      // The release has to be followed by a fresh render, which state 9 measures from this count.
      baselineRenderCount = count;
      if (!pushMouse(SDL_EVENT_MOUSE_BUTTON_UP, picturePointer[0], picturePointer[1]))
        return fail("could not queue picture mouse event");
      state = 9;
      return none;
    case 9:
      if (leftButtonHeld() || count <= baselineRenderCount) return none;
      nativeDragChecked = true;
      app.nowPlaying.pictureCompareEnabled = false;
      state = 10;
      // The new scale is chosen from the current window width so that the preview changes size;
      // state 10 waits until its width or height differs from the last capture.
      return actionOf(A::SetWindowScale, app.scaleMetrics.lastWindowWidth <= 959 ? 3 : 2);
    case 10:
      if (!ready || (o.previewTextureWidth == capturedPreview.width &&
                     o.previewTextureHeight == capturedPreview.height))
        return none;
      if (!settled(o.previewRenderCount)) return none;
      baselineRenderCount = count;
      state = 11;
      return actionOf(A::FrameStep);
    case 11:
      if (!ready) return none;
      // Takes over the frame number reached by the step, so that state 12 can tell when the game
      // has moved beyond it.
      expectedFrame = genesis.frameCount;
      app.setVisible(false);
      state = 12;
      return actionOf(A::CloseMenu);
    case 12:
      // The menu had paused the game, so closing the menu must also let it run again.
      if (app.menuVisible || genesis.paused) return fail("picture Resume lost its running ownership");
      if (genesis.frameCount <= expectedFrame) return none;
      app.nowPlaying.pictureCompareEnabled = true;
      split = 0.5f;
      stableFrames = 0;
      state = 13;
      return none;
    case 13: {
      if (!settled(o.previewRenderCount)) return none;
      const ImGuiViewport* viewport = ImGui::GetCurrentContext() ? ImGui::GetMainViewport() : nullptr;
      const ImVec2 origin = viewport ? viewport->Pos : ImVec2(0, 0);
      const ImVec2 display = ImGui::GetCurrentContext() ? ImGui::GetIO().DisplaySize : ImVec2(0, 0);
      // Over the game the divider spans the whole display, so the points come from the viewport:
      // from the middle to three quarters, the opposite direction to the menu drag.
      picturePointer[0] = origin.x + 0.75f * display.x;
      picturePointer[1] = origin.y + 0.5f * display.y;
      if (!pushMouse(SDL_EVENT_MOUSE_MOTION, origin.x + 0.5f * display.x, origin.y + 0.5f * display.y) ||
          !pushMouse(SDL_EVENT_MOUSE_BUTTON_DOWN, picturePointer[0], picturePointer[1]))
        return fail("could not queue picture mouse event");
      state = 14;
      return none;
    }
    case 15:
      if (!splitAt(0.75f)) return none;
      // While the divider is held, Dear ImGui must claim the mouse, so that the drag is not
      // treated as game input.
      if (!ImGui::GetCurrentContext() || !ImGui::GetIO().WantCaptureMouse)
        return fail("gameplay divider did not capture active pointer input");
      if (!pushMouse(SDL_EVENT_MOUSE_BUTTON_UP, picturePointer[0], picturePointer[1]))
        return fail("could not queue picture mouse event");
      state = 16;
      return none;
    default:  // 16
      if (leftButtonHeld()) return none;
      nativeGameplayDragChecked = true;
      app.nowPlaying.pictureCompareEnabled = false;
      finishGuiLifecycleTour(true, "processed captures, cache, resize, step and native divider drags");
      return none;
  }
}

// Checks volume and mute first, then both kinds of pause. In states 18 to 20 the menu paused a
// running game and closing it must resume; in states 20 to 22 the game was paused beforehand and
// closing the menu must leave it paused.
AppUI::Action GuiLifecycleTour::soundStepState(const Observation& o) {
  AppUI::Action none;
  const auto fail = [&](const char* text) {
    finishGuiLifecycleTour(false, text);
    return none;
  };
  const int64_t frame = genesis.frameCount;
  const bool gainAt33 = std::fabs(o.audioStreamGain - 0.33f) <= 0.001f;
  switch (state) {
    case 17:
      if (!o.muted || !gainAt33) return fail("muted volume update did not reach SDL stream");
      state = 18;
      return actionOf(A::ToggleMute);
    case 18:
      if (o.muted || !gainAt33) return fail("unmute did not retain output gain");
      if (!noModalOpen()) return fail("complete onboarding before sound-step tour");
      if (genesis.paused) return fail("sound-step tour must start from running playback");
      resyncUi();
      expectedFrame = genesis.frameCount;
      state = 19;
      return actionOf(A::FrameStep);
    case 19:
      // The step must advance one frame and leave both the menu and the pause in place: from frame
      // 50, exactly 51.
      if (!app.menuVisible || !genesis.paused || frame != expectedFrame + 1)
        return fail("menu step did not advance exactly one paused frame");
      app.setVisible(false);
      expectedFrame = genesis.frameCount;
      state = 20;
      return actionOf(A::CloseMenu);
    case 20:
      if (app.menuVisible || genesis.paused) return fail("menu resume lost running ownership");
      if (frame <= expectedFrame) {
        // Allows 120 calls without a new frame; the next one fails.
        if (++resumeWaitFrames > 120) return fail("resumed emulation did not advance");
        return none;
      }
      // This time the pause is set before the menu opens, so it belongs to the user and not to the
      // menu.
      genesis.paused = true;
      resyncUi();
      expectedFrame = genesis.frameCount;
      state = 21;
      return actionOf(A::FrameStep);
    case 21:
      if (!app.menuVisible || !genesis.paused || frame != expectedFrame + 1)
        return fail("user-paused menu step changed pause ownership");
      app.setVisible(false);
      expectedFrame = genesis.frameCount;
      state = 22;
      return actionOf(A::CloseMenu);
    default:  // 22
      // The frame must still be the stepped one, which shows that closing the menu did not let the
      // game run even briefly.
      finishGuiLifecycleTour(!app.menuVisible && genesis.paused && frame == expectedFrame,
                             "SDL gain/mute and both frame-step pause ownership paths");
      return none;
  }
}

// Covers saving, resuming and failed opens with one cartridge. The steps do not run in number
// order: 23, 24, 25, 26, 28, 29, 27 and then 30 to 32.
AppUI::Action GuiLifecycleTour::normalState(const Observation& o) {
  AppUI::Action none;
  const auto fail = [&](const std::string& text) {
    finishGuiLifecycleTour(false, text);
    return none;
  };
  const fs::path folder = getConfigDir();
  const std::string missingOpen = (folder / "missing-lifecycle-open.bin").string();
  const int64_t frame = genesis.frameCount;
  switch (state) {
    case 23: state = 24; return actionOf(A::SaveStateSlot, 1);
    case 24:
      if (!exists(slot1StatePath)) return fail("manual slot save was not written");
      autoStatePath = genesis.getStatePath(0);
      // Remembers the frame at which the Auto state is saved, because the loaded state is later
      // recognised by its frame number. If it was saved at 40, a paused load shows 40, and a
      // Resume shows 41 since one frame has run by the next call.
      frameStampA = frame;
      state = 25;
      return actionOf(A::SaveStateSlot, 0);
    case 25: {
      if (!exists(autoStatePath)) return fail("loaded-session Auto state was not written");
      recordedAutoBytes = readGuiLifecycleFile(autoStatePath);
      frameStampB = frame;
      // Starting from an open menu and an explicit pause shows that Resume really releases both.
      genesis.paused = true;
      resyncUi();
      AppUI::Action resume = actionOf(A::LaunchRecent, -1, true);
      resume.text = startupRomPath;
      state = 26;
      return resume;
    }
    case 26:
      if (!o.sessionActive || !runningUnmenued() || frame != frameStampA + 1 || !autoFileUnchanged())
        return fail("explicit Resume must load the latest state with auto-load disabled");
      genesis.paused = true;
      resyncUi();
      state = 28;
      // A load without the flag is an ordinary one and must leave pause and menu alone; the same
      // load with the flag is a Resume, which state 27 checks.
      return actionOf(A::LoadStateSlot, 0);
    case 28:
      if (!genesis.paused || !app.menuVisible || frame != frameStampA)
        return fail("ordinary state load released explicit pause");
      state = 29;
      // This Resume is expected to fail. The machine must then stay paused at the loaded frame
      // with the menu still open.
      return actionOf(A::LoadStateSlot, 9, true);
    case 29:
      if (!genesis.paused || !app.menuVisible || frame != frameStampA)
        return fail("failed Home Resume released pause or hid menu");
      state = 27;
      return actionOf(A::LoadStateSlot, 0, true);
    case 27: {
      const bool unchanged = autoFileUnchanged();
      if (!o.sessionActive || genesis.romPath != startupRomPath || !runningUnmenued() ||
          frame != frameStampA + 1 || !unchanged)
        return fail("loaded-session Resume mismatch: frame=" + std::to_string(frame) + " expected=" +
                    std::to_string(frameStampA + 1) + " bytes=" + (unchanged ? "unchanged" : "changed"));
      // Announcing the ROM that is already loaded must not leave the library list empty.
      app.setCurrentRomPath(startupRomPath);
      if (app.libraryPage.libraryEntries.empty())
        return fail("loaded ROM invalidated the library without refreshing it");
      // The open that follows is meant to fail while the game goes on, so state 30 expects a frame
      // later than this one.
      frameStampB = frame;
      std::error_code ignored;
      fs::remove(missingOpen, ignored);
      resyncUi();
      app.setVisible(false);
      state = 30;
      return openMediaAction(missingOpen);
    }
    case 30: {
      if (!o.sessionActive || genesis.romPath != startupRomPath || !autoFileUnchanged() ||
          !runningUnmenued() || frame <= frameStampB)
        return fail("invalid ROM open changed the running session or its Auto state");
      savedMcdBiosDirectory = genesis.mcdBiosDirectory.string();
      // Points the BIOS search at a folder that the tour does not create, so that the disc open
      // fails for want of a BIOS. State 31 puts the old folder back.
      genesis.setMcdBiosDirectory((folder / "missing-bios").string());
      const fs::path disc = folder / "missing-bios.iso";
      writeMissingBiosDisc(disc);
      frameStampB = frame;
      resyncUi();
      app.setVisible(false);
      state = 31;
      return openMediaAction(disc.string());
    }
    case 31:
      // Restored before the checks, because a failed check ends the tour and would leave the wrong
      // folder set.
      genesis.setMcdBiosDirectory(savedMcdBiosDirectory);
      if (!o.sessionActive || genesis.romPath != startupRomPath || !runningUnmenued() ||
          frame <= frameStampB || app.overlay.statusText.find("BIOS") == std::string::npos)
        return fail("failed disc open did not resume the retained cartridge: " + app.overlay.statusText);
      // The same failing open again, now under an explicit pause: the frame must not move at all.
      genesis.paused = true;
      frameStampB = frame;
      resyncUi();
      app.setVisible(false);
      state = 32;
      return openMediaAction(missingOpen);
    default:  // 32
      if (!genesis.paused || frame != frameStampB) return fail("failed load released an explicit user pause");
      genesis.paused = false;
      if (o.shaderLabOpen) return fail("release build opened Shader Lab");
      state = 38;
      return none;
  }
}

// Tells two saved positions apart by frame number. frameStampB is where the session was closed,
// kept in the Auto file moved to another folder, and frameStampA is the later position saved in
// the local Auto slot and slot 2. A call that sees frameStampA + 1 or frameStampB + 1 knows which
// file was loaded.
AppUI::Action GuiLifecycleTour::resumeAndPlayState(const Observation& o) {
  AppUI::Action none;
  const auto fail = [&](const std::string& text) {
    finishGuiLifecycleTour(false, text);
    return none;
  };
  const int64_t frame = genesis.frameCount;
  const AppUI::SaveSlotInfo& autoCard = app.saveSlots[0];
  // The card names the file a load of it reads: the slot's own file after a
  // refresh, an outside Auto state when that is the one in use.
  const std::string externalAuto =
      autoCard.statePath == genesis.getStatePath(0) ? std::string() : autoCard.statePath;
  const bool resumedUnmenued = !genesis.paused && !app.menuVisible;
  switch (state) {
    case 38:
      if (genesis.paused || frame <= frameStampB) return fail("tuning panel did not release its pause");
      frameStampB = frame;
      state = 39;
      return actionOf(A::CloseRom);
    case 39: {
      if (o.sessionActive || !exists(autoStatePath)) return fail("Close ROM did not autosave and unload");
      // Moves the Auto state out of its usual folder, so that the recents entry is what leads to
      // it.
      const fs::path aside = getConfigDir() / "previous-state-directory";
      std::error_code error;
      fs::create_directories(aside, error);
      isolatedAutoPath = (aside / fs::path(autoStatePath).filename()).string();
      // The rename overwrites the error from creating the folder, but it fails itself if the
      // folder is not there, so one test covers both.
      fs::rename(autoStatePath, isolatedAutoPath, error);
      if (error) return fail("could not isolate exact Auto state");
      SessionMedia media;
      media.path = startupRomPath;
      app.setRecentRomAutoState(media, isolatedAutoPath);
      recordedAutoBytes = readGuiLifecycleFile(isolatedAutoPath);
      state = 40;
      return launchRecent(startupRomPath, isolatedAutoPath, true);
    }
    case 40:
      if (!o.sessionActive || !resumedUnmenued || !autoCard.occupied || app.latestSlot != 0 ||
          externalAuto != isolatedAutoPath || frame != frameStampB + 1 ||
          readGuiLifecycleFile(isolatedAutoPath) != recordedAutoBytes)
        return fail("recent Resume did not load the latest recorded state");
      app.setVisible(false);
      state = 41;
      return actionOf(A::LoadStateSlot, 0);
    case 41:
      if (!o.sessionActive || genesis.romPath != startupRomPath || frame != frameStampB + 1 ||
          !resumedUnmenued)
        return fail("Recent Resume did not restore the exact Auto state");
      frameStampA = frame;
      state = 42;
      return actionOf(A::SaveStateSlot, 0);
    case 42:
      // The local file was just saved and now counts as newer, so the launch must prefer it to the
      // older file named in the recents entry.
      if (!setModifiedInFuture(genesis.getStatePath(0), std::chrono::seconds(30)))
        return fail("could not make local Auto newer than recorded Auto");
      state = 43;
      return launchRecent(startupRomPath, isolatedAutoPath, true);
    case 43:
      if (!resumedUnmenued || !externalAuto.empty() || app.latestSlot != 0)
        return fail("Resume replaced newer local Auto with recorded Auto");
      app.setVisible(false);
      frameStampA = frame;
      state = 44;
      return actionOf(A::SaveStateSlot, 2);
    case 44:
      if (!setModifiedInFuture(genesis.getStatePath(2), std::chrono::seconds(60)))
        return fail("could not make manual slot the newest state");
      state = 45;
      // From here on a launch may load the newest state by itself, which is now manual slot 2.
      return actionOf(A::SetLoadLatestState, 0, true);
    case 45:
      // Lets the game run at least five frames past the saved position. Otherwise a rollback to
      // the saved state could not be told from normal progress.
      if (frame < frameStampA + 5) return none;
      expectedFrame = frame;
      app.setVisible(true);
      state = 46;
      return launchRecent(startupRomPath, "", false);
    case 46:
      // Play on the game already running must go on from where it was, even though a newest state
      // exists and loading it is enabled.
      if (frame != expectedFrame + 1 || app.menuVisible)
        return fail("recent Play rolled back the active session");
      state = 47;
      return none;
    case 47:
      app.setVisible(true);
      state = 48;
      return launchRecent(startupRomPath, isolatedAutoPath, true);
    // Two ways in, one expected result. State 48 judges a recents Resume and state 49 an open from
    // the library, and both must arrive at slot 2's frame.
    case 48:
    case 49:
      if (frame != frameStampA + 1 || !resumedUnmenued)
        return fail(state == 48 ? "enabled Resume did not load newest manual slot directly"
                                : "library launch did not load newest manual slot");
      if (state == 49) {
        state = 50;
        return actionOf(A::CloseRom);
      } else {
        AppUI::Action open = openMediaAction(startupRomPath);
        open.text2 = isolatedAutoPath;
        state = 49;
        return open;
      }
    case 50:
      if (o.sessionActive) return fail("could not close session before recent launch");
      state = 51;
      return launchRecent(startupRomPath, isolatedAutoPath, true);
    case 51:
      if (frame != frameStampA + 1) return fail("recent launch ignored newest manual slot");
      // Now the outside Auto file is the newest, so the expected frame changes from frameStampA +
      // 1 to frameStampB + 1, first with a session running and then, in state 54, after closing
      // it.
      if (!setModifiedInFuture(isolatedAutoPath, std::chrono::seconds(120)))
        return fail("could not make recorded Auto newest");
      state = 52;
      return launchRecent(startupRomPath, isolatedAutoPath, true);
    case 52:
      if (frame != frameStampB + 1) return fail("active Resume ignored newer recorded Auto");
      state = 53;
      return actionOf(A::CloseRom);
    case 53:
      if (o.sessionActive) return fail("could not close before newest Auto launch");
      state = 54;
      return launchRecent(startupRomPath, isolatedAutoPath, true);
    case 54:
      if (frame != frameStampB + 1 || !resumedUnmenued)
        return fail("recent launch mismatch: frame=" + std::to_string(frame) +
                    " expected=" + std::to_string(frameStampB + 1) +
                    " paused=" + (genesis.paused ? "1" : "0") + " visible=" + (app.menuVisible ? "1" : "0"));
      resyncUi();
      state = 55;
      return none;
    case 55:
      // Rebuilding the slot cards for the menu must keep the outside file as the current Auto
      // state and not fall back to the slot's own file.
      if (!app.menuVisible || app.latestSlot != 0 || externalAuto != isolatedAutoPath)
        return fail("menu refresh discarded loaded external Auto");
      app.setVisible(false);
      state = 56;
      return actionOf(A::LoadStateSlot, app.latestSlot);
    case 56:
      if (frame != frameStampB + 1) return fail("Current Game Resume did not reload external Auto");
      state = 57;
      // No path is given this time, so the session itself has to remember which outside file it
      // came from.
      return launchRecent(startupRomPath, "", true);
    case 57:
      if (frame != frameStampB + 1) return fail("active Resume forgot loaded external Auto path");
      state = 58;
      return actionOf(A::SetLoadLatestState, 0, false);
    case 58: state = 59; return openMediaAction(app.guiTour.lifecycleSecondRom);
    case 59:
      if (!o.sessionActive || genesis.romPath != app.guiTour.lifecycleSecondRom || !externalAuto.empty() ||
          !exists(autoStatePath))
        return fail("ROM-to-ROM switch did not autosave the first ROM");
      state = 60;
      return actionOf(A::SetAutoSaveOnLeave, 0, false);
    case 60: {
      if (o.autoSaveOnLeave) return fail("autosave setting did not disable");
      secondAutoStatePath = genesis.getStatePath(0);
      std::error_code ignored;
      // Any old file is removed first, so that a file found after closing can only come from that
      // close, which must not save.
      fs::remove(secondAutoStatePath, ignored);
      state = 61;
      return actionOf(A::CloseRom);
    }
    case 61:
      if (o.sessionActive || exists(secondAutoStatePath)) return fail("disabled-autosave leave failed");
      state = 62;
      return none;
    default:  // 62
      recentHistoryTest();
      return none;
  }
}

// Fills the recents list beyond its limit and then reads the text file back. Sixteen games and
// three further sessions of the last one make nineteen, of which fifteen lines may remain. The
// oldest must be gone, and sessions that differ in disc or in hardware must keep their own lines.
void GuiLifecycleTour::recentHistoryTest() {
  const fs::path folder = getConfigDir() / "metadata-fixtures";
  std::error_code folderError;
  fs::create_directories(folder, folderError);
  std::vector<std::string> games;
  bool writeFailed = false;
  const auto media = [](const std::string& path, int type, const std::string& second, int32_t ramCart,
                        bool attach32X) {
    SessionMedia m;
    m.path = path;
    m.sessionType = type;
    m.secondPath = second;
    m.ramCartKiB = ramCart;
    m.attach32XOnCd = attach32X;
    return m;
  };
  if (!folderError) {
    for (int n = 0; n <= 15; ++n) {
      const std::string path = (folder / ("game-" + std::to_string(n) + ".bin")).string();
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      // Each file holds its own number as a single byte, so no two games have the same contents.
      out.put(char(n));
      out.close();
      if (!out) writeFailed = true;
      games.push_back(path);
      app.addRecentRom(media(path, 0, "", 0, false));
      app.setRecentRomAutoState(media(path, 0, "", 0, false), isolatedAutoPath);
    }
  }
  const std::string discA = (folder / "mode1-session-a.cue").string();
  const std::string discB = (folder / "mode1-session-b.cue").string();
  if (!games.empty()) {
    const std::string& last = games.back();
    // The same ROM with another session type and disc is a different session, so it must add a
    // line and not replace the plain one.
    app.addRecentRom(media(last, 2, discA, 0, false));
    app.setRecentRomAutoState(media(last, 2, discA, 0, false), isolatedAutoPath);
    app.addRecentRom(media(last, 2, discB, 0, false));
    app.setRecentRomAutoState(media(last, 2, discB, 0, false), isolatedAutoPath);
    // The disc is the same but the hardware differs, which makes another session. It is reported
    // through the Auto state alone, without adding the ROM first.
    app.setRecentRomAutoState(media(last, 2, discB, 128, true), isolatedAutoPath);
    // A session without a path must leave no line behind.
    app.setRecentRomAutoState(media("", 0, "", 0, false), isolatedAutoPath);
  }
  int lines = 0, topologies = 0;
  bool invalid = false, oldest = false, seenA = false, seenB = false, plain = false, special = false;
  const std::string firstName = games.empty() ? std::string() : fs::path(games.front()).filename().string();
  std::ifstream list(getConfigDir() / "recent_roms.txt");
  for (std::string line; std::getline(list, line);) {
    ++lines;
    const std::string path = firstQuoted(line);
    std::error_code error;
    if (path.empty() || !fs::is_regular_file(path, error)) invalid = true;
    // The search uses the whole file name, so "game-0.bin" does not match the line of
    // "game-10.bin".
    if (!firstName.empty() && line.find(firstName) != std::string::npos &&
        line.find(isolatedAutoPath) != std::string::npos)
      oldest = true;
    if (line.find(discA) != std::string::npos) seenA = true;
    if (line.find(discB) != std::string::npos) seenB = true;
    std::istringstream fields(line);
    std::string rom, autoPath, second;
    int type = 0, ramCart = 0, attach = 0;
    // Reads the fields in the order they stand in the file. Lines that are too short, or that name
    // another disc, do not count as topologies.
    if (fields >> std::quoted(rom) >> std::quoted(autoPath) >> type >> std::quoted(second) >> ramCart >>
            attach &&
        second == discB) {
      ++topologies;
      if (ramCart == 0 && attach == 0) plain = true;
      if (ramCart == 128 && attach == 1) special = true;
    }
  }
  // Disc B must appear exactly twice, once with plain hardware and once with the 128 KiB cartridge
  // and the 32X.
  if (!folderError && lines == 15 && topologies == 2 && plain && special && seenA && seenB && !writeFailed &&
      !oldest && !invalid) {
    finishGuiLifecycleTour(true, "recent history retained fifteen distinct Auto-state sessions");
    return;
  }
  finishGuiLifecycleTour(false, "sixteen-game metadata mismatch: lines=" + std::to_string(lines) +
                                    " oldest=" + (oldest ? "retained" : "missing") +
                                    " invalid=" + (invalid ? "present" : "missing") +
                                    " topologies=" + std::to_string(topologies) +
                                    " filesystem=" + (folderError ? folderError.message() : "ok"));
}

namespace {

// Reads the list anew on each call, since the shell may have rewritten it since the last step. An
// absent file gives no lines.
std::vector<std::string> recentLines() {
  std::vector<std::string> lines;
  std::ifstream in(getConfigDir() / "recent_roms.txt");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool contains(const std::string& line, const std::string& text) {
  return line.find(text) != std::string::npos;
}

}  // namespace

// True when one line names both the startup ROM and the swapped disc. The ROM is matched by file
// name and the disc by its canonical path. If that path cannot be worked out, the answer is false.
bool GuiLifecycleTour::swapRecorded() const {
  const std::string name = fs::path(startupRomPath).filename().string();
  std::error_code error;
  const std::string disc = fs::weakly_canonical(staleDiscPath, error).string();
  for (const std::string& line : recentLines()) {
    if (!contains(line, name) || error) continue;
    if (contains(line, disc)) return true;
  }
  return false;
}

// True when an entry of the startup ROM carries a 128 KiB cartridge, an attached 32X and the
// selected BIOS. Lines without the BIOS field are passed over.
bool GuiLifecycleTour::hardwareRecorded() const {
  const std::string name = fs::path(startupRomPath).filename().string();
  for (const std::string& line : recentLines()) {
    if (!contains(line, name)) continue;
    std::istringstream fields(line);
    std::string rom, autoPath, second, bios;
    int type = 0, ramCart = 0, attach32X = 0;
    if (!(fields >> std::quoted(rom) >> std::quoted(autoPath) >> type >> std::quoted(second) >> ramCart >>
          attach32X >> std::quoted(bios)))
      continue;
    // The shell records a session's BIOS setting, which names the loaded
    // file or the folder it was found in.
    std::error_code error, folderError;
    // Asks the file system whether both names lead to the same file, so that different spellings
    // of one path still match.
    const bool sameFile = fs::equivalent(bios, selectedBiosPath, error) && !error;
    const bool itsFolder =
        fs::equivalent(bios, fs::path(selectedBiosPath).parent_path(), folderError) && !folderError;
    if (ramCart == 128 && attach32X == 1 && (sameFile || itsFolder)) return true;
  }
  return false;
}

// Looks for a line joining the second ROM with the first session's disc. The tour expects false: a
// session without a disc must not inherit the one before it.
bool GuiLifecycleTour::priorDiscRemembered() const {
  const std::string& second = app.guiTour.lifecycleSecondRom;
  for (const std::string& line : recentLines())
    if (contains(line, second) && contains(line, staleDiscPath)) return true;
  return false;
}

// Clears the extra hardware in both the saved settings and the live machine. A later Mode-1 Resume
// that has the 128 KiB cartridge and the 32X must then have taken them from its recents entry.
void GuiLifecycleTour::changeLaunchPolicy(bool attachMcd) {
  config.mcd_ram_cart_kb = 0;
  config.mars_attach_for_mcd = false;
  genesis.mcdRamCartKb = 0;
  genesis.mcdModeOneAttach = attachMcd;
  genesis.marsAttachForMcd = false;
}

// Holds four scenarios: 63 to 64 is the failed save, 65 to 66 the missing track, 67 to 79 the
// Mode-1 session. 80 to 81 and 87 to 89 try an unusable Auto state by name. Both then join at 82
// to try it through automatic loading.
AppUI::Action GuiLifecycleTour::hardCaseState(const Observation& o) {
  AppUI::Action none;
  const auto fail = [&](const std::string& text) {
    finishGuiLifecycleTour(false, text);
    return none;
  };
  const GuiTour::Config& t = app.guiTour;
  const int64_t frame = genesis.frameCount;
  const bool onStartup = o.sessionActive && genesis.romPath == startupRomPath;
  const bool discIn = genesis.megaCd && genesis.megaCd->cdd.discPresent();
  const std::string incompatibleDisc = (getConfigDir() / "incompatible-disc.iso").string();
  // A Mode-1 recents entry of the startup cartridge and the stale disc with
  // the saved hardware.
  const auto modeOneLaunch = [&](const std::string& autoPath, int32_t value) {
    AppUI::Action a = actionOf(A::LaunchRecent, value);
    a.text = startupRomPath;
    a.text2 = autoPath;
    a.text3 = staleDiscPath;
    a.text4 = selectedBiosPath;
    a.value2 = AppUI::RecentCartridgeWithMegaCd;
    a.value3 = 128;
    a.flag2 = true;
    return a;
  };
  switch (state) {
    // failure
    case 63: state = 64; return actionOf(A::CloseRom);
    case 64:
      // Closing must have been refused because the session could not be saved, so the original ROM
      // has to be still loaded.
      finishGuiLifecycleTour(onStartup, "failed autosave retained the original ROM session");
      return none;
    // mode1-missing
    case 65: {
      AppUI::Action a = actionOf(A::LaunchRecent, 0);
      a.text = startupRomPath;
      a.text2 = autoStatePath;
      a.text3 = missingTrackCuePath;
      a.value2 = AppUI::RecentCartridgeWithMegaCd;
      state = 66;
      return a;
    }
    case 66:
      // The launch must be turned down before the old session is left, which the absence of an
      // Auto state shows.
      finishGuiLifecycleTour(onStartup && !exists(autoStatePath),
                             "missing Mode-1 Resume media retained the original session without autosaving");
      return none;
    // mode1-stale-disc
    case 67:
      // Stays in this state until the setting is seen to be off. The disc swap must then be
      // recorded without any Auto state being written.
      if (o.autoSaveOnLeave) return actionOf(A::SetAutoSaveOnLeave, 0, false);
      if (!genesis.megaCd || genesis.megaCd->cdd.statusCode != McdCdd::kStatusTrayOpen)
        return fail("Mode-1 swap setup did not open the tray");
      completeDiscPicker(staleDiscPath);
      state = 68;
      return none;
    case 68:
      // The swap keeps the cartridge as the session's path and makes the
      // disc its second one, as the shell records a Mode-1 swap.
      if (!swapRecorded() || !discIn || !o.sessionPath || *o.sessionPath != startupRomPath ||
          o.sessionType != AppUI::RecentCartridgeWithMegaCd || !o.sessionSecondaryPath ||
          *o.sessionSecondaryPath != staleDiscPath)
        return fail("swapped Mode-1 disc was not recorded without an Auto state");
      // Taken after the swap, because the state path depends on the session's media and hardware;
      // state 73 checks that a changed topology gets another one.
      autoStatePath = genesis.getStatePath(0);
      state = 69;
      return actionOf(A::SetAutoSaveOnLeave, 0, true);
    case 69: state = 70; return actionOf(A::SaveStateSlot, 0);
    case 70:
      if (!exists(autoStatePath)) return fail("could not write Mode-1 Auto state");
      if (!hardwareRecorded()) return fail("Mode-1 Auto state did not persist session hardware and BIOS");
      state = 71;
      return none;
    case 71:
      if (!o.autoSaveOnLeave) return fail("autosave disabled before Mode-1 topology switch");
      state = 72;
      // PAL makes the next plain launch choose the European BIOS. The Resume from the recents
      // entry must bring back the American one, so the BIOS region shows which settings were used.
      return actionOf(A::SetVideoStandard, 2);
    case 72:
      if (o.videoStandard != 2) return fail("PAL preference did not apply before Mode-1 Resume");
      changeLaunchPolicy(true);
      state = 73;
      return openMediaAction(startupRomPath);
    case 73:
      if (!onStartup || !discIn || genesis.mcdBiosRegion != McdBiosRegion::Europe ||
          genesis.mcdRamCartKb != 0 || genesis.marsAttachForMcd)
        return fail("Mode-1 changed-hardware session was not loaded");
      changedTopologyAutoPath = genesis.getStatePath(0);
      // A shared slot would let the two hardware set-ups overwrite each other's Auto state.
      if (changedTopologyAutoPath == autoStatePath || exists(changedTopologyAutoPath))
        return fail("Mode-1 changed topology did not start with a distinct Auto slot");
      state = 74;
      return modeOneLaunch("", -1);
    case 74:
    case 75: {
      // The saved session is recognised by its disc, its BIOS region and its Auto path together.
      const bool rebuilt = onStartup && discIn && genesis.mcdBiosRegion == McdBiosRegion::Usa &&
                           genesis.getStatePath(0) == autoStatePath;
      if (state == 74) {
        if (!rebuilt) return fail("Mode-1 Play did not rebuild the saved media session");
        state = 75;
        return modeOneLaunch(autoStatePath, 0);
      }
      // Loading the state straight into the machine is the proof that the rebuilt hardware matches
      // the one it was saved on.
      if (!rebuilt || !genesis.loadStateFromFile(autoStatePath))
        return fail("Mode-1 Resume did not rebuild matching media with saved hardware");
      // This file did not exist in state 73, so it was written when the changed session was left.
      if (!exists(changedTopologyAutoPath))
        return fail("Mode-1 Resume did not autosave its replaced topology");
      state = 76;
      return openMediaAction(t.lifecycleSecondRom);
    }
    case 76:
      // The Mega-CD stays attached but holds no disc, and the session must name no second path.
      if (!o.sessionActive || genesis.romPath != t.lifecycleSecondRom || !genesis.megaCd || discIn ||
          !o.sessionSecondaryPath || !o.sessionSecondaryPath->empty())
        return fail("Mode-1 disc-less replacement did not complete");
      state = 77;
      return actionOf(A::SaveStateSlot, 0);
    case 77:
      if (priorDiscRemembered()) return fail("Mode-1 disc-less Auto state retained the prior disc");
      // Now the Mega-CD attachment is off as well, so the entry alone has to bring it back.
      changeLaunchPolicy(false);
      state = 78;
      return modeOneLaunch(autoStatePath, 0);
    case 78:
      if (!onStartup || !discIn) return fail("Mode-1 Resume did not restore its disc session");
      state = 79;
      return actionOf(A::RecordMovie);
    case 79:
      finishGuiLifecycleTour(
          !genesis.mcdModeOneAttach && genesis.mcdRamCartKb == 0 && !genesis.marsAttachForMcd && discIn &&
              genesis.loadStateFromFile(autoStatePath),
          "Mode-1 Resume recording retained saved hardware without changing launch policy");
      return none;
    // invalid-auto and incompatible-auto
    case 80: {
      AppUI::Action a = actionOf(A::LaunchRecent, 0);
      a.text = t.lifecycleSecondRom;
      a.text2 = invalidAutoPath;
      state = 81;
      return a;
    }
    case 81:
      if (!onStartup) return fail("invalid explicit Auto discarded original session");
      // Switched off so that the attempts that follow do not write an Auto state when a session is
      // left.
      state = 82;
      return actionOf(A::SetAutoSaveOnLeave, 0, false);
    case 87: state = 88; return actionOf(A::SaveStateSlot, 0);
    case 88: {
      if (!exists(incompatibleAutoPath)) return fail("could not write incompatible Auto state");
      if (!exists(incompatibleDisc)) return fail("could not find incompatible Resume disc");
      AppUI::Action a = actionOf(A::LaunchRecent, 0);
      a.text = startupRomPath;
      a.text2 = incompatibleAutoPath;
      a.text3 = incompatibleDisc;
      a.value2 = AppUI::RecentCartridgeWithMegaCd;
      state = 89;
      return a;
    }
    case 89:
      if (!onStartup || discIn) return fail("incompatible explicit Auto discarded original session");
      state = 82;
      return actionOf(A::SetAutoSaveOnLeave, 0, false);
    case 82: state = 83; return actionOf(A::SetLoadLatestState, 0, true);
    case 83: {
      // A rejected launch must not touch the running game, so the next call has to see exactly one
      // frame more than this.
      expectedFrame = frame;
      AppUI::Action a = actionOf(A::LaunchRecent, -1, true);
      a.text = t.lifecycleInvalidAuto ? t.lifecycleSecondRom : startupRomPath;
      a.text2 = t.lifecycleInvalidAuto ? invalidAutoPath : incompatibleAutoPath;
      if (t.lifecycleIncompatibleAuto) {
        a.text3 = incompatibleDisc;
        a.value2 = AppUI::RecentCartridgeWithMegaCd;
      }
      state = 84;
      return a;
    }
    case 84:
    // State 84 judges the unusable state file and state 85 the one that has been removed; in both
    // cases the old session must have gone on undisturbed.
    case 85: {
      const bool kept = onStartup && frame == expectedFrame + 1 && !discIn;
      if (state == 85) {
        if (!kept) return fail("automatic missing state discarded original live progress");
        // Finally a plain Play without any state, which must load the second ROM.
        AppUI::Action a = actionOf(A::LaunchRecent, -1, false);
        a.text = t.lifecycleSecondRom;
        state = 86;
        return a;
      }
      // The incompatible-auto run ends here; the invalid-auto run goes on with the file removed.
      if (!t.lifecycleInvalidAuto || !kept) {
        finishGuiLifecycleTour(kept, "automatic invalid state retained original live progress");
        return none;
      }
      // Withdraw the advertised Auto state: the Resume now names a missing
      // file.
      std::error_code error;
      if (!fs::remove(invalidAutoPath, error) || error) return fail("could not remove advertised Auto state");
      expectedFrame = frame;
      AppUI::Action a = actionOf(A::LaunchRecent, -1, true);
      a.text = t.lifecycleSecondRom;
      a.text2 = invalidAutoPath;
      state = 85;
      return a;
    }
    case 86:
      // Frame 1 shows a fresh start: the ROM was loaded and has run one frame, with no state
      // restored.
      finishGuiLifecycleTour(
          o.sessionActive && genesis.romPath == t.lifecycleSecondRom && frame == 1 && !discIn,
          "missing Resume retained progress and stateless Play loaded media");
      return none;
    default: return fail("scenario has no such step");
  }
}
