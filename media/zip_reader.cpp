/*
 * Lists and extracts ZIP entries, either from an archive held in memory or, through ZipFile, from
 * an open file read in pieces. Both paths go from the end record to the central directory, from
 * there to an entry's local header, and then push the data through a sink callback that can stop
 * the work. Sizes, method and CRC-32 come from the central directory; the local header serves to
 * confirm the signature and to find where the data starts. The inflating loops do not check the
 * declared size or CRC themselves, so the extraction functions around them do so before reporting
 * success. ZipFile needs a successful open before its entries can be extracted.
 */
#include "media/zip_reader.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "config/user_file.h"

namespace {

// The signatures are written as the little-endian values le32 returns: the bytes 50 4B 05 06 in
// the file read as 0x06054B50.
constexpr uint32_t kEndSignature = 0x06054B50u;
constexpr uint32_t kCentralSignature = 0x02014B50u;
constexpr uint32_t kLocalSignature = 0x04034B50u;
// The three sizes cover the fixed part of each record; names, extra fields and comments follow it
// and are added from the record's own length fields.
constexpr size_t kEndRecordSize = 22;
constexpr size_t kCentralRecordSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kMaxCommentLength = 65535;
constexpr size_t kMaxTailLength = kEndRecordSize + kMaxCommentLength;  // 65,557
// Also sets how often a stored entry reports progress and can be cancelled: once per 1 MiB.
constexpr size_t kFilePieceSize = 1u << 20;

// Built byte by byte, so neither the host's byte order nor the alignment of p matters. The caller
// must have checked that the bytes exist.
inline uint16_t le16(const uint8_t* p) {
  return uint16_t(p[0] | (p[1] << 8));
}
// Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would not fit
// when shifted by 24.
inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Values as the archive states them. findEndRecord does not compare them with the archive's
// length, so callers must do that before using them as offsets.
struct EndRecord {
  uint16_t entryCount = 0;
  uint32_t directorySize = 0;
  uint32_t directoryOffset = 0;
};

// The end record nearest the end decides alone; an older one further back is
// never consulted even when this one is refused.
bool findEndRecord(const uint8_t* data, size_t length, EndRecord& record) {
  if (length < kEndRecordSize) return false;
  const size_t lowest = length > kMaxTailLength ? length - kMaxTailLength : 0;
  // Walks backwards from the last place a whole record fits. The exit test sits inside the loop
  // because pos is unsigned and would wrap below zero; the length check above keeps the start
  // value from wrapping.
  for (size_t pos = length - kEndRecordSize;; --pos) {
    if (le32(data + pos) == kEndSignature) {
      const uint8_t* r = data + pos;
      // Both disk numbers must be zero and the per-disk count must equal the total, which limits
      // the reader to archives in a single piece.
      if (le16(r + 4) != 0 || le16(r + 6) != 0) return false;
      if (le16(r + 8) != le16(r + 10)) return false;
      record.entryCount = le16(r + 10);
      record.directorySize = le32(r + 12);
      record.directoryOffset = le32(r + 16);
      return true;
    }
    if (pos == lowest) return false;
  }
}

// zlib takes a 32-bit length, so longer buffers go in pieces of 1 GiB with the running CRC carried
// from one to the next. The caller passes the start value, or the result so far to continue.
uint32_t crc32Of(uint32_t crc, const uint8_t* data, size_t length) {
  while (length > 0) {
    const uInt piece = uInt(std::min<size_t>(length, 0x40000000u));
    crc = uint32_t(crc32(crc, data, piece));
    data += piece;
    length -= piece;
  }
  return crc;
}

// The records of a central directory held whole in `directory`. A directory
// shorter than it declares lists what it holds; a damaged record fails it.
bool parseCentralDirectory(const uint8_t* directory, size_t size, uint32_t count,
                           std::vector<ZipEntryInfo>& entries) {
  size_t p = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // p never exceeds size, because a record is accepted only if it fits in what is left; the
    // subtraction therefore cannot wrap.
    if (size - p < kCentralRecordSize) return true;
    const uint8_t* r = directory + p;
    const size_t nameLength = le16(r + 28);
    // At most 46 + 3 * 65535 = 196,651, so the sum cannot overflow.
    const size_t recordLength = kCentralRecordSize + nameLength + le16(r + 30) + le16(r + 32);
    if (le32(r) != kCentralSignature || recordLength > size - p) {
      // Records already collected are dropped, so a failure never leaves a partial list.
      entries.clear();
      return false;
    }
    ZipEntryInfo info;
    // The name is not null-terminated in the archive; its length comes from the record.
    info.name.assign(reinterpret_cast<const char*>(r + kCentralRecordSize), nameLength);
    info.flags = le16(r + 8);
    info.method = le16(r + 10);
    info.crc32 = le32(r + 16);
    info.compressedSize = le32(r + 20);
    info.uncompressedSize = le32(r + 24);
    info.localHeaderOffset = le32(r + 42);
    entries.push_back(std::move(info));
    p += recordLength;
  }
  return true;
}

