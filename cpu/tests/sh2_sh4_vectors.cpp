// Runs the public single-instruction vectors of the SH-4 (cut to the
// encodings the SH-2 shares) through the SH-2 interpreter's step, one
// instruction fetch and at most one data read and one data write answered
// per test by a harness host, and compares the SH-2's registers, the data
// accesses and the four fetch addresses. Where the SH-2 differs from the
// SH-4 on purpose, the harness masks exactly that and names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpu/sh2.h"
#include "tests/support/testdata.h"

namespace zudarodi {
namespace {

// --- The suite's records ---

// Order of the 69 registers of a state record.
enum StateIndex : int {
  kR0 = 0,      // R0-R15
  kBank0 = 16,  // R0_-R7_
  kFpu0 = 24,   // two banks of 16
  kPc = 56,
  kGbr,
  kSr,
  kSsr,
  kSpc,
  kVbr,
  kSgr,
  kDbr,
  kMacl,
  kMach,
  kPr,
  kFpscr,
  kFpul,
  kStateWords,
};

struct CycleEntry {
  uint32_t actions = 0;  // 4 fetch, 2 write, 1 read
  uint32_t fetchAddress = 0, fetchWord = 0, writeAddress = 0, readAddress = 0;
  uint64_t writeValue = 0, readValue = 0;
};

struct Vector {
  uint32_t initial[kStateWords] = {};
  uint32_t final[kStateWords] = {};
  CycleEntry cycles[4];
  uint32_t opcodes[5] = {};
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : bytes(data), end(size) {}
  uint32_t u32() { return static_cast<uint32_t>(take(4)); }
  uint64_t u64() { return take(8); }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  void skip(size_t n) {
    need(n);
    pos += n;
  }
  size_t pos = 0;

 private:
  void need(size_t n) const {
    if (n > end - pos) throw std::runtime_error("truncated record");
  }
  uint64_t take(size_t n) {
    need(n);
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t{bytes[pos + i]} << (8 * i);
    pos += n;
    return v;
  }
  const uint8_t* bytes;
  size_t end;
};

// A section starts with its own byte size; a size that does not fit its
// contents or its record is a broken file.
size_t sectionEnd(Reader& in, size_t recordEnd, size_t least) {
  const size_t start = in.pos;
  const int32_t size = in.i32();
  if (size < 0 || static_cast<size_t>(size) < least || start + static_cast<size_t>(size) > recordEnd)
    throw std::runtime_error("bad section size");
  return start + static_cast<size_t>(size);
}

void readState(Reader& in, size_t recordEnd, uint32_t (&regs)[kStateWords]) {
  const size_t end = sectionEnd(in, recordEnd, 8 + 4 * kStateWords);
  in.skip(4);
  for (uint32_t& r : regs) r = in.u32();
  in.pos = end;
}

std::vector<Vector> loadFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot open");
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) throw std::runtime_error("cannot read");
  Reader in(data.data(), data.size());
  std::vector<Vector> out;
  while (in.pos < data.size()) {
    const size_t recordEnd = sectionEnd(in, data.size(), 4);
    Vector v;
    readState(in, recordEnd, v.initial);
    readState(in, recordEnd, v.final);
    size_t end = sectionEnd(in, recordEnd, 12 + 4 * 36);
    in.skip(8);
    for (CycleEntry& c : v.cycles) {
      c.actions = in.u32();
      c.fetchAddress = in.u32();
      c.fetchWord = in.u32();
      c.writeAddress = in.u32();
      c.writeValue = in.u64();
      c.readAddress = in.u32();
      c.readValue = in.u64();
    }
    in.pos = end;
    end = sectionEnd(in, recordEnd, 8 + 4 * 5);
    in.skip(4);
    for (uint32_t& o : v.opcodes) o = in.u32();
    in.pos = recordEnd;
    out.push_back(v);
  }
  if (out.empty()) throw std::runtime_error("no tests");
  return out;
}

// --- The harness host ---

struct DataAccess {
  bool write;
  int size;
  uint32_t address, value;
};

