#pragma once
// Pictures the programs under test write as binary PPM (P6, 8 bits a
// channel), read back whole for comparison.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zudarodi::test {

struct PpmPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // three bytes a pixel, top row first
};

// False for a missing, short or other-kind file.
inline bool readPpm(const std::filesystem::path& path, PpmPicture& out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  if (!(in >> magic >> out.width >> out.height >> maxValue) || magic != "P6" || maxValue != 255) return false;
  in.get();
  out.rgb.resize(size_t(out.width) * size_t(out.height) * 3);
  in.read(reinterpret_cast<char*>(out.rgb.data()), std::streamsize(out.rgb.size()));
  return bool(in);
}

}  // namespace zudarodi::test
