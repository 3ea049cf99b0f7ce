#include "addons/mcd/mcd_audio_file.h"

#include <FLAC/stream_decoder.h>
#include <mpg123.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include "addons/mcd/stb_vorbis_scope.h"

namespace {

constexpr uint32_t kFrameBytes = 4;

struct FileCloser {
  void operator()(FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

FileHandle openRead(const std::string& path) {
  return FileHandle(std::fopen(path.c_str(), "rb"));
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

// Every decode buffer is sized through here, so that the test seam can fail
// it like a real allocation failure; the caller catches std::bad_alloc.
//
// A track is up to a gigabyte of fresh memory touched on the emulation
// thread: faulting it in as huge pages rather than 4 KiB ones takes a
// fraction of the time.
void reserveForDecode(std::vector<uint8_t>& bytes, size_t size) {
  if (size > mcdAudioTestHooks().failAllocationsAbove) throw std::bad_alloc();
  bytes.clear();
  if (size <= bytes.capacity()) return;
  std::vector<uint8_t>().swap(bytes);
  bytes.reserve(size);
  constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
  const auto begin = (reinterpret_cast<uintptr_t>(bytes.data()) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<uintptr_t>(bytes.data()) + bytes.capacity()) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void resizeZeroed(std::vector<uint8_t>& bytes, size_t size) {
  reserveForDecode(bytes, size);
  bytes.resize(size, 0);
}

// Room for a decoder's announced length, whole sectors, within the limit;
// the appends then fill it without moving it.
void reserveForFrames(std::vector<uint8_t>& bytes, uint64_t frames) {
  if (frames > kMcdAudioMaxFrames) frames = kMcdAudioMaxFrames;
  reserveForDecode(bytes, size_t(sectorsForBytes(frames * kFrameBytes) * kMcdAudioSectorBytes));
}

void appendBytes(std::vector<uint8_t>& bytes, const void* data, size_t size) {
  const size_t needed = bytes.size() + size;
  if (needed > mcdAudioTestHooks().failAllocationsAbove) throw std::bad_alloc();
  const auto* p = static_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + size);
}

// Whole frames at the start of a zeroed run of whole sectors.
void padToSectors(std::vector<uint8_t>& bytes) {
  bytes.resize(bytes.size() / kFrameBytes * kFrameBytes);
  const size_t size = size_t(sectorsForBytes(bytes.size()) * kMcdAudioSectorBytes);
  if (size > mcdAudioTestHooks().failAllocationsAbove) throw std::bad_alloc();
  bytes.resize(size, 0);
}

// FLAC ------------------------------------------------------------------

struct FlacStream {
  FLAC__StreamDecoder* decoder = nullptr;
  bool haveInfo = false;
  FLAC__StreamMetadata_StreamInfo info{};
  // Reserved for the whole track and filled as frames arrive, so that a
  // file announcing more than it holds touches only what it decodes.
  std::vector<uint8_t>* sink = nullptr;  // null while probing
  uint64_t wanted = 0;
  uint64_t written = 0;
  bool badFrame = false;

  ~FlacStream() {
    if (decoder != nullptr) {
      FLAC__stream_decoder_finish(decoder);
      FLAC__stream_decoder_delete(decoder);
    }
  }

  static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                              const FLAC__int32* const buffer[], void* client) {
    auto* self = static_cast<FlacStream*>(client);
    if (self->sink == nullptr) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    // The buffer was sized for stereo 16-bit; a frame of any other shape
    // means the file changed since it was probed.
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
      self->badFrame = true;
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    uint64_t count = frame->header.blocksize;
    if (count > self->wanted - self->written) count = self->wanted - self->written;
    const FLAC__int32* left = buffer[0];
    const FLAC__int32* right = buffer[1];
    uint8_t block[4096 * kFrameBytes];
    for (uint64_t done = 0; done < count;) {
      const uint64_t part = std::min<uint64_t>(count - done, 4096);
      uint8_t* p = block;
      for (uint64_t i = done; i < done + part; ++i, p += kFrameBytes) {
        const uint32_t l = uint16_t(left[i]);
        const uint32_t r = uint16_t(right[i]);
        // Little-endian left then right, as CD-DA stores a frame.
        const uint32_t frame = l | r << 16;
        p[0] = uint8_t(frame);
        p[1] = uint8_t(frame >> 8);
        p[2] = uint8_t(frame >> 16);
        p[3] = uint8_t(frame >> 24);
      }
      // Within the reserved capacity: this never allocates.
      self->sink->insert(self->sink->end(), block, p);
      done += part;
    }
    self->written += count;
    return self->written >= self->wanted ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT
                                         : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  static void metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* client) {
    auto* self = static_cast<FlacStream*>(client);
    if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
      self->info = block->data.stream_info;
      self->haveInfo = true;
    }
  }

  static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

  // Opens the file and reads its metadata; true when the stream is CD audio.
  bool open(const std::string& path) {
    decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr) return false;
    if (FLAC__stream_decoder_init_file(decoder, path.c_str(), &write, &metadata, &error, this) !=
        FLAC__STREAM_DECODER_INIT_STATUS_OK) {
      return false;
    }
    if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder) || !haveInfo) return false;
    return info.channels == 2 && info.sample_rate == 44100 && info.bits_per_sample == 16 &&
           frameCountAccepted(info.total_samples);
  }
};

