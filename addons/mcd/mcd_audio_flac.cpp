// FLAC track files, through Debian's libFLAC.
#include <FLAC/stream_decoder.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "addons/mcd/mcd_audio_decoder.h"
#include "config/user_file.h"

namespace mcd_audio {

namespace {

// FLAC frames decode each on its own, from their own header: a seek to a
// sample gives the very samples a pass from the start gives there.
class FlacDecoder final : public McdAudioDecoder {
 public:
  ~FlacDecoder() override {
    if (decoder != nullptr) {
      FLAC__stream_decoder_finish(decoder);
      FLAC__stream_decoder_delete(decoder);
    }
  }

  // Reads the metadata; true when the stream is CD audio of an accepted
  // length. Takes the descriptor.
  bool open(int fd, uint64_t mountedFrames) {
    FileHandle file = streamOf(fd);
    if (!file) return false;
    // Read at offsets, which leaves the decoder's place in the stream as it
    // is, to find the last frames; it lives as long as the stream.
    fileFd = ::fileno(file.get());
    decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr) return false;
    // The decoder owns the stream from here on and closes it, even when
    // the set-up fails.
    if (FLAC__stream_decoder_init_FILE(decoder, file.release(), &write, &metadata, &error, this) !=
        FLAC__STREAM_DECODER_INIT_STATUS_OK) {
      return false;
    }
    if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder) || !haveInfo) return false;
    if (info.channels != 2 || info.sample_rate != 44100 || info.bits_per_sample != 16 ||
        !frameCountAccepted(info.total_samples))
      return false;
    length = info.total_samples;
    limit = std::min<uint64_t>(info.total_samples, mountedFrames);
    return true;
  }

  // A seek fails where no frame holds the sample: past the last one, in a
  // file cut short or one whose stream information claims more than its
  // frames hold, or where damage hides the frame. The last frames, found
  // among the file's last bytes, tell the first case from the others.
  Seek seek(uint64_t frame) override {
    if (frame >= limit || !restart()) return Seek::Failed;
    delivered = frame;
    if (FLAC__stream_decoder_seek_absolute(decoder, frame)) {
      position = frame;
      return Seek::Ok;
    }
    uint64_t end = 0;
    if (!findEnd(end) || end > frame) return Seek::Failed;
    position = end;
    return Seek::PastEnd;
  }

 protected:
  size_t readFrames(uint8_t* out, size_t frames) override {
    size_t got = 0;
    while (got < frames) {
      if (pendingAt < pending.size()) {
        const size_t n = std::min(frames - got, (pending.size() - pendingAt) / kFrameBytes);
        std::memcpy(out + got * kFrameBytes, pending.data() + pendingAt, n * kFrameBytes);
        pendingAt += n * kFrameBytes;
        got += n;
        continue;
      }
      if (ended) break;
      pending.clear();
      pendingAt = 0;
      // One frame a call. A file cut short ends where its last whole frame
      // does: what decodes plays, and the rest of the track is silence.
      const bool more = FLAC__stream_decoder_process_single(decoder);
      const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder);
      if (!more || state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED ||
          delivered >= limit)
        ended = true;
    }
    return got;
  }

 private:
  static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                              const FLAC__int32* const buffer[], void* client) {
    auto* self = static_cast<FlacDecoder*>(client);
    // The output is stereo 16-bit; a frame of any other shape means the
    // file changed since it was probed, and ends the decode.
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16)
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    uint64_t count = frame->header.blocksize;
    if (frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER)
      self->frameEnd = frame->header.number.sample_number + count;
    if (count > self->limit - self->delivered) count = self->limit - self->delivered;
    self->pending.resize(size_t(count) * kFrameBytes);
    uint8_t* p = self->pending.data();
    for (uint64_t i = 0; i < count; ++i, p += kFrameBytes) {
      const uint32_t left = uint16_t(buffer[0][i]);
      const uint32_t right = uint16_t(buffer[1][i]);
      // Little-endian left then right, as CD-DA stores a frame.
      p[0] = uint8_t(left);
      p[1] = uint8_t(left >> 8);
      p[2] = uint8_t(right);
      p[3] = uint8_t(right >> 8);
    }
    self->delivered += count;
    // Not an abort at the limit: a seek to the last piece would fail by it.
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  // Ready to seek: a decode that stopped at a frame of another shape
  // stands aborted, and a failed seek leaves an error; a flush clears both.
  bool restart() {
    pending.clear();
    pendingAt = 0;
    ended = false;
    const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder);
    return (state != FLAC__STREAM_DECODER_ABORTED && state != FLAC__STREAM_DECODER_SEEK_ERROR) ||
           FLAC__stream_decoder_flush(decoder);
  }

  // Where the frames end by their own numbers, which seeks go by too: the
  // pass from the start ends there unless damage makes it count otherwise.
  // The frame headers among the file's last bytes, last first: a seek to
  // the first that the decoder takes, then its frames decoded to the end of
  // the stream. False where none is found, and where the frames go on past
  // the mounted length.
  bool findEnd(uint64_t& end) {
    struct stat status {};
    if (::fstat(fileFd, &status) != 0 || status.st_size <= 0) return false;
    const auto size = uint64_t(status.st_size);
    std::vector<uint8_t> block(kEndBlock + kMaxFrameHeader);
    int tries = 0;
    for (uint64_t high = size; high > 0 && size - high < kEndSearch && tries < kEndTries;) {
      const uint64_t low = high > kEndBlock ? high - kEndBlock : 0;
      const auto length = size_t(std::min<uint64_t>(high + kMaxFrameHeader, size) - low);
      if (!UserFile::readAt(fileFd, low, block.data(), length)) return false;
      for (size_t at = size_t(high - low); at-- > 0 && tries < kEndTries;) {
        uint64_t first = 0;
        if (!frameHeaderAt(block.data() + at, length - at, first)) continue;
        ++tries;
        if (first >= limit) return false;
        if (!restart()) return false;
        delivered = first;
        frameEnd = 0;
        if (!FLAC__stream_decoder_seek_absolute(decoder, first)) continue;
        for (int frames = 0; FLAC__stream_decoder_get_state(decoder) != FLAC__STREAM_DECODER_END_OF_STREAM;
             ++frames) {
          if (frames == kEndFrames || !FLAC__stream_decoder_process_single(decoder) ||
              FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_ABORTED)
            return false;
        }
        mcdAudioTestHooks().decodedFrames += delivered - first;
        end = frameEnd;
        return frameEnd != 0;
      }
      high = low;
    }
    return false;
  }

  // A frame header of this stream at p (its sync code, fields of CD audio
  // or taken from the stream information, its coded number and its
  // checksum), and the first sample of its frame.
  bool frameHeaderAt(const uint8_t* p, size_t size, uint64_t& first) const {
    if (size < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return false;
    const bool variable = (p[1] & 1) != 0;
    const uint32_t sizeCode = p[2] >> 4, rateCode = p[2] & 0xF;
    const uint32_t channels = p[3] >> 4, bitsCode = (p[3] >> 1) & 7;
    if (sizeCode == 0 || (rateCode != 0 && rateCode != 9 && rateCode < 12) || rateCode == 15 ||
        (channels != 1 && (channels < 8 || channels > 10)) || (bitsCode != 0 && bitsCode != 4) ||
        (p[3] & 1) != 0)
      return false;
    // The number, coded as UTF-8 codes a character, in up to 7 bytes: as
    // many leading ones in the first as bytes in all.
    const uint8_t lead = p[4];
    int ones = 0;
    while (ones < 8 && ((lead << ones) & 0x80) != 0) ++ones;
    if (ones == 1 || ones == 8 || (!variable && ones == 7)) return false;
    uint64_t number = lead & (0x7F >> ones);
    size_t n = 5;
    for (int i = 1; i < ones; ++i) {
      if (n >= size || (p[n] & 0xC0) != 0x80) return false;
      number = number << 6 | (p[n++] & 0x3F);
    }
    n += sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0;
    n += rateCode == 12 ? 1 : rateCode >= 13 ? 2 : 0;
    if (n >= size || flacCrc8(p, n) != p[n]) return false;
    if (variable) {
      first = number;
      return true;
    }
    // Frame numbers count blocks of the stream's one block size.
    if (info.min_blocksize != info.max_blocksize) return false;
    first = number * info.max_blocksize;
    return true;
  }

  static uint8_t flacCrc8(const uint8_t* p, size_t size) {
    uint8_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
      crc ^= p[i];
      for (int bit = 0; bit < 8; ++bit) crc = uint8_t(crc & 0x80 ? crc << 1 ^ 0x07 : crc << 1);
    }
    return crc;
  }

  static void metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* client) {
    auto* self = static_cast<FlacDecoder*>(client);
    if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
      self->info = block->data.stream_info;
      self->haveInfo = true;
    }
  }

  static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

  FLAC__StreamDecoder* decoder = nullptr;
  bool haveInfo = false;
  FLAC__StreamMetadata_StreamInfo info{};
  // One frame's samples (up to 65,535 frames), given out as reads ask.
  std::vector<uint8_t> pending;
  size_t pendingAt = 0;
  uint64_t delivered = 0;  // frames from the start up to the end of pending
  uint64_t frameEnd = 0;   // where the last frame decoded ends, by its number
  bool ended = false;
  int fileFd = -1;
  // A header is at most 16 bytes; the file's last megabyte holds three
  // frames of the largest size and most files' last hundred.
  static constexpr size_t kMaxFrameHeader = 16;
  static constexpr size_t kEndBlock = 64 * 1024;
  static constexpr uint64_t kEndSearch = 1 << 20;
  static constexpr int kEndTries = 8;  // a frame cut short, and patterns in the sound that look like headers
  static constexpr int kEndFrames = 16;  // a last frame's decode reaches the end in one or two
};

}  // namespace

std::unique_ptr<McdAudioDecoder> openFlacDecoder(int fd, uint64_t mountedFrames) {
  auto decoder = std::make_unique<FlacDecoder>();
  if (!decoder->open(fd, mountedFrames)) return nullptr;
  return decoder;
}

}  // namespace mcd_audio
