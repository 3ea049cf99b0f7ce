// The non-branch instructions of the SH-2. Each handler decodes its fields,
// tests its accesses against the address-error rules (a faulting access is
// still made: the exception follows the instruction), reaches memory only
// through the host and returns its cycles.
#include "cpu/sh2.h"

namespace zudarodi {

namespace {

using R = Sh2Core::NonBranchResult;
using Ops = Sh2Core::NonBranchOps;

// The first register number sits in bits 8-11 and the second in bits 4-7, so opcode 0x6123 gives n
// = 1 and m = 2. The mask keeps both within 0-15, a valid index for r[].
inline uint32_t fieldN(uint16_t op) {
  return (op >> 8) & 0xF;
}
inline uint32_t fieldM(uint16_t op) {
  return (op >> 4) & 0xF;
}
// The narrowing to int8_t drops the upper 24 bits before the sign is spread, so callers may pass a
// whole register: 0x12345680 becomes 0xFFFFFF80.
inline uint32_t sext8(uint32_t v) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v)));
}
inline uint32_t sext16(uint32_t v) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
}

// The fields not named here keep their defaults, so a result built this way carries just a cycle
// count; TRAPA and the illegal-instruction handler fill in the exception fields themselves.
inline R done(uint32_t cycles) {
  return R{.cycles = cycles};
}
// For the one-cycle register forms of the system and control transfers. The memory forms set the
// same flag in loadPostInc and storePreDec.
inline R doneBlocking(Sh2Core& c) {
  c.interruptBlocked = true;
  return done(1);
}

// The 16/32-bit on-chip area refuses byte accesses; the 8-bit area refuses
// long ones. Displacements are scaled by the access size, so the alignment of
// the final address is that of the base register.
inline bool byteFault(uint32_t a) {
  return a >= 0xFFFFFF00u;
}
// Words are tested for alignment alone; neither on-chip area refuses them.
inline bool wordFault(uint32_t a) {
  return (a & 1) != 0;
}
// Either condition is enough: 0x00001002 fails on alignment, while 0xFFFFFE10 is aligned but lies
// in the 8-bit area 0xFFFFFE00-0xFFFFFEFF.
inline bool longFault(uint32_t a) {
  return (a & 3) != 0 || (a & 0xFFFFFF00u) == 0xFFFFFE00u;
}

// The access helpers raise addressErrorPending and do not lower it, so an instruction with two
// accesses keeps the error of the first even when the second is fine.
inline uint8_t read8(Sh2Core& c, uint32_t a) {
  if (byteFault(a)) c.addressErrorPending = true;
  return c.host.readMemory8(a);
}
inline uint16_t read16(Sh2Core& c, uint32_t a) {
  if (wordFault(a)) c.addressErrorPending = true;
  return c.host.readMemory16(a);
}
inline uint32_t read32(Sh2Core& c, uint32_t a) {
  if (longFault(a)) c.addressErrorPending = true;
  return c.host.readMemory32(a);
}
// The value is cut to its low byte here, so callers can pass a full register or a result with
// stray upper bits.
inline void write8(Sh2Core& c, uint32_t a, uint32_t v) {
  if (byteFault(a)) c.addressErrorPending = true;
  c.host.writeMemory8(a, static_cast<uint8_t>(v));
}
inline void write16(Sh2Core& c, uint32_t a, uint32_t v) {
  if (wordFault(a)) c.addressErrorPending = true;
  c.host.writeMemory16(a, static_cast<uint16_t>(v));
}
inline void write32(Sh2Core& c, uint32_t a, uint32_t v) {
  if (longFault(a)) c.addressErrorPending = true;
  c.host.writeMemory32(a, v);
}

// Writes the literal 1 for a set flag, which relies on T being bit 0 of SR. The other SR bits are
// kept.
inline void setT(Sh2Core& c, bool t) {
  c.sr = (c.sr & ~Sh2Core::kSrT) | (t ? 1u : 0u);
}
// The result is used directly as a 0 or 1 in the carry arithmetic and the rotates, which again
// needs T to be bit 0.
inline uint32_t getT(const Sh2Core& c) {
  return c.sr & Sh2Core::kSrT;
}

// PC-relative data lives in instruction memory: the on-chip areas and the
// cache address/data arrays (0x40000000-0x7FFFFFFF) are refused.
inline bool pcRelativeFault(uint32_t a) {
  return a >= 0xFFFFFE00u || (a >= 0x40000000u && a <= 0x7FFFFFFFu);
}

}  // namespace

// --- Moves ---

