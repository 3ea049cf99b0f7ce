#pragma once
// A small ZIP reader (single disk, 32-bit fields, stored and deflated
// entries, no encryption) and the zlib inflate helpers shared by the ROM and
// disc loaders. Nothing here prints; every failure is a false answer.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

struct ZipEntryInfo {
  std::string name;  // raw bytes of the central record's name; directories end in "/"
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint32_t localHeaderOffset = 0;
};

using InflateSink = std::function<bool(const uint8_t* bytes, size_t length)>;
// Told the bytes written so far; returning false stops the extraction (the
// user cancelled), which then fails and leaves no file behind.
using ByteProgress = std::function<bool(uint64_t bytesWritten)>;

// windowBits go to zlib unchanged: 31 for gzip, -15 for raw DEFLATE.
bool inflateToSink(std::span<const uint8_t> input, int windowBits, const InflateSink& sink);

// Inflates into `out` (left empty on failure). Output beyond maxBytes is a
// failure, found while inflating, so a tiny stream cannot balloon memory.
bool inflateBytes(std::span<const uint8_t> input, int windowBits, std::vector<uint8_t>& out,
                  size_t maxBytes = SIZE_MAX);

bool zipListEntries(const std::vector<uint8_t>& archive, std::vector<ZipEntryInfo>& entries);
bool zipListEntryNamesFromFile(const std::filesystem::path& path, std::vector<std::string>& names);
bool zipEntryDataSpan(const std::vector<uint8_t>& archive, const ZipEntryInfo& entry,
                      std::span<const uint8_t>& data);
bool zipExtractEntry(const std::vector<uint8_t>& archive, const ZipEntryInfo& entry,
                     std::vector<uint8_t>& out);
bool zipExtractEntryToFile(const std::vector<uint8_t>& archive, const ZipEntryInfo& entry,
                           const std::filesystem::path& destination, const ByteProgress& progress);

// A ZIP read from its file through the central directory, with bounded
// buffers: the tail, the directory (at most kMaxDirectoryBytes) and each
// entry's local header are read, and entries are inflated from the file in
// 1 MiB pieces, so a disc archive of gigabytes never sits in memory. Entries
// whose local records or data share bytes (one member named by several
// records, a classic bomb) make open() fail.
class ZipFile {
 public:
  static constexpr uint64_t kMaxDirectoryBytes = uint64_t(1) << 26;

  ZipFile() = default;
  ~ZipFile();
  ZipFile(const ZipFile&) = delete;
  ZipFile& operator=(const ZipFile&) = delete;

  // False with `error` set (a short reason, without the path).
  bool open(const std::filesystem::path& path, std::string& error);
  const std::vector<ZipEntryInfo>& entries() const { return entries_; }

  bool extractToFile(const ZipEntryInfo& entry, const std::filesystem::path& destination,
                     const ByteProgress& progress);
  // Fails (out empty) past maxBytes.
  bool extractToMemory(const ZipEntryInfo& entry, std::vector<uint8_t>& out, size_t maxBytes);

 private:
  bool dataRange(const ZipEntryInfo& entry, uint64_t& offset) const;
  bool inflateEntry(const ZipEntryInfo& entry, const InflateSink& sink);
  int fd_ = -1;
  uint64_t size_ = 0;
  std::vector<ZipEntryInfo> entries_;
};
