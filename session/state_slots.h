#pragma once
// Save states as files and checked byte blocks: a load goes first into a
// throw-away console (so it needs the whole session to build one), the
// running console changes only when the state is good.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "state/save_state_preflight.h"

class Genesis;

namespace console_state {

// Loads through a throw-away console holding the same cartridge first, so a
// refused state never changes `console`. `error` receives the message of a
// refusal, `warning` the loaded-anyway warning of an accepted state.
bool loadStateBytes(Genesis& console, const uint8_t* data, size_t size, bool fileFormat, int timeline,
                    std::string* error = nullptr, std::string* warning = nullptr);

// Slot files: the file form with its thumbnail, written atomically; loaded
// through the preflight path. False with `error` set on failure.
bool saveStateFile(Genesis& console, const std::filesystem::path& path, std::string* error = nullptr);
// `otherGame` Refuse: a state of another ROM or patch is refused (with
// SaveStateFiles::kStateOfAnotherGame) where it would load with a warning.
bool loadStateFile(Genesis& console, const std::filesystem::path& path, std::string* error = nullptr,
                   std::string* warning = nullptr,
                   SaveStateFiles::OtherGame otherGame = SaveStateFiles::OtherGame::LoadWithWarning);

}  // namespace console_state
