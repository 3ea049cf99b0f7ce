#pragma once
// How a session was opened: the six values the shell's session record, a
// relaunch and a recent-media entry all carry, so one of them can be rebuilt
// from another.
#include <cstdint>
#include <string>

struct SessionMedia {
  std::string path;        // the ROM, or the disc of a disc session
  int sessionType = 0;     // AppUI::RecentSessionType
  std::string secondPath;  // the upper ROM of a lock-on pair, or the disc beside a cartridge
  int32_t ramCartKiB = 0;  // 0 none, else 128, 256 or 512
  bool attach32XOnCd = false;
  std::string biosFolder;  // the Mega-CD BIOS folder the session was opened with

  bool operator==(const SessionMedia&) const = default;
};
