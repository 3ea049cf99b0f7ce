// The YM2612 slot engine: the stages every one of the 24 slots of a sample
// runs, each on the operator of a fixed earlier or later slot. Every slot is
// its own template instance so that all slot-relative indexing is constant.
#include <algorithm>

#include "machine/ym2612.h"
#include "machine/ym2612_dump.h"
#include "machine/ym2612_tables.h"

using namespace ym2612;

namespace {

// PM weight by PMS and the folded LFO position 0..7.
constexpr auto kPmWeight = [] {
  std::array<std::array<uint8_t, 8>, 8> t{};
  for (int pms = 1; pms < 8; ++pms) {
    const int e = std::min(pms, 6);
    for (int i = 0; i < 8; ++i) {
      int d = 0;
      switch (i) {
        case 2: d = (e * 171) >> 9; break;
        case 3: d = e >> 1; break;
        case 4:
        case 5: d = 1 << ((std::min(pms, 5) - 1) >> 1); break;
        case 6: d = e - (e >> 2); break;
        case 7: d = e; break;
        default: d = 0; break;
      }
      t[pms][i] = static_cast<uint8_t>(d);
    }
  }
  return t;
}();

inline int lfoPmOffset(int step, int pms, int fnum) {
  if (pms == 0) return 0;
  const int i = (step & 8) ? 15 - (step & 15) : (step & 15);
  const int d = kPmWeight[pms][i];
  int g = ((d & 1) ? fnum >> 6 : 0) + ((d & 2) ? fnum >> 5 : 0) + ((d & 4) ? fnum >> 4 : 0);
  if (pms > 5) g <<= pms - 5;
  g >>= 2;
  return (step & 16) ? -g : g;
}

constexpr int kSilentAttenuation = 3328 / 4;

// Key code by bits 13-7 of the frequency latch (block, F-number bits 10-7).
constexpr auto kKeyCodeOfLatch = [] {
  std::array<uint8_t, 128> t{};
  for (int i = 0; i < 128; ++i) t[i] = static_cast<uint8_t>((i >> 4) << 2 | fn_note[i & 15]);
  return t;
}();

// The level >> 4 at which the decay ends, by SL (15 reaches the bottom).
constexpr uint8_t kSustainTarget[16] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 62};

inline int clampAccumulator(int v) {
  return std::clamp(v, -8192, 8160);
}

inline int16_t clipSample(int v) {
  if (v > 49774) return 32767;
  if (v < -49775) return -32768;
  return static_cast<int16_t>(v * 79 / 120);
}

}  // namespace

uint32_t YM2612::phaseIncrement(const Operator& o, int fnum, int block, int keyCode, int lfoOffset) const {
  uint32_t x = static_cast<uint32_t>(((2 * fnum + lfoOffset) & 0xFFF) << block) >> 2;
  if (o.dt & 3) {
    const uint32_t d = dt_tab[o.dt & 3][keyCode];
    x = (o.dt & 4) ? x - d : x + d;
  }
  return o.mul ? ((x & 0x1FFFF) * o.mul) & 0xFFFFF : (x >> 1) & 0xFFFF;
}

inline __attribute__((always_inline)) void YM2612::envelopeStep(Operator& o, const SlotRecord& r, int csm,
                                                                int inc) {
  const bool key = o.key;
  const bool latch = o.keyLatch;
  const bool ssgOn = (r.ssg & 8) != 0;
  // Keyed off and fully attenuated without SSG-EG or CSM: the rules below
  // leave the level at 1023 and end in release, whatever the state was.
  if (!(key | latch | ssgOn) && o.egLevel == 1023 && csm == 0) {
    o.egState = EgRelease;
    return;
  }
  // No increment (two samples in three), no key edge, no SSG-EG or CSM and
  // not yet off: the level stays and only the state can move on.
  if (inc == 0 && key == latch && !ssgOn && csm == 0 && o.egLevel <= 1007) {
    const int lvl = o.egLevel;
    if (!key)
      o.egState = EgRelease;
    else if (o.egState == EgDecay && (lvl >> 4) == r.sl)
      o.egState = EgSustain;
    else if (o.egState == EgAttack && lvl == 0)
      o.egState = EgDecay;
    return;
  }
  bool start;
  if (key && !latch) {
    start = true;
    o.phaseResetRequest = true;
  } else {
    const bool end = ssgOn && (o.egLevel & 0x200);
    start = end && latch && !(r.ssg & 1);
    if (end && (r.ssg & 3) == 0) o.phaseResetRequest = true;
  }

  int lvl = o.egLevel;
  if (latch && !key && o.ssgInvert) lvl = (512 - lvl) & 0x3FF;
  const int base = lvl | csm;
  const int oldState = o.egState;
  int state = oldState;
  int level;
  if (start) {
    state = EgAttack;
    if (r.rate >= 62) {
      level = csm;  // instant attack
    } else {
      const int delta = (oldState == EgAttack && lvl != 0 && key) ? ((~lvl * inc) >> 4) : 0;
      level = base + delta;
    }
  } else {
    const bool off = ssgOn ? (lvl & 0x200) != 0 : lvl > 1007;
    int delta = 0;
    const int sustainLevel = r.sl;
    if (oldState == EgDecay && (lvl >> 4) == sustainLevel) {
      state = EgSustain;
    } else if (oldState == EgAttack) {
      if (lvl == 0)
        state = EgDecay;
      else if (key && r.rate < 62)
        delta = (~lvl * inc) >> 4;
    } else {
      delta = off ? 0 : inc << (ssgOn ? 2 : 0);
    }
    const int ssgMode = r.ssg & 7;
    const bool kill = oldState != EgAttack && off && !(ssgOn && (ssgMode == 3 || ssgMode == 5) && key);
    level = (kill ? 1023 : base) + delta;
    if (kill || !key) state = EgRelease;
  }
  o.egLevel = static_cast<uint16_t>(level & 0x3FF);
  o.egState = static_cast<uint8_t>(state);
  o.keyLatch = key;
}