// Writes land in a sibling temporary that replaces the destination only once
// the entry is complete and verified, so a failure leaves any earlier file.
std::filesystem::path temporarySibling(const std::filesystem::path& destination) {
  // Appends to the file name itself, so dest.bin becomes dest.bin.partial in the same directory.
  // Staying in that directory keeps the later rename from having to cross file systems.
  std::filesystem::path tmp = destination;
  tmp += ".partial";
  return tmp;
}

// Gives the finished file its final name and replaces an existing one. The temporary must be
// closed by then; if the rename fails it is removed and the old destination stays.
bool commitTemporary(const std::filesystem::path& tmp, const std::filesystem::path& destination) {
  std::error_code ec;
  std::filesystem::rename(tmp, destination, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

}  // namespace

// Decodes one zlib, gzip or raw DEFLATE stream, chosen by windowBits, and hands it to the sink in
// blocks of up to 64 KiB. The sink may have received data before a failure is found, so callers
// must discard what they collected when this returns false.
bool inflateToSink(std::span<const uint8_t> input, int windowBits, const InflateSink& sink) {
  if (!sink) return false;
  // avail_in is 32 bits wide; a longer input would be cut silently by the cast below.
  if (uint64_t(input.size()) >= (uint64_t(1) << 32)) return false;
  z_stream stream{};
  // zlib declares the input pointer non-const but does not write through it.
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = uInt(input.size());
  if (inflateInit2(&stream, windowBits) != Z_OK) return false;
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    stream.next_out = buffer.data();
    stream.avail_out = uInt(buffer.size());
    const int result = inflate(&stream, Z_NO_FLUSH);
    // Truncated input ends here too: each round offers a fresh output buffer, so Z_BUF_ERROR means
    // inflate ran out of input before the end of the stream.
    if (result != Z_OK && result != Z_STREAM_END) {
      inflateEnd(&stream);
      return false;
    }
    // Delivered before the end test, because the call that returns Z_STREAM_END can also produce
    // the last bytes.
    const size_t produced = buffer.size() - stream.avail_out;
    if (produced > 0 && !sink(buffer.data(), produced)) {
      inflateEnd(&stream);
      return false;
    }
    if (result == Z_STREAM_END) break;
  }
  inflateEnd(&stream);
  return true;
}

bool inflateBytes(std::span<const uint8_t> input, int windowBits, std::vector<uint8_t>& out,
                  size_t maxBytes) {
  out.clear();
  const bool ok = inflateToSink(input, windowBits, [&](const uint8_t* bytes, size_t length) {
    // out never grows past maxBytes, so the subtraction cannot wrap, whereas adding the two
    // lengths could overflow for a very large limit.
    if (length > maxBytes - out.size()) return false;
    out.insert(out.end(), bytes, bytes + length);
    return true;
  });
  if (!ok) {
    out.clear();
    out.shrink_to_fit();
  }
  return ok;
}