// Answers the i-th instruction fetch with the word the suite's i-th fetch
// returned (after a taken branch that is the target's word, not the next in
// the opcode list), the first data read with the suite's read value, and
// records everything else. Other reads (exception vectors) return 0.
class VectorHost final : public Sh2Host {
 public:
  const Vector* test = nullptr;
  std::vector<uint32_t> fetches;
  std::vector<DataAccess> accesses;
  bool suiteReadAnswered = false;

  void start(const Vector& t) {
    test = &t;
    fetches.clear();
    accesses.clear();
    suiteReadAnswered = false;
  }

  uint8_t readMemory8(uint32_t a) override { return static_cast<uint8_t>(read(1, a)); }
  uint8_t readMemory8ForTas(uint32_t a) override { return static_cast<uint8_t>(read(1, a)); }
  uint16_t readMemory16(uint32_t a) override { return static_cast<uint16_t>(read(2, a)); }
  uint32_t readMemory32(uint32_t a) override { return read(4, a); }
  void writeMemory8(uint32_t a, uint8_t v) override { accesses.push_back({true, 1, a, v}); }
  void writeMemory16(uint32_t a, uint16_t v) override { accesses.push_back({true, 2, a, v}); }
  void writeMemory32(uint32_t a, uint32_t v) override { accesses.push_back({true, 4, a, v}); }
  uint16_t fetchInstruction16(uint32_t a) override {
    const size_t i = fetches.size();
    fetches.push_back(a);
    if (!test || i >= 4) return 0x0009;
    return static_cast<uint16_t>(test->cycles[i].fetchWord);
  }
  bool canReuseIdleLoopFetch(uint32_t) const override { return false; }
  bool canReuseCachedPollByte(uint32_t, uint8_t) const override { return false; }
  uint16_t peekInstruction16(uint32_t) override { return 0x0009; }

 private:
  uint32_t read(int size, uint32_t a) {
    uint32_t value = 0;
    if (test && !suiteReadAnswered) {
      for (const CycleEntry& c : test->cycles) {
        if (c.actions & 1) {
          value = static_cast<uint32_t>(c.readValue);
          if (size < 4) value &= (1u << (8 * size)) - 1;
          suiteReadAnswered = true;
        }
      }
    }
    accesses.push_back({false, size, a, value});
    return value;
  }
};

// --- What the SH-2 does differently ---

constexpr uint32_t kSh2SrBits = Sh2Core::kSrMask;  // T, S, I3-I0, Q, M

bool isOpcode(uint16_t op, uint16_t mask, uint16_t value) {
  return (op & mask) == value;
}

// Whole tests the suite cannot speak for, with the reason; null otherwise.
const char* maskedKind(const Vector& t) {
  const uint16_t op = static_cast<uint16_t>(t.cycles[1].fetchWord);
  if (op == 0x002B) return "RTE: the SH-4 returns through SPC and SSR, the SH-2 pops PC and SR off R15";
  if (isOpcode(op, 0xFF00, 0xC300))
    return "TRAPA: the suite's SH-4 takes no trap, the SH-2 stacks SR and PC and jumps through VBR";
  if (op == 0x001B) return "SLEEP: the suite refetches SLEEP, the SH-2 sleeps until an interrupt";
  if (isOpcode(op, 0xF0FF, 0x400E) || isOpcode(op, 0xF0FF, 0x4007) || isOpcode(op, 0xF0FF, 0x0002) ||
      isOpcode(op, 0xF0FF, 0x4003))
    return "LDC/LDC.L/STC/STC.L of SR: the SH-4's MD, RB, BL and FD bits and its register banks";
  for (const CycleEntry& c : t.cycles)
    if ((c.actions & 4) && ((c.fetchAddress & 1) || c.fetchAddress >= 0xFFFFFE00u))
      return "branch target that raises an SH-2 address error (the suite does not model them)";
  return nullptr;
}

// Size of the data accesses of a file: the smallest of 1, 2 and 4 bytes that
// holds every value the suite reads or writes in it (0: no data access).
int accessSizeOf(const std::vector<Vector>& tests) {
  uint64_t largest = 0;
  bool any = false;
  for (const Vector& t : tests)
    for (const CycleEntry& c : t.cycles) {
      if (c.actions & 1) any = true, largest = std::max(largest, c.readValue);
      if (c.actions & 2) any = true, largest = std::max(largest, c.writeValue);
    }
  if (!any) return 0;
  return largest <= 0xFF ? 1 : largest <= 0xFFFF ? 2 : 4;
}

