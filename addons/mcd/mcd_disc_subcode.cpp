// Stored subcode (".sub" sidecars and CHD frames), the detection of its
// arrangement, and the subcode of every sector.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "addons/mcd/mcd_disc.h"
#include "addons/mcd/mcd_disc_chd.h"

namespace {

constexpr uint32_t kSamples = 64;

struct Tally {
  uint32_t samples = 0;
  uint32_t raw = 0;
  uint32_t packed = 0;
  bool allBelow64 = true;
  bool leadingZero = true;
  bool anyNonZero = false;
};

}  // namespace

// The sector must lie in the file: the subtraction is unsigned, so one before startSector would
// wrap to a huge count and be taken as past the pregap.
McdFileSubcode McdDisc::subcodeKind(const DiscFile& file, uint32_t sector) const {
  return sector - file.startSector < file.storedPregap ? file.pregapSubcode : file.subcode;
}

// Copies 96 bytes in the arrangement they are stored in; callers convert them by subcodeLayout. A
// sidecar takes precedence over CHD frames, and a sector it does not cover fails without trying
// the CHD.
bool McdDisc::readStoredSubcode(uint32_t sector, uint8_t* out) const {
  if (!subcodePath.empty()) {
    const uint64_t offset = uint64_t(sector) * 96;
    if (subcodeBytes < offset + 96) return false;
    std::FILE* stream = std::fopen(subcodePath.c_str(), "rb");
    if (stream == nullptr) return false;
    const bool ok = fseeko(stream, off_t(offset), SEEK_SET) == 0 && std::fread(out, 1, 96, stream) == 96;
    std::fclose(stream);
    return ok;
  }
  const DiscFile* file = fileForSector(sector);
  if (file == nullptr || !file->isChd || !chd || subcodeKind(*file, sector) == McdFileSubcode::None)
    return false;
  const uint64_t frame = uint64_t(sector - file->startSector) + file->chdFrameOffset;
  if (frame / chd->framesPerHunk > UINT32_MAX) return false;
  const uint8_t* hunk = chd->hunk(uint32_t(frame / chd->framesPerHunk));
  if (hunk == nullptr) return false;
  // With 8 frames to a hunk, frame 19 is frame 3 of hunk 2, and its subcode starts at 3 * 2448 +
  // 2352 = 9696. It is copied at once because later fetches may reuse the hunk's buffer.
  std::memcpy(out, hunk + (frame % chd->framesPerHunk) * kMcdChdFrameBytes + kMcdRawSectorBytes, 96);
  return true;
}

