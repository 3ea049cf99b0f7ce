// CHD disc images through libchdr: the hunk cache and the CHD loader.
#include "addons/mcd/mcd_disc_chd.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <unordered_set>

#if ZUDARODI_HAVE_CHDR
#include <libchdr/chd.h>
#endif

McdChdTestHooks& mcdChdTestHooks() {
  static McdChdTestHooks hooks;
  return hooks;
}

McdDiscChdBackend::~McdDiscChdBackend() {
#if ZUDARODI_HAVE_CHDR
  if (chdFile != nullptr) chd_close(chdFile);
#endif
  if (stdioFile != nullptr) std::fclose(stdioFile);
}

const uint8_t* McdDiscChdBackend::hunk(uint32_t index) {
  HunkSlot* slot = nullptr;
  for (HunkSlot& candidate : slots) {
    if (candidate.hunkIndex >= 0 && uint32_t(candidate.hunkIndex) == index) slot = &candidate;
  }
  if (slot == nullptr) {
    slot = &slots[0];
    for (HunkSlot& candidate : slots) {
      if (candidate.lastUse < slot->lastUse) slot = &candidate;
    }
    slot->buffer.resize(hunkBytes, 0);
    bool ok = chdFile != nullptr && index < hunkCount && index <= uint32_t(INT32_MAX);
#if ZUDARODI_HAVE_CHDR
    if (ok) {
      ++mcdChdTestHooks().hunkReads;
      ok = chd_read(chdFile, index, slot->buffer.data()) == CHDERR_NONE;
    }
#else
    ok = false;
#endif
    if (!ok) {
      slot->hunkIndex = -1;
      slot->lastUse = 0;
      return nullptr;
    }
    slot->hunkIndex = int32_t(index);
  }
  slot->lastUse = ++useCounter;
  return slot->buffer.data();
}

namespace {

// The metadata texts follow scanf's rules ("%d", "%31s", a blank matching
// any run of white space), without its undefined behaviour on overflow.
class MetadataScanner {
 public:
  explicit MetadataScanner(const std::string& text) : at_(text.c_str()) {}

  bool literal(const char* expected) {
    for (; *expected != '\0'; ++expected) {
      if (std::isspace(static_cast<unsigned char>(*expected))) {
        skipSpace();
      } else if (*at_ != *expected) {
        return false;
      } else {
        ++at_;
      }
    }
    return true;
  }

  bool number(int64_t& value) {
    skipSpace();
    bool negative = false;
    if (*at_ == '+' || *at_ == '-') negative = *at_++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*at_))) return false;
    value = 0;
    while (std::isdigit(static_cast<unsigned char>(*at_))) {
      value = value * 10 + (*at_++ - '0');
      if (value > INT32_MAX) return false;
    }
    if (negative) value = -value;
    return true;
  }

  bool word(std::string& value) {
    skipSpace();
    value.clear();
    while (*at_ != '\0' && !std::isspace(static_cast<unsigned char>(*at_)) && value.size() < 31) {
      value.push_back(*at_++);
    }
    return !value.empty();
  }

 private:
  void skipSpace() {
    while (std::isspace(static_cast<unsigned char>(*at_))) ++at_;
  }
  const char* at_;
};

struct TrackFields {
  int64_t track = 0;
  std::string type;
  std::string subtype;
  int64_t frames = 0;
  int64_t pregap = 0;
  std::string pregapType;
  std::string pregapSubtype;
  int64_t postgap = 0;
};

bool parseTrack(const McdChdTrackMetadata& entry, TrackFields& f) {
  if (entry.text.size() >= 256) return false;
  const std::string text(entry.text.c_str());  // the text ends at its NUL
  MetadataScanner scan(text);
  const bool head = scan.literal("TRACK:") && scan.number(f.track) && scan.literal(" TYPE:") &&
                    scan.word(f.type) && scan.literal(" SUBTYPE:") && scan.word(f.subtype) &&
                    scan.literal(" FRAMES:") && scan.number(f.frames);
  if (!head) return false;
  if (entry.older) return true;
  return scan.literal(" PREGAP:") && scan.number(f.pregap) && scan.literal(" PGTYPE:") &&
         scan.word(f.pregapType) && scan.literal(" PGSUB:") && scan.word(f.pregapSubtype) &&
         scan.literal(" POSTGAP:") && scan.number(f.postgap);
}

McdFileSubcode subcodeOf(const std::string& text) {
  if (text == "RW") return McdFileSubcode::PackedRw;
  if (text == "RW_RAW") return McdFileSubcode::Raw;
  return McdFileSubcode::None;
}

#if ZUDARODI_HAVE_CHDR
// libchdr follows the metadata chain without a bound: a chain that loops
// back would hang every lookup, so walk it once here first.
bool metadataChainEnds(std::FILE* file, uint64_t offset) {
  std::unordered_set<uint64_t> seen;
  while (offset != 0) {
    if (!seen.insert(offset).second || seen.size() > 4096) return false;
    uint8_t header[16];
    if (fseeko(file, off_t(offset), SEEK_SET) != 0 || std::fread(header, 1, sizeof header, file) != 16)
      return true;  // the library stops at an unreadable entry as well
    offset = 0;
    for (int i = 8; i < 16; ++i) offset = offset << 8 | header[i];
  }
  return true;
}
#endif

}  // namespace

