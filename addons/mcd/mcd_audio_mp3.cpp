// MP3 track files, through Debian's libmpg123.
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
// kBlockFrames frames, each decoded by a handle of its own that starts
// kPreframes frames before the block: a seek starts the block that holds
// its sample as the decode from the start does, and so gives the very same
// bytes, whatever damage lies before it. (A handle that decodes on through
// damage may carry it along: its samples after it can differ in their last
// bit from those of a handle started after it, for as long as the file
// goes on.)
class Mp3Decoder final : public McdAudioDecoder {
 public:
  ~Mp3Decoder() override { closeHandle(); }

  // Indexes the file, and accepts it when most of its samples are stereo
  // 44,100 Hz and their count, less the encoder's delay and padding, is an
  // accepted length. Takes the descriptor.
  bool open(int fd, uint64_t mountedFrames) {
    file = streamOf(fd);
    if (!file) return false;
    // The index pass reads every frame: through a buffer of the library's
    // own it is a read and a seek a frame, where a large stream buffer
    // makes it a read every 64 KiB.
    buffer.reset(new char[kReadBuffer]);
    std::setvbuf(file.get(), buffer.get(), _IOFBF, kReadBuffer);
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    if (!openAt(0)) return false;
    uint64_t cdSamples = 0, otherSamples = 0;
    uint64_t previousEnd = 0;
    bool previousLayer3 = false;
    for (;;) {
      const int result = mpg123_framebyframe_next(handle);
      if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
      mpg123_frameinfo2 info{};
      const int samples = mpg123_spf(handle);
      if (mpg123_info2(handle, &info) != MPG123_OK || samples <= 0) break;
      const auto at = uint64_t(mpg123_framepos(handle));
      const bool cd = info.rate == 44100 && info.mode != MPG123_M_MONO;
      const bool layer3 = cd && info.layer == 3;
      if (!layer3 || !previousLayer3 || at != previousEnd) irregular.push_back(frames.size());
      frames.push_back({at, cdSamples});
      (cd ? cdSamples : otherSamples) += uint64_t(samples);
      previousEnd = at + uint64_t(info.framesize);
      previousLayer3 = layer3;
    }
    frames.push_back({UINT64_MAX, cdSamples});
    frames.shrink_to_fit();  // held as long as the track plays
    closeHandle();
    // A file that goes on in another rate or channel count (not a few
    // frames of it found in damage, but most of the file) is not CD audio:
    // its samples of the CD's format would make a track of a length that is
    // not the file's. Counted in samples, each frame's at its own rate.
    if (cdSamples == 0 || otherSamples > cdSamples) return false;
    // The encoder's delay and padding (from the LAME tag, as the library's
    // gapless mode takes them) are cut from the decode's start and end; the
    // decoder's own delay of 529 samples moves both. The tag's frame count
    // is not used: the frames are counted.
    trimStart = 0;
    trimEnd = cdSamples;
    uint32_t delay = 0, padding = 0;
    if (lameDelays(::fileno(file.get()), frames.front().offset, delay, padding)) {
      trimStart = std::min<uint64_t>(delay + kDecoderDelay, cdSamples);
      const uint64_t end = cdSamples + kDecoderDelay;
      trimEnd = std::clamp<uint64_t>(end - std::min<uint64_t>(padding, end), trimStart, cdSamples);
    }
    length = trimEnd - trimStart;
    if (!frameCountAccepted(length)) return false;
    limit = std::min(length, mountedFrames);
    return true;
  }

  // The frame that holds the sample, found in the index: its block is
  // started as the decode from the start starts it, and the samples before
  // the wanted one are dropped.
  Seek seek(uint64_t frame) override {
    if (frame >= limit) return Seek::Failed;
    const uint64_t wanted = frame + trimStart;
    const auto holder = std::upper_bound(frames.begin(), frames.end() - 1, wanted,
                                         [](uint64_t sample, const Frame& f) { return sample < f.start; });
    const auto index = uint64_t(holder - frames.begin()) - 1;
    if (!startBlock(index / kBlockFrames * kBlockFrames)) return Seek::Failed;
    from = wanted;
    seeking = true;
    position = frame;
    return Seek::Ok;
  }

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
  struct Frame {
    uint64_t offset;  // in the file
    uint64_t start;   // of its samples among the stereo 44,100 Hz frames' samples
  };
  struct Source {
    FILE* file = nullptr;
    uint64_t base = 0;  // the byte the library sees as the stream's first
  };

