/*
 * Packs one captured frame into a new folder for outside tools. zozureDidaruWriteSamplePackage
 * first runs validate, which leaves the disk untouched, then claims a folder, writes the planes,
 * snapshots and pictures, and ends with the JSON description. Word planes are turned into
 * little-endian bytes before they reach writeBytes, which opens every file of the package and is
 * the one place where a write failure is detected. The list of file entries grows beside the
 * writes and becomes the "files" object of the JSON. Two replaceable global functions supply the
 * time in the folder name and the path that is really opened.
 */
#include "vision/zozure_didaru_sample.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace ZozureDidaruSample {

// An empty function means the system clock; sampleFolderStem tests this on each call, so a
// replacement takes effect for the next package.
std::function<std::chrono::system_clock::time_point()> clockForTesting;
// While this is empty, routed returns its argument and files open at the path the package means.
std::function<fs::path(const fs::path&)> fileRouteForTesting;

namespace {

// Only the path handed to the stream is replaced. Folder creation and the paths returned to the
// caller keep the wanted location, so a test can make one file fail while the folder itself is
// real.
fs::path routed(const fs::path& path) {
  return fileRouteForTesting ? fileRouteForTesting(path) : path;
}

}  // namespace

// Both error messages name the routed path, the one the stream really tried.
void writeBytes(const fs::path& wanted, const void* data, size_t size) {
  const fs::path path = routed(wanted);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) throw std::runtime_error("Could not open " + path.string() + " for writing");
  // With a size of 0 the write is skipped, so data may be null then; the open above has already
  // created or emptied the file.
  if (size) out.write(static_cast<const char*>(data), std::streamsize(size));
  // A full disc often shows only when the buffer goes out.
  out.flush();
  out.close();
  // The fail state is sticky, so this single test catches an error from the write, the flush or
  // the close.
  if (out.fail()) throw std::runtime_error("Could not write " + path.string());
}

// Shifting fixes the byte order whatever the host's is: 0x11223344 is appended as 44 33 22 11.
void appendLe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void appendLe16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(uint8_t(value));
  out.push_back(uint8_t(value >> 8));
}

// Walks the text byte by byte, so multi-byte characters pass through unchanged, one byte at a
// time.
std::string jsonEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // The unsigned value matters where char is signed: a byte such as 0xC3 would otherwise be
    // negative, pass the test for values below 32 and be escaped.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 32) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\u%04x", unsigned(c));
          out += hex;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

// Lowers ASCII letters, keeps digits, "-" and ".", and folds each run of other bytes into one "_".
// "Game One (EU)" gives "game_one_eu" and "(Demo) 1" gives "_demo_1". Text with nothing to keep,
// such as "!!!", gives "unknown_game", and so do "." and "..", which as path parts would mean the
// current or the parent folder.
std::string gameFolderName(const std::string& romId, const std::string& gameLabel) {
  const std::string& source = romId.empty() ? gameLabel : romId;
  std::string slug;
  bool gap = false;
  for (const char ch : source) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!keep) {
      gap = true;
      continue;
    }
    if (gap) slug += '_';
    gap = false;
    slug += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c);
  }
  // A run at the start leaves its "_"; one at the end leaves none (the
  // pending gap is never written).
  if (slug.empty() || slug == "." || slug == "..") return "unknown_game";
  return slug;
}

// The returned name goes into both the folder name and the JSON, so it has to stay usable as part
// of a path.
const char* problemTypeName(uint32_t type) {
  static const char* const kNames[8] = {"checkerboard",    "lattice",           "staggered_dots",
                                        "line_bands",      "broad_color_bands", "foam_edge_bands",
                                        "wrong_smoothing", "destroyed_artwork"};
  return type < 8 ? kNames[type] : "other";
}

const char* scopeName(uint32_t scope) {
  switch (scope) {
    case 1: return "complete_background_in_region";
    case 2: return "plane_b_in_region";
    case 3: return "plane_a_window_in_region";
    case 4: return "full_frame_with_region";
    default: return "selected_rectangle";
  }
}

}  // namespace ZozureDidaruSample