McdAudioProbe probeFlac(const std::string& path) {
  FlacStream stream;
  if (!stream.open(path)) return {};
  return {true, McdAudioCodec::Flac, uint32_t(sectorsForBytes(stream.info.total_samples * kFrameBytes))};
}

bool decodeFlac(const std::string& path, std::vector<uint8_t>& out) {
  FlacStream stream;
  if (!stream.open(path)) return false;
  stream.wanted = stream.info.total_samples;
  const size_t size = size_t(sectorsForBytes(stream.wanted * kFrameBytes) * kMcdAudioSectorBytes);
  reserveForDecode(out, size);
  stream.sink = &out;
  FLAC__stream_decoder_process_until_end_of_stream(stream.decoder);
  if (stream.badFrame || stream.written != stream.wanted) return false;
  out.resize(size, 0);
  return true;
}

// Ogg Vorbis ------------------------------------------------------------

struct VorbisCloser {
  void operator()(stb_vorbis* vorbis) const {
    if (vorbis != nullptr) stb_vorbis_close(vorbis);
  }
};
using VorbisHandle = std::unique_ptr<stb_vorbis, VorbisCloser>;

// Declared before the decoder handle, so that it ends after the close.
struct VorbisScope {
  VorbisScope() { zdVorbisScopeBegin(); }
  ~VorbisScope() { zdVorbisScopeEnd(); }
  VorbisScope(const VorbisScope&) = delete;
  VorbisScope& operator=(const VorbisScope&) = delete;
};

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

// The decoder owns the file from here on and closes it on every path.
VorbisHandle openVorbis(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  if (std::fseek(file, 0, SEEK_END) != 0) {
    std::fclose(file);
    return nullptr;
  }
  const long size = std::ftell(file);
  if (size < 0 || uint64_t(size) > UINT32_MAX || std::fseek(file, 0, SEEK_SET) != 0 ||
      !vorbisHeadersAcceptable(file) || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return nullptr;
  }
  int error = 0;
  return VorbisHandle(stb_vorbis_open_file_section(file, 1, &error, nullptr, unsigned(size)));
}

McdAudioProbe probeVorbis(const std::string& path) {
  VorbisScope scope;
  VorbisHandle vorbis = openVorbis(path);
  if (!vorbis) return {};
  const stb_vorbis_info info = stb_vorbis_get_info(vorbis.get());
  const uint64_t frames = stb_vorbis_stream_length_in_samples(vorbis.get());
  if (info.channels != 2 || info.sample_rate != 44100 || !frameCountAccepted(frames)) return {};
  return {true, McdAudioCodec::OggVorbis, uint32_t(sectorsForBytes(frames * kFrameBytes))};
}

bool decodeVorbis(const std::string& path, std::vector<uint8_t>& out) {
  VorbisScope scope;
  VorbisHandle vorbis = openVorbis(path);
  if (!vorbis) return false;
  // The last page's granule position is the track's length, as the probe
  // took it, and the decode stops there: packets past it are not the
  // track's, and one-byte packets that each yield a long block decode to
  // two thousand times the file's size.
  const uint64_t length = stb_vorbis_stream_length_in_samples(vorbis.get());
  if (!frameCountAccepted(length)) return false;
  reserveForFrames(out, length);
  constexpr uint64_t kBlockFrames = 4096;
  short block[kBlockFrames * 2];
  for (uint64_t decoded = 0; decoded < length;) {
    const auto wanted = int(std::min(length - decoded, kBlockFrames));
    const int frames = stb_vorbis_get_samples_short_interleaved(vorbis.get(), 2, block, wanted * 2);
    if (frames <= 0) break;
    // Samples are host shorts; the host is little-endian like CD-DA.
    appendBytes(out, block, size_t(frames) * kFrameBytes);
    decoded += uint64_t(frames);
  }
  if (out.size() < kFrameBytes) return false;
  padToSectors(out);
  return true;
}

// MP3 -------------------------------------------------------------------

struct Mpg123Closer {
  void operator()(mpg123_handle* handle) const {
    if (handle != nullptr) {
      mpg123_close(handle);
      mpg123_delete(handle);
    }
  }
};
using Mpg123Handle = std::unique_ptr<mpg123_handle, Mpg123Closer>;

// Opens the file with 16-bit output at the stream's own rate and channel
// count (no resampling, no channel mixing); channels and rate are read back.
Mpg123Handle openMp3(const std::string& path, long& rate, int& channels) {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
  Mpg123Handle handle(mpg123_new(nullptr, nullptr));
  if (!handle) return nullptr;
  mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
  mpg123_param(handle.get(), MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0);
  mpg123_format_none(handle.get());
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i) {
    mpg123_format(handle.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  }
  if (mpg123_open(handle.get(), path.c_str()) != MPG123_OK) return nullptr;
  int encoding = 0;
  if (mpg123_getformat(handle.get(), &rate, &channels, &encoding) != MPG123_OK) return nullptr;
  if (encoding != MPG123_ENC_SIGNED_16) return nullptr;
  return handle;
}

