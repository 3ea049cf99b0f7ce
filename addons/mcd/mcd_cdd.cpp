/*
 * Steps a CD drive through its states and answers ten-nibble commands with ten-nibble status
 * frames. A command is checked, changes the status code, countdown and report kind, and is
 * answered at once; advanceTransport then carries out the started movement one step per call. The
 * frame builders read the status code, sector and track left by both, so a frame shows the state
 * at the moment it is built. The CD-DA source keeps its own sector and frame, which advance as
 * samples are pulled, and the transport moves it on landing or when the two drift apart during
 * play.
 */
#include "addons/mcd/mcd_cdd.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "addons/mcd/mcd_disc.h"

namespace {

bool playingOrScanning(uint8_t code) {
  return code == McdCdd::kStatusPlaying || code == McdCdd::kStatusScanning;
}

}  // namespace

bool McdCdd::discPresent() const {
  return disc && disc->loaded;
}

bool McdCdd::discDataMode() const {
  if (!discPresent()) return true;
  return !disc->tracks.empty() && disc->tracks[0].type != McdTrackType::Audio;
}

// Report kind 15 stands for no report: publishPeriodic then sends the plain status frame. The
// status code is left alone, so the caller has to set it.
void McdCdd::clearTransport() {
  currentSector = currentTrack = 0;
  transportCountdown = seekTarget = 0;
  playAfterSeek = positionValid = false;
  reportKind = 15;
  reportOneShot = false;
  cdda.clear();
  deemphasis.clear();
}

void McdCdd::reset() {
  faderTarget = faderVolume = 0;
  faderAccumulator = 0;
  deemphasisSelect = 0;
  deemphasis.index = 0;
  hock = false;
  for (uint8_t& s : status) s = 0;
  // This is the checksum of nine zero nibbles, so the cleared frame already satisfies
  // finishFrame's rule.
  status[9] = 0xF;
  for (uint8_t& c : command) c = 0;
  commandPending = level4Pending = false;
  firstStatusPending = true;
  clearTransport();
  // An open tray survives a reset; otherwise the code follows the disc.
  if (statusCode != kStatusTrayOpen) statusCode = discPresent() ? kStatusStopped : kStatusNoDisc;
  dataMode = discDataMode();
}

uint16_t McdCdd::readReg(uint32_t offset) const {
  if (offset == 0x36) return uint16_t((dataMode ? 0x100 : 0) | (hock ? 4 : 0));
  if (offset == 0x34) return faderVolume != faderTarget ? 0x8000 : 0;
  if (offset >= 0x38 && offset <= 0x40) {
    const uint32_t i = offset - 0x38;
    // Each word carries two nibbles, the first in bits 8-11 and the second in bits 0-3. Offset
    // 0x38 gives S0 and S1, and 0x40 gives S8 and S9, the end of the array.
    return uint16_t(((status[i] << 8) & 0xF00) | (status[i + 1] & 0xF));
  }
  if (offset >= 0x42 && offset <= 0x4A) {
    const uint32_t i = offset - 0x42;
    return uint16_t(((command[i] << 8) & 0xF00) | (command[i + 1] & 0xF));
  }
  return 0;
}

void McdCdd::lookUpTrack() {
  if (!discPresent()) return;
  uint32_t position = 0;
  if (currentSector < 0) {
    position = disc->tracks.empty() ? 0 : 1;
  } else if (uint32_t(currentSector) < disc->totalSectors) {
    position = disc->trackPositionForSector(uint32_t(currentSector));
  }
  // With no track found, as at or past the end of the disc, the previous track and data mode stay
  // in force.
  if (position == 0) return;
  currentTrack = int32_t(position);
  dataMode = disc->tracks[position - 1].type != McdTrackType::Audio;
}

// The current track's entry, or null without a loaded disc or a track.
static const McdDisc::DiscTrack* currentTrackOf(const McdCdd& drive) {
  // currentTrack counts from 1, and 0 means no track yet, so it must be checked before it is used
  // as an index.
  if (!drive.discPresent() || drive.currentTrack < 1 ||
      drive.currentTrack > int32_t(drive.disc->tracks.size()))
    return nullptr;
  return &drive.disc->tracks[size_t(drive.currentTrack - 1)];
}