namespace {

using namespace ZozureDidaruSample;

void refuse(const char* message) {
  throw std::invalid_argument(message);
}

// The order of the checks matters: pointers and positive sizes come first, because the later
// subtraction, the pixel count and the key scan rely on them. Each failure throws at once.
void validate(const ZozureDidaruSampleRequest& r) {
  if (!r.framebuffer) refuse("ZozureDidaru sample request requires a framebuffer");
  if (!r.richMetadata) refuse("ZozureDidaru sample request requires rich metadata");
  if (r.width < 1 || r.height < 1)
    refuse("ZozureDidaru sample request requires positive framebuffer dimensions");
  if (r.x < 0 || r.y < 0 || r.w < 1 || r.h < 1)
    refuse("ZozureDidaru sample request requires a positive selected region");
  // Subtracting on the right side avoids the overflow that x + w could have. With a width of 320
  // and w = 64 the largest accepted x is 256.
  if (r.x > r.width - r.w || r.y > r.height - r.h)
    refuse("ZozureDidaru sample selected region is outside the framebuffer");
  // Either half of a capture demands the whole: once keys or snapshots are present, the capture
  // must be complete and the keys must be there. With neither, the request may claim neither
  // completeness nor overflow. So after validate a complete capture implies non-null keys, which
  // the writer relies on.
  const bool keysOrSnapshots = r.patternKeys || !r.patternSnapshots.empty();
  if (!keysOrSnapshots) {
    if (r.snapshotCaptureComplete) refuse("ZozureDidaru sample snapshot capture requires frame keys");
    if (r.snapshotOverflow != 0) refuse("ZozureDidaru sample snapshot capture is partial");
    return;
  }
  if (!r.snapshotCaptureComplete) refuse("ZozureDidaru sample snapshot capture is partial");
  if (!r.patternKeys) refuse("ZozureDidaru sample snapshot capture requires frame keys");
  for (size_t i = 0; i < r.patternSnapshots.size(); ++i) {
    const VDPPatternSnapshot& s = r.patternSnapshots[i];
    // Record i carries ID i + 1, so a key half of n leads straight to record n - 1, and 0 is left
    // to mean no record.
    if (s.identity != i + 1) refuse("ZozureDidaru sample snapshot IDs must be contiguous from one");
    if (s.height != 8 && s.height != 16) refuse("ZozureDidaru sample snapshot height must be 8 or 16");
    // A pattern 8 lines high fills only the first 32 of the 64 bytes; the rest must be zero so
    // that equal patterns give equal records.
    if (s.height == 8) {
      for (int b = 32; b < 64; ++b)
        if (s.data[b] != 0) refuse("ZozureDidaru sample 8x8 snapshot padding must be zero");
    }
  }
  const size_t count = r.patternSnapshots.size();
  const size_t pixels = size_t(r.width) * size_t(r.height);
  for (size_t i = 0; i < pixels; ++i) {
    const uint32_t key = r.patternKeys[i];
    // Both 16-bit halves are checked. With 3 snapshots 0x00020003 passes and 0x00040001 is
    // refused; with no snapshots only a key of 0 passes.
    if ((key & 0xFFFFu) > count || (key >> 16) > count)
      refuse("ZozureDidaru sample pattern key has no snapshot record");
  }
}

std::vector<uint8_t> wordsLe(const uint32_t* words, size_t count) {
  std::vector<uint8_t> out;
  out.reserve(count * 4);
  for (size_t i = 0; i < count; ++i) appendLe32(out, words[i]);
  return out;
}

void writeWords(const fs::path& path, const uint32_t* words, size_t count) {
  const std::vector<uint8_t> bytes = wordsLe(words, count);
  writeBytes(path, bytes.data(), bytes.size());
}

// A binary PPM header ends with exactly one newline after the maximum value, and the RGB bytes
// follow directly: "P6", "320 224", "255", then pixels.
std::vector<uint8_t> ppmHeader(int width, int height) {
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  return std::vector<uint8_t>(header.begin(), header.end());
}

// Emits red, green, blue as PPM wants them and drops the top byte, the alpha.
void appendRgb(std::vector<uint8_t>& out, uint32_t argb) {
  out.push_back(uint8_t(argb >> 16));
  out.push_back(uint8_t(argb >> 8));
  out.push_back(uint8_t(argb));
}

constexpr uint32_t kOutlineRgb = 0xFFC63Cu;  // (255, 198, 60)

// Turns a metadata word into the mask picture's colour. Bit 10 is tested before the two source
// bits: 0x402 gives the 32X purple, although its low bits alone would select the blue of source 2.
// Source 0 shows the same black as an empty word.
uint32_t maskColour(uint32_t word) {
  if (word == 0) return 0;
  if (word & (1u << 10)) return 0xD250FFu;  // a 32X pixel
  static const uint32_t kSources[4] = {0x000000u, 0x1EDC50u, 0x3C78FFu, 0xFF3C3Cu};
  return kSources[word & 3u];
}

// Joins local date and time, milliseconds and the problem type, so that folders sort by time
// within a game.
std::string sampleFolderStem(uint32_t problemType) {
  const auto now = clockForTesting ? clockForTesting() : std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  char millis[8];
  // The remainder is negative for a clock set before the epoch: 250 ms before it gives -250, which
  // is written as 750.
  std::snprintf(millis, sizeof millis, "%03d", int(ms < 0 ? ms + 1000 : ms));
  return std::string(stamp) + "-" + millis + "_" + problemTypeName(problemType);
}

// Claims a fresh folder: the plain name, else the name with _1, _2, ...
fs::path makeSampleFolder(const fs::path& gameFolder, const std::string& stem) {
  // Makes missing parents too and accepts a folder that already exists, since samples of one game
  // share it.
  fs::create_directories(gameFolder);
  for (int counter = 0;; ++counter) {
    const fs::path candidate = gameFolder / (counter ? stem + "_" + std::to_string(counter) : stem);
    if (fs::exists(candidate)) continue;
    // create_directory returns false when the directory appeared after the exists test. The loop
    // then tries the next suffix, so two writers cannot both claim one folder.
    if (fs::create_directory(candidate)) return candidate;
  }
}

// Holds bare pointers and is written into the JSON without escaping, so both members must be
// string literals free of quotes and backslashes.
struct FileEntry {
  const char* role;
  const char* name;
};

// Builds the text by hand in a fixed key order. The str helper ends each line with a comma, so the
// last key, "notes", is written separately without one.
std::string sampleJson(const ZozureDidaruSampleRequest& r, const std::vector<FileEntry>& files) {
  std::string j = "{\n";
  auto str = [&](const char* key, const std::string& value) {
    j += std::string("  \"") + key + "\": \"" + jsonEscape(value) + "\",\n";
  };
  auto num = [](long long v) { return std::to_string(v); };
  str("format", "zudarodi.zozuredidaru_sample.v1");
  str("gameLabel", r.gameLabel);
  str("romId", r.romId);
  str("problemType", problemTypeName(r.problemType));
  str("role", r.role == 1 ? "guard" : "target");
  str("scope", scopeName(r.scope));
  j += "  \"framebuffer\": {\"width\": " + num(r.width) + ", \"height\": " + num(r.height) +
       ", \"pixelFormat\": \"argb8888\"},\n";
  j += "  \"frameCount\": " + num(r.frameCount) + ",\n";
  j += "  \"region\": {\"x\": " + num(r.x) + ", \"y\": " + num(r.y) + ", \"w\": " + num(r.w) +
       ", \"h\": " + num(r.h) + "},\n";
  j += "  \"files\": {";
  // The separator goes before each entry but the first, and the entries keep the order in which
  // they were listed.
  for (size_t i = 0; i < files.size(); ++i) {
    if (i) j += ", ";
    j += std::string("\"") + files[i].role + "\": \"" + files[i].name + "\"";
  }
  j += "},\n";
  j += std::string("  \"snapshotCapture\":{\"complete\":") + (r.snapshotCaptureComplete ? "true" : "false") +
       ",\"overflowCount\":" + num(r.snapshotOverflow) + "},\n";
  j += "  \"notes\": \"" + jsonEscape(r.notes) + "\"\n";
  j += "}\n";
  return j;
}

}  // namespace

