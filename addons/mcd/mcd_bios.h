#pragma once
// The Mega-CD's user-supplied main-CPU BIOS: where it lives, loading and
// validating one image, the region its header names, choosing one image per
// region from a folder, and the folder's README.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

enum class McdBiosRegion : uint8_t { Unclassified = 0, Japan = 1, Usa = 2, Europe = 3 };

inline constexpr const char* kMcdBiosReadmeFileName = "README.txt";
inline constexpr std::size_t kMcdBiosSize = 131072;

struct McdBiosLoadResult {
  bool ok = false;
  std::string error;
  std::vector<uint8_t> bios;
  McdBiosRegion region = McdBiosRegion::Unclassified;
  std::filesystem::path path;
  uint64_t size = 0;
};

std::filesystem::path defaultMcdBiosDirectory();
// The configured text taken literally when not empty (a file or a folder).
std::filesystem::path resolveMcdBiosDirectory(const std::string& configured);
McdBiosLoadResult loadMcdBiosFile(const std::filesystem::path& path);
// Unclassified as `preferred` means no preference.
McdBiosLoadResult loadMcdBiosFromDirectory(const std::filesystem::path& folder, McdBiosRegion preferred);
McdBiosRegion classifyRegion(const std::vector<uint8_t>& image);
bool ensureMcdBiosDirectoryReadme(const std::filesystem::path& folder);
