#pragma once
// The header checks of an Ogg Vorbis track file, made before libvorbisfile
// reads the headers: a setup header may ask the library for gigabytes of
// tables. Inner to the Ogg decoder.
#include <ogg/ogg.h>

#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace mcd_audio {

// The pages of an Ogg file from an offset on, framed as libvorbisfile
// frames them: libogg's framer over the file's bytes, read at offsets a
// chunk at a time. A page whose checksum fails is no page.
class OggPageReader {
 public:
  OggPageReader(int fd, uint64_t fileSize, uint64_t from, size_t chunk);
  ~OggPageReader();
  OggPageReader(const OggPageReader&) = delete;
  OggPageReader& operator=(const OggPageReader&) = delete;

  // The next page and where it begins; false at the end of the file, on a
  // read that fails, or after `maxSkipped` bytes that are no page.
  bool next(ogg_page& page, uint64_t& at, uint64_t maxSkipped = UINT64_MAX);
  // Where the next page, or the bytes passed over before it, begins.
  uint64_t position() const { return nextAt; }

 private:
  ogg_sync_state sync{};
  int fd;
  uint64_t fileSize;
  size_t chunk;
  uint64_t readTo, nextAt;
};

// Finds the pages the library finds, through libogg's own framer over the
// same bytes, and checks the headers of each Vorbis stream that begins
// among them as the library will take them, before the library gets them.
// The setup headers of every stream of a file are charged against one
// budget, as the library holds them all at once.
class VorbisHeaderChecks {
 public:
  VorbisHeaderChecks();
  ~VorbisHeaderChecks();
  VorbisHeaderChecks(const VorbisHeaderChecks&) = delete;
  VorbisHeaderChecks& operator=(const VorbisHeaderChecks&) = delete;

  // The file the checks read, at offsets, and its size.
  void attach(int fd, uint64_t fileSize);
  // The stream the library opens first, found as it finds it from the
  // start of the file, is Vorbis and passes.
  bool firstStreamAcceptable();
  // The library's framer starts again: its reads go on from `at`.
  void restartAt(uint64_t at);
  // Bytes the library reads at `at`: false when a stream that begins among
  // them does not pass, or one too many streams do.
  bool acceptRead(uint64_t at, const uint8_t* bytes, size_t size);

  // No CD track joins hundreds of streams.
  static constexpr size_t kMaxStreams = 256;

 private:
  enum class Stream { Passes, Fails, NotVorbis };
  Stream checkStreamAt(uint64_t at);
  bool acceptFirstPage(uint64_t at);

  int fd = -1;
  uint64_t fileSize = 0;
  // The library's framer, followed: fed the bytes it reads, in order.
  ogg_sync_state framer{};
  uint64_t framerAt = 0;                    // where the next byte it looks at lies in the file
  uint64_t fedEnd = 0;                      // where the bytes fed to it end
  std::unordered_set<uint64_t> firstPages;  // first pages of streams already looked at
  size_t streams = 0;                       // Vorbis streams checked
  uint64_t charged = 0;                     // bytes of tables their setups take
};

}  // namespace mcd_audio
