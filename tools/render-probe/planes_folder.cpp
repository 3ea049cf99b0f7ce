#include "tools/render-probe/planes_folder.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>

namespace render_probe {

namespace {

bool readFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// A plane of width x height elements of T, exactly; `required` planes must
// exist, optional ones leave `out` empty when the file is absent.
template <class T>
bool readPlane(const std::filesystem::path& dir, const char* name, size_t count, bool required,
               std::vector<T>& out, std::string& error) {
  const std::filesystem::path path = dir / name;
  out.clear();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    if (!required) return true;
    error = "missing plane " + path.string();
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!readFile(path, bytes)) {
    error = "cannot read " + path.string();
    return false;
  }
  if (bytes.size() != count * sizeof(T)) {
    error = path.string() + " holds " + std::to_string(bytes.size()) + " bytes, not " +
            std::to_string(count * sizeof(T));
    return false;
  }
  out.resize(count);
  // Little-endian words are the host's own on the platforms we build for.
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return true;
}

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}

bool readSnapshots(const std::filesystem::path& path, std::vector<VDPPatternSnapshot>& out,
                   std::string& error) {
  std::vector<uint8_t> b;
  if (!readFile(path, b)) {
    error = "cannot read " + path.string();
    return false;
  }
  if (b.size() < 12 || std::memcmp(b.data(), "TVPS", 4) != 0 || le16(&b[4]) != 1 || le16(&b[6]) != 68) {
    error = path.string() + " is not a pattern snapshot file (TVPS, version 1, records of 68 bytes)";
    return false;
  }
  const uint32_t count = le32(&b[8]);
  if (count > 65535 || b.size() != 12 + size_t(count) * 68) {
    error = path.string() + " holds " + std::to_string(b.size()) + " bytes for " + std::to_string(count) +
            " records";
    return false;
  }
  out.resize(count);
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* r = &b[12 + size_t(k) * 68];
    out[k].identity = le16(r);
    out[k].height = r[2];
    std::memcpy(out[k].data, r + 4, 64);
  }
  return true;
}

}  // namespace

uint8_t layerOfRichWord(uint32_t rich) {
  if (rich == 0) return 64;
  if (rich & 0x400u) return 33;
  return uint8_t((rich & 7u) | (((rich >> 8) & 3u) << 3));
}

bool readPlanesFolder(const std::filesystem::path& dir, PlanesFolder& out, std::string& error) {
  std::ifstream json(dir / "sample.json");
  if (!json) {
    error = "missing " + (dir / "sample.json").string();
    return false;
  }
  // Only the framebuffer line is read, in the package's own line format.
  static const std::regex kLine(R"(^  "framebuffer": \{"width": (\d{1,5}), "height": (\d{1,5}), .*)");
  std::string line;
  bool found = false;
  std::smatch m;
  while (std::getline(json, line))
    if (std::regex_match(line, m, kLine)) {
      out.width = std::stoi(m[1]);
      out.height = std::stoi(m[2]);
      found = true;
      break;
    }
  if (!found) {
    error = (dir / "sample.json").string() + " has no \"framebuffer\" line with a width and a height";
    return false;
  }
  // The renderer's planes: at most the VDP's overscan frame, doubled.
  if (out.width < 1 || out.height < 1 || out.width > 4096 || out.height > 4096) {
    error = "frame size " + std::to_string(out.width) + "x" + std::to_string(out.height) +
            " is outside 1 to 4096 each";
    return false;
  }
  const size_t n = size_t(out.width) * size_t(out.height);
  if (!readPlane(dir, "framebuffer.argb", n, true, out.color, error) ||
      !readPlane(dir, "metadata.u32", n, true, out.rich, error) ||
      !readPlane(dir, "layer.u8", n, false, out.layer, error) ||
      !readPlane(dir, "underlay.argb", n, false, out.underColor, error) ||
      !readPlane(dir, "underlay_metadata.u32", n, false, out.underMeta, error) ||
      !readPlane(dir, "transparent_metadata.u32", n, false, out.candidate, error) ||
      !readPlane(dir, "pattern_keys.u32", n, false, out.keys, error))
    return false;
  if (out.layer.empty()) {
    out.layer.resize(n);
    for (size_t i = 0; i < n; ++i) out.layer[i] = layerOfRichWord(out.rich[i]);
  }
  out.snapshots.clear();
  std::error_code ec;
  if (std::filesystem::exists(dir / "pattern_snapshots.bin", ec) &&
      !readSnapshots(dir / "pattern_snapshots.bin", out.snapshots, error))
    return false;
  return true;
}

}  // namespace render_probe