inline __attribute__((always_inline)) void YM2612::envelopeTimerSlot1() {
  if (eg.quotient == 2) {
    eg.shiftLock = eg.searching ? 0 : static_cast<uint8_t>(eg.foundBit + 1);
    eg.timerLowLock = static_cast<uint8_t>(eg.timer & 3);
  }
  eg.quotient = static_cast<uint8_t>((eg.quotient + 1) % 3);
  eg.timer = (eg.timer & 0xFFF) + (((eg.timer >> 12) & 1) | (eg.quotient == 2 ? 1 : 0));
  eg.searching = true;
}

inline __attribute__((always_inline)) void YM2612::envelopeTimerSlot13() {
  eg.timer = (eg.timer >> 12) + (eg.timer & 0xFFF);
  eg.searching = true;
}

inline __attribute__((always_inline)) void YM2612::envelopeIncrement(const SlotRecord& r) {
  int inc = 0;
  if (eg.quotient == 2 && r.rate >= 2) {
    const int rate = r.rate;
    if (rate < 48) {
      const int n = (eg.shiftLock + rate / 4) & 15;
      if (n >= 12 && n != 15) inc = (kEnvelopePositions[rate & 3] >> (n - 12)) & 1;
    } else {
      int bonus = 0;
      switch (rate & 3) {
        case 1: bonus = eg.timerLowLock == 0; break;
        case 2: bonus = (eg.timerLowLock & 1) == 0; break;
        case 3: bonus = eg.timerLowLock != 3; break;
        default: break;
      }
      inc = 1 << std::min(rate / 4 + bonus - 12, 3);
    }
  }
  eg.incNonZero2 = eg.incNonZero1;
  eg.incNonZero1 = inc != 0;
  eg.increment = static_cast<uint8_t>(inc);
}

