/*
 * Carries out one step of the Z80 for each executeBody call: an interrupt entry, an idle halted
 * step, a prefix byte or an instruction. Plain opcodes go to executeMain, which passes CB and ED
 * on to executeCB and executeED; after a DD or FD step, executePrefixed either handles the indexed
 * memory forms itself or lends IX or IY to executeMain in place of HL. Memory is reached through
 * read8, write8 and the fetch helpers, so the order of those calls is the order of the bus
 * accesses. The methods share the registers, F and `cycles` of the Z80State base, and the prefix
 * and interrupt choice in resumeState.
 */
#pragma once
// Z80 instruction decoding and execution. An opcode splits into
// x = bits 7-6, y = bits 5-3, z = bits 2-0, p = bits 5-4, q = bit 3, and
// each table is a switch on those fields. Every instruction adds its
// published T-state total to `cycles`; its accesses follow one another from
// T-state 0 and its internal cycles come after the last one.
//
// Flag bits 5 and 3 are never computed: every flag-setting instruction keeps
// them, only whole-F loads change them. Included by z80.h.
#include <array>
#include <cstdint>
#include <utility>

namespace zudarodi {

namespace z80_detail {

// These are the real bit positions in F, which lets the arithmetic below shift result bits
// straight into place and lets PUSH AF and POP AF move F unchanged.
enum : uint8_t {
  kFlagC = 0x01,
  kFlagN = 0x02,
  kFlagPV = 0x04,
  kFlagH = 0x10,
  kFlagZ = 0x40,
  kFlagS = 0x80,
  kFlagsKept = 0x28,  // bits 5 and 3
};

// S, Z and parity of a byte result.
inline constexpr std::array<uint8_t, 256> kSZP = [] {
  // Worked entries: 0 has no bits set, so it gives Z and even parity, 0x44; 0x80 has one bit, so S
  // alone, 0x80; 0xFF has eight, so S and parity, 0x84. Add and subtract mask the parity bit out,
  // because there PV means overflow.
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    int bits = 0;
    for (int k = 0; k < 8; ++k) bits += (v >> k) & 1;
    t[v] = uint8_t((v & kFlagS) | (v == 0 ? kFlagZ : 0) | ((bits & 1) == 0 ? kFlagPV : 0));
  }
  return t;
}();

}  // namespace z80_detail

// Reads the low byte first. The two reads are separate statements because a single expression
// would leave their order to the compiler, and reads can have side effects on the bus. The address
// wraps, so a word at 0xFFFF takes its high byte from 0x0000.
template <class BusT>
uint16_t Z80Core<BusT>::read16(uint16_t address) {
  const uint8_t lo = read8(address);
  const uint8_t hi = read8(uint16_t(address + 1));
  return uint16_t(hi << 8 | lo);
}

template <class BusT>
void Z80Core<BusT>::write16(uint16_t address, uint16_t value) {
  write8(address, uint8_t(value));
  write8(uint16_t(address + 1), uint8_t(value >> 8));
}

template <class BusT>
uint16_t Z80Core<BusT>::fetch16() {
  const uint8_t lo = fetch8();
  const uint8_t hi = fetch8();
  return uint16_t(hi << 8 | lo);
}

// High byte first, at descending addresses, so the word ends up little-endian in memory and pop16
// can read it upwards. With SP at 0x2000, pushing 0x1234 puts 0x12 at 0x1FFF and 0x34 at 0x1FFE.
// SP wraps from 0 to 0xFFFF.
template <class BusT>
void Z80Core<BusT>::push16(uint16_t value) {
  write8(--sp, uint8_t(value >> 8));
  write8(--sp, uint8_t(value));
}

template <class BusT>
uint16_t Z80Core<BusT>::pop16() {
  const uint8_t lo = read8(sp++);
  const uint8_t hi = read8(sp++);
  return uint16_t(hi << 8 | lo);
}

// Takes the 3-bit register code of an opcode. Code 6 is the byte at HL and costs a bus access, so
// callers fetch an operand once and bill the extra T-states themselves.
template <class BusT>
uint8_t Z80Core<BusT>::getReg8(int reg) {
  switch (reg) {
    case 0: return b;
    case 1: return c;
    case 2: return d;
    case 3: return e;
    case 4: return h;
    case 5: return l;
    case 6: return read8(hl());
    default: return a;
  }
}

template <class BusT>
void Z80Core<BusT>::setReg8(int reg, uint8_t v) {
  switch (reg) {
    // clang-format off
    case 0: b = v; break;
    case 1: c = v; break;
    case 2: d = v; break;
    case 3: e = v; break;
    case 4: h = v; break;
    case 5: l = v; break;
    case 6: write8(hl(), v); break;
    default: a = v; break;
      // clang-format on
  }
}

