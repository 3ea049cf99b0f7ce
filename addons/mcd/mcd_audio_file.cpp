#include "addons/mcd/mcd_audio_file.h"

#include <FLAC/stream_decoder.h>
#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include "addons/mcd/stb_vorbis_scope.h"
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

// The three header packets of the stream's first logical bitstream
// (identification, comment and setup), put together from the pages.
bool readVorbisHeaderPackets(FILE* file, std::vector<uint8_t>& comment, std::vector<uint8_t>& setup) {
  std::vector<uint8_t> packet;
  int packetsDone = 0;
  while (packetsDone < 3) {
    uint8_t header[27];
    if (std::fread(header, 1, 27, file) != 27 || std::memcmp(header, "OggS", 4) != 0) return false;
    uint8_t lacing[255];
    const size_t segments = header[26];
    if (std::fread(lacing, 1, segments, file) != segments) return false;
    for (size_t i = 0; i < segments && packetsDone < 3; ++i) {
      const size_t start = packet.size();
      packet.resize(start + lacing[i]);
      if (lacing[i] != 0 && std::fread(packet.data() + start, 1, lacing[i], file) != lacing[i]) return false;
      // A header past 16 MiB is not one this program needs to read.
      if (packet.size() > (16u << 20)) return false;
      if (lacing[i] < 255) {
        if (++packetsDone == 2) comment.swap(packet);
        if (packetsDone == 3) setup.swap(packet);
        packet.clear();
      }
    }
  }
  return true;
}

