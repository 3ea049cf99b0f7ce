// A track as it plays: its pieces decoded as reads reach them, within the
// disc's budget.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "addons/mcd/mcd_audio_decoder.h"
#include "addons/mcd/mcd_audio_file.h"

using namespace mcd_audio;

namespace {

constexpr uint64_t kPieceFrames = uint64_t(McdAudioTrack::kPieceSectors) * kMcdAudioFramesPerSector;
constexpr size_t kPieceBytes = kMcdAudioPieceBytes;
// A read this many pieces or more ahead of the decode seeks there; nearer,
// decoding on costs no more than the seek.
constexpr uint64_t kSeekAheadPieces = 4;
// Where a read's seek fails, the points before it tried in its place: 1,
// 2, 4 ... 32 pieces back, almost seven seconds. Damage in a FLAC file
// fails the seeks into the frames it loses, a few thousand samples each.
constexpr uint64_t kSeekBackTries = 6;

}  // namespace

McdAudioPieces::McdAudioPieces(size_t budgetBytes)
    : slotCount(std::clamp<size_t>(budgetBytes / kPieceBytes, 1, UINT32_MAX - 2)) {}

McdAudioPieces::~McdAudioPieces() = default;

void McdAudioPieces::unlink(uint32_t slot) {
  Slot& s = slots[slot];
  (s.newer == kNone ? newest : slots[s.newer].older) = s.older;
  (s.older == kNone ? oldest : slots[s.older].newer) = s.newer;
  s.newer = s.older = kNone;
}

void McdAudioPieces::link(uint32_t slot) {
  Slot& s = slots[slot];
  s.newer = kNone;
  s.older = newest;
  (newest == kNone ? oldest : slots[newest].newer) = slot;
  newest = slot;
}

uint32_t McdAudioPieces::take(McdAudioTrack* owner, uint32_t piece) {
  if (slots.empty()) {
    slots.resize(slotCount);
    unused.reserve(slotCount);
    for (size_t i = slotCount; i-- > 0;) unused.push_back(uint32_t(i));
  }
  uint32_t slot = kNone;
  if (unused.empty()) {
    // Full: the piece used longest ago gives way.
    slot = oldest;
    unlink(slot);
    slots[slot].owner->dropped(slots[slot].piece);
  } else {
    McdAudioTestHooks& hooks = mcdAudioTestHooks();
    if (hooks.heldPieceBytes + kPieceBytes > hooks.failAllocationsAbove) throw std::bad_alloc();
    slot = unused.back();
    slots[slot].bytes.reset(new uint8_t[kPieceBytes]);
    unused.pop_back();
    hooks.heldPieceBytes += kPieceBytes;
  }
  slots[slot].owner = owner;
  slots[slot].piece = piece;
  link(slot);
  return slot;
}

void McdAudioPieces::give(uint32_t slot) {
  unlink(slot);
  slots[slot].bytes.reset();
  slots[slot].owner = nullptr;
  unused.push_back(slot);  // never past its reserved size: no allocation
  mcdAudioTestHooks().heldPieceBytes -= kPieceBytes;
}

McdAudioTrack::McdAudioTrack(std::string path, McdAudioCodec codec, uint32_t sectors, McdAudioPieces* pieces)
    : path(std::move(path)),
      codec(codec),
      sectors(sectors),
      mountedFrames(uint64_t(sectors) * kMcdAudioFramesPerSector),
      ownPieces(pieces == nullptr ? std::make_unique<McdAudioPieces>() : nullptr),
      store(pieces == nullptr ? ownPieces.get() : pieces),
      pieces((sectors + kPieceSectors - 1) / kPieceSectors, kNotDecoded),
      scratch(kPieceBytes) {}

McdAudioTrack::~McdAudioTrack() {
  forget();
}

// Drops the decoder and every decoded piece: the next read starts afresh.
void McdAudioTrack::forget() {
  decoder.reset();
  spare.reset();
  decoderFrame = 0;
  endKnown = false;
  endFrame = 0;
  for (uint32_t& piece : pieces) {
    if (piece < kSilent) store->give(piece);
    piece = kNotDecoded;
  }
  held = 0;
}

void McdAudioTrack::dropped(uint32_t piece) {
  pieces[piece] = kNotDecoded;
  held -= kPieceBytes;
}

bool McdAudioTrack::open() {
  decoder.reset();
  decoderFrame = 0;
  why.clear();
  decoder = openDecoder(path, codec, mountedFrames, &why);
  return decoder != nullptr;
}

bool McdAudioTrack::openAtStart() {
  ++mcdAudioTestHooks().decodeCalls;
  return open();
}

// Decodes the piece at the decoder's position and keeps it (when it holds
// sound, is not kept already, and lies near enough before `target` that
// the pieces kept on the way there will not drop it); the decoder moves on
// to the next piece, or, at the end of what the file decodes to, is closed.
McdAudioTrack::Read McdAudioTrack::decodeNext(uint32_t target) {
  const auto piece = uint32_t(decoderFrame / kPieceFrames);
  const size_t got = decoder->read(scratch.data(), size_t(kPieceFrames));
  std::memset(scratch.data() + got * kFrameBytes, 0, kPieceBytes - got * kFrameBytes);
  const bool end = got < kPieceFrames || decoder->position >= decoder->limit;
  if (end) {
    endKnown = true;
    endFrame = decoderFrame + got;
    decoder.reset();
    // Not one frame from the start: the file holds nothing to play.
    if (endFrame == 0) return Read::Undecodable;
  }
  if (pieces[piece] == kNotDecoded) {
    const auto* bytes = scratch.data();
    const bool sound = std::any_of(bytes, bytes + got * kFrameBytes, [](uint8_t b) { return b != 0; });
    if (!sound) {
      pieces[piece] = kSilent;
    } else if (target - piece < store->capacity()) {
      const uint32_t slot = store->take(this, piece);
      std::memcpy(store->bytes(slot), bytes, kPieceBytes);
      pieces[piece] = slot;
      held += kPieceBytes;
    }
  }
  decoderFrame += kPieceFrames;
  return Read::Ok;
}

