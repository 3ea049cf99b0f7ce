#pragma once
// One compact disc made from image files on the host: a cue sheet with its
// data and audio files, a bare ".iso" or ".bin", or a CHD. Sector numbers are
// logical block addresses of the program area (sector 0 is at 00:02:00).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "addons/mcd/mcd_audio_file.h"
#include "addons/mcd/mcd_subcode.h"

enum class McdTrackType : uint32_t { Audio = 0, Mode1 = 1, Mode1Raw = 2, Mode2Form1 = 3, Mode2Raw = 4 };
enum class McdFileSubcode : uint32_t { None = 0, Raw = 1, PackedRw = 2 };
enum class McdSubcodeLayout : uint32_t { None = 0, Interleaved = 1, ChannelPacked = 2 };

struct IndexPoint {
  uint8_t number = 0;
  uint32_t sector = 0;
};

// A compressed audio file of the disc as it plays: decoded a piece at a
// time, its silence kept as nothing.
struct CachedAudioFile {
  uint32_t fileIndex = 0;
  std::unique_ptr<McdAudioTrack> track;
};

class McdDiscChdBackend;

inline constexpr uint32_t kMcdRawSectorBytes = 2352;
inline constexpr uint32_t kMcdUserSectorBytes = 2048;
// What a compact disc can hold: tracks numbered 1 to 99, and at most 80
// minutes of sectors in the program area. A layout past these is a lying
// image, refused before any of it is read.
inline constexpr uint32_t kMcdMaxTracks = 99;
inline constexpr uint32_t kMcdMaxDiscSectors = 80 * 60 * 75;
// A real cue sheet is a few KiB; a larger file is not one.
inline constexpr uint64_t kMcdMaxCueSheetBytes = 256 * 1024;

class McdDisc {
 public:
  struct DiscFile {
    std::string path;
    uint32_t startSector = 0;
    uint32_t sectorSize = 0;
    uint32_t sectorCount = 0;
    bool isChd = false;
    McdFileSubcode subcode = McdFileSubcode::None;
    McdFileSubcode pregapSubcode = McdFileSubcode::None;
    uint32_t storedPregap = 0;
    uint32_t chdFrameOffset = 0;
    bool swapBytes = false;
    McdAudioCodec codec = McdAudioCodec::None;
    // WAV: where the samples lie in the file. They are CD audio's own bytes,
    // read sector by sector like a BINARY file, never decoded whole.
    uint64_t dataOffset = 0;
    uint64_t dataBytes = 0;
  };

  struct DiscTrack {
    uint8_t controlFlags = 0;  // bit 0 pre-emphasis, bit 1 copy permitted, bit 3 four channels
    uint32_t number = 0;
    McdTrackType type = McdTrackType::Audio;
    uint32_t fileIndex = 0;
    uint32_t pregapStart = 0;
    uint32_t start = 0;
    std::vector<IndexPoint> indexes;  // INDEX 02 to 99
  };

  McdDisc();
  ~McdDisc();
  McdDisc(const McdDisc&) = delete;
  McdDisc& operator=(const McdDisc&) = delete;

  std::string subcodePath;
  uint64_t subcodeBytes = 0;
  McdSubcodeLayout subcodeLayout = McdSubcodeLayout::None;
  bool loaded = false;
  uint32_t totalSectors = 0;
  std::vector<DiscFile> files;
  std::vector<DiscTrack> tracks;
  std::unique_ptr<McdDiscChdBackend> chd;
  // Why the last load failed, naming the file when it is not the image
  // itself; empty after a success.
  std::string loadError;
  // The decoded pieces of the audio files below, within one budget for the
  // disc. Declared first: the tracks give their pieces back as they go.
  mutable McdAudioPieces audioPieces;
  // Audio files being decoded (FLAC, Ogg Vorbis, MP3), most recently used
  // first, at most two; part of the reads.
  mutable std::vector<CachedAudioFile> audioCache;
  // Audio files that failed on this mounted disc, by not decoding or by
  // running out of memory: their sectors read as failed (silence) at once,
  // without decoding the file again on every read. Each is reported once,
  // when it fails.
  mutable std::vector<uint32_t> failedAudioFiles;

  // confine: the image came out of an archive, so a cue sheet's files must
  // stay in its folder and a bare ".bin" is refused.
  bool load(const std::string& path, bool confine);
  bool loadCue(const std::string& path, bool confine);
  bool loadBareDataImage(const std::string& path, uint32_t sectorSize);
  static bool isBinDiscImage(const std::string& path);

  bool readSectorRaw2352(uint32_t sector, uint8_t* out) const;
  bool readSector2048(uint32_t sector, uint8_t* out) const;
  bool readStored(const DiscFile* file, uint32_t sector, uint64_t byteOffset, uint8_t* out) const;

  // 1-based position of the last track whose pregap starts at or before the
  // sector; 0 when none.
  uint32_t trackPositionForSector(uint32_t sector) const;

  // The 96 stored subcode bytes of a sector: from the ".sub" sidecar, or from
  // a CHD frame whose track keeps subcode.
  bool readStoredSubcode(uint32_t sector, uint8_t* out) const;
  // Decides how stored subcode is arranged; drops a sidecar it cannot read.
  void detectStoredSubcode();
  // One byte per symbol: bit 7 P, bit 6 Q, bits 5-0 R to W. Always 96 bytes:
  // what is not stored (or not usable) is synthesised.
  McdSubcodeBytes subcodeForSector(int32_t sector) const;
  // CHD metadata has no control flags: audio tracks take them from the Q of
  // their raw stored subcode, when it is consistent.
  void deriveAudioControlFlags();

  bool loadChd(const std::string& path);

 private:
  void clear();
  // Sets loadError and answers false.
  bool refuse(std::string reason);
  const DiscFile* fileForSector(uint32_t sector) const;
  McdFileSubcode subcodeKind(const DiscFile& file, uint32_t sector) const;
  bool pregapFlag(int32_t sector) const;
  McdSubcodeBytes synthesisedSubcode(int32_t sector) const;
};

// 2,048 for a cooked image starting with the disc header, 2,352 for a raw
// Mode 1 one, 0 otherwise.
uint32_t binDataSectorSize(const std::string& path);
// The cue sheet beside the ".bin" (or beside its real file) that names it.
std::string cuePathForBin(const std::string& binPath);

std::string trim(const std::string& text);
void parseFileLine(const std::string& rest, std::string& name, std::string& type);
bool parseMsf(const std::string& text, uint32_t& minutes, uint32_t& seconds, uint32_t& frames);
