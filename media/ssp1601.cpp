/*
 * Executes single instructions of the SSP1601 DSP on the register, stack and RAM state held in
 * Ssp1601Core. The caller fetches the opcode and advances pc; decode then selects a group by the
 * top seven bits, trying fastPath first in the fast variant, and fetches any second word itself.
 * Program words and external registers go through the host. Helpers report illegal opcodes and
 * stack errors by setting status_, which is cleared before each step, so code that reads a
 * register must test it before using the value. Opcode costs come from a separate table that
 * execution does not consult.
 */
#include "media/ssp1601.h"

namespace {

// One word and one cycle is the default. Forms that fetch a second word cost 2 and those that read
// program memory through a pointer cost 3. Opcode 0x4800 is group 36, so it costs 2; the table
// knows only the opcode, so an untaken call has the same cost.
constexpr std::array<uint8_t, 65536> buildOpcodeCycles() {
  std::array<uint8_t, 65536> table{};
  for (uint32_t op = 0; op < 65536; ++op) {
    const uint32_t g = op >> 9;
    uint8_t cost = 1;
    // The immediate and program-indirect ALU forms sit at +4 and +5 from each
    // operation's base group (sub 16, cmp 48, add 64, and 80, or 96, eor 112).
    const bool aluGroup = g >= 16 && (g < 32 || g >= 48) && g < 128;
    if (g == 4 || g == 6 || g == 36 || g == 38 || (aluGroup && (g & 15) == 4)) cost = 2;
    if (g == 5 || g == 37 || (aluGroup && (g & 15) == 5)) cost = 3;
    table[op] = cost;
  }
  return table;
}

}  // namespace

const std::array<uint8_t, 65536> kOpcodeCycles = buildOpcodeCycles();

// pc moves before the host is notified, so the host sees the address after the fetched word. It
// wraps from 0xFFFF to 0.
uint16_t Ssp1601Core::fetchWord() {
  const uint16_t v = host->readProgramWord(pc);
  ++pc;
  host->noteProgramFetch();
  return v;
}

// The low three bits of st set a ring of 2^k words, with 0 meaning the full 256. Only the masked
// bits change: with k = 3, stepping 0x17 up gives 0x10, and stepping 0x10 down gives 0x17.
uint8_t Ssp1601Core::ringStep(uint8_t value, int delta) const {
  const unsigned k = st & 7;
  const uint8_t mask = k == 0 ? 0xFF : uint8_t((1u << k) - 1);
  return uint8_t((value & ~mask) | ((value + delta) & mask));
}

// Modifier 1 ignores the ring size and wraps at 256, whereas 2 and 3 step down and up within the
// ring. Modifier 0 leaves the pointer alone.
void Ssp1601Core::modifyPointer(unsigned index, unsigned modifier) {
  switch (modifier) {
    // clang-format off
    case 1: r[index] = uint8_t(r[index] + 1); break;
    case 2: r[index] = ringStep(r[index], -1); break;
    case 3: r[index] = ringStep(r[index], 1); break;
    default: break;
      // clang-format on
  }
}

// Bit 8 selects the bank and the low two bits a pointer. Field 3 has no pointer; bits 2-3 then
// address words 0 to 3 directly. The pointer is not stepped here, so callers follow up with
// afterRamOperand.
uint16_t& Ssp1601Core::ramOperand(uint16_t opcode) {
  const unsigned j = (opcode >> 8) & 1;
  const unsigned pField = opcode & 3;
  if (pField == 3) return ram[j][(opcode >> 2) & 3];
  return ram[j][r[4 * j + pField]];
}

// Must run after ramOperand has resolved the address, or the operand would come from the stepped
// pointer. For 0x0435 it adds 1 to r[1]. Direct operands have nothing to step.
void Ssp1601Core::afterRamOperand(uint16_t opcode) {
  const unsigned pField = opcode & 3;
  if (pField != 3) modifyPointer(4 * ((opcode >> 8) & 1) + pField, (opcode >> 2) & 3);
}

