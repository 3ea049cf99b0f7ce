// Ogg Vorbis track files, through Debian's libvorbisfile, with checks of
// their headers before the library reads them (mcd_audio_ogg_headers.h).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

// The library's stdio callbacks are not used: the file is read at offsets.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "addons/mcd/mcd_audio_decoder.h"
#include "addons/mcd/mcd_audio_ogg_headers.h"
#include "config/user_file.h"

namespace mcd_audio {

namespace {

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
    fileSize = uint64_t(status.st_size);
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
  Seek seek(uint64_t frame) override {
    if (frame >= limit || refused) return Seek::Failed;
    const uint64_t from = frame > kSeekLead ? frame - kSeekLead : 0;
    pendingAt = pendingEnd = 0;
    silence = 0;
    ended = false;
    afterDamage = false;
    disagreed = false;
    ahead.clear();
    aheadAt = 0;
    if (ov_pcm_seek(&file, ogg_int64_t(from)) != 0 || ov_pcm_tell(&file) != ogg_int64_t(from) ||
        file.vd.granulepos < 0 || positionOfRun(file.current_link, 0, from) != ogg_int64_t(from))
      return Seek::Failed;
    const long landedPage = file.os.pageno;
    const int landedLink = file.current_link;
    // Two pages taken in since the landing: the first of them has been
    // decoded to its end, and its position checked.
    auto confirmed = [&] {
      return from == 0 || (file.current_link == landedLink && file.os.pageno - landedPage >= 2);
    };
    position = from;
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
        continue;
      }
      if (bytes <= 0) {
        ended = true;
        break;
      }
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
        continue;
      }
      afterDamage = false;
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
  // 12 seconds: more than a page of 255 long blocks of quiet holds.
  static constexpr uint64_t kMaxLookahead = 1 << 19;

  OggVorbis_File file{};
  bool opened = false;
  bool refused = false;       // a read failed, or a later stream's headers did not pass
  VorbisHeaderChecks checks;  // of the headers among the bytes the library reads
  int fd = -1;
  uint64_t fileSize = 0;
  uint64_t offset = 0;                  // the library's place in the file
  std::vector<ogg_int64_t> linkStarts;  // where each link's frames begin in the track
  // One run of the library's samples, given out from pendingAt, after
  // `silence` frames.
  std::array<uint8_t, kBlockFrames * kFrameBytes> pending{};
  size_t pendingAt = 0, pendingEnd = 0;
  uint64_t silence = 0;
  bool ended = false;
  bool afterDamage = false;  // the position is found again at the next page that gives one
  bool disagreed = false;    // a page's position differed from the samples decoded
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
