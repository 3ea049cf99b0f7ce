#pragma once
// IPS and BPS soft patches found beside a ROM (or in the patch folder) and
// applied in memory at every load; the ROM file itself is never changed.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "media/cartridge.h"

struct SoftPatchSidecarCandidate {
  std::filesystem::path path;
  bool inPatchFolder = false;
};

// Largest target a BPS may declare; also the bound on every decompressed image.
inline constexpr uint64_t kMaxPatchedImageBytes = 0x4000000;  // 64 MiB

bool applySoftPatchSidecar(const char* romPath, const std::filesystem::path& patchFolder,
                           std::vector<uint8_t>& image, std::optional<Cartridge::SoftPatchInfo>& patchInfo);
std::vector<SoftPatchSidecarCandidate> softPatchSidecarPaths(const char* romPath,
                                                             const std::filesystem::path& patchFolder);
void pushUnique(std::vector<std::string>& list, const std::string& value);
bool applyIpsPatch(std::span<const uint8_t> patch, std::vector<uint8_t>& image);
bool applyBpsPatch(std::span<const uint8_t> patch, std::vector<uint8_t>& image);
bool readBpsNumber(std::span<const uint8_t> patch, size_t dataEnd, size_t& position, uint64_t& value);
