/*
 * Builds test inputs in memory as byte vectors, by appending fields in file order. The patch
 * writers keep an unfinished buffer, and their finish methods return a completed copy, so
 * finishing leaves the writer unchanged. In BpsWriter the sizes go in at construction, the actions
 * follow in target order, and the checksums come last because they cover what precedes them.
 * ZipBuilder instead collects entries and works out sizes, checksums and offsets in build, unless
 * a test has set its own value. The pseudo-random content depends on the seed alone, so failures
 * can be repeated.
 */
#pragma once
// Fixture helpers for the media tests: scratch folders, files, external
// archivers, plausible ROM images and a small IPS/BPS encoder written from the
// formats' public descriptions.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace media_test {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

using TempDir = zudarodi::test::TempDir;

using zudarodi::test::writeFile;

// The stream-buffer iterators take raw bytes without skipping white space. A file that cannot be
// opened gives an empty vector and no error.
inline Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Within single quotes the shell leaves spaces and dollar signs in the path alone.
inline std::string quote(const fs::path& path) {
  return "'" + path.string() + "'";
}

// Runs a shell command quietly; false when it fails.
inline bool run(const std::string& command) {
  // The parentheses make the redirection cover a whole chain of commands, not just its last one,
  // and hand back the status of the chain.
  return std::system(("( " + command + " ) >/dev/null 2>&1").c_str()) == 0;
}

// The inner call returns zlib's starting value. Empty input gives 0.
inline uint32_t crc32Of(const Bytes& bytes) {
  return uint32_t(crc32(crc32(0, nullptr, 0), bytes.data(), uInt(bytes.size())));
}

inline Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// A plausible cartridge image: a 68000 vector table, a header naming the
// console, a title and region characters, filler and a correct checksum.
inline Bytes makeRom(size_t size, uint32_t seed = 1, const std::string& region = "JUE",
                     const std::string& title = "TEST CARTRIDGE") {
  // The size must be at least 0x200, since the header fields are written without a check and the
  // last one ends there.
  Bytes rom(size, 0);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0x200; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    rom[i] = uint8_t(x >> 16);
  }
  // Big-endian longs: the initial stack pointer 0x00FFFE00 and the entry point 0x00000200, the
  // first byte after the header.
  const uint8_t vectors[8] = {0x00, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x02, 0x00};
  std::copy(vectors, vectors + 8, rom.begin());
  auto put = [&](size_t offset, const std::string& s, size_t width) {
    // Pads with spaces and cuts at the width: a 14-character title in a 48-byte field is followed
    // by 34 spaces. Bytes 0x1B0 to 0x1BB are not written here and stay zero, so the plain image
    // declares no save memory.
    for (size_t i = 0; i < width; ++i) rom[offset + i] = i < s.size() ? uint8_t(s[i]) : ' ';
  };
  put(0x100, "SEGA MEGA DRIVE ", 16);
  put(0x110, "(C)TEST 2026.JAN", 16);
  put(0x120, title, 48);
  put(0x150, title, 48);
  put(0x180, "GM 00000000-00", 14);
  put(0x1F0, region, 16);
  uint32_t sum = 0;
  // Adds big-endian words from 0x200 on, so bytes 12 34 count as 0x1234; an odd last byte counts
  // as the high half of a word. The header is outside the sum, so tests may change it afterwards
  // without spoiling the checksum.
  for (size_t i = 512; i + 1 < size; i += 2) sum += (rom[i] << 8) | rom[i + 1];
  if (size > 512 && (size & 1)) sum += rom[size - 1] << 8;
  rom[0x18E] = uint8_t(sum >> 8);
  rom[0x18F] = uint8_t(sum);
  return rom;
}

// Interleaves a plain image into the copier layout (512-byte header, 16 KiB
// blocks: odd bytes first, even bytes second). A trailing partial block is
// copied raw, as the converter leaves such a tail zero anyway.
inline Bytes toSmd(const Bytes& plain, bool signature = true) {
  Bytes out(512 + plain.size(), 0);
  // Number of whole 16 KiB blocks, modulo 256: a 512 KiB image gives 32.
  out[0] = uint8_t(plain.size() / 16384);
  out[1] = 3;
  if (signature) {
    out[8] = 0xAA;
    out[9] = 0xBB;
    out[10] = 0x06;
  }
  size_t base = 0;
  for (; base + 16384 <= plain.size(); base += 16384) {
    for (size_t j = 0; j < 8192; ++j) {
      // For j = 0, plain byte 1 goes to the start of the block and plain byte 0 goes 8192 bytes
      // further on.
      out[512 + base + j] = plain[base + 2 * j + 1];
      out[512 + base + 8192 + j] = plain[base + 2 * j];
    }
  }
  // base now counts the bytes in whole blocks. An image of 20000 bytes leaves 3616 to copy.
  std::copy(plain.begin() + ptrdiff_t(base), plain.end(), out.begin() + ptrdiff_t(512 + base));
  return out;
}

