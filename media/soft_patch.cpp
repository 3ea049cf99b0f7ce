/*
 * Finds a patch for a ROM and applies it to the ROM image in memory. applySoftPatchSidecar walks
 * the candidate paths from softPatchSidecarPaths in order, reads the first regular file and hands
 * its bytes to applyBpsPatch or applyIpsPatch by extension. Both appliers build their output in a
 * separate buffer and move it into the image only after the patch has been accepted, so a rejected
 * patch leaves the image as it was. BPS patches also carry sizes and CRC-32 values that must
 * match, while IPS patches carry none.
 */
#include "media/soft_patch.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "media/rom_path.h"
#include "media/sha1.h"

namespace {

// zlib takes the length as a uInt, so a longer buffer is fed in pieces with the running CRC
// carried over. An empty span gives zlib's initial value.
uint32_t crc32Of(std::span<const uint8_t> bytes) {
  uint32_t crc = uint32_t(crc32(0, nullptr, 0));
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  while (n > 0) {
    const uInt piece = uInt(std::min<size_t>(n, 0xFFFFFFFFu));
    crc = uint32_t(crc32(crc, p, piece));
    p += piece;
    n -= piece;
  }
  return crc;
}

inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Only ever enlarges the image, filling the new bytes with zero, so a record that starts past the
// end leaves a zeroed gap before it.
void growTo(std::vector<uint8_t>& image, size_t length) {
  if (image.size() < length) image.resize(length, 0);
}

}  // namespace

// Drops empty values and keeps first-seen order, which matters because the order of the bases
// decides which patch file is tried first.
void pushUnique(std::vector<std::string>& list, const std::string& value) {
  if (value.empty()) return;
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

std::vector<SoftPatchSidecarCandidate> softPatchSidecarPaths(const char* romPath,
                                                             const std::filesystem::path& patchFolder) {
  // A null path becomes an empty one, which yields no base names and therefore no candidates.
  const std::filesystem::path rom(romPath ? romPath : "");
  std::vector<std::string> bases;
  const std::filesystem::path stem = rom.filename().stem();
  pushUnique(bases, stem.string());
  // A compressed ROM can be matched by two names. If RomPath accepts both extensions, game.bin.gz
  // gives the bases game.bin and then game.
  if (RomPath::isCompressionExtension(RomPath::lowerExtension(rom)) &&
      RomPath::isSupportedRomEntryName(stem.string())) {
    pushUnique(bases, stem.stem().string());
  }

  std::vector<SoftPatchSidecarCandidate> candidates;
  // Extension is the outer loop, so within one folder a .bps under either base name comes before
  // an .ips under any of them.
  auto addPasses = [&](const std::filesystem::path& folder, bool inPatchFolder) {
    for (const char* extension : {".bps", ".ips"}) {
      for (const std::string& base : bases) {
        candidates.push_back({folder / (base + extension), inPatchFolder});
      }
    }
  };
  if (!patchFolder.empty()) addPasses(patchFolder, true);
  addPasses(rom.parent_path(), false);
  return candidates;
}

bool applySoftPatchSidecar(const char* romPath, const std::filesystem::path& patchFolder,
                           std::vector<uint8_t>& image, std::optional<Cartridge::SoftPatchInfo>& patchInfo) {
  // Returns true when no patch exists as well as when one was applied; patchInfo is set only in
  // the second case. False means that the lookup, the read or the patching failed.
  std::filesystem::path folder = patchFolder;
  if (!folder.empty()) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(folder, ec);
    // status() can set ec for a path that merely does not exist, so the file type is what tells
    // absence from a real failure.
    if (ec && status.type() != std::filesystem::file_type::not_found) {
      printLoadError("Error: Could not inspect ROM patch sidecar: %s (%s)\n", folder.string().c_str(),
                     ec.message().c_str());
      return false;
    }
    // A missing patch folder is not an error: clearing it drops its candidates and leaves the
    // search beside the ROM.
    if (status.type() == std::filesystem::file_type::not_found) {
      folder.clear();
    } else if (status.type() != std::filesystem::file_type::directory) {
      printLoadError("Error: Could not inspect ROM patch sidecar: %s (%s)\n", folder.string().c_str(),
                     "not a directory");
      return false;
    }
  }

  for (const SoftPatchSidecarCandidate& candidate : softPatchSidecarPaths(romPath, folder)) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(candidate.path, ec);
    if (ec && status.type() != std::filesystem::file_type::not_found) {
      // An unreadable candidate in the patch folder stops the load, while one beside the ROM is
      // passed over.
      if (candidate.inPatchFolder) {
        printLoadError("Error: Could not inspect ROM patch sidecar: %s (%s)\n",
                       candidate.path.string().c_str(), ec.message().c_str());
        return false;
      }
      continue;
    }
    if (status.type() != std::filesystem::file_type::regular) continue;

    std::vector<uint8_t> patch;
    if (!readWholeFile(candidate.path.string().c_str(), patch)) return false;
    const std::string patchSha1 = sha1Bytes(patch);
    const bool applied = RomPath::lowerExtension(candidate.path) == ".bps" ? applyBpsPatch(patch, image)
                                                                           : applyIpsPatch(patch, image);
    // The first regular file decides the outcome. If it fails to apply, later candidates are not
    // tried.
    if (!applied) {
      printLoadError("Error: Could not apply ROM patch sidecar: %s\n", candidate.path.string().c_str());
      return false;
    }
    std::printf("Applied ROM patch sidecar: %s\n", candidate.path.string().c_str());
    patchInfo = Cartridge::SoftPatchInfo{candidate.path.string(), patchSha1};
    return true;
  }
  return true;
}