R Ops::opMovImm(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] = sext8(op & 0xFF);
  return done(1);
}
R Ops::opMovReg(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] = c.r[fieldM(op)];
  return done(1);
}
// The base is the instruction's own address plus 4: with pc = 0x1000 and a displacement field of 3
// the word is read from 0x100A.
R Ops::opMovWPcRel(Sh2Core& c, uint16_t op, uint32_t pc) {
  const uint32_t a = pc + 4 + (op & 0xFF) * 2;
  // Both the 4 and the scaled displacement are even, so the final address is odd exactly when pc
  // is odd.
  if ((pc & 1) || pcRelativeFault(a)) c.addressErrorPending = true;
  c.r[fieldN(op)] = sext16(c.host.readMemory16(a));
  return done(1);
}
R Ops::opMovLPcRel(Sh2Core& c, uint16_t op, uint32_t pc) {
  // Clearing the low two bits of pc keeps the long aligned when the instruction sits on a halfword
  // boundary: pc = 0x1002 with a field of 1 gives 0x1000 + 4 + 4 = 0x1008. That is why no
  // alignment test follows.
  const uint32_t a = (pc & ~3u) + 4 + (op & 0xFF) * 4;
  if (pcRelativeFault(a)) c.addressErrorPending = true;
  c.r[fieldN(op)] = c.host.readMemory32(a);
  return done(1);
}
// Uses the same address formula as the PC-relative long load but makes no access, so there is no
// area to check and no error to raise.
R Ops::opMova(Sh2Core& c, uint16_t op, uint32_t pc) {
  c.r[0] = (pc & ~3u) + 4 + (op & 0xFF) * 4;
  return done(1);
}
R Ops::opMovBStoreReg(Sh2Core& c, uint16_t op, uint32_t) {
  write8(c, c.r[fieldN(op)], c.r[fieldM(op)]);
  return done(1);
}
R Ops::opMovWStoreReg(Sh2Core& c, uint16_t op, uint32_t) {
  write16(c, c.r[fieldN(op)], c.r[fieldM(op)]);
  return done(1);
}
R Ops::opMovLStoreReg(Sh2Core& c, uint16_t op, uint32_t) {
  write32(c, c.r[fieldN(op)], c.r[fieldM(op)]);
  return done(1);
}
R Ops::opMovBLoadReg(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] = sext8(read8(c, c.r[fieldM(op)]));
  return done(1);
}
R Ops::opMovWLoadReg(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] = sext16(read16(c, c.r[fieldM(op)]));
  return done(1);
}
R Ops::opMovLLoadReg(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] = read32(c, c.r[fieldM(op)]);
  return done(1);
}
// The value is taken before the decrement, so MOV.L Rn,@-Rn stores the old Rn.
R Ops::opMovBStorePreDec(Sh2Core& c, uint16_t op, uint32_t) {
  const uint32_t v = c.r[fieldM(op)];
  uint32_t& n = c.r[fieldN(op)];
  n -= 1;
  write8(c, n, v);
  return done(1);
}
// The register is changed before the access and stays decremented if the write raises an address
// error; the byte and long forms behave the same way.
R Ops::opMovWStorePreDec(Sh2Core& c, uint16_t op, uint32_t) {
  const uint32_t v = c.r[fieldM(op)];
  uint32_t& n = c.r[fieldN(op)];
  n -= 2;
  write16(c, n, v);
  return done(1);
}
R Ops::opMovLStorePreDec(Sh2Core& c, uint16_t op, uint32_t) {
  const uint32_t v = c.r[fieldM(op)];
  uint32_t& n = c.r[fieldN(op)];
  n -= 4;
  write32(c, n, v);
  return done(1);
}
// The increment comes before the load's register write, so with m = n the
// loaded value wins.
R Ops::opMovBLoadPostInc(Sh2Core& c, uint16_t op, uint32_t) {
  uint32_t& m = c.r[fieldM(op)];
  const uint32_t v = read8(c, m);
  m += 1;
  c.r[fieldN(op)] = sext8(v);
  return done(1);
}
// Both m and the destination may name the same register, so the loaded value is held in v until
// the increment is done. A faulting read still increments and still writes the destination.
R Ops::opMovWLoadPostInc(Sh2Core& c, uint16_t op, uint32_t) {
  uint32_t& m = c.r[fieldM(op)];
  const uint32_t v = read16(c, m);
  m += 2;
  c.r[fieldN(op)] = sext16(v);
  return done(1);
}
R Ops::opMovLLoadPostInc(Sh2Core& c, uint16_t op, uint32_t) {
  uint32_t& m = c.r[fieldM(op)];
  const uint32_t v = read32(c, m);
  m += 4;
  c.r[fieldN(op)] = v;
  return done(1);
}
// In the byte and word forms bits 8-11 are not a register field: the base is in bits 4-7 and the
// data is implicitly R0. The long form has room for both registers.
R Ops::opMovBStoreDisp4(Sh2Core& c, uint16_t op, uint32_t) {
  write8(c, c.r[fieldM(op)] + (op & 0xF), c.r[0]);
  return done(1);
}
R Ops::opMovWStoreDisp4(Sh2Core& c, uint16_t op, uint32_t) {
  write16(c, c.r[fieldM(op)] + (op & 0xF) * 2, c.r[0]);
  return done(1);
}
R Ops::opMovLStoreDisp4(Sh2Core& c, uint16_t op, uint32_t) {
  write32(c, c.r[fieldN(op)] + (op & 0xF) * 4, c.r[fieldM(op)]);
  return done(1);
}
R Ops::opMovBLoadDisp4(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[0] = sext8(read8(c, c.r[fieldM(op)] + (op & 0xF)));
  return done(1);
}
R Ops::opMovWLoadDisp4(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[0] = sext16(read16(c, c.r[fieldM(op)] + (op & 0xF) * 2));
  return done(1);
}
R Ops::opMovLLoadDisp4(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] = read32(c, c.r[fieldM(op)] + (op & 0xF) * 4);
  return done(1);
}
// The sum of R0 and the base wraps at 32 bits, so a negative index held in R0 reaches below the
// base.
R Ops::opMovBStoreIdx(Sh2Core& c, uint16_t op, uint32_t) {
  write8(c, c.r[0] + c.r[fieldN(op)], c.r[fieldM(op)]);
  return done(1);
}
R Ops::opMovWStoreIdx(Sh2Core& c, uint16_t op, uint32_t) {
  write16(c, c.r[0] + c.r[fieldN(op)], c.r[fieldM(op)]);
  return done(1);
}
R Ops::opMovLStoreIdx(Sh2Core& c, uint16_t op, uint32_t) {
  write32(c, c.r[0] + c.r[fieldN(op)], c.r[fieldM(op)]);
  return done(1);
}
R Ops::opMovBLoadIdx(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] = sext8(read8(c, c.r[0] + c.r[fieldM(op)]));
  return done(1);
}
R Ops::opMovWLoadIdx(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] = sext16(read16(c, c.r[0] + c.r[fieldM(op)]));
  return done(1);
}
R Ops::opMovLLoadIdx(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] = read32(c, c.r[0] + c.r[fieldM(op)]);
  return done(1);
}
// The 8-bit displacement is unsigned and scaled by size, so it reaches 255, 510 and 1020 bytes
// above GBR for byte, word and long.
R Ops::opMovBStoreGbr(Sh2Core& c, uint16_t op, uint32_t) {
  write8(c, c.gbr + (op & 0xFF), c.r[0]);
  return done(1);
}
R Ops::opMovWStoreGbr(Sh2Core& c, uint16_t op, uint32_t) {
  write16(c, c.gbr + (op & 0xFF) * 2, c.r[0]);
  return done(1);
}
R Ops::opMovLStoreGbr(Sh2Core& c, uint16_t op, uint32_t) {
  write32(c, c.gbr + (op & 0xFF) * 4, c.r[0]);
  return done(1);
}
R Ops::opMovBLoadGbr(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[0] = sext8(read8(c, c.gbr + (op & 0xFF)));
  return done(1);
}
R Ops::opMovWLoadGbr(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[0] = sext16(read16(c, c.gbr + (op & 0xFF) * 2));
  return done(1);
}
R Ops::opMovLLoadGbr(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[0] = read32(c, c.gbr + (op & 0xFF) * 4);
  return done(1);
}
R Ops::opMovt(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] = getT(c);
  return done(1);
}
// Exchanges the two low bytes and keeps the upper half: 0x12345678 becomes 0x12347856.
R Ops::opSwapB(Sh2Core& c, uint16_t op, uint32_t) {
  const uint32_t v = c.r[fieldM(op)];
  c.r[fieldN(op)] = (v & 0xFFFF0000u) | ((v & 0xFF) << 8) | ((v >> 8) & 0xFF);
  return done(1);
}
R Ops::opSwapW(Sh2Core& c, uint16_t op, uint32_t) {
  const uint32_t v = c.r[fieldM(op)];
  c.r[fieldN(op)] = (v << 16) | (v >> 16);
  return done(1);
}
// Takes the middle 32 bits of the pair Rm:Rn. With Rm = 0x33334444 and Rn = 0x11112222 the result
// is 0x44441111.
R Ops::opXtrct(Sh2Core& c, uint16_t op, uint32_t) {
  uint32_t& n = c.r[fieldN(op)];
  n = (c.r[fieldM(op)] << 16) | (n >> 16);
  return done(1);
}
R Ops::opExtuB(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] = c.r[fieldM(op)] & 0xFF;
  return done(1);
}
R Ops::opExtuW(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] = c.r[fieldM(op)] & 0xFFFF;
  return done(1);
}
R Ops::opExtsB(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] = sext8(c.r[fieldM(op)]);
  return done(1);
}
R Ops::opExtsW(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] = sext16(c.r[fieldM(op)]);
  return done(1);
}