inline Bytes gzipBytes(const Bytes& data) {
  z_stream s{};
  // Window bits 31 are 15 for a 32 KiB window plus 16, which asks zlib for a gzip header and
  // trailer.
  deflateInit2(&s, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case lets a single deflate call with Z_FINISH complete the stream; the
  // vector is then cut to the bytes produced.
  Bytes out(deflateBound(&s, uLong(data.size())) + 64);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = uInt(data.size());
  s.next_out = out.data();
  s.avail_out = uInt(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// ---- IPS ----
struct IpsWriter {
  Bytes out = text("PATCH");
  // A 24-bit offset and a 16-bit length, high byte first. The data must hold 1 to 65535 bytes,
  // because a length of zero marks a run record.
  void record(uint32_t offset, const Bytes& data) {
    out.insert(out.end(), {uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset),
                           uint8_t(data.size() >> 8), uint8_t(data.size())});
    out.insert(out.end(), data.begin(), data.end());
  }
  // The two zero bytes stand where a record has its length and mark this as a run; the repeat
  // count and the fill byte follow.
  void run(uint32_t offset, uint16_t count, uint8_t fill) {
    out.insert(out.end(), {uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset), 0, 0,
                           uint8_t(count >> 8), uint8_t(count), fill});
  }
  Bytes finish() const {
    Bytes b = out;
    b.insert(b.end(), {'E', 'O', 'F'});
    return b;
  }
  // Appends the optional 24-bit final length behind the EOF marker: 0x1800 becomes 00 18 00.
  Bytes finishWithLength(uint32_t length) const {
    Bytes b = finish();
    b.insert(b.end(), {uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)});
    return b;
  }
};

// ---- BPS ----
inline void bpsNumber(Bytes& out, uint64_t value) {
  // Seven bits per byte, lowest first, with the high bit set on the last byte. 300 is written as
  // 2C 81: 300 = 2 * 128 + 44, so 44 goes out, the remaining 2 drops to 1, and 1 goes out with the
  // end bit.
  for (;;) {
    const uint8_t x = value & 0x7F;
    value >>= 7;
    if (value == 0) {
      out.push_back(0x80 | x);
      return;
    }
    out.push_back(x);
    // The decrement gives each value a single encoding; a decoder adds it back, here 44 + (1 + 1)
    // * 128 = 300.
    --value;
  }
}

struct BpsWriter {
  Bytes out = text("BPS1");
  BpsWriter(uint64_t sourceSize, uint64_t targetSize) {
    bpsNumber(out, sourceSize);
    bpsNumber(out, targetSize);
    // Metadata length zero, so the actions follow directly.
    bpsNumber(out, 0);
  }
  // The low two bits hold the action kind and the rest holds the length minus one: 16 bytes give
  // 60. A length of zero would wrap around, so each action needs at least one byte.
  void sourceRead(uint64_t length) { bpsNumber(out, ((length - 1) << 2) | 0); }
  void targetRead(const Bytes& data) {
    bpsNumber(out, ((data.size() - 1) << 2) | 1);
    out.insert(out.end(), data.begin(), data.end());
  }
  // The sign sits in the lowest bit: 1000 becomes 2000 and -3 becomes 7.
  static uint64_t relative(int64_t delta) {
    return delta < 0 ? (uint64_t(-delta) << 1) | 1 : uint64_t(delta) << 1;
  }
  // The delta counts from where the previous source copy ended, or from 0 for the first. Target
  // copies have a separate position of the same kind.
  void sourceCopy(uint64_t length, int64_t delta) {
    bpsNumber(out, ((length - 1) << 2) | 2);
    bpsNumber(out, relative(delta));
  }
  void targetCopy(uint64_t length, int64_t delta) {
    bpsNumber(out, ((length - 1) << 2) | 3);
    bpsNumber(out, relative(delta));
  }
  Bytes finish(uint32_t sourceCrc, uint32_t targetCrc) const {
    Bytes b = out;
    for (uint32_t v : {sourceCrc, targetCrc}) {
      for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    }
    // Taken after both content checksums have been appended, so it covers them too.
    const uint32_t patchCrc = crc32Of(b);
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(patchCrc >> (8 * i)));
    return b;
  }
};

