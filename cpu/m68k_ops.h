/*
 * Supplies the building blocks of the 68000 instruction handlers. A handler resolves operands with
 * getEA, readEA, writeEA or rmw, which draw extension words from the prefetch queue through
 * fetchWord and pass their data accesses through the sized helpers to xfer. M68KOps holds no data;
 * registers, queue and clock live in the M68K object handed along. Accesses are placed at offsets
 * from c.cycles, so an instruction's own time is charged after them, as rmw does. A false return
 * means an access did not complete and has to be passed straight up.
 */
#pragma once
// Internal to the 68000 core: accessors, prefetch, effective addresses and
// exception entry, each written once as a template on the routine form
// (R = true: resumable, reports a stalled access by returning false).
#include <algorithm>
#include <cstdint>

#include "cpu/m68k.h"

namespace zudarodi {

// Unwinds an instruction after an address error; only the execute body catches it.
struct InstructionAborted {};

// Passes a failed access up to the caller, so it fits only in functions returning bool. It undoes
// nothing: registers and queue keep what was changed before the failure. The do/while wrapper
// makes it a single statement, usable under an if without braces.
#define M68K_TRY(expr)        \
  do {                        \
    if (!(expr)) [[unlikely]] \
      return false;           \
  } while (0)

// Size codes here are 0 for byte, 1 for word and 2 for long; anything else is treated as long.
// MOVE opcodes number their sizes differently.
inline constexpr uint32_t sizeMask(int size) {
  return size == 0 ? 0xFFu : size == 1 ? 0xFFFFu : 0xFFFFFFFFu;
}
inline constexpr uint32_t sizeSign(int size) {
  return size == 0 ? 0x80u : size == 1 ? 0x8000u : 0x80000000u;
}
inline constexpr int sizeBytes(int size) {
  return size == 0 ? 1 : size == 1 ? 2 : 4;
}

// Operand position R (read distance) by mode and register.
inline constexpr int operandPosition(int mode, int reg) {
  switch (mode) {
    case 2:
    case 3: return 4;
    case 4: return 6;
    case 5: return 8;
    case 6: return 10;
    case 7:
      switch (reg) {
        case 0: return 8;
        case 1: return 12;
        case 2: return 8;
        case 3: return 10;
        default: return 4;
      }
    default: return 0;
  }
}

// Effective-address time by mode and operand size.
inline constexpr int eaTime(int mode, int reg, int size) {
  if (mode < 2) return 0;
  const int extra = size == 2 ? 4 : 0;
  return operandPosition(mode, reg) + extra;
}

// Write distance W of writeEA.
inline constexpr int writePosition(int mode, int reg) {
  switch (mode) {
    case 2:
    case 3:
    case 4: return 4;
    case 5: return 8;
    case 6: return 10;
    case 7: return reg == 0 ? 8 : reg == 1 ? 12 : 0;
    default: return 0;
  }
}

template <bool R>
struct M68KOps {
  using Timing = M68K::InstructionStreamTiming;

  // ---- raw transfers --------------------------------------------------------
  [[gnu::always_inline]] static inline bool xfer(M68K& c, M68KAccessKind kind, bool timed, uint32_t address,
                                                 uint16_t value, int32_t cycle, uint16_t& out) {
    if constexpr (R) {
      const M68KStepWord w =
          c.resumeBus->transfer(kind, timed ? 1 : 0, address, isWrite(kind) ? value : 0, cycle);
      if (!w.completed) [[unlikely]]
        return false;
      out = w.value;
      return true;
    } else {
      if (M68KResumeBus* run = c.windowRun) return run->directAccess(kind, address, value, cycle, out);
      M68KBus& b = *c.bus;
      if (timed) {
        // With refresh enabled the bus sees the cycle that refreshAccess returns instead of the
        // requested one.
        const int32_t at = c.dramRefreshEnabled ? c.refreshAccess(address, cycle) : cycle;
        switch (kind) {
          case M68KAccessKind::ByteRead: out = b.read8(address, at); break;
          case M68KAccessKind::WordRead: out = b.read16(address, at); break;
          case M68KAccessKind::ByteWrite: b.write8(address, static_cast<uint8_t>(value), at); break;
          default: b.write16(address, value, at); break;
        }
      } else {
        switch (kind) {
          case M68KAccessKind::ByteRead: out = b.read8(address); break;
          case M68KAccessKind::WordRead: out = b.read16(address); break;
          case M68KAccessKind::ByteWrite: b.write8(address, static_cast<uint8_t>(value)); break;
          default: b.write16(address, value); break;
        }
      }
      return true;
    }
  }

