// The CP/M instruction exercisers ZEXDOC and ZEXALL over a flat 64 KiB
// memory, run through the staged execute path. The program loads at 0x0100;
// BDOS calls at 0x0005 are answered here (C = 2 prints E, C = 9 prints the
// '$'-terminated string at DE) and the run ends when the program jumps to
// 0x0000. This Z80 has no port I/O, so both are caught by PC.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cpu/z80_flat_bus.h"
#include "tests/support/testdata.h"

namespace zudarodi {
namespace {

struct ZexResult {
  std::string output;
  int ok = 0;
  int errors = 0;
  bool finished = false;
  std::set<std::string> passed, failed;  // group names, as printed before the dots
};

std::string groupName(const std::string& line) {
  std::string name = line.substr(0, line.find(".."));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

ZexResult runExerciser(const std::filesystem::path& program) {
  ZexResult result;
  std::ifstream in(program, std::ios::binary);
  const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (image.empty() || image.size() > 0xFF00 - 0x100) return result;

  auto bus = std::make_unique<Z80FlatBus>();
  std::copy(image.begin(), image.end(), bus->memory.begin() + 0x100);
  bus->memory[0x0005] = 0xC9;  // RET, in case the call is ever executed
  bus->memory[0x0006] = 0x00;  // BDOS entry word: the exerciser puts its stack here
  bus->memory[0x0007] = 0xF0;
  FlatZ80 cpu;
  cpu.reset();
  cpu.bus = bus.get();
  cpu.pc = 0x0100;
  cpu.sp = 0xF000;

  std::string line;
  uint64_t instructions = 0, tstates = 0;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // Calls of 228 T-states, until an instruction ends at 0x0000 or at the BDOS entry.
    cpu.executeRun(228, false, [&](int used) {
      tstates += uint64_t(used);
      if (cpu.resumeState.inProgress) return 228;
      ++instructions;
      return cpu.pc == 0x0000 || cpu.pc == 0x0005 ? 0 : 228;
    });
    if (cpu.pc == 0x0000) {
      result.finished = true;
      break;
    }
    const auto put = [&](char ch) {
      result.output.push_back(ch);
      if (ch == '\n') {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        if (line.find("ERROR") != std::string::npos) {
          ++result.errors;
          result.failed.insert(groupName(line));
        }
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, "OK") == 0) {
          ++result.ok;
          result.passed.insert(groupName(line));
        }
        line.clear();
      } else if (ch != '\r') {
        line.push_back(ch);
      }
    };
    if (cpu.c == 2) {
      put(char(cpu.e));
    } else if (cpu.c == 9) {
      for (uint16_t p = uint16_t(cpu.d << 8 | cpu.e); bus->memory[p] != '$'; ++p) put(char(bus->memory[p]));
    }
    // Return to the caller.
    cpu.pc = uint16_t(bus->memory[cpu.sp] | bus->memory[uint16_t(cpu.sp + 1)] << 8);
    cpu.sp = uint16_t(cpu.sp + 2);
  }
  if (!line.empty()) std::printf("%s\n", line.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%llu instructions, %llu T-states in %.1f s (%.1f million instructions/s)\n",
              static_cast<unsigned long long>(instructions), static_cast<unsigned long long>(tstates),
              seconds, double(instructions) / seconds / 1e6);
  return result;
}

constexpr int kGroups = 67;

TEST(Zex, DocumentedFlagsPassEveryGroup) {
  ZUDARODI_REQUIRE_TESTDATA(program, "z80/zex/zexdoc.com");
  const ZexResult r = runExerciser(program);
  std::printf("zexdoc: %d of %d groups OK\n", r.ok, kGroups);
  ASSERT_TRUE(r.finished) << r.output;
  EXPECT_EQ(r.ok, kGroups);
  EXPECT_EQ(r.errors, 0);
}

// ZEXALL also checks flag bits 5 and 3, which this Z80 deliberately leaves
// alone, so only the groups that mask them or leave them alone can pass: these
// 37 do today. A regression guard both ways: a group that stops passing fails
// the test, and so does one that starts passing, until it is added here.
const std::set<std::string> kZexallGroupsPassing = {
    "bit n,(<ix,iy>+1)",
    "<inc,dec> bc",
    "<inc,dec> de",
    "<inc,dec> hl",
    "<inc,dec> ix",
    "<inc,dec> iy",
    "<inc,dec> sp",
    "<inc,dec> ixh",
    "<inc,dec> ixl",
    "<inc,dec> iyh",
    "ld <bc,de>,(nnnn)",
    "ld hl,(nnnn)",
    "ld sp,(nnnn)",
    "ld <ix,iy>,(nnnn)",
    "ld (nnnn),<bc,de>",
    "ld (nnnn),hl",
    "ld (nnnn),sp",
    "ld (nnnn),<ix,iy>",
    "ld <bc,de,hl,sp>,nnnn",
    "ld <ix,iy>,nnnn",
    "ld a,<(bc),(de)>",
    "ld <b,c,d,e,h,l,(hl),a>,nn",
    "ld (<ix,iy>+1),nn",
    "ld <b,c,d,e>,(<ix,iy>+1)",
    "ld <h,l>,(<ix,iy>+1)",
    "ld a,(<ix,iy>+1)",
    "ld <ixh,ixl,iyh,iyl>,nn",
    "ld <bcdehla>,<bcdehla>",
    "ld <bcdexya>,<bcdexya>",
    "ld a,(nnnn) / ld (nnnn),a",
    "ldd<r> (1)",
    "<set,res> n,<bcdehl(hl)a>",
    "<set,res> n,(<ix,iy>+1)",
    "ld (<ix,iy>+1),<b,c,d,e>",
    "ld (<ix,iy>+1),<h,l>",
    "ld (<ix,iy>+1),a",
    "ld (<bc,de>),a",
};

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += "\n  " + n;
  return text;
}

TEST(Zex, AllFlagsPassExactlyTheKnownGroups) {
  ZUDARODI_REQUIRE_TESTDATA(program, "z80/zex/zexall.com");
  const ZexResult r = runExerciser(program);
  std::printf("zexall: %d of %d groups OK\n", r.ok, kGroups);
  ASSERT_TRUE(r.finished) << r.output;
  EXPECT_EQ(r.ok + r.errors, kGroups) << "every group must report";
  std::vector<std::string> regressed, improved;
  for (const std::string& g : kZexallGroupsPassing)
    if (!r.passed.count(g)) regressed.push_back(g);
  for (const std::string& g : r.passed)
    if (!kZexallGroupsPassing.count(g)) improved.push_back(g);
  EXPECT_TRUE(regressed.empty()) << "groups that passed before and no longer do:" << joined(regressed);
  EXPECT_TRUE(improved.empty()) << "groups that pass now and are not listed (add them to the list):"
                                << joined(improved);
}

}  // namespace
}  // namespace zudarodi