// Unlike ramOperand, this steps the pointer itself. The reference is bound first, so the caller
// still gets the word at the old address.
uint16_t& Ssp1601Core::multiplyOperand(unsigned bank, unsigned field) {
  const unsigned q = field & 3;
  const unsigned m = (field >> 2) & 3;
  if (q == 3) return ram[bank][m];
  uint16_t& word = ram[bank][r[4 * bank + q]];
  modifyPointer(4 * bank + q, m);
  return word;
}

// Bits 4-7 describe the bank 1 operand for y and bits 0-3 the bank 0 operand for x. p is left
// stale, so callers must run updateProduct afterwards.
void Ssp1601Core::loadMultiplyOperands(uint16_t opcode) {
  y = int16_t(multiplyOperand(1, (opcode >> 4) & 0xF));
  x = int16_t(multiplyOperand(0, opcode & 0xF));
}

// N copies bit 31 and Z means that all 32 bits are zero, so the two are never both set here. The
// other st bits, including the ring size, are kept.
void Ssp1601Core::setFlags(uint32_t result) {
  st &= uint16_t(~(kStN | kStZ));
  if (result & 0x80000000u)
    st |= kStN;
  else if (result == 0)
    st |= kStZ;
}

// Works on the whole 32-bit accumulator with wraparound. Cmp returns early because it must set the
// flags without storing the difference.
void Ssp1601Core::alu(AluOp op, uint32_t operand) {
  uint32_t result = 0;
  switch (op) {
    case AluOp::Sub: result = a - operand; break;
    case AluOp::Cmp: setFlags(a - operand); return;
    case AluOp::Add: result = a + operand; break;
    case AluOp::And: result = a & operand; break;
    case AluOp::Or: result = a | operand; break;
    case AluOp::Eor: result = a ^ operand; break;
  }
  a = result;
  setFlags(result);
}

// Reading can change state: register 5 pops the stack and external registers call the host. A read
// that fails returns 0 with status_ set, and that 0 must not be stored.
uint16_t Ssp1601Core::readRegister(unsigned reg) {
  switch (reg) {
    // clang-format off
    case 0: return 0xFFFF;
    case 1: return uint16_t(x);
    case 2: return uint16_t(y);
    case 3: return ah();
    case 4: return st;
    case 5:
      if (stackPointer == 0) {
        status_ = Ssp1601StepResult::StackUnderflow;
        return 0;
      }
      return stack[--stackPointer];
    case 6: return pc;
    case 7: updateProduct(); return uint16_t(uint32_t(p) >> 16);
    case 13: status_ = Ssp1601StepResult::IllegalInstruction; return 0;
    case 15: return al();
    default: return host->readExternalRegister(Ssp1601Register(reg), Ssp1601ExternalAccess::Read);
      // clang-format on
  }
}

// A and P supply all 32 bits. Other registers are 16 bits wide and line up with the upper half, so
// 0x0012 becomes 0x00120000.
uint32_t Ssp1601Core::aluOperand(unsigned reg) {
  switch (reg) {
    // clang-format off
    case 3: return a;
    case 7: updateProduct(); return uint32_t(p);
    default: return uint32_t(readRegister(reg)) << 16;
      // clang-format on
  }
}

// Register 5 pushes, and a full stack drops the value and sets status_. Writing x or y refreshes p
// at once. Writes to either half of A keep the other half and do not touch the flags.
void Ssp1601Core::writeRegister(unsigned reg, uint16_t value) {
  switch (reg) {
    // clang-format off
    case 0: return;
    case 1: x = int16_t(value); updateProduct(); return;
    case 2: y = int16_t(value); updateProduct(); return;
    case 3: a = (a & 0xFFFFu) | (uint32_t(value) << 16); return;
    case 4: st = value; return;
    case 5:
      if (stackPointer >= kStackDepth) {
        status_ = Ssp1601StepResult::StackOverflow;
        return;
      }
      stack[stackPointer++] = value;
      return;
    case 6: pc = value; return;
    case 7:
    case 13: status_ = Ssp1601StepResult::IllegalInstruction; return;
    case 15: a = (a & 0xFFFF0000u) | value; return;
    default: host->writeExternalRegister(Ssp1601Register(reg), value, Ssp1601ExternalAccess::Write); return;
      // clang-format on
  }
}