// --- Arithmetic, logic and compares ---

R Ops::opAddReg(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] += c.r[fieldM(op)];
  return done(1);
}
// The immediate is signed, so 0xFF subtracts one. T is left alone, unlike in the carry and
// overflow forms.
R Ops::opAddImm(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] += sext8(op & 0xFF);
  return done(1);
}
// The sum is formed in 64 bits so that the carry lands in bit 32: 0xFFFFFFFF + 0 + T of 1 gives
// 0x100000000, leaving Rn = 0 and T = 1. T feeds the next higher word of a multiword add.
R Ops::opAddc(Sh2Core& c, uint16_t op, uint32_t) {
  uint32_t& n = c.r[fieldN(op)];
  const uint64_t sum = uint64_t{n} + c.r[fieldM(op)] + getT(c);
  n = static_cast<uint32_t>(sum);
  setT(c, (sum >> 32) != 0);
  return done(1);
}
R Ops::opAddv(Sh2Core& c, uint16_t op, uint32_t) {
  uint32_t& n = c.r[fieldN(op)];
  const uint32_t m = c.r[fieldM(op)];
  const uint32_t sum = n + m;
  // Signed overflow needs operands of equal sign and a sum of the other sign: 0x7FFFFFFF + 1 =
  // 0x80000000 sets T. The test uses the old n, so it must come before n is overwritten.
  setT(c, ((~(n ^ m) & (n ^ sum)) >> 31) != 0);
  n = sum;
  return done(1);
}
R Ops::opSubReg(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] -= c.r[fieldM(op)];
  return done(1);
}
R Ops::opSubc(Sh2Core& c, uint16_t op, uint32_t) {
  uint32_t& n = c.r[fieldN(op)];
  // Rm plus T can reach 0x100000000. In 32 bits that would wrap to 0 and lose the borrow; here Rn
  // = 0, Rm = 0xFFFFFFFF and T = 1 correctly give Rn = 0 with T = 1.
  const uint64_t subtrahend = uint64_t{c.r[fieldM(op)]} + getT(c);
  const bool borrow = n < subtrahend;
  n = static_cast<uint32_t>(n - subtrahend);
  setT(c, borrow);
  return done(1);
}
R Ops::opSubv(Sh2Core& c, uint16_t op, uint32_t) {
  uint32_t& n = c.r[fieldN(op)];
  const uint32_t m = c.r[fieldM(op)];
  const uint32_t diff = n - m;
  // A difference overflows when the operands differ in sign and the result has left the sign of n:
  // 0x80000000 - 1 = 0x7FFFFFFF sets T.
  setT(c, (((n ^ m) & (n ^ diff)) >> 31) != 0);
  n = diff;
  return done(1);
}
R Ops::opNeg(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] = 0u - c.r[fieldM(op)];
  return done(1);
}
// Computes 0 - Rm - T, for negating multiword values from the low word upwards. There is a borrow
// unless both Rm and T are zero: Rm = 1 gives 0xFFFFFFFF with T = 1, while Rm = 0 with T clear
// gives 0 with T = 0.
R Ops::opNegc(Sh2Core& c, uint16_t op, uint32_t) {
  const uint64_t subtrahend = uint64_t{c.r[fieldM(op)]} + getT(c);
  c.r[fieldN(op)] = static_cast<uint32_t>(0 - subtrahend);
  setT(c, subtrahend != 0);
  return done(1);
}
R Ops::opNot(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] = ~c.r[fieldM(op)];
  return done(1);
}
R Ops::opAndReg(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] &= c.r[fieldM(op)];
  return done(1);
}
R Ops::opOrReg(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] |= c.r[fieldM(op)];
  return done(1);
}
R Ops::opXorReg(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] ^= c.r[fieldM(op)];
  return done(1);
}
// Logical immediates are zero-extended, so this also clears the upper 24 bits of R0, whereas the
// OR and XOR forms leave them unchanged.
R Ops::opAndImmR0(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[0] &= op & 0xFFu;
  return done(1);
}
R Ops::opOrImmR0(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[0] |= op & 0xFFu;
  return done(1);
}
R Ops::opXorImmR0(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[0] ^= op & 0xFFu;
  return done(1);
}
R Ops::opTstReg(Sh2Core& c, uint16_t op, uint32_t) {
  setT(c, (c.r[fieldN(op)] & c.r[fieldM(op)]) == 0);
  return done(1);
}
R Ops::opTstImm(Sh2Core& c, uint16_t op, uint32_t) {
  setT(c, (c.r[0] & op & 0xFFu) == 0);
  return done(1);
}
R Ops::opCmpEqReg(Sh2Core& c, uint16_t op, uint32_t) {
  setT(c, c.r[fieldN(op)] == c.r[fieldM(op)]);
  return done(1);
}
// The immediate is sign-extended here, unlike in TST and the logical forms: a field of 0xFF
// matches R0 = 0xFFFFFFFF, not 0x000000FF.
R Ops::opCmpEqImm(Sh2Core& c, uint16_t op, uint32_t) {
  setT(c, c.r[0] == sext8(op & 0xFF));
  return done(1);
}
// HS and HI compare unsigned, GE and GT signed. With Rn = 0xFFFFFFFF and Rm = 1, HS sets T but GE
// clears it, since Rn then counts as -1.
R Ops::opCmpHs(Sh2Core& c, uint16_t op, uint32_t) {
  setT(c, c.r[fieldN(op)] >= c.r[fieldM(op)]);
  return done(1);
}
R Ops::opCmpGe(Sh2Core& c, uint16_t op, uint32_t) {
  setT(c, static_cast<int32_t>(c.r[fieldN(op)]) >= static_cast<int32_t>(c.r[fieldM(op)]));
  return done(1);
}
R Ops::opCmpHi(Sh2Core& c, uint16_t op, uint32_t) {
  setT(c, c.r[fieldN(op)] > c.r[fieldM(op)]);
  return done(1);
}
R Ops::opCmpGt(Sh2Core& c, uint16_t op, uint32_t) {
  setT(c, static_cast<int32_t>(c.r[fieldN(op)]) > static_cast<int32_t>(c.r[fieldM(op)]));
  return done(1);
}
R Ops::opCmpPz(Sh2Core& c, uint16_t op, uint32_t) {
  setT(c, static_cast<int32_t>(c.r[fieldN(op)]) >= 0);
  return done(1);
}
R Ops::opCmpPl(Sh2Core& c, uint16_t op, uint32_t) {
  setT(c, static_cast<int32_t>(c.r[fieldN(op)]) > 0);
  return done(1);
}
// A byte of the XOR is zero exactly where the two registers agree, so T is set if at least one
// byte position matches: 0x11223344 against 0xAA22BBCC matches in the second byte.
R Ops::opCmpStr(Sh2Core& c, uint16_t op, uint32_t) {
  const uint32_t x = c.r[fieldN(op)] ^ c.r[fieldM(op)];
  setT(c, (x & 0xFF000000u) == 0 || (x & 0x00FF0000u) == 0 || (x & 0x0000FF00u) == 0 || (x & 0xFFu) == 0);
  return done(1);
}
// A count of 1 reaches 0 and sets T. A count of 0 wraps to 0xFFFFFFFF and clears it, so a loop
// entered with zero runs on.
R Ops::opDt(Sh2Core& c, uint16_t op, uint32_t) {
  uint32_t& n = c.r[fieldN(op)];
  n -= 1;
  setT(c, n == 0);
  return done(1);
}
// Prepares a signed division for DIV1: Q takes the dividend's sign, M the divisor's, and T is set
// when they differ. A negative Rn and a positive Rm give Q = 1, M = 0, T = 1.
R Ops::opDiv0s(Sh2Core& c, uint16_t op, uint32_t) {
  const uint32_t q = c.r[fieldN(op)] >> 31, m = c.r[fieldM(op)] >> 31;
  c.sr = (c.sr & ~(Sh2Core::kSrQ | Sh2Core::kSrM | Sh2Core::kSrT)) | (q << 8) | (m << 9) | (q ^ m);
  return done(1);
}
// The unsigned start clears Q and M, so the first DIV1 step subtracts.
R Ops::opDiv0u(Sh2Core& c, uint16_t, uint32_t) {
  c.sr &= ~(Sh2Core::kSrQ | Sh2Core::kSrM | Sh2Core::kSrT);
  return done(1);
}
// One step of the non-restoring division; the new Q is the old Q, M, the bit
// shifted out and the carry or borrow, folded together.
R Ops::opDiv1(Sh2Core& c, uint16_t op, uint32_t) {
  uint32_t& n = c.r[fieldN(op)];
  // Q and M must be in bits 8 and 9 of SR, matching the shifts DIV0S uses to place them.
  const uint32_t oldQ = (c.sr >> 8) & 1, mBit = (c.sr >> 9) & 1;
  const uint32_t shiftedOut = n >> 31;
  // T enters at the bottom. In a multiword division it carries the next dividend bit in, as well
  // as the quotient bit of the previous step out.
  n = (n << 1) | getT(c);
  // The divisor is read after the shift: DIV1 Rn,Rn divides by the shifted
  // value.
  const uint32_t m = c.r[fieldM(op)];
  const uint32_t before = n;
  uint32_t carry;
  // Equal Q and M mean the divisor is subtracted, otherwise it is added back. Wraparound is
  // detected by comparing with the value before the operation.
  if (oldQ == mBit) {
    n -= m;
    carry = n > before ? 1 : 0;  // borrow
  } else {
    n += m;
    carry = n < before ? 1 : 0;
  }
  // Across the four rows (old Q, M) the new Q is the bit shifted out xor the
  // carry or borrow xor M.
  const uint32_t q = (shiftedOut ^ carry ^ mBit) & 1;
  // T receives the quotient bit. With Q = M = T = 0, Rn = 0x80000000 and a divisor of 1, the shift
  // drops a 1 and leaves 0, the subtraction gives 0xFFFFFFFF with a borrow, so q = 1 ^ 1 ^ 0 = 0
  // and T = 1.
  c.sr = (c.sr & ~(Sh2Core::kSrQ | Sh2Core::kSrT)) | (q << 8) | (q == mBit ? 1u : 0u);
  return done(1);
}
// The low 32 bits of a product are the same for signed and unsigned operands, so one unsigned
// multiply serves both. MACH is not touched.
R Ops::opMulL(Sh2Core& c, uint16_t op, uint32_t) {
  c.macl = c.r[fieldN(op)] * c.r[fieldM(op)];
  return done(2);
}
// Both halves are sign-extended first; the largest product, -32768 times itself, is 0x40000000 and
// fits in 32 bits.
R Ops::opMulsW(Sh2Core& c, uint16_t op, uint32_t) {
  c.macl = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(c.r[fieldN(op)])) *
                                 static_cast<int32_t>(static_cast<int16_t>(c.r[fieldM(op)])));
  return done(1);
}
R Ops::opMuluW(Sh2Core& c, uint16_t op, uint32_t) {
  c.macl = (c.r[fieldN(op)] & 0xFFFF) * (c.r[fieldM(op)] & 0xFFFF);
  return done(1);
}
// Widening one operand makes the multiply 64-bit. Rn = 0xFFFFFFFF and Rm = 2 give -2, so MACH =
// 0xFFFFFFFF and MACL = 0xFFFFFFFE; DMULU on the same registers gives MACH = 1.
R Ops::opDmuls(Sh2Core& c, uint16_t op, uint32_t) {
  const int64_t p = int64_t{static_cast<int32_t>(c.r[fieldN(op)])} * static_cast<int32_t>(c.r[fieldM(op)]);
  c.mach = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
  c.macl = static_cast<uint32_t>(p);
  return done(2);
}
R Ops::opDmulu(Sh2Core& c, uint16_t op, uint32_t) {
  const uint64_t p = uint64_t{c.r[fieldN(op)]} * c.r[fieldM(op)];
  c.mach = static_cast<uint32_t>(p >> 32);
  c.macl = static_cast<uint32_t>(p);
  return done(2);
}
R Ops::opMacW(Sh2Core& c, uint16_t op, uint32_t) {
  uint32_t& n = c.r[fieldN(op)];
  const int16_t a = static_cast<int16_t>(read16(c, n));
  // The first increment is stored before the second register is read, so with m = n the two
  // operands are consecutive words and the register advances by 4 in total.
  n += 2;
  uint32_t& m = c.r[fieldM(op)];
  const int16_t b = static_cast<int16_t>(read16(c, m));
  m += 2;
  const int32_t p = int32_t{a} * int32_t{b};
  // With S set the accumulator is MACL alone, taken as signed 32-bit. On overflow it is clamped
  // and bit 0 of MACH is set; a later sum that fits leaves that bit as it was.
  if (c.sr & Sh2Core::kSrS) {
    const int64_t s = int64_t{static_cast<int32_t>(c.macl)} + p;
    if (s > 0x7FFFFFFF) {
      c.macl = 0x7FFFFFFF;
      c.mach |= 1;
    } else if (s < -0x80000000LL) {
      c.macl = 0x80000000u;
      c.mach |= 1;
    } else {
      c.macl = static_cast<uint32_t>(s);
    }
  } else {
    // The signed product is sign-extended to 64 bits and added as unsigned, so the full MACH:MACL
    // accumulator wraps without signed overflow.
    const uint64_t mac = ((uint64_t{c.mach} << 32) | c.macl) + static_cast<uint64_t>(int64_t{p});
    c.mach = static_cast<uint32_t>(mac >> 32);
    c.macl = static_cast<uint32_t>(mac);
  }
  return done(3);
}
R Ops::opMacL(Sh2Core& c, uint16_t op, uint32_t) {
  uint32_t& n = c.r[fieldN(op)];
  const int32_t a = static_cast<int32_t>(read32(c, n));
  // As in MAC.W, the increment precedes the second read, so with m = n two consecutive longs are
  // multiplied.
  n += 4;
  uint32_t& m = c.r[fieldM(op)];
  const int32_t b = static_cast<int32_t>(read32(c, m));
  m += 4;
  const int64_t p = int64_t{a} * int64_t{b};
  if (c.sr & Sh2Core::kSrS) {
    // 48-bit accumulator: bits 0-15 of MACH above MACL, sign in bit 15.
    const uint64_t raw = (uint64_t{c.mach & 0xFFFF} << 32) | c.macl;
    // Moving bit 47 up to bit 63 and shifting back arithmetically spreads the sign: MACH =
    // 0x0000FFFF with MACL = 0xFFFFFFFF becomes -1. The upper half of MACH is ignored on input.
    const int64_t acc = static_cast<int64_t>(raw << 16) >> 16;
    // The clamped range runs from -2^47 to 2^47 - 1, stored as 0xFFFF8000:00000000 and
    // 0x00007FFF:FFFFFFFF, so MACH is left sign-extended above bit 15.
    constexpr int64_t kLimit = int64_t{1} << 47;
    // |acc| < 2^47 and |p| <= 2^62, so the sum cannot wrap 64 bits.
    const int64_t s = acc + p;
    if (s >= kLimit) {
      c.mach = 0x00007FFF;
      c.macl = 0xFFFFFFFF;
    } else if (s < -kLimit) {
      c.mach = 0xFFFF8000u;
      c.macl = 0;
    } else {
      c.mach = static_cast<uint32_t>(static_cast<uint64_t>(s) >> 32);
      c.macl = static_cast<uint32_t>(s);
    }
  } else {
    const uint64_t mac = ((uint64_t{c.mach} << 32) | c.macl) + static_cast<uint64_t>(p);
    c.mach = static_cast<uint32_t>(mac >> 32);
    c.macl = static_cast<uint32_t>(mac);
  }
  return done(3);
}

