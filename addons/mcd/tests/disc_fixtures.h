/*
 * Builds sector images and WAV files in memory from formulas, so a test can recompute any byte it
 * expects. Cooked and raw images draw on the same sector pattern and so carry equal user data for
 * equal sector numbers. WAV data is nested: a body goes into a chunk, and finished chunks go into
 * the RIFF wrapper. The shell helpers take a zero exit status as success.
 */
#pragma once
// Self-made disc fixtures: raw and cooked sectors, WAV files, cue sheets,
// and the command-line encoders some tests call.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace disc_fixture {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using zudarodi::test::writeFile;
inline void writeText(const fs::path& path, const std::string& text) {
  writeFile(path, text);
}

// A file that cannot be opened gives an empty vector, not an error.
inline Bytes readFile(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(stream), {});
}

// A recognisable byte for every position of every sector.
inline uint8_t patternByte(uint32_t sector, uint32_t offset) {
  // The last term keeps the 256-byte blocks of a sector apart, since offset * 13 alone repeats
  // every 256 bytes. Sector numbers 256 apart give equal bytes.
  return uint8_t(sector * 7 + offset * 13 + (offset >> 8));
}

inline Bytes userData(uint32_t sector) {
  Bytes data(2048);
  for (uint32_t i = 0; i < 2048; ++i) data[i] = patternByte(sector, i);
  return data;
}

inline uint8_t toBcd(uint32_t v) {
  return uint8_t(v / 10 * 16 + v % 10);
}

// Sync, BCD header, mode, the data at 16 (mode 1) or 24 (mode 2), zero EDC/ECC.
inline Bytes rawSector(uint32_t sector, uint8_t mode, const Bytes& data, uint8_t submode = 0) {
  Bytes raw(2352, 0);
  raw[0] = 0;
  std::memset(raw.data() + 1, 0xFF, 10);
  // Header addresses run 150 frames (two seconds) ahead of the sector number: sector 0 becomes
  // 00:02:00, and sector 4350 becomes 01:00:00.
  const uint32_t absolute = sector + 150;
  raw[12] = toBcd(absolute / 4500);
  raw[13] = toBcd(absolute / 75 % 60);
  raw[14] = toBcd(absolute % 75);
  raw[15] = mode;
  if (mode == 2) {
    // The mode 2 subheader holds its four bytes twice, so the submode goes into both copies.
    raw[18] = raw[22] = submode;
    std::memcpy(raw.data() + 24, data.data(), 2048);
  } else {
    std::memcpy(raw.data() + 16, data.data(), 2048);
  }
  return raw;
}

inline Bytes cookedImage(uint32_t sectors) {
  Bytes image;
  for (uint32_t s = 0; s < sectors; ++s) {
    const Bytes data = userData(s);
    image.insert(image.end(), data.begin(), data.end());
  }
  return image;
}

inline Bytes rawImage(uint32_t sectors, uint8_t mode = 1) {
  Bytes image;
  for (uint32_t s = 0; s < sectors; ++s) {
    const Bytes raw = rawSector(s, mode, userData(s));
    image.insert(image.end(), raw.begin(), raw.end());
  }
  return image;
}

// Stereo 16-bit PCM of a given number of frames with a pattern per sample.
inline Bytes pcmPattern(uint32_t frames, uint32_t seed = 1) {
  Bytes pcm(size_t(frames) * 4);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i * 31 + seed * 101 + (i >> 9));
  return pcm;
}

inline void put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// A declared size other than -1 replaces the body's own (and its pad byte).
inline Bytes chunk(const char* id, const Bytes& body, int64_t declaredSize = -1) {
  Bytes b(id, id + 4);
  put32(b, declaredSize < 0 ? uint32_t(body.size()) : uint32_t(declaredSize));
  b.insert(b.end(), body.begin(), body.end());
  // The pad keeps the next chunk on an even offset and is not counted in the size field: a 3-byte
  // body declares 3 but takes 4.
  if (body.size() % 2 == 1 && declaredSize < 0) b.push_back(0);
  return b;
}

inline Bytes fmtBody(uint32_t tag = 1, uint32_t channels = 2, uint32_t rate = 44100, uint32_t bits = 16) {
  Bytes b;
  put16(b, tag);
  put16(b, channels);
  put32(b, rate);
  put32(b, rate * channels * bits / 8);
  put16(b, channels * bits / 8);
  put16(b, bits);
  return b;
}

inline Bytes riff(const std::vector<Bytes>& chunks) {
  Bytes b{'R', 'I', 'F', 'F'};
  // Starts at 4 for the WAVE tag; the 8 bytes before it are not counted.
  size_t size = 4;
  for (const Bytes& c : chunks) size += c.size();
  put32(b, uint32_t(size));
  b.insert(b.end(), {'W', 'A', 'V', 'E'});
  for (const Bytes& c : chunks) b.insert(b.end(), c.begin(), c.end());
  return b;
}

inline Bytes wav(const Bytes& pcm) {
  return riff({chunk("fmt ", fmtBody()), chunk("data", pcm)});
}

inline bool haveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

}  // namespace disc_fixture

// GTEST_SKIP returns from the function it stands in, so use this in the test body itself; inside a
// helper, the calling test would carry on.
#define DISC_REQUIRE_TOOL(name) \
  if (!disc_fixture::haveTool(name)) GTEST_SKIP() << name << " is not installed (tools/setup.sh installs it)"