  // Never returns true: throws InstructionAborted, or reports a stalled
  // access of its own frame (resumable form).
  static bool addressError(M68K& c, uint32_t address, bool isRead, int32_t accessCycle,
                           bool isInstructionFetch);

  static inline bool read8T(M68K& c, uint32_t address, int32_t cycle, uint32_t& out) {
    uint16_t v = 0;
    M68K_TRY(xfer(c, M68KAccessKind::ByteRead, true, address & 0xFFFFFF, 0, cycle, v));
    out = v & 0xFF;
    return true;
  }
  // The odd-address test comes before the transfer, so a misaligned access never reaches the bus,
  // and the error gets the full 32-bit address, not the masked one. ifetch is passed on for the
  // error alone.
  static inline bool read16T(M68K& c, uint32_t address, int32_t cycle, bool ifetch, uint32_t& out) {
    if (address & 1) [[unlikely]]
      return addressError(c, address, true, cycle, ifetch);
    uint16_t v = 0;
    M68K_TRY(xfer(c, M68KAccessKind::WordRead, true, address & 0xFFFFFE, 0, cycle, v));
    out = v;
    return true;
  }
  static inline bool read32T(M68K& c, uint32_t address, int32_t cycle, bool ifetch, uint32_t& out) {
    if (address & 1) [[unlikely]]
      return addressError(c, address, true, cycle, ifetch);
    uint32_t hi = 0, lo = 0;
    const int32_t before = c.cycles;
    M68K_TRY(read16T(c, address, cycle, ifetch, hi));
    // The second word ends 4 cycles after the first, plus whatever the first added to c.cycles. If
    // the first was placed at 100 and added 2, the second is placed at 106.
    M68K_TRY(read16T(c, address + 2, cycle + (c.cycles - before) + 4, ifetch, lo));
    out = (hi << 16) | lo;
    return true;
  }
  static inline bool write8T(M68K& c, uint32_t address, uint32_t value, int32_t cycle) {
    uint16_t dummy = 0;
    return xfer(c, M68KAccessKind::ByteWrite, true, address & 0xFFFFFF, value & 0xFF, cycle, dummy);
  }
  static inline bool write16T(M68K& c, uint32_t address, uint32_t value, int32_t cycle) {
    if (address & 1) [[unlikely]]
      return addressError(c, address, false, cycle, false);
    uint16_t dummy = 0;
    return xfer(c, M68KAccessKind::WordWrite, true, address & 0xFFFFFE, value & 0xFFFF, cycle, dummy);
  }
  // Untimed word accesses: placed at the then-current cycles + 4.
  static inline bool read16U(M68K& c, uint32_t address, bool ifetch, uint32_t& out) {
    const int32_t cycle = c.cycles + 4;
    if (address & 1) [[unlikely]]
      return addressError(c, address, true, cycle, ifetch);
    uint16_t v = 0;
    // The timed flag follows the refresh setting: with refresh on, even these accesses need a
    // cycle for refreshAccess to work on; with it off, the plain bus is called without one.
    M68K_TRY(xfer(c, M68KAccessKind::WordRead, c.dramRefreshEnabled, address & 0xFFFFFE, 0, cycle, v));
    out = v;
    return true;
  }
  static inline bool write16U(M68K& c, uint32_t address, uint32_t value) {
    const int32_t cycle = c.cycles + 4;
    if (address & 1) [[unlikely]]
      return addressError(c, address, false, cycle, false);
    uint16_t dummy = 0;
    return xfer(c, M68KAccessKind::WordWrite, c.dramRefreshEnabled, address & 0xFFFFFE, value & 0xFFFF, cycle,
                dummy);
  }
  static inline bool read32(M68K& c, uint32_t address, uint32_t& out) {
    uint32_t hi = 0, lo = 0;
    M68K_TRY(read16U(c, address, false, hi));
    M68K_TRY(read16U(c, address + 2, false, lo));
    out = (hi << 16) | lo;
    return true;
  }
  // Checks alignment once for the pair, then writes the high word first. Each half takes its place
  // from c.cycles at that moment, so delays in the first carry over to the second.
  static inline bool write32(M68K& c, uint32_t address, uint32_t value) {
    if (address & 1) [[unlikely]]
      return addressError(c, address, false, c.cycles + 4, false);
    M68K_TRY(write16U(c, address, value >> 16));
    return write16U(c, address + 2, value & 0xFFFF);
  }