// Encodes target against source: runs of equal bytes as source reads, the
// rest as target reads.
inline Bytes makeBps(const Bytes& source, const Bytes& target) {
  // Source ABCD and target ABXD! give a source read of 2, a target read of X, a source read of 1
  // and a target read of "!". The condition that picks a branch also holds for the first step of
  // its scan, so j moves at least one byte and no action is empty.
  BpsWriter w(source.size(), target.size());
  size_t i = 0;
  while (i < target.size()) {
    size_t j = i;
    if (i < source.size() && source[i] == target[i]) {
      while (j < target.size() && j < source.size() && source[j] == target[j]) ++j;
      w.sourceRead(j - i);
    } else {
      while (j < target.size() && !(j < source.size() && source[j] == target[j])) ++j;
      w.targetRead(Bytes(target.begin() + ptrdiff_t(i), target.begin() + ptrdiff_t(j)));
    }
    i = j;
  }
  return w.finish(crc32Of(source), crc32Of(target));
}

// ---- ZIP ----
inline Bytes rawDeflate(const Bytes& data) {
  z_stream s{};
  // Negative window bits leave out the header and trailer, the form a ZIP entry with method 8
  // contains.
  deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&s, uLong(data.size())) + 64);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = uInt(data.size());
  s.next_out = out.data();
  s.avail_out = uInt(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Builds archives field by field, so tests can break exactly one field.
struct ZipBuilder {
  struct Entry {
    std::string name;
    Bytes data;
    uint16_t method = 8;
    uint16_t flags = 0;
    // Left unset, these are derived from the data in build; a set value is written to the central
    // directory as it stands, even if it contradicts the archive.
    std::optional<uint32_t> crc, compressedSize, uncompressedSize, localOffset;
    Bytes storedOverride;  // bytes placed in the archive instead of the encoded data
    // A separate flag, so that an empty override can be told apart from no override.
    bool useOverride = false;
  };
  std::vector<Entry> entries;
  std::string comment;
  uint16_t diskNumber = 0, directoryDisk = 0;
  std::optional<uint16_t> countOnDisk, totalCount;
  uint32_t directorySignature = 0x02014B50;

  // The reference points into the vector and may dangle after the next add, so adjust an entry
  // before adding another.
  Entry& add(const std::string& name, const Bytes& data, uint16_t method = 8) {
    Entry e;
    e.name = name;
    e.data = data;
    e.method = method;
    entries.push_back(std::move(e));
    return entries.back();
  }

  // Little-endian; bits that do not fit the field are dropped.
  static void put16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
  static void put32(Bytes& b, uint32_t v) {
    b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  }

  Bytes build() const {
    Bytes out, directory;
    for (const Entry& e : entries) {
      // Method 8 alone is compressed. With another number the data goes in unchanged under that
      // number.
      const Bytes payload = e.useOverride ? e.storedOverride : (e.method == 8 ? rawDeflate(e.data) : e.data);
      const uint32_t crc = e.crc.value_or(crc32Of(e.data));
      const uint32_t csize = e.compressedSize.value_or(uint32_t(payload.size()));
      const uint32_t usize = e.uncompressedSize.value_or(uint32_t(e.data.size()));
      // Must be read before the local header is appended, as the directory entry points to that
      // header.
      const uint32_t offset = uint32_t(out.size());
      put32(out, 0x04034B50);
      put16(out, 20);
      put16(out, e.flags);
      put16(out, e.method);
      put32(out, 0);
      put32(out, 0);  // sizes and CRC left to the central directory, as with a data descriptor
      put32(out, 0);
      put32(out, 0);
      put16(out, uint32_t(e.name.size()));
      put16(out, 0);
      out.insert(out.end(), e.name.begin(), e.name.end());
      out.insert(out.end(), payload.begin(), payload.end());

      put32(directory, directorySignature);
      put16(directory, 20);
      put16(directory, 20);
      put16(directory, e.flags);
      put16(directory, e.method);
      put32(directory, 0);
      put32(directory, crc);
      put32(directory, csize);
      put32(directory, usize);
      put16(directory, uint32_t(e.name.size()));
      put16(directory, 0);
      put16(directory, 0);
      put16(directory, 0);
      put16(directory, 0);
      put32(directory, 0);
      put32(directory, e.localOffset.value_or(offset));
      directory.insert(directory.end(), e.name.begin(), e.name.end());
    }
    const uint32_t directoryOffset = uint32_t(out.size());
    // The directory grows in its own buffer alongside the entries, so one pass is enough and its
    // offset is simply the output size at this point.
    out.insert(out.end(), directory.begin(), directory.end());
    put32(out, 0x06054B50);
    put16(out, diskNumber);
    put16(out, directoryDisk);
    put16(out, countOnDisk.value_or(uint16_t(entries.size())));
    put16(out, totalCount.value_or(uint16_t(entries.size())));
    put32(out, uint32_t(directory.size()));
    put32(out, directoryOffset);
    put16(out, uint32_t(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
  }
};

}  // namespace media_test
