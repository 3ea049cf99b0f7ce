// Runs the public 68000 single-instruction vectors four ways (direct form,
// resumable form, the console's form (resumable, with the direct form over a
// bus whose direct window serves every read, so every write gives it up; not
// for the tests with the trace bit set), resumable form over a bus that
// refuses every new access
// once) and compares registers, SR, PC, RAM, prefetch and total cycles.
// Deliberate differences from the chip are masked by name below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cpu/m68k.h"
#include "tests/support/testdata.h"

namespace zudarodi {
namespace {

// Both vector sides and our own results use this one register order, so an index means the same in
// run, compare, kRegNames and maskReason. The stored pc is 4 past the instruction, because both
// prefetch words have already been read.
struct VectorState {
  uint32_t r[19] = {};  // d0-d7, a0-a6, usp, ssp, sr, pc
  // Stored as 32-bit values, but only the low 16 bits count; run and compare cut off the rest.
  uint32_t prefetch[2] = {};
  std::vector<std::pair<uint32_t, uint16_t>> ram;
};

// Kind 0 is a step without a bus access and carries only cycles. Kind 1 is compared as a write, 2
// and 3 as reads, and 4 or 5 mark an address error. The cycles and strobes are read to keep the
// cursor in step but are not compared.
struct Transaction {
  uint8_t kind = 0;
  uint32_t cycles = 0, fc = 0, address = 0, data = 0, uds = 0, lds = 0;
};

struct VectorTest {
  std::string name;
  VectorState initial, final;
  uint32_t totalCycles = 0;
  std::vector<Transaction> transactions;
};

// A forward cursor over a whole file in memory. Each getter checks the remaining length, copies,
// then advances, so a short file throws instead of reading past the end. Values are taken in the
// host's byte order.
class Reader {
 public:
  explicit Reader(std::vector<uint8_t> data) : bytes(std::move(data)) {}
  uint32_t u32() {
    if (pos + 4 > bytes.size()) throw std::runtime_error("truncated vector file");
    uint32_t v;
    // Names of varying length precede later fields, so a value can start at an unaligned offset;
    // memcpy copes with that where a pointer cast might not.
    std::memcpy(&v, &bytes[pos], 4);
    pos += 4;
    return v;
  }
  uint16_t u16() {
    if (pos + 2 > bytes.size()) throw std::runtime_error("truncated vector file");
    uint16_t v;
    std::memcpy(&v, &bytes[pos], 2);
    pos += 2;
    return v;
  }
  uint8_t u8() {
    if (pos + 1 > bytes.size()) throw std::runtime_error("truncated vector file");
    return bytes[pos++];
  }
  // Consumes the word as well as checking it, so a layout slip is caught at the next marker rather
  // than turning into wrong test data.
  void expect(uint32_t magic) {
    if (u32() != magic) throw std::runtime_error("bad magic in vector file");
  }
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};

// Reads one state block in file order: a skipped word, the marker, 19 registers, two prefetch
// words, then a count of address and word pairs. The order of the calls is the file format, so
// none may be moved.
VectorState readState(Reader& in) {
  VectorState s;
  in.u32();
  in.expect(0x01234567);
  for (auto& r : s.r) r = in.u32();
  s.prefetch[0] = in.u32();
  s.prefetch[1] = in.u32();
  const uint32_t n = in.u32();
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t address = in.u32();
    const uint16_t word = in.u16();
    s.ram.emplace_back(address, word);
  }
  return s;
}

// Throws on a short or malformed file; the test turns that into a failure for this file and goes
// on to the next. A file that cannot be opened yields no bytes, so the first expect throws.
std::vector<VectorTest> loadFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  Reader in(std::move(data));
  in.expect(0x1A3F5D71);
  const uint32_t count = in.u32();
  std::vector<VectorTest> tests;
  tests.reserve(count);
  for (uint32_t t = 0; t < count; ++t) {
    VectorTest v;
    // Taken before the size word is read, because the record size counts from the size word
    // itself.
    const size_t start = in.pos;
    const uint32_t size = in.u32();
    in.expect(0xABC12367);
    in.u32();
    in.expect(0x89ABCDEF);
    const uint32_t len = in.u32();
    v.name.assign(reinterpret_cast<const char*>(&in.bytes[in.pos]), len);
    in.pos += len;
    v.initial = readState(in);
    v.final = readState(in);
    in.u32();
    in.expect(0x456789AB);
    v.totalCycles = in.u32();
    const uint32_t n = in.u32();
    for (uint32_t i = 0; i < n; ++i) {
      Transaction tr;
      tr.kind = in.u8();
      tr.cycles = in.u32();
      // The five bus fields exist only for real accesses; reading them for kind 0 would shift
      // everything after it.
      if (tr.kind != 0) {
        tr.fc = in.u32();
        tr.address = in.u32();
        tr.data = in.u32();
        tr.uds = in.u32();
        tr.lds = in.u32();
      }
      v.transactions.push_back(tr);
    }
    // Jumps to the record's end by its stated size, so the next record starts in the right place
    // whatever the cursor has consumed of this one.
    in.pos = start + size;
    tests.push_back(std::move(v));
  }
  return tests;
}

