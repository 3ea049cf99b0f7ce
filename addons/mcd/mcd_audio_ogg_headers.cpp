// The header checks of an Ogg Vorbis track file: the pages libvorbisfile
// takes, found as it finds them, and what their Vorbis headers ask of it.
#include "addons/mcd/mcd_audio_ogg_headers.h"

#include <vorbis/codec.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "addons/mcd/mcd_audio_decoder.h"
#include "config/user_file.h"

namespace mcd_audio {

namespace {

bool isVorbisHeader(const std::vector<uint8_t>& packet, uint8_t type) {
  return packet.size() >= 7 && packet[0] == type && std::memcmp(packet.data() + 1, "vorbis", 6) == 0;
}

// The comment header's counts must fit inside its packet: a count that
// claims more than the packet holds is damage.
bool vorbisCommentHeaderConsistent(const std::vector<uint8_t>& comment) {
  if (!isVorbisHeader(comment, 3)) return false;
  size_t at = 7;
  auto take = [&](uint64_t bytes) {
    if (bytes > comment.size() - at) return false;
    at += size_t(bytes);
    return true;
  };
  auto take32 = [&](uint32_t& value) {
    if (4 > comment.size() - at) return false;
    value = le32(comment.data() + at);
    at += 4;
    return true;
  };
  uint32_t length = 0;
  if (!take32(length) || !take(length)) return false;
  uint32_t count = 0;
  if (!take32(count) || count > (comment.size() - at) / 4) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!take32(length) || !take(length)) return false;
  }
  return true;
}

// Fields of a Vorbis packet: each from its lowest bit up, bytes filled from
// their lowest bit. Reading past the end fails.
struct VorbisFieldReader {
  const std::vector<uint8_t>& bytes;
  uint64_t bit = 0;

  bool skip(uint64_t count) {
    if (count > bytes.size() * 8 - bit) return false;
    bit += count;
    return true;
  }
  bool read(int count, uint32_t& value) {
    if (uint64_t(count) > bytes.size() * 8 - bit) return false;
    value = 0;
    for (int i = 0; i < count; ++i, ++bit) value |= uint32_t(bytes[bit / 8] >> (bit % 8) & 1u) << i;
    return true;
  }
};

int vorbisIlog(uint32_t value) {
  int bits = 0;
  for (; value != 0; value >>= 1) ++bits;
  return bits;
}

// The values of a lattice codebook: the largest count whose power to the
// dimensions is at most the entries.
uint64_t vorbisLatticeValues(uint32_t entries, uint32_t dimensions) {
  auto fits = [&](uint64_t values) {
    uint64_t power = 1;
    for (uint32_t i = 0; i < dimensions; ++i) {
      power *= values;
      if (power > entries) return false;
    }
    return true;
  };
  uint64_t low = 0, high = uint64_t(entries) + 1;  // fits(low), !fits(high)
  if (dimensions == 0) return 0;
  while (high - low > 1) {
    const uint64_t middle = low + (high - low) / 2;
    (fits(middle) ? low : high) = middle;
  }
  return low;
}

// What the setup headers of a file's streams may ask for together, counted
// as the library holds their codebooks (below). The encoder's stereo
// 44,100 Hz setups, at every quality from -1 to 10, hold 34 to 44 codebooks
// of at most 6,561 entries: 140 to 180 KiB by that count. The library
// keeps every stream's setup at once, and the track may hold a second
// decoder of the file for its seeks: 16 MiB leaves room for other encoders'
// larger codebooks and for some hundred of the encoder's streams joined,
// while the two decoders stay within tens of megabytes.
constexpr uint64_t kVorbisTablesBudget = uint64_t(16) << 20;
// The decoder sorts a codebook's used entries on its stack, 12 bytes each:
// more than this many could overrun a thread's stack. No encoder writes a
// codebook of a tenth of it.
constexpr uint32_t kVorbisMaxCodebookEntries = 1u << 17;