// Code 3 means SP here. PUSH and POP use the same code for AF and so treat it themselves before
// coming to this pair of helpers.
template <class BusT>
uint16_t Z80Core<BusT>::getReg16SP(int p) const {
  switch (p) {
    case 0: return uint16_t(b << 8 | c);
    case 1: return uint16_t(d << 8 | e);
    case 2: return uint16_t(h << 8 | l);
    default: return sp;
  }
}

template <class BusT>
void Z80Core<BusT>::setReg16SP(int p, uint16_t v) {
  switch (p) {
    // clang-format off
    case 0: b = uint8_t(v >> 8); c = uint8_t(v); break;
    case 1: d = uint8_t(v >> 8); e = uint8_t(v); break;
    case 2: h = uint8_t(v >> 8); l = uint8_t(v); break;
    default: sp = v; break;
      // clang-format on
  }
}

// The codes run in pairs, NZ Z, NC C, PO PE, P M: an even code wants the flag clear, the odd one
// after it wants it set.
template <class BusT>
bool Z80Core<BusT>::checkCondition(int cc) const {
  using namespace z80_detail;
  switch (cc) {
    case 0: return !(f & kFlagZ);
    case 1: return f & kFlagZ;
    case 2: return !(f & kFlagC);
    case 3: return f & kFlagC;
    case 4: return !(f & kFlagPV);
    case 5: return f & kFlagPV;
    case 6: return !(f & kFlagS);
    default: return f & kFlagS;
  }
}

template <class BusT>
void Z80Core<BusT>::alu8(int operation, uint8_t v) {
  switch (operation) {
    // clang-format off
    case 0: add8(v, false); break;
    case 1: add8(v, true); break;
    case 2: sub8(v, false); break;
    case 3: sub8(v, true); break;
    case 4: and8(v); break;
    case 5: xor8(v); break;
    case 6: or8(v); break;
    default: cp8(v); break;
      // clang-format on
  }
}

template <class BusT>
void Z80Core<BusT>::add8(uint8_t v, bool withCarry) {
  using namespace z80_detail;
  // C is bit 0 of F, so the masked value is already the 0 or 1 to add.
  const unsigned carry = withCarry ? (f & kFlagC) : 0;
  const unsigned res = unsigned(a) + v + carry;
  const uint8_t r8 = uint8_t(res);
  // XORing both operands with the result leaves the carry into each bit, and bit 4 of that is H.
  // Overflow needs operands of equal sign and a result of the other sign; bit 7 moves down by 5
  // into PV. For 0x7F + 0x01 the result is 0x80, giving S, H and PV, 0x94, with no carry.
  f = uint8_t((f & kFlagsKept) | (kSZP[r8] & (kFlagS | kFlagZ)) | ((a ^ v ^ res) & kFlagH) |
              (((~(a ^ v) & (a ^ res)) >> 5) & kFlagPV) | (res >> 8));
  a = r8;
}

template <class BusT>
void Z80Core<BusT>::sub8(uint8_t v, bool withCarry) {
  using namespace z80_detail;
  const unsigned carry = withCarry ? (f & kFlagC) : 0;
  const unsigned res = unsigned(a) - v - carry;
  const uint8_t r8 = uint8_t(res);
  // A borrow wraps the unsigned result and sets all its upper bits, so the carry has to be masked
  // to one bit. For 0x00 - 0x01 the result byte is 0xFF with S, H, N and C set, 0x93. Overflow
  // here needs operands of different sign.
  f = uint8_t((f & kFlagsKept) | (kSZP[r8] & (kFlagS | kFlagZ)) | ((a ^ v ^ res) & kFlagH) |
              ((((a ^ v) & (a ^ res)) >> 5) & kFlagPV) | kFlagN | ((res >> 8) & kFlagC));
  a = r8;
}

// Compares by doing the full subtraction for its flags and then putting A back, since sub8 stores
// the difference there.
template <class BusT>
void Z80Core<BusT>::cp8(uint8_t v) {
  const uint8_t saved = a;
  sub8(v, false);
  a = saved;
}

template <class BusT>
void Z80Core<BusT>::and8(uint8_t v) {
  using namespace z80_detail;
  a &= v;
  // H is set by AND and cleared by OR and XOR; all three clear N and C by leaving them out, and PV
  // is the parity of the result.
  f = uint8_t((f & kFlagsKept) | kSZP[a] | kFlagH);
}

template <class BusT>
void Z80Core<BusT>::or8(uint8_t v) {
  using namespace z80_detail;
  a |= v;
  f = uint8_t((f & kFlagsKept) | kSZP[a]);
}

template <class BusT>
void Z80Core<BusT>::xor8(uint8_t v) {
  using namespace z80_detail;
  a ^= v;
  f = uint8_t((f & kFlagsKept) | kSZP[a]);
}

