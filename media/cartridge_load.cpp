// The load pipeline: file -> container unwrapping -> SMD conversion ->
// soft patch -> commit -> header. Everything before the commit works on
// local buffers so a failed load leaves the cartridge exactly as it was.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "media/cartridge.h"
#include "media/rom_path.h"
#include "media/seven_zip_archive.h"
#include "media/sha1.h"
#include "media/soft_patch.h"
#include "media/zip_reader.h"

namespace {

constexpr size_t kSmdHeaderSize = 512;
constexpr size_t kSmdBlockSize = 16384;
// No cartridge image is larger; decompressed data beyond this is refused
// rather than allowed to grow without bound.
constexpr size_t kMaxImageBytes = size_t(kMaxPatchedImageBytes);

bool startsWith(const std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> magic) {
  if (bytes.size() < magic.size()) return false;
  size_t i = 0;
  for (uint8_t m : magic) {
    if (bytes[i++] != m) return false;
  }
  return true;
}

// Whether 16 header bytes name the console the way cartridge headers do.
bool systemTypeNamesSega(const uint8_t* field) {
  for (size_t i = 0; i + 4 <= 16; ++i) {
    if (std::memcmp(field + i, "SEGA", 4) == 0) return true;
  }
  return false;
}

bool isCandidateEntry(const std::string& name) {
  if (!RomPath::isSupportedRomEntryName(name)) return false;
  const std::string extension = RomPath::lowerExtension(std::filesystem::path(name));
  return extension != ".7z" && extension != ".zip";
}

// One load's allowance across all the candidates of an archive: the bytes
// that extraction and inflation produce, and the candidates tried. Without
// it, an archive of a few KB holding hundreds of ".gz" members that each
// inflate to just over the image cap costs minutes of inflating. Twice the
// cap lets a bad candidate of full size be followed by a good one.
struct ArchiveBudget {
  uint64_t bytesLeft = 2 * uint64_t(kMaxImageBytes);
  int candidatesLeft = 32;

  bool spent() const { return bytesLeft == 0 || candidatesLeft <= 0; }

  // Takes a candidate whose extracted size is known; false when it cannot
  // fit in what is left (the budget then counts as spent for it).
  bool take(uint64_t extractedBytes) {
    --candidatesLeft;
    if (extractedBytes > bytesLeft) {
      bytesLeft = 0;
      return false;
    }
    bytesLeft -= extractedBytes;
    return true;
  }

  // Inflates a gzip member into `out`, within the image cap and what is left.
  bool inflateGzip(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    const size_t limit = size_t(std::min<uint64_t>(kMaxImageBytes, bytesLeft));
    out.clear();
    // The trailer states the inflated size (modulo 2^32): a member that
    // says it is too large is skipped unread. One that lies is still cut
    // at the limit below.
    if (in.size() >= 18) {
      const uint8_t* trailer = in.data() + in.size() - 4;
      const uint32_t stated = uint32_t(trailer[0]) | uint32_t(trailer[1]) << 8 | uint32_t(trailer[2]) << 16 |
                              uint32_t(trailer[3]) << 24;
      if (stated > limit) return false;
      out.reserve(stated);
    }
    uint64_t produced = 0;
    const bool ok = inflateToSink(in, 31, [&](const uint8_t* bytes, size_t length) {
      produced += length;
      if (length > limit - out.size()) return false;
      out.insert(out.end(), bytes, bytes + length);
      return true;
    });
    bytesLeft -= std::min(bytesLeft, produced);
    if (!ok) {
      out.clear();
      out.shrink_to_fit();
    }
    return ok;
  }
};

bool isGzipEntry(const std::string& name) {
  return RomPath::lowerExtension(std::filesystem::path(name)) == ".gz";
}

bool loadZipRom(const std::vector<uint8_t>& archive, std::vector<uint8_t>& image, std::string& entryName) {
  std::vector<ZipEntryInfo> entries;
  if (!zipListEntries(archive, entries)) return false;
  ArchiveBudget budget;
  for (const ZipEntryInfo& entry : entries) {
    if (budget.spent()) return false;
    if (!isCandidateEntry(entry.name)) continue;
    if (entry.uncompressedSize > kMaxImageBytes) continue;
    if (!budget.take(entry.uncompressedSize)) return false;
    std::vector<uint8_t> bytes;
    if (!zipExtractEntry(archive, entry, bytes)) continue;
    if (isGzipEntry(entry.name)) {
      std::vector<uint8_t> inflated;
      if (!budget.inflateGzip(bytes, inflated)) continue;
      bytes = std::move(inflated);
    }
    image = std::move(bytes);
    entryName = entry.name;
    return true;
  }
  return false;
}

bool load7zRom(const char* path, std::vector<uint8_t>& image, std::string& entryName) {
  SevenZipArchive archive;
  if (!archive.open(path)) return false;
  ArchiveBudget budget;
  for (uint32_t i = 0; i < archive.entryCount() && !budget.spent(); ++i) {
    if (archive.isDirectory(i)) continue;
    const std::string name = archive.entryName(i);
    if (!isCandidateEntry(name)) continue;
    // The size is known from the archive's headers: refuse before decoding.
    if (archive.entrySize(i) > kMaxImageBytes) continue;
    if (!budget.take(archive.entrySize(i))) break;
    std::vector<uint8_t> bytes;
    if (!archive.extractToMemory(i, bytes, kMaxImageBytes)) continue;
    if (isGzipEntry(name)) {
      std::vector<uint8_t> inflated;
      if (!budget.inflateGzip(bytes, inflated)) continue;
      bytes = std::move(inflated);
    }
    image = std::move(bytes);
    entryName = name;
    return true;
  }
  image.clear();
  return false;
}

bool loadRomImage(const char* path, std::vector<uint8_t>& image, std::string& entryName) {
  std::vector<uint8_t> file;
  if (!readWholeFile(path, file)) return false;
  const std::string extension = RomPath::lowerExtension(std::filesystem::path(path));

  if (extension == ".gz" || startsWith(file, {0x1F, 0x8B})) {
    if (!inflateBytes(file, 31, image, kMaxImageBytes)) {
      printLoadError("Error: Could not decompress gzip ROM: %s\n", path);
      return false;
    }
    return true;
  }
  if (extension == ".zip" || startsWith(file, {0x50, 0x4B, 0x03, 0x04})) {
    if (!loadZipRom(file, image, entryName)) {
      printLoadError("Error: Could not find a supported ROM inside ZIP archive: %s\n", path);
      return false;
    }
    return true;
  }
  if (extension == ".7z" || startsWith(file, {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C})) {
    if (!load7zRom(path, image, entryName)) {
      printLoadError("Error: Could not find a supported ROM inside 7z archive: %s\n", path);
      return false;
    }
    return true;
  }
  image = std::move(file);
  return true;
}

}  // namespace