// Gives 4 for a data track, 2 for an audio track with the pre-emphasis flag (control bit 0 moved
// to bit 1), and 0 otherwise. Both frame builders add bit 0 when the drive is neither playing nor
// scanning.
uint8_t McdCdd::trackBits() const {
  const McdDisc::DiscTrack* t = currentTrackOf(*this);
  if (!t) return 0;
  return t->type != McdTrackType::Audio ? 4 : uint8_t((t->controlFlags & 1) << 1);
}

void McdCdd::moveCddaSource() {
  cdda.sector = currentSector;
  cdda.frame = 0;
  // Dropping the buffer makes pull read the sector again even if its number has not changed.
  cdda.bufferValid = false;
}

// Chooses S9 so that the low nibble of the sum of all ten is 0xF. A paused frame with S0 = 4, S1 =
// 0xF and S8 = 1 sums to 20, low nibble 4, so S9 is 0xB. It has to run after the last change to
// S0-S8.
void McdCdd::finishFrame() {
  uint8_t sum = 0;
  for (int i = 0; i < 9; ++i) sum = uint8_t(sum + status[i]);
  status[9] = uint8_t(~sum & 0xF);
}

void McdCdd::publishStatus(uint8_t code) {
  status[0] = code & 0xF;
  status[1] = 0xF;
  for (int i = 2; i < 8; ++i) status[i] = 0;
  status[8] = uint8_t(trackBits() | (playingOrScanning(code) ? 0 : 1));
  finishFrame();
}

void McdCdd::publishReport(uint8_t kind) {
  status[0] = statusCode & 0xF;
  status[1] = kind & 0xF;
  for (int i = 2; i < 9; ++i) status[i] = 0;
  const uint8_t s8 = uint8_t(trackBits() | (playingOrScanning(statusCode) ? 0 : 1));
  const auto time = [this](int64_t v) {
    // A position before the track's start would be negative, and shows as 00:00:00.
    if (v < 0) v = 0;
    const int64_t minutes = v / 4500, seconds = (v / 75) % 60, frames = v % 75;
    status[2] = uint8_t(minutes / 10 % 10);
    status[3] = uint8_t(minutes % 10);
    status[4] = uint8_t(seconds / 10);
    status[5] = uint8_t(seconds % 10);
    status[6] = uint8_t(frames / 10);
    status[7] = uint8_t(frames % 10);
  };
  const uint32_t count = discPresent() ? uint32_t(disc->tracks.size()) : 0;
  switch (kind) {
    case 0:
      // Disc time counts from 150 sectors (two seconds) before sector 0, so sector 0 reads
      // 00:02:00.
      time(int64_t(currentSector) + 150);
      status[8] = s8;
      break;
    case 1: {
      const McdDisc::DiscTrack* t = currentTrackOf(*this);
      time(int64_t(currentSector) - (t ? int64_t(t->start) : 0));
      status[8] = s8;
      break;
    }
    case 2:
      status[2] = uint8_t(currentTrack / 10 % 10);
      status[3] = uint8_t(currentTrack % 10);
      status[6] = status[8] = s8;
      break;
    case 3:
      time(discPresent() ? int64_t(disc->totalSectors) + 150 : 150);
      status[8] = s8;
      break;
    case 4:
      status[3] = 1;
      status[4] = uint8_t(count / 10 % 10);
      status[5] = uint8_t(count % 10);
      status[8] = s8;
      break;
    case 5: {
      // The track asked for comes from the command frame, which must still hold the request when
      // this report is built. A number outside the disc leaves S2-S8 zero.
      const uint32_t n = uint32_t(command[4]) * 10 + command[5];
      if (n >= 1 && n <= count) {
        const McdDisc::DiscTrack& t = disc->tracks[n - 1];
        time(int64_t(t.start) + 150);
        // The tens digit of the frames is at most 7, so bit 3 of S6 is free to mark a data track.
        if (t.type != McdTrackType::Audio) status[6] |= 8;
        status[8] = uint8_t(n % 10);
      }
      break;
    }
    default: status[8] = s8; break;
  }
  finishFrame();
}