// Flat 16 MiB bus without waits; optionally refuses every new access once.
class FlatBus : public M68KBus {
 public:
  FlatBus() : mem(1u << 24, 0) {}
  struct Access {
    bool write;
    uint32_t address;
    bool fetch = false;
  };
  const M68K* cpu = nullptr;  // tells instruction fetches apart by the queue's fetch address
  std::vector<uint8_t> mem;
  // Word addresses changed since the last clear, duplicates included. Each store into mem must
  // have its address in here, or the value leaks into the next vector.
  std::vector<uint32_t> dirty;
  // Accesses that reached the bus, oldest first, with addresses rounded down to the word. Reads
  // through the direct window do not show up here.
  std::vector<Access> log;
  std::vector<std::pair<uint32_t, uint16_t>> undo;  // word address and its old contents, per write
  bool refuseOnce = false;
  bool refusedLast = false;
  bool window = false;  // every read may bypass the bus

  // Loads test RAM without touching log or undo. The address is cut to 24 bits and made even, and
  // the high byte goes first: 0x1234 at 0xFF0001 puts 0x12 at 0xFF0000 and 0x34 at 0xFF0001.
  void poke16(uint32_t a, uint16_t v) {
    a &= 0xFFFFFE;
    mem[a] = v >> 8;
    mem[a + 1] = v & 0xFF;
    dirty.push_back(a);
  }
  uint16_t peek16(uint32_t a) const {
    a &= 0xFFFFFE;
    return static_cast<uint16_t>(mem[a] << 8 | mem[a + 1]);
  }
  // Zeroes just the words on the dirty list, since refilling 16 MiB before each of the many runs
  // would be slow. refusedLast goes back to false so that every run begins with a refusal when
  // refuseOnce is set.
  void clear() {
    for (uint32_t a : dirty) mem[a] = mem[a + 1] = 0;
    dirty.clear();
    log.clear();
    undo.clear();
    refusedLast = false;
  }

