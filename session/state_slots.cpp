/*
 * Moves console states between a Genesis and byte blocks or slot files. Both loads wrap the
 * caller's console in a Target and hand it to the preflight templates, which are given TargetOps
 * to work on it; the messages left in the Target are then copied to the caller's strings. Saving
 * needs no Target: it serialises to memory, then writes the file.
 */
#include "session/state_slots.h"

#include <memory>
#include <sstream>

#include "machine/genesis.h"
#include "state/formats/save_state_files.h"
#include "state/save_state_preflight.h"
#include "state/state_console.h"

namespace console_state {

namespace {

// The preflight adapter: a console and the messages of its last load.
struct Target {
  // Borrowed for the running console, where owned stays empty; in a mirror it points at the
  // console held by owned.
  Genesis* console = nullptr;
  std::unique_ptr<Genesis> owned;
  std::string error, warning;
};

struct TargetOps {
  using Console = Target;
  static std::unique_ptr<Target> makeMirror(const Target& source) {
    auto t = std::make_unique<Target>();
    t->owned = std::make_unique<Genesis>();
    t->console = t->owned.get();
    const Genesis& live = *source.console;
    Genesis& mirror = *t->console;
    mirror.mirrorCartridgeHardwareForStateLoadFrom(live);
    // The same output rate and model, so the audio pipeline's checks see
    // what the running console will.
    mirror.setAudioSampleRate(live.audio.sampleRate);
    mirror.setAudioConsoleModel(live.audio.model);
    return t;
  }
  static bool load(Target& t, std::istream& is, bool fileFormat, int timeline) {
    LoadResult result;
    const bool ok = loadStateFromStream(*t.console, is, fileFormat, timeline, false, &result);
    // An empty result keeps an earlier error, whereas the warning is replaced on every call and
    // cleared by a failed load.
    if (!result.error.empty()) t.error = result.error;
    t.warning = ok ? result.warning : std::string();
    return ok;
  }
  static bool saveMemoryState(Target& t, std::string& out) {
    std::ostringstream os;
    // Returning here leaves out as it was, since it is assigned only after a complete save.
    if (!saveStateToStream(*t.console, os, nullptr, false, true)) return false;
    out = os.str();
    return true;
  }
  static std::string& loadError(Target& t) { return t.error; }
  static std::string& loadWarning(Target& t) { return t.warning; }
};

}  // namespace

bool loadStateBytes(Genesis& g, const uint8_t* data, size_t size, bool fileFormat, int timeline,
                    std::string* error, std::string* warning) {
  Target live;
  live.console = &g;
  const bool ok = SaveStateFiles::loadBytesWithPreflight<TargetOps>(live, data, size, fileFormat, timeline);
  if (error) *error = live.error;
  if (warning) *warning = live.warning;
  return ok;
}

bool saveStateFile(Genesis& g, const std::filesystem::path& path, std::string* error) {
  std::ostringstream os;
  // The whole state is built in memory first, so a failed save never touches the path.
  if (!saveStateToStream(g, os, nullptr, true, false)) {
    if (error) *error = "Save state could not be written";
    return false;
  }
  std::string why;
  if (!SaveStateFiles::writeSlotFile(path, os.str(), &why)) {
    if (error) *error = "Save state file could not be written: " + why;
    return false;
  }
  return true;
}

bool loadStateFile(Genesis& g, const std::filesystem::path& path, std::string* error, std::string* warning,
                   SaveStateFiles::OtherGame otherGame) {
  Target live;
  live.console = &g;
  const bool ok = SaveStateFiles::loadFileWithPreflight<TargetOps>(live, path, otherGame);
  // As in loadStateBytes, both strings are overwritten on success too, so old text does not
  // linger; saveStateFile writes its error only on failure.
  if (error) *error = live.error;
  if (warning) *warning = live.warning;
  return ok;
}

}  // namespace console_state