// Puts the decoder at or before the piece, at a point from which the
// decode goes on as the decode from the start does: the piece's own start,
// else, where that seek fails (damage near it, a file cut short before it,
// positions that do not say where its samples lie), the nearest point
// before it whose seek holds among a few at growing distances; else where
// the decoder stands, when that is before the piece; else no decoder (the
// decode starts from the start of the file). Only this read pays for the
// failure: the next read far from the decode seeks again. The work is
// bounded: at most kSeekBackTries tries besides the piece's own, all on one
// decoder (a failed seek leaves it ready to seek again); where the seeks
// hold from some point back on, the one found lies at most twice as far
// back. A decoder standing before the piece whose failed seek keeps its
// place seeks itself; another one is kept while a second decoder of the
// file tries, and is kept for the next jump's tries once one holds. `done`
// is set when the seek settles the piece: silence.
McdAudioTrack::Read McdAudioTrack::seekNear(uint32_t piece, bool& done) {
  const uint64_t start = uint64_t(piece) * kPieceFrames;
  done = false;
  const bool before = decoder && decoderFrame <= start;
  // Past the end: silence from there, found without decoding what lies
  // before it. The decoder that found it is kept for later jumps.
  auto settleEnd = [&](std::unique_ptr<McdAudioDecoder>& found) {
    endKnown = true;
    endFrame = found->position;
    std::unique_ptr<McdAudioDecoder> kept = std::move(found);
    decoder.reset();
    spare = std::move(kept);
    done = true;
    return endFrame == 0 ? Read::Undecodable : Read::Ok;
  };
  if (before && decoder->keepsPlaceOnFailedSeek() && start < decoder->limit) {
    const McdAudioDecoder::Seek seek = decoder->seek(start);
    if (seek == McdAudioDecoder::Seek::Ok) {
      decoderFrame = start;
      return Read::Ok;
    }
    if (seek == McdAudioDecoder::Seek::PastEnd) return settleEnd(decoder);
    // Failed: it stands where it stood, and goes on from there to the
    // piece unless a point back holds.
  }
  // A decoder before the piece goes on to it if no seek holds, and seeks
  // are tried on another; one past it is of no more use where it stands.
  const uint64_t floor = before ? decoderFrame : 0;
  std::unique_ptr<McdAudioDecoder> trial = before || !decoder ? std::move(spare) : std::move(decoder);
  // The piece's own start is tried whatever the floor; the points before
  // it only above the floor.
  for (uint64_t back = 0, tries = 0;
       (back == 0 || back * kPieceFrames < start - floor) && tries <= kSeekBackTries;
       back = back == 0 ? 1 : back * 2, ++tries) {
    if (!trial) {
      why.clear();
      trial = openDecoder(path, codec, mountedFrames, &why);
      if (!trial) return Read::Undecodable;
    }
    // Past the file's own length (it has changed since the mount) the
    // decode holds nothing: silence, as the whole-file decode has there.
    if (start >= trial->limit) {
      pieces[piece] = kSilent;
      done = true;
      spare = std::move(trial);
      return Read::Ok;
    }
    const uint64_t at = start - back * kPieceFrames;
    const McdAudioDecoder::Seek seek = trial->seek(at);
    if (seek == McdAudioDecoder::Seek::Ok) {
      if (before) spare = std::move(decoder);
      decoder = std::move(trial);
      decoderFrame = at;
      return Read::Ok;
    }
    if (seek == McdAudioDecoder::Seek::PastEnd) return settleEnd(trial);
  }
  spare = std::move(trial);
  return Read::Ok;
}

McdAudioTrack::Read McdAudioTrack::decodePiece(uint32_t piece) {
  const uint64_t start = uint64_t(piece) * kPieceFrames;
  if (!decoder || decoderFrame != start) {
    // Without a decoder the decode starts from the start of the file.
    const uint64_t from = decoder ? decoderFrame : 0;
    const bool ahead = start >= from && start - from < kSeekAheadPieces * kPieceFrames;
    if (!ahead) {
      bool done = false;
      const Read read = seekNear(piece, done);
      if (read != Read::Ok || done) return read;
    }
    if ((!decoder || start < decoderFrame) && !openAtStart()) return Read::Undecodable;
  }
  while (decoder && decoderFrame <= start) {
    const Read read = decodeNext(piece);
    if (read != Read::Ok) return read;
  }
  return Read::Ok;
}

McdAudioTrack::Read McdAudioTrack::readSector(uint32_t index, uint8_t* out) {
  if (index >= sectors) return Read::Undecodable;
  const uint32_t piece = index / kPieceSectors;
  if (pieces[piece] == kNotDecoded && !(endKnown && uint64_t(piece) * kPieceFrames >= endFrame)) {
    try {
      const Read read = decodePiece(piece);
      if (read != Read::Ok) return read;
    } catch (const std::bad_alloc&) {
      // Decoding happens inside an emulated frame: running out of memory
      // fails this read, and what the track holds is given back.
      forget();
      return Read::OutOfMemory;
    }
  }
  const uint32_t slot = pieces[piece];
  if (slot >= kSilent) {
    std::memset(out, 0, kMcdAudioSectorBytes);
  } else {
    store->touch(slot);
    std::memcpy(out, store->bytes(slot) + size_t(index % kPieceSectors) * kMcdAudioSectorBytes,
                kMcdAudioSectorBytes);
  }
  return Read::Ok;
}
