#include "tools/render-probe/planes_folder.h"

#include <cstring>
#include <string_view>

#include "config/user_file.h"

namespace render_probe {

namespace {

// A regular file of at most `maxBytes`, whole; FIFOs and devices are
// refused without blocking, and a larger file before a byte is read.
template <class Bytes>
bool readFile(const std::filesystem::path& path, uint64_t maxBytes, Bytes& bytes, std::string& error) {
  const UserFile::ReadStatus status = UserFile::readRegularFile(path, maxBytes, bytes);
  if (status == UserFile::ReadStatus::Ok) return true;
  error = path.string() + " is " + UserFile::readFailureReason(path, status, maxBytes);
  return false;
}

// sample.json is a few lines; its notes are free text, so leave them room.
constexpr uint64_t kSampleJsonMaxBytes = 16u << 20;
constexpr uint32_t kMaxSnapshots = 65535;
constexpr size_t kSnapshotRecordBytes = 68;

// 1 to 5 decimal digits at the front of `text`, taken off it.
bool takeDimension(std::string_view& text, int& value) {
  size_t n = 0;
  value = 0;
  while (n < text.size() && n < 5 && text[n] >= '0' && text[n] <= '9') value = value * 10 + (text[n++] - '0');
  if (n == 0 || (n < text.size() && text[n] >= '0' && text[n] <= '9')) return false;
  text.remove_prefix(n);
  return true;
}

bool takePrefix(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// The package's framebuffer line:
//   "  \"framebuffer\": {\"width\": W, \"height\": H, " and the rest of the line.
bool parseFramebufferLine(std::string_view line, int& width, int& height) {
  return takePrefix(line, "  \"framebuffer\": {\"width\": ") && takeDimension(line, width) &&
         takePrefix(line, ", \"height\": ") && takeDimension(line, height) && takePrefix(line, ", ");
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
  // One byte over the plane's size is enough to tell a longer file.
  if (!readFile(path, uint64_t(count * sizeof(T)) + 1, bytes, error)) return false;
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
  if (!readFile(path, 12 + uint64_t(kMaxSnapshots) * kSnapshotRecordBytes, b, error)) return false;
  if (b.size() < 12 || std::memcmp(b.data(), "TVPS", 4) != 0 || le16(&b[4]) != 1 || le16(&b[6]) != 68) {
    error = path.string() + " is not a pattern snapshot file (TVPS, version 1, records of 68 bytes)";
    return false;
  }
  const uint32_t count = le32(&b[8]);
  if (count > kMaxSnapshots || b.size() != 12 + size_t(count) * kSnapshotRecordBytes) {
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
  const std::filesystem::path samplePath = dir / "sample.json";
  std::error_code ec;
  if (!std::filesystem::exists(samplePath, ec)) {
    error = "missing " + samplePath.string();
    return false;
  }
  std::string text;
  if (!readFile(samplePath, kSampleJsonMaxBytes, text, error)) return false;
  // Only the framebuffer line is read, in the package's own line format.
  bool found = false;
  for (std::string_view rest = text; !rest.empty() && !found;) {
    const size_t end = rest.find('\n');
    found = parseFramebufferLine(rest.substr(0, end), out.width, out.height);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  if (!found) {
    error = samplePath.string() + " has no \"framebuffer\" line with a width and a height";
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
  if (std::filesystem::exists(dir / "pattern_snapshots.bin", ec) &&
      !readSnapshots(dir / "pattern_snapshots.bin", out.snapshots, error))
    return false;
  return true;
}

}  // namespace render_probe