// --- Shifts and rotates ---

R Ops::opShll(Sh2Core& c, uint16_t op, uint32_t) {
  uint32_t& n = c.r[fieldN(op)];
  setT(c, (n >> 31) != 0);
  n <<= 1;
  return done(1);
}
R Ops::opShlr(Sh2Core& c, uint16_t op, uint32_t) {
  uint32_t& n = c.r[fieldN(op)];
  setT(c, (n & 1) != 0);
  n >>= 1;
  return done(1);
}
// The signed shift copies the top bit down: 0x80000001 becomes 0xC0000000 with T = 1, where SHLR
// would give 0x40000000.
R Ops::opShar(Sh2Core& c, uint16_t op, uint32_t) {
  uint32_t& n = c.r[fieldN(op)];
  setT(c, (n & 1) != 0);
  n = static_cast<uint32_t>(static_cast<int32_t>(n) >> 1);
  return done(1);
}
R Ops::opRotl(Sh2Core& c, uint16_t op, uint32_t) {
  uint32_t& n = c.r[fieldN(op)];
  setT(c, (n >> 31) != 0);
  n = (n << 1) | (n >> 31);
  return done(1);
}
R Ops::opRotr(Sh2Core& c, uint16_t op, uint32_t) {
  uint32_t& n = c.r[fieldN(op)];
  setT(c, (n & 1) != 0);
  n = (n >> 1) | (n << 31);
  return done(1);
}
// Rotates through T as a 33rd bit. The old T is saved first because setT overwrites it with the
// outgoing bit.
R Ops::opRotcl(Sh2Core& c, uint16_t op, uint32_t) {
  uint32_t& n = c.r[fieldN(op)];
  const uint32_t t = getT(c);
  setT(c, (n >> 31) != 0);
  n = (n << 1) | t;
  return done(1);
}
R Ops::opRotcr(Sh2Core& c, uint16_t op, uint32_t) {
  uint32_t& n = c.r[fieldN(op)];
  const uint32_t t = getT(c);
  setT(c, (n & 1) != 0);
  n = (n >> 1) | (t << 31);
  return done(1);
}
// The multi-bit shifts discard the bits that leave and do not change T.
R Ops::opShll2(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] <<= 2;
  return done(1);
}
R Ops::opShll8(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] <<= 8;
  return done(1);
}
R Ops::opShll16(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] <<= 16;
  return done(1);
}
R Ops::opShlr2(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] >>= 2;
  return done(1);
}
R Ops::opShlr8(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] >>= 8;
  return done(1);
}
R Ops::opShlr16(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] >>= 16;
  return done(1);
}

