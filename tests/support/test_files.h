#pragma once
// Fixture files for tests and benchmarks: bytes or text written whole, with
// any missing parent folders. A write that fails throws, so a fixture that
// is not there never passes for one that is.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string_view>

namespace zudarodi::test {

inline void writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline void writeFile(const std::filesystem::path& path, std::string_view text) {
  writeFile(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

inline void writeFile(const std::filesystem::path& path, std::initializer_list<uint8_t> bytes) {
  writeFile(path, std::span(bytes.begin(), bytes.size()));
}

}  // namespace zudarodi::test
