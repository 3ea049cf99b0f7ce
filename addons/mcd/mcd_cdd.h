#pragma once
// The Mega-CD's CD drive as the sub CPU sees it: ten-nibble command and
// status frames, the fader, and a transport over the mounted disc.
#include <cstdint>

class McdDisc;

// The CD-DA reader: 588 stereo frames a sector, each sector read once while
// its frames play; silence (and the position still moving) wherever no audio
// track can be read.
struct McdCddaSource {
  const McdDisc* disc = nullptr;
  int32_t sector = 0;
  uint32_t frame = 0;
  uint8_t buffer[2352] = {};
  int32_t bufferSector = 0;
  bool bufferValid = false;
  // Back to sector 0 with nothing buffered; the disc stays.
  void clear() {
    sector = bufferSector = 0;
    frame = 0;
    bufferValid = false;
  }
  // Writes (not adds) `frames` interleaved stereo frames.
  void pull(int16_t* out, int frames);
};

// The CD's pre-emphasis undone: a first-order shelf per channel in Q30
// coefficients, with the state carrying 16 fraction bits.
struct McdDeemphasis {
  static constexpr int64_t kCoefficientsQ30[3][3] = {
      {493663169, -89219051, -669297706},
      {555216937, -39743347, -558268234},
      {479910549, -102278911, -696110186},
  };
  uint8_t index = 0;
  int32_t previous[2] = {};
  int64_t state[2] = {};
  // The history goes; the selected row stays.
  void clear() {
    previous[0] = previous[1] = 0;
    state[0] = state[1] = 0;
  }
  void process(int16_t* samples, int frames);
};

class McdCdd {
 public:
  static constexpr uint8_t kStatusStopped = 0, kStatusPlaying = 1, kStatusSeeking = 2, kStatusScanning = 3,
                           kStatusPaused = 4, kStatusTrayOpen = 5, kStatusReport = 9, kStatusTrackJump = 10,
                           kStatusNoDisc = 11, kStatusEndOfDisc = 12;

  uint16_t faderTarget = 0;
  uint16_t faderVolume = 0;
  uint64_t faderAccumulator = 0;
  uint8_t deemphasisSelect = 0;
  McdCddaSource cdda;
  McdDeemphasis deemphasis;
  bool hock = false;
  bool dataMode = true;
  uint8_t status[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF};
  uint8_t command[10] = {};
  bool commandPending = false;
  bool level4Pending = false;
  bool firstStatusPending = true;
  uint8_t statusCode = kStatusNoDisc;
  const McdDisc* disc = nullptr;
  int32_t currentSector = 0;
  int32_t currentTrack = 0;
  uint8_t reportKind = 15;
  bool reportOneShot = false;
  int32_t transportCountdown = 0;
  int32_t seekTarget = 0;
  bool playAfterSeek = false;
  bool positionValid = false;

  bool discPresent() const;
  // The data-mode bit a disc gives: track 1 a data track (false without
  // tracks); true without a loaded disc.
  bool discDataMode() const;
  // Registers and transport as after a reset (the status code follows the
  // tray and the disc); `disc` stays.
  void reset();
  // The transport part of a reset, as a mount does it: registers stay.
  void clearTransport();
  uint16_t readReg(uint32_t offset) const;

  void advanceTransport();
  void processCommand();
  void publishStatus(uint8_t code);
  void publishReport(uint8_t kind);
  // The frame of a sector tick with HOCK and no command pending, and the
  // one after a command.
  void publishPeriodic();
  // Where a jump of `turns` turns of the spiral from `current` ends.
  static int32_t trackJumpTarget(int32_t current, uint32_t turns, bool back, uint32_t sectorCount);

  // Save state. The board's record ends with the report one-shot; a record
  // without it (`withOneShot` false) has a seeking drive report its seek
  // status frame again. A load clears the de-emphasis history and the CD-DA
  // buffer, which the next sector refills.
  template <class F>
  void visitState(F& f, bool withOneShot = true) {
    f(faderTarget), f(deemphasisSelect), f(hock), f(dataMode), f(status), f(command);
    f(commandPending), f(level4Pending), f(firstStatusPending), f(statusCode), f(currentSector);
    f(currentTrack), f(reportKind), f(transportCountdown), f(seekTarget), f(playAfterSeek), f(positionValid);
    f(faderVolume), f(faderAccumulator), f(cdda.sector);
    f.template as<int32_t>(cdda.frame);
    if (withOneShot) f(reportOneShot);
    if constexpr (F::kReading) {
      cdda.frame = uint32_t(((int64_t(int32_t(cdda.frame)) % 588) + 588) % 588);
      cdda.bufferValid = false;
      deemphasis.index = deemphasisSelect & 3;
      deemphasis.clear();
      if (!withOneShot) {
        reportOneShot = false;
        if (statusCode == kStatusSeeking) {
          reportKind = 15;
          reportOneShot = true;
          publishStatus(kStatusSeeking);
        }
      }
    }
  }

 private:
  // The track of the current sector (a sector before the disc is track 1);
  // the data-mode bit follows the track found.
  void lookUpTrack();
  uint8_t trackBits() const;
  void moveCddaSource();
  // S9: the nibble checksum over S0-S8.
  void finishFrame();
};
