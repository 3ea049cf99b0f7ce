// Single-instruction vectors for the Z80 (public suite, one gzip'd JSON file
// per opcode sequence). Each test sets the registers and a flat 64 KiB
// memory, runs one instruction through the staged execute path, and compares
// registers, memory, the T-state total and the sequence of memory accesses.
//
// Masked, on purpose, because this console's Z80 differs or the model does
// not keep the state:
//  - F bits 5 and 3 (never computed from results);
//  - WZ, P and Q (internal latches the interpreter does not keep) and R
//    (advanced once per instruction start, not per M1 cycle); LD A,R is
//    checked against that rule instead of the chip's;
//  - every port-I/O opcode (DB, D3, also behind DD/FD, the ED 40-79 IN/OUT forms, the block I/O
//    ED A2/A3/AA/AB/B2/B3/BA/BB): there are no ports, these access memory;
//  - DD/FD before EB and before ED opcodes: HL stands for the index register
//    in every such instruction;
//  - the register copy of the DD CB / FD CB forms: the result goes to memory only;
//  - per-T-state pin timing: totals and the order of accesses are compared.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/z80.h"
#include "tests/support/testdata.h"

namespace zudarodi {
namespace {

struct Access {
  uint16_t address;
  uint8_t value;
  bool isWrite;
  bool operator==(const Access&) const = default;
};

struct RecordingBus {
  std::array<uint8_t, 0x10000> memory{};
  std::vector<Access> log;
  uint8_t z80Read(uint16_t address) {
    log.push_back({address, memory[address], false});
    return memory[address];
  }
  void z80Write(uint16_t address, uint8_t value) {
    log.push_back({address, value, true});
    memory[address] = value;
  }
};

std::string readGzip(const std::filesystem::path& path) {
  std::string out;
  gzFile file = gzopen(path.string().c_str(), "rb");
  if (!file) return out;
  char buffer[1 << 16];
  int n;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
  gzclose(file);
  return out;
}

// Whole files this console's Z80 deliberately runs differently.
bool fileMasked(const std::string& stem) {
  static const char* const kMasked[] = {
      // IN A,(n) and OUT (n),A, also behind a prefix: no ports, A reads 0xFF.
      "db",
      "d3",
      "dd_db",
      "dd_d3",
      "fd_db",
      "fd_d3",
      // Block I/O: INI family writes 0xFF to (HL), OUTI family reads and discards.
      "ed_a2",
      "ed_a3",
      "ed_aa",
      "ed_ab",
      "ed_b2",
      "ed_b3",
      "ed_ba",
      "ed_bb",
      // EX DE,HL behind DD/FD exchanges DE with the index register here.
      "dd_eb",
      "fd_eb",
  };
  for (const char* m : kMasked) {
    if (stem == m) return true;
  }
  // ED behind DD/FD runs with the index register in place of HL here.
  if ((stem.rfind("dd_ed", 0) == 0) || (stem.rfind("fd_ed", 0) == 0)) return true;
  // IN r,(C) and OUT (C),r access memory at BC here.
  if (stem.size() == 5 && stem.rfind("ed_", 0) == 0) {
    const int op = std::stoi(stem.substr(3), nullptr, 16);
    if (op >= 0x40 && op <= 0x7F && (op & 7) <= 1) return true;  // IN r,(C) / OUT (C),r
  }
  return false;
}

// For DD CB d op and FD CB d op: the register the real chip also writes, or -1.
int copiedRegister(const std::string& stem) {
  if (stem.size() != 11 || stem.substr(2, 7) != "_cb____") return -1;
  const int op = std::stoi(stem.substr(9), nullptr, 16);
  if ((op & 7) == 6 || (op >> 6) == 1) return -1;
  return op & 7;
}

using Cpu = Z80Core<RecordingBus>;

void loadState(Cpu& cpu, RecordingBus& bus, const nlohmann::json& j) {
  cpu.a = j["a"];
  cpu.f = j["f"];
  cpu.b = j["b"];
  cpu.c = j["c"];
  cpu.d = j["d"];
  cpu.e = j["e"];
  cpu.h = j["h"];
  cpu.l = j["l"];
  cpu.i = j["i"];
  cpu.r = j["r"];
  const auto pair = [&](const char* key, uint8_t& hi, uint8_t& lo) {
    const unsigned v = j[key];
    hi = uint8_t(v >> 8);
    lo = uint8_t(v);
  };
  pair("af_", cpu.a2, cpu.f2);
  pair("bc_", cpu.b2, cpu.c2);
  pair("de_", cpu.d2, cpu.e2);
  pair("hl_", cpu.h2, cpu.l2);
  cpu.ix = j["ix"];
  cpu.iy = j["iy"];
  cpu.sp = j["sp"];
  cpu.pc = j["pc"];
  cpu.iff1 = j["iff1"].get<int>() != 0;
  cpu.iff2 = j["iff2"].get<int>() != 0;
  cpu.interruptMode = j["im"];
  cpu.eiDelay = j["ei"].get<int>() != 0;
  bus.memory.fill(0);
  for (const auto& cell : j["ram"]) bus.memory[cell[0].get<unsigned>()] = cell[1].get<uint8_t>();
}

std::vector<Access> expectedAccesses(const nlohmann::json& cycles) {
  std::vector<Access> out;
  for (size_t k = 0; k < cycles.size(); ++k) {
    const std::string pins = cycles[k][2];
    if (pins.size() < 4 || pins[2] != 'm') continue;
    const uint16_t address = cycles[k][0];
    if (pins[0] == 'r') {
      const auto& next = k + 1 < cycles.size() ? cycles[k + 1][1] : cycles[k][1];
      out.push_back({address, next.is_null() ? uint8_t(0) : next.get<uint8_t>(), false});
    } else if (pins[1] == 'w') {
      out.push_back({address, cycles[k][1].get<uint8_t>(), true});
    }
  }
  return out;
}

std::string describe(const std::vector<Access>& list) {
  std::ostringstream s;
  for (const Access& a : list) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " %c%04X=%02X", a.isWrite ? 'W' : 'R', a.address, a.value);
    s << buf;
  }
  return s.str();
}

