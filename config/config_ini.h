#pragma once
// INI section files shared by several owners, and whole-file replacement that
// never leaves a half-written file behind. Nothing here prints; callers word
// their own messages.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace config_ini {

// Body of the first [name] section, each line followed by "\n"; an empty
// section gives an empty text. None when the file cannot be opened or has no
// such section.
std::optional<std::string> readSection(const std::filesystem::path& path, const std::string& name);

// Rewrites the file so that section `name` holds `body`, keeping every other
// line; later sections of the same name are dropped. A missing file is
// created with just that section.
bool replaceSection(const std::filesystem::path& path, const std::string& name, const std::string& body);

// Replaces the whole file through a temporary sibling and a rename. Refuses
// targets with several hard links or without any write permission bit; a
// symbolic link is followed and stays a link.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& text);

// The next temporary name for `target`: "<target>.tmp.<n>", n being a
// per-process random seed plus a counter that every call advances.
std::filesystem::path makeTemporaryPath(const std::filesystem::path& target);

}  // namespace config_ini

namespace AtomicFile {

// Renames `from` over `to` in one step. `error` is cleared first and holds the
// rename's error afterwards; true when there was none.
bool replace(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);

}  // namespace AtomicFile
