// MP3 track files, through Debian's libmpg123.
#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "addons/mcd/mcd_audio_decoder.h"

namespace mcd_audio {

namespace {

// MP3 frames are found by their headers, and the library finds the stream
// again past damage wherever the next frame lies. One pass at open reads
// every frame header and keeps an index: where each frame lies in the file
// and where its samples lie in the decode. The decode goes in blocks of
// kBlockFrames frames, each decoded by a handle of its own that starts a
// few frames before the block (see blockOrigin): a seek starts the block
// that holds its sample as the read in order does, and so gives the very
// same bytes, whatever damage lies before it. (A handle that decodes on
// through damage may carry it along: its samples after it can differ in
// their last bit from those of a handle started after it, for as long as
// the file goes on.)

// One stream's index, shared by the decoders of one unchanged file.
struct Mp3Index {
  struct Frame {
    uint64_t offset;  // in the file
    uint64_t start;   // of its samples among the stereo 44,100 Hz frames' samples
  };
  std::vector<Frame> frames;            // and one past the last: the count of samples
  std::vector<uint64_t> irregular;      // frames that do not follow the one before in its format
  uint64_t base = 0;                    // the stream's first byte: past tags and zeros
  uint64_t trimStart = 0, trimEnd = 0;  // the decode's samples among the frames'
};

// The indexes of the files opened last, a few kilobytes a minute each.
class IndexCache {
 public:
  std::shared_ptr<const Mp3Index> find(const FileIdentity& file) {
    const std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = 0; i < kept.size(); ++i) {
      if (kept[i].first == file) {
        auto entry = std::move(kept[i]);
        kept.erase(kept.begin() + ptrdiff_t(i));
        kept.push_back(std::move(entry));
        return kept.back().second;
      }
    }
    return nullptr;
  }
  void keep(const FileIdentity& file, std::shared_ptr<const Mp3Index> index) {
    const std::lock_guard<std::mutex> lock(mutex);
    try {
      if (kept.size() >= kKept) kept.erase(kept.begin());
      kept.emplace_back(file, std::move(index));
    } catch (const std::bad_alloc&) {
      // Not kept: the next decoder of the file indexes it again.
    }
  }