// Conditions 0 (always), 5 (Z) and 7 (N); bit 8 gives the flag's wanted value.
bool Ssp1601Core::condition(uint16_t opcode) {
  const unsigned want = (opcode >> 8) & 1;
  // An unknown condition counts as not met, so the caller makes no jump, but status_ still marks
  // the step as illegal.
  switch ((opcode >> 4) & 0xF) {
    // clang-format off
    case 0: return true;
    case 5: return ((st >> 13) & 1) == want;
    case 7: return ((st >> 15) & 1) == want;
    default: status_ = Ssp1601StepResult::IllegalInstruction; return false;
      // clang-format on
  }
}

// The RAM word is itself a program address that advances by one on each use, so repeated
// instructions walk through a table. The pointer to that word is stepped separately by the
// opcode's modifier.
void Ssp1601Core::applyProgramIndirectAlu(AluOp op, uint16_t opcode) {
  uint16_t& word = ramOperand(opcode);
  const uint16_t w = word;
  const uint16_t v = host->readProgramWord(w);
  word = uint16_t(w + 1);
  afterRamOperand(opcode);
  alu(op, uint32_t(v) << 16);
}

// Gives the same step as executeFetchedOpcode with the fast path compiled out, which lets the two
// decoders be compared on equal state.
Ssp1601StepResult Ssp1601Core::executeFetchedOpcodeGeneral(uint16_t opcode, uint16_t fetchedPc,
                                                           uint32_t cycles) {
  status_ = Ssp1601StepResult::Ok;
  decode<false>(opcode);
  // Returned from the local, not reloaded from lastStep: reading the record
  // back right after its field-wise stores stalls store forwarding.
  const Ssp1601StepResult result{status_, opcode, fetchedPc, cycles};
  lastStep = result;
  return result;
}