// Runs one test; returns an empty string on a match, else the differences.
std::string runOne(const nlohmann::json& test, int copied, bool loadsR) {
  RecordingBus bus;
  Cpu cpu;
  cpu.reset();
  cpu.bus = &bus;
  loadState(cpu, bus, test["initial"]);
  bus.log.clear();
  int total = 0;
  for (int step = 0; step < 8; ++step) {
    total += cpu.execute(100000, false);
    if (!cpu.resumeState.inProgress) break;
  }

  nlohmann::json fin = test["final"];
  if (loadsR) {
    // LD A,R sees R after one advance (the chip's ED prefix adds a second).
    const unsigned r0 = test["initial"]["r"];
    const unsigned value = (r0 & 0x80) | ((r0 + 1) & 0x7F);
    fin["a"] = value;
    fin["f"] = (fin["f"].get<unsigned>() & ~0xC0u) | (value & 0x80) | (value == 0 ? 0x40 : 0);
  }
  std::ostringstream diff;
  const auto check = [&](const char* name, unsigned expected, unsigned actual) {
    if (expected != actual) diff << " " << name << ": expected " << expected << " got " << actual << ";";
  };
  const int regIndex[8] = {0, 1, 2, 3, 4, 5, -1, 7};
  const char* names[8] = {"b", "c", "d", "e", "h", "l", "", "a"};
  const uint8_t* regs[8] = {&cpu.b, &cpu.c, &cpu.d, &cpu.e, &cpu.h, &cpu.l, nullptr, &cpu.a};
  for (int k = 0; k < 8; ++k) {
    if (regIndex[k] < 0 || k == copied) continue;
    check(names[k], fin[names[k]], *regs[k]);
  }
  check("f(~28)", fin["f"].get<unsigned>() & ~0x28u, cpu.f & ~0x28u);
  check("i", fin["i"], cpu.i);
  check("af_", fin["af_"], unsigned(cpu.a2 << 8 | cpu.f2));
  check("bc_", fin["bc_"], unsigned(cpu.b2 << 8 | cpu.c2));
  check("de_", fin["de_"], unsigned(cpu.d2 << 8 | cpu.e2));
  check("hl_", fin["hl_"], unsigned(cpu.h2 << 8 | cpu.l2));
  check("ix", fin["ix"], cpu.ix);
  check("iy", fin["iy"], cpu.iy);
  check("sp", fin["sp"], cpu.sp);
  check("pc", fin["pc"], cpu.pc);
  check("iff1", fin["iff1"].get<int>() != 0, cpu.iff1);
  check("iff2", fin["iff2"].get<int>() != 0, cpu.iff2);
  check("im", fin["im"], cpu.interruptMode);
  check("ei", fin["ei"].get<int>() != 0, cpu.eiDelay);
  for (const auto& cell : fin["ram"]) {
    const unsigned address = cell[0];
    if (bus.memory[address] != cell[1].get<unsigned>()) {
      diff << " ram[" << address << "]: expected " << cell[1].get<unsigned>() << " got "
           << unsigned(bus.memory[address]) << ";";
    }
  }
  check("T-states", unsigned(test["cycles"].size()), unsigned(total));
  const std::vector<Access> expected = expectedAccesses(test["cycles"]);
  if (expected != bus.log)
    diff << " accesses: expected" << describe(expected) << " got" << describe(bus.log) << ";";
  return diff.str();
}

TEST(Z80Vectors, SingleInstructionSuite) {
  ZUDARODI_REQUIRE_TESTDATA(dir, "z80/sst");
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 8 && name.substr(name.size() - 8) == ".json.gz") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no vector files in " << dir;

  size_t passed = 0, failed = 0, masked = 0, shown = 0;
  for (const auto& path : files) {
    std::string stem = path.filename().string();
    stem.resize(stem.size() - 8);
    const std::string text = readGzip(path);
    ASSERT_FALSE(text.empty()) << "unreadable " << path;
    const nlohmann::json tests = nlohmann::json::parse(text);
    if (fileMasked(stem)) {
      masked += tests.size();
      continue;
    }
    const int copied = copiedRegister(stem);
    const size_t failedBefore = failed;
    for (const auto& test : tests) {
      const std::string diff = runOne(test, copied, stem == "ed_5f");
      if (diff.empty()) {
        ++passed;
      } else {
        ++failed;
        if (shown++ < 40) ADD_FAILURE() << test["name"].get<std::string>() << ":" << diff;
      }
    }
    if (failed != failedBefore)
      std::printf("z80_vectors: %s: %zu failed\n", stem.c_str(), failed - failedBefore);
  }
  std::printf("z80_vectors: %zu passed, %zu failed, %zu masked\n", passed, failed, masked);
  EXPECT_EQ(failed, 0u);
}

}  // namespace
}  // namespace zudarodi
