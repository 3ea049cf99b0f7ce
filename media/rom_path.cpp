/*
 * Lowercases a name's last extension and looks it up in small fixed tables. When that extension is
 * a compression wrapper, the ROM checks can look one level deeper, at the extension beneath it,
 * while the disc checks do not. No file is opened and no state is kept, so calls may come in any
 * order.
 */
#include "media/rom_path.h"

#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 5> kRomExtensions = {".bin", ".md", ".gen", ".smd", ".32x"};
constexpr std::array<std::string_view, 3> kWrapperExtensions = {".gz", ".zip", ".7z"};
constexpr std::array<std::string_view, 3> kDiscExtensions = {".cue", ".iso", ".chd"};

// The match is exact and includes the dot, so ".bin" is found but "bin" and ".BIN" are not.
template <size_t N>
bool inSet(const std::array<std::string_view, N>& set, const std::string& extension) {
  for (std::string_view e : set) {
    if (e == extension) return true;
  }
  return false;
}

// ASCII-only case folding: file names are compared as bytes in the "C" locale.
std::string asciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

std::filesystem::path stemOf(const std::filesystem::path& path) {
  return path.filename().stem();
}

}  // namespace

namespace RomPath {

std::string lowerExtension(const std::filesystem::path& path) {
  return asciiLower(path.filename().extension().string());
}

bool isCompressionExtension(const std::string& extension) {
  return inSet(kWrapperExtensions, extension);
}

// Peels one wrapper only: "Game.MD.gz" gives ".md", "game.zip" gives an empty string, and
// "game.bin.gz.zip" stops at ".gz".
std::string effectiveRomExtension(const std::filesystem::path& path) {
  std::string extension = lowerExtension(path);
  if (isCompressionExtension(extension)) return lowerExtension(stemOf(path));
  return extension;
}

std::string romTypeLabel(const std::filesystem::path& path) {
  std::string extension = effectiveRomExtension(path);
  if (extension.empty()) return "ROM";
  std::string label = extension.substr(1);
  for (char& c : label) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  // A name ending in a bare dot has the extension ".", which leaves an empty label here.
  return label.empty() ? "ROM" : label;
}

bool isSupportedRomBaseExtension(const std::string& extension) {
  return inSet(kRomExtensions, extension);
}

bool isSupportedRomPath(const std::filesystem::path& path) {
  const std::string extension = lowerExtension(path);
  // A zip or 7z passes whatever its inner name, but "game.gz" fails where "game.bin.gz" passes.
  if (isSupportedRomBaseExtension(extension) || extension == ".zip" || extension == ".7z") return true;
  if (extension == ".gz") return isSupportedRomBaseExtension(lowerExtension(stemOf(path)));
  return false;
}

bool isSupportedDiscBaseExtension(const std::string& extension) {
  return inSet(kDiscExtensions, extension);
}

bool isSupportedDiscPath(const std::filesystem::path& path) {
  return isSupportedDiscBaseExtension(lowerExtension(path));
}

// Stricter than isSupportedRomPath: "a.zip" fails here, while "a.bin.zip" passes.
bool isSupportedRomEntryName(const std::string& entryName) {
  return isSupportedRomBaseExtension(effectiveRomExtension(std::filesystem::path(entryName)));
}

bool isSupportedDiscEntryName(const std::string& entryName) {
  return isSupportedDiscBaseExtension(lowerExtension(std::filesystem::path(entryName)));
}

}  // namespace RomPath
