// Opcode decoding: the legality rules of every line, resolved once into a flat
// table of 65,536 handlers per routine form so that dispatch is one load.
#include <array>

#include "cpu/m68k_ops.h"

namespace zudarodi {

namespace {

// Modes 0 to 6 accept any register number. Mode 7 uses the register field as a sub-mode, of which
// 0 to 4 exist (absolute short and long, the two PC-relative forms, immediate), so 5 to 7 are
// rejected.
bool validEA(int mode, int reg) {
  return mode < 7 || reg <= 4;
}
// Excludes address registers but still lets PC-relative and immediate operands through, so it
// suits operands that are just read.
bool dataEA(int mode, int reg) {
  return mode != 1 && validEA(mode, reg);
}
// Tests for a writable destination: mode 7 stops at register 1, which drops PC-relative and
// immediate operands.
bool dataAlterable(int mode, int reg) {
  return mode == 0 || (mode >= 2 && mode <= 6) || (mode == 7 && reg <= 1);
}
bool memoryAlterable(int mode, int reg) {
  return mode != 0 && dataAlterable(mode, reg);
}
// Accepts modes that name an address without moving a register, so postincrement (3) and
// predecrement (4) are out.
bool controlEA(int mode, int reg) {
  return mode == 2 || mode == 5 || mode == 6 || (mode == 7 && reg <= 3);
}
bool movemToMemory(int mode, int reg) {
  return mode == 2 || (mode >= 4 && mode <= 6) || (mode == 7 && reg <= 1);
}
bool movemFromMemory(int mode, int reg) {
  return controlEA(mode, reg) || mode == 3;
}

// Splits on the top four bits, then on narrower fields. The order of tests within a line matters,
// because special forms share bits with the general form and have to be matched before it.
template <bool R>
M68K::Handler decode(uint16_t op) {
  using O = M68KOps<R>;
  const int line = op >> 12;
  const int mode = (op >> 3) & 7, reg = op & 7;
  const int size = (op >> 6) & 3;
  const bool bit8 = op & 0x100;
  switch (line) {
    case 0x0: {
      if (bit8) {
        // MOVEP occupies the encodings where a bit operation would name an address register, so it
        // is tested first: 0x0108 has bit 8 set and mode 1.
        if (mode == 1) return &O::op_movep;
        if (size == 0) return dataEA(mode, reg) ? &O::op_btst : &O::op_illegal;
        if (!dataAlterable(mode, reg)) return &O::op_illegal;
        return size == 1 ? &O::op_bchg : size == 2 ? &O::op_bclr : &O::op_bset;
      }
      const int kind = (op >> 8) & 0xF;
      // The six CCR and SR forms are coded with an immediate destination (mode 7, register 4),
      // which dataAlterable refuses. Tested after that check they would come out illegal.
      if (op == 0x003C) return &O::op_ori_ccr;
      if (op == 0x007C) return &O::op_ori_sr;
      if (op == 0x023C) return &O::op_andi_ccr;
      if (op == 0x027C) return &O::op_andi_sr;
      if (op == 0x0A3C) return &O::op_eori_ccr;
      if (op == 0x0A7C) return &O::op_eori_sr;
      if (kind == 8) {
        // BTST does not write, so PC-relative operands pass; an immediate operand is legal just in
        // the form above that takes the bit number from a register.
        if (size == 0) return (dataEA(mode, reg) && !(mode == 7 && reg == 4)) ? &O::op_btst : &O::op_illegal;
        if (!dataAlterable(mode, reg)) return &O::op_illegal;
        return size == 1 ? &O::op_bchg : size == 2 ? &O::op_bclr : &O::op_bset;
      }
      if (size == 3 || !dataAlterable(mode, reg)) return &O::op_illegal;
      switch (kind) {
        case 0x0: return &O::op_ori;
        case 0x2: return &O::op_andi;
        case 0x4: return &O::op_subi;
        case 0x6: return &O::op_addi;
        case 0xA: return &O::op_eori;
        case 0xC: return &O::op_cmpi;
        default: return &O::op_illegal;
      }
    }
    case 0x1:
    case 0x2:
    case 0x3: {
      // MOVE keeps its destination fields in swapped order, register above mode. 0x2040 gives
      // dmode 1 and dreg 0 with source D0, which is MOVEA to A0.
      const int dmode = (op >> 6) & 7, dreg = (op >> 9) & 7;
      if (!validEA(mode, reg)) return &O::op_illegal;
      if (dmode == 7 && dreg > 1) return &O::op_illegal;
      if (line == 1 && (mode == 1 || dmode == 1)) return &O::op_illegal;
      return dmode == 1 ? &O::op_movea : &O::op_move;
    }
    case 0x4: {
      if (bit8) {
        const int opmode = (op >> 6) & 7;
        if (opmode == 6) return dataEA(mode, reg) ? &O::op_chk : &O::op_illegal;
        if (opmode == 7) return controlEA(mode, reg) ? &O::op_lea : &O::op_illegal;
        return &O::op_illegal;
      }
      switch ((op >> 8) & 0xF) {
        case 0x0:
          if (!dataAlterable(mode, reg)) return &O::op_illegal;
          return size == 3 ? &O::op_move_from_sr : &O::op_negx;
        case 0x2: return (size != 3 && dataAlterable(mode, reg)) ? &O::op_clr : &O::op_illegal;
        case 0x4:
          if (size == 3) return dataEA(mode, reg) ? &O::op_move_to_ccr : &O::op_illegal;
          return dataAlterable(mode, reg) ? &O::op_neg : &O::op_illegal;
        case 0x6:
          if (size == 3) return dataEA(mode, reg) ? &O::op_move_to_sr : &O::op_illegal;
          return dataAlterable(mode, reg) ? &O::op_not : &O::op_illegal;
        case 0x8:
          if (size == 0) return dataAlterable(mode, reg) ? &O::op_nbcd : &O::op_illegal;
          if (size == 1) {
            if (mode == 0) return &O::op_swap;
            return controlEA(mode, reg) ? &O::op_pea : &O::op_illegal;
          }
          if (mode == 0) return &O::op_ext;
          return movemToMemory(mode, reg) ? &O::op_movem : &O::op_illegal;
        case 0xA:
          // 0x4AFC, the architecture's ILLEGAL instruction, needs no case of its own: its operand
          // is mode 7, register 4, which fails here.
          if (!dataAlterable(mode, reg)) return &O::op_illegal;
          return size == 3 ? &O::op_tas : &O::op_tst;
        case 0xC:
          if (size < 2) return &O::op_illegal;
          return movemFromMemory(mode, reg) ? &O::op_movem : &O::op_illegal;
        case 0xE:
          if (size == 3) return controlEA(mode, reg) ? &O::op_jmp : &O::op_illegal;
          if (size == 2) return controlEA(mode, reg) ? &O::op_jsr : &O::op_illegal;
          if (size == 0) return &O::op_illegal;
          if (op >= 0x4E40 && op <= 0x4E4F) return &O::op_trap;
          if (op >= 0x4E50 && op <= 0x4E57) return &O::op_link;
          if (op >= 0x4E58 && op <= 0x4E5F) return &O::op_unlk;
          if (op >= 0x4E60 && op <= 0x4E6F) return &O::op_move_usp;
          switch (op) {
            case 0x4E70: return &O::op_reset;
            case 0x4E71: return &O::op_nop;
            case 0x4E72: return &O::op_stop;
            case 0x4E73: return &O::op_rte;
            case 0x4E75: return &O::op_rts;
            case 0x4E76: return &O::op_trapv;
            case 0x4E77: return &O::op_rtr;
            default: return &O::op_illegal;
          }
        default: return &O::op_illegal;
      }
    }
    case 0x5:
      if (size == 3) {
        if (mode == 1) return &O::op_dbcc;
        return dataAlterable(mode, reg) ? &O::op_scc : &O::op_illegal;
      }
      // ADDQ and SUBQ may target an address register in word or long size, so mode 1 gets its own
      // rule instead of dataAlterable.
      if (mode == 1 ? size == 0 : !dataAlterable(mode, reg)) return &O::op_illegal;
      return bit8 ? &O::op_subq : &O::op_addq;
    case 0x6: {
      const int cond = (op >> 8) & 0xF;
      return cond == 0 ? &O::op_bra : cond == 1 ? &O::op_bsr : &O::op_bcc;
    }
    case 0x7: return bit8 ? &O::op_illegal : &O::op_moveq;
    case 0x8:
      if (size == 3) {
        if (!dataEA(mode, reg)) return &O::op_illegal;
        return bit8 ? &O::op_divs : &O::op_divu;
      }
      // Bits 8 to 4 equal to 10000 mean bit 8 set, size 0 and mode 0 or 1, as in 0x8101. OR to
      // memory cannot use those modes, so SBCD must be picked out first.
      if (((op >> 4) & 0x1F) == 0x10) return &O::op_sbcd;
      if (!bit8) return dataEA(mode, reg) ? &O::op_or : &O::op_illegal;
      return memoryAlterable(mode, reg) ? &O::op_or : &O::op_illegal;
    case 0x9:
    case 0xD: {
      const bool sub = line == 0x9;
      if (size == 3) {
        if (!validEA(mode, reg)) return &O::op_illegal;
        return sub ? &O::op_suba : &O::op_adda;
      }
      if (bit8 && mode <= 1) return sub ? &O::op_subx : &O::op_addx;
      if (!bit8) {
        if (!validEA(mode, reg) || (size == 0 && mode == 1)) return &O::op_illegal;
      } else if (!memoryAlterable(mode, reg)) {
        return &O::op_illegal;
      }
      return sub ? &O::op_sub : &O::op_add;
    }
    case 0xB:
      if (size == 3) return validEA(mode, reg) ? &O::op_cmpa : &O::op_illegal;
      if (bit8) {
        if (mode == 1) return &O::op_cmpm;
        return dataAlterable(mode, reg) ? &O::op_eor : &O::op_illegal;
      }
      if (!validEA(mode, reg) || (size == 0 && mode == 1)) return &O::op_illegal;
      return &O::op_cmp;
    case 0xC:
      if (size == 3) {
        if (!dataEA(mode, reg)) return &O::op_illegal;
        return bit8 ? &O::op_muls : &O::op_mulu;
      }
      if (((op >> 4) & 0x1F) == 0x10) return &O::op_abcd;
      {
        const int f = (op >> 3) & 0x3F;
        // f spans bits 8 to 3: 0x28 exchanges two data registers, 0x29 two address registers, 0x31
        // one of each. The AND rules below would reject these modes as memory destinations.
        if (f == 0x28 || f == 0x29 || f == 0x31) return &O::op_exg;
      }
      if (!bit8) return dataEA(mode, reg) ? &O::op_and : &O::op_illegal;
      return memoryAlterable(mode, reg) ? &O::op_and : &O::op_illegal;
    case 0xE:
      if (size != 3) return &O::op_shift_reg;
      if (op & 0x0800) return &O::op_illegal;
      return memoryAlterable(mode, reg) ? &O::op_shift_mem : &O::op_illegal;
    case 0xA: return &O::op_linea;
    default: return &O::op_linef;
  }
}

template <bool R>
const std::array<M68K::Handler, 65536>& table() {
  // Filled on the first call for this routine form. Initialization of a local static is
  // thread-safe, and pointers into the array stay valid until the program exits.
  static const std::array<M68K::Handler, 65536> t = [] {
    std::array<M68K::Handler, 65536> out{};
    // The counter is wider than an opcode because a 16-bit one would wrap from 65535 to 0 and
    // never end the loop.
    for (uint32_t op = 0; op < 65536; ++op) out[op] = decode<R>(static_cast<uint16_t>(op));
    return out;
  }();
  return t;
}

}  // namespace

const M68K::Handler* m68kHandlerTable(bool resumable) {
  return resumable ? table<true>().data() : table<false>().data();
}

}  // namespace zudarodi
