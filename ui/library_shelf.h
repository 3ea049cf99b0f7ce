#pragma once
// The Library's model without Dear ImGui: which kind of media a file holds,
// the row order of the three sort modes, the filter test, the display texts
// of a row and the Sonic & Knuckles test of the lock-on button. Pure
// functions of their arguments, except readHeaderBytes, which reads at most
// one header (or the bounded preview of an archive).
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace LibraryShelf {

enum MediaKind : uint8_t { MegaDrive = 0, ThirtyTwoX = 1, Disc = 2, Svp = 3, Unknown = 4 };
enum SortMode : uint8_t { SortByName = 0, SortByRecent = 1, SortBySystem = 2 };

struct SortItem {
  std::string name;
  bool isDirectory = false;
  int32_t recentIndex = -1;
  uint8_t mediaKind = Unknown;
  size_t index = 0;
};

// At most 512 canonical header bytes; empty when nothing could be read, for
// a disc path and for a 7z archive.
std::vector<uint8_t> readHeaderBytes(const std::filesystem::path& path);
// Region mask (1 Japan, 2 USA, 4 Europe) in the high byte, MediaKind in the
// low byte.
uint16_t classifyMedia(const std::filesystem::path& path, std::span<const uint8_t> header, bool isDisc);
// Region bits of one header region byte ("E" is Europe, not the hex digit).
uint8_t regionBits(uint8_t code);
// Stable: folders first, then the mode's rule, then the name rule.
void sortItems(std::vector<SortItem>& items, SortMode mode);
// The name rule: ASCII letters folded, a prefix first, plain bytes on a tie.
bool nameBefore(const std::string& a, const std::string& b);

// Files opened by readHeaderBytes (tests count them).
extern int headerOpens;

}  // namespace LibraryShelf

// A null or empty needle matches; otherwise ASCII-folded substring search.
bool textContainsInsensitive(const std::string& text, const char* needle);

// The name a media file is listed under: the stem, looking through one
// ".gz" wrapper's inner extension; the file name when that is empty.
std::string romDisplayName(const std::filesystem::path& path);
// The names of a listing's files: each file's display name, but the whole
// file name for files whose display names would be the same ("5stars.bin"
// and "5stars.zip", never "5stars" twice).
std::vector<std::string> distinctDisplayNames(const std::vector<std::filesystem::path>& files);
// "%.1f MB" from 1 MiB, "%llu KB" from 1 KiB, else "%llu B".
std::string formatFileSize(uint64_t bytes);

// "Auto" for slot 0, else "Slot " and the number, in the active language.
std::string saveSlotLabel(int slot);

namespace LockOnUiPolicy {

// Blanks, control white space and NULs collapse to single blanks, trimmed;
// ASCII letters upper-cased.
std::string normalizeHeaderTitle(std::string_view title);
// Either normalised title is exactly "SONIC & KNUCKLES".
bool isSonicAndKnuckles(std::string_view domesticTitle, std::string_view overseasTitle);

}  // namespace LockOnUiPolicy
