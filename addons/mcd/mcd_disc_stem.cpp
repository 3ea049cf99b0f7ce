/*
 * Builds a disc's storage stem from its content: the McdDisc form reads the first data track's
 * first sector and hands it to the byte form, which joins a cleaned-up header name to a hash of
 * the whole sector. When no such sector can be read, the track count and disc length stand in.
 */
#include "addons/mcd/mcd_disc_stem.h"

#include <cstdio>

#include "addons/mcd/mcd_disc.h"

namespace {

constexpr size_t kMaxName = 32;

bool isAsciiAlnum(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string sanitizeName(const uint8_t* bytes, size_t count) {
  std::string out;
  bool pending = false;
  for (size_t i = 0; i < count; ++i) {
    if (out.size() >= kMaxName) break;
    const uint8_t c = bytes[i];
    if (!isAsciiAlnum(c)) {
      pending = true;
      continue;
    }
    // A run becomes a dash only once another letter or digit follows, so "GM 12--" gives "gm-12".
    if (pending && !out.empty()) {
      out.push_back('-');
      if (out.size() >= kMaxName) break;
    }
    out.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c));
    pending = false;
  }
  return out;
}

std::string mcdDiscStorageStem(const uint8_t* bytes, size_t length) {
  uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a 64
  for (size_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
  std::string name;
  // The furthest field read ends at 384 + 16 = 400.
  if (length >= 400) {
    // Serial with the two checksum bytes after it, overseas title, domestic title.
    name = sanitizeName(bytes + 384, 16);
    if (name.empty()) name = sanitizeName(bytes + 336, 48);
    if (name.empty()) name = sanitizeName(bytes + 288, 48);
  }
  if (name.empty()) name = "disc";
  char digits[9];
  // The upper half of the hash makes eight digits, and the ninth byte holds the terminator.
  std::snprintf(digits, sizeof digits, "%08x", unsigned(hash >> 32));
  return "mcd-" + name + "-" + digits;
}

std::string mcdDiscStorageStem(const McdDisc& disc) {
  if (!disc.loaded) return {};
  for (const McdDisc::DiscTrack& track : disc.tracks) {
    if (track.type == McdTrackType::Audio) continue;
    uint8_t sector[kMcdUserSectorBytes] = {};
    if (disc.readSector2048(track.start, sector)) return mcdDiscStorageStem(sector, sizeof sector);
    break;  // only the first data track counts
  }
  char text[48];
  std::snprintf(text, sizeof text, "mcd-toc-%d-%u", int(disc.tracks.size()), disc.totalSectors);
  return text;
}
