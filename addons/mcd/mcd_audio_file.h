#pragma once
// CD audio track files named by a cue sheet (WAV, FLAC, Ogg Vorbis, MP3):
// recognising one that holds CD audio as the drive plays it (stereo,
// 44,100 Hz, 16-bit), its length in sectors, and decoding it into the byte
// form of raw CD-DA sectors, whole or a piece at a time as it plays.
// Nothing is converted: any other form is refused.
#include <cstddef>
#include <cstdint>
#include <memory>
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
// While one lives on this thread, each audio file is probed once: the probe
// of a file probed before under it, and unchanged since (the same file, of
// the same size and times), gives the answer it gave then. The loads of one
// disc open (a trial on a scratch console, then the real one) so read each
// file once. Scopes nest: an inner one shares the outermost one's answers.
class McdAudioProbeScope {
 public:
  McdAudioProbeScope();
  ~McdAudioProbeScope();
  McdAudioProbeScope(const McdAudioProbeScope&) = delete;
  McdAudioProbeScope& operator=(const McdAudioProbeScope&) = delete;

  struct Answers;

 private:
  std::unique_ptr<Answers> answers;  // null in an inner scope
};

// Replaces out with the whole track as 16-bit little-endian stereo frames,
// zero-filled to whole sectors. Never throws: running out of memory is a
// failed decode.
bool mcdDecodeAudioFile(const std::string& path, McdAudioCodec codec, std::vector<uint8_t>& out);
// The same, saying why a decode failed: a file that does not decode fails
// again next time, while memory may be free on the next try.
enum class McdAudioDecodeResult : uint8_t { Decoded, Undecodable, OutOfMemory };
McdAudioDecodeResult mcdDecodeAudioFileFor(const std::string& path, McdAudioCodec codec,
                                           std::vector<uint8_t>& out);

// Offset of the first byte of the "data" chunk and its size.
bool parseWav(const std::string& path, uint64_t& dataOffset, uint32_t& dataBytes);

class McdAudioDecoder;
class McdAudioTrack;

// Sectors a decoded piece of a track holds: a sixth of a second.
inline constexpr uint32_t kMcdAudioPieceSectors = 16;
inline constexpr size_t kMcdAudioPieceBytes = size_t(kMcdAudioPieceSectors) * kMcdAudioSectorBytes;

// The decoded pieces of a disc's tracks, held within a fixed budget: once
// it is full, a new piece takes the buffer of the piece used longest ago,
// which its track drops (and decodes again if it is read again). Buffers
// are allocated as pieces first fill them, up to the budget, and given
// back when their track lets them go.
class McdAudioPieces {
 public:
  // 16 MB: about a minute and a half of sound.
  static constexpr size_t kDefaultBudget = size_t(16) << 20;
  // At least one piece, whatever the budget.
  explicit McdAudioPieces(size_t budgetBytes = kDefaultBudget);
  ~McdAudioPieces();
  McdAudioPieces(const McdAudioPieces&) = delete;
  McdAudioPieces& operator=(const McdAudioPieces&) = delete;

  // Bytes of the pieces held, at most capacity() pieces.
  size_t heldBytes() const { return (slots.size() - unused.size()) * kMcdAudioPieceBytes; }
  size_t capacity() const { return slotCount; }

 private:
  friend class McdAudioTrack;
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Slot {
    std::unique_ptr<uint8_t[]> bytes;
    McdAudioTrack* owner = nullptr;
    uint32_t piece = 0;
    uint32_t newer = kNone, older = kNone;  // the order of use
  };
  // A buffer for the owner's piece, as the most recently used: a new one
  // within the budget, else the one used longest ago, whose owner drops
  // its piece. Throws std::bad_alloc.
  uint32_t take(McdAudioTrack* owner, uint32_t piece);
  void give(uint32_t slot);  // frees the buffer
  void touch(uint32_t slot) {
    if (slot == newest) return;
    unlink(slot);
    link(slot);
  }
  const uint8_t* bytes(uint32_t slot) const { return slots[slot].bytes.get(); }
  uint8_t* bytes(uint32_t slot) { return slots[slot].bytes.get(); }
  void unlink(uint32_t slot);
  void link(uint32_t slot);  // as the newest

  size_t slotCount;
  std::vector<Slot> slots;       // sized at the first piece
  std::vector<uint32_t> unused;  // slots without a buffer
  uint32_t newest = kNone, oldest = kNone;
};