// The commonest opcodes of the cartridge's program, matched exactly ahead of
// the general rules of their group. Each must act exactly as those rules do.
[[gnu::always_inline]] inline bool Ssp1601Core::fastPath(uint16_t opcode) {
  // True means the opcode is finished, even if it ended in a stack error. False is returned before
  // anything has changed, so decode can still run the general rules.
  switch (opcode) {
    // clang-format off
    case 0x0013: x = int16_t(ah()); updateProduct(); return true;       // ld X, A
    case 0x0023: y = int16_t(ah()); updateProduct(); return true;       // ld Y, A
    case 0x0065:                                                        // ret
      if (stackPointer == 0) {
        status_ = Ssp1601StepResult::StackUnderflow;
        return true;
      }
      pc = stack[--stackPointer];
      return true;
    case 0x0204: r[0] = uint8_t(r[0] + 1); return true;                 // ld -, (r0+!)
    case 0x0230: a = (a & 0xFFFFu) | (uint32_t(ram[0][r[0]]) << 16); return true;
    case 0x0233: a = (a & 0xFFFFu) | (uint32_t(ram[0][0]) << 16); return true;
    case 0x0234:
      a = (a & 0xFFFFu) | (uint32_t(ram[0][r[0]]) << 16);
      r[0] = uint8_t(r[0] + 1);
      return true;
    case 0x0435: ram[0][r[1]] = ah(); r[1] = uint8_t(r[1] + 1); return true;
    case 0x06F0: a = (a & 0xFFFFu) | (uint32_t(ram[0][0xF0]) << 16); return true;
    case 0x06F1: a = (a & 0xFFFFu) | (uint32_t(ram[0][0xF1]) << 16); return true;
    case 0x1330: a = (a & 0xFFFFu) | (uint32_t(r[4]) << 16); return true;
    case 0x1331: a = (a & 0xFFFFu) | (uint32_t(r[5]) << 16); return true;
    case 0x1432: r[2] = uint8_t(a >> 16); return true;
    case 0x1530: r[4] = uint8_t(a >> 16); return true;
    case 0x1531: r[5] = uint8_t(a >> 16); return true;
    case 0x4800:
    case 0x4850:
    case 0x4950: {                                                      // call
      const uint16_t target = fetchWord();
      // 0x4950 wants Z set and 0x4850 wants it clear. The target word is fetched first in either
      // case, so an untaken call continues after it.
      const bool taken = opcode == 0x4800 || (((st & kStZ) != 0) == (opcode == 0x4950));
      if (!taken) return true;
      if (stackPointer >= kStackDepth) {
        status_ = Ssp1601StepResult::StackOverflow;
        return true;
      }
      stack[stackPointer++] = pc;
      pc = target;
      return true;
    }
    case 0x4C00:
    case 0x4C50:
    case 0x4D50: {                                                      // bra
      const uint16_t target = fetchWord();
      if (opcode == 0x4C00 || (((st & kStZ) != 0) == (opcode == 0x4D50))) pc = target;
      return true;
    }
    case 0x9002: a = uint32_t(int32_t(a) >> 1); setFlags(a); return true;
    case 0x9003: a <<= 1; setFlags(a); return true;
    case 0x9006: a = 0u - a; setFlags(a); return true;
    case 0x9007:
      // Negating 0x80000000 gives the same value, so N stays set for that input.
      if (a & 0x80000000u) a = 0u - a;
      setFlags(a);
      return true;
    case 0x9733:
    case 0x9774:
    case 0x97B4:
    case 0x97F0:
    case 0x97F4: {                                                      // mpya
      // Uses product() directly because p is recomputed below anyway. The old x and y must be
      // accumulated before they are replaced.
      a += uint32_t(product());
      setFlags(a);
      // All five opcodes have bits 4-5 set, which makes the bank 1 operand a direct word chosen by
      // bits 6-7: 0x9774 reads word 1.
      y = int16_t(ram[1][(opcode >> 6) & 3]);
      if ((opcode & 0xF) == 3) {
        x = int16_t(ram[0][0]);
      } else {
        x = int16_t(ram[0][r[0]]);
        if (opcode & 4) r[0] = uint8_t(r[0] + 1);
      }
      updateProduct();
      return true;
    }
    case 0xB734:                                                        // mld
      a = 0;
      st &= 0x0FFF;
      y = int16_t(ram[1][0]);
      x = int16_t(ram[0][r[0]]);
      r[0] = uint8_t(r[0] + 1);
      updateProduct();
      return true;
    default: return false;
      // clang-format on
  }
}

