#include "addons/mcd/mcd_cdd.h"

#include "addons/mcd/mcd_disc.h"

bool McdCdd::discPresent() const {
  return disc && disc->loaded;
}

bool McdCdd::discDataMode() const {
  if (!discPresent()) return true;
  return !disc->tracks.empty() && disc->tracks[0].type != McdTrackType::Audio;
}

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
  hock = false;
  for (uint8_t& s : status) s = 0;
  status[9] = 0xF;
  for (uint8_t& c : command) c = 0;
  commandPending = level4Pending = false;
  firstStatusPending = true;
  clearTransport();
  if (statusCode != kStatusTrayOpen) statusCode = discPresent() ? kStatusStopped : kStatusNoDisc;
  dataMode = discDataMode();
}

uint16_t McdCdd::readReg(uint32_t offset) const {
  if (offset == 0x36) return uint16_t((dataMode ? 0x100 : 0) | (hock ? 4 : 0));
  if (offset == 0x34) return faderVolume != faderTarget ? 0x8000 : 0;
  if (offset >= 0x38 && offset <= 0x40) {
    const uint32_t i = offset - 0x38;
    return uint16_t(((status[i] << 8) & 0xF00) | (status[i + 1] & 0xF));
  }
  if (offset >= 0x42 && offset <= 0x4A) {
    const uint32_t i = offset - 0x42;
    return uint16_t(((command[i] << 8) & 0xF00) | (command[i + 1] & 0xF));
  }
  return 0;
}

// Stand-ins until the drive's transport, commands and frames are built: the
// board already calls them at the moments they belong to.
void McdCdd::advanceTransport() {}
void McdCdd::processCommand() {}
void McdCdd::publishStatus(uint8_t code) {
  (void)code;
}
void McdCdd::publishReport(uint8_t kind) {
  (void)kind;
}
void McdCdd::publishPeriodic() {}
