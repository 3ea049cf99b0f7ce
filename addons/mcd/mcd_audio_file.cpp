#include "addons/mcd/mcd_audio_file.h"

#include <FLAC/stream_decoder.h>
#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>

// The library's stdio callbacks are not used: the file is read at offsets.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "config/user_file.h"

namespace {

constexpr uint32_t kFrameBytes = 4;
// Frames a whole-file decode asks its decoder for at a time.
constexpr size_t kBlockFrames = 4096;

struct FileCloser {
  void operator()(FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// Every track file opens as the disc's other files do: a name that has
// become a FIFO or a device since the mount is refused at once, where a
// plain open would wait for a writer with the emulation stopped. `why`
// gets the reason when the file itself is refused.
int openRegular(const std::string& path, std::string* why = nullptr) {
  uint64_t size = 0;
  UserFile::ReadStatus status = UserFile::ReadStatus::Ok;
  const int fd = UserFile::openRegularForReading(path, UINT64_MAX, size, status);
  if (fd < 0 && why != nullptr) *why = UserFile::readFailureReason(path, status, UINT64_MAX);
  return fd;
}

// Takes the descriptor: it is closed with the stream, or at once on failure.
FileHandle streamOf(int fd) {
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) ::close(fd);
  return FileHandle(file);
}

FileHandle openRead(const std::string& path) {
  return streamOf(openRegular(path));
}

uint32_t le16(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t le32(const uint8_t* p) {
  return le16(p) | le16(p + 2) << 16;
}

uint64_t sectorsForBytes(uint64_t bytes) {
  return (bytes + kMcdAudioSectorBytes - 1) / kMcdAudioSectorBytes;
}

bool frameCountAccepted(uint64_t frames) {
  return frames >= 1 && frames <= kMcdAudioMaxFrames;
}

// A whole-file buffer is sized through here, so that the test seam can fail
// it like a real allocation failure; the caller catches std::bad_alloc.
// Reserved at the announced length, pages are touched only as frames
// arrive: a file that announces more than it holds costs what it holds.
void reserveForFrames(std::vector<uint8_t>& bytes, uint64_t frames) {
  if (frames > kMcdAudioMaxFrames) frames = kMcdAudioMaxFrames;
  const auto size = size_t(sectorsForBytes(frames * kFrameBytes) * kMcdAudioSectorBytes);
  if (size > mcdAudioTestHooks().failAllocationsAbove) throw std::bad_alloc();
  bytes.clear();
  if (size > bytes.capacity()) {
    std::vector<uint8_t>().swap(bytes);
    bytes.reserve(size);
  }
}

// Whole frames at the start of a zeroed run of whole sectors.
void padToSectors(std::vector<uint8_t>& bytes) {
  bytes.resize(bytes.size() / kFrameBytes * kFrameBytes);
  const size_t size = size_t(sectorsForBytes(bytes.size()) * kMcdAudioSectorBytes);
  if (size > mcdAudioTestHooks().failAllocationsAbove) throw std::bad_alloc();
  bytes.resize(size, 0);
}

}  // namespace

// One open track file: its frames in order from where it stands, each read
// continuing the last, exactly as one pass over the file reads them.
class McdAudioDecoder {
 public:
  virtual ~McdAudioDecoder() = default;
  // Up to `frames` frames (4 bytes each) into out; fewer only where the
  // decode ends, and never past `limit` frames from the start of the file.
  size_t read(uint8_t* out, size_t frames) {
    if (frames > limit - position) frames = size_t(limit - position);
    const size_t got = frames == 0 ? 0 : readFrames(out, frames);
    position += got;
    mcdAudioTestHooks().decodedFrames += got;
    return got;
  }
  enum class Seek : uint8_t {
    Ok,       // the next read starts at the frame, with the bytes a pass from the start gives there
    PastEnd,  // the pass from the start ends before the frame, at `position`: silence from there
    Failed,   // the format cannot promise either; the decoder is no longer usable
  };
  virtual Seek seek(uint64_t) { return Seek::Failed; }

  uint64_t limit = 0;     // the file's own length, at most the mounted one
  uint64_t position = 0;  // of the next frame read