 private:
  static constexpr size_t kKept = 4;
  std::mutex mutex;
  std::vector<std::pair<FileIdentity, std::shared_ptr<const Mp3Index>>> kept;
};

IndexCache& indexCache() {
  static IndexCache cache;
  return cache;
}

// An MPEG audio frame header's length in bytes, or 0 where the four bytes
// are none (free format included: its length is not in its header).
struct FrameHeader {
  uint32_t bytes = 0;
  uint32_t stream = 0;  // version, layer and rate: what stays within a stream
};
FrameHeader frameHeader(const uint8_t* p) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return {};
  const uint32_t version = (p[1] >> 3) & 3, layerBits = (p[1] >> 1) & 3;  // version 1 is reserved
  const uint32_t bitrate = p[2] >> 4, rateIndex = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
  if (version == 1 || layerBits == 0 || bitrate == 0 || bitrate == 15 || rateIndex == 3) return {};
  static const uint16_t kKbps[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static const uint32_t kRates[3] = {44100, 48000, 32000};
  const uint32_t layer = 4 - layerBits;
  const uint32_t rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  const uint32_t bps = uint32_t(kKbps[version == 3 ? 0 : 1][layer - 1][bitrate]) * 1000;
  uint32_t bytes = 0;
  if (layer == 1) {
    bytes = (12 * bps / rate + padding) * 4;
  } else if (layer == 3 && version != 3) {
    bytes = 72 * bps / rate + padding;
  } else {
    bytes = 144 * bps / rate + padding;
  }
  return {bytes, uint32_t(p[1] & 0x1E) << 8 | (p[2] & 0x0C)};
}

// Where the stream's frames begin: past ID3v2 tags, then past zero bytes
// (holes skipped without reading them), at the first byte within
// kStartWindow of them where kStartChain frames of one stream follow each
// other, or fewer up to the file's end. A real MP3 starts there; a file
// whose first bytes are something else (another format, raw samples) is
// refused without a search through all of it.
bool findStreamStart(int fd, uint64_t size, uint64_t& start) {
  constexpr size_t kStartWindow = 64 * 1024;
  constexpr size_t kStartChain = 4;
  constexpr size_t kLongestFrame = 2881;  // MPEG-2.5 layer II at 160 kbit/s and 8,000 Hz
  uint64_t at = 0;
  for (uint8_t tag[10]; ::pread(fd, tag, sizeof tag, off_t(at)) == ssize_t(sizeof tag);) {
    if (std::memcmp(tag, "ID3", 3) != 0 || ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80) != 0) break;
    at += 10 + (uint64_t(tag[6]) << 21 | uint64_t(tag[7]) << 14 | uint64_t(tag[8]) << 7 | tag[9]);
    if (tag[5] & 0x10) at += 10;  // a footer
  }
  std::vector<uint8_t> bytes(size_t(1) << 20);
  for (;;) {
    if (at >= size) return false;
    const off_t data = ::lseek(fd, off_t(at), SEEK_DATA);
    if (data < 0 && errno == ENXIO) return false;  // holes to the end
    if (data > off_t(at)) at = uint64_t(data);
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), off_t(at));
    if (got <= 0) return false;
    const auto end = bytes.begin() + got;
    const auto first = std::find_if(bytes.begin(), end, [](uint8_t b) { return b != 0; });
    at += uint64_t(first - bytes.begin());
    if (first != end) break;
  }
  const size_t window = kStartWindow + kStartChain * kLongestFrame + 4;
  const ssize_t got = ::pread(fd, bytes.data(), window, off_t(at));
  if (got < 4) return false;
  const auto have = size_t(got);
  for (size_t p = 0; p < std::min(kStartWindow, have - 3); ++p) {
    const FrameHeader head = frameHeader(&bytes[p]);
    if (head.bytes == 0) continue;
    size_t q = p, chain = 0;
    for (; chain < kStartChain && q + 4 <= have; ++chain) {
      const FrameHeader next = frameHeader(&bytes[q]);
      if (next.bytes == 0 || next.stream != head.stream) break;
      q += next.bytes;
    }
    if (chain == kStartChain || (chain > 0 && at + q + 4 > size)) {
      start = at + p;
      return true;
    }
  }
  return false;
}

// A file read for one handle of the library, through a buffer of its own:
// handles of one file read it apart, so that one opened and given up
// leaves another where it stood.
struct Source {
  int fd = -1;
  uint64_t base = 0;  // the byte the library sees as the stream's first
  uint64_t size = 0;
  uint64_t at = 0;  // in the file
  std::unique_ptr<uint8_t[]> buffer;
  uint64_t bufferAt = 0;
  size_t buffered = 0;

  static constexpr size_t kBuffer = 32 * 1024;

  static mpg123_ssize_t read(void* stream, void* out, size_t bytes) {
    auto* s = static_cast<Source*>(stream);
    auto* to = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < bytes) {
      if (s->at >= s->bufferAt && s->at < s->bufferAt + s->buffered) {
        const size_t n = std::min(bytes - done, size_t(s->bufferAt + s->buffered - s->at));
        std::memcpy(to + done, s->buffer.get() + (s->at - s->bufferAt), n);
        done += n;
        s->at += n;
        continue;
      }
      const ssize_t got = ::pread(s->fd, s->buffer.get(), kBuffer, off_t(s->at));
      if (got < 0) return done > 0 ? mpg123_ssize_t(done) : -1;
      if (got == 0) break;
      s->bufferAt = s->at;
      s->buffered = size_t(got);
    }
    return mpg123_ssize_t(done);
  }
  static off_t seek(void* stream, off_t offset, int whence) {
    auto* s = static_cast<Source*>(stream);
    const int64_t from = whence == SEEK_SET   ? int64_t(s->base)
                         : whence == SEEK_CUR ? int64_t(s->at)
                                              : int64_t(s->size);
    const int64_t to = from + int64_t(offset);
    if (to < int64_t(s->base)) return -1;
    s->at = uint64_t(to);
    return off_t(s->at - s->base);
  }
};

