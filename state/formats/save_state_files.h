#pragma once
// Slot files of save states: names, atomic writes, the newest slot, the
// thumbnail at the end of a file, the autosave scan and the memory a
// preflight load needs. The console's slot operations are built on these.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "config/user_file.h"

namespace SaveStateFiles {

inline constexpr int kSlotCount = 10;  // slot 0 is the automatic slot

// The thumbnail that ends a state file: 320 x 224 pixels, 0x00RRGGBB in four
// little-endian bytes each (the state stream writes and checks it).
inline constexpr size_t kThumbnailWidth = 320, kThumbnailHeight = 224;
inline constexpr size_t kThumbnailPixels = kThumbnailWidth * kThumbnailHeight;
inline constexpr size_t kThumbnailBytes = kThumbnailPixels * 4;

// "<stem><disc part>.ss<slot>". In a cartridge session (a ROM path) the stem
// is the ROM storage stem, cut so the whole name keeps within 251
// characters, and the disc part is "-<Mega-CD stem>" when the Mega-CD is
// installed; in a disc-only session the name is the Mega-CD stem and the
// suffix, uncut.
std::string slotFileName(const std::string& romPath, const std::string& romIdentity, bool megaCdInstalled,
                         const std::string& mcdStem, int slot);
std::filesystem::path slotPath(const std::filesystem::path& savesFolder, const std::string& fileName);

// The slot whose file exists and is newest (equal times keep the lower slot),
// or -1 when no slot file exists.
int findLatestSlot(const std::filesystem::path (&paths)[kSlotCount]);

// Writes `bytes` to `path` by the user-file rule (config/user_file.h):
// through "<path>.tmp", synced, and a rename; the old file is kept on every
// failure, which `error` (when given) explains.
bool writeSlotFile(const std::filesystem::path& path, const std::string& bytes, std::string* error = nullptr);

// The largest state file read. The file form's variable parts are bounded by
// the reader's own limits: the compressed full output (zlib limit of
// 6,912,863 bytes: 6,923,144), the compressed output history (of 3,454,080:
// 3,459,225), at most 255 partial output rows (1,714,110), the add-on payload
// (2,097,152), the thumbnail (286,720) and identity strings (3 x 4,096); the
// fixed component blocks add well under 1 MiB. 16 MiB holds all of them.
inline constexpr uint64_t kMaxStateFileBytes = 16u << 20;

// A whole state file into one buffer: regular files of at most
// kMaxStateFileBytes only (a FIFO or device is refused without blocking).
UserFile::ReadStatus readStateFile(const std::filesystem::path& path, std::string& bytes);

// The last 286,720 bytes of a state file (its thumbnail) into 71,680 pixels.
bool readThumbnailTail(const std::filesystem::path& path, uint32_t* pixels);

struct AutosaveScan {
  std::vector<std::filesystem::path> files;
  uint64_t totalBytes = 0;
  std::error_code error;
};
// Regular files ending exactly in ".ss0" (no links followed); a missing
// folder holds none.
AutosaveScan scanAutosaves(const std::filesystem::path& folder);

// Memory a preflight load of an n-byte state needs, from the capacities of
// the console's buffers; every addition saturates.
struct WorkingMemoryInputs {
  size_t workRamCapacity = 0;
  enum class Hardware { None, Svp, Mars, LockOn } hardware = Hardware::None;
  size_t svpRomCapacity = 0;
  size_t marsRomCapacity = 0;
  size_t cartridgeRomCapacity = 0;
  size_t lockOnRomCapacity = 0;
  size_t lockOnChipCapacity = 0;
  bool megaCd = false;
  size_t megaCdBiosCapacity = 0;
};
size_t stateLoadWorkingBytes(const WorkingMemoryInputs& in, size_t stateBytes);

}  // namespace SaveStateFiles
