#include "addons/mcd/mcd_disc.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "addons/mcd/mcd_disc_chd.h"
#include "config/user_file.h"

namespace {

constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

uint8_t bcd(uint64_t value) {
  value %= 100;
  return uint8_t(value + 6 * (value / 10));
}

bool isMode2(McdTrackType type) {
  return type == McdTrackType::Mode2Form1 || type == McdTrackType::Mode2Raw;
}

// Sync pattern, BCD absolute time and mode; everything after stays as it is.
void writeHeader(uint8_t* out, uint32_t sector, uint8_t mode) {
  std::memcpy(out, kSync, sizeof kSync);
  const uint64_t absolute = uint64_t(sector) + 150;
  out[12] = bcd(absolute / 4500);
  out[13] = bcd((absolute / 75) % 60);
  out[14] = bcd(absolute % 75);
  out[15] = mode;
}

// `size` bytes at `offset` of a file that was regular when the disc was
// mounted; a name swapped for a FIFO since fails the read, never blocks it.
bool readFileBytes(const std::string& path, uint64_t offset, uint8_t* out, size_t size) {
  uint64_t fileSize = 0;
  UserFile::ReadStatus status = UserFile::ReadStatus::Ok;
  const int fd = UserFile::openRegularForReading(path, UINT64_MAX, fileSize, status);
  if (fd < 0) return false;
  const bool read = UserFile::readAt(fd, offset, out, size);
  ::close(fd);
  return read;
}

std::string asciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

McdDisc::McdDisc() = default;
McdDisc::~McdDisc() = default;

void McdDisc::clear() {
  subcodePath.clear();
  subcodeBytes = 0;
  subcodeLayout = McdSubcodeLayout::None;
  loaded = false;
  totalSectors = 0;
  files.clear();
  tracks.clear();
  chd.reset();
  audioCache.clear();
  failedAudioFiles.clear();
  loadError.clear();
}

bool McdDisc::refuse(std::string reason) {
  const std::string kept = std::move(reason);
  clear();
  loadError = kept;
  return false;
}

bool McdDisc::load(const std::string& path, bool confine) {
  clear();
  const std::string extension = asciiLower(std::filesystem::path(path).extension().string());
  if (extension == ".bin") {
    if (confine) return refuse("a bare .bin inside an archive is not mounted (it needs its cue sheet)");
    const std::string cue = cuePathForBin(path);
    if (!cue.empty()) return loadCue(cue, false);
    return loadBareDataImage(path, binDataSectorSize(path));
  }
  if (extension == ".iso") return loadBareDataImage(path, kMcdUserSectorBytes);
  if (extension == ".chd") return loadChd(path);
  return loadCue(path, confine);
}

uint32_t McdDisc::trackPositionForSector(uint32_t sector) const {
  uint32_t position = 0;
  for (size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].pregapStart <= sector) position = uint32_t(i + 1);
  }
  return position;
}

const McdDisc::DiscFile* McdDisc::fileForSector(uint32_t sector) const {
  for (const DiscFile& file : files) {
    if (sector >= file.startSector && uint64_t(sector) < uint64_t(file.startSector) + file.sectorCount)
      return &file;
  }
  return nullptr;
}