bool zipListEntries(const std::vector<uint8_t>& archive, std::vector<ZipEntryInfo>& entries) {
  entries.clear();
  EndRecord end;
  if (!findEndRecord(archive.data(), archive.size(), end)) return false;
  const size_t length = archive.size();
  // The offset is checked first, so that the remaining length can be computed without wrapping.
  if (end.directoryOffset > length || end.directorySize > length - end.directoryOffset) return false;
  return parseCentralDirectory(archive.data() + end.directoryOffset, end.directorySize, end.entryCount,
                               entries);
}

// Reads just the tail and the central directory, so the cost does not depend on the size of the
// entries. It is stricter than parseCentralDirectory: a directory with fewer records than declared
// is a failure.
bool zipListEntryNamesFromFile(const std::filesystem::path& path, std::vector<std::string>& names) {
  names.clear();
  std::error_code ec;
  const uintmax_t fileSize = std::filesystem::file_size(path, ec);
  if (ec || fileSize < kEndRecordSize) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  // A file of 1,000,000 bytes is read from offset 934,443; one shorter than 65,557 bytes is read
  // whole.
  const size_t tailLength = size_t(std::min<uintmax_t>(fileSize, kMaxTailLength));
  std::vector<uint8_t> tail(tailLength);
  file.seekg(std::streamoff(fileSize - tailLength));
  if (!file.read(reinterpret_cast<char*>(tail.data()), std::streamsize(tailLength))) return false;
  EndRecord end;
  if (!findEndRecord(tail.data(), tail.size(), end)) return false;
  if (end.directoryOffset == 0xFFFFFFFFu || end.directorySize == 0xFFFFFFFFu) return false;
  // Summed in 64 bits, as two 32-bit values could wrap to a small number and pass.
  if (uint64_t(end.directoryOffset) + end.directorySize > fileSize) return false;
  std::vector<uint8_t> directory(end.directorySize);
  file.seekg(std::streamoff(end.directoryOffset));
  if (!directory.empty() &&
      !file.read(reinterpret_cast<char*>(directory.data()), std::streamsize(directory.size())))
    return false;

  size_t p = 0;
  for (uint32_t i = 0; i < end.entryCount; ++i) {
    if (directory.size() - p < kCentralRecordSize || le32(directory.data() + p) != kCentralSignature) {
      names.clear();
      return false;
    }
    const uint8_t* r = directory.data() + p;
    const size_t nameLength = le16(r + 28);
    const size_t rest = nameLength + le16(r + 30) + le16(r + 32);
    if (nameLength > directory.size() - p - kCentralRecordSize) {
      names.clear();
      return false;
    }
    names.emplace_back(reinterpret_cast<const char*>(r + kCentralRecordSize), nameLength);
    // A record whose extra field or comment runs past the directory ends the
    // walk at the directory's end; any further declared record is then missing.
    p = std::min(directory.size(), p + kCentralRecordSize + rest);
  }
  return true;
}

// On success data is a view into archive, not a copy, so the archive must outlive it and stay
// unmodified.
bool zipEntryDataSpan(const std::vector<uint8_t>& archive, const ZipEntryInfo& entry,
                      std::span<const uint8_t>& data) {
  // Bit 0 marks an encrypted entry. The all-ones values below are how Zip64 says that the real
  // number is stored elsewhere.
  if (entry.flags & 1u) return false;
  if (entry.compressedSize == 0xFFFFFFFFu || entry.uncompressedSize == 0xFFFFFFFFu) return false;
  if (entry.localHeaderOffset == 0xFFFFFFFFu) return false;
  const size_t length = archive.size();
  if (entry.localHeaderOffset > length || length - entry.localHeaderOffset < kLocalHeaderSize) return false;
  const uint8_t* local = archive.data() + entry.localHeaderOffset;
  if (le32(local) != kLocalSignature) return false;
  // The name and extra lengths are read again from the local header, since its extra field may
  // differ in length from the central one. With the header at 0, a 4-byte name and no extra field,
  // the data starts at 34.
  const size_t dataOffset =
      size_t(entry.localHeaderOffset) + kLocalHeaderSize + le16(local + 26) + le16(local + 28);
  if (dataOffset > length || length - dataOffset < entry.compressedSize) return false;
  data = std::span<const uint8_t>(archive.data() + dataOffset, entry.compressedSize);
  return true;
}

