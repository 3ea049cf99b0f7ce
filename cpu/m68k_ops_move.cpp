// Data movement: MOVE, MOVEA, MOVEQ, MOVEP, MOVEM, the SR/CCR/USP moves, LEA,
// PEA, CLR, EXT, SWAP, EXG, LINK and UNLK, and the decoder's traps.
#include "cpu/m68k_ops.h"

namespace zudarodi {

// Copies values between registers, memory and the status register, forms addresses and stack
// frames, and raises the exceptions for opcodes that have no instruction behind them. Handlers
// usually resolve the source with readEA() or getEA(), which take extension words in instruction
// order, then store the result and charge the cycles. Several pass explicit bus times counted from
// c.cycles, so moving a charge() or topUp() call among the accesses changes the timing. Multi-word
// transfers also keep the order in which the halves reach the bus.
#define M68K_INSTANTIATE(name)               \
  template bool M68KOps<false>::name(M68K&); \
  template bool M68KOps<true>::name(M68K&);

template <bool R>
bool M68KOps<R>::op_illegal(M68K& c) {
  return illegal(c);
}

template <bool R>
bool M68KOps<R>::op_linea(M68K& c) {
  // Puts pc back on the opcode, so the exception is raised with the address of the instruction
  // itself and a handler can inspect it.
  c.pc = c.instructionPc;
  return exception(c, 10, 0);
}

template <bool R>
bool M68KOps<R>::op_linef(M68K& c) {
  c.pc = c.instructionPc;
  return exception(c, 11, 0);
}

template <bool R>
bool M68KOps<R>::op_moveq(M68K& c) {
  // The byte fills the whole register with its sign: 0x80 loads 0xFFFFFF80.
  const uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c.ir & 0xFF)));
  c.d[(c.ir >> 9) & 7] = value;
  setNZ(c, value, 2);
  c.charge(4);
  return true;
}

template <bool R>
bool M68KOps<R>::op_move(M68K& c) {
  const uint16_t op = c.ir;
  const int line = op >> 12;
  const int size = line == 1 ? 0 : line == 3 ? 1 : 2;
  const int smode = (op >> 3) & 7, sreg = op & 7;
  // The destination field is the other way round from the source, with the register above the
  // mode.
  const int dmode = (op >> 6) & 7, dreg = (op >> 9) & 7;
  uint32_t value = 0;
  M68K_TRY(readEA(c, smode, sreg, size, nullptr, value));
  setNZ(c, value, size);
  // Charged before the destination is handled, so the write times below count from the end of the
  // source access.
  c.charge(eaTime(smode, sreg, size));
  if (dmode == 0) {
    writeRegister(c, dreg, size, value);
  } else if (dmode == 4) {
    // For a predecrement destination the queue is topped up before the write.
    M68K_TRY(topUp(c, c.cycles + 4));
    M68K_TRY(writeEA(c, dmode, dreg, size, value, nullptr));
  } else if (dmode == 7 && dreg == 1 && smode >= 2 && !(smode == 7 && sreg == 4)) {
    // The second address word stays in the queue's slot for the end-of-instruction top-up.
    uint32_t hi = 0, lo = 0;
    M68K_TRY(fetchWord(c, true, nullptr, hi));
    M68K_TRY(fetchWord(c, false, nullptr, lo));
    M68K_TRY(writeMemSizedTimed(c, (hi << 16) | lo, size, value, c.cycles + 8));
  } else {
    M68K_TRY(writeEA(c, dmode, dreg, size, value, nullptr));
  }
  // A predecrement destination is charged like plain (An).
  const int destination = dmode == 4 ? eaTime(2, 0, size) : eaTime(dmode, dreg, size);
  c.charge(destination + 4);
  return true;
}

template <bool R>
bool M68KOps<R>::op_movea(M68K& c) {
  const uint16_t op = c.ir;
  const int size = (op >> 12) == 3 ? 1 : 2;
  const int mode = (op >> 3) & 7, reg = op & 7;
  uint32_t value = 0;
  M68K_TRY(readEA(c, mode, reg, size, nullptr, value));
  // A word is sign-extended to the full register, so 0x8000 loads 0xFFFF8000. No flags change.
  c.a[(op >> 9) & 7] = size == 1 ? static_cast<uint32_t>(static_cast<int16_t>(value)) : value;
  c.charge(4 + eaTime(mode, reg, size));
  return true;
}

