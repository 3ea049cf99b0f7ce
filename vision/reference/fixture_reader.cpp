/*
 * Loads a prototype fixture folder into 32-bit planes: the JSON gives the size, which fixes the
 * byte count that each plane file must match before its bytes are packed into words. Reading stops
 * at the first failure, with the reason in error and the planes possibly part filled, so they are
 * usable only after true.
 */
#include "vision/reference/fixture_reader.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace {

bool readFile(const std::filesystem::path& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The number after "key": in the fixture's one-line JSON.
bool jsonNumber(const std::string& text, const char* key, int& out) {
  // The quotes keep a longer key that merely contains this one from matching; the first match in
  // the text counts.
  const std::string quoted = std::string("\"") + key + "\"";
  size_t at = text.find(quoted);
  if (at == std::string::npos) return false;
  at = text.find(':', at + quoted.size());
  if (at == std::string::npos) return false;
  char* end = nullptr;
  const long value = std::strtol(text.c_str() + at + 1, &end, 10);
  // strtol clamps a number too large for long, so the range test also rejects overflow before the
  // cast to int, and out stays untouched.
  if (end == text.c_str() + at + 1 || value < 1 || value > 4096) return false;
  out = int(value);
  return true;
}

// Bytes 11 22 33 44 (hex) become 0x44112233 as ColourRgba and 0x44332211 as LittleEndian.
enum class Order { ColourRgba, LittleEndian };

}  // namespace

bool readZozureDidaruPrototypeFixture(const std::filesystem::path& directory,
                                      ZozureDidaruPreparedPlanes& planes, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!readFile(directory / "fixture.json", bytes)) {
    error = "cannot read " + (directory / "fixture.json").string();
    return false;
  }
  const std::string json(bytes.begin(), bytes.end());
  int width = 0, height = 0;
  if (!jsonNumber(json, "width", width) || !jsonNumber(json, "height", height)) {
    error = (directory / "fixture.json").string() + " has no width and height of 1 to 4096";
    return false;
  }
  planes.allocate(width, height);
  const size_t n = size_t(width) * size_t(height);
  const struct {
    const char* name;
    std::vector<uint32_t>* plane;
    Order order;
    bool required;
  } files[] = {
      {"source.rgba", &planes.source, Order::ColourRgba, true},
      {"rich.rgba", &planes.richMetadata, Order::LittleEndian, true},
      {"underlay.rgba", &planes.underlayColor, Order::ColourRgba, false},
      {"underlay.rich.rgba", &planes.underlayMetadata, Order::LittleEndian, false},
      {"transparent.rich.rgba", &planes.transparentCandidateMetadata, Order::LittleEndian, false},
      {"mesh_overlay.rgba", &planes.meshOverlay, Order::LittleEndian, false},
  };
  for (const auto& f : files) {
    const std::filesystem::path path = directory / f.name;
    std::error_code ec;
    if (!f.required && !std::filesystem::exists(path, ec)) {
      // An empty vector marks an absent optional plane; a file that exists but has the wrong size
      // still fails below.
      f.plane->clear();
      continue;
    }
    // The exact size keeps the loop below inside bytes: 320 x 224 needs 286,720.
    if (!readFile(path, bytes) || bytes.size() != n * 4) {
      error = path.string() + " is missing or not " + std::to_string(n * 4) + " bytes";
      return false;
    }
    f.plane->resize(n);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* b = &bytes[i * 4];
      (*f.plane)[i] = f.order == Order::ColourRgba
                          ? uint32_t(b[3]) << 24 | uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2]
                          : uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
    }
  }
  return true;
}