bool zipExtractEntry(const std::vector<uint8_t>& archive, const ZipEntryInfo& entry,
                     std::vector<uint8_t>& out) {
  out.clear();
  std::span<const uint8_t> data;
  if (!zipEntryDataSpan(archive, entry, data)) return false;
  if (entry.method == 8) {
    // DEFLATE expands at most about 1032:1, so a lying size cannot reserve gigabytes.
    out.reserve(std::min<uint64_t>(entry.uncompressedSize, uint64_t(data.size()) * 1032 + 64));
    const bool ok = inflateToSink(data, -15, [&](const uint8_t* bytes, size_t length) {
      // Stops as soon as the stream exceeds its declared size; one that ends short of it is caught
      // after the loop.
      if (length > entry.uncompressedSize - out.size()) return false;
      out.insert(out.end(), bytes, bytes + length);
      return true;
    });
    if (!ok || out.size() != entry.uncompressedSize) {
      out.clear();
      return false;
    }
  } else if (entry.method == 0) {
    if (entry.compressedSize != entry.uncompressedSize) return false;
    out.assign(data.begin(), data.end());
  } else {
    return false;
  }
  // crc32 with a null buffer returns zlib's start value, 0, so an empty entry passes only with a
  // recorded CRC of 0.
  if (crc32Of(uint32_t(crc32(0, nullptr, 0)), out.data(), out.size()) != entry.crc32) {
    out.clear();
    return false;
  }
  return true;
}

namespace {

// The entry's bytes from `produce` into a sibling temporary, checked against
// the entry's size and CRC-32 before it takes the destination's name.
bool writeEntryToFile(const ZipEntryInfo& entry, const std::filesystem::path& destination,
                      const ByteProgress& progress, const std::function<bool(const InflateSink&)>& produce) {
  std::error_code ec;
  // An error here is not reported directly; if the directory is missing, opening the temporary
  // fails next.
  if (destination.has_parent_path()) std::filesystem::create_directories(destination.parent_path(), ec);
  const std::filesystem::path tmp = temporarySibling(destination);
  std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  uint32_t crc = uint32_t(crc32(0, nullptr, 0));
  uint64_t count = 0;
  const bool ok = produce([&](const uint8_t* bytes, size_t length) {
    // Checked before writing, so the temporary never grows beyond the declared size.
    if (count + length > entry.uncompressedSize) return false;
    file.write(reinterpret_cast<const char*>(bytes), std::streamsize(length));
    if (!file) return false;
    crc = crc32Of(crc, bytes, length);
    count += length;
    // Called after the piece is written, with the total so far. Returning false cancels the
    // extraction, and the temporary is removed below.
    if (progress && !progress(count)) return false;
    return true;
  });
  // Forces buffered data out so that a late write error, such as a full disk, shows in the stream
  // state before the result is judged. Closing can fail as well and is tested separately.
  file.flush();
  const bool good = ok && bool(file) && count == entry.uncompressedSize && crc == entry.crc32;
  file.close();
  if (!good || file.fail()) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return commitTemporary(tmp, destination);
}

}  // namespace

