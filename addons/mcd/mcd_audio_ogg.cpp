// Ogg Vorbis track files, through Debian's libvorbisfile, with checks of
// their headers before the library reads them.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

// The library's stdio callbacks are not used: the file is read at offsets.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "addons/mcd/mcd_audio_decoder.h"
#include "config/user_file.h"

namespace mcd_audio {

namespace {

// The bytes a page's header and segment table give it, which p must hold.
size_t oggPageSize(const uint8_t* p) {
  const uint8_t* lacing = p + 27;
  return std::accumulate(lacing, lacing + p[26], size_t(27) + p[26]);
}

constexpr uint32_t kOggCrcPolynomial = 0x04C11DB7;

// Table k gives a byte's remainder k bytes further on.
const std::array<std::array<uint32_t, 256>, 8>& oggCrcTables() {
  static const auto tables = [] {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 24;
      for (int bit = 0; bit < 8; ++bit) c = c & 0x80000000u ? c << 1 ^ kOggCrcPolynomial : c << 1;
      t[0][i] = c;
    }
    for (size_t k = 1; k < 8; ++k) {
      for (size_t i = 0; i < 256; ++i) t[k][i] = t[k - 1][i] << 8 ^ t[0][t[k - 1][i] >> 24];
    }
    return t;
  }();
  return tables;
}

// The Ogg page checksum: CRC-32 of polynomial 04C11DB7, not reflected, from
// 0, over the page with its checksum field taken as zero. Eight bytes a
// step through eight tables.
uint32_t oggPageCrc(const uint8_t* page, size_t size) {
  const auto& tables = oggCrcTables();
  auto byte = [&](size_t i) { return i >= 22 && i < 26 ? uint8_t(0) : page[i]; };
  uint32_t crc = 0;
  size_t i = 0;
  for (; i < 26; ++i) crc = crc << 8 ^ tables[0][(crc >> 24) ^ byte(i)];
  for (; i + 8 <= size; i += 8) {
    const uint32_t word = crc ^ (uint32_t(page[i]) << 24 | uint32_t(page[i + 1]) << 16 |
                                 uint32_t(page[i + 2]) << 8 | page[i + 3]);
    crc = tables[7][word >> 24] ^ tables[6][word >> 16 & 0xFF] ^ tables[5][word >> 8 & 0xFF] ^
          tables[4][word & 0xFF] ^ tables[3][page[i + 4]] ^ tables[2][page[i + 5]] ^ tables[1][page[i + 6]] ^
          tables[0][page[i + 7]];
  }
  for (; i < size; ++i) crc = crc << 8 ^ tables[0][(crc >> 24) ^ page[i]];
  return crc;
}

// The most bytes one page takes: its header, 255 lacing values and 255
// segments of 255 bytes.
constexpr uint64_t kOggMaxPageBytes = 27 + 255 + 255 * 255;

// Where the file's bytes end, holes at its end left out: a file cut at a
// larger size (an unfinished download) reads as zeros there without
// holding them. The first offset from which no data follows, found by
// halving; the whole size where the file system does not tell.
uint64_t endOfData(int fd, uint64_t size) {
  const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
  if (hole < 0 || uint64_t(hole) >= size) return size;
  auto dataFrom = [&](uint64_t at) {
    const off_t data = ::lseek(fd, off_t(at), SEEK_DATA);
    return data >= 0 || errno != ENXIO;
  };
  uint64_t low = 0, high = size;  // data from low on; none from high on
  if (!dataFrom(0)) return 0;
  while (high - low > 1) {
    const uint64_t middle = low + (high - low) / 2;
    (dataFrom(middle) ? low : high) = middle;
  }
  return high;
}

// Where the last page of an Ogg file ends: what the library is shown as
// the file's size. Its search for the last page steps back 64 KiB at a
// time and reads on to the end from each step, so that bytes after the
// last page (zeros left by a download, a tag, junk) cost it time that
// grows as their length squared. Zeros are passed over first, holes at
// once; then the page that ends last among those whose checksum holds is
// sought back from there, within a bound of bytes read and checksummed.
// Where it is not found, the size given still holds every page: one that
// begins before the last byte that is not zero ends within a page's most
// bytes of it.
uint64_t oggStreamEnd(int fd, uint64_t size) {
  constexpr size_t kChunk = size_t(1) << 16;
  constexpr uint64_t kSearchBytes = uint64_t(16) << 20;
  std::vector<uint8_t> chunk(kChunk + 3);
  // Past the last byte that is not zero.
  uint64_t end = endOfData(fd, size);
  while (end > 0) {
    const auto count = size_t(std::min<uint64_t>(end, kChunk));
    if (!UserFile::readAt(fd, end - count, chunk.data(), count)) return size;
    size_t i = count;
    while (i >= 8) {
      uint64_t word;
      std::memcpy(&word, chunk.data() + i - 8, 8);
      if (word != 0) break;
      i -= 8;
    }
    while (i > 0 && chunk[i - 1] == 0) --i;
    end -= count - i;
    if (i > 0) break;
  }
  const uint64_t safe = std::min(size, end + kOggMaxPageBytes);
  // Back from there: a page ending after the best found begins at most a
  // page's most bytes before that end.
  uint64_t best = 0;
  uint64_t searched = 0, checksummed = 0;
  std::vector<uint8_t> page;
  for (uint64_t to = end; to > 0 && (best == 0 || to + kOggMaxPageBytes > best);) {
    const auto count = size_t(std::min<uint64_t>(to, kChunk));
    const uint64_t from = to - count;
    // Three bytes of the chunk after, where a capture pattern may end.
    const auto tail = size_t(std::min<uint64_t>(3, end - to));
    if (searched > kSearchBytes || !UserFile::readAt(fd, from, chunk.data(), count + tail)) return safe;
    searched += count;
    for (size_t i = count; i-- > 0;) {
      if (chunk[i] != 'O' || i + 4 > count + tail || std::memcmp(chunk.data() + i, "OggS", 4) != 0) continue;
      const uint64_t at = from + i;
      if (best != 0 && at + kOggMaxPageBytes <= best) break;
      uint8_t header[27 + 255];
      if (at + 27 > size || !UserFile::readAt(fd, at, header, 27)) continue;
      if (at + 27 + header[26] > size || !UserFile::readAt(fd, at + 27, header + 27, header[26])) continue;
      const uint64_t pageSize = oggPageSize(header);
      if (at + pageSize > size || at + pageSize <= best) continue;
      checksummed += pageSize;
      if (checksummed > kSearchBytes) return safe;
      page.resize(size_t(pageSize));
      if (!UserFile::readAt(fd, at, page.data(), page.size())) return safe;
      if (oggPageCrc(page.data(), page.size()) == le32(header + 22)) best = at + pageSize;
    }
    to = from;
  }
  return best != 0 ? best : safe;
}

bool isVorbisHeader(const std::vector<uint8_t>& packet, uint8_t type) {
  return packet.size() >= 7 && packet[0] == type && std::memcmp(packet.data() + 1, "vorbis", 6) == 0;
}

// The three header packets (identification, comment and setup) of the
// stream whose first page begins `at` bytes into the file, put together
// from its pages; pages of streams multiplexed with it are passed over.
bool readVorbisHeaderPackets(int fd, uint64_t at, uint64_t fileSize,
                             std::array<std::vector<uint8_t>, 3>& out) {
  std::vector<uint8_t> packet;
  std::vector<uint8_t> body;
  size_t done = 0;
  uint32_t serial = 0;
  // Streams multiplexed with it put a few pages between its headers.
  for (int pages = 0; done < 3 && pages < 1024; ++pages) {
    uint8_t header[27 + 255];
    if (at + 27 > fileSize || !UserFile::readAt(fd, at, header, 27) || std::memcmp(header, "OggS", 4) != 0 ||
        header[4] != 0)
      return false;
    const size_t segments = header[26];
    if (at + 27 + segments > fileSize || !UserFile::readAt(fd, at + 27, header + 27, segments)) return false;
    const size_t size = oggPageSize(header);
    if (at + size > fileSize) return false;
    if (pages == 0) serial = le32(header + 14);
    if (le32(header + 14) == serial) {
      body.resize(size - 27 - segments);
      if (!UserFile::readAt(fd, at + 27 + segments, body.data(), body.size())) return false;
      size_t from = 0;
      for (size_t i = 0; i < segments && done < 3; ++i) {
        const size_t lacing = header[27 + i];
        packet.insert(packet.end(), body.begin() + ptrdiff_t(from), body.begin() + ptrdiff_t(from + lacing));
        from += lacing;
        // A header past 16 MiB is not one this program needs to read.
        if (packet.size() > (16u << 20)) return false;
        if (lacing < 255) {
          out[done++].swap(packet);
          packet.clear();
        }
      }
    }
    at += size;
  }
  return done == 3;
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

// What a setup header's codebooks may ask for together. The encoder's
// stereo 44,100 Hz setups, at every quality from -1 to 10, hold 34 to 44
// codebooks of at most 6,561 entries: under 400 KiB by the count below.
// Twenty times that leaves room for other encoders' larger codebooks, while
// a codebook of a million entries, which no encoder writes, is refused: 13
// bytes of header may ask for 16,777,215 entries and over 200 MB of tables.
constexpr uint64_t kVorbisSetupBudget = uint64_t(8) << 20;

// The setup header's codebooks, read as the decoder will read them, must fit
// the budget together. Each is charged the most its tables can take before
// it is decoded, so that one too large is refused without being decoded or
// expanded. Counted in 64 bits, a lattice of many entries and dimensions is
// refused here too.
bool vorbisCodebooksWithinBudget(const std::vector<uint8_t>& setup) {
  if (!isVorbisHeader(setup, 5)) return false;
  VorbisFieldReader fields{setup, 7 * 8};
  uint64_t charged = 0;
  auto charge = [&](uint64_t bytes) {
    charged += bytes;
    return charged <= kVorbisSetupBudget;
  };
  uint32_t lastBook = 0;
  if (!fields.read(8, lastBook)) return false;
  for (uint32_t book = 0; book <= lastBook; ++book) {
    uint32_t sync = 0, dimensions = 0, entries = 0, ordered = 0, sparse = 0;
    if (!fields.read(24, sync) || sync != 0x564342 || !fields.read(16, dimensions) ||
        !fields.read(24, entries) || !fields.read(1, ordered) || (!ordered && !fields.read(1, sparse)))
      return false;
    if (dimensions == 0 && entries != 0) return false;
    // A byte of length, a codeword and a sorted codeword and value an entry.
    if (!charge(13 * uint64_t(entries) + 8)) return false;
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
      }
    }
    uint32_t lookup = 0;
    if (!fields.read(4, lookup) || lookup > 2) return false;
    if (lookup == 0) continue;
    uint32_t valueBits = 0;
    if (!fields.skip(32 + 32) || !fields.read(4, valueBits) || !fields.skip(1)) return false;
    const uint64_t values =
        lookup == 1 ? vorbisLatticeValues(entries, dimensions) : uint64_t(entries) * dimensions;
    // The packed values, then their floats: a lattice is expanded to every
    // dimension of every entry.
    if (!charge(2 * values + 4 * uint64_t(entries) * dimensions + 16)) return false;
    if (values == 0 || !fields.skip(values * (valueBits + 1))) return false;
  }
  return true;
}

