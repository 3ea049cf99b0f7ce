// Program control and system instructions.
#include "cpu/m68k_ops.h"

namespace zudarodi {

// Carries out the 68000 instructions that redirect execution or change processor state, working on
// the registers, sr and cycle count held in M68K. Handlers decode their operands from c.ir, and a
// step that fails inside M68K_TRY makes them give up with false. Fetching extension words moves
// c.pc, so the moment a handler reads it decides whether it gets the branch base or the return
// address. Returns undo what calls and exceptions stacked, and the privileged handlers test the
// supervisor bit before doing anything else.
#define M68K_INSTANTIATE(name)               \
  template bool M68KOps<false>::name(M68K&); \
  template bool M68KOps<true>::name(M68K&);

namespace {

// Branch displacement: the opcode's byte, or a word taken from the queue
// without refill when the byte is zero.
template <bool R>
bool displacement(M68K& c, uint32_t& out) {
  // Only a zero byte selects the word form. 0xFE sign-extends to 0xFFFFFFFE, so adding it to the
  // base steps back 2 by unsigned wraparound.
  const uint32_t d8 = c.ir & 0xFF;
  if (d8 != 0) {
    out = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(d8)));
    return true;
  }
  uint32_t w = 0;
  M68K_TRY(M68KOps<R>::fetchWord(c, false, nullptr, w));
  out = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w)));
  return true;
}

// Supervisor stack pop through the transcript; a7 moves only after the read.
template <bool R>
bool pop16(M68K& c, uint32_t& out) {
  M68K_TRY(M68KOps<R>::read16U(c, c.a[7], false, out));
  c.a[7] += 2;
  return true;
}

}  // namespace

template <bool R>
bool M68KOps<R>::op_bra(M68K& c) {
  // Taken before displacement() can fetch a word, because both forms count from the address just
  // after the opcode.
  const uint32_t base = c.pc;
  uint32_t disp = 0;
  M68K_TRY(displacement<R>(c, disp));
  c.pc = (base + disp) & 0xFFFFFF;
  c.charge(10);
  return true;
}

template <bool R>
bool M68KOps<R>::op_bsr(M68K& c) {
  const uint32_t base = c.pc;
  uint32_t disp = 0;
  M68K_TRY(displacement<R>(c, disp));
  // Read after the displacement, so the return address lies past the extension word when there is
  // one.
  const uint32_t ret = c.pc;
  c.a[7] -= 4;
  M68K_TRY(write32(c, c.a[7], ret));
  c.pc = (base + disp) & 0xFFFFFF;
  c.charge(18);
  return true;
}

template <bool R>
bool M68KOps<R>::op_bcc(M68K& c) {
  const uint32_t base = c.pc;
  const bool word = (c.ir & 0xFF) == 0;
  uint32_t disp = 0;
  // Fetched even if the branch is not taken, so that falling through continues after the word.
  M68K_TRY(displacement<R>(c, disp));
  if (testCondition(c.sr, (c.ir >> 8) & 15)) {
    c.pc = (base + disp) & 0xFFFFFF;
    c.charge(10);
  } else {
    c.charge(word ? 12 : 8);
  }
  return true;
}

template <bool R>
bool M68KOps<R>::op_dbcc(M68K& c) {
  const uint32_t base = c.pc;
  uint32_t w = 0;
  M68K_TRY(fetchWord(c, false, nullptr, w));
  // A true condition ends the loop without touching the counter.
  if (testCondition(c.sr, (c.ir >> 8) & 15)) {
    c.charge(12);
    return true;
  }
  const int reg = c.ir & 7;
  const uint32_t low = c.d[reg] & 0xFFFF;
  // Only the low 16 bits count. A low word of 1 becomes 0 and branches; 0 becomes 0xFFFF and falls
  // through, so a starting count of 3 runs the loop body four times.
  c.d[reg] = (c.d[reg] & 0xFFFF0000u) | ((low - 1) & 0xFFFF);
  if (low != 0) {
    c.pc = (base + static_cast<uint32_t>(static_cast<int16_t>(w))) & 0xFFFFFF;
    c.charge(10);
  } else {
    c.charge(14);
  }
  return true;
}