// Whether the SH-2 raises an address error for the suite's access, by the
// SH-2's rules: bytes refuse the 16/32-bit on-chip area, words odd addresses,
// longs misalignment and the 8-bit on-chip area; PC-relative loads refuse
// both on-chip areas and the cache arrays; TAS.B's locked read refuses the
// cache arrays, the cache-through mirror and the on-chip areas.
bool sh2AddressError(uint16_t op, bool write, int size, uint32_t a) {
  const bool cacheArrays = a >= 0x40000000u && a <= 0x7FFFFFFFu;
  if (isOpcode(op, 0xF000, 0x9000) || isOpcode(op, 0xF000, 0xD000)) return a >= 0xFFFFFE00u || cacheArrays;
  if (isOpcode(op, 0xF0FF, 0x401B) && !write)
    return cacheArrays || (a >= 0xC0000000u && a <= 0xDFFFFFFFu) || a >= 0xFFFFFE00u;
  switch (size) {
    case 1: return a >= 0xFFFFFF00u;
    case 2: return (a & 1) != 0;
    default: return (a & 3) != 0 || (a & 0xFFFFFF00u) == 0xFFFFFE00u;
  }
}

// --- One test ---

struct Outcome {
  std::vector<std::string> differences;  // "R1 want ... got ..."
  bool addressErrorUndone = false;
};

void differ(Outcome& o, const char* what, uint64_t want, uint64_t got) {
  if (want == got) return;
  char text[96];
  std::snprintf(text, sizeof text, "%s want %llX got %llX", what, static_cast<unsigned long long>(want),
                static_cast<unsigned long long>(got));
  o.differences.push_back(text);
}