 protected:
  virtual size_t readFrames(uint8_t* out, size_t frames) = 0;
};

namespace {

// FLAC ------------------------------------------------------------------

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
    limit = std::min<uint64_t>(info.total_samples, mountedFrames);
    return true;
  }

  uint64_t totalFrames() const { return info.total_samples; }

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

// Ogg Vorbis ------------------------------------------------------------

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
    fileSize = uint64_t(status.st_size);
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

  uint64_t length = 0;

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
  // 12 seconds: more than a page of 255 long blocks of quiet holds.
  static constexpr uint64_t kMaxLookahead = 1 << 19;

  OggVorbis_File file{};
  bool opened = false;
  bool refused = false;  // a read failed, or a later stream's headers did not pass
  int fd = -1;
  uint64_t fileSize = 0;
  uint64_t offset = 0;                   // the library's place in the file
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
  std::array<uint8_t, kBlockFrames * kFrameBytes> lead{};  // what a seek decodes before its frame
  std::vector<uint8_t> ahead;                              // what it decoded past it, given out from aheadAt
  size_t aheadAt = 0;
};

// MP3 -------------------------------------------------------------------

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

  uint64_t length = 0;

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

// WAV -------------------------------------------------------------------

bool decodeWav(const std::string& path, std::vector<uint8_t>& out) {
  uint64_t offset = 0;
  uint32_t bytes = 0;
  if (!parseWav(path, offset, bytes)) return false;
  const auto size = size_t(sectorsForBytes(bytes) * kMcdAudioSectorBytes);
  if (size > mcdAudioTestHooks().failAllocationsAbove) throw std::bad_alloc();
  out.assign(size, 0);
  FileHandle file = openRead(path);
  if (!file || fseeko(file.get(), off_t(offset), SEEK_SET) != 0) return false;
  return std::fread(out.data(), 1, bytes, file.get()) == bytes;
}

// Opens a compressed track for decoding, its reads stopping at
// `mountedFrames`; null when the file does not open as that codec (`why`
// then says why when the file itself was refused).
std::unique_ptr<McdAudioDecoder> openDecoder(const std::string& path, McdAudioCodec codec,
                                             uint64_t mountedFrames, std::string* why = nullptr) {
  if (codec != McdAudioCodec::Flac && codec != McdAudioCodec::OggVorbis && codec != McdAudioCodec::Mp3)
    return nullptr;
  const int fd = openRegular(path, why);
  if (fd < 0) return nullptr;
  switch (codec) {
    case McdAudioCodec::Flac: {
      auto decoder = std::make_unique<FlacDecoder>();
      if (decoder->open(fd, mountedFrames)) return decoder;
      break;
    }
    case McdAudioCodec::OggVorbis: {
      auto decoder = std::make_unique<VorbisDecoder>();
      if (decoder->open(fd, mountedFrames)) return decoder;
      break;
    }
    case McdAudioCodec::Mp3: {
      auto decoder = std::make_unique<Mp3Decoder>();
      if (decoder->open(fd, mountedFrames)) return decoder;
      break;
    }
    default: ::close(fd); break;
  }
  return nullptr;
}

McdAudioProbe probeCompressed(const std::string& path, McdAudioCodec codec) {
  const int fd = openRegular(path);
  if (fd < 0) return {};
  uint64_t frames = 0;
  if (codec == McdAudioCodec::Flac) {
    FlacDecoder decoder;
    if (!decoder.open(fd, kMcdAudioMaxFrames)) return {};
    frames = decoder.totalFrames();
  } else if (codec == McdAudioCodec::OggVorbis) {
    VorbisDecoder decoder;
    if (!decoder.open(fd, kMcdAudioMaxFrames)) return {};
    frames = decoder.length;
  } else {
    Mp3Decoder decoder;
    if (!decoder.open(fd, kMcdAudioMaxFrames)) return {};
    frames = decoder.length;
  }
  return {true, codec, uint32_t(sectorsForBytes(frames * kFrameBytes))};
}

}  // namespace

McdAudioTestHooks& mcdAudioTestHooks() {
  static McdAudioTestHooks hooks;
  return hooks;
}

