/*
 * Stores the VDP's full output as a section: a kind byte, a length and a payload made of a head
 * and whole planes. Writing goes from section to payload to line records, and reading takes the
 * same path back. The reader builds a new VDPFullOutput and hands it over only when the payload
 * passed its checks and was used up to the last byte. Field order is fixed by position alone, so
 * the paired write and read functions have to change together, along with the byte-count
 * constants.
 */
#include "state/state_picture.h"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "state/state_bytes.h"
#include "state/state_stream.h"

namespace state_picture {

using zudarodi::state_bytes::readLE;
using zudarodi::state_bytes::writeLE;

namespace {

// Writes the plane at whatever size it has; planesSized must have passed first.
template <class T>
void writePlane(std::ostream& os, const std::vector<T>& plane) {
  os.write(reinterpret_cast<const char*>(plane.data()),
           static_cast<std::streamsize>(plane.size() * sizeof(T)));
}
template <class T>
bool readPlane(std::istream& is, std::vector<T>& plane) {
  // The size comes from the constant and not from the stream, so a read plane always has kPixels
  // entries.
  plane.assign(VDPFullOutput::kPixels, T{});
  const auto n = static_cast<std::streamsize>(plane.size() * sizeof(T));
  is.read(reinterpret_cast<char*>(plane.data()), n);
  return is.gcount() == n && !is.fail();
}

}  // namespace

std::ostream& writeFullOutputLine(std::ostream& os, const VDPFullOutput::Line& l) {
  // Ten 32-bit values, nine bytes and 256 border bytes make the 305 of kFullOutputLineBytes.
  // readFullOutputLine picks them up by index in this order.
  for (int32_t v : {l.line, l.vCounter, l.row, l.activeWidth, l.pairsEmitted, l.firstPairMclk, l.mclkPerPair,
                    l.firstRow, l.rowCount, l.rowsPerLine})
    writeLE<int32_t>(os, v);
  for (uint8_t b : {l.inVBlank, l.blankingLine, l.borderCaptured, l.borderUsable, l.borderBaseCell,
                    l.borderPalette[0], l.borderPalette[1], l.borderHOffset[0], l.borderHOffset[1]})
    writeLE<uint8_t>(os, b);
  os.write(reinterpret_cast<const char*>(l.borderRows), sizeof l.borderRows);
  return os;
}

// Reads everything into locals and checks it before the first assignment, so a refused record
// leaves `l` untouched.
bool readFullOutputLine(std::istream& is, VDPFullOutput::Line& l) {
  int32_t f[10];
  for (int32_t& v : f)
    if (!readLE(is, v)) return false;
  uint8_t b[9];
  for (uint8_t& v : b)
    if (!readLE(is, v)) return false;
  uint8_t rows[256];
  is.read(reinterpret_cast<char*>(rows), sizeof rows);
  if (is.gcount() != static_cast<std::streamsize>(sizeof rows)) return false;
  // The width decides the timing values: 320 pixels need a first pair at 876, a step of 16 and at
  // most 174 pairs; 256 pixels need 880, 20 and 142.
  const bool h40 = f[3] == 320;
  // The last condition keeps the line's rows inside 664. Row 663 with first row 0 and a count of 1
  // gives 664 and passes; a count of 2 gives 665 and fails. Row -1 skips that test.
  if (f[0] < -1 || f[0] > 511 || f[1] < 0 || f[1] > 511 || f[2] < -1 || f[2] > 663 ||
      (f[3] != 256 && f[3] != 320) || f[4] < 0 || f[4] > (h40 ? 174 : 142) || f[5] != (h40 ? 876 : 880) ||
      f[6] != (h40 ? 16 : 20) || (f[7] != 0 && f[7] != 1) || (f[8] != 1 && f[8] != 2) ||
      (f[9] != 1 && f[9] != 2) || (f[2] >= 0 && f[2] + f[7] + f[8] > 664))
    return false;
  // These four become flags below, where a 2 would silently turn into true, so anything but 0 or 1
  // is refused while still a byte.
  for (int i = 0; i < 4; ++i)
    if (b[i] > 1) return false;
  if (b[4] > 63 || b[5] > 3 || b[6] > 3 || b[7] > 15 || b[8] > 15) return false;
  l.line = f[0], l.vCounter = f[1], l.row = f[2], l.activeWidth = f[3], l.pairsEmitted = f[4];
  l.firstPairMclk = f[5], l.mclkPerPair = f[6], l.firstRow = f[7], l.rowCount = f[8], l.rowsPerLine = f[9];
  l.inVBlank = b[0], l.blankingLine = b[1], l.borderCaptured = b[2], l.borderUsable = b[3],
  l.borderBaseCell = b[4];
  l.borderPalette[0] = b[5], l.borderPalette[1] = b[6], l.borderHOffset[0] = b[7], l.borderHOffset[1] = b[8];
  std::copy(std::begin(rows), std::end(rows), l.borderRows);
  return true;
}

namespace {

// patternKeys is left out because the writer puts zeros in its place and does not read it.
bool planesSized(const VDPFullOutput& out) {
  const size_t n = VDPFullOutput::kPixels;
  return out.color.size() == n && out.layer.size() == n && out.metadata.size() == n &&
         out.underlay.size() == n && out.underlayMetadata.size() == n &&
         out.transparentMetadata.size() == n && out.exactProvenance.size() == n &&
         out.pixelBrightness.size() == n;
}

// 623 bytes: two line records of 305, three 32-bit values and one byte.
void writeFullOutputHead(std::ostream& os, const VDPFullOutput& out) {
  writeFullOutputLine(os, out.lines[0]);
  writeFullOutputLine(os, out.lines[1]);
  writeLE<uint32_t>(os, static_cast<uint32_t>(out.topOffset));
  writeLE<uint32_t>(os, static_cast<uint32_t>(out.rowCount));
  writeLE<uint32_t>(os, static_cast<uint32_t>(out.rowsPerLine));
  writeLE<uint8_t>(os, out.h40);
}

}  // namespace

bool writeFullOutputPayload(std::ostream& os, const VDPFullOutput& out) {
  if (!planesSized(out)) return false;
  writeFullOutputHead(os, out);
  writePlane(os, out.color);
  writePlane(os, out.layer);
  writePlane(os, out.metadata);
  writePlane(os, out.underlay);
  writePlane(os, out.underlayMetadata);
  writePlane(os, out.transparentMetadata);
  // Pattern keys are never saved: their place holds zeros.
  static const uint32_t zeros[4096] = {};
  // Writes one plane's worth of zeros in blocks of up to 4,096 values, the last one cut to what is
  // left.
  for (size_t left = VDPFullOutput::kPixels; left > 0;) {
    const size_t n = std::min(left, std::size(zeros));
    os.write(reinterpret_cast<const char*>(zeros), static_cast<std::streamsize>(n * sizeof zeros[0]));
    left -= n;
  }
  writePlane(os, out.exactProvenance);
  writePlane(os, out.pixelBrightness);
  return static_cast<bool>(os);
}

std::unique_ptr<VDPFullOutput> readFullOutputPayload(std::istream& is, bool colourAndLayer) {
  auto out = std::make_unique<VDPFullOutput>(false, 0, 224, true);
  uint32_t top = 0, rows = 0, perLine = 0;
  uint8_t h40 = 0;
  if (!readFullOutputLine(is, out->lines[0]) || !readFullOutputLine(is, out->lines[1]) || !readLE(is, top) ||
      !readLE(is, rows) || !readLE(is, perLine) || !readLE(is, h40))
    return nullptr;
  if (top > 38 || rows > 588 || (perLine != 1 && perLine != 2) || h40 > 1) return nullptr;
  // Only two heights are accepted, each with two offsets of its own. With two rows per line, 588
  // rows need an offset of 30 or 38, and 486 rows need 3 or 11.
  if (rows == perLine * 294) {
    if (top != 30 && top != 38) return nullptr;
  } else if (rows == perLine * 243) {
    if (top != 3 && top != 11) return nullptr;
  } else {
    return nullptr;
  }
  out->topOffset = static_cast<int32_t>(top);
  out->rowCount = static_cast<int32_t>(rows);
  out->rowsPerLine = static_cast<int32_t>(perLine);
  out->h40 = h40;
  // The planes that the short form lacks still get their full size, because planesSized would
  // refuse the object on a later save. The underlay becomes a copy of the colour and the rest
  // zero.
  if (colourAndLayer) {
    if (!readPlane(is, out->color) || !readPlane(is, out->layer)) return nullptr;
    out->underlay = out->color;
    for (auto* plane : {&out->metadata, &out->underlayMetadata, &out->transparentMetadata, &out->patternKeys,
                        &out->exactProvenance})
      plane->assign(VDPFullOutput::kPixels, 0u);
    out->pixelBrightness.assign(VDPFullOutput::kPixels, uint8_t{0});
    return out;
  }
  if (!readPlane(is, out->color) || !readPlane(is, out->layer) || !readPlane(is, out->metadata) ||
      !readPlane(is, out->underlay) || !readPlane(is, out->underlayMetadata) ||
      !readPlane(is, out->transparentMetadata) || !readPlane(is, out->patternKeys) ||
      !readPlane(is, out->exactProvenance) || !readPlane(is, out->pixelBrightness))
    return nullptr;
  // The keys had to be read to reach the planes behind them, but their content is dropped,
  // whatever the stream held.
  std::fill(out->patternKeys.begin(), out->patternKeys.end(), 0u);
  return out;
}

bool writeFullOutputSection(std::ostream& os, const VDPFullOutput* out, bool raw, bool metadataPlanes) {
  if (!out) {
    writeLE<uint8_t>(os, 0);
    return static_cast<bool>(os);
  }
  if (raw) {
    // Straight into the stream: rewind takes one of these every frame.
    if (!planesSized(*out)) return false;
    if (!metadataPlanes) {
      writeLE<uint8_t>(os, 3);
      writeLE<uint32_t>(os, kFullOutputColourLayerBytes);
      writeFullOutputHead(os, *out);
      writePlane(os, out->color);
      writePlane(os, out->layer);
      return static_cast<bool>(os);
    }
    writeLE<uint8_t>(os, 2);
    writeLE<uint32_t>(os, kFullOutputPayloadBytes);
    return writeFullOutputPayload(os, *out);
  }
  return zudarodi::state_bytes::writeGuarded(os, [&] {
    // The payload is built and compressed in memory first, since the packed length goes in front
    // of the data. Kind and length are written only after both steps succeeded.
    std::ostringstream payload;
    if (!writeFullOutputPayload(payload, *out)) return false;
    std::string bytes = payload.str();
    if (bytes.size() != kFullOutputPayloadBytes) return false;
    const std::vector<uint8_t> packed =
        state_io::compressStateHistory(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    writeLE<uint8_t>(os, 1);
    writeLE<uint32_t>(os, static_cast<uint32_t>(packed.size()));
    os.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    return true;
  });
}

bool readFullOutputSection(std::istream& is, bool fileFormat, std::unique_ptr<VDPFullOutput>& out) {
  out.reset();
  uint8_t kind = 0;
  uint32_t length = 0;
  // A file may hold kinds 0 and 1 only; the raw kinds 2 and 3 are refused there.
  if (!readLE(is, kind) || kind > (fileFormat ? 1 : 3)) return false;
  if (kind == 0) return true;
  if (!readLE(is, length) || length == 0) return false;
  if (kind == 2 && length != kFullOutputPayloadBytes) return false;
  if (kind == 3 && length != kFullOutputColourLayerBytes) return false;
  if (kind == 1 && length > state_io::compressedLengthLimit(kFullOutputPayloadBytes)) return false;
  std::string bytes;
  if (!state_io::readPayload(is, length, bytes)) return false;
  if (kind == 1) {
    std::vector<uint8_t> inflated;
    if (!state_io::inflateExact(bytes, kFullOutputPayloadBytes, inflated)) return false;
    // Puts the inflated bytes where a raw payload would be, so that one parser serves each kind.
    bytes.assign(inflated.begin(), inflated.end());
  }
  std::istringstream payload(bytes);
  out = readFullOutputPayload(payload, kind == 3);
  // Leftover bytes mean that length and content disagree, so the object is dropped even though it
  // parsed.
  if (!out || payload.peek() != std::char_traits<char>::eof()) {
    out.reset();
    return false;
  }
  return true;
}

}  // namespace state_picture