bool Cartridge::detectSMD(const std::vector<uint8_t>& image) {
  const size_t size = image.size();
  if (size < kSmdHeaderSize) return false;
  if (image[8] == 0xAA && image[9] == 0xBB) return true;
  if (size == kSmdHeaderSize) return false;
  if (image[8] == 0xEA) return false;
  if (image[0] == 0x00 && image[1] == 0xFF && image[4] == 0x00 && image[5] < 0x40) return false;

  // Without the copier signature, only a file made wholly of interleaved
  // blocks whose de-interleaved first block carries a cartridge header, while
  // the file read plainly does not, is taken as SMD. A plain ROM names the
  // console at 0x100 itself, so it is never converted.
  const size_t data = size - kSmdHeaderSize;
  if (data < kSmdBlockSize || data % kSmdBlockSize != 0) return false;
  if (systemTypeNamesSega(image.data() + 0x100)) return false;
  uint8_t systemType[16];
  const uint8_t* block = image.data() + kSmdHeaderSize;
  for (size_t k = 0; k < 16; ++k) {
    const size_t out = 0x100 + k;
    systemType[k] = (out & 1) ? block[out / 2] : block[kSmdBlockSize / 2 + out / 2];
  }
  return systemTypeNamesSega(systemType);
}

void Cartridge::convertSMD(std::vector<uint8_t>& image) {
  if (image.size() < kSmdHeaderSize) {
    image.clear();
    return;
  }
  const size_t length = image.size() - kSmdHeaderSize;
  std::vector<uint8_t> out(length, 0);
  const uint8_t* in = image.data() + kSmdHeaderSize;
  const size_t half = kSmdBlockSize / 2;
  for (size_t base = 0; base + kSmdBlockSize <= length; base += kSmdBlockSize) {
    const uint8_t* src = in + base;
    uint8_t* dst = out.data() + base;
    for (size_t j = 0; j < half; ++j) {
      dst[2 * j + 1] = src[j];
      dst[2 * j] = src[half + j];
    }
  }
  image = std::move(out);
}

bool Cartridge::loadFile(const char* path, const std::filesystem::path& patchDirectory) {
  std::vector<uint8_t> image;
  std::string entryName;
  // A file larger than memory (or a size no buffer can hold) is bad input
  // like any other: report it instead of letting the allocation failure escape.
  try {
    if (!loadRomImage(path, image, entryName)) return false;
  } catch (const std::bad_alloc&) {
    printLoadError("Error: Not enough memory to load ROM: %s\n", path);
    return false;
  } catch (const std::length_error&) {
    printLoadError("Error: Not enough memory to load ROM: %s\n", path);
    return false;
  }
  if (image.size() < 512) {
    printLoadError("Error: File too small to be a valid ROM\n");
    return false;
  }
  if (detectSMD(image)) {
    std::printf("Detected SMD format, converting...\n");
    convertSMD(image);
  }
  const std::string sourceSha1 = sha1Bytes(image);
  const ROMHeader source = readRomHeader(image);
  const uint64_t sourceSize = image.size();

  std::optional<SoftPatchInfo> patch;
  if (!applySoftPatchSidecar(path, patchDirectory, image, patch)) return false;
  if (image.size() < 512) {
    printLoadError("Error: Patched ROM is too small to be valid\n");
    return false;
  }
  // Without a patch the image is the source image: hash it once.
  const std::string sha1 = patch ? sha1Bytes(image) : sourceSha1;

  romImage = std::move(image);
  softPatch = std::move(patch);
  archiveEntryName = std::move(entryName);
  romSha1 = sha1;
  sourceRomSha1 = sourceSha1;
  sourceRomSize = sourceSize;
  sourceHeader = source;
  std::memset(&header, 0, sizeof(header));
  resetSaveDevices();

  parseHeader(sourceRomSha1);
  verifyChecksum();
  std::printf("ROM loaded successfully: %zu bytes\n", romImage.size());
  printInfo();
  return true;
}
