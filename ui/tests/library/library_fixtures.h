#pragma once
// Fixtures the Library tests write for themselves: cartridge images with a
// header filled in byte by byte, SMD images interleaved from them, and the
// shared gzip and ZIP writers.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/archive_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace libfix {

using Bytes = std::vector<uint8_t>;
using zudarodi::test::deflateBytes;
using zudarodi::test::gzip;
using zudarodi::test::TempDir;
using zudarodi::test::zip;
using zudarodi::test::ZipEntry;
using zudarodi::test::ZipOptions;

using zudarodi::test::writeFile;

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

inline Bytes filled(size_t n, uint8_t v) {
  return Bytes(n, v);
}

}  // namespace libfix