// Records start after the five-byte PATCH header and are applied in file order, so a later record
// overwrites an earlier one. Running out of bytes before the EOF marker rejects the whole patch.
bool applyIpsPatch(std::span<const uint8_t> patch, std::vector<uint8_t>& image) {
  if (patch.size() < 5 || std::memcmp(patch.data(), "PATCH", 5) != 0) return false;
  std::vector<uint8_t> result = image;
  const uint8_t* p = patch.data();
  const size_t n = patch.size();
  size_t pos = 5;
  while (n - pos >= 3) {
    // The marker is tested before the offset is decoded, so a record whose three offset bytes
    // spell EOF is taken as the end.
    if (std::memcmp(p + pos, "EOF", 3) == 0) {
      const size_t trailing = n - pos - 3;
      // Three bytes after the marker give a big-endian final length that cuts or zero-extends the
      // result: 02 00 00 makes it 0x20000 bytes.
      if (trailing == 3) {
        const size_t length = (size_t(p[pos + 3]) << 16) | (size_t(p[pos + 4]) << 8) | p[pos + 5];
        result.resize(length, 0);
      } else if (trailing != 0) {
        return false;
      }
      image = std::move(result);
      return true;
    }
    if (n - pos < 5) return false;
    const size_t offset = (size_t(p[pos]) << 16) | (size_t(p[pos + 1]) << 8) | p[pos + 2];
    const size_t size = (size_t(p[pos + 3]) << 8) | p[pos + 4];
    if (size != 0) {
      if (n - pos - 5 < size) return false;
      growTo(result, offset + size);
      std::memcpy(result.data() + offset, p + pos + 5, size);
      pos += 5 + size;
    } else {
      // Size zero marks a run: a two-byte count and one fill value. The bytes 00 01 00 00 00 00 10
      // FF write sixteen FF bytes at 0x100.
      if (n - pos < 8) return false;
      const size_t count = (size_t(p[pos + 5]) << 8) | p[pos + 6];
      growTo(result, offset + count);
      std::memset(result.data() + offset, p[pos + 7], count);
      pos += 8;
    }
  }
  return false;
}

// Reads seven payload bits per byte, lowest group first, with the high bit marking the last byte.
// On failure value is untouched, but position may have moved.
bool readBpsNumber(std::span<const uint8_t> patch, size_t dataEnd, size_t& position, uint64_t& value) {
  // Wide arithmetic makes the 64-bit bound one comparison per byte; ten bytes
  // cover 64 bits, and the tenth can only close the number with a zero payload.
  unsigned __int128 result = 0;
  unsigned __int128 weight = 1;
  const size_t end = std::min(dataEnd, patch.size());
  for (int byteIndex = 0; byteIndex < 10; ++byteIndex) {
    if (position >= end) return false;
    const uint8_t x = patch[position++];
    result += (x & 0x7F) * weight;
    if (result > UINT64_MAX) return false;
    if (x & 0x80) {
      value = uint64_t(result);
      return true;
    }
    // Adding the next weight after each continued byte gives a number just one encoding: 0xFF is
    // 127, and 128 is 0x00 0x80 because the first byte already contributes 128.
    weight <<= 7;
    result += weight;
    if (result > UINT64_MAX) return false;
  }
  return false;
}