template <bool R>
bool M68KOps<R>::op_movep(M68K& c) {
  const uint16_t op = c.ir;
  const int dx = (op >> 9) & 7, ay = op & 7, opmode = (op >> 6) & 7;
  uint32_t disp = 0;
  M68K_TRY(fetchWord(c, true, nullptr, disp));
  const uint32_t address = c.a[ay] + static_cast<uint32_t>(static_cast<int16_t>(disp));
  const int32_t T = c.cycles;
  // Bit 0 of opmode selects a long, and values of 6 or more store to memory.
  const int bytes = (opmode & 1) ? 4 : 2;
  if (opmode >= 6) {
    for (int i = 0; i < bytes; ++i) {
      // Bytes go to alternate addresses, highest first: 0x12345678 at 0x100 puts 0x12 at 0x100,
      // 0x34 at 0x102, 0x56 at 0x104 and 0x78 at 0x106.
      const uint32_t b = (c.d[dx] >> (8 * (bytes - 1 - i))) & 0xFF;
      M68K_TRY(write8T(c, address + 2 * i, b, T + 8 + 4 * i));
    }
  } else {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      uint32_t b = 0;
      M68K_TRY(read8T(c, address + 2 * i, T + 8 + 4 * i, b));
      value = (value << 8) | b;
    }
    // The register changes only after the last byte has been read, and a word load keeps its upper
    // half.
    if (bytes == 2) {
      c.d[dx] = (c.d[dx] & 0xFFFF0000u) | value;
    } else {
      c.d[dx] = value;
    }
  }
  c.charge(bytes == 4 ? 24 : 16);
  return true;
}

template <bool R>
bool M68KOps<R>::op_movem(M68K& c) {
  const uint16_t op = c.ir;
  const bool toRegisters = op & 0x0400;
  const int size = (op & 0x40) ? 2 : 1;
  const int mode = (op >> 3) & 7, reg = op & 7;
  uint32_t mask = 0;
  // The register mask comes before any address extension words, so it must be fetched first.
  M68K_TRY(fetchWord(c, true, nullptr, mask));
  uint32_t address = 0;
  if (mode == 3 || mode == 4) {
    address = c.a[reg];
  } else {
    M68K_TRY(getEA(c, mode, reg, size, true, nullptr, address));
  }
  // Cycles before the first transfer, used both to place it and as the base of the total charge.
  int first = 8;
  if (mode == 5 || (mode == 7 && (reg == 0 || reg == 2))) first = 12;
  if (mode == 6 || (mode == 7 && reg == 3)) first = 14;
  if (mode == 7 && reg == 1) first = 16;
  int32_t P = c.cycles + first;
  const bool pcRelative = mode == 7 && (reg == 2 || reg == 3);
  int n = 0;
  const uint32_t step = size == 2 ? 4 : 2;
  // Runs one bus access at P, then moves P on by 4 plus whatever cycles the access itself added to
  // c.cycles, so a delay pushes back the later ones.
  auto access = [&](auto&& fn) -> bool {
    const int32_t before = c.cycles;
    if (!fn()) return false;
    P += 4 + (c.cycles - before);
    return true;
  };
  if (!toRegisters) {
    if (mode == 4) {
      for (int i = 0; i < 16; ++i) {
        if (!(mask & (1u << i))) continue;
        // The mask is reversed for predecrement: bit 0 is A7 and bit 15 is D0. Storing downwards
        // from A7 leaves D0 at the lowest address, the layout the ascending loops use.
        const int r = 15 - i;
        const uint32_t v = r < 8 ? c.d[r] : c.a[r - 8];
        address -= step;
        if (size == 2) {
          M68K_TRY(access([&] { return write16T(c, address + 2, v & 0xFFFF, P); }));
          M68K_TRY(access([&] { return write16T(c, address, v >> 16, P); }));
        } else {
          M68K_TRY(access([&] { return write16T(c, address, v & 0xFFFF, P); }));
        }
        ++n;
      }
      // Written back after the loop, so if the base register is in the list its original value is
      // stored.
      c.a[reg] = address;
    } else {
      for (int i = 0; i < 16; ++i) {
        if (!(mask & (1u << i))) continue;
        const uint32_t v = i < 8 ? c.d[i] : c.a[i - 8];
        if (size == 2) {
          M68K_TRY(access([&] { return write16T(c, address, v >> 16, P); }));
          M68K_TRY(access([&] { return write16T(c, address + 2, v & 0xFFFF, P); }));
        } else {
          M68K_TRY(access([&] { return write16T(c, address, v & 0xFFFF, P); }));
        }
        address += step;
        ++n;
      }
    }
    c.charge(first + (size == 2 ? 8 : 4) * n);
    return true;
  }
  for (int i = 0; i < 16; ++i) {
    if (!(mask & (1u << i))) continue;
    uint32_t v = 0;
    if (size == 2) {
      uint32_t hi = 0, lo = 0;
      M68K_TRY(access([&] { return read16T(c, address, P, pcRelative, hi); }));
      M68K_TRY(access([&] { return read16T(c, address + 2, P, pcRelative, lo); }));
      v = (hi << 16) | lo;
    } else {
      M68K_TRY(access([&] { return read16T(c, address, P, pcRelative, v); }));
      // Word loads are sign-extended to 32 bits, for data registers too.
      v = static_cast<uint32_t>(static_cast<int16_t>(v));
    }
    if (i < 8)
      c.d[i] = v;
    else
      c.a[i - 8] = v;
    address += step;
    ++n;
  }
  uint32_t dummy = 0;
  // A load reads one word more past the end of the list and drops it; this is the extra 4 in the
  // charge.
  M68K_TRY(read16T(c, address, P, pcRelative, dummy));
  // Comes last, so the incremented address replaces a value loaded into the same register.
  if (mode == 3) c.a[reg] = address;
  c.charge(first + 4 + (size == 2 ? 8 : 4) * n);
  return true;
}

