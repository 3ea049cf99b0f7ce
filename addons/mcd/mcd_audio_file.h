#pragma once
// CD audio track files named by a cue sheet (WAV, FLAC, Ogg Vorbis, MP3):
// recognising one that holds CD audio as the drive plays it (stereo,
// 44,100 Hz, 16-bit), its length in sectors, and decoding it whole into the
// byte form of raw CD-DA sectors. Nothing is converted: any other form is
// refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class McdAudioCodec : uint32_t { None = 0, Wav = 1, Flac = 2, OggVorbis = 3, Mp3 = 4 };

struct McdAudioProbe {
  bool ok = false;
  McdAudioCodec codec = McdAudioCodec::None;
  uint32_t sectors = 0;  // 2,352-byte sectors, rounded up
};

inline constexpr uint32_t kMcdAudioSectorBytes = 2352;
inline constexpr uint32_t kMcdAudioFramesPerSector = 588;
// 111 minutes 6.67 seconds: 500,000 sectors.
inline constexpr uint64_t kMcdAudioMaxFrames = 294000000;

McdAudioProbe mcdProbeAudioFile(const std::string& path);
// Replaces out with the whole track as 16-bit little-endian stereo frames,
// zero-filled to whole sectors. Never throws: running out of memory is a
// failed decode, since a decode happens inside a sector read.
bool mcdDecodeAudioFile(const std::string& path, McdAudioCodec codec, std::vector<uint8_t>& out);
// The same, saying why a decode failed: a file that does not decode fails
// again next time, while memory may be free on the next try.
enum class McdAudioDecodeResult : uint8_t { Decoded, Undecodable, OutOfMemory };
McdAudioDecodeResult mcdDecodeAudioFileFor(const std::string& path, McdAudioCodec codec,
                                           std::vector<uint8_t>& out);

// Offset of the first byte of the "data" chunk and its size.
bool parseWav(const std::string& path, uint64_t& dataOffset, uint32_t& dataBytes);

// Seams for tests: every decode is counted, and a decode buffer larger than
// the limit fails as an allocation failure would.
struct McdAudioTestHooks {
  uint64_t decodeCalls = 0;
  size_t failAllocationsAbove = SIZE_MAX;
};
McdAudioTestHooks& mcdAudioTestHooks();
