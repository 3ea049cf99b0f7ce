#pragma once
// What the decoders of CD audio track files share: the base every codec's
// decoder derives from, the helpers they read files with, and each codec's
// open. Inside the disc code only: the public face is mcd_audio_file.h.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "addons/mcd/mcd_audio_file.h"
#include "config/user_file.h"

namespace mcd_audio {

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
int openRegular(const std::string& path, std::string* why = nullptr);
// Takes the descriptor: it is closed with the stream, or at once on failure.
FileHandle streamOf(int fd);
FileHandle openRead(const std::string& path);

inline uint32_t le16(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
inline uint32_t le32(const uint8_t* p) {
  return le16(p) | le16(p + 2) << 16;
}

inline uint64_t sectorsForBytes(uint64_t bytes) {
  return (bytes + kMcdAudioSectorBytes - 1) / kMcdAudioSectorBytes;
}

inline bool frameCountAccepted(uint64_t frames) {
  return frames >= 1 && frames <= kMcdAudioMaxFrames;
}

using UserFile::FileIdentity;

}  // namespace mcd_audio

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
    Failed,   // the format cannot promise either; reads give nothing sure until another seek
  };
  virtual Seek seek(uint64_t) { return Seek::Failed; }
  // True when a seek that fails leaves the decoder reading on from where it
  // stood, as if it had not been asked: such a decoder tries a jump ahead
  // itself, with no second decoder of the file.
  virtual bool keepsPlaceOnFailedSeek() const { return false; }

  uint64_t length = 0;    // frames of the whole decode, as the file gives them
  uint64_t limit = 0;     // the file's own length, at most the mounted one
  uint64_t position = 0;  // of the next frame read

 protected:
  virtual size_t readFrames(uint8_t* out, size_t frames) = 0;
};

namespace mcd_audio {

// Each codec's decoder, open on the descriptor (which it takes) with its
// reads stopping at `mountedFrames`; null when the file does not open as
// that codec.
std::unique_ptr<McdAudioDecoder> openFlacDecoder(int fd, uint64_t mountedFrames);
std::unique_ptr<McdAudioDecoder> openVorbisDecoder(int fd, uint64_t mountedFrames);
std::unique_ptr<McdAudioDecoder> openMp3Decoder(int fd, uint64_t mountedFrames);
// Opens a compressed track for decoding, its reads stopping at
// `mountedFrames`; null when the file does not open as that codec (`why`
// then says why when the file itself was refused).
std::unique_ptr<McdAudioDecoder> openDecoder(const std::string& path, McdAudioCodec codec,
                                             uint64_t mountedFrames, std::string* why = nullptr);

}  // namespace mcd_audio