bool parseWav(const std::string& path, uint64_t& dataOffset, uint32_t& dataBytes) {
  FileHandle file = openRead(path);
  if (!file || fseeko(file.get(), 0, SEEK_END) != 0) return false;
  const off_t end = ftello(file.get());
  if (end < 0 || fseeko(file.get(), 0, SEEK_SET) != 0) return false;
  const uint64_t fileSize = uint64_t(end);
  uint8_t header[12];
  if (std::fread(header, 1, 12, file.get()) != 12) return false;
  if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) return false;

  bool formatAccepted = false;
  bool dataSeen = false;
  uint64_t offset = 0;
  uint32_t size = 0;
  uint64_t position = 12;
  // Each chunk moves the position forward by at least 8 bytes, and a header
  // that cannot be read in full ends the walk: no crafted size can loop.
  while (position <= fileSize) {
    uint8_t chunk[8];
    if (fseeko(file.get(), off_t(position), SEEK_SET) != 0) break;
    if (std::fread(chunk, 1, 8, file.get()) != 8) break;
    const uint32_t chunkSize = le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (chunkSize < 16) return false;
      uint8_t format[16];
      if (std::fread(format, 1, 16, file.get()) != 16) return false;
      if (le16(format) != 1 || le16(format + 2) != 2 || le32(format + 4) != 44100 ||
          le16(format + 14) != 16) {
        return false;
      }
      formatAccepted = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      offset = position + 8;
      size = chunkSize;
      dataSeen = true;
    }
    position += 8 + uint64_t(chunkSize) + (chunkSize & 1u);
  }
  if (!formatAccepted || !dataSeen || size == 0 || offset + size > fileSize) return false;
  dataOffset = offset;
  dataBytes = size;
  return true;
}

// What a probe scope keeps: the answer for each file, by the file's
// identity and the size and times it had then.
struct McdAudioProbeScope::Answers {
  struct Answer {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified, changed;
    McdAudioProbe probe;
  };
  std::vector<Answer> known;
};