// Optional planes are listed right where they are written, so the JSON names only files that the
// package has. Any throw on the way leaves sample.json unwritten.
ZozureDidaruSamplePaths zozureDidaruWriteSamplePackage(const ZozureDidaruSampleRequest& r) {
  validate(r);
  const fs::path folder = makeSampleFolder(fs::path(r.outputRoot) / gameFolderName(r.romId, r.gameLabel),
                                           sampleFolderStem(r.problemType));
  const size_t W = size_t(r.width), H = size_t(r.height), pixels = W * H;
  // These six belong to every package; the rest is appended below as the request supplies it.
  std::vector<FileEntry> files = {{"framebuffer", "framebuffer.argb"},
                                  {"metadata", "metadata.u32"},
                                  {"preview", "preview.ppm"},
                                  {"fullPreview", "full_preview.ppm"},
                                  {"regionOverlay", "region_overlay.ppm"},
                                  {"mask", "mask.ppm"}};

  // validate has made sure that a complete capture has its keys. The two entries for these files
  // are added further down, so they follow the optional planes in the JSON.
  if (r.snapshotCaptureComplete) {
    writeWords(folder / "pattern_keys.u32", r.patternKeys, pixels);
    std::vector<uint8_t> bin = {'T', 'V', 'P', 'S'};
    appendLe16(bin, 1);
    // 68 is the size of one record below: 2 bytes of ID, 1 of height, 1 of padding and 64 of data.
    // The header takes 12 bytes, so three snapshots make a file of 12 + 3 x 68 = 216 bytes.
    appendLe16(bin, 68);
    appendLe32(bin, uint32_t(r.patternSnapshots.size()));
    for (const VDPPatternSnapshot& s : r.patternSnapshots) {
      appendLe16(bin, s.identity);
      bin.push_back(s.height);
      bin.push_back(0);
      bin.insert(bin.end(), s.data, s.data + 64);
    }
    writeBytes(folder / "pattern_snapshots.bin", bin.data(), bin.size());
  }
  writeWords(folder / "framebuffer.argb", r.framebuffer, pixels);
  writeWords(folder / "metadata.u32", r.richMetadata, pixels);
  if (r.underlayMetadata) {
    writeWords(folder / "underlay_metadata.u32", r.underlayMetadata, pixels);
    files.push_back({"underlayMetadata", "underlay_metadata.u32"});
  }
  if (r.underlay) {
    writeWords(folder / "underlay.argb", r.underlay, pixels);
    files.push_back({"underlay", "underlay.argb"});
  }
  if (r.exactProvenance) {
    writeWords(folder / "exact_provenance.u32", r.exactProvenance, pixels);
    files.push_back({"exactProvenance", "exact_provenance.u32"});
  }
  if (r.pixelBrightness) {
    writeBytes(folder / "pixel_brightness.u8", r.pixelBrightness, pixels);
    files.push_back({"pixelBrightness", "pixel_brightness.u8"});
  }
  // The flag decides, not the contents: eight zero bytes are still a valid table and are written
  // when it is set.
  if (r.cramCyclingPresent) {
    writeBytes(folder / "cram_cycling.u8", r.cramCycling.data(), 8);
    files.push_back({"cramCycling", "cram_cycling.u8"});
  }
  if (r.cyclingBandCarryPresent) {
    writeBytes(folder / "cyc_band_carry.u8", r.cyclingBandCarry.data(), 8);
    files.push_back({"cyclingBandCarry", "cyc_band_carry.u8"});
  }
  // A mask of another size is left out without an error, and so is an empty one, since a valid
  // frame has at least one pixel.
  if (r.compositeMask.size() == pixels) {
    writeBytes(folder / "composite_mask.u8", r.compositeMask.data(), pixels);
    files.push_back({"compositeMask", "composite_mask.u8"});
  }

  const size_t X = size_t(r.x), Y = size_t(r.y), RW = size_t(r.w), RH = size_t(r.h);
  std::vector<uint8_t> preview = ppmHeader(r.w, r.h);
  // The region lies inside the frame by validate, so y * W + x stays in range.
  for (size_t y = Y; y < Y + RH; ++y)
    for (size_t x = X; x < X + RW; ++x) appendRgb(preview, r.framebuffer[y * W + x]);
  writeBytes(folder / "preview.ppm", preview.data(), preview.size());

  std::vector<uint8_t> full = ppmHeader(r.width, r.height);
  for (size_t i = 0; i < pixels; ++i) appendRgb(full, r.framebuffer[i]);
  writeBytes(folder / "full_preview.ppm", full.data(), full.size());

  std::vector<uint8_t> overlay = ppmHeader(r.width, r.height);
  for (size_t y = 0; y < H; ++y) {
    for (size_t x = 0; x < W; ++x) {
      const bool inside = x >= X && x < X + RW && y >= Y && y < Y + RH;
      // The outline is one pixel wide and lies within the region: x = 10 with w = 4 marks columns
      // 10 and 13. A region one or two pixels wide or high is covered completely.
      const bool edge = inside && (x == X || x == X + RW - 1 || y == Y || y == Y + RH - 1);
      appendRgb(overlay, edge ? kOutlineRgb : r.framebuffer[y * W + x]);
    }
  }
  writeBytes(folder / "region_overlay.ppm", overlay.data(), overlay.size());

  // The mask covers the region only and has the preview's size, so the two can be compared pixel
  // by pixel.
  std::vector<uint8_t> mask = ppmHeader(r.w, r.h);
  for (size_t y = Y; y < Y + RH; ++y)
    for (size_t x = X; x < X + RW; ++x) appendRgb(mask, maskColour(r.richMetadata[y * W + x]));
  writeBytes(folder / "mask.ppm", mask.data(), mask.size());

  if (r.snapshotCaptureComplete) {
    files.push_back({"patternKeys", "pattern_keys.u32"});
    files.push_back({"patternSnapshots", "pattern_snapshots.bin"});
  }
  if (!r.saveState.empty()) {
    writeBytes(folder / "state.ss", r.saveState.data(), r.saveState.size());
    files.push_back({"saveState", "state.ss"});
  }
  // Written after everything it lists, so a folder without sample.json is a package that did not
  // finish.
  const std::string json = sampleJson(r, files);
  writeBytes(folder / "sample.json", json.data(), json.size());
  return {folder.string(), (folder / "sample.json").string(), (folder / "preview.ppm").string()};
}
