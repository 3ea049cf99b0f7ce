/*
 * Extracts the opening bytes of a ROM packed in a gzip or ZIP file, without unpacking all of it.
 * The entry point picks a reader by extension; the reader finds the data and the inner name, a
 * bounded inflate or a plain read fetches the bytes, and canonicalize puts them in plain order.
 * Reads share one file stream and seek to absolute offsets, so none depends on where the last one
 * stopped. A failure at any stage leaves the caller with an empty result.
 */
#include "ui/library_preview.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>

#include "media/rom_path.h"

namespace LibraryRomPreview {

uint64_t inflateCalls = 0;

namespace {

constexpr size_t kPlainLimit = 32768;
// Room for the 512 byte header and two 16384 byte blocks, which come out as 32768 bytes, the same
// as kPlainLimit.
constexpr size_t kSmdLimit = 33280;
constexpr size_t kNestedGzipLimit = 131072;
// The 22 byte end record plus the longest comment a 16-bit length can describe, 65535 bytes.
constexpr size_t kEndSearch = 65557;
constexpr size_t kEndRecord = 22;
constexpr uint64_t kMaxDirectory = 262144;
constexpr uint32_t kMaxEntries = 256;
constexpr uint64_t kMaxCompressedInput = 524288;
constexpr size_t kInputChunk = 16384;
constexpr size_t kOutputStep = 4096;
constexpr int kMaxInflateCalls = 4096;
constexpr size_t kSmdHeader = 512;
constexpr size_t kSmdBlock = 16384;

uint16_t le16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
  // Widening before the shift matters: a top byte of 0x80 or more shifted by 24 would not fit a
  // signed int.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

size_t limitFor(const std::string& innerName) {
  return RomPath::effectiveRomExtension(innerName) == ".smd" ? kSmdLimit : kPlainLimit;
}

bool readVectorAt(std::ifstream& file, int64_t offset, size_t count, std::vector<uint8_t>& out) {
  out.assign(count, 0);
  if (offset < 0) return false;
  // An earlier short read leaves the stream's failure flags set, and the seek would then fail.
  file.clear();
  if (!file.seekg(std::streamoff(offset), std::ios::beg)) return false;
  if (count == 0) return true;
  file.read(reinterpret_cast<char*>(out.data()), std::streamsize(count));
  return size_t(file.gcount()) == count;
}

// One inflate call with the output room the bounds allow; the caller keeps
// the stream's input topped up.
int inflateStep(z_stream& z, std::vector<uint8_t>& out, size_t limit, size_t& produced) {
  // Callers keep out.size() below limit; past it, this unsigned subtraction would wrap around.
  const size_t room = std::min(limit - out.size(), kOutputStep);
  const size_t before = out.size();
  out.resize(before + room);
  // Set on each call, because the resize may have moved the buffer.
  z.next_out = out.data() + before;
  z.avail_out = uInt(room);
  ++inflateCalls;
  const int rc = inflate(&z, Z_NO_FLUSH);
  produced = room - z.avail_out;
  out.resize(before + produced);
  return rc;
}

// Succeeds when the stream ends or exactly limit bytes are out, so a large file is read no further
// than the preview needs. Input is fed in 16384 byte chunks, 524288 bytes at most. A limit of
// 32768 takes at least eight calls at 4096 bytes each.
bool inflateFileBounded(std::ifstream& file, int64_t offset, uint64_t compressedSize, int windowBits,
                        size_t limit, std::vector<uint8_t>& out) {
  z_stream z{};
  if (inflateInit2(&z, windowBits) != Z_OK) return false;
  out.clear();
  uint64_t remaining = std::min<uint64_t>(compressedSize, kMaxCompressedInput);
  std::vector<uint8_t> input;
  int last = Z_OK;
  int calls = 0;
  // Each early exit after a successful inflateInit2 goes through here, since zlib's state has to
  // be released.
  auto fail = [&] {
    inflateEnd(&z);
    out.clear();
    return false;
  };
  while (last != Z_STREAM_END && out.size() < limit && calls < kMaxInflateCalls) {
    // The stream points into input, so the buffer is refilled just when all of it has been
    // consumed.
    if (z.avail_in == 0 && remaining > 0) {
      if (offset < 0) return fail();
      const size_t n = size_t(std::min<uint64_t>(remaining, kInputChunk));
      if (!readVectorAt(file, offset, n, input)) return fail();
      z.next_in = input.data();
      z.avail_in = uInt(n);
      offset += int64_t(n);
      remaining -= n;
    }
    size_t produced = 0;
    last = inflateStep(z, out, limit, produced);
    ++calls;
    if (last != Z_OK && last != Z_STREAM_END) return fail();
    if (produced == 0 && z.avail_in == 0 && remaining == 0) break;
  }
  inflateEnd(&z);
  // Data that stops short of both the stream's end and the limit is rejected, not shown as a
  // partial preview.
  if (out.empty() || (last != Z_STREAM_END && out.size() != limit)) {
    out.clear();
    return false;
  }
  return true;
}

// A gzip file stored inside a ZIP entry, decompressed in memory.
bool inflateNestedGzip(const std::vector<uint8_t>& data, size_t limit, std::vector<uint8_t>& out) {
  z_stream z{};
  if (inflateInit2(&z, 31) != Z_OK) return false;
  // The pointer type in zlib isn't const here, but inflate does not write to its input.
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  out.clear();
  int last = Z_OK;
  for (int calls = 0; last != Z_STREAM_END && out.size() < limit && calls < kMaxInflateCalls; ++calls) {
    size_t produced = 0;
    last = inflateStep(z, out, limit, produced);
    if (last != Z_OK && last != Z_STREAM_END) {
      inflateEnd(&z);
      return false;
    }
    if (produced == 0 && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  return !out.empty() && (last == Z_STREAM_END || out.size() == limit);
}

bool canonicalize(std::vector<uint8_t> data, const std::string& innerName, Result& result) {
  if (RomPath::effectiveRomExtension(innerName) == ".smd") {
    if (data.size() < kSmdHeader + kSmdBlock) return false;
    // One or two whole blocks are used and a partial one is dropped: 33280 bytes give two, 20000
    // give one.
    const size_t blocks = std::min<size_t>((data.size() - kSmdHeader) / kSmdBlock, 2);
    result.bytes.assign(blocks * kSmdBlock, 0);
    for (size_t j = 0; j < blocks; ++j) {
      const uint8_t* in = data.data() + kSmdHeader + j * kSmdBlock;
      uint8_t* out = result.bytes.data() + j * kSmdBlock;
      for (size_t k = 0; k < kSmdBlock / 2; ++k) {
        // Each block stores the odd bytes in its first half and the even ones in its second. For k
        // = 0, output byte 0 comes from offset 8192 and byte 1 from offset 0.
        out[2 * k] = in[kSmdBlock / 2 + k];
        out[2 * k + 1] = in[k];
      }
    }
    return true;
  }
  if (data.empty()) return false;
  if (data.size() > kPlainLimit) data.resize(kPlainLimit);
  result.bytes = std::move(data);
  return true;
}

int64_t fileSize(std::ifstream& file) {
  file.seekg(0, std::ios::end);
  return int64_t(file.tellg());
}

bool gzipPreview(const std::filesystem::path& path, Result& result) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  const int64_t size = fileSize(file);
  if (size < 0) return false;
  // Dropping ".gz" exposes the inner extension: "game.smd.gz" becomes "game.smd", which selects
  // the larger limit and the reordering.
  const std::string inner = path.filename().stem().string();
  std::vector<uint8_t> data;
  if (!inflateFileBounded(file, 0, uint64_t(size), 31, limitFor(inner), data)) return false;
  if (!canonicalize(std::move(data), inner, result)) return false;
  result.note = kGzipNote;
  return true;
}

bool zipPreview(const std::filesystem::path& path, Result& result) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  const int64_t size = fileSize(file);
  if (size < int64_t(kEndRecord)) return false;
  const size_t n = size_t(std::min<int64_t>(size, kEndSearch));
  std::vector<uint8_t> tail;
  if (!readVectorAt(file, size - int64_t(n), n, tail)) return false;
  const uint8_t* end = nullptr;
  // Searches backward from the last place a whole record fits, n - 22, down to 0. With n = 22 that
  // is the single position 0.
  for (size_t pos = n - kEndRecord + 1; pos-- > 0;) {
    if (le32(tail.data() + pos) == 0x06054B50) {
      end = tail.data() + pos;
      break;
    }
  }
  if (!end) return false;
  const uint32_t entries = le16(end + 10);
  const uint64_t dirSize = le32(end + 12);
  const uint64_t dirOffset = le32(end + 16);
  // Accepts a single-disk archive of 1 to 256 entries whose directory lies within the file. The 46
  // is the fixed part of one directory record.
  if (le16(end + 4) != 0 || le16(end + 6) != 0 || entries > kMaxEntries || entries != le16(end + 8) ||
      dirSize > kMaxDirectory || dirOffset == 0xFFFFFFFFu || dirOffset + dirSize > uint64_t(size) ||
      entries == 0 || dirSize < 46) {
    return false;
  }
  const uint64_t dirEnd = dirOffset + dirSize;

  std::vector<uint8_t> central, name;
  uint64_t entry = dirOffset;
  for (uint32_t i = 0;; ++i) {
    if (!readVectorAt(file, int64_t(entry), 46, central) || le32(central.data()) != 0x02014B50) return false;
    const uint16_t nameLength = le16(&central[28]);
    // Name, extra field and comment follow the fixed part, and their lengths lead to the next
    // record.
    const uint64_t next = entry + 46 + nameLength + le16(&central[30]) + le16(&central[32]);
    if (next > dirEnd) return false;
    if (!readVectorAt(file, int64_t(entry + 46), nameLength, name)) return false;
    const std::string entryName(name.begin(), name.end());
    const uint32_t compressed = le32(&central[20]);
    const uint32_t uncompressed = le32(&central[24]);
    const uint32_t localOffset = le32(&central[42]);
    // Bit 0 of the flags marks encryption, and all-ones fields mean the real values are in a ZIP64
    // record; such entries are passed over.
    const bool usable = RomPath::isSupportedRomEntryName(entryName) && (le16(&central[8]) & 1) == 0 &&
                        compressed != 0xFFFFFFFFu && uncompressed != 0xFFFFFFFFu &&
                        localOffset != 0xFFFFFFFFu;
    if (!usable) {
      if (i + 1 >= entries || next + 46 > dirEnd) return false;
      entry = next;
      continue;
    }

    // The first usable entry decides.
    std::vector<uint8_t> local;
    if (!readVectorAt(file, localOffset, 30, local) || le32(local.data()) != 0x04034B50) return false;
    // The local header has its own name and extra lengths, which may differ from the directory's,
    // so the data start is computed from these.
    const uint64_t dataStart = uint64_t(localOffset) + 30 + le16(&local[26]) + le16(&local[28]);
    // The first test keeps the subtraction in the second from wrapping.
    if (dataStart > uint64_t(size) || uint64_t(size) - dataStart < compressed) return false;
    const bool nested = RomPath::lowerExtension(entryName) == ".gz";
    // For a nested gzip this bounds the still compressed inner file; the ROM's own limit applies
    // in the second inflate.
    const size_t limit = nested ? kNestedGzipLimit : limitFor(entryName);
    std::vector<uint8_t> data;
    const uint16_t method = le16(&central[10]);
    if (method == 8) {
      if (!inflateFileBounded(file, int64_t(dataStart), compressed, -15, limit, data)) return false;
    } else if (method == 0) {
      if (compressed != uncompressed) return false;
      if (!readVectorAt(file, int64_t(dataStart), std::min<size_t>(limit, compressed), data)) return false;
    } else {
      return false;
    }
    std::string inner = entryName;
    if (nested) {
      inner = std::filesystem::path(entryName).stem().string();
      std::vector<uint8_t> inflated;
      if (!inflateNestedGzip(data, limitFor(inner), inflated)) return false;
      data = std::move(inflated);
    }
    if (!canonicalize(std::move(data), inner, result)) return false;
    result.note = kZipNote;
    return true;
  }
}

}  // namespace

// Returns false with bytes and note empty for other extensions and for failures, so nothing from
// an earlier call remains in result.
bool readCanonicalCompressedPreview(const std::filesystem::path& path, Result& result) {
  result.bytes.clear();
  result.note.clear();
  const std::string extension = RomPath::lowerExtension(path);
  bool ok = false;
  if (extension == ".gz") {
    ok = gzipPreview(path, result);
  } else if (extension == ".zip") {
    ok = zipPreview(path, result);
  }
  if (!ok) {
    result.bytes.clear();
    result.note.clear();
  }
  return ok;
}

}  // namespace LibraryRomPreview