void McdCdd::publishPeriodic() {
  const uint8_t k = reportKind;
  if (discPresent() && k <= 2) {
    // A stopped drive (and one mid-jump) answers with its status only.
    if (statusCode == kStatusStopped || statusCode == kStatusTrackJump) {
      publishStatus(statusCode);
    } else {
      publishReport(k);
    }
  } else if (discPresent() && k >= 3 && k <= 5) {
    publishReport(k);
    // A track's start is reported once; later frames fall back to plain status until another
    // report is chosen.
    if (k == 5) reportKind = 15;
  } else {
    publishStatus(statusCode);
  }
  // A seek sets kind 15 with the one-shot, so its first frame is a plain status frame and those
  // after it give the disc time (kind 0).
  if (reportOneShot) {
    if (reportKind == 15) reportKind = 0;
    reportOneShot = false;
  }
}

void McdCdd::advanceTransport() {
  switch (statusCode) {
    case kStatusTrackJump:
      if (transportCountdown > 1) {
        --transportCountdown;
      } else {
        transportCountdown = 0;
        currentSector = seekTarget;
        positionValid = true;
        lookUpTrack();
        statusCode = kStatusPaused;
        moveCddaSource();
      }
      break;
    case kStatusSeeking:
      if (transportCountdown > 1) {
        // Dividing the remaining distance by the remaining steps spreads the movement evenly. From
        // 0 to 100 with 15 steps left, the first moves 100 / 15 = 6 sectors and the next 94 / 14 =
        // 6; the final step sets the landing exactly, so rounding does not add up.
        currentSector += (seekTarget - currentSector) / transportCountdown;
        lookUpTrack();
        --transportCountdown;
      } else {
        transportCountdown = 0;
        // A play lands three sectors early so that its first sector is read
        // whole; never before the first pre-gap sector.
        int32_t landing = seekTarget;
        if (playAfterSeek) landing = seekTarget < -146 ? -150 : seekTarget - 3;
        currentSector = landing;
        positionValid = true;
        lookUpTrack();
        statusCode = playAfterSeek ? kStatusPlaying : kStatusPaused;
        moveCddaSource();
      }
      break;
    case kStatusPlaying:
      // The comparison is signed and 64 bits wide because currentSector can be negative in the
      // pre-gap; as an unsigned value it would look past the end.
      if (discPresent() && int64_t(currentSector) + 1 >= int64_t(disc->totalSectors)) {
        currentSector = int32_t(disc->totalSectors);
        statusCode = kStatusEndOfDisc;
      } else {
        const int32_t old = currentSector;
        ++currentSector;
        // A play to 1000 lands at 997, and the third step after that reaches 1000. Restarting the
        // source there puts it at frame 0 of the sector asked for, whatever was pulled during the
        // lead-in.
        const bool crossed = playAfterSeek && old < seekTarget && currentSector >= seekTarget;
        lookUpTrack();
        // The unsigned cast turns a negative difference into a huge one, so a single test catches
        // a source that is behind the transport or more than two sectors ahead. Smaller leads are
        // left alone, as a move would cut the sound.
        if (uint32_t(cdda.sector - old) > 2 || crossed) moveCddaSource();
      }
      break;
    default: break;
  }
  const McdDisc::DiscTrack* t = currentTrackOf(*this);
  // The filter history must not carry over from one stretch of audio into the next.
  if (!(statusCode == kStatusPlaying && t && t->type == McdTrackType::Audio)) deemphasis.clear();
}

