#pragma once
// CHD disc images: the open CHD file with a small cache of decoded hunks, and
// the step that turns the CHD's track metadata into the disc model.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "addons/mcd/mcd_disc.h"

typedef struct _chd_file chd_file;

inline constexpr uint32_t kMcdChdFrameBytes = 2448;  // 2,352 sector bytes, then 96 of subcode
// chdman makes no hunk larger than 1 MiB.
inline constexpr uint32_t kMcdMaxChdHunkBytes = 1u << 20;
// A CD image's metadata is its track entries and a few others.
inline constexpr size_t kMcdMaxChdMetadataEntries = 256;

// What makes the CHD header of an open file impossible for a CD image (its
// sizes and counts against the file's length and the disc format's limits),
// or empty when nothing does; then `metadataOffset` is where the header says
// its metadata chain starts.
std::string mcdChdHeaderProblem(std::FILE* file, uint64_t fileSize, uint64_t& metadataOffset);

class McdDiscChdBackend {
 public:
  struct HunkSlot {
    int32_t hunkIndex = -1;
    uint64_t lastUse = 0;
    std::vector<uint8_t> buffer;
  };

  McdDiscChdBackend() = default;
  ~McdDiscChdBackend();
  McdDiscChdBackend(const McdDiscChdBackend&) = delete;
  McdDiscChdBackend& operator=(const McdDiscChdBackend&) = delete;

  chd_file* chdFile = nullptr;
  // The library reads through this stream but leaves closing it to us.
  std::FILE* stdioFile = nullptr;
  uint32_t hunkBytes = 0;
  uint32_t framesPerHunk = 0;
  uint32_t hunkCount = 0;
  std::array<HunkSlot, 4> slots;
  uint64_t useCounter = 0;

  // hunkBytes decoded bytes, valid until four other hunks were fetched; null
  // when the hunk cannot be read (the next request tries again).
  const uint8_t* hunk(uint32_t index);
};

// One track metadata entry as the CHD holds it: a "CHT2" text, or the older
// "CHTR" form without gaps. text holds every byte the entry has.
struct McdChdTrackMetadata {
  bool older = false;
  std::string text;
};

// The tracks, files and disc length of a CHD's metadata entries (index
// order); false on any entry that is too long, incomplete or of an unknown
// type, or on no entries at all.
bool mcdMapChdMetadata(const std::vector<McdChdTrackMetadata>& entries, const std::string& path,
                       std::vector<McdDisc::DiscTrack>& tracks, std::vector<McdDisc::DiscFile>& files,
                       uint32_t& totalSectors);

struct McdChdTestHooks {
  uint64_t hunkReads = 0;  // hunks the library was asked to decode
};
McdChdTestHooks& mcdChdTestHooks();