namespace {

thread_local McdAudioProbeScope::Answers* probeAnswers = nullptr;

bool sameFile(const McdAudioProbeScope::Answers::Answer& a, const struct stat& s) {
  return a.device == s.st_dev && a.inode == s.st_ino && a.size == s.st_size &&
         a.modified.tv_sec == s.st_mtim.tv_sec && a.modified.tv_nsec == s.st_mtim.tv_nsec &&
         a.changed.tv_sec == s.st_ctim.tv_sec && a.changed.tv_nsec == s.st_ctim.tv_nsec;
}

McdAudioProbe probeFile(const std::string& path, const uint8_t* magic) {
  ++mcdAudioTestHooks().probes;
  try {
    if (std::memcmp(magic, "RIFF", 4) == 0) {
      uint64_t offset = 0;
      uint32_t bytes = 0;
      if (!parseWav(path, offset, bytes)) return {};
      return {true, McdAudioCodec::Wav, uint32_t(sectorsForBytes(bytes))};
    }
    if (std::memcmp(magic, "fLaC", 4) == 0) return probeCompressed(path, McdAudioCodec::Flac);
    if (std::memcmp(magic, "OggS", 4) == 0) return probeCompressed(path, McdAudioCodec::OggVorbis);
    return probeCompressed(path, McdAudioCodec::Mp3);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace

McdAudioProbeScope::McdAudioProbeScope() {
  if (probeAnswers != nullptr) return;
  answers = std::make_unique<Answers>();
  probeAnswers = answers.get();
}

McdAudioProbeScope::~McdAudioProbeScope() {
  if (answers) probeAnswers = nullptr;
}

McdAudioProbe mcdProbeAudioFile(const std::string& path) {
  uint8_t magic[4];
  struct stat identity {};
  {
    FileHandle file = openRead(path);
    if (!file || std::fread(magic, 1, 4, file.get()) != 4 || ::fstat(fileno(file.get()), &identity) != 0)
      return {};
  }
  if (probeAnswers == nullptr) return probeFile(path, magic);
  for (const auto& answer : probeAnswers->known) {
    if (sameFile(answer, identity)) return answer.probe;
  }
  const McdAudioProbe probe = probeFile(path, magic);
  try {
    probeAnswers->known.push_back(
        {identity.st_dev, identity.st_ino, identity.st_size, identity.st_mtim, identity.st_ctim, probe});
  } catch (const std::bad_alloc&) {
    // Not kept: the next probe of the file reads it again.
  }
  return probe;
}

McdAudioDecodeResult mcdDecodeAudioFileFor(const std::string& path, McdAudioCodec codec,
                                           std::vector<uint8_t>& out) {
  ++mcdAudioTestHooks().decodeCalls;
  try {
    bool ok = false;
    if (codec == McdAudioCodec::Wav) {
      ok = decodeWav(path, out);
    } else if (std::unique_ptr<McdAudioDecoder> decoder = openDecoder(path, codec, kMcdAudioMaxFrames)) {
      // The same reads a track makes as it plays, one after another.
      reserveForFrames(out, decoder->limit);
      uint8_t block[kBlockFrames * kFrameBytes];
      for (;;) {
        const size_t frames = decoder->read(block, kBlockFrames);
        if (out.size() + frames * kFrameBytes > mcdAudioTestHooks().failAllocationsAbove)
          throw std::bad_alloc();
        out.insert(out.end(), block, block + frames * kFrameBytes);
        if (frames < kBlockFrames) break;
      }
      // Not one frame: nothing to play.
      ok = !out.empty();
      if (ok) padToSectors(out);
    }
    if (!ok) out.clear();
    return ok ? McdAudioDecodeResult::Decoded : McdAudioDecodeResult::Undecodable;
  } catch (const std::bad_alloc&) {
    // A huge or crafted file must not end the session.
    out.clear();
    out.shrink_to_fit();
    return McdAudioDecodeResult::OutOfMemory;
  }
}

bool mcdDecodeAudioFile(const std::string& path, McdAudioCodec codec, std::vector<uint8_t>& out) {
  return mcdDecodeAudioFileFor(path, codec, out) == McdAudioDecodeResult::Decoded;
}

// A track as it plays ---------------------------------------------------

namespace {

constexpr uint64_t kPieceFrames = uint64_t(McdAudioTrack::kPieceSectors) * kMcdAudioFramesPerSector;
constexpr size_t kPieceBytes = kMcdAudioPieceBytes;
// A read this many pieces or more ahead of the decode seeks there; nearer,
// decoding on costs no more than the seek.
constexpr uint64_t kSeekAheadPieces = 4;
// Where a read's seek fails, the points before it tried in its place: 1,
// 2, 4 ... 32 pieces back, almost seven seconds. Damage in a FLAC file
// fails the seeks into the frames it loses, a few thousand samples each.
constexpr uint64_t kSeekBackTries = 6;

}  // namespace

McdAudioPieces::McdAudioPieces(size_t budgetBytes)
    : slotCount(std::clamp<size_t>(budgetBytes / kPieceBytes, 1, UINT32_MAX - 2)) {}

McdAudioPieces::~McdAudioPieces() = default;

void McdAudioPieces::unlink(uint32_t slot) {
  Slot& s = slots[slot];
  (s.newer == kNone ? newest : slots[s.newer].older) = s.older;
  (s.older == kNone ? oldest : slots[s.older].newer) = s.newer;
  s.newer = s.older = kNone;
}

void McdAudioPieces::link(uint32_t slot) {
  Slot& s = slots[slot];
  s.newer = kNone;
  s.older = newest;
  (newest == kNone ? oldest : slots[newest].newer) = slot;
  newest = slot;
}

uint32_t McdAudioPieces::take(McdAudioTrack* owner, uint32_t piece) {
  if (slots.empty()) {
    slots.resize(slotCount);
    unused.reserve(slotCount);
    for (size_t i = slotCount; i-- > 0;) unused.push_back(uint32_t(i));
  }
  uint32_t slot = kNone;
  if (unused.empty()) {
    // Full: the piece used longest ago gives way.
    slot = oldest;
    unlink(slot);
    slots[slot].owner->dropped(slots[slot].piece);
  } else {
    McdAudioTestHooks& hooks = mcdAudioTestHooks();
    if (hooks.heldPieceBytes + kPieceBytes > hooks.failAllocationsAbove) throw std::bad_alloc();
    slot = unused.back();
    slots[slot].bytes.reset(new uint8_t[kPieceBytes]);
    unused.pop_back();
    hooks.heldPieceBytes += kPieceBytes;
  }
  slots[slot].owner = owner;
  slots[slot].piece = piece;
  link(slot);
  return slot;
}

void McdAudioPieces::give(uint32_t slot) {
  unlink(slot);
  slots[slot].bytes.reset();
  slots[slot].owner = nullptr;
  unused.push_back(slot);  // never past its reserved size: no allocation
  mcdAudioTestHooks().heldPieceBytes -= kPieceBytes;
}

McdAudioTrack::McdAudioTrack(std::string path, McdAudioCodec codec, uint32_t sectors, McdAudioPieces* pieces)
    : path(std::move(path)),
      codec(codec),
      sectors(sectors),
      mountedFrames(uint64_t(sectors) * kMcdAudioFramesPerSector),
      ownPieces(pieces == nullptr ? std::make_unique<McdAudioPieces>() : nullptr),
      store(pieces == nullptr ? ownPieces.get() : pieces),
      pieces((sectors + kPieceSectors - 1) / kPieceSectors, kNotDecoded),
      scratch(kPieceBytes) {}

McdAudioTrack::~McdAudioTrack() {
  forget();
}

// Drops the decoder and every decoded piece: the next read starts afresh.
void McdAudioTrack::forget() {
  decoder.reset();
  decoderFrame = 0;
  endKnown = false;
  endFrame = 0;
  for (uint32_t& piece : pieces) {
    if (piece < kSilent) store->give(piece);
    piece = kNotDecoded;
  }
  held = 0;
}

void McdAudioTrack::dropped(uint32_t piece) {
  pieces[piece] = kNotDecoded;
  held -= kPieceBytes;
}

bool McdAudioTrack::open() {
  decoder.reset();
  decoderFrame = 0;
  why.clear();
  decoder = openDecoder(path, codec, mountedFrames, &why);
  return decoder != nullptr;
}

bool McdAudioTrack::openAtStart() {
  ++mcdAudioTestHooks().decodeCalls;
  return open();
}

// Decodes the piece at the decoder's position and keeps it (when it holds
// sound, is not kept already, and lies near enough before `target` that
// the pieces kept on the way there will not drop it); the decoder moves on
// to the next piece, or, at the end of what the file decodes to, is closed.
McdAudioTrack::Read McdAudioTrack::decodeNext(uint32_t target) {
  const auto piece = uint32_t(decoderFrame / kPieceFrames);
  const size_t got = decoder->read(scratch.data(), size_t(kPieceFrames));
  std::memset(scratch.data() + got * kFrameBytes, 0, kPieceBytes - got * kFrameBytes);
  const bool end = got < kPieceFrames || decoder->position >= decoder->limit;
  if (end) {
    endKnown = true;
    endFrame = decoderFrame + got;
    decoder.reset();
    // Not one frame from the start: the file holds nothing to play.
    if (endFrame == 0) return Read::Undecodable;
  }
  if (pieces[piece] == kNotDecoded) {
    const auto* bytes = scratch.data();
    const bool sound = std::any_of(bytes, bytes + got * kFrameBytes, [](uint8_t b) { return b != 0; });
    if (!sound) {
      pieces[piece] = kSilent;
    } else if (target - piece < store->capacity()) {
      const uint32_t slot = store->take(this, piece);
      std::memcpy(store->bytes(slot), bytes, kPieceBytes);
      pieces[piece] = slot;
      held += kPieceBytes;
    }
  }
  decoderFrame += kPieceFrames;
  return Read::Ok;
}

// Puts the decoder at or before the piece, at a point from which the
// decode goes on as the decode from the start does: the piece's own start,
// else, where that seek fails (damage near it, a file cut short before it,
// positions that do not say where its samples lie), the nearest point
// before it whose seek holds among a few at growing distances; else where
// the decoder stands, when that is before the piece; else no decoder (the
// decode starts from the start of the file). Only this read pays for the
// failure: the next read far from the decode seeks again. The work is
// bounded: at most kSeekBackTries tries besides the piece's own, each on a
// file opened again (a failed seek leaves the decoder unusable); where the
// seeks hold from some point back on, the one found lies at most twice as
// far back. `done` is set when the seek settles the piece: silence.
McdAudioTrack::Read McdAudioTrack::seekNear(uint32_t piece, bool& done) {
  const uint64_t start = uint64_t(piece) * kPieceFrames;
  done = false;
  // A decoder before the piece goes on to it if no seek holds, and seeks
  // are tried on another; one past it is of no more use.
  const uint64_t floor = decoder && decoderFrame <= start ? decoderFrame : 0;
  std::unique_ptr<McdAudioDecoder> trial = floor == 0 ? std::move(decoder) : nullptr;
  // The piece's own start is tried whatever the floor; the points before
  // it only above the floor.
  for (uint64_t back = 0, tries = 0;
       (back == 0 || back * kPieceFrames < start - floor) && tries <= kSeekBackTries;
       back = back == 0 ? 1 : back * 2, ++tries) {
    if (!trial) {
      why.clear();
      trial = openDecoder(path, codec, mountedFrames, &why);
      if (!trial) return Read::Undecodable;
    }
    // Past the file's own length (it has changed since the mount) the
    // decode holds nothing: silence, as the whole-file decode has there.
    if (start >= trial->limit) {
      pieces[piece] = kSilent;
      done = true;
      return Read::Ok;
    }
    const uint64_t at = start - back * kPieceFrames;
    const McdAudioDecoder::Seek seek = trial->seek(at);
    if (seek == McdAudioDecoder::Seek::Ok) {
      decoder = std::move(trial);
      decoderFrame = at;
      return Read::Ok;
    }
    if (seek == McdAudioDecoder::Seek::PastEnd) {
      // The sound ends before the point, so before the piece: it and all
      // past the end are silence, found without decoding what lies before.
      endKnown = true;
      endFrame = trial->position;
      decoder.reset();
      done = true;
      return endFrame == 0 ? Read::Undecodable : Read::Ok;
    }
    trial.reset();
  }
  return Read::Ok;
}

McdAudioTrack::Read McdAudioTrack::decodePiece(uint32_t piece) {
  const uint64_t start = uint64_t(piece) * kPieceFrames;
  if (!decoder || decoderFrame != start) {
    // Without a decoder the decode starts from the start of the file.
    const uint64_t from = decoder ? decoderFrame : 0;
    const bool ahead = start >= from && start - from < kSeekAheadPieces * kPieceFrames;
    if (!ahead) {
      bool done = false;
      const Read read = seekNear(piece, done);
      if (read != Read::Ok || done) return read;
    }
    if ((!decoder || start < decoderFrame) && !openAtStart()) return Read::Undecodable;
  }
  while (decoder && decoderFrame <= start) {
    const Read read = decodeNext(piece);
    if (read != Read::Ok) return read;
  }
  return Read::Ok;
}

McdAudioTrack::Read McdAudioTrack::readSector(uint32_t index, uint8_t* out) {
  if (index >= sectors) return Read::Undecodable;
  const uint32_t piece = index / kPieceSectors;
  if (pieces[piece] == kNotDecoded && !(endKnown && uint64_t(piece) * kPieceFrames >= endFrame)) {
    try {
      const Read read = decodePiece(piece);
      if (read != Read::Ok) return read;
    } catch (const std::bad_alloc&) {
      // Decoding happens inside an emulated frame: running out of memory
      // fails this read, and what the track holds is given back.
      forget();
      return Read::OutOfMemory;
    }
  }
  const uint32_t slot = pieces[piece];
  if (slot >= kSilent) {
    std::memset(out, 0, kMcdAudioSectorBytes);
  } else {
    store->touch(slot);
    std::memcpy(out, store->bytes(slot) + size_t(index % kPieceSectors) * kMcdAudioSectorBytes,
                kMcdAudioSectorBytes);
  }
  return Read::Ok;
}
