/*
 * Writes one frame's planes as headerless byte files into a folder, with a small JSON file that
 * gives their size. Colour planes, metadata words and the one-byte-per-pixel mask each have their
 * own byte layout. A single buffer is refilled for each plane in turn. The first failed write ends
 * the run, so this call writes the JSON only after every plane it had to write.
 */
#include "vision/zozure_didaru_fixture.h"

#include <cstdio>
#include <fstream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Binary, truncating: a plane replaces an older file of its name. Success
// only once the bytes are flushed and the file closed without error: bytes
// still buffered would otherwise be lost on a full disk after reporting
// success.
bool writeBytes(const std::filesystem::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(static_cast<const char*>(data), std::streamsize(size));
  out.flush();
  out.close();
  return !out.fail() && !out.bad();
}

// The word 0x11223344 becomes bytes 22 33 44 11 as ColourRgba and 44 33 22 11 as LittleEndian; the
// top byte comes last in both.
enum class Order { ColourRgba, LittleEndian };

bool writePlane(const std::filesystem::path& path, const uint32_t* words, size_t n, Order order,
                std::vector<uint8_t>& bytes) {
  bytes.resize(n * 4);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t w = words[i];
    uint8_t* b = &bytes[i * 4];
    if (order == Order::ColourRgba) {
      b[0] = uint8_t(w >> 16);
      b[1] = uint8_t(w >> 8);
      b[2] = uint8_t(w);
    } else {
      b[0] = uint8_t(w);
      b[1] = uint8_t(w >> 8);
      b[2] = uint8_t(w >> 16);
    }
    b[3] = uint8_t(w >> 24);
  }
  return writeBytes(path, bytes.data(), bytes.size());
}

}  // namespace

bool writeZozureDidaruPrototypeFixture(const std::filesystem::path& directory,
                                       const ZozureDidaruPrototypeFixtureFrame& frame) {
  if (frame.width < 1 || frame.height < 1 || !frame.source || !frame.richMetadata) return false;
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  // create_directories also returns false for a folder that already exists, so the error code
  // decides, not the return value.
  if (ec || !std::filesystem::is_directory(directory, ec)) return false;
  try {
    const size_t n = size_t(frame.width) * size_t(frame.height);
    std::vector<uint8_t> bytes;
    if (!writePlane(directory / "source.rgba", frame.source, n, Order::ColourRgba, bytes)) return false;
    if (!writePlane(directory / "rich.rgba", frame.richMetadata, n, Order::LittleEndian, bytes)) return false;
    bytes.resize(n);
    // Bit 28 is bit 4 of the compact metadata byte; the mask holds 0 or 1, not 0 or 255.
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t((frame.source[i] >> 28) & 1u);
    if (!writeBytes(directory / "artwork.mask", bytes.data(), n)) return false;
    const struct {
      const char* name;
      const uint32_t* words;
      Order order;
    } optional[] = {
        {"underlay.rgba", frame.underlayColor, Order::ColourRgba},
        {"underlay.rich.rgba", frame.underlayMetadata, Order::LittleEndian},
        {"transparent.rich.rgba", frame.transparentCandidateMetadata, Order::LittleEndian},
        {"mesh_overlay.rgba", frame.meshOverlay, Order::LittleEndian},
    };
    // A null plane is skipped without counting as a failure.
    for (const auto& plane : optional)
      if (plane.words && !writePlane(directory / plane.name, plane.words, n, plane.order, bytes))
        return false;
    // Two positive sizes of up to ten digits make at most 44 characters, so the text is never cut
    // short.
    char json[64];
    const int length =
        std::snprintf(json, sizeof json, "{\"width\": %d, \"height\": %d}\n", frame.width, frame.height);
    return writeBytes(directory / "fixture.json", json, size_t(length));
  } catch (const std::bad_alloc&) {
    // A frame too large to convert is a failed write, reported by the result.
    return false;
  }
}