  uint8_t read8(uint32_t a) override {
    log.push_back({false, a & 0xFFFFFE});
    return mem[a & 0xFFFFFF];
  }
  uint8_t read8(uint32_t a, int32_t) override { return read8(a); }
  uint16_t read16(uint32_t a) override {
    // The comparison happens during the call, while the queue still holds the address it is about
    // to fetch from. This needs run to have set cpu first; with a null cpu the read counts as
    // data.
    log.push_back({false, a & 0xFFFFFE, cpu && cpu->prefetch.fetchAddress == (a & 0xFFFFFE)});
    return peek16(a);
  }
  uint16_t read16(uint32_t a, int32_t) override { return read16(a); }
  void write8(uint32_t a, uint8_t v) override {
    log.push_back({true, a & 0xFFFFFE});
    // Must come before the store, as it saves the old contents. The whole word is kept even for a
    // byte, so an undo entry has one form.
    undo.emplace_back(a & 0xFFFFFE, peek16(a));
    mem[a & 0xFFFFFF] = v;
    dirty.push_back(a & 0xFFFFFE);
  }
  void write8(uint32_t a, uint8_t v, int32_t) override { write8(a, v); }
  void write16(uint32_t a, uint16_t v) override {
    log.push_back({true, a & 0xFFFFFE});
    undo.emplace_back(a & 0xFFFFFE, peek16(a));
    poke16(a, v);
  }
  void write16(uint32_t a, uint16_t v, int32_t) override { write16(a, v); }
  bool isM68KBusStalled() const override { return false; }
  // With window set, the CPU may read all 2^24 bytes straight from mem. The pointer stays good
  // because mem is never resized after construction.
  DirectReadWindow directReadWindow() const override {
    if (!window) return {};
    return {mem.data(), 0x1000000};
  }
  // Flips on each call, so the answers run true, false, true, false: each access is refused, then
  // let through on the retry. The address is ignored, so this relies on the CPU asking again for
  // the same access before any other.
  bool isM68KAccessBlocked(uint32_t) override {
    if (!refuseOnce) return false;
    refusedLast = !refusedLast;
    return refusedLast;
  }
  uint8_t debugPeek8(uint32_t a) const override { return mem[a & 0xFFFFFF]; }
  uint16_t debugPeek16(uint32_t a) const override { return peek16(a); }
  uint32_t debugPeek32(uint32_t a) const override { return uint32_t{peek16(a)} << 16 | peek16(a + 2); }
};

// The test's modes, cpus and modeNames arrays follow this order; a new mode must go into all of
// them at the same place.
enum Mode { kDirect, kResumable, kWindow, kRefusing };

struct Outcome {
  uint32_t r[19] = {};
  uint16_t prefetch[2] = {};
  uint64_t cycles = 0;
  bool ok = true;  // the resumable runs finished
  bool tracedOddStack = false;
  bool queueShort = false;
};

