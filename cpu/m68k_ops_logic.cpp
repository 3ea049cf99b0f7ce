// Logic, bit, BCD, shift and rotate instructions.
#include "cpu/m68k_ops.h"

namespace zudarodi {

// Computes bitwise, decimal and shift results on registers or memory and sets the condition codes
// to match. Many handlers just pick the operation for a shared template, while value helpers such
// as shiftValue() and bcdSub() return a result and update c.sr as a side effect. Register operands
// are changed in place; memory operands that are written back mostly go through rmw(), which takes
// a callback from the old value to the new one. The BCD helpers also read X and the old Z, so a
// multi-byte calculation depends on the flags left by the instruction before.
#define M68K_INSTANTIATE(name)               \
  template bool M68KOps<false>::name(M68K&); \
  template bool M68KOps<true>::name(M68K&);

namespace {

// Used as a template argument, so the operation is fixed when a handler is instantiated.
enum class Logic { And, Or, Eor };

inline uint32_t logic(Logic kind, uint32_t a, uint32_t b) {
  return kind == Logic::And ? (a & b) : kind == Logic::Or ? (a | b) : (a ^ b);
}

template <bool R, Logic K>
bool logicOp(M68K& c) {
  using O = M68KOps<R>;
  const uint16_t op = c.ir;
  const int size = (op >> 6) & 3, mode = (op >> 3) & 7, reg = op & 7, dn = (op >> 9) & 7;
  // Bit 8 clear means the result goes to Dn. EOR has no such form, so it takes the paths below
  // whatever the bit says.
  if (K != Logic::Eor && !(op & 0x100)) {
    uint32_t src = 0;
    M68K_TRY(O::readEA(c, mode, reg, size, nullptr, src));
    const uint32_t result = logic(K, src, c.d[dn]) & sizeMask(size);
    O::writeRegister(c, dn, size, result);
    O::setNZ(c, result, size);
    if (size == 2) {
      // A long operation takes 8 cycles with a register or immediate source and 6 with a memory
      // source, plus the address time.
      const bool fast = mode <= 1 || (mode == 7 && reg == 4);
      c.charge((fast ? 8 : 6) + eaTime(mode, reg, size));
    } else {
      c.charge(4 + eaTime(mode, reg, size));
    }
    return true;
  }
  // In practice this is EOR's path: the 68000 uses the AND and OR encodings with bit 8 and a
  // register mode for other instructions.
  if (mode == 0) {
    const uint32_t result = logic(K, c.d[dn], c.d[reg]) & sizeMask(size);
    O::writeRegister(c, reg, size, result);
    O::setNZ(c, result, size);
    c.charge(size == 2 ? 8 : 4);
    return true;
  }
  // The old operand is known only inside the callback, so the flags have to be set there.
  return O::rmw(c, mode, reg, size, size == 2 ? 12 : 8, [&](uint32_t v) {
    const uint32_t result = logic(K, c.d[dn], v) & sizeMask(size);
    O::setNZ(c, result, size);
    return result;
  });
}

template <bool R, Logic K>
bool logicImmediate(M68K& c) {
  using O = M68KOps<R>;
  const int size = (c.ir >> 6) & 3, mode = (c.ir >> 3) & 7, reg = c.ir & 7;
  uint32_t imm = 0;
  // Mode 7, register 4 is the immediate operand. It must be read first, because its words precede
  // the destination's extension words.
  M68K_TRY(O::readEA(c, 7, 4, size, nullptr, imm));
  // Pays for the immediate alone. A data register destination adds the same again, giving 8 cycles
  // for byte or word and 16 for long.
  c.charge(size == 2 ? 8 : 4);
  if (mode == 0) {
    const uint32_t result = logic(K, imm, c.d[reg]) & sizeMask(size);
    O::writeRegister(c, reg, size, result);
    O::setNZ(c, result, size);
    c.charge(size == 2 ? 8 : 4);
    return true;
  }
  return O::rmw(c, mode, reg, size, size == 2 ? 12 : 8, [&](uint32_t v) {
    const uint32_t result = logic(K, imm, v) & sizeMask(size);
    O::setNZ(c, result, size);
    return result;
  });
}

template <bool R, Logic K>
bool logicCcr(M68K& c) {
  using O = M68KOps<R>;
  uint32_t imm = 0;
  M68K_TRY(O::fetchWord(c, true, nullptr, imm));
  // The operation sees the whole sr, but only the flag bits are kept and the system byte is put
  // back unchanged. ANDI with 0xFE turns flags 0x15 into 0x14, clearing C alone.
  const uint16_t ccr = static_cast<uint16_t>(logic(K, imm, c.sr) & kSrCcr);
  c.sr = static_cast<uint16_t>((c.sr & kSrSystemByte) | ccr);
  c.charge(20);
  return true;
}

template <bool R, Logic K>
bool logicSr(M68K& c) {
  using O = M68KOps<R>;
  uint32_t imm = 0;
  M68K_TRY(O::fetchWord(c, true, nullptr, imm));
  if (!(c.sr & kSrSupervisor)) return O::privilege(c);
  uint32_t value = 0;
  // AND can't turn on a bit that was off, so it needs no mask. OR and EOR could, so their
  // immediate is cut to the implemented bits first.
  if (K == Logic::And)
    value = c.sr & imm;
  else if (K == Logic::Or)
    value = c.sr | (imm & kSrImplemented);
  else
    value = c.sr ^ (imm & kSrImplemented);
  // Goes through setSR() instead of a plain assignment because the supervisor bit may change.
  O::setSR(c, value);
  c.charge(20);
  return true;
}

enum class BitOp { Test, Change, Clear, Set };

// The bit number comes from a data register or an immediate word, and is taken modulo 32 for a
// register operand and modulo 8 for a memory byte. Number 13 therefore means bit 13 of Dn but bit
// 5 in memory.
template <bool R, BitOp K>
bool bitOp(M68K& c) {
  using O = M68KOps<R>;
  const uint16_t op = c.ir;
  const int mode = (op >> 3) & 7, reg = op & 7;
  uint32_t number = 0;
  if (op & 0x100) {
    number = c.d[(op >> 9) & 7] & 0xFF;
  } else {
    M68K_TRY(O::fetchWord(c, true, nullptr, number));
    number &= 0xFF;
    c.charge(4);
  }
  auto apply = [&](uint32_t v, uint32_t bit) {
    const uint32_t m = 1u << bit;
    // Z reports the bit as it was before the change: set if the bit was 0. The other flags stay as
    // they are.
    c.sr = static_cast<uint16_t>((v & m) ? (c.sr & ~kSrZ) : (c.sr | kSrZ));
    if (K == BitOp::Change) return v ^ m;
    if (K == BitOp::Clear) return v & ~m;
    if (K == BitOp::Set) return v | m;
    return v;
  };
  if (mode == 0) {
    const uint32_t bit = number & 31;
    c.d[reg] = apply(c.d[reg], bit);
    int cost = 6;
    // Bits 16 to 31 of a register cost 2 cycles more to change, set or clear; testing costs 6 for
    // any bit.
    if (K == BitOp::Change || K == BitOp::Set) cost = bit < 16 ? 6 : 8;
    if (K == BitOp::Clear) cost = bit < 16 ? 8 : 10;
    c.charge(cost);
    return true;
  }
  // A test must not write, so it stays out of rmw().
  if (K == BitOp::Test) {
    uint32_t v = 0;
    M68K_TRY(O::readEA(c, mode, reg, 0, nullptr, v));
    apply(v, number & 7);
    c.charge(4 + eaTime(mode, reg, 0));
    return true;
  }
  return O::rmw(c, mode, reg, 0, 8, [&](uint32_t v) { return apply(v, number & 7) & 0xFF; });
}

// BCD arithmetic on bytes with the X flag; N and V as the chip leaves them.
inline uint32_t bcdAdd(M68K& c, uint32_t s, uint32_t d) {
  // Adds in binary, then corrects each digit. 0x58 + 0x67 gives 0xBF; the low digits sum to 15, so
  // 6 makes it 0xC5, and being above 0x9F it gains 0x60 and carries, leaving 0x25.
  const uint32_t x = (c.sr >> 4) & 1;
  const uint32_t b = s + d + x;
  uint32_t a = ((s & 0xF) + (d & 0xF) + x > 9) ? b + 6 : b;
  const bool carry = a > 0x9F;
  const uint32_t r = carry ? a + 0x60 : a;
  uint16_t f = c.sr & ~(kSrX | kSrN | kSrV | kSrC);
  if (carry) f |= kSrX | kSrC;
  if (r & 0x80) f |= kSrN;
  // V is set when the correction turns bit 7 on, as in 0x79 + 0x01: 0x7A becomes 0x80.
  if ((r & 0x80) && !(b & 0x80)) f |= kSrV;
  // Z is cleared by a nonzero byte but not set by a zero one, so after a chain of bytes it tells
  // whether the whole number is zero.
  if (r & 0xFF) f &= ~0x04;
  c.sr = f;
  return r & 0xFF;
}

inline uint32_t bcdSub(M68K& c, uint32_t s, uint32_t d) {
  // Computes d - s - X. 0x42 - 0x17 gives 0x2B, and the borrow in the low digit takes off 6 for
  // 0x25. If the binary difference is negative, 0x60 more comes off: 0x10 - 0x20 ends as 0x90 with
  // X and C set.
  const int32_t x = (c.sr >> 4) & 1;
  const int32_t b = static_cast<int32_t>(d) - static_cast<int32_t>(s) - x;
  const int32_t a = (static_cast<int32_t>(d & 0xF) < static_cast<int32_t>(s & 0xF) + x) ? b - 6 : b;
  const int32_t r = b < 0 ? a - 0x60 : a;
  uint16_t f = c.sr & ~(kSrX | kSrN | kSrV | kSrC);
  if (a < 0) f |= kSrX | kSrC;
  if (r & 0x80) f |= kSrN;
  if ((b & 0x80) && !(r & 0x80)) f |= kSrV;
  if (r & 0xFF) f &= ~0x04;
  c.sr = f;
  return static_cast<uint32_t>(r) & 0xFF;
}

template <bool R, bool Sub>
bool bcdPair(M68K& c) {
  using O = M68KOps<R>;
  const uint16_t op = c.ir;
  const int rx = (op >> 9) & 7, ry = op & 7;
  if (!(op & 8)) {
    const uint32_t r =
        Sub ? bcdSub(c, c.d[ry] & 0xFF, c.d[rx] & 0xFF) : bcdAdd(c, c.d[ry] & 0xFF, c.d[rx] & 0xFF);
    O::writeRegister(c, rx, 0, r);
    c.charge(6);
    return true;
  }
  // As the chip does: lower Ay and read the source before lowering Ax.
  const int32_t T = c.cycles;
  // A7 moves by 2 even for a byte, which keeps the stack pointer even.
  c.a[ry] -= ry == 7 ? 2 : 1;
  uint32_t s = 0, d = 0;
  M68K_TRY(O::read8T(c, c.a[ry], T + 6, s));
  c.a[rx] -= rx == 7 ? 2 : 1;
  M68K_TRY(O::read8T(c, c.a[rx], T + 10, d));
  const uint32_t r = Sub ? bcdSub(c, s, d) : bcdAdd(c, s, d);
  M68K_TRY(O::topUp(c, T + 14));
  // Ax still holds the address the destination was read from. The flags are already updated by
  // this point.
  M68K_TRY(O::write8T(c, c.a[rx], r, T + 18));
  c.charge(18);
  return true;
}

// Expects a count below the width.
uint32_t rotateOperand(uint32_t value, int size, int count, bool left) {
  const int width = size == 0 ? 8 : size == 1 ? 16 : 32;
  const uint32_t mask = sizeMask(size);
  value &= mask;
  // Without this exit a long would be shifted right by 32, which C++ leaves undefined.
  if (count == 0) return value;
  if (left) return ((value << count) | (value >> (width - count))) & mask;
  return ((value >> count) | (value << (width - count))) & mask;
}

// Shift or rotate of `value` by `n` (0-63); returns the result and leaves the flags.
uint32_t shiftValue(M68K& c, int kind, bool left, uint32_t value, int size, int n) {
  // Kinds 0 to 3 are arithmetic shift, logical shift, rotate through X and plain rotate. The flag
  // word is built from scratch in f, so any flag not added below ends up clear.
  const int width = size == 0 ? 8 : size == 1 ? 16 : 32;
  const uint32_t mask = sizeMask(size), sign = sizeSign(size);
  value &= mask;
  uint16_t f = c.sr & kSrX;  // X kept unless a shift moves it
  uint32_t result = value;
  bool carry = false;
  bool overflow = false;
  // A count of zero, possible when it comes from a register, changes neither the value nor X. C is
  // cleared, except that a rotate through X copies X into it.
  if (n == 0) {
    if (kind == 2 && (c.sr & kSrX)) carry = true;
  } else {
    switch (kind) {
      case 0:  // ASL / ASR
        if (left) {
          // Counts reach 63, so shifts by the full width or more are handled apart to avoid
          // undefined C++ shifts.
          result = n >= width ? 0 : (value << n) & mask;
          // The last bit pushed out. At n equal to the width that is bit 0; beyond it only zeros
          // leave.
          carry = n <= width ? (value >> (width - n)) & 1 : false;
          if (n >= width) {
            overflow = value != 0;
          } else {
            // V means the sign changed at some step, so the top n + 1 bits must not be mixed.
            // Shifting byte 0x40 by 1 gives top = 0xC0, and the bits 01 set V; 0xC0 has 11 and
            // does not.
            const uint32_t top = (mask << (width - n - 1)) & mask;
            overflow = (value & top) != 0 && (value & top) != top;
          }
        } else {
          const bool neg = value & sign;
          if (n >= width) {
            result = neg ? mask : 0;
            carry = neg;
          } else {
            result = value >> n;
            // Fills the vacated bits with the sign: byte 0x84 shifted by 2 is 0x21, then 0xE1
            // after adding 0xC0.
            if (neg) result |= (mask << (width - n)) & mask;
            carry = (value >> (n - 1)) & 1;
          }
        }
        f = carry ? kSrX : 0;
        break;
      case 1:  // LSL / LSR
        if (left) {
          result = n >= width ? 0 : (value << n) & mask;
          carry = n <= width ? (value >> (width - n)) & 1 : false;
        } else {
          result = n >= width ? 0 : value >> n;
          carry = n <= width ? (value >> (n - 1)) & 1 : false;
        }
        f = carry ? kSrX : 0;
        break;
      case 2: {  // ROXL / ROXR
        uint32_t x = (c.sr >> 4) & 1;
        // X takes part as an extra bit, so a byte returns to its start after 9 steps, not 8. With
        // no steps left, C still receives X.
        const int steps = n % (width + 1);
        for (int i = 0; i < steps; ++i) {
          if (left) {
            const uint32_t out = (result & sign) ? 1 : 0;
            result = ((result << 1) | x) & mask;
            x = out;
          } else {
            const uint32_t out = result & 1;
            result = (result >> 1) | (x ? sign : 0);
            x = out;
          }
        }
        carry = x;
        f = x ? kSrX : 0;
        break;
      }
      default:  // ROL / ROR
        // X is left alone. A count that is a multiple of the width keeps the value, yet C is still
        // taken from the bit at the end where the last one would land.
        result = rotateOperand(value, size, n % width, left);
        carry = left ? (result & 1) : (result & sign) != 0;
        break;
    }
  }
  if (carry) f |= kSrC;
  if (overflow) f |= kSrV;
  if ((result & mask) == 0) f |= kSrZ;
  if (result & sign) f |= kSrN;
  c.sr = static_cast<uint16_t>((c.sr & kSrSystemByte) | f);
  return result;
}

}  // namespace

// This handler and those down to op_sbcd only choose template arguments.
template <bool R>
bool M68KOps<R>::op_and(M68K& c) {
  return logicOp<R, Logic::And>(c);
}
template <bool R>
bool M68KOps<R>::op_or(M68K& c) {
  return logicOp<R, Logic::Or>(c);
}
template <bool R>
bool M68KOps<R>::op_eor(M68K& c) {
  return logicOp<R, Logic::Eor>(c);
}
template <bool R>
bool M68KOps<R>::op_andi(M68K& c) {
  return logicImmediate<R, Logic::And>(c);
}
template <bool R>
bool M68KOps<R>::op_ori(M68K& c) {
  return logicImmediate<R, Logic::Or>(c);
}
template <bool R>
bool M68KOps<R>::op_eori(M68K& c) {
  return logicImmediate<R, Logic::Eor>(c);
}
template <bool R>
bool M68KOps<R>::op_andi_ccr(M68K& c) {
  return logicCcr<R, Logic::And>(c);
}
template <bool R>
bool M68KOps<R>::op_ori_ccr(M68K& c) {
  return logicCcr<R, Logic::Or>(c);
}
template <bool R>
bool M68KOps<R>::op_eori_ccr(M68K& c) {
  return logicCcr<R, Logic::Eor>(c);
}
template <bool R>
bool M68KOps<R>::op_andi_sr(M68K& c) {
  return logicSr<R, Logic::And>(c);
}
template <bool R>
bool M68KOps<R>::op_ori_sr(M68K& c) {
  return logicSr<R, Logic::Or>(c);
}
template <bool R>
bool M68KOps<R>::op_eori_sr(M68K& c) {
  return logicSr<R, Logic::Eor>(c);
}
template <bool R>
bool M68KOps<R>::op_btst(M68K& c) {
  return bitOp<R, BitOp::Test>(c);
}
template <bool R>
bool M68KOps<R>::op_bchg(M68K& c) {
  return bitOp<R, BitOp::Change>(c);
}
template <bool R>
bool M68KOps<R>::op_bclr(M68K& c) {
  return bitOp<R, BitOp::Clear>(c);
}
template <bool R>
bool M68KOps<R>::op_bset(M68K& c) {
  return bitOp<R, BitOp::Set>(c);
}
template <bool R>
bool M68KOps<R>::op_abcd(M68K& c) {
  return bcdPair<R, false>(c);
}
template <bool R>
bool M68KOps<R>::op_sbcd(M68K& c) {
  return bcdPair<R, true>(c);
}

template <bool R>
bool M68KOps<R>::op_not(M68K& c) {
  const int size = (c.ir >> 6) & 3, mode = (c.ir >> 3) & 7, reg = c.ir & 7;
  if (mode == 0) {
    const uint32_t result = ~c.d[reg] & sizeMask(size);
    writeRegister(c, reg, size, result);
    setNZ(c, result, size);
    c.charge(size == 2 ? 6 : 4);
    return true;
  }
  return rmw(c, mode, reg, size, size == 2 ? 12 : 8, [&](uint32_t v) {
    const uint32_t result = ~v & sizeMask(size);
    setNZ(c, result, size);
    return result;
  });
}

template <bool R>
bool M68KOps<R>::op_tst(M68K& c) {
  const int size = (c.ir >> 6) & 3, mode = (c.ir >> 3) & 7, reg = c.ir & 7;
  uint32_t v = 0;
  M68K_TRY(readEA(c, mode, reg, size, nullptr, v));
  setNZ(c, v, size);
  c.charge(4 + eaTime(mode, reg, size));
  return true;
}

template <bool R>
bool M68KOps<R>::op_tas(M68K& c) {
  const int mode = (c.ir >> 3) & 7, reg = c.ir & 7;
  if (mode == 0) {
    // The flags describe the byte before bit 7 is set.
    setNZ(c, c.d[reg], 0);
    c.d[reg] |= 0x80;
    c.charge(4);
    return true;
  }
  // The console's bus never completes the write-back cycle, so memory keeps its byte.
  uint32_t address = 0, v = 0;
  M68K_TRY(getEA(c, mode, reg, 0, true, nullptr, address));
  M68K_TRY(read8T(c, address, c.cycles + operandPosition(mode, reg), v));
  setNZ(c, v, 0);
  c.charge(10 + eaTime(mode, reg, 0));
  return true;
}

template <bool R>
bool M68KOps<R>::op_nbcd(M68K& c) {
  const int mode = (c.ir >> 3) & 7, reg = c.ir & 7;
  if (mode == 0) {
    // Negation is 0 - value - X in decimal: with X clear, 0x25 becomes 0x75 with a borrow.
    writeRegister(c, reg, 0, bcdSub(c, c.d[reg] & 0xFF, 0));
    c.charge(6);
    return true;
  }
  return rmw(c, mode, reg, 0, 8, [&](uint32_t v) { return bcdSub(c, v, 0); });
}

template <bool R>
bool M68KOps<R>::op_shift_reg(M68K& c) {
  const uint16_t op = c.ir;
  const int size = (op >> 6) & 3, reg = op & 7, kind = (op >> 3) & 3;
  const bool left = op & 0x100;
  int n = (op >> 9) & 7;
  // With bit 5 set, the field names a data register whose low 6 bits are the count. Otherwise it
  // is the count itself, with 0 standing for 8.
  if (op & 0x20)
    n = static_cast<int>(c.d[n] & 63);
  else if (n == 0)
    n = 8;
  writeRegister(c, reg, size, shiftValue(c, kind, left, c.d[reg], size, n));
  // The queue is topped up 4 cycles in, ahead of the time for the shift itself. An 8-bit shift of
  // a long is charged 8 + 16 = 24 cycles.
  M68K_TRY(topUp(c, c.cycles + 4));
  c.charge((size == 2 ? 8 : 6) + 2 * n);
  return true;
}

template <bool R>
bool M68KOps<R>::op_shift_mem(M68K& c) {
  const uint16_t op = c.ir;
  // The kind sits in bits 9 and 10 here, not 3 and 4, because the low bits hold the address.
  // Memory shifts work on a word, one bit at a time.
  const int mode = (op >> 3) & 7, reg = op & 7, kind = (op >> 9) & 3;
  const bool left = op & 0x100;
  return rmw(c, mode, reg, 1, 8, [&](uint32_t v) { return shiftValue(c, kind, left, v, 1, 1); });
}

M68K_INSTANTIATE(op_and)
M68K_INSTANTIATE(op_or)
M68K_INSTANTIATE(op_eor)
M68K_INSTANTIATE(op_andi)
M68K_INSTANTIATE(op_ori)
M68K_INSTANTIATE(op_eori)
M68K_INSTANTIATE(op_andi_ccr)
M68K_INSTANTIATE(op_ori_ccr)
M68K_INSTANTIATE(op_eori_ccr)
M68K_INSTANTIATE(op_andi_sr)
M68K_INSTANTIATE(op_ori_sr)
M68K_INSTANTIATE(op_eori_sr)
M68K_INSTANTIATE(op_btst)
M68K_INSTANTIATE(op_bchg)
M68K_INSTANTIATE(op_bclr)
M68K_INSTANTIATE(op_bset)
M68K_INSTANTIATE(op_abcd)
M68K_INSTANTIATE(op_sbcd)
M68K_INSTANTIATE(op_not)
M68K_INSTANTIATE(op_tst)
M68K_INSTANTIATE(op_tas)
M68K_INSTANTIATE(op_nbcd)
M68K_INSTANTIATE(op_shift_reg)
M68K_INSTANTIATE(op_shift_mem)

}  // namespace zudarodi