template <class BusT>
uint8_t Z80Core<BusT>::inc8(uint8_t v) {
  using namespace z80_detail;
  const uint8_t r8 = uint8_t(v + 1);
  // C survives, which lets multi-byte loops count with INC and DEC without losing their carry. H
  // marks a low nibble that wrapped to 0, as in 0x0F to 0x10, and PV the single overflow from 0x7F
  // to 0x80.
  f = uint8_t((f & (kFlagsKept | kFlagC)) | (kSZP[r8] & (kFlagS | kFlagZ)) | ((r8 & 0x0F) == 0 ? kFlagH : 0) |
              (r8 == 0x80 ? kFlagPV : 0));
  return r8;
}

template <class BusT>
uint8_t Z80Core<BusT>::dec8(uint8_t v) {
  using namespace z80_detail;
  const uint8_t r8 = uint8_t(v - 1);
  // Unlike inc8, the tests look at the value before the change: 0x10 to 0x0F borrows from the high
  // nibble and sets H, and 0x80 to 0x7F is the one overflow.
  f = uint8_t((f & (kFlagsKept | kFlagC)) | (kSZP[r8] & (kFlagS | kFlagZ)) | ((v & 0x0F) == 0 ? kFlagH : 0) |
              (v == 0x80 ? kFlagPV : 0) | kFlagN);
  return r8;
}

// RLC RRC RL RR SLA SRA SLL SRL.
template <class BusT>
uint8_t Z80Core<BusT>::rotateShift(int y, uint8_t v) {
  using namespace z80_detail;
  // The old carry in F must be read before F is rebuilt at the end, since RL and RR shift it into
  // the result. RL of 0x80 with C set gives 0x01 and a new carry of 1; SRA of 0x81 copies the sign
  // bit and gives 0xC0 with carry 1.
  uint8_t r8;
  uint8_t carry;
  switch (y) {
    // clang-format off
    case 0: carry = v >> 7; r8 = uint8_t(v << 1 | carry); break;
    case 1: carry = v & 1; r8 = uint8_t(v >> 1 | carry << 7); break;
    case 2: carry = v >> 7; r8 = uint8_t(v << 1 | (f & kFlagC)); break;
    case 3: carry = v & 1; r8 = uint8_t(v >> 1 | (f & kFlagC) << 7); break;
    case 4: carry = v >> 7; r8 = uint8_t(v << 1); break;
    case 5: carry = v & 1; r8 = uint8_t((v >> 1) | (v & 0x80)); break;
    case 6: carry = v >> 7; r8 = uint8_t(v << 1 | 1); break;
    default: carry = v & 1; r8 = uint8_t(v >> 1); break;
      // clang-format on
  }
  f = uint8_t((f & kFlagsKept) | kSZP[r8] | carry);
  return r8;
}

template <class BusT>
void Z80Core<BusT>::bitTest(int y, uint8_t v) {
  using namespace z80_detail;
  // The masked bit stays in its place, so S can come on only when bit 7 is tested and set. PV
  // follows Z, and C is kept.
  const uint8_t bit = uint8_t(v & (1u << y));
  f = uint8_t((f & (kFlagsKept | kFlagC)) | kFlagH | (bit == 0 ? (kFlagZ | kFlagPV) : 0) | (bit & kFlagS));
}

template <class BusT>
void Z80Core<BusT>::add16(uint16_t& target, uint16_t v) {
  using namespace z80_detail;
  const unsigned res = unsigned(target) + v;
  // H is the carry out of bit 11: bit 12 of the XOR lands on bit 4 after the shift by 8. For
  // 0x0FFF + 1 the XOR is 0x1FFE, so H is set. S, Z and PV keep their old values, unlike in adc16
  // and sbc16.
  f = uint8_t((f & (kFlagsKept | kFlagS | kFlagZ | kFlagPV)) | (((target ^ v ^ res) >> 8) & kFlagH) |
              (res >> 16));
  target = uint16_t(res);
}

template <class BusT>
void Z80Core<BusT>::adc16(uint16_t v) {
  using namespace z80_detail;
  const unsigned x = hl();
  const unsigned res = x + v + (f & kFlagC);
  const uint16_t r16 = uint16_t(res);
  // Z covers all 16 bits, and the sign and overflow of bit 15 are shifted by 8 and 13 into S and
  // PV. With C clear, 0x7FFF + 1 gives 0x8000 with S, H and PV set.
  f = uint8_t((f & kFlagsKept) | ((r16 >> 8) & kFlagS) | (r16 == 0 ? kFlagZ : 0) |
              (((x ^ v ^ res) >> 8) & kFlagH) | (((~(x ^ v) & (x ^ res)) >> 13) & kFlagPV) | (res >> 16));
  setHL(r16);
}

template <class BusT>
void Z80Core<BusT>::sbc16(uint16_t v) {
  using namespace z80_detail;
  const unsigned x = hl();
  const unsigned res = x - v - (f & kFlagC);
  const uint16_t r16 = uint16_t(res);
  // As in sub8, a borrow fills the upper half of the wrapped result, so C is a single masked bit
  // of it.
  f = uint8_t((f & kFlagsKept) | ((r16 >> 8) & kFlagS) | (r16 == 0 ? kFlagZ : 0) |
              (((x ^ v ^ res) >> 8) & kFlagH) | ((((x ^ v) & (x ^ res)) >> 13) & kFlagPV) | kFlagN |
              ((res >> 16) & kFlagC));
  setHL(r16);
}

