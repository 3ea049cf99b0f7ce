#pragma once
// What the Bus needs of the console that owns it: the sound side's catch-up
// at an access, the break a watch observer asks for, and the clocks and
// counters of the scanline in progress. No virtual calls: each sync is one
// direct call into the console, each clock one field read through a pointer
// the console hands over when it wires itself.
#include <cstdint>

class Genesis;

class BusOwner {
 public:
  // The Bus of a console (connected) or a Bus on its own (tests, tools).
  bool connected() const { return console != nullptr; }
  void connect(Genesis& owner);

  // ---- Sound and Z80 catch-up (genesis_clock.cpp) ----
  void syncAudioToM68KAccess(int32_t accessCycle);
  void syncYMBeforeWrite();
  // boardSees: the access can reach or observe the Mega-CD board (its bank
  // window, the VDP's ports, a watch observer); other accesses only mark
  // where the board's step ends.
  void syncHardwareToZ80Access(bool boardSees = true);
  void catchUpPsgToZ80();
  void advanceAudioToLineMclk(int lineMclk, bool allowRunahead);
  bool advanceAudioForDoor(int lineMclk);
  bool advanceAudioBesideQuietBoard(int lineMclk);
  bool quietBoardAdvanceRunsNoZ80(int lineMclk) const;
  bool advanceAudioPastStatusReads(int lineMclk);
  bool advanceAudioPastStatusReadsBesideBusyBoard(int lineMclk, bool marksAllowed, bool& marksInTheWay);
  void endUnseenRunahead();
  // A YM2612 status read of the Z80's run-ahead: answered (true) as the read
  // at that clock, or the run-ahead stops before it.
  bool aheadStatusRead(uint16_t address, uint8_t& value);
  // Z80 cycles run inside the open advance span up to the current access.
  int z80SpanPosition() const;
  void traceZ80YMRead(uint16_t address, uint8_t status);
  void traceZ80YMWrite(uint16_t address, uint8_t value, bool isData);
  void traceZ80PSGWrite(uint8_t value);
  void noteZ80BankAccess();

  // ---- The scheduler's clocks ----
  void requestBreak() { *breakPending = true; }
  int frameCount() const { return *frames; }
  uint64_t lineStartMasterClock() const { return *lineStart; }
  uint64_t masterClock() const { return *master; }
  bool inM68KExecute() const { return *executing; }
  bool spanOpen() const { return *openSpan; }
  int spanStartMclk() const { return *openSpanStart; }
  int z80SpeculativeMclk() const { return *z80Speculative; }
  // The console brings the VDP up after every instruction (tests compare).
  bool vdpExact() const { return *exactVdpSync; }
  // How far the 68000 may read work RAM (and, beside a clocked add-on, ROM)
  // without bringing the sound side up: where the Z80 has run to. While it
  // runs ahead unseen, an access there would meet the speculation's end,
  // where the stage of an instruction in progress is matched to the pieces,
  // so the window ends just before it (the console moves the settled
  // position to the window's last access before it looks at it again).
  // Beside a board that hears where the run-ahead's writes fall, the window
  // serves as well: the settled position hands the board those writes when
  // it moves to the window's last access, in the order and at the places
  // the accesses' own pieces would have.
  int z80WindowMclk() const {
    if (!*unseen || *settled >= *z80Speculative) return *z80Speculative;
    return *z80Speculative - 1;
  }

 private:
  Genesis* console = nullptr;
  bool* breakPending = nullptr;
  const int* frames = nullptr;
  const uint64_t* lineStart = nullptr;
  const uint64_t* master = nullptr;
  const bool* executing = nullptr;
  const bool* openSpan = nullptr;
  const int* openSpanStart = nullptr;
  const int* z80Speculative = nullptr;
  const int* settled = nullptr;
  const bool* unseen = nullptr;
  const bool* exactVdpSync = nullptr;
};