Outcome runOne(Sh2Core& core, VectorHost& host, const Vector& t, int accessSize) {
  Outcome o;
  host.start(t);
  const uint32_t* in = t.initial;
  for (int i = 0; i < 16; ++i) core.r[i] = in[kR0 + i];
  core.pc = in[kPc];
  core.gbr = in[kGbr];
  core.sr = in[kSr] & kSh2SrBits;
  core.vbr = in[kVbr];
  core.mach = in[kMach];
  core.macl = in[kMacl];
  core.pr = in[kPr];
  core.sleeping = core.interruptBlocked = core.idleLoopReusable = core.budgetStopValid = false;
  core.pendingLevelMask = 0;
  core.refreshPendingInterruptView();
  core.lastStep = Sh2StepResult{};

  // What the SH-2 must raise for the suite's own accesses.
  const uint16_t op = static_cast<uint16_t>(t.cycles[1].fetchWord);
  bool addressErrorDue = false;
  for (const CycleEntry& c : t.cycles) {
    if (c.actions & 1) addressErrorDue |= sh2AddressError(op, false, accessSize, c.readAddress);
    if (c.actions & 2) addressErrorDue |= sh2AddressError(op, true, accessSize, c.writeAddress);
  }

  bool addressErrorRaised = false;
  for (int steps = 0; host.fetches.size() < 4 && steps < 8; ++steps) {
    const uint32_t instructionAddress = core.pc;
    const Sh2StepResult r = core.step();
    if (r.exception == Sh2Exception::None) continue;
    if (r.exception != Sh2Exception::AddressError || r.opcode != op || addressErrorRaised) {
      char text[96];
      std::snprintf(text, sizeof text, "exception %d vector %d at %08X", static_cast<int>(r.exception),
                    r.vector, r.pc);
      o.differences.push_back(text);
      break;
    }
    // The SH-2 finished the instruction, stacked SR and the next PC and read
    // the address-error vector; the suite knows nothing of it. Check that
    // entry and take it back, so that the rest of the test still compares.
    addressErrorRaised = true;
    const size_t n = host.accesses.size();
    const uint32_t sp = core.r[15];
    const bool entryAsExpected =
        n >= 3 && host.accesses[n - 3].write && host.accesses[n - 3].size == 4 &&
        host.accesses[n - 3].address == sp + 4 && host.accesses[n - 3].value == core.sr &&
        host.accesses[n - 2].write && host.accesses[n - 2].size == 4 && host.accesses[n - 2].address == sp &&
        host.accesses[n - 2].value == instructionAddress + 2 && !host.accesses[n - 1].write &&
        host.accesses[n - 1].address == core.vbr + 0x24;
    if (!entryAsExpected) {
      o.differences.push_back("address-error entry does not stack SR and the next PC");
      break;
    }
    host.accesses.resize(n - 3);
    core.r[15] = sp + 8;
    core.pc = instructionAddress + 2;
    o.addressErrorUndone = true;
  }
  if (addressErrorRaised != addressErrorDue)
    o.differences.push_back(addressErrorDue ? "address error not raised" : "address error raised");

  const uint32_t* want = t.final;
  static const char* const kNames[16] = {"R0", "R1", "R2",  "R3",  "R4",  "R5",  "R6",  "R7",
                                         "R8", "R9", "R10", "R11", "R12", "R13", "R14", "R15"};
  for (int i = 0; i < 16; ++i) differ(o, kNames[i], want[kR0 + i], core.r[i]);
  differ(o, "GBR", want[kGbr], core.gbr);
  differ(o, "VBR", want[kVbr], core.vbr);
  differ(o, "MACH", want[kMach], core.mach);
  differ(o, "MACL", want[kMacl], core.macl);
  differ(o, "PR", want[kPr], core.pr);
  differ(o, "SR.T", want[kSr] & 1, core.sr & 1);
  differ(o, "SR.S", (want[kSr] >> 1) & 1, (core.sr >> 1) & 1);
  differ(o, "SR.I", (want[kSr] >> 4) & 0xF, (core.sr >> 4) & 0xF);
  differ(o, "SR.Q", (want[kSr] >> 8) & 1, (core.sr >> 8) & 1);
  differ(o, "SR.M", (want[kSr] >> 9) & 1, (core.sr >> 9) & 1);

  static const char* const kFetchNames[4] = {"fetch 1", "fetch 2", "fetch 3", "fetch 4"};
  for (size_t i = 0; i < 4; ++i)
    differ(o, kFetchNames[i], t.cycles[i].fetchAddress, i < host.fetches.size() ? host.fetches[i] : ~0ull);
  differ(o, "fetch count", 4, host.fetches.size());

  const CycleEntry* read = nullptr;
  const CycleEntry* write = nullptr;
  for (const CycleEntry& c : t.cycles) {
    if (c.actions & 1) read = &c;
    if (c.actions & 2) write = &c;
  }
  const DataAccess* gotRead = nullptr;
  const DataAccess* gotWrite = nullptr;
  int reads = 0, writes = 0;
  for (const DataAccess& a : host.accesses) {
    if (a.write)
      ++writes, gotWrite = &a;
    else
      ++reads, gotRead = &a;
  }
  differ(o, "data reads", read ? 1 : 0, reads);
  differ(o, "data writes", write ? 1 : 0, writes);
  if (read && gotRead) {
    differ(o, "read address", read->readAddress, gotRead->address);
    differ(o, "read size", accessSize, gotRead->size);
  }
  if (write && gotWrite) {
    differ(o, "write address", write->writeAddress, gotWrite->address);
    differ(o, "write size", accessSize, gotWrite->size);
    differ(o, "write value", write->writeValue, gotWrite->value);
  }
  return o;
}

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

