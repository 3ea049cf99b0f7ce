#pragma once
// Loading a state without risking the running console: the bytes go first
// into a throw-away console that mirrors the running one's cartridge and
// add-on hardware, and only then into the running console. The stream
// reader writes into live components as it reads, so a live load that still
// fails (for a reason the preflight could not see) would leave the console
// half overwritten: a memory state of the running console, taken just
// before, is loaded back in that case, so a failed load never changes the
// session.
//
// `Ops` adapts a console type:
//   using Console = ...;
//   static std::unique_ptr<Console> makeMirror(const Console& source);
//   static bool load(Console&, std::istream&, bool fileFormat, int timeline);
//   static bool saveMemoryState(Console&, std::string& out);  // memory form
//   static std::string& loadError(Console&);
//   static std::string& loadWarning(Console&);
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>

#include "state/formats/save_state_files.h"

namespace SaveStateFiles {

inline constexpr const char* kStateInvalid = "Save state is invalid or incompatible";
inline constexpr const char* kStateNotOpened = "Save state file could not be opened";
inline constexpr const char* kStateNotRead = "Save state file could not be read";
inline constexpr const char* kStateOfAnotherGame = "Save state is of another ROM or patch; not loaded";

// What a state of another ROM or patch than the running one gets: a load
// from the player's hand takes it with its loaded-anyway warning; a resume
// after a restart, which must continue the very game it left, refuses it,
// the running console taken back as after a failed load.
enum class OtherGame { LoadWithWarning, Refuse };

// An input stream over bytes held elsewhere: both loads read the caller's
// one buffer instead of copies of it.
class ByteViewStreamBuf : public std::streambuf {
 public:
  ByteViewStreamBuf(const uint8_t* data, size_t size) {
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
    setg(begin, begin, begin + size);
  }
};

template <class Ops>
bool loadBytesWithPreflight(typename Ops::Console& live, const uint8_t* data, size_t size, bool fileFormat,
                            int timeline, OtherGame otherGame = OtherGame::LoadWithWarning) {
  Ops::loadWarning(live).clear();
  Ops::loadError(live).clear();
  {
    auto preflight = Ops::makeMirror(live);
    ByteViewStreamBuf view(data, size);
    std::istream in(&view);
    if (!Ops::load(*preflight, in, fileFormat, timeline)) {
      const std::string& why = Ops::loadError(*preflight);
      Ops::loadError(live) = why.empty() ? kStateInvalid : why;
      return false;
    }
  }
  std::string backup;
  const bool haveBackup = Ops::saveMemoryState(live, backup);
  // Which game a state is of shows only in the running console (the mirror
  // holds no cartridge image to compare): a refusal then takes the session
  // back, so it needs the memory state.
  const bool refuse = otherGame == OtherGame::Refuse;
  if (refuse && !haveBackup) {
    Ops::loadError(live) = kStateInvalid;
    return false;
  }
  ByteViewStreamBuf view(data, size);
  std::istream in(&view);
  std::string why;
  if (Ops::load(live, in, fileFormat, timeline)) {
    if (!refuse || Ops::loadWarning(live).empty()) return true;
    why = kStateOfAnotherGame;
  } else {
    why = Ops::loadError(live);
  }
  if (haveBackup) {
    // Continue the session's own timeline: pending input stays as it was.
    std::istringstream restore(backup);
    Ops::load(live, restore, false, 1);
    Ops::loadWarning(live).clear();
  }
  Ops::loadError(live) = why.empty() ? kStateInvalid : why;
  return false;
}

template <class Ops>
bool loadFileWithPreflight(typename Ops::Console& live, const std::filesystem::path& path,
                           OtherGame otherGame = OtherGame::LoadWithWarning) {
  Ops::loadError(live).clear();
  std::string bytes;
  switch (readStateFile(path, bytes)) {
    case UserFile::ReadStatus::Ok: break;
    case UserFile::ReadStatus::NotOpened: Ops::loadError(live) = kStateNotOpened; return false;
    // Larger than any stream the reader accepts.
    case UserFile::ReadStatus::TooLarge: Ops::loadError(live) = kStateInvalid; return false;
    case UserFile::ReadStatus::NotRead: Ops::loadError(live) = kStateNotRead; return false;
  }
  return loadBytesWithPreflight<Ops>(live, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true,
                                     0, otherGame);
}

}  // namespace SaveStateFiles