template <bool R>
bool M68KOps<R>::op_scc(M68K& c) {
  const int mode = (c.ir >> 3) & 7, reg = c.ir & 7;
  const uint32_t value = testCondition(c.sr, (c.ir >> 8) & 15) ? 0xFF : 0x00;
  if (mode == 0) {
    writeRegister(c, reg, 0, value);
    c.charge(value ? 6 : 4);
    return true;
  }
  // The callback ignores the old byte, but memory still goes through a read-modify-write cycle.
  return rmw(c, mode, reg, 0, 8, [&](uint32_t) { return value; });
}

namespace {

// JMP cycles by addressing mode, with 8 more for stacking the return address: absolute long gives
// 12 for JMP and 20 for JSR.
int jumpCost(int mode, int reg, bool jsr) {
  int cost = 8;
  if (mode == 5 || (mode == 7 && (reg == 0 || reg == 2))) cost = 10;
  if (mode == 6 || (mode == 7 && reg == 3)) cost = 14;
  if (mode == 7 && reg == 1) cost = 12;
  return jsr ? cost + 8 : cost;
}

}  // namespace

template <bool R>
bool M68KOps<R>::op_jmp(M68K& c) {
  const int mode = (c.ir >> 3) & 7, reg = c.ir & 7;
  uint32_t target = 0;
  M68K_TRY(getEA(c, mode, reg, 2, false, nullptr, target));
  c.pc = target & 0xFFFFFF;
  c.charge(jumpCost(mode, reg, false));
  return true;
}

template <bool R>
bool M68KOps<R>::op_jsr(M68K& c) {
  const int mode = (c.ir >> 3) & 7, reg = c.ir & 7;
  uint32_t target = 0;
  M68K_TRY(getEA(c, mode, reg, 2, false, nullptr, target));
  const uint32_t ret = c.pc;
  // F is the JMP cost less 4, and places the first fetch from the target. The two pushes follow at
  // F + 4 and F + 8, which for (An) means 4, 8 and 12 of 16 cycles.
  int F = 4;
  if (mode == 5 || (mode == 7 && (reg == 0 || reg == 2))) F = 6;
  if (mode == 7 && reg == 1) F = 8;
  if (mode == 6 || (mode == 7 && reg == 3)) F = 10;
  c.pc = target & 0xFFFFFF;
  // The queue is refilled from the target before the return address is pushed, so pc must already
  // be changed and ret saved.
  M68K_TRY(refillPrefetch(c, true, c.cycles + F, 1));
  c.a[7] -= 4;
  M68K_TRY(write16T(c, c.a[7], ret >> 16, c.cycles + F + 4));
  M68K_TRY(write16T(c, c.a[7] + 2, ret & 0xFFFF, c.cycles + F + 8));
  c.charge(jumpCost(mode, reg, true));
  return true;
}

template <bool R>
bool M68KOps<R>::op_rts(M68K& c) {
  uint32_t target = 0;
  M68K_TRY(read32(c, c.a[7], target));
  c.a[7] += 4;
  c.pc = target & 0xFFFFFF;
  c.charge(16);
  return true;
}

template <bool R>
bool M68KOps<R>::op_rte(M68K& c) {
  if (!(c.sr & kSrSupervisor)) return privilege(c);
  uint32_t word = 0, target = 0;
  M68K_TRY(pop16<R>(c, word));
  M68K_TRY(read32(c, c.a[7], target));
  c.a[7] += 4;
  c.pc = target & 0xFFFFFF;
  // Comes after both pops: the new word may clear the supervisor bit, which decides the stack that
  // a7 stands for.
  setSR(c, word);
  c.charge(20);
  return true;
}