bool applyBpsPatch(std::span<const uint8_t> patch, std::vector<uint8_t>& image) {
  const size_t n = patch.size();
  // Sixteen bytes are the magic plus the twelve-byte trailer, so the subtractions from n below
  // cannot wrap.
  if (n < 16 || std::memcmp(patch.data(), "BPS1", 4) != 0) return false;
  // The last four bytes hold the CRC of the patch itself up to that point, checked before its
  // contents are parsed.
  if (crc32Of(patch.first(n - 4)) != le32(patch.data() + n - 4)) return false;
  const uint32_t sourceCrc = le32(patch.data() + n - 12);
  const uint32_t targetCrc = le32(patch.data() + n - 8);
  const size_t dataEnd = n - 12;

  size_t pos = 4;
  uint64_t sourceSize = 0, targetSize = 0, metadataSize = 0;
  if (!readBpsNumber(patch, dataEnd, pos, sourceSize)) return false;
  if (!readBpsNumber(patch, dataEnd, pos, targetSize)) return false;
  if (!readBpsNumber(patch, dataEnd, pos, metadataSize)) return false;
  if (sourceSize != image.size()) return false;
  if (targetSize > kMaxPatchedImageBytes) return false;
  // readBpsNumber never moves pos past dataEnd, so this subtraction cannot wrap either. The
  // metadata is skipped unread.
  if (metadataSize > dataEnd - pos) return false;
  pos += size_t(metadataSize);
  if (crc32Of(image) != sourceCrc) return false;

  // The commands read the original bytes through this alias, so image must stay unmodified until
  // the loop is done.
  const std::vector<uint8_t>& source = image;
  std::vector<uint8_t> target;
  target.reserve(size_t(targetSize));
  uint64_t sourceOffset = 0;
  uint64_t targetOffset = 0;
  while (pos < dataEnd) {
    uint64_t action = 0;
    if (!readBpsNumber(patch, dataEnd, pos, action)) return false;
    // The low two bits pick the command and the rest is the length minus one: action 13 is command
    // 1 with length 4.
    const uint64_t command = action & 3;
    const uint64_t length = (action >> 2) + 1;
    // Keeps target within targetSize, which also stops this subtraction from wrapping on the next
    // command.
    if (length > targetSize - target.size()) return false;
    switch (command) {
      case 0: {  // source read
        // Copies from the same position in the source as the current end of the target, without
        // touching sourceOffset.
        const uint64_t at = target.size();
        if (at > source.size() || length > source.size() - at) return false;
        target.insert(target.end(), source.begin() + ptrdiff_t(at), source.begin() + ptrdiff_t(at + length));
        break;
      }
      case 1: {  // target read
        if (length > dataEnd - pos) return false;
        target.insert(target.end(), patch.begin() + ptrdiff_t(pos), patch.begin() + ptrdiff_t(pos + length));
        pos += size_t(length);
        break;
      }
      case 2: {  // source copy
        uint64_t d = 0;
        if (!readBpsNumber(patch, dataEnd, pos, d)) return false;
        const uint64_t delta = d >> 1;
        // The low bit is the sign and the rest the distance, so 5 means two back. sourceOffset
        // persists between commands, and both directions are bounded to the source.
        if (d & 1) {
          if (delta > sourceOffset) return false;
          sourceOffset -= delta;
        } else {
          if (delta > source.size() - sourceOffset) return false;
          sourceOffset += delta;
        }
        if (length > source.size() - sourceOffset) return false;
        target.insert(target.end(), source.begin() + ptrdiff_t(sourceOffset),
                      source.begin() + ptrdiff_t(sourceOffset + length));
        sourceOffset += length;
        break;
      }
      default: {  // target copy; overlapping runs repeat, so copy byte by byte
        uint64_t d = 0;
        if (!readBpsNumber(patch, dataEnd, pos, d)) return false;
        const uint64_t delta = d >> 1;
        if (d & 1) {
          if (delta > targetOffset) return false;
          targetOffset -= delta;
        } else {
          if (delta > target.size() - targetOffset) return false;
          targetOffset += delta;
        }
        // With target AB, offset 1 and length 3, each pass reads the byte just appended and the
        // result is ABBBB. A block insert could not do this.
        for (uint64_t i = 0; i < length; ++i) {
          if (targetOffset >= target.size()) return false;
          target.push_back(target[size_t(targetOffset)]);
          ++targetOffset;
        }
        break;
      }
    }
  }
  // Commands may run out before the target is full, so the size is checked along with the CRC.
  if (target.size() != targetSize || crc32Of(target) != targetCrc) return false;
  image = std::move(target);
  return true;
}
