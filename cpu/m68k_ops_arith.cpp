// Integer arithmetic: the ADD and SUB families, NEG, NEGX, the compares,
// multiply and divide.
#include <bit>

#include "cpu/m68k_ops.h"

namespace zudarodi {

// Runs the 68000's integer arithmetic instructions against the CPU state in M68K. Each handler
// decodes size, mode and registers from c.ir, fetches operands through readEA or the timed memory
// calls, computes, then writes the result and charges cycles. Add and subtract forms share
// templates in which Sub picks the operation, and the op_ members only bind those templates to an
// instruction. Condition codes live in c.sr and come from doAdd here, from M68K::doSub, or from
// the multiply and divide handlers themselves. Operand fetches come before the register results,
// because they can end an instruction early.
#define M68K_INSTANTIATE(name)               \
  template bool M68KOps<false>::name(M68K&); \
  template bool M68KOps<true>::name(M68K&);

namespace {

// Adds at the given size (0 byte, 1 word, 2 long) and rebuilds the condition codes. Both operands
// are masked first, so stale upper register bits cannot reach the carry. Byte 0x7F + 0x01 gives
// 0x80 with N and V set; 0xFF + 0x01 gives 0 with X, C and Z set.
uint32_t doAdd(M68K& c, uint32_t src, uint32_t dst, int size, bool withExtend) {
  const uint32_t mask = sizeMask(size), sign = sizeSign(size);
  src &= mask;
  dst &= mask;
  const uint32_t x = (withExtend && (c.sr & kSrX)) ? 1 : 0;
  // The sum is 64 bits wide so that a long add still has its carry, in bit 32.
  const uint64_t wide = uint64_t{src} + dst + x;
  const uint32_t result = static_cast<uint32_t>(wide) & mask;
  const bool carry = (wide >> (size == 0 ? 8 : size == 1 ? 16 : 32)) & 1;
  uint16_t f = c.sr & ~kSrCcr;
  // With extend, Z can be cleared but not set: a zero result keeps the old Z. After a
  // multi-precision chain, Z therefore tells whether every part was zero, provided it was set
  // beforehand.
  if (withExtend) f |= c.sr & kSrZ;
  if (carry) f |= kSrX | kSrC;
  // Overflow needs operands of equal sign and a result whose sign differs from theirs.
  if (~(src ^ dst) & (result ^ src) & sign) f |= kSrV;
  if (result == 0) {
    if (!withExtend) f |= kSrZ;
  } else {
    f &= ~0x04;
    if (result & sign) f |= kSrN;
  }
  c.sr = f;
  return result;
}

// Operand order matters for subtraction, which yields dst - src; callers pass the value being
// changed as dst.
inline uint32_t arith(M68K& c, bool sub, uint32_t src, uint32_t dst, int size, bool withExtend) {
  return sub ? c.doSub(src, dst, size, withExtend) : doAdd(c, src, dst, size, withExtend);
}

// A compare sets N, Z, V and C of a subtraction and keeps X.
inline void compare(M68K& c, uint32_t src, uint32_t dst, int size) {
  // doSub works on the same status register, so X is saved before the call and put back after it.
  const uint16_t x = c.sr & kSrX;
  c.doSub(src, dst, size, false);
  c.sr = static_cast<uint16_t>((c.sr & ~kSrX) | x);
}

template <bool R, bool Sub>
bool addSub(M68K& c) {
  using O = M68KOps<R>;
  const uint16_t op = c.ir;
  const int size = (op >> 6) & 3, mode = (op >> 3) & 7, reg = op & 7, dn = (op >> 9) & 7;
  // Bit 8 gives the direction: clear means Dn is the destination, set means the effective address
  // is.
  if (!(op & 0x100)) {
    uint32_t src = 0;
    M68K_TRY(O::readEA(c, mode, reg, size, nullptr, src));
    O::writeRegister(c, dn, size, arith(c, Sub, src, c.d[dn], size, false));
    if (size == 2) {
      // A long operation on a register or immediate source (mode 7, register 4) has a base cost of
      // 8 instead of 6.
      const bool fast = mode <= 1 || (mode == 7 && reg == 4);
      c.charge((fast ? 8 : 6) + eaTime(mode, reg, size));
    } else {
      c.charge(4 + eaTime(mode, reg, size));
    }
    return true;
  }
  // Here memory is the destination, so the value read goes in as dst and Dn as src: SUB computes
  // memory - Dn.
  return O::rmw(c, mode, reg, size, size == 2 ? 12 : 8,
                [&](uint32_t v) { return arith(c, Sub, c.d[dn], v, size, false); });
}

// Address register arithmetic leaves the condition codes alone and always changes all 32 bits,
// even for a word source.
template <bool R, bool Sub>
bool addSubA(M68K& c) {
  using O = M68KOps<R>;
  const uint16_t op = c.ir;
  const int size = (op & 0x100) ? 2 : 1, mode = (op >> 3) & 7, reg = op & 7, an = (op >> 9) & 7;
  uint32_t src = 0;
  M68K_TRY(O::readEA(c, mode, reg, size, nullptr, src));
  // A word source is sign-extended, so 0xFFFF adds -1. An is read only after readEA, so a step
  // that the addressing mode made to the same register counts.
  if (size == 1) src = static_cast<uint32_t>(static_cast<int16_t>(src));
  c.a[an] = Sub ? c.a[an] - src : c.a[an] + src;
  c.charge(8 + eaTime(mode, reg, size));
  return true;
}

template <bool R, bool Sub>
bool addSubI(M68K& c) {
  using O = M68KOps<R>;
  const uint16_t op = c.ir;
  const int size = (op >> 6) & 3, mode = (op >> 3) & 7, reg = op & 7;
  uint32_t imm = 0;
  // Mode 7, register 4 is the immediate operand. It must be fetched before the destination is
  // resolved, because its words come first in the instruction stream.
  M68K_TRY(O::readEA(c, 7, 4, size, nullptr, imm));
  c.charge(size == 2 ? 8 : 4);
  if (mode == 0) {
    O::writeRegister(c, reg, size, arith(c, Sub, imm, c.d[reg], size, false));
    c.charge(size == 2 ? 8 : 4);
    return true;
  }
  return O::rmw(c, mode, reg, size, size == 2 ? 12 : 8,
                [&](uint32_t v) { return arith(c, Sub, imm, v, size, false); });
}

template <bool R, bool Sub>
bool addSubQ(M68K& c) {
  using O = M68KOps<R>;
  const uint16_t op = c.ir;
  const int size = (op >> 6) & 3, mode = (op >> 3) & 7, reg = op & 7;
  // The three-bit field holds 1 to 7 directly, and 0 stands for 8.
  const uint32_t data = ((op >> 9) & 7) == 0 ? 8 : (op >> 9) & 7;
  if (mode == 0) {
    O::writeRegister(c, reg, size, arith(c, Sub, data, c.d[reg], size, false));
    c.charge(size == 2 ? 8 : 4);
    return true;
  }
  // An address register destination ignores the size field, changes all 32 bits and sets no flags.
  if (mode == 1) {
    c.a[reg] = Sub ? c.a[reg] - data : c.a[reg] + data;
    c.charge(8);
    return true;
  }
  return O::rmw(c, mode, reg, size, size == 2 ? 12 : 8,
                [&](uint32_t v) { return arith(c, Sub, data, v, size, false); });
}

template <bool R, bool Sub>
bool addSubX(M68K& c) {
  using O = M68KOps<R>;
  const uint16_t op = c.ir;
  const int size = (op >> 6) & 3, rx = (op >> 9) & 7, ry = op & 7;
  // Bit 3 clear selects the register form; set selects the predecrement memory form below.
  if (!(op & 8)) {
    O::writeRegister(c, rx, size, arith(c, Sub, c.d[ry], c.d[rx], size, true));
    c.charge(size == 2 ? 8 : 4);
    return true;
  }
  // As the chip does: lower Ay and read the source, then lower Ax and read
  // the destination, so one register named twice yields two operands.
  const int32_t T = c.cycles;
  // T is taken once, so every bus time below is an offset from the start of the instruction. A
  // byte step on A7 is 2 to keep the stack pointer even.
  const uint32_t step = O::addressStep(size, 0);
  c.a[ry] -= size == 0 && ry == 7 ? 2 : step;
  uint32_t src = 0, dst = 0;
  M68K_TRY(O::readMemSizedTimed(c, c.a[ry], size, T + 6, src));
  c.a[rx] -= size == 0 && rx == 7 ? 2 : step;
  M68K_TRY(O::readMemSizedTimed(c, c.a[rx], size, size == 2 ? T + 14 : T + 10, dst));
  const uint32_t result = arith(c, Sub, src, dst, size, true);
  M68K_TRY(O::topUp(c, size == 2 ? T + 22 : T + 14));
  M68K_TRY(O::writeMemSizedTimed(c, c.a[rx], size, result, size == 2 ? T + 26 : T + 18));
  c.charge(size == 2 ? 30 : 18);
  return true;
}

// Negation is a subtraction from zero, so the operand goes in as src and 0 as dst. Extend also
// takes X off, for negating numbers longer than one operand.
template <bool R, bool Extend>
bool negate(M68K& c) {
  using O = M68KOps<R>;
  const int size = (c.ir >> 6) & 3, mode = (c.ir >> 3) & 7, reg = c.ir & 7;
  if (mode == 0) {
    O::writeRegister(c, reg, size, c.doSub(c.d[reg], 0, size, Extend));
    c.charge(size == 2 ? 6 : 4);
    return true;
  }
  return O::rmw(c, mode, reg, size, size == 2 ? 12 : 8,
                [&](uint32_t v) { return c.doSub(v, 0, size, Extend); });
}

}  // namespace

template <bool R>
bool M68KOps<R>::op_add(M68K& c) {
  return addSub<R, false>(c);
}
template <bool R>
bool M68KOps<R>::op_sub(M68K& c) {
  return addSub<R, true>(c);
}
template <bool R>
bool M68KOps<R>::op_adda(M68K& c) {
  return addSubA<R, false>(c);
}
template <bool R>
bool M68KOps<R>::op_suba(M68K& c) {
  return addSubA<R, true>(c);
}
template <bool R>
bool M68KOps<R>::op_addi(M68K& c) {
  return addSubI<R, false>(c);
}
template <bool R>
bool M68KOps<R>::op_subi(M68K& c) {
  return addSubI<R, true>(c);
}
template <bool R>
bool M68KOps<R>::op_addq(M68K& c) {
  return addSubQ<R, false>(c);
}
template <bool R>
bool M68KOps<R>::op_subq(M68K& c) {
  return addSubQ<R, true>(c);
}
template <bool R>
bool M68KOps<R>::op_addx(M68K& c) {
  return addSubX<R, false>(c);
}
template <bool R>
bool M68KOps<R>::op_subx(M68K& c) {
  return addSubX<R, true>(c);
}
template <bool R>
bool M68KOps<R>::op_neg(M68K& c) {
  return negate<R, false>(c);
}
template <bool R>
bool M68KOps<R>::op_negx(M68K& c) {
  return negate<R, true>(c);
}

template <bool R>
bool M68KOps<R>::op_cmp(M68K& c) {
  const int size = (c.ir >> 6) & 3, mode = (c.ir >> 3) & 7, reg = c.ir & 7, dn = (c.ir >> 9) & 7;
  uint32_t src = 0;
  M68K_TRY(readEA(c, mode, reg, size, nullptr, src));
  compare(c, src, c.d[dn], size);
  c.charge((size == 2 ? 6 : 4) + eaTime(mode, reg, size));
  return true;
}

template <bool R>
bool M68KOps<R>::op_cmpa(M68K& c) {
  // Bit 8 chooses the source size only. The comparison is always 32 bits, so a word 0x8000 is
  // compared as 0xFFFF8000.
  const int size = (c.ir & 0x100) ? 2 : 1, mode = (c.ir >> 3) & 7, reg = c.ir & 7, an = (c.ir >> 9) & 7;
  uint32_t src = 0;
  M68K_TRY(readEA(c, mode, reg, size, nullptr, src));
  if (size == 1) src = static_cast<uint32_t>(static_cast<int16_t>(src));
  compare(c, src, c.a[an], 2);
  c.charge(6 + eaTime(mode, reg, size));
  return true;
}

template <bool R>
bool M68KOps<R>::op_cmpi(M68K& c) {
  const int size = (c.ir >> 6) & 3, mode = (c.ir >> 3) & 7, reg = c.ir & 7;
  uint32_t imm = 0, value = 0;
  // The immediate precedes the destination's extension words, so it is read first, and its fetch
  // is charged before the second read starts.
  M68K_TRY(readEA(c, 7, 4, size, nullptr, imm));
  c.charge(size == 2 ? 8 : 4);
  M68K_TRY(readEA(c, mode, reg, size, nullptr, value));
  compare(c, imm, value, size);
  c.charge((size == 2 ? 6 : 4) + eaTime(mode, reg, size));
  return true;
}

template <bool R>
bool M68KOps<R>::op_cmpm(M68K& c) {
  const int size = (c.ir >> 6) & 3, ax = (c.ir >> 9) & 7, ay = c.ir & 7;
  uint32_t src = 0, dst = 0;
  // Mode 3 is postincrement, and the source goes first. If ax and ay are the same register, the
  // two reads take consecutive operands. The fixed charge covers both reads, so no eaTime is
  // added.
  M68K_TRY(readEA(c, 3, ay, size, nullptr, src));
  M68K_TRY(readEA(c, 3, ax, size, nullptr, dst));
  compare(c, src, dst, size);
  c.charge(size == 2 ? 20 : 12);
  return true;
}

template <bool R>
bool M68KOps<R>::op_mulu(M68K& c) {
  const int mode = (c.ir >> 3) & 7, reg = c.ir & 7, dn = (c.ir >> 9) & 7;
  uint32_t src = 0;
  M68K_TRY(readEA(c, mode, reg, 1, nullptr, src));
  // This runs before the charge, so the target time is built from the address time still to be
  // added to c.cycles.
  M68K_TRY(topUp(c, c.cycles + eaTime(mode, reg, 1) + 4));
  const uint32_t result = (c.d[dn] & 0xFFFF) * src;
  c.d[dn] = result;
  setNZ(c, result, 2);
  // Each one bit in the multiplier costs 2 cycles: 0x00FF has eight, giving 38 + 16 = 54 before
  // the address time. Product and count both use src unmasked, so they rely on readEA returning a
  // zero-extended word.
  c.charge(38 + 2 * std::popcount(src) + eaTime(mode, reg, 1));
  return true;
}

template <bool R>
bool M68KOps<R>::op_muls(M68K& c) {
  const int mode = (c.ir >> 3) & 7, reg = c.ir & 7, dn = (c.ir >> 9) & 7;
  uint32_t src = 0;
  M68K_TRY(readEA(c, mode, reg, 1, nullptr, src));
  M68K_TRY(topUp(c, c.cycles + eaTime(mode, reg, 1) + 4));
  const int32_t product = static_cast<int32_t>(static_cast<int16_t>(c.d[dn])) * static_cast<int16_t>(src);
  c.d[dn] = static_cast<uint32_t>(product);
  setNZ(c, c.d[dn], 2);
  // Signed timing counts places where adjacent bits differ, with a 0 appended below bit 0. 0xFFFF
  // has one such place and costs 40; 0x5555 has sixteen and costs 70.
  const uint32_t changes = (src ^ (src << 1)) & 0xFFFF;
  c.charge(38 + 2 * std::popcount(changes) + eaTime(mode, reg, 1));
  return true;
}

template <bool R>
bool M68KOps<R>::op_divu(M68K& c) {
  const int mode = (c.ir >> 3) & 7, reg = c.ir & 7, dn = (c.ir >> 9) & 7;
  const int ea = eaTime(mode, reg, 1);
  uint32_t divisor = 0;
  M68K_TRY(readEA(c, mode, reg, 1, nullptr, divisor));
  // Division by zero takes exception 5 with Dn unchanged, and must be caught before the host
  // division.
  if (divisor == 0) {
    c.charge(4 + ea);
    c.sr &= ~kSrC;
    return exception(c, 5, 0);
  }
  const uint32_t dividend = c.d[dn];
  const uint32_t quotient = dividend / divisor;
  // A quotient over 16 bits cannot be stored, so Dn keeps its value and V is set; N, Z and X stay
  // as they were.
  if (quotient > 0xFFFF) {
    c.sr = static_cast<uint16_t>((c.sr & ~(kSrV | kSrC)) | kSrV);
    c.charge(10 + ea);
    return true;
  }
  const uint32_t remainder = dividend % divisor;
  // The remainder goes in the high word: 100000 / 7 is 14285 remainder 5, stored as 0x000537CD.
  c.d[dn] = (remainder << 16) | quotient;
  uint16_t f = c.sr & ~kSrNzvc;
  if (quotient & 0x8000) f |= kSrN;
  if (quotient == 0) f |= kSrZ;
  c.sr = f;
  // The divider's microcode loop: 15 steps, each 0, 2 or 4 cycles.
  uint32_t r = dividend;
  const uint32_t d = divisor << 16;
  int extra = 0;
  for (int i = 0; i < 15; ++i) {
    // The overflow test above guarantees r < d on entry, and each step keeps it so. A bit shifted
    // out means the true 33-bit value exceeds d, so the subtraction is right although it wraps. A
    // zero dividend takes the 4-cycle path all 15 times, for 76 + 60 = 136.
    const bool out = r & 0x80000000u;
    r <<= 1;
    if (out) {
      r -= d;
    } else if (r >= d) {
      r -= d;
      extra += 2;
    } else {
      extra += 4;
    }
  }
  c.charge(76 + ea + extra);
  return true;
}

template <bool R>
bool M68KOps<R>::op_divs(M68K& c) {
  const int mode = (c.ir >> 3) & 7, reg = c.ir & 7, dn = (c.ir >> 9) & 7;
  const int ea = eaTime(mode, reg, 1);
  uint32_t raw = 0;
  M68K_TRY(readEA(c, mode, reg, 1, nullptr, raw));
  if (raw == 0) {
    c.charge(4 + ea);
    c.sr &= ~kSrC;
    return exception(c, 5, 0);
  }
  const int32_t divisor = static_cast<int16_t>(raw);
  const int32_t dividend = static_cast<int32_t>(c.d[dn]);
  // Negating in unsigned arithmetic keeps 0x80000000 well defined, which a signed negation would
  // not.
  const uint32_t absDividend =
      dividend < 0 ? 0u - static_cast<uint32_t>(dividend) : static_cast<uint32_t>(dividend);
  const uint32_t absDivisor = divisor < 0 ? static_cast<uint32_t>(-divisor) : static_cast<uint32_t>(divisor);
  // Early overflow: the quotient's magnitude needs more than 16 bits, so the division stops at a
  // small cost with Dn unchanged.
  if (uint64_t{absDividend} >= (uint64_t{absDivisor} << 16)) {
    c.sr = static_cast<uint16_t>((c.sr & ~(kSrV | kSrC)) | kSrV);
    c.charge((dividend < 0 ? 18 : 16) + ea);
    return true;
  }
  const uint32_t q = absDividend / absDivisor;
  // q fits in 16 bits here. Each one bit above bit 0 saves 2 cycles: 7 / 2 gives q = 3, k = 1 and
  // a cost of 148.
  const int k = std::popcount(q >> 1);
  int cost = 0;
  if (dividend >= 0)
    cost = divisor >= 0 ? 150 : 152;
  else
    cost = divisor >= 0 ? 156 : 154;
  cost -= 2 * k;
  const int64_t quotient = int64_t{dividend} / divisor;
  const int64_t remainder = int64_t{dividend} % divisor;
  // Late overflow: 40000 / 1 passes the magnitude test but exceeds 32767, so V is set and Dn kept,
  // yet the full division time is charged. -32768 is still accepted.
  if (quotient < -32768 || quotient > 32767) {
    c.sr = static_cast<uint16_t>((c.sr & ~(kSrV | kSrC)) | kSrV);
  } else {
    // Division truncates toward zero and the remainder takes the dividend's sign: -7 / 2 gives -3
    // remainder -1, stored as 0xFFFFFFFD.
    c.d[dn] = (static_cast<uint32_t>(remainder & 0xFFFF) << 16) | static_cast<uint32_t>(quotient & 0xFFFF);
    uint16_t f = c.sr & ~kSrNzvc;
    if (quotient & 0x8000) f |= kSrN;
    if (quotient == 0) f |= kSrZ;
    c.sr = f;
  }
  c.charge(cost + ea);
  return true;
}

// The member templates are defined in this source file, so both bool variants must be instantiated
// here for other sources to link. A new handler needs its own line.
M68K_INSTANTIATE(op_add)
M68K_INSTANTIATE(op_sub)
M68K_INSTANTIATE(op_adda)
M68K_INSTANTIATE(op_suba)
M68K_INSTANTIATE(op_addi)
M68K_INSTANTIATE(op_subi)
M68K_INSTANTIATE(op_addq)
M68K_INSTANTIATE(op_subq)
M68K_INSTANTIATE(op_addx)
M68K_INSTANTIATE(op_subx)
M68K_INSTANTIATE(op_neg)
M68K_INSTANTIATE(op_negx)
M68K_INSTANTIATE(op_cmp)
M68K_INSTANTIATE(op_cmpa)
M68K_INSTANTIATE(op_cmpi)
M68K_INSTANTIATE(op_cmpm)
M68K_INSTANTIATE(op_mulu)
M68K_INSTANTIATE(op_muls)
M68K_INSTANTIATE(op_divu)
M68K_INSTANTIATE(op_divs)

}  // namespace zudarodi