// A handle of the library on the file from byte `base` on.
struct Handle {
  mpg123_handle* library = nullptr;
  Source source;
  ~Handle() {
    if (library == nullptr) return;
    mpg123_close(library);
    mpg123_delete(library);
  }
};

// A new handle that reads the file from byte `base`, with 16-bit output at
// each frame's own rate and channel count: no resampling, no channel
// mixing, no trimming of its own. Null when it does not open. One that
// starts inside the stream takes a LAME/Xing Info frame it meets first
// as the frame of sound the index counted it as.
std::unique_ptr<Handle> openHandle(int fd, uint64_t size, uint64_t base, bool insideStream) {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
  auto handle = std::make_unique<Handle>();
  handle->source = {fd, base, size, base, std::unique_ptr<uint8_t[]>(new uint8_t[Source::kBuffer]), 0, 0};
  mpg123_handle* library = mpg123_new(nullptr, nullptr);
  if (library == nullptr) return nullptr;
  handle->library = library;
  // Nothing past the stream's frames is read: not the end of the file
  // for a tag at each open, nor a tag before them (they start past it).
  long flags = MPG123_QUIET | MPG123_NO_PEEK_END | MPG123_FORCE_SEEKABLE;
  if (insideStream) flags |= MPG123_IGNORE_INFOFRAME;
  mpg123_param(library, MPG123_ADD_FLAGS, flags, 0);
  mpg123_param(library, MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_AUTO_RESAMPLE, 0);
  // Past damage the stream is found again wherever the next frame lies,
  // as Ogg and FLAC play on past theirs: by default the search gives up
  // after 1,024 bytes, and the track would end at the damage.
  mpg123_param(library, MPG123_RESYNC_LIMIT, -1, 0);
  mpg123_format_none(library);
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i) {
    mpg123_format(library, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  }
  if (mpg123_replace_reader_handle(library, &Source::read, &Source::seek, nullptr) != MPG123_OK ||
      mpg123_open_handle(library, &handle->source) != MPG123_OK)
    return nullptr;
  return handle;
}

// The handle's next frame, parsed: false at the end.
bool nextFrame(Handle& handle) {
  const int result = mpg123_framebyframe_next(handle.library);
  return result == MPG123_OK || result == MPG123_NEW_FORMAT;
}