// Loads the vector into the bus and CPU, executes, takes back a trace exception if one followed,
// and converts the result to the suite's register layout. The bus is cleared on entry, not on
// exit, so RAM and log stay readable for the caller until the next run.
Outcome run(M68K& cpu, FlatBus& bus, const VectorTest& t, Mode mode) {
  bus.clear();
  bus.cpu = &cpu;
  bus.refuseOnce = mode == kRefusing;
  bus.window = mode == kWindow;
  for (const auto& [address, word] : t.initial.ram) bus.poke16(address, word);
  // Resets only the M68KState part, so nothing of the previous vector carries over; the bus set up
  // once by the test is not connected again here.
  static_cast<M68KState&>(cpu) = M68KState{};
  const uint32_t* r = t.initial.r;
  for (int i = 0; i < 8; ++i) cpu.d[i] = r[i];
  for (int i = 0; i < 7; ++i) cpu.a[i] = r[8 + i];
  cpu.usp = r[15];
  cpu.ssp = r[16];
  cpu.sr = static_cast<uint16_t>(r[17]);
  // a[7] is the active stack pointer, chosen by the supervisor bit 0x2000 of SR, so sr, usp and
  // ssp must be set first.
  cpu.a[7] = (cpu.sr & 0x2000) ? cpu.ssp : cpu.usp;
  // Turns the suite's pc into the instruction's address. With a stored pc of 0x1004 the
  // instruction is at 0x1000, the queue holds the words from 0x1000 and 0x1002, and the next fetch
  // is at 0x1004.
  cpu.pc = (r[18] - 4) & 0xFFFFFF;
  cpu.prefetch = M68KPrefetchState{};
  cpu.prefetch.valid = true;
  cpu.prefetch.count = 2;
  cpu.prefetch.words[0] = cpu.prefetch.head[0] = static_cast<uint16_t>(t.initial.prefetch[0]);
  cpu.prefetch.words[1] = cpu.prefetch.head[1] = static_cast<uint16_t>(t.initial.prefetch[1]);
  cpu.prefetch.windowAddress = cpu.pc;
  cpu.prefetch.fetchAddress = (cpu.pc + 4) & 0xFFFFFF;
  cpu.totalCycles = 0;
  cpu.mclk = cpu.instructionStartMclk = 0;

  Outcome out;
  if (mode == kDirect) {
    out.cycles = static_cast<uint64_t>(cpu.execute(1 << 30));
  } else {
    // Calls execute again for as long as the instruction is suspended, summing the cycles and
    // counting a negative return as 0. After 2000 calls it gives up, and ok turns false instead of
    // the test hanging.
    int guard = 0;
    do {
      out.cycles += static_cast<uint64_t>(std::max(0, cpu.execute(1 << 30)));
    } while (cpu.resumeState()->suspended && ++guard < 2000);
    out.ok = !cpu.resumeState()->suspended;
  }
  // The suite ends before a pending trace exception is taken; when ours was
  // taken in the same call, check its frame and compare the state before it.
  bool traced = false, addressError = false;
  // On the 68000 the trace vector is at 0x24 and the address error vector at 0x0C, so a logged
  // read there shows which exception was taken.
  for (const auto& access : bus.log) {
    traced |= !access.write && access.address == 0x24;
    addressError |= !access.write && access.address == 0x0C;
  }
  out.tracedOddStack = (t.initial.r[17] & 0x8000) && (addressError || cpu.halted);
  if ((t.initial.r[17] & 0x8000) && traced) {
    const uint32_t sp = cpu.a[7];
    // The trace frame is six bytes: SR at sp, then the high and low half of the return PC at sp +
    // 2 and sp + 4. All three are read before the undo below wipes them from RAM.
    const uint16_t before = bus.peek16(sp);
    cpu.pc = ((uint32_t{bus.peek16(sp + 2)} << 16 | bus.peek16(sp + 4)) - 0) & 0xFFFFFF;
    cpu.sr = before;
    // The saved SR tells which mode the instruction ended in. In supervisor mode a7 just moves
    // back over the frame; in user mode that value belongs in ssp, and a7 becomes the user stack
    // pointer again.
    if (before & 0x2000) {
      cpu.a[7] = sp + 6;
    } else {
      cpu.ssp = sp + 6;
      cpu.a[7] = cpu.usp;
    }
    // The 34 cycles of the trace exception itself, which the suite's total does not include.
    out.cycles -= 34;
    // Takes back the three word writes of the frame, newest first, so that RAM under the stack is
    // again what the instruction left there.
    for (int i = 0; i < 3 && !bus.undo.empty(); ++i) {
      const auto [address, old] = bus.undo.back();
      bus.undo.pop_back();
      bus.mem[address] = old >> 8;
      bus.mem[address + 1] = old & 0xFF;
    }
    // The queue now holds the handler's words, so the head is read again from the restored pc.
    // This has to follow the undo, because it reads RAM.
    cpu.prefetch.head[0] = bus.peek16(cpu.pc);
    cpu.prefetch.head[1] = bus.peek16(cpu.pc + 2);
  }
  for (int i = 0; i < 8; ++i) out.r[i] = cpu.d[i];
  for (int i = 0; i < 7; ++i) out.r[8 + i] = cpu.a[i];
  // The active stack pointer lives in a[7] and the other one in its own field, so the pair is
  // sorted out by mode here.
  const bool super = cpu.sr & 0x2000;
  out.r[15] = super ? cpu.usp : cpu.a[7];
  out.r[16] = super ? cpu.a[7] : cpu.ssp;
  out.r[17] = cpu.sr;
  // The suite's pc is the address of the next prefetch.
  out.r[18] = traced || !cpu.prefetch.valid ? cpu.pc + 4 : cpu.prefetch.fetchAddress;
  out.queueShort = cpu.prefetch.count < 2;
  // Replaces the pc + 4 set above: with an empty queue the next fetch is at pc itself.
  if (traced && cpu.ir == 0x4E72) {  // STOP leaves the queue empty before the trace
    out.r[18] = cpu.pc;
    out.queueShort = true;
  }
  out.prefetch[0] = cpu.prefetch.head[0];
  out.prefetch[1] = cpu.prefetch.head[1];
  return out;
}

