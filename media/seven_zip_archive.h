#pragma once
// A 7z archive on disk: entry names, sizes and one-at-a-time extraction.
// Entries are decoded in order on one reading handle, so walking a solid
// archive front to back decodes each folder once; going backwards reopens.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class SevenZipArchive {
 public:
  SevenZipArchive();
  ~SevenZipArchive();
  SevenZipArchive(const SevenZipArchive&) = delete;
  SevenZipArchive& operator=(const SevenZipArchive&) = delete;

  bool open(const std::string& path);
  uint32_t entryCount() const;
  bool isDirectory(uint64_t index) const;
  uint64_t entrySize(uint64_t index) const;
  std::string entryName(uint64_t index) const;
  // Output beyond maxBytes fails the extraction while it runs.
  bool extractToMemory(uint64_t index, std::vector<uint8_t>& out, size_t maxBytes = SIZE_MAX);
  // `progress` is told the bytes written; returning false stops the
  // extraction (it then fails and leaves no file behind).
  bool extractToFile(uint64_t index, const std::filesystem::path& destination,
                     const std::function<bool(uint64_t)>& progress);

  // Bytes read from the archive file since it was opened (all handles).
  uint64_t bytesReadFromFile() const;

 private:
  struct Record;
  std::unique_ptr<Record> record_;
};