template <int W, int kMode>
inline __attribute__((always_inline)) void YM2612::stepSlot(uint32_t quietOps, uint8_t quietChannels,
                                                            int left) {
  // One of the call's last two slots; the last one.
  const bool endOfCall = left <= 2;
  const bool lastOfCall = left == 1;
  constexpr bool kGeneric = kMode == GenericSlots;
  // Silent slots skip every store whose value chipIsSilent has shown to be
  // the one already there.
  constexpr bool kSilent = kMode == SilentSlots || kMode == PipelinedSilentSlots;
  constexpr bool kPipelined = kGeneric || kMode == PipelinedSilentSlots;
  // Quiet slots do the same for the operators proven silent on their own
  // (operatorIsSilent) in each stage that works on one, and for the channels
  // proven silent as a whole (channelIsSilent) in the accumulation.
  auto silentOperator = [quietOps](int w) {
    return kSilent || (kMode == QuietSlots && ((quietOps >> w) & 1));
  };
  const bool accChannelSilent = kSilent || (kMode == QuietSlots && ((quietChannels >> (W % 6)) & 1));
  // Without pending writes the test registers cannot change during a call, so
  // while they are clear the specialised instance drops their checks and the
  // write pipeline altogether.
  const uint8_t test21 = kGeneric ? this->test21 : 0;
  const uint8_t test2C = kGeneric ? this->test2C : 0;
  constexpr int kChannel = W % 6;
  constexpr int kOperator = kSlotOperator[W];
  constexpr int kEnvSlot = (W + 22) % 24;                  // envelope step (w-2)
  constexpr int kIncSlot = (W + 23) % 24;                  // envelope increment, attenuation clamp (w-1)
  constexpr int kOutSlot = kSlotPipelineMap[W].slot[1];    // phase accumulate, operator output (w-5)
  constexpr int kAccSlot = kSlotPipelineMap[W].slot[2];    // accumulation (w-6)
  constexpr int kRouteSlot = kSlotPipelineMap[W].slot[3];  // route latch (w+6)
  constexpr int kFreqSlot = (W + 1) % 24;                  // frequency latch (w+1)
  const bool ownSilent = silentOperator(W);
  const bool envSilent = silentOperator(kEnvSlot);
  const bool outSilent = silentOperator(kOutSlot);
  const bool accSilent = silentOperator(kAccSlot);
  const bool routeSilent = silentOperator(kRouteSlot);

  // 1. Test-read shift registers; envelope timer and its bit scan.
  testShiftA >>= 1;
  testShiftB >>= 1;
  if constexpr (W == 2) {
    testShiftA = static_cast<uint16_t>(ops[slotOf(3, 3)].phase & 0x3FF);
    testShiftB = static_cast<uint16_t>(records[0].attCur & 0x3FF);
  }
  if constexpr (W == 1) {
    envelopeTimerSlot1();
  } else if constexpr (W == 13) {
    envelopeTimerSlot13();
  }
  {
    constexpr int kBit = (W + 11) % 12;
    if (test21 & 0x20) eg.timer &= ~(1 << kBit);
    if (eg.searching && ((eg.timer >> kBit) & 1)) {
      eg.searching = false;
      eg.foundBit = kBit;
    }
  }

  // 2. Timers A and B; the CSM trigger at slot 2. Away from slots 1 and 2 a
  // timer that is neither reloading nor overflowing nor being reset keeps its
  // state, so the common case is one test.
  // Without writes inside the call only slots 1 and 2 start timer work, so
  // the specialised instance tracks it in one flag.
  const bool timersIdle = kGeneric
                              ? W != 1 && W != 2 &&
                                    !((test21 & 4) | timerA.reload | timerA.overflow | timerA.resetRequest |
                                      timerB.reload | timerB.overflow | timerB.resetRequest)
                              : W != 1 && W != 2 && !timersBusy;
  if (!timersIdle &&
      (W == 1 || W == 2 || (test21 & 4) || timerA.reload || timerA.overflow || timerA.resetRequest)) {
    bool edge = false;
    if constexpr (W == 2) {
      edge = timerA.load && !timerA.prevLoad;
      timerA.prevLoad = timerA.load;
      csmTrigger = csmMode && (timerA.overflow || edge);
      if (csmTrigger) keyCountdown = std::max(keyCountdown, 47);
    }
    timerA.count(edge, (W == 1 && timerA.load) || (test21 & 4), 0x3FF);
  }
  if (!timersIdle &&
      (W == 1 || W == 2 || (test21 & 4) || timerB.reload || timerB.overflow || timerB.resetRequest)) {
    bool edge = false;
    bool tick = false;
    if constexpr (W == 1) {
      tick = timerB.load && timerB.prescaler == 15;
      timerB.prescaler = (timerB.prescaler + 1) & 15;
    }
    if constexpr (W == 2) {
      edge = timerB.load && !timerB.prevLoad;
      timerB.prevLoad = timerB.load;
    }
    timerB.count(edge, tick || (test21 & 4), 0xFF);
  }
  if (!kGeneric && !timersIdle) timersBusy = timerWorkPending();

  // 3. Key sampling while the countdown runs (never in silence: only a
  // register write or CSM starts it); LFO values at slot 0.
  if (!kSilent && keyCountdown > 0) {
    --keyCountdown;
    Operator& o = ops[W];
    if constexpr (kChannel == 2) {
      o.key = o.regKey || csmTrigger;
      csmKeyLatch[kOperator] = csmTrigger;
    } else {
      o.key = o.regKey;
    }
    if constexpr (W < 6) {
      if (keyTarget == kChannel) {
        for (int op = 0; op < 4; ++op) ops[slotOf(kChannel, op)].regKey = (keyBits >> op) & 1;
      }
    }
  }
  if constexpr (W == 0) {
    lfo.pmStep = static_cast<uint8_t>(lfo.step >> 2);
    lfo.amValue = static_cast<uint8_t>(2 * ((lfo.step & 64) ? (lfo.step & 63) : 63 - lfo.step));
  }

  // 4a. Envelope step of the operator two slots back, with the increment
  // computed in the previous slot.
  if (!envSilent) {
    constexpr int kEnvOp = kSlotOperator[kEnvSlot];
    int csm = 0;
    if constexpr (kEnvSlot % 6 == 2) {
      if (csmKeyLatch[kEnvOp]) csm = 8 * csmTl[kEnvOp];
    }
    envelopeStep(ops[kEnvSlot], records[kEnvSlot], csm, eg.increment);
  }

  // 4b. Output mixing of group w / 4.
  {
    constexpr int kGroup = W / 4;
    constexpr int kMixChannel = kPanLatchChannel[kGroup];
    constexpr bool kLastOfGroup = (W % 4) == 3;
    Channel& mc = channels[kMixChannel];
    const bool dacTest = (test2C & 0x20) != 0;
    if constexpr (W % 4 == 0) {
      mc.panLatch = mc.pan;
      if (!dacTest) groupValue = mc.latchedOutput;
    }
    int v = groupValue;
    if constexpr (kGroup == 1) {
      if (dacEnabled) v = dacValue;
    }
    int contribution;
    bool full;
    if (dacTest) {
      v = dacValue;
      contribution = v + (v >= 0 ? 32 : 0);
      full = true;
    } else {
      full = kLastOfGroup;
      contribution = kLastOfGroup ? v + (v >= 0 ? 32 : 0) : (v < 0 ? -32 : 32);
    }
    const int sign = v < 0 ? -32 : 32;
    leftSum += (full && (mc.panLatch & 0x80)) ? contribution : sign;
    rightSum += (full && (mc.panLatch & 0x40)) ? contribution : sign;
    // The per-channel sums only feed the channel dump, which runs every slot
    // through the full stages.
    if (kGeneric && dumpChannels) mc.debugSum += contribution;
  }

  // 4c. Envelope increment for the operator of the previous slot; its
  // attenuation is clamped to 10 bits. The envelope step of a silent
  // operator is skipped, so its increment only matters as state: that which
  // the last two slots of a call leave behind.
  SlotRecord& r = records[kIncSlot];
  if (!silentOperator(kIncSlot) || endOfCall) envelopeIncrement(r);
  // In silence every attenuation is 1023 but that of the slot that ran
  // last, which runSlots clamps before the call's first slot.
  if constexpr (!kSilent) {
    int att = r.attCur;
    if (test21 & 0x20) att -= r.envPart;
    if constexpr (kIncSlot % 6 == 2) {
      if (csmMode) att -= 8 * csmTl[kSlotOperator[kIncSlot]];
    }
    r.attCur = static_cast<uint16_t>(std::clamp(att, 0, 1023));
  }

  // 4d. Phase increment and envelope input of this slot's own operator.
  {
    Operator& o = ops[W];
    SlotRecord& r = records[W];
    const Channel& c = channels[kChannel];
    // Block and F-number bits 10-7: what the key code is made of.
    const int latchNote = (freqLatch >> 7) & 127;
    // The increment only changes with its inputs, which rarely change.
    const uint32_t incKey = incrementKeyOf(freqLatch, c, o);
    if (incKey != r.incrementKey) {
      const int fnum = freqLatch & 0x7FF;
      const int block = (freqLatch >> 11) & 7;
      r.incrementKey = incKey;
      r.increment =
          phaseIncrement(o, fnum, block, kKeyCodeOfLatch[latchNote], lfoPmOffset(lfo.pmStep, c.pms, fnum));
    }

    if (ownSilent) {
      // Keyed off and at 1023 without SSG-EG: rate, sustain, SSG bits and
      // envelope share stay as they are; AM still moves the attenuation.
      if constexpr (kChannel == 2) csmTl[kOperator] = o.tl;
      // At least 1023, which the next slot's clamp makes it before anything
      // reads it: only the call's last slot leaves the whole value behind
      // (the others find 1023 there already).
      if (lastOfCall)
        r.attCur = static_cast<uint16_t>(std::min(1023 + 8 * o.tl + (lfo.amValue >> o.amShift), 8191));
    } else {
      const bool ssgOn = (o.ssg & 8) != 0;
      const bool latch = o.keyLatch;
      if (ssgOn && latch) {
        if (o.egLevel & 0x200) {
          if ((o.ssg & 3) == 3)
            o.ssgInvertLatch = true;
          else if ((o.ssg & 3) == 2)
            o.ssgInvertLatch = !o.ssgInvertLatch;
        }
        o.ssgInvert = (((o.ssg >> 2) & 1) != 0) != o.ssgInvertLatch;
      } else {
        o.ssgInvertLatch = false;
        o.ssgInvert = false;
      }
      if constexpr (kChannel == 2) csmTl[kOperator] = o.tl;

      int state = o.egState;
      if ((latch && ssgOn && !(o.ssg & 1) && (o.egLevel & 0x200)) || (o.key && !latch)) state = EgAttack;
      // The rates only change with the rate registers (which drop the cache)
      // and the key code, which the block and F-number bits 10-7 decide.
      if (latchNote != r.rateLatchNote) {
        const int keyScale = kKeyCodeOfLatch[latchNote] >> (3 - o.ks);
        auto rateOf = [keyScale](int reg) { return reg ? std::min(63, 2 * reg + keyScale) : 0; };
        const int release = std::min(63, 4 * o.rr + 2 + keyScale);
        r.rateByState = {static_cast<uint8_t>(release), static_cast<uint8_t>(rateOf(o.ar)),
                         static_cast<uint8_t>(rateOf(o.d1r)), static_cast<uint8_t>(rateOf(o.d2r)),
                         static_cast<uint8_t>(release)};
        r.slTarget = kSustainTarget[o.sl & 15];
        r.rateLatchNote = static_cast<uint8_t>(latchNote);
      }
      r.rate = r.rateByState[state];
      r.sl = r.slTarget;
      r.ssg = o.ssg;

      int env = o.egLevel;
      if (ssgOn && o.ssgInvert) env = (512 - env) & 0x3FF;
      int att = env + 8 * o.tl;
      att += lfo.amValue >> o.amShift;
      r.envPart = static_cast<uint16_t>(env);
      r.attCur = static_cast<uint16_t>(std::min(att, 8191));
    }
  }

  // 4e. Phase accumulate of the operator five slots back.
  Operator& po = ops[kOutSlot];
  SlotRecord& pr = records[kOutSlot];
  if (!outSilent) {
    pr.attPrev = pr.attCur;
    pr.routePrev = pr.routeCur;
    pr.fbPrev = pr.fbCur;
  }
  const uint32_t oldPhase = po.phase;
  pr.phaseTop = static_cast<uint16_t>(oldPhase >> 10);
  if (!outSilent && po.phaseResetRequest) {
    po.phase = 0;
    po.phaseResetRequest = false;
  } else {
    po.phase = (((test21 & 8) ? 0 : oldPhase) + pr.increment) & 0xFFFFF;
  }

  // 4f. Accumulation: the output computed in the previous slot enters its
  // channel (in silence every output and accumulator is 0 and stays so; a
  // silent operator adds 0 to an accumulator already within its limits).
  if (!accChannelSilent) {
    constexpr int kAccChannel = kAccSlot % 6;
    constexpr int kAccOp = kSlotOperator[kAccSlot];
    Channel& c = channels[kAccChannel];
    Operator& ao = ops[kAccSlot];
    const int value = currentOutput;
    const bool dacTest = (test2C & 0x20) != 0;
    if constexpr (kAccOp == 0) {
      if (!dacTest) {
        c.latchedOutput = c.accumulator;
        c.accumulator = 0;
      }
    }
    if (!accSilent) {
      ao.outPrev = ao.outCur;
      ao.outCur = static_cast<int16_t>(value);
      const bool carrier = kCarrier[c.algorithm][kAccOp] != 0;
      records[kAccSlot].carrier = carrier;
      const int add = carrier ? (value & ~0x1F) : 0;
      if (dacTest) {
        c.latchedOutput = c.accumulator;
        c.accumulator = clampAccumulator(c.accumulator + add + 32);
      } else {
        c.accumulator = clampAccumulator(c.accumulator + add);
      }
    }
  }

  // 4g. Operator output of the operator five slots back. From an attenuation
  // of kSilentAttenuation on, every exponent table entry it can reach is 0.
  if (outSilent) {
    // A silent chip's output is 0 already.
    if constexpr (!kSilent) currentOutput = 0;
  } else if (pr.attCur >= kSilentAttenuation && !(test21 & 0x10)) {
    currentOutput = 0;
  } else {
    constexpr int kOutChannel = kOutSlot % 6;
    constexpr int kOutOp = kSlotOperator[kOutSlot];
    const Operator& s1 = ops[slotOf(kOutChannel, 0)];
    const Operator& s2 = ops[slotOf(kOutChannel, 1)];
    const Operator& s3 = ops[slotOf(kOutChannel, 2)];
    const int s2Out = kOutOp == 3 ? s2.outPrev : s2.outCur;
    int m = 0;
    switch (pr.routeCur) {
      case 1: m = pr.fbCur ? (s1.outCur + s1.outPrev) >> (10 - pr.fbCur) : 0; break;
      case 2: m = s2Out >> 1; break;
      case 3: m = s1.outPrev >> 1; break;
      case 4: m = (s2Out + s1.outPrev) >> 1; break;
      case 5: m = s1.outCur >> 1; break;
      case 6: m = s3.outCur >> 1; break;
      case 7: m = (s1.outCur + s3.outCur) >> 1; break;
      case 8: m = (s2Out + s3.outCur) >> 1; break;
      default: break;
    }
    const int phase = pr.phaseTop + m;
    const int n = logSinTable[phase & 0x1FF] + 4 * pr.attCur;
    int v = n >= 8192 ? 0 : powTable[n];
    if (phase & 0x200) v = -v;
    if (test21 & 0x10) v += v >= 0 ? -8192 : 8192;
    currentOutput = v;
  }

  // 4h. Route latch six slots ahead; frequency latch for the next slot.
  if (!routeSilent) {
    constexpr int kRouteOp = kSlotOperator[kRouteSlot];
    const Channel& c = channels[kRouteSlot % 6];
    records[kRouteSlot].routeCur = kModulationRoute[c.algorithm][kRouteOp];
    records[kRouteSlot].fbCur = kRouteOp == 0 ? c.feedback : 0;
  }
  freqLatch = freqLatchOf(kFreqSlot % 6, kSlotOperator[kFreqSlot]);

  // 5. LFO divider. Without writes and test bits the divider only counts at
  // slot 23, so it can only be full at slot 0 or at the first slot of a call,
  // which clockSlots settles (settleLfoDivider) before the call's slots.
  if (kPipelined || W == 0 || W == 23) settleLfoDivider<W>(test21);

  // 6. Write pipeline: CPU writes can only be pending at the start of a call,
  // so once it is idle it stays idle for the rest of the call.
  if (kPipelined && (pendingWrites | previousPendingWrites | static_cast<uint8_t>(deferred.armed)))
    processWritePipeline(W);
}

