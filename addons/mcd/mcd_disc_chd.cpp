// CHD disc images through libchdr: the hunk cache and the CHD loader.
#include "addons/mcd/mcd_disc_chd.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "config/user_file.h"

#if ZUDARODI_HAVE_CHDR
#include <libchdr/chd.h>
#endif

// Opens CHD disc images and serves their data a hunk at a time. Loading runs in a fixed order: the
// raw header and the metadata chain are checked through the stdio file, libchdr opens that same
// file, the track metadata texts are parsed, and they are laid out as disc tracks and files on one
// sector timeline. Only when all of that succeeds does the disc take over the backend that owns
// both handles. Later reads go through the backend's hunk slots, which keep recently decoded
// hunks.
McdChdTestHooks& mcdChdTestHooks() {
  static McdChdTestHooks hooks;
  return hooks;
}

// The CHD handle is closed first because it works on top of the stdio file. Either pointer may be
// null after a load that stopped early.
McdDiscChdBackend::~McdDiscChdBackend() {
#if ZUDARODI_HAVE_CHDR
  if (chdFile != nullptr) chd_close(chdFile);
#endif
  if (stdioFile != nullptr) std::fclose(stdioFile);
}

// Returns the decoded hunk from a slot, or decodes it into the least recently used one. The
// pointer refers to the slot's own buffer, so a later call that reuses the slot overwrites the
// data. Null means the hunk could not be read.
const uint8_t* McdDiscChdBackend::hunk(uint32_t index) {
  HunkSlot* slot = nullptr;
  for (HunkSlot& candidate : slots) {
    if (candidate.hunkIndex >= 0 && uint32_t(candidate.hunkIndex) == index) slot = &candidate;
  }
  if (slot == nullptr) {
    slot = &slots[0];
    for (HunkSlot& candidate : slots) {
      // The strict comparison keeps the earliest slot on a tie.
      if (candidate.lastUse < slot->lastUse) slot = &candidate;
    }
    slot->buffer.resize(hunkBytes, 0);
    // Slots store the index as a signed 32-bit value with negatives meaning empty, so an index
    // above INT32_MAX could not be told from an empty slot.
    bool ok = chdFile != nullptr && index < hunkCount && index <= uint32_t(INT32_MAX);
#if ZUDARODI_HAVE_CHDR
    if (ok) {
      // Counted before the outcome is known, so failed reads count too, while hits in a slot do
      // not.
      ++mcdChdTestHooks().hunkReads;
      ok = chd_read(chdFile, index, slot->buffer.data()) == CHDERR_NONE;
    }
#else
    ok = false;
#endif
    if (!ok) {
      // A failed read may already have overwritten part of the buffer, so the slot must stop
      // claiming its former hunk. A last use of 0 also puts it first in line for reuse.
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
  // Keeps a pointer into the caller's string, which must outlive the scanner and stay unmodified.
  explicit MetadataScanner(const std::string& text) : at_(text.c_str()) {}

  // A blank in the expected text also matches no white space at all. On a mismatch the position
  // stays after the part that did match, so a failed scan cannot be retried from its start.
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
      // Checked after each digit, so the 64-bit value cannot overflow: "4294967296" passes
      // 429496729 and is refused at its tenth digit. The limit applies before the sign, which
      // makes -2147483647 the lowest number accepted.
      if (value > INT32_MAX) return false;
    }
    if (negative) value = -value;
    return true;
  }

  bool word(std::string& value) {
    skipSpace();
    value.clear();
    // At most 31 characters are taken and the rest stays unread. A 40-character type leaves 9
    // behind, and the literal that follows then fails to match.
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

// Parses one track's text in its fixed field order; false if any field is missing or malformed.
bool parseTrack(const McdChdTrackMetadata& entry, TrackFields& f) {
  if (entry.text.size() >= 256) return false;
  const std::string text(entry.text.c_str());  // the text ends at its NUL
  MetadataScanner scan(text);
  const bool head = scan.literal("TRACK:") && scan.number(f.track) && scan.literal(" TYPE:") &&
                    scan.word(f.type) && scan.literal(" SUBTYPE:") && scan.word(f.subtype) &&
                    scan.literal(" FRAMES:") && scan.number(f.frames);
  if (!head) return false;
  // The older form ends at FRAMES. Its gaps keep their 0 defaults and its pregap type stays empty,
  // which the mapping treats as a pregap that is not stored.
  if (entry.older) return true;
  return scan.literal(" PREGAP:") && scan.number(f.pregap) && scan.literal(" PGTYPE:") &&
         scan.word(f.pregapType) && scan.literal(" PGSUB:") && scan.word(f.pregapSubtype) &&
         scan.literal(" POSTGAP:") && scan.number(f.postgap);
}

// Any other text gives None, including the empty pregap subtype of an older entry.
McdFileSubcode subcodeOf(const std::string& text) {
  if (text == "RW") return McdFileSubcode::PackedRw;
  if (text == "RW_RAW") return McdFileSubcode::Raw;
  return McdFileSubcode::None;
}

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint64_t be64(const uint8_t* p) {
  return uint64_t(be32(p)) << 32 | be32(p + 4);
}

bool readAt(std::FILE* file, uint64_t offset, uint8_t* out, size_t size) {
  return fseeko(file, off_t(offset), SEEK_SET) == 0 && std::fread(out, 1, size, file) == size;
}

}  // namespace

// Returns the reason for refusal, or an empty string when the header is acceptable. The metadata
// offset is set only in the latter case.
std::string mcdChdHeaderProblem(std::FILE* file, uint64_t fileSize, uint64_t& metadataOffset) {
  uint8_t header[124] = {};
  if (fileSize < 16 || !readAt(file, 0, header, 16) || std::memcmp(header, "MComprHD", 8) != 0)
    return "not a CHD file";
  const uint32_t length = be32(header + 8);
  const uint32_t version = be32(header + 12);
  // Versions 1 and 2 hold hard disks only: no CD track metadata.
  const uint32_t expected = version == 3 ? 120 : version == 4 ? 108 : version == 5 ? 124 : 0;
  if (expected == 0) return "CHD version " + std::to_string(version) + " holds no CD image";
  // The length must equal the version's size before the full read, which keeps that read within
  // the 124-byte buffer.
  if (length != expected || fileSize < length || !readAt(file, 0, header, length))
    return "a damaged CHD header";
  const uint32_t hunkBytes = be32(header + (version == 5 ? 56 : version == 4 ? 44 : 76));
  if (version == 5 && be32(header + 60) != kMcdChdFrameBytes)
    return "not a CD image (its units are not CD frames)";
  if (hunkBytes == 0 || hunkBytes % kMcdChdFrameBytes != 0)
    return "not a CD image (its hunks are not whole CD frames)";
  if (hunkBytes > kMcdMaxChdHunkBytes)
    return "a hunk size of " + std::to_string(hunkBytes) + " bytes (chdman makes none above 1 MiB)";
  uint64_t hunks = be32(header + 24);
  // Version 5 gives a byte length instead of a hunk count. Dividing and then adding one for a
  // remainder rounds up without the overflow that adding first could cause: ten hunks and one byte
  // make 11.
  if (version == 5) hunks = be64(header + 32) / hunkBytes + (be64(header + 32) % hunkBytes != 0);
  // Every track is padded to four frames, and the last hunk may be partly used.
  const uint64_t framesPerHunk = hunkBytes / kMcdChdFrameBytes;
  // The slack covers up to 3 padding frames per track and one partly used final hunk.
  const uint64_t maxFrames = uint64_t(kMcdMaxDiscSectors) + 3 * kMcdMaxTracks + framesPerHunk;
  // Must come before the map size is computed: a version 5 count is 64 bits wide, and an unbounded
  // one could wrap when multiplied by the entry size.
  if (hunks > maxFrames / framesPerHunk)
    return "its header claims " + std::to_string(hunks) + " hunks of " + std::to_string(framesPerHunk) +
           " frames, more than a disc of 80 minutes holds";
  // The hunk map must lie inside the file.
  const std::string beyond = "its hunk map lies beyond the end of the file";
  // Versions 3 and 4 place the map right after the header with 16 bytes per hunk. Version 5 gives
  // its offset and, when uncompressed, uses 4 bytes per hunk.
  uint64_t mapOffset = length;
  uint64_t mapBytes = 16 * hunks;
  if (version == 5) {
    mapOffset = be64(header + 40);
    mapBytes = 4 * hunks;
    if (be32(header + 16) != 0) {
      // A compressed map: a 16-byte header giving its compressed length.
      uint8_t map[4];
      if (mapOffset > fileSize || fileSize - mapOffset < 16 || !readAt(file, mapOffset, map, 4))
        return beyond;
      mapBytes = 16 + uint64_t(be32(map));
    }
  }
  // The offset is compared first so that the unsigned subtraction cannot wrap.
  if (mapOffset > fileSize || mapBytes > fileSize - mapOffset) return beyond;
  metadataOffset = be64(header + (version == 5 ? 48 : 36));
  return {};
}

namespace {

#if ZUDARODI_HAVE_CHDR
// libchdr follows the metadata chain without a bound and walks it from the
// start for every lookup: a chain that loops back would hang every lookup,
// and a long one would be walked once per track. Walk it once here first.
std::string metadataChainProblem(std::FILE* file, uint64_t offset) {
  std::unordered_set<uint64_t> seen;
  uint32_t trackEntries = 0;
  while (offset != 0) {
    // An offset met a second time means the chain has come back on itself; an offset of 0 is its
    // normal end.
    if (!seen.insert(offset).second) return "its metadata chain loops";
    if (seen.size() > kMcdMaxChdMetadataEntries) return "its metadata chain is too long";
    uint8_t header[16];
    // The library stops at an unreadable entry as well.
    if (!readAt(file, offset, header, sizeof header)) return {};
    if (std::memcmp(header, "CHT2", 4) == 0 || std::memcmp(header, "CHTR", 4) == 0) {
      if (++trackEntries > kMcdMaxTracks) return "more than 99 tracks";
    }
    offset = be64(header + 8);
  }
  return {};
}
#endif

}  // namespace

// Lays the tracks end to end from sector 0, with one file per track. With 1001 frames and a pregap
// of 150 that is not stored, track 1 has its pregap at 0 and its start and file at 150, and the
// next track begins at 1151. If the pregap is stored, the frame count includes it: the file starts
// at 0 and the next track at 1001. On false, the output may still hold the tracks mapped before
// the bad one.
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
    // Negative gaps are ruled out here because the values are converted to unsigned below.
    if (f.frames < 1 || f.pregap < 0 || f.postgap < 0 || f.track < 1 || f.track > kMcdMaxTracks) return false;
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
    // Each parsed field is at most INT32_MAX and the running total is held to the disc limit, so
    // this 64-bit sum cannot overflow. Postgap sectors advance the timeline without belonging to
    // any file.
    const uint64_t next = startSector + frames + uint64_t(f.postgap);
    // No disc is longer than 80 minutes or has more than 99 tracks.
    if (next > kMcdMaxDiscSectors || chdFrame > UINT32_MAX || tracks.size() == kMcdMaxTracks) return false;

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
    // Position inside the CHD, counted separately from disc sectors: it includes padding but
    // leaves out gaps that are not stored.
    file.chdFrameOffset = uint32_t(chdFrame);
    file.swapBytes = type == McdTrackType::Audio;  // CHD audio is big-endian
    files.push_back(file);

    // For example, 1001 frames occupy 1004, so the next track's data begins at frame 1004.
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
  // The backend owns the handles from the moment they are assigned, so each early return below
  // releases them through its destructor.
  auto backend = std::make_unique<McdDiscChdBackend>();
  uint64_t fileSize = 0;
  UserFile::ReadStatus status = UserFile::ReadStatus::Ok;
  const int fd = UserFile::openRegularForReading(path, UINT64_MAX, fileSize, status);
  if (fd < 0) return refuse(UserFile::readFailureReason(path, status, UINT64_MAX));
  backend->stdioFile = fdopen(fd, "rb");
  // A successful fdopen takes over the descriptor; only when it fails must it be closed here.
  if (backend->stdioFile == nullptr) {
    ::close(fd);
    return refuse("could not be read");
  }
  // The header's counts are checked against the file and the disc format
  // before the library walks the map or the metadata they describe.
  uint64_t metadataOffset = 0;
  if (std::string problem = mcdChdHeaderProblem(backend->stdioFile, fileSize, metadataOffset);
      !problem.empty())
    return refuse(problem);
  if (std::string problem = metadataChainProblem(backend->stdioFile, metadataOffset); !problem.empty())
    return refuse(problem);
  // The checks moved the file position, and a failed read in the chain walk may have left an error
  // or end-of-file flag, which rewinding also clears.
  std::rewind(backend->stdioFile);
  chd_file* opened = nullptr;
  if (chd_open_file(backend->stdioFile, CHD_OPEN_READ, nullptr, &opened) != CHDERR_NONE)
    return refuse("the CHD library could not open it");
  backend->chdFile = opened;
  const chd_header* header = chd_get_header(opened);
  // The header check compared the unit size for version 5 only, so this is where versions 3 and 4
  // have theirs tested.
  if (header == nullptr || header->unitbytes != kMcdChdFrameBytes || header->hunkbytes == 0 ||
      header->hunkbytes % kMcdChdFrameBytes != 0) {
    return refuse("not a CD image");
  }
  backend->hunkBytes = header->hunkbytes;
  backend->framesPerHunk = header->hunkbytes / kMcdChdFrameBytes;
  backend->hunkCount = header->totalhunks;

  std::vector<McdChdTrackMetadata> entries;
  // Each index is tried with the newer tag first, then the older one, and the first index found
  // under neither ends the list.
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
    // Has to precede the assignment, which would otherwise copy from beyond the 256-byte buffer.
    if (length >= sizeof text) return refuse("a track metadata entry is too long");
    entry.text.assign(text, length);
    entries.push_back(std::move(entry));
    if (entries.size() > kMcdMaxTracks) return refuse("more than 99 tracks");
  }
  if (!mcdMapChdMetadata(entries, path, tracks, files, totalSectors))
    return refuse(entries.empty() ? "no CD track metadata" : "its track metadata describes no possible disc");
  // Handed over only after the metadata has been mapped, so a refused image never installs its
  // backend.
  chd = std::move(backend);
  loaded = true;
  detectStoredSubcode();
  if (subcodeLayout != McdSubcodeLayout::None) deriveAudioControlFlags();
  return true;
#else
  (void)path;
  return refuse("this build reads no CHD images");
#endif
}