  static inline bool readMemSizedTimed(M68K& c, uint32_t address, int size, int32_t cycle, uint32_t& out) {
    if (size == 0) return read8T(c, address, cycle, out);
    if (size == 1) return read16T(c, address, cycle, false, out);
    return read32T(c, address, cycle, false, out);
  }
  // Long values go out high word first, the low word 4 cycles plus any added delay later. writeEA
  // does not use this for predecrement, where the order is reversed.
  static inline bool writeMemSizedTimed(M68K& c, uint32_t address, int size, uint32_t value, int32_t cycle) {
    if (size == 0) return write8T(c, address, value, cycle);
    if (size == 1) return write16T(c, address, value, cycle);
    if (address & 1) [[unlikely]]
      return addressError(c, address, false, cycle, false);
    const int32_t before = c.cycles;
    M68K_TRY(write16T(c, address, value >> 16, cycle));
    return write16T(c, address + 2, value & 0xFFFF, cycle + (c.cycles - before) + 4);
  }

  // ---- prefetch -------------------------------------------------------------
  static inline void refreshHeads(M68K& c) {
    M68KPrefetchState& q = c.prefetch;
    q.head[0] = q.count > 0 ? q.words[0] : 0;
    q.head[1] = q.count > 1 ? q.words[1] : 0;
  }
  // Leaves the addresses and words as they are; with valid false, the next fetchQueuedWord or
  // topUp starts over from the PC.
  static inline void invalidatePrefetch(M68K& c) {
    c.prefetch.valid = false;
    c.prefetch.count = 0;
    c.prefetch.head[0] = c.prefetch.head[1] = 0;
  }
  // Mutes the fetch observer while the resumable bus has a match pending or is validating. The
  // direct form has no such phases.
  static inline bool observersSilent(M68K& c) {
    if constexpr (R) {
      return c.resumeBus->matchPending || c.resumeBus->validating;
    } else {
      (void)c;
      return false;
    }
  }