McdAudioProbe probeMp3(const std::string& path) {
  long rate = 0;
  int channels = 0;
  Mpg123Handle handle = openMp3(path, rate, channels);
  if (!handle || channels != 2 || rate != 44100) return {};
  // A full scan of the frame headers counts every frame; the Info tag's
  // encoder delay and padding are then taken off by the gapless mode.
  if (mpg123_scan(handle.get()) != MPG123_OK) return {};
  const off_t length = mpg123_length(handle.get());
  const uint64_t frames = length > 0 ? uint64_t(length) : 0;
  if (!frameCountAccepted(frames)) return {};
  return {true, McdAudioCodec::Mp3, uint32_t(sectorsForBytes(frames * kFrameBytes))};
}

bool decodeMp3(const std::string& path, std::vector<uint8_t>& out) {
  long rate = 0;
  int channels = 0;
  Mpg123Handle handle = openMp3(path, rate, channels);
  // The output is stereo frames: a file that is no longer stereo fails here
  // rather than filling the track with the wrong shape.
  if (!handle || channels != 2 || rate != 44100) return false;
  // The track's length is the probe's, from the same full scan. Before a
  // scan it is the Info tag's or an estimate from the file size, and a tag
  // may claim hundreds of times the frames the file holds, or a fraction.
  if (mpg123_scan(handle.get()) != MPG123_OK) return false;
  const off_t length = mpg123_length(handle.get());
  if (length <= 0 || !frameCountAccepted(uint64_t(length))) return false;
  reserveForFrames(out, uint64_t(length));
  const size_t trackBytes = size_t(length) * kFrameBytes;
  unsigned char block[16384];
  while (out.size() < trackBytes) {
    size_t done = 0;
    const int result = mpg123_read(handle.get(), block, sizeof block, &done);
    if (result == MPG123_NEW_FORMAT) {
      if (mpg123_getformat(handle.get(), &rate, &channels, nullptr) != MPG123_OK || channels != 2)
        return false;
    } else if (done == 0 && result != MPG123_OK) {
      break;
    }
    if (done != 0) appendBytes(out, block, std::min(done, trackBytes - out.size()));
    if (done == 0 && result == MPG123_OK) break;
  }
  if (out.size() < kFrameBytes) return false;
  padToSectors(out);
  return true;
}

// WAV -------------------------------------------------------------------

bool decodeWav(const std::string& path, std::vector<uint8_t>& out) {
  uint64_t offset = 0;
  uint32_t bytes = 0;
  if (!parseWav(path, offset, bytes)) return false;
  resizeZeroed(out, size_t(sectorsForBytes(bytes) * kMcdAudioSectorBytes));
  FileHandle file = openRead(path);
  if (!file || fseeko(file.get(), off_t(offset), SEEK_SET) != 0) return false;
  return std::fread(out.data(), 1, bytes, file.get()) == bytes;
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

McdAudioProbe mcdProbeAudioFile(const std::string& path) {
  uint8_t magic[4];
  {
    FileHandle file = openRead(path);
    if (!file || std::fread(magic, 1, 4, file.get()) != 4) return {};
  }
  try {
    if (std::memcmp(magic, "RIFF", 4) == 0) {
      uint64_t offset = 0;
      uint32_t bytes = 0;
      if (!parseWav(path, offset, bytes)) return {};
      return {true, McdAudioCodec::Wav, uint32_t(sectorsForBytes(bytes))};
    }
    if (std::memcmp(magic, "fLaC", 4) == 0) return probeFlac(path);
    if (std::memcmp(magic, "OggS", 4) == 0) return probeVorbis(path);
    return probeMp3(path);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

McdAudioDecodeResult mcdDecodeAudioFileFor(const std::string& path, McdAudioCodec codec,
                                           std::vector<uint8_t>& out) {
  ++mcdAudioTestHooks().decodeCalls;
  try {
    bool ok = false;
    switch (codec) {
      case McdAudioCodec::Wav: ok = decodeWav(path, out); break;
      case McdAudioCodec::Flac: ok = decodeFlac(path, out); break;
      case McdAudioCodec::OggVorbis: ok = decodeVorbis(path, out); break;
      case McdAudioCodec::Mp3: ok = decodeMp3(path, out); break;
      case McdAudioCodec::None: break;
    }
    if (!ok) out.clear();
    return ok ? McdAudioDecodeResult::Decoded : McdAudioDecodeResult::Undecodable;
  } catch (const std::bad_alloc&) {
    // A huge or crafted file must not end the session from a sector read.
    out.clear();
    out.shrink_to_fit();
    return McdAudioDecodeResult::OutOfMemory;
  }
}

bool mcdDecodeAudioFile(const std::string& path, McdAudioCodec codec, std::vector<uint8_t>& out) {
  return mcdDecodeAudioFileFor(path, codec, out) == McdAudioDecodeResult::Decoded;
}