const char* const kRegNames[19] = {"d0", "d1", "d2", "d3", "d4", "d5",  "d6",  "d7", "a0", "a1",
                                   "a2", "a3", "a4", "a5", "a6", "usp", "ssp", "sr", "pc"};

// Filled by compare and judged by maskReason. Besides the yes or no answers it keeps which bits
// and how many cycles differ, so that a mask can excuse one exact difference and nothing wider.
struct Mismatch {
  uint32_t regs = 0;    // bit per register index
  uint16_t srBits = 0;  // differing SR bits
  bool ram = false, cycles = false, prefetch = false, unfinished = false;
  bool tracedOddStack = false;  // our trace exception met an odd stack pointer
  uint16_t ramBits = 0;         // differing bits over all differing RAM words
  int64_t cycleDelta = 0;       // ours minus the chip's
  bool queueShort = false;      // our queue holds fewer than two words
  std::string text;
  // tracedOddStack and queueShort are left out because they only explain a mismatch and are not
  // one themselves.
  bool any() const { return regs || ram || cycles || prefetch || unfinished; }
};

Mismatch compare(const VectorTest& t, const Outcome& o, const FlatBus& bus) {
  Mismatch m;
  char buf[160];
  for (int i = 0; i < 19; ++i) {
    uint32_t want = t.final.r[i], got = o.r[i];
    // The 68000 has 24 address lines, so the top byte of the pc is not compared.
    if (i == 18) want &= 0xFFFFFF, got &= 0xFFFFFF;
    if (want != got) {
      // SR is index 17, so regs == 1 << 17 later means that SR alone differs.
      m.regs |= 1u << i;
      if (i == 17) m.srBits = static_cast<uint16_t>(want ^ got);
      std::snprintf(buf, sizeof buf, " %s want %08X got %08X;", kRegNames[i], want, got);
      m.text += buf;
    }
  }
  for (const auto& [address, word] : t.final.ram) {
    if (bus.peek16(address) != word) {
      m.ram = true;
      // Gathers the differing bits of all words, which lets the CHK mask see whether only flag
      // bits differ in a stacked SR.
      m.ramBits |= static_cast<uint16_t>(bus.peek16(address) ^ word);
      std::snprintf(buf, sizeof buf, " ram[%06X] want %04X got %04X;", address, word, bus.peek16(address));
      m.text += buf;
    }
  }
  if (o.cycles != t.totalCycles) {
    m.cycles = true;
    // Signed, positive when ours is slower: want 12 and got 14 gives 2.
    m.cycleDelta = static_cast<int64_t>(o.cycles) - t.totalCycles;
    std::snprintf(buf, sizeof buf, " cycles want %u got %llu;", t.totalCycles,
                  static_cast<unsigned long long>(o.cycles));
    m.text += buf;
  }
  if (o.prefetch[0] != (t.final.prefetch[0] & 0xFFFF) || o.prefetch[1] != (t.final.prefetch[1] & 0xFFFF)) {
    m.prefetch = true;
    std::snprintf(buf, sizeof buf, " prefetch want %04X %04X got %04X %04X;", t.final.prefetch[0] & 0xFFFF,
                  t.final.prefetch[1] & 0xFFFF, o.prefetch[0], o.prefetch[1]);
    m.text += buf;
  }
  m.tracedOddStack = o.tracedOddStack;
  m.queueShort = o.queueShort;
  if (!o.ok) {
    m.unfinished = true;
    m.text += " resumable run never completed;";
  }
  return m;
}

