/*
 * Moves the VDP's picture planes to and from a stream, either as a whole output history or as
 * single rows of the line being drawn. The writers copy straight out of the planes behind
 * `Planes`, while the readers check the stream and fill only a byte buffer. The restore functions
 * later copy that buffer into the planes without checking it again, so they need a buffer from a
 * read that returned true. Plane order is the contract between the three steps: a change in one
 * has to be made in the others.
 */
#include "state/state_history.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "state/state_bytes.h"
#include "state/state_stream.h"

namespace state_history {

using zudarodi::state_bytes::readLE;
using zudarodi::state_bytes::writeLE;

namespace {

// In this helper and the two below, `count` is in elements, not bytes, and values keep the host's
// byte order; only fields sent through writeLE are converted.
template <class T>
void append(std::vector<uint8_t>& out, const T* data, size_t count) {
  const auto* p = reinterpret_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + count * sizeof(T));
}
template <class T>
void writeRaw(std::ostream& os, const T* data, size_t count) {
  os.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(count * sizeof(T)));
}
// Returns the position after the bytes it copied, so calls chain through a packed buffer. The
// source length is not checked; the caller must know that it suffices.
template <class T>
const uint8_t* take(const uint8_t* from, T* to, size_t count) {
  std::memcpy(to, from, count * sizeof(T));
  return from + count * sizeof(T);
}

}  // namespace

std::vector<uint8_t> snapshot(const Planes& p, bool extended) {
  std::vector<uint8_t> out;
  snapshotInto(p, extended, out);
  return out;
}

void snapshotInto(const Planes& p, bool extended, std::vector<uint8_t>& out) {
  out.clear();
  // Reserving the exact final size spares the appends below any regrowth.
  out.reserve(extended ? kExtendedHistoryBytes : kColourPlaneBytes);
  append(out, p.colour, kPixels);
  if (extended) {
    append(out, p.layer, kPixels);
    append(out, p.front, kPixels);
    append(out, p.underlay, kPixels);
    append(out, p.underlayMetadata, kPixels);
    append(out, p.fifth, kPixels);
  }
}

size_t historyBytes(uint8_t flags) {
  // Bits 4 and 5 do not change this size. A layer history (8) is 657,920 + 164,480 = 822,400
  // bytes.
  if (flags & kExtendedHistory) return kExtendedHistoryBytes;
  return kColourPlaneBytes + ((flags & kLayerHistory) ? kPixels : 0);
}

