#pragma once
// The Mega-CD board's debugger snapshot: plain values only, so the debugger
// includes this header without linking the board. MegaCdHardware fills it
// (boardDebugState) from its fields and side-effect-free register views.
#include <cstdint>

struct MegaCdDiscDebugState {
  struct Track {
    uint32_t startLba = 0;
    bool dataTrack = false;
  };
  bool discPresent = false;
  uint32_t trackCount = 0;  // at most 99
  uint32_t leadOutLba = 0;
  Track tracks[99];
};

struct McdBoardDebugState {
  struct PcmChannel {
    uint8_t env = 0, pan = 0, st = 0;
    uint16_t fd = 0, ls = 0;
    bool on = false;
    uint32_t address = 0;  // 11 fraction bits
  };
  // Sub CPU and gate array.
  bool subRunning = false;  // SRES 1, SBRQ 0, not stalled on word RAM
  uint32_t subPc = 0;
  uint64_t conversionRemainder = 0;  // master clocks to board ticks
  uint64_t subCyclesGranted = 0;
  uint16_t commFlags = 0;  // $FF800E as the sub CPU reads it
  uint16_t memoryMode = 0;
  uint16_t driveControl = 0;  // DM << 8 | HOCK << 2
  uint8_t ledBits = 0;        // red in bit 0, green in bit 1
  uint16_t stopwatch = 0;
  uint16_t commandWords[8] = {};
  uint16_t statusWords[8] = {};
  uint16_t commFlagsSwapped = 0;  // sub flag << 8 | main flag
  uint8_t interruptMask = 0;
  bool int1Pending = false, int2Pending = false, int3Pending = false;  // latched and enabled
  uint16_t timerAndCounter = 0;  // reload in the low byte, counter in the high
  uint16_t stopwatchAgain = 0;
  uint16_t resetControl = 0;  // the main side's $A12000 view
  uint16_t hIntVector = 0;
  uint8_t ledBitsAgain = 0;
  // Word RAM.
  bool wordRamOneMeg = false;
  uint8_t wordRamDmna = 0;
  bool wordRamRet = false;
  bool subWedged = false;
  uint8_t priorityMode = 0;
  bool mainBank = false;  // RET
  bool subBank = false;   // not RET
  // CD drive.
  uint8_t driveStatus = 0;
  bool driveHock = false;
  bool commandPending = false;
  bool discLoaded = false;
  bool trayOpen = false;
  bool seeking = false;
  int32_t headLba = 0;
  uint8_t headMinute = 0, headSecond = 0, headFrame = 0;
  int32_t headTrack = 0;
  uint8_t statusPacket[10] = {};
  uint8_t commandPacket[10] = {};
  uint16_t faderTarget = 0, faderApplied = 0;
  // CD controller.
  uint8_t cdcRegisterAddress = 0, cdcDestination = 0;
  uint16_t dataByteCount = 0;
  uint16_t dmaAddress = 0;
  bool dmaArmed = false;  // transfer active, not held, destination 4, 5 or 7
  bool decoderEnabled = false;
  bool cdcDeci = false, cdcDtei = false;
  bool cdcDsr = false, cdcEdt = false;
  uint32_t writeAddressAndBlockPointer = 0;  // WA << 16 | PT
  uint8_t sectorHeader[4] = {};
  bool headerValid = false;
  // Graphics ASIC.
  bool asicBusy = false;
  bool asicKickLatched = false;  // the reserved flag
  uint16_t stampControl = 0;     // busy << 15 | stamp size
  uint16_t stampMapBase = 0;     // masked as $FF805A reads
  uint16_t vCellSize = 0, imageBufferStart = 0, imageBufferOffset = 0, hDotSize = 0;
  uint16_t vDotSize = 0;
  // PCM.
  bool pcmSounding = false;
  uint8_t pcmWaveBank = 0, pcmChannelSelect = 0;
  PcmChannel pcmChannels[8];
  // Disc and RAM cartridge.
  MegaCdDiscDebugState disc;
  bool ramCartInstalled = false;
  uint32_t ramCartSize = 0;
  bool ramCartWritable = false;
  bool ramCartDirty = false;
};