// Looks at the chip's recorded accesses, not at our run, so the answer is the same for all four
// forms.
bool hasAddressError(const VectorTest& t) {
  for (const auto& tr : t.transactions)
    if (tr.kind == 4 || tr.kind == 5) return true;
  return false;
}

// Cuts at the first dot, so "ADDA.l.json.bin" gives "ADDA"; the size letter must be looked up in
// the full file name.
std::string baseName(const std::string& file) {
  const size_t dot = file.find('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

// The reason a mismatch is a deliberate difference from the chip, or null.
const char* maskReason(const std::string& file, const VectorTest& t, const Mismatch& m) {
  // Called only for a real mismatch. The first reasons excuse the whole vector, whatever differs;
  // the later ones demand an exact pattern, so any further difference still fails.
  const std::string op = baseName(file);
  if (hasAddressError(t)) return "address-error frame and timing";
  if (m.tracedOddStack) return "address-error frame and timing";
  const uint16_t opcode = static_cast<uint16_t>(t.initial.prefetch[0]);
  // Bits 5 to 3 are the addressing mode, and 0 is a data register, so TAS on a register is still
  // checked in full.
  if (op == "TAS" && ((opcode >> 3) & 7) != 0)
    return "TAS to memory (no write-back; the suite's TAS timing is untrustworthy)";
  const uint16_t ir = opcode;
  const int srcMode = (ir >> 3) & 7, srcReg = ir & 7;
  // Modes 0 and 1 are registers, and mode 7 with register 4 is an immediate. Opcode 0xD1D0 has
  // mode 2 and counts as memory; 0xD1FC has mode 7, register 4 and does not.
  const bool memorySource = srcMode >= 2 && !(srcMode == 7 && srcReg == 4);
  const bool onlyCycles = !m.regs && !m.ram && m.cycles && !m.prefetch && !m.unfinished;
  if (onlyCycles && (op == "ADDA" || op == "SUBA") && file.find(".l.") != std::string::npos && memorySource &&
      m.cycleDelta == 2)
    return "cycle cell set against the manual: ADDA.L/SUBA.L from memory 8 + EA";
  if (onlyCycles && op == "BTST" && srcMode == 7 && srcReg == 4 && m.cycleDelta == -2)
    return "cycle cell set against the manual: BTST Dn,#imm 8";
  // A high byte of 0x0C marks the immediate compare, which sits in the same file as the other CMP
  // forms.
  if (onlyCycles && op == "CMP" && (ir >> 8) == 0x0C && m.cycleDelta == 2)
    return "cycle cell set against the manual: CMPI.L to memory 14 + EA";
  if (op == "STOP" && m.prefetch && m.queueShort && !m.regs && !m.ram && !m.cycles && !m.unfinished)
    return "prefetch queue beyond its head words (STOP leaves it empty)";
  if (op == "CHK") {
    // The manual leaves Z, V and C undefined, and N too unless the register
    // is only below zero (set) or only above the bound (cleared).
    const uint16_t finalSr = static_cast<uint16_t>(t.final.r[17]);
    // Allows only N, Z, V and C (0x0F) to differ, in SR and in RAM, because the exception also
    // pushes SR to the stack. A wrong X bit (0x10) still fails.
    const bool flagsOnly = !(m.regs & ~(1u << 17)) && !(m.srBits & ~0x0F) && !(m.ramBits & ~0x0F) &&
                           !m.prefetch && !m.unfinished;
    if (flagsOnly && m.cycles && m.cycleDelta == 2 && (finalSr & 0x08))
      return "cycle cell set against the manual: CHK below zero 6 + EA before the exception";
    if (flagsOnly && !m.cycles) return "undefined CHK flags";
  }
  // Only flag bits that the manual calls undefined differ.
  const bool onlySr = m.regs == (1u << 17) && !m.ram && !m.cycles && !m.prefetch && !m.unfinished;
  if (onlySr) {
    const uint16_t finalSr = static_cast<uint16_t>(t.final.r[17]);
    // Overflow (0x02) must be set in the chip's result, and only N and Z (0x0C) may differ; a
    // wrong C or X still fails.
    if ((op == "DIVU" || op == "DIVS") && (finalSr & 0x02) && !(m.srBits & ~0x0C))
      return "undefined N/Z after divide overflow";
  }
  return nullptr;
}

// Each vector counts once as passed, failed or masked. The two order counts are separate and may
// include a passed vector.
struct Totals {
  uint64_t passed = 0, failed = 0, masked = 0, orderMismatch = 0, dataOrderMismatch = 0;
};

TEST(M68KVectors, AllFilesMatchInFourForms) {
  ZUDARODI_REQUIRE_TESTDATA(dir, "m68000");
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().string().ends_with(".json.bin")) files.push_back(e.path());
  // Directory order is unspecified; sorting keeps the output the same from run to run.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no vector files in " << dir;

  // All four CPUs share this bus, which works because they run one after another and each run
  // clears it and sets its mode.
  FlatBus bus;
  M68K direct, resumable, windowed, refusing;
  direct.connectBus(&bus, false);
  resumable.connectBus(&bus, true);
  windowed.connectBus(&bus, true);
  refusing.connectBus(&bus, true);

  Totals all;
  std::map<std::string, uint64_t> maskedByKind;
  int shownFailures = 0;
  for (const auto& path : files) {
    const std::string file = path.filename().string();
    std::vector<VectorTest> tests;
    try {
      tests = loadFile(path);
    } catch (const std::exception& e) {
      ADD_FAILURE() << file << ": " << e.what();
      continue;
    }
    Totals here;
    // Reset per file, so the limit on printed failures applies to each file and not to the whole
    // suite.
    shownFailures = 0;
    for (const auto& t : tests) {
      bool failed = false, masked = false, orderDiffers = false, dataOrderDiffers = false;
      const Mode modes[4] = {kDirect, kResumable, kWindow, kRefusing};
      M68K* cpus[4] = {&direct, &resumable, &windowed, &refusing};
      for (int k = 0; k < 4; ++k) {
        // The harness tells a trace exception by its vector read, which the
        // window serves without the bus: the console's form runs the rest.
        if (modes[k] == kWindow && (t.initial.r[17] & 0x8000)) continue;
        Outcome o;
        Mismatch m;
        try {
          o = run(*cpus[k], bus, t, modes[k]);
          m = compare(t, o, bus);
        } catch (const std::exception& e) {
          m.unfinished = true;
          m.text = std::string(" threw: ") + e.what();
        }
        // Order is checked on the direct form alone, and before the next run clears the log.
        if (k == 0 && !(t.initial.r[17] & 0x8000)) {  // a trace exception adds accesses the suite has not
          std::vector<FlatBus::Access> want;
          for (const auto& tr : t.transactions)
            if (tr.kind >= 1 && tr.kind <= 3) want.push_back({tr.kind == 1, tr.address & 0xFFFFFE});
          bool same = want.size() == bus.log.size();
          for (size_t i = 0; same && i < want.size(); ++i)
            same = want[i].write == bus.log[i].write && want[i].address == bus.log[i].address;
          orderDiffers = !same;
          std::vector<FlatBus::Access> wantData, gotData;
          // Function codes 2 and 6 are user and supervisor program space; both give 2 under the
          // mask 3, so this keeps the data accesses only.
          for (const auto& tr : t.transactions)
            if (tr.kind >= 1 && tr.kind <= 3 && (tr.fc & 3) != 2)
              wantData.push_back({tr.kind == 1, tr.address & 0xFFFFFE});
          for (const auto& access : bus.log)
            if (!access.fetch) gotData.push_back(access);
          same = wantData.size() == gotData.size();
          for (size_t i = 0; same && i < wantData.size(); ++i)
            same = wantData[i].write == gotData[i].write && wantData[i].address == gotData[i].address;
          dataOrderDiffers = !same && !hasAddressError(t);
        }
        if (!m.any()) continue;
        if (std::getenv("M68K_VECTORS_SHOW_MASKED") && hasAddressError(t) && k == 0)
          std::printf("MASKED %s %s:%s\n", file.c_str(), t.name.c_str(), m.text.c_str());
        if (const char* why = maskReason(file, t, m)) {
          // Counts a vector once, under the first reason met, even if several forms are masked;
          // the remaining forms still run and can still fail.
          if (!masked) ++maskedByKind[why];
          masked = true;
          continue;
        }
        failed = true;
        if (shownFailures < (std::getenv("M68K_VECTORS_SHOW") ? 100000 : 4)) {
          ++shownFailures;
          static const char* const modeNames[4] = {"direct", "resumable", "console", "refusing"};
          std::printf("FAIL %s %s [%s]:%s\n", file.c_str(), t.name.c_str(), modeNames[k], m.text.c_str());
        }
        // One unexcused mismatch settles the vector, so the remaining forms are skipped and it
        // prints at most one FAIL line.
        break;
      }
      // Failure outranks a mask: a vector masked in one form and failing in another counts as
      // failed.
      if (failed)
        ++here.failed;
      else if (masked)
        ++here.masked;
      else
        ++here.passed;
      if (orderDiffers) ++here.orderMismatch;
      if (dataOrderDiffers) {
        ++here.dataOrderMismatch;
        if (std::getenv("M68K_VECTORS_SHOW_ORDER") && here.dataOrderMismatch <= 2)
          std::printf("ORDER %s %s\n", file.c_str(), t.name.c_str());
      }
    }
    std::printf(
        "m68k_vectors: %s: %llu passed, %llu failed, %llu masked (bus order differs in %llu, "
        "data-access order in %llu)\n",
        file.c_str(), static_cast<unsigned long long>(here.passed),
        static_cast<unsigned long long>(here.failed), static_cast<unsigned long long>(here.masked),
        static_cast<unsigned long long>(here.orderMismatch),
        static_cast<unsigned long long>(here.dataOrderMismatch));
    all.dataOrderMismatch += here.dataOrderMismatch;
    all.passed += here.passed;
    all.failed += here.failed;
    all.masked += here.masked;
    all.orderMismatch += here.orderMismatch;
  }
  for (const auto& [why, n] : maskedByKind)
    std::printf("m68k_vectors: masked %llu: %s\n", static_cast<unsigned long long>(n), why.c_str());
  std::printf("m68k_vectors: %llu passed, %llu failed, %llu masked\n",
              static_cast<unsigned long long>(all.passed), static_cast<unsigned long long>(all.failed),
              static_cast<unsigned long long>(all.masked));
  // Informational: the instruction fetches sit where the prefetch model puts
  // them, and a few data orders are the ones settled on for this core.
  std::printf(
      "m68k_vectors: bus transaction order differs in %llu tests; data-access order (without "
      "instruction fetches and address errors) differs in %llu\n",
      static_cast<unsigned long long>(all.orderMismatch),
      static_cast<unsigned long long>(all.dataOrderMismatch));
  const M68KResumeBus& w = *windowed.resumeState();
  std::printf(
      "m68k_vectors: the console's form finished %llu instructions in the direct form and gave up %llu\n",
      static_cast<unsigned long long>(w.directRuns), static_cast<unsigned long long>(w.directGiveUps));
  // Both paths of the console's form must have been used, or its matches would prove nothing about
  // finishing directly or about giving up.
  EXPECT_GT(w.directRuns, 0u);
  EXPECT_GT(w.directGiveUps, 0u);
  // Masked vectors and order differences are only reported; just unexcused mismatches fail here.
  EXPECT_EQ(all.failed, 0u);
}

}  // namespace
}  // namespace zudarodi