// --- System and control registers ---

namespace {
// Transfers of the system and control registers hold off interrupts for one
// instruction; the step has cleared interruptBlocked before the fetch.
inline R loadPostInc(Sh2Core& c, uint16_t op, uint32_t& target, uint32_t mask, uint32_t cycles) {
  c.interruptBlocked = true;
  uint32_t& m = c.r[fieldN(op)];
  // The mask limits which bits reach the target, which matters for SR; the other registers pass
  // ~0u. The target is written even if the read raised an address error.
  target = read32(c, m) & mask;
  m += 4;
  return done(cycles);
}
// The value arrives by copy, and the register stays decremented even when the write faults.
inline R storePreDec(Sh2Core& c, uint16_t op, uint32_t value, uint32_t cycles) {
  c.interruptBlocked = true;
  uint32_t& n = c.r[fieldN(op)];
  n -= 4;
  write32(c, n, value);
  return done(cycles);
}
}  // namespace

R Ops::opLdsMach(Sh2Core& c, uint16_t op, uint32_t) {
  c.mach = c.r[fieldN(op)];
  return doneBlocking(c);
}
R Ops::opLdsMacl(Sh2Core& c, uint16_t op, uint32_t) {
  c.macl = c.r[fieldN(op)];
  return doneBlocking(c);
}
R Ops::opLdsPr(Sh2Core& c, uint16_t op, uint32_t) {
  c.pr = c.r[fieldN(op)];
  return doneBlocking(c);
}
R Ops::opLdsLMach(Sh2Core& c, uint16_t op, uint32_t) {
  return loadPostInc(c, op, c.mach, ~0u, 1);
}
R Ops::opLdsLMacl(Sh2Core& c, uint16_t op, uint32_t) {
  return loadPostInc(c, op, c.macl, ~0u, 1);
}
R Ops::opLdsLPr(Sh2Core& c, uint16_t op, uint32_t) {
  return loadPostInc(c, op, c.pr, ~0u, 1);
}
R Ops::opStsMach(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] = c.mach;
  return doneBlocking(c);
}
R Ops::opStsMacl(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] = c.macl;
  return doneBlocking(c);
}
R Ops::opStsPr(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] = c.pr;
  return doneBlocking(c);
}
R Ops::opStsLMach(Sh2Core& c, uint16_t op, uint32_t) {
  return storePreDec(c, op, c.mach, 1);
}
R Ops::opStsLMacl(Sh2Core& c, uint16_t op, uint32_t) {
  return storePreDec(c, op, c.macl, 1);
}
R Ops::opStsLPr(Sh2Core& c, uint16_t op, uint32_t) {
  return storePreDec(c, op, c.pr, 1);
}
// Bits outside kSrMask are dropped, so SR cannot hold them; the memory form below applies the same
// mask.
R Ops::opLdcSr(Sh2Core& c, uint16_t op, uint32_t) {
  c.sr = c.r[fieldN(op)] & Sh2Core::kSrMask;
  return doneBlocking(c);
}
R Ops::opLdcGbr(Sh2Core& c, uint16_t op, uint32_t) {
  c.gbr = c.r[fieldN(op)];
  return doneBlocking(c);
}
R Ops::opLdcVbr(Sh2Core& c, uint16_t op, uint32_t) {
  c.vbr = c.r[fieldN(op)];
  return doneBlocking(c);
}
// The control-register loads from memory cost 3 cycles against 1 for the system registers; the
// matching stores cost 2 against 1.
R Ops::opLdcLSr(Sh2Core& c, uint16_t op, uint32_t) {
  return loadPostInc(c, op, c.sr, Sh2Core::kSrMask, 3);
}
R Ops::opLdcLGbr(Sh2Core& c, uint16_t op, uint32_t) {
  return loadPostInc(c, op, c.gbr, ~0u, 3);
}
R Ops::opLdcLVbr(Sh2Core& c, uint16_t op, uint32_t) {
  return loadPostInc(c, op, c.vbr, ~0u, 3);
}
R Ops::opStcSr(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] = c.sr;
  return doneBlocking(c);
}
R Ops::opStcGbr(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] = c.gbr;
  return doneBlocking(c);
}
R Ops::opStcVbr(Sh2Core& c, uint16_t op, uint32_t) {
  c.r[fieldN(op)] = c.vbr;
  return doneBlocking(c);
}
R Ops::opStcLSr(Sh2Core& c, uint16_t op, uint32_t) {
  return storePreDec(c, op, c.sr, 2);
}
R Ops::opStcLGbr(Sh2Core& c, uint16_t op, uint32_t) {
  return storePreDec(c, op, c.gbr, 2);
}
R Ops::opStcLVbr(Sh2Core& c, uint16_t op, uint32_t) {
  return storePreDec(c, op, c.vbr, 2);
}
// CLRT and SETT change T without holding off interrupts, unlike a load of the whole SR.
R Ops::opClrt(Sh2Core& c, uint16_t, uint32_t) {
  setT(c, false);
  return done(1);
}
R Ops::opSett(Sh2Core& c, uint16_t, uint32_t) {
  setT(c, true);
  return done(1);
}
R Ops::opClrmac(Sh2Core& c, uint16_t, uint32_t) {
  c.mach = 0;
  c.macl = 0;
  return done(1);
}
R Ops::opNop(Sh2Core&, uint16_t, uint32_t) {
  return done(1);
}
// The step still advances pc, so the waking interrupt stacks the address
// after SLEEP.
R Ops::opSleep(Sh2Core& c, uint16_t, uint32_t) {
  c.sleeping = true;
  return done(3);
}
// TAS.B is a locked read-modify-write on the external bus: it refuses the
// cache arrays and the cache-through mirror, and the write half follows the
// byte rule. Both halves are made even when one faults.
R Ops::opTas(Sh2Core& c, uint16_t op, uint32_t) {
  const uint32_t a = c.r[fieldN(op)];
  // Wider than the byte rule: the entire area from 0xFFFFFE00 is refused, while write8 by itself
  // would accept 0xFFFFFE00-0xFFFFFEFF.
  if ((a >= 0x40000000u && a <= 0x7FFFFFFFu) || (a >= 0xC0000000u && a <= 0xDFFFFFFFu) || a >= 0xFFFFFE00u)
    c.addressErrorPending = true;
  const uint8_t v = c.host.readMemory8ForTas(a);
  // T reports the value found before the write, so T = 1 means the byte was zero and this
  // instruction has just claimed it by setting bit 7.
  setT(c, v == 0);
  write8(c, a, v | 0x80u);
  return done(4);
}
// A read without a write back: T is set when no bit selected by the immediate is set in the byte
// at GBR + R0.
R Ops::opTstGbrByte(Sh2Core& c, uint16_t op, uint32_t) {
  const uint8_t v = read8(c, c.gbr + c.r[0]);
  setT(c, (v & op & 0xFF) == 0);
  return done(3);
}
R Ops::opAndGbrByte(Sh2Core& c, uint16_t op, uint32_t) {
  const uint32_t a = c.gbr + c.r[0];
  const uint8_t v = read8(c, a);
  write8(c, a, v & op);
  return done(3);
}
// The full opcode takes part in the XOR, but write8 keeps just the low byte, so the upper opcode
// bits do not reach memory. The OR form relies on this too.
R Ops::opXorGbrByte(Sh2Core& c, uint16_t op, uint32_t) {
  const uint32_t a = c.gbr + c.r[0];
  const uint8_t v = read8(c, a);
  write8(c, a, v ^ op);
  return done(3);
}
R Ops::opOrGbrByte(Sh2Core& c, uint16_t op, uint32_t) {
  const uint32_t a = c.gbr + c.r[0];
  const uint8_t v = read8(c, a);
  write8(c, a, v | op);
  return done(3);
}
// Reports the trap through the result and changes no registers here. The low byte selects the
// vector, and the return address is the following instruction: opcode 0xC320 at 0x1000 gives
// vector 0x20 and returnPc 0x1002.
R Ops::opTrapa(Sh2Core&, uint16_t op, uint32_t pc) {
  return R{.cycles = 8,
           .exception = Sh2Exception::Trap,
           .vector = static_cast<uint8_t>(op & 0xFF),
           .returnPc = pc + 2};
}
// Unlike TRAPA, the return address is that of the illegal instruction itself, so returning without
// adjusting it would meet the same opcode again.
R Ops::opIllegal(Sh2Core&, uint16_t, uint32_t pc) {
  return R{.cycles = 5, .exception = Sh2Exception::IllegalInstruction, .vector = 4, .returnPc = pc};
}

}  // namespace zudarodi
