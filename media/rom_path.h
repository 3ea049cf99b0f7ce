#pragma once
// Which files count as cartridge ROMs, disc images and archive entries of
// either, decided from names alone.
#include <filesystem>
#include <string>

namespace RomPath {

std::string lowerExtension(const std::filesystem::path& path);
bool isCompressionExtension(const std::string& extension);
std::string effectiveRomExtension(const std::filesystem::path& path);
std::string romTypeLabel(const std::filesystem::path& path);
bool isSupportedRomBaseExtension(const std::string& extension);
bool isSupportedRomPath(const std::filesystem::path& path);
bool isSupportedDiscBaseExtension(const std::string& extension);
bool isSupportedDiscPath(const std::filesystem::path& path);
bool isSupportedRomEntryName(const std::string& entryName);
bool isSupportedDiscEntryName(const std::string& entryName);

}  // namespace RomPath