// Turns the binary result of an add or subtract of two BCD numbers back into BCD, using the H, N
// and C that operation left. 0x15 + 0x27 leaves 0x3C, whose low digit is above 9, so 6 is added to
// give 0x42. 0x42 - 0x15 leaves 0x2D with H and N set, so 6 is taken off to give 0x27.
template <class BusT>
void Z80Core<BusT>::daa() {
  using namespace z80_detail;
  uint8_t correction = 0;
  uint8_t carry = f & kFlagC;
  if ((f & kFlagH) || (a & 0x0F) > 9) correction |= 0x06;
  // Tests the uncorrected A, so 0x9A gets both corrections: 0x9A + 0x66 wraps to 0x00 with C set.
  // An incoming carry stays set, which keeps chained BCD digits right.
  if (carry || a > 0x99) {
    correction |= 0x60;
    carry = kFlagC;
  }
  const uint8_t r8 = (f & kFlagN) ? uint8_t(a - correction) : uint8_t(a + correction);
  f = uint8_t((f & (kFlagsKept | kFlagN)) | kSZP[r8] | ((a ^ r8) & kFlagH) | carry);
  a = r8;
}

// Pushes PC and jumps to the handler. The access position moves on first, so that the stack writes
// start after the acknowledge cycles: 5 + 3 + 3 makes the 11 T-states of the NMI, 7 + 3 + 3 the 13
// of modes 0 and 1, and two more reads of 3 the 19 of mode 2.
template <class BusT>
void Z80Core<BusT>::enterInterrupt() {
  Z80ResumeState& rs = resumeState;
  if (rs.interruptKind == 2) {
    accessPosition += 5;
    push16(pc);
    pc = 0x0066;
    cycles += 11;
    return;
  }
  accessPosition += 7;
  push16(pc);
  if (interruptMode == 2) {
    // The data bus floats at 0xFF, so the vector sits at I*256+0xFF.
    pc = read16(uint16_t(i << 8 | 0xFF));
    cycles += 19;
  } else {
    // Mode 0 executes the floating 0xFF: RST 38h.
    pc = 0x0038;
    cycles += 13;
  }
}

template <class BusT>
void Z80Core<BusT>::executeBody() {
  Z80ResumeState& rs = resumeState;
  // Tested before `halted`, so a chosen interrupt entry runs even if that flag is still set.
  if (rs.interruptKind != 0) {
    enterInterrupt();
    return;
  }
  // A halted step makes no access and leaves PC alone; it just lets 4 T-states pass.
  if (halted) {
    cycles += 4;
    return;
  }
  const uint8_t op = fetchOpcode();
  if (op == 0xDD || op == 0xFD) {
    // A prefix is a step of its own; the last of a run decides.
    rs.latchedPrefix = op;
    cycles += 4;
    return;
  }
  // The byte above went into latchedPrefix, but the choice is made on `prefix`, so a prefix acts
  // on a later step and not on its own. DD 21 nn nn, LD IX,nn, is thus a step of 4 T-states and
  // one of 10, 14 in all.
  if (rs.prefix == 0xDD) {
    executeDD(op);
  } else if (rs.prefix == 0xFD) {
    executeFD(op);
  } else {
    executeMain(op);
  }
}

// Tries the forms that carry a displacement first, because running those through executeMain would
// use the index register as a plain address and leave the displacement byte unread.
template <class BusT>
void Z80Core<BusT>::executePrefixed(uint8_t op, uint16_t& index) {
  if (executeIndexedMemOp(op, index)) return;
  if (op == 0xCB) {
    // The displacement comes before the final opcode byte, and that byte is fetched as an operand
    // of length 3, not as an opcode.
    const uint8_t displacement = fetch8();
    const uint8_t op2 = fetch8();
    executeIndexedCB(op2, displacement, index);
    return;
  }
  if (op == 0xD9) {
    // EXX names no HL of its own: it swaps the real sets and leaves IX alone.
    executeMain(op);
    return;
  }
  // Run as the unprefixed instruction with HL standing for the index
  // register; the prefix step already billed the 4 extra T-states.
  const uint8_t realH = h, realL = l;
  // For DD 09, ADD IX,BC, HL holds IX while executeMain adds BC; the sum then goes back through
  // the reference to IX and the real H and L return. executeMain leaves by many returns, so the
  // restore has to stand here in the caller.
  h = uint8_t(index >> 8);
  l = uint8_t(index);
  executeMain(op);
  index = uint16_t(h << 8 | l);
  h = realH;
  l = realL;
}

