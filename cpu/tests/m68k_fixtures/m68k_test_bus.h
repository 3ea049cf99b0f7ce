#pragma once
// A flat 16 MiB bus for the 68000's own tests: records every access with its
// cycle offset and can stall, block chosen addresses, add fixed waits or refuse
// timed accesses.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "cpu/m68k.h"

namespace zudarodi::test {

struct M68KTestBus : M68KBus {
  struct Access {
    char kind;  // 'r' read, 'w' write
    int size;   // 1 byte, 2 word
    uint32_t address;
    uint16_t value;
    bool timed;
    int32_t offset;  // the cycle offset, -1 for the untimed forms
  };

  std::vector<uint8_t> mem = std::vector<uint8_t>(1u << 24, 0);
  std::vector<Access> log;
  bool stalled = false;
  uint32_t blockedAddress = 0xFFFFFFFF;  // isM68KAccessBlocked answers true for this address
  int32_t waitCycles = 0;
  std::function<bool(uint32_t, int32_t)> prepare;  // prepareTimedAccess, when set
  uint32_t directLimit = 0;  // reads below it may bypass the bus while nothing else is set
  bool directRam = false;    // and accesses of 0xE00000-0xE0FFFF up to a cycle offset
  int32_t directRamUntil = 0;
  bool directRamWritable = false;
  int32_t directRomUntil = 0x7FFFFFFF;  // the ROM reads' own bound, as beside a clocked add-on
  bool notesLast = false;               // asks for the last window access's start cycle
  uint32_t directWritableFrom =
      0xFFFFFFFF;              // writes from here below directLimit are the window's stores (with a door)
  mutable int windowAsks = 0;  // directReadWindow calls
  // The window's door, when set: serves a word read outside the window
  // (true) or leaves it to the bus (false), as a port that changes by
  // itself would; reads in [doorRetryFrom, doorRetryTo] are refused for a
  // while only.
  std::function<bool(uint32_t address, int32_t cycle, uint16_t& out)> door;
  uint32_t doorRetryFrom = 1, doorRetryTo = 0;
  // Optional, with the door: the same read again served from what the door
  // found (false: ask the door), and taking back what the door's reads of
  // the current instruction did.
  std::function<bool(uint32_t address, int32_t cycle, uint16_t& out)> doorRepeat;
  std::function<void()> doorUndo;

  void poke16(uint32_t a, uint16_t v) {
    mem[a & 0xFFFFFF] = static_cast<uint8_t>(v >> 8);
    mem[(a + 1) & 0xFFFFFF] = static_cast<uint8_t>(v);
  }
  void poke32(uint32_t a, uint32_t v) {
    poke16(a, static_cast<uint16_t>(v >> 16));
    poke16(a + 2, static_cast<uint16_t>(v));
  }
  void program(uint32_t a, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
      poke16(a, w);
      a += 2;
    }
  }
  uint16_t peek16(uint32_t a) const {
    return static_cast<uint16_t>(mem[a & 0xFFFFFF] << 8 | mem[(a + 1) & 0xFFFFFF]);
  }
  uint32_t peek32(uint32_t a) const { return uint32_t{peek16(a)} << 16 | peek16(a + 2); }
  std::vector<Access> writes() const {
    std::vector<Access> out;
    for (const auto& a : log)
      if (a.kind == 'w') out.push_back(a);
    return out;
  }

  uint8_t read8(uint32_t a) override { return read8At(a, false, -1); }
  uint8_t read8(uint32_t a, int32_t c) override { return read8At(a, true, c); }
  uint16_t read16(uint32_t a) override { return read16At(a, false, -1); }
  uint16_t read16(uint32_t a, int32_t c) override { return read16At(a, true, c); }
  void write8(uint32_t a, uint8_t v) override { write8At(a, v, false, -1); }
  void write8(uint32_t a, uint8_t v, int32_t c) override { write8At(a, v, true, c); }
  void write16(uint32_t a, uint16_t v) override { write16At(a, v, false, -1); }
  void write16(uint32_t a, uint16_t v, int32_t c) override { write16At(a, v, true, c); }
  bool isM68KBusStalled() const override { return stalled; }
  bool isM68KAccessBlocked(uint32_t a) override { return a == blockedAddress; }
  int32_t accessWaitCycles(uint32_t, int, bool) const override { return waitCycles; }
  bool prepareTimedAccess(uint32_t a, int, bool, uint16_t, int32_t c) override {
    return !prepare || prepare(a, c);
  }
  DirectReadWindow directReadWindow() const override {
    ++windowAsks;
    if (stalled || waitCycles != 0 || prepare || blockedAddress < directLimit) return {};
    DirectReadWindow w{mem.data(), directLimit};
    w.romUntilOffset = directRomUntil;
    w.notesLastAccess = notesLast;
    if (door) {
      if (directWritableFrom < directLimit) {
        w.writable = const_cast<uint8_t*>(mem.data());
        w.writableFrom = directWritableFrom;
      }
      doorTable = {&M68KTestBus::doorAccess, doorUndo ? &M68KTestBus::doorUndoAccess : nullptr,
                   doorRepeat ? &M68KTestBus::doorRepeatAccess : nullptr, doorRetryFrom, doorRetryTo};
      w.door = &doorTable;
      w.doorContext = const_cast<M68KTestBus*>(this);
    }
    if (directRam) {
      w.ram = const_cast<uint8_t*>(mem.data()) + 0xE00000;
      w.ramUntilOffset = directRamUntil;
      w.ramWritable = directRamWritable;
    }
    return w;
  }
  uint8_t debugPeek8(uint32_t a) const override { return mem[a & 0xFFFFFF]; }
  uint16_t debugPeek16(uint32_t a) const override { return peek16(a); }
  uint32_t debugPeek32(uint32_t a) const override { return peek32(a); }

 private:
  mutable DirectDoor doorTable;  // the door as last offered
  static bool doorAccess(void* context, M68KAccessKind kind, uint32_t address, uint16_t, int32_t cycle,
                         uint16_t& out) {
    return kind == M68KAccessKind::WordRead && static_cast<M68KTestBus*>(context)->door(address, cycle, out);
  }
  static bool doorRepeatAccess(void* context, M68KAccessKind kind, uint32_t address, uint16_t, int32_t cycle,
                               uint16_t& out) {
    return kind == M68KAccessKind::WordRead &&
           static_cast<M68KTestBus*>(context)->doorRepeat(address, cycle, out);
  }
  static void doorUndoAccess(void* context) { static_cast<M68KTestBus*>(context)->doorUndo(); }
  uint8_t read8At(uint32_t a, bool timed, int32_t c) {
    log.push_back({'r', 1, a, mem[a & 0xFFFFFF], timed, c});
    return mem[a & 0xFFFFFF];
  }
  uint16_t read16At(uint32_t a, bool timed, int32_t c) {
    log.push_back({'r', 2, a, peek16(a), timed, c});
    return peek16(a);
  }
  void write8At(uint32_t a, uint8_t v, bool timed, int32_t c) {
    log.push_back({'w', 1, a, v, timed, c});
    mem[a & 0xFFFFFF] = v;
  }
  void write16At(uint32_t a, uint16_t v, bool timed, int32_t c) {
    log.push_back({'w', 2, a, v, timed, c});
    poke16(a, v);
  }
};

}  // namespace zudarodi::test