// Decodes through Debian's libvorbisfile, reading the file at offsets
// through a descriptor of its own. The library finds the end of the file
// however far back the last page lies, plays every stream of a chained
// file in turn, goes on past damage at the next page whose checksum holds,
// and seeks by the streams' granule positions, taking off what the first
// one says of where the stream began.
class VorbisDecoder final : public McdAudioDecoder {
 public:
  ~VorbisDecoder() override {
    if (opened) ov_clear(&file);
    if (fd >= 0) ::close(fd);
  }

  // True when every stream's headers pass the checks, every stream is
  // stereo 44,100 Hz, and the streams together are of an accepted length.
  // Takes the descriptor.
  bool open(int descriptor, uint64_t mountedFrames) {
    fd = descriptor;
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || status.st_size < 27) return false;
    fileSize = oggStreamEnd(fd, uint64_t(status.st_size));
    if (!streamHeadersAcceptable(0, true)) return false;
    const ov_callbacks callbacks = {&readBytes, &seekBytes, nullptr, &tellBytes};
    if (ov_open_callbacks(this, &file, nullptr, 0, callbacks) != 0) return false;
    opened = true;
    if (refused || ov_seekable(&file) == 0) return false;
    const long links = ov_streams(&file);
    for (long link = 0; link < links; ++link) {
      const vorbis_info* info = ov_info(&file, int(link));
      if (info == nullptr || info->channels != 2 || info->rate != 44100) return false;
    }
    linkStarts.resize(size_t(links));
    for (long link = 1; link < links; ++link) {
      linkStarts[size_t(link)] = linkStarts[size_t(link) - 1] + ov_pcm_total(&file, int(link - 1));
    }
    const ogg_int64_t total = ov_pcm_total(&file, -1);
    if (total < 0 || !frameCountAccepted(uint64_t(total))) return false;
    length = uint64_t(total);
    limit = std::min(length, mountedFrames);
    return true;
  }

  // The library lands by the granule positions, a little before the frame
  // (kSeekLead), and the decode goes on to the frame, its samples dropped.
  // Where the positions and the read in order count alike there, that
  // gives the bytes the read in order does: the samples of a packet depend
  // on it and the one before it alone. They must: the landing position is
  // the decode's own (not damage crossed on the way, which leaves it
  // unknown), and on to the frame every page's position agrees with the
  // samples decoded since, so that a page whose position lies is not
  // landed on, nor passed. Else the seek fails.
  //
  // The landing's position is the granule position of a page near it,
  // which may be the one that lies: only a page that ends after it, read
  // on the way, confirms it. Where the lead has not read one by the frame
  // (a page of quiet holds seconds), the decode goes on past the frame,
  // keeping what it decodes for the reads that follow, until one ends, up
  // to kMaxLookahead frames; a landing at the start of the file is the
  // read in order itself.
  //
  // Where the library's decode to the landing meets damage, the landing is
  // made a little further back and trusted once damage has been crossed
  // (seekAcrossDamage); where it meets the end of the data before the
  // frame, the frame lies past the sound (findSoundEnd). Either way a seek
  // costs a few pages of decoding, however dense the damage.
  Seek seek(uint64_t frame) override {
    if (frame >= limit || refused) return Seek::Failed;
    if (soundEnd != kUnknown && frame >= soundEnd) return pastSound();
    const uint64_t from = frame > kSeekLead ? frame - kSeekLead : 0;
    const Landing landing = land(from);
    if (landing == Landing::PastData) {
      // The frame lies past the sound where the last page claims more than
      // the file holds. Learnt once, the end answers every later seek past
      // it without a search.
      if (!soundEndSought) findSoundEnd(from);
      soundEndSought = true;
      if (soundEnd != kUnknown && frame >= soundEnd) return pastSound();
    }
    if (landing != Landing::Exact) return seekAcrossDamage(frame);
    while (position < frame) {
      const auto frames = size_t(std::min<uint64_t>(frame - position, kBlockFrames));
      if (read(lead.data(), frames) != frames) break;
    }
    if (disagreed || afterDamage) return Seek::Failed;
    // The decode from the landing ends before the frame, as the read in
    // order does there.
    if (position < frame) return Seek::PastEnd;
    while (!confirmed()) {
      const auto room = size_t(std::min<uint64_t>(kBlockFrames, limit - frame - ahead.size() / kFrameBytes));
      if (ahead.size() / kFrameBytes >= kMaxLookahead || room == 0) return Seek::Failed;
      const size_t held = ahead.size();
      ahead.resize(held + room * kFrameBytes);
      const size_t got = decodeFrames(ahead.data() + held, room, frame + held / kFrameBytes);
      ahead.resize(held + got * kFrameBytes);
      if (disagreed || afterDamage || got < room) return Seek::Failed;
    }
    return Seek::Ok;
  }

 protected:
  // What a seek decoded past its frame, then the decode.
  size_t readFrames(uint8_t* out, size_t frames) override {
    size_t got = 0;
    if (aheadAt < ahead.size()) {
      got = std::min(frames, (ahead.size() - aheadAt) / kFrameBytes);
      std::memcpy(out, ahead.data() + aheadAt, got * kFrameBytes);
      aheadAt += got * kFrameBytes;
    }
    return got + decodeFrames(out + got * kFrameBytes, frames - got, position + got);
  }

 private:
  enum class Landing : uint8_t {
    Exact,     // at the frame, its position the decode's own
    PastData,  // the library's decode from its page ran out of data before the frame
    Failed,
  };

  // The library's seek to `at`, the decode's state set afresh there.
  Landing land(uint64_t at) {
    pendingAt = pendingEnd = 0;
    silence = 0;
    ended = false;
    afterDamage = false;
    disagreed = false;
    doubted = false;
    ahead.clear();
    aheadAt = 0;
    landedAtStart = at == 0;
    // Where no page gives a position the library's halving reads on to the
    // end of the file at each step: its seek reads within a bound.
    readBudget = kSeekReadBudget;
    const int sought = ov_pcm_seek(&file, ogg_int64_t(at));
    readBudget = UINT64_MAX;
    if (sought != 0) return Landing::Failed;
    const ogg_int64_t told = ov_pcm_tell(&file);
    // Where the library's decode meets the end of the data before its
    // target, it reports the total the last page claims.
    if (told != ogg_int64_t(at)) {
      return told == ov_pcm_total(&file, -1) && ogg_int64_t(at) < told ? Landing::PastData : Landing::Failed;
    }
    if (file.vd.granulepos < 0 || positionOfRun(file.current_link, 0, at) != ogg_int64_t(at))
      return Landing::Failed;
    landedPage = file.os.pageno;
    landedLink = file.current_link;
    position = at;
    return Landing::Exact;
  }

  // Where damage lies near the frame (the library's own seek fails at a
  // hole on its way), a landing on a page a little further back, its
  // position taken as unknown: the decode from it is the read in order's
  // once it has crossed damage and found its position again at a page
  // that gives one, as the read in order does there; the overlap of the
  // packets either side of the hole is that of the same packets. Fails
  // where that does not happen before the frame.
  Seek seekAcrossDamage(uint64_t frame) {
    const uint64_t from = frame > kDamageLead ? frame - kDamageLead : 0;
    pendingAt = pendingEnd = 0;
    silence = 0;
    ended = false;
    disagreed = false;
    doubted = false;
    ahead.clear();
    aheadAt = 0;
    landedAtStart = false;
    landedPage = 0;
    landedLink = -1;
    readBudget = kSeekReadBudget;
    const int sought = ov_pcm_seek_page(&file, ogg_int64_t(from));
    readBudget = UINT64_MAX;
    const ogg_int64_t told = ov_pcm_tell(&file);
    if (sought != 0 || told < 0 || uint64_t(told) > from) return Seek::Failed;
    position = uint64_t(told);
    afterDamage = true;
    decodedSinceLanding = holeCrossed = foundAfterHole = false;
    while (position < frame) {
      const auto frames = size_t(std::min<uint64_t>(frame - position, kBlockFrames));
      if (read(lead.data(), frames) != frames) break;
    }
    if (!foundAfterHole || afterDamage) return Seek::Failed;
    return position < frame ? Seek::PastEnd : Seek::Ok;
  }

  // Two pages taken in since the landing: the first of them has been
  // decoded to its end, and its position checked. From there on the decode
  // is the read in order's, a page that lies or damage alike.
  bool confirmed() const {
    return landedAtStart || (file.current_link == landedLink && file.os.pageno - landedPage >= 2);
  }

  Seek pastSound() {
    position = soundEnd;
    pendingAt = pendingEnd = 0;
    silence = 0;
    ahead.clear();
    aheadAt = 0;
    ended = true;
    return Seek::PastEnd;
  }

  // Where the read in order ends, when the library's decode from a page
  // before `from` ran out of data before it: the last point that lands
  // before `from` is found by halving, and the decode from a little before
  // it runs to the end of the data, a few pages at most. Left
  // unknown where no landing holds near the end, or the decode doubts it.
  void findSoundEnd(uint64_t from) {
    uint64_t low = 0, high = from;  // low lands (or is the start); from high on, past the data
    for (int step = 0; step < 64 && high - low > kSeekLead; ++step) {
      const uint64_t middle = low + (high - low) / 2;
      (land(middle) == Landing::Exact ? low : high) = middle;
    }
    // A landing on one of the last pages is not confirmed before the page
    // that claims more: from further back.
    for (uint64_t back = kSeekLead; back <= 4 * kSeekLead && back < low; back *= 2) {
      if (land(low - back) != Landing::Exact) continue;
      while (!ended && !doubted && position - (low - back) <= 8 * kSeekLead) {
        read(lead.data(), kBlockFrames);
        // The decode stops at the mounted length: the end lies past it.
        if (position >= limit && !ended) return;
      }
      if (ended && !doubted && !afterDamage && confirmed()) {
        soundEnd = position;
        return;
      }
    }
  }

  // Each run of samples follows the one before, as the library gives them.
  // Past damage the samples lost are silence: the run after it goes where
  // the next page's granule position puts it (back, samples that overlap
  // what was given out are dropped), so that a seek to any frame past the
  // damage gives the bytes this read does.
  size_t decodeFrames(uint8_t* out, size_t frames, uint64_t first) {
    size_t got = 0;
    while (got < frames) {
      if (silence > 0) {
        const auto n = size_t(std::min<uint64_t>(silence, frames - got));
        std::memset(out + got * kFrameBytes, 0, n * kFrameBytes);
        silence -= n;
        got += n;
        continue;
      }
      if (pendingAt < pendingEnd) {
        const size_t n = std::min(frames - got, (pendingEnd - pendingAt) / kFrameBytes);
        std::memcpy(out + got * kFrameBytes, pending.data() + pendingAt, n * kFrameBytes);
        pendingAt += n * kFrameBytes;
        got += n;
        continue;
      }
      if (ended || refused) break;
      int link = 0;
      // 16-bit signed little-endian, stereo interleaved: CD-DA's frames.
      const long bytes =
          ov_read(&file, reinterpret_cast<char*>(pending.data()), int(pending.size()), 0, 2, 1, &link);
      if (bytes == OV_HOLE) {
        // Damage: the decode goes on at the next whole page.
        afterDamage = true;
        holeCrossed = holeCrossed || decodedSinceLanding;
        doubted = doubted || !confirmed();
        continue;
      }
      if (bytes <= 0) {
        ended = true;
        break;
      }
      decodedSinceLanding = true;
      const uint64_t count = uint64_t(bytes) / kFrameBytes;
      const uint64_t here = first + got;
      pendingAt = 0;
      pendingEnd = size_t(count) * kFrameBytes;
      if (file.vd.granulepos < 0) continue;  // not known again yet
      const ogg_int64_t at = positionOfRun(link, count, here);
      if (at == ogg_int64_t(here)) continue;
      if (!afterDamage) {
        // A position that lies: the sound plays on as decoded.
        disagreed = true;
        doubted = doubted || !confirmed();
        continue;
      }
      afterDamage = false;
      foundAfterHole = foundAfterHole || holeCrossed;
      if (at > ogg_int64_t(here)) {
        silence = uint64_t(at) - here;
      } else {
        const uint64_t overlap = here - uint64_t(std::max<ogg_int64_t>(at, 0));
        pendingAt = size_t(std::min(overlap, count)) * kFrameBytes;
      }
    }
    return got;
  }

  // Where the run of `count` frames just read begins in the track, by the
  // granule position of the decode (that of the end of the samples it has
  // made), taking off what the link's first page says of where it began;
  // `here` where the decode has not seen one since its start or damage.
  // The library's own count leaves the first link's start in after a page
  // that gives a position, and in there only.
  ogg_int64_t positionOfRun(int link, uint64_t count, uint64_t here) {
    const ogg_int64_t granule = file.vd.granulepos;
    if (granule < 0 || link < 0 || size_t(link) >= linkStarts.size()) return ogg_int64_t(here);
    const ogg_int64_t waiting = vorbis_synthesis_pcmout(&file.vd, nullptr);
    return granule - waiting - ogg_int64_t(count) - file.pcmlengths[2 * link] + linkStarts[size_t(link)];
  }

  // The headers of the stream whose first page begins at `at` pass the
  // checks (the first stream's must be Vorbis; another stream that is not
  // is the library's to refuse), so that a setup asking for hundreds of
  // megabytes of tables is refused before the library builds them.
  bool streamHeadersAcceptable(uint64_t at, bool first) {
    std::array<std::vector<uint8_t>, 3> packets;
    if (!readVorbisHeaderPackets(fd, at, fileSize, packets)) return !first && !startsVorbis(at);
    if (!isVorbisHeader(packets[0], 1)) return !first;
    return vorbisCommentHeaderConsistent(packets[1]) && vorbisCodebooksWithinBudget(packets[2]);
  }

  // The first packet of the page at `at` begins as a Vorbis identification.
  bool startsVorbis(uint64_t at) {
    uint8_t header[27 + 255 + 7];
    if (at + 27 > fileSize || !UserFile::readAt(fd, at, header, 27)) return false;
    const size_t segments = header[26];
    if (at + 27 + segments + 7 > fileSize || !UserFile::readAt(fd, at + 27, header + 27, segments + 7))
      return false;
    return header[27 + segments] == 1 && std::memcmp(header + 28 + segments, "vorbis", 6) == 0;
  }

  // A later stream's first page among bytes the library reads: its headers
  // are checked before the library gets them. A page counts where its
  // checksum holds: the capture pattern alone turns up in sound.
  bool laterStreamsAcceptable(uint64_t at, const uint8_t* bytes, size_t size) {
    // A capture pattern may begin in the bytes read just before.
    uint8_t seam[6] = {};
    const bool joined = at == seamEnd && at >= 3;
    if (joined) {
      std::memcpy(seam, seamTail, 3);
      std::memcpy(seam + 3, bytes, std::min<size_t>(size, 3));
    }
    auto consider = [&](uint64_t page) {
      if (page == 0 || std::find(checkedStreams.begin(), checkedStreams.end(), page) != checkedStreams.end())
        return true;
      uint8_t header[27 + 255];
      if (page + 27 > fileSize || !UserFile::readAt(fd, page, header, 27) || header[4] != 0 ||
          (header[5] & 2) == 0)
        return true;
      const size_t segments = header[26];
      if (page + 27 + segments > fileSize || !UserFile::readAt(fd, page + 27, header + 27, segments))
        return true;
      const size_t pageBytes = oggPageSize(header);
      if (page + pageBytes > fileSize) return true;
      whole.resize(pageBytes);
      if (!UserFile::readAt(fd, page, whole.data(), pageBytes) ||
          oggPageCrc(whole.data(), pageBytes) != le32(header + 22))
        return true;
      // No CD track joins hundreds of streams.
      if (checkedStreams.size() >= kMaxStreams) return false;
      checkedStreams.push_back(page);
      return streamHeadersAcceptable(page, false);
    };
    if (joined) {
      for (size_t i = 0; i < 3 && i + 4 <= 3 + std::min<size_t>(size, 3); ++i) {
        if (std::memcmp(seam + i, "OggS", 4) == 0 && !consider(at - 3 + i)) return false;
      }
    }
    for (size_t from = 0; from + 4 <= size;) {
      const void* hit = memmem(bytes + from, size - from, "OggS", 4);
      if (hit == nullptr) break;
      const auto i = size_t(static_cast<const uint8_t*>(hit) - bytes);
      // Most are the pages of a stream already begun, told by their flags.
      const bool notFirst = i + 5 < size && (bytes[i + 5] & 2) == 0;
      if (!notFirst && !consider(at + i)) return false;
      from = i + 1;
    }
    if (size >= 3) {
      std::memcpy(seamTail, bytes + size - 3, 3);
      seamEnd = at + size;
    } else {
      seamEnd = UINT64_MAX;
    }
    return true;
  }

  static size_t readBytes(void* out, size_t size, size_t count, void* source) {
    auto& self = *static_cast<VorbisDecoder*>(source);
    errno = 0;
    if (self.refused) {
      errno = EIO;
      return 0;
    }
    if (size == 0 || self.offset >= self.fileSize) return 0;
    const auto bytes =
        size_t(std::min<uint64_t>(uint64_t(size) * count, self.fileSize - self.offset) / size * size);
    if (self.readBudget != UINT64_MAX) {
      // A seek that has read its bound fails; the decoder stays usable.
      if (bytes > self.readBudget) {
        errno = EIO;
        return 0;
      }
      self.readBudget -= bytes;
    }
    auto* p = static_cast<uint8_t*>(out);
    if (!UserFile::readAt(self.fd, self.offset, p, bytes) ||
        !self.laterStreamsAcceptable(self.offset, p, bytes)) {
      // A read that fails ends the open or the decode.
      self.refused = true;
      errno = EIO;
      return 0;
    }
    self.offset += bytes;
    return bytes / size;
  }

  static int seekBytes(void* source, ogg_int64_t offset, int whence) {
    auto& self = *static_cast<VorbisDecoder*>(source);
    const ogg_int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? ogg_int64_t(self.offset)
                                                  : ogg_int64_t(self.fileSize);
    if (offset < -base || base + offset > ogg_int64_t(self.fileSize)) return -1;
    self.offset = uint64_t(base + offset);
    return 0;
  }

  static long tellBytes(void* source) { return long(static_cast<VorbisDecoder*>(source)->offset); }

  static constexpr size_t kMaxStreams = 256;
  // Frames a seek decodes before its frame, checking the positions of the
  // pages on the way: a page or more of most streams (oggenc's pages hold
  // 4 to 8 KB, a third of a second at 128 kbit/s).
  static constexpr uint64_t kSeekLead = 16384;
  // A landing before damage near the frame: past a damaged page and the
  // one after it that gives the position again.
  static constexpr uint64_t kDamageLead = 4 * kSeekLead;
  // What one of the library's seeks may read: some 80 KB in a clean file
  // of ten minutes, a little more in a longer one.
  static constexpr uint64_t kSeekReadBudget = uint64_t(2) << 20;
  // 12 seconds: more than a page of 255 long blocks of quiet holds.
  static constexpr uint64_t kMaxLookahead = 1 << 19;

  OggVorbis_File file{};
  bool opened = false;
  bool refused = false;  // a read failed, or a later stream's headers did not pass
  int fd = -1;
  uint64_t fileSize = 0;
  uint64_t offset = 0;                   // the library's place in the file
  uint64_t readBudget = UINT64_MAX;      // what it may read yet, in a seek
  std::vector<ogg_int64_t> linkStarts;   // where each link's frames begin in the track
  std::vector<uint64_t> checkedStreams;  // where the later streams checked begin
  std::vector<uint8_t> whole;            // a page being checked
  uint8_t seamTail[3] = {};              // the last bytes read, ending at seamEnd
  uint64_t seamEnd = UINT64_MAX;
  // One run of the library's samples, given out from pendingAt, after
  // `silence` frames.
  std::array<uint8_t, kBlockFrames * kFrameBytes> pending{};
  size_t pendingAt = 0, pendingEnd = 0;
  uint64_t silence = 0;
  bool ended = false;
  bool afterDamage = false;  // the position is found again at the next page that gives one
  bool disagreed = false;    // a page's position differed from the samples decoded
  // Since a seek's landing: damage or a position that differed before the
  // landing was confirmed, so that it may not be where the read in order is.
  bool doubted = false;
  bool landedAtStart = true;
  long landedPage = 0;
  int landedLink = 0;
  static constexpr uint64_t kUnknown = UINT64_MAX;
  uint64_t soundEnd = kUnknown;  // where the read in order ends, once a seek past it has found it
  bool soundEndSought = false;   // at most once: damage also ends the library's decode early
  // Since a landing on a page before damage: samples decoded, damage
  // crossed after them, and the position found again after that.
  bool decodedSinceLanding = false, holeCrossed = false, foundAfterHole = false;
  std::array<uint8_t, kBlockFrames * kFrameBytes> lead{};  // what a seek decodes before its frame
  std::vector<uint8_t> ahead;                              // what it decoded past it, given out from aheadAt
  size_t aheadAt = 0;
};

}  // namespace

std::unique_ptr<McdAudioDecoder> openVorbisDecoder(int fd, uint64_t mountedFrames) {
  auto decoder = std::make_unique<VorbisDecoder>();
  if (!decoder->open(fd, mountedFrames)) return nullptr;
  return decoder;
}

}  // namespace mcd_audio
