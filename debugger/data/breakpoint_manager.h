#pragma once
// The debugger's four kinds of breakpoint and the pure rules that decide a
// hit: the memory-access matchers the bus and VDP observers call, and the
// raster crossing the per-instruction probe tests. Nothing here stops the
// machine or touches a file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "debugger/data/expression_breakpoint.h"
#include "video/vdp_debug.h"

struct ExecuteBreakpoint {
  uint32_t address = 0;  // 24 bits, unique within the list
  bool enabled = true;
  bool operator==(const ExecuteBreakpoint&) const = default;
};

struct ExpressionBreakpoint {
  uint32_t id = 0;
  std::string expression;  // as entered, also when it does not compile
  bool enabled = true;
  bool valid = false;
  std::string error;
  ParsedExpressionBreakpoint program;
  bool operator==(const ExpressionBreakpoint&) const = default;
};

// A beam position. For a breakpoint, the display pixel the user chose is
// kept for display only; the other four fields are matched.
struct RasterBreakpointTarget {
  int32_t displayX = 0;
  int32_t displayY = 0;
  int32_t scanline = 0;
  int32_t lineMclk = 0;  // 0..3419
  int32_t hCounter = 0;
  int32_t vCounter = 0;
  bool operator==(const RasterBreakpointTarget&) const = default;
};

struct RasterBreakpoint {
  uint32_t id = 0;
  RasterBreakpointTarget target;
  bool enabled = true;
  bool operator==(const RasterBreakpoint&) const = default;
};

enum class MemoryBreakpointAccess : uint8_t { Read = 0, Write = 1, ReadWrite = 2 };

// "read", "write", "readwrite"; nullptr for any other value.
const char* memoryBreakpointAccessName(MemoryBreakpointAccess access);

struct MemoryBreakpoint {
  uint32_t id = 0;  // never 0 once added or loaded
  MemoryDebugRegion region = MemoryDebugRegion::M68KBus;
  uint32_t address = 0;     // first byte, an offset inside the region
  uint32_t endAddress = 0;  // last byte, inclusive
  MemoryBreakpointAccess access = MemoryBreakpointAccess::Write;
  bool enabled = true;
  bool operator==(const MemoryBreakpoint&) const = default;
};

// The most entries of each kind a debugger session holds: far more than a
// person sets by hand, few enough that a session opens at once and that the
// per-instruction checks keep the console at full speed (every enabled
// expression is evaluated after each 68000 instruction, every enabled
// memory breakpoint on each observed access). Adding past a cap is refused;
// a session file over one does not load.
constexpr size_t kMaxExecuteBreakpoints = 4096;
constexpr size_t kMaxExpressionBreakpoints = 16;
constexpr size_t kMaxRasterBreakpoints = 256;
constexpr size_t kMaxMemoryBreakpoints = 256;

class BreakpointManager {
 public:
  std::vector<ExecuteBreakpoint> executeBreakpoints;
  std::vector<ExpressionBreakpoint> expressionBreakpoints;
  std::vector<RasterBreakpoint> rasterBreakpoints;
  std::vector<MemoryBreakpoint> memoryBreakpoints;
  uint32_t nextExpressionId = 1;
  uint32_t nextRasterId = 1;
  uint32_t nextMemoryId = 1;

  // An enabled entry compiled from `text`; one that does not compile is
  // still made, not valid, with the compiler's message.
  static ExpressionBreakpoint makeExpressionBreakpoint(uint32_t id, std::string_view text);

  // False (and nothing changes) when the 24-bit address is already listed
  // or the list is full.
  bool addExecuteBreakpoint(uint32_t address);
  // The first occurrence of each address wins, in O(n log n); entries past
  // the cap are dropped.
  void setExecuteBreakpoints(const std::vector<ExecuteBreakpoint>& list);

  // 0 (no id used up) when the list is full.
  uint32_t addExpressionBreakpoint(std::string_view text);
  void setExpressionBreakpoints(std::vector<ExpressionBreakpoint> list);
  bool hasEnabledExpressionBreakpoints() const;

  // The id of an entry at the same beam position when there is one; 0 when
  // there is none and the list is full.
  uint32_t addRasterBreakpoint(const RasterBreakpointTarget& target);
  void setRasterBreakpoints(std::vector<RasterBreakpoint> list);
  bool hasEnabledRasterBreakpoints() const;

  // 0 for a region above 5 or a full list, without using up an id.
  uint32_t addMemoryBreakpoint(MemoryDebugRegion region, uint32_t address, uint32_t endAddress,
                               MemoryBreakpointAccess access);
  // The set operations keep at most a cap's worth of a list.
  void setMemoryBreakpoints(std::vector<MemoryBreakpoint> list);
  bool hasEnabledMemoryBreakpoints() const;
  bool hasEnabledBusMemoryBreakpoints() const;  // 68K bus, Main RAM, Z80 RAM
  bool hasEnabledVdpMemoryBreakpoints() const;  // VRAM, CRAM, VSRAM
};

// Reduces the range into its region (an unknown region disables the entry
// and keeps its range).
void memoryBreakpointSanitizeLoaded(MemoryBreakpoint& breakpoint);
// Every entry, then ids for the entries that have none, above every id
// before them.
void memoryBreakpointSanitizeLoaded(std::vector<MemoryBreakpoint>& list);

// The matchers write the first hit entry's id to `outId` and leave it alone
// on a miss. They allocate nothing.
//
// `address` as the 68000 drives it: 68K-bus entries first, then Main RAM
// entries, which only $FF0000-$FFFFFF reaches.
void memoryBreakpointTouchesBusAddress(uint32_t address, uint32_t byteCount, bool isWrite,
                                       const std::vector<MemoryBreakpoint>& list, uint32_t* outId);
void memoryBreakpointTouchesZ80Address(uint16_t address, uint32_t byteCount, bool isWrite,
                                       const std::vector<MemoryBreakpoint>& list, uint32_t* outId);
void memoryBreakpointTouchesVdpRegion(MemoryDebugRegion region, uint32_t address, uint32_t byteCount,
                                      bool isWrite, const std::vector<MemoryBreakpoint>& list,
                                      uint32_t* outId);

// Whether the beam reached or passed `target` between two samples.
bool rasterTargetCrossed(const RasterBreakpointTarget& target, const RasterBreakpointTarget& previous,
                         const RasterBreakpointTarget& current);