  // The next frame's samples from `from` within the trimmed decode, into
  // `pending`; none for a frame of another format. False at the end.
  bool decodeFrame() {
    pendingAt = pendingEnd = 0;
    if (next + 1 >= frames.size() || frames[next].start >= trimEnd) return false;
    if (next == blockEnd) startBlock(next);
    const uint64_t index = next++;
    const Frame& frame = frames[index];
    const uint64_t samples = frames[index + 1].start - frame.start;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    if (!lost && !(parsedAs(index) || (openAt(frame.offset) && parsedAs(index)))) lost = true;
    off_t number = 0;
    if (!lost && mpg123_framebyframe_decode(handle, &number, &audio, &bytes) != MPG123_OK) audio = nullptr;
    const uint64_t first = std::max({frame.start, from, trimStart});
    const uint64_t end = std::min(frame.start + samples, trimEnd);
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
  bool parsedAs(uint64_t index) {
    const int result = mpg123_framebyframe_next(handle);
    return (result == MPG123_OK || result == MPG123_NEW_FORMAT) &&
           uint64_t(mpg123_framepos(handle)) + source.base == frames[index].offset;
  }

  // The block from frame `first` on: a new handle from kPreframes frames
  // before it, or further back, from before damage, so that those frames
  // follow each other whole; from the file's start for the first frames.
  // False when the handle does not open: the block is silence.
  bool startBlock(uint64_t first) {
    uint64_t origin = first > kPreframes ? first - kPreframes : 0;
    while (origin > 0) {
      const auto last = std::upper_bound(irregular.begin(), irregular.end(), origin + kPreframes);
      if (last == irregular.begin() || *(last - 1) < origin) break;
      origin = *(last - 1) > kPreframes + 1 ? *(last - 1) - kPreframes - 1 : 0;
    }
    lost = !openAt(origin == 0 ? 0 : frames[origin].offset);
    next = origin;
    blockEnd = first + kBlockFrames;
    pendingAt = pendingEnd = 0;
    from = frames[first].start;  // the frames before give theirs to the block before
    seeking = false;
    return !lost;
  }

  // A new handle that reads the file from byte `base`, with 16-bit output
  // at each frame's own rate and channel count: no resampling, no channel
  // mixing, no trimming of its own. A new one each time: one that decoded
  // before may not decode as a new one does.
  bool openAt(uint64_t base) {
    closeHandle();
    source = {file.get(), base};
    if (fseeko(file.get(), off_t(base), SEEK_SET) != 0) return false;
    handle = mpg123_new(nullptr, nullptr);
    if (handle == nullptr) return false;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_AUTO_RESAMPLE, 0);
    // Past damage the stream is found again wherever the next frame lies,
    // as Ogg and FLAC play on past theirs: by default the search gives up
    // after 1,024 bytes, and the track would end at the damage.
    mpg123_param(handle, MPG123_RESYNC_LIMIT, -1, 0);
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i) {
      mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    return mpg123_replace_reader_handle(handle, &readFile, &seekFile, nullptr) == MPG123_OK &&
           mpg123_open_handle(handle, &source) == MPG123_OK;
  }

  void closeHandle() {
    if (handle == nullptr) return;
    mpg123_close(handle);
    mpg123_delete(handle);
    handle = nullptr;
  }

  // The encoder's delay and padding from a LAME tag in the frame before the
  // first the library plays (after an ID3v2 tag, where there is one).
  static bool lameDelays(int fd, uint64_t firstFrame, uint32_t& delay, uint32_t& padding) {
    uint8_t id3[10];
    uint64_t at = 0;
    if (::pread(fd, id3, sizeof id3, 0) == ssize_t(sizeof id3) && std::memcmp(id3, "ID3", 3) == 0) {
      at = 10 + (uint64_t(id3[6] & 0x7F) << 21 | uint64_t(id3[7] & 0x7F) << 14 |
                 uint64_t(id3[8] & 0x7F) << 7 | (id3[9] & 0x7F));
      if (id3[5] & 0x10) at += 10;  // a footer
    }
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

  static mpg123_ssize_t readFile(void* stream, void* out, size_t bytes) {
    FILE* file = static_cast<Source*>(stream)->file;
    const size_t got = std::fread(out, 1, bytes, file);
    return std::ferror(file) ? -1 : mpg123_ssize_t(got);
  }
  static off_t seekFile(void* stream, off_t offset, int whence) {
    const auto* source = static_cast<Source*>(stream);
    if (whence == SEEK_SET) offset += off_t(source->base);
    if (fseeko(source->file, offset, whence) != 0) return -1;
    const off_t at = ftello(source->file);
    return at < off_t(source->base) ? off_t(-1) : at - off_t(source->base);
  }

  static constexpr size_t kReadBuffer = 64 * 1024;
  static constexpr uint64_t kDecoderDelay = 529;
  // Frames decoded and dropped before a block, so that its first samples
  // sound as they should. A frame's output depends only on the frame
  // before it (the overlap of their transforms and the synthesis filter's
  // history), and that one decodes whole only with its main data, which
  // may begin up to 511 bytes back, in the frames before it: at 44,100 Hz a
  // frame holds at least 66 bytes of it (32 kbps, the smallest), so eight
  // frames hold 511 bytes.
  static constexpr uint64_t kPreframes = 9;
  // 1.7 seconds: the most a seek decodes past the preframes, and nine
  // frames decoded again every 64 in a read in order.
  static constexpr uint64_t kBlockFrames = 64;
  std::unique_ptr<char[]> buffer;  // outlives the stream that reads through it
  FileHandle file;
  Source source;
  mpg123_handle* handle = nullptr;
  std::vector<Frame> frames;            // and one past the last: the count of samples
  std::vector<uint64_t> irregular;      // frames that do not follow a stereo 44,100 Hz layer III frame
  uint64_t trimStart = 0, trimEnd = 0;  // the decode's samples among the frames'
  uint64_t next = 0;                    // the frame the handle reads next
  uint64_t blockEnd = 0;                // where the next block starts
  uint64_t from = 0;                    // the first sample a seek wants
  bool seeking = false;                 // no sample given since the seek
  bool lost = false;                    // the rest of the block is silence
  std::array<uint8_t, 1152 * kFrameBytes> pending{};
  size_t pendingAt = 0, pendingEnd = 0;
};

}  // namespace

std::unique_ptr<McdAudioDecoder> openMp3Decoder(int fd, uint64_t mountedFrames) {
  auto decoder = std::make_unique<Mp3Decoder>();
  if (!decoder->open(fd, mountedFrames)) return nullptr;
  return decoder;
}

}  // namespace mcd_audio