template <int W>
inline void YM2612::settleLfoDivider(uint8_t test21) {
  if ((lfo.divider & lfo.dividerMask) != lfo.dividerMask) {
    if (W == 23 || (test21 & 2)) ++lfo.divider;
  } else {
    lfo.divider = 0;
    lfo.step = static_cast<uint8_t>((lfo.step + 1) & 127);
  }
  if (!lfo.enabled) lfo.step = 0;
}

bool YM2612::chipIsSilent() const {
  // Every channel silent on its own (their bits are set first), and nothing
  // can key an operator on without a register write: no key sampling pending
  // and no CSM.
  return silence.channels == 0x3F && keyCountdown == 0 && !csmMode && currentOutput == 0;
}

bool YM2612::incrementsSteady() const {
  // Without writes, a slot's phase increment inputs are its channel's
  // frequency (or channel 3's special one), DT and MUL, and with PMS on the
  // LFO's PM step, which only stands still while the LFO is off and at 0.
  // Every record must already hold the increment of those inputs.
  const bool pmSteady = !lfo.enabled && lfo.step == 0 && lfo.pmStep == 0;
  for (int w = 0; w < 24; ++w) {
    const int channel = w % 6;
    const Channel& c = channels[channel];
    if (c.pms && !pmSteady) return false;
    if (records[w].incrementKey != incrementKeyOf(freqLatchOf(channel, kSlotOperator[w]), c, ops[w]))
      return false;
  }
  return true;
}