namespace {

// ORs 16 pixels at a time and stops at the first block with a set bit. kWidth must stay a multiple
// of 16 (now 20 blocks), or the last block would read past the row.
bool rowIsZero(const uint32_t* row) {
  for (size_t x = 0; x < kWidth; x += 16) {
    uint32_t any = 0;
    for (size_t k = 0; k < 16; ++k) any |= row[x + k];
    if (any) return false;
  }
  return true;
}

// Bits run from the lowest up: row 10 is byte 1, bit 2.
bool rowListed(const uint8_t* map, size_t row) {
  return (map[row >> 3] >> (row & 7)) & 1;
}

// Calls `run(first, count)` for each run of consecutive listed rows.
template <class Run>
void forEachListedRun(const uint8_t* map, Run&& run) {
  // Listed rows 3, 4, 5 and 9 give run(3, 3) and run(9, 1); an empty map gives no call.
  for (size_t r = 0; r < kRows;) {
    if (!rowListed(map, r)) {
      ++r;
      continue;
    }
    size_t end = r + 1;
    while (end < kRows && rowListed(map, end)) ++end;
    run(r, end - r);
    r = end;
  }
}

// Only sets bits, so a map has to start zeroed.
void setListed(uint8_t* map, size_t row) {
  map[row >> 3] = uint8_t(map[row >> 3] | 1 << (row & 7));
}

template <class T>
bool rowIs(const T* row, T value) {
  for (size_t x = 0; x < kWidth; ++x)
    if (row[x] != value) return false;
  return true;
}

// The planes a history with kRestHistory carries apart, in plane order: the
// layer plane unless the history holds it whole (kLayerHistory), then
// planes 2-5.
size_t restRowBytes(uint8_t flags) {
  // 5,440 bytes for each listed row, or 5,120 when the layer plane is already held whole.
  return ((flags & kLayerHistory) ? 0 : kWidth) + 4 * kWidth * 4;
}

// The order of visits is the stored order: mapping, writing and restoring all go through here and
// so agree. `visit` must be generic, since the layer plane has bytes and the others 32-bit values.
template <class Visit>
void forEachRestPlane(const Planes& p, uint8_t flags, Visit&& visit) {
  if (!(flags & kLayerHistory)) visit(p.layer, p.cleared.layer);
  visit(p.front, p.cleared.front);
  visit(p.underlay, p.cleared.underlay);
  visit(p.underlayMetadata, p.cleared.underlayMetadata);
  visit(p.fifth, p.cleared.fifth);
}

// Rows where a plane kRestHistory carries apart differs from its cleared value.
size_t mapRestRows(const Planes& p, uint8_t flags, uint8_t* map) {
  size_t listed = 0;
  for (size_t r = 0; r < kRows; ++r) {
    bool cleared = true;
    // One map serves all these planes, so a row that differs in a single plane is stored for each
    // of them. Once a difference is found, `cleared` short-circuits the remaining compares.
    forEachRestPlane(p, flags, [&](const auto* plane, auto value) {
      cleared = cleared && rowIs(plane + r * kWidth, value);
    });
    if (!cleared) {
      setListed(map, r);
      ++listed;
    }
  }
  return listed;
}

size_t listedRows(const uint8_t* map) {
  size_t listed = 0;
  for (size_t r = 0; r < kRows; ++r) listed += rowListed(map, r);
  return listed;
}

}  // namespace

// Both forms share the head: magic, offset, mode, flags, length. The raw form then maps the rows
// worth keeping and writes from the planes; the other form compresses a plane snapshot. The length
// precedes the data, so each form has to know its size before writing any of it.
bool writeHistory(std::ostream& os, const HistoryHeader& h, const Planes& p, bool raw,
                  const std::vector<uint8_t>* snap) {
  const bool extended = h.flags & kExtendedHistory;
  // A raw history (rewind) carries the planes it leaves whole out apart, so
  // that a restore gives back the whole picture state.
  const uint8_t flags = raw ? uint8_t(h.flags | kRowMapHistory | (extended ? 0 : kRestHistory)) : h.flags;
  os.write(raw ? state_io::STATE_OUTPUT_HISTORY_RAW_MAGIC : state_io::STATE_OUTPUT_HISTORY_MAGIC, 4);
  writeLE<int32_t>(os, h.topOffsetOverride);
  writeLE<int32_t>(os, h.outputMode);
  writeLE<uint8_t>(os, flags);
  if (raw) {
    uint8_t map[kRowMapBytes] = {}, restMap[kRowMapBytes] = {};
    size_t listed = 0;
    for (size_t r = 0; r < kRows; ++r)
      if (!rowIsZero(p.colour + r * kWidth)) {
        setListed(map, r);
        ++listed;
      }
    // Taken from the caller's flags: 0 for a plain history, 164,480 with the layer plane,
    // 2,796,160 when extended.
    const size_t rest = historyBytes(h.flags) - kColourPlaneBytes;
    const size_t restListed = extended ? 0 : mapRestRows(p, flags, restMap);
    const size_t restBytes = extended ? 0 : kRowMapBytes + restListed * restRowBytes(flags);
    // The reader demands this exact sum. A plain history with 224 colour rows listed and no other
    // rows gives 65 + 224 * 1,280 + 0 + 65 = 286,850.
    writeLE<uint32_t>(os, static_cast<uint32_t>(kRowMapBytes + listed * kWidth * 4 + rest + restBytes));
    writeRaw(os, map, kRowMapBytes);
    forEachListedRun(
        map, [&](size_t first, size_t count) { writeRaw(os, p.colour + first * kWidth, count * kWidth); });
    if (extended) {
      writeRaw(os, p.layer, kPixels);
      writeRaw(os, p.front, kPixels);
      writeRaw(os, p.underlay, kPixels);
      writeRaw(os, p.underlayMetadata, kPixels);
      writeRaw(os, p.fifth, kPixels);
    } else if (h.flags & kLayerHistory) {
      writeRaw(os, p.layer, kPixels);
    }
    if (!extended) {
      writeRaw(os, restMap, kRowMapBytes);
      // Goes plane by plane, with all listed rows of one plane before the next plane;
      // restoreHistory walks the bytes in the same order.
      forEachRestPlane(p, flags, [&](const auto* plane, auto) {
        forEachListedRun(restMap, [&](size_t first, size_t count) {
          writeRaw(os, plane + first * kWidth, count * kWidth);
        });
      });
    }
    return static_cast<bool>(os);
  }
  return zudarodi::state_bytes::writeGuarded(os, [&] {
    // Kept for the thread's next save (see compressStateHistoryInto).
    thread_local std::vector<uint8_t> taken, packed;
    // A given `snap` is compressed as it stands and `p` is not looked at. Its size must fit the
    // flags just written, because the reader inflates to exactly historyBytes(flags).
    if (!snap) snapshotInto(p, extended, taken);
    const std::vector<uint8_t>& bytes = snap ? *snap : taken;
    const size_t n = state_io::compressStateHistoryInto(bytes.data(), bytes.size(), packed);
    writeLE<uint32_t>(os, static_cast<uint32_t>(n));
    writeRaw(os, packed.data(), n);
    return true;
  });
}

