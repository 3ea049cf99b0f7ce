// The console's per-game cheat list file: the name from the session's
// storage stem, the contents through the cheat engine, so a bad file never
// touches the running list.
#include "machine/genesis.h"
#include "state/cheat_engine.h"
#include "state/cheat_file.h"
#include "state/cheat_platform_bridge.h"

std::filesystem::path Genesis::getCheatPath() const {
  return Cheats::getCheatPath(*this, storagePaths.cheats);
}

bool Genesis::loadCheatsFromFile(std::string* error, size_t* count) {
  if (error) error->clear();
  const std::filesystem::path path = getCheatPath();
  if (path.empty()) {
    if (error) *error = "Failed to open cheat file for reading";
    return false;
  }
  return cheatEngine->loadFromFile(path, error, count);
}

bool Genesis::saveCheatsToFile(std::string* error) const {
  if (error) error->clear();
  return Cheats::saveCheatsToFile(getCheatPath(), cheatEngine->cheats, error);
}

bool Genesis::cheatsEnabled() const {
  return cheatEngine->enabled;
}

void Genesis::setCheatsEnabled(bool enabled) {
  if (enabled == cheatEngine->enabled) return;
  cheatEngine->enabled = enabled;
  if (enabled)
    cheatEngine->syncRomPatches();
  else
    cheatEngine->restoreAllRomPatches();
}