bool YM2612::operatorIsSilent(int w) const {
  // Keyed off at 1023 in release without SSG-EG, so its envelope step
  // changes nothing and its attenuation keeps its output at 0. Its register
  // key bit is clear and no 0x28 write being sampled (nor one CSM could
  // sample again) targets its channel, so key sampling keeps it off; CSM
  // cannot key channel 3. Its outputs are 0 already, which is all a sounding
  // operator's modulation reads of it, and so is the output the next slot's
  // accumulation takes when that is this operator's. The accumulator it adds
  // 0 to is within its limits.
  const int channel = w % 6;
  const int op = kSlotOperator[w];
  const Channel& c = channels[channel];
  const Operator& o = ops[w];
  if (o.egLevel != 1023 || o.egState != EgRelease || o.key || o.keyLatch || o.regKey || (o.ssg & 8) ||
      o.ssgInvert || o.ssgInvertLatch || o.phaseResetRequest || o.outCur != 0 || o.outPrev != 0)
    return false;
  if ((keyCountdown != 0 || csmMode) && keyTarget == channel) return false;
  if (channel == 2 && (csmMode || csmKeyLatch[0] || csmKeyLatch[1] || csmKeyLatch[2] || csmKeyLatch[3]))
    return false;
  if (w == (slot + 18) % 24 && currentOutput != 0) return false;
  if (c.accumulator != clampAccumulator(c.accumulator)) return false;
  // The record must hold what the full stages would store again. That of
  // the slot that ran last still holds its unclamped attenuation, which the
  // next slot limits to 1023.
  const SlotRecord& r = records[w];
  const int keyScale = kKeyCodeOfLatch[(freqLatchOf(channel, op) >> 7) & 127] >> (3 - o.ks);
  const int route = kModulationRoute[c.algorithm][op];
  const int feedback = op == 0 ? c.feedback : 0;
  return r.rate == std::min(63, 4 * o.rr + 2 + keyScale) && r.sl == kSustainTarget[o.sl & 15] &&
         r.ssg == o.ssg && r.envPart == 1023 && r.attPrev == 1023 &&
         (w == (slot + 23) % 24 ? r.attCur >= 1023 : r.attCur == 1023) && r.routeCur == route &&
         r.routePrev == route && r.fbCur == feedback && r.fbPrev == feedback &&
         r.carrier == kCarrier[c.algorithm][op];
}

