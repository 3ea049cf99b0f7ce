#pragma once
// The README.txt that explains what a user-supplied files folder wants.
#include <filesystem>
#include <string_view>

// Creates `folder` (with its parents) and, when no README.txt exists there,
// writes `text` to it atomically. An existing README (even a link) is never
// rewritten. False when the folder cannot be made or the write fails.
bool ensureFolderReadme(const std::filesystem::path& folder, std::string_view text);