void McdCdd::processCommand() {
  uint8_t sum = 0;
  for (int i = 0; i < 9; ++i) sum = uint8_t(sum + command[i]);
  // C9 must be the inverted low nibble of the sum of C0-C8, the rule finishFrame applies to status
  // frames. A bad frame changes neither transport nor report kind, and S2-S8 keep their earlier
  // values under a new checksum.
  if (((sum & 0xF) ^ (command[9] & 0xF)) != 0xF) {
    status[0] = 6;
    status[1] = 0xF;
    finishFrame();
    return;
  }
  const bool loaded = discPresent();
  const uint8_t c0 = command[0] & 0xF;

  // With the tray open only command 12, which closes it, has an effect; others just get the
  // status.
  if (statusCode == kStatusTrayOpen) {
    if (c0 != 12) {
      publishPeriodic();
      return;
    }
    statusCode = loaded ? kStatusStopped : kStatusNoDisc;
    currentSector = currentTrack = 0;
    positionValid = false;
    reportKind = 15;
    reportOneShot = false;
    cdda.clear();
    deemphasis.clear();
    publishPeriodic();  // the new status, or the report asked for
    return;
  }

  const auto bcd = [this](int i) { return int32_t(command[i] & 0xF) * 10 + int32_t(command[i + 1] & 0xF); };
  // Minutes, seconds and frames arrive as digit pairs in disc time. 00:02:00 gives 2 * 75 - 150 =
  // sector 0, and 00:00:00 gives -150.
  const int32_t target = (bcd(2) * 60 + bcd(4)) * 75 + bcd(6) - 150;
  // The delay grows with distance: from sector 0 to 5000 with t = 31 it is 5000 / 2500 + 31 + 12 =
  // 45 steps, while a move of 50 sectors or less takes just t. The caller reads the old status
  // code before this replaces it.
  const auto startSeek = [&](int32_t t) {
    const int32_t d = std::abs(target - currentSector);
    transportCountdown = d / 2500 + (d < 51 ? t : t + 12);
    statusCode = kStatusSeeking;
    reportKind = 15;
    reportOneShot = true;
  };
  const auto dropTrackReport = [this]() {
    if (reportKind == 4) reportKind = 0;
  };

  switch (c0) {
    case 1:
      if (reportKind == 3 || reportKind == 4) reportKind = 0;
      statusCode = loaded ? kStatusStopped : kStatusNoDisc;
      transportCountdown = 0;
      // The sector number stays but no longer counts as a position, so a later command 7 starts
      // from its default place.
      positionValid = false;
      break;
    case 2:
      reportKind = command[3] & 0xF;
      reportOneShot = false;
      // A stopped drive answers kinds 0-2 with status only; leaving the stopped code lets
      // publishPeriodic send the report.
      if (loaded && statusCode == kStatusStopped) statusCode = kStatusReport;
      break;
    case 3: {
      if (!loaded) break;
      int32_t t = 31;
      switch (statusCode) {
        case kStatusPlaying:
        case kStatusScanning:
        case kStatusPaused:
        case kStatusTrackJump:
        case kStatusEndOfDisc:
        case 13: t = 15; break;
        case kStatusSeeking:
          if (playAfterSeek && target == seekTarget)
            t = -1;
          else
            t = 15;
          break;
        default: break;
      }
      if (t < 0) break;  // the same play again: already on its way
      seekTarget = target;
      playAfterSeek = true;
      startSeek(t);
      break;
    }
    // Works like command 3 but ends paused. A seek already heading for the same target, or a drive
    // already paused on it, is not restarted, since that would begin the delay anew.
    case 4: {
      if (!loaded) break;
      int32_t t = 31;
      switch (statusCode) {
        case kStatusPlaying:
        case kStatusScanning:
        case kStatusTrackJump:
        case kStatusEndOfDisc:
        case 13: t = 15; break;
        case kStatusSeeking: t = !playAfterSeek && target == seekTarget ? -1 : 15; break;
        case kStatusPaused: t = target == currentSector ? -1 : 15; break;
        default: break;
      }
      if (t < 0) break;
      seekTarget = target;
      playAfterSeek = false;
      startSeek(t);
      break;
    }
    // Pausing abandons a seek under way: the countdown goes, and the sector stays where the steps
    // had brought it.
    case 6:
      if (!loaded) break;
      dropTrackReport();
      statusCode = kStatusPaused;
      transportCountdown = 0;
      break;
    case 7:
      if (!loaded) break;
      dropTrackReport();
      if (!positionValid) {
        // Without a position the drive starts a little way into the disc.
        currentSector = 512;
        if (disc->totalSectors > 512) lookUpTrack();
        moveCddaSource();
        deemphasis.clear();
        positionValid = true;
      }
      statusCode = kStatusPlaying;
      transportCountdown = 0;
      break;
    case 8:
    case 9:
      if (!loaded) break;
      dropTrackReport();
      statusCode = kStatusScanning;
      transportCountdown = 0;
      break;
    case 10: {
      if (!loaded) break;
      dropTrackReport();
      // Four nibbles form a 16-bit count of turns, highest first, and any nonzero C3 means
      // backwards. 1000 turns take 1000 / 283 + 8 = 11 steps, after which advanceTransport lands
      // on the target and pauses.
      const uint32_t n = uint32_t(command[4] & 0xF) << 12 | uint32_t(command[5] & 0xF) << 8 |
                         uint32_t(command[6] & 0xF) << 4 | uint32_t(command[7] & 0xF);
      seekTarget = trackJumpTarget(currentSector, n, (command[3] & 0xF) != 0, disc->totalSectors);
      playAfterSeek = false;
      transportCountdown = int32_t(n / 283 + 8);
      statusCode = kStatusTrackJump;
      break;
    }
    case 13:
      statusCode = kStatusTrayOpen;
      currentSector = currentTrack = 0;
      playAfterSeek = positionValid = false;
      transportCountdown = seekTarget = 0;
      reportKind = 15;
      reportOneShot = false;
      cdda.clear();
      break;
    default: break;  // 0, 5, 11, 12, 14, 15: publish only
  }
  publishPeriodic();  // the new status, or the report asked for
}