bool YM2612::channelIsSilent(int channel) const {
  // Every operator silent (their bits are set first), the accumulator and
  // latched output 0 already, and so the output the next slot's
  // accumulation takes when that belongs to this channel.
  const Channel& c = channels[channel];
  const uint32_t opsOfChannel = 0x041041u << channel;
  return (silence.ops & opsOfChannel) == opsOfChannel && c.accumulator == 0 && c.latchedOutput == 0 &&
         !(slot % 6 == channel && currentOutput != 0);
}

void YM2612::finishSample(YMSample& out) {
  out = YMSample::make(clipSample(leftSum), clipSample(rightSum));
  if (dumpChannels) {
    std::array<int, 6> sums{};
    for (int c = 0; c < 6; ++c) sums[c] = channels[c].debugSum;
    if (ChannelDump* dump = processChannelDump()) dump->append(sums);
    for (Channel& c : channels) c.debugSum = 0;
  }
  leftSum = 0;
  rightSum = 0;
}

template <int kMode>
bool YM2612::runSlots(int n, YMSample& out) {
  bool completed = false;
  int left = n;
  // Held in locals: the stores of the slots could otherwise alias them.
  const uint32_t quietOps = silence.ops;
  const uint8_t quietChannels = silence.channels;
  if constexpr (kMode == SilentSlots || kMode == PipelinedSilentSlots) {
    // The clamp the call's first slot would apply to the slot before it.
    SlotRecord& last = records[slot == 0 ? 23 : slot - 1];
    last.attCur = std::min(last.attCur, uint16_t{1023});
  }
  // Enter at the current slot and fall through consecutive slots.
#define YM_SLOT(w)                                     \
  case w:                                              \
    stepSlot<w, kMode>(quietOps, quietChannels, left); \
    if constexpr (w == 23) {                           \
      finishSample(out);                               \
      completed = true;                                \
    }                                                  \
    if (--left == 0) {                                 \
      slot = static_cast<uint8_t>((w + 1) % 24);       \
      break;                                           \
    }                                                  \
    if constexpr (w == 23) goto wrap;                  \
    [[fallthrough]];
  for (;;) {
    switch (slot) {
      // clang-format off
      YM_SLOT(0) YM_SLOT(1) YM_SLOT(2) YM_SLOT(3) YM_SLOT(4) YM_SLOT(5)
      YM_SLOT(6) YM_SLOT(7) YM_SLOT(8) YM_SLOT(9) YM_SLOT(10) YM_SLOT(11)
      YM_SLOT(12) YM_SLOT(13) YM_SLOT(14) YM_SLOT(15) YM_SLOT(16) YM_SLOT(17)
      YM_SLOT(18) YM_SLOT(19) YM_SLOT(20) YM_SLOT(21) YM_SLOT(22) YM_SLOT(23)
      default: break;
      // clang-format on
    }
    break;
  wrap:
    slot = 0;
  }
#undef YM_SLOT
  return completed;
}

// The timer stage of slot w with the test bits clear, as stepSlot runs it.
inline void YM2612::timerSlot(int w) {
  if (w == 1 || w == 2 || timerA.reload || timerA.overflow || timerA.resetRequest) {
    bool edge = false;
    if (w == 2) {
      edge = timerA.load && !timerA.prevLoad;
      timerA.prevLoad = timerA.load;
      csmTrigger = csmMode && (timerA.overflow || edge);
      if (csmTrigger) keyCountdown = std::max(keyCountdown, 47);
    }
    timerA.count(edge, w == 1 && timerA.load, 0x3FF);
  }
  if (w == 1 || w == 2 || timerB.reload || timerB.overflow || timerB.resetRequest) {
    bool edge = false;
    bool tick = false;
    if (w == 1) {
      tick = timerB.load && timerB.prescaler == 15;
      timerB.prescaler = (timerB.prescaler + 1) & 15;
    }
    if (w == 2) {
      edge = timerB.load && !timerB.prevLoad;
      timerB.prevLoad = timerB.load;
    }
    timerB.count(edge, tick, 0xFF);
  }
}