  // Fetches until the queue holds `wanted` words (at most 8). With a hint each
  // word completes at the hint, which then moves on by 4 plus any waits.
  static bool prefetchInstructionWords(M68K& c, unsigned wanted, bool hasHint, int32_t hint) {
    M68KPrefetchState& q = c.prefetch;
    const uint64_t target = std::min<unsigned>(wanted, 8);
    if constexpr (!R) {
      // The direct form's words straight through the window (an odd address
      // raises its error in the loop below; the direct form runs without a
      // fetch observer).
      if (M68KResumeBus* run = c.windowRun; run && !c.fetchObserver) {
        while (q.count < target && !(q.fetchAddress & 1)) {
          const int32_t before = c.cycles;
          uint16_t word = 0;
          if (!run->directAccess(M68KAccessKind::WordRead, q.fetchAddress, 0, hasHint ? hint : c.cycles + 4,
                                 word)) [[unlikely]]
            return false;
          // Delays show up as growth in c.cycles, so a hint of 20 with a delay of 2 puts the next
          // word at 26. Without a hint, c.cycles is read afresh for each word and needs no such
          // step.
          if (hasHint) hint += 4 + (c.cycles - before);
          q.words[q.count++] = word;
          q.fetchAddress = (q.fetchAddress + 2) & 0xFFFFFF;
        }
      }
    }
    while (q.count < target) {
      const uint32_t address = q.fetchAddress;
      uint32_t word = 0;
      const int32_t before = c.cycles;
      if (hasHint) {
        M68K_TRY(read16T(c, address, hint, true, word));
        hint += 4 + (c.cycles - before);
      } else {
        M68K_TRY(read16U(c, address, true, word));
      }
      q.words[q.count++] = static_cast<uint16_t>(word);
      if (c.fetchObserver && !observersSilent(c)) c.fetchObserver(address & 0xFFFFFF, 2);
      q.fetchAddress = (q.fetchAddress + 2) & 0xFFFFFF;
    }
    refreshHeads(c);
    return true;
  }
  // One more word (the queue holds fewer than 8), completing at `hint`: the
  // end-of-instruction top-up of a queue left with one word.
  static inline bool fetchOneWord(M68K& c, int32_t hint) {
    M68KPrefetchState& q = c.prefetch;
    const uint32_t address = q.fetchAddress;
    uint32_t word = 0;
    if constexpr (!R) {
      // The direct form's word straight through the window, as above.
      if (M68KResumeBus* run = c.windowRun; run && !(address & 1) && !c.fetchObserver) [[likely]] {
        uint16_t w = 0;
        if (!run->directAccess(M68KAccessKind::WordRead, address, 0, hint, w)) [[unlikely]]
          return false;
        q.words[q.count++] = w;
        q.fetchAddress = (q.fetchAddress + 2) & 0xFFFFFF;
        refreshHeads(c);
        return true;
      }
    }
    M68K_TRY(read16T(c, address, hint, true, word));
    q.words[q.count++] = static_cast<uint16_t>(word);
    if (c.fetchObserver && !observersSilent(c)) c.fetchObserver(address & 0xFFFFFF, 2);
    q.fetchAddress = (q.fetchAddress + 2) & 0xFFFFFF;
    refreshHeads(c);
    return true;
  }
  // Restarts the queue at the PC and drops whatever it held. valid is set before the fetches, so
  // after a failed fetch the queue is valid but shorter than wanted.
  static inline bool refillPrefetch(M68K& c, bool hasHint, int32_t hint, unsigned wanted) {
    M68KPrefetchState& q = c.prefetch;
    q.windowAddress = q.fetchAddress = c.pc & 0xFFFFFF;
    q.count = 0;
    q.valid = true;
    return prefetchInstructionWords(c, wanted, hasHint, hint);
  }
  // Removes the front word and shifts the rest down, moving windowAddress on by 2. The queue must
  // not be empty, since count minus 1 would wrap; fetchQueuedWord refills before it calls this.
  static inline uint16_t popQueue(M68K& c) {
    M68KPrefetchState& q = c.prefetch;
    const uint16_t w = q.words[0];
    // Usually one word follows; a plain loop here becomes a memmove call.
    const uint64_t n = q.count;
    if (n > 1) q.words[0] = q.words[1];
    for (uint64_t i = 2; i < n; ++i) q.words[i - 1] = q.words[i];
    q.count = n - 1;
    q.windowAddress = (q.windowAddress + 2) & 0xFFFFFF;
    refreshHeads(c);
    return w;
  }
  // Takes the next instruction word and moves the PC past it. With refill set, a replacement is
  // fetched at once and the queue keeps its length; without it the queue shrinks by one, leaving
  // the top-up to a later step.
  static inline bool fetchWord(M68K& c, bool refill, Timing* timing, uint32_t& out) {
    if constexpr (!R) {
      M68KPrefetchState& q = c.prefetch;
      // The direct form's usual case, a queue of one or two words at the PC
      // (an instruction's extension words) whose next word comes untimed
      // through the window: the steps below in one go.
      const uint64_t n = q.count;
      // n - 1 < 2 is an unsigned test for a count of 1 or 2: an empty queue wraps to a huge number
      // and takes the general path. Active timing also goes there, because this path does not
      // advance timing->cycle.
      if (M68KResumeBus* run = c.windowRun; run && refill && !(timing && timing->active) && n - 1 < 2 &&
                                            q.valid && q.windowAddress == (c.pc & 0xFFFFFF) &&
                                            !(q.fetchAddress & 1) && !c.fetchObserver) [[likely]] {
        out = q.words[0];
        // With one queued word this copies a stale entry, but the fetched word then lands in
        // words[n - 1], which is words[0], and overwrites it.
        q.words[0] = q.words[1];
        q.count = n - 1;
        q.windowAddress = (q.windowAddress + 2) & 0xFFFFFF;
        c.pc = (c.pc + 2) & 0xFFFFFF;
        uint16_t word = 0;
        if (!run->directAccess(M68KAccessKind::WordRead, q.fetchAddress, 0, c.cycles + 4, word)) [[unlikely]]
          return false;
        q.words[n - 1] = word;
        q.count = n;
        q.fetchAddress = (q.fetchAddress + 2) & 0xFFFFFF;
        q.head[0] = q.words[0];
        q.head[1] = n > 1 ? word : 0;
        return true;
      }
    }
    return fetchQueuedWord(c, refill, timing, out);
  }
  [[gnu::noinline]] static bool fetchQueuedWord(M68K& c, bool refill, Timing* timing, uint32_t& out) {
    M68KPrefetchState& q = c.prefetch;
    // A jump or any other change to the PC is noticed here, by comparing it with the address of
    // the front word, so stale words are never handed out.
    if (!q.valid || q.windowAddress != (c.pc & 0xFFFFFF) || q.count == 0) {
      M68K_TRY(refillPrefetch(c, false, 0, 2));
    }
    out = popQueue(c);
    c.pc = (c.pc + 2) & 0xFFFFFF;
    if (refill) {
      if (timing && timing->active) {
        const int32_t before = c.cycles;
        // The target is one more than is left after the pop, so just the removed word is replaced.
        // The clock then moves on by the same 4 cycles plus delay that the callee applied to its
        // own copy.
        M68K_TRY(prefetchInstructionWords(c, static_cast<unsigned>(q.count + 1), true, timing->cycle));
        timing->cycle += 4 + (c.cycles - before);
      } else {
        M68K_TRY(prefetchInstructionWords(c, static_cast<unsigned>(q.count + 1), false, 0));
      }
    }
    return true;
  }
  // Tops the queue up to two words, the first completing at `cycle`.
  static inline bool topUp(M68K& c, int32_t cycle) {
    M68KPrefetchState& q = c.prefetch;
    if (!q.valid || q.windowAddress != (c.pc & 0xFFFFFF)) return refillPrefetch(c, true, cycle, 2);
    return prefetchInstructionWords(c, 2, true, cycle);
  }