// Handles the opcodes that would use (HL) and here use index plus displacement. False means
// nothing was fetched or changed, so the caller can go on decoding the same opcode.
template <class BusT>
bool Z80Core<BusT>::executeIndexedMemOp(uint8_t op, uint16_t index) {
  const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
  enum Kind { kNone, kLoad, kStore, kStoreImm, kIncDec, kAlu } kind = kNone;
  // 0x76, where both fields are 6, matches neither branch, so HALT goes on to executeMain.
  if (x == 1) {
    if (z == 6 && y != 6) {
      kind = kLoad;
    } else if (y == 6 && z != 6) {
      kind = kStore;
    }
  } else if (x == 2 && z == 6) {
    kind = kAlu;
  } else if (op == 0x36) {
    kind = kStoreImm;
  } else if (op == 0x34 || op == 0x35) {
    kind = kIncDec;
  }
  if (kind == kNone) return false;

  // The displacement is signed and the sum wraps at 16 bits: an index of 0x1000 with 0xFE
  // addresses 0x0FFE.
  const int8_t displacement = int8_t(fetch8());
  const uint16_t address = uint16_t(index + displacement);
  // Prefixed step totals: the manual's 19 (23 for INC/DEC) less the prefix's 4.
  switch (kind) {
    case kLoad:
      setReg8(y, read8(address));  // H and L here are the real H and L
      cycles += 15;
      break;
    case kStore:
      write8(address, getReg8(z));
      cycles += 15;
      break;
    case kStoreImm: {
      // The immediate follows the displacement in the code stream, so it has to be fetched after
      // it and before the store.
      const uint8_t n = fetch8();
      write8(address, n);
      cycles += 15;
      break;
    }
    case kIncDec: {
      const uint8_t v = read8(address);
      write8(address, op == 0x34 ? inc8(v) : dec8(v));
      cycles += 19;
      break;
    }
    case kAlu: {
      const uint8_t v = read8(address);
      alu8(y, v);
      cycles += 15;
      break;
    }
    case kNone: break;
  }
  return true;
}

template <class BusT>
void Z80Core<BusT>::executeIndexedCB(uint8_t op, uint8_t displacement, uint16_t& index) {
  const int x = op >> 6, y = (op >> 3) & 7;
  const uint16_t address = uint16_t(index + int8_t(displacement));
  const uint8_t v = read8(address);
  // The result goes back to memory only; no register copy.
  switch (x) {
    // clang-format off
    case 0: write8(address, rotateShift(y, v)); break;
    // BIT writes nothing back, so it leaves before the 19 T-states of the read-modify-write forms
    // are added.
    case 1:
      bitTest(y, v);
      cycles += 16;  // 20 with the prefix step
      return;
    case 2: write8(address, uint8_t(v & ~(1u << y))); break;
    default: write8(address, uint8_t(v | (1u << y))); break;
      // clang-format on
  }
  cycles += 19;  // 23 with the prefix step
}

// CB is not a step of its own as DD and FD are, so the totals here include its 4 T-states. With z
// at 6, getReg8 reads the byte at HL and setReg8 writes the result back there, hence 15 against 8.
template <class BusT>
void Z80Core<BusT>::executeCB() {
  const uint8_t op = fetchOpcode();
  const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
  const uint8_t v = getReg8(z);
  switch (x) {
    // clang-format off
    case 0: setReg8(z, rotateShift(y, v)); break;
    case 1:
      bitTest(y, v);
      cycles += z == 6 ? 12 : 8;
      return;
    case 2: setReg8(z, uint8_t(v & ~(1u << y))); break;
    default: setReg8(z, uint8_t(v | (1u << y))); break;
      // clang-format on
  }
  cycles += z == 6 ? 15 : 8;
}