// On false, `h` and `history` may already be partly overwritten, so the caller has to discard
// both.
bool readHistory(std::istream& is, bool fileFormat, bool pal, HistoryHeader& h,
                 std::vector<uint8_t>& history) {
  char magic[4] = {};
  is.read(magic, 4);
  if (!is) return false;
  const bool raw = std::memcmp(magic, state_io::STATE_OUTPUT_HISTORY_RAW_MAGIC, 4) == 0;
  if (!raw && std::memcmp(magic, state_io::STATE_OUTPUT_HISTORY_MAGIC, 4) != 0) return false;
  if (raw && fileFormat) return false;
  uint32_t length = 0;
  if (!readLE(is, h.topOffsetOverride) || !readLE(is, h.outputMode) || !readLE(is, h.flags) ||
      !readLE(is, length))
    return false;
  if (h.topOffsetOverride != -1 && h.topOffsetOverride != 0 && !(h.topOffsetOverride == 17 && pal))
    return false;
  const uint8_t f = h.flags;
  // A raw history may use all six flag bits (63), a compressed one only the lowest three (7),
  // which shuts out the layer plane, row map and rest rows. Bit 1 needs the extended bit, layer
  // and extended exclude each other, and rest rows need the row map and a history that is not
  // extended.
  if (h.outputMode < -1 || h.outputMode > 3 || f > (raw ? 63 : 7) || ((f & 2) && !(f & kExtendedHistory)) ||
      ((f & kLayerHistory) && (f & kExtendedHistory)) ||
      ((f & kRestHistory) && (!(f & kRowMapHistory) || (f & kExtendedHistory))))
    return false;
  const size_t size = historyBytes(f);
  if (length == 0) return false;
  if (raw && (f & kRowMapHistory)) {
    uint8_t map[kRowMapBytes];
    const auto readMap = [&](uint8_t* m) {
      is.read(reinterpret_cast<char*>(m), kRowMapBytes);
      // 514 rows leave two used bits in the last of the 65 bytes (rows 512 and 513). A higher bit
      // would name a row that does not exist, so the map is refused.
      return is.gcount() == static_cast<std::streamsize>(kRowMapBytes) &&
             !(m[kRowMapBytes - 1] >> (kRows & 7));
    };
    if (length < kRowMapBytes || !readMap(map)) return false;
    const size_t listed = listedRows(map);
    const size_t front = kRowMapBytes + listed * kWidth * 4 + size - kColourPlaneBytes;
    // Without rest rows the length is fully known here. With them only a lower bound can be
    // tested, as their number is in the second map; the exact test follows once that is read.
    if ((f & kRestHistory) ? length < front + kRowMapBytes : length != front) return false;
    history.resize(size);
    uint8_t* colour = history.data();
    bool ok = true;
    size_t next = 0;  // first row not yet filled
    // The buffer may still hold an earlier history, so the gap before each run is zeroed. If the
    // first run is rows 3-5, rows 0-2 are cleared and `next` becomes 6; the memset after the loop
    // clears the tail, or the whole plane when no row is listed.
    forEachListedRun(map, [&](size_t first, size_t count) {
      std::memset(colour + next * kWidth * 4, 0, (first - next) * kWidth * 4);
      const auto n = static_cast<std::streamsize>(count * kWidth * 4);
      is.read(reinterpret_cast<char*>(colour + first * kWidth * 4), n);
      // The callback cannot leave readHistory, so a short read is remembered here and tested after
      // the loop.
      ok = ok && is.gcount() == n;
      next = first + count;
    });
    std::memset(colour + next * kWidth * 4, 0, (kRows - next) * kWidth * 4);
    const auto rest = static_cast<std::streamsize>(size - kColourPlaneBytes);
    is.read(reinterpret_cast<char*>(history.data() + kColourPlaneBytes), rest);
    if (!ok || is.gcount() != rest || is.fail()) return false;
    if (!(f & kRestHistory)) return true;
    // The other planes' map and rows follow the history in the staging.
    history.resize(size + kRowMapBytes);
    uint8_t* restMap = history.data() + size;
    if (!readMap(restMap)) return false;
    // Has to be computed before the next resize, which may move the storage and leave `restMap`
    // dangling.
    const size_t restBytes = listedRows(restMap) * restRowBytes(f);
    if (length != front + kRowMapBytes + restBytes) return false;
    history.resize(size + kRowMapBytes + restBytes);
    is.read(reinterpret_cast<char*>(history.data() + size + kRowMapBytes),
            static_cast<std::streamsize>(restBytes));
    return is.gcount() == static_cast<std::streamsize>(restBytes) && !is.fail();
  }
  // Tested before the buffers grow, so a bad length cannot cause a huge allocation.
  if (raw ? length != size : length > state_io::compressedLengthLimit(size)) return false;
  if (raw) {
    // Straight into the history: rewind loads these several times a second.
    history.resize(length);
    is.read(reinterpret_cast<char*>(history.data()), static_cast<std::streamsize>(length));
    return is.gcount() == static_cast<std::streamsize>(length) && !is.fail();
  }
  thread_local std::string bytes;  // kept, as the history is
  if (!state_io::readPayload(is, length, bytes)) return false;
  return state_io::inflateExact(bytes, size, history);
}

