#include "addons/mcd/mcd_audio_ogg_index.h"

#include <algorithm>

#include "config/user_file.h"

namespace mcd_audio {

namespace {

constexpr size_t kChunk = size_t(1) << 16;
// No landing this near the start: there the decode from the start is as
// short, and the library's first position may trim what comes before.
constexpr uint64_t kFirstLanding = 8192;
// Pages known, each kind: at most 5 MB of index, past three hours of
// oggenc's pages at its highest quality; a file of tiny pages keeps the
// rest to the seeks by positions.
constexpr size_t kMaxPages = size_t(1) << 17;
// What one seek may scan. Where pages have given positions, a seek lands
// by them without the index, which grows a few megabytes a seek; where
// none has yet, the index is the only way short of the decode from the
// start: four hours of sound at 128 kbit/s, read and checksummed in a
// small part of what that decode costs.
constexpr uint64_t kScanBytesByPositions = uint64_t(4) << 20;
constexpr uint64_t kScanBytes = uint64_t(256) << 20;
// The most a landing may lie before its frame: a page of quiet holds
// seconds, and further than this the decode costs more than it saves.
constexpr uint64_t kMaxLead = uint64_t(1) << 18;

}  // namespace

void OggSoundIndex::attach(int descriptor, uint64_t bytes, int streamSerial, const vorbis_info* setup,
                           int64_t offset) {
  fd = descriptor;
  pages = std::make_unique<OggPageReader>(descriptor, bytes, 0, kChunk);
  serial = streamSerial;
  info = setup;
  startOffset = offset;
  stopped = info == nullptr;
  seenPage = open = lastWasAudio = false;
  nextPage = 0;
  lastBlock = 0;
  count = lastOut = 0;
  delta = 0;
  oneByteLong = Unknown;
  entries.clear();
  marked.clear();
}

// Whether the decode takes this one-byte packet: its header read by
// libvorbis itself, on a decode state of the stream's setup.
bool OggSoundIndex::decodeTakes(const uint8_t* packet) const {
  vorbis_dsp_state dsp{};
  if (vorbis_synthesis_init(&dsp, const_cast<vorbis_info*>(info)) != 0) return false;
  vorbis_block block{};
  vorbis_block_init(&dsp, &block);
  ogg_packet op{};
  op.packet = const_cast<uint8_t*>(packet);
  op.bytes = 1;
  const bool taken = vorbis_synthesis(&block, &op) == 0;
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  return taken;
}

// The block size of a packet as the library's decode reads it (of its
// first bytes and its length), or 0 where the decode passes it over.
long OggSoundIndex::blockOf(const uint8_t* packet, size_t bytes, size_t length) {
  ogg_packet op{};
  op.packet = const_cast<uint8_t*>(packet);
  op.bytes = long(bytes);
  const long block = vorbis_packet_blocksize(const_cast<vorbis_info*>(info), &op);
  if (block <= 0) return 0;  // not sound
  // The decode reads two bits more of a long block than its size does: a
  // packet of one byte (silence) holds them unless the stream has more
  // than 32 modes. The decode itself says, once.
  if (length == 1 && block == vorbis_info_blocksize(const_cast<vorbis_info*>(info), 1)) {
    if (oneByteLong == Unknown) oneByteLong = decodeTakes(packet) ? Taken : Refused;
    if (oneByteLong == Refused) return 0;
  }
  return block;
}

// One packet completed: counted as the decode gives its samples (none for
// the first; after it, a quarter of its block and of the one before).
void OggSoundIndex::take(const uint8_t* packet, size_t bytes, size_t length, bool firstOfPage, uint64_t page,
                         bool pageEnds) {
  const long block = blockOf(packet, bytes, length);
  lastWasAudio = block > 0;
  if (block == 0) return;
  lastOut = lastBlock != 0 ? uint64_t(lastBlock + block) / 4 : 0;
  count += lastOut;
  lastBlock = block;
  // A landing on this page primes the decode with this packet, and gives
  // samples from the count after it. The library's raw seek reads no
  // further than this page where this packet ends on it; it drops the
  // packets of a page that ends the stream.
  if (firstOfPage && !pageEnds && count >= kFirstLanding) {
    if (entries.size() >= kMaxPages) return stop();
    entries.push_back({page, count});
  }
}

// The next page of the first stream taken in; false once the index stops.
// The pages are framed as the library frames them (libogg, over the same
// bytes); the index stops where the read in order would not follow from
// the count alone: a page lost or out of sequence, a packet joined or
// dropped across pages, the next stream, a position that disagrees.
bool OggSoundIndex::scanPage() {
  ogg_page page;
  uint64_t at = 0;
  if (!pages->next(page, at)) {
    stop();
    return false;
  }
  if (ogg_page_serialno(&page) != serial) {
    if (ogg_page_bos(&page) && seenPage) stop();  // the next stream of a chain
    return !stopped;
  }
  if (seenPage && (ogg_page_bos(&page) || ogg_page_pageno(&page) != nextPage)) {
    stop();
    return false;
  }
  seenPage = true;
  nextPage = ogg_page_pageno(&page) + 1;
  if ((ogg_page_continued(&page) != 0) != open) {
    stop();
    return false;
  }
  const bool ends = ogg_page_eos(&page) != 0;
  const int segments = page.header[26];
  const uint8_t* lacing = page.header + 27;
  size_t bodyAt = 0;
  bool firstOfPage = true;
  size_t completed = 0;
  for (int s = 0; s < segments && !stopped; ++s) {
    const size_t length = lacing[s];
    if (!open) {
      open = true;
      openLength = 0;
      openFirstOfPage = firstOfPage;
      openPageAt = at;
      firstOfPage = false;
    }
    for (size_t k = 0; k < length && openLength + k < 2; ++k)
      openBytes[openLength + k] = page.body[bodyAt + k];
    openLength += length;
    bodyAt += length;
    if (length < 255) {
      open = false;
      ++completed;
      take(openBytes, std::min<size_t>(openLength, 2), openLength, openFirstOfPage && openPageAt == at, at,
           ends);
    }
  }
  if (stopped) return false;
  // The page's position goes with the packet that ends with the page, and
  // counts where that packet is sound.
  const int64_t granule = ogg_page_granulepos(&page);
  if (granule == -1 || open || completed == 0 || !lastWasAudio) return true;
  const int64_t lead = granule - int64_t(count);
  if (marked.empty()) {
    // The first position: the read in order drops the samples counted
    // before it (within its packet), or the library takes the samples it
    // lacks as the stream's start. The index must count as the library did.
    if (startOffset != std::max<int64_t>(0, lead) || lead < -int64_t(lastOut)) {
      entries.clear();
      stop();
      return false;
    }
    delta = std::min<int64_t>(0, lead);
  } else if (lead != marked.front().granule - int64_t(marked.front().count)) {
    stop();
    return false;
  }
  if (marked.size() >= kMaxPages) {
    stop();
    return false;
  }
  marked.push_back({count, granule, ends});
  return true;
}

// The frame the decode from a landing gives first, where the packet that
// primes it leaves the count at `primed`: the count itself before the
// first position, as the read in order has cut there after it.
uint64_t OggSoundIndex::startOf(uint64_t primed) const {
  return primed < marked.front().count ? primed : uint64_t(int64_t(primed) + delta);
}

// A later packet of the landing's page to prime the decode with, the
// packets before it dropped undecoded: the last whose count leaves the
// frame ahead. The page is read again as the library's stream gives it
// after the raw seek (the end of a packet it continues passed over).
void OggSoundIndex::primeNearer(uint64_t offset, uint64_t frame, uint64_t& primed, size_t& drop) {
  uint8_t header[27 + 255];
  if (!UserFile::readAt(fd, offset, header, 27)) return;
  const size_t segments = header[26];
  if (!UserFile::readAt(fd, offset + 27, header + 27, segments)) return;
  const uint8_t* lacing = header + 27;
  size_t bodySize = 0;
  for (size_t s = 0; s < segments; ++s) bodySize += lacing[s];
  pageBody.resize(bodySize);
  if (!UserFile::readAt(fd, offset + 27 + segments, pageBody.data(), bodySize)) return;
  size_t s = 0, at = 0;
  if ((header[5] & 1) != 0) {
    while (s < segments) {
      at += lacing[s];
      if (lacing[s++] < 255) break;
    }
  }
  long last = 0;
  uint64_t counted = primed;
  for (size_t packet = 0; s < segments; ++packet) {
    const size_t begin = at;
    size_t length = 0;
    bool whole = false;
    while (s < segments && !whole) {
      length += lacing[s];
      at += lacing[s];
      whole = lacing[s++] < 255;
    }
    if (!whole) return;
    const long block = blockOf(pageBody.data() + begin, std::min<size_t>(length, 2), length);
    if (packet == 0) {
      if (block == 0) return;  // not the packet the index counted
      last = block;
      continue;
    }
    if (block == 0) continue;
    counted += uint64_t(last + block) / 4;
    last = block;
    if (startOf(counted) > frame) return;
    primed = counted;
    drop = packet;
  }
}

std::optional<OggSoundIndex::Landing> OggSoundIndex::landingFor(uint64_t frame) {
  // Scanned on to a position past the frame, a bounded read at a time: a
  // file of bytes that are no page costs a seek no more than its bound.
  const uint64_t from = pages->position();
  while (!stopped && (marked.empty() || int64_t(marked.back().count) + delta <= int64_t(frame))) {
    if (pages->position() - from > (marked.empty() ? kScanBytes : kScanBytesByPositions)) return std::nullopt;
    scanPage();
  }
  if (marked.empty()) return std::nullopt;
  const auto after = std::upper_bound(entries.begin(), entries.end(), frame,
                                      [&](uint64_t f, const Entry& e) { return f < startOf(e.primed); });
  if (after == entries.begin()) return std::nullopt;
  const Entry& entry = *(after - 1);
  uint64_t primed = entry.primed;
  size_t drop = 0;
  primeNearer(entry.offset, frame, primed, drop);
  const uint64_t start = startOf(primed);
  if (frame - start > kMaxLead) return std::nullopt;
  // The first position the decode from the landing meets.
  const auto next = std::lower_bound(marked.begin(), marked.end(), primed,
                                     [](const Marked& m, uint64_t p) { return m.count < p; });
  if (next == marked.end()) return std::nullopt;
  // There the library's decode, not knowing where it stands, drops what it
  // counted since the landing past the position: none, or it is not the
  // read in order.
  if (int64_t(next->count - primed) > next->granule) return std::nullopt;
  Landing landing{entry.offset, start, drop, std::nullopt};
  if (next == marked.begin() && next->count > primed)
    landing.first = FirstPosition{next->granule, next->count, next->ends};
  return landing;
}

}  // namespace mcd_audio
