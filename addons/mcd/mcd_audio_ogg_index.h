#pragma once
// Where the read in order of an Ogg Vorbis file's first stream stands at
// its pages, learnt from the packets' block sizes without decoding them:
// what lets a seek land exactly on a page without decoding the pages
// before it to check their positions, and where no page gives one at all.
#include <vorbis/codec.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "addons/mcd/mcd_audio_ogg_headers.h"

namespace mcd_audio {

class OggSoundIndex {
 public:
  // The file (its bytes up to `size`) and its first stream as the library
  // opened it: its serial number, its setup, and what the library took as
  // the samples before its first (pcmlengths[0]).
  void attach(int fd, uint64_t size, int serial, const vorbis_info* info, int64_t startOffset);

  // The first position the library's decode meets after a landing, where
  // the read in order met it first in the stream: the read in order's
  // count of samples there and what it then did with them.
  struct FirstPosition {
    int64_t granule = 0;
    uint64_t count = 0;  // samples decoded from the stream's start to that page's end
    bool ends = false;   // the page ends the stream
  };
  struct Landing {
    uint64_t offset = 0;  // of the page: the library's raw seek goes there
    uint64_t start = 0;   // the frame the decode from there gives first
    size_t drop = 0;      // packets of the page passed over undecoded before the one that primes it
    std::optional<FirstPosition> first;
  };
  // The page to land on for `frame`: the last before it whose place in the
  // read in order the index knows, with a page after it that gives a
  // position the index has checked. None where the index cannot tell
  // (damage, a position that lies, a second stream, the stream's end,
  // crafted bounds) or has not yet scanned that far within a seek's bound.
  std::optional<Landing> landingFor(uint64_t frame);

 private:
  struct Entry {
    uint64_t offset;
    uint64_t primed;  // samples counted once the page's first packet is decoded
  };
  struct Marked {
    uint64_t count;  // samples counted at the page's last packet
    int64_t granule;
    bool ends;
  };
  bool scanPage();
  void take(const uint8_t* packet, size_t bytes, size_t length, bool firstOfPage, uint64_t page,
            bool pageEnds);
  bool decodeTakes(const uint8_t* packet) const;
  long blockOf(const uint8_t* packet, size_t bytes, size_t length);
  uint64_t startOf(uint64_t primed) const;
  void primeNearer(uint64_t offset, uint64_t frame, uint64_t& primed, size_t& drop);
  void stop() { stopped = true; }

  std::unique_ptr<OggPageReader> pages;  // the file from its start
  int fd = -1;
  int serial = 0;
  const vorbis_info* info = nullptr;
  int64_t startOffset = 0;
  bool stopped = true;
  bool seenPage = false;
  long nextPage = 0;
  // The packet the last page left open: its first bytes and length so far.
  bool open = false;
  uint8_t openBytes[2] = {};
  size_t openLength = 0;
  bool openFirstOfPage = false;
  uint64_t openPageAt = 0;
  // The decode's count: the block size of the last audio packet, and the
  // samples so far; those of the last packet completed.
  long lastBlock = 0;
  uint64_t count = 0, lastOut = 0;
  bool lastWasAudio = false;
  enum : uint8_t { Unknown, Taken, Refused } oneByteLong = Unknown;
  int64_t delta = 0;  // the read in order's frame less the count, once a page gave a position
  std::vector<Entry> entries;
  std::vector<Marked> marked;
  std::vector<uint8_t> pageBody;  // a landing's page, read again
};

}  // namespace mcd_audio