// `flags` must be the ones read together with `history`, since they alone tell which planes the
// bytes hold. Colour comes first in each form.
void restoreHistory(const std::vector<uint8_t>& history, uint8_t flags, const Planes& p) {
  const uint8_t* at = take(history.data(), p.colour, kPixels);
  if (flags & kExtendedHistory) {
    at = take(at, p.layer, kPixels);
    at = take(at, p.front, kPixels);
    at = take(at, p.underlay, kPixels);
    at = take(at, p.underlayMetadata, kPixels);
    take(at, p.fifth, kPixels);
    return;
  }
  if (flags & kLayerHistory) at = take(at, p.layer, kPixels);
  if (flags & kRestHistory) {
    // Listed rows from the history, the others as the VDP clears them.
    const uint8_t* map = at;
    at += kRowMapBytes;
    // `at` advances only on listed rows. With rows 3 and 7 listed in a plain history, 640 layer
    // bytes are used, then 2,560 for each later plane. Unlisted rows take the `cleared` values of
    // the `p` passed in, as the stream does not carry them.
    forEachRestPlane(p, flags, [&](auto* plane, auto value) {
      for (size_t r = 0; r < kRows; ++r) {
        if (rowListed(map, r))
          at = take(at, plane + r * kWidth, kWidth);
        else
          std::fill_n(plane + r * kWidth, kWidth, value);
      }
    });
    return;
  }
  if (!(flags & kLayerHistory)) std::memset(p.layer, 0x40, kPixels);
  std::memset(p.front, 0, kPixels * 4);
  // Relies on the colour plane having been restored above; done earlier, this would copy the old
  // picture.
  std::memcpy(p.underlay, p.colour, kPixels * 4);
  std::memset(p.underlayMetadata, 0, kPixels * 4);
  std::memset(p.fifth, 0, kPixels * 4);
}