bool McdDisc::readStored(const DiscFile* file, uint32_t sector, uint64_t byteOffset, uint8_t* out) const {
  if (file->codec == McdAudioCodec::Wav) {
    // The samples are the sector's bytes: one sector is read, and the part
    // past the samples (the end of the last sector) is silence. Decoding a
    // 30-minute track whole inside one sector read took seconds.
    std::memset(out, 0, file->sectorSize);
    if (byteOffset >= file->dataBytes) return byteOffset < uint64_t(file->sectorCount) * file->sectorSize;
    const auto wanted = size_t(std::min<uint64_t>(file->sectorSize, file->dataBytes - byteOffset));
    return readFileBytes(file->path, file->dataOffset + byteOffset, out, wanted);
  }
  if (file->codec != McdAudioCodec::None) {
    const auto fileIndex = uint32_t(file - files.data());
    if (std::find(failedAudioFiles.begin(), failedAudioFiles.end(), fileIndex) != failedAudioFiles.end())
      return false;
    auto found = std::find_if(audioCache.begin(), audioCache.end(),
                              [&](const CachedAudioFile& entry) { return entry.fileIndex == fileIndex; });
    if (found != audioCache.end()) {
      std::rotate(audioCache.begin(), found, found + 1);
    } else {
      // Reads happen inside the emulated frame: running out of memory fails
      // this read and leaves the disc usable. Nothing is decoded yet, so the
      // next read may try again.
      try {
        // Room to remember a failure of every file: remembering one below
        // never allocates.
        failedAudioFiles.reserve(files.size());
        audioCache.insert(
            audioCache.begin(),
            CachedAudioFile{fileIndex, std::make_unique<McdAudioTrack>(file->path, file->codec,
                                                                       file->sectorCount, &audioPieces)});
      } catch (const std::bad_alloc&) {
        return false;
      }
      if (audioCache.size() > 2) audioCache.pop_back();
    }
    McdAudioTrack& track = *audioCache.front().track;
    const McdAudioTrack::Read read = track.readSector(uint32_t(byteOffset / file->sectorSize), out);
    if (read == McdAudioTrack::Read::Ok) return true;
    // The drive asks for the next sector 75 times a second: decoding the
    // file again for each would fail the same way, and a track that ran out
    // of memory would decode from its start again at every read.
    failedAudioFiles.push_back(fileIndex);
    if (read == McdAudioTrack::Read::OutOfMemory) {
      std::fprintf(stderr, "Mega-CD: audio track file \"%s\" ran out of memory; it plays as silence\n",
                   file->path.c_str());
    } else if (track.failure().empty()) {
      std::fprintf(stderr, "Mega-CD: audio track file \"%s\" could not be decoded; it plays as silence\n",
                   file->path.c_str());
    } else {
      std::fprintf(stderr, "Mega-CD: audio track file \"%s\" is %s; it plays as silence\n",
                   file->path.c_str(), track.failure().c_str());
    }
    audioCache.erase(audioCache.begin());
    return false;
  }
  if (file->isChd) {
    if (!chd) return false;
    const uint64_t frame = uint64_t(sector - file->startSector) + file->chdFrameOffset;
    if (frame / chd->framesPerHunk > UINT32_MAX) return false;
    const uint8_t* hunk = chd->hunk(uint32_t(frame / chd->framesPerHunk));
    if (hunk == nullptr) return false;
    const uint8_t* bytes = hunk + (frame % chd->framesPerHunk) * kMcdChdFrameBytes;
    if (!file->swapBytes) {
      std::memcpy(out, bytes, file->sectorSize);
      return true;
    }
    for (uint32_t i = 0; i + 1 < file->sectorSize; i += 2) {
      out[i] = bytes[i + 1];
      out[i + 1] = bytes[i];
    }
    return true;
  }
  return readFileBytes(file->path, byteOffset, out, file->sectorSize);
}

bool McdDisc::readSectorRaw2352(uint32_t sector, uint8_t* out) const {
  if (out == nullptr || !loaded) return false;
  if (const DiscFile* file = fileForSector(sector)) {
    const uint64_t byteOffset = uint64_t(sector - file->startSector) * file->sectorSize;
    if (file->sectorSize == kMcdRawSectorBytes) return readStored(file, sector, byteOffset, out);
    bool mode2 = false;
    if (sector < totalSectors && !tracks.empty()) {
      const uint32_t position = trackPositionForSector(sector);
      mode2 = position >= 1 && position <= tracks.size() && isMode2(tracks[position - 1].type);
    }
    uint8_t user[kMcdUserSectorBytes];
    if (!readStored(file, sector, byteOffset, user)) return false;
    std::memset(out, 0, kMcdRawSectorBytes);
    writeHeader(out, sector, mode2 ? 2 : 1);
    // Mode 2 keeps an 8-byte sub-header (zero here) in front of the data.
    std::memcpy(out + (mode2 ? 24 : 16), user, kMcdUserSectorBytes);
    return true;
  }
  if (sector >= totalSectors || tracks.empty()) return false;
  const uint32_t position = trackPositionForSector(sector);
  if (position == 0) return false;
  std::memset(out, 0, kMcdRawSectorBytes);
  const DiscTrack& track = tracks[position - 1];
  if (track.type == McdTrackType::Audio) return true;
  writeHeader(out, sector, isMode2(track.type) ? 2 : 1);
  return true;
}

bool McdDisc::readSector2048(uint32_t sector, uint8_t* out) const {
  if (out == nullptr || !loaded) return false;
  const DiscFile* file = fileForSector(sector);
  if (file == nullptr) return false;
  uint32_t position = 0;
  if (sector < totalSectors && !tracks.empty()) {
    position = trackPositionForSector(sector);
    if (position > tracks.size() || (position >= 1 && tracks[position - 1].type == McdTrackType::Audio))
      return false;
  }
  const uint64_t byteOffset = uint64_t(sector - file->startSector) * file->sectorSize;
  if (file->sectorSize == kMcdUserSectorBytes) return readStored(file, sector, byteOffset, out);
  uint8_t raw[kMcdRawSectorBytes];
  if (!readStored(file, sector, byteOffset, raw)) return false;
  if (std::memcmp(raw, kSync, sizeof kSync) != 0) return false;
  if (position >= 1 && isMode2(tracks[position - 1].type)) {
    // Form 2 sectors carry 2,324 bytes without error correction: no user data here.
    if (raw[15] != 2 || (raw[18] & 0x20) != 0) return false;
    std::memcpy(out, raw + 24, kMcdUserSectorBytes);
    return true;
  }
  if (raw[15] != 1) return false;
  std::memcpy(out, raw + 16, kMcdUserSectorBytes);
  return true;
}
