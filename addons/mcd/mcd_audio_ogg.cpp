// Ogg Vorbis track files, through Debian's libvorbisfile, with checks of
// their headers before the library reads them (mcd_audio_ogg_headers.h).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

// The library's stdio callbacks are not used: the file is read at offsets.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "addons/mcd/mcd_audio_decoder.h"
#include "addons/mcd/mcd_audio_ogg_headers.h"
#include "addons/mcd/mcd_audio_ogg_index.h"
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
  std::vector<uint8_t> window(kChunk + kOggMaxPageBytes);
  // Past the last byte that is not zero.
  uint64_t end = endOfData(fd, size);
  while (end > 0) {
    const auto count = size_t(std::min<uint64_t>(end, kChunk));
    if (!UserFile::readAt(fd, end - count, window.data(), count)) return size;
    size_t i = count;
    while (i >= 8) {
      uint64_t word;
      std::memcpy(&word, window.data() + i - 8, 8);
      if (word != 0) break;
      i -= 8;
    }
    while (i > 0 && window[i - 1] == 0) --i;
    end -= count - i;
    if (i > 0) break;
  }
  const uint64_t safe = std::min(size, end + kOggMaxPageBytes);
  // Back from there: a page ending after the best found begins at most a
  // page's most bytes before that end. Each chunk is read with a page's
  // most bytes after it, so that the headers and pages of the capture
  // patterns in it (a packet of sound may hold thousands) are checked from
  // memory, not read again one by one.
  uint64_t best = 0;
  uint64_t searched = 0, checksummed = 0;
  for (uint64_t to = end; to > 0 && (best == 0 || to + kOggMaxPageBytes > best);) {
    const auto count = size_t(std::min<uint64_t>(to, kChunk));
    const uint64_t from = to - count;
    const auto held = size_t(std::min<uint64_t>(size - from, window.size()));
    if (searched > kSearchBytes || !UserFile::readAt(fd, from, window.data(), held)) return safe;
    searched += count;
    for (size_t i = count; i-- > 0;) {
      if (window[i] != 'O' || i + 27 > held || std::memcmp(window.data() + i, "OggS", 4) != 0) continue;
      const uint64_t at = from + i;
      if (best != 0 && at + kOggMaxPageBytes <= best) break;
      const uint8_t* header = window.data() + i;
      if (i + 27 + header[26] > held) continue;
      const uint64_t pageSize = oggPageSize(header);
      if (i + pageSize > held || at + pageSize <= best) continue;
      checksummed += pageSize;
      if (checksummed > kSearchBytes) return safe;
      if (oggPageCrc(header, size_t(pageSize)) == le32(header + 22)) best = at + pageSize;
    }
    to = from;
  }
  return best != 0 ? best : safe;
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
    checks.attach(fd, fileSize);
    if (!checks.firstStreamAcceptable()) return false;
    const ov_callbacks callbacks = {&readBytes, &seekBytes, nullptr, &tellBytes};
    if (ov_open_callbacks(this, &file, nullptr, 0, callbacks) != 0) return false;
    opened = true;
    if (refused || ov_seekable(&file) == 0) return false;
    const long links = ov_streams(&file);
    if (links > long(VorbisHeaderChecks::kMaxStreams)) return false;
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
    index.attach(fd, fileSize, int(ov_serialnumber(&file, 0)), ov_info(&file, 0), file.pcmlengths[0]);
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
    if (const std::optional<OggSoundIndex::Landing> page = index.landingFor(frame)) {
      if (landOnPage(*page, frame)) return Seek::Ok;
    }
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
    startAfresh();
    landingTrusted = at == 0;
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

  // A landing where the index knows the read in order's place: on the page
  // itself, by the library's raw seek, a packet of it priming the decode
  // (those before it passed over).
  // Nothing before it need be decoded or checked: the index counted the
  // packets as the decode does, and the pages' positions agree with that
  // count from the first that gives one on. Where the first position the
  // decode meets is the stream's first, the decode is made to do there
  // what the read in order did (decodeFrames). The decode from the page to
  // the frame must meet no damage and no position that differs.
  bool landOnPage(const OggSoundIndex::Landing& page, uint64_t frame) {
    startAfresh();
    readBudget = kSeekReadBudget;
    const int sought = ov_raw_seek(&file, ogg_int64_t(page.offset));
    readBudget = UINT64_MAX;
    if (sought != 0 || refused || file.current_link != 0) return false;
    for (size_t i = 0; i < page.drop; ++i) {
      if (ogg_stream_packetout(&file.os, nullptr) != 1) return false;
    }
    position = page.start;
    firstPosition = page.first;
    landingTrusted = true;
    while (position < frame) {
      const auto frames = size_t(std::min<uint64_t>(frame - position, kBlockFrames));
      if (read(lead.data(), frames) != frames) break;
    }
    return position == frame && !disagreed && !afterDamage && !refused;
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
    startAfresh();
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
    return landingTrusted || (file.current_link == landedLink && file.os.pageno - landedPage >= 2);
  }

  Seek pastSound() {
    startAfresh();
    position = soundEnd;
    ended = true;
    return Seek::PastEnd;
  }

  // Nothing decoded is held, and nothing is known of the decode to come:
  // what every landing starts from.
  void startAfresh() {
    pendingAt = pendingEnd = 0;
    silence = 0;
    ended = false;
    afterDamage = false;
    disagreed = false;
    doubted = false;
    ahead.clear();
    aheadAt = 0;
    landingTrusted = false;
    firstPosition.reset();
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
      uint64_t kept = count;
      if (firstPosition) {
        // The stream's first position, met after a landing on the index:
        // the read in order, which had counted every sample before it, cut
        // those past it from this run, at its end where the page ends the
        // stream, else at its start.
        const OggSoundIndex::FirstPosition first = *firstPosition;
        firstPosition.reset();
        if (file.vd.granulepos != first.granule || here + count != first.count) {
          disagreed = true;
          continue;
        }
        if (first.count > uint64_t(first.granule)) {
          const uint64_t extra = std::min<uint64_t>(first.count - uint64_t(first.granule), count);
          if (first.ends) {
            pendingEnd = size_t(count - extra) * kFrameBytes;
          } else {
            pendingAt = size_t(extra) * kFrameBytes;
          }
          kept = count - extra;
        }
      }
      const ogg_int64_t at = positionOfRun(link, kept, here);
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
    if (!UserFile::readAt(self.fd, self.offset, p, bytes) || !self.checks.acceptRead(self.offset, p, bytes)) {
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
    // The library starts its framer again where it seeks.
    self.checks.restartAt(self.offset);
    return 0;
  }

  static long tellBytes(void* source) { return long(static_cast<VorbisDecoder*>(source)->offset); }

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
  bool refused = false;       // a read failed, or a later stream's headers did not pass
  VorbisHeaderChecks checks;  // of the headers among the bytes the library reads
  int fd = -1;
  uint64_t fileSize = 0;
  uint64_t offset = 0;                  // the library's place in the file
  uint64_t readBudget = UINT64_MAX;     // what it may read yet, in a seek
  std::vector<ogg_int64_t> linkStarts;  // where each link's frames begin in the track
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
  // The landing is the start of the file, or a page the index placed:
  // confirmed as it is made.
  bool landingTrusted = true;
  OggSoundIndex index;
  std::optional<OggSoundIndex::FirstPosition> firstPosition;  // still to meet, after such a landing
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