// The setup header's codebooks, read as the decoder will read them, are
// charged to `charged`, which must stay within the budget. Each is charged
// the most its tables can take before it is decoded, so that one too large
// is refused without being decoded or expanded: as read (a byte of length
// an entry, a long for each value) and as made ready to decode (a codeword,
// index and length for each entry used, the words sorted on the way, and
// the values as floats for every dimension of each). Counted in 64 bits, a
// lattice of many entries and dimensions is refused here too.
bool vorbisCodebooksWithinBudget(const std::vector<uint8_t>& setup, uint64_t& charged) {
  if (!isVorbisHeader(setup, 5)) return false;
  VorbisFieldReader fields{setup, 7 * 8};
  auto charge = [&](uint64_t bytes) {
    charged += bytes;
    return charged <= kVorbisTablesBudget;
  };
  uint32_t lastBook = 0;
  if (!fields.read(8, lastBook)) return false;
  for (uint32_t book = 0; book <= lastBook; ++book) {
    uint32_t sync = 0, dimensions = 0, entries = 0, ordered = 0, sparse = 0;
    if (!fields.read(24, sync) || sync != 0x564342 || !fields.read(16, dimensions) ||
        !fields.read(24, entries) || !fields.read(1, ordered) || (!ordered && !fields.read(1, sparse)))
      return false;
    if ((dimensions == 0 && entries != 0) || entries > kVorbisMaxCodebookEntries) return false;
    // A length an entry, the books' own records and the decode's
    // first-lookup table (2 KiB).
    if (!charge(uint64_t(entries) + 2048)) return false;
    uint32_t used = entries;
    if (ordered) {
      // Runs of entries, each run's codewords one bit longer than the
      // last's; a length past 31 is refused.
      uint32_t length = 0;
      if (!fields.read(5, length)) return false;
      for (uint32_t entry = 0; entry < entries; ++length) {
        uint32_t run = 0;
        if (!fields.read(vorbisIlog(entries - entry), run) || length + 1 >= 32 || run > entries - entry)
          return false;
        entry += run;
      }
    } else {
      for (uint32_t entry = 0; entry < entries; ++entry) {
        uint32_t present = 1;
        if (sparse && !fields.read(1, present)) return false;
        if (present && !fields.skip(5)) return false;
        used -= 1 - present;
      }
    }
    // For each entry used, its codeword (and one more while they are
    // sorted), index and length.
    if (!charge(13 * uint64_t(used))) return false;
    uint32_t lookup = 0;
    if (!fields.read(4, lookup) || lookup > 2) return false;
    if (lookup == 0) continue;
    uint32_t valueBits = 0;
    if (!fields.skip(32 + 32) || !fields.read(4, valueBits) || !fields.skip(1)) return false;
    const uint64_t values =
        lookup == 1 ? vorbisLatticeValues(entries, dimensions) : uint64_t(entries) * dimensions;
    if (!charge(8 * values + 4 * uint64_t(used) * dimensions)) return false;
    if (values == 0 || !fields.skip(values * (valueBits + 1))) return false;
  }
  return true;
}

// The library's reads, and so these, take the file a little at a time.
constexpr size_t kReadChunk = 2048;
// The library gives up its search for a header's next page after 64 KiB of
// bytes that are no page.
constexpr uint64_t kPageSearch = 65536;
// A header past 16 MiB, or one past a thousand pages (streams multiplexed
// with it put a few between its headers), is not one this program needs.
constexpr uint64_t kMaxHeaderBytes = uint64_t(16) << 20;
constexpr int kMaxHeaderPages = 1024;

}  // namespace

OggPageReader::OggPageReader(int descriptor, uint64_t size, uint64_t from, size_t bytes)
    : fd(descriptor), fileSize(size), chunk(bytes), readTo(from), nextAt(from) {
  ogg_sync_init(&sync);
}

OggPageReader::~OggPageReader() {
  ogg_sync_clear(&sync);
}

bool OggPageReader::next(ogg_page& page, uint64_t& at, uint64_t maxSkipped) {
  uint64_t skipped = 0;
  for (;;) {
    if (skipped >= maxSkipped) return false;
    const long got = ogg_sync_pageseek(&sync, &page);
    if (got > 0) {
      at = nextAt;
      nextAt += uint64_t(got);
      return true;
    }
    if (got < 0) {
      skipped += uint64_t(-got);
      nextAt += uint64_t(-got);
      continue;
    }
    if (readTo >= fileSize) return false;
    const auto bytes = size_t(std::min<uint64_t>(chunk, fileSize - readTo));
    char* buffer = ogg_sync_buffer(&sync, long(bytes));
    if (buffer == nullptr || !UserFile::readAt(fd, readTo, reinterpret_cast<uint8_t*>(buffer), bytes))
      return false;
    ogg_sync_wrote(&sync, long(bytes));
    readTo += bytes;
  }
}

VorbisHeaderChecks::VorbisHeaderChecks() {
  ogg_sync_init(&framer);
}

VorbisHeaderChecks::~VorbisHeaderChecks() {
  ogg_sync_clear(&framer);
}

void VorbisHeaderChecks::attach(int descriptor, uint64_t size) {
  fd = descriptor;
  fileSize = size;
  restartAt(0);
}

bool VorbisHeaderChecks::firstStreamAcceptable() {
  if (checkStreamAt(0) != Stream::Passes) return false;
  ++streams;
  return true;
}

