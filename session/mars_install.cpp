// Plugging a 32X board into the console, and the calls the scanline
// scheduler and the mixer make into it (the console's library sits below
// the board's, so it reaches them through Genesis::marsLink).
#include "addons/mars/mars_board.h"
#include "machine/genesis.h"
#include "media/mars_boot_roms.h"
#include "video/vdp.h"

namespace {

int marsActiveLines(const ThirtyTwoXHardware& board) {
  return board.vdp.displayLineCount();
}

// The VDP hands its tail columns to the 32X only while the adapter is on.
void syncSpanHook(ThirtyTwoXHardware& board, VDP& vdp) {
  if (board.adapterEnabled) {
    vdp.outputSpanHook = &MarsVdp::outputSpanHook;
    vdp.outputSpanContext = &board.vdp;
  } else {
    vdp.outputSpanHook = nullptr;
    vdp.outputSpanContext = nullptr;
  }
}

void marsLineStart(ThirtyTwoXHardware& board, VDP& vdp, uint64_t lineStartClock, int line) {
  syncSpanHook(board, vdp);
  if (line < 0 || line >= marsActiveLines(board)) return;
  board.advanceToMasterClock(lineStartClock);
  const uint16_t status = board.vdp.readRegisterValue(5, false, false);
  board.vdp.notifyDisplayScanline(line);
  // The first display line may end the blank a core polls the status for.
  if (line == 0 && board.vdp.readRegisterValue(5, false, false) != status) board.clearSh2VdpPollWaits();
}

// H-blank is set outside [display start, H-blank start) of the line.
struct HBlankEdges {
  int displayStart, hblankStart;
  explicit HBlankEdges(bool h40) : displayStart(h40 ? 140 : 76), hblankStart(h40 ? 3380 : 2836) {}
  bool hblankAt(int lineMclk) const { return lineMclk < displayStart || lineMclk >= hblankStart; }
};

// The board is brought to the edge crossed before its status changes.
void marsFrontier(ThirtyTwoXHardware& board, uint64_t lineStartClock, int lineMclk, bool h40) {
  const HBlankEdges e(h40);
  const bool hblank = e.hblankAt(lineMclk);
  if (board.vdp.hblank == hblank) return;
  const int edge = hblank ? (lineMclk >= e.hblankStart ? e.hblankStart : lineMclk) : e.displayStart;
  board.advanceToMasterClock(lineStartClock + uint64_t(std::min(edge, lineMclk)));
  board.syncMarsVdpHBlankStatus(hblank);
}

// marsFrontier changes nothing up to the next edge while the board's status
// already matches the position.
int marsFrontierQuietUntil(const ThirtyTwoXHardware& board, int lineMclk, bool h40) {
  const HBlankEdges e(h40);
  if (bool(board.vdp.hblank) != e.hblankAt(lineMclk)) return lineMclk;
  if (lineMclk < e.displayStart) return e.displayStart;
  if (lineMclk < e.hblankStart) return e.hblankStart;
  return kMasterClocksPerLine;
}

void marsHBlank(ThirtyTwoXHardware& board, uint64_t clock, int line) {
  board.advanceToMasterClock(clock);
  board.notifyVdpHBlank(line < 0 || line >= marsActiveLines(board));
}

void marsLineEnd(ThirtyTwoXHardware& board, VDP& vdp, uint64_t lineEndClock, int line) {
  const int active = marsActiveLines(board);
  syncSpanHook(board, vdp);
  if (line < 0 || line >= active) return;
  if (board.adapterEnabled) {
    board.vdp.notifyDisplayScanline(line);
    board.vdp.compositeScanline(vdp, line);
  }
  if (line == active - 1) {
    board.advanceToMasterClock(lineEndClock);
    board.notifyVdpVBlank();
  }
}

void marsMixSample(ThirtyTwoXHardware& board, int32_t& left, int32_t& right, uint64_t clock,
                   uint32_t fraction, uint32_t rate) {
  board.pwm.mixSample(left, right, clock, fraction, rate);
}

void marsSetMixSampleRate(ThirtyTwoXHardware& board, uint32_t rate) {
  board.pwm.setMixSampleRate(rate);
}

}  // namespace

void Genesis::applyMarsBootRomsToHardware(const MarsBootRomLoadResult& roms) {
  if (!mars) return;
  mars->applyBootRoms(roms.masterBootRom, roms.slaveBootRom);
  if (roms.vectorRomPresent) mars->applyGenesisVectorRom(roms.vectorRom);
}

void Genesis::clearMarsHardware() {
  if (!mars) return;
  if (bus.cartridgeHardware == mars) bus.cartridgeHardware = nullptr;
  if (bus.clockedHardware[0] == mars) bus.clockedHardware[0] = nullptr;
  bus.marsCartridge = nullptr;
  bus.marsClocked = nullptr;
  bus.marsAdapterEnabled = bus.marsVectorRomPresent = nullptr;
  bus.marsRomRead = nullptr;
  if (vdp->outputSpanContext == &mars->vdp) {
    vdp->outputSpanHook = nullptr;
    vdp->outputSpanContext = nullptr;
  }
  bus.refreshRomReadFastPath();
  marsLink = MarsConsoleLink{};
  mars = nullptr;
  marsOwner.reset();
  applyCaptureRequests();
}

void Genesis::installMarsHardware(const std::vector<uint8_t>& rom, const ThirtyTwoXHardware* source,
                                  const MarsBootRomLoadResult* roms) {
  clearMarsHardware();
  auto board = std::make_unique<ThirtyTwoXHardware>(rom);
  ThirtyTwoXHardware* b = board.get();
  marsOwner = std::move(board);
  mars = b;
  b->fast32x = fast32xEnabled;
  applyCaptureRequests();
  if (source)
    b->copyBootRomsFrom(*source);
  else if (roms)
    applyMarsBootRomsToHardware(*roms);
  b->setMasterClockFrequencyHz(isPal() ? kMarsPalMasterClockHz : kMarsNtscMasterClockHz);
  b->pwm.setMixSampleRate(uint32_t(std::max(audio.sampleRate, 1)));
  b->pwm.setOutputCollectionEnabled(true);
  marsLink.lineStart = marsLineStart;
  marsLink.frontier = marsFrontier;
  marsLink.frontierQuietUntil = marsFrontierQuietUntil;
  marsLink.hblank = marsHBlank;
  marsLink.lineEnd = marsLineEnd;
  marsLink.mixSample = marsMixSample;
  marsLink.setMixSampleRate = marsSetMixSampleRate;
  syncSpanHook(*b, *vdp);
  bus.cartridgeHardware = b;
  bus.refreshRomReadFastPath();
  bus.clockedHardware[0] = b;
  bus.marsCartridge = b;
  bus.marsClocked = b;
  bus.marsAdapterEnabled = &b->adapterEnabled;
  bus.marsVectorRomPresent = &b->vectorRomPresent;
  bus.marsRomRead = &ThirtyTwoXHardware::readRomWindowDirect;
}