  // ---- effective addresses --------------------------------------------------
  static inline uint32_t addressStep(int size, int reg) {
    return size == 0 ? (reg == 7 ? 2u : 1u) : size == 1 ? 2u : 4u;
  }
  // Bit 15 picks an address or data register, bits 14 to 12 its number, and bit 11 the full 32
  // bits instead of a sign-extended word. With ext 0x1000 and D1 holding 0x0000FFFE, the index is
  // -2.
  static inline uint32_t indexValue(M68K& c, uint32_t ext) {
    const int r = (ext >> 12) & 7;
    const uint32_t x = (ext & 0x8000) ? c.a[r] : c.d[r];
    return (ext & 0x0800) ? x : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(x)));
  }
  // Computes an address without accessing the operand, but postincrement and predecrement change
  // the register right away, so call it once per operand. The result is not cut to 24 bits; the
  // accessors do that. Register and immediate modes yield 0 and must be handled by the caller.
  static inline bool getEA(M68K& c, int mode, int reg, int size, bool refill, Timing* t, uint32_t& out) {
    uint32_t w = 0;
    switch (mode) {
      case 2: out = c.a[reg]; return true;
      case 3:
        out = c.a[reg];
        c.a[reg] += addressStep(size, reg);
        return true;
      case 4:
        c.a[reg] -= addressStep(size, reg);
        out = c.a[reg];
        return true;
      case 5:
        M68K_TRY(fetchWord(c, refill, t, w));
        out = c.a[reg] + static_cast<uint32_t>(static_cast<int16_t>(w));
        return true;
      case 6:
        // The index calculation takes 2 cycles before the extension word is replaced, so a running
        // timing is moved on first.
        if (t && t->active) t->cycle += 2;
        M68K_TRY(fetchWord(c, refill, t, w));
        out = c.a[reg] + static_cast<uint32_t>(static_cast<int8_t>(w)) + indexValue(c, w);
        return true;
      case 7:
        switch (reg) {
          case 0:
            M68K_TRY(fetchWord(c, refill, t, w));
            out = static_cast<uint32_t>(static_cast<int16_t>(w));
            return true;
          case 1: {
            uint32_t lo = 0;
            // The high word is always replaced in the queue; the caller's refill choice governs
            // the low word alone.
            M68K_TRY(fetchWord(c, true, t, w));
            M68K_TRY(fetchWord(c, refill, t, lo));
            out = (w << 16) | lo;
            return true;
          }
          case 2: {
            // The base is the address of the extension word itself, so it is saved before
            // fetchWord moves the PC. With that word at 0x1002 and a displacement of 0x10, the
            // result is 0x1012.
            const uint32_t base = c.pc;
            M68K_TRY(fetchWord(c, refill, t, w));
            out = base + static_cast<uint32_t>(static_cast<int16_t>(w));
            return true;
          }
          case 3: {
            if (t && t->active) t->cycle += 2;
            const uint32_t base = c.pc;
            M68K_TRY(fetchWord(c, refill, t, w));
            out = base + static_cast<uint32_t>(static_cast<int8_t>(w)) + indexValue(c, w);
            return true;
          }
          default: out = 0; return true;
        }
      default: out = 0; return true;
    }
  }
  // Returns the operand cut to its size, with no sign extension even for address registers, so
  // callers that need a signed word extend it themselves.
  static inline bool readEA(M68K& c, int mode, int reg, int size, Timing* t, uint32_t& out) {
    if (mode == 0) {
      out = c.d[reg] & sizeMask(size);
      return true;
    }
    if (mode == 1) {
      out = c.a[reg] & sizeMask(size);
      return true;
    }
    if (mode == 7 && reg == 4) {
      uint32_t w = 0;
      M68K_TRY(fetchWord(c, true, t, w));
      if (size == 2) {
        uint32_t lo = 0;
        M68K_TRY(fetchWord(c, true, t, lo));
        out = (w << 16) | lo;
      } else {
        // A byte immediate still takes up a whole extension word; its value is the low half.
        out = w & sizeMask(size);
      }
      return true;
    }
    uint32_t address = 0;
    M68K_TRY(getEA(c, mode, reg, size, true, t, address));
    const int T = operandPosition(mode, reg);
    // PC-relative operands are flagged like instruction fetches, which matters to addressError
    // when the address is odd.
    const bool pcRelative = mode == 7 && (reg == 2 || reg == 3);
    const int32_t at = c.cycles + T;
    if (size == 0) {
      M68K_TRY(read8T(c, address, at, out));
    } else if (size == 1) {
      M68K_TRY(read16T(c, address, at, pcRelative, out));
    } else {
      M68K_TRY(read32T(c, address, at, pcRelative, out));
    }
    // Sets the time at which the next prefetch may complete, 4 cycles after the last operand word.
    // A word read in mode 5 ends at 8, giving 12; a long ends at 12, giving 16.
    if (t && t->active) t->cycle = T + c.cycles + 4 + (size == 2 ? 4 : 0);
    return true;
  }
  // Replaces just the low part: writing byte 0xAB to a register holding 0x12345678 leaves
  // 0x123456AB.
  static inline void writeRegister(M68K& c, int reg, int size, uint32_t value) {
    const uint32_t m = sizeMask(size);
    c.d[reg] = (c.d[reg] & ~m) | (value & m);
  }
  // Resolves the address itself, so using it after readEA on the same postincrement or
  // predecrement operand would step the register twice; rmw exists for that case. Address
  // registers are written in full, with word values sign-extended.
  static inline bool writeEA(M68K& c, int mode, int reg, int size, uint32_t value, Timing* t) {
    if (mode == 0) {
      writeRegister(c, reg, size, value);
      return true;
    }
    if (mode == 1) {
      c.a[reg] = size == 1 ? static_cast<uint32_t>(static_cast<int16_t>(value)) : value;
      return true;
    }
    uint32_t address = 0;
    M68K_TRY(getEA(c, mode, reg, size, true, t, address));
    const int W = writePosition(mode, reg);
    if (size == 0) return write8T(c, address, value, c.cycles + W);
    if (size == 1) return write16T(c, address, value, c.cycles + W);
    // Predecrement stores a long from the top down, low word first at address + 2. An odd address
    // is therefore reported at address + 2, the first word touched.
    if (mode == 4) {
      if (address & 1) [[unlikely]]
        return addressError(c, address + 2, false, c.cycles + W, false);
      M68K_TRY(write16T(c, address + 2, value & 0xFFFF, c.cycles + W));
      return write16T(c, address, value >> 16, c.cycles + W + 4);
    }
    if (address & 1) [[unlikely]]
      return addressError(c, address, false, c.cycles + W, false);
    M68K_TRY(write16T(c, address, value >> 16, c.cycles + W));
    return write16T(c, address + 2, value & 0xFFFF, c.cycles + W + 4);
  }

  // ---- flags ----------------------------------------------------------------
  static inline void setNZ(M68K& c, uint32_t value, int size) {
    uint16_t sr = c.sr & ~kSrNzvc;  // N Z V C cleared, X kept
    const uint32_t v = value & sizeMask(size);
    if (v == 0) sr |= kSrZ;
    if (v & sizeSign(size)) sr |= kSrN;
    c.sr = sr;
  }

  // ---- status register ------------------------------------------------------
  // Sets SR (implemented bits only) and swaps the stacks when S drops.
  static inline void setSR(M68K& c, uint32_t value) {
    const bool wasSuper = c.sr & kSrSupervisor;
    c.sr = static_cast<uint16_t>(value & kSrImplemented);
    if (wasSuper && !(c.sr & kSrSupervisor)) {
      c.ssp = c.a[7];
      c.a[7] = c.usp;
    } else if (!wasSuper && (c.sr & kSrSupervisor)) {
      c.usp = c.a[7];
      c.a[7] = c.ssp;
    }
  }

  // ---- exceptions -----------------------------------------------------------
  static bool exception(M68K& c, int vector, int level);
  // Puts the PC back on the opcode before entering vector 4, since fetching may already have moved
  // it on.
  static inline bool illegal(M68K& c) {
    c.pc = c.instructionPc;
    return exception(c, 4, 0);
  }
  static inline bool privilege(M68K& c) { return exception(c, 8, 0); }

  // ---- the read-modify-write sequence ---------------------------------------
  template <typename F>
  static inline bool rmw(M68K& c, int mode, int reg, int size, int base, F&& op) {
    uint32_t address = 0;
    M68K_TRY(getEA(c, mode, reg, size, true, nullptr, address));
    const int Rp = operandPosition(mode, reg);
    uint32_t value = 0;
    M68K_TRY(readMemSizedTimed(c, address, size, c.cycles + Rp, value));
    const uint32_t result = op(value);
    M68K_TRY(topUp(c, c.cycles + Rp + (size == 2 ? 8 : 4)));
    M68K_TRY(writeMemSizedTimed(c, address, size, result, c.cycles + Rp + (size == 2 ? 12 : 8)));
    // Charged last, because every placement above is an offset from c.cycles.
    c.charge(base + eaTime(mode, reg, size));
    return true;
  }

  // ---- handlers (m68k_ops_*.cpp) -------------------------------------------
  static bool op_illegal(M68K& c);
  static bool op_linea(M68K& c);
  static bool op_linef(M68K& c);
  static bool op_moveq(M68K& c);
  // data movement
  static bool op_move(M68K& c);
  static bool op_movea(M68K& c);
  static bool op_movep(M68K& c);
  // Receives both directions from decode, which differ in bit 10 of the opcode, with the allowed
  // modes already checked for each.
  static bool op_movem(M68K& c);
  static bool op_move_from_sr(M68K& c);
  static bool op_move_to_sr(M68K& c);
  static bool op_move_to_ccr(M68K& c);
  static bool op_move_usp(M68K& c);
  static bool op_pea(M68K& c);
  static bool op_lea(M68K& c);
  static bool op_clr(M68K& c);
  static bool op_ext(M68K& c);
  static bool op_swap(M68K& c);
  static bool op_exg(M68K& c);
  static bool op_link(M68K& c);
  static bool op_unlk(M68K& c);
  // arithmetic
  static bool op_add(M68K& c);
  static bool op_adda(M68K& c);
  static bool op_addi(M68K& c);
  static bool op_addq(M68K& c);
  static bool op_addx(M68K& c);
  static bool op_sub(M68K& c);
  static bool op_suba(M68K& c);
  static bool op_subi(M68K& c);
  static bool op_subq(M68K& c);
  static bool op_subx(M68K& c);
  static bool op_neg(M68K& c);
  static bool op_negx(M68K& c);
  static bool op_cmp(M68K& c);
  static bool op_cmpa(M68K& c);
  static bool op_cmpi(M68K& c);
  static bool op_cmpm(M68K& c);
  static bool op_mulu(M68K& c);
  static bool op_muls(M68K& c);
  static bool op_divu(M68K& c);
  static bool op_divs(M68K& c);
  // logic, bits, BCD, shifts
  static bool op_and(M68K& c);
  static bool op_or(M68K& c);
  static bool op_eor(M68K& c);
  static bool op_andi(M68K& c);
  static bool op_ori(M68K& c);
  static bool op_eori(M68K& c);
  static bool op_andi_ccr(M68K& c);
  static bool op_ori_ccr(M68K& c);
  static bool op_eori_ccr(M68K& c);
  static bool op_andi_sr(M68K& c);
  static bool op_ori_sr(M68K& c);
  static bool op_eori_sr(M68K& c);
  static bool op_not(M68K& c);
  static bool op_tst(M68K& c);
  static bool op_tas(M68K& c);
  // Serves the form with the bit number in a register (bit 8 set) and the one with it in an
  // extension word; the other bit operations are shared likewise.
  static bool op_btst(M68K& c);
  static bool op_bchg(M68K& c);
  static bool op_bclr(M68K& c);
  static bool op_bset(M68K& c);
  static bool op_nbcd(M68K& c);
  static bool op_abcd(M68K& c);
  static bool op_sbcd(M68K& c);
  static bool op_shift_reg(M68K& c);
  static bool op_shift_mem(M68K& c);
  // program control
  static bool op_bra(M68K& c);
  static bool op_bsr(M68K& c);
  // Gets conditions 2 to 15 from decode, as 0 and 1 are BRA and BSR. DBcc and Scc receive the full
  // range of 16.
  static bool op_bcc(M68K& c);
  static bool op_dbcc(M68K& c);
  static bool op_scc(M68K& c);
  static bool op_jmp(M68K& c);
  static bool op_jsr(M68K& c);
  static bool op_rts(M68K& c);
  static bool op_rte(M68K& c);
  static bool op_rtr(M68K& c);
  static bool op_trap(M68K& c);
  static bool op_trapv(M68K& c);
  static bool op_chk(M68K& c);
  static bool op_stop(M68K& c);
  static bool op_reset(M68K& c);
  static bool op_nop(M68K& c);
};

bool testCondition(uint16_t sr, int condition);

// Builds the opcode tables once: every opcode's handler in both forms.
const M68K::Handler* m68kHandlerTable(bool resumable);

}  // namespace zudarodi
