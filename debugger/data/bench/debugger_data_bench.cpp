// Figures of the debugger's data layer that run on hot paths while the
// debugger is armed (expression evaluation, memory-breakpoint matching,
// symbol lookups), once per interface refresh (listings, asset decoding),
// and of its file work (symbol maps, session files).
//
//   debugger_data_bench [scale]   (scale multiplies the iteration counts)

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "cpu/thread_cpu_time.h"
#include "debugger/data/breakpoint_manager.h"
#include "debugger/data/debugger_session.h"
#include "debugger/data/expression_breakpoint.h"
#include "debugger/data/m68k_disassembler.h"
#include "debugger/data/symbol_table.h"
#include "debugger/data/vdp_debug_tools.h"
#include "debugger/data/z80_disassembler.h"
#include "tests/support/bench_support.h"

namespace {

// The hot-path figures count this thread's processor time, not the wall
// clock: on a machine shared with other builds the wall clock also counts
// the time other processes held the core.
using zudarodi::threadCpuSeconds;

double secondsSince(double start) {
  return threadCpuSeconds() - start;
}

// File work waits for the disk (the session writer syncs), which only the
// wall clock shows.
double wallSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Results go here so that the measured work is not optimised away.
volatile uint64_t g_sink = 0;
void sink(uint64_t v) {
  g_sink = g_sink + v;
}

void benchExpression(int scale) {
  // 20 tokens.
  const char* text = "PC == $1000 && D0 > 5 && (VDP_SCANLINE == 100 || VDP_HCOUNT >= $80) && !A7";
  const ExpressionBreakpointParseResult parsed = parseExpressionBreakpoint(text);
  if (!parsed.ok) {
    std::fprintf(stderr, "bench expression: %s\n", parsed.error.c_str());
    std::exit(1);
  }
  ExpressionBreakpointState state;
  const int n = 2000000 * scale;
  const double start = threadCpuSeconds();
  for (int i = 0; i < n; ++i) {
    state.pc = uint32_t(i) & 0xFFFFFF;
    sink(evaluateExpressionBreakpoint(parsed.program, state).hit);
  }
  std::printf("expression evaluation (20 tokens): %.1f ns\n", secondsSince(start) * 1e9 / n);
}

void benchMatch(int scale) {
  // 16 entries over every region; the miss walks all of them in both
  // passes, the hit is the last Main RAM entry.
  std::vector<MemoryBreakpoint> list;
  for (uint32_t i = 0; i < 16; ++i) {
    const MemoryDebugRegion region = MemoryDebugRegion(i % 6);
    const uint32_t start = (0x100 * i) % MemoryDebugView::regionByteSize(region);
    list.push_back({i + 1, region, start, start + 7, MemoryBreakpointAccess::ReadWrite, true});
  }
  list.push_back({99, MemoryDebugRegion::M68KRam, 0x8000, 0x8001, MemoryBreakpointAccess::Write, true});
  list.erase(list.begin());  // keep 16
  const int n = 5000000 * scale;
  uint32_t id = 0;
  double start = threadCpuSeconds();
  for (int i = 0; i < n; ++i) {
    id = 0;
    memoryBreakpointTouchesBusAddress(0xFF4000 + (uint32_t(i) & 0xFF), 2, true, list, &id);
    sink(id);
  }
  std::printf("bus access match, 16 memory breakpoints, miss: %.1f ns\n", secondsSince(start) * 1e9 / n);
  start = threadCpuSeconds();
  for (int i = 0; i < n; ++i) {
    id = 0;
    memoryBreakpointTouchesBusAddress(0xFF8000 + (uint32_t(i) & 1), 1, true, list, &id);
    sink(id);
  }
  std::printf("bus access match, 16 memory breakpoints, hit: %.1f ns\n", secondsSince(start) * 1e9 / n);
}

std::string symbolMapText(size_t maxBytes, size_t maxSymbols) {
  std::mt19937 random(7);
  std::string text;
  text.reserve(maxBytes);
  static const char* const kForms[] = {"%08X T sym_%zu\n", "0x%06X:label_%zu\n", "name_%zu = 0x%06X\n",
                                       "%06X data.%zu\n"};
  char line[96];
  for (size_t i = 0; i < maxSymbols; ++i) {
    const unsigned address = unsigned(random() & 0xFFFFFF);
    const int form = int(i % 4);
    const int length = form == 2 ? std::snprintf(line, sizeof line, kForms[form], i, address)
                                 : std::snprintf(line, sizeof line, kForms[form], address, i);
    if (text.size() + size_t(length) > maxBytes) break;
    text.append(line, size_t(length));
  }
  // Pad with comments up to the size cap.
  while (text.size() + 2 <= maxBytes) {
    const size_t room = maxBytes - text.size() - 2;
    text += "#" + std::string(std::min<size_t>(room, 120), '-') + "\n";
  }
  return text;
}

void benchSymbols(int scale, const std::filesystem::path& folder) {
  const std::string text = symbolMapText(kSymbolMapMaxBytes, kSymbolMapMaxSymbols);
  const std::filesystem::path path = folder / "bench.sym";
  std::ofstream(path, std::ios::binary) << text;
  double start = threadCpuSeconds();
  const SymbolMapParseResult parsed = parseSymbolMapFile(path);
  const double parseSeconds = secondsSince(start);
  if (!parsed.ok) {
    std::fprintf(stderr, "bench symbol map: %s\n", parsed.error.c_str());
    std::exit(1);
  }
  std::printf("symbol map parse, %.1f MiB, %zu symbols: %.1f ms\n", double(text.size()) / (1 << 20),
              parsed.table.symbols.size(), parseSeconds * 1e3);

  SymbolTable full;
  std::mt19937 random(9);
  for (size_t i = 0; i < kSymbolMapMaxSymbols; ++i) full.append(random() & 0xFFFFFF, "s" + std::to_string(i));
  full.finalize();
  const int n = 1000000 * scale;
  start = threadCpuSeconds();
  for (int i = 0; i < n; ++i) sink(full.lookupNearest(uint32_t(random()), 0xFFFF).offset);
  std::printf("lookupNearest, %zu symbols: %.3f us\n", full.symbols.size(), secondsSince(start) * 1e6 / n);
}

void benchSession(const std::filesystem::path& folder) {
  DebuggerSessionState state;
  for (uint32_t i = 0; i < 250; ++i) {
    state.executeBreakpoints.push_back({i * 4, i % 2 == 0});
    // A session holds at most kMaxExpressionBreakpoints expressions: a file
    // with more is refused whole.
    if (i < kMaxExpressionBreakpoints)
      state.expressionBreakpoints.push_back(BreakpointManager::makeExpressionBreakpoint(
          i + 1, "PC == $" + std::to_string(1000 + i) + " && D0 > 5"));
    state.rasterBreakpoints.push_back(
        {i + 1, {int32_t(i), int32_t(i), int32_t(i), int32_t(i * 13), 0x80, 10}, true});
    state.memoryBreakpoints.push_back(
        {i + 1, MemoryDebugRegion::M68KRam, i * 16, i * 16 + 3, MemoryBreakpointAccess::ReadWrite, true});
  }
  const std::filesystem::path path = folder / "debugger-sessions" / "bench.json";
  std::string error;
  double start = wallSeconds();
  if (!saveDebuggerSessionFile(path, state, &error)) {
    std::fprintf(stderr, "bench session save: %s\n", error.c_str());
    std::exit(1);
  }
  const double writeSeconds = (wallSeconds() - start);
  DebuggerSessionState loaded;
  start = wallSeconds();
  if (!loadDebuggerSessionFile(path, loaded, &error) || !(loaded == state)) {
    std::fprintf(stderr, "bench session load: %s\n", error.c_str());
    std::exit(1);
  }
  const double readSeconds = (wallSeconds() - start);
  start = wallSeconds();
  const std::string text = serializeDebuggerSession(state);
  const double serializeSeconds = wallSeconds() - start;
  const size_t count = state.executeBreakpoints.size() + state.expressionBreakpoints.size() +
                       state.rasterBreakpoints.size() + state.memoryBreakpoints.size();
  std::printf(
      "session with %zu breakpoints (%zu bytes): write %.2f ms (of which the text %.2f ms; the rest is "
      "the synced atomic replace), read %.2f ms\n",
      count, text.size(), writeSeconds * 1e3, serializeSeconds * 1e3, readSeconds * 1e3);
}

// One refresh of the code listings and the asset views: 24 rows of 68000
// code, 12 of Z80 code, and every pattern of VRAM.
void benchDecoders(int scale) {
  std::vector<uint8_t> memory(1 << 16);
  std::mt19937 random(3);
  for (uint8_t& b : memory) b = uint8_t(random());
  const M68KDisassembler::Reader read68k = [&](uint32_t a) {
    return uint16_t(memory[a & 0xFFFF] << 8 | memory[(a + 1) & 0xFFFF]);
  };
  const Z80Disassembler::Reader readZ80 = [&](uint16_t a) { return memory[a]; };
  const Z80Disassembler::Mapper mapper = [](uint16_t a) { return uint32_t(0x1FF) << 15 | (a & 0x7FFFu); };
  const int n = 20000 * scale;
  double start = threadCpuSeconds();
  for (int i = 0; i < n; ++i) sink(M68KDisassembler::disassembleRange(uint32_t(i) * 2, 24, read68k).size());
  std::printf("68000 listing, 24 rows: %.2f us\n", secondsSince(start) * 1e6 / n);
  start = threadCpuSeconds();
  for (int i = 0; i < n; ++i)
    sink(Z80Disassembler::disassembleRange(uint16_t(i), 12, readZ80, mapper).size());
  std::printf("Z80 listing, 12 rows: %.2f us\n", secondsSince(start) * 1e6 / n);
  const int refreshes = 200 * scale;
  start = threadCpuSeconds();
  for (int r = 0; r < refreshes; ++r) {
    for (int p = 0; p < 2048; ++p)
      sink(VDPDebugTools::decodePatternAt(memory.data(), p, uint32_t(p) * 32, false).pixels[r & 63]);
  }
  std::printf("asset refresh, 2048 patterns: %.3f ms\n", secondsSince(start) * 1e3 / refreshes);
}

}  // namespace

int main(int argc, char** argv) {
  const int scale = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const zudarodi::bench::TempFolder folder("debugger_data_bench");
  benchExpression(scale);
  benchMatch(scale);
  benchDecoders(scale);
  benchSymbols(scale, folder.path());
  benchSession(folder.path());
  return 0;
}
