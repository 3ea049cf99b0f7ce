#pragma once
// Compressed files the tests write for themselves with zlib: raw deflate,
// gzip, and single-disk ZIP archives whose every field the test may bend
// (any entry name, any method number, the flags, a wrong CRC, the end
// record's disk, comment and directory offset), which the command-line
// archivers would refuse or rewrite.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zudarodi::test {

using ArchiveBytes = std::vector<uint8_t>;

// windowBits 31 writes gzip, -15 raw deflate.
inline ArchiveBytes deflateBytes(const ArchiveBytes& data, int windowBits, int level = Z_BEST_SPEED) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  ArchiveBytes out(deflateBound(&z, uLong(data.size())) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline ArchiveBytes gzip(const ArchiveBytes& data, int level = Z_BEST_SPEED) {
  return deflateBytes(data, 31, level);
}

inline void le16(ArchiveBytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void le32(ArchiveBytes& b, uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}

struct ZipEntry {
  std::string name;     // a name ending in "/" is a directory, always stored
  ArchiveBytes data;    // uncompressed
  uint16_t method = 8;  // 0 stored, 8 deflate, others written as stored bytes
  uint16_t flags = 0;
  bool badCrc = false;  // both headers carry the CRC plus one
};

struct ZipOptions {
  int level = Z_BEST_SPEED;  // of the deflated entries
  uint16_t disk = 0;         // written as this disk and the directory's disk
  std::string comment;
  int64_t directoryOffsetShift = 0;  // moves the recorded offset (damage)
};

// Local headers with the sizes and CRCs, the central directory and its end
// record.
inline ArchiveBytes zip(const std::vector<ZipEntry>& entries, const ZipOptions& options = {}) {
  ArchiveBytes file, central;
  for (const ZipEntry& e : entries) {
    const bool directory = !e.name.empty() && e.name.back() == '/';
    const uint16_t method = directory ? 0 : e.method;
    const ArchiveBytes payload = method == 8 ? deflateBytes(e.data, -15, options.level) : e.data;
    const uint32_t offset = uint32_t(file.size());
    const uint32_t crc = uint32_t(crc32(0, e.data.data(), uInt(e.data.size()))) + (e.badCrc ? 1 : 0);
    // From the version needed to the extra field's length: both headers.
    auto common = [&](ArchiveBytes& b) {
      le16(b, 20);
      le16(b, e.flags);
      le16(b, method);
      le32(b, 0);  // time and date
      le32(b, crc);
      le32(b, uint32_t(payload.size()));
      le32(b, uint32_t(e.data.size()));
      le16(b, uint16_t(e.name.size()));
      le16(b, 0);
    };
    le32(file, 0x04034B50);
    common(file);
    file.insert(file.end(), e.name.begin(), e.name.end());
    file.insert(file.end(), payload.begin(), payload.end());
    le32(central, 0x02014B50);
    le16(central, 20);  // made by
    common(central);
    le16(central, 0);  // comment
    le16(central, 0);  // disk
    le16(central, 0);  // internal attributes
    le32(central, directory ? 0x10 : 0);
    le32(central, offset);
    central.insert(central.end(), e.name.begin(), e.name.end());
  }
  const uint32_t directoryOffset = uint32_t(file.size());
  file.insert(file.end(), central.begin(), central.end());
  le32(file, 0x06054B50);
  le16(file, options.disk);
  le16(file, options.disk);
  le16(file, uint16_t(entries.size()));
  le16(file, uint16_t(entries.size()));
  le32(file, uint32_t(central.size()));
  le32(file, uint32_t(int64_t(directoryOffset) + options.directoryOffsetShift));
  le16(file, uint16_t(options.comment.size()));
  file.insert(file.end(), options.comment.begin(), options.comment.end());
  return file;
}

}  // namespace zudarodi::test