template <int W>
inline __attribute__((always_inline)) void YM2612::steadySlot(int left) {
  // The stages of slot W that move anything in a steady silent chip, in
  // their order (see stepSlot).
  // 1. Envelope timer and its bit scan.
  if constexpr (W == 1) {
    envelopeTimerSlot1();
  } else if constexpr (W == 13) {
    envelopeTimerSlot13();
  }
  if (eg.searching && ((eg.timer >> ((W + 11) % 12)) & 1)) {
    eg.searching = false;
    eg.foundBit = (W + 11) % 12;
  }
  // 2. Timers.
  if (W == 1 || W == 2 || timersBusy) {
    timerSlot(W);
    timersBusy = timerWorkPending();
  }
  // 3. LFO values.
  if constexpr (W == 0) {
    lfo.pmStep = static_cast<uint8_t>(lfo.step >> 2);
    lfo.amValue = static_cast<uint8_t>(2 * ((lfo.step & 64) ? (lfo.step & 63) : 63 - lfo.step));
  }
  // 4b. Pan latch (the sums are added by runSteadySlots).
  if constexpr (W % 4 == 0) {
    Channel& c = channels[kPanLatchChannel[W / 4]];
    c.panLatch = c.pan;
  }
  // 4c. Envelope increment at the call's last two slots.
  if (left <= 2) envelopeIncrement(records[(W + 23) % 24]);
  // 4d. Channel 3's TL for CSM; the call's last slot leaves its whole
  // attenuation (the next slot's clamp makes it 1023).
  if constexpr (W % 6 == 2) csmTl[kSlotOperator[W]] = ops[W].tl;
  if (left == 1) {
    const Operator& o = ops[W];
    records[W].attCur = static_cast<uint16_t>(std::min(1023 + 8 * o.tl + (lfo.amValue >> o.amShift), 8191));
    freqLatch = freqLatchOf((W + 1) % 6, kSlotOperator[(W + 1) % 24]);
  }
  // 4e. Phase accumulate of the operator five slots back.
  {
    constexpr int kOutSlot = (W + 19) % 24;
    const uint32_t phase = ops[kOutSlot].phase;
    records[kOutSlot].phaseTop = static_cast<uint16_t>(phase >> 10);
    ops[kOutSlot].phase = (phase + records[kOutSlot].increment) & 0xFFFFF;
  }
  // 5. LFO divider.
  if constexpr (W == 0 || W == 23) settleLfoDivider<W>(0);
}

bool YM2612::runSteadySlots(int n, YMSample& out) {
  // The silent slots (n of 1..24, from `slot` on) of a chip whose
  // increments stand, with the DAC off and the group value 0: only the
  // stages that move anything run (phases, envelope and chip timers, LFO,
  // latches), and the mixing sums and the test-read registers move once
  // for the whole call.
  const int first = slot;
  // The clamp the call's first slot would apply to the slot before it.
  SlotRecord& before = records[first == 0 ? 23 : first - 1];
  before.attCur = std::min(before.attCur, uint16_t{1023});
  // Slot 2 loads the test-read registers (before its own phase accumulate
  // moves operator 21) and every slot shifts them: what is left is the last
  // load (or the values before the call) shifted by the slots after it.
  const int load = first <= 2 ? 2 - first : 26 - first;
  if (load < n) {
    testShiftA = static_cast<uint16_t>((ops[slotOf(3, 3)].phase & 0x3FF) >> (n - 1 - load));
    testShiftB = static_cast<uint16_t>((records[0].attCur & 0x3FF) >> (n - 1 - load));
  } else {
    testShiftA = static_cast<uint16_t>(testShiftA >> n);
    testShiftB = static_cast<uint16_t>(testShiftB >> n);
  }
  // Mixing: with every group value 0 and the DAC off each slot adds 32 to
  // both sums, whatever the pan.
  bool completed = false;
  const int toEnd = 24 - first;
  if (n >= toEnd) {
    leftSum += 32 * toEnd;
    rightSum += 32 * toEnd;
    finishSample(out);
    completed = true;
    leftSum = rightSum = 32 * (n - toEnd);
  } else {
    leftSum += 32 * n;
    rightSum += 32 * n;
  }
  // Enter at the current slot and fall through consecutive slots.
  int left = n;
#define YM_STEADY_SLOT(w)                        \
  case w:                                        \
    steadySlot<w>(left);                         \
    if (--left == 0) {                           \
      slot = static_cast<uint8_t>((w + 1) % 24); \
      break;                                     \
    }                                            \
    if constexpr (w == 23) goto wrap;            \
    [[fallthrough]];
  for (;;) {
    switch (slot) {
      // clang-format off
      YM_STEADY_SLOT(0) YM_STEADY_SLOT(1) YM_STEADY_SLOT(2) YM_STEADY_SLOT(3) YM_STEADY_SLOT(4)
      YM_STEADY_SLOT(5) YM_STEADY_SLOT(6) YM_STEADY_SLOT(7) YM_STEADY_SLOT(8) YM_STEADY_SLOT(9)
      YM_STEADY_SLOT(10) YM_STEADY_SLOT(11) YM_STEADY_SLOT(12) YM_STEADY_SLOT(13) YM_STEADY_SLOT(14)
      YM_STEADY_SLOT(15) YM_STEADY_SLOT(16) YM_STEADY_SLOT(17) YM_STEADY_SLOT(18) YM_STEADY_SLOT(19)
      YM_STEADY_SLOT(20) YM_STEADY_SLOT(21) YM_STEADY_SLOT(22) YM_STEADY_SLOT(23)
      default: break;
      // clang-format on
    }
    break;
  wrap:
    slot = 0;
  }
#undef YM_STEADY_SLOT
  return completed;
}

