#pragma once
// Fixtures the Library tests write for themselves: cartridge images with a
// header filled in byte by byte, SMD images interleaved from them, gzip
// files and ZIP archives written with zlib.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace libfix {

using Bytes = std::vector<uint8_t>;
using zudarodi::test::TempDir;

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void put(Bytes& rom, size_t at, const std::string& text) {
  std::memcpy(rom.data() + at, text.data(), text.size());
}

// A cartridge image of `size` bytes: "SEGA..." at $100, the titles padded
// with blanks, the region bytes at $1F0 and a filler pattern after $200.
inline Bytes cartridge(size_t size, const std::string& region = "JUE", const std::string& title = "TEST GAME",
                       const std::string& system = "SEGA MEGA DRIVE ") {
  Bytes rom(std::max<size_t>(size, 512), 0);
  for (size_t i = 512; i < size; ++i) rom[i] = uint8_t(i * 7 + 3);
  std::memset(rom.data() + 0x100, ' ', 0x100);
  put(rom, 0x100, system);
  put(rom, 0x120, title);
  put(rom, 0x150, title);
  put(rom, 0x1F0, region);
  rom.resize(size);  // short images keep the header bytes that fit
  return rom;
}

// Block by block: the even canonical bytes first, then the odd ones.
inline Bytes interleaveSmd(const Bytes& canonical) {
  Bytes smd(512, 0);
  smd[0] = uint8_t(canonical.size() / 16384);
  smd[1] = 3;
  smd[8] = 0xAA;
  smd[9] = 0xBB;
  for (size_t b = 0; b + 16384 <= canonical.size(); b += 16384) {
    Bytes block(16384);
    for (size_t k = 0; k < 8192; ++k) {
      block[8192 + k] = canonical[b + 2 * k];
      block[k] = canonical[b + 2 * k + 1];
    }
    smd.insert(smd.end(), block.begin(), block.end());
  }
  return smd;
}

// windowBits 31 writes gzip, -15 raw deflate.
inline Bytes deflateBytes(const Bytes& data, int windowBits) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, uLong(data.size())) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline Bytes gzip(const Bytes& data) {
  return deflateBytes(data, 31);
}

inline void le16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void le32(Bytes& b, uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}

struct ZipEntry {
  std::string name;
  Bytes data;           // uncompressed
  uint16_t method = 8;  // 0 stored, 8 deflate, others written as stored bytes
  uint16_t flags = 0;
};

struct ZipOptions {
  uint16_t disk = 0;
  std::string comment;
  int64_t directoryOffsetShift = 0;  // moves the recorded offset (damage)
};

inline Bytes zip(const std::vector<ZipEntry>& entries, const ZipOptions& options = {}) {
  Bytes file, central;
  for (const ZipEntry& e : entries) {
    const Bytes payload = e.method == 8 ? deflateBytes(e.data, -15) : e.data;
    const uint32_t offset = uint32_t(file.size());
    const uint32_t crc = uint32_t(crc32(0, e.data.data(), uInt(e.data.size())));
    le32(file, 0x04034B50);
    le16(file, 20);
    le16(file, e.flags);
    le16(file, e.method);
    le32(file, 0);
    le32(file, crc);
    le32(file, uint32_t(payload.size()));
    le32(file, uint32_t(e.data.size()));
    le16(file, uint16_t(e.name.size()));
    le16(file, 0);
    file.insert(file.end(), e.name.begin(), e.name.end());
    file.insert(file.end(), payload.begin(), payload.end());
    le32(central, 0x02014B50);
    le16(central, 20);
    le16(central, 20);
    le16(central, e.flags);
    le16(central, e.method);
    le32(central, 0);
    le32(central, crc);
    le32(central, uint32_t(payload.size()));
    le32(central, uint32_t(e.data.size()));
    le16(central, uint16_t(e.name.size()));
    le16(central, 0);
    le16(central, 0);
    le16(central, 0);
    le16(central, 0);
    le32(central, 0);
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

inline Bytes filled(size_t n, uint8_t v) {
  return Bytes(n, v);
}

}  // namespace libfix