// The comment header's counts must fit inside its packet. The decoder takes
// them on trust, and a count that overflows its allocation leaves it freeing
// pointers it never set.
bool vorbisCommentHeaderConsistent(const std::vector<uint8_t>& comment) {
  if (comment.size() < 7 || comment[0] != 3 || std::memcmp(comment.data() + 1, "vorbis", 6) != 0)
    return false;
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

// The setup header's codebooks, read as the decoder will read them, must fit
// the decoder's budget together. Each is charged the most its tables can
// take before it is decoded, so that one too large is refused without being
// decoded or expanded: a 13-byte codebook may ask for 16,777,215 entries
// and over 200 MB of tables. Counted in 64 bits, a lattice of many entries
// and dimensions is refused here too: the decoder would size its table in
// an int that such a product overflows.
bool vorbisCodebooksWithinBudget(const std::vector<uint8_t>& setup) {
  if (setup.size() < 7 || setup[0] != 5 || std::memcmp(setup.data() + 1, "vorbis", 6) != 0) return false;
  VorbisFieldReader fields{setup, 7 * 8};
  uint64_t charged = 0;
  auto charge = [&](uint64_t bytes) {
    charged += bytes;
    return charged <= ZD_VORBIS_BUDGET;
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
      // last's; the decoder refuses a length past 31.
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
    uint64_t values = uint64_t(entries) * dimensions;
    if (lookup == 1) {
      const int lattice = zdVorbisLookup1Values(int(entries), int(dimensions));
      if (lattice <= 0) return false;
      values = uint64_t(lattice);
    }
    // The packed values, then their floats: a lattice is expanded to every
    // dimension of every entry.
    if (!charge(2 * values + 4 * uint64_t(entries) * dimensions + 16)) return false;
    if (values == 0 || !fields.skip(values * (valueBits + 1))) return false;
  }
  return true;
}

bool vorbisHeadersAcceptable(FILE* file) {
  std::vector<uint8_t> comment;
  std::vector<uint8_t> setup;
  return readVorbisHeaderPackets(file, comment, setup) && vorbisCommentHeaderConsistent(comment) &&
         vorbisCodebooksWithinBudget(setup);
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
// step through eight tables: the walk before a seek checks every page up to
// it, some megabytes.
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

// The checksums of pages that may begin anywhere in a run of bytes, each in
// a few steps after one pass over the run: pages faked in a packet may
// overlap by thousands, and checking each over its bytes would cost their
// sizes added up. The checksum is linear: that of bytes A then B is A's
// multiplied by x to the power 8 for each byte of B (modulo the
// polynomial), plus B's. So a page's is the checksum of the run up to its
// end less that up to its start carried over the page's bytes, less what
// its checksum field adds.
class OggPageChecksums {
 public:
  explicit OggPageChecksums(const std::vector<uint8_t>& bytes)
      : upTo(bytes.size() + 1), shift(bytes.size() + 1) {
    const auto& table = oggCrcTables()[0];
    upTo[0] = 0;
    shift[0] = 1;
    for (size_t i = 0; i < bytes.size(); ++i) {
      upTo[i + 1] = upTo[i] << 8 ^ table[(upTo[i] >> 24) ^ bytes[i]];
      shift[i + 1] = shift[i] << 8 ^ table[shift[i] >> 24];
    }
  }

  // As oggPageCrc(bytes + at, size), for a page of at least 26 bytes.
  uint32_t page(const uint8_t* bytes, size_t at, size_t size) const {
    const auto& table = oggCrcTables()[0];
    uint32_t field = 0;
    for (size_t i = 22; i < 26; ++i) field = field << 8 ^ table[(field >> 24) ^ bytes[at + i]];
    return upTo[at + size] ^ multiply(upTo[at], shift[size]) ^ multiply(field, shift[size - 26]);
  }

 private:
  // a times b modulo the polynomial.
  static uint32_t multiply(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (int bit = 31; bit >= 0; --bit) {
      product = product & 0x80000000u ? product << 1 ^ kOggCrcPolynomial : product << 1;
      if (b >> bit & 1) product ^= a;
    }
    return product;
  }

  std::vector<uint32_t> upTo;   // the checksum of the first i bytes
  std::vector<uint32_t> shift;  // x to the power 8i
};

// The decoder's allocations go to this heap while it lives.
class HeapInUse {
 public:
  explicit HeapInUse(ZdVorbisHeap* heap) : previous(zdVorbisHeapUse(heap)) {}
  ~HeapInUse() { zdVorbisHeapUse(previous); }
  HeapInUse(const HeapInUse&) = delete;
  HeapInUse& operator=(const HeapInUse&) = delete;

 private:
  ZdVorbisHeap* previous;
};

class VorbisDecoder final : public McdAudioDecoder {
 public:
  ~VorbisDecoder() override {
    if (pagesFd >= 0) ::close(pagesFd);
    if (heap == nullptr) return;
    {
      HeapInUse use(heap);
      if (vorbis != nullptr) stb_vorbis_close(vorbis);
    }
    zdVorbisHeapFree(heap);
  }

  // True when the headers pass the checks and the decoder opens the stream
  // with a length it can take. Takes the descriptor.
  bool open(int fd, uint64_t mountedFrames) {
    // The walks along the pages (for the length, and before a seek) read
    // through a descriptor of their own, at offsets: the decoder's reads
    // stay where they are. Closed on exec, as the first is.
    if (fd >= 0) pagesFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    FileHandle file = streamOf(fd);
    if (!file || pagesFd < 0) return false;
    heap = zdVorbisHeapNew();
    if (heap == nullptr) throw std::bad_alloc();
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
    const long size = std::ftell(file.get());
    uint8_t serialBytes[4];
    if (size < 0 || uint64_t(size) > UINT32_MAX || std::fseek(file.get(), 0, SEEK_SET) != 0 ||
        !vorbisHeadersAcceptable(file.get()) || std::fseek(file.get(), 0, SEEK_SET) != 0 ||
        !UserFile::readAt(pagesFd, 14, serialBytes, 4))
      return false;
    fileSize = uint64_t(size);
    serial = le32(serialBytes);
    HeapInUse use(heap);
    int error = 0;
    // The decoder owns the stream from here on and closes it on every path.
    vorbis = stb_vorbis_open_file_section(file.release(), 1, &error, nullptr, unsigned(size));
    if (vorbis == nullptr) return false;
    walkAt = zdVorbisFirstAudioPage(vorbis);
    packetFrames = uint64_t(stb_vorbis_get_info(vorbis).max_frame_size);
    // The last page's granule position is the track's length, as the probe
    // took it, and the decode stops there: packets past it are not the
    // track's, and one-byte packets that each yield a long block decode to
    // two thousand times the file's size.
    if (!findLength(walkAt, length) || !frameCountAccepted(length)) return false;
    limit = std::min(length, mountedFrames);
    return true;
  }

  stb_vorbis_info info() {
    HeapInUse use(heap);
    return stb_vorbis_get_info(vorbis);
  }
  uint64_t length = 0;

  // A packet's samples overlap the last one's and no more: the decoder's
  // state after a packet is that packet's own. A seek starts the decode at
  // the last page whose granule position lies before the frame, drops the
  // samples of that page's last packet, then decodes on to the frame and
  // drops those too. That gives the very samples the decode from the start
  // gives, provided that the positions count samples as that decode does:
  // checked once, on the first page that gives one, and again past damage
  // (see crossDamage).
  Seek seek(uint64_t frame) override {
    if (frame >= limit || pagesFd < 0) return Seek::Failed;
    HeapInUse use(heap);
    if (!checked) {
      unsigned long long decoded = 0;
      const bool agree = zdVorbisGranulesAgree(vorbis, kCheckPackets, &decoded) != 0;
      mcdAudioTestHooks().decodedFrames += decoded;
      if (!agree) return Seek::Failed;
      checked = true;
    }
    markPagesPast(frame);
    // A packet gives out its samples from up to a quarter of a long block
    // past its granule position.
    const uint64_t reach = packetFrames / 2;
    const auto after =
        std::upper_bound(marks.begin(), marks.end(), frame,
                         [&](uint64_t f, const PageMark& m) { return f < m.position + reach; });
    if (!startAt(after == marks.begin() ? nullptr : &*std::prev(after), position) || position > frame)
      return Seek::Failed;
    uint8_t dropped[kBlockFrames * kFrameBytes];
    while (position < frame) {
      const auto frames = size_t(std::min<uint64_t>(frame - position, kBlockFrames));
      // The decode from the mark is the decode from the start: where it
      // ends, the file's sound does, whatever its last page claims.
      if (read(dropped, frames) != frames) return Seek::PastEnd;
    }
    return Seek::Ok;
  }

 protected:
  size_t readFrames(uint8_t* out, size_t frames) override {
    HeapInUse use(heap);
    short block[kBlockFrames * 2];
    size_t got = 0;
    while (got < frames) {
      const auto wanted = int(std::min(frames - got, kBlockFrames));
      const int n = stb_vorbis_get_samples_short_interleaved(vorbis, 2, block, wanted * 2);
      if (n <= 0) break;
      // Samples are host shorts; the host is little-endian like CD-DA.
      std::memcpy(out + got * kFrameBytes, block, size_t(n) * kFrameBytes);
      got += size_t(n);
    }
    return got;
  }

 private:
  // Where a seek may start the decode: a page that gives the granule
  // position of its last packet, which begins on it, and the position in
  // the decode from the start that granule position stands for (the same
  // but past damage that made the decode give more or fewer samples).
  struct PageMark {
    uint32_t offset;
    uint32_t position;
  };

  // The page bytes a walk looks at, in the block.
  struct Page {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
  };
  enum class PageCheck : uint8_t {
    Whole,    // a page of this stream whose checksum holds
    Damaged,  // anything else that begins there
    Ended,    // no page can begin there: the file ends, or cannot be read
  };

  static constexpr uint64_t kNoGranule = UINT64_MAX;

  // A page's bytes by its header and segment table, which p must hold.
  static size_t pageSize(const uint8_t* p) {
    const uint8_t* lacing = p + 27;
    return std::accumulate(lacing, lacing + p[26], size_t(27) + p[26]);
  }

  // Where the walk stands in the decode from the start.
  uint64_t walkPosition() const { return uint64_t(int64_t(walkGranule) + walkShift); }

  static uint64_t granuleOf(const Page& page) {
    const uint32_t low = le32(page.bytes + 6), high = le32(page.bytes + 10);
    return low == UINT32_MAX && high == UINT32_MAX ? kNoGranule : uint64_t(high) << 32 | low;
  }

  // Packets that end on the page: their lacing values are below 255.
  static uint64_t packetsEnding(const Page& page) {
    const uint8_t* lacing = page.bytes + 27;
    return uint64_t(std::count_if(lacing, lacing + page.bytes[26], [](uint8_t l) { return l < 255; }));
  }

  // The page's last packet that ends on it begins on it too.
  static bool lastPacketBegins(const Page& page) {
    const uint8_t* lacing = page.bytes + 27;
    size_t end = page.bytes[26];
    while (end > 0 && lacing[end - 1] == 255) --end;
    size_t start = end == 0 ? 0 : end - 1;
    while (start > 0 && lacing[start - 1] == 255) --start;
    return end > 0 && (start > 0 || (page.bytes[5] & 1) == 0);
  }

  // The track's length: the granule position of the last page near the end
  // of the file that gives one, is of this stream and whose checksum holds.
  // The search looks back from the end over the bytes a last page may
  // begin in (as the decoder's own search does), read once, and checks the
  // pages there together: page headers faked inside a packet cost a few
  // steps each, where the decoder's search read and checked up to 64 KiB
  // for each of them.
  bool findLength(uint64_t firstAudio, uint64_t& frames) {
    const uint64_t from = fileSize > firstAudio + kLengthWindow ? fileSize - kLengthWindow : firstAudio;
    if (from >= fileSize) return false;
    std::vector<uint8_t> tail(size_t(fileSize - from));
    if (!UserFile::readAt(pagesFd, from, tail.data(), tail.size())) return false;
    const OggPageChecksums checksums(tail);
    for (size_t at = tail.size() < 27 ? 0 : tail.size() - 26; at-- > 0;) {
      const uint8_t* p = tail.data() + at;
      if (p[0] != 'O' || std::memcmp(p, "OggS", 4) != 0 || p[4] != 0 || le32(p + 14) != serial) continue;
      const size_t room = tail.size() - at;
      if (27 + size_t(p[26]) > room) continue;
      const size_t size = pageSize(p);
      if (size > room || granuleOf({p, size}) == kNoGranule) continue;
      if (checksums.page(tail.data(), at, size) != le32(p + 22)) continue;
      frames = granuleOf({p, size});
      return true;
    }
    return false;
  }

  // The page at `at`, read into the block. A budget, when given, is the
  // most bytes the checksums may still cover; a page past it is taken as
  // damaged and the budget set to 0.
  PageCheck readPage(uint64_t at, Page& page, size_t* budget = nullptr) {
    if (at + 27 > fileSize) return PageCheck::Ended;
    // The header and its segment table, then the page: a page is 65,307
    // bytes at most, and a block read from its start holds it.
    if (at < blockAt || at + std::min<uint64_t>(27 + 255, fileSize - at) > blockEnd) {
      if (!readBlock(at)) return PageCheck::Ended;
    }
    const uint8_t* p = block.data() + (at - blockAt);
    if (std::memcmp(p, "OggS", 4) != 0 || p[4] != 0 || le32(p + 14) != serial) return PageCheck::Damaged;
    if (at + 27 + p[26] > fileSize) return PageCheck::Damaged;
    const size_t size = pageSize(p);
    if (at + size > fileSize) return PageCheck::Damaged;
    if (at + size > blockEnd) {
      if (!readBlock(at)) return PageCheck::Ended;
      p = block.data();
    }
    if (budget != nullptr) {
      if (size > *budget) {
        *budget = 0;
        return PageCheck::Damaged;
      }
      *budget -= size;
    }
    if (oggPageCrc(p, size) != le32(p + 22)) return PageCheck::Damaged;
    page = {p, size};
    return PageCheck::Whole;
  }

  // The first whole page from `from` on that begins before `to`; 0 when
  // there is none, or the budget runs out first.
  uint64_t findWholePage(uint64_t from, uint64_t to, Page& page, size_t& budget) {
    to = std::min(to, fileSize);
    for (uint64_t at = from; at + 27 <= to && budget > 0;) {
      if (at < blockAt || at + 4 > blockEnd) {
        if (!readBlock(at)) return 0;
      }
      const uint8_t* start = block.data() + (at - blockAt);
      const void* hit = memmem(start, size_t(std::min(blockEnd, to) - at), "OggS", 4);
      if (hit == nullptr) {
        if (blockEnd >= to) return 0;
        at = blockEnd - 3;  // a capture pattern may run over the block's end
        continue;
      }
      at = blockAt + uint64_t(static_cast<const uint8_t*>(hit) - block.data());
      if (readPage(at, page, &budget) == PageCheck::Whole) return at;
      ++at;
    }
    return 0;
  }

  // The decoder set to give the samples from the mark's page on (from the
  // start without a mark), and `at` to their position in the decode from
  // the start.
  bool startAt(const PageMark* mark, uint64_t& at) {
    if (mark == nullptr) {
      at = 0;
      return stb_vorbis_seek_start(vorbis) != 0;
    }
    unsigned int granule = 0;
    if (!zdVorbisSeekPage(vorbis, mark->offset, &granule)) return false;
    const int reckoned = stb_vorbis_get_sample_offset(vorbis);
    const int64_t shifted = int64_t(reckoned) + (int64_t(mark->position) - int64_t(granule));
    if (reckoned < 0 || shifted < 0) return false;
    at = uint64_t(shifted);
    return true;
  }

  // Walks on along the pages, from the first after the headers, until one
  // whose position lies past `frame`, and marks those a seek may start at,
  // each at least kMarkFrames past the last (at most one for every 8,192
  // frames of the track). It reads the pages a block at a time and checks
  // each one's checksum and position: a position may not go back, nor
  // jump further than the packets since the last could reach. A page that
  // fails is damage, crossed as crossDamage says. The walk ends where the
  // pages do, where a second stream begins (the positions past there are
  // not this decode's), and at the track's length. Every step moves on by
  // a page.
  void markPagesPast(uint64_t frame) {
    if (block.empty()) block.resize(kMarkBlock);
    while (walkAt != 0 && walkPosition() <= frame) {
      const uint64_t at = walkAt;
      Page page;
      const PageCheck check = readPage(at, page);
      if (check == PageCheck::Ended || (check == PageCheck::Whole && (page.bytes[5] & 2) != 0)) {
        walkAt = 0;
        return;
      }
      if (check == PageCheck::Whole) {
        walkPackets += packetsEnding(page);
        const uint64_t granule = granuleOf(page);
        if (granule == kNoGranule) {
          walkAt = at + page.size;
          continue;
        }
        if (granule >= walkGranule && granule - walkGranule <= walkPackets * packetFrames) {
          trust(at, page, granule, walkShift);
          continue;
        }
      }
      if (!crossDamage(at, check == PageCheck::Whole ? at + page.size : at + 1)) {
        walkAt = 0;
        return;
      }
    }
  }

  // The walk takes the page's granule position, standing for `shift` more
  // in the decode from the start, and goes on after it.
  void trust(uint64_t at, const Page& page, uint64_t granule, int64_t shift) {
    walkGranule = granule;
    walkShift = shift;
    walkPackets = 0;
    const uint64_t reached = walkPosition();
    if (reached >= limit) {
      walkAt = 0;
      return;
    }
    if (lastPacketBegins(page) && (marks.empty() || reached >= uint64_t(marks.back().position) + kMarkFrames))
      marks.push_back({uint32_t(at), uint32_t(reached)});
    walkAt = at + page.size;
  }

  // Damage at `at`: a page whose checksum fails or that is of another
  // stream, or one whose position goes back or jumps too far. The decode
  // from the start reads on through it as it can (or ends there), and may
  // give more or fewer samples there than the positions say. That decode
  // is the decode from the last mark before the damage: decoded on from
  // there, it shows where the next whole pages stand. The walk goes on at
  // the first of them that the decode reads as that page, its last packet
  // ending where the page says (from there on a seek to the page and the
  // decode from the start decode the same packets the same way), with the
  // position that decode has reached there. Where that differs from the
  // page's own, the next such page must differ by as much: the page's
  // position could be the one damaged. Not past kCrossPages pages nor
  // kCrossBytes, nor where the decode ends: the walk then ends there, and
  // seeks past it decode on from the last mark.
  bool crossDamage(uint64_t at, uint64_t from) {
    size_t budget = kCrossCheckBytes;
    bool decoding = false;
    uint64_t count = 0;  // the position the decode has reached
    bool differs = false;
    int64_t difference = 0;
    for (int pages = 0; pages < kCrossPages; ++pages) {
      Page page;
      const uint64_t next = findWholePage(from, at + kCrossBytes, page, budget);
      if (next == 0 || (page.bytes[5] & 2) != 0) return false;
      from = next + page.size;
      const uint64_t granule = granuleOf(page);
      // The decoder takes the last page's position for the track's end.
      if (granule > UINT32_MAX || (page.bytes[5] & 4) != 0) continue;
      if (!decoding) {
        if (!startAt(marks.empty() ? nullptr : &marks.back(), count)) return false;
        decoding = true;
      }
      unsigned long long reached = count, decoded = 0, reckoned = 0;
      const int result = zdVorbisDecodeThroughPage(vorbis, uint32_t(next), le32(page.bytes + 18),
                                                   uint32_t(next + page.size), &reached, &decoded, &reckoned);
      mcdAudioTestHooks().decodedFrames += decoded;
      count = reached;
      if (result < 0) return false;
      if (result == 0) {
        differs = false;
        continue;
      }
      const int64_t shift = int64_t(count) - int64_t(reckoned);
      if (shift != 0 && !(differs && shift == difference)) {
        differs = true;
        difference = shift;
        continue;
      }
      trust(next, page, granule, shift);
      return true;
    }
    return false;
  }

  bool readBlock(uint64_t at) {
    const auto size = size_t(std::min<uint64_t>(block.size(), fileSize - at));
    blockAt = at, blockEnd = at;
    if (!UserFile::readAt(pagesFd, at, block.data(), size)) return false;
    blockEnd = at + size;
    return true;
  }

  // A page holds at most 255 packets: the check reaches the end of the
  // first one that gives a position, or the stream does not seek.
  static constexpr int kCheckPackets = 512;
  static constexpr uint64_t kMarkFrames = 8192;
  static constexpr size_t kMarkBlock = 64 * 1024;
  // The decoder's own search for the last page starts this far from the end.
  static constexpr uint64_t kLengthWindow = 64 * 1024;
  // Past damage: the pages tried, how far the walk looks, and the most bytes
  // of pages it checks there.
  static constexpr int kCrossPages = 16;
  static constexpr uint64_t kCrossBytes = 256 * 1024;
  static constexpr size_t kCrossCheckBytes = 4u << 20;

  ZdVorbisHeap* heap = nullptr;
  stb_vorbis* vorbis = nullptr;
  int pagesFd = -1;
  uint64_t fileSize = 0;
  uint32_t serial = 0;        // of the first page: the stream's
  uint64_t packetFrames = 0;  // the most samples one packet gives
  bool checked = false;       // the first page agrees with its position
  std::vector<PageMark> marks;
  uint64_t walkAt = 0;         // the next page of the walk; 0 once it has ended
  uint64_t walkGranule = 0;    // the last granule position it took,
  int64_t walkShift = 0;       // and what that stands for in the decode from the start, less it
  uint64_t walkPackets = 0;    // packets ended since that page
  std::vector<uint8_t> block;  // the file's bytes from blockAt to blockEnd
  uint64_t blockAt = 0, blockEnd = 0;
};

// MP3 -------------------------------------------------------------------

class Mp3Decoder final : public McdAudioDecoder {
 public:
  ~Mp3Decoder() override {
    if (handle != nullptr) {
      mpg123_close(handle);
      mpg123_delete(handle);
    }
  }

  // Opens the file with 16-bit output at the stream's own rate and channel
  // count (no resampling, no channel mixing), and accepts it when it is
  // stereo 44,100 Hz of an accepted length. Takes the descriptor.
  bool open(int fd, uint64_t mountedFrames) {
    file = streamOf(fd);
    if (!file) return false;
    // The length below comes from reading every frame header: through a
    // buffer of the library's own it is a read and a seek a frame, 26 ms
    // for a 4-minute track, where a large stream buffer makes it 3.
    buffer.reset(new char[kReadBuffer]);
    std::setvbuf(file.get(), buffer.get(), _IOFBF, kReadBuffer);
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    handle = mpg123_new(nullptr, nullptr);
    if (handle == nullptr) return false;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0);
    // Past damage the stream is found again wherever the next frame lies,
    // as Ogg and FLAC play on past theirs: by default the search gives up
    // after 1,024 bytes, and the scan below then ends the track at the
    // damage, or the decode silences the rest of it.
    mpg123_param(handle, MPG123_RESYNC_LIMIT, -1, 0);
    mpg123_param(handle, MPG123_PREFRAMES, kPreframes, 0);
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i) {
      mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    if (mpg123_replace_reader_handle(handle, &readFile, &seekFile, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle, file.get()) != MPG123_OK)
      return false;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK) return false;
    // The output is stereo frames: a file that is no longer stereo is
    // refused rather than filling the track with the wrong shape.
    if (encoding != MPG123_ENC_SIGNED_16 || channels != 2 || rate != 44100) return false;
    // A full scan of the frame headers counts every frame; the Info tag's
    // encoder delay and padding are then taken off by the gapless mode.
    // Before a scan the length is the Info tag's or an estimate from the
    // file size, and a tag may claim hundreds of times the frames the file
    // holds, or a fraction. The scan first goes without searching for lost
    // frames: where it loses them the file is damaged, and it scans again,
    // finding the stream after each damaged stretch.
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_NO_RESYNC, 0);
    const bool scanned = mpg123_scan(handle) == MPG123_OK;
    damaged = mpg123_errcode(handle) == MPG123_OUT_OF_SYNC;
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_NO_RESYNC, 0);
    if (!scanned || (damaged && mpg123_scan(handle) != MPG123_OK)) return false;
    const off_t frames = mpg123_length(handle);
    length = frames > 0 ? uint64_t(frames) : 0;
    if (!frameCountAccepted(length)) return false;
    limit = std::min(length, mountedFrames);
    return true;
  }

  uint64_t length = 0;

  // The scan above indexed every frame. A seek decodes the frames before
  // the wanted one and drops their samples. Past damage, or in a stream the
  // library finds stitched together, its index and the decode from the
  // start may count the frames apart (a false frame found in the damage
  // counts as a whole frame there, and is dropped or gives fewer samples
  // here), or the samples after it differ in their last bit: such a file
  // decodes from its start.
  Seek seek(uint64_t frame) override {
    ended = false;
    long stitched = 1;
    double unused = 0;
    if (damaged || frame >= limit ||
        mpg123_getstate(handle, MPG123_FRANKENSTEIN, &stitched, &unused) != MPG123_OK || stitched != 0 ||
        mpg123_seek(handle, off_t(frame), SEEK_SET) != off_t(frame))
      return Seek::Failed;
    long rate = 0;
    int channels = 0;
    // Unchanged by the seek: the format the decode goes on in.
    trackFormat = mpg123_getformat2(handle, &rate, &channels, nullptr, 0) == MPG123_OK && rate == 44100 &&
                  channels == 2;
    position = frame;
    return Seek::Ok;
  }

 protected:
  size_t readFrames(uint8_t* out, size_t frames) override {
    size_t got = 0;
    while (got < frames && !ended) {
      size_t done = 0;
      const size_t wanted = std::min(frames - got, kBlockFrames) * kFrameBytes;
      const int result = mpg123_read(handle, out + got * kFrameBytes, wanted, &done);
      // A read that reports a new format gives what came before it, in the
      // format before it. Samples of another format are dropped: the next
      // read writes over them.
      if (trackFormat) {
        // Whole frames: a partial one can only be the stream's last.
        got += done / kFrameBytes;
        if (done % kFrameBytes != 0) ended = true;
      }
      if (result == MPG123_NEW_FORMAT) {
        // A frame of another rate or channel count is one found in damage
        // (a real change of format inside a track is not CD audio either):
        // it is skipped, and the track plays on where the stream is back
        // to its own format, as Ogg and FLAC play on past their damage.
        long rate = 0;
        int channels = 0;
        if (mpg123_getformat(handle, &rate, &channels, nullptr) != MPG123_OK) ended = true;
        trackFormat = rate == 44100 && channels == 2;
      } else if (done == 0) {
        ended = true;
      }
    }
    return got;
  }

 private:
  static mpg123_ssize_t readFile(void* stream, void* out, size_t bytes) {
    auto* file = static_cast<FILE*>(stream);
    const size_t got = std::fread(out, 1, bytes, file);
    return std::ferror(file) ? -1 : mpg123_ssize_t(got);
  }
  static off_t seekFile(void* stream, off_t offset, int whence) {
    auto* file = static_cast<FILE*>(stream);
    return fseeko(file, offset, whence) == 0 ? ftello(file) : off_t(-1);
  }

  static constexpr size_t kReadBuffer = 64 * 1024;
  // Frames decoded and dropped before a seek's frame, so that its samples
  // are those of the decode from the start. A frame's output depends only
  // on the frame before it (the overlap of their transforms and the
  // synthesis filter's history), and that one decodes as it did only with
  // its main data, which may begin up to 511 bytes back, in the frames
  // before it: at 44,100 Hz a frame holds at least 66 bytes of it (32 kbps,
  // the smallest), so eight frames hold 511 bytes. Fewer leave frames of
  // low bit rates a bit off.
  static constexpr long kPreframes = 9;
  std::unique_ptr<char[]> buffer;  // outlives the stream that reads through it
  FileHandle file;
  mpg123_handle* handle = nullptr;
  bool ended = false;
  bool damaged = false;     // the stream was lost and found again
  bool trackFormat = true;  // the frames now decoded are stereo 44,100 Hz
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
    const stb_vorbis_info info = decoder.info();
    if (info.channels != 2 || info.sample_rate != 44100) return {};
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