bool YM2612::clockSlots(int slots, YMSample& out) {
  if (slots < 1) return false;
  const int n = std::min(slots, kSlotsPerSample);
  // A steady silent chip with nothing in the write pipeline: the checks
  // below would all lead to runSteadySlots. The test registers and the DAC
  // switch drop the silence proof when written; the group value is checked
  // as it can be set from outside.
  if (silence.valid && silence.incrementsSteady && !pendingWrites && !previousPendingWrites &&
      !deferred.armed && !exactSlots && !dumpChannels && !dacEnabled && !test21 && !(test2C & 0x20) &&
      groupValue == 0) {
    timersBusy = timerWorkPending();
    if (slot != 0) settleLfoDivider<-1>(0);
    const bool completed = runSteadySlots(n, out);
    const int cycles = kM68kCyclesPerSlot * n;
    busyBit = busyCounter > cycles - 6;
    busyCounter = std::max(0, busyCounter - cycles);
    releaseHeldStatus(cycles);
    return completed;
  }
  const bool newData = (pendingWrites & 2) && !(previousPendingWrites & 2);
  if (newData) {
    busyBit = busyCounter > 0;
    busyCounter = std::max(0, busyCounter - kM68kCyclesPerSlot);
  }

  auto pipelineIdle = [this] {
    return !(pendingWrites | previousPendingWrites | static_cast<uint8_t>(deferred.armed));
  };
  auto testBitsClear = [this] { return test21 == 0 && !(test2C & 0x20); };
  const bool fastAllowed = !exactSlots && !dumpChannels;
  bool completed = false;
  int left = n;
  // A write goes through the pipeline within a sample (a deferred write
  // lands when the slot sequence reaches its channel): only the slots until
  // then take every check, one at a time, and the rest of the call the
  // faster paths, as if it were a call of its own.
  if (fastAllowed && !pipelineIdle()) {
    while (left > 0 && !pipelineIdle() && testBitsClear()) {
      // A write to a silent chip (drivers keep resetting the timer flags)
      // leaves it silent unless it touched a channel, keyed or set CSM: the
      // channels' proofs stand and the rest is checked again at every slot.
      if (!silence.valid && silence.channels == 0x3F) silence.valid = chipIsSilent();
      if (silence.valid) {
        timersBusy = timerWorkPending();
        completed |= runSlots<PipelinedSilentSlots>(1, out);
      } else {
        completed |= runSlots<GenericSlots>(1, out);
      }
      --left;
    }
  }
  timersBusy = timerWorkPending();
  if (left == 0) {
    // Every slot ran through the pipeline above.
  } else if (pipelineIdle() && testBitsClear() && fastAllowed) {
    // The first slot's LFO divider stage (slot 0 runs its own: its LFO
    // values read the step before the divider moves it).
    if (slot != 0) settleLfoDivider<-1>(0);
    if (!silence.valid) {
      // Operators fall silent by decaying as well as by writes, so one
      // channel a call, in turn, has its operators at 1023 not yet proven
      // checked again.
      const int c = silence.nextChannel;
      silence.nextChannel = static_cast<uint8_t>(c == 5 ? 0 : c + 1);
      for (int op = 0; op < 4; ++op) {
        const int w = slotOf(c, op);
        if (!((silence.ops >> w) & 1) && ops[w].egLevel == 1023 && operatorIsSilent(w))
          silence.ops |= 1u << w;
      }
      if (!((silence.channels >> c) & 1) && channelIsSilent(c))
        silence.channels = static_cast<uint8_t>(silence.channels | 1 << c);
      silence.valid = chipIsSilent();
    }
    if (silence.valid && !silence.incrementsSteady) silence.incrementsSteady = incrementsSteady();
    if (silence.valid && silence.incrementsSteady && !dacEnabled && groupValue == 0)
      completed |= runSteadySlots(left, out);
    else if (silence.valid)
      completed |= runSlots<SilentSlots>(left, out);
    else if (silence.ops)
      completed |= runSlots<QuietSlots>(left, out);
    else
      completed |= runSlots<PlainSlots>(left, out);
  } else {
    completed |= runSlots<GenericSlots>(left, out);
  }

  const int cycles = kM68kCyclesPerSlot * n;
  if (newData) {
    if (n > 1) {
      busyBit = busyCounter > cycles - 12;
      busyCounter = std::max(0, busyCounter - cycles + 6);
    }
  } else {
    busyBit = busyCounter > cycles - 6;
    busyCounter = std::max(0, busyCounter - cycles);
  }
  releaseHeldStatus(cycles);
  return completed;
}
