#pragma once
// The session record: what runs, how it was opened, and what the last open
// left to say. Media loading fills it; closing the session clears it; the
// relaunch, the recents, the save slots and the window title read it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/media_identity.h"
#include "ui/session_media.h"

class Genesis;
struct SDL_Window;

struct SessionRecord {
  bool romLoaded = false;  // media is running
  SessionMedia media;      // the running ROM or disc and how it was opened
  MediaIdentity identity;  // what it is known by, worked out as it opened
  std::string discImagePath;
  std::string discImageStem;
  // Engaged once a load showed its own failure text (which may be empty).
  std::optional<std::string> loadErrorReported;
  std::optional<std::string> persistentMemoryWarning;
  std::optional<std::string> pendingLoadNotice;
  // The Auto state the open resumed from (Action 9), if any.
  std::string resumedAutoStatePath;

  // No media runs any more: the media, its disc and the resumed Auto state
  // are forgotten (the load messages stay for whoever shows them).
  void forgetMedia() {
    romLoaded = false;
    media = SessionMedia{};
    identity = MediaIdentity{};
    discImagePath.clear();
    discImageStem.clear();
    resumedAutoStatePath.clear();
  }
};

// The running medium's path: the cartridge's, else the session's (a disc).
std::string runningMediaPath(const Genesis& console, const SessionRecord& session);
// The cartridge as a player names it: the header's title, or the file's
// name when it has no console header.
std::string cartridgeName(const Genesis& console, const SessionRecord& session);
// "ZudaroDI - " and the running media's name (a disc-only session's disc
// title: its image's file name without the extension), or the no-media
// title; translated.
std::string windowTitle(const Genesis& console, const SessionRecord& session);
// The status line's word on the media that started: the disc's title, or
// the cartridge's name with its regions (a file without a console header
// says so).
std::string describeLoadedMedia(const Genesis& console, const SessionRecord& session);
// The window (none: nothing) takes the title.
void updateWindowTitle(SDL_Window* window, const Genesis& console, const SessionRecord& session);

// The save-state slot cards' refresh: its one 320 x 224 scratch picture and
// how often it ran (tests and the timing report read the count).
struct SlotCards {
  std::vector<uint32_t> thumbnail;
  uint64_t refreshes = 0;
};