void VorbisHeaderChecks::restartAt(uint64_t at) {
  ogg_sync_reset(&framer);
  framerAt = fedEnd = at;
}

// The library feeds its framer the bytes it reads, in order, and starts it
// again where it seeks: this framer, fed the same bytes, finds the pages it
// will find, no others, for no more work than the library's own. A page
// that begins a stream is checked before the library gets its bytes, each
// page once however often the library reads it.
bool VorbisHeaderChecks::acceptRead(uint64_t at, const uint8_t* bytes, size_t size) {
  if (at != fedEnd) restartAt(at);
  char* buffer = ogg_sync_buffer(&framer, long(size));
  if (buffer == nullptr) return false;
  std::memcpy(buffer, bytes, size);
  ogg_sync_wrote(&framer, long(size));
  fedEnd += size;
  ogg_page page;
  for (;;) {
    const long got = ogg_sync_pageseek(&framer, &page);
    if (got == 0) break;
    if (got < 0) {
      framerAt += uint64_t(-got);
      continue;
    }
    const uint64_t pageAt = framerAt;
    framerAt += uint64_t(got);
    if (ogg_page_bos(&page) && !acceptFirstPage(pageAt)) return false;
  }
  return true;
}

// A stream's first page, found where the library may begin a stream: its
// stream is checked once, before the library reads past the page.
bool VorbisHeaderChecks::acceptFirstPage(uint64_t at) {
  if (firstPages.count(at) != 0) return true;
  switch (checkStreamAt(at)) {
    case Stream::NotVorbis: return true;  // the library's to pass over or refuse
    case Stream::Fails: return false;
    case Stream::Passes: return ++streams <= kMaxStreams;
  }
  return false;
}

// The headers of the Vorbis stream the library takes when it reads on
// from `at`, taken as it takes them: from the pages libogg's framer finds
// (a page whose checksum fails is no page), the first of the pages that
// begin streams there whose first packet is a Vorbis identification, then
// the packets libogg's stream gives of that stream's pages alone (the
// first packet of a page that says it continues one, where none was
// begun, is dropped).
VorbisHeaderChecks::Stream VorbisHeaderChecks::checkStreamAt(uint64_t at) {
  OggPageReader reader(fd, fileSize, at, kReadChunk);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 0);
  const std::unique_ptr<ogg_stream_state, int (*)(ogg_stream_state*)> streamKept(&stream, ogg_stream_clear);
  ogg_page page;
  uint64_t pageAt = at;
  auto nextPage = [&] { return reader.next(page, pageAt, kPageSearch); };
  if (!nextPage()) return Stream::NotVorbis;
  bool found = false;
  while (ogg_page_bos(&page)) {
    firstPages.insert(pageAt);
    if (!found) {
      ogg_stream_reset_serialno(&stream, ogg_page_serialno(&page));
      ogg_stream_pagein(&stream, &page);
      ogg_packet packet;
      found = ogg_stream_packetout(&stream, &packet) > 0 && vorbis_synthesis_idheader(&packet);
    }
    if (!nextPage()) return found ? Stream::Fails : Stream::NotVorbis;
    if (found && ogg_page_serialno(&page) == stream.serialno) {
      ogg_stream_pagein(&stream, &page);
      break;
    }
  }
  if (!found) return Stream::NotVorbis;
  // The comment and setup headers.
  std::vector<uint8_t> headers[2];
  uint64_t bytes = 0;
  int pages = 0;
  bool allFirst = false;
  for (size_t got = 0; got < 2;) {
    ogg_packet packet;
    const int result = ogg_stream_packetout(&stream, &packet);
    if (result < 0) return Stream::Fails;  // a page missing: the library refuses the headers
    if (result > 0) {
      headers[got++].assign(packet.packet, packet.packet + packet.bytes);
      bytes = 0;
      continue;
    }
    for (;;) {
      if (!nextPage() || ++pages > kMaxHeaderPages) return Stream::Fails;
      if (ogg_page_serialno(&page) == stream.serialno) {
        bytes += uint64_t(page.body_len);
        if (bytes > kMaxHeaderBytes) return Stream::Fails;
        ogg_stream_pagein(&stream, &page);
        break;
      }
      // A second set of first pages: the headers never came.
      if (ogg_page_bos(&page)) {
        firstPages.insert(pageAt);
        if (allFirst) return Stream::Fails;
        allFirst = true;
      }
    }
  }
  return vorbisCommentHeaderConsistent(headers[0]) && vorbisCodebooksWithinBudget(headers[1], charged)
             ? Stream::Passes
             : Stream::Fails;
}

}  // namespace mcd_audio
