#pragma once
// The 32X's user-supplied boot ROMs: where they live, loading them into
// 16 KiB images, the folder's README, and telling a 32X cartridge apart.
// Beside the cartridges, below the 32X board, so the interface reads them
// without linking the console.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

inline constexpr const char* kMarsBiosReadmeFileName = "README.txt";
inline constexpr const char* kMarsMasterBootRomName = "32X_M_BIOS.BIN";
inline constexpr const char* kMarsSlaveBootRomName = "32X_S_BIOS.BIN";
inline constexpr const char* kMarsVectorRomName = "32X_G_BIOS.BIN";
inline constexpr std::size_t kMarsBootRomSize = 16384;
inline constexpr std::size_t kMarsBootRomMinSize = 1024;
inline constexpr std::size_t kMarsVectorRomSize = 256;

struct MarsBootRomDirectoryStatus {
  bool masterPresent = false;
  bool masterSizeValid = false;
  bool slavePresent = false;
  bool slaveSizeValid = false;
  bool vectorPresent = false;
  bool vectorSizeValid = false;
};

struct MarsBootRomLoadResult {
  bool ok = false;
  std::string error;
  std::array<uint8_t, kMarsBootRomSize> masterBootRom{};
  std::array<uint8_t, kMarsBootRomSize> slaveBootRom{};
  std::array<uint8_t, kMarsVectorRomSize> vectorRom{};
  bool vectorRomPresent = false;
  std::filesystem::path masterPath, slavePath, vectorPath;
  uint64_t masterSize = 0, slaveSize = 0, vectorSize = 0;
};

std::filesystem::path defaultMarsBiosDirectory();
std::filesystem::path resolveMarsBiosDirectory(const std::string& configured);
MarsBootRomDirectoryStatus inspectMarsBootRomDirectory(const std::filesystem::path& folder);
MarsBootRomLoadResult loadRequiredBootRoms(const std::filesystem::path& folder);
bool ensureMarsBiosDirectoryReadme(const std::filesystem::path& folder);
// True for a ".32x" file (either path, looking through one archive wrapper)
// or a header at 0x100 that starts with "SEGA" and names "32X".
bool detectMarsCartridge(const std::vector<uint8_t>& rom, const std::filesystem::path& first,
                         const std::filesystem::path& second);
