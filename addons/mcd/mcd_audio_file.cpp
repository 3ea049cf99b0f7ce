#include "addons/mcd/mcd_audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "addons/mcd/mcd_audio_decoder.h"
#include "config/user_file.h"

using namespace mcd_audio;

namespace mcd_audio {

// Every track file opens as the disc's other files do: a name that has
// become a FIFO or a device since the mount is refused at once, where a
// plain open would wait for a writer with the emulation stopped. `why`
// gets the reason when the file itself is refused.
int openRegular(const std::string& path, std::string* why) {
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

}  // namespace mcd_audio

namespace {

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

}  // namespace

namespace mcd_audio {

// Opens a compressed track for decoding, its reads stopping at
// `mountedFrames`; null when the file does not open as that codec (`why`
// then says why when the file itself was refused).
std::unique_ptr<McdAudioDecoder> openDecoder(const std::string& path, McdAudioCodec codec,
                                             uint64_t mountedFrames, std::string* why) {
  if (codec != McdAudioCodec::Flac && codec != McdAudioCodec::OggVorbis && codec != McdAudioCodec::Mp3)
    return nullptr;
  const int fd = openRegular(path, why);
  if (fd < 0) return nullptr;
  ++mcdAudioTestHooks().decoderOpens;
  switch (codec) {
    case McdAudioCodec::Flac: return openFlacDecoder(fd, mountedFrames);
    case McdAudioCodec::OggVorbis: return openVorbisDecoder(fd, mountedFrames);
    default: return openMp3Decoder(fd, mountedFrames);
  }
}

}  // namespace mcd_audio

namespace {

McdAudioProbe probeCompressed(const std::string& path, McdAudioCodec codec) {
  const std::unique_ptr<McdAudioDecoder> decoder = openDecoder(path, codec, kMcdAudioMaxFrames);
  if (!decoder) return {};
  return {true, codec, uint32_t(sectorsForBytes(decoder->length * kFrameBytes))};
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
    FileIdentity file;
    McdAudioProbe probe;
  };
  std::vector<Answer> known;
};

namespace {

thread_local McdAudioProbeScope::Answers* probeAnswers = nullptr;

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
  const FileIdentity file = FileIdentity::of(identity);
  for (const auto& answer : probeAnswers->known) {
    if (answer.file == file) return answer.probe;
  }
  const McdAudioProbe probe = probeFile(path, magic);
  try {
    probeAnswers->known.push_back({file, probe});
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
