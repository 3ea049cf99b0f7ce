// Cheat list, ROM patch stacking and typed access.
#include "state/cheat_engine.h"

#include <cstdio>

namespace Cheats {
namespace {
// Keeps the cheat list and the ROM image in step. Every change to the list validates first, then
// takes all patches out, edits the entries and lets syncRomPatches put the enabled ones back. Each
// ROM entry holds the word it replaced and whether it is applied, so that record must not be lost
// while its patch is in. Typed reads and writes go through the same range check as RAM cheats, and
// a frozen search result becomes an ordinary entry.
void fail(std::string* error, const char* message) {
  if (error) *error = message;
}
}  // namespace

bool CheatEngine::inWritableMemory(uint32_t address, uint32_t width) const {
  // 64-bit, so a span past the top is caught: address 0xFFFFFFFF with width 2 ends at 0x100000000
  // and is refused.
  const uint64_t end = uint64_t(address) + width - 1;
  if (end > 0xFFFFFFFFull || !platform) return false;
  std::vector<MemoryRange> ranges;
  platform->enumerateWritableRanges(ranges);
  // One range must hold the whole span; a span that runs from one range into the next is refused
  // even if they touch.
  for (const MemoryRange& r : ranges)
    if (r.first <= address && end <= r.last) return true;
  return false;
}

bool CheatEngine::validateCheatEntry(const CheatEntry& entry, std::string* error) const {
  if (error) error->clear();
  if (entry.kind == CheatKind::RomPatch) {
    if (entry.address & 1) {
      fail(error, "ROM patch address must be even");
      return false;
    }
    const uint32_t size = platform ? platform->romImageSize() : 0;
    if (size == 0) {
      fail(error, "Load a ROM before adding ROM patch cheats");
      return false;
    }
    // Both bytes of the word must exist: with a size of 0x200, address 0x1FE passes (0x1FF <
    // 0x200) and 0x200 does not.
    if (!(uint64_t(entry.address) + 1 < size)) {
      fail(error, "ROM patch address is outside the loaded ROM");
      return false;
    }
    return true;
  }
  const uint32_t width = valueTypeWidth(entry.type);
  if (!inWritableMemory(entry.address, width)) {
    fail(error, "Address is not in writable memory");
    return false;
  }
  if (width > 1 && (entry.address & 1)) {
    fail(error, "16-bit and 32-bit cheats require even address");
    return false;
  }
  return true;
}

bool CheatEngine::addRawCheat(const std::string& code, const std::string& description, std::string* error) {
  CheatEntry entry;
  if (!parseCheatCode(code, entry, error)) return false;
  // An unnamed cheat is numbered by its place: with two in the list it becomes "Cheat 3".
  entry.description = description.empty() ? "Cheat " + std::to_string(cheats.size() + 1) : description;
  return addOrUpdateCheat(entry, error);
}

bool CheatEngine::addOrUpdateCheat(const CheatEntry& entry, std::string* error) {
  if (!validateCheatEntry(entry, error)) return false;
  CheatEntry* existing = nullptr;
  for (CheatEntry& c : cheats) {
    // Address, type and kind together identify a cheat. The same address with another type is a
    // separate entry.
    if (c.address == entry.address && c.type == entry.type && c.kind == entry.kind) {
      existing = &c;
      break;
    }
  }
  // Take every patch out before the list changes, so that an updated patch
  // never restores a word that was itself a patch.
  restoreAllRomPatches();
  if (existing) {
    existing->value = entry.value;
    existing->code = entry.code;
    existing->enabled = true;
    // An empty description keeps the name the user already sees.
    if (!entry.description.empty()) existing->description = entry.description;
  } else {
    CheatEntry copy = entry;
    // A copied entry may carry marks from another list. A stale applied flag would make the sync
    // skip the patch and a later restore write a wrong word.
    copy.romPatchApplied = false;
    copy.replacedRomWord = 0;
    cheats.push_back(std::move(copy));
  }
  syncRomPatches();
  return true;
}

bool CheatEngine::removeCheat(size_t index) {
  if (index >= cheats.size()) return false;
  restoreAllRomPatches();
  cheats.erase(cheats.begin() + std::ptrdiff_t(index));
  syncRomPatches();
  return true;
}

void CheatEngine::restoreAllRomPatches() {
  // Backwards, because a later patch may have saved an earlier one's word. If 1111 became 2222 and
  // then 3333, undoing last to first gives 2222, then 1111; the other way round would leave 2222.
  for (auto it = cheats.rbegin(); it != cheats.rend(); ++it) {
    if (it->kind != CheatKind::RomPatch || !it->romPatchApplied) continue;
    if (platform) platform->restoreRom16(it->address, it->replacedRomWord);
    it->romPatchApplied = false;
  }
}

// Takes out patches that were switched off, then applies enabled ones not yet in. Applied ones are
// left alone, so repeated calls, as at each scanline, change nothing.
void CheatEngine::syncRomPatches() {
  if (!enabled) {
    restoreAllRomPatches();
    return;
  }
  for (auto it = cheats.rbegin(); it != cheats.rend(); ++it) {
    if (it->kind != CheatKind::RomPatch || it->enabled || !it->romPatchApplied) continue;
    if (platform) platform->restoreRom16(it->address, it->replacedRomWord);
    it->romPatchApplied = false;
  }
  if (!platform) return;
  for (CheatEntry& c : cheats) {
    if (c.kind != CheatKind::RomPatch || !c.enabled || c.romPatchApplied) continue;
    // The flag is set only on success, so a refused patch is tried again at the next sync and is
    // never restored.
    if (platform->patchRom16(c.address, uint16_t(c.value), c.replacedRomWord)) c.romPatchApplied = true;
  }
}

void CheatEngine::clearCheats() {
  restoreAllRomPatches();
  cheats.clear();
}

bool CheatEngine::readValue(uint32_t address, CheatValueType type, uint32_t& out) const {
  // The type is checked before its width is asked for, and the range check also fails without a
  // platform, which makes the dereference below valid.
  if (uint32_t(type) > 5 || !inWritableMemory(address, valueTypeWidth(type))) return false;
  return readTypedValue(*platform, address, type, out);
}

bool CheatEngine::writeValueOnce(uint32_t address, CheatValueType type, uint32_t value) {
  if (uint32_t(type) > 5 || !inWritableMemory(address, valueTypeWidth(type))) return false;
  return writeTypedValue(*platform, address, type, value);
}

bool CheatEngine::freezeSearchResult(size_t index, uint32_t value, const std::string& description,
                                     std::string* error) {
  if (index >= search.candidates.size()) {
    fail(error, "Search result not found");
    return false;
  }
  CheatEntry entry;
  entry.address = search.candidates[index].address;
  entry.value = value;
  // The width comes from the search session, since it applies to all candidates alike.
  entry.type = search.valueType;
  entry.kind = CheatKind::RamWrite;
  entry.enabled = true;
  // The entry needs code text as well, because cheat files store the code and not the address and
  // value.
  entry.code = formatRawCheatCode(entry.address, value, entry.type);
  if (description.empty()) {
    char name[64];
    std::snprintf(name, sizeof name, "RAM %06X (%s)", entry.address & 0xFFFFFF, valueTypeName(entry.type));
    entry.description = name;
  } else {
    entry.description = description;
  }
  return addOrUpdateCheat(entry, error);
}

}  // namespace Cheats
