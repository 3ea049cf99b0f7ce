// The interface's copy of the storage folders.
#include "ui/app_ui.h"

void AppUI::setStorageSettings(const StoragePaths::Settings& settings) {
  if (settings == pathCopies.storageSettings) return;
  pathCopies.storageSettings = settings;
  // The Auto-state pictures of the recent list were found under the old
  // folders.
  invalidateSaveStateMedia();
}
