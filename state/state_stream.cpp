/*
 * Puts save-state bytes through a size-limited output buffer, frames them with a header, identity
 * strings and an end check, and packs picture history with zlib. In the buffer, small writes
 * collect in the put area, drain() passes them to append(), and reopen() then sizes a new area by
 * what the limit still allows. Readers take fields in the order their writers emit them and stop
 * at the first that fails. Compression joins a raw deflate stream, kept per thread, with a
 * checksum computed here.
 */
#include "state/state_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "media/video_standard.h"
#include "state/state_bytes.h"

namespace state_io {

using zudarodi::state_bytes::readLE;
using zudarodi::state_bytes::readU8;
using zudarodi::state_bytes::writeLE;
using zudarodi::state_bytes::writeU8;

// Capacity grows by half, cut to what the limit leaves: at capacity 4096 and limit 5000 the half
// is 2048 but the room 904, so 5000 is reserved. Reserving here keeps insert() from choosing a
// larger growth of its own. Without a target the bytes are only counted.
void StateOutputBuffer::append(const char* bytes, size_t n) {
  if (target) {
    const size_t needed = static_cast<size_t>(accepted + n);
    if (target->capacity() < needed) {
      const size_t cap = target->capacity();
      const size_t growth = cap < 3 ? 1 : cap / 2;
      const size_t room = limit > cap ? static_cast<size_t>(std::min<uint64_t>(growth, limit - cap)) : 0;
      target->reserve(std::max(cap + room, needed));
    }
    target->insert(target->end(), reinterpret_cast<const uint8_t*>(bytes),
                   reinterpret_cast<const uint8_t*>(bytes) + n);
  }
  accepted += n;
}

void StateOutputBuffer::drain() {
  const size_t n = static_cast<size_t>(pptr() - pbase());
  if (n != 0) append(pbase(), n);
  reopen();
}

std::streamsize StateOutputBuffer::xsputn(const char* bytes, std::streamsize n) {
  if (n <= 0) return 0;  // an empty write may come with a null pointer
  const size_t count = static_cast<size_t>(n);
  if (count <= static_cast<size_t>(epptr() - pptr())) {
    std::memcpy(pptr(), bytes, count);
    pbump(static_cast<int>(count));
    return n;
  }
  // Draining first brings accepted up to date, so the limit test below counts the staged bytes
  // too, and the output keeps its order.
  drain();
  // A write that would pass the limit is refused whole.
  if (limit - accepted < count) {
    exceeded = true;
    return 0;
  }
  append(bytes, count);
  // The large write went past the put area, so the area is measured again; its old size could now
  // reach beyond the limit.
  reopen();
  return n;
}

StateOutputBuffer::int_type StateOutputBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
  drain();
  if (pptr() == epptr()) {  // no room left under the limit
    exceeded = true;
    return traits_type::eof();
  }
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int StateOutputBuffer::sync() {
  drain();
  return 0;
}

void writeHeader(std::ostream& os) {
  writeLE<uint32_t>(os, SAVE_MAGIC);
  writeLE<uint32_t>(os, SAVE_VERSION);
}

bool readHeader(std::istream& is) {
  uint32_t magic = 0, version = 0;
  return is && readLE(is, magic) && readLE(is, version) && magic == SAVE_MAGIC && version == SAVE_VERSION;
}

bool validateSaveStateTail(std::istream& is, bool fileFormat) {
  if (is.bad() || is.fail()) return false;
  if (is.peek() == std::char_traits<char>::eof()) {
    if (is.bad()) return false;
    // peek() at the end sets eofbit, which is cleared so that an accepted stream is handed back in
    // a good state.
    is.clear();
    return !fileFormat;
  }
  if (!fileFormat || is.fail()) return false;
  is.ignore(static_cast<std::streamsize>(kThumbnailBytes));
  if (is.gcount() != static_cast<std::streamsize>(kThumbnailBytes) || is.fail()) return false;
  if (is.peek() != std::char_traits<char>::eof()) return false;
  is.clear();
  return true;
}

void writeString(std::ostream& os, const std::string& s) {
  writeLE<uint32_t>(os, static_cast<uint32_t>(s.size()));
  os.write(s.data(), static_cast<std::streamsize>(s.size()));
}

bool readString(std::istream& is, std::string& s, uint32_t limit) {
  uint32_t length = 0;
  if (!readLE(is, length) || length > limit) return false;
  return readPayload(is, length, s);
}

void writeRomIdentity(std::ostream& os, const RomIdentity& id) {
  writeLE<uint16_t>(os, STATE_ROM_IDENTITY_VERSION);
  writeString(os, id.romSha1);
  writeString(os, id.softPatchPath);
  writeString(os, id.softPatchSha1);
  writeU8(os, id.boardKind);
  writeString(os, id.upperRomSha1);
  writeString(os, id.upmemIdentity);
}

bool readRomIdentity(std::istream& is, RomIdentity& id) {
  uint16_t version = 0;
  return readLE(is, version) && version == STATE_ROM_IDENTITY_VERSION && readString(is, id.romSha1) &&
         readString(is, id.softPatchPath) && readString(is, id.softPatchSha1) && readU8(is, id.boardKind) &&
         id.boardKind <= kAddOnMegaCd && readString(is, id.upperRomSha1) && readString(is, id.upmemIdentity);
}

// Only a lock-on state is refused over its ROM hashes; for other boards a differing ROM passes
// here and loadedAnywayWarning() reports it. error is written only on refusal.
bool checkIdentity(const RomIdentity& saved, const ConsoleIdentity& console, std::string& error) {
  const char* why = nullptr;
  if (saved.boardKind != console.boardKind) {
    why = "Save state cartridge board mismatch";
  } else if (saved.boardKind == kAddOnLockOn) {
    if (saved.romSha1 != console.romSha1)
      why = "Save state lower ROM mismatch";
    else if (saved.upperRomSha1 != console.upperRomSha1)
      why = "Save state upper ROM mismatch";
    else if (saved.upmemIdentity != console.upmemIdentity)
      why = "Save state UPMEM mismatch";
  }
  if (!why) return true;
  error = why;
  return false;
}

// The patch is checked before the ROM, so one message is returned even when both differ. An empty
// saved hash skips its test, and so does an empty ROM image for the ROM.
std::string loadedAnywayWarning(const RomIdentity& saved, const ConsoleIdentity& console) {
  if (!saved.softPatchSha1.empty()) {
    if (!console.softPatchPresent) return "State patch sidecar missing; loaded anyway";
    if (console.softPatchSha1 != saved.softPatchSha1) return "State patch sidecar changed; loaded anyway";
  }
  if (!saved.romSha1.empty() && !console.romImageEmpty && console.romSha1 != saved.romSha1)
    return "State ROM/patch checksum mismatch; loaded anyway";
  return {};
}

bool readPayload(std::istream& is, uint32_t length, std::string& out) {
  out.assign(length, '\0');
  if (length == 0) return static_cast<bool>(is);
  is.read(out.data(), static_cast<std::streamsize>(length));
  return is.gcount() == static_cast<std::streamsize>(length) && !is.fail();
}

std::vector<uint16_t> savedOutputRows(int line, int pixelsOutput, VideoStandard standard) {
  std::vector<uint16_t> rows;
  if (static_cast<unsigned>(line) > 239 || pixelsOutput == 0) return rows;
  rows = {uint16_t(line), uint16_t(2 * line), uint16_t(2 * line + 1)};
  if (standard == VideoStandard::PAL) {
    rows.push_back(uint16_t(line + 17));
    if (line <= 222) {
      rows.push_back(uint16_t(2 * line + 34));
      rows.push_back(uint16_t(2 * line + 35));
    }
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

std::vector<uint8_t> compressStateHistory(std::vector<uint8_t> bytes) {
  std::vector<uint8_t> out;
  out.resize(compressStateHistoryInto(bytes.data(), bytes.size(), out));
  return out;
}

namespace {

// The deflater stays open for the thread's next save: opening one allocates
// and clears about 270 KB.
struct KeptDeflater {
  z_stream stream{};
  bool open = false;
  ~KeptDeflater() {
    if (open) deflateEnd(&stream);
  }
};

}  // namespace

// a is one plus the byte sum and b the sum of a after each byte, both modulo kBase. For sixteen
// bytes of value 1, each sum[k] and weighted[k] is 1, bytes is 16 and weight 136, so b becomes 16
// + 136 = 152 and a becomes 17, as a byte-by-byte loop gives.
uint32_t adler32Of(const uint8_t* data, size_t size) {
  constexpr uint32_t kBase = 65521;
  // Blocks of whole 16-byte chunks, reduced after each: the lane sums stay
  // far inside 32 bits (the weighted ones under 16 M).
  constexpr size_t kBlock = 5536;
  uint32_t a = 1, b = 0;
  while (size >= 16) {
    const size_t length = std::min(size, kBlock) & ~size_t{15};
    // Over chunks j of 16 bytes, lane k: sum[k] = sum of the bytes x[j][k],
    // weighted[k] = sum of (chunks - j) * x[j][k]. Byte i of the block adds
    // (length - i) times to b.
    uint32_t sum[16] = {}, weighted[16] = {};
    for (size_t i = 0; i < length; i += 16) {
      for (size_t k = 0; k < 16; ++k) {
        sum[k] += data[i + k];
        weighted[k] += sum[k];
      }
    }
    uint64_t bytes = 0, weight = 0;
    for (size_t k = 0; k < 16; ++k) {
      bytes += sum[k];
      // A byte in lane k of chunk j has 16 * (chunks - j) - k bytes from itself to the block's
      // end, which is its weight.
      weight += 16 * uint64_t{weighted[k]} - k * uint64_t{sum[k]};
    }
    b = static_cast<uint32_t>((b + uint64_t{a} * length + weight) % kBase);
    a = static_cast<uint32_t>((a + bytes) % kBase);
    data += length;
    size -= length;
  }
  for (; size != 0; --size) {
    a += *data++;
    b += a;
  }
  return (b % kBase) << 16 | (a % kBase);
}

size_t compressStateHistoryInto(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  // What compress2 at level 1 writes, byte for byte: the two-byte header of
  // a 32 KB window at a fast level, the raw deflate stream, then the Adler-32
  // of the input, big-endian. Kept state and a faster checksum spare the
  // parts around the deflate.
  constexpr size_t kHeader = 2, kTrailer = 4;
  thread_local KeptDeflater kept;
  z_stream& z = kept.stream;
  if (!kept.open) {
    // Negative window bits ask for raw deflate without zlib's own header and checksum, which are
    // written by hand around it.
    if (deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("Cannot compress state history");
    kept.open = true;
  } else if (deflateReset(&z) != Z_OK) {
    throw std::runtime_error("Cannot compress state history");
  }
  const size_t bound = compressBound(static_cast<uLong>(size));
  if (out.size() < bound) out.resize(bound);
  out[0] = 0x78;
  out[1] = 0x01;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data() + kHeader;
  z.avail_out = static_cast<uInt>(bound - kHeader - kTrailer);
  // avail_in is a uInt, so a larger size is refused before deflate() runs on the cut count.
  // Z_STREAM_END means the whole input was packed in this one call.
  if (size > UINT32_MAX || deflate(&z, Z_FINISH) != Z_STREAM_END)
    throw std::runtime_error("Cannot compress state history");
  const size_t packed = kHeader + static_cast<size_t>(z.total_out);
  const uint32_t check = adler32Of(data, size);
  for (size_t i = 0; i < kTrailer; ++i) out[packed + i] = static_cast<uint8_t>(check >> (24 - 8 * i));
  return packed + kTrailer;
}

// n = 65537 counts as one full block and a 1-byte rest, each allowed its own bound plus 64, with
// 11 more for the whole; n = 0 gives 11. Sums and product stick at UINT64_MAX instead of wrapping.
uint64_t compressedLengthLimit(uint64_t n) {
  const auto sat = [](uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; };
  const uint64_t block = compressBound(65536) + 64;
  const uint64_t blocks = n / 65536;
  uint64_t limit = blocks != 0 && block > UINT64_MAX / blocks ? UINT64_MAX : block * blocks;
  limit = sat(limit, 11);
  if (n % 65536) limit = sat(limit, compressBound(static_cast<uLong>(n % 65536)) + 64);
  return limit;
}

// uncompress2 sets consumed to the input it used, so bytes after the stream's end fail the last
// test, and a stream too short for size fails the one on produced. out is overwritten even on
// failure.
bool inflateExact(const std::string& compressed, size_t size, std::vector<uint8_t>& out) {
  out.assign(size, 0);
  uLongf produced = static_cast<uLongf>(size);
  uLong consumed = static_cast<uLong>(compressed.size());
  const int rc =
      uncompress2(out.data(), &produced, reinterpret_cast<const Bytef*>(compressed.data()), &consumed);
  return rc == Z_OK && produced == size && consumed == compressed.size();
}

}  // namespace state_io
