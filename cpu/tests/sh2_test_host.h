#pragma once
// A flat big-endian SH-2 host for the tests: 1 MiB mirrored over the whole
// address space, an optional log of every access, scriptable wait cycles per
// access kind and scriptable answers of the two reuse queries.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cpu/sh2.h"

namespace zudarodi::sh2test {

struct Access {
  char kind;  // 'r' read, 't' TAS read, 'w' write, 'f' fetch
  int size;   // bytes
  uint32_t address;
  uint32_t value;
  bool operator==(const Access&) const = default;
};

inline std::string describe(const Access& a) {
  char text[64];
  std::snprintf(text, sizeof text, "%c%d %08X=%08X", a.kind, a.size, a.address, a.value);
  return text;
}

class Sh2TestHost : public Sh2Host {
 public:
  static constexpr uint32_t kMask = 0xFFFFF;

  std::vector<uint8_t> memory = std::vector<uint8_t>(kMask + 1, 0);
  bool logging = true;
  std::vector<Access> log;
  uint32_t fetchWait = 0, readWait = 0, writeWait = 0;
  bool reuseIdle = true, reusePoll = true;
  uint64_t fetches = 0, peeks = 0, reads = 0, writes = 0;
  uint64_t writeDigest = 0;  // every write in order: address, size and value

  // Raw memory, no log.
  uint8_t byte(uint32_t a) const { return memory[a & kMask]; }
  uint16_t word(uint32_t a) const { return static_cast<uint16_t>(byte(a) << 8 | byte(a + 1)); }
  uint32_t longAt(uint32_t a) const { return uint32_t{word(a)} << 16 | word(a + 2); }
  // Every change of memory moves the code epoch of its line group, so a host
  // that lets the core reuse decoded words keeps its promise.
  void setByte(uint32_t a, uint8_t v) {
    memory[a & kMask] = v;
    ++codeEpoch[codeEpochIndex(a)];
  }
  void setWord(uint32_t a, uint16_t v) {
    setByte(a, static_cast<uint8_t>(v >> 8));
    setByte(a + 1, static_cast<uint8_t>(v));
  }
  void setLong(uint32_t a, uint32_t v) {
    setWord(a, static_cast<uint16_t>(v >> 16));
    setWord(a + 2, static_cast<uint16_t>(v));
  }
  void setCode(uint32_t a, const std::vector<uint16_t>& words) {
    for (uint16_t w : words) {
      setWord(a, w);
      a += 2;
    }
  }
  void clearLog() { log.clear(); }

  uint8_t readMemory8(uint32_t a) override { return read('r', 1, a, byte(a)); }
  uint8_t readMemory8ForTas(uint32_t a) override { return read('t', 1, a, byte(a)); }
  uint16_t readMemory16(uint32_t a) override { return read('r', 2, a, word(a)); }
  uint32_t readMemory32(uint32_t a) override { return read('r', 4, a, longAt(a)); }
  void writeMemory8(uint32_t a, uint8_t v) override {
    note('w', 1, a, v, writeWait);
    setByte(a, v);
  }
  void writeMemory16(uint32_t a, uint16_t v) override {
    note('w', 2, a, v, writeWait);
    setWord(a, v);
  }
  void writeMemory32(uint32_t a, uint32_t v) override {
    note('w', 4, a, v, writeWait);
    setLong(a, v);
  }
  uint16_t fetchInstruction16(uint32_t a) override {
    ++fetches;
    note('f', 2, a, word(a), fetchWait);
    return word(a);
  }
  // A fetch or read with wait cycles has an observable effect, so it may not
  // be reused (unless a test wants a host that says otherwise).
  bool reuseDespiteWaits = false;
  bool canReuseIdleLoopFetch(uint32_t) const override {
    return reuseIdle && (fetchWait == 0 || reuseDespiteWaits);
  }
  bool canReuseCachedPollByte(uint32_t, uint8_t) const override { return reusePoll && readWait == 0; }
  uint16_t peekInstruction16(uint32_t a) override {
    ++peeks;
    return word(a);
  }

 private:
  template <typename T>
  T read(char kind, int size, uint32_t a, T v) {
    ++reads;
    note(kind, size, a, v, readWait);
    return v;
  }
  void note(char kind, int size, uint32_t a, uint32_t v, uint32_t wait) {
    if (kind == 'w') {
      ++writes;
      writeDigest = (writeDigest ^ (uint64_t{a} << 32 | v)) * 0x100000001B3ull + static_cast<uint64_t>(size);
    }
    extraCycles += wait;
    if (logging) log.push_back(Access{kind, size, a, v});
  }
};

// Registers of a core, for comparisons that print what differs.
struct Sh2Registers {
  uint32_t r[16];
  uint32_t pc, pr, sr, gbr, vbr, mach, macl;
  bool operator==(const Sh2Registers&) const = default;
};

inline Sh2Registers registersOf(const Sh2Core& c) {
  Sh2Registers s{};
  for (int i = 0; i < 16; ++i) s.r[i] = c.r[i];
  s.pc = c.pc;
  s.pr = c.pr;
  s.sr = c.sr;
  s.gbr = c.gbr;
  s.vbr = c.vbr;
  s.mach = c.mach;
  s.macl = c.macl;
  return s;
}

inline std::string differences(const Sh2Registers& a, const Sh2Registers& b) {
  std::string out;
  char text[64];
  auto one = [&](const char* name, uint32_t x, uint32_t y) {
    if (x == y) return;
    std::snprintf(text, sizeof text, " %s %08X/%08X", name, x, y);
    out += text;
  };
  static const char* kNames[16] = {"R0", "R1", "R2",  "R3",  "R4",  "R5",  "R6",  "R7",
                                   "R8", "R9", "R10", "R11", "R12", "R13", "R14", "R15"};
  for (int i = 0; i < 16; ++i) one(kNames[i], a.r[i], b.r[i]);
  one("PC", a.pc, b.pc);
  one("PR", a.pr, b.pr);
  one("SR", a.sr, b.sr);
  one("GBR", a.gbr, b.gbr);
  one("VBR", a.vbr, b.vbr);
  one("MACH", a.mach, b.mach);
  one("MACL", a.macl, b.macl);
  return out;
}

}  // namespace zudarodi::sh2test

namespace zudarodi::sh2test {

// A core bound to a test host: reset vector 0x1000, stack 0x8000, and every
// other vector n pointing at its own handler at 0x4000 + n x 16.
class Sh2Bench {
 public:
  static constexpr uint32_t kStart = 0x1000;
  static constexpr uint32_t kStack = 0x8000;
  static constexpr uint32_t handler(uint32_t vector) { return 0x4000 + vector * 16; }

  Sh2TestHost host;
  Sh2Core core;

  Sh2Bench() : host(prepared()), core(host) { host.clearLog(); }

  // Places code at the current pc.
  void code(const std::vector<uint16_t>& words) { host.setCode(core.pc, words); }

 private:
  static Sh2TestHost prepared() {
    Sh2TestHost h;
    h.setLong(0, kStart);
    h.setLong(4, kStack);
    for (uint32_t v = 2; v < 256; ++v) h.setLong(v * 4, handler(v));
    return h;
  }
};

}  // namespace zudarodi::sh2test