// A FLAC, Ogg Vorbis or MP3 track of a mounted disc, decoded as it plays: a
// read decodes the piece of the track that holds its sector (a sixth of a
// second of sound, or a little more), so that no read waits for the whole
// file, and no read far into it waits for all that comes before. Each
// sector's bytes are exactly those of the whole-file decode fitted to the
// mounted length: the decode goes forward from where it is, or seeks near
// the piece, decodes from a little before it and drops what comes before
// (where that seek fails, from the nearest point before it that seeks, or
// from the start of the file: the next jump seeks again). Decoded pieces
// are kept for later reads within the budget of the disc's pieces, and one
// dropped from it decodes again when it is read; a piece of silence, and
// everything past what the file decodes to, is kept as nothing and reads
// as zeros. The decode never goes past the mounted length, whatever the
// file now claims.
class McdAudioTrack {
 public:
  // Sectors of 2,352 bytes from the start of the file, as mounted. Its
  // pieces are held in `pieces` (which must outlive the track), or in a
  // budget of its own when none is given.
  McdAudioTrack(std::string path, McdAudioCodec codec, uint32_t sectors, McdAudioPieces* pieces = nullptr);
  ~McdAudioTrack();
  McdAudioTrack(const McdAudioTrack&) = delete;
  McdAudioTrack& operator=(const McdAudioTrack&) = delete;

  enum class Read : uint8_t {
    Ok,
    Undecodable,  // the file does not open as this codec, or holds no frame
    OutOfMemory,  // a piece could not be kept; the track has dropped every piece
  };
  // Sector `index` of the track (below the mounted count) into out.
  Read readSector(uint32_t index, uint8_t* out);

  // Why the file did not open, when the file itself was refused (a FIFO or
  // other special file, a missing file); empty otherwise.
  const std::string& failure() const { return why; }
  // Bytes of decoded sound this track holds for later reads.
  size_t heldBytes() const { return held; }

  // Sectors a piece holds: the most one read decodes when the track plays
  // on from where it was.
  static constexpr uint32_t kPieceSectors = kMcdAudioPieceSectors;

 private:
  friend class McdAudioPieces;
  // What a piece holds: a buffer of the disc's pieces, or one of these.
  static constexpr uint32_t kNotDecoded = UINT32_MAX;  // or dropped since
  static constexpr uint32_t kSilent = UINT32_MAX - 1;

  Read decodePiece(uint32_t piece);
  Read seekNear(uint32_t piece, bool& done);
  Read decodeNext(uint32_t target);
  bool open();
  bool openAtStart();  // counted as a decode from the start
  void forget();
  void dropped(uint32_t piece);  // its buffer went to another piece

  std::string path;
  McdAudioCodec codec;
  uint32_t sectors;
  uint64_t mountedFrames;
  std::unique_ptr<McdAudioPieces> ownPieces;
  McdAudioPieces* store;
  std::unique_ptr<McdAudioDecoder> decoder;
  // Another decoder of the file, kept for the seeks a jump tries while the
  // decoder stands before its piece: opened once, not at every jump.
  std::unique_ptr<McdAudioDecoder> spare;
  uint64_t decoderFrame = 0;  // where the decoder's next frame lies
  bool endKnown = false;      // the decode ended at endFrame: silence from there
  uint64_t endFrame = 0;
  std::vector<uint32_t> pieces;  // a slot of `store`, kNotDecoded or kSilent
  std::vector<uint8_t> scratch;  // one piece
  size_t held = 0;
  std::string why;
};

// Seams for tests: every probe, every decode from the start of a file,
// every open of a decoder and every frame decoded are counted, and decoded
// sound past the limit fails as an allocation failure would: a whole-file
// buffer larger than the limit, or a piece of a track that would take the
// pieces held past it.
struct McdAudioTestHooks {
  uint64_t probes = 0;  // probes that read their file
  uint64_t decodeCalls = 0;
  uint64_t decoderOpens = 0;  // compressed files opened for decoding
  uint64_t decodedFrames = 0;
  uint64_t mp3IndexPasses = 0;  // MP3 files indexed frame by frame
  size_t failAllocationsAbove = SIZE_MAX;
  size_t heldPieceBytes = 0;  // the pieces of all tracks
};
McdAudioTestHooks& mcdAudioTestHooks();