bool zipExtractEntryToFile(const std::vector<uint8_t>& archive, const ZipEntryInfo& entry,
                           const std::filesystem::path& destination, const ByteProgress& progress) {
  std::span<const uint8_t> data;
  // The entry is checked before any file is touched, so a refused one creates neither a directory
  // nor a temporary.
  if (!zipEntryDataSpan(archive, entry, data)) return false;
  if (!(entry.method == 8 || (entry.method == 0 && entry.compressedSize == entry.uncompressedSize)))
    return false;
  return writeEntryToFile(entry, destination, progress, [&](const InflateSink& sink) {
    if (entry.method == 8) return inflateToSink(data, -15, sink);
    // An empty stored entry skips this loop; its count of 0 and start CRC are then compared as
    // usual.
    for (size_t offset = 0; offset < data.size(); offset += kFilePieceSize) {
      if (!sink(data.data() + offset, std::min(kFilePieceSize, data.size() - offset))) return false;
    }
    return true;
  });
}

// The object owns the descriptor; a negative value means that none is open.
ZipFile::~ZipFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Loads the listing and checks it. Each failure sets error and leaves entries_ empty; the
// descriptor, once opened, stays with the object until it is destroyed.
bool ZipFile::open(const std::filesystem::path& path, std::string& error) {
  entries_.clear();
  UserFile::ReadStatus status = UserFile::ReadStatus::Ok;
  fd_ = UserFile::openRegularForReading(path, UINT64_MAX, size_, status);
  if (fd_ < 0) {
    error = UserFile::readFailureReason(path, status, UINT64_MAX);
    return false;
  }
  const size_t tailLength = size_t(std::min<uint64_t>(size_, kMaxTailLength));
  std::vector<uint8_t> tail(tailLength);
  EndRecord end;
  if (!UserFile::readAt(fd_, size_ - tailLength, tail.data(), tailLength) ||
      !findEndRecord(tail.data(), tailLength, end)) {
    error = "no ZIP end record";
    return false;
  }
  // The size cap is applied before the buffer is allocated, so the declared size alone cannot
  // demand a huge allocation.
  if (uint64_t(end.directoryOffset) + end.directorySize > size_ || end.directorySize > kMaxDirectoryBytes) {
    error = "its central directory lies beyond the end of the file";
    return false;
  }
  std::vector<uint8_t> directory(end.directorySize);
  if (!directory.empty() && !UserFile::readAt(fd_, end.directoryOffset, directory.data(), directory.size())) {
    error = "its central directory could not be read";
    return false;
  }
  if (!parseCentralDirectory(directory.data(), directory.size(), end.entryCount, entries_)) {
    error = "a damaged central directory";
    return false;
  }
  // Every member's local record and data must be its own: sorted by
  // offset, each must end before the next begins.
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  spans.reserve(entries_.size());
  for (const ZipEntryInfo& entry : entries_) {
    uint64_t data = 0;
    if (!dataRange(entry, data)) continue;  // fails when it is extracted
    spans.emplace_back(entry.localHeaderOffset, data + entry.compressedSize);
  }
  // Pairs sort by start offset, and comparing neighbours is enough: as long as each span begins at
  // or after the previous end, none can reach a later one. Spans 0 to 100 and 90 to 200 fail
  // because 90 < 100.
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) {
      entries_.clear();
      error = "two of its entries share the same bytes";
      return false;
    }
  }
  return true;
}

// Finds where an entry's data starts by reading its 30-byte local header from the file. The offset
// is meaningful only when this returns true.
bool ZipFile::dataRange(const ZipEntryInfo& entry, uint64_t& offset) const {
  if (entry.localHeaderOffset == 0xFFFFFFFFu || entry.compressedSize == 0xFFFFFFFFu) return false;
  if (uint64_t(entry.localHeaderOffset) + kLocalHeaderSize > size_) return false;
  uint8_t local[kLocalHeaderSize];
  if (!UserFile::readAt(fd_, entry.localHeaderOffset, local, sizeof local) || le32(local) != kLocalSignature)
    return false;
  offset = uint64_t(entry.localHeaderOffset) + kLocalHeaderSize + le16(local + 26) + le16(local + 28);
  return offset <= size_ && size_ - offset >= entry.compressedSize;
}

