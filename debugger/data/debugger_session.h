#pragma once
// One debugger session file per ROM (JSON under "debugger-sessions" in the
// configuration folder): whether the debugger was open, the four breakpoint
// lists, the RAM watches and the layout of the workspaces. A file is read
// whole and accepted whole, or not at all; it is replaced atomically.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "debugger/data/breakpoint_manager.h"
#include "debugger/data/memory_view.h"

struct DebuggerSessionState {
  bool debuggerOpen = false;
  std::vector<ExecuteBreakpoint> executeBreakpoints;
  std::vector<ExpressionBreakpoint> expressionBreakpoints;
  std::vector<RasterBreakpoint> rasterBreakpoints;
  std::vector<MemoryBreakpoint> memoryBreakpoints;
  std::vector<DebuggerRamWatchEntry> ramWatches;
  int32_t workspaceMode = 0;  // 0 Visual / Core, 1 Code / ROM, 2 All Tools
  int32_t visualPrimaryPercent = 66;
  int32_t visualDetailsPercent = 34;
  bool visualDetailsOpen = true;
  int32_t codePrimaryPercent = 68;
  int32_t codeDetailsPercent = 34;
  bool codeDetailsOpen = true;
  bool operator==(const DebuggerSessionState&) const = default;
};

inline constexpr uint64_t kDebuggerSessionMaxBytes = 16u << 20;

// <config>/debugger-sessions/<key>.json. The key is `sessionKey` when that
// is a plain file name and the whole name fits 251 bytes, else the ROM's
// sanitised stem (cut to fit), "-" and the FNV-1a hash of its lexically
// normal path. Touches no file.
std::filesystem::path debuggerSessionPathForRom(const std::filesystem::path& configDir,
                                                const std::filesystem::path& romPath,
                                                const std::string& sessionKey);
// The ROM file's stem with runs of other characters than letters, digits,
// "-" and "." made one "_"; "rom" when nothing is left.
std::string sanitizedRomStem(const std::filesystem::path& romPath);
// 64-bit FNV-1a as 16 lower-case hex digits.
std::string fnv1a64Hex(std::string_view bytes);

// The document: keys sorted at every level, two-space indent, one final
// line feed; ill-formed UTF-8 in a text is written as U+FFFD. Throws
// std::invalid_argument for a memory breakpoint access or a watch type it
// cannot name.
std::string serializeDebuggerSession(const DebuggerSessionState& state);
// Replaces the file (creating its folder) or leaves it as it was; `error`
// (when given) is emptied on success.
bool saveDebuggerSessionFile(const std::filesystem::path& path, const DebuggerSessionState& state,
                             std::string* error);
// On failure `out` is untouched and `error` (when given) says why. A list
// over its cap fails the whole document; ill-formed UTF-8 is read as U+FFFD.
bool parseDebuggerSession(std::string_view text, DebuggerSessionState& out, std::string* error);
bool loadDebuggerSessionFile(const std::filesystem::path& path, DebuggerSessionState& out,
                             std::string* error);