template <bool R>
bool M68KOps<R>::op_move_from_sr(M68K& c) {
  const int mode = (c.ir >> 3) & 7, reg = c.ir & 7;
  if (mode == 0) {
    writeRegister(c, reg, 1, c.sr);
    c.charge(6);
    return true;
  }
  return rmw(c, mode, reg, 1, 8, [&](uint32_t) { return uint32_t{c.sr}; });
}

template <bool R>
bool M68KOps<R>::op_move_to_sr(M68K& c) {
  if (!(c.sr & kSrSupervisor)) return privilege(c);
  const int mode = (c.ir >> 3) & 7, reg = c.ir & 7;
  uint32_t value = 0;
  M68K_TRY(readEA(c, mode, reg, 1, nullptr, value));
  setSR(c, value);
  c.charge(12 + eaTime(mode, reg, 1));
  return true;
}

template <bool R>
bool M68KOps<R>::op_move_to_ccr(M68K& c) {
  const int mode = (c.ir >> 3) & 7, reg = c.ir & 7;
  uint32_t value = 0;
  M68K_TRY(readEA(c, mode, reg, 1, nullptr, value));
  // A whole word is read, but only its flag bits are used.
  c.sr = static_cast<uint16_t>((c.sr & kSrSystemByte) | (value & kSrCcr));
  c.charge(12 + eaTime(mode, reg, 1));
  return true;
}

template <bool R>
bool M68KOps<R>::op_move_usp(M68K& c) {
  if (!(c.sr & kSrSupervisor)) return privilege(c);
  const int reg = c.ir & 7;
  // Bit 3 set copies USP to An; clear copies An to USP.
  if (c.ir & 8) {
    c.a[reg] = c.usp;
  } else {
    c.usp = c.a[reg];
  }
  c.charge(4);
  return true;
}

template <bool R>
bool M68KOps<R>::op_lea(M68K& c) {
  const int mode = (c.ir >> 3) & 7, reg = c.ir & 7;
  uint32_t address = 0;
  M68K_TRY(getEA(c, mode, reg, 2, true, nullptr, address));
  // The full 32-bit address is kept, without the 24-bit cut that jumps apply, and no flags change.
  c.a[(c.ir >> 9) & 7] = address;
  int cost = 4;
  if (mode == 5 || (mode == 7 && (reg == 0 || reg == 2))) cost = 8;
  if (mode == 6 || (mode == 7 && (reg == 1 || reg == 3))) cost = 12;
  c.charge(cost);
  return true;
}

template <bool R>
bool M68KOps<R>::op_pea(M68K& c) {
  const int mode = (c.ir >> 3) & 7, reg = c.ir & 7;
  uint32_t address = 0;
  M68K_TRY(getEA(c, mode, reg, 2, true, nullptr, address));
  int cost = 12;
  int32_t start = 0;
  // Absolute modes push first and leave the queue for later, so their second write falls 4 cycles
  // before the end. The others top up the queue at P and push afterwards.
  if (mode == 7 && (reg == 0 || reg == 1)) {
    start = c.cycles + (reg == 0 ? 8 : 12);
    cost = reg == 0 ? 16 : 20;
  } else {
    int P = 4;
    if (mode == 5 || (mode == 7 && reg == 2)) P = 8, cost = 16;
    if (mode == 6 || (mode == 7 && reg == 3)) P = 12, cost = 20;
    M68K_TRY(topUp(c, c.cycles + P));
    start = c.cycles + P + 4;
  }
  // Lowered after the address is formed, so PEA (A7) pushes the old stack pointer.
  c.a[7] -= 4;
  const int32_t before = c.cycles;
  M68K_TRY(write16T(c, c.a[7] + 2, address & 0xFFFF, start));
  // The upper half goes second, and is delayed by any cycles the first write added.
  M68K_TRY(write16T(c, c.a[7], address >> 16, start + 4 + (c.cycles - before)));
  c.charge(cost);
  return true;
}