void McdDisc::detectStoredSubcode() {
  subcodeLayout = McdSubcodeLayout::None;
  const auto sample = [this](uint32_t sector, Tally& tally) {
    uint8_t bytes[96] = {};
    ++tally.samples;
    if (!readStoredSubcode(sector, bytes)) {
      // An unreadable sector still counts as a sample, so it weighs against both majorities, and
      // clearing both flags rules out the tests that rest on symbol values.
      tally.allBelow64 = false;
      tally.leadingZero = false;
      return;
    }
    // Both readings of the same bytes are tried: Q gathered from the symbols, and Q as the second
    // block of 12 bytes.
    if (mcdSubcodeQValid(mcdSubcodeQFromSymbols(bytes).data())) ++tally.raw;
    if (mcdSubcodeQValid(bytes + 12)) ++tally.packed;
    for (int i = 0; i < 96; ++i) {
      if (bytes[i] >= 64) tally.allBelow64 = false;
      if (bytes[i] != 0) {
        tally.anyNonZero = true;
        if (i < 24) tally.leadingZero = false;
      }
    }
  };

  const bool sidecar = !subcodePath.empty();
  Tally tally;
  if (sidecar) {
    const uint64_t n = std::min<uint64_t>(subcodeBytes / 96, totalSectors);
    for (uint32_t sector = 0; sector < std::min<uint64_t>(n, kSamples); ++sector) sample(sector, tally);
  } else {
    for (const DiscFile& file : files) {
      // The range covers the parts stored raw: with just the pregap raw it stops at the pregap's
      // end, with just the track raw it starts there, and with neither it is empty.
      const uint32_t begin = file.pregapSubcode == McdFileSubcode::Raw ? 0 : file.storedPregap;
      const uint32_t end = file.subcode == McdFileSubcode::Raw
                               ? file.sectorCount
                               : std::min(file.storedPregap, file.sectorCount);
      for (uint32_t frame = begin; frame < end && tally.samples < kSamples; ++frame) {
        sample(file.startSector + frame, tally);
      }
    }
  }
  const uint32_t b = tally.samples;
  if (b != 0) {
    const uint64_t r = tally.raw;
    const uint64_t p = tally.packed;
    // Three quarters of the samples must hold a valid Q, 48 of 64; a tie goes to the interleaved
    // form.
    if (4 * r >= 3 * b && r >= p) {
      subcodeLayout = McdSubcodeLayout::Interleaved;
    } else if (4 * p >= 3 * b) {
      subcodeLayout = McdSubcodeLayout::ChannelPacked;
    } else if (tally.anyNonZero && tally.allBelow64 != tally.leadingZero) {
      // R-W only (CD+G and the like): interleaved symbols keep bits 7-6
      // clear, channel order puts the empty P and Q first.
      subcodeLayout = tally.allBelow64 ? McdSubcodeLayout::Interleaved : McdSubcodeLayout::ChannelPacked;
    } else if (tally.allBelow64 && !sidecar) {
      // CHD samples that leave both flags set, such as all-zero ones, are taken as symbols; a
      // sidecar like that stays undecided.
      subcodeLayout = McdSubcodeLayout::Interleaved;
    }
  }
  if (subcodeLayout == McdSubcodeLayout::None && chd) {
    // A raw track whose first frames were inconclusive may still be clear
    // further in.
    for (const DiscFile& file : files) {
      if (file.subcode != McdFileSubcode::Raw || file.storedPregap >= file.sectorCount) continue;
      Tally track;
      for (uint32_t frame = file.storedPregap; frame < file.sectorCount && track.samples < kSamples;
           ++frame) {
        sample(file.startSector + frame, track);
      }
      // A track with fewer than 64 frames gives too few samples to decide here.
      if (track.samples != kSamples) continue;
      if (track.raw >= 48 && track.raw >= track.packed) {
        subcodeLayout = McdSubcodeLayout::Interleaved;
        break;
      }
      if (track.packed >= 48) {
        subcodeLayout = McdSubcodeLayout::ChannelPacked;
        break;
      }
    }
  }
  if (subcodeLayout == McdSubcodeLayout::None) {
    // Forgetting the sidecar sends later reads to the CHD branch of readStoredSubcode.
    subcodePath.clear();
    subcodeBytes = 0;
  }
}

// True before sector 0, and where a sector is counted to a track but lies before its start. The
// position counts from 1, and 0 means no track.
bool McdDisc::pregapFlag(int32_t sector) const {
  if (sector < 0) return true;
  const auto s = uint32_t(sector);
  if (s >= totalSectors) return false;
  const uint32_t position = trackPositionForSector(s);
  return position != 0 && s < tracks[position - 1].start;
}

McdSubcodeBytes McdDisc::synthesisedSubcode(int32_t sector) const {
  McdSubcodeBytes out{};
  const uint8_t p = pregapFlag(sector) ? 0x80 : 0x00;
  const McdSubcodeQ q = McdSubcode::positionQ(*this, sector);
  // Q goes out highest bit first in bit 6, with P above it in bit 7: symbol 10 carries bit 5 of Q
  // byte 1.
  for (int i = 0; i < 96; ++i) out[size_t(i)] = uint8_t(p | (((q[size_t(i / 8)] >> (7 - i % 8)) & 1) << 6));
  return out;
}