// Streams the entry's decoded bytes without checking their number or CRC; extractToMemory and
// writeEntryToFile do that for their sinks.
bool ZipFile::inflateEntry(const ZipEntryInfo& entry, const InflateSink& sink) {
  if (fd_ < 0 || (entry.flags & 1u) || entry.uncompressedSize == 0xFFFFFFFFu) return false;
  uint64_t offset = 0;
  if (!dataRange(entry, offset)) return false;
  // Holds at most 1 MiB, so memory use does not follow the entry's size, and at least one byte
  // even for an empty entry.
  std::vector<uint8_t> input(std::min<size_t>(kFilePieceSize, std::max<size_t>(entry.compressedSize, 1)));
  uint64_t left = entry.compressedSize;
  if (entry.method == 0) {
    if (entry.compressedSize != entry.uncompressedSize) return false;
    while (left > 0) {
      const size_t piece = size_t(std::min<uint64_t>(left, input.size()));
      if (!UserFile::readAt(fd_, offset, input.data(), piece) || !sink(input.data(), piece)) return false;
      offset += piece;
      left -= piece;
    }
    return true;
  }
  if (entry.method != 8) return false;
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return false;
  std::vector<uint8_t> output(65536);
  bool ok = true;
  int result = Z_OK;
  while (ok && result != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      if (left == 0) {
        ok = false;  // the data ended before the stream did
        break;
      }
      // The buffer may be overwritten at this point because avail_in is zero; inflate reads
      // straight from it and would otherwise lose unread bytes.
      const size_t piece = size_t(std::min<uint64_t>(left, input.size()));
      if (!UserFile::readAt(fd_, offset, input.data(), piece)) {
        ok = false;
        break;
      }
      offset += piece;
      left -= piece;
      stream.next_in = input.data();
      stream.avail_in = uInt(piece);
    }
    stream.next_out = output.data();
    stream.avail_out = uInt(output.size());
    result = inflate(&stream, Z_NO_FLUSH);
    // Z_BUF_ERROR only says that this call made no progress, which zlib does not treat as fatal.
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) ok = false;
    const size_t produced = output.size() - stream.avail_out;
    if (ok && produced > 0) ok = sink(output.data(), produced);
    // No progress with input still waiting would repeat forever, so it counts as a failure.
    if (ok && result == Z_BUF_ERROR && stream.avail_in != 0 && produced == 0) ok = false;
  }
  inflateEnd(&stream);
  return ok;
}

bool ZipFile::extractToMemory(const ZipEntryInfo& entry, std::vector<uint8_t>& out, size_t maxBytes) {
  out.clear();
  // The limit applies to the declared size before anything is inflated. The sink then holds the
  // output to that size, so it stays within maxBytes too.
  if (entry.uncompressedSize > maxBytes) return false;
  const bool ok = inflateEntry(entry, [&](const uint8_t* bytes, size_t length) {
    if (length > entry.uncompressedSize - out.size()) return false;
    out.insert(out.end(), bytes, bytes + length);
    return true;
  });
  if (!ok || out.size() != entry.uncompressedSize ||
      crc32Of(uint32_t(crc32(0, nullptr, 0)), out.data(), out.size()) != entry.crc32) {
    out.clear();
    return false;
  }
  return true;
}

// Unlike zipExtractEntryToFile, the entry is examined after the temporary has been created; a
// refused one is cleaned up by writeEntryToFile, though parent directories it made remain.
bool ZipFile::extractToFile(const ZipEntryInfo& entry, const std::filesystem::path& destination,
                            const ByteProgress& progress) {
  return writeEntryToFile(entry, destination, progress,
                          [&](const InflateSink& sink) { return inflateEntry(entry, sink); });
}