bool mcdMapChdMetadata(const std::vector<McdChdTrackMetadata>& entries, const std::string& path,
                       std::vector<McdDisc::DiscTrack>& tracks, std::vector<McdDisc::DiscFile>& files,
                       uint32_t& totalSectors) {
  tracks.clear();
  files.clear();
  totalSectors = 0;
  uint64_t running = 0;
  uint64_t chdFrame = 0;
  for (const McdChdTrackMetadata& entry : entries) {
    TrackFields f;
    if (!parseTrack(entry, f)) return false;
    if (f.frames < 1 || f.pregap < 0 || f.postgap < 0) return false;
    McdTrackType type;
    uint32_t sectorSize = kMcdRawSectorBytes;
    if (f.type == "MODE1_RAW") {
      type = McdTrackType::Mode1Raw;
    } else if (f.type == "MODE1") {
      type = McdTrackType::Mode1;
      sectorSize = kMcdUserSectorBytes;
    } else if (f.type == "MODE2_RAW") {
      type = McdTrackType::Mode2Raw;
    } else if (f.type == "MODE2_FORM1") {
      type = McdTrackType::Mode2Form1;
      sectorSize = kMcdUserSectorBytes;
    } else if (f.type == "AUDIO") {
      type = McdTrackType::Audio;
    } else {
      return false;
    }
    // A pregap type starting with "V" means its frames are stored.
    const bool storedPregap = !f.pregapType.empty() && f.pregapType[0] == 'V';
    const auto pregap = uint64_t(f.pregap);
    const auto frames = uint64_t(f.frames);
    const uint64_t startSector = running + (storedPregap ? 0 : pregap);
    const uint64_t next = startSector + frames + uint64_t(f.postgap);
    // Sector numbers are 32-bit: a disc past that is not a disc.
    if (next > UINT32_MAX || chdFrame > UINT32_MAX) return false;

    McdDisc::DiscTrack track;
    track.number = uint32_t(f.track);
    track.type = type;
    track.fileIndex = uint32_t(files.size());
    track.pregapStart = uint32_t(running);
    track.start = uint32_t(running + pregap);
    tracks.push_back(track);

    McdDisc::DiscFile file;
    file.path = path;
    file.startSector = uint32_t(startSector);
    file.sectorSize = sectorSize;
    file.sectorCount = uint32_t(frames);
    file.isChd = true;
    file.subcode = subcodeOf(f.subtype);
    file.pregapSubcode = subcodeOf(f.pregapSubtype);
    file.storedPregap = storedPregap ? uint32_t(pregap) : 0;
    file.chdFrameOffset = uint32_t(chdFrame);
    file.swapBytes = type == McdTrackType::Audio;  // CHD audio is big-endian
    files.push_back(file);

    chdFrame += (frames + 3) / 4 * 4;  // each track is padded to four frames
    running = next;
  }
  if (tracks.empty()) return false;
  totalSectors = uint32_t(running);
  return true;
}

bool McdDisc::loadChd(const std::string& path) {
  clear();
#if ZUDARODI_HAVE_CHDR
  auto backend = std::make_unique<McdDiscChdBackend>();
  backend->stdioFile = std::fopen(path.c_str(), "rb");
  if (backend->stdioFile == nullptr) return false;
  chd_file* opened = nullptr;
  if (chd_open_file(backend->stdioFile, CHD_OPEN_READ, nullptr, &opened) != CHDERR_NONE) return false;
  backend->chdFile = opened;
  const chd_header* header = chd_get_header(opened);
  if (header == nullptr || header->unitbytes != kMcdChdFrameBytes || header->hunkbytes == 0 ||
      header->hunkbytes % kMcdChdFrameBytes != 0) {
    return false;
  }
  backend->hunkBytes = header->hunkbytes;
  backend->framesPerHunk = header->hunkbytes / kMcdChdFrameBytes;
  backend->hunkCount = header->totalhunks;
  if (!metadataChainEnds(backend->stdioFile, header->metaoffset)) return false;

  std::vector<McdChdTrackMetadata> entries;
  for (uint32_t index = 0;; ++index) {
    char text[256];
    uint32_t length = 0;
    McdChdTrackMetadata entry;
    if (chd_get_metadata(opened, CDROM_TRACK_METADATA2_TAG, index, text, sizeof text, &length, nullptr,
                         nullptr) != CHDERR_NONE) {
      entry.older = true;
      if (chd_get_metadata(opened, CDROM_TRACK_METADATA_TAG, index, text, sizeof text, &length, nullptr,
                           nullptr) != CHDERR_NONE) {
        break;
      }
    }
    if (length >= sizeof text) return false;
    entry.text.assign(text, length);
    entries.push_back(std::move(entry));
  }
  if (!mcdMapChdMetadata(entries, path, tracks, files, totalSectors)) {
    tracks.clear();
    files.clear();
    totalSectors = 0;
    return false;
  }
  chd = std::move(backend);
  loaded = true;
  detectStoredSubcode();
  if (subcodeLayout != McdSubcodeLayout::None) deriveAudioControlFlags();
  return true;
#else
  (void)path;
  return false;
#endif
}