// Like executeCB, bills the ED byte within its own totals. The block x = 1 holds the single
// operations, x = 2 the block transfers, and other values fall through to the no-op at the end.
template <class BusT>
void Z80Core<BusT>::executeED() {
  using namespace z80_detail;
  const uint8_t op = fetchOpcode();
  const int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
  if (x == 1) {
    switch (z) {
      case 0: {
        // No I/O ports on this console: IN r,(C) reads memory at BC.
        const uint8_t v = read8(uint16_t(b << 8 | c));
        f = uint8_t((f & (kFlagsKept | kFlagC)) | kSZP[v]);
        // Code 6 sets the flags only; setReg8 would take it as a store to (HL).
        if (y != 6) setReg8(y, v);
        cycles += 12;
        return;
      }
      case 1:
        // Code 6 writes 0; getReg8 would make an extra read from (HL) for it.
        write8(uint16_t(b << 8 | c), y == 6 ? 0 : getReg8(y));
        cycles += 12;
        return;
      case 2:
        if (q == 0) {
          sbc16(getReg16SP(p));
        } else {
          adc16(getReg16SP(p));
        }
        cycles += 15;
        return;
      case 3: {
        const uint16_t address = fetch16();
        if (q == 0) {
          write16(address, getReg16SP(p));
        } else {
          setReg16SP(p, read16(address));
        }
        cycles += 20;
        return;
      }
      case 4: {
        // NEG is 0 - A done by sub8, so its flags follow: 0x80 stays 0x80 with PV set, and C is
        // clear only for A = 0.
        const uint8_t v = a;
        a = 0;
        sub8(v, false);
        cycles += 8;
        return;
      }
      case 5:
        // RETN and RETI alike.
        iff1 = iff2;
        pc = pop16();
        cycles += 14;
        return;
      case 6: {
        // Bit 2 of y is ignored, so y = 3 and y = 7 both select mode 2.
        static constexpr uint8_t kModes[4] = {0, 0, 1, 2};
        interruptMode = kModes[y & 3];
        cycles += 8;
        return;
      }
      default:
        switch (y) {
          // clang-format off
          case 0: i = a; cycles += 9; return;
          case 1: r = a; cycles += 9; return;
          case 2:
          case 3:
            a = y == 2 ? i : r;
            // PV receives IFF2, the way a program finds out whether interrupts were enabled.
            f = uint8_t((f & (kFlagsKept | kFlagC)) | (kSZP[a] & (kFlagS | kFlagZ)) | (iff2 ? kFlagPV : 0));
            cycles += 9;
            return;
          case 4:
          case 5: {
            // Rotates three nibbles, the low one of A and the two in memory; A keeps its high
            // nibble. With A = 0x12 and 0x34 in memory, RRD leaves A = 0x14 and 0x23 in memory,
            // RLD leaves A = 0x13 and 0x42.
            const uint16_t address = hl();
            const uint8_t v = read8(address);
            uint8_t out;
            if (y == 4) {  // RRD
              out = uint8_t(a << 4 | v >> 4);
              a = uint8_t((a & 0xF0) | (v & 0x0F));
            } else {  // RLD
              out = uint8_t(v << 4 | (a & 0x0F));
              a = uint8_t((a & 0xF0) | v >> 4);
            }
            write8(address, out);
            f = uint8_t((f & (kFlagsKept | kFlagC)) | kSZP[a]);
            cycles += 18;
            return;
          }
          default: cycles += 8; return;
            // clang-format on
        }
    }
  }
  if (x == 2 && z <= 3 && y >= 4) {
    // Bit 0 of y selects the direction and bit 1 the repeating form. Adding 0xFFFF in 16 bits is
    // the same as subtracting 1.
    const bool decrement = y & 1;
    const bool repeat = y & 2;
    const uint16_t step = decrement ? 0xFFFF : 1;
    bool again = false;
    switch (z) {
      case 0: {  // LDI LDD LDIR LDDR
        const uint8_t v = read8(hl());
        write8(uint16_t(d << 8 | e), v);
        setHL(uint16_t(hl() + step));
        setReg16SP(1, uint16_t(getReg16SP(1) + step));
        // Counts down before testing, so a BC of 0 wraps to 0xFFFF and a repeating copy moves
        // 65536 bytes.
        const uint16_t count = uint16_t(getReg16SP(0) - 1);
        setReg16SP(0, count);
        f = uint8_t((f & (kFlagsKept | kFlagS | kFlagZ | kFlagC)) | (count != 0 ? kFlagPV : 0));
        again = repeat && count != 0;
        break;
      }
      case 1: {  // CPI CPD CPIR CPDR
        const uint8_t v = read8(hl());
        const uint8_t res = uint8_t(a - v);
        setHL(uint16_t(hl() + step));
        const uint16_t count = uint16_t(getReg16SP(0) - 1);
        setReg16SP(0, count);
        f = uint8_t((f & (kFlagsKept | kFlagC)) | (kSZP[res] & (kFlagS | kFlagZ)) | ((a ^ v ^ res) & kFlagH) |
                    kFlagN | (count != 0 ? kFlagPV : 0));
        // The search ends on a match as well as at a count of 0. Z tells the program of a match
        // and PV that BC has not run out; A is unchanged and C is kept.
        again = repeat && count != 0 && res != 0;
        break;
      }
      default: {  // INI/IND/INIR/INDR write 0xFF; OUTI/OUTD/OTIR/OTDR read and discard
        if (z == 2) {
          write8(hl(), 0xFF);
        } else {
          (void)read8(hl());
        }
        setHL(uint16_t(hl() + step));
        // B alone is the counter here, and starting at 0 it gives 256 rounds.
        b = uint8_t(b - 1);
        f = uint8_t((f & ~kFlagZ) | kFlagN | (b == 0 ? kFlagZ : 0));
        again = repeat && b != 0;
        break;
      }
    }
    if (again) {
      // Steps back over the ED byte and the opcode, so every further round is a fresh instruction
      // with its own fetches. An LDIR with BC = 3 takes 21 + 21 + 16 = 58 T-states.
      pc = uint16_t(pc - 2);
      cycles += 21;
    } else {
      cycles += 16;
    }
    return;
  }
  cycles += 8;  // undefined: an 8-T-state no-op
}