// Turns the sector into a radius, moves it and squares it back. From sector 0, r is the root of
// 99,150, about 314.881; 100 turns outwards give 316.599, whose square less 99,000 is about 1235,
// so the jump ends at 1235 - 150 = sector 1085. Results are held between -150 and the sector
// count.
int32_t McdCdd::trackJumpTarget(int32_t current, uint32_t turns, bool back, uint32_t sectorCount) {
  // The spiral's radius grows with the square root of the sectors passed:
  // r^2 = sectors + 99,000, and each turn moves it by 0.017183.
  const double r = current < -150 ? 314.6426544510455 : std::sqrt(double(current) + 150.0 + 99000.0);
  const double step = 0.017183 * double(turns);
  const double moved = back ? r - step : r + step;
  if (moved <= 0) return -150;
  const int64_t sectors = std::llround(moved * moved - 99000.0);
  int64_t target = sectors < 0 ? -150 : sectors - 150;
  if (target > int64_t(sectorCount)) target = int64_t(sectorCount);
  return int32_t(target);
}

// ---------------------------------------------------------------------------
// CD-DA

void McdCddaSource::pull(int16_t* out, int frames) {
  while (frames > 0) {
    // Work is cut at sector ends: with frame at 500, a request for 200 takes 88 frames here and
    // 112 from the next sector. frame must stay below 588, or the count would not be positive.
    const int n = std::min(int(588 - frame), frames);
    bool audible = false;
    if (disc && disc->loaded && sector >= 0 && uint32_t(sector) < disc->totalSectors &&
        !disc->tracks.empty()) {
      const uint32_t position = disc->trackPositionForSector(uint32_t(sector));
      if (position != 0 && disc->tracks[position - 1].type == McdTrackType::Audio) {
        if (!bufferValid || bufferSector != sector) {
          // A failed read leaves the buffer invalid, so this stretch is silent and the next one
          // tries again.
          bufferValid = disc->readSectorRaw2352(uint32_t(sector), buffer);
          bufferSector = sector;
        }
        audible = bufferValid;
      }
    }
    if (audible) {
      const uint8_t* p = buffer + size_t(frame) * 4;
      // Samples are stored low byte first, left and right in turn, four bytes a frame.
      for (int i = 0; i < 2 * n; ++i) out[i] = int16_t(uint16_t(p[2 * i] | p[2 * i + 1] << 8));
    } else {
      bufferValid = false;
      std::fill(out, out + 2 * n, int16_t(0));
    }
    out += 2 * n;
    frames -= n;
    frame += uint32_t(n);
    if (frame == 588) {
      ++sector;
      frame = 0;
    }
  }
}

// Filters in place; index 1-3 selects a row, and other values leave the samples untouched.
void McdDeemphasis::process(int16_t* samples, int frames) {
  if (index == 0 || index > 3) return;
  const int64_t* k = kCoefficientsQ30[index - 1];
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < 2; ++c) {
      const int64_t x = samples[2 * i + c];
      int64_t& y = state[c];
      // The Q30 products shifted by 14 leave 16 fraction bits, and 8192 rounds. The third
      // coefficient is negative, so subtracting its product feeds the last output back in. In each
      // row the first two add up to 2^30 plus the third, so a constant level passes unchanged.
      y = (k[0] * x + k[1] * previous[c] - ((k[2] * y) >> 16) + 8192) >> 14;
      const int64_t o = (y + 32768) >> 16;
      // Only the output is clamped; the state keeps the full value so that clipping does not
      // disturb later samples.
      samples[2 * i + c] = int16_t(std::clamp<int64_t>(o, -32768, 32767));
      previous[c] = int32_t(x);
    }
  }
}
