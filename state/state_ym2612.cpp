#include "state/state_ym2612.h"

#include <cstring>
#include <memory>

#include "machine/ym2612.h"
#include "machine/ym2612_tables.h"
#include "state/state_io.h"
#include "state/state_stream.h"

namespace ym2612_state {

using zudarodi::state_io::readLE;
using zudarodi::state_io::writeLE;

namespace {

// Little-endian fields inside a fixed-size record.
template <class T>
void put(uint8_t* p, T v) {
  using U = std::make_unsigned_t<T>;
  const U u = static_cast<U>(v);
  for (size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
template <class T>
T get(const uint8_t* p) {
  using U = std::make_unsigned_t<T>;
  U u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) u = static_cast<U>(u | static_cast<U>(U(p[i]) << (8 * i)));
  return static_cast<T>(u);
}

struct Reader {
  std::istream& is;
  bool ok = true;
  template <class T>
  T value() {
    T v{};
    if (ok && !readLE(is, v)) ok = false;
    return v;
  }
  // A value that must lie in [lo, hi].
  template <class T>
  T ranged(long long lo, long long hi) {
    const T v = value<T>();
    if (static_cast<long long>(v) < lo || static_cast<long long>(v) > hi) ok = false;
    return v;
  }
  bool flag() { return ranged<uint8_t>(0, 1) != 0; }
  void bytes(uint8_t* out, size_t n) {
    if (!ok) return;
    is.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    if (static_cast<size_t>(is.gcount()) != n) ok = false;
  }
  void require(bool condition) { ok = ok && condition; }
};

bool isFlag(uint8_t b) {
  return b <= 1;
}

void writeOperator(std::ostream& os, const YM2612::Operator& o) {
  uint8_t r[40] = {};
  const uint8_t head[11] = {o.ar, o.d1r, o.d2r, o.rr, o.sl, o.tl, o.ks, o.mul, o.dt, o.am, o.ssg};
  std::memcpy(r, head, 11);
  r[11] = o.regKey, r[12] = o.key, r[13] = o.ssgInvert, r[14] = o.ssgInvertLatch, r[15] = o.phaseResetRequest;
  r[16] = o.amShift;
  put<int16_t>(r + 17, o.outPrev);
  put<uint32_t>(r + 20, o.egState);
  put<uint32_t>(r + 24, o.egLevel);
  put<uint32_t>(r + 28, o.phase);
  put<uint32_t>(r + 32, o.baseIncrement);
  r[36] = o.keyLatch;
  put<int16_t>(r + 37, o.outCur);
  os.write(reinterpret_cast<const char*>(r), sizeof r);
}

bool readOperator(Reader& in, YM2612::Operator& o) {
  uint8_t r[40];
  in.bytes(r, sizeof r);
  if (!in.ok) return false;
  const uint32_t egState = get<uint32_t>(r + 20), egLevel = get<uint32_t>(r + 24);
  if (r[0] > 31 || r[1] > 31 || r[2] > 31 || r[3] > 15 || r[4] > 15 || r[6] > 3 || r[10] > 15 ||
      egState > 4 || egLevel > 1023 || !isFlag(r[36]) || r[5] > 127 || r[7] > 15 || r[8] > 7 || !isFlag(r[9]))
    return false;
  for (int i = 11; i <= 15; ++i)
    if (!isFlag(r[i])) return false;
  o.ar = r[0], o.d1r = r[1], o.d2r = r[2], o.rr = r[3], o.sl = r[4], o.tl = r[5], o.ks = r[6], o.mul = r[7];
  o.dt = r[8], o.am = r[9], o.ssg = r[10];
  o.regKey = r[11], o.key = r[12], o.ssgInvert = r[13], o.ssgInvertLatch = r[14], o.phaseResetRequest = r[15];
  o.amShift = r[16];
  o.outPrev = get<int16_t>(r + 17);
  o.egState = static_cast<uint8_t>(egState);
  o.egLevel = static_cast<uint16_t>(egLevel);
  o.phase = get<uint32_t>(r + 28);
  o.baseIncrement = get<uint32_t>(r + 32);
  o.keyLatch = r[36];
  o.outCur = get<int16_t>(r + 37);
  // Derived from DT and MUL, as the register write computes it.
  o.incrementRegKey = static_cast<uint32_t>(o.dt) << 22 | static_cast<uint32_t>(o.mul) << 25;
  return true;
}

void writeChannel(std::ostream& os, const YM2612::Channel& c) {
  uint8_t r[20] = {};
  put<uint16_t>(r, c.fnum);
  r[2] = c.block, r[3] = c.keyCode, r[4] = c.algorithm, r[5] = c.feedback, r[6] = c.ams, r[7] = c.pms;
  r[8] = c.pan, r[9] = c.panLatch;
  put<int32_t>(r + 10, c.accumulator);
  put<int32_t>(r + 14, c.latchedOutput);
  os.write(reinterpret_cast<const char*>(r), sizeof r);
}

bool readChannel(Reader& in, YM2612::Channel& c) {
  uint8_t r[20];
  in.bytes(r, sizeof r);
  if (!in.ok) return false;
  const uint16_t fnum = get<uint16_t>(r);
  if (fnum > 0x7FF || r[2] > 7 || r[4] > 7 || r[5] > 7 || r[6] > 3 || r[7] > 7) return false;
  c.fnum = fnum, c.block = r[2], c.keyCode = r[3], c.algorithm = r[4], c.feedback = r[5], c.ams = r[6];
  c.pms = r[7], c.pan = r[8], c.panLatch = r[9];
  c.accumulator = get<int32_t>(r + 10);
  c.latchedOutput = get<int32_t>(r + 14);
  c.debugSum = 0;
  return true;
}

uint8_t timerFlags(const YM2612::Timer& t) {
  return static_cast<uint8_t>(t.overflow | t.reload << 1 | t.resetRequest << 2 | t.status << 3 | t.load << 4 |
                              t.enable << 5 | t.prevLoad << 6);
}
void setTimerFlags(YM2612::Timer& t, uint8_t f) {
  t.overflow = f & 1, t.reload = f >> 1 & 1, t.resetRequest = f >> 2 & 1, t.status = f >> 3 & 1;
  t.load = f >> 4 & 1, t.enable = f >> 5 & 1, t.prevLoad = f >> 6 & 1;
}

bool validOutput(int32_t v) {
  return v >= -8192 && v <= 8160 && v % 32 == 0;
}

}  // namespace

void write(std::ostream& os, const YM2612& ym) {
  for (int c = 0; c < 6; ++c) {
    for (int o = 0; o < 4; ++o) writeOperator(os, ym.ops[ym2612::slotOf(c, o)]);
    writeChannel(os, ym.channels[c]);
  }
  writeLE<uint8_t>(os, ym.test21);
  writeLE<int32_t>(os, ym.groupValue);
  writeLE<int16_t>(os, 0);
  writeLE<uint16_t>(os, ym.testShiftA);
  writeLE<uint16_t>(os, ym.testShiftB);
  writeLE<uint8_t>(os, ym.statusPolled);
  writeLE<uint8_t>(os, ym.stabilizationWindowActive);
  writeLE<uint8_t>(os, ym.eg.increment);
  writeLE<uint8_t>(os, ym.eg.foundBit);
  writeLE<uint8_t>(os, ym.eg.shiftLock);
  writeLE<uint8_t>(os, ym.eg.timerLowLock);
  for (bool b : {ym.eg.searching, ym.eg.incNonZero1, ym.eg.incNonZero2, ym.csmTrigger, ym.busyBit})
    writeLE<uint8_t>(os, b);
  writeLE<uint16_t>(os, ym.freqLatch);
  writeLE<uint16_t>(os, ym.addressRegister);
  writeLE<uint8_t>(os, ym.lfo.frequency);
  writeLE<uint8_t>(os, ym.lfo.enabled);
  writeLE<uint8_t>(os, ym.dacData);
  writeLE<uint8_t>(os, ym.dacEnabled);
  writeLE<uint16_t>(os, ym.timerA.value);
  writeLE<uint8_t>(os, static_cast<uint8_t>(ym.timerB.value));
  writeLE<uint8_t>(os, ym.reg27);
  writeLE<uint8_t>(os, timerFlags(ym.timerA));
  writeLE<uint8_t>(os, timerFlags(ym.timerB));
  writeLE<uint32_t>(os, static_cast<uint32_t>(ym.timerA.counter));
  writeLE<uint32_t>(os, static_cast<uint32_t>(ym.timerB.counter));
  writeLE<uint32_t>(os, static_cast<uint32_t>(ym.timerB.prescaler));
  writeLE<uint32_t>(os, static_cast<uint32_t>(ym.busyCounter));
  writeLE<uint8_t>(os, ym.deferred.armed);
  writeLE<uint8_t>(os, ym.heldStatus);
  writeLE<uint32_t>(os, static_cast<uint32_t>(ym.statusHoldCounter));
  writeLE<uint32_t>(os, static_cast<uint32_t>(ym.eg.timer));
  writeLE<uint8_t>(os, ym.eg.quotient);
  writeLE<uint8_t>(os, ym.ch3Special);
  writeLE<uint8_t>(os, ym.csmMode);
  for (uint16_t f : ym.ch3Fnum) writeLE<uint16_t>(os, f);
  for (uint8_t b : ym.ch3Block) writeLE<uint8_t>(os, b);
  for (uint8_t k : ym.ch3KeyCode) writeLE<uint8_t>(os, k);
  writeLE<uint8_t>(os, ym.latchA4);
  writeLE<uint8_t>(os, ym.latchAC);
  writeLE<uint32_t>(os, ym.lfo.step);
  writeLE<uint8_t>(os, static_cast<uint8_t>(ym.lfo.divider));
  writeLE<uint32_t>(os, static_cast<uint32_t>(ym.lfo.dividerMask));
  writeLE<uint8_t>(os, ym.lfo.amValue);
  writeLE<uint8_t>(os, ym.lfo.pmStep);
  writeLE<uint8_t>(os, ym.test2C);
  os.write(state_io::STATE_YM_SLOT_TIMING_MAGIC, 4);
  writeLE<uint8_t>(os, ym.slot);
  writeLE<uint8_t>(os, ym.pendingWrites);
  writeLE<uint8_t>(os, ym.accessPort);
  writeLE<uint8_t>(os, ym.accessByte);
  writeLE<uint8_t>(os, ym.previousPendingWrites);
  writeLE<uint8_t>(os, ym.dataEnable);
  writeLE<uint8_t>(os, ym.writeSlot);
  writeLE<uint16_t>(os, ym.deferred.address);
  writeLE<uint8_t>(os, ym.deferred.value);
  // The envelope share of each slot's attenuation, as two 24-byte tables.
  for (const YM2612::SlotRecord& r : ym.records) writeLE<uint8_t>(os, static_cast<uint8_t>(r.envPart));
  for (const YM2612::SlotRecord& r : ym.records) writeLE<uint8_t>(os, static_cast<uint8_t>(r.envPart >> 8));
  for (int i = 0; i < 4; ++i) writeLE<uint8_t>(os, ym.keyBits >> i & 1);
  writeLE<uint8_t>(os, ym.keyTarget);
  for (bool b : ym.csmKeyLatch) writeLE<uint8_t>(os, b);
  for (uint8_t t : ym.csmTl) writeLE<uint8_t>(os, t);
  for (int i = 0; i < 5; ++i) writeLE<uint8_t>(os, 0);
  const uint8_t zeros[24 + 96 + 24] = {};
  os.write(reinterpret_cast<const char*>(zeros), sizeof zeros);
  for (int c = 0; c < 6; ++c) writeLE<int32_t>(os, 0);
  writeLE<int32_t>(os, ym.dacValue);
  for (const YM2612::Channel& c : ym.channels) writeLE<uint8_t>(os, c.pan);
  for (int32_t v : {ym.currentOutput, ym.keyCountdown, 0, 0, 0, 0}) writeLE<int32_t>(os, v);
  writeLE<int32_t>(os, ym.leftSum);
  writeLE<int32_t>(os, ym.rightSum);
  writeLE<uint16_t>(os, 0);
  for (int c = 0; c < 6; ++c) {
    for (int o = 0; o < 4; ++o) {
      const YM2612::SlotRecord& r = ym.records[ym2612::slotOf(c, o)];
      uint8_t b[18] = {};
      put<uint16_t>(b, r.phaseTop);
      put<uint16_t>(b + 2, r.attPrev);
      put<uint16_t>(b + 4, r.attCur);
      put<uint32_t>(b + 6, r.increment);
      b[10] = r.routePrev, b[11] = r.routeCur, b[12] = r.fbPrev, b[13] = r.fbCur, b[14] = r.carrier;
      b[15] = r.rate, b[16] = r.sl, b[17] = r.ssg;
      os.write(reinterpret_cast<const char*>(b), sizeof b);
    }
  }
  for (int i = 0; i < 7; ++i) {
    writeLE<uint8_t>(os, 0);
    writeLE<int32_t>(os, 0);
  }
}

bool read(std::istream& is, YM2612& live) {
  // Whole-object copy: the chip caches values derived from its registers.
  auto ym = std::make_unique<YM2612>(live);
  Reader in{is};
  for (int c = 0; c < 6 && in.ok; ++c) {
    for (int o = 0; o < 4 && in.ok; ++o) in.require(readOperator(in, ym->ops[ym2612::slotOf(c, o)]));
    if (in.ok) in.require(readChannel(in, ym->channels[c]));
  }
  ym->test21 = in.value<uint8_t>();
  ym->groupValue = in.ranged<int32_t>(-8192, 8191);
  in.ranged<int16_t>(-256, 255);
  ym->testShiftA = in.ranged<uint16_t>(0, 1023);
  ym->testShiftB = in.ranged<uint16_t>(0, 1023);
  ym->statusPolled = in.flag();
  ym->stabilizationWindowActive = in.flag();
  const uint8_t inc = in.value<uint8_t>();
  in.require(inc == 0 || inc == 1 || inc == 2 || inc == 4 || inc == 8);
  ym->eg.increment = inc;
  ym->eg.foundBit = in.ranged<uint8_t>(0, 11);
  ym->eg.shiftLock = in.ranged<uint8_t>(0, 12);
  ym->eg.timerLowLock = in.ranged<uint8_t>(0, 3);
  ym->eg.searching = in.flag();
  ym->eg.incNonZero1 = in.flag();
  ym->eg.incNonZero2 = in.flag();
  ym->csmTrigger = in.flag();
  ym->busyBit = in.flag();
  ym->freqLatch = in.ranged<uint16_t>(0, 16383);
  ym->addressRegister = in.ranged<uint16_t>(0, 511);
  ym->lfo.frequency = in.ranged<uint8_t>(0, 7);
  ym->lfo.enabled = in.flag();
  ym->dacData = in.value<uint8_t>();
  ym->dacEnabled = in.flag();
  ym->timerA.value = in.value<uint16_t>();
  ym->timerB.value = in.value<uint8_t>();
  ym->reg27 = in.value<uint8_t>();
  const uint8_t flagsA = in.ranged<uint8_t>(0, 127), flagsB = in.ranged<uint8_t>(0, 127);
  setTimerFlags(ym->timerA, flagsA);
  setTimerFlags(ym->timerB, flagsB);
  ym->timerA.counter = static_cast<int>(in.value<uint32_t>());
  ym->timerB.counter = static_cast<int>(in.ranged<uint32_t>(0, 255));
  ym->timerB.prescaler = static_cast<int>(in.ranged<uint32_t>(0, 15));
  ym->busyCounter = static_cast<int>(in.ranged<uint32_t>(0, 0x7FFFFFFF));
  ym->deferred.armed = in.flag();
  ym->heldStatus = in.value<uint8_t>();
  ym->statusHoldCounter = static_cast<int>(in.ranged<uint32_t>(0, 0x7FFFFFFF));
  ym->eg.timer = static_cast<int>(in.ranged<uint32_t>(0, 4096));
  ym->eg.quotient = in.ranged<uint8_t>(0, 2);
  ym->ch3Special = in.flag();
  ym->csmMode = in.flag();
  for (uint16_t& f : ym->ch3Fnum) f = in.ranged<uint16_t>(0, 0x7FF);
  for (uint8_t& b : ym->ch3Block) b = in.ranged<uint8_t>(0, 7);
  for (uint8_t& k : ym->ch3KeyCode) k = in.value<uint8_t>();
  ym->latchA4 = in.value<uint8_t>();
  ym->latchAC = in.value<uint8_t>();
  ym->lfo.step = static_cast<uint8_t>(in.ranged<uint32_t>(0, 127));
  ym->lfo.divider = in.ranged<uint8_t>(0, 127);
  ym->lfo.dividerMask = static_cast<int>(in.value<uint32_t>());
  ym->lfo.amValue = in.ranged<uint8_t>(0, 126);
  ym->lfo.pmStep = in.ranged<uint8_t>(0, 31);
  ym->test2C = in.value<uint8_t>();
  if (!in.ok) return false;
  // Checks that tie fields together.
  if (ym->timerA.value > 1023 || ym->timerA.counter < 0 || ym->timerA.counter > 1023 ||
      ym->csmMode != ((ym->reg27 & 0xC0) == 0x80) ||
      ym->lfo.dividerMask != ym2612::lfo_divider_masks[ym->lfo.frequency])
    return false;
  char magic[4] = {};
  is.read(magic, 4);
  if (!is || std::memcmp(magic, state_io::STATE_YM_SLOT_TIMING_MAGIC, 4) != 0) return false;
  ym->slot = in.ranged<uint8_t>(0, 23);
  ym->pendingWrites = in.ranged<uint8_t>(0, 3);
  ym->accessPort = in.ranged<uint8_t>(0, 1);
  ym->accessByte = in.value<uint8_t>();
  ym->previousPendingWrites = in.ranged<uint8_t>(0, 3);
  ym->dataEnable = in.flag();
  ym->writeSlot = in.value<uint8_t>();
  ym->deferred.address = in.ranged<uint16_t>(0, 511);
  ym->deferred.value = in.value<uint8_t>();
  uint8_t envLow[24], envHigh[24];
  in.bytes(envLow, 24);
  in.bytes(envHigh, 24);
  for (int i = 0; i < 24; ++i) ym->records[i].envPart = static_cast<uint16_t>(envLow[i] | envHigh[i] << 8);
  uint8_t keys = 0;
  for (int i = 0; i < 4; ++i) keys = static_cast<uint8_t>(keys | in.flag() << i);
  ym->keyBits = keys;
  ym->keyTarget = in.value<uint8_t>();
  in.require(ym->keyTarget <= 5 || ym->keyTarget == 255);
  for (bool& b : ym->csmKeyLatch) b = in.flag();
  for (uint8_t& t : ym->csmTl) t = in.ranged<uint8_t>(0, 127);
  for (int i = 0; i < 5; ++i) in.flag();
  uint8_t zeros[24 + 96 + 24];
  in.bytes(zeros, sizeof zeros);
  for (int c = 0; c < 6; ++c) in.require(validOutput(in.value<int32_t>()));
  const int32_t dac = in.value<int32_t>();
  in.require(validOutput(dac));
  for (YM2612::Channel& c : ym->channels) c.pan = in.value<uint8_t>();
  ym->currentOutput = in.ranged<int32_t>(-32768, 32768);
  ym->keyCountdown = in.ranged<int32_t>(0, 32768);
  for (int i = 0; i < 4; ++i) in.ranged<int32_t>(-32768, 32768);
  ym->leftSum = in.ranged<int32_t>(-196608, 196608);
  ym->rightSum = in.ranged<int32_t>(-196608, 196608);
  in.require(in.value<uint16_t>() == 0);
  for (int c = 0; c < 6 && in.ok; ++c) {
    for (int o = 0; o < 4 && in.ok; ++o) {
      YM2612::SlotRecord& r = ym->records[ym2612::slotOf(c, o)];
      uint8_t b[18];
      in.bytes(b, sizeof b);
      if (!in.ok) break;
      const uint16_t phaseTop = get<uint16_t>(b), attPrev = get<uint16_t>(b + 2),
                     attCur = get<uint16_t>(b + 4);
      const int32_t increment = get<int32_t>(b + 6);
      in.require(phaseTop <= 1023 && attPrev < 8192 && attCur < 8192 && increment >= -0x100000 &&
                 increment <= 0x1FFFFF && b[10] <= 8 && b[11] <= 8 && b[12] <= 7 && b[13] <= 7 &&
                 b[14] <= 1 && b[15] <= 63 && b[16] <= 62 && b[17] <= 15);
      r.phaseTop = phaseTop, r.attPrev = attPrev, r.attCur = attCur,
      r.increment = static_cast<uint32_t>(increment);
      r.routePrev = b[10], r.routeCur = b[11], r.fbPrev = b[12], r.fbCur = b[13], r.carrier = b[14];
      r.rate = b[15], r.sl = b[16], r.ssg = b[17];
      // The sustain level is kept in units of level >> 4 (0-62).
      // The increment is recomputed when its inputs next differ from this key.
      r.incrementKey = ~0u;
    }
  }
  for (int i = 0; i < 7; ++i) {
    const bool valid = in.flag();
    const int32_t v = in.value<int32_t>();
    in.require(validOutput(v) && (valid || v == 0));
  }
  if (!in.ok) return false;
  ym->dacValue = ((ym->dacData * 2 | ((ym->test2C >> 3) & 1)) - 256) * 32;
  live = *ym;
  return true;
}

}  // namespace ym2612_state