// kFast is settled at compile time, so the general variant contains no trace of the fastPath
// calls. Groups not handled in the first switch fall through to the ALU decoding below it.
template <bool kFast>
void Ssp1601Core::decode(uint16_t opcode) {
  const unsigned g = opcode >> 9;
  const unsigned d = (opcode >> 4) & 0xF;
  const unsigned s = opcode & 0xF;
  const unsigned j = (opcode >> 8) & 1;
  const unsigned n = opcode & 0xFF;

  switch (g) {
    // clang-format off
    case 0: {
      if constexpr (kFast)
        if (fastPath(opcode)) return;
      if (d == 0 && s == 0) return;
      // Loading A from P takes the full product; the general transfer below would copy only its
      // upper half.
      if (d == 3 && s == 7) {
        updateProduct();
        a = uint32_t(p);
        return;
      }
      if (d == 0 && s == 15) {
        host->readExternalRegister(Ssp1601Register::AL, Ssp1601ExternalAccess::ResetPmc);
        return;
      }
      // Register 0 reads as 0xFFFF, so the low half of A becomes all ones here just as an ordinary
      // transfer would make it, with the host told of the PMC reset as well.
      if (d == 15 && s == 0) {
        host->writeExternalRegister(Ssp1601Register::AL, 0xFFFF, Ssp1601ExternalAccess::ResetPmc);
        a |= 0xFFFFu;
        return;
      }
      // Register 11 takes part in these transfers only while bit 5 or 6 of st is set. Otherwise it
      // drops to the plain transfer below. Transfers with register 0 on the other side program the
      // external register instead of moving data.
      const bool pmacMode = (st & 0x60) != 0;
      if (s == 0 && (d == 8 || d == 9 || d == 10 || d == 12 || (d == 11 && pmacMode))) {
        host->writeExternalRegister(Ssp1601Register(d), 0xFFFF, Ssp1601ExternalAccess::ProgramPmacWrite);
        return;
      }
      if (d == 0 && (s == 8 || s == 9 || s == 10 || s == 12 || (s == 11 && pmacMode))) {
        host->readExternalRegister(Ssp1601Register(s), Ssp1601ExternalAccess::ProgramPmacRead);
        return;
      }
      const uint16_t v = readRegister(s);
      // Without this test a stack underflow or an illegal source would write its placeholder 0 to
      // the destination.
      if (status_) return;
      writeRegister(d, v);
      return;
    }
    case 1: {
      if constexpr (kFast)
        if (fastPath(opcode)) return;
      const uint16_t v = ramOperand(opcode);
      // The pointer steps before the register is written, so a load into st wraps by the old ring
      // size and not the one being loaded.
      afterRamOperand(opcode);
      writeRegister(d, v);
      return;
    }
    case 2: {
      if constexpr (kFast)
        if (fastPath(opcode)) return;
      const uint16_t v = readRegister(d);
      if (status_) return;
      ramOperand(opcode) = v;
      afterRamOperand(opcode);
      return;
    }
    case 3:
      if constexpr (kFast)
        if (fastPath(opcode)) return;
      a = (a & 0xFFFFu) | (uint32_t(ram[j][n]) << 16);
      return;
    case 4: writeRegister(d, fetchWord()); return;
    case 5: {
      uint16_t& word = ramOperand(opcode);
      const uint16_t w = word;
      const uint16_t v = host->readProgramWord(w);
      // The address is advanced before the destination is written, as in applyProgramIndirectAlu,
      // but the word goes to a register and the flags stay as they are.
      word = uint16_t(w + 1);
      afterRamOperand(opcode);
      writeRegister(d, v);
      return;
    }
    case 6: {
      const uint16_t v = fetchWord();
      ramOperand(opcode) = v;
      afterRamOperand(opcode);
      return;
    }
    case 7: ram[j][n] = ah(); return;
    case 9:
      if constexpr (kFast)
        if (fastPath(opcode)) return;
      if (opcode & 0xC) {
        status_ = Ssp1601StepResult::IllegalInstruction;
        return;
      }
      writeRegister(d, r[4 * j + (opcode & 3)]);
      return;
    case 10: {
      if constexpr (kFast)
        if (fastPath(opcode)) return;
      // Pointer registers take no step modifier in these moves, so opcodes with modifier bits set
      // are rejected.
      if (opcode & 0xC) {
        status_ = Ssp1601StepResult::IllegalInstruction;
        return;
      }
      const uint16_t v = readRegister(d);
      if (status_) return;
      r[4 * j + (opcode & 3)] = uint8_t(v);
      return;
    }
    case 12:
    case 13:
    case 14:
    // Bits 8-10 pick one of the eight pointers: 0x1D40 sets r[5] to 0x40.
    case 15: r[(opcode >> 8) & 7] = uint8_t(n); return;
    case 27:
    case 75:
      if constexpr (kFast)
        if (fastPath(opcode)) return;
      // The product of the old operands goes into A first and the new operands are loaded after
      // it, so each step accumulates the previous pair. With x = 3 and y = 4 it applies 24, as
      // product() doubles.
      updateProduct();
      alu(g == 27 ? AluOp::Sub : AluOp::Add, uint32_t(p));
      loadMultiplyOperands(opcode);
      updateProduct();
      return;
    case 91:
      if constexpr (kFast)
        if (fastPath(opcode)) return;
      a = 0;
      // Clears the top four status bits, N and Z among them, so Z ends up clear although A is now
      // zero.
      st &= 0x0FFF;
      loadMultiplyOperands(opcode);
      updateProduct();
      return;
    case 36: {
      if constexpr (kFast)
        if (fastPath(opcode)) return;
      const uint16_t target = fetchWord();
      if (!condition(opcode)) return;
      if (stackPointer >= kStackDepth) {
        status_ = Ssp1601StepResult::StackOverflow;
        return;
      }
      // pc is already past both words of the call, so it is the return address.
      stack[stackPointer++] = pc;
      pc = target;
      return;
    }
    // The upper half of A is the program address and does not advance.
    case 37: writeRegister(d, host->readProgramWord(ah())); return;
    case 38: {
      if constexpr (kFast)
        if (fastPath(opcode)) return;
      const uint16_t target = fetchWord();
      if (condition(opcode)) pc = target;
      return;
    }
    case 72: {
      if constexpr (kFast)
        if (fastPath(opcode)) return;
      // A condition that fails skips the flag update too, leaving both A and st unchanged.
      if (!condition(opcode)) return;
      switch (opcode & 7) {
        // clang-format off
        case 2: a = uint32_t(int32_t(a) >> 1); break;
        case 3: a <<= 1; break;
        case 6: a = 0u - a; break;
        case 7:
          if (a & 0x80000000u) a = 0u - a;
          break;
        default: status_ = Ssp1601StepResult::IllegalInstruction; return;
          // clang-format on
      }
      setFlags(a);
      return;
      // clang-format on
    }
    default: break;
  }

  // ALU groups: sub 16, cmp 48, add 64, and 80, or 96, eor 112, each with
  // seven operand forms at fixed offsets.
  AluOp op;
  switch (g & ~31u) {
    // clang-format off
    case 0: op = AluOp::Sub; break;  // groups 16-31 (g & ~31 is 0 there)
    case 32: op = AluOp::Cmp; break;
    case 64: op = (g & 16) ? AluOp::And : AluOp::Add; break;
    case 96: op = (g & 16) ? AluOp::Eor : AluOp::Or; break;
    default: status_ = Ssp1601StepResult::IllegalInstruction; return;
      // clang-format on
  }
  // Groups 0-15 and 32-47 hold no ALU forms, so what the first switch did not claim there is
  // illegal. Without this test, group 11 would be taken as a subtract form.
  if (g < 16 || (g >= 32 && g < 48)) {
    status_ = Ssp1601StepResult::IllegalInstruction;
    return;
  }
  // The low four group bits choose the operand form. For 0x9812 the group is 76, or 64 + 12, which
  // adds the short immediate 0x12 as 0x00120000.
  switch (g & 15) {
    // clang-format off
    case 0: {
      const uint32_t v = aluOperand(s);
      // A failed register read must leave both A and the flags alone.
      if (status_) return;
      alu(op, v);
      return;
    }
    case 1: {
      const uint16_t v = ramOperand(opcode);
      afterRamOperand(opcode);
      alu(op, uint32_t(v) << 16);
      return;
    }
    case 3: alu(op, uint32_t(ram[j][n]) << 16); return;
    case 4: alu(op, uint32_t(fetchWord()) << 16); return;
    case 5: applyProgramIndirectAlu(op, opcode); return;
    case 9: alu(op, uint32_t(r[4 * j + (opcode & 3)]) << 16); return;
    case 12: alu(op, uint32_t(n) << 16); return;
    default: status_ = Ssp1601StepResult::IllegalInstruction; return;
      // clang-format on
  }
}

// The header's inline step function calls decode<true> from other translation units, which cannot
// see the template body, so both variants are instantiated here.
template void Ssp1601Core::decode<true>(uint16_t opcode);
template void Ssp1601Core::decode<false>(uint16_t opcode);
