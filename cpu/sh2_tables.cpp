// The two process-wide opcode tables: the handler of every non-branch opcode
// and the class and cost of every opcode, from which the batch prices the
// next step without executing it.
#include <algorithm>
#include <memory>

#include "cpu/sh2.h"

namespace zudarodi {

namespace {

using Ops = Sh2Core::NonBranchOps;
using Handler = Sh2Core::Handler;

// Status and control register selector of the STS/STC/LDS/LDC groups: only
// 0, 1 and 2 exist.
Handler pick3(uint32_t selector, Handler a, Handler b, Handler c) {
  // Selectors 3 to 15 decode as illegal, so a group 4 opcode such as 0x4033, whose bits 4-7 are 3,
  // gets opIllegal.
  return selector == 0 ? a : selector == 1 ? b : selector == 2 ? c : &Ops::opIllegal;
}

// Decodes opcodes 0x0000 to 0x0FFF by the low nibble, then by bits 4-7 where these pick an
// operation and are not a register number. Branches come out as opIllegal here, so a caller has to
// ask branchClass before it takes opIllegal to mean an undefined opcode.
Handler decodeGroup0(uint16_t op) {
  const uint32_t sel = (op >> 4) & 0xF;
  switch (op & 0xF) {
    case 0x2: return pick3(sel, &Ops::opStcSr, &Ops::opStcGbr, &Ops::opStcVbr);
    case 0x4: return &Ops::opMovBStoreIdx;
    case 0x5: return &Ops::opMovWStoreIdx;
    case 0x6: return &Ops::opMovLStoreIdx;
    case 0x7: return &Ops::opMulL;
    case 0x8:
      // These three have no operand, so the whole word is compared: 0x0008 is accepted, while
      // 0x0108, with a register field that is not zero, is illegal.
      if (op == 0x0008) return &Ops::opClrt;
      if (op == 0x0018) return &Ops::opSett;
      if (op == 0x0028) return &Ops::opClrmac;
      return &Ops::opIllegal;
    case 0x9:
      if (op == 0x0009) return &Ops::opNop;
      if (op == 0x0019) return &Ops::opDiv0u;
      // Only this form takes a register in bits 8-11, so 0x0029 and 0x0F29 both match, unlike the
      // two exact comparisons above.
      if (sel == 2) return &Ops::opMovt;
      return &Ops::opIllegal;
    case 0xA: return pick3(sel, &Ops::opStsMach, &Ops::opStsMacl, &Ops::opStsPr);
    // 0x000B and 0x002B also land on opIllegal; branchClass reports them as delayed branches.
    case 0xB: return op == 0x001B ? &Ops::opSleep : &Ops::opIllegal;
    case 0xC: return &Ops::opMovBLoadIdx;
    case 0xD: return &Ops::opMovWLoadIdx;
    case 0xE: return &Ops::opMovLLoadIdx;
    case 0xF: return &Ops::opMacL;
    default: return &Ops::opIllegal;  // 0x0, 0x1, 0x3 (BSRF, BRAF are branches)
  }
}

Handler decodeGroup4(uint16_t op) {
  // MAC.W has a register number in bits 4-7, so it must be taken out before those bits are read as
  // a selector.
  if ((op & 0xF) == 0xF) return &Ops::opMacW;
  const uint32_t sel = (op >> 4) & 0xF;
  switch (op & 0xF) {
    case 0x0:
      // Selectors 0 and 2 share one handler because SHLL and SHAL give the same result, including
      // the bit moved into T.
      return sel == 0 ? &Ops::opShll : sel == 1 ? &Ops::opDt : sel == 2 ? &Ops::opShll : &Ops::opIllegal;
    case 0x1: return pick3(sel, &Ops::opShlr, &Ops::opCmpPz, &Ops::opShar);
    case 0x2: return pick3(sel, &Ops::opStsLMach, &Ops::opStsLMacl, &Ops::opStsLPr);
    case 0x3: return pick3(sel, &Ops::opStcLSr, &Ops::opStcLGbr, &Ops::opStcLVbr);
    // Selector 1 is a gap between two valid ones.
    case 0x4: return sel == 0 ? &Ops::opRotl : sel == 2 ? &Ops::opRotcl : &Ops::opIllegal;
    case 0x5: return pick3(sel, &Ops::opRotr, &Ops::opCmpPl, &Ops::opRotcr);
    case 0x6: return pick3(sel, &Ops::opLdsLMach, &Ops::opLdsLMacl, &Ops::opLdsLPr);
    case 0x7: return pick3(sel, &Ops::opLdcLSr, &Ops::opLdcLGbr, &Ops::opLdcLVbr);
    case 0x8: return pick3(sel, &Ops::opShll2, &Ops::opShll8, &Ops::opShll16);
    case 0x9: return pick3(sel, &Ops::opShlr2, &Ops::opShlr8, &Ops::opShlr16);
    case 0xA: return pick3(sel, &Ops::opLdsMach, &Ops::opLdsMacl, &Ops::opLdsPr);
    case 0xB: return sel == 1 ? &Ops::opTas : &Ops::opIllegal;  // 0 JSR, 2 JMP are branches
    case 0xE: return pick3(sel, &Ops::opLdcSr, &Ops::opLdcGbr, &Ops::opLdcVbr);
    default: return &Ops::opIllegal;
  }
}

// Maps any 16-bit opcode to its handler by the top nibble. Groups 2, 3 and 6 are then indexed by
// the low nibble, groups 8 and C by bits 8-11, and groups 0 and 4 need their own functions. Every
// table has 16 entries, with opIllegal in the gaps, so a nibble can't index out of range.
Handler decode(uint16_t op) {
  static constexpr Handler kGroup2[16] = {
      &Ops::opMovBStoreReg,    &Ops::opMovWStoreReg,    &Ops::opMovLStoreReg,    &Ops::opIllegal,
      &Ops::opMovBStorePreDec, &Ops::opMovWStorePreDec, &Ops::opMovLStorePreDec, &Ops::opDiv0s,
      &Ops::opTstReg,          &Ops::opAndReg,          &Ops::opXorReg,          &Ops::opOrReg,
      &Ops::opCmpStr,          &Ops::opXtrct,           &Ops::opMuluW,           &Ops::opMulsW};
  static constexpr Handler kGroup3[16] = {&Ops::opCmpEqReg, &Ops::opIllegal, &Ops::opCmpHs, &Ops::opCmpGe,
                                          &Ops::opDiv1,     &Ops::opDmulu,   &Ops::opCmpHi, &Ops::opCmpGt,
                                          &Ops::opSubReg,   &Ops::opIllegal, &Ops::opSubc,  &Ops::opSubv,
                                          &Ops::opAddReg,   &Ops::opDmuls,   &Ops::opAddc,  &Ops::opAddv};
  static constexpr Handler kGroup6[16] = {&Ops::opMovBLoadReg,
                                          &Ops::opMovWLoadReg,
                                          &Ops::opMovLLoadReg,
                                          &Ops::opMovReg,
                                          &Ops::opMovBLoadPostInc,
                                          &Ops::opMovWLoadPostInc,
                                          &Ops::opMovLLoadPostInc,
                                          &Ops::opNot,
                                          &Ops::opSwapB,
                                          &Ops::opSwapW,
                                          &Ops::opNegc,
                                          &Ops::opNeg,
                                          &Ops::opExtuB,
                                          &Ops::opExtuW,
                                          &Ops::opExtsB,
                                          &Ops::opExtsW};
  // Groups 8 and C by bits 8-11; the branches of group 8 are handled elsewhere.
  static constexpr Handler kGroup8[16] = {
      &Ops::opMovBStoreDisp4, &Ops::opMovWStoreDisp4, &Ops::opIllegal, &Ops::opIllegal,
      &Ops::opMovBLoadDisp4,  &Ops::opMovWLoadDisp4,  &Ops::opIllegal, &Ops::opIllegal,
      &Ops::opCmpEqImm,       &Ops::opIllegal,        &Ops::opIllegal, &Ops::opIllegal,
      &Ops::opIllegal,        &Ops::opIllegal,        &Ops::opIllegal, &Ops::opIllegal};
  static constexpr Handler kGroupC[16] = {
      &Ops::opMovBStoreGbr, &Ops::opMovWStoreGbr, &Ops::opMovLStoreGbr, &Ops::opTrapa,
      &Ops::opMovBLoadGbr,  &Ops::opMovWLoadGbr,  &Ops::opMovLLoadGbr,  &Ops::opMova,
      &Ops::opTstImm,       &Ops::opAndImmR0,     &Ops::opXorImmR0,     &Ops::opOrImmR0,
      &Ops::opTstGbrByte,   &Ops::opAndGbrByte,   &Ops::opXorGbrByte,   &Ops::opOrGbrByte};
  switch (op >> 12) {
    case 0x0: return decodeGroup0(op);
    case 0x1: return &Ops::opMovLStoreDisp4;
    case 0x2: return kGroup2[op & 0xF];
    case 0x3: return kGroup3[op & 0xF];
    case 0x4: return decodeGroup4(op);
    case 0x5: return &Ops::opMovLLoadDisp4;
    case 0x6: return kGroup6[op & 0xF];
    case 0x7: return &Ops::opAddImm;
    // The low byte is operand here: 0x8812 gives index 8, opCmpEqImm, with 0x12 as its immediate.
    case 0x8: return kGroup8[(op >> 8) & 0xF];
    case 0x9: return &Ops::opMovWPcRel;
    case 0xC: return kGroupC[(op >> 8) & 0xF];
    case 0xD: return &Ops::opMovLPcRel;
    case 0xE: return &Ops::opMovImm;
    default: return &Ops::opIllegal;  // A, B (BRA, BSR) and F
  }
}

// Class of the flow-control opcodes; kClassPlain for everything else.
uint8_t branchClass(uint16_t op) {
  const uint32_t group = op >> 12;
  // The other 12 bits are the displacement, so all of 0xA000 to 0xBFFF are branches.
  if (group == 0xA || group == 0xB) return Sh2Core::kClassDelayedBranch;
  if (group == 0x0) {
    if (op == 0x000B || op == 0x002B) return Sh2Core::kClassDelayedBranch;
    // Bits 8-11 name the register and are masked off: 0x0523 & 0xFF is 0x23, a match.
    if ((op & 0xFF) == 0x03 || (op & 0xFF) == 0x23) return Sh2Core::kClassDelayedBranch;
  }
  if (group == 0x4 && ((op & 0xFF) == 0x0B || (op & 0xFF) == 0x2B)) return Sh2Core::kClassDelayedBranch;
  if (group == 0x8) {
    const uint32_t sel = (op >> 8) & 0xF;
    // Bits 8-11 of 9 and B are the forms without a delay slot, D and F those with one.
    if (sel == 0x9 || sel == 0xB) return Sh2Core::kClassConditional;
    if (sel == 0xD || sel == 0xF) return Sh2Core::kClassConditionalDelayed;
  }
  return Sh2Core::kClassPlain;
}

// Prices an opcode by its handler, so all register and immediate variants of an instruction cost
// the same without a second decoding. TAS, TRAPA, branches and illegal opcodes are priced by
// opcodeBudgetTables before it gets here; a new handler costs 1 unless it is listed.
uint8_t plainCycles(Handler h) {
  if (h == &Ops::opMulL || h == &Ops::opDmulu || h == &Ops::opDmuls) return 2;
  if (h == &Ops::opStcLSr || h == &Ops::opStcLGbr || h == &Ops::opStcLVbr) return 2;
  if (h == &Ops::opMacW || h == &Ops::opMacL) return 3;
  if (h == &Ops::opLdcLSr || h == &Ops::opLdcLGbr || h == &Ops::opLdcLVbr) return 3;
  if (h == &Ops::opSleep) return 3;
  if (h == &Ops::opTstGbrByte || h == &Ops::opAndGbrByte || h == &Ops::opXorGbrByte || h == &Ops::opOrGbrByte)
    return 3;
  return 1;
}

}  // namespace

// Builds the table on the first call and returns the same one afterwards. Initialisation of a
// function-local static runs once even if threads race for it, and the reference stays valid until
// the static is destroyed at exit.
const Sh2Core::HandlerTable& Sh2Core::nonBranchHandlerTable() {
  static const std::unique_ptr<HandlerTable> table = [] {
    auto t = std::make_unique<HandlerTable>();
    // The counter is 32 bits wide because a uint16_t would wrap from 65535 to 0 and the loop would
    // not end.
    for (uint32_t op = 0; op < 65536; ++op) (*t)[op] = decode(static_cast<uint16_t>(op));
    return t;
  }();
  return *table;
}

// Derives class, cost and delay-slot cost of each opcode from its handler and branchClass, and the
// largest cost of a step from those. The order of the tests below matters, since the first match
// decides.
const Sh2Core::BudgetTables& Sh2Core::opcodeBudgetTables() {
  static const std::unique_ptr<BudgetTables> tables = [] {
    const HandlerTable& handlers = nonBranchHandlerTable();
    auto t = std::make_unique<BudgetTables>();
    t->classAndCycles.fill(0);
    t->delaySlotCycles.fill(0);
    uint32_t largestPlain = 0, largestBranch = 0, largestSlot = 0;
    for (uint32_t n = 0; n < 65536; ++n) {
      const uint16_t op = static_cast<uint16_t>(n);
      const Handler h = handlers[n];
      uint8_t cls = kClassPlain, cycles;
      if (h == &NonBranchOps::opTas) {
        cycles = 4;
      } else if (h == &NonBranchOps::opTrapa) {
        cycles = 8;
      } else if (op == 0x002B) {
        // Tested ahead of branchClass, which would give the same class but lead to a cost of 1
        // instead of 3.
        cls = kClassDelayedBranch;
        cycles = 3;
      } else if ((cls = branchClass(op)) != kClassPlain) {
        // Conditional branches are entered with 0, since their cost depends on whether they are
        // taken, which the opcode alone doesn't tell. This branch must precede the opIllegal test:
        // branches have that handler too and would be priced at 5.
        cycles = cls == kClassDelayedBranch ? 1 : 0;
      } else if ((op & 0xF00F) == 0x6002) {
        // The mask drops both register fields, so 0x6002 to 0x6FF2 match: the long-word load from
        // a register address, which gets a class of its own.
        cls = kClassRegisterLoad;
        cycles = 1;
      } else if (h == &NonBranchOps::opIllegal) {
        cycles = 5;
      } else {
        cycles = plainCycles(h);
      }
      // Branches, TRAPA and illegal opcodes can't be priced as an ordinary delay-slot instruction,
      // so their slot entry is the kNotInSlot marker instead of a cycle count.
      const bool notInSlot = cls == kClassDelayedBranch || cls == kClassConditionalDelayed ||
                             cls == kClassConditional || h == &NonBranchOps::opTrapa ||
                             h == &NonBranchOps::opIllegal;
      // Class and cost sit side by side: opcode 0x0009 has its class in byte 18 and its cost, 1,
      // in byte 19.
      t->classAndCycles[2 * n] = cls;
      t->classAndCycles[2 * n + 1] = cycles;
      t->delaySlotCycles[n] = notInSlot ? kNotInSlot : cycles;
      if (cls == kClassPlain || cls == kClassRegisterLoad)
        largestPlain = std::max<uint32_t>(largestPlain, cycles);
      if (cls == kClassDelayedBranch) largestBranch = std::max<uint32_t>(largestBranch, cycles);
      // Leaving out the marked opcodes keeps TRAPA's 8 cycles from inflating the slot maximum.
      if (!notInSlot) largestSlot = std::max<uint32_t>(largestSlot, cycles);
    }
    // With the costs above, largestPlain is 8 (TRAPA), largestSlot 4 (TAS) and largestBranch 3
    // (0x002B). The candidates are therefore 8, 4 + 3 = 7, the fetch error cost and 4 + 1 = 5. A
    // changed cost flows into this bound by itself.
    t->largestCost =
        std::max({largestPlain, largestSlot + largestBranch, kFetchAddressErrorCycles, largestSlot + 1});
    return t;
  }();
  return *tables;
}

// Sorts each opcode into a decoded kind, using the class from opcodeBudgetTables first and the
// handler only for plain opcodes. It calls the other two table functions, so they must not call
// back into this one while it initialises.
const std::array<uint8_t, 65536>& Sh2Core::decodedKindTable() {
  static const std::unique_ptr<std::array<uint8_t, 65536>> table = [] {
    using O = NonBranchOps;
    // The handlers that only compute on registers (and T, Q, M, MACH, MACL).
    static constexpr Handler kRegisterOnly[] = {
        &O::opMovImm,   &O::opMovReg,  &O::opMova,     &O::opMovt,   &O::opSwapB,  &O::opSwapW,
        &O::opXtrct,    &O::opExtuB,   &O::opExtuW,    &O::opExtsB,  &O::opExtsW,  &O::opAddReg,
        &O::opAddImm,   &O::opAddc,    &O::opAddv,     &O::opSubReg, &O::opSubc,   &O::opSubv,
        &O::opNeg,      &O::opNegc,    &O::opNot,      &O::opAndReg, &O::opOrReg,  &O::opXorReg,
        &O::opAndImmR0, &O::opOrImmR0, &O::opXorImmR0, &O::opTstReg, &O::opTstImm, &O::opCmpEqReg,
        &O::opCmpEqImm, &O::opCmpHs,   &O::opCmpGe,    &O::opCmpHi,  &O::opCmpGt,  &O::opCmpPz,
        &O::opCmpPl,    &O::opCmpStr,  &O::opDt,       &O::opDiv0s,  &O::opDiv0u,  &O::opDiv1,
        &O::opMulL,     &O::opMulsW,   &O::opMuluW,    &O::opDmuls,  &O::opDmulu,  &O::opShll,
        &O::opShlr,     &O::opShar,    &O::opRotl,     &O::opRotr,   &O::opRotcl,  &O::opRotcr,
        &O::opShll2,    &O::opShll8,   &O::opShll16,   &O::opShlr2,  &O::opShlr8,  &O::opShlr16,
        &O::opClrt,     &O::opSett,    &O::opClrmac,   &O::opNop};
    const HandlerTable& handlers = nonBranchHandlerTable();
    const BudgetTables& budget = opcodeBudgetTables();
    auto t = std::make_unique<std::array<uint8_t, 65536>>();
    for (uint32_t n = 0; n < 65536; ++n) {
      const uint16_t op = static_cast<uint16_t>(n);
      const Handler h = handlers[n];
      // The default stands for both delayed classes, which have no case of their own in the
      // switch.
      uint8_t kind = kDecodedBranch;
      switch (budget.opcodeClass(op)) {
        case kClassPlain:
          // A handler missing from both this list and the next test becomes kDecodedPlain. That
          // covers memory accesses, but also the STS, LDS, STC and LDC forms that work on
          // registers.
          if (std::find(std::begin(kRegisterOnly), std::end(kRegisterOnly), h) != std::end(kRegisterOnly))
            kind = kDecodedRegister;
          else if (h == &O::opTrapa || h == &O::opIllegal || h == &O::opSleep)
            kind = kDecodedGeneral;
          else
            kind = kDecodedPlain;
          break;
        case kClassRegisterLoad: kind = kDecodedRegisterLoad; break;
        case kClassConditional: kind = kDecodedConditional; break;
        default: break;
      }
      (*t)[n] = kind;
    }
    return t;
  }();
  return *table;
}

}  // namespace zudarodi
