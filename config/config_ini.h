#pragma once
// INI section files shared by several owners, and whole-file replacement that
// never leaves a half-written file behind. Nothing here prints; callers word
// their own messages.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace config_ini {

// No settings file is larger; a bigger one (or a FIFO, a device, a folder)
// is not read.
inline constexpr uint64_t kMaxIniBytes = 16u << 20;

// Body of the first [name] section, each line followed by "\n"; an empty
// section gives an empty text. None when the file cannot be opened (or is
// not a regular file of at most kMaxIniBytes) or has no such section.
std::optional<std::string> readSection(const std::filesystem::path& path, const std::string& name);
// The same of a file's text already read.
std::optional<std::string> sectionOf(const std::string& text, const std::string& name);

// Rewrites the file so that section `name` holds `body`, keeping every other
// line; later sections of the same name are dropped. A missing file is
// created with just that section.
bool replaceSection(const std::filesystem::path& path, const std::string& name, const std::string& body);

// Replaces the whole file by the user-file rule (config/user_file.h):
// through "<path>.tmp" and a rename, synced; a symbolic link is followed and
// stays a link; targets that are not regular files, have several hard links,
// have no write permission bit or are the loaded media are refused.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& text);

}  // namespace config_ini

namespace AtomicFile {

// Renames `from` over `to` in one step. `error` is cleared first and holds the
// rename's error afterwards; true when there was none.
bool replace(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);

}  // namespace AtomicFile
