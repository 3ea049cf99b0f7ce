/*
 * Puts a short text file into a folder once, leaving whatever already bears that name.
 */
#include "config/folder_readme.h"

#include <string>
#include <system_error>

#include "config/config_ini.h"

bool ensureFolderReadme(const std::filesystem::path& folder, std::string_view text) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder, ec)) return false;
  const std::filesystem::path readme = folder / "README.txt";
  // symlink_status looks at the link itself, so a dangling link also counts as existing and is
  // kept.
  const bool exists = std::filesystem::exists(std::filesystem::symlink_status(readme, ec));
  if (ec && ec != std::errc::no_such_file_or_directory) return false;
  if (exists) return true;
  return config_ini::writeFileAtomically(readme, std::string(text));
}
