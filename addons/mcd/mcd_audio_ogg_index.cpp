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

OggSoundIndex::OggSoundIndex() {
  ogg_sync_init(&sync);
}

OggSoundIndex::~OggSoundIndex() {
  ogg_sync_clear(&sync);
}

void OggSoundIndex::attach(int descriptor, uint64_t bytes, int streamSerial, const vorbis_info* setup,
                           int64_t offset) {
  ogg_sync_reset(&sync);
  fd = descriptor;
  size = bytes;
  fed = pageAt = 0;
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

// One packet completed: its block size read as the library's decode reads
// it, and the samples it gives counted as the decode gives them (none for
// the first; after it, a quarter of its block and of the one before).
void OggSoundIndex::take(const uint8_t* packet, size_t bytes, size_t length, bool firstOfPage, uint64_t page,
                         bool pageEnds) {
  ogg_packet op{};
  op.packet = const_cast<uint8_t*>(packet);
  op.bytes = long(bytes);
  const long block = vorbis_packet_blocksize(const_cast<vorbis_info*>(info), &op);
  lastWasAudio = block > 0;
  if (block <= 0) return;  // not sound: the decode passes it over
  // The decode reads two bits more of a long block than its size does: a
  // packet of one byte (silence) holds them unless the stream has more
  // than 32 modes. The decode itself says, once.
  if (length == 1 && block == vorbis_info_blocksize(const_cast<vorbis_info*>(info), 1)) {
    if (oneByteLong == Unknown) oneByteLong = decodeTakes(packet) ? Taken : Refused;
    if (oneByteLong == Refused) return;
  }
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
  long got = 0;
  for (;;) {
    got = ogg_sync_pageseek(&sync, &page);
    if (got > 0) break;
    if (got < 0) {
      pageAt += uint64_t(-got);
      continue;
    }
    if (fed >= size) {
      stop();
      return false;
    }
    const auto chunk = size_t(std::min<uint64_t>(kChunk, size - fed));
    char* buffer = ogg_sync_buffer(&sync, long(chunk));
    if (buffer == nullptr || !UserFile::readAt(fd, fed, reinterpret_cast<uint8_t*>(buffer), chunk)) {
      stop();
      return false;
    }
    ogg_sync_wrote(&sync, long(chunk));
    fed += chunk;
  }
  const uint64_t at = pageAt;
  pageAt += uint64_t(got);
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

std::optional<OggSoundIndex::Landing> OggSoundIndex::landingFor(uint64_t frame) {
  // Scanned on to a position past the frame, a bounded read at a time: a
  // file of bytes that are no page costs a seek no more than its bound.
  const uint64_t from = pageAt;
  while (!stopped && (marked.empty() || int64_t(marked.back().count) + delta <= int64_t(frame))) {
    if (pageAt - from > (marked.empty() ? kScanBytes : kScanBytesByPositions)) return std::nullopt;
    scanPage();
  }
  if (marked.empty()) return std::nullopt;
  const uint64_t anchoredFrom = marked.front().count;
  const auto startOf = [&](const Entry& e) {
    return e.primed < anchoredFrom ? e.primed : uint64_t(int64_t(e.primed) + delta);
  };
  const auto after = std::upper_bound(entries.begin(), entries.end(), frame,
                                      [&](uint64_t f, const Entry& e) { return f < startOf(e); });
  if (after == entries.begin()) return std::nullopt;
  const Entry& entry = *(after - 1);
  const uint64_t start = startOf(entry);
  if (frame - start > kMaxLead) return std::nullopt;
  // The first position the decode from the landing meets.
  const auto next = std::lower_bound(marked.begin(), marked.end(), entry.primed,
                                     [](const Marked& m, uint64_t primed) { return m.count < primed; });
  if (next == marked.end()) return std::nullopt;
  // There the library's decode, not knowing where it stands, drops what it
  // counted since the landing past the position: none, or it is not the
  // read in order.
  if (int64_t(next->count - entry.primed) > next->granule) return std::nullopt;
  Landing landing{entry.offset, start, std::nullopt};
  if (next == marked.begin() && next->count > entry.primed)
    landing.first = FirstPosition{next->granule, next->count, next->ends};
  return landing;
}

}  // namespace mcd_audio