// Decodes the unprefixed table. It also runs for DD and FD with IX or IY sitting in H and L, so
// code here that names HL works on whatever those two hold; JP (HL) becomes JP (IX) that way.
template <class BusT>
void Z80Core<BusT>::executeMain(uint8_t op) {
  using namespace z80_detail;
  const int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
  switch (x) {
    case 0:
      switch (z) {
        case 0:
          switch (y) {
            // clang-format off
            case 0: cycles += 4; return;  // NOP
            case 1: {
              std::swap(a, a2);
              std::swap(f, f2);
              cycles += 4;
              return;
            }
            case 2: {  // DJNZ
              // PC is already past the displacement when it is added, so 10 FE at 0x0100 jumps
              // from 0x0102 back to 0x0100. No flags change, and a B of 0 loops 256 times.
              const int8_t dis = int8_t(fetch8());
              b = uint8_t(b - 1);
              if (b != 0) {
                pc = uint16_t(pc + dis);
                cycles += 13;
              } else {
                cycles += 8;
              }
              return;
            }
            case 3: {
              const int8_t dis = int8_t(fetch8());
              pc = uint16_t(pc + dis);
              cycles += 12;
              return;
            }
            default: {
              // Fetched whether or not the jump is taken, since PC must move past it. Codes 4 to 7
              // become conditions 0 to 3: NZ, Z, NC, C.
              const int8_t dis = int8_t(fetch8());
              if (checkCondition(y - 4)) {
                pc = uint16_t(pc + dis);
                cycles += 12;
              } else {
                cycles += 7;
              }
              return;
            }
              // clang-format on
          }
        case 1:
          if (q == 0) {
            setReg16SP(p, fetch16());
            cycles += 10;
          } else {
            // HL lives in two byte registers, so add16 works on a local copy through its
            // reference.
            uint16_t target = hl();
            add16(target, getReg16SP(p));
            setHL(target);
            cycles += 11;
          }
          return;
        case 2:
          switch (y) {
            // clang-format off
            case 0: write8(uint16_t(b << 8 | c), a); cycles += 7; return;
            case 1: a = read8(uint16_t(b << 8 | c)); cycles += 7; return;
            case 2: write8(uint16_t(d << 8 | e), a); cycles += 7; return;
            case 3: a = read8(uint16_t(d << 8 | e)); cycles += 7; return;
            // The nested fetch16 finishes before the data access begins, so both operand bytes are
            // read ahead of the transfer.
            case 4: write16(fetch16(), hl()); cycles += 16; return;
            case 5: setHL(read16(fetch16())); cycles += 16; return;
            case 6: write8(fetch16(), a); cycles += 13; return;
            default: a = read8(fetch16()); cycles += 13; return;
              // clang-format on
          }
        case 3:
          // The 16-bit INC and DEC wrap and touch no flags.
          setReg16SP(p, uint16_t(getReg16SP(p) + (q == 0 ? 1 : -1)));
          cycles += 6;
          return;
        case 4:
          setReg8(y, inc8(getReg8(y)));
          cycles += y == 6 ? 11 : 4;
          return;
        case 5:
          setReg8(y, dec8(getReg8(y)));
          cycles += y == 6 ? 11 : 4;
          return;
        case 6: {
          const uint8_t n = fetch8();
          setReg8(y, n);
          cycles += y == 6 ? 10 : 7;
          return;
        }
        default: {
          // These one-byte rotates keep S, Z and PV, where the CB forms in rotateShift set them
          // from the result. H and N drop out of the mask and so are cleared.
          const uint8_t keepSZP = f & (kFlagsKept | kFlagS | kFlagZ | kFlagPV);
          switch (y) {
            // clang-format off
            case 0: {  // RLCA
              const uint8_t carry = a >> 7;
              a = uint8_t(a << 1 | carry);
              f = uint8_t(keepSZP | carry);
              break;
            }
            case 1: {  // RRCA
              const uint8_t carry = a & 1;
              a = uint8_t(a >> 1 | carry << 7);
              f = uint8_t(keepSZP | carry);
              break;
            }
            case 2: {  // RLA
              const uint8_t carry = a >> 7;
              a = uint8_t(a << 1 | (f & kFlagC));
              f = uint8_t(keepSZP | carry);
              break;
            }
            case 3: {  // RRA
              const uint8_t carry = a & 1;
              a = uint8_t(a >> 1 | (f & kFlagC) << 7);
              f = uint8_t(keepSZP | carry);
              break;
            }
            case 4: daa(); break;
            case 5:
              a = uint8_t(~a);
              f = uint8_t(f | kFlagH | kFlagN);
              break;
            case 6: f = uint8_t((f & (kFlagsKept | kFlagS | kFlagZ | kFlagPV)) | kFlagC); break;
            default:
              // CCF copies the old C into H, four places up, before the XOR flips C: F = 0x01
              // becomes 0x10, and F = 0x00 becomes 0x01.
              f = uint8_t(((f & (kFlagsKept | kFlagS | kFlagZ | kFlagPV | kFlagC)) | ((f & kFlagC) << 4)) ^ kFlagC);
              break;
              // clang-format on
          }
          cycles += 4;
          return;
        }
      }
    case 1:
      // By its fields this would be LD (HL),(HL), so it has to be caught before the general load.
      // executeBody then idles while the flag is set.
      if (op == 0x76) {
        halted = true;  // PC is already past the HALT
        cycles += 4;
        return;
      }
      setReg8(y, getReg8(z));
      cycles += (y == 6 || z == 6) ? 7 : 4;
      return;
    case 2: {
      const uint8_t v = getReg8(z);
      alu8(y, v);
      cycles += z == 6 ? 7 : 4;
      return;
    }
    default:
      switch (z) {
        case 0:
          // A return not taken makes no stack read and costs 5 T-states.
          if (checkCondition(y)) {
            pc = pop16();
            cycles += 11;
          } else {
            cycles += 5;
          }
          return;
        case 1:
          if (q == 0) {
            const uint16_t v = pop16();
            // Code 3 is AF here, not SP. This is a whole-F load, so bits 5 and 3 come from the
            // stack.
            if (p == 3) {
              a = uint8_t(v >> 8);
              f = uint8_t(v);
            } else {
              setReg16SP(p, v);
            }
            cycles += 10;
            return;
          }
          switch (p) {
            // clang-format off
            case 0: pc = pop16(); cycles += 10; return;
            case 1:
              std::swap(b, b2);
              std::swap(c, c2);
              std::swap(d, d2);
              std::swap(e, e2);
              std::swap(h, h2);
              std::swap(l, l2);
              cycles += 4;
              return;
            // Jumps to the value of HL itself; no memory is read, despite the usual (HL) spelling.
            case 2: pc = hl(); cycles += 4; return;
            default: sp = hl(); cycles += 6; return;
              // clang-format on
          }
        case 2: {
          // Both operand bytes are fetched even when the condition fails, which is why the cost is
          // 10 T-states either way.
          const uint16_t target = fetch16();
          if (checkCondition(y)) pc = target;
          cycles += 10;
          return;
        }
        case 3:
          switch (y) {
            // clang-format off
            case 0: pc = fetch16(); cycles += 10; return;
            case 1: executeCB(); return;
            case 2:
              // OUT (n),A: no ports on this console, only the operand read.
              (void)fetch8();
              cycles += 11;
              return;
            case 3:
              (void)fetch8();
              a = 0xFF;
              cycles += 11;
              return;
            case 4: {  // EX (SP),HL
              // Both bytes are read before either is written, since the writes replace them. SP
              // stays where it is.
              const uint8_t lo = read8(sp);
              const uint8_t hi = read8(uint16_t(sp + 1));
              write8(uint16_t(sp + 1), h);
              write8(sp, l);
              h = hi;
              l = lo;
              cycles += 19;
              return;
            }
            case 5:
              std::swap(d, h);
              std::swap(e, l);
              cycles += 4;
              return;
            case 6:
              iff1 = iff2 = false;
              cycles += 4;
              return;
            default:
              iff1 = iff2 = true;
              // A Z80 accepts no maskable interrupt until the instruction after EI has finished,
              // so that EI followed by RET can return first; this flag marks that EI has just run.
              eiDelay = true;
              cycles += 4;
              return;
              // clang-format on
          }
        case 4: {
          // With the operand fetched first, PC is the return address when it is pushed: a CALL at
          // 0x0100 pushes 0x0103.
          const uint16_t target = fetch16();
          if (checkCondition(y)) {
            push16(pc);
            pc = target;
            cycles += 17;
          } else {
            cycles += 10;
          }
          return;
        }
        case 5:
          if (q == 0) {
            // Code 3 pushes A and F as they stand, the mirror of the POP case above.
            push16(p == 3 ? uint16_t(a << 8 | f) : getReg16SP(p));
            cycles += 11;
            return;
          }
          switch (p) {
            // clang-format off
            case 0: {
              const uint16_t target = fetch16();
              push16(pc);
              pc = target;
              cycles += 17;
              return;
            }
            case 2: executeED(); return;
            default: cycles += 4; return;  // DD/FD: latched by executeBody before this
              // clang-format on
          }
        case 6: {
          const uint8_t v = fetch8();
          alu8(y, v);
          cycles += 7;
          return;
        }
        default:
          // PC is past the one-byte opcode and so is the return address. The target is the y field
          // times 8: 0xFF has y = 7 and goes to 0x0038, the same address as the mode 1 interrupt.
          push16(pc);
          pc = uint16_t(y * 8);
          cycles += 11;
          return;
      }
  }
}

}  // namespace zudarodi
