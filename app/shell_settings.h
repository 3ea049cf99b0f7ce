#pragma once
// The shell's settings: the command line as start-up read it, config.ini's
// record, what this run applies, the live variable of every setting changed
// at run time, the folders, and the write that keeps them.
#include <functional>

#include "config/app_cli.h"
#include "config/app_config.h"
#include "config/storage_paths.h"

struct ShellSettings {
  app_cli::StartupCliParse parse;
  AppConfig effective;  // the file's settings with this run's overrides
  AppConfig persisted;  // config.ini's record: the file as this run last read or wrote it
  // This run's own settings as it last read or wrote them: a setting whose
  // value differs from its copy here is one this run changed. Another
  // program on the folder may have changed others in the file since; a save
  // writes only this run's changes over them.
  AppConfig ownSaved;
  AppConfig vars;  // the live variable of every setting changed at run time
  app_cli::StoragePathDirtyFields storageDirty;
  StoragePaths::Resolved storage;
  RendererBackend configuredBackend = RendererBackend::Auto;  // the saved choice (a restart applies it)
  std::function<AppConfig()> currentSettings;
  std::function<void(const AppConfig&)> saveSettings;
  // Settings applied during a drag and not yet written (savePendingSettings).
  bool savePending = false;
};