// The encoder's delay and padding from a LAME tag in the Info frame the
// stream starts with.
bool lameDelays(int fd, uint64_t at, uint64_t firstFrame, uint32_t& delay, uint32_t& padding) {
  if (at >= firstFrame) return false;
  uint8_t tag[192] = {};
  const ssize_t got = ::pread(fd, tag, size_t(std::min<uint64_t>(sizeof tag, firstFrame - at)), off_t(at));
  // A layer III frame header.
  if (got < 4 || tag[0] != 0xFF || (tag[1] & 0xE0) != 0xE0 || (tag[1] & 0x06) != 0x02) return false;
  const bool mpeg1 = (tag[1] & 0x18) == 0x18, mono = (tag[3] & 0xC0) == 0xC0;
  // The tag follows the side information.
  size_t p = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  if (p + 8 > size_t(got) || (std::memcmp(tag + p, "Xing", 4) != 0 && std::memcmp(tag + p, "Info", 4) != 0))
    return false;
  const uint8_t flags = tag[p + 7];
  p += 8 + (flags & 1 ? 4 : 0) + (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
  // The encoder's name (none: no LAME tag) in nine bytes, then twelve
  // bytes to the two 12-bit counts.
  if (p + 24 > size_t(got) || tag[p] == 0) return false;
  p += 21;
  delay = uint32_t(tag[p]) << 4 | tag[p + 1] >> 4;
  padding = uint32_t(tag[p + 1] & 0x0F) << 8 | tag[p + 2];
  return true;
}

constexpr uint64_t kDecoderDelay = 529;
// Playing time in units that hold a whole number of each rate's samples:
// 14,112,000 a second.
constexpr uint64_t kTimeUnits = 14112000;

// Indexes the file, and accepts it when most of its playing time is
// stereo 44,100 Hz and its count of those samples, less the encoder's delay
// and padding, is an accepted length.
std::shared_ptr<const Mp3Index> indexOf(int fd, uint64_t size) {
  auto index = std::make_shared<Mp3Index>();
  if (!findStreamStart(fd, size, index->base)) return nullptr;
  ++mcdAudioTestHooks().mp3IndexPasses;
  const std::unique_ptr<Handle> handle = openHandle(fd, size, index->base, false);
  if (!handle) return nullptr;
  std::vector<Mp3Index::Frame>& frames = index->frames;
  uint64_t cdSamples = 0, otherTime = 0;
  uint64_t previousEnd = 0;
  mpg123_frameinfo2 previous{};
  // Beyond these a file is refused however it goes on: the index stays
  // within what a track may hold.
  constexpr uint64_t kMostSamples = kMcdAudioMaxFrames + 44100;
  constexpr uint64_t kMostTime = kMostSamples * (kTimeUnits / 44100);
  while (nextFrame(*handle)) {
    mpg123_frameinfo2 info{};
    const int samples = mpg123_spf(handle->library);
    if (mpg123_info2(handle->library, &info) != MPG123_OK || samples <= 0 || info.rate <= 0) break;
    const uint64_t at = uint64_t(mpg123_framepos(handle->library)) + index->base;
    const bool cd = info.rate == 44100 && info.mode != MPG123_M_MONO;
    const bool sameStream = !frames.empty() && at == previousEnd && info.version == previous.version &&
                            info.layer == previous.layer && info.rate == previous.rate &&
                            (info.mode == MPG123_M_MONO) == (previous.mode == MPG123_M_MONO);
    if (!sameStream) index->irregular.push_back(frames.size());
    frames.push_back({at, cdSamples});
    if (cd) {
      cdSamples += uint64_t(samples);
    } else {
      otherTime += uint64_t(samples) * (kTimeUnits / uint64_t(info.rate));
    }
    if (cdSamples > kMostSamples || otherTime > kMostTime) return nullptr;
    previousEnd = at + uint64_t(info.framesize);
    previous = info;
  }
  frames.push_back({UINT64_MAX, cdSamples});
  frames.shrink_to_fit();  // held as long as the file plays
  index->irregular.shrink_to_fit();
  // A file that goes on in another rate or channel count (not a few frames
  // of it found in damage, but most of the file) is not CD audio: its
  // samples of the CD's format would make a track of a length that is not
  // the file's. Counted in playing time: a 22,050 Hz frame of 576 samples
  // plays as long as 1,152 of the CD's.
  if (cdSamples == 0 || otherTime > cdSamples * (kTimeUnits / 44100)) return nullptr;
  // The encoder's delay and padding (from the LAME tag, as the library's
  // gapless mode takes them) are cut from the decode's start and end; the
  // decoder's own delay of 529 samples moves both. The tag's frame count
  // is not used: the frames are counted.
  index->trimStart = 0;
  index->trimEnd = cdSamples;
  uint32_t delay = 0, padding = 0;
  if (lameDelays(fd, index->base, frames.front().offset, delay, padding)) {
    index->trimStart = std::min<uint64_t>(delay + kDecoderDelay, cdSamples);
    const uint64_t end = cdSamples + kDecoderDelay;
    index->trimEnd =
        std::clamp<uint64_t>(end - std::min<uint64_t>(padding, end), index->trimStart, cdSamples);
  }
  if (!frameCountAccepted(index->trimEnd - index->trimStart)) return nullptr;
  return index;
}

class Mp3Decoder final : public McdAudioDecoder {
 public:
  explicit Mp3Decoder(int fd) : fd(fd) {}
  ~Mp3Decoder() override {
    handle.reset();
    if (fd >= 0) ::close(fd);
  }

  // The file's index, kept from a decoder of the same unchanged file or
  // made now.
  bool open(uint64_t mountedFrames) {
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) return false;
    const FileIdentity file = FileIdentity::of(status);
    size = uint64_t(status.st_size);
    index = indexCache().find(file);
    if (!index) {
      index = indexOf(fd, size);
      if (!index) return false;
      indexCache().keep(file, index);
    }
    length = index->trimEnd - index->trimStart;
    limit = std::min(length, mountedFrames);
    return true;
  }

  // The frame that holds the sample, found in the index: its block is
  // started as the read in order starts it, and the samples before the
  // wanted one are dropped. A seek that fails leaves the decoder reading
  // on from where it stood.
  Seek seek(uint64_t frame) override {
    if (frame >= limit) return Seek::Failed;
    const std::vector<Mp3Index::Frame>& frames = index->frames;
    const uint64_t wanted = frame + index->trimStart;
    const auto holder =
        std::upper_bound(frames.begin(), frames.end() - 1, wanted,
                         [](uint64_t sample, const Mp3Index::Frame& f) { return sample < f.start; });
    const auto at = uint64_t(holder - frames.begin()) - 1;
    if (!startBlock(at / kBlockFrames * kBlockFrames)) return Seek::Failed;
    from = wanted;
    seeking = true;
    position = frame;
    return Seek::Ok;
  }

  bool keepsPlaceOnFailedSeek() const override { return true; }

 protected:
  size_t readFrames(uint8_t* out, size_t count) override {
    size_t got = 0;
    while (got < count) {
      if (pendingAt < pendingEnd) {
        const size_t n = std::min(count - got, (pendingEnd - pendingAt) / kFrameBytes);
        std::memcpy(out + got * kFrameBytes, pending.data() + pendingAt, n * kFrameBytes);
        pendingAt += n * kFrameBytes;
        got += n;
      } else if (!decodeFrame()) {
        break;
      }
    }
    return got;
  }

 private:
  // The next frame's samples from `from` within the trimmed decode, into
  // `pending`; none for a frame of another format. False at the end.
  bool decodeFrame() {
    const std::vector<Mp3Index::Frame>& frames = index->frames;
    pendingAt = pendingEnd = 0;
    if (next + 1 >= frames.size() || frames[next].start >= index->trimEnd) return false;
    if (next == blockEnd && !startBlock(next)) {
      // The block is silence, and the next one opens again.
      lost = true;
      blockEnd = next + kBlockFrames;
    }
    const uint64_t at = next++;
    const Mp3Index::Frame& frame = frames[at];
    const uint64_t samples = frames[at + 1].start - frame.start;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    if (!lost && !(parsedAs(at) || (reopenAt(at) && parsedAs(at)))) lost = true;
    off_t number = 0;
    if (!lost && mpg123_framebyframe_decode(handle->library, &number, &audio, &bytes) != MPG123_OK)
      audio = nullptr;
    const uint64_t first = std::max({frame.start, from, index->trimStart});
    const uint64_t end = std::min(frame.start + samples, index->trimEnd);
    if (first >= end) {
      // What a seek decodes before its sample counts as work done.
      if (seeking) mcdAudioTestHooks().decodedFrames += samples;
      return true;
    }
    seeking = false;
    // A frame that decodes short, or one lost, is silence to its end.
    const size_t skip = size_t(first - frame.start) * kFrameBytes;
    const size_t size = size_t(end - first) * kFrameBytes;
    const size_t have = audio == nullptr || bytes <= skip ? 0 : std::min(bytes - skip, size);
    if (have > 0) std::memcpy(pending.data(), audio + skip, have);
    std::memset(pending.data() + have, 0, size - have);
    pendingEnd = size;
    return true;
  }

  // The handle's next frame is the index's: where the parse from the
  // block's start does not find it, the block plays on from a handle
  // started at the frame, and where that does not find it either, as
  // silence, in every decode alike.
  bool parsedAs(uint64_t at) {
    return nextFrame(*handle) &&
           uint64_t(mpg123_framepos(handle->library)) + handle->source.base == index->frames[at].offset;
  }

  bool reopenAt(uint64_t at) {
    handle = openHandle(fd, size, index->frames[at].offset, true);
    return handle != nullptr;
  }

  // Where the handle of the block from frame `first` starts: far enough
  // back that the frame before the block decodes whole (its main data
  // begins up to 511 bytes back, in the frames before it), where as many
  // frames follow each other whole. Damage among those frames (or a change
  // of format) moves the start back before it, so that the handle meets the
  // damage as the index pass did, found again at the same frame: one
  // started inside it may take a false header there for a frame. The walk
  // back goes kMostBack frames at most, however dense the damage: past
  // that, the handle starts at the frame after the damage nearest the
  // block. From the stream's start for the first frames. It depends on the
  // block alone, so that a seek and the read in order decode the block
  // alike.
  uint64_t blockOrigin(uint64_t first) const {
    if (first == 0) return 0;
    const std::vector<Mp3Index::Frame>& frames = index->frames;
    const std::vector<uint64_t>& irregular = index->irregular;  // frame 0 first
    uint64_t origin = first - 1;
    for (uint64_t data = 0; origin > 0 && data < kReservoirBytes;) {
      --origin;
      const uint64_t bytes = frames[origin + 1].offset - frames[origin].offset;
      data += bytes > kSideBytes ? bytes - kSideBytes : 0;
    }
    const uint64_t run = first - origin;
    const uint64_t lowest = first > kMostBack ? first - kMostBack : 0;
    while (origin > 0) {
      const auto last = std::upper_bound(irregular.begin(), irregular.end(), origin + run);
      if (*(last - 1) < origin) return origin;
      const uint64_t damage = *(last - 1);
      if (damage < lowest + run + 1)
        return *(std::upper_bound(irregular.begin(), irregular.end(), first) - 1);
      origin = damage - run - 1;
    }
    return 0;
  }

  // The block from frame `first` on, on a new handle; false, the decoder
  // as it was, when that does not open.
  bool startBlock(uint64_t first) {
    const uint64_t origin = blockOrigin(first);
    std::unique_ptr<Handle> opened =
        openHandle(fd, size, origin == 0 ? index->base : index->frames[origin].offset, origin != 0);
    if (!opened) return false;
    handle = std::move(opened);
    lost = false;
    next = origin;
    blockEnd = first + kBlockFrames;
    pendingAt = pendingEnd = 0;
    from = index->frames[first].start;  // the frames before give theirs to the block before
    seeking = false;
    return true;
  }

  // The most a layer III frame's main data reaches back, and what a frame
  // holds besides main data (header, checksum and side information).
  static constexpr uint64_t kReservoirBytes = 511;
  static constexpr uint64_t kSideBytes = 38;
  // The furthest back a block's handle starts: two blocks.
  static constexpr uint64_t kMostBack = 32;
  // 0.42 seconds: the most a seek decodes past the frames before its
  // block (a jump costs a few dozen frames), while a read in order decodes
  // those few frames again every 16.
  static constexpr uint64_t kBlockFrames = 16;
  int fd;
  uint64_t size = 0;
  std::shared_ptr<const Mp3Index> index;
  std::unique_ptr<Handle> handle;
  uint64_t next = 0;      // the frame the handle reads next
  uint64_t blockEnd = 0;  // where the next block starts
  uint64_t from = 0;      // the first sample a seek wants
  bool seeking = false;   // no sample given since the seek
  bool lost = false;      // the rest of the block is silence
  std::array<uint8_t, 1152 * kFrameBytes> pending{};
  size_t pendingAt = 0, pendingEnd = 0;
};

}  // namespace

std::unique_ptr<McdAudioDecoder> openMp3Decoder(int fd, uint64_t mountedFrames) {
  auto decoder = std::make_unique<Mp3Decoder>(fd);
  if (!decoder->open(mountedFrames)) return nullptr;
  return decoder;
}

}  // namespace mcd_audio