template <bool R>
bool M68KOps<R>::op_rtr(M68K& c) {
  uint32_t word = 0, target = 0;
  M68K_TRY(pop16<R>(c, word));
  // Only the flags come from the stack. The system byte stays, so no privilege test is needed.
  c.sr = static_cast<uint16_t>((c.sr & kSrSystemByte) | (word & kSrCcr));
  M68K_TRY(read32(c, c.a[7], target));
  c.a[7] += 4;
  c.pc = target & 0xFFFFFF;
  c.charge(20);
  return true;
}

template <bool R>
bool M68KOps<R>::op_trap(M68K& c) {
  // TRAP #0 uses vector 32 and TRAP #15 vector 47.
  return exception(c, 32 + (c.ir & 15), 0);
}

template <bool R>
bool M68KOps<R>::op_trapv(M68K& c) {
  if (!(c.sr & kSrV)) {
    c.charge(4);
    return true;
  }
  M68K_TRY(topUp(c, c.cycles + 4));
  return exception(c, 7, 0);
}

template <bool R>
bool M68KOps<R>::op_chk(M68K& c) {
  const int mode = (c.ir >> 3) & 7, reg = c.ir & 7;
  const int ea = eaTime(mode, reg, 1);
  uint32_t raw = 0;
  M68K_TRY(readEA(c, mode, reg, 1, nullptr, raw));
  const int16_t bound = static_cast<int16_t>(raw);
  const int16_t value = static_cast<int16_t>(c.d[(c.ir >> 9) & 7]);
  // Both operands are signed words. With a bound of 10, values 0 to 10 pass, 11 traps with N clear
  // and 0xFFFF traps with N set. The negative test comes first, so N is set whatever the bound is.
  if (value < 0) {
    c.sr |= kSrN;
    M68K_TRY(topUp(c, c.cycles + ea + 4));
    c.charge(6 + ea);
    return exception(c, 6, 0);
  }
  if (value > bound) {
    c.sr &= ~kSrN;
    M68K_TRY(topUp(c, c.cycles + ea + 4));
    c.charge(4 + ea);
    return exception(c, 6, 0);
  }
  c.charge(10 + ea);
  return true;
}

template <bool R>
bool M68KOps<R>::op_stop(M68K& c) {
  if (!(c.sr & kSrSupervisor)) return privilege(c);
  uint32_t imm = 0;
  M68K_TRY(fetchWord(c, false, nullptr, imm));
  // The whole status register is replaced before the processor is marked as stopped.
  setSR(c, imm);
  c.stopped = true;
  c.charge(4);
  return true;
}

template <bool R>
bool M68KOps<R>::op_reset(M68K& c) {
  if (!(c.sr & kSrSupervisor)) return privilege(c);
  c.charge(132);
  return true;
}

template <bool R>
bool M68KOps<R>::op_nop(M68K& c) {
  c.charge(4);
  return true;
}

// The templates are defined in this source file, so a handler needs its line here to be linked
// from elsewhere.
M68K_INSTANTIATE(op_bra)
M68K_INSTANTIATE(op_bsr)
M68K_INSTANTIATE(op_bcc)
M68K_INSTANTIATE(op_dbcc)
M68K_INSTANTIATE(op_scc)
M68K_INSTANTIATE(op_jmp)
M68K_INSTANTIATE(op_jsr)
M68K_INSTANTIATE(op_rts)
M68K_INSTANTIATE(op_rte)
M68K_INSTANTIATE(op_rtr)
M68K_INSTANTIATE(op_trap)
M68K_INSTANTIATE(op_trapv)
M68K_INSTANTIATE(op_chk)
M68K_INSTANTIATE(op_stop)
M68K_INSTANTIATE(op_reset)
M68K_INSTANTIATE(op_nop)

}  // namespace zudarodi