template <bool R>
bool M68KOps<R>::op_clr(M68K& c) {
  const int size = (c.ir >> 6) & 3, mode = (c.ir >> 3) & 7, reg = c.ir & 7;
  if (mode == 0) {
    writeRegister(c, reg, size, 0);
    c.sr = static_cast<uint16_t>((c.sr & ~kSrNzvc) | kSrZ);
    c.charge(size == 2 ? 6 : 4);
    return true;
  }
  // The old value is read and ignored. The flags wait until the write has succeeded, and X is
  // kept.
  M68K_TRY(rmw(c, mode, reg, size, size == 2 ? 12 : 8, [](uint32_t) { return 0u; }));
  c.sr = static_cast<uint16_t>((c.sr & ~kSrNzvc) | kSrZ);
  return true;
}

template <bool R>
bool M68KOps<R>::op_ext(M68K& c) {
  const int reg = c.ir & 7;
  // Bit 6 set extends word to long. Otherwise byte extends to word, 0x80 becoming 0xFF80, with the
  // upper half untouched.
  if (c.ir & 0x40) {
    c.d[reg] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(c.d[reg])));
    setNZ(c, c.d[reg], 2);
  } else {
    const uint32_t w = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(c.d[reg])));
    c.d[reg] = (c.d[reg] & 0xFFFF0000u) | w;
    setNZ(c, w, 1);
  }
  c.charge(4);
  return true;
}

template <bool R>
bool M68KOps<R>::op_swap(M68K& c) {
  const int reg = c.ir & 7;
  c.d[reg] = (c.d[reg] >> 16) | (c.d[reg] << 16);
  setNZ(c, c.d[reg], 2);
  c.charge(4);
  return true;
}

template <bool R>
bool M68KOps<R>::op_exg(M68K& c) {
  const int x = (c.ir >> 9) & 7, y = c.ir & 7;
  // 0x28 swaps two data registers and 0x29 two address registers; the remaining form pairs Dx with
  // Ay.
  const int f = (c.ir >> 3) & 0x3F;
  uint32_t* rx = f == 0x29 ? &c.a[x] : &c.d[x];
  uint32_t* ry = f == 0x28 ? &c.d[y] : &c.a[y];
  const uint32_t t = *rx;
  *rx = *ry;
  *ry = t;
  c.charge(6);
  return true;
}

template <bool R>
bool M68KOps<R>::op_link(M68K& c) {
  const int reg = c.ir & 7;
  uint32_t disp = 0;
  M68K_TRY(fetchWord(c, true, nullptr, disp));
  const uint32_t value = c.a[reg];
  c.a[7] -= 4;
  M68K_TRY(write32(c, c.a[7], value));
  // The frame pointer is set between the push and the allocation, so it points at the saved value.
  // From A7 = 0x1000 with displacement -8, the save and An are at 0xFFC and A7 ends at 0xFF4.
  c.a[reg] = c.a[7];
  c.a[7] += static_cast<uint32_t>(static_cast<int16_t>(disp));
  c.charge(16);
  return true;
}

template <bool R>
bool M68KOps<R>::op_unlk(M68K& c) {
  const int reg = c.ir & 7;
  c.a[7] = c.a[reg];
  uint32_t value = 0;
  M68K_TRY(read32(c, c.a[7], value));
  c.a[7] += 4;
  // Assigned last, so if An is A7 itself the loaded value wins over the increment.
  c.a[reg] = value;
  c.charge(12);
  return true;
}

M68K_INSTANTIATE(op_illegal)
M68K_INSTANTIATE(op_linea)
M68K_INSTANTIATE(op_linef)
M68K_INSTANTIATE(op_moveq)
M68K_INSTANTIATE(op_move)
M68K_INSTANTIATE(op_movea)
M68K_INSTANTIATE(op_movep)
M68K_INSTANTIATE(op_movem)
M68K_INSTANTIATE(op_move_from_sr)
M68K_INSTANTIATE(op_move_to_sr)
M68K_INSTANTIATE(op_move_to_ccr)
M68K_INSTANTIATE(op_move_usp)
M68K_INSTANTIATE(op_lea)
M68K_INSTANTIATE(op_pea)
M68K_INSTANTIATE(op_clr)
M68K_INSTANTIATE(op_ext)
M68K_INSTANTIATE(op_swap)
M68K_INSTANTIATE(op_exg)
M68K_INSTANTIATE(op_link)
M68K_INSTANTIATE(op_unlk)

}  // namespace zudarodi