TEST(Sh2Sh4Vectors, SharedEncodingsMatchTheSuite) {
  ZUDARODI_REQUIRE_TESTDATA(dir, "sh4");
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().string().ends_with(".json.bin")) files.push_back(e.path());
  ASSERT_FALSE(ec) << "cannot list " << dir << ": " << ec.message();
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no vector files in " << dir;

  const double started = cpuSeconds();
  VectorHost host;
  Sh2Core core(host);
  uint64_t passed = 0, failed = 0, masked = 0, undone = 0, sh4OnlyChanged = 0, total = 0;
  std::map<std::string, uint64_t> maskedByKind;
  for (const auto& path : files) {
    const std::string file = path.filename().string();
    const std::string encoding = file.substr(0, file.find('_'));
    std::vector<Vector> tests;
    try {
      tests = loadFile(path);
    } catch (const std::exception& e) {
      ADD_FAILURE() << file << ": " << e.what();
      continue;
    }
    const int accessSize = accessSizeOf(tests);
    int shown = 0;
    for (size_t index = 0; index < tests.size(); ++index) {
      const Vector& t = tests[index];
      ++total;
      // State the SH-2 does not have: the register banks, the FPU, SSR, SPC,
      // SGR, DBR, FPSCR, FPUL and SR's bits beyond the SH-2's.
      bool sh4Only = (t.initial[kSr] ^ t.final[kSr]) & ~kSh2SrBits;
      for (int i = kBank0; i < kStateWords; ++i)
        if (i != kPc && i != kGbr && i != kSr && i != kVbr && i != kMacl && i != kMach && i != kPr)
          sh4Only |= t.initial[i] != t.final[i];
      sh4OnlyChanged += sh4Only;
      if (const char* kind = maskedKind(t)) {
        ++masked;
        ++maskedByKind[kind];
        continue;
      }
      const Outcome o = runOne(core, host, t, accessSize);
      if (o.differences.empty()) {
        ++passed;
        undone += o.addressErrorUndone;
        continue;
      }
      ++failed;
      if (shown++ < 3) {
        std::string text;
        for (const std::string& d : o.differences) text += (text.empty() ? "" : "; ") + d;
        std::printf("FAIL %s test %zu (opcode %04X at %08X): %s\n", encoding.c_str(), index,
                    t.cycles[1].fetchWord, t.cycles[1].fetchAddress, text.c_str());
      }
    }
  }
  const double seconds = cpuSeconds() - started;

  std::printf("sh2_sh4_vectors: masks\n");
  std::printf("  %-14s %6s  %s\n", "kind", "tests", "why");
  std::printf("  %-14s %6s  %s\n", "cycle counts", "all",
              "not compared: the suite lists one entry per fetch and no durations");
  std::printf("  %-14s %6llu  %s\n", "SH-4 state", static_cast<unsigned long long>(sh4OnlyChanged),
              "not compared (changed by the SH-4 in this many tests): banks, FPU, SSR, SPC, SGR, DBR, "
              "FPSCR, FPUL, SR beyond T S I Q M");
  for (const auto& [kind, n] : maskedByKind)
    std::printf("  %-14s %6llu  %s\n", "whole test", static_cast<unsigned long long>(n), kind.c_str());
  std::printf("  %-14s %6llu  %s\n", "entry undone", static_cast<unsigned long long>(undone),
              "data address error: the entry is checked and taken back, everything else compared");
  std::string kinds = "cycle counts: not in the suite, SH-4 state: " + std::to_string(sh4OnlyChanged);
  uint64_t rte = 0, trapa = 0, sleep = 0, srTransfer = 0, branchTarget = 0;
  for (const auto& [kind, n] : maskedByKind) {
    if (kind.starts_with("RTE")) rte = n;
    if (kind.starts_with("TRAPA")) trapa = n;
    if (kind.starts_with("SLEEP")) sleep = n;
    if (kind.starts_with("LDC")) srTransfer = n;
    if (kind.starts_with("branch")) branchTarget = n;
  }
  kinds += ", branch-target address error: " + std::to_string(branchTarget) +
           ", RTE: " + std::to_string(rte) + ", TRAPA: " + std::to_string(trapa) +
           ", SLEEP: " + std::to_string(sleep) + ", SR transfers: " + std::to_string(srTransfer);
  std::printf(
      "sh2_sh4_vectors: %llu passed, %llu failed, %llu masked (by kind: %s); %llu passed with a data "
      "address error taken back; %.2f s of CPU time\n",
      static_cast<unsigned long long>(passed), static_cast<unsigned long long>(failed),
      static_cast<unsigned long long>(masked), kinds.c_str(), static_cast<unsigned long long>(undone),
      seconds);
  EXPECT_EQ(failed, 0u);
  EXPECT_EQ(passed + failed + masked, total);
  // The masks must leave the suite meaningful.
  EXPECT_LT(masked * 100, total * 15) << "more than 15 % of the tests masked";
}

}  // namespace
}  // namespace zudarodi