// A plain row is written at full width too, with filler for the absent planes, so each row takes 2
// + 6,720 bytes in either case. The row count is a single byte, which limits `rows` to 255.
void writePartialRows(std::ostream& os, const std::vector<uint16_t>& rows, bool extended, const Planes& p) {
  writeLE<uint8_t>(os, static_cast<uint8_t>(rows.size()));
  writeLE<uint8_t>(os, extended);
  const uint32_t zeros[kWidth] = {};
  uint8_t noLayer[kWidth];
  std::memset(noLayer, 0x40, sizeof noLayer);
  for (uint16_t row : rows) {
    const size_t at = size_t(row) * kWidth;
    writeLE<uint16_t>(os, row);
    writeRaw(os, p.colour + at, kWidth);
    writeRaw(os, extended ? p.layer + at : noLayer, kWidth);
    writeRaw(os, extended ? p.front + at : zeros, kWidth);
    writeRaw(os, extended ? p.underlay + at : p.colour + at, kWidth);
    writeRaw(os, extended ? p.underlayMetadata + at : zeros, kWidth);
    writeRaw(os, extended ? p.fifth + at : zeros, kWidth);
  }
}

// The rows must match `expected` in number and order; the stream cannot choose its own.
bool readPartialRows(std::istream& is, const std::vector<uint16_t>& expected, PartialRows& out) {
  uint8_t count = 0, extended = 0;
  if (!readLE(is, count) || !readLE(is, extended) || count != expected.size() || extended > 1) return false;
  out.extended = extended;
  out.rows = expected;
  out.bytes.assign(expected.size() * kPartialRowBytes, 0);
  for (size_t i = 0; i < expected.size(); ++i) {
    uint16_t row = 0;
    if (!readLE(is, row) || row != expected[i]) return false;
    uint8_t* dst = out.bytes.data() + i * kPartialRowBytes;
    is.read(reinterpret_cast<char*>(dst), static_cast<std::streamsize>(kPartialRowBytes));
    if (is.gcount() != static_cast<std::streamsize>(kPartialRowBytes)) return false;
    // Plain rows get their filler again whatever the stream held there, with the underlay as a
    // copy of the colour. The offsets add up the widths: 1,280 + 320 = 1,600, then 2,880, 4,160,
    // and 6,720 at the end.
    if (!extended) {
      // Colour (1,280), layer (320), front (1,280), underlay (1,280), ...
      std::memset(dst + 1280, 0x40, 320);
      std::memset(dst + 1600, 0, 1280);
      std::memcpy(dst + 2880, dst, 1280);
      std::memset(dst + 4160, 0, 2560);
    }
  }
  return true;
}

// Row numbers are used directly as plane offsets, so each must be below kRows.
void restorePartialRows(const PartialRows& rows, const Planes& p) {
  for (size_t i = 0; i < rows.rows.size(); ++i) {
    const size_t at = size_t(rows.rows[i]) * kWidth;
    const uint8_t* src = rows.bytes.data() + i * kPartialRowBytes;
    src = take(src, p.colour + at, kWidth);
    src = take(src, p.layer + at, kWidth);
    src = take(src, p.front + at, kWidth);
    src = take(src, p.underlay + at, kWidth);
    src = take(src, p.underlayMetadata + at, kWidth);
    take(src, p.fifth + at, kWidth);
  }
}

}  // namespace state_history