// A stored read that fails falls back to the synthesised form, so the caller gets 96 symbols
// whatever the image holds.
McdSubcodeBytes McdDisc::subcodeForSector(int32_t sector) const {
  if (sector < 0) return synthesisedSubcode(sector);
  const auto s = uint32_t(sector);
  const DiscFile* file = fileForSector(s);
  if (file != nullptr && subcodeKind(*file, s) == McdFileSubcode::PackedRw) {
    // The packs of one sector are interleaved over the two before it.
    std::array<McdSubcodeBytes, 3> groups{};
    if (!readStoredSubcode(s, groups[2].data())) return synthesisedSubcode(sector);
    // Group 2 is this sector, group 1 the one before it and group 0 the one before that. A
    // neighbour that would precede the disc or has no packs leaves its group zero.
    for (uint32_t back = 1; back <= 2 && back <= s; ++back) {
      const DiscFile* neighbour = fileForSector(s - back);
      if (neighbour == nullptr || subcodeKind(*neighbour, s - back) != McdFileSubcode::PackedRw) continue;
      if (!readStoredSubcode(s - back, groups[2 - back].data())) return synthesisedSubcode(sector);
    }
    McdSubcodeBytes out = McdSubcode::encodePackedRw(groups);
    const McdSubcodeBytes pq = synthesisedSubcode(sector);
    for (int i = 0; i < 96; ++i) out[size_t(i)] |= pq[size_t(i)];
    return out;
  }
  // A CHD track is read even when no layout was recognised, since its R-W bits can be used without
  // its P and Q.
  const bool useStored = file != nullptr ? (subcodeLayout != McdSubcodeLayout::None || file->isChd)
                                         : subcodeLayout != McdSubcodeLayout::None;
  if (!useStored) return synthesisedSubcode(sector);
  McdSubcodeBytes out{};
  if (!readStoredSubcode(s, out.data())) return synthesisedSubcode(sector);
  // Conversion comes first, because the test below looks for P and Q in bits 7 and 6 of
  // interleaved symbols.
  if (subcodeLayout == McdSubcodeLayout::ChannelPacked) out = mcdSubcodeFromChannels(out.data());
  const bool carriesPq = std::any_of(out.begin(), out.end(), [](uint8_t b) { return b > 63; });
  if (carriesPq) {
    // P and Q of an unrecognised raw CHD track are not trusted.
    return subcodeLayout != McdSubcodeLayout::None ? out : synthesisedSubcode(sector);
  }
  const McdSubcodeBytes pq = synthesisedSubcode(sector);
  for (int i = 0; i < 96; ++i) out[size_t(i)] |= pq[size_t(i)];
  return out;
}

// Takes an audio track's control flags from its stored Q. The layout must have been detected
// before, as subcodeLayout decides how the bytes are read.
void McdDisc::deriveAudioControlFlags() {
  for (DiscTrack& track : tracks) {
    if (track.type != McdTrackType::Audio || track.fileIndex >= files.size()) continue;
    const DiscFile& file = files[track.fileIndex];
    if (file.subcode != McdFileSubcode::Raw) continue;
    const uint64_t fileEnd = uint64_t(file.startSector) + file.sectorCount;
    if (track.start < file.startSector || track.start >= fileEnd) continue;
    const auto n = uint32_t(std::min<uint64_t>(fileEnd - track.start, kSamples));
    // Starts with bits 0, 1 and 3. Bit 2, the data flag, is left out because an accepted Q has it
    // clear.
    uint8_t accumulated = 0x0B;
    uint32_t matches = 0;
    bool inconsistent = false;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t sector = track.start + i;
      uint8_t bytes[96] = {};
      if (!readStoredSubcode(sector, bytes)) continue;
      McdSubcodeBytes symbols{};
      std::memcpy(symbols.data(), bytes, 96);
      if (subcodeLayout == McdSubcodeLayout::ChannelPacked) symbols = mcdSubcodeFromChannels(bytes);
      const McdSubcodeQ q = mcdSubcodeQFromSymbols(symbols.data());
      const McdSubcodeQ expected = McdSubcode::positionQ(*this, int32_t(sector));
      const bool indexIsBcd = q[2] >= 0x01 && q[2] <= 0x9F && (q[2] & 0x0F) <= 9;
      // A sector counts when its Q is valid, marks audio in position mode, has an index of at
      // least 1, and agrees with the computed track number and times.
      if (!mcdSubcodeQValid(q.data()) || (q[0] & 0x4F) != 0x01 || q[1] != expected[1] || !indexIsBcd ||
          !std::equal(q.begin() + 3, q.begin() + 10, expected.begin() + 3)) {
        continue;
      }
      const auto control = uint8_t(q[0] >> 4);
      // Bits 0 and 3 must agree in all matching sectors. Bit 1 may vary, and the AND keeps it just
      // when each match has it.
      if (matches > 0 && ((control ^ accumulated) & 0x09) != 0) inconsistent = true;
      accumulated &= control;
      ++matches;
    }
    // Unreadable and rejected sectors still count in n, so 64 sectors need 48 matches. Short of
    // that, the track keeps the flags it had.
    if (!inconsistent && 4 * uint64_t(matches) >= 3 * uint64_t(n)) track.controlFlags = accumulated;
  }
}
